// The headless check against the fake server: what it reads from and writes to the preferences
// file, and what it would announce.
#include <QTemporaryDir>
#include <QtTest>

#include "fake_server.h"
#include "platform/preferences_store.h"
#include "services/background_checks.h"
#include "test_util.h"

namespace {

// Fixture::run() hands this fixed time to the check as its clock, so no result depends on the
// machine's time.
constexpr qint64 kNow = 1'750'000'000'000;

// Both the list pointer and the request go into the coroutine's frame: the request is held there
// by value, but the list has to outlive the task.
QCoro::Task<> recordInto(QList<alerts::NotificationRequest>* out, alerts::NotificationRequest n) {
    out->append(std::move(n));
    co_return;
}

// Ties one server, one preferences file and one list of recorded notifications together. The order
// of the members matters: prefs is built from dir.path(), so dir has to stand before it. The
// routes capture this, so a fixture has to stay where it was built.
struct Fixture {
    QTemporaryDir dir;
    FakeServer server;
    QString prefs = dir.path() + QStringLiteral("/prefs.ini");
    QList<alerts::NotificationRequest> shown;
    QJsonArray rooms;
    QJsonArray games;
    QJsonArray matches;

    Fixture() {
        server.listen();
        // The reply is put together at each request from the current rooms and games, so a test
        // can change them between two runs without a new route.
        server.route("GET", "/api/live-status", [this](const FakeRequest&) {
            return FakeReply::ok(QJsonObject{
                {"communities",
                 QJsonArray{QJsonObject{
                     {"communitySlug", "cn"}, {"communityName", "中文"}, {"rooms", rooms}, {"games", games}}}}});
        });
        server.route("GET", "/api/tournament/public/live-matches",
                     [this](const FakeRequest&) { return FakeReply::ok(matches); });
        // These profile ids are the ones rawSeats() hands out. The scores 6 and 7 lie on either
        // side of the minimum of 6.5 used in tournaments().
        server.reply(
            "GET", "/api/players",
            FakeReply::ok(QJsonArray{QJsonObject{{"id", 1}, {"name", "甲"}, {"score", 6}, {"profile_id", 11}},
                                     QJsonObject{{"id", 2}, {"name", "乙"}, {"score", 7}, {"profile_id", 12}}}));
        set("subscriptions", QStringList{"cn"});
        set("baseUrl", server.baseUrl());
    }
    // A store is opened for each call and dropped again, so values pass between the test and the
    // check through the file, not through a shared object.
    void set(const QString& key, const QVariant& v) { PreferencesStore(prefs).setValue(key, v); }
    QVariant get(const QString& key) { return PreferencesStore(prefs).value(key); }
    // Returns the check's own result. The list of shown notifications grows over several runs, so
    // a test that wants the result of one run clears it first.
    bool run() {
        BackgroundCheckOptions o;
        o.prefsPath = prefs;
        o.clock = [] { return kNow; };
        o.timeouts = ApiTimeouts{3000, 3000, 3000};
        o.notify = [this](alerts::NotificationRequest n) { return recordInto(&shown, std::move(n)); };
        return awaitTask(runBackgroundCheckOnce(o));
    }
    QStringList titles() const {
        QStringList out;
        for (const auto& n : shown) out << n.title;
        return out;
    }
};

// The count is a raw JSON value, so that a test can send text or a number out of range. Id and
// description stay the same, which makes rooms from successive runs the same room to the check.
QJsonObject rawRoom(const QJsonValue& count, QJsonArray players = {}) {
    return {{"id", 5}, {"description", "开黑"}, {"playerCount", count}, {"players", players}};
}

// Seats alternate between the two known players, so ids repeat from the third seat on: n = 3 gives
// 甲, 乙, 甲.
QJsonArray rawSeats(int n) {
    QJsonArray out;
    for (int i = 0; i < n; ++i) out.append(QJsonObject{{"profileId", 11 + i % 2}, {"alias", i % 2 ? "乙" : "甲"}});
    return out;
}

}  // namespace

// Each test builds its own Fixture and so starts from a new preferences file. Within a test the
// file lives on, and what one run stores decides what the next one announces.
class TestBackgroundChecks : public QObject {
    Q_OBJECT

private slots:
    void notificationsOffFetchesNothing() {
        Fixture f;
        f.set("notifyEnabled", false);
        QVERIFY(f.run());
        QCOMPARE(f.server.requests.size(), 0);
    }

    void aReplyOfAnotherShapeWritesNothing() {
        Fixture f;
        // Here the communities are a string instead of a list; the second reply has no communities
        // at all. Both count as a finished check, so run() is true, but the stored keys must stay
        // absent.
        f.server.reply("GET", "/api/live-status", FakeReply::ok(QJsonObject{{"communities", "x"}}));
        QVERIFY(f.run());
        QVERIFY(!PreferencesStore(f.prefs).contains("seenGameKeys"));
        f.server.reply("GET", "/api/live-status", FakeReply::json(QJsonObject{{"success", true}}));
        QVERIFY(f.run());
        QVERIFY(!PreferencesStore(f.prefs).contains("recruitingRoomPlayers"));
        f.server.reply("GET", "/api/live-status", FakeReply::fail(FakeReply::Fault::Drop));
        QVERIFY(!f.run());  // a failed request: the runner may try again
    }

    void roomCountsAndGrowth() {
        Fixture f;
        // A count sent as the text "3" is read as 3. The text "x" is no count, so that room is
        // neither announced nor stored.
        f.rooms = {rawRoom("3", rawSeats(3)), QJsonObject{{"id", 6}, {"description", "空"}, {"playerCount", "x"}}};
        QVERIFY(f.run());
        QCOMPARE(f.titles(), QStringList{"🔔 中文 🆕 新房间招募"});
        QCOMPARE(f.shown[0].kind, alerts::NotificationRequest::Kind::ShowRecruiting);
        QCOMPARE(f.shown[0].body, QStringLiteral("开黑：甲、乙、甲"));
        // The stored key joins community slug, room id and description, and its value is the
        // player count that the next run compares with.
        QVERIFY(f.get("recruitingRoomPlayers").toString().contains(QStringLiteral("\"cn::5::开黑\":3")));
        QVERIFY(!f.get("recruitingRoomPlayers").toString().contains(QStringLiteral("空")));

        // Without a filter growth is stored silently; with one it is announced with the rise.
        f.shown.clear();
        f.rooms = {rawRoom(4, rawSeats(4))};
        QVERIFY(f.run());
        QVERIFY(f.shown.isEmpty());
        f.set("minAvgScoreAlert", 5.0);
        // The rise is 7 - 4 = 3, which shows that the silent run before did store its 4; measured
        // from the first run's 3 it would be 4. Both players score above 5, so the room passes the
        // filter.
        f.rooms = {rawRoom(7, rawSeats(7))};
        QVERIFY(f.run());
        QCOMPARE(f.titles(), QStringList{"🔔 中文 ➕ 3人加入（7人）"});
    }

    void aGameWithoutStartIsAnnouncedOnce() {
        Fixture f;
        f.games = {QJsonObject{{"id", 9}, {"players", rawSeats(2)}}};
        QVERIFY(f.run());
        // The list is not cleared between the runs, so a single title proves that the second run
        // knew the game again.
        QVERIFY(f.run());
        QCOMPARE(f.titles(), QStringList{"🔔 中文 开打了！"});
        QCOMPARE(f.shown[0].body, QStringLiteral("玩家：甲、乙"));
    }

    // A real beyond any whole number is no count and no time: the room is skipped like one whose
    // count is not a number, the game is one without a start.
    void numbersBeyondRangeAreNoCounts() {
        Fixture f;
        f.rooms = {rawRoom(1.7e118, rawSeats(2))};
        f.games = {QJsonObject{{"id", 9}, {"startedAt", 1.7e118}, {"players", rawSeats(2)}}};
        QVERIFY(f.run());
        QCOMPARE(f.titles(), QStringList{"🔔 中文 开打了！"});
        QVERIFY(!f.get("recruitingRoomPlayers").toString().contains(QStringLiteral("开黑")));
    }

    void tournaments() {
        Fixture f;
        // Sides without number or names, and a match without a round, still give a notification:
        // the round reads as 1, missing counts show as question marks, and the key is built from
        // the same defaults.
        f.matches = {
            QJsonObject{{"tournamentId", 3}, {"kind", "gather"}, {"sideA", QJsonObject{}}, {"sideB", QJsonObject{}}}};
        QVERIFY(f.run());
        QCOMPARE(f.titles(), QStringList{"⚔️ 赛事开赛 号队 vs 号队"});
        QCOMPARE(f.shown[0].body, QStringLiteral("赛事 第1轮 · 集结中 · ?/?人 · 房间 "));
        QVERIFY(f.get("seenLiveMatchKeys").toString().contains(QStringLiteral("3::1::号队 vs 号队::gather")));

        // With a minimum, any kind goes when the named players reach it.
        f.shown.clear();
        f.set("minAvgScoreAlert", 6.5);
        // The sides carry names but no scores, so the names are looked up in the player list. The
        // first match has 乙 on both sides, 7 against the minimum of 6.5, and is announced while
        // still gathering. The second has 甲 with 6 and is left out although it is being played.
        f.matches = {QJsonObject{{"tournamentId", 4},
                                 {"round", 2},
                                 {"kind", "gather"},
                                 {"sideA", QJsonObject{{"no", 1}, {"names", QJsonArray{"乙"}}}},
                                 {"sideB", QJsonObject{{"no", 2}, {"names", QJsonArray{"乙"}}}}},
                     QJsonObject{{"tournamentId", 5},
                                 {"kind", "playing"},
                                 {"sideA", QJsonObject{{"no", 1}, {"names", QJsonArray{"甲"}}}},
                                 {"sideB", QJsonObject{{"no", 2}, {"names", QJsonArray{"甲"}}}}}};
        QVERIFY(f.run());
        QCOMPARE(f.titles(), QStringList{"⚔️ 赛事开赛 1号队 vs 2号队"});
        QVERIFY(f.shown[0].body.startsWith(QStringLiteral("赛事 第2轮 · 集结中")));
    }

    void foregroundServiceWithoutMobileNotifications() {
        Fixture f;
        // The handler gets the fixture's file, so the flag is read back from where the handler
        // works.
        RecruitingTaskHandler handler(f.prefs);
        awaitTask(handler.onStart());
        QCOMPARE(f.get("_fgServiceOk").toBool(), false);
        handler.onRepeatEvent();
        QCOMPARE(f.server.requests.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestBackgroundChecks)
#include "tst_background_checks.moc"
