#include "screens/desktop/desktop_nav.h"

#include <QEvent>
#include <cmath>
#include <optional>

#include "screens/voice/voice_room_screen.h"
#include "widgets/navigator.h"

IntNotifier kDesktopNav;
NavigatorKey kGroupNav;
NavigatorKey kToolsNav;

void IntNotifier::setValue(int value) {
    if (value == value_) return;
    value_ = value;
    emit changed(value);
}

void goToVoiceRoom(const QString& communitySlug) {
    kDesktopNav.setValue(2);
    if (Navigator* nav = kToolsNav.currentState()) {
        nav->push(new VoiceRoomScreen(communitySlug, std::nullopt, false));
    }
}

DesktopBody::DesktopBody(QWidget* child, double maxWidth, QWidget* parent)
    : QWidget(parent), child_(child), maxWidth_(maxWidth) {
    child_->setParent(this);
    place();
}

QSize DesktopBody::sizeHint() const {
    return child_->sizeHint();
}
QSize DesktopBody::minimumSizeHint() const {
    return child_->minimumSizeHint();
}

void DesktopBody::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void DesktopBody::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchWindow();
    place();
}

bool DesktopBody::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) watchWindow();
    // The child's hints changed (content added or removed). Without a layout of its own this
    // widget would keep them from its parent, and a scroll area holding it would keep the old
    // height and squeeze the content over itself.
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::event(event);
}

// The rule follows the window's width, not this widget's, so a resize of the window that leaves
// this widget's size alone must still re-place the child.
bool DesktopBody::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_ && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void DesktopBody::watchWindow() {
    QWidget* top = window();
    if (top == watched_) return;
    if (watched_) watched_->removeEventFilter(this);
    watched_ = top;
    if (top != this) top->installEventFilter(this);
}

void DesktopBody::place() {
    const int media = window()->width();
    if (media > maxWidth_ + 48) {
        const int w = std::min(width(), static_cast<int>(std::floor(maxWidth_)));
        child_->setGeometry((width() - w) / 2, 0, w, height());
    } else {
        child_->setGeometry(rect());
    }
}
