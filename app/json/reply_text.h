#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

// Text that came from a server reply (an error message, a room or player name, a note) is cut
// before it is shown: a label lays out and word-wraps all of its text at once, and a reply can
// carry megabytes. A cut text ends in "…".
inline constexpr qsizetype kReplyTextMaxChars = 300;
inline constexpr qsizetype kReplyTextMaxLines = 8;

QString cutReplyText(const QString& text, qsizetype maxChars = kReplyTextMaxChars,
                     qsizetype maxLines = kReplyTextMaxLines);
// A reply text for one line of a list or a card: a name, a map, a room.
inline QString cutReplyLine(const QString& text, qsizetype maxChars = 60) {
    return cutReplyText(text, maxChars, 1);
}

// The text a page shows for a failure: every error of the program (the client's, a reply of the
// wrong shape, a desktop facility's) carries a text fit to show, which is cut like any reply text;
// `unknown` is for anything that is not a std::exception.
QString shownErrorText(std::exception_ptr error, const QString& unknown = QStringLiteral("未知错误"));
// The same for an error already caught.
QString errorText(const std::exception& error);
