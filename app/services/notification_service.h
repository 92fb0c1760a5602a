#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

// Desktop notifications, shown silent: the app's own sounds come from AudioService. The set-up
// happens at the first call that needs it and is tried again at each show until it works; without
// a notification service nothing is shown and the app carries on.
class NotificationService {
public:
    NotificationService() = delete;

    static QCoro::Task<> init();
    static bool initialised();

    // `id`, `subscribedRecruiting` and `playSound` belong to mobile notifications; the desktop
    // ignores them.
    static QCoro::Task<> show(int id, QString title, QString body, bool subscribedRecruiting = false,
                              bool playSound = true);
    static QCoro::Task<> showRecruiting(QString body, QString title, bool playSound);
    static QCoro::Task<> vibrate();
    static QCoro::Task<bool> requestPermissions();

    // Server texts in a body the service reads as markup: & < > and quotes escaped.
    static QString escapeMarkup(const QString& text);

    // The toast document of the Windows side: every text escaped, the system's sound off.
    static QString toastXml(const QString& title, const QString& body);

    // Forgets the set-up (tests start each case afresh).
    static void resetForTests();

    // Shows a notification another way (the tray's balloon) where the platform's own facility is
    // missing or refuses it, so that an alert is never silent; returns whether it was shown. Set
    // by the desktop service once its tray exists; Windows asks it.
    using Fallback = std::function<bool(const QString& title, const QString& body)>;
    static void setFallback(Fallback fallback);
    static bool showFallback(const QString& title, const QString& body);
};
