/*
 * Maps the community server's endpoints to coroutines that build a query or JSON body, await
 * ApiClient, and turn the reply into model types or plain JSON objects. The usual path is request,
 * ApiClient::unwrap, shape check, then parsing; calls whose replies carry their own error or
 * success members read the body without unwrap. Win rates and the last live snapshot are kept per
 * Apis, while banners are shared by the whole process. Generation counters are read before an
 * await and compared after it, so that a clearing in between keeps the old reply out of the cache.
 * The object can be destroyed while a call waits, so calls that touch members again afterwards
 * test a QPointer first.
 */
#include "api/apis.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>

#include "api/api_client.h"
#include "base/app_logger.h"
#include "base/off_thread.h"
#include "base/safe_number.h"
#include "base/zone.h"
#include "json/json_readers.h"
#include "models/model_readers.h"
#include "models/reply_format_error.h"

using model::objects;
using model::parseAll;

namespace {

const QString kCommunity = QStringLiteral("community");
// A call whose catalogue was destroyed while it waited (the app is closing).
const QString kCatalogueGoneText = QStringLiteral("请求已取消");

// Gives the one spelling used both in query strings and in the win-rate cache key.
QString boolText(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// A result that must be an object, where null stands for the empty one.
QJsonObject asObject(const QJsonValue& v, const QString& call) {
    // A list, text, number or boolean passes neither test and ends in ReplyFormatError, so a
    // malformed reply is not taken for an empty object.
    if (v.isObject()) return v.toObject();
    if (v.isNull() || v.isUndefined()) return {};
    throw ReplyFormatError(call);
}

// A result that must be an object, null included.
QJsonObject strictObject(const QJsonValue& v, const QString& call) {
    // Unlike in asObject, a null result falls through to the throw. The callers use this where an
    // empty object could be misread as a real answer, as in the score submission check.
    if (v.isObject()) return v.toObject();
    throw ReplyFormatError(call);
}

// The JSON objects of a list result, or of the list under `member` of an object result. A member
// that is neither a list nor null is a malformed reply.
QList<QJsonObject> listOrMember(const QJsonValue& result, const QString& member, const QString& call) {
    if (result.isArray()) return J::objectsOf(result.toArray());
    // A result that is neither a list nor an object counts as no rows, and only a wrong type under
    // the member is an error: with member "stats", a bare 5 gives an empty list while {"stats": 5}
    // throws.
    if (!result.isObject()) return {};
    const QJsonValue v = result.toObject().value(member);
    if (v.isArray()) return J::objectsOf(v.toArray());
    if (v.isNull() || v.isUndefined()) return {};
    throw ReplyFormatError(call);
}

// The members of the lobby's own error reply: its "message", else its "error".
ApiException lobbyError(const QJsonObject& o) {
    // The exception carries no HTTP status, because the reply itself arrived with a status below
    // 300 and the error exists only in its body. With neither member present the text is empty.
    return ApiException(
        J::s(o, QStringLiteral("message")).value_or(J::s(o, QStringLiteral("error")).value_or(QString())));
}

// Presence decides, not content: "error": false or "error": "" counts as an error, while a null or
// missing member does not.
bool holdsError(const QJsonObject& o) {
    const QJsonValue e = o.value(QStringLiteral("error"));
    return !e.isUndefined() && !e.isNull();
}

// An entry with no banner records that the server was asked and had none, which is different from
// having no entry at all.
struct BannerEntry {
    qint64 fetchedAt = 0;
    std::optional<QJsonObject> banner;
};

// Shared by every Apis of the process: the banner is asked for on every display of a grouping
// result, whichever screen shows it.
QHash<QString, BannerEntry>& bannerCache() {
    // Built on first use and kept until the process ends. The map has no lock of its own, so its
    // users have to stay on one thread.
    static QHash<QString, BannerEntry> cache;
    return cache;
}

// Moves on every clearing of the banner cache, so that a reply of a request sent before (to the
// server used until then) is not kept.
quint64& bannerGeneration() {
    // A request that started at generation 3 finds 4 after one clearing, and its reply is then
    // returned to the caller but not stored.
    static quint64 generation = 0;
    return generation;
}

// Joins a path around a numeric id: "/api/players/", 42 and "/mark" give "/api/players/42/mark".
// The digits of a number need no escaping, unlike the text ids of replays.
QString idPath(const QString& prefix, qint64 id, const QString& suffix = {}) {
    return prefix + ApiClient::pathSegment(id) + suffix;
}

}  // namespace

// The client is held by reference and not owned, so it must outlive this object. The default clock
// counts milliseconds since the epoch, the unit in which the cache lifetimes are compared.
Apis::Apis(ApiClient& client, QObject* parent)
    : QObject(parent), client_(client), clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

Apis::~Apis() = default;

// Entries already cached keep their old time stamps, so their age is from then on the difference
// between two clocks. Set the clock before the first cached call if ages matter.
void Apis::setClock(Clock clock) {
    clock_ = std::move(clock);
}

// Empties the cache for every Apis of the process, not just this one. The counter has to move
// together with the clearing, or a reply still on its way would put the old server's banner back.
void Apis::clearBannerCache() {
    bannerCache().clear();
    ++bannerGeneration();
}

// The win-rate counter plays the same part as the banner's: a win-rate request that is still
// waiting sees the changed number and leaves the emptied cache alone.
void Apis::clearCaches() {
    winrateCache_.clear();
    ++winrateGeneration_;
    clearBannerCache();
}

// ---------------------------------------------------------------- players, rooms, win rates

QCoro::Task<QList<Player>> Apis::players(PlayersQuery q) {
    Query query;
    if (q.communitySlug) query.insert(kCommunity, *q.communitySlug);
    // The parameter is sent only when a refresh is wanted and is otherwise left out, rather than
    // sent as false.
    if (q.forceRefresh) query.insert(QStringLiteral("refresh"), QStringLiteral("true"));
    const QJsonValue result = ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/players"), query, true));
    co_return parseAll<Player>(objects(result), Player::fromJson);
}

// Joins the fields that shape the answer with "|", so community 7, room "A" and 50 matches start
// the key as "7|A|50|". The forced refresh is left out on purpose of the lookup: a refreshed
// result then replaces the entry that ordinary calls read. A new filter in WinrateQuery must be
// added here, or two different queries would share one entry.
QString Apis::winrateKey(qint64 communityId, const WinrateQuery& q) {
    return QStringList{QString::number(communityId), q.roomName,          QString::number(q.maxMatches),
                       q.minDuration.text(),         q.dateFrom,          q.dateTo,
                       boolText(q.filterMode),       boolText(q.only4v4), boolText(q.cutSinceScore)}
        .join(u'|');
}

QCoro::Task<QList<QJsonObject>> Apis::communityWinrate(qint64 communityId, WinrateQuery q) {
    const QString key = winrateKey(communityId, q);
    // A forced refresh skips only the reading of the cache; its result is still stored below. A
    // query cut at the last score change neither reads nor writes it.
    if (!q.cutSinceScore && !q.forceRefresh) {
        const auto it = winrateCache_.constFind(key);
        // An entry whose age equals the lifetime exactly is already stale, since the comparison is
        // strict.
        if (it != winrateCache_.constEnd() && now() - it->fetchedAt < kWinrateLifetimeMs) co_return it->rows;
    }

    Query query;
    query.insert(QStringLiteral("communityId"), QString::number(communityId));
    // Filters at their neutral value (empty text, zero matches) are left out of the request,
    // though they still take their place in the cache key.
    if (!q.roomName.isEmpty()) query.insert(QStringLiteral("roomName"), q.roomName);
    if (q.maxMatches > 0) query.insert(QStringLiteral("maxMatches"), QString::number(q.maxMatches));
    // The automatic setting has to be tested by itself: its minutes may be zero, and it would
    // otherwise be dropped like an unset duration.
    if (q.minDuration.isAuto || q.minDuration.minutes > 0)
        query.insert(QStringLiteral("minDuration"), q.minDuration.text());
    if (!q.dateFrom.isEmpty()) query.insert(QStringLiteral("dateFrom"), q.dateFrom);
    if (!q.dateTo.isEmpty()) query.insert(QStringLiteral("dateTo"), q.dateTo);
    // Both flags go out in either state, unlike the filters above, so the server does not fall
    // back on a default of its own.
    query.insert(QStringLiteral("filterMode"), boolText(q.filterMode));
    query.insert(QStringLiteral("only4v4"), boolText(q.only4v4));
    if (q.cutSinceScore) query.insert(QStringLiteral("cutSince"), QStringLiteral("score"));
    // A query cut at the last score change asks the server for fresh data even when the caller did
    // not force it.
    if (q.forceRefresh || q.cutSinceScore) query.insert(QStringLiteral("refresh"), QStringLiteral("true"));

    // Both are taken before the await. Afterwards `self` must be tested first, because comparing
    // the generation reads a member of this object.
    const QPointer<Apis> self(this);
    const quint64 generation = winrateGeneration_;
    const QJsonValue result =
        ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/matches/community-winrate"), query, false));
    // A payload that is not an object gives an empty list instead of an error, and an empty list
    // is not cached.
    const QList<QJsonObject> rows =
        result.isObject() ? objects(result.toObject().value(QStringLiteral("players"))) : QList<QJsonObject>{};
    // A query cut at the last score change is one-off; an empty answer is asked again next time.
    if (self && !q.cutSinceScore && !rows.isEmpty() && generation == winrateGeneration_)
        winrateCache_.insert(key, {now(), rows});
    // The rows go to the caller even when they were not stored, for example after a clearing
    // during the wait.
    co_return rows;
}

QCoro::Task<QJsonObject> Apis::crossCommunityRefs(QList<qint64> playerIds) {
    // Without ids there is nothing to ask, so no request is sent.
    if (playerIds.isEmpty()) co_return QJsonObject{};
    QStringList ids;
    ids.reserve(playerIds.size());
    for (qint64 id : playerIds) ids.append(QString::number(id));
    // All ids travel in one parameter: 3 and 15 become the value "3,15".
    const Query query{{QStringLiteral("ids"), ids.join(u',')}};
    const QJsonValue result =
        ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/players/cross-community-refs"), query, true));
    co_return asObject(result, QStringLiteral("cross-community-refs"));
}

// Builds a room from the lobby's raw match object. Seats are matched by profile id with `names`,
// which roomsAll collects from the avatars of the same reply.
SimpleRoom Apis::_roomFromUpstream(const QJsonObject& room, const QHash<qint64, QString>& names) {
    SimpleRoom r;
    for (const QJsonObject& seat : objects(room.value(QStringLiteral("slots")))) {
        // Empty seats are skipped before anything is counted, so eight slots of which three are
        // empty give five players.
        if (J::b(seat, QStringLiteral("isEmpty"))) continue;
        RoomPlayer p;
        p.profileId = J::i(seat, QStringLiteral("profileId"));
        // An occupied seat without a known name still gets a label: profile 123 becomes "玩家123",
        // and a seat without an id gets the bare "玩家".
        if (p.profileId)
            p.alias = names.value(*p.profileId, QStringLiteral("玩家") + QString::number(*p.profileId));
        else
            p.alias = QStringLiteral("玩家");
        p.teamId = J::i(seat, QStringLiteral("teamId")).value_or(0);
        p.isReady = J::b(seat, QStringLiteral("isReady"));
        p.slot = J::i(seat, QStringLiteral("slot")).value_or(0);
        r.players.append(p);
    }
    r.description = J::s(room, QStringLiteral("description")).value_or(QString());
    r.mapName = J::s(room, QStringLiteral("mapname")).value_or(QString());
    // A reply without a size is taken as an eight-seat room.
    r.maxPlayers = J::i(room, QStringLiteral("maxplayers")).value_or(8);
    // Must come after the loop, since the count is the number of occupied seats found there and
    // not a figure from the reply.
    r.playerCount = r.players.size();
    r.region = J::s(room, QStringLiteral("relayserver_region")).value_or(QString());
    r.hostProfileId = J::i(room, QStringLiteral("host_profile_id"));
    return r;
}

QCoro::Task<QList<SimpleRoom>> Apis::roomsAll() {
    // The body is read without unwrap because this reply reports errors through its own members,
    // which lobbyError turns into the exception.
    const QJsonValue body = co_await client_.get(QStringLiteral("/api/rooms"), {}, false);
    if (!body.isObject()) co_return QList<SimpleRoom>{};
    const QJsonObject o = body.toObject();
    // Tested before the lists are read: an error reply without "matches" would otherwise look like
    // an empty lobby.
    if (holdsError(o)) throw lobbyError(o);

    // The names have to be complete before the rooms are built. If an id occurs twice among the
    // avatars, the later one wins.
    QHash<qint64, QString> names;
    for (const QJsonObject& avatar : objects(o.value(QStringLiteral("avatars")))) {
        const auto id = J::i(avatar, QStringLiteral("profile_id"));
        if (!id) continue;
        const auto alias = J::s(avatar, QStringLiteral("alias"));
        // The name is chosen in steps: a non-empty alias, else "name", else the label with the id.
        // An avatar {"profile_id": 9, "alias": ""} without a name ends as "玩家9".
        if (alias && !alias->isEmpty())
            names.insert(*id, *alias);
        else
            names.insert(*id,
                         J::s(avatar, QStringLiteral("name")).value_or(QStringLiteral("玩家") + QString::number(*id)));
    }
    QList<SimpleRoom> rooms;
    for (const QJsonObject& match : objects(o.value(QStringLiteral("matches"))))
        rooms.append(_roomFromUpstream(match, names));
    co_return rooms;
}

// Here the reply lists avatars and rooms separately and both are returned as they come; no names
// are joined to seats as in roomsAll.
QCoro::Task<RoomSearch> Apis::roomsSimple(QString roomName) {
    const Query query{{QStringLiteral("name"), roomName}};
    const QJsonValue body = co_await client_.get(QStringLiteral("/api/rooms/simple"), query, false);
    if (!body.isObject()) co_return RoomSearch{};
    const QJsonObject o = body.toObject();
    if (holdsError(o)) throw lobbyError(o);
    co_return RoomSearch{parseAll<AvatarInfo>(objects(o.value(QStringLiteral("avatars"))), AvatarInfo::fromJson),
                         parseAll<SimpleRoom>(objects(o.value(QStringLiteral("rooms"))), SimpleRoom::fromJson)};
}

// Does not pass failures on: the caller gets a banner or nothing, and cannot tell "no banner" from
// a failed request. Only the first of the two is cached.
QCoro::Task<std::optional<QJsonObject>> Apis::groupBanner(QString communitySlug) {
    auto& cache = bannerCache();
    // The iterator is used only before the await. While the request waits, another call may insert
    // into the map or clear it, which would leave the iterator dangling.
    const auto it = cache.constFind(communitySlug);
    if (it != cache.constEnd() && now() - it->fetchedAt < kBannerLifetimeMs) co_return it->banner;
    const Query query{{kCommunity, communitySlug}};
    const QPointer<Apis> self(this);
    const quint64 generation = bannerGeneration();
    try {
        const QJsonValue result =
            ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/group-banner"), query, false));
        // Leaves before the time is read for the new entry, since that needs this object. The
        // cache itself would still be there.
        if (!self) co_return std::nullopt;
        std::optional<QJsonObject> banner;
        if (result.isObject()) {
            // A missing banner, or one that is not an object, leaves `banner` empty, and that
            // emptiness is stored below as the answer.
            const QJsonValue b = result.toObject().value(QStringLiteral("banner"));
            if (b.isObject()) banner = b.toObject();
        }
        // "No banner" is an answer too: it is kept as long as a banner would be.
        if (generation == bannerGeneration()) bannerCache().insert(communitySlug, {now(), banner});
        co_return banner;
    } catch (...) {
        // The page goes without its banner; a failure is not kept, so the next page asks again.
        AppLogger::warning(QStringLiteral("Http"),
                           QStringLiteral("群组横幅获取失败：") + zone::describe(std::current_exception()));
        co_return std::nullopt;
    }
}

QCoro::Task<QList<Community>> Apis::communities() {
    const QJsonValue result = ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/communities"), {}, false));
    // The payload may be the list itself or an object holding it under "data"; any other shape
    // gives no communities.
    QList<QJsonObject> items;
    if (result.isArray())
        items = J::objectsOf(result.toArray());
    else if (result.isObject())
        items = objects(result.toObject().value(QStringLiteral("data")));
    co_return parseAll<Community>(items, Community::fromJson);
}

// The two steps readLiveSnapshot needs: bytes to JSON, then JSON to the opened payload. They use
// only static functions and no Apis, which lets them run on a pool thread after the object has
// gone.
const LiveStatusRules& Apis::liveStatusRules() {
    static const LiveStatusRules rules{
        [](const QByteArray& text) -> std::optional<QJsonValue> {
            std::optional<QJsonValue> parsed = ApiClient::parseJson(text);
            // Throws the same text as a decoded call would, so a caller of liveStatus sees no
            // difference from get() when the body is not JSON.
            if (!parsed) throw ApiException(ApiClient::kNotJsonText);
            return parsed;
        },
        [](const QJsonValue& top) -> std::optional<QJsonObject> {
            // A null payload becomes an empty object, which reads as a snapshot with nothing in it
            // rather than as an error.
            return asObject(ApiClient::unwrap(top), QStringLiteral("live-status"));
        }};
    return rules;
}

// Static, with all its input passed in, so that liveStatus can run it on another thread. `held` is
// the earlier snapshot, against which the new body is read.
LiveRead Apis::readLiveStatus(const QByteArray& body, const LiveSnapshot& held) {
    std::optional<LiveRead> read = readLiveSnapshot(body, liveStatusRules(), &held);
    if (!read) throw ReplyFormatError(QStringLiteral("live-status"));  // the rules above never give up quietly
    return std::move(*read);
}

QCoro::Task<LiveStatus> Apis::liveStatus() {
    const QPointer<Apis> self(this);
    const QByteArray body = co_await client_.getRaw(QStringLiteral("/api/live-status"), {}, false);
    // Needed before the next step, which copies lastLive_ out of this object.
    if (!self) throw ApiException(kCatalogueGoneText);
    // A community's lobby is megabytes: read away from the window's thread.
    auto work = [body, held = lastLive_] { return readLiveStatus(body, held); };
    // The work owns copies of the body and of the held snapshot and does not capture this object,
    // so it can finish even if the Apis is destroyed meanwhile.
    QCoro::Task<LiveRead> away = offthread::run(std::move(work));
    const LiveRead read = co_await std::move(away);
    // Back from the worker the object may have gone, and then only the keeping is skipped; the
    // status is still returned. When two calls overlap, the one that finishes last decides what is
    // held.
    if (self) lastLive_ = read.snapshot;
    co_return read.snapshot.status;
}

// ---------------------------------------------------------------- tournaments

QCoro::Task<QList<TournamentSummary>> Apis::tournamentList() {
    const QJsonValue result =
        ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/tournament/public/list"), {}, false));
    co_return parseAll<TournamentSummary>(objects(result), TournamentSummary::fromJson);
}

QCoro::Task<TournamentDetail> Apis::tournamentDetail(qint64 tournamentId) {
    const QJsonValue result = ApiClient::unwrap(
        co_await client_.get(idPath(QStringLiteral("/api/tournament/public/"), tournamentId), {}, false));
    // The payload is passed on without a shape check here, so a null or a list reaches fromJson as
    // it is.
    co_return TournamentDetail::fromJson(result);
}

QCoro::Task<QList<LiveMatch>> Apis::liveMatches() {
    const QJsonValue result =
        ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/tournament/public/live-matches"), {}, false));
    co_return parseAll<LiveMatch>(objects(result), LiveMatch::fromJson);
}

// ---------------------------------------------------------------- login

QCoro::Task<AuthState> Apis::checkAuth() {
    // Raw on purpose: an error envelope here just means nobody is logged in, and so does the
    // server's refusal (401, 403), which the client raises whatever its body says.
    QJsonValue body;
    try {
        body = co_await client_.get(QStringLiteral("/api/check-auth"), {}, false);
    } catch (const ApiException& e) {
        // The status is absent when no refusal came back, for example on a broken connection. Such
        // a failure is rethrown, so being offline is not reported as being logged out.
        if (e.status() && (*e.status() == 401 || *e.status() == 403)) co_return AuthState::loggedOut();
        throw;
    }
    co_return AuthState::fromJson(asObject(body, QStringLiteral("check-auth")));
}

// Shared by both kinds of login: it posts the credentials and, on success, asks the server who is
// logged in. The returned state comes from that second request and not from the login reply.
QCoro::Task<AuthState> Apis::login(QString path, QJsonObject credentials) {
    const QPointer<Apis> self(this);
    const QJsonValue body = co_await client_.post(path, credentials, false);
    const QJsonValue success = body.toObject().value(QStringLiteral("success"));
    // Only a JSON true counts as success; 1 or the text "true" does not. A body that is not an
    // object has no such member and goes on to the failure path.
    if (success.isBool() && success.toBool()) {
        // checkAuth uses the client through this object, so it must not be started once the object
        // is gone.
        if (!self) throw ApiException(kCatalogueGoneText);
        co_return co_await checkAuth();
    }
    // A null body becomes an empty object and ends in the default text, while a list or a bare
    // value is reported as a malformed reply.
    const QJsonObject o = asObject(body, QStringLiteral("login"));
    throw ApiException(J::s(o, QStringLiteral("message")).value_or(QStringLiteral("登录失败")));
}

QCoro::Task<AuthState> Apis::communityLogin(QString username, QString password, QString communitySlug) {
    const QJsonObject credentials{{QStringLiteral("username"), username},
                                  {QStringLiteral("password"), password},
                                  {QStringLiteral("communitySlug"), communitySlug}};
    co_return co_await login(QStringLiteral("/api/community-login"), credentials);
}

QCoro::Task<AuthState> Apis::superLogin(QString username, QString password) {
    const QJsonObject credentials{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    co_return co_await login(QStringLiteral("/api/super-login"), credentials);
}

QCoro::Task<> Apis::logout() {
    // The cookies are gone before the request goes out, so the session ends on this side even
    // when the server cannot be told, and no reply of an earlier request brings it back.
    co_await client_.endSession(QStringLiteral("/api/logout"));
}

// ---------------------------------------------------------------- replays

MatchTeam Apis::_matchTeamFromJson(const QJsonObject& map) {
    // A team without an id under either spelling gets 0.
    return {model::i2(map, QStringLiteral("teamId"), QStringLiteral("team_id")).value_or(0),
            model::parseList<MatchTeamPlayer>(map, QStringLiteral("players"), MatchTeamPlayer::fromJson)};
}

// Reads a match whose times are already numbers. Absent times stay absent instead of becoming 0.
MatchHistoryItem Apis::_companionMatchFromJson(const QJsonObject& map) {
    MatchHistoryItem m;
    m.matchId = model::s2(map, QStringLiteral("matchId"), QStringLiteral("match_id"));
    m.name = J::s(map, QStringLiteral("name")).value_or(QString());
    m.mapName = model::s2(map, QStringLiteral("mapName"), QStringLiteral("map_name"));
    m.started = J::i(map, QStringLiteral("started"));
    m.finished = J::i(map, QStringLiteral("finished"));
    m.teams = model::parseList<MatchTeam>(map, QStringLiteral("teams"), _matchTeamFromJson);
    return m;
}

// Reuses the reading of the other fields and then replaces both times, because this reply writes
// them as text. The order matters: the shared reader assigns both fields as well and would
// overwrite the converted values.
MatchHistoryItem Apis::_companionStyleMatchFromJson(const QJsonObject& map) {
    MatchHistoryItem m = _companionMatchFromJson(map);
    m.started = isoToEpochSeconds(J::s(map, QStringLiteral("started")));
    m.finished = isoToEpochSeconds(J::s(map, QStringLiteral("finished")));
    return m;
}

QCoro::Task<QList<MatchHistoryItem>> Apis::replayMatches(qint64 profileId) {
    const Query query{{QStringLiteral("profileId"), QString::number(profileId)}};
    const QJsonValue result =
        ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/replay/matches"), query, false));
    // A payload that is not an object is taken as a player without matches.
    if (!result.isObject()) co_return QList<MatchHistoryItem>{};
    co_return parseAll<MatchHistoryItem>(objects(result.toObject().value(QStringLiteral("matches"))),
                                         _companionMatchFromJson);
}

QCoro::Task<QList<ReplayHistoryItem>> Apis::replayHistory() {
    const QJsonValue result = ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/replay/history"), {}, false));
    if (!result.isObject()) co_return QList<ReplayHistoryItem>{};
    co_return parseAll<ReplayHistoryItem>(objects(result.toObject().value(QStringLiteral("history"))),
                                          ReplayHistoryItem::fromJson);
}

QCoro::Task<QJsonObject> Apis::replayAnalysis(QString replayId) {
    // The id is text and is escaped to remain one path segment: "a/b" is sent as "a%2Fb" and
    // cannot reach another endpoint.
    const QJsonValue reply =
        co_await client_.get(QStringLiteral("/api/replay/analysis/") + ApiClient::pathSegment(replayId), {}, false);
    // The whole reply is asked of unwrap, since the result is expected among the members of the
    // reply itself.
    co_return asObject(ApiClient::unwrap(reply, true), QStringLiteral("replay-analysis"));
}

QCoro::Task<QString> Apis::downloadFromUrl(QString gameId, qint64 profileId) {
    const QJsonObject request{{QStringLiteral("gameId"), gameId}, {QStringLiteral("profileId"), profileId}};
    const QJsonValue body = co_await client_.post(QStringLiteral("/api/replay/download-from-url"), request, false);
    if (!body.isObject()) throw ApiException(QStringLiteral("下载失败"));
    const QJsonObject o = body.toObject();
    const QJsonValue success = o.value(QStringLiteral("success"));
    // When the server confirms the download but names no replay, the game id stands in for the
    // replay id.
    if (success.isBool() && success.toBool()) co_return J::s(o, QStringLiteral("replayId")).value_or(gameId);
    throw ApiException(J::s(o, QStringLiteral("message")).value_or(QStringLiteral("下载失败")));
}

// The body goes to the model without unwrap, so a state of failure in it is for ReplayProgress to
// interpret and does not surface here as an exception.
QCoro::Task<ReplayProgress> Apis::replayProgress(QString replayId) {
    co_return ReplayProgress::fromJson(
        co_await client_.get(QStringLiteral("/api/replay/progress/") + ApiClient::pathSegment(replayId), {}, false));
}

QCoro::Task<QString> Apis::uploadReplay(QString filePath) {
    // A replay may be 100 MB: the form streams it from the disk rather than hold it whole.
    const QFileInfo info(filePath);
    // Catches a missing file, a folder or an unreadable file before any request is made. The file
    // is opened only when the request is sent, so one that vanishes in between still fails there,
    // with the client's own text.
    if (!info.isFile() || !info.isReadable()) throw ApiException(QStringLiteral("无法读取录像文件"));
    MultipartForm form;
    // Only the file's name goes to the server, not the folders of the local path.
    form.addFileFromDisk(QStringLiteral("replay"), filePath, info.fileName());
    const QJsonValue reply = co_await client_.upload(std::move(form));
    const QJsonObject o = asObject(ApiClient::unwrap(reply, true), QStringLiteral("replay-upload"));
    const auto id = J::s(o, QStringLiteral("replayId"));
    // The id is the whole result of this call, so a success without one is treated as a failure.
    if (!id) throw ApiException(QStringLiteral("上传失败：未返回录像 ID"));
    co_return *id;
}

// ---------------------------------------------------------------- ladder, analytics, submissions

QCoro::Task<QList<QJsonObject>> Apis::leaderboardAchievements(qint64 profileId) {
    const Query query{{QStringLiteral("profile_id"), QString::number(profileId)}};
    const QJsonValue body = co_await client_.get(QStringLiteral("/api/leaderboard/achievements"), query, false);
    const QJsonObject o = asObject(body, QStringLiteral("achievements"));
    // An error here means no achievements instead of an exception, unlike in the two calls that
    // follow. Even a null "error" member counts, because only its presence is tested.
    if (o.contains(QStringLiteral("error"))) co_return QList<QJsonObject>{};
    co_return objects(o.value(QStringLiteral("achievements")));
}

QCoro::Task<QList<MatchHistoryItem>> Apis::leaderboardMatchHistory(qint64 profileId) {
    const Query query{{QStringLiteral("profile_id"), QString::number(profileId)},
                      {QStringLiteral("count"), QStringLiteral("20")}};
    const QJsonValue body = co_await client_.get(QStringLiteral("/api/leaderboard/match-history"), query, false);
    if (!body.isObject()) co_return QList<MatchHistoryItem>{};
    const QJsonObject o = body.toObject();
    if (o.contains(QStringLiteral("error")))
        throw ApiException(J::s(o, QStringLiteral("message")).value_or(QStringLiteral("查询失败")));
    // The list may stand under one of three names, tried in this order. The first that is not null
    // decides: {"matches": null, "items": [...]} uses "items", while an empty "matches" list ends
    // the search with no matches.
    const QStringList keys{QStringLiteral("matches"), QStringLiteral("matchHistoryStats"), QStringLiteral("items")};
    for (const QString& key : keys) {
        const QJsonValue v = o.value(key);
        if (v.isNull() || v.isUndefined()) continue;
        co_return parseAll<MatchHistoryItem>(objects(v), _companionMatchFromJson);
    }
    co_return QList<MatchHistoryItem>{};
}

// For callers that do not need the order of the ladders, which is dropped here.
QCoro::Task<QJsonObject> Apis::leaderboardPlayer(qint64 profileId) {
    LadderPlayer found = co_await leaderboardPlayerInOrder(profileId);
    co_return std::move(found.player);
}

QCoro::Task<Apis::LadderPlayer> Apis::leaderboardPlayerInOrder(qint64 profileId) {
    const Query query{{QStringLiteral("profile_id"), QString::number(profileId)}};
    // The raw bytes are needed because QJsonObject keeps its keys sorted, so the order in which
    // the server wrote the ratings is lost once the body is decoded.
    QByteArray body = co_await client_.getRaw(QStringLiteral("/api/leaderboard/player"), query, false);
    // Has to run before the decoding, which takes the bytes over and leaves `body` empty.
    QStringList ladders = J::keyOrder(body, {QStringLiteral("ratings")});
    const QJsonValue value = co_await ApiClient::decodeReply(std::move(body));
    const QJsonObject o = asObject(value, QStringLiteral("leaderboard-player"));
    if (o.contains(QStringLiteral("error")))
        throw ApiException(J::s(o, QStringLiteral("message")).value_or(QStringLiteral("查询失败")));
    co_return LadderPlayer{o, std::move(ladders)};
}

QCoro::Task<QList<LeaderboardPlayer>> Apis::communityPlayers() {
    // A refusal in the envelope is the server's error, not an empty ladder.
    const QJsonValue body =
        ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/leaderboard/community-players"), {}, true));
    if (!body.isObject()) co_return QList<LeaderboardPlayer>{};
    co_return parseAll<LeaderboardPlayer>(objects(body.toObject().value(QStringLiteral("players"))),
                                          LeaderboardPlayer::fromJson);
}

// Collects matches page by page, stopping when enough are gathered, when a page is empty or short,
// or at the page bound.
QCoro::Task<QList<MatchHistoryItem>> Apis::companionStyleMatches(qint64 profileId, qint64 count, bool only4v4) {
    constexpr qint64 kPageSize = 20;
    QList<MatchHistoryItem> result;
    if (count <= 0) co_return result;
    // The count is typed: a huge one asks for as many pages as there are, not an overflow.
    const qint64 lastPage = safe::add(safe::add(count, kPageSize - 1) / kPageSize, 2);
    const QPointer<Apis> self(this);
    for (qint64 page = 1; page <= lastPage && result.size() < count; ++page) {
        // Tested before each page, since the object may have been destroyed during the previous
        // one and the next request needs its client.
        if (!self) throw ApiException(kCatalogueGoneText);
        const Query query{{QStringLiteral("profile_id"), QString::number(profileId)},
                          {QStringLiteral("page"), QString::number(page)},
                          {QStringLiteral("only4v4"), boolText(only4v4)}};
        const QJsonValue reply =
            ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/matches/companion-style"), query, false));
        if (!reply.isObject()) break;
        const QJsonValue matches = reply.toObject().value(QStringLiteral("matches"));
        if (matches.isNull() || matches.isUndefined()) break;
        // A wrong type is an error even on a later page, and the matches gathered so far are then
        // lost to the caller.
        if (!matches.isArray()) throw ReplyFormatError(QStringLiteral("companion-style"));
        const QList<QJsonObject> items = J::objectsOf(matches.toArray());
        if (items.isEmpty()) break;
        // Pages are appended whole and the result is not cut, so a request for 45 can return 60. A
        // caller that needs an exact number has to trim it.
        for (const QJsonObject& m : items) result.append(_companionStyleMatchFromJson(m));
        // A page of fewer than 20 is the last one, which saves a further request that would come
        // back empty.
        if (items.size() < kPageSize) break;
    }
    co_return result;
}

// Bounded by a number of pages rather than of matches: a limit of 3 gives at most 60, and a limit
// of 0 sends no request.
QCoro::Task<QList<QJsonObject>> Apis::playerAnalyticsMatches(qint64 profileId, qint64 pageLimit) {
    constexpr qint64 kPageSize = 20;
    QList<QJsonObject> result;
    const QPointer<Apis> self(this);
    for (qint64 page = 1; page <= pageLimit; ++page) {
        if (!self) throw ApiException(kCatalogueGoneText);
        const Query query{{QStringLiteral("profileId"), QString::number(profileId)},
                          {QStringLiteral("page"), QString::number(page)}};
        const QJsonValue reply =
            ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/player-analytics/matches"), query, false));
        if (!reply.isObject()) break;
        const QJsonValue matches = reply.toObject().value(QStringLiteral("matches"));
        // A missing or malformed list ends the paging quietly and keeps the pages read so far,
        // where companionStyleMatches would throw on a wrong type.
        if (!matches.isArray() || matches.toArray().isEmpty()) break;
        const QJsonArray all = matches.toArray();
        result.append(J::objectsOf(all));
        // The length is taken from the raw array and not from the objects kept, so an entry that
        // is no object does not make a full page look like the last.
        if (all.size() < kPageSize) break;
    }
    co_return result;
}

QCoro::Task<QJsonObject> Apis::headToHead(qint64 profileId1, qint64 profileId2) {
    // The head-to-head statistics exist for the main community only.
    const Query query{{QStringLiteral("profileId1"), QString::number(profileId1)},
                      {QStringLiteral("profileId2"), QString::number(profileId2)},
                      {QStringLiteral("communityId"), QStringLiteral("1")}};
    const QJsonValue result =
        ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/analytics/head-to-head"), query, false));
    co_return asObject(result, QStringLiteral("head-to-head"));
}

QCoro::Task<QList<QJsonObject>> Apis::searchProfile(QString name) {
    const Query query{{QStringLiteral("name"), name}};
    const QJsonValue result =
        ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/score-submit/search"), query, false));
    if (!result.isObject()) co_return QList<QJsonObject>{};
    co_return objects(result.toObject().value(QStringLiteral("profiles")));
}

QCoro::Task<QJsonObject> Apis::checkScoreSubmit(qint64 profileId, qint64 communityId) {
    const Query query{{QStringLiteral("profileId"), QString::number(profileId)},
                      {QStringLiteral("communityId"), QString::number(communityId)}};
    const QJsonValue result =
        ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/score-submit/check"), query, false));
    co_return strictObject(result, QStringLiteral("score-submit-check"));
}

// ---------------------------------------------------------------- voice

QCoro::Task<QJsonObject> Apis::voiceRoomEnsure(QString communitySlug, VoiceRoomRequest request) {
    // Only the fields the caller has set are added, so the server sees a missing member and not a
    // null for the others.
    QJsonObject body{{QStringLiteral("communitySlug"), communitySlug}};
    if (request.roomName) body.insert(QStringLiteral("roomName"), *request.roomName);
    if (request.roomId) body.insert(QStringLiteral("roomId"), *request.roomId);
    if (request.nickname) body.insert(QStringLiteral("nickname"), *request.nickname);
    const QJsonValue result =
        ApiClient::unwrap(co_await client_.post(QStringLiteral("/api/voice-room/ensure"), body, false));
    co_return strictObject(result, QStringLiteral("voice-room-ensure"));
}

// ---------------------------------------------------------------- administration
//
// Every administrative write opens the reply: a refusal in the envelope must reach the
// administrator as an error, not as a silent success.

QCoro::Task<QList<QJsonObject>> Apis::batchAdjustScores(QJsonArray adjustments, BatchAdjustOptions options) {
    // An unset option is left out of the body, while one set to 0 is sent, because the tests ask
    // whether a value is there and not what it is.
    QJsonObject body{{QStringLiteral("adjustments"), adjustments}};
    if (options.highThreshold) body.insert(QStringLiteral("highThreshold"), *options.highThreshold);
    if (options.lowThreshold) body.insert(QStringLiteral("lowThreshold"), *options.lowThreshold);
    if (options.highAdjustment) body.insert(QStringLiteral("highAdjustment"), *options.highAdjustment);
    if (options.lowAdjustment) body.insert(QStringLiteral("lowAdjustment"), *options.lowAdjustment);
    const QJsonValue result =
        ApiClient::unwrap(co_await client_.post(QStringLiteral("/api/players/batch-adjust-scores"), body, true));
    co_return objects(result);
}

QCoro::Task<QList<QJsonObject>> Apis::scoreHistory(qint64 limit, std::optional<qint64> playerId) {
    Query query;
    // Without a player the parameter is absent, so the history is not narrowed to one. The limit
    // is sent in either case.
    if (playerId) query.insert(QStringLiteral("playerId"), QString::number(*playerId));
    query.insert(QStringLiteral("limit"), QString::number(limit));
    const QJsonValue result =
        ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/score-history"), query, true));
    co_return objects(result);
}

QCoro::Task<QJsonObject> Apis::adminSettings() {
    const QJsonValue result = ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/admin/settings"), {}, true));
    co_return asObject(result, QStringLiteral("admin-settings"));
}

QCoro::Task<> Apis::setAdminSettings(QJsonObject settings) {
    ApiClient::unwrap(co_await client_.put(QStringLiteral("/api/admin/settings"), settings));
}

QCoro::Task<QString> Apis::adminAnnouncement() {
    const QJsonValue result =
        ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/admin/announcement"), {}, true));
    // A missing announcement and an empty one look the same to the caller; only a value of a wrong
    // type is an error.
    if (!result.isObject()) co_return QString();
    const QJsonValue text = result.toObject().value(QStringLiteral("announcement"));
    if (text.isNull() || text.isUndefined()) co_return QString();
    if (!text.isString()) throw ReplyFormatError(QStringLiteral("announcement"));
    co_return text.toString();
}

QCoro::Task<> Apis::setAdminAnnouncement(QString text) {
    const QJsonObject body{{QStringLiteral("announcement"), text}};
    ApiClient::unwrap(co_await client_.put(QStringLiteral("/api/admin/announcement"), body));
}

QCoro::Task<QList<QJsonObject>> Apis::reportSummary() {
    const QJsonValue result = ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/reports/summary"), {}, true));
    co_return listOrMember(result, QStringLiteral("summary"), QStringLiteral("reports-summary"));
}

QCoro::Task<> Apis::applyReportScore(qint64 playerId) {
    // The call has no body, and its payload is dropped: unwrap runs only so that a refusal in the
    // envelope throws.
    ApiClient::unwrap(
        co_await client_.post(idPath(QStringLiteral("/api/reports/apply-score/"), playerId), std::nullopt, true));
}

QCoro::Task<QList<QJsonObject>> Apis::voiceUsageStats(QString communitySlug) {
    // The period is fixed at seven days. The community is named in the query itself, so the call
    // goes out unscoped.
    const Query query{{QStringLiteral("communitySlug"), communitySlug}, {QStringLiteral("days"), QStringLiteral("7")}};
    const QJsonValue result =
        ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/voice-room/usage-stats"), query, false));
    co_return listOrMember(result, QStringLiteral("stats"), QStringLiteral("voice-usage-stats"));
}

QCoro::Task<QJsonObject> Apis::autoWinrateProgress() {
    const QJsonValue result =
        ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/admin/auto-winrate-progress"), {}, true));
    co_return asObject(result, QStringLiteral("auto-winrate-progress"));
}

QCoro::Task<> Apis::resetAutoWinrateProgress() {
    ApiClient::unwrap(
        co_await client_.post(QStringLiteral("/api/admin/auto-winrate-progress/reset"), std::nullopt, true));
}

QCoro::Task<QList<QJsonObject>> Apis::scoreSubmissions(QString status) {
    const Query query{{QStringLiteral("status"), status}};
    const QJsonValue result =
        ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/super/score-submissions"), query, false));
    co_return objects(result);
}

QCoro::Task<> Apis::approveSubmission(qint64 submissionId) {
    // Unscoped, like the rejection: the path names the submission by its id, as in
    // "/api/admin/score-submissions/9/approve".
    ApiClient::unwrap(co_await client_.post(
        idPath(QStringLiteral("/api/admin/score-submissions/"), submissionId, QStringLiteral("/approve")), std::nullopt,
        false));
}

QCoro::Task<> Apis::rejectSubmission(qint64 submissionId, QString reason) {
    // The reason is sent even when it is empty, so the server gets the member with each rejection.
    const QJsonObject body{{QStringLiteral("reason"), reason}};
    ApiClient::unwrap(co_await client_.post(
        idPath(QStringLiteral("/api/admin/score-submissions/"), submissionId, QStringLiteral("/reject")), body, false));
}

QCoro::Task<> Apis::deletePlayer(qint64 playerId) {
    ApiClient::unwrap(co_await client_.del(idPath(QStringLiteral("/api/players/"), playerId)));
}

QCoro::Task<> Apis::setLinkedAccounts(qint64 playerId, QList<qint64> profileIds) {
    QJsonArray ids;
    for (qint64 id : profileIds) ids.append(id);
    // The array is sent in full and also when it is empty, so a caller passes the complete set of
    // ids and not just the changes.
    const QJsonObject body{{QStringLiteral("altIds"), ids}};
    ApiClient::unwrap(co_await client_.put(
        idPath(QStringLiteral("/api/players/"), playerId, QStringLiteral("/linked-accounts")), body));
}

QCoro::Task<Player> Apis::markPlayer(qint64 playerId, QString markColor, QString note) {
    // A mark set here never expires; an empty colour removes it.
    const QJsonObject body{{QStringLiteral("note"), note},
                           {QStringLiteral("mark_color"), markColor},
                           {QStringLiteral("mark_expires_at"), 0}};
    const QJsonValue result = ApiClient::unwrap(
        co_await client_.put(idPath(QStringLiteral("/api/players/"), playerId, QStringLiteral("/mark")), body));
    // The player comes from the reply and not from the arguments, so it shows what the server
    // stored. A null payload is read as an empty object.
    co_return Player::fromJson(asObject(result, QStringLiteral("player-mark")));
}

QCoro::Task<Player> Apis::updatePlayerRating(qint64 playerId, double score) {
    const QJsonObject body{{QStringLiteral("score"), score}};
    const QJsonValue result = ApiClient::unwrap(
        co_await client_.put(idPath(QStringLiteral("/api/players/"), playerId, QStringLiteral("/rating")), body));
    co_return Player::fromJson(asObject(result, QStringLiteral("player-rating")));
}

QCoro::Task<Player> Apis::addPlayer(qint64 playerId, QString name, double score) {
    const QJsonObject body{
        {QStringLiteral("id"), playerId}, {QStringLiteral("name"), name}, {QStringLiteral("score"), score}};
    // Unlike the two updates above, this one creates the player by a scoped post, with the id in
    // the body instead of the path.
    const QJsonValue result = ApiClient::unwrap(co_await client_.post(QStringLiteral("/api/players"), body, true));
    co_return Player::fromJson(asObject(result, QStringLiteral("player-add")));
}

QCoro::Task<QList<QJsonObject>> Apis::searchProfiles(QString name) {
    const Query query{{QStringLiteral("name"), name}};
    const QJsonValue result =
        ApiClient::unwrap(co_await client_.get(QStringLiteral("/api/replay/search-profile"), query, false));
    if (!result.isObject()) co_return QList<QJsonObject>{};
    const QJsonValue profiles = result.toObject().value(QStringLiteral("profiles"));
    // No profiles at all is a valid answer and gives an empty list, but a value of another type
    // throws, so a malformed reply is not shown as a search without hits.
    if (profiles.isNull() || profiles.isUndefined()) co_return QList<QJsonObject>{};
    if (!profiles.isArray()) throw ReplyFormatError(QStringLiteral("search-profile"));
    co_return J::objectsOf(profiles.toArray());
}
