#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>

#include "json/reply_text.h"

// The one error type of calls through the shared HTTP client. Its text is exactly what a page
// shows, so it carries no prefix of its own; a text taken from a reply is cut to a length a label
// can lay out (cutReplyText).
class ApiException : public std::exception {
public:
    explicit ApiException(const QString& message, std::optional<int> status = std::nullopt)
        : message_(cutReplyText(message)), utf8_(message_.toUtf8()), status_(status) {}

    const QString& message() const { return message_; }
    // The reply's status when the server answered with a refusal (300 or more).
    std::optional<int> status() const { return status_; }
    QString toString() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
    std::optional<int> status_;
};
