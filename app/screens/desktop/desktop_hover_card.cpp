/*
 * Wraps a child widget in a rounded, clickable face that rises and takes on an accent colour under
 * the pointer and sinks while pressed. The mouse handlers boil down to setState(), and a real
 * change there starts an animation whose ticks blend offset_ and glow_, move the child and repaint
 * the card and its shadow. offset_ places the face, the child and the shadow alike, while glow_
 * sets how strong the accent and the shadow are. The movement stays inside the widget's own
 * rectangle, so the size hints add that room to the child's height.
 */
#include "screens/desktop/desktop_hover_card.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>

#include "screens/desktop/desktop_widgets.h"
#include "theme/app_theme.h"
#include "widgets/kit_paint.h"
#include "widgets/kit_style.h"

namespace {

// Room above and below the face for its lift and its sink.
constexpr int kLiftRoom = 2;
constexpr int kSinkRoom = 1;
constexpr double kShadowBlur = 18;
constexpr double kShadowDy = 6;

// `over` at `amount` laid over an opaque `base`.
QColor tinted(const QColor& base, const QColor& over, double amount) {
    // The accent's own alpha is dropped so that `amount` alone decides the mix, and the result
    // gets the alpha of `base` back.
    QColor o = over;
    o.setAlphaF(1.0f);
    QColor b = base;
    const double keep = b.alphaF();
    QColor out = mixColor(b, o, amount);
    out.setAlphaF(static_cast<float>(keep));
    return out;
}

}  // namespace

DesktopHoverCard::DesktopHoverCard(QWidget* child, std::function<void()> onTap, const QColor& accent, QWidget* parent)
    : QWidget(parent), child_(child), onTap_(std::move(onTap)), accent_(accent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Its face lies on the card's colour, at the card's opacity, over the page.
    Kit::markFilled(this, [this] { return Kit::faded(Kit::colors().card, opacity_); });
    if (child_) {
        child_->setParent(this);
        // Presses anywhere over the child must reach the card, which handles the whole tap itself.
        child_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    anim_ = new QVariantAnimation(this);
    anim_->setDuration(kAnimMs);
    anim_->setEasingCurve(QEasingCurve::OutCubic);
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    // Both values run from where they stood at the state change, so a reversal midway does not
    // jump: pressing a fully lifted card goes from -2 to 1 and passes -0.5 at t = 0.5.
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        offset_ = fromOffset_ + (targetOffset() - fromOffset_) * t;
        glow_ = fromGlow_ + ((hovered_ ? 1.0 : 0.0) - fromGlow_) * t;
        placeChild();
        update();
        if (shadow_) shadow_->update();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

DesktopHoverCard::~DesktopHoverCard() {
    // The shadow's paint function captures this card, so the shadow must not outlive it.
    delete shadow_;
}

double DesktopHoverCard::targetOffset() const {
    // Pressed wins over hovered. The results must stay within kLiftRoom upwards and kSinkRoom
    // downwards, or the face is clipped.
    if (pressed_) return 1;
    if (hovered_) return -2;
    return 0;
}

void DesktopHoverCard::setOpacity(double opacity) {
    opacity_ = std::clamp(opacity, 0.0, 1.0);
    update();
}

QSize DesktopHoverCard::sizeHint() const {
    const QSize c = child_ ? child_->sizeHint() : QSize(100, 40);
    return {c.width(), c.height() + kLiftRoom + kSinkRoom};
}

QSize DesktopHoverCard::minimumSizeHint() const {
    const QSize c = child_ ? child_->minimumSizeHint() : QSize(40, 20);
    return {c.width(), c.height() + kLiftRoom + kSinkRoom};
}

bool DesktopHoverCard::hasHeightForWidth() const {
    return child_ && child_->hasHeightForWidth();
}

int DesktopHoverCard::heightForWidth(int width) const {
    return child_ ? child_->heightForWidth(width) + kLiftRoom + kSinkRoom : -1;
}

void DesktopHoverCard::enterEvent(QEnterEvent* event) {
    setState(true, pressed_);
    QWidget::enterEvent(event);
}

void DesktopHoverCard::leaveEvent(QEvent* event) {
    setState(false, false);
    QWidget::leaveEvent(event);
}

void DesktopHoverCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    setState(true, true);
    event->accept();
}

// Dragging out cancels the press for good: coming back and releasing inside restores the hover but
// runs no action.
void DesktopHoverCard::mouseMoveEvent(QMouseEvent* event) {
    // The card grabs the mouse while pressed: leaving it is seen here, not as a leave event.
    if (pressed_ && !rect().contains(event->position().toPoint())) setState(false, false);
    QWidget::mouseMoveEvent(event);
}

void DesktopHoverCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // Read before setState(), which clears pressed_.
    const bool tap = pressed_ && rect().contains(event->position().toPoint());
    setState(rect().contains(event->position().toPoint()), false);
    event->accept();
    if (tap && onTap_) {
        // The action may close the page this card is on.
        const std::function<void()> action = onTap_;
        // Runs from the local copy because the call may destroy the card and onTap_ with it; no
        // member may be touched afterwards.
        action();
    }
}

void DesktopHoverCard::setState(bool hovered, bool pressed) {
    if (hovered == hovered_ && pressed == pressed_) return;
    hovered_ = hovered;
    pressed_ = pressed;
    animateTo();
}

void DesktopHoverCard::animateTo() {
    fromOffset_ = offset_;
    fromGlow_ = glow_;
    anim_->stop();
    // A hidden card takes its end values at once instead of animating.
    if (!isVisible()) {
        offset_ = targetOffset();
        glow_ = hovered_ ? 1.0 : 0.0;
        placeChild();
        return;
    }
    anim_->start();
}

QRectF DesktopHoverCard::faceRect() const {
    // The half pixel keeps the 1-wide border inside the widget. At height 43 the face spans 2.5 to
    // 41.5 at rest, 0.5 to 39.5 lifted and 3.5 to 42.5 pressed.
    return QRectF(rect()).adjusted(0.5, kLiftRoom + 0.5, -0.5, -kSinkRoom - 0.5).translated(0, offset_);
}

void DesktopHoverCard::placeChild() {
    if (!child_) return;
    // The child moves in whole pixels while the painted face moves in fractions.
    const QRect face = QRect(0, kLiftRoom, width(), height() - kLiftRoom - kSinkRoom)
                           .translated(0, static_cast<int>(std::lround(offset_)));
    if (child_->geometry() != face) child_->setGeometry(face);
}

void DesktopHoverCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChild();
}

void DesktopHoverCard::showEvent(QShowEvent* event) {
    // Built once, at the first show that finds a parent.
    if (!shadow_ && parentWidget()) {
        const int reach = KitBlur::reach(KitBlur::sigmaFor(kShadowBlur));
        const QMargins extent(reach, reach, reach, reach + static_cast<int>(kShadowDy));
        shadow_ = new KitOverlay(
            this, KitOverlay::Layer::Below, extent, KitOverlay::Paint([this](QPainter& p, const QRect& target) {
                if (glow_ <= 0.01) return;
                const QColor c = Kit::withOpacity(accent_, 0.18 * glow_ * opacity_);
                const QRectF face = QRectF(target).adjusted(0, kLiftRoom, 0, -kSinkRoom);
                const double dpr = devicePixelRatioF();
                const QImage img = KitBlur::boxShadow(face.size(), kRadius, kShadowBlur, c, dpr);
                // The image is in device pixels: 480 of them at a ratio of 2 are 240 wide, so a
                // 200-wide face has 20 of blur on each side.
                const double pad = (img.width() / dpr - face.width()) / 2.0;
                p.drawImage(QPointF(face.left() - pad, face.top() + offset_ + kShadowDy - pad), img);
            }));
    }
    QWidget::showEvent(event);
    placeChild();
}

void DesktopHoverCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity_);
    const QRectF face = faceRect();
    const QColor card = Kit::colors().card;
    // Without glow this is the plain card colour; at full glow a tenth of the accent is mixed in.
    const QColor fill = mixColor(card, tinted(card, accent_, 0.10), glow_);
    const QColor border =
        mixColor(Kit::withOpacity(Kit::colors().subText, 0.10), Kit::withOpacity(accent_, 0.55), glow_);
    QPainterPath shape;
    shape.addRoundedRect(face, kRadius, kRadius);
    p.fillPath(shape, fill);
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}
