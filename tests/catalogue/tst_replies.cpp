// How the catalogue opens each reply: envelopes, raw lobby and ladder replies, the shapes it
// accepts, the empty values it falls back to and the replies that fail the call.
#include <QtTest>

#include "catalogue_fixture.h"

namespace {

// Each lambda has a type of its own, so this wraps any callable as a Probe and gives the entries
// of the table below one value type.
template <typename F>
Probe probe(F f) {
    return Probe(f);
}

QString count(qsizetype n) {
    return QString::number(n);
}

// Coroutines that need values of a test take them as arguments: a lambda's captures would die
// with the lambda while the coroutine waits.
QCoro::Task<QString> loginOutcome(Apis& a, bool super) {
    // The flag picks the login route, and both routes end in the same AuthState. The summary joins
    // the logged-in flag and the role, as in "true/community_admin"; a missing role leaves nothing
    // after the slash.
    AuthState s;
    if (super)
        s = co_await a.superLogin(QStringLiteral("u"), QStringLiteral("p"));
    else
        s = co_await a.communityLogin(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("jia"));
    co_return show(s.loggedIn) + u'/' + s.role.value_or(QString());
}

// The path is taken by value, so the coroutine's frame owns the text while the upload waits; the
// caller's string may be gone by then. The frame has no further use for it, so it is moved into
// the call.
QCoro::Task<QString> uploadOutcome(Apis& a, QString path) {
    co_return co_await a.uploadReplay(std::move(path));
}

// One probe per call, each summarising its result as text.
const QHash<QString, Probe>& probes() {
    // Built once, on the first call, and shared by every test. The key is the name that the data
    // rows use, and each key needs an entry under the same name in routes(). No probe here catches
    // anything: the "api:..." and "format" texts the rows expect for failures come from the
    // fixture's outcome(), not from these lambdas.
    static const QHash<QString, Probe> all{
        {"players", probe([](Apis& a) -> QCoro::Task<QString> {
             const auto r = co_await a.players();
             // The empty case is split off because first() must not be called on an empty list.
             // Otherwise the text is the size and the first name, so "2:甲" checks both how many
             // entries were kept and that the first was read properly.
             co_return r.isEmpty() ? QStringLiteral("0") : count(r.size()) + u':' + r.first().name;
         })},
        {"communities", probe([](Apis& a) -> QCoro::Task<QString> {
             const auto r = co_await a.communities();
             co_return r.isEmpty() ? QStringLiteral("0") : count(r.size()) + u':' + r.first().slug;
         })},
        {"liveStatus", probe([](Apis& a) -> QCoro::Task<QString> {
             const LiveStatus s = co_await a.liveStatus();
             // Number of communities, then the update time: one community and updatedAt 5 give
             // "1/5", and the empty fallback gives "0/0".
             co_return count(s.communities.size()) + u'/' + QString::number(s.updatedAt);
         })},
        {"crossRefs", probe([](Apis& a) -> QCoro::Task<QString> {
             // A named local lives in the coroutine's frame until the call has ended, so the list
             // stays valid across the wait.
             const QList<qint64> ids{1};
             // Listing the keys shows which level of the reply was handed back: "data,success"
             // means the whole envelope, "1,2" means the contents of its data. QJsonObject keeps
             // its keys sorted, so the text doesn't depend on the order in the reply.
             co_return keysOf(co_await a.crossCommunityRefs(ids));
         })},
        {"roomsSimple", probe([](Apis& a) -> QCoro::Task<QString> {
             const RoomSearch r = co_await a.roomsSimple(QStringLiteral("x"));
             // Avatars come first and rooms second, the reverse of their order in the "search null
             // error" reply, which gives "2/1".
             co_return count(r.avatars.size()) + u'/' + count(r.rooms.size());
         })},
        {"roomsAll", probe([](Apis& a) -> QCoro::Task<QString> { co_return count((co_await a.roomsAll()).size()); })},
        {"liveMatches", probe([](Apis& a) -> QCoro::Task<QString> {
             co_return count((co_await a.tournaments().liveMatches()).size());
         })},
        {"tournamentList", probe([](Apis& a) -> QCoro::Task<QString> {
             const auto r = co_await a.tournaments().tournamentList();
             co_return r.isEmpty() ? QStringLiteral("0") : count(r.size()) + u':' + r.first().name;
         })},
        {"tournamentDetail", probe([](Apis& a) -> QCoro::Task<QString> {
             const TournamentDetail d = co_await a.tournaments().tournamentDetail(1);
             // The middle part tells a reply with standings from one without, even when the
             // standings object is empty: "T/standings/1" against "/-/0".
             co_return d.tournament.name + u'/' + (d.standings ? QStringLiteral("standings") : QStringLiteral("-")) +
                 u'/' + count(d.groups.size());
         })},
        {"checkAuth", probe([](Apis& a) -> QCoro::Task<QString> {
             const AuthState s = co_await a.checkAuth();
             // A missing role shows as "-" here, so it can be told from a role that is present but
             // empty.
             co_return show(s.loggedIn) + u'/' + s.role.value_or(QStringLiteral("-"));
         })},
        {"replayMatches", probe([](Apis& a) -> QCoro::Task<QString> {
             const auto r = co_await a.replayMatches(1);
             // The start time is part of the text so that a row can check that a numeric epoch
             // value survives the reading.
             co_return r.isEmpty() ? QStringLiteral("0") : count(r.size()) + u':' + show(r.first().started);
         })},
        {"replayHistory",
         probe([](Apis& a) -> QCoro::Task<QString> { co_return count((co_await a.replayHistory()).size()); })},
        {"replayAnalysis", probe([](Apis& a) -> QCoro::Task<QString> {
             co_return keysOf(co_await a.replayAnalysis(QStringLiteral("r")));
         })},
        {"download",
         probe([](Apis& a) -> QCoro::Task<QString> { co_return co_await a.downloadFromUrl(QStringLiteral("g1"), 5); })},
        {"progress", probe([](Apis& a) -> QCoro::Task<QString> {
             const ReplayProgress p = co_await a.replayProgress(QStringLiteral("r"));
             co_return p.status + u'/' + QString::number(p.progress);
         })},
        {"achievements", probe([](Apis& a) -> QCoro::Task<QString> {
             co_return count((co_await a.leaderboardAchievements(1)).size());
         })},
        {"ladderHistory", probe([](Apis& a) -> QCoro::Task<QString> {
             const auto r = co_await a.leaderboardMatchHistory(1);
             co_return r.isEmpty() ? QStringLiteral("0") : count(r.size()) + u':' + r.first().name;
         })},
        {"ladderPlayer",
         probe([](Apis& a) -> QCoro::Task<QString> { co_return keysOf(co_await a.leaderboardPlayer(1)); })},
        {"communityPlayers", probe([](Apis& a) -> QCoro::Task<QString> {
             const auto r = co_await a.communityPlayers();
             // Uses shownName() rather than the plain name, so the rows can tell whether the alias
             // wins: name "n" with alias "a" gives "1:a".
             co_return r.isEmpty() ? QStringLiteral("0") : count(r.size()) + u':' + r.first().shownName();
         })},
        {"headToHead", probe([](Apis& a) -> QCoro::Task<QString> { co_return keysOf(co_await a.headToHead(1, 2)); })},
        {"searchProfile", probe([](Apis& a) -> QCoro::Task<QString> {
             co_return count((co_await a.searchProfile(QStringLiteral("x"))).size());
         })},
        {"checkSubmit",
         probe([](Apis& a) -> QCoro::Task<QString> { co_return keysOf(co_await a.checkScoreSubmit(1, 2)); })},
        {"voiceEnsure", probe([](Apis& a) -> QCoro::Task<QString> {
             co_return keysOf(co_await a.voiceRoomEnsure(QStringLiteral("jia")));
         })},
        {"batchAdjust", probe([](Apis& a) -> QCoro::Task<QString> {
             co_return count((co_await a.batchAdjustScores(QJsonArray())).size());
         })},
        {"adminSettings", probe([](Apis& a) -> QCoro::Task<QString> { co_return keysOf(co_await a.adminSettings()); })},
        {"announcement", probe([](Apis& a) -> QCoro::Task<QString> { co_return co_await a.adminAnnouncement(); })},
        {"reportSummary",
         probe([](Apis& a) -> QCoro::Task<QString> { co_return count((co_await a.reportSummary()).size()); })},
        {"voiceUsage", probe([](Apis& a) -> QCoro::Task<QString> {
             co_return count((co_await a.voiceUsageStats(QStringLiteral("jia"))).size());
         })},
        {"autoWinrate",
         probe([](Apis& a) -> QCoro::Task<QString> { co_return keysOf(co_await a.autoWinrateProgress()); })},
        {"submissions", probe([](Apis& a) -> QCoro::Task<QString> {
             co_return count((co_await a.scoreSubmissions(QStringLiteral("pending"))).size());
         })},
        {"markPlayer", probe([](Apis& a) -> QCoro::Task<QString> {
             // The name comes from the player in the reply, not from an argument, so the row
             // proves that the answer was read.
             co_return (co_await a.markPlayer(8, QStringLiteral("red"), QString())).name;
         })},
        {"rating",
         probe([](Apis& a) -> QCoro::Task<QString> { co_return (co_await a.updatePlayerRating(8, 5)).name; })},
        {"addPlayer", probe([](Apis& a) -> QCoro::Task<QString> {
             co_return (co_await a.addPlayer(8, QStringLiteral("n"), 4)).name;
         })},
        {"searchProfiles", probe([](Apis& a) -> QCoro::Task<QString> {
             co_return count((co_await a.searchProfiles(QStringLiteral("x"))).size());
         })},
        // Writes: "ok" when the call completes.
        {"deletePlayer", probe([](Apis& a) -> QCoro::Task<QString> {
             // The call yields no value to summarise. The next line is reached when the await ends
             // without a failure, so "ok" means just that; a refusal leaves the coroutine here.
             co_await a.deletePlayer(8);
             co_return QStringLiteral("ok");
         })},
        {"linkedAccounts", probe([](Apis& a) -> QCoro::Task<QString> {
             co_await a.setLinkedAccounts(8, QList<qint64>());
             co_return QStringLiteral("ok");
         })},
        {"setSettings", probe([](Apis& a) -> QCoro::Task<QString> {
             co_await a.setAdminSettings(QJsonObject());
             co_return QStringLiteral("ok");
         })},
        {"setAnnouncement", probe([](Apis& a) -> QCoro::Task<QString> {
             co_await a.setAdminAnnouncement(QStringLiteral("t"));
             co_return QStringLiteral("ok");
         })},
        {"applyReport", probe([](Apis& a) -> QCoro::Task<QString> {
             co_await a.applyReportScore(4);
             co_return QStringLiteral("ok");
         })},
        {"approve", probe([](Apis& a) -> QCoro::Task<QString> {
             co_await a.approveSubmission(3);
             co_return QStringLiteral("ok");
         })},
        {"reject", probe([](Apis& a) -> QCoro::Task<QString> {
             co_await a.rejectSubmission(3, QStringLiteral("r"));
             co_return QStringLiteral("ok");
         })},
        {"resetAutoWinrate", probe([](Apis& a) -> QCoro::Task<QString> {
             co_await a.resetAutoWinrateProgress();
             co_return QStringLiteral("ok");
         })},
    };
    return all;
}

// The route each probe's request takes.
const QHash<QString, QPair<QByteArray, QString>>& routes() {
    // Kept apart from probes() but with the same keys, which opening() checks for each row. The
    // ids and names inside the paths repeat the probes' arguments: player 8, submission 3, report
    // 4, tournament 1 and replay "r". Change an argument there and the path here must follow, or
    // the server has no reply ready for the request. The paths carry no query part.
    static const QHash<QString, QPair<QByteArray, QString>> all{
        {"players", {"GET", "/api/players"}},
        {"communities", {"GET", "/api/communities"}},
        {"liveStatus", {"GET", "/api/live-status"}},
        {"crossRefs", {"GET", "/api/players/cross-community-refs"}},
        {"roomsSimple", {"GET", "/api/rooms/simple"}},
        {"roomsAll", {"GET", "/api/rooms"}},
        {"liveMatches", {"GET", "/api/tournament/public/live-matches"}},
        {"tournamentList", {"GET", "/api/tournament/public/list"}},
        {"tournamentDetail", {"GET", "/api/tournament/public/1"}},
        {"checkAuth", {"GET", "/api/check-auth"}},
        {"replayMatches", {"GET", "/api/replay/matches"}},
        {"replayHistory", {"GET", "/api/replay/history"}},
        {"replayAnalysis", {"GET", "/api/replay/analysis/r"}},
        {"download", {"POST", "/api/replay/download-from-url"}},
        {"progress", {"GET", "/api/replay/progress/r"}},
        {"achievements", {"GET", "/api/leaderboard/achievements"}},
        {"ladderHistory", {"GET", "/api/leaderboard/match-history"}},
        {"ladderPlayer", {"GET", "/api/leaderboard/player"}},
        {"communityPlayers", {"GET", "/api/leaderboard/community-players"}},
        {"headToHead", {"GET", "/api/analytics/head-to-head"}},
        {"searchProfile", {"GET", "/api/score-submit/search"}},
        {"checkSubmit", {"GET", "/api/score-submit/check"}},
        {"voiceEnsure", {"POST", "/api/voice-room/ensure"}},
        {"batchAdjust", {"POST", "/api/players/batch-adjust-scores"}},
        {"adminSettings", {"GET", "/api/admin/settings"}},
        {"announcement", {"GET", "/api/admin/announcement"}},
        {"reportSummary", {"GET", "/api/reports/summary"}},
        {"voiceUsage", {"GET", "/api/voice-room/usage-stats"}},
        {"autoWinrate", {"GET", "/api/admin/auto-winrate-progress"}},
        {"submissions", {"GET", "/api/super/score-submissions"}},
        {"markPlayer", {"PUT", "/api/players/8/mark"}},
        {"rating", {"PUT", "/api/players/8/rating"}},
        {"addPlayer", {"POST", "/api/players"}},
        {"searchProfiles", {"GET", "/api/replay/search-profile"}},
        {"deletePlayer", {"DELETE", "/api/players/8"}},
        {"linkedAccounts", {"PUT", "/api/players/8/linked-accounts"}},
        {"setSettings", {"PUT", "/api/admin/settings"}},
        {"setAnnouncement", {"PUT", "/api/admin/announcement"}},
        {"applyReport", {"POST", "/api/reports/apply-score/4"}},
        {"approve", {"POST", "/api/admin/score-submissions/3/approve"}},
        {"reject", {"POST", "/api/admin/score-submissions/3/reject"}},
        {"resetAutoWinrate", {"POST", "/api/admin/auto-winrate-progress/reset"}},
    };
    return all;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix _data fills the table
// of rows for the slot it is named after. Each test makes its own CatalogueFixture, so replies,
// recorded requests and cookies don't pass from one row to the next.
class TestReplies : public QObject {
    Q_OBJECT

private slots:
    // Each row names a probe, the bytes the server answers with and the text the probe must come
    // to. A call that ends in an error expects "api:" and the message, or "format" when the reply
    // has the wrong shape. The rows are grouped by call, mostly from the accepted shapes to the
    // fallbacks and failures.
    void opening_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("reply");  // the body as sent; empty: no body at all
        QTest::addColumn<QString>("expected");

        // The expected text is decoded as UTF-8 because it holds Chinese names and messages; the
        // call names are plain ASCII. The reply stays as raw bytes, so cut-off JSON and HTML reach
        // the client just as written.
        auto row = [](const char* name, const char* call, const char* reply, const char* expected) {
            QTest::newRow(name) << QString::fromLatin1(call) << QByteArray(reply) << QString::fromUtf8(expected);
        };
        // The bare number 2 between the objects is skipped and the entry without a name is kept,
        // so three entries give a count of two.
        row("players envelope", "players", R"({"success":true,"data":[{"id":1,"name":"甲"},2,{"id":3}]})", "2:甲");
        // A list with no envelope is accepted too. A player without a name is shown as 玩家 followed
        // by the id, here 4.
        row("players bare list", "players", R"([{"id":4}])", "1:玩家4");
        // Data of the wrong shape gives an empty list for this call, not a failure; liveStatus
        // below is stricter.
        row("players object is empty", "players", R"({"success":true,"data":{"id":1}})", "0");
        // The text of a refusal is the message if there is one, and a general text if not. An
        // error key with no success flag is a refusal as well.
        row("players refused", "players", R"({"success":false,"message":"未登录"})", "api:未登录");
        row("players refused, no message", "players", R"({"success":false})", "api:请求失败");
        row("players error key", "players", R"({"error":"boom"})", "api:boom");
        row("players cut off", "players", R"({"success":true,"data":[{"id":1},{"id")",
            "api:服务器返回的数据无法识别，请检查服务器地址");

        // The list is found directly under data, with or without a success flag, or one data level
        // deeper. Any other object, such as one with a "list" member, counts as no communities.
        row("communities list", "communities", R"({"success":true,"data":[{"slug":"a"}]})", "1:a");
        row("communities under data", "communities", R"({"data":[{"slug":"b"},{"slug":"c"}]})", "2:b");
        row("communities nested data", "communities", R"({"success":true,"data":{"data":[{"slug":"d"}]}})", "1:d");
        row("communities other", "communities", R"({"success":true,"data":{"list":[]}})", "0");

        // Null data and an empty body both give the empty status, but a list is an error: absence
        // is tolerated here, a wrong type is not.
        row("live status null data", "liveStatus", R"({"success":true,"data":null})", "0/0");
        row("live status body null", "liveStatus", "", "0/0");
        row("live status list fails", "liveStatus", R"({"success":true,"data":[]})", "format");
        row("live status", "liveStatus", R"({"success":true,"data":{"updatedAt":5,"communities":[{}]}})", "1/5");

        // With null data the reader hands back the whole envelope, so its own two keys appear. An
        // empty body has no envelope and gives no keys at all.
        row("cross refs null data", "crossRefs", R"({"success":true,"data":null})", "data,success");
        row("cross refs empty body", "crossRefs", "", "");
        row("cross refs object", "crossRefs", R"({"success":true,"data":{"1":[],"2":[]}})", "1,2");
        row("cross refs list fails", "crossRefs", R"({"success":true,"data":[1]})", "format");

        // Raw reply without an envelope. JSON that isn't an object reads as no results, while text
        // that isn't JSON, such as a login page, fails with a message about the server address.
        row("search not an object", "roomsSimple", "[]", "0/0");
        row("search of a portal page", "roomsSimple", "<html>登录</html>",
            "api:服务器返回的数据无法识别，请检查服务器地址");
        row("search error", "roomsSimple", R"({"error":"lobby down"})", "api:lobby down");
        // When error is merely true it holds no text to show, so the message is used.
        row("search error message", "roomsSimple", R"({"error":true,"message":"大厅维护中"})", "api:大厅维护中");
        // A null error doesn't count as an error. The number among the rooms is dropped, which
        // leaves two avatars and one room.
        row("search null error", "roomsSimple", R"({"error":null,"rooms":[{},3],"avatars":[{},{}]})", "2/1");
        row("lobby not an object", "roomsAll", R"("down")", "0");
        // The error wins even though the reply also carries a match.
        row("lobby error", "roomsAll", R"({"error":"e","matches":[{}]})", "api:e");
        row("lobby", "roomsAll", R"({"matches":[{},{}],"avatars":[]})", "2");

        row("live matches", "liveMatches", R"({"success":true,"data":[{},1,{}]})", "2");
        row("live matches object", "liveMatches", R"({"success":true,"data":{}})", "0");
        // Strict about what is no number; numeric text is its number, as in every reader.
        row("live matches strict", "liveMatches", R"({"success":true,"data":[{"present":"三"}]})", "format");
        // The text "3" is accepted as a count, while "三" in the row above fails the whole list
        // instead of being skipped like the bare number in "live matches".
        row("live matches, a count as text", "liveMatches", R"({"success":true,"data":[{"present":"3"}]})", "1");
        // A count written as 3.0 passes as a whole number; true in the next row does not.
        row("tournaments", "tournamentList", R"({"success":true,"data":[{"name":"春","approvedCount":3.0}]})", "1:春");
        row("tournaments strict", "tournamentList", R"({"success":true,"data":[{"approvedCount":true}]})", "format");
        row("tournaments, a count as text", "tournamentList", R"({"success":true,"data":[{"approvedCount":"3"}]})",
            "1:");
        row("tournaments refused", "tournamentList", R"({"success":false,"message":"m"})", "api:m");
        row("detail", "tournamentDetail",
            R"({"success":true,"data":{"tournament":{"name":"T"},"standings":{},"groups":[{}]}})", "T/standings/1");
        // A list in place of the detail gives an empty tournament: no name, no standings, no
        // groups.
        row("detail not an object", "tournamentDetail", R"({"success":true,"data":[1]})", "/-/0");

        // The text "1" counts as logged in.
        row("check auth logged in", "checkAuth", R"({"loggedIn":"1","role":"super_admin"})", "true/super_admin");
        // An error key doesn't fail this call: being logged out is an ordinary answer here, so the
        // state is still read. A list, in contrast, fails.
        row("check auth error envelope", "checkAuth", R"({"error":"expired","loggedIn":false})", "false/-");
        row("check auth empty", "checkAuth", "", "false/-");
        row("check auth list fails", "checkAuth", "[]", "format");

        row("replay matches epoch", "replayMatches", R"({"success":true,"data":{"matches":[{"started":1700000000}]}})",
            "1:1700000000");
        row("replay matches not a list", "replayMatches", R"({"success":true,"data":{"matches":{}}})", "0");
        row("replay history", "replayHistory", R"({"success":true,"data":{"history":[{},{}]}})", "2");
        // The history is looked up as a member of data, so a list placed directly in data isn't
        // searched and gives none.
        row("replay history list", "replayHistory", R"({"success":true,"data":[{}]})", "0");
        // The analysis is handed back as the whole reply, success flag included, and its data
        // isn't unwrapped. Callers must pick the part they need themselves.
        row("analysis whole", "replayAnalysis", R"({"success":true,"analysis":{},"data":{"x":1}})",
            "analysis,data,success");
        row("analysis empty", "replayAnalysis", "", "");
        row("analysis list fails", "replayAnalysis", "[1]", "format");
        row("analysis refused", "replayAnalysis", R"({"success":false,"message":"不存在"})", "api:不存在");

        // With no replay id in the reply, the id passed by the caller is returned.
        row("download without id", "download", R"({"success":true})", "g1");
        // A numeric id is turned into text.
        row("download with id", "download", R"({"success":true,"replayId":991})", "991");
        // Success must be the boolean true. The number 1 fails the call although a replay id is
        // present, and so do a list and an empty body in the rows below.
        row("download success 1", "download", R"({"success":1,"replayId":"x"})", "api:下载失败");
        row("download refused", "download", R"({"success":false,"message":"对局未找到"})", "api:对局未找到");
        row("download list", "download", "[]", "api:下载失败");
        row("download empty", "download", "", "api:下载失败");
        // Progress doesn't fail on these replies: a list or an error object reads as the status
        // "not_found" with progress 0. The text "55" is read as the number 55.
        row("progress list", "progress", "[1]", "not_found/0");
        row("progress error reply", "progress", R"({"error":"x"})", "not_found/0");
        row("progress", "progress", R"({"status":"parsing","progress":"55"})", "parsing/55");

        row("achievements", "achievements", R"({"achievements":[{},{},1]})", "2");
        // An error empties the result, even with an achievement in the same reply, and isn't
        // reported to the caller.
        row("achievements error", "achievements", R"({"error":"x","achievements":[{}]})", "0");
        row("achievements not a list", "achievements", R"({"achievements":{}})", "0");
        // Several keys may hold the history. "matches" is taken before "items", so the result is
        // one entry and not two.
        row("ladder history matches", "ladderHistory", R"({"matches":[{"name":"a"}],"items":[{},{}]})", "1:a");
        row("ladder history second key", "ladderHistory", R"({"matchHistoryStats":[{"name":"b"}]})", "1:b");
        // A null member is passed over and the search goes on to "items".
        row("ladder history null skipped", "ladderHistory", R"({"matches":null,"items":[{"name":"c"},{}]})", "2:c");
        // An object isn't passed over as null is: the search stops at "matches" and gives nothing,
        // although "items" has an entry.
        row("ladder history object", "ladderHistory", R"({"matches":{},"items":[{}]})", "0");
        // The error's own text "x" isn't shown; a general text stands in for it unless the reply
        // also has a message. communityPlayers below does show the error text.
        row("ladder history error", "ladderHistory", R"({"error":"x"})", "api:查询失败");
        row("ladder history error message", "ladderHistory", R"({"error":"x","message":"没有这个玩家"})",
            "api:没有这个玩家");
        row("ladder history list", "ladderHistory", "[1]", "0");
        row("ladder player error", "ladderPlayer", R"({"error":"x"})", "api:查询失败");
        row("ladder player null", "ladderPlayer", "", "");
        row("ladder player", "ladderPlayer", R"({"topRating":1,"ratings":{}})", "ratings,topRating");
        row("community players", "communityPlayers", R"({"players":[{"name":"n","alias":"a"}]})", "1:a");
        // A refusal of the official ladder is its error, not an empty ladder.
        row("community players error", "communityPlayers", R"({"error":"x","players":"no"})", "api:x");
        row("community players refused", "communityPlayers", R"({"success":false,"message":"无权查看"})",
            "api:无权查看");
        // The players may stand at the top level or inside the data of an envelope; both forms
        // give the same list.
        row("community players in data", "communityPlayers",
            R"({"success":true,"data":{"players":[{"name":"n","alias":"a"}]}})", "1:a");
        row("community players list", "communityPlayers", "[{}]", "0");

        row("head to head null", "headToHead", R"({"success":true,"data":null})", "data,success");
        row("head to head", "headToHead", R"({"success":true,"data":{"wins":1}})", "wins");
        row("submit search", "searchProfile", R"({"success":true,"data":{"profiles":[{},{}]}})", "2");
        row("submit search list", "searchProfile", R"({"success":true,"data":[{}]})", "0");
        // An empty body fails this check, whereas cross refs and the analysis read one as an empty
        // object.
        row("submit check empty fails", "checkSubmit", "", "format");
        row("submit check", "checkSubmit", R"({"success":true,"data":{"allowed":true}})", "allowed");
        row("voice ensure list fails", "voiceEnsure", R"({"success":true,"data":[]})", "format");
        row("voice ensure", "voiceEnsure", R"({"success":true,"data":{"roomKey":"k"}})", "roomKey");

        row("batch adjust", "batchAdjust", R"({"success":true,"data":[{},{}]})", "2");
        row("batch adjust object", "batchAdjust", R"({"success":true,"data":{"rows":[]}})", "0");
        row("settings list fails", "adminSettings", R"({"success":true,"data":[1]})", "format");
        row("settings", "adminSettings", R"({"success":true,"data":{"open":true}})", "open");
        row("announcement", "announcement", R"({"success":true,"data":{"announcement":"周末比赛"}})", "周末比赛");
        // A missing or null announcement, or data that is a list, means there is none and gives an
        // empty text. A value of another type, such as the number 5 below, is an error.
        row("announcement missing", "announcement", R"({"success":true,"data":{}})", "");
        row("announcement null", "announcement", R"({"success":true,"data":{"announcement":null}})", "");
        row("announcement list result", "announcement", R"({"success":true,"data":[]})", "");
        row("announcement number fails", "announcement", R"({"success":true,"data":{"announcement":5}})", "format");
        row("summary list", "reportSummary", R"({"success":true,"data":[{},{}]})", "2");
        // The summary may be the data itself or its "summary" member. A null member counts as
        // empty and a member of the wrong type fails, but plain text as the data gives 0.
        row("summary member", "reportSummary", R"({"success":true,"data":{"summary":[{}]}})", "1");
        row("summary member null", "reportSummary", R"({"success":true,"data":{"summary":null}})", "0");
        row("summary member text fails", "reportSummary", R"({"success":true,"data":{"summary":"x"}})", "format");
        row("summary text", "reportSummary", R"({"success":true,"data":"x"})", "0");
        row("usage member", "voiceUsage", R"({"success":true,"data":{"stats":[{},{},{}]}})", "3");
        row("usage member fails", "voiceUsage", R"({"success":true,"data":{"stats":{}}})", "format");
        row("auto winrate list fails", "autoWinrate", R"({"success":true,"data":[]})", "format");
        row("submissions object", "submissions", R"({"success":true,"data":{"items":[]}})", "0");
        row("submissions", "submissions", R"({"success":true,"data":[{}]})", "1");
        row("mark", "markPlayer", R"({"success":true,"data":{"id":8,"name":"乙"}})", "乙");
        row("mark list fails", "markPlayer", R"({"success":true,"data":[]})", "format");
        // The reply has no name, so the fallback of 玩家 and the id 8 shows that the player came
        // from the reply.
        row("rating", "rating", R"({"success":true,"data":{"id":8}})", "玩家8");
        row("add player", "addPlayer", R"({"success":true,"data":{"id":8,"name":"n"}})", "n");
        row("add player refused", "addPlayer", R"({"success":false,"message":"已存在"})", "api:已存在");
        row("profiles", "searchProfiles", R"({"success":true,"data":{"profiles":[{}]}})", "1");
        row("profiles null", "searchProfiles", R"({"success":true,"data":{"profiles":null}})", "0");
        row("profiles text fails", "searchProfiles", R"({"success":true,"data":{"profiles":"x"}})", "format");
        // Unlike the report summary, a list directly in data isn't taken as the profiles and
        // counts as none.
        row("profiles list result", "searchProfiles", R"({"success":true,"data":[{}]})", "0");

        // Administrative writes open their reply, so a refusal reaches the administrator.
        for (const char* write : {"deletePlayer", "linkedAccounts", "setSettings", "setAnnouncement", "applyReport",
                                  "approve", "reject", "resetAutoWinrate"}) {
            QTest::addRow("%s ok", write) << QString::fromLatin1(write) << QByteArray(R"({"success":true})") << "ok";
            // A write answered without a body counts as done, so "ok" is expected here just as for
            // an explicit success.
            QTest::addRow("%s empty", write) << QString::fromLatin1(write) << QByteArray() << "ok";
            QTest::addRow("%s refused", write)
                << QString::fromLatin1(write) << QByteArray(R"({"success":false,"message":"无权限"})") << "api:无权限";
            // An error key alone, with no success flag, must also stop the write from being
            // reported as done.
            QTest::addRow("%s error", write)
                << QString::fromLatin1(write) << QByteArray(R"({"error":"forbidden"})") << "api:forbidden";
        }
    }

    void opening() {
        QFETCH(QString, call);
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        // QHash::value() gives a default-made value for an unknown key, so a misspelt call would
        // otherwise show up as a puzzling failure further down. The check stops the row first and
        // prints the name.
        QVERIFY2(probes().contains(call) && routes().contains(call), qPrintable(call));
        CatalogueFixture f;
        const auto [method, path] = routes().value(call);
        // The reply has to be in place before the probe runs, since the request goes out during
        // outcome().
        f.server.reply(method, path, body(reply));
        QCOMPARE(f.outcome(probes().value(call)), expected);
        // Each probe must send exactly one request, also when its reply is a refusal or can't be
        // read, so a hidden retry or follow-up call would fail the row.
        QCOMPARE(f.server.requests.size(), 1);
    }

    // Statuses from 500 up are failures of the client, whatever the call reads.
    void serverFailureReachesRawCalls() {
        // The 502 has a message and that text is shown; the 503 has no body, so the text is built
        // from the status. The same empty body without a failing status reads as logged out in the
        // opening rows, which shows that the status is judged before the call's own fallback
        // applies.
        CatalogueFixture f;
        f.server.reply("GET", QStringLiteral("/api/rooms"), body(R"({"message":"上游挂了"})", 502));
        f.server.reply("GET", QStringLiteral("/api/check-auth"), body("", 503));
        QCOMPARE(f.outcome(probes().value("roomsAll")), QStringLiteral("api:上游挂了"));
        QCOMPARE(f.outcome(probes().value("checkAuth")), QStringLiteral("api:网络请求失败 (HTTP 503)"));
    }

    void lobbyRooms() {
        CatalogueFixture f;
        // The avatars give the names for the slots through the profile id, which may be a number
        // or text. The entries cover an empty alias, an alias, neither name nor alias, no id, and
        // an id of 4.7 followed by a plain 4. The second match is an empty object, to show the
        // defaults.
        f.server.reply("GET", QStringLiteral("/api/rooms"), body(R"({
            "avatars": [
                {"profile_id": 1, "alias": "", "name": "Name1"},
                {"profile_id": "2", "alias": "别名2", "name": "Name2"},
                {"profile_id": 3},
                {"name": "no id"},
                {"profile_id": 4.7, "alias": "old"},
                {"profile_id": 4, "alias": "new"}
            ],
            "matches": [
                {"description": "四对四", "mapname": "Arabia", "maxplayers": "8", "relayserver_region": "asia",
                 "region": "ignored", "host_profile_id": 2, "slots": [
                    {"profileId": 1, "teamId": 1, "isReady": 1, "slot": 0},
                    {"profileId": 2, "teamId": "2", "slot": "1"},
                    {"isEmpty": true, "profileId": 9, "slot": 2},
                    {"profileId": 3, "slot": 3},
                    {"profileId": 4, "slot": 4},
                    {"profileId": 55, "isEmpty": "false", "slot": 5},
                    {"slot": 6},
                    "junk"
                ]},
                {}
            ]})"));
        const QList<SimpleRoom> rooms = awaitTask(f.apis.roomsAll());
        QCOMPARE(rooms.size(), 2);
        const SimpleRoom& r = rooms[0];
        QCOMPARE(r.description, QStringLiteral("四对四"));
        QCOMPARE(r.mapName, QStringLiteral("Arabia"));
        QCOMPARE(r.maxPlayers, 8);
        // relayserver_region is used ahead of region when both are given.
        QCOMPARE(r.region, QStringLiteral("asia"));
        QCOMPARE(r.hostProfileId, std::optional<qint64>(2));
        QStringList seats;
        // One text for each seat: name, team, ready flag and slot number, in the order of the
        // slots.
        for (const RoomPlayer& p : r.players)
            seats << p.alias + u'/' + show(p.teamId) + u'/' + show(p.isReady) + u'/' + show(p.slot);
        // Eight slots give six seats: the one marked empty and the "junk" text are dropped, while
        // isEmpty given as the text "false" keeps its seat. Profile 1 has an empty alias and falls
        // back to its name; profile 3 has neither and shows its id. Seat 4 shows "new", not "old".
        // Profile 55 has no avatar, and the last slot has no id, so 玩家 stands alone. A missing
        // team reads as 0 and a missing ready flag as false.
        QCOMPARE(seats, (QStringList{"Name1/1/true/0", "别名2/2/false/1", "玩家3/0/false/3", "new/0/false/4",
                                     "玩家55/0/false/5", "玩家/0/false/6"}));
        // The count covers the seats kept, not the eight raw slots or the maximum.
        QCOMPARE(r.playerCount, 6);
        // A match without any members is still a room, with a default of 8 places, no region and
        // nobody seated.
        QCOMPARE(rooms[1].maxPlayers, 8);
        QCOMPARE(rooms[1].region, QString());
        QCOMPARE(rooms[1].playerCount, 0);
    }

    void logins_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");
        // The login reply itself carries no role. The expected one comes from the check-auth
        // request that follows a successful login.
        QTest::newRow("success checks again") << QByteArray(R"({"success":true})") << "true/community_admin";
        // As with downloads, the number 1 isn't taken for true. If the reply has a message, that
        // is shown instead of the general text.
        QTest::newRow("success 1 is no success") << QByteArray(R"({"success":1})") << "api:登录失败";
        QTest::newRow("success 1 with message")
            << QByteArray(R"({"success":1,"message":"密码错误"})") << "api:密码错误";
        // With both an error and a message, the message is the one shown.
        QTest::newRow("refused") << QByteArray(R"({"success":false,"error":"bad","message":"账号已停用"})")
                                 << "api:账号已停用";
        QTest::newRow("null") << QByteArray("null") << "api:登录失败";
        QTest::newRow("empty") << QByteArray() << "api:登录失败";
        QTest::newRow("list") << QByteArray("[true]") << "format";
        // An error without a message gives the general text; "unauthorized" isn't passed on.
        QTest::newRow("401 text") << QByteArray(R"({"error":"unauthorized"})") << "api:登录失败";
    }
    void logins() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        // Both kinds of login must treat every reply alike. The fixture is made inside the loop,
        // so the request count checked at the end starts from zero for each kind.
        for (const bool super : {false, true}) {
            CatalogueFixture f;
            f.server.reply("POST", super ? QStringLiteral("/api/super-login") : QStringLiteral("/api/community-login"),
                           body(reply));
            // Set up for the refused rows too, so that a wrong follow-up request would get a
            // proper answer and be caught by the count below.
            f.server.reply("GET", QStringLiteral("/api/check-auth"),
                           body(R"({"loggedIn":true,"role":"community_admin","username":"u"})"));
            // The lambda has a capture but isn't a coroutine itself: it passes the flag on as an
            // argument, and loginOutcome's frame keeps its own copy.
            const QString got = f.outcome(probe([super](Apis& a) { return loginOutcome(a, super); }));
            QCOMPARE(got, expected);
            // Of the expected texts, just "true/community_admin" starts with a t. A login that
            // worked must check the session once, and one that failed must not ask at all.
            QCOMPARE(f.server.count(QStringLiteral("/api/check-auth")), expected.startsWith(u't') ? 1 : 0);
        }
    }

    void logoutClearsCookies_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("answered") << 200;
        QTest::newRow("refused") << 403;
        QTest::newRow("server failure") << 500;
    }
    void logoutClearsCookies() {
        QFETCH(int, status);
        CatalogueFixture f;
        // The login reply sets the session cookie that the rest of the test follows.
        f.server.reply("POST", QStringLiteral("/api/community-login"),
                       body(R"({"success":true})").withHeader("Set-Cookie: sid=abc; Path=/; HttpOnly"));
        f.server.reply("GET", QStringLiteral("/api/check-auth"), body(R"({"loggedIn":true})"));
        awaitTask(f.apis.communityLogin(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("jia")));
        // Makes sure there is a cookie to lose; without it the last check would pass even if the
        // log-out cleared nothing.
        QCOMPARE(f.client.cookieJar()->all().size(), 1);

        // The cookie still goes out with the log-out itself; it is gone once that has ended.
        f.server.reply("POST", QStringLiteral("/api/logout"), body(R"({"success":true})", status));
        // The probe returns an empty text when the log-out completes, so any other text from
        // outcome() means that it failed.
        const bool failed = f.outcome(probe([](Apis& a) -> QCoro::Task<QString> {
            co_await a.logout();
            co_return QString();
        })) != QString();
        // A refused log-out (300 or more, whatever its body) is a failure; the cookies are gone all the same.
        QCOMPARE(failed, status >= 300);
        // The last request recorded is the log-out. It must still carry the cookie, so clearing
        // the jar before sending would fail here.
        QVERIFY(f.server.last().header("cookie").contains("sid=abc"));
        QVERIFY(f.client.cookieJar()->all().isEmpty());
    }

    void uploadWithoutId_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");
        // The id is expected at the top level of the reply. One inside data isn't picked up, and
        // an upload without an id is a failure, where a download falls back to the id it was
        // given.
        QTest::newRow("id only inside data")
            << QByteArray(R"({"success":true,"data":{"replayId":"r1"}})") << "api:上传失败：未返回录像 ID";
        QTest::newRow("refused") << QByteArray(R"({"success":false,"message":"文件太大"})") << "api:文件太大";
        QTest::newRow("not an object") << QByteArray("[1]") << "format";
    }
    void uploadWithoutId() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        CatalogueFixture f;
        const QString path = f.dir.path() + QStringLiteral("/a.skarn2record");
        QFile file(path);
        // The file must really exist, because an unreadable one fails before any request is sent
        // and the prepared reply would never be read. Closing it writes the buffered byte to disk
        // before the upload opens the file.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        f.server.reply("POST", QStringLiteral("/api/replay/upload"), body(reply));
        // The capturing lambda merely starts uploadOutcome, which takes the path by value, so the
        // waiting coroutine doesn't depend on the lambda.
        QCOMPARE(f.outcome(probe([path](Apis& a) { return uploadOutcome(a, path); })), expected);
    }

    // The file is never created, so the call has to fail while reading it, with its own message.
    // The empty request list shows that nothing was sent, not even an upload without content.
    void uploadUnreadableFile() {
        CatalogueFixture f;
        const QString missing = f.dir.path() + QStringLiteral("/gone.skarn2record");
        QCOMPARE(f.outcome(probe([missing](Apis& a) { return uploadOutcome(a, missing); })),
                 QStringLiteral("api:无法读取录像文件"));
        QVERIFY(f.server.requests.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestReplies)
#include "tst_replies.moc"
