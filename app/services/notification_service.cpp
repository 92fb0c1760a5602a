/*
 * Holds the platform-neutral part of notifications: a replaceable callback for showing an alert
 * another way, fixed answers for vibration and permission, and the toast document, whose two texts
 * go through escapeMarkup.
 */
#include "services/notification_service.h"

namespace {
NotificationService::Fallback& fallback() {
    // Built at the first call and empty until setFallback fills it.
    static NotificationService::Fallback f;
    return f;
}
}  // namespace

void NotificationService::setFallback(Fallback f) {
    fallback() = std::move(f);
}

bool NotificationService::showFallback(const QString& title, const QString& body) {
    // Calling an empty std::function throws, so an unset fallback is reported as not shown.
    return fallback() && fallback()(title, body);
}

QCoro::Task<> NotificationService::showRecruiting(QString body, QString title, bool playSound) {
    // show takes the title before the body, the reverse of this method's order.
    co_await show(0, std::move(title), std::move(body), false, playSound);
}

QCoro::Task<> NotificationService::vibrate() {
    co_return;
}

QCoro::Task<bool> NotificationService::requestPermissions() {
    co_return true;
}

QString NotificationService::escapeMarkup(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // One pass over the input never escapes an added entity again: "a<b" gives "a&lt;b", not
        // "a&amp;lt;b".
        switch (c.unicode()) {
            case '&':
                out += QLatin1String("&amp;");
                break;
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            case '"':
                out += QLatin1String("&quot;");
                break;
            case '\'':
                out += QLatin1String("&apos;");
                break;
            default:
                out += c;
        }
    }
    return out;
}

QString NotificationService::toastXml(const QString& title, const QString& body) {
    // Takes raw texts; one already escaped would show its entities literally.
    return QStringLiteral("<toast><visual><binding template=\"ToastGeneric\"><text>") + escapeMarkup(title) +
           QStringLiteral("</text><text>") + escapeMarkup(body) +
           QStringLiteral("</text></binding></visual><audio silent=\"true\"/></toast>");
}
