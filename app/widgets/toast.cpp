/*
 * Shows a short message near the bottom of a window. toast() retires the window's current toast
 * and adds a new one as a child widget, which sizes itself to its wrapped text, follows the
 * window's resizes through an event filter and deletes itself after kDisplayMs. The object name is
 * the only record of the current toast: current() searches the window's direct children for it.
 */
#include "widgets/toast.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "base/app_logger.h"
#include "theme/app_theme.h"
#include "widgets/kit_style.h"
#include "widgets/plain_text.h"

namespace {
constexpr int kSide = 15;
constexpr int kBottom = 10;
constexpr int kPadH = 16;
constexpr int kPadV = 14;
const char* const kName = "kitToast";
}  // namespace

void toast(QWidget* context, const QString& message) {
    QWidget* window = context ? context->window() : nullptr;
    if (!window) {
        AppLogger::warning(QStringLiteral("Toast"), QStringLiteral("no window for: ") + message);
        return;
    }
    if (Toast* old = Toast::current(window)) {
        old->hide();
        old->deleteLater();
        // deleteLater leaves the old toast a child until the event loop runs, so its name is
        // cleared to keep current() from finding it.
        old->setObjectName(QString());
    }
    auto* t = new Toast(message, window);
    t->show();
    t->raise();
}

Toast* Toast::current(QWidget* window) {
    return window ? window->findChild<Toast*>(QLatin1String(kName), Qt::FindDirectChildrenOnly) : nullptr;
}

Toast::Toast(const QString& message, QWidget* window)
    : QWidget(window), message_(message), shown_(plaintext::breakAnywhere(message)) {
    setObjectName(QLatin1String(kName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(Kit::font(14));
    window->installEventFilter(this);
    place();
    // With the toast as context object, the callback is dropped if the toast is destroyed first.
    QTimer::singleShot(kDisplayMs, this, [this] {
        hide();
        deleteLater();
    });
}

QColor Toast::background() const {
    return Kit::colors().navBar;
}

QColor Toast::foreground() const {
    return readableOn(background());
}

// The bottom edge stays fixed and longer text grows upwards: in a 400x600 window the text wraps at
// 338, and a text 20 high gives a box 48 high at y 542.
void Toast::place() {
    QWidget* w = parentWidget();
    if (!w) return;
    const int width = std::max(0, w->width() - 2 * kSide);
    const QFontMetrics fm(font());
    const QRect text = fm.boundingRect(QRect(0, 0, std::max(1, width - 2 * kPadH), 10000), Qt::TextWordWrap, shown_);
    const int height = text.height() + 2 * kPadV;
    setGeometry(kSide, w->height() - kBottom - height, width, height);
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void Toast::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A soft edge under the message so it stands off the page.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 1, 0, 0), 4, 4);
    p.setBrush(background());
    // Ends one pixel above the bottom, where the translucent shape stays visible as the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -1), 4, 4);
    p.setPen(foreground());
    p.setFont(font());
    p.drawText(rect().adjusted(kPadH, kPadV, -kPadH, -kPadV), Qt::TextWordWrap | Qt::AlignVCenter | Qt::AlignLeft,
               shown_);
}
