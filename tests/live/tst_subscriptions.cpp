// The subscription service over the fake server and a real preferences file: priming on subscribe
// (also during a running poll, and only for what the new subscription adds), the seen-state across
// a restart, strict sequencing of polls, the poll period, and quiet failures.
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>
#include <limits>
#include <memory>

#include "api/api_client.h"
#include "api/apis.h"
#include "base/app_logger.h"
#include "fake_server.h"
#include "platform/preferences_store.h"
#include "served_client.h"
#include "services/audio_service.h"
#include "services/live_push.h"
#include "services/seen_state_codec.h"
#include "services/subscription_service.h"
#include "test_util.h"

namespace {

constexpr qint64 kT0 = 1'750'000'000'000;

QJsonObject jsonRoom(qint64 id, const QString& description, int players, int firstId = 1) {
    QJsonArray seats;
    for (int i = 0; i < players; ++i)
        seats.append(QJsonObject{{"profileId", firstId + i}, {"alias", QStringLiteral("p%1").arg(firstId + i)}});
    return {{"id", id}, {"description", description}, {"playerCount", players}, {"players", seats}};
}

QJsonObject jsonGame(qint64 id, qint64 startedAt) {
    QJsonObject g = jsonRoom(id, QStringLiteral("对局%1").arg(id), 2, 100);
    g.insert("matchId", QStringLiteral("m%1").arg(id));
    g.insert("startedAt", startedAt);
    return g;
}

int subsLogs(const QString& text) {
    int n = 0;
    for (const LogEntry& e : AppLogger::instance().entries())
        if (e.tag == QLatin1String("Subs") && e.message.contains(text)) ++n;
    return n;
}

struct Fixture : ServedClient {
    AudioService audio{QString()};  // no sound files: silent
    LivePush push{50};
    std::unique_ptr<PreferencesStore> store;
    std::unique_ptr<SubscriptionService> subs;
    SubscriptionService::Getters getters;
    qint64 now = kT0;
    int delayMs = 0;
    QHash<QString, QJsonObject> communities;  // slug -> {"rooms":[...],"games":[...]}
    QStringList order;

    Fixture() {
        server.route("GET", "/api/live-status", [this](const FakeRequest&) {
            QJsonArray list;
            for (const QString& slug : order) {
                QJsonObject c = communities.value(slug);
                c.insert("communitySlug", slug);
                c.insert("communityName", slug.toUpper());
                list.append(c);
            }
            return FakeReply::ok(QJsonObject{{"communities", list}, {"updatedAt", now}}).delayed(delayMs);
        });
        server.reply("GET", "/api/tournament/public/live-matches", FakeReply::ok(QJsonArray{}));
        make();
    }
    ~Fixture() {
        subs.reset();
        QTRY_VERIFY_WITH_TIMEOUT(client.findChildren<QNetworkReply*>().isEmpty(), 10000);
    }

    void make() {
        subs.reset();
        store = std::make_unique<PreferencesStore>(dir.path() + QStringLiteral("/prefs.ini"));
        SubscriptionOptions o;
        o.push = &push;
        o.store = store.get();
        o.clock = [this] { return now; };
        o.msPerSecond = 3'600'000;  // no timer poll during a test unless it asks for one
        subs = std::make_unique<SubscriptionService>(apis, audio, getters, nullptr, o);
        awaitTask(subs->loaded());
    }

    void set(const QString& slug, QJsonArray rooms, QJsonArray games = {}) {
        if (!order.contains(slug)) order << slug;
        communities.insert(slug, QJsonObject{{"rooms", rooms}, {"games", games}});
    }
    int statusRequests() const { return server.count("/api/live-status"); }
    void settle() {
        QTRY_VERIFY(!subs->polling());
        subs->waitForStore();
    }
    void poll() {
        awaitTask(subs->refreshNow());
        settle();
    }
};

}  // namespace

class TestSubscriptions : public QObject {
    Q_OBJECT

private slots:
    void nothingWithoutSubscriptions() {
        Fixture f;
        f.subs->start();
        QVERIFY(!f.subs->running());
        awaitTask(f.subs->refreshNow());
        QVERIFY(!f.subs->running());
        QCOMPARE(f.statusRequests(), 0);
    }

    void subscribingAnnouncesNothingThatExists() {
        Fixture f;
        f.set("a", {jsonRoom(1, "甲", 2), jsonRoom(2, "乙", 3, 10), jsonRoom(3, "丙", 1, 20)},
              {jsonGame(5, kT0 - 60'000), jsonGame(6, 0)});
        awaitTask(f.subs->subscribe("a"));
        f.settle();
        QVERIFY(f.subs->running());
        QVERIFY(f.subs->alerts().isEmpty());
        f.set("a", {jsonRoom(1, "甲", 2), jsonRoom(2, "乙", 3, 10), jsonRoom(3, "丙", 1, 20), jsonRoom(4, "丁", 2, 30)},
              {jsonGame(5, kT0 - 60'000), jsonGame(6, 0)});
        f.now += 6000;
        f.poll();
        QCOMPARE(f.subs->alerts().size(), 1);
        QCOMPARE(f.subs->alerts().first().roomName, QStringLiteral("丁"));
        QCOMPARE(f.store->value("subscriptions").toStringList(), QStringList{"a"});
    }

    // A subscription made while a poll runs is primed by the poll that follows, instead of being
    // taken up as news by a plain one.
    void subscribingDuringAPollStillPrimes() {
        Fixture f;
        const int announced = subsLogs(QStringLiteral("触发"));
        f.set("a", {jsonRoom(1, "甲", 2)});
        awaitTask(f.subs->subscribe("a"));
        f.settle();
        f.set("b", {jsonRoom(11, "子", 2, 40), jsonRoom(12, "丑", 2, 50)}, {jsonGame(15, kT0 - 120'000)});
        f.delayMs = 300;
        QCoro::Task<> running = f.subs->refreshNow();
        QTRY_VERIFY(f.subs->polling());
        QCoro::Task<> subscribing = f.subs->subscribe("b");
        awaitTask(std::move(running));
        awaitTask(std::move(subscribing));
        f.delayMs = 0;
        f.settle();
        f.now += 6000;
        f.poll();
        QVERIFY2(f.subs->alerts().isEmpty(), qPrintable(f.subs->alerts().value(0).roomName));
        QCOMPARE(subsLogs(QStringLiteral("触发")), announced);
    }

    // Priming the new subscription leaves what happened meanwhile in the others to be announced.
    void subscribingKeepsNewsOfTheOthers() {
        Fixture f;
        f.set("a", {jsonRoom(1, "甲", 2)});
        f.set("b", {jsonRoom(11, "子", 2, 40)});
        awaitTask(f.subs->subscribe("a"));
        f.settle();
        f.set("a", {jsonRoom(1, "甲", 2), jsonRoom(2, "新来的", 2, 60)}, {jsonGame(7, kT0)});
        awaitTask(f.subs->subscribe("b"));
        f.settle();
        f.now += 6000;
        f.poll();
        QStringList rooms;
        for (const AlertEvent& e : f.subs->alerts()) rooms << e.roomName;
        rooms.sort();
        QCOMPARE(rooms, (QStringList{"对局7", "新来的"}));
    }

    void seenStateSurvivesARestart() {
        Fixture f;
        f.set("a", {jsonRoom(1, "甲", 2)});
        awaitTask(f.subs->subscribe("a"));
        f.settle();
        f.set("a", {jsonRoom(1, "甲", 2), jsonRoom(2, "乙", 2, 20)}, {jsonGame(9, kT0)});
        f.now += 6000;
        f.poll();
        QCOMPARE(f.subs->alerts().size(), 2);

        f.now += 6000;
        f.make();  // a new start over the same preferences file
        QCOMPARE(f.subs->subscribed(), QStringList{"a"});
        f.subs->start();
        f.settle();
        QTRY_VERIFY(f.statusRequests() >= 3);
        f.settle();
        QVERIFY(f.subs->alerts().isEmpty());
    }

    void loadPrunesAndReadsTexts() {
        Fixture f;
        const auto write = [&](const char* key, const QJsonObject& o) {
            f.store->setValue(QLatin1String(key), QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        };
        write("seenGameKeys", {{"old", kT0 - 3 * 3'600'000}, {"recent", kT0 - 3'600'000}, {"text", "123"}});
        write("recruitingRoomFirstSeen", {{"stale", kT0 - 4 * 60'000}, {"fresh", kT0 - 60'000}});
        write("recruitingRoomPlayers", {{"r", "abc"}, {"s", 3.9}});
        f.store->setValue("seenLiveMatchKeys", QStringLiteral("not json"));
        f.store->setValue("dismissedRooms", QStringList{"a::甲", "a::乙"});
        f.make();
        const AlertState& s = f.subs->state();
        QCOMPARE(s.seenGameKeys.keys(), QList<QString>{"recent"});
        QCOMPARE(s.recruitingRoomFirstSeen.keys(), QList<QString>{"fresh"});
        QCOMPARE(s.recruitingRoomPlayers.value("r", -1), 0);
        QCOMPARE(s.recruitingRoomPlayers.value("s"), 3);
        QVERIFY(s.seenLiveMatchKeys.isEmpty());
        QVERIFY(f.subs->isRoomDismissed("a", "乙"));

        // The text 123 loads as 123 (kept only while young enough).
        f.now = 200'000;
        write("seenGameKeys", {{"text", "123"}});
        f.make();
        QCOMPARE(f.subs->state().seenGameKeys.value("text"), 123);
    }

    // The rules run on the pool: the window's thread goes on meanwhile, and what the user does then
    // (a dismissal, an unsubscription) outlives the state the rules hand back.
    void editsWhileTheRulesRunAreKept() {
        Fixture f;
        QSemaphore gate;
        QThreadPool* pool = QThreadPool::globalInstance();
        bool holdPool = false;
        bool held = false;
        // Read just before the rules are handed to the pool: every thread of it is made to wait, so
        // the rules cannot start until the gate opens.
        f.getters.soundEnabled = [&] {
            if (holdPool && !held) {
                held = true;
                for (int i = 0; i < pool->maxThreadCount(); ++i) pool->start([&gate] { gate.acquire(); });
            }
            return false;
        };
        // Also when a check fails: a pool left waiting would hang the test's end.
        bool opened = false;
        const auto open = [&] {
            if (held && !opened) gate.release(pool->maxThreadCount());
            opened = true;
        };
        const auto openAtEnd = qScopeGuard(open);
        f.make();
        f.set("a", {jsonRoom(1, "甲", 2)});
        f.set("b", {}, {jsonGame(6, kT0 - 60'000)});
        awaitTask(f.subs->subscribe("a"));
        awaitTask(f.subs->subscribe("b"));
        f.settle();
        f.set("a", {jsonRoom(1, "甲", 2), jsonRoom(2, "乙", 2, 20)});
        f.now += 6000;
        holdPool = true;
        QCoro::Task<> polling = f.subs->refreshNow();
        QTRY_VERIFY(held);
        QVERIFY(f.subs->alerts().isEmpty());
        f.subs->dismissRoom("a", "甲");
        awaitTask(f.subs->unsubscribe("b"));
        open();
        awaitTask(std::move(polling));
        f.settle();

        QCOMPARE(f.subs->alerts().size(), 1);
        QCOMPARE(f.subs->alerts().first().roomName, QStringLiteral("乙"));
        QVERIFY(f.subs->isRoomDismissed("a", "甲"));
        for (const QString& key : f.subs->state().seenGameKeys.keys())
            QVERIFY2(!key.startsWith("b::"), qPrintable(key));
    }

    void requestsDuringAPollFoldIntoOne() {
        Fixture f;
        f.set("a", {});
        awaitTask(f.subs->subscribe("a"));
        f.settle();
        const int before = f.statusRequests();
        f.delayMs = 200;
        QCoro::Task<> first = f.subs->refreshNow();
        QTRY_VERIFY(f.subs->polling());
        for (int i = 0; i < 3; ++i) awaitTask(f.subs->refreshNow());
        awaitTask(std::move(first));
        f.settle();
        QTest::qWait(100);
        f.settle();
        QCOMPARE(f.statusRequests(), before + 2);
    }

    void unsubscribingTheLastStops() {
        Fixture f;
        f.set("a", {}, {jsonGame(1, kT0)});
        f.set("b", {}, {jsonGame(2, kT0)});
        awaitTask(f.subs->subscribe("a"));
        awaitTask(f.subs->subscribe("b"));
        f.settle();
        QVERIFY(f.subs->timerPeriodMs() > 0);
        awaitTask(f.subs->unsubscribe("a"));
        f.subs->waitForStore();
        QVERIFY(!f.store->value("seenGameKeys").toString().contains(QStringLiteral("a::")));
        QVERIFY(f.store->value("seenGameKeys").toString().contains(QStringLiteral("b::")));
        QVERIFY(f.subs->running());
        awaitTask(f.subs->toggle("b"));
        QVERIFY(!f.subs->running());
        QCOMPARE(f.subs->timerPeriodMs(), 0);
        f.subs->waitForStore();
        QCOMPARE(f.store->value("subscriptions").toStringList(), QStringList{});
    }

    void periods_data() {
        QTest::addColumn<int>("setting");
        QTest::addColumn<bool>("push");
        QTest::addColumn<int>("seconds");
        QTest::newRow("default") << 6 << false << 6;
        QTest::newRow("default, push") << 6 << true << 30;
        QTest::newRow("60, push") << 60 << true << 120;
        QTest::newRow("2") << 2 << false << 3;
        QTest::newRow("2, push") << 2 << true << 15;
    }
    void periods() {
        QFETCH(int, setting);
        QFETCH(bool, push);
        QFETCH(int, seconds);
        QCOMPARE(SubscriptionService::periodSeconds(setting, push), seconds);
    }

    void aFailedPollChangesNothing() {
        Fixture f;
        f.set("a", {jsonRoom(1, "甲", 2)});
        awaitTask(f.subs->subscribe("a"));
        f.settle();
        const auto status = f.subs->lastStatus();
        const QString seen = f.store->value("recruitingRoomPlayers").toString();
        const int logs = subsLogs(QString());
        f.server.reply("GET", "/api/live-status", FakeReply::fail(FakeReply::Fault::Drop));
        f.now += 6000;
        f.poll();
        QCOMPARE(f.subs->lastStatus(), status);
        QCOMPARE(f.store->value("recruitingRoomPlayers").toString(), seen);
        // One warning for a run of failures.
        QCOMPARE(subsLogs(QString()), logs + 1);
        QCOMPARE(subsLogs(QStringLiteral("订阅轮询失败：")), 1);
        f.now += 6000;
        f.poll();
        QCOMPARE(subsLogs(QString()), logs + 1);
        QVERIFY(f.subs->alerts().isEmpty());
    }

    // A failed fetch beside the status (a community's scores, the live matches) is a warning with
    // the error's text, once per run of failures; the poll goes on without it.
    void failedSideFetchesWarnOncePerRun() {
        Fixture f;
        f.getters.minAvgScoreAlert = [] { return 5.0; };
        f.make();
        f.set("a", {jsonRoom(1, "甲", 2)});
        f.server.reply("GET", "/api/players", FakeReply::ok(QJsonArray{}));
        awaitTask(f.subs->subscribe("a"));
        f.settle();
        const QString scoresFailed = QStringLiteral("a 的玩家分数获取失败，本次按无分数判断：分数维护中");
        const QString matchesFailed = QStringLiteral("赛事直播列表获取失败：赛事维护中");
        QCOMPARE(subsLogs(scoresFailed) + subsLogs(matchesFailed), 0);

        const auto failBoth = [&f] {
            f.server.reply("GET", "/api/players", FakeReply::json(QJsonObject{{"error", "分数维护中"}}, 503));
            f.server.reply("GET", "/api/tournament/public/live-matches",
                           FakeReply::json(QJsonObject{{"error", "赛事维护中"}}, 503));
        };
        const auto pollTwice = [&f] {
            for (int i = 0; i < 2; ++i) {
                f.now += 6000;
                f.poll();
            }
        };
        failBoth();
        pollTwice();
        QCOMPARE(subsLogs(scoresFailed), 1);
        QCOMPARE(subsLogs(matchesFailed), 1);
        QCOMPARE(f.subs->lastStatus()->updatedAt, f.now);  // the polls themselves went through

        // A success ends the run: the next failure is news again.
        f.server.reply("GET", "/api/players", FakeReply::ok(QJsonArray{}));
        f.server.reply("GET", "/api/tournament/public/live-matches", FakeReply::ok(QJsonArray{}));
        pollTwice();
        failBoth();
        pollTwice();
        QCOMPARE(subsLogs(scoresFailed), 2);
        QCOMPARE(subsLogs(matchesFailed), 2);
    }

    // The matches that are live when the subscription starts are not news, also when the first
    // attempt to fetch them failed: the next poll primes them instead of announcing them.
    void aFailedMatchPrimeIsTriedAgain() {
        Fixture f;
        const auto match = [](int round) {
            return QJsonObject{{"tournamentId", 11},
                               {"tournamentName", "天梯杯"},
                               {"round", round},
                               {"kind", "playing"},
                               {"venueName", "甲"},
                               {"present", 8},
                               {"total", 8},
                               {"sideA", QJsonObject{{"no", 1}, {"names", QJsonArray{"p1"}}}},
                               {"sideB", QJsonObject{{"no", 3}, {"names", QJsonArray{"p3"}}}}};
        };
        f.set("a", {jsonRoom(1, "甲", 2)});
        f.server.reply("GET", "/api/tournament/public/live-matches", FakeReply::fail(FakeReply::Fault::Drop));
        awaitTask(f.subs->subscribe("a"));
        f.settle();
        QVERIFY(subsLogs(QStringLiteral("赛事直播列表获取失败")) >= 1);
        const int announced = subsLogs(QStringLiteral("赛事开赛提醒"));
        f.server.reply("GET", "/api/tournament/public/live-matches", FakeReply::ok(QJsonArray{match(3)}));
        f.now += 6000;
        f.poll();
        QCOMPARE(subsLogs(QStringLiteral("赛事开赛提醒")), announced);
        // Primed now: a match that starts afterwards is news.
        f.server.reply("GET", "/api/tournament/public/live-matches", FakeReply::ok(QJsonArray{match(3), match(4)}));
        f.now += 6000;
        f.poll();
        QCOMPARE(subsLogs(QStringLiteral("赛事开赛提醒")), announced + 1);
    }

    // The last-seen times change at every poll: they reach the snapshot in the preferences file
    // once a minute and on shutdown. What keeps an alert from repeating (rooms that came, seat
    // counts) is on disk at the poll that saw it, through the journal.
    void recruitingStateJournaledAndSnapshottedOnceAMinute() {
        Fixture f;
        const auto seenAt = [&f](const char* room) {
            return seenstate::readRecruiting(*f.store).roomSeen.value(QStringLiteral("a::") + QString::fromUtf8(room),
                                                                      -1);
        };
        const auto snapshotSeenAt = [&f](const char* room) {
            const auto map = seenstate::readTimes(*f.store, QStringLiteral("recruitingRoomFirstSeen"));
            return map ? map->value(QStringLiteral("a::") + QString::fromUtf8(room), -1) : -1;
        };
        const QJsonObject room1 = jsonRoom(1, "甲", 2);
        f.set("a", {room1});
        awaitTask(f.subs->subscribe("a"));
        f.settle();
        const qint64 first = seenAt("1::甲");
        QVERIFY(first > 0);
        QCOMPARE(snapshotSeenAt("1::甲"), first);

        f.now += 6000;
        f.poll();
        QCOMPARE(seenAt("1::甲"), first);  // nothing changed but the time

        f.now += 6000;
        f.set("a", {room1, jsonRoom(2, "乙", 3)});
        f.poll();
        QCOMPARE(seenAt("2::乙"), f.now);  // a room came: on disk at once
        QCOMPARE(snapshotSeenAt("2::乙"), -1);
        QCOMPARE(seenAt("1::甲"), first);

        f.now += 30'000;
        f.set("a", {jsonRoom(1, "甲", 3), jsonRoom(2, "乙", 3)});
        f.poll();
        QCOMPARE(seenAt("1::甲"), f.now);  // a player count changed
        QCOMPARE(seenstate::readRecruiting(*f.store).roomPlayers.value(QStringLiteral("a::1::甲")), 3);
        const qint64 countChanged = f.now;

        f.now += 17'000;
        f.poll();
        QCOMPARE(seenAt("1::甲"), countChanged);
        f.now += 1000;
        f.poll();
        QCOMPARE(snapshotSeenAt("1::甲"), f.now);  // a minute since the last snapshot
        QCOMPARE(snapshotSeenAt("2::乙"), f.now);
        QFile journal(seenstate::journalPath(*f.store));
        QVERIFY(journal.open(QIODevice::ReadOnly));
        QCOMPARE(journal.readAll().count('\n'), 1);  // only its header is left

        f.now += 6000;
        f.poll();
        const qint64 last = f.now;
        QVERIFY(seenAt("1::甲") < last);
        f.subs->dispose();
        QCOMPARE(seenAt("1::甲"), last);
        QCOMPARE(seenAt("2::乙"), last);
    }

    // The journal counts only for the snapshot it was written after, and only up to a line that
    // a crash may have torn.
    void journalReplay_data() {
        QTest::addColumn<qint64>("generation");  // the snapshot's
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<QList<qint64>>("counts");  // rooms x, y
        const QByteArray head = "[\"G\",7]\n";
        // clang-format off
        QTest::newRow("applied") << qint64(7) << head + R"(["P","x",5])" "\n" R"(["D","y"])" "\n"
                                 << QList<qint64>{5, -1};
        QTest::newRow("older generation")
            << qint64(7) << QByteArray("[\"G\",6]\n" R"(["P","x",5])" "\n") << QList<qint64>{1, 2};
        QTest::newRow("torn last line")
            << qint64(7) << head + R"(["P","x",5])" "\n" R"(["P","y",9)" << QList<qint64>{5, 2};
        QTest::newRow("unreadable line stops")
            << qint64(7) << head + R"(["P","x",5])" "\n" "garbage\n" R"(["P","y",9])" "\n" << QList<qint64>{5, 2};
        QTest::newRow("count beyond range") << qint64(7) << head + R"(["P","x",1e300])" "\n" << QList<qint64>{0, 2};
        QTest::newRow("no header") << qint64(7) << QByteArray(R"(["P","x",5])" "\n") << QList<qint64>{1, 2};
        // Numbers beyond 2^53 are read as written, not through a double: a generation read as its
        // neighbour never matched its journal again.
        QTest::newRow("generation beyond a double's precision")
            << qint64(9007199254740993) << QByteArray("[\"G\",9007199254740993]\n" R"(["P","x",5])" "\n")
            << QList<qint64>{5, 2};
        QTest::newRow("count beyond a double's precision")
            << qint64(7) << head + R"(["P","x",9007199254740993])" "\n" << QList<qint64>{9007199254740993, 2};
        // clang-format on
    }
    void journalReplay() {
        QFETCH(qint64, generation);
        QFETCH(QByteArray, journal);
        QFETCH(QList<qint64>, counts);
        QTemporaryDir dir;
        PreferencesStore store(dir.path() + QStringLiteral("/prefs.ini"));
        store.setValues({{QStringLiteral("recruitingRoomPlayers"), QStringLiteral(R"({"x":1,"y":2})")},
                         {QStringLiteral("recruitingRoomFirstSeen"), QStringLiteral(R"({"x":10,"y":20})")},
                         {QStringLiteral("recruitingGeneration"), generation}});
        QFile file(seenstate::journalPath(store));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(journal);
        file.close();
        const seenstate::Recruiting r = seenstate::readRecruiting(store);
        QCOMPARE(r.roomPlayers.value(QStringLiteral("x"), -1), counts[0]);
        QCOMPARE(r.roomPlayers.value(QStringLiteral("y"), -1), counts[1]);
        QCOMPARE(r.roomSeen.contains(QStringLiteral("y")), counts[1] != -1);
        // A snapshot starts a journal of its own, which the next read applies.
        seenstate::writeRecruiting(store, r);
        QCOMPARE(store.value(QStringLiteral("recruitingGeneration")).toLongLong(), generation + 1);
        QCOMPARE(seenstate::readRecruiting(store).roomPlayers, r.roomPlayers);
    }

    // A journal line is written by hand, as the toolkit's writer would write it: room keys of every
    // kind and numbers at the ends of their range read back as they were.
    void journalLinesAsTheToolkitWritesThem() {
        const QStringList keys = {
            QStringLiteral("cn::100001::天梯开黑 #1 四对四来人"),
            QStringLiteral("a::1::"),
            QStringLiteral("q::2::say \"hi\" \\ back\\"),
            QStringLiteral("e::3::🎮 night"),
            QStringLiteral("c::4::tab\tand\nline\x01"),
            QStringLiteral("s::5::") + QChar(0xD83C) + QStringLiteral(" lone"),
            QStringLiteral("s::6::") + QChar(0xDC00),
            QStringLiteral("u::7::\u2028\u00A0\u007F\uFFFF"),
        };
        const QList<std::optional<qint64>> values = {
            std::nullopt, 0, -1, 1741348795000, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
        for (const QString& key : keys) {
            for (const std::optional<qint64>& value : values) {
                QJsonArray entry{QStringLiteral("P"), key};
                if (value) entry.append(*value);
                QCOMPARE(seenstate::journalEntry('P', key, value),
                         QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
            }
        }
    }

    // A lobby that stands still (the same rooms, counts and times) writes nothing, not even at the
    // minute's snapshot or at shutdown; what moves is written, in the background too, and the
    // window's own store reads what the writer's thread wrote.
    void unchangedLobbyWritesNothing_data() {
        QTest::addColumn<bool>("background");
        QTest::newRow("caller's thread") << false;
        QTest::newRow("background") << true;
    }
    void unchangedLobbyWritesNothing() {
        QFETCH(bool, background);
        QTemporaryDir dir;
        PreferencesStore store(dir.path() + QStringLiteral("/prefs.ini"));
        const auto generation = [&store] { return store.value(QStringLiteral("recruitingGeneration")).toLongLong(); };
        const auto journal = [&store] {
            QFile file(seenstate::journalPath(store));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        seenstate::Recruiting r{{{"a::1", 3}, {"a::2", 5}}, {{"a::1", kT0}, {"a::2", kT0}}, {"a::2"}};
        seenstate::RecruitingWriter writer(background);
        QVERIFY(writer.write(store, r.roomPlayers, r.roomSeen, r.watchMatches, kT0));
        writer.wait();
        const qint64 first = generation();
        const QByteArray header = journal();
        QVERIFY(first > 0);
        for (const qint64 at : {kT0 + 6000, kT0 + 61'000, kT0 + 200'000})
            QVERIFY(!writer.write(store, r.roomPlayers, r.roomSeen, r.watchMatches, at));
        writer.flush(store);
        QCOMPARE(generation(), first);
        QCOMPARE(journal(), header);

        r.roomPlayers.insert("a::1", 4);
        r.roomSeen.insert("a::1", kT0 + 210'000);
        QVERIFY(!writer.write(store, r.roomPlayers, r.roomSeen, r.watchMatches, kT0 + 210'000));
        writer.wait();
        QCOMPARE(journal().count('\n'), 3);  // the count and its time
        QCOMPARE(seenstate::readRecruiting(store).roomPlayers, r.roomPlayers);
        r.roomSeen.insert("a::2", kT0 + 280'000);
        QVERIFY(writer.write(store, r.roomPlayers, r.roomSeen, r.watchMatches, kT0 + 280'000));
        writer.wait();
        QCOMPARE(generation(), first + 1);
        QCOMPARE(journal().count('\n'), 1);
        const seenstate::Recruiting read = seenstate::readRecruiting(store);
        QCOMPARE(read.roomPlayers, r.roomPlayers);
        QCOMPARE(read.roomSeen, r.roomSeen);
        QCOMPARE(read.watchMatches, r.watchMatches);
    }

    // A generation read from the file at the top of its range starts again from 1 instead of
    // overflowing, and the journal written for it stops counting.
    void generationAtTheTop() {
        QTemporaryDir dir;
        PreferencesStore store(dir.path() + QStringLiteral("/prefs.ini"));
        const qint64 top = std::numeric_limits<qint64>::max();
        store.setValues({{QStringLiteral("recruitingRoomPlayers"), QStringLiteral(R"({"x":1})")},
                         {QStringLiteral("recruitingRoomFirstSeen"), QStringLiteral(R"({"x":10})")},
                         {QStringLiteral("recruitingGeneration"), top}});
        seenstate::Recruiting r = seenstate::readRecruiting(store);
        r.roomPlayers.insert(QStringLiteral("x"), 4);
        seenstate::writeRecruiting(store, r);
        QCOMPARE(store.value(QStringLiteral("recruitingGeneration")).toLongLong(), 1);
        QCOMPARE(seenstate::readRecruiting(store).roomPlayers.value(QStringLiteral("x")), 4);
    }
};

QTEST_GUILESS_MAIN(TestSubscriptions)
#include "tst_subscriptions.moc"
