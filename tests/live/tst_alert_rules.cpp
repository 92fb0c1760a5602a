// The alert rules as functions over a state value: the filter, the busy rule, game starts, the
// steps of the recruiting-room check, tournament matches, and how each batch is announced.
#include <QtTest>
#include <cmath>
#include <limits>

#include "helpers/subscription_alert_policy.h"

using namespace alerts;

namespace {

// Feeds hand-built rooms, games and matches to the alert functions and checks both what they
// return and what they leave in AlertState. The detect and check functions compare a poll with the
// state, update it and report what is new; the plan functions turn that into an Announcement with
// a log line, a sound and notifications. Time comes in through ctx(), so a later poll is just
// another call on the same state with a larger value. The helpers share one naming scheme: seat n
// is p<n>, in community "cn".
constexpr qint64 kNow = 1'750'000'000'000;
// A minute in milliseconds, not a minimum; the times in these tests are in milliseconds.
constexpr qint64 kMin = 60'000;

// An id of 0 leaves profileId unset, which makes a guest who can be recognised by alias alone.
RoomPlayer seat(qint64 id, const QString& alias) {
    RoomPlayer p;
    if (id > 0) p.profileId = id;
    p.alias = alias;
    return p;
}

// Ids and aliases count up from firstId: seats(2, 30) is p30 and p31, beyond the 20 seats that
// scoreAll fills by default.
QList<RoomPlayer> seats(int n, int firstId = 1) {
    QList<RoomPlayer> out;
    for (int i = 0; i < n; ++i) out << seat(firstId + i, QStringLiteral("p%1").arg(firstId + i));
    return out;
}

Room room(qint64 id, const QString& description, QList<RoomPlayer> players) {
    Room r;
    r.id = id;
    r.description = description;
    // Counted before the list is moved into the room; afterwards the parameter could no longer be
    // relied on for its size.
    r.playerCount = players.size();
    r.players = std::move(players);
    return r;
}

ActiveGame game(qint64 id, qint64 startedAt, QList<RoomPlayer> players = seats(2)) {
    ActiveGame g;
    g.id = id;
    g.description = QStringLiteral("对局%1").arg(id);
    // With a match id set, the game's key is built from it, as in cn::m1::<start>. The keys() test
    // clears it to reach the other form.
    g.matchId = QStringLiteral("m%1").arg(id);
    g.startedAt = startedAt;
    g.playerCount = players.size();
    g.players = std::move(players);
    return g;
}

// The slug is the first part of the room and game keys and the name under which scores are looked
// up, so the default has to stay the same as the one in scoreAll.
CommunityLive community(QList<Room> rooms, QList<ActiveGame> games = {}, const QString& slug = "cn") {
    return CommunityLive{QStringLiteral("中文社区"), slug, std::move(rooms), std::move(games)};
}

// The defaults mean no watched names, no minimum average and a player who is not busy, so a test
// names only the condition it is about.
AlertContext ctx(qint64 now = kNow, const QString& watch = {}, double minAvg = 0, bool busy = false) {
    return AlertContext{SubscriptionAlertPolicy(watch, minAvg), busy, now};
}

// Every seat p<n> scored `score` in community "cn".
void scoreAll(AlertState& s, double score, int count = 20) {
    CommunityScores c;
    for (int i = 1; i <= count; ++i) {
        c.idScores.insert(i, score);
        c.nameScores.insert(QStringLiteral("p%1").arg(i), score);
        // The registered names differ from the aliases, so a watched "p3" is found through the
        // alias and not through this table.
        c.idNames.insert(i, QStringLiteral("reg%1").arg(i));
    }
    s.scores.insert(QStringLiteral("cn"), c);
}

QStringList labels(const QList<AlertEvent>& list) {
    QStringList out;
    for (const AlertEvent& e : list) out << e.label;
    return out;
}

}  // namespace

class TestAlertRules : public QObject {
    Q_OBJECT

private slots:
    void watchNames_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        // Full-width, ideographic and ASCII commas all separate names, as does white space. Names
        // come out in lower case, and the empty pieces after "ef" are dropped.
        QTest::newRow("mixed commas") << QStringLiteral("Ab，CD 、 ef,,") << QStringList{"ab", "cd", "ef"};
        QTest::newRow("ideographic space and tabs")
            << QStringLiteral("  Gh\u3000ij\tKL\n") << QStringList{"gh", "ij", "kl"};
        // Text made only of separators gives no names and so counts as no filter, not as a filter
        // nobody can pass.
        QTest::newRow("empty") << QStringLiteral(" ,， ") << QStringList{};
    }
    void watchNames() {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        const SubscriptionAlertPolicy policy(text);
        QCOMPARE(policy.watchedNames(), names);
        QCOMPARE(policy.hasFilter(), !names.isEmpty());
    }

    void filter_data() {
        QTest::addColumn<QString>("watch");
        QTest::addColumn<double>("minAvg");
        QTest::addColumn<QList<RoomPlayer>>("players");
        QTest::addColumn<bool>("passes");
        QTest::newRow("no filter, empty room") << "" << 0.0 << QList<RoomPlayer>{} << true;
        // A watched name may be any part of the alias, whatever its case: "ab" is found in
        // "xxABy".
        QTest::newRow("alias contains the name") << "ab" << 0.0 << QList<RoomPlayer>{seat(50, "xxABy")} << true;
        // The alias does not match here; the seat passes because id 7 is registered as "Big AB".
        QTest::newRow("registered name by id") << "ab" << 0.0 << QList<RoomPlayer>{seat(7, "unrelated")} << true;
        QTest::newRow("nobody watched") << "ab" << 0.0 << QList<RoomPlayer>{seat(50, "zz")} << false;
        // The scores are 4.0 and 6.0, so the average is exactly 5.0 and the minimum is inclusive.
        QTest::newRow("average exactly the minimum")
            << "" << 5.0 << QList<RoomPlayer>{seat(1, "p1"), seat(2, "p2")} << true;
        QTest::newRow("one seat unscored") << "" << 5.0 << QList<RoomPlayer>{seat(1, "p1"), seat(0, "guest")} << false;
        QTest::newRow("scored by alias") << "" << 5.0 << QList<RoomPlayer>{seat(0, "named6")} << true;
        // Id 1 scores 4.0 and the alias "named6" scores 6.0. The seat fails, so the alias is used
        // only when the id gives no score.
        QTest::newRow("id before alias") << "" << 5.0 << QList<RoomPlayer>{seat(1, "named6")} << false;
        // Seat 3's score is NaN, which must not slip through a comparison, so even a minimum of
        // 1.0 is not met.
        QTest::newRow("not a number") << "" << 1.0 << QList<RoomPlayer>{seat(3, "p3")} << false;
        // An empty room has no average and fails a minimum, though it passes when there is no
        // filter at all.
        QTest::newRow("empty room") << "" << 5.0 << QList<RoomPlayer>{} << false;
        // Both conditions must hold: p1 is the watched player, but 4.0 is below 5.0.
        QTest::newRow("watched and too weak") << "p1" << 5.0 << QList<RoomPlayer>{seat(1, "p1")} << false;
    }
    void filter() {
        QFETCH(QString, watch);
        QFETCH(double, minAvg);
        QFETCH(QList<RoomPlayer>, players);
        QFETCH(bool, passes);
        const QHash<qint64, double> scores{{1, 4.0}, {2, 6.0}, {3, std::nan("")}};
        const QHash<QString, double> nameScores{{"named6", 6.0}};
        const QHash<qint64, QString> names{{7, "Big AB"}};
        QCOMPARE(SubscriptionAlertPolicy(watch, minAvg).matches(players, nameScores, scores, names), passes);
    }

    void busy_data() {
        QTest::addColumn<std::optional<qint64>>("local");
        QTest::addColumn<QString>("pollError");
        QTest::addColumn<bool>("busy");
        QTest::newRow("no local player, poll error") << std::optional<qint64>() << "上游超时" << false;
        // Player 99 is in no room or game of this status. The poll error alone makes him busy,
        // since the status cannot be relied on to show where he is.
        QTest::newRow("local player, poll error") << std::optional<qint64>(99) << "上游超时" << true;
        QTest::newRow("hosting") << std::optional<qint64>(40) << "" << true;
        QTest::newRow("seated in a game") << std::optional<qint64>(2) << "" << true;
        QTest::newRow("elsewhere") << std::optional<qint64>(99) << "" << false;
        // Id 0 counts as no local player, so the poll error has no effect, as in the first row.
        QTest::newRow("id 0") << std::optional<qint64>(0) << "上游超时" << false;
    }
    void busy() {
        QFETCH(std::optional<qint64>, local);
        QFETCH(QString, pollError);
        QFETCH(bool, busy);
        LiveStatus s;
        // The room has no seats, so player 40 can be found only through hostProfileId.
        Room hosted = room(1, "r", {});
        hosted.hostProfileId = 40;
        s.communities << community({hosted}, {game(5, kNow, seats(2, 1))});
        if (!pollError.isEmpty()) s.pollError = pollError;
        QCOMPARE(SubscriptionAlertPolicy::playerIsBusy(s, local), busy);
    }

    void gameStarts() {
        AlertState s;
        const QList<CommunityLive> live{
            community({}, {game(1, kNow - 61 * kMin), game(2, kNow - 5 * kMin), game(3, 0)})};
        GameCheck c = detectNewGames(s, live, ctx());
        // Game 1 began 61 minutes ago, so it is marked as seen but not recorded. Game 2, five
        // minutes old, and game 3, whose start is 0, are recorded.
        QCOMPARE(c.recorded, 2);
        QVERIFY(c.changed);
        QVERIFY(s.seenGameKeys.contains("cn::m1::" + QString::number(kNow - 61 * kMin)));
        // The key keeps the start of 0 but the stored time is the poll's. Stored as 0, the entry
        // would count as older than two hours and be dropped, and the game would look new again.
        QCOMPARE(s.seenGameKeys.value("cn::m3::0"), kNow);
        QCOMPARE(s.alerts.first().roomName, QStringLiteral("对局3"));  // the last recorded is newest

        // Next poll: nothing new; an entry older than 2 h is dropped.
        s.seenGameKeys.insert("cn::gone::1", kNow - 121 * kMin);
        c = detectNewGames(s, live, ctx(kNow + 6000));
        QCOMPARE(c.recorded, 0);
        // Dropping an expired entry does not count as a change; only newly seen games do.
        QVERIFY(!c.changed);
        QVERIFY(!s.seenGameKeys.contains("cn::gone::1"));

        // Two at once: two entries, one announcement for the newest.
        const Announcement a = planGameStart(s, ctx(), DispatchSettings{});
        QCOMPARE(a.logLine, QStringLiteral("触发开局提醒：中文社区 · 对局3（声音=true 通知=true 音效=滴声）"));
        QCOMPARE(a.sound, AlertSound::Alert);
        QCOMPARE(a.notifications.size(), 1);
        QCOMPARE(a.notifications[0].title, QStringLiteral("🔔 中文社区 开打了！"));
        QCOMPARE(a.notifications[0].body, QStringLiteral("玩家：p1、p2"));
        // The alerts are still in the state, but a busy player gets no announcement at all.
        QVERIFY(planGameStart(s, ctx(kNow, {}, 0, true), DispatchSettings{}).isEmpty());
    }

    void gameStartsNeverWithWatchNamesOrWhileBusy() {
        for (const AlertContext& c : {ctx(kNow, "p1"), ctx(kNow, {}, 0, true)}) {
            AlertState s;
            const GameCheck g = detectNewGames(s, {community({}, {game(1, kNow)})}, c);
            QCOMPARE(g.recorded, 0);
            // The game is marked as seen although nothing was recorded, so it does not raise a
            // late alert once the filter is cleared or the player is free.
            QVERIFY(g.changed);
            QCOMPARE(s.seenGameKeys.size(), 1);
        }
    }

    void manyPlayersAreCut() {
        QStringList players;
        for (int i = 1; i <= 10; ++i) players << QStringLiteral("n%1").arg(i);
        // Eight names are shown, and the number after them is the whole list of 10, not the 2 left
        // out.
        QCOMPARE(playerNames(players), QStringLiteral("n1、n2、n3、n4、n5、n6、n7、n8 等10人"));
    }

    // One room through its life, poll by poll: each row is the room's seats at that poll and the
    // label raised (empty: none).
    void recruitingSteps_data() {
        QTest::addColumn<QString>("watch");
        QTest::addColumn<double>("minAvg");
        QTest::addColumn<QList<QList<int>>>("polls");  // seat ids per poll
        QTest::addColumn<QStringList>("raised");
        // The room is raised once when it first appears. Growing from 2 to 4 seats raises nothing,
        // because joins are reported only under a filter.
        QTest::newRow("no filter: new room, then growth is silent")
            << "" << 0.0 << QList<QList<int>>{{1, 2}, {1, 2, 3, 4}, {1, 2}} << QStringList{kNewRoomLabel, "", ""};
        // Scores of 6.0 meet the minimum of 5.0. Two newcomers make 4 seats; then 5 takes the
        // place of 4, and one newcomer is reported though the count stays at 4. A seat that only
        // empties raises nothing.
        QTest::newRow("filter: growth and a swap")
            << "" << 5.0 << QList<QList<int>>{{1, 2}, {1, 2, 3, 4}, {1, 2, 3, 5}, {1, 2, 3}}
            << QStringList{kNewRoomLabel, joinLabel(2, 4, 8), joinLabel(1, 4, 8), ""};
        // Without p3 even a new room is silent. His arrival raises the watch label, and the next
        // newcomer only the join label, as the match is already stored. When he leaves the match
        // is forgotten, so his return raises it again.
        QTest::newRow("watched player: once, again after leaving")
            << "p3" << 0.0 << QList<QList<int>>{{1, 2}, {1, 2, 3}, {1, 2, 3, 4}, {1, 2}, {1, 2, 3}}
            << QStringList{"", kWatchLabel, joinLabel(1, 4, 8), "", kWatchLabel};
    }
    void recruitingSteps() {
        QFETCH(QString, watch);
        QFETCH(double, minAvg);
        QFETCH(QList<QList<int>>, polls);
        QFETCH(QStringList, raised);
        // One state is carried through all polls of a row, since each label depends on what the
        // poll before it stored.
        AlertState s;
        scoreAll(s, 6.0);
        qint64 t = kNow;
        for (qsizetype i = 0; i < polls.size(); ++i) {
            QList<RoomPlayer> players;
            for (int id : polls[i]) players << seat(id, QStringLiteral("p%1").arg(id));
            const RoomCheck c = checkRecruitingRooms(s, {community({room(7, "开黑", players)})}, ctx(t, watch, minAvg));
            QCOMPARE(labels(c.batch), raised[i].isEmpty() ? QStringList{} : QStringList{raised[i]});
            // Six seconds between polls stays far below the three minutes after which an absent
            // room is forgotten.
            t += 6000;
        }
    }

    void filteredNewRoomIsLogged() {
        AlertState s;
        // The state holds no scores, so seats 30 and 31 cannot meet the minimum.
        const RoomCheck c = checkRecruitingRooms(s, {community({room(7, "开黑", seats(2, 30))})}, ctx(kNow, {}, 5.0));
        QVERIFY(c.batch.isEmpty());
        QCOMPARE(c.infoLines, QStringList{QStringLiteral("新房间未命中指定玩家，跳过提醒：开黑")});
        // The room is stored although it was not raised; the next poll compares its seats with
        // these instead of taking it for new.
        QCOMPARE(s.recruitingRoomPlayers.size(), 1);
    }

    void mutedRoomRaisesNothing() {
        AlertState s;
        // The mute is keyed by community and room description, not by room id, so it also covers a
        // room opened under the same description with another id.
        s.dismissedRooms.insert(dismissKey("cn", "开黑"));
        const RoomCheck c =
            checkRecruitingRooms(s, {community({room(7, "开黑", seats(3))})}, ctx(kNow, QStringLiteral("p1")));
        QVERIFY(c.batch.isEmpty());
        // p1 sits in this room, so it would have matched. A muted room is passed over before
        // anything is stored, neither its seats nor the match.
        QVERIFY(s.recruitingRoomPlayers.isEmpty());
        QVERIFY(s.recruitingWatchMatches.isEmpty());
    }

    void roomsAreForgottenAfterThreeMinutes() {
        AlertState s;
        scoreAll(s, 6.0);
        const auto poll = [&](qint64 at, QList<Room> rooms) {
            return labels(checkRecruitingRooms(s, {community(std::move(rooms))}, ctx(at, {}, 5.0)).batch);
        };
        QCOMPARE(poll(kNow, {room(7, "开黑", seats(2))}), QStringList{kNewRoomLabel});
        QCOMPARE(poll(kNow + 2 * kMin, {}), QStringList{});
        // Back within 3 minutes: still known, compared with its old count.
        QCOMPARE(poll(kNow + 2 * kMin + 1000, {room(7, "开黑", seats(3))}), QStringList{joinLabel(1, 3, 8)});
        // The room was last seen one second after the two-minute mark, so almost four minutes have
        // passed and it is forgotten. It then returns as a new room, even with the same seats.
        QCOMPARE(poll(kNow + 6 * kMin, {}), QStringList{});
        QVERIFY(s.recruitingRoomPlayers.isEmpty());
        // The stored members have to go together with the seat counts, or the returning room would
        // be compared with people from its earlier life.
        QVERIFY(s.roomMembers.isEmpty());
        QCOMPARE(poll(kNow + 6 * kMin + 1000, {room(7, "开黑", seats(3))}), QStringList{kNewRoomLabel});
    }

    void aBatchIsAnnouncedOnce() {
        AlertState s;
        QList<Room> rooms;
        // Seat ids start at 10 * i + 1, giving 1 and 2, 11 and 12 and so on, so no player sits in
        // two rooms.
        for (int i = 0; i < 5; ++i) rooms << room(i + 1, QStringLiteral("房%1").arg(i), seats(2, 10 * i + 1));
        const RoomCheck c = checkRecruitingRooms(s, {community(rooms)}, ctx());
        QCOMPARE(c.batch.size(), 5);
        QCOMPARE(s.alerts.size(), 5);
        QCOMPARE(s.alerts.first().roomName, QStringLiteral("房4"));  // the last created first
        const Announcement a = planRecruitingAlerts(c.batch, s, ctx(), DispatchSettings{});
        QCOMPARE(a.logLine, QStringLiteral("触发招募提醒 ×5（🆕 新房间招募 · 声音=true 通知=true）"));
        QCOMPARE(a.sound, AlertSound::Recruiting);
        // Five events give three notifications at most; the log line still carries the full count.
        QCOMPARE(a.notifications.size(), 3);
        QCOMPARE(a.notifications[0].kind, NotificationRequest::Kind::ShowRecruiting);
        QCOMPARE(a.notifications[0].title, QStringLiteral("🔔 中文社区 🆕 新房间招募"));
        // The batch keeps the order of the poll, so the first notification is for 房0, while the
        // alert list in the state starts with 房4.
        QCOMPARE(a.notifications[0].body, QStringLiteral("房0：p1、p2"));

        // The list keeps the newest 50.
        for (int i = 0; i < 60; ++i) recordAlert(s, AlertEvent{"c", QString::number(i), {}, i, {}});
        // 65 entries have been recorded by now, five rooms and these sixty. The ones left are 59
        // down to 10.
        QCOMPARE(s.alerts.size(), 50);
        QCOMPARE(s.alerts.first().roomName, QStringLiteral("59"));
    }

    void watchedVoiceWinsAndSilencesTheRest() {
        AlertState s;
        const AlertEvent watched{"社区", "甲房", {"p1"}, kNow, kWatchLabel};
        const AlertEvent fresh{"社区", "乙房", {}, kNow, kNewRoomLabel};
        const AlertEvent joined{"社区", "丙房", {"p2"}, kNow, joinLabel(1, 3, 8)};
        // The watched event stands second on purpose: the sound follows the label and not the
        // position in the batch.
        Announcement a = planRecruitingAlerts({fresh, watched, joined}, s, ctx(), DispatchSettings{});
        QCOMPARE(a.sound, AlertSound::SubscribedRecruiting);
        // The plan only returns the end of the mute. The caller has to store it in the state, as
        // happens below, before later plans can respect it.
        QCOMPARE(a.muteSoundsUntil, std::optional<qint64>(kNow + 3000));
        QCOMPARE(a.notifications.size(), 3);
        QCOMPARE(a.notifications[1].title, QStringLiteral("🔔 您订阅的人正在招募队友"));
        QVERIFY(a.notifications[1].subscribedRecruiting);
        QCOMPARE(a.notifications[1].kind, NotificationRequest::Kind::Show);
        QCOMPARE(a.notifications[2].title, QStringLiteral("🔔 社区 ") + joinLabel(1, 3, 8));
        QCOMPARE(a.notifications[2].body, QStringLiteral("丙房：p2"));
        QCOMPARE(a.notifications[1].body, QStringLiteral("甲房：p1"));
        // Without player names the body is the room name alone, with no colon after it.
        QCOMPARE(a.notifications[0].body, QStringLiteral("乙房"));

        // Within the 3 seconds no sound of any kind starts; notifications still go out.
        s.soundMutedUntil = *a.muteSoundsUntil;
        // planGameStart announces the newest alert in the state, so there must be one before it is
        // called.
        recordAlert(s, AlertEvent{"社区", "对局", {}, kNow, {}});
        QCOMPARE(planGameStart(s, ctx(kNow + 2999), DispatchSettings{}).sound, AlertSound::None);
        QCOMPARE(planRecruitingAlerts({joined}, s, ctx(kNow + 2000), DispatchSettings{}).sound, AlertSound::None);
        // The end of the mute is exclusive: at 2999 ms there is no sound, at 3000 ms there is one
        // again.
        QCOMPARE(planGameStart(s, ctx(kNow + 3000), DispatchSettings{}).sound, AlertSound::Alert);
        QCOMPARE(planRecruitingAlerts({joined}, s, ctx(kNow + 3000), DispatchSettings{}).sound, AlertSound::Alert);

        // Settings off: nothing but the log line.
        a = planRecruitingAlerts({watched}, AlertState{}, ctx(), DispatchSettings{false, false, false});
        QCOMPARE(a.sound, AlertSound::None);
        // A watched event normally asks for a mute, but with sounds off there is nothing to
        // protect, so none is requested.
        QVERIFY(!a.vibrate && a.notifications.isEmpty() && !a.muteSoundsUntil);
        QVERIFY(a.logLine.contains(QStringLiteral("声音=false 通知=false")));
    }

    void tournaments() {
        LiveMatch m;
        m.tournamentId = 11;
        m.tournamentName = QStringLiteral("天梯杯 %2");  // a server text with a placeholder stays as it is
        m.round = 3;
        m.kind = QStringLiteral("group");
        m.venueName = QStringLiteral("决赛房");
        m.present = 7;
        m.total = 8;
        m.sideANo = 1;
        m.sideBNo = 3;
        m.sideANames = {"p1", "p2"};
        m.sideBNames = {"p3"};
        const QList<CommunityLive> live{community({})};

        AlertState s;
        MatchCheck c = checkLiveMatches(s, {m}, live, ctx(), false);
        // With false as the last argument the match is not even marked as seen, so the next call
        // on the same state can still announce it.
        QVERIFY(c.announce.isEmpty() && !c.save && s.seenLiveMatchKeys.isEmpty());
        // An unset value does not hold matches back; only an explicit false does.
        c = checkLiveMatches(s, {m}, live, ctx(), std::nullopt);
        QCOMPARE(c.announce.size(), 1);
        QVERIFY(c.save);
        // The key holds the tournament id, the round, the two sides and the kind, so a match whose
        // kind changes counts as a new one.
        QVERIFY(s.seenLiveMatchKeys.contains(QStringLiteral("11::3::1号队 vs 3号队::group")));
        QVERIFY(checkLiveMatches(s, {m}, live, ctx(), true).announce.isEmpty());
        const Announcement a = planLiveMatch(m, s, ctx(), DispatchSettings{});
        QCOMPARE(a.notifications[0].title, QStringLiteral("⚔️ 赛事开赛 1号队 vs 3号队"));
        QCOMPARE(a.notifications[0].body, QStringLiteral("天梯杯 %2 第3轮 · 集结中 · 7/8人 · 房间 决赛房"));
        QCOMPARE(a.sound, AlertSound::Alert);

        // Marked but not announced: watched names, busy, and with a minimum a match not playing
        // or whose players fall short.
        for (const AlertContext& quiet : {ctx(kNow, "p1"), ctx(kNow, {}, 0, true), ctx(kNow, {}, 5.0)}) {
            AlertState q;
            scoreAll(q, 6.0);
            QVERIFY(checkLiveMatches(q, {m}, live, quiet, true).announce.isEmpty());
            QCOMPARE(q.seenLiveMatchKeys.size(), 1);
        }
        // With a minimum average only a match that is being played is announced. The players score
        // 6.0 in the first state and 4.0 in the second, on either side of 5.0.
        m.kind = QStringLiteral("playing");
        AlertState strong;
        scoreAll(strong, 6.0);
        QCOMPARE(checkLiveMatches(strong, {m}, live, ctx(kNow, {}, 5.0), true).announce.size(), 1);
        AlertState weak;
        scoreAll(weak, 4.0);
        QVERIFY(checkLiveMatches(weak, {m}, live, ctx(kNow, {}, 5.0), true).announce.isEmpty());
    }

    void primingMarksWhatIsThere() {
        AlertState s;
        scoreAll(s, 6.0);
        const CommunityLive c = community({room(1, "甲", seats(2)), room(2, "乙", {})}, {game(9, 0)});
        // Priming fills the state without returning anything to announce, so what was already
        // there when a community is first seen stays quiet.
        primeCommunity(s, c, ctx(kNow, "p1"));
        QCOMPARE(s.seenGameKeys.value("cn::m9::0"), kNow);
        // Only the room with seats is stored; the empty one leaves no entry.
        QCOMPARE(s.recruitingRoomPlayers.keys(), QList<QString>{roomKey("cn", c.rooms[0])});
        QVERIFY(s.recruitingWatchMatches.contains(roomKey("cn", c.rooms[0])));
        QVERIFY(detectNewGames(s, {c}, ctx(kNow, "p1")).recorded == 0);
        // The room and its match with p1 are both stored, so the first real poll finds nothing
        // new.
        QVERIFY(checkRecruitingRooms(s, {c}, ctx(kNow, "p1")).batch.isEmpty());
    }

    void keys() {
        ActiveGame g = game(5, 1234);
        // Without a match id the key falls back to the game's own id, here 5.
        g.matchId.reset();
        QCOMPARE(gameKey("cn", g), QStringLiteral("cn::5::1234"));
        // Seats with an id are kept by id, sorted and without repeats, and their aliases are
        // ignored. Only the guests are kept by name, so "a", "c" and "d" do not appear.
        const RoomMembers members = memberKeys({seat(3, "a"), seat(0, "b"), seat(3, "c"), seat(0, "b"), seat(1, "d")});
        QCOMPARE(members.ids, (QVarLengthArray<qint64, 8>{1, 3}));
        QCOMPARE(members.names, QStringList{"b"});
        // Id 2 and guest "e" are new. Id 3 is known although its alias has changed, and guest "b"
        // was there before.
        QCOMPARE(memberKeys({seat(0, "b"), seat(2, "x"), seat(3, "y"), seat(0, "e")}).newcomersSince(members), 2);
        QCOMPARE(stableTextHash(QStringLiteral("房间")), stableTextHash(QStringLiteral("房间")));
        // A notification id is |value| mod 100000 for every value, the most negative included.
        QCOMPARE(notificationId(std::numeric_limits<qint64>::min()), 75808);
        QCOMPARE(notificationId(std::numeric_limits<qint64>::max()), 75807);
        QCOMPARE(notificationId(-123456), 23456);
    }
};

QTEST_GUILESS_MAIN(TestAlertRules)
#include "tst_alert_rules.moc"
