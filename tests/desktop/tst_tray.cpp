// The tray for real: an X server and a session bus of the test's own, with a small
// StatusNotifierWatcher on that bus (this program again, in a process of its own: Qt asks the
// watcher with blocking calls), so that Qt registers its tray item there. The test reads the
// item's tooltip and menu over D-Bus and clicks them the way a panel does.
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
#include "tray_desktop.h"

namespace {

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
        return property(kStatusNotifierWatcherService, QStringLiteral("/StatusNotifierWatcher"), kStatusNotifierWatcherService,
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

int main(int argc, char** argv) {
    if (isTrayWatcherRun(argc, argv)) return runTrayWatcher(argc, argv);
    // The real tray needs the X11 platform: the offscreen one has none.
    TrayDesktop desktop;
    if (!desktop.start()) return 1;
    QApplication app(argc, argv);
    TestDesktopTray test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tray.moc"
