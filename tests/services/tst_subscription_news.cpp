// What the subscription service tells its listeners: every view of it (the dashboard, the status
// bar, the local player's line) redoes its work on `changed`, so a poll that found nothing new
// must not emit it, while one that brought an alert, a dismissed room or the local player's game
// must.
#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "fake_server.h"
#include "platform/preferences_store.h"
#include "served_client.h"
#include "services/audio_service.h"
#include "services/live_push.h"
#include "services/subscription_service.h"
#include "test_util.h"

namespace {

constexpr qint64 kT0 = 1'750'000'000'000;

QJsonObject jsonRoom(qint64 id, const QString& description, int players, int firstId) {
    QJsonArray seats;
    for (int i = 0; i < players; ++i)
        seats.append(QJsonObject{{"profileId", firstId + i}, {"alias", QStringLiteral("p%1").arg(firstId + i)}});
    return {{"id", id}, {"description", description}, {"playerCount", players}, {"players", seats}};
}

struct Fixture : ServedClient {
    AudioService audio{QString()};
    LivePush push{50};
    std::unique_ptr<PreferencesStore> store;
    std::unique_ptr<SubscriptionService> subs;
    std::optional<qint64> localId;
    qint64 now = kT0;
    QJsonArray rooms;
    bool failing = false;

    Fixture() {
        server.route("GET", "/api/live-status", [this](const FakeRequest&) {
            if (failing) return FakeReply::text("down", 500);
            const QJsonObject c{
                {"communitySlug", "a"}, {"communityName", "A"}, {"rooms", rooms}, {"games", QJsonArray{}}};
            // A new time at every poll, as a server gives it: the lobby is what did not change.
            return FakeReply::ok(QJsonObject{{"communities", QJsonArray{c}}, {"updatedAt", now}});
        });
        server.reply("GET", "/api/tournament/public/live-matches", FakeReply::ok(QJsonArray{}));
        store = std::make_unique<PreferencesStore>(dir.path() + QStringLiteral("/prefs.ini"));
        SubscriptionOptions o;
        o.push = &push;
        o.store = store.get();
        o.clock = [this] { return now; };
        o.msPerSecond = 3'600'000;  // polls only when the test asks
        SubscriptionService::Getters g;
        g.localProfileId = [this] { return localId; };
        subs = std::make_unique<SubscriptionService>(apis, audio, g, nullptr, o);
        awaitTask(subs->loaded());
    }
    ~Fixture() {
        subs.reset();
        QTRY_VERIFY_WITH_TIMEOUT(client.findChildren<QNetworkReply*>().isEmpty(), 10000);
    }
    // The number of `changed` signals one poll emitted.
    int poll() {
        now += 6000;
        QSignalSpy spy(subs.get(), &SubscriptionService::changed);
        awaitTask(subs->refreshNow());
        if (!QTest::qWaitFor([this] { return !subs->polling(); }, 5000)) return -1;
        return static_cast<int>(spy.count());
    }
};

}  // namespace

class TestSubscriptionNews : public QObject {
    Q_OBJECT

private slots:
    void onlyAPollWithNewsNotifies() {
        Fixture f;
        f.rooms = {jsonRoom(1, "甲", 2, 10)};
        awaitTask(f.subs->subscribe("a"));
        QTRY_VERIFY(!f.subs->polling());

        // The same lobby, polled again and again.
        QCOMPARE(f.poll(), 0);
        QCOMPARE(f.poll(), 0);
        // A seat that came and went in a known room, no alert: nothing any view shows moved.
        f.rooms = {jsonRoom(1, "甲", 3, 10)};
        QCOMPARE(f.poll(), 0);
        QVERIFY(f.subs->alerts().isEmpty());

        // A new recruiting room is an alert.
        f.rooms = {jsonRoom(1, "甲", 3, 10), jsonRoom(2, "乙", 2, 40)};
        QCOMPARE(f.poll(), 1);
        QCOMPARE(f.subs->alerts().size(), 1);
        QCOMPARE(f.poll(), 0);

        // The local player sitting down in a room changes the line that says whether alerts wait.
        f.localId = 77;
        QCOMPARE(f.poll(), 0);
        f.rooms = {jsonRoom(1, "甲", 3, 76), jsonRoom(2, "乙", 2, 40)};
        QCOMPARE(f.poll(), 1);
        QVERIFY(f.subs->localPlayerBusy());
        QCOMPARE(f.poll(), 0);
    }

    void aFailingPollNotifiesNothing() {
        Fixture f;
        f.rooms = {jsonRoom(1, "甲", 2, 10)};
        awaitTask(f.subs->subscribe("a"));
        QTRY_VERIFY(!f.subs->polling());
        f.failing = true;
        QCOMPARE(f.poll(), 0);
        QCOMPARE(f.poll(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSubscriptionNews)
#include "tst_subscription_news.moc"
