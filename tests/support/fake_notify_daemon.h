#pragma once

// A notification daemon of the test's own on the private session bus: what a desktop's
// org.freedesktop.Notifications offers, recording what it is sent. It sits on a bus connection of
// its own, so every call goes through the bus daemon like a real one.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class FakeNotifyDaemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString app, summary, body;
        QVariantMap hints;
    };
    QStringList capabilities;
    QList<Shown> shown;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int) {
        shown.append({app, summary, body, hints});
        return static_cast<uint>(shown.size());
    }
    void CloseNotification(uint) {}
    QString GetServerInformation(QString& vendor, QString& version, QString& spec) {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        spec = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
};

struct DaemonOnBus {
    FakeNotifyDaemon daemon;
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notifyd"));
    bool registered = false;

    explicit DaemonOnBus(QStringList caps) {
        daemon.capabilities = std::move(caps);
        bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &daemon, QDBusConnection::ExportAllSlots);
        registered = bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~DaemonOnBus() {
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notifyd"));
    }
};
