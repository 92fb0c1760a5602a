/*
 * Paints the shell's small pieces by hand and works out their sizes. Colours are kept as functions
 * and called while painting, so setting a new one needs only a repaint, not a new layout. For
 * text, linesFor() is the one place that cuts and wraps: heightForWidth() counts its lines and
 * paintEvent() draws them, so the height reserved and the lines drawn agree. Whatever changes the
 * text, font or width of a wrapped text must go through fitHeight(), which turns that count into a
 * minimum height.
 */
#include "screens/desktop/desktop_widgets.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextLayout>
#include <cmath>

#include "theme/app_theme.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"

namespace desk {

// Needs the theme's gradient to measure against; without a theme extension the tone is returned
// unchanged.
QColor onBg(const QColor& tone) {
    const ThemeGradientExt* t = Kit::ext();
    if (!t) return tone;
    return Kit::readableOn(t->bgGradient, tone);
}

// Bounds are inclusive and tested from the top down, so 5.5 is green, 5.49 and 4.0 are orange and
// 3.99 is red.
QColor scoreColor(double score) {
    if (score >= 5.5) return kGreen;
    if (score >= 4.0) return kOrange;
    return kRed;
}

// Spreads the colours evenly from the top left to the bottom right corner: three colours get the
// stops 0, 0.5 and 1. An empty list is painted grey.
void paintSwatch(QPainter& p, const QRectF& box, const QList<QColor>& colors, double radius) {
    QLinearGradient g(box.topLeft(), box.bottomRight());
    if (colors.isEmpty()) {
        g.setColorAt(0, kGrey);
        g.setColorAt(1, kGrey);
    }
    // A single colour is put at 0 without the division, which would be by zero for size() - 1; the
    // line after the loop repeats it at 1.
    for (qsizetype i = 0; i < colors.size(); ++i)
        g.setColorAt(colors.size() == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(colors.size() - 1),
                     colors.at(i));
    if (colors.size() == 1) g.setColorAt(1, colors.first());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(box, radius, radius);
    p.restore();
}

// Traces the glyph as a path from a baseline at the origin, then moves the painter so that the
// glyph lands in the box. The font must be the one the metrics are taken from, or the centring is
// off.
void drawOutlinedIcon(QPainter& p, const QRectF& box, const char* name, double px, const QColor& color) {
    const QFont f = Kit::iconFont(px);
    const QString glyph = Kit::iconText(name);
    QPainterPath path;
    path.addText(0, 0, f, glyph);
    const QFontMetricsF fm(f);
    // Centre the glyph's advance box like drawText does, so outlined and filled icons line up.
    const double x = box.center().x() - fm.horizontalAdvance(glyph) / 2;
    // A path is placed by its baseline, not by its top. With an ascent of 20, a descent of 4 and a
    // box centre at 12, the top is at 0 and the baseline at 20.
    const double y = box.center().y() - (fm.ascent() + fm.descent()) / 2 + fm.ascent();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(x, y);
    p.setBrush(Qt::NoBrush);
    // The stroke grows with the icon, about 1.7 at 24 pixels, but stays at 1.2 below 16.8 pixels
    // so that small icons keep a visible line.
    p.setPen(QPen(color, std::max(1.2, px / 14.0)));
    p.drawPath(path);
    p.restore();
}

// ---------------------------------------------------------------------------------------------

ShellText::ShellText(const QString& text, double px, int weight, ColorFn color, QWidget* parent)
    : QWidget(parent), text_(text), px_(px), weight_(weight), color_(std::move(color)) {
    setFont(Kit::font(px_, weight_));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    Kit::followTextScale(this);
}

// A one-line text that does not gain characters keeps its place in the layout and is only
// repainted, which spares a layout pass for each small change. A wrapped text always asks again,
// since its line count may change either way.
void ShellText::setText(const QString& text) {
    if (text == text_) return;
    const bool longer = text.size() > text_.size();
    text_ = text;
    if (longer || maxLines_ > 1) updateGeometry();
    fitHeight();
    update();
}

void ShellText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitHeight();
}

// Does nothing before the widget has a width. Setting the minimum height can cause another resize,
// which comes back here; the comparison ends that round once the height fits the width.
void ShellText::fitHeight() {
    if (maxLines_ <= 1 || width() <= 0) return;
    const int h = heightForWidth(width());
    if (h != minimumHeight()) setMinimumHeight(h);
}

void ShellText::setColor(ColorFn color) {
    color_ = std::move(color);
    update();
}

// Values below 1 count as 1. The size policy's flag is kept in step with hasHeightForWidth(), so
// both tell a layout the same thing.
void ShellText::setMaxLines(int lines) {
    maxLines_ = std::max(1, lines);
    QSizePolicy sp = sizePolicy();
    sp.setHeightForWidth(maxLines_ > 1);
    setSizePolicy(sp);
    updateGeometry();
}

void ShellText::setAlignment(Qt::Alignment a) {
    align_ = a;
    update();
}

// The width of the whole text on one line with 2 pixels to spare, and one line's height even when
// several are allowed; the further lines are added by heightForWidth() and fitHeight().
QSize ShellText::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text_) + 2, fm.height()};
}

void ShellText::setKeepWhole(bool whole) {
    whole_ = whole;
    updateGeometry();
}

// Lets a layout squeeze the text to about three average characters, or to its full width if that
// is less; what no longer fits is then elided when painted. A text kept whole gives its full hint
// as the minimum instead.
QSize ShellText::minimumSizeHint() const {
    if (whole_) return sizeHint();
    const QFontMetrics fm(font());
    return {std::min(fm.horizontalAdvance(text_) + 2, fm.averageCharWidth() * 3), fm.height()};
}

int ShellText::heightForWidth(int width) const {
    const QFontMetrics fm(font());
    return fm.height() * static_cast<int>(std::max<qsizetype>(1, linesFor(width).size()));
}

bool ShellText::event(QEvent* e) {
    // A new application style sheet hands every widget a font again, resolved against its
    // parent's, which drops the text scale: the size this text was given is put back. Its own
    // setFont sends a FontChange too, which must not set it once more.
    if (Kit::isScaleEvent(e) && !settingFont_) {
        const QFont f = Kit::font(px_, weight_);
        if (f != font()) {
            settingFont_ = true;
            setFont(f);
            settingFont_ = false;
            // Lines of the new size at the same width: no resize will tell it.
            fitHeight();
            // Both size hints are measured with the font, so the layout must ask for them again.
            updateGeometry();
        }
    }
    return QWidget::event(e);
}

// Returns at least one entry, so callers may take the first. With one line allowed, or no width
// yet, the text is just elided; otherwise a text layout breaks it at the given width until the
// text or the allowed lines run out.
QStringList ShellText::linesFor(int width) const {
    const QFontMetrics fm(font());
    if (maxLines_ <= 1 || width <= 0) return {fm.elidedText(text_, Qt::ElideRight, std::max(0, width))};
    QStringList out;
    QTextLayout layout(text_, font());
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The last allowed line takes all the text that is left, not just its own part, so the
        // ellipsis appears only if something is really cut. With three lines allowed, this happens
        // once two are in the list.
        if (out.size() == maxLines_ - 1) {
            out.append(fm.elidedText(text_.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        out.append(text_.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    if (out.isEmpty()) out.append(QString());
    return out;
}

void ShellText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(shownColor());
    const QStringList lines = linesFor(width());
    const QFontMetrics fm(font());
    // A single line is aligned in the whole widget, vertically too. Several lines are stacked from
    // the top and use only the horizontal part of the alignment.
    if (lines.size() == 1) {
        p.drawText(rect(), static_cast<int>(align_) | Qt::TextSingleLine, lines.first());
        return;
    }
    int y = 0;
    const Qt::Alignment h = align_ & Qt::AlignHorizontal_Mask;
    // Trimming drops the space a wrapped line keeps at its break, which would shift centred or
    // right-aligned lines.
    for (const QString& line : lines) {
        p.drawText(QRect(0, y, width(), fm.height()), static_cast<int>(h | Qt::AlignVCenter) | Qt::TextSingleLine,
                   line.trimmed());
        y += fm.height();
    }
}

// ---------------------------------------------------------------------------------------------

ShellIcon::ShellIcon(const QString& name, double px, ColorFn color, QWidget* parent)
    : QWidget(parent), name_(name), px_(px), color_(std::move(color)) {
    // Rounded up so that a fractional size is not clipped: 17.5 pixels get a box of 18, while the
    // glyph is still drawn at 17.5.
    const int edge = static_cast<int>(std::ceil(px_));
    setFixedSize(edge, edge);
}

void ShellIcon::setIcon(const QString& name) {
    if (name == name_) return;
    name_ = name;
    update();
}

void ShellIcon::setColor(ColorFn color) {
    color_ = std::move(color);
    update();
}

void ShellIcon::setOutlined(bool outlined) {
    if (outlined == outlined_) return;
    outlined_ = outlined;
    update();
}

QSize ShellIcon::sizeHint() const {
    const int edge = static_cast<int>(std::ceil(px_));
    return {edge, edge};
}

void ShellIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = Kit::readable(this, color_ ? color_() : Kit::colors().titleOnBg);
    // Kept in a local because the drawing calls get a pointer into its bytes.
    const QByteArray n = name_.toLatin1();
    if (outlined_) {
        drawOutlinedIcon(p, rect(), n.constData(), px_, c);
    } else {
        Kit::drawIcon(p, rect(), n.constData(), px_, c);
    }
}

// ---------------------------------------------------------------------------------------------

TapArea::TapArea(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void TapArea::enterEvent(QEnterEvent* event) {
    update();
    QWidget::enterEvent(event);
}

void TapArea::leaveEvent(QEvent* event) {
    update();
    QWidget::leaveEvent(event);
}

// A press that is dragged off the widget before the release does not count as a tap. Other buttons
// go on to the base class.
void TapArea::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && rect().contains(at)) {
        // Return at once and touch no member, since the widget may be gone by now.
        tapped(at);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------------------------

ShellDivider::ShellDivider(Qt::Orientation o, QWidget* parent) : QWidget(parent) {
    // Fixed to one pixel across the line and free to stretch along it.
    if (o == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void ShellDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Kit::withOpacity(Kit::colors().mutedOnBg, 0.18));
}

}  // namespace desk
