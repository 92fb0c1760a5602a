#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

#include "json/reply_text.h"

// The one error type of calls through the shared HTTP client. Its text is exactly what a page
// shows, so it carries no prefix of its own; a text taken from a reply is cut to a length a label
// can lay out (cutReplyText).
class ApiException : public std::exception {
public:
    explicit ApiException(const QString& message) : message_(cutReplyText(message)), utf8_(message_.toUtf8()) {}

    const QString& message() const { return message_; }
    QString toString() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};
