// Where the live board's work runs: a poll's reply (a lobby of megabytes) is read on the pool,
// never on the window's thread, whether it is the first snapshot or one like the one held.
#include <QJsonArray>
#include <QMutex>
#include <QThread>
#include <QtTest>

#include "fake_server.h"
#include "served_client.h"
#include "services/live_push.h"
#include "state/live_board.h"
#include "test_util.h"

class TestLiveBoardThreads : public QObject {
    Q_OBJECT

private slots:
    void aPollIsReadAwayFromTheWindowsThread() {
        ServedClient served;
        QJsonArray rooms;
        for (int i = 1; i <= 300; ++i)
            rooms.append(QJsonObject{{"id", i},
                                     {"description", QStringLiteral("房间%1").arg(i)},
                                     {"playerCount", 1},
                                     {"players", QJsonArray{QJsonObject{{"profileId", i}, {"alias", "p"}}}}});
        served.server.reply("GET", "/api/live-status",
                            FakeReply::ok(QJsonObject{
                                {"communities", QJsonArray{QJsonObject{
                                                    {"communitySlug", "a"}, {"communityName", "A"}, {"rooms", rooms}}}},
                                {"updatedAt", 1}}));
        served.server.reply("GET", "/api/players", FakeReply::ok(QJsonArray{}));
        QMutex lock;
        QList<QThread*> readOn;
        LiveBoard::setReadObserver([&] {
            const QMutexLocker hold(&lock);
            readOn << QThread::currentThread();
        });
        auto restore = qScopeGuard([] { LiveBoard::setReadObserver({}); });
        LivePush push{50};
        LiveBoardOptions o;
        o.push = &push;
        o.tickMs = 3'600'000;
        {
            LiveBoard board(
                served.apis, [] { return 6; }, nullptr, o);
            awaitTask(board.refresh());  // the first snapshot
            awaitTask(board.refresh());  // one like it
            QCOMPARE(board.status()->communities.value(0).rooms.size(), 300);
        }
        QTRY_VERIFY_WITH_TIMEOUT(served.client.findChildren<QNetworkReply*>().isEmpty(), 10000);
        const QMutexLocker hold(&lock);
        QVERIFY(readOn.size() >= 2);  // the board may have polled once more by itself
        for (QThread* t : readOn) QVERIFY(t != QCoreApplication::instance()->thread());
    }
};

QTEST_GUILESS_MAIN(TestLiveBoardThreads)
#include "tst_live_board_threads.moc"
