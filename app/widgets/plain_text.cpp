#include "widgets/plain_text.h"

#include <QLabel>

#include <QPoint>
#include <QRect>
#include <QTextBoundaryFinder>
#include <QToolTip>
#include <QWidget>

namespace plaintext {

namespace {

constexpr QChar kZeroWidthSpace(0x200B);

// Appends `run` with a break point between its characters (grapheme clusters, so that a
// surrogate pair or a combining mark is never split).
void appendBreakable(QString& out, QStringView run) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, run.data(), run.size());
    qsizetype from = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        if (from > 0) out += kZeroWidthSpace;
        out += run.mid(from, at - from);
        from = at;
    }
}

}  // namespace

QString breakAnywhere(const QString& text, qsizetype longestRun) {
    if (text.size() <= longestRun) return text;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    QString out;
    qsizetype from = 0;
    bool changed = false;
    for (qsizetype at = lines.toNextBoundary(); at > 0; at = lines.toNextBoundary()) {
        const QStringView piece = QStringView(text).mid(from, at - from);
        if (piece.size() > longestRun) {
            appendBreakable(out, piece);
            changed = true;
        } else {
            out += piece;
        }
        from = at;
    }
    if (from < text.size()) out += QStringView(text).mid(from);
    return changed ? out : text;
}

void setWrappedText(QLabel* label, const QString& text) {
    label->setWordWrap(true);
    const QString shown = breakAnywhere(text);
    if (label->text() != shown) label->setText(shown);
}

QString withoutAddedBreaks(const QString& text) {
    QString out = text;
    out.remove(kZeroWidthSpace);
    return out;
}

QString toolTip(const QString& text) {
    if (text.isEmpty()) return {};
    // Escaped, then given as rich text: the tooltip shows exactly these characters whatever the
    // text looks like, and line breaks of the text stay line breaks.
    QString html = breakAnywhere(text).toHtmlEscaped();
    html.replace(u'\n', QStringLiteral("<br>"));
    return QStringLiteral("<p style='white-space:pre-wrap'>") + html + QStringLiteral("</p>");
}

void setToolTip(QWidget* widget, const QString& text) {
    if (widget) widget->setToolTip(toolTip(text));
}

void showToolTip(const QPoint& globalPos, const QString& text, QWidget* widget, const QRect& rect) {
    QToolTip::showText(globalPos, toolTip(text), widget, rect);
}

}  // namespace plaintext
