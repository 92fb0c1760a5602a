#include "widgets/pfx_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <cctype>
#include <cmath>

#include "theme/app_theme.h"
#include "widgets/kit_paint.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/plain_text.h"

namespace {

std::optional<qint64> g_manualClock;

QElapsedTimer& monotonic() {
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

PfxTicker& PfxTicker::instance() {
    static PfxTicker* ticker = new PfxTicker();
    return *ticker;
}

PfxTicker::PfxTicker() {
    timer_.setInterval(kDefaultIntervalMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &PfxTicker::tick);
}

qint64 PfxTicker::now() {
    return g_manualClock ? *g_manualClock : monotonic().elapsed();
}

void PfxTicker::setManualClock(std::optional<qint64> ms) {
    g_manualClock = ms;
}

void PfxTicker::subscribe(PfxText* text) {
    subscribers_.insert(text);
    if (!timer_.isActive()) timer_.start();
}

void PfxTicker::unsubscribe(PfxText* text) {
    subscribers_.remove(text);
    if (subscribers_.isEmpty()) timer_.stop();
}

void PfxTicker::setInterval(int ms) {
    timer_.setInterval(std::max(1, ms));
}

void PfxTicker::tick() {
    const qint64 t = now();
    // A name may hide or delete another while repainting: work on a copy.
    const QList<PfxText*> list = subscribers_.values();
    for (PfxText* text : list) {
        if (subscribers_.contains(text)) text->onTick(t);
    }
    for (const QPointer<QWidget>& w : std::as_const(dirtyWidgets_)) {
        if (w) w->update(coalesce(dirty_.value(w.data())));
    }
    dirty_.clear();
    dirtyWidgets_.clear();
}

void PfxTicker::markDirty(QWidget* widget, const QRegion& region) {
    if (!widget || region.isEmpty()) return;
    auto it = dirty_.find(widget);
    if (it == dirty_.end()) {
        it = dirty_.insert(widget, {});
        dirtyWidgets_.append(widget);
    }
    for (const QRect& r : region) it->append(r);
}

QRegion PfxTicker::coalesce(QList<QRect> rects) {
    // Neighbouring glows overlap: a few larger rectangles repaint faster than the exact
    // patchwork, whose every piece costs the painters a slow clipped path.
    bool merged = true;
    while (merged && rects.size() > 1) {
        merged = false;
        for (qsizetype i = 0; i < rects.size() && !merged; ++i) {
            for (qsizetype j = i + 1; j < rects.size(); ++j) {
                const QRect u = rects.at(i) | rects.at(j);
                const qint64 area = qint64(u.width()) * u.height();
                const qint64 parts = qint64(rects.at(i).width()) * rects.at(i).height() +
                                     qint64(rects.at(j).width()) * rects.at(j).height();
                if (area <= parts + parts / 4 || rects.at(i).intersects(rects.at(j))) {
                    rects[i] = u;
                    rects.removeAt(j);
                    merged = true;
                    break;
                }
            }
        }
    }
    QRegion out;
    for (const QRect& r : rects) out += r;
    return out;
}

// ---------------------------------------------------------------------------------------------

PfxText::PfxText(const QString& text, std::optional<PlayerFx> fx, PfxStyle style, std::optional<int> maxLines,
                 PfxOverflow overflow, bool particles, QWidget* parent)
    : QWidget(parent),
      text_(text),
      fx_(std::move(fx)),
      style_(std::move(style)),
      maxLines_(maxLines),
      overflow_(overflow),
      particles_(particles) {
    setAttribute(Qt::WA_NoSystemBackground);
    rebuild();
    Kit::followTextScale(this);
    Kit::onThemeChange(this, [this] { forgetGround(); });
}

PfxText::~PfxText() {
    if (subscribed_) PfxTicker::instance().unsubscribe(this);
    delete halo_;
}

void PfxText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    rebuild();
}

void PfxText::setFx(std::optional<PlayerFx> fx) {
    if (fx == fx_) return;
    fx_ = std::move(fx);
    rebuild();
}

void PfxText::setTextStyle(PfxStyle style) {
    if (style == style_) return;
    style_ = std::move(style);
    rebuild();
}

QFont PfxText::textFont() const {
    const PfxStyle& s = plan_.style;
    return Kit::font(s.size.value_or(14), s.weight.value_or(400), s.letterSpacing);
}

void PfxText::rebuild() {
    plan_ = Pfx::planFor(fx_, style_, particles_, text_);
    gradient_.reset();
    // An element that stays in place keeps running (no restart), but takes the new period.
    auto keep = [](Controller& c, std::optional<PfxAnimTiming> timing) {
        if (!timing) {
            c = Controller{};
            return;
        }
        if (c.timing && c.started) {
            c.timing = timing;
            return;
        }
        c = Controller{};
        c.timing = timing;
    };
    keep(base_, plan_.baseAnim);
    keep(blink_, plan_.blink ? std::optional<PfxAnimTiming>(PfxAnimTiming{Pfx::kBlinkMs, true}) : std::nullopt);
    keep(marquee_, plan_.marquee ? std::optional<PfxAnimTiming>(PfxAnimTiming{Pfx::kMarqueeMs, true}) : std::nullopt);
    keep(overlay_, plan_.overlayAnim());
    restyle();
    if (shown_) startControllers();
    updateSubscription();
}

void PfxText::restyle() {
    glyphs_.setText(text_, textFont(), maxLines_, overflow_);
    glyphs_.layout(width() > 0 ? width() : glyphs_.naturalSize().width(), devicePixelRatioF());
    values_ = valuesAt(PfxTicker::now());
    lastFrame_ = Pfx::frameAt(plan_, values_);
    frame_ = lastFrame_;
    glyphs_.setReach(maxShadowReach());
    if (needsOverlay()) {
        if (!halo_ && parentWidget()) {
            halo_ = new KitOverlay(this, KitOverlay::Layer::Above, overflowMargins(),
                                   KitOverlay::PaintIn([this](QPainter& p, const QRect& target, const QRegion& dirty) {
                                       paintAt(p, QPointF(target.topLeft()) + textBox().topLeft(), values_, &dirty);
                                   }));
        } else if (halo_) {
            halo_->setExtent(overflowMargins());
        }
    } else if (halo_) {
        delete halo_;
    }
    updateGeometry();
    update();
    if (halo_) halo_->update();
}

bool PfxText::needsOverlay() const {
    return plan_.hasFx || (plan_.style.shadows && !plan_.style.shadows->isEmpty());
}

QString PfxText::shownText() const {
    return glyphs_.shownText();
}

QColor PfxText::defaultColor() const {
    return Kit::colors().text;
}

QColor PfxText::inkOf(const QColor& c) const {
    if (!Kit::ext()) return c;
    auto it = inks_.constFind(c.rgba());
    if (it != inks_.constEnd()) return QColor::fromRgba(*it);
    // An aurora passes through many colours: a few hundred cover its whole cycle.
    if (inks_.size() > 512) inks_.clear();
    QColor ink = Kit::readableOn(grounds(), c);
    // The glow tints the card beside the glyphs (past the rim on a light card, past the dark
    // outline on a dark one) and takes some of the ink's contrast there: a fire glow took a name
    // to 4.2:1. The ink holds on the card under half of each glow's colour too.
    if (!frame_.shadows.isEmpty()) {
        QList<QColor> beside = grounds();
        for (const PfxShadow& s : frame_.shadows)
            if (s.color.red() != 0 || s.color.green() != 0 || s.color.blue() != 0)
                for (const QColor& g : grounds()) beside.append(Kit::over(Kit::faded(s.color, 0.5), g));
        ink = legibleOnAll(ink, beside, 4.5);
    }
    inks_.insert(c.rgba(), ink.rgba());
    return ink;
}

double PfxText::blinkFloor(const QColor& ink) const {
    // A blinking name fades only as far as its ink keeps 4:1 on its card, which leaves the kit's
    // 3:1 beside the faded glow: on a dark card a pale name fades nearly as far as the blink goes,
    // on a light one its darkened ink less far and the blink shows mostly in its glow.
    if (!Kit::ext() || grounds().isEmpty()) return 0;
    if (blinkFloor_ && blinkFloor_->first == ink.rgba()) return blinkFloor_->second;
    const QColor tone = gradientTone(grounds());
    double lo = 0, hi = 1;
    for (int i = 0; i < 12; ++i) {
        const double mid = (lo + hi) / 2;
        QColor faded = ink;
        faded.setAlphaF(mid);
        (contrastRatio(blendOver(faded, tone), tone) >= 4.0 ? hi : lo) = mid;
    }
    blinkFloor_ = std::pair{ink.rgba(), hi};
    return hi;
}

const QList<QColor>& PfxText::grounds() const {
    if (!grounds_) grounds_ = Kit::groundsOf(this);
    return *grounds_;
}

bool PfxText::lightGround() const {
    return !grounds().isEmpty() && relativeLuminance(gradientTone(grounds())) >= 0.4;
}

PfxFrame PfxText::onGround(PfxFrame f) const {
    // A dark outline sets a pale name off its glow on a dark card. On a light card the ink is
    // darkened (inkOf) and the same outline joins the dark glyphs to their glow in one smudge:
    // there it becomes a rim of the card's own colour, laid over the glow right under the glyphs,
    // so their edges stay sharp and the glow keeps its colours beyond the rim.
    if (f.shadows.isEmpty() || !Kit::ext() || !lightGround()) return f;
    QColor card = grounds().first();
    for (const QColor& g : grounds())
        if (relativeLuminance(g) > relativeLuminance(card)) card = g;
    QList<PfxShadow> glows, rims;
    for (const PfxShadow& s : f.shadows) {
        if (s.color.red() != 0 || s.color.green() != 0 || s.color.blue() != 0) {
            glows.append(s);
            continue;
        }
        PfxShadow rim = s;
        rim.color = card;
        rim.color.setAlpha(255);
        rims.append(rim);
    }
    if (rims.isEmpty()) return f;
    f.shadows = glows + rims;
    return f;
}

const QList<QColor>& PfxText::shownGradient() const {
    if (!gradient_) {
        QList<QColor> stops;
        if (plan_.base == PfxBase::RainbowShift)
            for (const QColor& c : plan_.gradient) stops.append(inkOf(c));
        gradient_ = stops;
    }
    return *gradient_;
}

void PfxText::forgetGround() {
    if (!grounds_) {
        gradient_.reset();  // taken without a theme
        return;
    }
    QList<QColor> now = Kit::groundsOf(this);
    if (now == *grounds_) return;
    grounds_ = std::move(now);
    inks_.clear();
    blinkFloor_.reset();
    gradient_.reset();
    update();
    if (halo_) halo_->update();
}

QColor PfxText::shownColor() const {
    return inkOf(frame_.textColor.isValid() ? frame_.textColor : defaultColor());
}

QRectF PfxText::textBox() const {
    const QSizeF s = glyphs_.size();
    return QRectF(0, std::round((height() - s.height()) / 2), std::min<double>(s.width(), width()), s.height());
}

double PfxText::maxShadowReach() const {
    // The widest the glow gets over a whole cycle.
    QList<PfxShadow> widest;
    if (plan_.style.shadows) widest += *plan_.style.shadows;
    PfxFrameValues v;
    for (double t : {0.0, 0.25, 0.4, 0.5, 0.75, 1.0}) {
        v.base = t;
        widest += Pfx::frameAt(plan_, v).shadows;
    }
    return PfxGlyphs::shadowReach(widest);
}

QMargins PfxText::overflowMargins() const {
    if (!needsOverlay()) return {};
    const double shadows = maxShadowReach();
    double reach = shadows + (shadows > 0 ? 8 : 0);
    if (plan_.marquee) reach += 7;
    const QSizeF box = glyphs_.size();
    QRectF r = QRectF(QPointF(0, 0), box).adjusted(-reach, -reach, reach, reach);
    if (plan_.overlay != PfxOverlay::None) r |= PfxLayers::overlayBounds(plan_.overlay, box);
    // The text box is centred vertically in the widget.
    const double top = (height() - box.height()) / 2;
    const auto m = [](double v) { return std::max(0, static_cast<int>(std::ceil(v))); };
    return QMargins(m(-r.left()), m(-(r.top() + top)), m(r.right() - width()), m(r.bottom() + top - height()));
}

QRectF PfxText::paintedRect(const PfxFrame& f) const {
    // As far as the glow of this frame reaches (the picture is drawn no further), and the pixel
    // the text is moved by to lie on whole device pixels.
    const double reach = PfxGlyphs::shadowReach(f.shadows) + 1;
    return QRectF(QPointF(f.dx, 0), glyphs_.size()).adjusted(-reach, -reach, reach, reach);
}

namespace {

// How often an element's look needs to change to look smooth: breathing glows change little in a
// tenth of a second, a fade a little more; flashes, flicker, sliding gradients and anything that
// moves or turns (particles, arcs) take every tick, or the motion stutters.
// Whole numbers of ticks, so the steps come evenly.
constexpr qint64 kSlowStepMs = 3 * PfxTicker::kDefaultIntervalMs;
constexpr qint64 kFadeStepMs = 2 * PfxTicker::kDefaultIntervalMs;
qint64 frameStepMs(PfxBase base) {
    switch (base) {
        case PfxBase::RainbowShift:
        case PfxBase::NeonFlicker:
        case PfxBase::BoltFlash:
        case PfxBase::ShadowPulse:
            return 1;
        default:
            return kSlowStepMs;
    }
}

qint64 frameStepMs(PfxOverlay overlay) {
    return overlay == PfxOverlay::FlameAura ? kSlowStepMs : 1;
}

}  // namespace

PfxFrameValues PfxText::valuesAt(qint64 now) const {
    auto elapsed = [now](const Controller& c, qint64 step) {
        const qint64 e = c.elapsed(now);
        return step > 1 ? e - e % step : e;
    };
    // The shadow pulses of the slow effects change gently; the step switch of flame must not lag.
    const qint64 baseStep =
        plan_.base == PfxBase::ShadowPulse && !plan_.pulse.step ? kSlowStepMs : frameStepMs(plan_.base);
    PfxFrameValues v;
    if (base_.timing) v.base = Pfx::controllerValue(elapsed(base_, baseStep), *base_.timing);
    if (blink_.timing) v.blink = Pfx::controllerValue(elapsed(blink_, kFadeStepMs), *blink_.timing);
    if (marquee_.timing) v.marquee = Pfx::controllerValue(elapsed(marquee_, 1), *marquee_.timing);
    if (overlay_.timing)
        v.overlay = Pfx::controllerValue(elapsed(overlay_, frameStepMs(plan_.overlay)), *overlay_.timing);
    return v;
}

PfxFrameValues PfxText::valuesAfter(qint64 elapsedMs) const {
    PfxFrameValues v;
    auto value = [elapsedMs](const Controller& c) {
        return c.timing ? Pfx::controllerValue(elapsedMs, *c.timing) : 0.0;
    };
    v.base = value(base_);
    v.blink = value(blink_);
    v.marquee = value(marquee_);
    v.overlay = value(overlay_);
    return v;
}

void PfxText::startControllers() {
    const qint64 now = PfxTicker::now();
    for (Controller* c : {&base_, &blink_, &marquee_, &overlay_}) {
        if (!c->timing || c->running) continue;
        c->startedAt = now - c->pausedElapsed;
        c->running = true;
        c->started = true;
    }
}

void PfxText::pauseControllers() {
    const qint64 now = PfxTicker::now();
    for (Controller* c : {&base_, &blink_, &marquee_, &overlay_}) {
        if (!c->running) continue;
        c->pausedElapsed = now - c->startedAt;
        c->running = false;
    }
}

void PfxText::updateSubscription() {
    const bool want = shown_ && plan_.animated();
    if (want == subscribed_) return;
    subscribed_ = want;
    if (want) {
        PfxTicker::instance().subscribe(this);
    } else {
        PfxTicker::instance().unsubscribe(this);
    }
}

void PfxText::onTick(qint64 now) {
    const PfxFrameValues v = valuesAt(now);
    const PfxFrame f = Pfx::frameAt(plan_, v);
    const bool overlayMoved = plan_.overlay != PfxOverlay::None && v.overlay != values_.overlay;
    // The sway is drawn at whole device pixels: a smaller move shows nothing new.
    const double dpr = devicePixelRatioF();
    const bool moved = std::round(f.dx * dpr) != std::round(lastFrame_.dx * dpr);
    const bool textChanged = f.shadows != lastFrame_.shadows || f.textColor != lastFrame_.textColor ||
                             f.opacity != lastFrame_.opacity || moved || f.gradientShift != lastFrame_.gradientShift;
    const PfxFrameValues old = values_;
    values_ = v;
    frame_ = f;
    if (!overlayMoved && !textChanged) return;
    // Repaint only where something was or now is: the text with its glow, and the layer's
    // moving parts.
    QRegion dirty;
    const QRectF box(QPointF(0, 0), glyphs_.size());
    if (textChanged) {
        const QRectF painted = paintedRect(f);
        dirty += (lastPainted_.isNull() ? painted : (painted | lastPainted_)).toAlignedRect();
        lastPainted_ = painted;
        lastFrame_ = f;
    }
    if (overlayMoved) {
        switch (plan_.overlay) {
            case PfxOverlay::Snow:
            case PfxOverlay::Petal:
            case PfxOverlay::Void:
                for (double t : {old.overlay, v.overlay}) {
                    for (const QRectF& r : PfxLayers::particleRects(box, plan_.overlay, t, devicePixelRatioF())) {
                        dirty += r.toAlignedRect();
                    }
                }
                break;
            case PfxOverlay::Arc:
                if (PfxLayers::arcsLit(old.overlay) || PfxLayers::arcsLit(v.overlay)) {
                    dirty += PfxLayers::overlayBounds(plan_.overlay, box.size()).toAlignedRect();
                }
                break;
            case PfxOverlay::FlameAura:
                dirty += PfxLayers::overlayBounds(plan_.overlay, box.size()).toAlignedRect();
                break;
            case PfxOverlay::None:
                break;
        }
    }
    if (dirty.isEmpty()) return;
    if (halo_ && halo_->parentWidget()) {
        // In the host's coordinates: all names of a host are repainted together.
        const QPoint at = (QPointF(halo_->targetRect().topLeft()) + textBox().topLeft()).toPoint() + halo_->pos();
        PfxTicker::instance().markDirty(halo_->parentWidget(), dirty.translated(at) & halo_->geometry());
    } else {
        PfxTicker::instance().markDirty(this, rect());
    }
}

void PfxText::paintAt(QPainter& p, QPointF origin, const PfxFrameValues& v, const QRegion* dirty) {
    const double dpr = p.device()->devicePixelRatioF();
    glyphs_.layout(width() > 0 ? width() : glyphs_.naturalSize().width(), dpr);
    const QRectF box(origin, glyphs_.size());
    // The frame of the last tick when painting the current values (the usual case).
    const PfxFrame f = &v == &values_ ? frame_ : Pfx::frameAt(plan_, v);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (plan_.overlay == PfxOverlay::FlameAura) PfxLayers::paintAura(p, box, v.overlay, plan_.seed);
    const QColor ink = inkOf(f.textColor.isValid() ? f.textColor : defaultColor());
    PfxFrame shown = onGround(f);
    if (plan_.blink) shown.opacity = std::max(shown.opacity, blinkFloor(ink));
    glyphs_.paint(p, origin, shown, ink, shownGradient(), dirty);
    if (plan_.overlay == PfxOverlay::Arc) PfxLayers::paintArcs(p, box, v.overlay, plan_.seed, &arcs_);
    if (plan_.overlay == PfxOverlay::Snow || plan_.overlay == PfxOverlay::Petal || plan_.overlay == PfxOverlay::Void) {
        PfxLayers::paintParticles(p, box, plan_.overlay, v.overlay);
    }
    p.restore();
}

void PfxText::paintFrame(QPainter& p, QPointF origin, qint64 elapsedMs) {
    paintAt(p, origin, valuesAfter(elapsedMs));
}

QImage PfxText::renderFrame(qint64 elapsedMs, QPointF* textOrigin, QColor background) {
    const QMargins m = overflowMargins();
    const QSize size = this->size().isEmpty() ? sizeHint() : this->size();
    if (this->size() != size) resize(size);
    QImage img(size.grownBy(m), QImage::Format_ARGB32_Premultiplied);
    img.fill(background);
    QPainter p(&img);
    const QPointF origin = QPointF(m.left(), m.top()) + textBox().topLeft();
    paintFrame(p, origin, elapsedMs);
    p.end();
    if (textOrigin) *textOrigin = origin;
    return img;
}

QSize PfxText::sizeHint() const {
    const QSizeF s = glyphs_.naturalSize();
    if (maxLines_ && *maxLines_ == 1) return s.toSize();
    return glyphs_.sizeFor(std::max(1.0, s.width())).toSize();
}

QSize PfxText::minimumSizeHint() const {
    const QSizeF s = glyphs_.naturalSize();
    const double cut = QFontMetricsF(glyphs_.font()).horizontalAdvance(QStringLiteral("…"));
    return QSize(static_cast<int>(std::ceil(std::min(s.width(), overflow_ == PfxOverflow::Ellipsis ? cut : 0.0))),
                 static_cast<int>(std::ceil(s.height())));
}

bool PfxText::hasHeightForWidth() const {
    return !(maxLines_ && *maxLines_ == 1);
}

int PfxText::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(glyphs_.sizeFor(width).height()));
}

bool PfxText::event(QEvent* e) {
    // What the name lies on is known once it is placed, and may change with its ground's look.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show || Kit::isRestyleEvent(e)) forgetGround();
    if (e->type() == QEvent::ParentChange || (Kit::isScaleEvent(e) && glyphs_.font() != textFont())) {
        const bool r = QWidget::event(e);
        restyle();
        return r;
    }
    if (Kit::isRestyleEvent(e)) {
        update();
        if (halo_) halo_->update();
    }
    return QWidget::event(e);
}

void PfxText::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    shown_ = true;
    if (needsOverlay() && !halo_) restyle();
    startControllers();
    updateSubscription();
}

void PfxText::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    shown_ = false;
    pauseControllers();
    updateSubscription();
}

void PfxText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    glyphs_.layout(width(), devicePixelRatioF());
    if (halo_) {
        halo_->setExtent(overflowMargins());
        halo_->update();
    }
}

void PfxText::paintEvent(QPaintEvent*) {
    if (halo_) return;  // the overlay paints everything, glows included
    QPainter p(this);
    paintAt(p, textBox().topLeft(), values_);
}

// ---------------------------------------------------------------------------------------------

PfxBadge::PfxBadge(const QString& text, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
    setFont(Kit::font(9, 700));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Kit::followTextScale(this);
}

QColor PfxBadge::fillColor() const {
    return color_.value_or(Kit::argb(0xFF4B5563));
}

QColor PfxBadge::textColorOn(const QColor& fill) {
    const double luma = (0.299 * fill.redF() + 0.587 * fill.greenF() + 0.114 * fill.blueF()) * 255;
    return luma > 150 ? Kit::withOpacity(Qt::black, 0.87) : QColor(Qt::white);
}

QColor PfxBadge::textColor() const {
    return textColorOn(fillColor());
}

QSize PfxBadge::sizeHint() const {
    const QFontMetricsF fm(font());
    const double lineH = font().pixelSize() * 1.25;
    return QSize(static_cast<int>(std::ceil(fm.horizontalAdvance(text_) + 9 + 2)),
                 static_cast<int>(std::ceil(std::max(lineH, fm.height()) + 2 + 2)));
}

bool PfxBadge::event(QEvent* e) {
    if (Kit::isScaleEvent(e)) {
        setFont(Kit::font(9, 700));
        updateGeometry();
    }
    return QWidget::event(e);
}

void PfxBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Kit::withOpacity(Qt::white, 0.18), 1));
    p.setBrush(fillColor());
    p.drawRoundedRect(box, 4, 4);
    p.setPen(textColor());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text_);
}

// ---------------------------------------------------------------------------------------------

std::optional<QColor> PfxName::parseBadgeColor(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    QString t = *text;
    const qsizetype hash = t.indexOf(u'#');
    if (hash >= 0) t.remove(hash, 1);
    if (t.size() != 6) return std::nullopt;
    for (QChar c : t) {
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1()))) return std::nullopt;
    }
    return QColor::fromRgba(0xFF000000u | t.toUInt(nullptr, 16));
}

PfxName::PfxName(const QString& name, std::optional<PlayerFx> fx, PfxStyle style, int maxLines, PfxOverflow overflow,
                 QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (fx) {
        const QString& id = fx->color;
        drawable_ = id != QLatin1String("none") && fx->nativeColorOk();
        webOnly_ = id != QLatin1String("none") && !fx->nativeColorOk();
    }
    if (drawable_) {
        name_ = new PfxText(name, fx, style, maxLines, overflow, false, this);
    } else {
        PfxStyle plain = style;
        if (fx && fx->bold) plain.weight = 800;
        name_ = new PfxText(name, std::nullopt, plain, maxLines, overflow, false, this);
    }
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(name_, 0);
    if (fx && fx->badgeText) {
        row->addSpacing(4);
        badge_ = new PfxBadge(*fx->badgeText, parseBadgeColor(fx->badgeColor), this);
        row->addWidget(badge_, 0, Qt::AlignVCenter);
    }
    if (webOnly_) {
        row->addSpacing(3);
        // The sparkle of the icon font rather than the emoji: an emoji keeps its own pale yellow
        // on every card, the icon takes the colour of the name or the muted one of its ground.
        const double markerSize = style.size ? *style.size : 14;
        auto* marker = KitLabel::icon(QStringLiteral("auto_awesome"), markerSize, std::nullopt, this);
        if (style.color) {
            marker->setColor(*style.color);
        } else {
            marker->setRole(KitLabel::Role::Muted);
        }
        marker_ = marker;
        plaintext::setToolTip(marker_,
                              QStringLiteral("网页专属特效[%1]，原生端降级显示，完整效果见网页版").arg(fx->color));
        row->addWidget(marker_, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}
