// Launch at login as it really happens: the real program started with --hidden on a desktop with a
// tray (an X server, a session bus and a status-notifier watcher of the test's own). The window
// stays hidden, yet the program monitors: the tray item registers, the push link comes up, the
// subscriptions poll the server and their alerts reach the desktop's notification daemon; a left
// click on the tray item then shows the window.
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "dev_fixtures.h"
#include "fake_notify_daemon.h"
#include "fake_server.h"
#include "test_util.h"
#include "tray_desktop.h"

namespace {

QStringList registeredTrayItems() {
    QDBusInterface watcher(kStatusNotifierWatcherService, QStringLiteral("/StatusNotifierWatcher"),
                           QStringLiteral("org.kde.StatusNotifierWatcher"));
    return watcher.property("RegisteredStatusNotifierItems").toStringList();
}

// The program's windows that are mapped on the test's display.
QStringList visibleWindowsOf(qint64 pid) {
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    if (!search.waitForFinished(10000)) return {QStringLiteral("(xdotool did not answer)")};
    return QString::fromLatin1(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

void stopProcess(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(5000)) p.kill();
    p.waitForFinished(5000);
}

}  // namespace

class TestHiddenStart : public QObject {
    Q_OBJECT

    // A user who subscribed earlier and set the program to start with the system.
    static QProcessEnvironment userHome(const QTemporaryDir& home, const QString& baseUrl) {
        QProcessEnvironment env = freshUserEnvironment(home.path());
        // The test's desktop, not the offscreen platform freshUserEnvironment picks.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QDir(home.path()).mkpath(QStringLiteral("tmp"));
        env.insert(QStringLiteral("TMPDIR"), home.path() + QStringLiteral("/tmp"));
        QSettings ini(home.path() + QStringLiteral("/config/Velkaro/Velkaro.ini"), QSettings::IniFormat);
        ini.setValue("baseUrl", baseUrl);
        ini.setValue("subscriptions", QStringList{"skarn-cn", "dawn"});
        ini.setValue("pollIntervalSec", 3);
        ini.setValue("soundEnabled", false);
        return env;
    }

private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) QSKIP("needs xdotool");
    }

    void monitorsFromTheTray() {
        DaemonOnBus notifications({QStringLiteral("body")});
        QVERIFY(notifications.registered);
        FakeServer server;
        QVERIFY(server.listen());
        DevFixtures dev(server);
        QTemporaryDir home;
        const QStringList before = registeredTrayItems();

        QProcess app;
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.setProcessEnvironment(userHome(home, server.baseUrl()));
        app.start(QStringLiteral(VELKARO_EXE), {QStringLiteral("--hidden")});
        QVERIFY(app.waitForStarted(10000));
        const auto stop = qScopeGuard([&] { stopProcess(app); });

        QTRY_VERIFY_WITH_TIMEOUT(registeredTrayItems().size() > before.size(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(server.count(QStringLiteral("/api/live-status")) >= 1, 30000);
        // The push link is opened by the start-up sequence alone, which a window that never paints
        // still has to run.
        const QString log = home.path() + QStringLiteral("/Documents/Velkaro/logs/app.log");
        QTRY_VERIFY_WITH_TIMEOUT(fileText(log).contains(QStringLiteral("已连接 %1/live-ws").arg(server.baseUrl())),
                                 30000);
        // The fixtures' rooms are news to a program without a seen-state: the first poll alerts.
        QTRY_VERIFY_WITH_TIMEOUT(!notifications.daemon.shown.isEmpty(), 30000);
        QCOMPARE(notifications.daemon.shown.first().app, QStringLiteral("Velkaro"));
        QVERIFY2(visibleWindowsOf(app.processId()).isEmpty(), qPrintable(visibleWindowsOf(app.processId()).join(u',')));

        // The panel's left click on the item brings the window up: the search above can see it.
        QStringList items = registeredTrayItems();
        for (const QString& b : before) items.removeOne(b);
        QCOMPARE(items.size(), 1);
        QDBusInterface item(items.first(), QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"));
        item.asyncCall(QStringLiteral("Activate"), 10, 10);
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindowsOf(app.processId()).isEmpty(), 20000);
    }

    void runsTheUpdateSelfTestHidden() {
        FakeServer server;
        QVERIFY(server.listen());
        DevFixtures dev(server);
        QTemporaryDir home;
        QProcess app;
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.setProcessEnvironment(userHome(home, server.baseUrl()));
        app.start(QStringLiteral(VELKARO_EXE),
                  {QStringLiteral("--hidden"), QStringLiteral("--update-selftest=") + server.baseUrl()});
        QVERIFY(app.waitForStarted(10000));
        const auto stop = qScopeGuard([&] { stopProcess(app); });
        const QString log = home.path() + QStringLiteral("/Documents/Velkaro/logs/app.log");
        QTRY_VERIFY_WITH_TIMEOUT(fileText(log).contains(QStringLiteral("更新自测失败")), 60000);
        QVERIFY2(fileText(log).contains(QStringLiteral("更新自测开始 → ") + server.baseUrl()), qPrintable(fileText(log)));
        QVERIFY(visibleWindowsOf(app.processId()).isEmpty());
    }
};

int main(int argc, char** argv) {
    if (isTrayWatcherRun(argc, argv)) return runTrayWatcher(argc, argv);
    TrayDesktop desktop;
    if (!desktop.start()) return 1;
    QCoreApplication app(argc, argv);
    TestHiddenStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hidden_start.moc"
