#pragma once

// Text from outside the program (a server's reply, a stored file, a name someone chose) as the kit
// shows it: always literally, never as markup, and able to wrap where it has no break point of its
// own, so that neither "<h1>" nor a 300-character word can reshape a page.

#include <QString>

class QLabel;
class QPoint;
class QRect;
class QWidget;

namespace plaintext {

// The form of `text` a tooltip shows literally. Tooltips guess whether their text is rich text
// (any "<b>" in a player's name would do), so the text is escaped and handed over as rich text
// whose only markup is ours; long runs get break points. Empty stays empty (no tooltip).
QString toolTip(const QString& text);
// Every tooltip that may hold outside text is set or shown through these.
void setToolTip(QWidget* widget, const QString& text);
void showToolTip(const QPoint& globalPos, const QString& text, QWidget* widget, const QRect& rect);

// `text` with a zero-width space between the characters of every run longer than `longestRun`
// that has no line-break opportunity (a long Latin word, digits, a URL): a word-wrapped label
// then wraps it anywhere instead of growing past its window. Everything else is left as it is;
// CJK text breaks between characters already.
inline constexpr qsizetype kLongestUnbrokenRun = 24;
QString breakAnywhere(const QString& text, qsizetype longestRun = kLongestUnbrokenRun);
// Shows a message that may carry outside text (a failure, a server's reason, a status) in a
// word-wrapped label with the break points of breakAnywhere; set only when it changed, so that a
// page redrawing often does not lay the label out again.
void setWrappedText(QLabel* label, const QString& text);
// The text without the break points breakAnywhere added (for reading a label's text back).
QString withoutAddedBreaks(const QString& text);

}  // namespace plaintext
