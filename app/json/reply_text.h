#pragma once

#include <QString>

// Text that came from a server reply (an error message, a room or player name, a note) is cut
// before it is shown: a label lays out and word-wraps all of its text at once, and a reply can
// carry megabytes. A cut text ends in "…".
inline constexpr qsizetype kReplyTextMaxChars = 300;
inline constexpr qsizetype kReplyTextMaxLines = 8;

QString cutReplyText(const QString& text, qsizetype maxChars = kReplyTextMaxChars,
                     qsizetype maxLines = kReplyTextMaxLines);
