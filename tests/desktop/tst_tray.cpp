// The tray for real: an X server and a session bus of the test's own, with a small
// StatusNotifierWatcher on that bus (this program again, in a process of its own: Qt asks the
// watcher with blocking calls), so that Qt registers its tray item there. The test reads the
// item's tooltip and menu over D-Bus and clicks them the way a panel does.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/preferences_store.h"
#include "services/desktop_service_gui.h"

namespace {

// A helper program started before the application: the first line it writes to its standard
// output (the display number, the bus address) is what the test needs of it.
struct HelperProcess {
    pid_t pid = 0;
    QByteArray firstLine;

    bool start(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Started while this program has one thread, so a plain fork is safe.
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a crashed test
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            return false;
        }
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') firstLine += c;
        close(fds[0]);
        return !firstLine.isEmpty();
    }
    ~HelperProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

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

struct MenuItem {
    int id = 0;
    QString label;
    QString type;
    QList<MenuItem> children;
};

MenuItem readMenuItem(const QDBusArgument& arg) {
    MenuItem item;
    arg.beginStructure();
    arg >> item.id;
    QVariantMap props;
    arg >> props;
    item.label = props.value(QStringLiteral("label")).toString();
    item.type = props.value(QStringLiteral("type")).toString();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        item.children << readMenuItem(child.variant().value<QDBusArgument>());
    }
    arg.endArray();
    arg.endStructure();
    return item;
}

}  // namespace

class TestDesktopTray : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<PreferencesStore> store_;
    QDBusConnection panel_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("panel"));

    // A call from the panel's connection, awaited on the event loop so that the item, which lives
    // in this process, can answer it.
    QDBusMessage callItem(const QString& service, const QString& path, const QString& interface, const QString& method,
                          const QVariantList& args) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        call.setArguments(args);
        QDBusPendingCall pending = panel_.asyncCall(call, 5000);
        for (int i = 0; i < 1000 && !pending.isFinished(); ++i) QTest::qWait(10);
        return pending.reply();
    }
    QVariant property(const QString& service, const QString& path, const QString& interface, const QString& name) {
        const QDBusMessage reply = callItem(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                            QStringLiteral("Get"), {interface, name});
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QVariant itemProperty(const QString& service, const QString& name) {
        return property(service, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                        name);
    }
    bool registeredItemGone(const QString& item) {
        const QDBusMessage reply =
            callItem(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"), {item});
        return !reply.arguments().value(0).toBool();
    }
    QStringList registeredItems() {
        return property(kWatcherService, QStringLiteral("/StatusNotifierWatcher"), kWatcherService,
                        QStringLiteral("RegisteredStatusNotifierItems"))
            .toStringList();
    }

private slots:
    void initTestCase() {
        QVERIFY(panel_.isConnected());
        store_ = std::make_unique<PreferencesStore>(dir_.filePath(QStringLiteral("prefs.ini")));
        PreferencesStore::setInstance(store_.get());
        QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    }

    void trayItemOverDBus() {
        DesktopService service;
        int exits = 0;
        service.setExitHandler([&exits](int) { ++exits; });
        QPointer<QWidget> window = new QWidget();  // quit destroys it
        window->setGeometry(30, 30, 1180, 780);
        service.init([] { return true; }, true);
        service.attachWindow(window);
        QTRY_VERIFY(service.trayIcon());  // set up once the event loop runs
        QTest::qWait(100);
        QVERIFY(!window->isVisible());  // started hidden: in the tray only

        QStringList items;
        QTRY_VERIFY_WITH_TIMEOUT(!(items = registeredItems()).isEmpty(), 10000);
        QCOMPARE(items.size(), 1);
        const QString item = items.first();
        const QString itemPath = QStringLiteral("/StatusNotifierItem");

        // ToolTip is (icon name, icon pixmaps, title, text); the tooltip is its title.
        const QDBusArgument tip = itemProperty(item, QStringLiteral("ToolTip")).value<QDBusArgument>();
        QString iconName, title, text;
        tip.beginStructure();
        tip >> iconName;
        tip.beginArray();
        while (!tip.atEnd()) {
            int w = 0, h = 0;
            QByteArray bytes;
            tip.beginStructure();
            tip >> w >> h >> bytes;
            tip.endStructure();
        }
        tip.endArray();
        tip >> title >> text;
        tip.endStructure();
        QCOMPARE(title, QStringLiteral("Velkaro · 后台监控运行中"));

        const QString menuPath = itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        QVERIFY(!menuPath.isEmpty());
        const QDBusMessage layout = callItem(item, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                             QStringLiteral("GetLayout"), {0, -1, QStringList()});
        QCOMPARE(layout.type(), QDBusMessage::ReplyMessage);
        const MenuItem root = readMenuItem(layout.arguments().value(1).value<QDBusArgument>());
        QCOMPARE(root.children.size(), 3);
        QCOMPARE(root.children[0].label, QStringLiteral("显示主界面"));
        QCOMPARE(root.children[1].type, QStringLiteral("separator"));
        QCOMPARE(root.children[2].label, QStringLiteral("退出"));

        // A left click on the icon shows the window.
        callItem(item, itemPath, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"), {0, 0});
        QTRY_VERIFY(window->isVisible());

        // Close to the tray: hidden, still running.
        window->close();
        QTRY_VERIFY(!window->isVisible());
        QCOMPARE(exits, 0);

        // "显示主界面" from the menu, then "退出" twice: one quit, and the tray item goes away.
        auto click = [&](int id) {
            callItem(item, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
                     {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        };
        click(root.children[0].id);
        QTRY_VERIFY(window->isVisible());
        click(root.children[2].id);
        QTRY_COMPARE(exits, 1);
        QVERIFY(!service.trayIcon());
        QTRY_VERIFY(!window);
        QTRY_VERIFY(registeredItemGone(item));
        service.onTrayMenuItemClick(QStringLiteral("exit"));
        QCOMPARE(exits, 1);
    }
};

int runWatcher(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    FakeStatusNotifierWatcher watcher;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher, QDBusConnection::ExportAllContents) ||
        !bus.registerService(kWatcherService))
        return 1;
    fputs("ready\n", stdout);
    fflush(stdout);
    return QCoreApplication::exec();
}

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--watcher") == 0) return runWatcher(argc, argv);
    // The real tray needs the X11 platform: the offscreen one has none.
    HelperProcess display, bus;
    if (!display.start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"})) {
        fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    if (!bus.start({"dbus-daemon", "--session", "--nofork", "--print-address=1"})) {
        fprintf(stderr, "cannot start dbus-daemon\n");
        return 1;
    }
    qputenv("DISPLAY", ':' + display.firstLine);
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.firstLine);
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
    HelperProcess watcher;
    if (!watcher.start({self, "--watcher"})) {
        fprintf(stderr, "cannot start the watcher\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("XDG_CURRENT_DESKTOP");  // the generic theme, whose tray speaks D-Bus
    QApplication app(argc, argv);
    TestDesktopTray test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tray.moc"
