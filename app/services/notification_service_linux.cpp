// Notifications over the desktop's org.freedesktop.Notifications service on the session bus.
#include <QCoro/QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "json/reply_text.h"
#include "base/app_logger.h"
#include "services/notification_service.h"

namespace {

const QString kNotifyService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotifyPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotifyInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kNotifyCallTimeoutMs = 5000;

struct NotifyState {
    bool initialised = false;
    bool bodyMarkup = false;  // until told otherwise the body is sent as plain text
    bool failureLogged = false;
};

NotifyState& notifyState() {
    static NotifyState state;
    return state;
}

}  // namespace

bool NotificationService::initialised() {
    return notifyState().initialised;
}

void NotificationService::resetForTests() {
    notifyState() = NotifyState{};
}

QCoro::Task<> NotificationService::init() {
    if (notifyState().initialised) co_return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QString failure;
    if (!bus.isConnected()) {
        failure = QStringLiteral("没有会话总线");
    } else {
        const QDBusMessage call = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyInterface,
                                                                 QStringLiteral("GetCapabilities"));
        const QDBusPendingCall pending = bus.asyncCall(call, kNotifyCallTimeoutMs);
        const QDBusMessage reply = co_await pending;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            NotifyState& s = notifyState();
            s.initialised = true;
            s.bodyMarkup = reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
            s.failureLogged = false;
            co_return;
        }
        failure = reply.errorMessage();
    }
    // One line per stretch of failures, not one per alert.
    if (!notifyState().failureLogged) {
        notifyState().failureLogged = true;
        AppLogger::warning(QStringLiteral("Notify"), QStringLiteral("桌面通知不可用：%1").arg(failure));
    }
}

QCoro::Task<> NotificationService::show(int id, QString title, QString body, bool subscribedRecruiting,
                                        bool playSound) {
    Q_UNUSED(id)
    Q_UNUSED(subscribedRecruiting)
    Q_UNUSED(playSound)
    co_await init();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) co_return;
    // The summary is plain text by the protocol; the body is markup for services that say so,
    // and names from the server must not become tags there.
    const QString cutBody = cutReplyText(body);
    const QString shownBody = notifyState().bodyMarkup ? escapeMarkup(cutBody) : cutBody;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("suppress-sound"), true);
    call << QStringLiteral("Velkaro") << quint32(0) << QString() << cutReplyText(title, 120, 1) << shownBody
         << QStringList() << hints << qint32(-1);
    const QDBusPendingCall pending = bus.asyncCall(call, kNotifyCallTimeoutMs);
    co_await pending;  // a refused notification is dropped
}
