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
    // What went wrong, for a caller that words the failure in its own terms (the updater).
    enum class Cause {
        Other,     // a refusal (see status), a body that could not be read, a request refused here
        Transfer,  // no connection, or it broke before the reply was whole
        Stalled,   // a phase of the call went idle past its limit
        Deadline,  // the whole call outlived its deadline
        TooLarge,  // the reply grew past its limit
    };

    explicit ApiException(const QString& message, std::optional<int> status = std::nullopt, Cause cause = Cause::Other)
        : message_(cutReplyText(message)), utf8_(message_.toUtf8()), status_(status), cause_(cause) {}

    const QString& message() const { return message_; }
    // The reply's status when the server answered with a refusal (300 or more).
    std::optional<int> status() const { return status_; }
    Cause cause() const { return cause_; }
    QString toString() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
    std::optional<int> status_;
    Cause cause_ = Cause::Other;
};
