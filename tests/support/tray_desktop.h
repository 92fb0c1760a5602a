#pragma once

// A desktop with a tray for tests: an X server and a session bus of the test's own, and on that bus
// a small StatusNotifierWatcher (the test program again, in a process of its own: Qt asks the
// watcher with blocking calls), so that Qt registers its tray item there as under a real panel.

#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <string>
#include <vector>

// A helper program started before the application: the first line it writes to its standard output
// (the display number, the bus address) is what the test needs of it.
struct HelperProcess {
    int pid = 0;
    QByteArray firstLine;

    bool start(std::vector<std::string> args);
    ~HelperProcess();
};

// The panel's side of the tray protocol, as far as an item needs it to register.
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registered)
public:
    QStringList items;  // the bus names of the registered items
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registered() const { return items; }

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        items << (service.startsWith(u'/') ? message.service() : service);
        emit StatusNotifierItemRegistered(items.last());
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();
};

inline const QString kStatusNotifierWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// The processes of the test desktop; they stop with this object (or with the test, if it crashes).
struct TrayDesktop {
    HelperProcess display, bus, watcher;
    QByteArray displayName;  // ":N"
    QByteArray busAddress;

    // Starts the X server, the bus and the watcher, and points this process's DISPLAY and
    // DBUS_SESSION_BUS_ADDRESS at them. Call from main before the application object exists, while
    // the program has one thread. Returns false (and says why on stderr) when a piece cannot start.
    bool start();
};

// The watcher's process: main calls this when the test program is started with "--watcher".
int runTrayWatcher(int argc, char** argv);
// Whether main was started as the watcher.
bool isTrayWatcherRun(int argc, char** argv);
