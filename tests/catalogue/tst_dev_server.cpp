// The development server's fixture data read through the real catalogue: every call gets an
// answer the app can use, the cookie session gates the administrative calls, and writes stick.
#include <QtTest>

#include <QSet>

#include "catalogue_fixture.h"
#include "dev_fixtures.h"
#include "helpers/grouping_room.h"
#include "helpers/grouping_scores.h"
#include "helpers/minimap_data.h"
#include "json/json_readers.h"
#include "services/analytics_compute.h"

namespace {

// The base class is built before the members, so its server exists when dev attaches to it, and
// dev is destroyed before that server. Selecting skarn-cn here gives calls without an explicit
// community, such as players(), a defined target. A test that needs another community passes its
// slug or calls setCommunity again.
struct DevFixture : CatalogueFixture {
    DevFixtures dev{server};
    DevFixture() { client.setCommunity(QStringLiteral("skarn-cn")); }
};

// The seats of one room count from 1 and are each taken once; no player in `seen` sits again.
void checkSeats(const QString& room, const QList<RoomPlayer>& seats, QSet<qint64>& seen) {
    QSet<qint64> taken;
    for (const RoomPlayer& p : seats) {
        QVERIFY2(p.slot >= 1, qPrintable(room));
        QVERIFY2(!taken.contains(p.slot), qPrintable(room));
        taken.insert(p.slot);
        // A seat without a profile still uses up its slot number, but there is no identity to look
        // for in other rooms.
        if (!p.profileId) continue;
        QVERIFY2(!seen.contains(*p.profileId), qPrintable(room + u' ' + QString::number(*p.profileId)));
        seen.insert(*p.profileId);
    }
}

// Turns a minutes and seconds text into seconds: "12:34" gives 12 * 60 + 34 = 754. Text that does
// not split into exactly two parts gives -1, so both an empty string and "1:02:03" do. A part that
// is not a number counts as 0.
qint64 clockSeconds(const QString& text) {
    const QStringList parts = text.split(u':');
    return parts.size() == 2 ? parts[0].toLongLong() * 60 + parts[1].toLongLong() : -1;
}

}  // namespace

// Qt Test runs each private slot as a test function of its own. Each builds its own DevFixture, so
// logins, writes and clock changes do not carry over and the slots do not depend on their order.
// The earlier slots pin fixed counts and values of the fixture data; the later ones compare what
// different calls say about the same player, game or tournament. Changing the fixture data usually
// means updating the former, while the latter state rules the data must keep.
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
        // The three counters check that the sample has variety: players with effects, with marks
        // still in force, and with names in both scripts.
        int withFx = 0, marked = 0, latin = 0;
        for (const Player& p : players) {
            QVERIFY(p.score >= 1 && p.score <= 10);
            QVERIFY(p.profileId);
            withFx += p.fx.has_value();
            marked += p.effectiveMarkColor().has_value();
            // Counts names that begin with an ASCII letter. With 30 players, the range 8 to 22
            // below leaves at least 8 names of each sort. The name must not be empty, since at(0)
            // reads its first character.
            latin += p.name.at(0).isLetter() && p.name.at(0).unicode() < 128;
        }
        QVERIFY(withFx >= 4);
        QCOMPARE(marked, 2);  // a third mark has expired
        QVERIFY(latin >= 8 && latin <= 22);
        // The slug given here takes the place of the client's selected community, so the answer is
        // the 8 players of eu-legion and not the 30 of skarn-cn.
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
        // One avatar for each seat of both rooms: 8 + 6 = 14.
        QCOMPARE(found.avatars.size(), 14);

        // The seats are the community's players, so every one has a score.
        const QList<Player> players = awaitTask(f.apis.players({.forceRefresh = true}));
        // Both sides are compared as an optional against a number, so a player without a profile
        // matches no id.
        for (qint64 id : ids)
            QVERIFY(std::any_of(players.begin(), players.end(), [id](const Player& p) { return p.profileId == id; }));
        // Some of them also play in "dawn" and bring a score from there.
        const QJsonObject refs = awaitTask(f.apis.crossCommunityRefs(ids));
        // Just two of the eight seated players have an entry; the others are left out of the
        // object and not returned with an empty score.
        QCOMPARE(refs.size(), 2);
        for (const QJsonValue& ref : refs) QVERIFY(ref.toObject().value("highest").isDouble());

        // The whole lobby has 5 rooms, while the search by name above found 2 of them.
        const QList<SimpleRoom> lobby = awaitTask(f.apis.roomsAll());
        QCOMPARE(lobby.size(), 5);
        QCOMPARE(lobby[0].players[0].alias, QStringLiteral("风之子"));
        QCOMPARE(lobby[1].playerCount, 6);
        QCOMPARE(lobby[4].players.last().alias, QStringLiteral("玩家9999999"));
    }

    void winratesAndBanner() {
        DevFixture f;
        const QList<QJsonObject> rows = awaitTask(f.apis.communityWinrate(1, {.forceRefresh = true}));
        QCOMPARE(rows.size(), 30);
        for (const QJsonObject& r : rows) {
            // A missing count is read as 0 and so fails the check in the same way as a real zero.
            QVERIFY(J::i(r, "wins").value_or(0) > 0 && J::i(r, "losses").value_or(0) > 0);
            QVERIFY(J::d(r, "winrate").has_value() && J::i(r, "profileId").has_value());
        }
        QCOMPARE(awaitTask(f.apis.communityWinrate(2)).size(), 12);

        const auto banner = awaitTask(f.apis.groupBanner(QStringLiteral("skarn-cn")));
        QVERIFY(banner && banner->value("content").toString().contains(QStringLiteral("天梯杯")));
        // A community without a banner answers with no value, which is different from a banner
        // with empty content.
        QCOMPARE(awaitTask(f.apis.groupBanner(QStringLiteral("eu-legion"))), std::nullopt);
    }

    void liveStatusAndTournaments() {
        DevFixture f;
        // A fixed clock makes times that depend on the server's now comparable exactly instead of
        // within a tolerance.
        f.dev.setClock([] { return qint64(1'717'000'000'000); });
        const LiveStatus live = awaitTask(f.apis.liveStatus());
        QCOMPARE(live.updatedAt, 1'717'000'000'000);
        QCOMPARE(live.communities.size(), 3);
        const CommunityLive& cn = live.communities[0];
        QCOMPARE(cn.communitySlug, QStringLiteral("skarn-cn"));
        QCOMPARE(cn.rooms.size(), 2);
        QCOMPARE(cn.rooms[0].playerCount, 8);
        QCOMPARE(cn.games.size(), 2);
        // The game began 23 minutes before the server's now. In milliseconds that is 23 * 60'000 =
        // 1'380'000, so the expected start is 1'716'998'620'000.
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
        // A tournament may have no standings yet. The field is then empty, so code that reads it
        // has to test it first, as tournamentsAgreeWithTheirDetails does.
        QCOMPARE(awaitTask(f.apis.tournaments().tournamentDetail(12)).standings, std::nullopt);
        QCOMPARE(apiErrorOf(f.apis.tournaments().tournamentDetail(99)), std::optional<QString>("赛事不存在"));
    }

    // The calls share one client, so the session cookie a login sets decides how the following
    // calls are answered. The order matters: the refusal of adminSettings is tested before the
    // first successful login, and the logout comes before the community login so that the two
    // kinds of account are seen separately.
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

        // The same name and password succeed two lines further on with another community, so the
        // refusal here comes from the community and not from the credentials.
        QCOMPARE(apiErrorOf(f.apis.communityLogin("cn_admin", "admin", "dawn")),
                 std::optional<QString>("该账号不是此社区的管理员"));
        const AuthState mod = awaitTask(f.apis.communityLogin("cn_admin", "admin", "skarn-cn"));
        QVERIFY(mod.loggedIn && !mod.isSuperAdmin());
        QCOMPARE(mod.communityName, std::optional<QString>("斯卡恩中文社区"));
    }

    // One login covers the whole sequence, and later steps build on earlier ones: the counts of
    // pending submissions, the history and the players depend on the writes made before them.
    // Inserting a write in the middle can change the numbers expected below it.
    void administration() {
        DevFixture f;
        awaitTask(f.apis.superLogin("admin", "admin"));

        awaitTask(f.apis.setAdminAnnouncement(QStringLiteral("今晚八点开战")));
        QCOMPARE(awaitTask(f.apis.adminAnnouncement()), QStringLiteral("今晚八点开战"));
        QCOMPARE(awaitTask(f.apis.scoreSubmissions("pending")).size(), 3);
        // Of the 3 pending submissions one is approved and one rejected, which leaves 1. Approving
        // number 1 again must be refused, because a submission is decided once.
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
        // Player 105 has one entry, for 6.5. The refused rating of 12 must not leave one, nor does
        // setting a mark count as a change of score.
        const QList<QJsonObject> history = awaitTask(f.apis.scoreHistory(10, 105));
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0].value("newScore").toDouble(), 6.5);

        const Player added = awaitTask(f.apis.addPlayer(0, QStringLiteral("新人甲"), 4.5));
        QCOMPARE(added.name, QStringLiteral("新人甲"));
        // The list goes from 30 to 31 and back to 30 after the deletion. Neither call forces a
        // refresh, so a list remembered from before the deletion would show up here as 31.
        QCOMPARE(awaitTask(f.apis.players()).size(), 31);
        // The new player is given linked accounts before being deleted, so the deletion is tried
        // on a player that has links.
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
        // The default of true matters: if the key were missing, the result would be true and the
        // comparison with false would fail, instead of a missing setting passing as a switched-off
        // one.
        QCOMPARE(awaitTask(f.apis.adminSettings()).value("allowScoreSubmit").toBool(true), false);
    }

    void replays() {
        DevFixture f;
        QCOMPARE(awaitTask(f.apis.replayMatches(2000101)).size(), 45);
        QCOMPARE(awaitTask(f.apis.replayHistory()).size(), 2);
        QVERIFY(awaitTask(f.apis.replayAnalysis("70001")).value("analysis").isObject());
        const QString job = awaitTask(f.apis.downloadFromUrl("70009", 2000101));
        ReplayProgress p;
        // The job is polled at most ten times. One that never finishes therefore ends in the
        // failed isDone check below and does not hang the test.
        for (int i = 0; i < 10 && !p.isDone(); ++i) {
            p = awaitTask(f.apis.replayProgress(job));
            QVERIFY(!p.isError());
        }
        QVERIFY(p.isDone());
        // An unknown job is answered with a progress in the error state, not with a failed call,
        // so whoever polls has to look at isError as well.
        QVERIFY(awaitTask(f.apis.replayProgress("unknown")).isError());

        const QString path = f.dir.path() + QStringLiteral("/game.skarn2record");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("replay");
        // Closing writes out the buffered bytes, so the upload that reads the file by its path
        // finds the content.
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
        // Both kinds of ladder entry must occur, with official data and without, so that a reader
        // of this data meets both cases.
        QVERIFY(
            std::any_of(ladder.begin(), ladder.end(), [](const LeaderboardPlayer& p) { return p.hasOfficialData; }));
        QVERIFY(
            std::any_of(ladder.begin(), ladder.end(), [](const LeaderboardPlayer& p) { return !p.hasOfficialData; }));

        const QList<MatchHistoryItem> recent = awaitTask(f.apis.companionStyleMatches(me, 30, true));
        QCOMPARE(recent.size(), 40);
        // The list runs from newest to oldest. The dereferences also need both starts and the
        // newest game's finish to be present.
        QVERIFY(*recent[0].started > *recent[1].started && *recent[0].finished > *recent[0].started);
        QCOMPARE(recent[0].teams.size(), 2);
        QCOMPARE(recent[0].teams[0].players.size(), 4);
        QCOMPARE(awaitTask(f.apis.playerAnalyticsMatches(me, 5)).size(), 100);
        QVERIFY(awaitTask(f.apis.headToHead(me, 2000108)).contains("together"));

        QVERIFY(!awaitTask(f.apis.searchProfile(QStringLiteral("小张"))).isEmpty());
        QVERIFY(awaitTask(f.apis.checkScoreSubmit(5550001, 1)).value("canSubmit").toBool());
        // The default of true makes a missing canSubmit fail here, while the line above relies on
        // the plain default of false for the same reason.
        QVERIFY(!awaitTask(f.apis.checkScoreSubmit(me, 1)).value("canSubmit").toBool(true));
        QVERIFY(awaitTask(f.apis.voiceRoomEnsure("skarn-cn")).contains("roomKey"));
    }

    // What one page of the development data says, another does not contradict: a newcomer takes
    // every disagreement for a fault of the program.
    void seatsCountFromOne() {
        DevFixture f;
        // One set for all lobby rooms, so a player may sit in only one of them. The names are kept
        // beside the profiles because live tournament matches give their players by name only.
        QSet<qint64> seated;
        QSet<QString> seatedNames;
        for (const SimpleRoom& room : awaitTask(f.apis.roomsAll())) {
            checkSeats(room.description, room.players, seated);
            for (const RoomPlayer& p : room.players) seatedNames.insert(p.alias);
            // The grouping keeps the lobby's numbers: nobody is moved to another slot.
            QList<qint64> before, after;
            // The expected slots are sorted but the grouping's are taken as returned, so it must
            // hand its members back in ascending slot order and leave out seats without a profile.
            // With profiles on slots 3 and 1 and an unidentified seat on 2, both lists have to be
            // 1, 3.
            for (const RoomPlayer& p : room.players)
                if (p.profileId) before << p.slot;
            for (const RoomPlayer& p : normalizeGroupingMembers(room.players)) after << p.slot;
            std::sort(before.begin(), before.end());
            QCOMPARE(after, before);
        }
        // The live status along the timeline's round: recruiting rooms, games, the rooms that fill;
        // and whoever plays a live tournament match sits in none of them, nor in the lobby.
        QHash<QString, qint64> profileOfName;
        // Joins the names used by tournament matches to profiles, over the players of all the
        // communities. Should a name occur twice, the later one replaces the earlier.
        for (const Community& c : awaitTask(f.apis.communities()))
            for (const Player& p : awaitTask(f.apis.players({c.slug})))
                if (p.profileId) profileOfName.insert(p.name, *p.profileId);
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        qint64 at = 0;
        // The lambda holds `at` by reference, so assigning to it in the loop moves the server's
        // clock. It counts seconds, hence the factor of 1000.
        f.dev.setClock([&start, &at] { return start + at * 1000; });
        qint64 playersKnown = 0;
        // The moments lie on both sides of second 95, where a second live match is expected: one
        // match at 2, 30, 50 and 70, two at 100, 120 and 132.
        for (qint64 t : {2, 30, 50, 70, 100, 120, 132}) {
            at = t;
            // Both sets start anew at each moment, since a player may move from a room to a game
            // as time passes. The names start from the lobby, so a tournament player is refused
            // there too.
            QSet<qint64> placed;
            QSet<QString> names = seatedNames;
            for (const CommunityLive& c : awaitTask(f.apis.liveStatus()).communities) {
                // Recruiting rooms and running games of all communities share `placed`, so a
                // player cannot wait in one and play in the other at the same moment.
                for (const Room& r : c.rooms) checkSeats(r.description, r.players, placed);
                for (const ActiveGame& g : c.games) checkSeats(g.description, g.players, placed);
                for (const Room& r : c.rooms)
                    for (const RoomPlayer& p : r.players) names.insert(p.alias);
                for (const ActiveGame& g : c.games)
                    for (const RoomPlayer& p : g.players) names.insert(p.alias);
            }
            const QList<LiveMatch> matches = awaitTask(f.apis.tournaments().liveMatches());
            QCOMPARE(matches.size(), t < 95 ? 1 : 2);
            for (const LiveMatch& m : matches)
                for (const QString& name : m.sideANames + m.sideBNames) {
                    const QString where = QStringLiteral("%1 at %2 s").arg(name).arg(t);
                    QVERIFY2(!names.contains(name), qPrintable(where));
                    const auto id = profileOfName.constFind(name);
                    // A name that belongs to no community's player has no profile to look up; for
                    // it the check by name above is all there is.
                    if (id == profileOfName.cend()) continue;
                    ++playersKnown;
                    QVERIFY2(!placed.contains(*id) && !seated.contains(*id), qPrintable(where));
                }
        }
        // Some of the tournament's players are the community's own.
        QVERIFY(playersKnown > 0);
    }

    void replaysLastAsLongAsTheirMatch() {
        DevFixture f;
        // Fetches an analysis and returns its displayed length in seconds together with the
        // analysis itself. It takes the game id of a history entry as well as the job id of a
        // download.
        const auto lengthOf = [&f](const QString& id) {
            const QJsonObject analysis = awaitTask(f.apis.replayAnalysis(id)).value("analysis").toObject();
            return std::pair{clockSeconds(analysis.value("result").toObject().value("durationFormatted").toString()),
                             analysis};
        };
        for (const ReplayHistoryItem& cached : awaitTask(f.apis.replayHistory())) {
            const auto [shown, analysis] = lengthOf(cached.gameId);
            // A history entry without a duration becomes an empty string and so -1, which cannot
            // equal a real length.
            QCOMPARE(shown, clockSeconds(cached.durationFormatted.value_or(QString())));
            // The minimap's timeline must last exactly the whole seconds that the text shows, or
            // playback would end before or after the stated length.
            QCOMPARE(MinimapData::decode(analysis).length, double(shown));
            const QList<QJsonObject> players = replayHumanPlayers(analysis);
            QCOMPARE(players.size(), cached.players.size());
            // Players are compared by position, so both lists have to be in the same order. The
            // size check above stops the test before an index could run past the cached list.
            for (qsizetype i = 0; i < players.size(); ++i) {
                QCOMPARE(players[i].value("name").toString(), cached.players[i].name);
                const QJsonObject stats = replayStatsFor(players[i], analysis.value("playerStats").toObject());
                QCOMPARE(stats.value("won").toBool(), cached.players[i].won);
            }
        }
        // A replay downloaded from the match list is that match.
        const MatchHistoryItem match = awaitTask(f.apis.replayMatches(2000101)).at(3);
        // The analysis is read by its job id straight away, without polling the progress as
        // replays() does, so the server has to answer for a job as soon as it has been started.
        const QString job = awaitTask(f.apis.downloadFromUrl(*match.matchId, 2000101));
        const auto [shown, analysis] = lengthOf(job);
        // Both times are in seconds since the epoch, so their difference compares directly with
        // the displayed length.
        QCOMPARE(shown, *match.finished - *match.started);
        QCOMPARE(MinimapData::decode(analysis).length, double(shown));
        QCOMPARE(analysis.value("gameInfo").toObject().value("date").toString(),
                 QDateTime::fromSecsSinceEpoch(*match.started).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        QStringList inMatch, inReplay;
        for (const MatchTeam& t : match.teams)
            for (const MatchTeamPlayer& p : t.players) inMatch << p.name;
        for (const QJsonObject& p : replayHumanPlayers(analysis)) inReplay << p.value("name").toString();
        // The two sources may list the players in different orders. Sorting removes that
        // difference, and keeping lists instead of sets means a name that appears twice must do so
        // in both.
        inMatch.sort();
        inReplay.sort();
        QCOMPARE(inReplay, inMatch);
        // ...and the history lists it afterwards, as the page expects of a fresh analysis.
        QCOMPARE(awaitTask(f.apis.replayHistory()).first().gameId, job);
    }

    // Two independent routes to the same figures are compared: the analytics computed from the
    // match list, and the server's own head-to-head answer. Fixture data that generated the two
    // separately would drift apart here.
    void headToHeadAgreesWithTheOpponents() {
        DevFixture f;
        const qint64 me = 2000101;
        // The page's default range: the newest 100 games.
        const QJsonObject result =
            computeAnalytics(analyticsInput(awaitTask(f.apis.playerAnalyticsMatches(me, 6)), 100), me);
        const QJsonArray opponents = result.value("opponents").toArray();
        // Makes sure the loop below has enough opponents to mean something.
        QVERIFY(opponents.size() >= 10);
        for (const QJsonValue& v : opponents) {
            const QJsonObject o = v.toObject();
            const QJsonObject h2h = awaitTask(f.apis.headToHead(me, o.value("profile_id").toString().toLongLong()));
            const QString who = o.value("name").toString();
            QCOMPARE(J::i(h2h, "total_games"), J::i(o, "total_games"));
            // The call names `me` first, so player2 is the opponent and player2_wins is what the
            // analytics call their_wins.
            QVERIFY2(J::i(h2h, "player2_wins") == J::i(o, "their_wins"), qPrintable(who));
            // Each game counted has a winner: with 7 games and 3 won by the opponent, player1_wins
            // must be 4. The defaults keep absent values from agreeing, since -1 + -1 is not 0.
            QVERIFY2(J::i(h2h, "player1_wins").value_or(-1) + J::i(o, "their_wins").value_or(-1) ==
                         J::i(o, "total_games").value_or(0),
                     qPrintable(who));
        }
        // Games on the same side are held apart from games against each other, under "together",
        // and are compared with the teammate figures.
        for (const QJsonValue& v : result.value("bestTeammates").toArray()) {
            const QJsonObject t = v.toObject();
            const QJsonObject h2h = awaitTask(f.apis.headToHead(me, t.value("profile_id").toString().toLongLong()));
            const QJsonObject together = h2h.value("together").toObject();
            QCOMPARE(J::i(together, "games"), J::i(t, "total_games"));
            QCOMPARE(J::i(together, "wins"), J::i(t, "wins"));
        }
        // Asked the other way round, the head-to-head is the same games: the opponents above, and
        // pairs of other players of the community.
        QList<std::pair<qint64, qint64>> pairs;
        for (const QJsonValue& v : opponents)
            pairs.append({me, v.toObject().value("profile_id").toString().toLongLong()});
        const QList<Player> players = awaitTask(f.apis.players());
        // Indexes 1 to 6 taken two at a time give 5 + 4 + 3 + 2 + 1 = 15 pairs. With the 10 or
        // more opponents there are at least 25.
        for (qsizetype i = 1; i < 7; ++i)
            for (qsizetype j = i + 1; j < 7; ++j) pairs.append({*players[i].profileId, *players[j].profileId});
        qint64 met = 0;
        for (const auto& [a, b] : pairs) {
            const QJsonObject ab = awaitTask(f.apis.headToHead(a, b));
            const QJsonObject ba = awaitTask(f.apis.headToHead(b, a));
            const QString which = QStringLiteral("%1 %2").arg(a).arg(b);
            QVERIFY2(J::i(ab, "total_games") == J::i(ba, "total_games"), qPrintable(which));
            // Swapping the arguments swaps the two roles: if one order gives 3 and 4 wins, the
            // other must give 4 and 3. The total and the games played together do not depend on
            // the order and must stay as they are.
            QVERIFY2(J::i(ab, "player1_wins") == J::i(ba, "player2_wins"), qPrintable(which));
            QVERIFY2(J::i(ab, "player2_wins") == J::i(ba, "player1_wins"), qPrintable(which));
            QVERIFY2(ab.value("together") == ba.value("together"), qPrintable(which));
            met += J::i(ab, "total_games").value_or(0) > 0;
        }
        // Two empty answers would agree trivially, so at least half of the pairs must have met,
        // for example 12 of 25.
        QVERIFY(met >= pairs.size() / 2);
    }

    // A game is the same game in the history of everyone who played it (teams, result, ratings,
    // start and end), and nobody plays two games at once.
    void gamesAreTheSameFromEverySide() {
        DevFixture f;
        qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The clock stands still unless the test moves `now`, so a change between two answers
        // cannot come from real time passing while the calls run.
        f.dev.setClock([&now] { return now; });
        QHash<qint64, QList<MatchHistoryItem>> histories;
        // Fetches a player's history once and keeps it, both to save calls while walking the games
        // and to leave the set of histories that the overlap check at the end goes through. It
        // returns a copy, which stays valid when later insertions rearrange the hash.
        const auto historyOf = [&f, &histories](qint64 profile) {
            if (!histories.contains(profile))
                histories.insert(profile, awaitTask(f.apis.companionStyleMatches(profile, 40, false)));
            return histories.value(profile);
        };
        const QList<MatchHistoryItem> mine = historyOf(2000101);
        QVERIFY(mine.size() >= 10);
        // The win-rate page reads either list, the administration page the first, and is opened
        // later: a game starts and ends at the same moment in both.
        now += 25 * 60'000;
        const QList<MatchHistoryItem> replayed = awaitTask(f.apis.replayMatches(2000101));
        QVERIFY(replayed.size() >= 10);
        // The lists are compared by index, so the newest game must still be the newest 25 minutes
        // later, and a game's times must not be worked out from the moment of asking.
        for (qsizetype k = 0; k < 10; ++k) {
            QCOMPARE(replayed.at(k).started, mine.at(k).started);
            QCOMPARE(replayed.at(k).finished, mine.at(k).finished);
        }
        // The whole item has to be found in each participant's history, by its equality operator.
        // Apart from the one already kept, those histories are fetched after the clock moved, so
        // the games must also be unchanged by that.
        for (const MatchHistoryItem& m : mine.mid(0, 10))
            for (const MatchTeam& t : m.teams)
                for (const MatchTeamPlayer& p : t.players)
                    QVERIFY2(historyOf(p.profileId.value_or(0)).contains(m), qPrintable(p.name + u' ' + m.name));
        // Ten games should bring in many different players; if the same few came back each time,
        // the check would show little.
        QVERIFY(histories.size() >= 15);
        // The histories run from newest to oldest, so game k must have finished no later than game
        // k - 1 started. If the newer one starts at 5000, a finish at 4900 or at 5000 passes and
        // one at 5100 fails.
        for (auto it = histories.cbegin(); it != histories.cend(); ++it)
            for (qsizetype k = 1; k < it->size(); ++k)
                QVERIFY2(it->at(k).finished.value_or(0) <= it->at(k - 1).started.value_or(0),
                         qPrintable(QString::number(it.key())));
    }

    // A player's 均分 (the best rating plus the mean change of the games counted) is not above
    // 最高, and the ladder's best rating is the best the same games reached.
    void ratingsAgreeWithTheLadder() {
        DevFixture f;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        f.dev.setClock([now] { return now; });
        int official = 0;
        for (const LeaderboardPlayer& p : awaitTask(f.apis.communityPlayers())) {
            const qint64 id = p.profileId.value_or(0);
            const QJsonObject stats =
                computeAnalytics(analyticsInput(awaitTask(f.apis.playerAnalyticsMatches(id, 6)), 100), id)
                    .value("stats")
                    .toObject();
            const qint64 best = J::i(stats, "max_rating").value_or(0);
            // A missing best rating becomes 0 and is refused by the first half of the condition.
            QVERIFY2(best > 0 && J::i(stats, "avg_rating").value_or(0) <= best, qPrintable(p.name));
            if (!p.hasOfficialData) continue;
            ++official;
            // The ladder may be higher than the best found here, because the analytics see at most
            // the newest 100 games and the peak can be older. It must not be lower.
            QVERIFY2(p.topRating.value_or(0) >= best, qPrintable(p.name));
            // The ladder's list and the single player's page have to give the same top rating.
            QCOMPARE(J::i(awaitTask(f.apis.leaderboardPlayer(id)), "topRating"), p.topRating);
        }
        QVERIFY(official >= 10);
    }

    // Whoever sits in a room has a name there that the grouping of the room shows too, and a win
    // rate of the week that it finds (the levels page shows one for them).
    void seatsAreNamedAndRatedAsElsewhere() {
        DevFixture f;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        f.dev.setClock([now] { return now; });
        const QList<Community> communities = awaitTask(f.apis.communities());
        for (const Community& c : communities) {
            // The player list below is asked for without a slug, so the client has to be switched
            // to the community whose names are being compared.
            f.client.setCommunity(c.slug);
            QHash<qint64, QString> names;
            for (const Player& p : awaitTask(f.apis.players({.forceRefresh = true})))
                if (p.profileId) names.insert(*p.profileId, p.name);
            WinrateQuery week;
            // The range runs by calendar date from seven days ago to today: with the server's now
            // on the 15th, it is the 8th to the 15th. Both dates derive from the same `now` as the
            // server's clock.
            week.dateFrom = QDateTime::fromMSecsSinceEpoch(now).addDays(-7).date().toString(Qt::ISODate);
            week.dateTo = QDateTime::fromMSecsSinceEpoch(now).date().toString(Qt::ISODate);
            // As the grouping reads them.
            const QHash<qint64, Winrate7> rated = winrate7FromRows(awaitTask(f.apis.communityWinrate(c.id, week)));
            for (const SimpleRoom& room : awaitTask(f.apis.roomsAll()))
                for (const RoomPlayer& seat : room.players) {
                    // A room may seat people without a profile or from outside this community.
                    // There is no name here to hold them to, so they are passed over.
                    if (!seat.profileId || !names.contains(*seat.profileId)) continue;
                    QCOMPARE(seat.alias, names.value(*seat.profileId));
                    // A player without a row gets a default entry from value(), so the check
                    // covers both a missing row and a week without games.
                    QVERIFY2(rated.value(*seat.profileId).matches > 0, qPrintable(c.slug + u' ' + seat.alias));
                }
        }
    }

    void winRatesAgreeWithTheHistories() {
        DevFixture f;
        // The histories end at the server's now: one now for all the calls.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        f.dev.setClock([now] { return now; });
        WinrateQuery q;
        // The rates are limited to 20 games a player, and the count below applies the same limit
        // to the history.
        q.maxMatches = 20;
        const QList<QJsonObject> rows = awaitTask(f.apis.communityWinrate(1, q));
        QVERIFY(rows.size() >= 10);
        for (const QJsonObject& row : rows) {
            const qint64 profile = J::i(row, "profileId").value_or(0);
            qint64 wins = 0, losses = 0;
            for (const MatchHistoryItem& m : awaitTask(f.apis.companionStyleMatches(profile, 100, true))) {
                // Unfinished games are skipped without using up the limit. With one running game
                // followed by 25 finished ones, the newest 20 finished are counted and the last 5
                // ignored.
                if (!m.finished || wins + losses == q.maxMatches) continue;
                bool won = false;
                for (const MatchTeam& t : m.teams)
                    for (const MatchTeamPlayer& p : t.players)
                        if (p.profileId == profile) won = p.won;
                // The conditional picks the variable itself, so the increment goes to either wins
                // or losses. A game in which the profile is not found would count as a loss.
                ++(won ? wins : losses);
            }
            const QString who = row.value("name").toString();
            QVERIFY2(J::i(row, "wins") == wins && J::i(row, "losses") == losses, qPrintable(who));
            // The last game is the newest of any kind.
            const QList<MatchHistoryItem> all = awaitTask(f.apis.companionStyleMatches(profile, 1, false));
            // The row's lastMatch is in milliseconds and the history's start in seconds, hence the
            // factor of 1000. It is the start that counts and not the finish, so a game still
            // running can be the last one.
            QVERIFY2(!all.isEmpty() && J::i(row, "lastMatch") == all.first().started.value_or(0) * 1000,
                     qPrintable(who));
        }
        // The replay page's match list is the same games, the finished ones.
        QList<std::optional<qint64>> listed, played;
        for (const MatchHistoryItem& m : awaitTask(f.apis.replayMatches(2000115))) listed << m.started;
        // Takes as many finished games as the replay page lists, newest first. The comparison then
        // requires the same games in the same order, and a history with too few fails by its
        // length.
        for (const MatchHistoryItem& m : awaitTask(f.apis.companionStyleMatches(2000115, 100, false)))
            if (m.finished && played.size() < listed.size()) played << m.started;
        QCOMPARE(listed, played);
    }

    void tournamentsAgreeWithTheirDetails() {
        DevFixture f;
        for (const TournamentSummary& t : awaitTask(f.apis.tournaments().tournamentList())) {
            const TournamentDetail d = awaitTask(f.apis.tournaments().tournamentDetail(t.id));
            // A tournament that has no table yet, such as number 12, has nothing to compare.
            if (!d.standings) continue;
            const Standings& s = *d.standings;
            qint64 members = 0, played = 0, lastRound = 0;
            for (const StandingTeam& team : s.teams) {
                members += team.members.size();
                // 总分 is the team's members' scores added up.
                double sum = 0;
                for (const StandingMember& m : team.members) sum += m.score;
                // QCOMPARE allows doubles a tiny relative difference, so rounding from the order
                // of the additions does not matter.
                QCOMPARE(team.rating, sum);
            }
            QCOMPARE(members, t.approvedCount);
            // The total covers pairings in any state, while playedPairings counts only the
            // completed ones. The number of rounds is the highest round of any pairing, including
            // those not yet played.
            QCOMPARE(s.totalPairings, qint64(d.groups.size()));
            // The table is what the completed pairings say (3 points a win, 1 a draw).
            QHash<qint64, StandingTeam> counted;
            for (const TGroup& g : d.groups) {
                lastRound = std::max(lastRound, g.round);
                if (g.status != QLatin1String("completed")) continue;
                ++played;
                // Games won by each side, indexed by winnerTeamIndex. A completed game whose index
                // is neither 0 nor 1 goes to neither side.
                int won[2] = {0, 0};
                for (const TGame& game : g.games)
                    if (game.status == QLatin1String("completed") &&
                        (game.winnerTeamIndex == 0 || game.winnerTeamIndex == 1))
                        ++won[game.winnerTeamIndex];
                for (int side = 0; side < 2; ++side) {
                    // The entry is created on a team's first completed pairing and added to on the
                    // later ones.
                    StandingTeam& c = counted[side == 0 ? g.teamNoA() : g.teamNoB()];
                    ++c.played;
                    const int mine = won[side], theirs = won[1 - side];
                    // Each pairing is booked twice, once from either side. A result of 2 to 1
                    // gives the first team a win and 3 points and the second a loss and none; 1 to
                    // 1 gives both a draw and 1 point.
                    c.wins += mine > theirs;
                    c.losses += mine < theirs;
                    c.draws += mine == theirs;
                    c.points += mine > theirs ? 3 : mine == theirs ? 1 : 0;
                }
            }
            QCOMPARE(s.playedPairings, played);
            QCOMPARE(s.rounds, lastRound);
            for (const StandingTeam& team : s.teams) {
                // A team without a completed pairing is not in the hash and gets a default row, so
                // its line in the table must show no results either.
                const StandingTeam& c = counted.value(team.teamNo);
                QVERIFY2(team.played == c.played && team.wins == c.wins && team.draws == c.draws &&
                             team.losses == c.losses && team.points == c.points,
                         qPrintable(t.name + u' ' + team.name));
            }
        }
        // A live match is a pairing of its tournament, between the teams and players it names: the
        // fixtures' one, and the one the timeline starts later in each round. The detail asked for
        // meanwhile shows the pairings being played as under way, and only those.
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        qint64 at = 0;
        f.dev.setClock([start, &at] { return start + at * 1000; });
        // One moment before second 95 and one after it, to see the fixtures' match alone and then
        // together with the later one.
        for (qint64 t : {50, 100}) {
            at = t;
            const QList<LiveMatch> live = awaitTask(f.apis.tournaments().liveMatches());
            QCOMPARE(live.size(), t < 95 ? 1 : 2);
            // The team numbers are compared as sets, so it does not matter which team is listed
            // first: 1 against 3 is the same pairing as 3 against 1. Tournament and round must
            // match too, because the same teams may meet again.
            const auto isLive = [&live](qint64 tournament, const TGroup& g) {
                return std::any_of(live.begin(), live.end(), [&](const LiveMatch& m) {
                    return m.tournamentId == tournament && g.round == m.round &&
                           QSet<qint64>{g.teamNoA(), g.teamNoB()} == QSet<qint64>{m.sideANo, m.sideBNo};
                });
            };
            for (const LiveMatch& m : live) {
                const TournamentDetail d = awaitTask(f.apis.tournaments().tournamentDetail(m.tournamentId));
                QVERIFY(d.standings);
                QVERIFY(m.round >= 1 && m.round <= d.standings->rounds);
                QVERIFY(std::any_of(d.groups.begin(), d.groups.end(),
                                    [&](const TGroup& g) { return isLive(m.tournamentId, g); }));
                // Checks either side in turn. The names must be the members of the team with that
                // number, complete and in the table's order; an unknown number leaves the list
                // empty and fails against any names.
                for (const auto& [no, names] :
                     {std::pair{m.sideANo, m.sideANames}, std::pair{m.sideBNo, m.sideBNames}}) {
                    QStringList members;
                    for (const StandingTeam& team : d.standings->teams)
                        if (team.teamNo == no)
                            for (const StandingMember& p : team.members) members << p.name;
                    QCOMPARE(names, members);
                }
            }
            for (const TournamentSummary& summary : awaitTask(f.apis.tournaments().tournamentList()))
                for (const TGroup& g : awaitTask(f.apis.tournaments().tournamentDetail(summary.id)).groups) {
                    // A pairing is under way when it is not completed but at least one of its
                    // games has left the pending state. One with its first game over and its
                    // second still pending counts; one with all games pending has not begun.
                    const bool underWay = g.status != QLatin1String("completed") &&
                                          std::any_of(g.games.begin(), g.games.end(), [](const TGame& game) {
                                              return game.status != QLatin1String("pending");
                                          });
                    // The equality works in both directions: a live pairing that looks unstarted
                    // fails, and so does a started one that no live match shows.
                    QVERIFY2(underWay == isLive(summary.id, g),
                             qPrintable(QStringLiteral("%1 %2 at %3 s").arg(summary.name, g.label).arg(t)));
                }
        }
    }

    void administrationAgreesWithTheCommunities() {
        DevFixture f;
        // The settings are refused without a login, so this has to come before the administrative
        // calls below.
        awaitTask(f.apis.superLogin("admin", "admin"));
        const QList<Community> communities = awaitTask(f.apis.communities());
        // Submissions name their community by its displayed name, whereas players() takes a slug.
        QHash<QString, QString> slugOfName;
        for (const Community& c : communities) slugOfName.insert(c.shownName(), c.slug);
        // The settings of a community name and set it up as the community list does.
        const QJsonObject settings = awaitTask(f.apis.adminSettings());
        // The settings are those of the community the fixture selected, skarn-cn, which is the
        // first in the list.
        QCOMPARE(settings.value("display_name").toString(), communities[0].shownName());
        QCOMPARE(settings.value("default_sort_mode").toString(), communities[0].defaultSortMode);
        QCOMPARE(settings.value("default_group_mode").toString(), communities[0].defaultGroupMode);
        // The activity page counts by the settings' window.
        const QJsonObject activity =
            awaitTask(f.client.get(QStringLiteral("/api/matches/community-activity"), {}, false)).toObject();
        QCOMPARE(activity.value("windowDays").toInteger(), settings.value("activity_window_days").toInteger());
        // A report's current score is the player's score.
        const QList<Player> players = awaitTask(f.apis.players());
        for (const QJsonObject& r : awaitTask(f.apis.reportSummary())) {
            // The rows may spell their keys in either of two ways, so both are tried, here for the
            // id and below for the score.
            const std::optional<qint64> id = J::i(r, "playerId") ? J::i(r, "playerId") : J::i(r, "player_id");
            // A report that is tied to no player has no score to compare with.
            if (!id) continue;
            const auto p = std::find_if(players.begin(), players.end(), [&id](const Player& p) { return p.id == *id; });
            QVERIFY(p != players.end());
            // If neither spelling of the score is present, the left side is empty and does not
            // equal the player's score.
            QCOMPARE(J::d(r, "currentScore") ? J::d(r, "currentScore") : J::d(r, "current_score"),
                     std::optional<double>(p->score));
        }
        // Submissions are for newcomers of a community that exists; an approved one made the player.
        for (const QString& status : {QStringLiteral("pending"), QStringLiteral("approved")})
            for (const QJsonObject& s : awaitTask(f.apis.scoreSubmissions(status))) {
                const QString slug = slugOfName.value(s.value("community_name").toString());
                // A name outside the community list gives an empty slug. Stopping here shows the
                // unknown name instead of a misleading result from the player lookup.
                QVERIFY2(!slug.isEmpty(), qPrintable(s.value("community_name").toString()));
                const QList<Player> members = awaitTask(f.apis.players({slug}));
                const auto p = std::find_if(members.begin(), members.end(),
                                            [&s](const Player& p) { return p.profileId == J::i(s, "profile_id"); });
                // The two states are opposites: a pending applicant must not be a player yet and
                // starts from 4.0, while an approved one must be found in the community with the
                // score the approval gave.
                if (status == QLatin1String("pending")) {
                    QVERIFY(p == members.end());
                    QCOMPARE(J::d(s, "rating_before"), std::optional<double>(4.0));
                } else {
                    QVERIFY(p != members.end());
                    QCOMPARE(J::d(s, "rating_after"), std::optional<double>(p->score));
                }
            }
    }
};

// Runs the tests with an event loop but no graphical session, so they work on a machine without a
// display. The moc include below is needed because the Q_OBJECT class is declared in a source file
// and not in a header.
QTEST_GUILESS_MAIN(TestDevServer)
#include "tst_dev_server.moc"
