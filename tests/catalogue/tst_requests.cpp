// What every call of the catalogue sends: method, path (ids encoded as one segment), query (the
// selected community "sel" shows which calls are scoped) and body.
#include <QtTest>

#include "catalogue_fixture.h"

namespace {

// Wraps a row's lambda in Call before it is streamed. QTestData takes the type from the streamed
// value and checks it against the column, so a bare lambda, whose closure type is unique to it,
// would not fit the "run" column.
template <typename F>
Call call(F f) {
    return Call(f);
}

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data feeds the slot of
// the same name. So request_data() fills the table and request() runs once per row, while the last
// two slots stand alone because they need a prepared reply, a changed selection or a file.
class TestRequests : public QObject {
    Q_OBJECT

private slots:
    // Each row streams its values in the order of the addColumn() calls: the call to make, then
    // the method, path, query and body expected from it. Queries are written decoded and with
    // their parameters in alphabetical order, whatever order the arguments have in the call, so a
    // new row has to follow the same form.
    void request_data() {
        QTest::addColumn<Call>("run");
        // The names given here are the ones request() fetches with QFETCH, so a renamed column has
        // to be renamed there too.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("rawPath");
        // A plain string literal streamed into a row becomes a QString decoded from UTF-8, which
        // is why queries can be written bare. The QByteArray columns need the explicit
        // constructor, since a bare literal would have the wrong type for them.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");  // empty: no body

        // Players, rooms, win rates, live status.
        QTest::newRow("players") << call([](Apis& a) -> QCoro::Task<> { co_await a.players(); }) << QByteArray("GET")
                                 << QByteArray("/api/players") << "community=sel" << QByteArray();
        // A community given in the call replaces the selected one: "other" is expected and "sel"
        // must not appear. The second value, true, turns into refresh=true, a parameter that the
        // plain row above leaves out.
        QTest::newRow("players of another community") << call([](Apis& a) -> QCoro::Task<> {
            co_await a.players({QStringLiteral("other"), true});
        }) << QByteArray("GET") << QByteArray("/api/players")
                                                      << "community=other&refresh=true" << QByteArray();
        // filterMode and only4v4 are sent even when the caller sets nothing, while the limits,
        // dates, room name and refresh stay out. The community is the id passed in, so the
        // selected one plays no part.
        QTest::newRow("winrate defaults") << call([](Apis& a) -> QCoro::Task<> { co_await a.communityWinrate(7); })
                                          << QByteArray("GET") << QByteArray("/api/matches/community-winrate")
                                          << "communityId=7&filterMode=true&only4v4=true" << QByteArray();
        // The two flags that default to true are set to false here, which shows that a false flag
        // is sent as "false" and not dropped.
        QTest::newRow("winrate every value")
            << call([](Apis& a) -> QCoro::Task<> {
                   // Designated initialisers have to follow the order in which the struct declares
                   // its fields. forceRefresh is not among them, yet refresh=true is expected: it
                   // comes along with the values set here, and cutSinceScore itself goes out as
                   // cutSince=score.
                   co_await a.communityWinrate(7, {.roomName = QStringLiteral("开黑 1"),
                                                   .maxMatches = 50,
                                                   .minDuration = 15,
                                                   .dateFrom = QStringLiteral("2024-01-01"),
                                                   .dateTo = QStringLiteral("2024-02-01"),
                                                   .filterMode = false,
                                                   .only4v4 = false,
                                                   .cutSinceScore = true});
               })
            << QByteArray("GET") << QByteArray("/api/matches/community-winrate")
            << "communityId=7&cutSince=score&dateFrom=2024-01-01&dateTo=2024-02-01&filterMode=false&maxMatches=50&"
               "minDuration=15&only4v4=false&refresh=true&roomName=开黑 1"
            << QByteArray();
        QTest::newRow("winrate auto duration, forced")
            << call([](Apis& a) -> QCoro::Task<> {
                   // minDuration takes either a plain number, as 15 in the row above, or the
                   // automatic value, which is sent as the word "auto". With forceRefresh set,
                   // refresh=true is expected without any cutSince.
                   co_await a.communityWinrate(7, {.minDuration = MinDuration::automatic(), .forceRefresh = true});
               })
            << QByteArray("GET") << QByteArray("/api/matches/community-winrate")
            << "communityId=7&filterMode=true&minDuration=auto&only4v4=true&refresh=true" << QByteArray();
        // The values -1 and -5 are not sent at all, so the expected query is the same as in the
        // row with the defaults.
        QTest::newRow("winrate non-positive values left out") << call([](Apis& a) -> QCoro::Task<> {
            co_await a.communityWinrate(7, {.maxMatches = -1, .minDuration = -5});
        }) << QByteArray("GET") << QByteArray("/api/matches/community-winrate")
                                                              << "communityId=7&filterMode=true&only4v4=true"
                                                              << QByteArray();
        QTest::newRow("cross refs") << call([](Apis& a) -> QCoro::Task<> {
            // The ids are out of order on purpose: "3,1,2" must arrive in the caller's order,
            // joined by commas in a single parameter. The list is a local of the coroutine, so it
            // lives in its frame until the awaited call has finished.
            const QList<qint64> ids{3, 1, 2};
            co_await a.crossCommunityRefs(ids);
        }) << QByteArray("GET") << QByteArray("/api/players/cross-community-refs")
                                    << "community=sel&ids=3,1,2" << QByteArray();
        QTest::newRow("rooms all") << call([](Apis& a) -> QCoro::Task<> { co_await a.roomsAll(); }) << QByteArray("GET")
                                   << QByteArray("/api/rooms") << "" << QByteArray();
        // The name holds a space and an "&". If the "&" were sent unescaped, it would end the
        // value and begin another parameter; the expected text shows the name whole after
        // decoding.
        QTest::newRow("rooms by name") << call([](Apis& a) -> QCoro::Task<> {
            co_await a.roomsSimple(QStringLiteral("开黑 &房"));
        }) << QByteArray("GET") << QByteArray("/api/rooms/simple")
                                       << "name=开黑 &房" << QByteArray();
        // Here the community parameter comes from the argument, "jia", and not from the selection.
        QTest::newRow("banner") << call([](Apis& a) -> QCoro::Task<> { co_await a.groupBanner(QStringLiteral("jia")); })
                                << QByteArray("GET") << QByteArray("/api/group-banner") << "community=jia"
                                << QByteArray();
        QTest::newRow("communities") << call([](Apis& a) -> QCoro::Task<> { co_await a.communities(); })
                                     << QByteArray("GET") << QByteArray("/api/communities") << "" << QByteArray();
        QTest::newRow("live status") << call([](Apis& a) -> QCoro::Task<> { co_await a.liveStatus(); })
                                     << QByteArray("GET") << QByteArray("/api/live-status") << "" << QByteArray();

        // Tournaments.
        QTest::newRow("live matches") << call([](Apis& a) -> QCoro::Task<> { co_await a.tournaments().liveMatches(); })
                                      << QByteArray("GET") << QByteArray("/api/tournament/public/live-matches") << ""
                                      << QByteArray();
        QTest::newRow("tournament list") << call([](Apis& a) -> QCoro::Task<> {
            co_await a.tournaments().tournamentList();
        }) << QByteArray("GET") << QByteArray("/api/tournament/public/list")
                                         << "" << QByteArray();
        QTest::newRow("tournament detail")
            << call([](Apis& a) -> QCoro::Task<> { co_await a.tournaments().tournamentDetail(12); })
            << QByteArray("GET") << QByteArray("/api/tournament/public/12") << "" << QByteArray();

        // Login.
        QTest::newRow("check auth") << call([](Apis& a) -> QCoro::Task<> { co_await a.checkAuth(); })
                                    << QByteArray("GET") << QByteArray("/api/check-auth") << "" << QByteArray();
        // The arguments go in as user, password, community, and the body has to put each under its
        // own key. The order of the keys in the expected text does not matter, because request()
        // compares parsed JSON.
        QTest::newRow("community login") << call([](Apis& a) -> QCoro::Task<> {
            co_await a.communityLogin(QStringLiteral("u"), QStringLiteral("p w"), QStringLiteral("jia"));
        }) << QByteArray("POST") << QByteArray("/api/community-login")
                                         << ""
                                         << QByteArray(R"({"communitySlug":"jia","password":"p w","username":"u"})");
        QTest::newRow("super login") << call([](Apis& a) -> QCoro::Task<> {
            co_await a.superLogin(QStringLiteral("u"), QStringLiteral("p"));
        }) << QByteArray("POST") << QByteArray("/api/super-login")
                                     << "" << QByteArray(R"({"password":"p","username":"u"})");
        // A POST with nothing to say is expected to have an empty body, not an empty JSON object.
        QTest::newRow("logout") << call([](Apis& a) -> QCoro::Task<> { co_await a.logout(); }) << QByteArray("POST")
                                << QByteArray("/api/logout") << "" << QByteArray();

        // Replays.
        QTest::newRow("replay matches") << call([](Apis& a) -> QCoro::Task<> { co_await a.replayMatches(5); })
                                        << QByteArray("GET") << QByteArray("/api/replay/matches") << "profileId=5"
                                        << QByteArray();
        QTest::newRow("replay history") << call([](Apis& a) -> QCoro::Task<> { co_await a.replayHistory(); })
                                        << QByteArray("GET") << QByteArray("/api/replay/history") << "" << QByteArray();
        // The slash and the space inside the id must become %2F and %20. Left as it is, the slash
        // would split "a/b c" into two path segments and address another route, which is why the
        // raw path is compared and not a decoded one.
        QTest::newRow("replay analysis, id encoded")
            << call([](Apis& a) -> QCoro::Task<> { co_await a.replayAnalysis(QStringLiteral("a/b c")); })
            << QByteArray("GET") << QByteArray("/api/replay/analysis/a%2Fb%20c") << "" << QByteArray();
        QTest::newRow("download from url")
            << call([](Apis& a) -> QCoro::Task<> { co_await a.downloadFromUrl(QStringLiteral("g1"), 5); })
            << QByteArray("POST") << QByteArray("/api/replay/download-from-url") << ""
            << QByteArray(R"({"gameId":"g1","profileId":5})");
        // An unescaped "?" would start the query, and request() cuts the path at the first "?", so
        // it has to arrive as %3F. The two dots stay as they are: with the slash encoded they are
        // part of a longer segment and do not mean "one level up".
        QTest::newRow("replay progress, id encoded")
            << call([](Apis& a) -> QCoro::Task<> { co_await a.replayProgress(QStringLiteral("x?y/..")); })
            << QByteArray("GET") << QByteArray("/api/replay/progress/x%3Fy%2F..") << "" << QByteArray();

        // Ladder, analytics, score submission.
        QTest::newRow("achievements") << call([](Apis& a) -> QCoro::Task<> { co_await a.leaderboardAchievements(5); })
                                      << QByteArray("GET") << QByteArray("/api/leaderboard/achievements")
                                      << "profile_id=5" << QByteArray();
        // The caller gives no count, so count=20 is the default that the call adds by itself.
        QTest::newRow("ladder history") << call([](Apis& a) -> QCoro::Task<> { co_await a.leaderboardMatchHistory(5); })
                                        << QByteArray("GET") << QByteArray("/api/leaderboard/match-history")
                                        << "count=20&profile_id=5" << QByteArray();
        QTest::newRow("ladder player") << call([](Apis& a) -> QCoro::Task<> { co_await a.leaderboardPlayer(5); })
                                       << QByteArray("GET") << QByteArray("/api/leaderboard/player") << "profile_id=5"
                                       << QByteArray();
        QTest::newRow("community players")
            << call([](Apis& a) -> QCoro::Task<> { co_await a.communityPlayers(); }) << QByteArray("GET")
            << QByteArray("/api/leaderboard/community-players") << "community=sel" << QByteArray();
        // The 20 passed in does not appear in the query; the first request asks for page=1 only.
        // The last argument, false, is sent as only4v4=false.
        QTest::newRow("companion style page 1")
            << call([](Apis& a) -> QCoro::Task<> { co_await a.companionStyleMatches(5, 20, false); })
            << QByteArray("GET") << QByteArray("/api/matches/companion-style") << "only4v4=false&page=1&profile_id=5"
            << QByteArray();
        // As in the row above, the second argument, 3, is not part of the request; what is sent is
        // the page number, starting at 1.
        QTest::newRow("analytics page 1")
            << call([](Apis& a) -> QCoro::Task<> { co_await a.playerAnalyticsMatches(5, 3); }) << QByteArray("GET")
            << QByteArray("/api/player-analytics/matches") << "page=1&profileId=5" << QByteArray();
        // No community is passed and "sel" is selected, yet communityId=1 is expected: this call
        // depends on neither.
        QTest::newRow("head to head, always community 1")
            << call([](Apis& a) -> QCoro::Task<> { co_await a.headToHead(11, 22); }) << QByteArray("GET")
            << QByteArray("/api/analytics/head-to-head") << "communityId=1&profileId1=11&profileId2=22" << QByteArray();
        QTest::newRow("submit search") << call([](Apis& a) -> QCoro::Task<> {
            co_await a.searchProfile(QStringLiteral("名"));
        }) << QByteArray("GET") << QByteArray("/api/score-submit/search")
                                       << "name=名" << QByteArray();
        // The arguments are profile first, community second: 5 must end up in profileId and 3 in
        // communityId. Two different numbers make a swap visible.
        QTest::newRow("submit check") << call([](Apis& a) -> QCoro::Task<> { co_await a.checkScoreSubmit(5, 3); })
                                      << QByteArray("GET") << QByteArray("/api/score-submit/check")
                                      << "communityId=3&profileId=5" << QByteArray();

        // Voice.
        QTest::newRow("voice ensure, given values only") << call([](Apis& a) -> QCoro::Task<> {
            co_await a.voiceRoomEnsure(QStringLiteral("jia"), {.nickname = QStringLiteral("n")});
        }) << QByteArray("POST") << QByteArray("/api/voice-room/ensure")
                                                         << ""
                                                         << QByteArray(R"({"communitySlug":"jia","nickname":"n"})");
        QTest::newRow("voice ensure, every value")
            << call([](Apis& a) -> QCoro::Task<> {
                   // The values are given by position, so this row also depends on the order of
                   // the fields: nickname, room id, room name. Three different texts show if two
                   // of them change places.
                   co_await a.voiceRoomEnsure(QStringLiteral("jia"),
                                              {QStringLiteral("n"), QStringLiteral("r1"), QStringLiteral("大厅")});
               })
            << QByteArray("POST") << QByteArray("/api/voice-room/ensure") << ""
            << QByteArray(R"({"communitySlug":"jia","nickname":"n","roomId":"r1","roomName":"大厅"})");

        // Administration.
        QTest::newRow("batch adjust") << call([](Apis& a) -> QCoro::Task<> {
            // The braces build an array with one object in it, which the body carries under
            // "adjustments". The two thresholds given go beside it, and no key is expected for
            // options that were not set.
            const QJsonArray rows{QJsonObject{{"id", 1}}};
            co_await a.batchAdjustScores(rows, {.highThreshold = 8.5, .lowAdjustment = -0.5});
        }) << QByteArray("POST") << QByteArray("/api/players/batch-adjust-scores")
                                      << "community=sel"
                                      << QByteArray(
                                             R"({"adjustments":[{"id":1}],"highThreshold":8.5,"lowAdjustment":-0.5})");
        // The arguments are the limit first and the player second: 50 becomes limit and 9 becomes
        // playerId.
        QTest::newRow("score history") << call([](Apis& a) -> QCoro::Task<> { co_await a.scoreHistory(50, 9); })
                                       << QByteArray("GET") << QByteArray("/api/score-history")
                                       << "community=sel&limit=50&playerId=9" << QByteArray();
        // Without a player the parameter is left out altogether; no playerId=0 or empty value
        // stands for "all".
        QTest::newRow("score history, all players")
            << call([](Apis& a) -> QCoro::Task<> { co_await a.scoreHistory(20); }) << QByteArray("GET")
            << QByteArray("/api/score-history") << "community=sel&limit=20" << QByteArray();
        QTest::newRow("admin settings") << call([](Apis& a) -> QCoro::Task<> { co_await a.adminSettings(); })
                                        << QByteArray("GET") << QByteArray("/api/admin/settings") << "community=sel"
                                        << QByteArray();
        // Reading and writing share this path but not the scope: the GET in the row above carries
        // community=sel, the PUT must have an empty query.
        QTest::newRow("set admin settings, never scoped") << call([](Apis& a) -> QCoro::Task<> {
            const QJsonObject settings{{"open", true}};
            co_await a.setAdminSettings(settings);
        }) << QByteArray("PUT") << QByteArray("/api/admin/settings")
                                                          << "" << QByteArray(R"({"open":true})");
        QTest::newRow("announcement") << call([](Apis& a) -> QCoro::Task<> { co_await a.adminAnnouncement(); })
                                      << QByteArray("GET") << QByteArray("/api/admin/announcement") << "community=sel"
                                      << QByteArray();
        // The same split as for the settings: the announcement is read with the selected community
        // and written without it.
        QTest::newRow("set announcement")
            << call([](Apis& a) -> QCoro::Task<> { co_await a.setAdminAnnouncement(QStringLiteral("公告")); })
            << QByteArray("PUT") << QByteArray("/api/admin/announcement") << ""
            << QByteArray(R"({"announcement":"公告"})");
        QTest::newRow("report summary") << call([](Apis& a) -> QCoro::Task<> { co_await a.reportSummary(); })
                                        << QByteArray("GET") << QByteArray("/api/reports/summary") << "community=sel"
                                        << QByteArray();
        // The report id is part of the path and the scope is in the query, so this POST has no
        // body.
        QTest::newRow("apply report") << call([](Apis& a) -> QCoro::Task<> { co_await a.applyReportScore(4); })
                                      << QByteArray("POST") << QByteArray("/api/reports/apply-score/4")
                                      << "community=sel" << QByteArray();
        // The community is the argument, sent as communitySlug, and days=7 is filled in by the
        // call when the caller gives no period.
        QTest::newRow("voice usage") << call([](Apis& a) -> QCoro::Task<> {
            co_await a.voiceUsageStats(QStringLiteral("jia"));
        }) << QByteArray("GET") << QByteArray("/api/voice-room/usage-stats")
                                     << "communitySlug=jia&days=7" << QByteArray();
        QTest::newRow("auto winrate") << call([](Apis& a) -> QCoro::Task<> { co_await a.autoWinrateProgress(); })
                                      << QByteArray("GET") << QByteArray("/api/admin/auto-winrate-progress")
                                      << "community=sel" << QByteArray();
        QTest::newRow("auto winrate reset")
            << call([](Apis& a) -> QCoro::Task<> { co_await a.resetAutoWinrateProgress(); }) << QByteArray("POST")
            << QByteArray("/api/admin/auto-winrate-progress/reset") << "community=sel" << QByteArray();
        QTest::newRow("submissions") << call([](Apis& a) -> QCoro::Task<> {
            co_await a.scoreSubmissions(QStringLiteral("pending"));
        }) << QByteArray("GET") << QByteArray("/api/super/score-submissions")
                                     << "status=pending" << QByteArray();
        QTest::newRow("approve") << call([](Apis& a) -> QCoro::Task<> { co_await a.approveSubmission(3); })
                                 << QByteArray("POST") << QByteArray("/api/admin/score-submissions/3/approve") << ""
                                 << QByteArray();
        // Approving sends no body, rejecting sends its reason as JSON. Neither carries the
        // selected community.
        QTest::newRow("reject") << call([](Apis& a) -> QCoro::Task<> {
            co_await a.rejectSubmission(3, QStringLiteral("重复"));
        }) << QByteArray("POST") << QByteArray("/api/admin/score-submissions/3/reject")
                                << "" << QByteArray(R"({"reason":"重复"})");
        // A negative id goes into the path unchanged, unlike the win rate limits, where negative
        // values are dropped.
        QTest::newRow("delete player") << call([](Apis& a) -> QCoro::Task<> { co_await a.deletePlayer(-8); })
                                       << QByteArray("DELETE") << QByteArray("/api/players/-8") << "" << QByteArray();
        QTest::newRow("linked accounts") << call([](Apis& a) -> QCoro::Task<> {
            const QList<qint64> ids{1, 2};
            co_await a.setLinkedAccounts(8, ids);
        }) << QByteArray("PUT") << QByteArray("/api/players/8/linked-accounts")
                                         << "" << QByteArray(R"({"altIds":[1,2]})");
        // No expiry is passed, and the body still has to contain mark_expires_at with the value 0;
        // leaving the key out would fail the comparison.
        QTest::newRow("mark, never expires") << call([](Apis& a) -> QCoro::Task<> {
            co_await a.markPlayer(8, QStringLiteral("red"), QStringLiteral("挂机"));
        }) << QByteArray("PUT") << QByteArray("/api/players/8/mark")
                                             << ""
                                             << QByteArray(R"({"mark_color":"red","mark_expires_at":0,"note":"挂机"})");
        QTest::newRow("rating") << call([](Apis& a) -> QCoro::Task<> { co_await a.updatePlayerRating(8, 6.5); })
                                << QByteArray("PUT") << QByteArray("/api/players/8/rating") << ""
                                << QByteArray(R"({"score":6.5})");
        // Adding a player is scoped to the selected community, whereas the rows that delete, mark,
        // rate or link a player by id expect an empty query.
        QTest::newRow("add player") << call([](Apis& a) -> QCoro::Task<> {
            co_await a.addPlayer(8, QStringLiteral("新人"), 4.5);
        }) << QByteArray("POST") << QByteArray("/api/players")
                                    << "community=sel" << QByteArray(R"({"id":8,"name":"新人","score":4.5})");
        QTest::newRow("replay profile search")
            << call([](Apis& a) -> QCoro::Task<> { co_await a.searchProfiles(QStringLiteral("x")); })
            << QByteArray("GET") << QByteArray("/api/replay/search-profile") << "name=x" << QByteArray();
    }

    // Runs one row: makes the call against a fake server that has no reply prepared, then compares
    // what the server recorded with the row. The outcome of the call is ignored, so only the
    // sending side is tested here.
    void request() {
        QFETCH(Call, run);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, rawPath);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        // A new fixture for each row starts with an empty list of requests and the community "sel"
        // selected, so no row can see what another one sent.
        CatalogueFixture f;
        // Whatever the unanswered route gives back (a 404 envelope) is not what this test is about.
        try {
            awaitTask(run(f.apis));
        } catch (...) {
        }
        // Since exceptions are swallowed above, this is where a call that failed before sending
        // anything shows up. It also has to come before first(), which must not be used on an
        // empty list.
        QVERIFY(!f.server.requests.isEmpty());
        // The first request is the one compared, so anything a call might send after it does not
        // affect the row.
        const FakeRequest& r = f.server.requests.first();
        QCOMPARE(r.method, method);
        // Cuts the query off the recorded path. For "/api/players?community=sel" the "?" is at
        // index 12, and left(12) gives "/api/players"; without a "?" indexOf() returns -1 and the
        // full size is used, which keeps the whole path.
        QCOMPARE(r.rawPath.left(r.rawPath.indexOf('?') < 0 ? r.rawPath.size() : r.rawPath.indexOf('?')), rawPath);
        QCOMPARE(CatalogueFixture::queryText(r), query);
        // An expected empty body means that not a single byte was sent, and the message shows what
        // came instead. Other bodies are compared as parsed JSON, so the order of keys and the
        // white space do not count, but a missing or additional key does.
        if (body.isEmpty())
            QVERIFY2(r.body.isEmpty(), r.body.constData());
        else
            QCOMPARE(QJsonDocument::fromJson(r.body), QJsonDocument::fromJson(body));
    }

    // With no community selected the parameter has to disappear from a call that is otherwise
    // scoped, as the "players" row shows.
    void unselectedCommunityIsNoScope() {
        CatalogueFixture f;
        f.client.setCommunity(QString());
        // This test has no try block around the call, so the route needs a valid reply; an empty
        // array is enough for a list of players.
        f.server.reply("GET", QStringLiteral("/api/players"), FakeReply::ok(QJsonArray()));
        awaitTask(f.apis.players());
        QCOMPARE(CatalogueFixture::queryText(f.server.last()), QString());
    }

    // Kept apart from the table because the body is a multipart form and not JSON, and because the
    // call needs a real file to read. It checks both the form that is sent and the id that is
    // returned.
    void uploadForm() {
        CatalogueFixture f;
        // The name has a space and characters outside ASCII, so that the file name in the form is
        // tested with more than plain letters.
        const QString path = f.dir.path() + QStringLiteral("/对局 1.skarn2record");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length is given because the data contains a zero byte: 6 bytes for REPLAY, 1 for the
        // zero and 4 for DATA make 11. Without it, write() would stop at the zero and store only
        // 6.
        file.write("REPLAY\0DATA", 11);
        // Closing flushes the buffered bytes to disk; the upload opens the file by its path and
        // could otherwise find it empty.
        file.close();
        f.server.reply("POST", QStringLiteral("/api/replay/upload"),
                       body(R"({"success":true,"replayId":77,"data":{"replayId":"inner"}})"));
        // The reply holds two ids, 77 at the top level and "inner" under data. The top-level one
        // must win, and the number comes back as the text "77".
        QCOMPARE(awaitTask(f.apis.uploadReplay(path)), QStringLiteral("77"));
        const FakeRequest r = f.server.last();
        QVERIFY(r.header("content-type").startsWith("multipart/form-data"));
        // The form has to carry the bare file name, without the directory, as raw UTF-8 in quotes.
        // The text also fixes "replay" as the name of the field.
        QVERIFY(r.body.contains("name=\"replay\"; filename=\"" + QStringLiteral("对局 1.skarn2record").toUtf8() + '"'));
        // The explicit length matters here as well: without it the search would be for "REPLAY"
        // alone, and an upload cut off at the zero byte would pass.
        QVERIFY(r.body.contains(QByteArray("REPLAY\0DATA", 11)));
        // Each part of a multipart form has its own Content-Disposition header, so a count of 1
        // means that the file is the only part and no further fields are sent.
        QCOMPARE(r.body.count("Content-Disposition"), 1);
    }
};

// The guiless variant creates a QCoreApplication, which gives the awaited calls an event loop
// without needing a display. The moc include after it is required because a class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRequests)
#include "tst_requests.moc"
