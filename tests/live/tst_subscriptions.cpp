// The subscription service over the fake server and a real preferences file: priming on subscribe
// (also during a running poll, and only for what the new subscription adds), the seen-state across
// a restart, strict sequencing of polls, the poll period, and quiet failures.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "api/api_client.h"
#include "api/apis.h"
#include "fake_server.h"
#include "platform/preferences_store.h"
#include "services/app_logger.h"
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

struct Fixture {
    QTemporaryDir dir;
    FakeServer server;
    ApiClient client{server.listen() ? server.baseUrl() : QString(), dir.path() + QStringLiteral("/.cookies/"),
                     ApiTimeouts{3000, 3000, 3000}};
    Apis apis{client};
    AudioService audio{QString()};  // no sound files: silent
    LivePush push{50};
    std::unique_ptr<PreferencesStore> store;
    std::unique_ptr<SubscriptionService> subs;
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
        subs = std::make_unique<SubscriptionService>(apis, audio, SubscriptionService::Getters{}, nullptr, o);
        awaitTask(subs->loaded());
    }

    void set(const QString& slug, QJsonArray rooms, QJsonArray games = {}) {
        if (!order.contains(slug)) order << slug;
        communities.insert(slug, QJsonObject{{"rooms", rooms}, {"games", games}});
    }
    int statusRequests() const { return server.count("/api/live-status"); }
    void settle() { QTRY_VERIFY(!subs->polling()); }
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
        QVERIFY(!f.store->value("seenGameKeys").toString().contains(QStringLiteral("a::")));
        QVERIFY(f.store->value("seenGameKeys").toString().contains(QStringLiteral("b::")));
        QVERIFY(f.subs->running());
        awaitTask(f.subs->toggle("b"));
        QVERIFY(!f.subs->running());
        QCOMPARE(f.subs->timerPeriodMs(), 0);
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
        QCOMPARE(subsLogs(QString()), logs);
        QVERIFY(f.subs->alerts().isEmpty());
    }

    // The last-seen times change at every poll; the file is rewritten for them once a minute,
    // at once for anything that keeps an alert from repeating, and on shutdown.
    void lastSeenTimesWrittenAtMostOnceAMinute() {
        Fixture f;
        const auto seenAt = [&f](const char* room) {
            const auto map = seenstate::readTimes(*f.store, QStringLiteral("recruitingRoomFirstSeen"));
            return map ? map->value(QStringLiteral("a::") + QString::fromUtf8(room), -1) : -1;
        };
        const QJsonObject room1 = jsonRoom(1, "甲", 2);
        f.set("a", {room1});
        awaitTask(f.subs->subscribe("a"));
        f.settle();
        const qint64 first = seenAt("1::甲");
        QVERIFY(first > 0);

        f.now += 6000;
        f.poll();
        QCOMPARE(seenAt("1::甲"), first);  // nothing changed but the time

        f.now += 6000;
        f.set("a", {room1, jsonRoom(2, "乙", 3)});
        f.poll();
        QCOMPARE(seenAt("1::甲"), f.now);  // a room came: written at once
        QCOMPARE(seenAt("2::乙"), f.now);
        const qint64 roomCame = f.now;

        f.now += 30'000;
        f.set("a", {jsonRoom(1, "甲", 3), jsonRoom(2, "乙", 3)});
        f.poll();
        QCOMPARE(seenAt("1::甲"), f.now);  // a player count changed
        const qint64 countChanged = f.now;
        QVERIFY(countChanged > roomCame);

        f.now += 59'000;
        f.poll();
        QCOMPARE(seenAt("1::甲"), countChanged);
        f.now += 1000;
        f.poll();
        QCOMPARE(seenAt("1::甲"), f.now);  // a minute since the last write

        f.now += 6000;
        f.poll();
        const qint64 last = f.now;
        QVERIFY(seenAt("1::甲") < last);
        f.subs->dispose();
        QCOMPARE(seenAt("1::甲"), last);
        QCOMPARE(seenAt("2::乙"), last);
    }
};

QTEST_GUILESS_MAIN(TestSubscriptions)
#include "tst_subscriptions.moc"
