#include "widgets/desktop_body.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "widgets/kit_style.h"
#include "widgets/page_kit.h"

DesktopBody::DesktopBody(QWidget* child, double maxWidth, QWidget* parent)
    : QWidget(parent), child_(child), maxWidth_(maxWidth) {
    child_->setParent(this);
    // A scroll area asks a widget without a layout for its height at a width only when its size
    // policy says it has one.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    place();
}

QSize DesktopBody::sizeHint() const {
    return child_->sizeHint();
}
QSize DesktopBody::minimumSizeHint() const {
    return child_->minimumSizeHint();
}

bool DesktopBody::hasHeightForWidth() const {
    return true;
}

int DesktopBody::heightForWidth(int width) const {
    const QWidget* top = window();
    const bool narrowed = top && top->width() > maxWidth_ + 48;
    const int w = narrowed ? std::min(width, static_cast<int>(std::floor(maxWidth_))) : width;
    const int h = child_->hasHeightForWidth() ? child_->heightForWidth(w) : child_->sizeHint().height();
    return std::max(h, child_->minimumSizeHint().height());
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

KitIconButton* kitRefreshButton(QWidget* parent) {
    auto* b = new KitIconButton(
        QStringLiteral("refresh"), 20, [] { return Kit::colors().subText; }, parent);
    b->setObjectName(QStringLiteral("refreshButton"));
    b->setToolTip(QStringLiteral("刷新"));
    return b;
}

AdaptivePageScaffold* installDesktopPage(QWidget* page, const QString& title, QWidget* body, QList<QWidget*> actions) {
    auto* box = new QVBoxLayout(page);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* frame = new AdaptivePageScaffold(title, body, std::move(actions), page);
    frame->setObjectName(QStringLiteral("pageFrame"));
    box->addWidget(frame);
    return frame;
}

QWidget* scrolledDesktopColumn(double maxWidth, QVBoxLayout** column, QMargins margins) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("pageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(margins);
    col->setSpacing(12);
    setScrollContent(scroll, inner);
    if (column) *column = col;
    return new DesktopBody(scroll, maxWidth);
}
