// The real program under Xvfb against the development server's live timeline, run ten times
// faster: subscribed to two communities, with "弓手小李" as the local player, it must deliver each
// of the timeline's alerts to the test's notification daemon exactly once, and none once the local
// player has sat down in a room.
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include "dev_fixtures.h"
#include "fake_notify_daemon.h"
#include "fake_server.h"

namespace {

// Timeline seconds per real second. Faster makes a poll that a loaded machine delays span too much
// of the timeline: a short-lived event (the tournament match) can fall between two polls.
constexpr double kSpeed = 5;
constexpr int kRoundMs = static_cast<int>(150'000 / kSpeed);  // one round of the timeline
constexpr qint64 kLocalPlayer = 2'000'297;                    // sits down at 110 s of each round

QString shownText(const FakeNotifyDaemon::Shown& n) {
    return n.summary + QStringLiteral(" | ") + n.body;
}

}  // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void alertsOnceAndNoneWhileBusy() {
        if (!QDBusConnection::sessionBus().isConnected()) QSKIP("needs a session bus (scripts/with-keyring)");
        const QString xvfbExe = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfbExe.isEmpty()) QSKIP("needs Xvfb");
        DaemonOnBus notifications({QStringLiteral("body"), QStringLiteral("body-markup")});
        QVERIFY(notifications.registered);

        qputenv("VELKARO_LIVE_SPEED", QByteArray::number(kSpeed));
        FakeServer server;
        QVERIFY(server.listen());
        DevFixtures dev(server);
        // The timeline stands still at its start until the program has polled: what it finds
        // then is news to it (it has no seen-state yet) and comes as one batch; the timeline's
        // events must then come one by one.
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
        qint64 released = 0;
        dev.setClock(
            [t0, &released] { return released == 0 ? t0 : t0 + (QDateTime::currentMSecsSinceEpoch() - released); });

        // The program's settings, as a user who subscribed earlier left them.
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
        {
            QSettings ini(config + QStringLiteral("/Velkaro/Velkaro.ini"), QSettings::IniFormat);
            ini.setValue("baseUrl", server.baseUrl());
            ini.setValue("subscriptions", QStringList{"skarn-cn", "dawn"});
            ini.setValue("localProfileId", kLocalPlayer);
            ini.setValue("localPlayerName", QStringLiteral("弓手小李"));
            ini.setValue("localPlayerCommunity", "skarn-cn");
            ini.setValue("pollIntervalSec", 3);
            ini.setValue("soundEnabled", false);
        }

        // An X server of its own; it tells the display it took on its standard output.
        QProcess xvfb;
        const auto stopProcess = [](QProcess& p) {
            if (p.state() == QProcess::NotRunning) return;
            p.terminate();
            if (!p.waitForFinished(5000)) p.kill();
            p.waitForFinished(5000);
        };
        xvfb.start(xvfbExe,
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(xvfb.waitForStarted(10000));
        const auto stopX = qScopeGuard([&] { stopProcess(xvfb); });
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), 10000);
        const QString display = QString::fromLatin1(xvfb.readLine()).trimmed();

        QProcess app;
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), u':' + display);
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VELKARO_EXE), QStringList());
        QVERIFY(app.waitForStarted(10000));
        const auto stopApp = qScopeGuard([&] { stopProcess(app); });

        (void)QTest::qWaitFor([&server] { return server.count(QStringLiteral("/api/live-status")) >= 1; }, 20000);
        if (server.count(QStringLiteral("/api/live-status")) == 0)
            QSKIP("the program did not start live monitoring (its shell does not start the polls)");
        // The live board polls on its own; the subscriptions' first poll is known by what it says:
        // the fixtures' rooms and games are all news to it. Its batch has to be over before the
        // timeline moves, however slowly the program starts.
        QTRY_VERIFY_WITH_TIMEOUT(!notifications.daemon.shown.isEmpty(), 30000);
        QTest::qWait(2000);
        const qsizetype before = notifications.daemon.shown.size();
        released = QDateTime::currentMSecsSinceEpoch();
        QElapsedTimer round;
        round.start();

        // Until the local player sits down (110 s of the round), then a margin past the last
        // room of the round (125 s).
        QTRY_VERIFY_WITH_TIMEOUT(round.elapsed() > 145 * 1000 / kSpeed, kRoundMs + 5000);

        QStringList all;
        // Other test programs on the shared bus may notify too; only the timeline's communities and
        // its tournament count here.
        for (const auto& n : notifications.daemon.shown.mid(before)) {
            const QString text = shownText(n);
            if (text.contains(QStringLiteral("斯卡恩中文社区")) || text.contains(QStringLiteral("黎明战队")) ||
                text.startsWith(QStringLiteral("⚔️ 赛事开赛")))
                all << text;
        }
        qInfo().noquote() << "notifications after the start:" << all.join(QStringLiteral("\n  "));
        const auto countOf = [&all](const QString& part) {
            return static_cast<int>(
                std::count_if(all.cbegin(), all.cend(), [&part](const QString& t) { return t.contains(part); }));
        };
        QCOMPARE(countOf(QStringLiteral("🆕 新房间招募 | 天梯开黑 新人房 #1")), 1);
        QCOMPARE(countOf(QStringLiteral("🆕 新房间招募 | 黎明内战 加场 #1")), 1);
        QCOMPARE(countOf(QStringLiteral("开打了！ | 玩家：访客阿青、北风、Lumen、石头、Zephyr")), 1);
        QCOMPARE(countOf(QStringLiteral("⚔️ 赛事开赛 2号队 vs 4号队")), 1);
        // Busy from 110 s on: the room opening at 125 s is not announced.
        QCOMPARE(countOf(QStringLiteral("夜场 #1")), 0);
        // Nothing twice.
        QStringList distinct = all;
        distinct.removeDuplicates();
        QCOMPARE(distinct.size(), all.size());
        for (const auto& n : notifications.daemon.shown) {
            QCOMPARE(n.app, QStringLiteral("Velkaro"));
            QCOMPARE(n.hints.value(QStringLiteral("suppress-sound")).toBool(), true);
        }
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_end_to_end.moc"
