/*
 * Builds the shared widgets that pages are put together from: labels, buttons, title bars, page
 * frames, a two-column layout, cards, headings, badges, avatars and the empty and error views.
 * Colours and fonts come from the Kit helpers, and are asked for again on a change of theme or
 * text scale through Kit callbacks, event handlers or a fresh paint. Cards and gradient buttons
 * share the shadow and ink helpers and make their shadow when first shown inside a parent. Widgets
 * that restyle themselves from event handlers use flags, queued calls or equality checks so that
 * their own changes do not set them off again.
 */
#include "widgets/page_kit.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "theme/app_theme.h"
#include "widgets/kit_paint.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"

namespace {

// May be null while there is no theme, so the callers here test it and have other colours to fall
// back on.
const ThemeGradientExt* ext() {
    return Kit::ext();
}

QColor white70() {
    return Kit::withOpacity(Qt::white, 0.70);
}

// The defaults of the toolkit's standard colours where the theme names none.
const QColor kBlue = QColor::fromRgba(0xFF2196F3);
const QColor kPurple = QColor::fromRgba(0xFF9C27B0);
const QColor kGrey = QColor::fromRgba(0xFF9E9E9E);
const QColor kSchemePrimary = QColor::fromRgba(0xFF6750A4);

// Spaces the colours evenly: three of them land at 0, 0.5 and 1. A single colour is set at both
// ends, and the loop then skips it because its divisor, the size minus one, would be zero.
QLinearGradient evenGradient(const QList<QColor>& colors, QPointF from, QPointF to) {
    QLinearGradient g(from, to);
    if (colors.size() == 1) {
        g.setColorAt(0, colors.first());
        g.setColorAt(1, colors.first());
    }
    for (qsizetype i = 0; i < colors.size() && colors.size() > 1; ++i) {
        g.setColorAt(static_cast<double>(i) / static_cast<double>(colors.size() - 1), colors.at(i));
    }
    return g;
}

// The content widget is made empty at once, so a caller can put a layout on widget() straight
// away, as the two-pane layout does.
QScrollArea* transparentScroll(QWidget* parent) {
    return kitScrollArea(new QWidget, parent);
}

// Paints a soft shadow under `target`, in the target's parent. Under an opaque target the shadow
// cannot be seen and is skipped; under a translucent one it must be drawn whole, or the part
// left out shows as a lighter strip inside the target.
KitOverlay* shadowUnder(QWidget* target, std::function<QColor()> color, double radius, double blur, double dy,
                        std::function<bool()> opaque = {}) {
    // The shadow spreads by the blur's reach on each side and is painted dy lower, so the bottom
    // margin needs dy more, rounded up to whole pixels.
    const int reach = KitBlur::reach(KitBlur::sigmaFor(blur));
    const QMargins extent(reach, reach, reach, reach + static_cast<int>(std::ceil(dy)));
    return new KitOverlay(
        target, KitOverlay::Layer::Below, extent,
        KitOverlay::PaintIn([target, color = std::move(color), radius, blur, dy, opaque = std::move(opaque)](
                                QPainter& p, const QRect& box, const QRegion& dirty) {
            const double dpr = target->devicePixelRatioF();
            const QColor c = color();
            if (c.alpha() == 0 || box.isEmpty()) return;
            // Half the shorter side is the largest radius that fits: a box 30 high with a radius
            // of 24 gets 15.
            const double r = std::min(radius, std::min(box.width(), box.height()) / 2.0);
            // The box drawn in by the radius lies clear of the rounded corners, where the shadow
            // does show. It is left out of the painting unless `opaque` is given and answers
            // false; without such a function the target counts as opaque. On a pill the inner box
            // is empty, so nothing is left out.
            const int inset = static_cast<int>(std::ceil(r));
            const QRegion visible =
                opaque && !opaque() ? dirty : dirty.subtracted(box.adjusted(inset, inset, -inset, -inset));
            // Made once per radius, blur and colour, not again at every size
            // a resize passes through.
            KitBlur::drawBoxShadow(p, QRectF(box).translated(0, dy), r, blur, c, dpr, visible);
        }));
}

// The ink of a tapped surface: a circle growing from the press point, then fading.
QVariantAnimation* makeInk(QWidget* owner) {
    auto* a = new QVariantAnimation(owner);
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    a->setDuration(350);
    a->setEasingCurve(QEasingCurve::OutCubic);
    // Each step only asks for a repaint. The owner's paintEvent() has to call paintInk(), which
    // reads the value from the animation itself.
    QObject::connect(a, &QVariantAnimation::valueChanged, owner, [owner] { owner->update(); });
    return a;
}

void paintInk(QPainter& p, const QPainterPath& clip, const QRectF& box, QPointF at, QVariantAnimation* ink,
              const QColor& color) {
    // update() merely schedules a paint, so the one asked for by the last step arrives when the
    // animation has stopped. It then returns here, and that repaint takes the ink off the surface.
    if (!ink || ink->state() != QAbstractAnimation::Running) return;
    const double v = ink->currentValue().toDouble();
    // The distance from the press to the farthest corner, so the full circle covers the box
    // wherever the press was. In a box of 100 by 40 pressed at (20, 10) it is hypot(80, 30), about
    // 85.
    const double full = std::hypot(std::max(at.x(), box.width() - at.x()), std::max(at.y(), box.height() - at.y()));
    p.save();
    p.setClipPath(clip, Qt::IntersectClip);
    p.setPen(Qt::NoPen);
    // The factor falls from 1 at the press to 0.4 at full size; what is left goes at once when the
    // animation stops.
    p.setBrush(Kit::faded(color, 1.0 - v * 0.6));
    p.drawEllipse(at, full * v, full * v);
    p.restore();
}

}  // namespace

// The scroll area takes ownership of `content` and deletes the widget it held before.
void setScrollContent(QScrollArea* scroll, QWidget* content) {
    scroll->setWidget(content);
    // setWidget turns the fill on, which would paint the palette's window colour (the gradient's
    // first colour) over whatever the scroll area lies on.
    content->setAutoFillBackground(false);
}

// Fixes the field's height to its number of lines, held between minLines and maxLines; longer text
// scrolls inside. The lambda runs once now and again when the document's size or the text scale
// changes. minLines must not exceed maxLines, as std::clamp requires.
void fitTextLines(QPlainTextEdit* edit, int minLines, int maxLines) {
    auto fit = [edit, minLines, maxLines] {
        // The style sheet's border and padding of a field (1 + 6 each side; a focused field
        // trades a pixel of padding for its thicker border), and the document's own margin.
        constexpr int kChrome = 2 * (1 + 6) + 2;
        QAbstractTextDocumentLayout* layout = edit->document()->documentLayout();
        // The laid-out height of a line, which can exceed the font's line spacing by a pixel.
        const QTextBlock first = edit->document()->firstBlock();
        // With no line laid out yet there is nothing to divide by. The zero then loses to the
        // font's line spacing in the max below.
        const double laidOut =
            first.lineCount() > 0 ? layout->blockBoundingRect(first).height() / first.lineCount() : 0;
        const double lineHeight = std::max<double>(laidOut, edit->fontMetrics().lineSpacing());
        const double docMargin = edit->document()->documentMargin();
        // The layout of a QPlainTextEdit gives the document's height in lines, not in pixels,
        // which is why it can be clamped as a count.
        const int lines = static_cast<int>(std::ceil(layout->documentSize().height()));
        const int shown = std::clamp(lines, minLines, maxLines);
        // Three lines of 20 px with a document margin of 4 make 60 + 8 + 16 = 84.
        const int h = static_cast<int>(std::ceil(shown * lineHeight + 2 * docMargin)) + kChrome;
        // minimumHeight() is tested too: the current height can happen to match before it has ever
        // been fixed, and a layout could then still change it.
        if (edit->height() != h || edit->minimumHeight() != h) edit->setFixedHeight(h);
    };
    // The signal belongs to the layout the document has now. A field that is given another
    // document needs this function called again to keep following its text.
    QObject::connect(edit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, edit, fit);
    Kit::onTextScaleChange(edit, fit);
    fit();
}

// `content` may be null and follow later. It should then go in through setScrollContent(), not
// setWidget(), or its background would be filled.
QScrollArea* kitScrollArea(QWidget* content, QWidget* parent) {
    auto* s = new QScrollArea(parent);
    // The content is stretched to the viewport and the horizontal bar is off, so the content has
    // to wrap or shrink to the width there is.
    s->setWidgetResizable(true);
    s->setFrameShape(QFrame::NoFrame);
    s->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    s->viewport()->setAutoFillBackground(false);
    s->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    if (content) setScrollContent(s, content);
    return s;
}

// ---------------------------------------------------------------------------------------------

// A label takes its parent's foreground role unless it has one of its own: inside a button (a list
// row that is a button) that is the button's label colour, and its own colour would not show.
KitLabel::KitLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Plain text, so that a string holding markup is shown as it stands instead of being read as
    // rich text.
    setTextFormat(Qt::PlainText);
    setForegroundRole(QPalette::WindowText);
}

KitLabel::KitLabel(const QString& text, double px, int weight, std::optional<KitColor> color, QWidget* parent)
    : QLabel(text, parent), px_(px), weight_(weight) {
    setTextFormat(Qt::PlainText);
    setForegroundRole(QPalette::WindowText);
    applyFont();
    setColor(color);
    Kit::followTextScale(this);
}

// An icon is a label whose text is a glyph of the icon font. It goes through the plain
// constructor, which does not sign up for the text scale, so it keeps its size in pixels. icon_
// has to be set before applyFont(), which picks the font by it.
KitLabel* KitLabel::icon(const QString& name, double px, std::optional<KitColor> color, QWidget* parent) {
    auto* l = new KitLabel(Kit::iconText(name), parent);
    l->icon_ = true;
    l->px_ = px;
    l->applyFont();
    l->setColor(color);
    return l;
}

// A colour and a role exclude each other, so each setter clears the other's field. With nullopt
// both are empty and applyColor() returns early: the colour last put into the palette stays.
void KitLabel::setColor(std::optional<KitColor> color) {
    color_ = std::move(color);
    role_.reset();
    applyColor();
}

std::optional<QColor> KitLabel::color() const {
    if (!color_) return std::nullopt;
    return color_->get();
}

void KitLabel::setRole(Role role) {
    role_ = role;
    color_.reset();
    applyColor();
}

// Resolves the role or colour against what the label lies on at this moment and writes the result
// to the palette. A label with neither keeps the colour it inherits.
void KitLabel::applyColor() {
    if (!color_ && !role_) return;
    // Registered at the first call that has something to apply; otherwise each further call would
    // add one more callback.
    if (!followsTheme_) {
        // Not every label hears of a new theme from the toolkit (the style sheet's repolish
        // reaches only what it styled): the kit tells each one.
        followsTheme_ = true;
        Kit::onThemeChange(this, [this] { applyColor(); });
    }
    // A role has no colour to take without a theme, so the label waits for the callback registered
    // above. A colour of its own is applied regardless.
    if (role_ && !Kit::ext()) return;
    const QColor shown = role_ ? (*role_ == Role::Title ? Kit::titleColor(this) : Kit::mutedColor(this))
                               : Kit::readable(this, color_->get());
    QPalette pal = palette();
    // Often the colour is unchanged, since event() calls this at each show, reparenting and style
    // change; the palette is then left alone.
    if (pal.color(QPalette::WindowText) == shown) return;
    pal.setColor(QPalette::WindowText, shown);
    setPalette(pal);
}

void KitLabel::setTextSize(double px, int weight) {
    // Only the first size signs the label up for the text scale. One that has a size already did
    // so in its constructor or in an earlier call here.
    const bool follow = px_ == 0 && !icon_;
    px_ = px;
    weight_ = weight;
    applyFont();
    if (follow) Kit::followTextScale(this);
}

// A size of zero or less means that none was set, and the inherited font stays.
void KitLabel::applyFont() {
    if (px_ <= 0) return;
    const QFont f = icon_ ? Kit::iconFont(px_) : Kit::font(px_, weight_);
    if (font() != f) setFont(f);
}

bool KitLabel::event(QEvent* e) {
    if (!icon_ && Kit::isScaleEvent(e)) applyFont();
    // What the label lies on is known once it is placed, and changes with the theme.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Polish || e->type() == QEvent::Show ||
        e->type() == QEvent::ApplicationPaletteChange || e->type() == QEvent::StyleChange)
        applyColor();
    return QLabel::event(e);
}

// ---------------------------------------------------------------------------------------------

KitIconButton::KitIconButton(const QString& icon, double iconSize, std::function<QColor()> color, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), iconSize_(iconSize), color_(std::move(color)) {
    setCursor(Qt::PointingHandCursor);
    // The button is reached with Tab but does not take the focus on a click, so a field being
    // edited keeps it.
    setFocusPolicy(Qt::TabFocus);
}

// Leaves 8 px around the icon for the hover disc: an icon of 18 gives a button of 34 by 34.
QSize KitIconButton::sizeHint() const {
    const int edge = static_cast<int>(std::ceil(iconSize_ + 16));
    return {edge, edge};
}

void KitIconButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void KitIconButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void KitIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The function is called at each paint, so a colour read from the theme is current without any
    // signal. White at 70 % stands in when no function was given.
    const QColor c = color_ ? color_() : white70();
    if (hover_ || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Kit::withOpacity(c, isDown() ? 0.16 : 0.08));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    // The temporary byte array lives until the end of this statement, so the name's pointer holds
    // for the duration of the call and no longer.
    Kit::drawIcon(p, rect(), icon_.toLatin1().constData(), iconSize_, c);
}

// ---------------------------------------------------------------------------------------------

KitButton::KitButton(Variant variant, const QString& label, const QString& icon, QWidget* parent)
    : QPushButton(label, parent), variant_(variant), icon_(icon) {
    // Style sheet selectors can match a dynamic property. It is set before restyle() and before
    // the button is first shown, so no repolish is needed for it to count. Raised leaves it unset.
    if (variant == Variant::Outlined) setProperty("kitVariant", QStringLiteral("outlined"));
    if (variant == Variant::Text) setProperty("kitVariant", QStringLiteral("text"));
    if (variant == Variant::Tonal) setProperty("kitVariant", QStringLiteral("tonal"));
    if (variant == Variant::Danger) setProperty("kitVariant", QStringLiteral("danger"));
    setCursor(Qt::PointingHandCursor);
    restyle();
}

bool KitButton::event(QEvent* e) {
    // Queued: a style sheet set while the toolkit is placing or styling the button (a parent
    // change runs its own styling right after the event) pulls that work from under it.
    if (!restyling_ && !restylePending_ &&
        (Kit::isRestyleEvent(e) || e->type() == QEvent::ParentChange || e->type() == QEvent::Show)) {
        restylePending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                restylePending_ = false;
                restyle();
            },
            Qt::QueuedConnection);
    }
    return QPushButton::event(e);
}

// The caller's colour replaces the variant's own. restyle() may still move it to keep the label
// readable, except on Raised, which takes it as given. nullopt goes back to baseInk().
void KitButton::setInk(std::optional<KitColor> ink) {
    ink_ = std::move(ink);
    restyle();
}

void KitButton::setIconName(const QString& icon) {
    if (icon == icon_) return;
    icon_ = icon;
    // restyle() sets an icon only when there is a name, so the old one has to be removed here.
    if (icon.isEmpty()) setIcon(QIcon());
    restyle();
}

QColor KitButton::baseInk() const {
    const ThemeGradientExt* t = ext();
    if (variant_ == Variant::Raised) return Kit::onPrimary();
    // The style sheet's red: dark themes take a lighter one.
    if (variant_ == Variant::Danger) return t && t->isDark ? Kit::argb(0xFFEF5350) : Kit::danger();
    return Kit::colors().primary;
}

// shownInk_ is empty as long as the button has no colour set over the style sheet's; baseInk()
// then gives the icon its colour.
QColor KitButton::inkColor() const {
    return shownInk_.value_or(baseInk());
}

// Works out the label's colour, puts it into the button's own style sheet if it differs from the
// one shown, and draws the icon in it. The pixmap holds its colour and pixel ratio fixed, so it is
// drawn anew in each call.
void KitButton::restyle() {
    restyling_ = true;
    std::optional<QColor> ink;
    if (ink_) ink = ink_->get();
    const ThemeGradientExt* t = ext();
    if (t && variant_ != Variant::Raised) {
        // The label lies on the button's own tint where it has one, over what the button lies on;
        // a colour of the caller's is held to it the same way.
        const QColor base = ink.value_or(baseInk());
        const double tint = variant_ == Variant::Tonal    ? 0.12
                            : variant_ == Variant::Danger ? (t->isDark ? 0.20 : 0.12)
                                                          : 0.0;
        // The colour is judged against each ground as it looks with the button's tint over it: 12
        // % of the base colour for Tonal, 20 % for Danger in a dark theme, none for Outlined and
        // Text.
        QList<QColor> grounds = Kit::groundsOf(this);
        for (QColor& g : grounds) g = Kit::over(Kit::withOpacity(base, tint), g);
        const QColor moved = Kit::readableOn(grounds, base, Kit::isLargeText(font()));
        // Unless the caller gave a colour, `ink` stays empty when nothing had to move, and the
        // style sheet's own colour keeps showing.
        if (moved != base) ink = moved;
    }
    // Setting a style sheet makes Qt style the button again, so it is done on a real change only.
    // An empty sheet hands the button back to the styles it inherits.
    if (ink != shownInk_) {
        shownInk_ = ink;
        // HexArgb keeps the alpha of the colour, and arg() puts the name in both places marked %1.
        const QString name = ink ? ink->name(QColor::HexArgb) : QString();
        setStyleSheet(ink ? QStringLiteral("QPushButton { color: %1; border-color: %1; }").arg(name) : QString());
    }
    if (!icon_.isEmpty()) {
        const double px = 18;
        setIcon(QIcon(Kit::iconPixmap(icon_, px, inkColor(), devicePixelRatioF())));
        setIconSize(QSize(static_cast<int>(px), static_cast<int>(px)));
    }
    restyling_ = false;
}

// ---------------------------------------------------------------------------------------------

KitAppBar::KitAppBar(const QString& title, QList<QWidget*> actions, QWidget* parent) : QWidget(parent), title_(title) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 8, 0);
    row->setSpacing(0);
    back_ = new KitIconButton(QStringLiteral("arrow_back"), 24, [] { return Kit::colors().titleOnBg; });
    back_->setToolTip(QStringLiteral("返回"));
    back_->hide();
    // The Navigator is looked up at the click, because the bar need not be inside one yet when it
    // is built. With no Navigator, or nothing to pop, the click does nothing.
    connect(back_, &QAbstractButton::clicked, this, [this] {
        if (Navigator* nav = Navigator::of(this); nav && nav->canPop()) nav->pop();
    });
    row->addWidget(back_);
    row->addStretch(1);
    for (QWidget* a : actions) row->addWidget(a);
    setFont(Kit::font(18, 700));
    Kit::followTextScale(this);
}

void KitAppBar::setTitle(const QString& title) {
    title_ = title;
    update();
}

QSize KitAppBar::sizeHint() const {
    return {200, 56};
}

bool KitAppBar::event(QEvent* e) {
    if (Kit::isScaleEvent(e)) setFont(Kit::font(18, 700));
    return QWidget::event(e);
}

void KitAppBar::showEvent(QShowEvent* event) {
    // A back arrow only on a page that was pushed over another one.
    bool canGoBack = false;
    if (Navigator* nav = Navigator::of(this)) {
        // Climbs to the ancestor that is a direct child of the Navigator, which is the page this
        // bar belongs to. Index 0 is the page at the bottom and gets no arrow. If the climb finds
        // no such ancestor, the arrow stays hidden too.
        QWidget* page = this;
        while (page && page->parentWidget() != nav) page = page->parentWidget();
        canGoBack = page && nav->indexOf(page) > 0;
    }
    back_->setVisible(canGoBack);
    QWidget::showEvent(event);
}

void KitAppBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Kit::colors().titleOnBg);
    p.setFont(font());
    const QFontMetrics fm(font());
    // The title is centred on the whole bar with 56 px kept clear at each side, so showing or
    // hiding the arrow does not shift it. At the hinted width of 200 it has 200 - 112 = 88 px
    // before it is elided.
    p.drawText(rect().adjusted(56, 0, -56, 0), Qt::AlignCenter, fm.elidedText(title_, Qt::ElideRight, width() - 112));
}

// ---------------------------------------------------------------------------------------------

GradientScaffold::GradientScaffold(QWidget* body) : GradientScaffold(nullptr, body) {}

GradientScaffold::GradientScaffold(KitAppBar* appBar, QWidget* body, QWidget* parent)
    : QWidget(parent), body_(body), appBar_(appBar) {
    Kit::markSurface(this, false);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Either part may be null and is then left out. The layout makes the scaffold the parent, and
    // so the owner, of what is added; the body gets the height that the bar leaves.
    if (appBar) col->addWidget(appBar);
    if (body) col->addWidget(body, 1);
}

void GradientScaffold::paintEvent(QPaintEvent* event) {
    const ThemeGradientExt* t = ext();
    const QList<QColor> colors =
        t && !t->bgGradient.isEmpty() ? t->bgGradient : QList<QColor>{Kit::argb(0xFF667EEA), Kit::argb(0xFF764BA2)};
    // Filled afresh over the dirty part alone: a picture of the whole page to copy from would
    // hold megabytes for the page's life, and filling a name's rectangle costs microseconds.
    const QLinearGradient gradient = evenGradient(colors, QPointF(0, 0), QPointF(width(), height()));
    QPainter p(this);
    const QRect dirty = event->rect() & rect();
    // Pieces under 64 px in either direction, or under a quarter of the page, are filled directly.
    // On a page of 1000 by 800, a dirty part of 400 by 400 gives 4 * 160000 = 640000 against
    // 800000 and goes this way. The long long factors come first so that the products cannot
    // overflow an int.
    if (dirty.width() < 64 || dirty.height() < 64 || 4LL * dirty.width() * dirty.height() < 1LL * width() * height()) {
        // Painting is clipped to the dirty region during a paint event, so naming the whole
        // rectangle does not fill more than that.
        p.fillRect(rect(), gradient);
        return;
    }
    // Most of the page (a new size, each step of a window's resize): the gradient is filled at
    // half the resolution and drawn doubled, a quarter of the pixels to compute. Two neighbouring
    // pixels of a page-wide gradient differ by less than a step of eight bits.
    const bool opaque = std::all_of(colors.cbegin(), colors.cend(), [](const QColor& c) { return c.alpha() == 255; });
    const qreal dpr = devicePixelRatioF();
    // Half the dirty part's size in device pixels, rounded up so that the doubled image is not too
    // small. At a ratio of 1, a width of 101 gives 51 and doubles to 102; the clip further down
    // cuts off the extra column.
    const int w = static_cast<int>(std::ceil(dirty.width() * dpr / 2));
    const int h = static_cast<int>(std::ceil(dirty.height() * dpr / 2));
    // Opaque colours need no alpha channel. Translucent ones do, and they blend with what is
    // there, so their image must start out transparent: a new QImage holds undefined pixels.
    QImage half(w, h, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (!opaque) half.fill(Qt::transparent);
    {
        QPainter fill(&half);
        // Maps the dirty part's logical coordinates to the half-size image with its top left
        // corner at the origin, so the page-wide gradient keeps its place.
        fill.scale(dpr / 2, dpr / 2);
        fill.translate(-dirty.topLeft());
        fill.fillRect(dirty, gradient);
    }
    // Doubled here, each pixel twice and each line twice: the painter's scaled drawing costs about
    // what the fill saved, a copy at the screen's own pixels a fraction of it.
    QImage whole(2 * w, 2 * h, half.format());
    for (int y = 0; y < h; ++y) {
        // Both formats chosen above hold 32 bits a pixel, so a line can be read and written as
        // QRgb in either case.
        const auto* from = reinterpret_cast<const QRgb*>(half.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(whole.scanLine(2 * y));
        for (int x = 0; x < w; ++x) to[2 * x] = to[2 * x + 1] = from[x];
        std::memcpy(whole.scanLine(2 * y + 1), to, static_cast<size_t>(whole.bytesPerLine()));
    }
    // Marks the image as device pixels. Without this it would be drawn at twice its size on a
    // screen with a ratio of 2.
    whole.setDevicePixelRatio(dpr);
    p.setClipRect(dirty, Qt::IntersectClip);
    p.drawImage(dirty.topLeft(), whole);
}

// ---------------------------------------------------------------------------------------------

namespace {

// A line one pixel thick that stretches along its direction. The colour function is called
// unchecked at each paint, so it must not be empty, and a new theme needs no more than a repaint.
class Hairline : public QWidget {
public:
    Hairline(Qt::Orientation o, std::function<QColor()> color, QWidget* parent = nullptr)
        : QWidget(parent), color_(std::move(color)) {
        if (o == Qt::Horizontal) {
            setFixedHeight(1);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        } else {
            setFixedWidth(1);
            setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), color_());
    }

private:
    std::function<QColor()> color_;
};

// A heading that sets its font and colour again after a scale, style or theme change. setFont()
// and setPalette() send change events back into event(), and restyling_ keeps those from starting
// restyle() over again.
class ScaffoldTitle : public QLabel {
public:
    explicit ScaffoldTitle(const QString& text) : QLabel(text) {
        setTextFormat(Qt::PlainText);
        restyle();
        Kit::followTextScale(this);
        Kit::onThemeChange(this, [this] { restyle(); });
    }

protected:
    bool event(QEvent* e) override {
        if (Kit::isRestyleEvent(e) && !restyling_) restyle();
        return QLabel::event(e);
    }

private:
    void restyle() {
        restyling_ = true;
        setFont(Kit::font(17, 800, 0.3));
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, Kit::colors().text);
        setPalette(pal);
        restyling_ = false;
    }
    bool restyling_ = false;
};

}  // namespace

// Stacks a header row, a hairline and the body, which may be null. The hairline inside the header
// takes the spare width and so pushes the actions to the right edge. Unlike the one in KitAppBar,
// this back button is not hidden on the bottom page; its click simply finds nothing to pop.
AdaptivePageScaffold::AdaptivePageScaffold(const QString& title, QWidget* body, QList<QWidget*> actions,
                                           QWidget* parent)
    : QWidget(parent), body_(body) {
    Kit::markSurface(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 8, 12, 8);
    row->setSpacing(0);
    auto* back = new KitIconButton(
        QStringLiteral("arrow_back"), 18, [] { return Kit::colors().subText; }, header);
    back->setToolTip(QStringLiteral("返回"));
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (Navigator* nav = Navigator::of(this); nav && nav->canPop()) nav->pop();
    });
    row->addWidget(back);
    row->addSpacing(4);
    title_ = new ScaffoldTitle(title);
    row->addWidget(title_);
    row->addSpacing(12);
    row->addWidget(new Hairline(Qt::Horizontal, [] { return Kit::withOpacity(Kit::colors().subText, 0.08); }), 1);
    // The actions keep clear of the hairline and of each other (a caption beside its field).
    for (QWidget* a : actions) {
        row->addSpacing(a == actions.first() ? 10 : 6);
        row->addWidget(a);
    }
    col->addWidget(header);
    col->addWidget(new Hairline(Qt::Horizontal, [] { return Kit::withOpacity(Kit::colors().subText, 0.10); }));
    if (body) col->addWidget(body, 1);
}

QString AdaptivePageScaffold::title() const {
    return title_->text();
}

void AdaptivePageScaffold::setTitle(const QString& title) {
    title_->setText(title);
}

void AdaptivePageScaffold::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Kit::colors().card);
}

// ---------------------------------------------------------------------------------------------

ResponsiveTwoPane::ResponsiveTwoPane(QWidget* left, QWidget* right, QWidget* parent)
    : ResponsiveTwoPane(left, right, Breakpoint{kBreakpoint}, LeftWidth{kLeftWidth}, parent) {}

// Breakpoint and LeftWidth are separate types, so a caller may give them in either order and the
// compiler still tells them apart. This overload just forwards them the other way round.
ResponsiveTwoPane::ResponsiveTwoPane(QWidget* left, QWidget* right, LeftWidth leftWidth, Breakpoint breakpoint,
                                     QWidget* parent)
    : ResponsiveTwoPane(left, right, breakpoint, leftWidth, parent) {}

// Builds both arrangements once: two scroll areas with a divider between them for wide pages, and
// a single one for narrow pages. From then on arrange() moves the two content widgets between them
// and shows the one that fits.
ResponsiveTwoPane::ResponsiveTwoPane(QWidget* left, QWidget* right, Breakpoint breakpoint, LeftWidth leftWidth,
                                     QWidget* parent)
    : QWidget(parent), left_(left), right_(right), breakpoint_(breakpoint.px), leftWidth_(leftWidth.px) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    leftScroll_ = transparentScroll(this);
    leftScroll_->setFixedWidth(leftWidth_);
    Kit::onTextScaleChange(this, [this] { fitLeft(); });
    rightScroll_ = transparentScroll(this);
    singleScroll_ = transparentScroll(this);
    divider_ = new Hairline(Qt::Vertical, [] {
        const ThemeGradientExt* t = Kit::ext();
        return t ? Kit::withOpacity(t->subText, 0.12) : Kit::withOpacity(Qt::black, 0.12);
    });
    auto boxIn = [](QScrollArea* s, QMargins m) {
        auto* box = new QVBoxLayout(s->widget());
        box->setContentsMargins(m);
        box->setSpacing(0);
        return box;
    };
    leftBox_ = boxIn(leftScroll_, QMargins(14, 8, 10, 30));
    rightBox_ = boxIn(rightScroll_, QMargins(14, 8, 14, 30));
    singleBox_ = boxIn(singleScroll_, QMargins(14, 8, 14, 30));
    row->addWidget(leftScroll_);
    row->addWidget(divider_);
    row->addWidget(rightScroll_, 1);
    row->addWidget(singleScroll_, 1);
    arrange(twoColumnsAt(width(), Breakpoint{breakpoint_}));
}

// Deleting an item taken from a layout destroys a spacer or stretch, but not the widget that an
// item stands for. addWidget() then gives left_ and right_ their new parent. The boxes being left
// must be emptied, or their old stretches would pile up with each switch.
void ResponsiveTwoPane::arrange(bool two) {
    // arranged_ lets the first call through, when twoColumns_ does not yet describe what the boxes
    // hold.
    if (arranged_ && two == twoColumns_) return;
    arranged_ = true;
    twoColumns_ = two;
    // Move the two parts rather than rebuilding them, so their state survives a resize.
    while (singleBox_->count() > 0) delete singleBox_->takeAt(0);
    if (two) {
        leftBox_->addWidget(left_);
        leftBox_->addStretch(1);
        rightBox_->addWidget(right_);
        rightBox_->addStretch(1);
    } else {
        while (leftBox_->count() > 0) delete leftBox_->takeAt(0);
        while (rightBox_->count() > 0) delete rightBox_->takeAt(0);
        singleBox_->addWidget(left_);
        singleBox_->addSpacing(12);
        singleBox_->addWidget(right_);
        singleBox_->addStretch(1);
    }
    leftScroll_->setVisible(two);
    divider_->setVisible(two);
    rightScroll_->setVisible(two);
    singleScroll_->setVisible(!two);
}

void ResponsiveTwoPane::resizeEvent(QResizeEvent* event) {
    fitLeft();
    // Runs at each step of a resize, but arrange() returns at once unless the width has crossed
    // the breakpoint.
    arrange(twoColumnsAt(width(), Breakpoint{breakpoint_}));
    QWidget::resizeEvent(event);
}

void ResponsiveTwoPane::fitLeft() {
    // The left column grows with the text scale, up to two fifths of the page (the right one keeps
    // the rest): at its normal width the edge of its scroll area cut the settings of a page at 150 %.
    const int most = width() > 0 ? width() * 2 / 5 : leftWidth_;
    // leftWidth_ is the floor, even where two fifths of the page are less. Say it is 300 and
    // scaledUp() makes it 450: a page of 1000 allows 400 and gets 400, while a page of 600 allows
    // 240 and still gets 300.
    leftScroll_->setFixedWidth(std::max(leftWidth_, std::min(Kit::scaledUp(leftWidth_), most)));
}

// Nothing is painted here, so what the widget lies on shows through around the panes.
void ResponsiveTwoPane::paintEvent(QPaintEvent*) {}

// ---------------------------------------------------------------------------------------------

AppCard::AppCard(QWidget* child, AppCardOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    // The fill is given as a function, so a later setColor() or a new theme counts the next time
    // it is asked for.
    Kit::markFilled(this, [this] { return fillColor(); });
    content_ = new QVBoxLayout(this);
    content_->setContentsMargins(options_.padding);
    content_->setSpacing(0);
    if (child) content_->addWidget(child);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Passes a copy of the handler back in, so that the cursor and the hover attribute are set in
    // one place.
    setOnTap(options_.onTap);
}

AppCard::~AppCard() {
    // The shadow is painted in the card's parent, not inside the card, so it would not go away
    // with the card's own children.
    delete shadow_;
}

// An empty function makes the card passive: it has an arrow cursor and no tints, and the mouse
// handlers pass their events on to the base class.
void AppCard::setOnTap(std::function<void()> onTap) {
    options_.onTap = std::move(onTap);
    setCursor(options_.onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover, static_cast<bool>(options_.onTap));
}

void AppCard::setColor(std::optional<KitColor> color) {
    options_.color = std::move(color);
    update();
}

QColor AppCard::fillColor() const {
    if (options_.color) return options_.color->get();
    return Kit::colors().card;
}

void AppCard::showEvent(QShowEvent* event) {
    // The shadow needs a parent to be painted in, which the card may lack when it is built. It is
    // therefore made at the first show that has one, and kept.
    if (!shadow_ && parentWidget()) {
        shadow_ = shadowUnder(
            this,
            [this] {
                // A faint tint (a row marked inside a card) is no raised card: a shadow would show
                // through it as a grey band.
                if (fillColor().alphaF() < 0.5) return QColor(Qt::transparent);
                return Kit::withOpacity(Kit::colors().primary, 0.12);
            },
            options_.radius, 12, 4, [this] { return fillColor().alpha() >= 250; });
    }
    QWidget::showEvent(event);
}

void AppCard::paintEvent(QPaintEvent* event) {
    const QRectF box = QRectF(rect());
    const QColor fill = fillColor();
    const double dpr = devicePixelRatioF();
    const QSize px = (QSizeF(size()) * dpr).toSize();
    // The rounded shape is kept as an image and drawn anew only when the size in device pixels,
    // the colour or the pixel ratio changes. Tints, ink and border are painted over it each time
    // and never enter the image, so hovering and tapping cost no new one.
    if (cache_.size() != px || cacheColor_ != fill.rgba() || cache_.devicePixelRatio() != dpr) {
        cache_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
        cache_.setDevicePixelRatio(dpr);
        cache_.fill(Qt::transparent);
        // This painter ends with the block, before the image is drawn to the widget below.
        QPainter c(&cache_);
        c.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(box, options_.radius, options_.radius);
        c.fillPath(shape, fill);
        cacheColor_ = fill.rgba();
    }
    QPainter p(this);
    KitBlur::drawImageIn(p, QPointF(0, 0), cache_, event->region());
    if (!options_.onTap && !options_.border) return;
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(box, options_.radius, options_.radius);
    if (options_.onTap) {
        const QColor ink = Kit::colors().text;
        if (pressed_) {
            p.fillPath(shape, Kit::withOpacity(ink, 0.10));
        } else if (hover_) {
            p.fillPath(shape, Kit::withOpacity(ink, 0.04));
        }
        paintInk(p, shape, box, inkAt_, ink_, Kit::withOpacity(ink, 0.12));
    }
    if (options_.border) {
        const QPen pen(options_.border->color.get(), options_.border->width);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the rectangle is drawn in by half the pen's width;
        // otherwise the outer half would be cut off at the widget's edge. A border of 2 px moves
        // in by 1.
        const double h = pen.widthF() / 2;
        p.drawRoundedRect(box.adjusted(h, h, -h, -h), options_.radius, options_.radius);
    }
}

void AppCard::mousePressEvent(QMouseEvent* event) {
    // Anything but a left press on a card with a handler goes to the base class, which ignores it,
    // so that the event can travel on to the parent.
    if (!options_.onTap || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    inkAt_ = event->position();
    if (!ink_) ink_ = makeInk(this);
    // start() has no effect on a running animation. Stopping first lets a quick second press grow
    // from its own point.
    ink_->stop();
    ink_->start();
    update();
}

void AppCard::mouseReleaseEvent(QMouseEvent* event) {
    if (!options_.onTap || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // Letting go outside the card cancels the tap.
    const bool inside = rect().contains(event->position().toPoint());
    pressed_ = false;
    update();
    if (inside) {
        // The action may close the page that owns this card: keep a copy.
        auto action = options_.onTap;
        // The signal goes out before the action: the card may be gone once the action has run, and
        // no member is touched after it.
        emit tapped();
        action();
    }
}

void AppCard::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QWidget::enterEvent(event);
}

void AppCard::leaveEvent(QEvent* event) {
    hover_ = false;
    pressed_ = false;
    update();
    QWidget::leaveEvent(event);
}

// ---------------------------------------------------------------------------------------------

namespace {
// Padding, icon size and the gap before the label, shared by sizeHint() and paintEvent(). The size
// asked for and the size drawn agree as long as both use them.
constexpr int kGbPadH = 22;
constexpr int kGbPadV = 12;
constexpr int kGbIcon = 18;
constexpr int kGbGap = 7;
}  // namespace

GradientButton::GradientButton(const QString& label, const QString& icon, std::function<void()> onTap, bool expand,
                               QWidget* parent)
    : QAbstractButton(parent), icon_(icon), expand_(expand) {
    setText(label);
    setFont(Kit::font(14, 600));
    setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The label is held to the button's own gradient.
    Kit::markGradient(this, [this] { return colors(); });
    setFocusPolicy(Qt::TabFocus);
    setOnTap(std::move(onTap));
    Kit::followTextScale(this);
    // Mouse and keyboard both arrive here through clicked(). The handler is copied before the call
    // because it may delete the button or replace itself through setOnTap() while it runs.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!onTap_) return;
        auto action = onTap_;
        action();
    });
}

GradientButton::~GradientButton() {
    delete shadow_;
}

// Without a handler the button stays enabled but shows no hand cursor, ink or press tint, and the
// connection made in the constructor returns early.
void GradientButton::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// The list is never empty, which the shadow relies on when it takes first().
QList<QColor> GradientButton::colors() const {
    const ThemeGradientExt* t = ext();
    if (t && !t->buttonGradient.isEmpty()) return t->buttonGradient;
    return {kBlue, kPurple};
}

// A label 60 wide in a font 20 high gives 18 + 7 + 60 + 2 * 22 = 129 by 20 + 2 * 12 = 44.
QSize GradientButton::sizeHint() const {
    const QFontMetrics fm(font());
    const int content = kGbIcon + kGbGap + fm.horizontalAdvance(text());
    const int h = std::max(kGbIcon, fm.height()) + 2 * kGbPadV;
    return {content + 2 * kGbPadH, h};
}

QSize GradientButton::minimumSizeHint() const {
    // An expanding button may shrink to its icon and padding, 18 + 44 = 62 px, with the label
    // elided on the way. A fixed one asks for its full size.
    return expand_ ? QSize(kGbIcon + 2 * kGbPadH, sizeHint().height()) : sizeHint();
}

bool GradientButton::event(QEvent* e) {
    if (Kit::isScaleEvent(e)) {
        setFont(Kit::font(14, 600));
        // The size hint is measured with the font, so the layout has to be told to ask for it
        // again.
        updateGeometry();
    }
    return QAbstractButton::event(e);
}

void GradientButton::showEvent(QShowEvent* event) {
    if (!shadow_ && parentWidget()) {
        // No `opaque` function is passed, so the button counts as opaque. shadowUnder() cuts the
        // radius of 24 to half the height just as paintEvent() does, so on a button wider than it
        // is high the two outlines match.
        shadow_ = shadowUnder(
            this, [this] { return Kit::withOpacity(colors().first(), 0.40); }, 24, 8, 3);
    }
    QAbstractButton::showEvent(event);
}

void GradientButton::mousePressEvent(QMouseEvent* event) {
    if (onTap_ && event->button() == Qt::LeftButton) {
        inkAt_ = event->position();
        if (!ink_) ink_ = makeInk(this);
        ink_->stop();
        ink_->start();
    }
    // The code above does no more than start the ink. The pressed state and clicked() come from
    // the base class, so this call has to be made for each press.
    QAbstractButton::mousePressEvent(event);
}

void GradientButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box = QRectF(rect());
    const double r = std::min(24.0, box.height() / 2);
    QPainterPath pill;
    pill.addRoundedRect(box, r, r);
    p.fillPath(pill, evenGradient(colors(), box.topLeft(), box.topRight()));
    if (onTap_) {
        if (isDown()) p.fillPath(pill, Kit::withOpacity(Qt::white, 0.12));
        paintInk(p, pill, box, inkAt_, ink_, Kit::withOpacity(Qt::white, 0.20));
    }
    const QFontMetrics fm(font());
    const int contentW = kGbIcon + kGbGap + fm.horizontalAdvance(text());
    // A fixed button centres icon and label together, but not closer to the edge than the padding:
    // content of 85 in a width of 200 starts at 57.5. An expanding one starts at the padding.
    const double x0 = expand_ ? kGbPadH : std::max<double>(kGbPadH, (box.width() - contentW) / 2);
    const QRectF iconBox(x0, (box.height() - kGbIcon) / 2, kGbIcon, kGbIcon);
    const QColor ink = Kit::readable(this, Qt::white);
    Kit::drawIcon(p, iconBox, icon_.toLatin1().constData(), kGbIcon, ink);
    p.setPen(ink);
    p.setFont(font());
    // The label gets what is left between the icon's gap and the right padding, and is elided if
    // it is longer.
    const QRectF textBox(iconBox.right() + kGbGap, 0, box.width() - iconBox.right() - kGbGap - kGbPadH, box.height());
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text(), Qt::ElideRight, int(textBox.width())));
}

// ---------------------------------------------------------------------------------------------

SectionTitle::SectionTitle(const QString& title, const QString& icon, QWidget* parent)
    : QWidget(parent), title_(title), icon_(icon) {
    setFont(Kit::font(15, 700));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Kit::followTextScale(this);
}

// nullopt lets the icon take the title's colour again.
void SectionTitle::setIconColor(std::optional<QColor> color) {
    iconColor_ = color;
    update();
}

void SectionTitle::setTitle(const QString& title) {
    title_ = title;
    update();
}

// These are the measures that paintEvent() uses: 4 at each side, an icon of 18 with 6 after it, 18
// above the row and 10 below. A font 20 high makes 48 in all. A change in one place needs the same
// change in the other.
QSize SectionTitle::sizeHint() const {
    const QFontMetrics fm(font());
    return {4 + 18 + 6 + fm.horizontalAdvance(title_) + 4, 18 + std::max(18, fm.height()) + 10};
}

bool SectionTitle::event(QEvent* e) {
    if (Kit::isScaleEvent(e)) {
        setFont(Kit::font(15, 700));
        updateGeometry();
    }
    return QWidget::event(e);
}

void SectionTitle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF row(4, 18, width() - 8, height() - 28);
    const QColor c = Kit::titleColor(this);
    Kit::drawIcon(p, QRectF(row.left(), row.center().y() - 9, 18, 18), icon_.toLatin1().constData(), 18,
                  iconColor_.value_or(c));
    p.setPen(c);
    p.setFont(font());
    const QRectF text(row.left() + 24, row.top(), row.width() - 24, row.height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font()).elidedText(title_, Qt::ElideRight, int(text.width())));
}

// ---------------------------------------------------------------------------------------------

DesktopSectionTitle::DesktopSectionTitle(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    setFont(Kit::font(13.5, 700));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Kit::followTextScale(this);
}

QSize DesktopSectionTitle::sizeHint() const {
    const QFontMetrics fm(font());
    // The bar's 3.5 px are counted as 4, followed by 8 before the title, 10 after it and at least
    // 40 of line. The 10 added to the height is the space below the row that paintEvent() takes
    // off again.
    return {4 + 8 + fm.horizontalAdvance(title_) + 10 + 40, std::max(15, fm.height()) + 10};
}

bool DesktopSectionTitle::event(QEvent* e) {
    if (Kit::isScaleEvent(e)) {
        setFont(Kit::font(13.5, 700));
        updateGeometry();
    }
    return QWidget::event(e);
}

void DesktopSectionTitle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeGradientExt* t = ext();
    const QFontMetrics fm(font());
    const double rowH = height() - 10;
    const double mid = rowH / 2;
    const QColor primary = Kit::colors().primary;
    // The bar is 15 high and centred on the row, so it starts 7.5 above the middle.
    const QRectF bar(0, mid - 7.5, 3.5, 15);
    QLinearGradient g(bar.topLeft(), bar.bottomLeft());
    g.setColorAt(0, primary);
    g.setColorAt(1, Kit::withOpacity(primary, 0.35));
    QPainterPath barPath;
    barPath.addRoundedRect(bar, 2, 2);
    p.fillPath(barPath, g);
    const double tx = bar.right() + 8;
    const int tw = fm.horizontalAdvance(title_);
    p.setPen(t ? Kit::titleColor(this) : QColor(Qt::white));
    p.setFont(font());
    p.drawText(QRectF(tx, 0, tw + 1, rowH), Qt::AlignLeft | Qt::AlignVCenter, title_);
    const double lx = tx + tw + 10;
    // The line fills the rest of the row and is dropped when the title reaches the edge. With
    // antialiasing on, floor() keeps it on one row of pixels; at a half position it would blur
    // over two.
    if (lx < width())
        p.fillRect(QRectF(lx, std::floor(mid), width() - lx, 1), Kit::withOpacity(Kit::colors().subText, 0.08));
}

// ---------------------------------------------------------------------------------------------

StatusBadge::StatusBadge(const QString& text, KitColor color, QWidget* parent)
    : QWidget(parent), text_(text), color_(std::move(color)) {
    // This must be the same tint that paintEvent() fills, 0.18 in both, because the text colour is
    // held to the fill given here.
    Kit::markFilled(this, [this] { return Kit::withOpacity(color_.get(), 0.18); });
    setFont(Kit::font(11, 600));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Kit::followTextScale(this);
}

void StatusBadge::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // The hinted width follows the text, so the layout has to hear of a new one as well as the
    // painter.
    updateGeometry();
    update();
}

void StatusBadge::setColor(KitColor color) {
    color_ = std::move(color);
    update();
}

QSize StatusBadge::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text_) + 16, fm.height() + 6};
}

bool StatusBadge::event(QEvent* e) {
    if (Kit::isScaleEvent(e)) {
        setFont(Kit::font(11, 600));
        updateGeometry();
    }
    return QWidget::event(e);
}

void StatusBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    // Half the height makes the ends round; above a height of 40 the radius stays at 20.
    const double r = std::min(20.0, box.height() / 2);
    p.setPen(Qt::NoPen);
    const QColor color = color_.get();
    p.setBrush(Kit::withOpacity(color, 0.18));
    p.drawRoundedRect(box, r, r);
    p.setPen(Kit::readable(this, color));
    p.setFont(font());
    p.drawText(box, Qt::AlignCenter, text_);
}

// ---------------------------------------------------------------------------------------------

NameAvatar::NameAvatar(const QString& name, double size, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), name_(name), size_(size), color_(color) {
    const int edge = static_cast<int>(std::lround(size));
    setFixedSize(edge, edge);
    Kit::followTextScale(this);
}

// Spaces around the name do not count: " beta " gives "B" and a blank name gives "?". Upper case
// can be longer than the letter it came from, as with "ß", which becomes "SS".
QString NameAvatar::initialOf(const QString& name) {
    const QString t = name.trimmed();
    if (t.isEmpty()) return QStringLiteral("?");
    // A whole character, also outside the basic plane.
    const qsizetype len = t.at(0).isHighSurrogate() && t.size() > 1 ? 2 : 1;
    return t.left(len).toUpper();
}

QSize NameAvatar::sizeHint() const {
    const int edge = static_cast<int>(std::lround(size_));
    return {edge, edge};
}

void NameAvatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = color_ ? *color_ : (Kit::colors().primary);
    p.setPen(Qt::NoPen);
    const QColor fill = Kit::withOpacity(base, 0.85);
    p.setBrush(fill);
    // Corners and letter grow with the tile: a size of 40 has a corner radius of 12 and a letter
    // of 18 px.
    p.drawRoundedRect(QRectF(0, 0, size_, size_), 0.3 * size_, 0.3 * size_);
    // White where it reads on the letter's tile over the card, else the dark side: a pale primary
    // (a rose) took white letters at 2:1.
    const QFont font = Kit::font(0.45 * size_, 700);
    p.setPen(Kit::inkOn(this, Qt::white, fill, font));
    p.setFont(font);
    p.drawText(QRectF(0, 0, size_, size_), Qt::AlignCenter, initial());
}

// ---------------------------------------------------------------------------------------------

namespace {

QLabel* centredLabel(const QString& text, QWidget* parent) {
    // The label does not hold the caller's string as it came. message() has to undo
    // breakAnywhere() with withoutAddedBreaks(), and so must other code that reads these labels
    // back.
    auto* l = new QLabel(plaintext::breakAnywhere(text), parent);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

void setLabelColor(QLabel* l, const QColor& c) {
    QPalette pal = l->palette();
    // Setting an equal palette again would only cause needless change events, and restyle() comes
    // by here often.
    if (pal.color(QPalette::WindowText) == c) return;
    pal.setColor(QPalette::WindowText, c);
    l->setPalette(pal);
}

void setIconLabel(QLabel* l, const QString& icon, double px, const QColor& c) {
    l->setFont(Kit::iconFont(px));
    setLabelColor(l, c);
    l->setText(Kit::iconText(icon));
}

}  // namespace

EmptyState::EmptyState(const QString& message, const QString& icon, QWidget* parent) : QWidget(parent), icon_(icon) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(40, 40, 40, 40);
    col->setSpacing(0);
    col->addStretch(1);
    // Made empty; restyle() fills in the glyph together with its font and colour.
    iconLabel_ = centredLabel(QString(), this);
    col->addWidget(iconLabel_);
    col->addSpacing(12);
    message_ = centredLabel(message, this);
    col->addWidget(message_);
    col->addStretch(1);
    restyle();
    Kit::followTextScale(this);
    Kit::onThemeChange(this, [this] { restyle(); });
}

QString EmptyState::message() const {
    return plaintext::withoutAddedBreaks(message_->text());
}

namespace {

// The views take their colours from what they lie on, known once they are placed.
bool isPlacedEvent(const QEvent* e) {
    // PaletteChange is the one restyle event left out. A new theme still reaches the views through
    // their Kit::onThemeChange() callback.
    return e->type() == QEvent::ParentChange || e->type() == QEvent::Show ||
           (Kit::isRestyleEvent(e) && e->type() != QEvent::PaletteChange);
}

}  // namespace

bool EmptyState::event(QEvent* e) {
    // The event is judged first, but restyle() waits until the base class has handled it, so that
    // the colours are worked out for the widget in its new state.
    const bool restyleNow = isPlacedEvent(e);
    const bool handled = QWidget::event(e);
    if (restyleNow) restyle();
    return handled;
}

void EmptyState::restyle() {
    // Without a theme there is no muted colour to ask for, and plain grey stands in.
    const QColor muted = Kit::ext() ? Kit::mutedColor(this) : kGrey;
    // Softer than the message, yet at 3:1 like any large mark (at 0.7 it fell to 2.7:1).
    setIconLabel(iconLabel_, icon_, 48, Kit::withOpacity(muted, 0.85));
    const QFont f = Kit::font(13);
    if (message_->font() != f) message_->setFont(f);
    setLabelColor(message_, muted);
}

void EmptyState::paintEvent(QPaintEvent*) {}

ErrorView::ErrorView(const QString& message, std::function<void()> onRetry, QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(0);
    col->addStretch(1);
    iconLabel_ = centredLabel(QString(), this);
    col->addWidget(iconLabel_);
    col->addSpacing(10);
    message_ = centredLabel(message, this);
    col->addWidget(message_);
    col->addSpacing(12);
    retry_ = new KitButton(KitButton::Variant::Outlined, QStringLiteral("重试"), QStringLiteral("refresh"), this);
    // The connection keeps the handler from here on. With an empty one the button is still shown,
    // but a click does nothing.
    connect(retry_, &QAbstractButton::clicked, this, [onRetry = std::move(onRetry)] {
        if (onRetry) onRetry();
    });
    col->addWidget(retry_, 0, Qt::AlignHCenter);
    col->addStretch(1);
    restyle();
    Kit::followTextScale(this);
    Kit::onThemeChange(this, [this] { restyle(); });
}

QString ErrorView::message() const {
    return plaintext::withoutAddedBreaks(message_->text());
}

bool ErrorView::event(QEvent* e) {
    const bool restyleNow = isPlacedEvent(e);
    const bool handled = QWidget::event(e);
    if (restyleNow) restyle();
    return handled;
}

void ErrorView::restyle() {
    setIconLabel(iconLabel_, QStringLiteral("error_outline"), 40, Kit::argb(0xFFE57373));
    const QFont f = Kit::font(13);
    if (message_->font() != f) message_->setFont(f);
    const ThemeGradientExt* t = Kit::ext();
    // Without a theme the message takes the text colour of the view's own palette.
    setLabelColor(message_, t ? Kit::titleColor(this) : palette().color(QPalette::WindowText));
}
