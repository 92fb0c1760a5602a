// The development server's fixture data read through the real catalogue: every call gets an
// answer the app can use, the cookie session gates the administrative calls, and writes stick.
#include <QtTest>

#include "json/json_readers.h"
#include "catalogue_fixture.h"
#include "dev_fixtures.h"

namespace {

struct DevFixture : CatalogueFixture {
    DevFixtures dev{server};
    DevFixture() { client.setCommunity(QStringLiteral("skarn-cn")); }
};

}  // namespace

class TestDevServer : public QObject {
    Q_OBJECT

private slots:
    void communitiesAndPlayers() {
        DevFixture f;
        const QList<Community> communities = awaitTask(f.apis.communities());
        QCOMPARE(communities.size(), 3);
        QCOMPARE(communities[0].shownName(), QStringLiteral("斯卡恩中文社区"));
        QCOMPARE(communities[0].defaultSortMode, QStringLiteral("score"));
        QCOMPARE(communities[1].defaultGroupMode, QStringLiteral("dynamic"));
        QCOMPARE(communities[2].shownName(), QStringLiteral("EU Legion"));
        for (const Community& c : communities) QVERIFY(c.roomName && !c.slug.isEmpty());

        const QList<Player> players = awaitTask(f.apis.players());
        QCOMPARE(players.size(), 30);
        int withFx = 0, marked = 0, latin = 0;
        for (const Player& p : players) {
            QVERIFY(p.score >= 1 && p.score <= 10);
            QVERIFY(p.profileId);
            withFx += p.fx.has_value();
            marked += p.effectiveMarkColor().has_value();
            latin += p.name.at(0).isLetter() && p.name.at(0).unicode() < 128;
        }
        QVERIFY(withFx >= 4);
        QCOMPARE(marked, 2);  // a third mark has expired
        QVERIFY(latin >= 8 && latin <= 22);
        QCOMPARE(awaitTask(f.apis.players({QStringLiteral("eu-legion")})).size(), 8);
    }

    void lobbyForGrouping() {
        DevFixture f;
        const RoomSearch found = awaitTask(f.apis.roomsSimple(QStringLiteral("天梯开黑")));
        QCOMPARE(found.rooms.size(), 2);
        QCOMPARE(found.rooms[0].players.size(), 8);
        QCOMPARE(found.rooms[1].players.size(), 6);
        QCOMPARE(found.rooms[1].maxPlayers, 8);
        QList<qint64> ids;
        for (const RoomPlayer& p : found.rooms[0].players) ids << *p.profileId;
        QCOMPARE(found.avatars.size(), 14);

        // The seats are the community's players, so every one has a score.
        const QList<Player> players = awaitTask(f.apis.players({.forceRefresh = true}));
        for (qint64 id : ids)
            QVERIFY(std::any_of(players.begin(), players.end(), [id](const Player& p) { return p.profileId == id; }));
        // Some of them also play in "dawn" and bring a score from there.
        const QJsonObject refs = awaitTask(f.apis.crossCommunityRefs(ids));
        QCOMPARE(refs.size(), 2);
        for (const QJsonValue& ref : refs) QVERIFY(ref.toObject().value("highest").isDouble());

        const QList<SimpleRoom> lobby = awaitTask(f.apis.roomsAll());
        QCOMPARE(lobby.size(), 5);
        QCOMPARE(lobby[0].players[0].alias, QStringLiteral("Wind.Son"));
        QCOMPARE(lobby[1].playerCount, 6);
        QCOMPARE(lobby[4].players.last().alias, QStringLiteral("玩家9999999"));
    }

    void winratesAndBanner() {
        DevFixture f;
        const QList<QJsonObject> rows = awaitTask(f.apis.communityWinrate(1, {.forceRefresh = true}));
        QCOMPARE(rows.size(), 30);
        for (const QJsonObject& r : rows) {
            QVERIFY(J::i(r, "wins").value_or(0) > 0 && J::i(r, "losses").value_or(0) > 0);
            QVERIFY(J::d(r, "winrate").has_value() && J::i(r, "profileId").has_value());
        }
        QCOMPARE(awaitTask(f.apis.communityWinrate(2)).size(), 12);

        const auto banner = awaitTask(f.apis.groupBanner(QStringLiteral("skarn-cn")));
        QVERIFY(banner && banner->value("content").toString().contains(QStringLiteral("天梯杯")));
        QCOMPARE(awaitTask(f.apis.groupBanner(QStringLiteral("eu-legion"))), std::nullopt);
    }

    void liveStatusAndTournaments() {
        DevFixture f;
        f.dev.setClock([] { return qint64(1'717'000'000'000); });
        const LiveStatus live = awaitTask(f.apis.liveStatus());
        QCOMPARE(live.updatedAt, 1'717'000'000'000);
        QCOMPARE(live.communities.size(), 3);
        const CommunityLive& cn = live.communities[0];
        QCOMPARE(cn.communitySlug, QStringLiteral("skarn-cn"));
        QCOMPARE(cn.rooms.size(), 2);
        QCOMPARE(cn.rooms[0].playerCount, 8);
        QCOMPARE(cn.games.size(), 2);
        QCOMPARE(cn.games[0].startedAt, 1'717'000'000'000 - 23 * 60'000);
        QCOMPARE(cn.games[0].players.size(), 8);

        const QList<LiveMatch> matches = awaitTask(f.apis.tournaments().liveMatches());
        QCOMPARE(matches.size(), 1);
        QCOMPARE(matches[0].title(), QStringLiteral("1号队 vs 3号队"));
        const QList<TournamentSummary> list = awaitTask(f.apis.tournaments().tournamentList());
        QCOMPARE(list.size(), 5);
        const TournamentDetail detail = awaitTask(f.apis.tournaments().tournamentDetail(11));
        QCOMPARE(detail.tournament.name, QStringLiteral("天梯杯 第三季"));
        QCOMPARE(detail.standings->teams.size(), 4);
        QCOMPARE(detail.groups.size(), 6);
        QCOMPARE(detail.groups[0].teamNoB(), 4);
        QCOMPARE(awaitTask(f.apis.tournaments().tournamentDetail(12)).standings, std::nullopt);
        QCOMPARE(apiErrorOf(f.apis.tournaments().tournamentDetail(99)), std::optional<QString>("赛事不存在"));
    }

    void cookieSession() {
        DevFixture f;
        QVERIFY(!awaitTask(f.apis.checkAuth()).loggedIn);
        QCOMPARE(apiErrorOf(f.apis.adminSettings()), std::optional<QString>("请先登录"));
        QCOMPARE(apiErrorOf(f.apis.superLogin("admin", "wrong")), std::optional<QString>("用户名或密码错误"));

        const AuthState super = awaitTask(f.apis.superLogin("admin", "admin"));
        QVERIFY(super.loggedIn && super.isSuperAdmin());
        QCOMPARE(super.username, std::optional<QString>("admin"));
        QVERIFY(!awaitTask(f.apis.adminSettings()).isEmpty());
        awaitTask(f.apis.logout());
        QVERIFY(!awaitTask(f.apis.checkAuth()).loggedIn);

        QCOMPARE(apiErrorOf(f.apis.communityLogin("cn_admin", "admin", "dawn")),
                 std::optional<QString>("该账号不是此社区的管理员"));
        const AuthState mod = awaitTask(f.apis.communityLogin("cn_admin", "admin", "skarn-cn"));
        QVERIFY(mod.loggedIn && !mod.isSuperAdmin());
        QCOMPARE(mod.communityName, std::optional<QString>("斯卡恩中文社区"));
    }

    void administration() {
        DevFixture f;
        awaitTask(f.apis.superLogin("admin", "admin"));

        awaitTask(f.apis.setAdminAnnouncement(QStringLiteral("今晚八点开战")));
        QCOMPARE(awaitTask(f.apis.adminAnnouncement()), QStringLiteral("今晚八点开战"));
        QCOMPARE(awaitTask(f.apis.scoreSubmissions("pending")).size(), 3);
        awaitTask(f.apis.approveSubmission(1));
        awaitTask(f.apis.rejectSubmission(2, QStringLiteral("信息不全")));
        QCOMPARE(awaitTask(f.apis.scoreSubmissions("pending")).size(), 1);
        QCOMPARE(apiErrorOf(f.apis.approveSubmission(1)), std::optional<QString>("该申请已处理"));

        const Player marked = awaitTask(f.apis.markPlayer(105, "purple", QStringLiteral("常迟到")));
        QCOMPARE(marked.markColor, std::optional<QString>("purple"));
        QCOMPARE(marked.note, std::optional<QString>("常迟到"));
        const Player rated = awaitTask(f.apis.updatePlayerRating(105, 6.5));
        QCOMPARE(rated.score, 6.5);
        QCOMPARE(apiErrorOf(f.apis.updatePlayerRating(105, 12)), std::optional<QString>("分数必须在 0 到 10 之间"));
        const QList<QJsonObject> history = awaitTask(f.apis.scoreHistory(10, 105));
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0].value("newScore").toDouble(), 6.5);

        const Player added = awaitTask(f.apis.addPlayer(0, QStringLiteral("新人甲"), 4.5));
        QCOMPARE(added.name, QStringLiteral("新人甲"));
        QCOMPARE(awaitTask(f.apis.players()).size(), 31);
        awaitTask(f.apis.setLinkedAccounts(added.id, {7, 8}));
        awaitTask(f.apis.deletePlayer(added.id));
        QCOMPARE(awaitTask(f.apis.players()).size(), 30);
        QCOMPARE(apiErrorOf(f.apis.deletePlayer(added.id)), std::optional<QString>("玩家不存在"));

        const QJsonArray adjustments{QJsonObject{{"id", 101}, {"delta", -0.5}}};
        QCOMPARE(awaitTask(f.apis.batchAdjustScores(adjustments)).size(), 1);
        QCOMPARE(awaitTask(f.apis.reportSummary()).size(), 4);
        awaitTask(f.apis.applyReportScore(106));
        QCOMPARE(awaitTask(f.apis.voiceUsageStats("skarn-cn")).size(), 3);
        QVERIFY(awaitTask(f.apis.autoWinrateProgress()).contains("processed"));
        awaitTask(f.apis.resetAutoWinrateProgress());
        awaitTask(f.apis.setAdminSettings(QJsonObject{{"allowScoreSubmit", false}}));
        QCOMPARE(awaitTask(f.apis.adminSettings()).value("allowScoreSubmit").toBool(true), false);
    }

    void replays() {
        DevFixture f;
        QCOMPARE(awaitTask(f.apis.replayMatches(2000101)).size(), 45);
        QCOMPARE(awaitTask(f.apis.replayHistory()).size(), 2);
        QVERIFY(awaitTask(f.apis.replayAnalysis("70001")).value("analysis").isObject());
        const QString job = awaitTask(f.apis.downloadFromUrl("70009", 2000101));
        ReplayProgress p;
        for (int i = 0; i < 10 && !p.isDone(); ++i) {
            p = awaitTask(f.apis.replayProgress(job));
            QVERIFY(!p.isError());
        }
        QVERIFY(p.isDone());
        QVERIFY(awaitTask(f.apis.replayProgress("unknown")).isError());

        const QString path = f.dir.path() + QStringLiteral("/game.skarn2record");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("replay");
        file.close();
        QVERIFY(awaitTask(f.apis.uploadReplay(path)).startsWith(QStringLiteral("up-")));
        QVERIFY(!awaitTask(f.apis.searchProfiles(QStringLiteral("风"))).isEmpty());
    }

    void ladderAndAnalytics() {
        DevFixture f;
        const qint64 me = 2000101;
        QVERIFY(awaitTask(f.apis.leaderboardPlayer(me)).contains("ratings"));
        QCOMPARE(awaitTask(f.apis.leaderboardMatchHistory(me)).size(), 20);
        QVERIFY(!awaitTask(f.apis.leaderboardAchievements(me)).isEmpty());
        const QList<LeaderboardPlayer> ladder = awaitTask(f.apis.communityPlayers());
        QCOMPARE(ladder.size(), 30);
        QVERIFY(
            std::any_of(ladder.begin(), ladder.end(), [](const LeaderboardPlayer& p) { return p.hasOfficialData; }));
        QVERIFY(
            std::any_of(ladder.begin(), ladder.end(), [](const LeaderboardPlayer& p) { return !p.hasOfficialData; }));

        const QList<MatchHistoryItem> recent = awaitTask(f.apis.companionStyleMatches(me, 30, true));
        QCOMPARE(recent.size(), 40);
        QVERIFY(*recent[0].started > *recent[1].started && *recent[0].finished > *recent[0].started);
        QCOMPARE(recent[0].teams.size(), 2);
        QCOMPARE(recent[0].teams[0].players.size(), 4);
        QCOMPARE(awaitTask(f.apis.playerAnalyticsMatches(me, 5)).size(), 100);
        QVERIFY(awaitTask(f.apis.headToHead(me, 2000108)).contains("together"));

        QVERIFY(!awaitTask(f.apis.searchProfile(QStringLiteral("小张"))).isEmpty());
        QVERIFY(awaitTask(f.apis.checkScoreSubmit(5550001, 1)).value("canSubmit").toBool());
        QVERIFY(!awaitTask(f.apis.checkScoreSubmit(me, 1)).value("canSubmit").toBool(true));
        QVERIFY(awaitTask(f.apis.voiceRoomEnsure("skarn-cn")).contains("roomKey"));
    }
};

QTEST_GUILESS_MAIN(TestDevServer)
#include "tst_dev_server.moc"
