/*
 * Answers a web API from JSON fixtures that are loaded once and then kept in memory. The
 * constructor fills the members and registers the routes on the server, and each request then runs
 * a handler that reads or edits those members. Writes made here go back into the members and not
 * to a file, so a later read over another route shows them. Login stores a session under a random
 * token, the cookie brings the token back, and the administration handlers run only once that
 * lookup succeeds. QJson containers are values, so an edit takes effect only after the changed
 * copy is inserted back into its member.
 */
#include "dev_fixtures.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <optional>

#include "dev_util.h"
#include "fake_server.h"

namespace {

using namespace devutil;

// The order matters: matchesFor sends a civilization's place in this list plus one as its number.
// A new name belongs at the end, or the numbers of the names behind it shift.
const QStringList kCivs{"法兰克", "蒙古", "拜占庭", "不列颠", "中国", "日本", "波斯", "条顿"};

}  // namespace

// The server becomes the QObject parent and deletes this object, so callers must not delete it
// themselves while handlers that captured `this` are still registered. The clock starts out as the
// system's own time in milliseconds.
DevFixtures::DevFixtures(FakeServer& server)
    : QObject(&server), server_(server), clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    // The order of loading counts from here on: the score history and the announcement are taken
    // out of admin_, and the settings loop below needs both communities_ and admin_.
    communities_ = loadFixture("communities.json").toArray();
    const QJsonObject players = loadFixture("players.json").toObject();
    for (auto it = players.begin(); it != players.end(); ++it) players_.insert(it.key(), it.value().toArray());
    lobby_ = loadFixture("lobby.json").toObject();
    liveGames_ = loadFixture("live_games.json").toObject();
    banners_ = loadFixture("banners.json").toObject();
    tournaments_ = loadFixture("tournaments.json").toObject();
    admin_ = loadFixture("admin.json").toObject();
    // From here on the history lives in its own member. recordScoreChange adds to this copy, and
    // the list inside admin_ stays as it was loaded.
    scoreHistory_ = admin_.value("scoreHistory").toArray();
    replays_ = loadFixture("replays.json").toObject();
    announcements_.insert(QString::fromLatin1(kDefaultSlug), admin_.value("announcement").toString());
    // The settings hold what the community list shows of a community, so both say the same.
    for (const QJsonValue& c : communities_) {
        const QJsonObject community = c.toObject();
        // Each community starts from its own copy of the one settings object in the admin fixture,
        // with only the four fields below replaced.
        QJsonObject s = admin_.value("settings").toObject();
        s.insert("display_name", community.value("display_name").toString());
        s.insert("description", community.value("description").toString());
        // The settings and the community list spell the sort mode differently: "score-desc" in the
        // list is "score" here, and whatever else the list holds becomes "slot". The settings PUT
        // route translates "score" back, so the two places have to change together.
        s.insert("default_sort_mode", community.value("default_sort_mode").toString() == QLatin1String("score-desc")
                                          ? QStringLiteral("score")
                                          : QStringLiteral("slot"));
        s.insert("default_group_mode", community.value("default_group_mode").toString() == QLatin1String("dynamic")
                                           ? QStringLiteral("dynamic")
                                           : QStringLiteral("score"));
        // Keyed by slug, which is also how scopeOf and winrateRow look the settings up.
        settings_.insert(community.value("slug").toString(), s);
    }

    addPublicRoutes();
    addLoginRoutes();
    addReplayRoutes();
    addLadderRoutes();
    addAdminRoutes();
    // Before the live routes: their fixed "/api/tournament/public/live-matches" must win over
    // the tournament route with the id.
    addTournamentRoutes();
    addLiveRoutes();
    addStatsRoutes();
    addVoiceRoutes();
    addUpdateRoutes();
}

// ---------------------------------------------------------------- lookups

std::optional<DevFixtures::Session> DevFixtures::sessionOf(const FakeRequest& r) const {
    // A Cookie header can carry several name=value pairs separated by semicolons, with a space
    // after each, hence the split and the trim. A pair with the right name but an unknown token
    // does not end the search; the first token found in sessions_ decides.
    for (const QByteArray& part : r.header("cookie").split(';')) {
        const QByteArray kv = part.trimmed();
        // The '=' is part of the prefix so that a cookie whose name merely begins with the session
        // cookie's name does not match.
        const QByteArray prefix = QByteArray(kSessionCookie) + '=';
        if (kv.startsWith(prefix)) {
            const auto it = sessions_.constFind(kv.mid(prefix.size()));
            if (it != sessions_.constEnd()) return *it;
        }
    }
    return std::nullopt;
}

// The community a request names in its query, or the default one when it names none. The slug is
// not checked here; handlers that must tell an unknown community from an empty one call
// community() as well.
QString DevFixtures::scopeOf(const FakeRequest& r) const {
    const QString slug = r.q("community");
    return slug.isEmpty() ? QString::fromLatin1(kDefaultSlug) : slug;
}

// Returns a copy of the entry, so changing the result leaves communities_ alone. To edit a
// community, replace its element in the array, as the settings PUT route does.
std::optional<QJsonObject> DevFixtures::community(const QString& slug) const {
    for (const QJsonValue& c : communities_)
        if (c.toObject().value("slug").toString() == slug) return c.toObject();
    return std::nullopt;
}

// The same search by numeric id, for the routes whose query carries communityId instead of a slug.
std::optional<QJsonObject> DevFixtures::communityById(qint64 id) const {
    for (const QJsonValue& c : communities_)
        if (wholeOf(c.toObject().value("id")) == id) return c.toObject();
    return std::nullopt;
}

// Players and match entries spell this key in two ways. The snake_case key wins as soon as it is
// present, whatever its value, and only without it is the other one read.
qint64 DevFixtures::profileOf(const QJsonObject& player) {
    return wholeOf(player.contains("profile_id") ? player.value("profile_id") : player.value("profileId"));
}

// Searches every community by the player's own id, not the profile id, and gives the slug with the
// index in that community's list. The index holds only until that list changes, so callers use it
// at once and insert the edited list back.
std::optional<std::pair<QString, qsizetype>> DevFixtures::findPlayer(qint64 id) const {
    for (auto it = players_.constBegin(); it != players_.constEnd(); ++it)
        for (qsizetype i = 0; i < it->size(); ++i)
            if (wholeOf(it->at(i).toObject().value("id")) == id) return std::make_pair(it.key(), i);
    return std::nullopt;
}

// Looks a player up by profile id. The same profile may stand in several communities under
// different names and scores, so the search order decides which entry the caller gets.
std::optional<std::pair<QString, QJsonObject>> DevFixtures::findProfile(qint64 profileId) const {
    // The main community first: its players are the best known.
    const QString main = QString::fromLatin1(kDefaultSlug);
    for (const QJsonValue& p : players_.value(main))
        if (profileOf(p.toObject()) == profileId) return std::make_pair(main, p.toObject());
    for (auto it = players_.constBegin(); it != players_.constEnd(); ++it)
        for (const QJsonValue& p : *it)
            if (profileOf(p.toObject()) == profileId) return std::make_pair(it.key(), p.toObject());
    return std::nullopt;
}

// Wraps a handler so that a request without a known session gets a 401 and the handler never runs.
// Wrapped handlers can therefore dereference sessionOf(r) without testing it again. Either role
// passes; a handler that depends on the administrator's community reads it from the session
// itself.
DevFixtures::Handler DevFixtures::adminOnly(Handler handler) {
    return [this, handler](const FakeRequest& r) {
        if (!sessionOf(r)) return refuse(QStringLiteral("请先登录"), 401);
        return handler(r);
    };
}

// The finished matches a profile played, newest first (4v4 games alone when asked): the newest of
// the one history its statistics and win rates count (statsHistory), so that the replay list and
// the ladder's match list show the same games as the win-rate page. The ids are "m-<profile>-<k>",
// k the game's place in that history.
QJsonArray DevFixtures::matchesFor(qint64 profileId, bool only4v4) const {
    constexpr qsizetype kListed = 45;
    QJsonArray out;
    const QJsonArray history = statsHistory(profileId);
    // k runs over the whole history, including the entries skipped below, so the ids may have
    // gaps: if the game at place 1 is unfinished, the list goes from "...-0" to "...-2". Numbering
    // the listed games instead would give the same game another id whenever the filter changed.
    for (qsizetype k = 0; k < history.size() && out.size() < kListed; ++k) {
        QJsonObject match = history.at(k).toObject();
        // A game still running has no "finished" key and is left out.
        if (!match.contains("finished")) continue;
        QJsonArray teams = match.value("teams").toArray();
        // Only the first team is measured. A match without teams fails the test too, because at(0)
        // on an empty array gives an undefined value, whose player list has size 0.
        if (only4v4 && teams.at(0).toObject().value("players").toArray().size() != 4) continue;
        for (qsizetype t = 0; t < teams.size(); ++t) {
            QJsonObject team = teams.at(t).toObject();
            QJsonArray players = team.value("players").toArray();
            for (qsizetype j = 0; j < players.size(); ++j) {
                QJsonObject p = players.at(j).toObject();
                // indexOf gives -1 for a name that is not in the list, so an unknown civilization
                // gets 0 and known ones start at 1; "蒙古", at index 1, becomes 2.
                p.insert("civilization", kCivs.indexOf(p.value("civilizationName").toString()) + 1);
                // Each level is a copy, so the change has to be carried back up by hand: player
                // into players, players into team, team into teams, teams into match. Leaving out
                // one step would lose the number without an error.
                players.replace(j, p);
            }
            team.insert("players", players);
            teams.replace(t, team);
        }
        match.insert("teams", teams);
        match.insert("matchId", QStringLiteral("m-%1-%2").arg(profileId).arg(k));
        out.append(match);
    }
    return out;
}

// A player's win rate as the query asks for it, counted from the player's match history (the one
// the win-rate page and the statistics read), so the ranking agrees with them: the finished games
// in the room asked for, either among the newest `maxMatches` games (filterMode) or until
// `maxMatches` of them are found; a game shorter than `minDuration` minutes counts as short and
// neither won nor lost.
QJsonObject DevFixtures::winrateRow(const QJsonObject& player, const FakeRequest& r) const {
    const qint64 id = wholeOf(player.value("id"));
    const qint64 profile = profileOf(player);
    const QString room = r.q("roomName").trimmed();
    // A missing or unreadable number gives 0, and the loop below treats 0 as no limit.
    const qint64 cap = r.q("maxMatches").toLongLong();
    // Both switches are on unless the query says exactly "false", so leaving the parameter out
    // means on.
    const bool firstTakeN = r.q("filterMode") != QLatin1String("false");
    const bool only4v4 = r.q("only4v4") != QLatin1String("false");
    // "auto": the shortest game the community's automatic adjustment counts.
    const QString minText = r.q("minDuration");
    // The community is looked up only for its settings. Without one, or without the field in its
    // settings, "auto" falls back to 5 minutes.
    const auto c = communityById(r.q("communityId").toLongLong());
    const QJsonObject rules = c ? settings_.value(c->value("slug").toString()) : QJsonObject{};
    const qint64 minutes = minText == QLatin1String("auto")
                               ? wholeOf(rules.value("auto_winrate_min_duration_minutes"), 5)
                               : minText.toLongLong();
    // Match times are in seconds, so the limit is converted once: 5 minutes become 300.
    const qint64 shortest = minutes * 60;
    // Turns a date such as "2024-05-01" into the second at which that day starts in the machine's
    // local time zone. Text that is not a valid ISO date gives no value, and the bound is then not
    // applied at all.
    const auto dayStart = [](const QString& text, int addDays) -> std::optional<qint64> {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (!d.isValid()) return std::nullopt;
        return d.addDays(addDays).startOfDay().toSecsSinceEpoch();
    };
    const std::optional<qint64> from = dayStart(r.q("dateFrom"), 0);
    // The end date is included: one day is added and the comparison below is strict. With dateTo
    // 2024-05-01 the bound is the start of 2 May, so a game started late on 1 May still counts.
    const std::optional<qint64> until = dayStart(r.q("dateTo"), 1);
    std::optional<qint64> since;
    // Counts only games started since the player's score was last set, so that a rate says
    // something about the current score. A player without a readable time is not cut.
    if (r.q("cutSince") == QLatin1String("score")) {
        const QString at =
            (player.contains("score_updated_at") ? player.value("score_updated_at") : player.value("scoreUpdatedAt"))
                .toString();
        const QDateTime t = QDateTime::fromString(at, Qt::ISODate);
        if (t.isValid()) since = t.toSecsSinceEpoch();
    }
    qint64 wins = 0, losses = 0, shortGames = 0, taken = 0;
    std::optional<qint64> last;
    for (const QJsonValue& mv : statsHistory(profile)) {
        const QJsonObject m = mv.toObject();
        const qint64 started = wholeOf(m.value("started"));
        // Taken before any filter, so the last match is the newest in the history even if it is
        // still running or falls outside the query. This relies on the history being sorted newest
        // first.
        if (!last) last = started;
        if (!m.contains("finished")) continue;
        if ((from && started < *from) || (until && started >= *until) || (since && started < *since)) continue;
        const QJsonArray teams = m.value("teams").toArray();
        if (only4v4 && teams.at(0).toObject().value("players").toArray().size() != 4) continue;
        // With filterMode on, the cap limits the games looked at, before the room name is tested.
        // With maxMatches=10 and 3 of the newest 10 games in the room, 3 are counted. The dates
        // and the 4v4 test come earlier, so games they drop do not use up the cap.
        if (cap > 0 && firstTakeN && taken >= cap) break;
        ++taken;
        if (!room.isEmpty() && !m.value("name").toString().contains(room, Qt::CaseInsensitive)) continue;
        // With filterMode off, the cap limits the games found in the room, so the search goes on
        // into older games until there are enough. Short games count towards this cap as well.
        if (cap > 0 && !firstTakeN && wins + losses + shortGames >= cap) break;
        // A game exactly as long as the limit still counts: at 5 minutes, 299 seconds is short and
        // 300 is not.
        if (wholeOf(m.value("finished")) - started < shortest) {
            ++shortGames;
            continue;
        }
        // Stays false if the profile is in none of the teams, and the game then counts as lost.
        bool won = false;
        for (const QJsonValue& t : teams)
            for (const QJsonValue& p : t.toObject().value("players").toArray())
                if (profileOf(p.toObject()) == profile) won = p.toObject().value("won").toBool();
        ++(won ? wins : losses);
    }
    const qint64 games = wins + losses;
    // Percent with one decimal: 2 wins in 3 games give 666.67, rounded to 667, then 66.7. The test
    // for zero games avoids a division by zero when nothing counted.
    const double rate = games > 0 ? std::round(wins * 1000.0 / games) / 10.0 : 0.0;
    // A QJsonObject drops a key whose value is undefined, so a player with neither spelling of the
    // update time gets a row without "scoreUpdatedAt".
    QJsonObject row{{"id", id},
                    {"profileId", profile},
                    {"name", player.value("name")},
                    {"score", player.value("score")},
                    {"wins", wins},
                    {"losses", losses},
                    {"winrate", rate},
                    {"invalidMatches", shortGames},
                    {"scoreUpdatedAt", player.contains("score_updated_at") ? player.value("score_updated_at")
                                                                           : player.value("scoreUpdatedAt")}};
    // The history counts in seconds and the row gives milliseconds. A player without any match
    // gets no "lastMatch" at all.
    if (last) row.insert("lastMatch", *last * 1000);
    return row;
}

void DevFixtures::recordScoreChange(const QJsonObject& player, double oldScore, double newScore, const QString& reason,
                                    const QString& operatorName) {
    // Prepending keeps the history newest first, which lets the score-history route stop at its
    // limit and still return the latest changes. The difference is rounded to two decimals, so 4.0
    // to 4.35 is stored as 0.35 without a floating-point tail. Of the player only the id and name
    // are read, so it makes no difference whether the new score is already in the object.
    scoreHistory_.prepend(
        QJsonObject{{"playerId", player.value("id")},
                    {"playerName", player.value("name")},
                    {"oldScore", oldScore},
                    {"newScore", newScore},
                    {"change", std::round((newScore - oldScore) * 100) / 100},
                    {"reason", reason},
                    {"operator", operatorName},
                    {"timestamp", QDateTime::fromMSecsSinceEpoch(now(), QTimeZone::utc()).toString(Qt::ISODate)}});
}

// ---------------------------------------------------------------- players, rooms, live status

void DevFixtures::addPublicRoutes() {
    // Reads the member on each request, so names and defaults saved through the settings route
    // appear in the list straight away.
    server_.route("GET", "/api/communities", [this](const FakeRequest&) { return ok(communities_); });

    server_.route("GET", "/api/players", [this](const FakeRequest& r) {
        const QString slug = scopeOf(r);
        // Needed because value() on an unknown slug would give an empty list, which looks the same
        // as a community without players.
        if (!community(slug)) return refuse(QStringLiteral("社区不存在"), 404);
        return ok(players_.value(slug));
    });

    // For each profile id in the query, tells which other communities hold that profile and with
    // what score. An id found nowhere else is left out of the answer, so a missing key means no
    // reference.
    server_.route("GET", "/api/players/cross-community-refs", [this](const FakeRequest& r) {
        const QString here = scopeOf(r);
        QJsonObject refs;
        for (const QString& text : r.q("ids").split(u',', Qt::SkipEmptyParts)) {
            const qint64 id = text.trimmed().toLongLong();
            QJsonArray seen;
            // Starts below the 0 to 10 range of scores, so the first score found replaces it. It
            // is never sent as -1, because an id without hits is dropped.
            double highest = -1;
            for (auto it = players_.constBegin(); it != players_.constEnd(); ++it) {
                if (it.key() == here) continue;
                for (const QJsonValue& p : *it) {
                    if (profileOf(p.toObject()) != id) continue;
                    const double score = numberOf(p.toObject().value("score"), 4.0);
                    highest = std::max(highest, score);
                    seen.append(QJsonObject{{"community", it.key()}, {"score", score}});
                }
            }
            if (!seen.isEmpty())
                refs.insert(QString::number(id), QJsonObject{{"highest", highest}, {"communities", seen}});
        }
        return ok(refs);
    });

    server_.route("GET", "/api/matches/community-winrate", [this](const FakeRequest& r) {
        // Checked here for the 404. winrateRow reads the same parameter again when it needs the
        // community's minimum duration.
        const auto c = communityById(r.q("communityId").toLongLong());
        if (!c) return refuse(QStringLiteral("社区不存在"), 404);
        QJsonArray rows;
        for (const QJsonValue& p : players_.value(c->value("slug").toString()))
            rows.append(winrateRow(p.toObject(), r));
        return ok(QJsonObject{{"players", rows}, {"communityId", c->value("id")}});
    });

    // The whole lobby, in the lobby's own format.
    server_.route("GET", "/api/rooms", [this](const FakeRequest&) { return FakeReply::json(lobby_); });

    server_.route("GET", "/api/rooms/simple", [this](const FakeRequest& r) {
        const QString name = r.q("name").trimmed();
        // The lobby keeps players apart from rooms: slots carry only a profile id, and the names
        // are in a separate avatar list. Indexing that list once saves searching it for every
        // slot.
        QHash<qint64, QJsonObject> avatarById;
        for (const QJsonValue& a : lobby_.value("avatars").toArray())
            avatarById.insert(wholeOf(a.toObject().value("profile_id")), a.toObject());
        QJsonArray rooms;
        QJsonArray avatars;
        for (const QJsonValue& m : lobby_.value("matches").toArray()) {
            const QJsonObject room = m.toObject();
            // An empty name matches no room here, so a request without one gets an empty list and
            // not the whole lobby.
            if (name.isEmpty() || !room.value("description").toString().contains(name, Qt::CaseInsensitive)) continue;
            QJsonArray members;
            for (const QJsonValue& s : room.value("slots").toArray()) {
                const QJsonObject slot = s.toObject();
                if (slot.value("isEmpty").toBool()) continue;
                const qint64 id = wholeOf(slot.value("profileId"));
                const QJsonObject avatar = avatarById.value(id);
                // A player missing from the avatar list is still a member, with an empty alias.
                // When the avatar has no alias, its name is used.
                members.append(QJsonObject{{"profileId", id},
                                           {"alias", avatar.value("alias").toString(avatar.value("name").toString())},
                                           {"teamId", slot.value("teamId")},
                                           {"isReady", slot.value("isReady")},
                                           {"slot", slot.value("slot")}});
                if (avatarById.contains(id)) avatars.append(avatar);
            }
            // playerCount is the number of occupied slots gathered above, so it agrees with the
            // member list sent beside it.
            rooms.append(QJsonObject{{"description", room.value("description")},
                                     {"mapname", room.value("mapname")},
                                     {"maxplayers", room.value("maxplayers")},
                                     {"playerCount", members.size()},
                                     {"relayserver_region", room.value("relayserver_region")},
                                     {"host_profile_id", room.value("host_profile_id")},
                                     {"matchmembers", members}});
        }
        return FakeReply::json(QJsonObject{{"rooms", rooms}, {"avatars", avatars}});
    });

    server_.route("GET", "/api/group-banner", [this](const FakeRequest& r) {
        const QJsonValue banner = banners_.value(r.q("community"));
        // Sends an explicit null when there is no banner, so the "banner" key is there in both
        // cases.
        return ok(banner.isObject() ? QJsonObject{{"banner", banner}} : QJsonObject{{"banner", QJsonValue::Null}});
    });

    // "/api/live-status" and ".../live-matches" follow the live timeline (dev_live.cpp).

    server_.route("POST", "/api/voice-room/ensure", [](const FakeRequest& r) {
        // Nothing is stored for a voice room. The answer is built from the request alone, so
        // asking twice gives the same key and "created" stays false.
        const QJsonObject b = r.json().toObject();
        const QString slug = b.value("communitySlug").toString();
        if (slug.isEmpty()) return refuse(QStringLiteral("缺少社区"));
        const QString roomId = b.value("roomId").toString(QStringLiteral("lobby"));
        // The key joins community and room, so the same room id in two communities gives two keys.
        // Without a room id, slug "abc" gives "abc:lobby".
        return ok(QJsonObject{{"roomKey", slug + u':' + roomId},
                              {"communitySlug", slug},
                              {"roomId", roomId},
                              {"roomName", b.value("roomName").toString(QStringLiteral("大厅"))},
                              {"created", false}});
    });
}

// ---------------------------------------------------------------- login

void DevFixtures::addLoginRoutes() {
    // Shared by both login routes, with `super` choosing which account is accepted; the super
    // account is refused on the community route and the other way round. A community login with
    // the right password but another community's slug gets a 403, while wrong credentials get a
    // 401.
    auto login = [this](const FakeRequest& r, bool super) {
        const QJsonObject b = r.json().toObject();
        const QString user = b.value("username").toString();
        const QString pass = b.value("password").toString();
        Session s;
        if (super && user == QLatin1String("admin") && pass == QLatin1String("admin")) {
            // The empty slug marks an administrator who belongs to no single community. The write
            // routes and check-auth then use the default one.
            s = {QStringLiteral("super_admin"), user, QString()};
        } else if (!super && user == QLatin1String("cn_admin") && pass == QLatin1String("admin")) {
            if (b.value("communitySlug").toString() != QLatin1String(kDefaultSlug))
                return FakeReply::json(QJsonObject{{"success", false}, {"message", "该账号不是此社区的管理员"}}, 403);
            s = {QStringLiteral("community_admin"), user, QString::fromLatin1(kDefaultSlug)};
        } else {
            return FakeReply::json(QJsonObject{{"success", false}, {"message", "用户名或密码错误"}}, 401);
        }
        // The token is a random 64-bit number in hexadecimal. It is the key in sessions_, so
        // sessionOf has to find exactly these bytes in the cookie.
        QByteArray token = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        sessions_.insert(token, s);
        return FakeReply::json(QJsonObject{{"success", true}, {"role", s.role}})
            .withHeader("Set-Cookie: " + QByteArray(kSessionCookie) + '=' + token + "; Path=/; HttpOnly");
    };
    server_.route("POST", "/api/super-login", [login](const FakeRequest& r) { return login(r, true); });
    server_.route("POST", "/api/community-login", [login](const FakeRequest& r) { return login(r, false); });

    server_.route("GET", "/api/check-auth", [this](const FakeRequest& r) {
        const auto s = sessionOf(r);
        // Being logged out is a normal answer here and not a 401, so a client can ask at any time.
        if (!s) return FakeReply::json(QJsonObject{{"loggedIn", false}});
        // The features come from the administrator's community, or the default one for a super
        // administrator. If the community is not found, the empty object gives undefined values,
        // and those keys are left out.
        const QJsonObject c =
            community(s->slug.isEmpty() ? QString::fromLatin1(kDefaultSlug) : s->slug).value_or(QJsonObject());
        QJsonObject o{{"loggedIn", true},
                      {"role", s->role},
                      {"username", s->username},
                      {"features", QJsonObject{{"smart_group", c.value("feature_smart_group")},
                                               {"manual_group", c.value("feature_manual_group")},
                                               {"leaderboard", c.value("feature_leaderboard")},
                                               {"winrate", c.value("feature_winrate")},
                                               {"replay_analysis", c.value("feature_replay_analysis")}}}};
        // Only an administrator tied to a community gets these two fields, so their absence tells
        // the client that the account is not bound to one.
        if (!s->slug.isEmpty()) {
            o.insert("communityName", c.value("display_name"));
            o.insert("community_id", c.value("id"));
        }
        return FakeReply::json(o);
    });

    server_.route("POST", "/api/logout", [this](const FakeRequest& r) {
        // Removes the token of each session cookie in the header, so it stops working on the
        // server too. The Max-Age=0 below only tells the browser to forget its copy.
        for (const QByteArray& part : r.header("cookie").split(';')) {
            const QByteArray kv = part.trimmed();
            // The extra 1 skips the '=' after the cookie name and leaves just the token.
            if (kv.startsWith(QByteArray(kSessionCookie) + '=')) sessions_.remove(kv.mid(qstrlen(kSessionCookie) + 1));
        }
        return FakeReply::json(QJsonObject{{"success", true}})
            .withHeader("Set-Cookie: " + QByteArray(kSessionCookie) + "=; Path=/; Max-Age=0");
    });
}

// ---------------------------------------------------------------- ladder, analytics, submissions

void DevFixtures::addLadderRoutes() {
    server_.route("GET", "/api/leaderboard/player", [this](const FakeRequest& r) {
        const qint64 id = r.q("profile_id").toLongLong();
        const auto found = findProfile(id);
        // A profile id divisible by 4 is treated as having no ladder data, so a quarter of the ids
        // show that case, and the same ones each time. The community-players route uses the same
        // rule for "hasOfficialData"; change both together.
        if (!found || id % 4 == 0)
            return FakeReply::json(QJsonObject{{"error", "not_found"}, {"message", "没有找到该玩家的天梯数据"}});
        // The team rating is where the player's games left it, the best the highest they reached.
        const auto [team, best] =
            ladderRating(id).value_or(std::pair<qint64, qint64>{1460 + id % 400, 1580 + id % 400});
        // Apart from the name and the computed ratings, the values are derived from the id and so
        // stay the same between runs. Without a rating from games, id 1002 gets 1460 + 202 = 1662
        // for teams, 1782 as best and 1602 in 1v1, with country "CN", an empty clan name and 52
        // wins to 37 losses in 1v1.
        return FakeReply::json(QJsonObject{
            {"profileId", id},
            {"alias", found->second.value("name")},
            {"country", id % 5 == 0 ? "TW" : "CN"},
            {"clanName", id % 2 ? "SKN" : ""},
            {"topRating", best},
            {"ratings",
             QJsonObject{
                 {"rm_1v1", QJsonObject{{"rating", team - 60}, {"wins", 40 + id % 30}, {"losses", 35 + id % 20}}},
                 {"rm_team", QJsonObject{{"rating", team}, {"wins", 120 + id % 50}, {"losses", 100 + id % 40}}}}}});
    });
    server_.route("GET", "/api/leaderboard/match-history", [this](const FakeRequest& r) {
        QJsonArray matches = matchesFor(r.q("profile_id").toLongLong(), false);
        // A missing or zero count becomes 1. The upper end is set by matchesFor, which lists at
        // most 45 games. Trimming from the back keeps the newest.
        const qint64 count = std::max<qint64>(1, r.q("count").toLongLong());
        while (matches.size() > count) matches.removeLast();
        return FakeReply::json(QJsonObject{{"matches", matches}});
    });
    server_.route("GET", "/api/leaderboard/achievements", [this](const FakeRequest& r) {
        const qint64 id = r.q("profile_id").toLongLong();
        if (!findProfile(id)) return FakeReply::json(QJsonObject{{"error", "not_found"}});
        QJsonArray list;
        // The number of entries follows from the id: 1002 gives 1 + 2 = 3, with ids 100, 101 and
        // 102. They lie 30 days apart going back from now, in seconds.
        for (int i = 0; i < 1 + id % 5; ++i)
            list.append(QJsonObject{{"achievement_id", 100 + i}, {"achieveddate", now() / 1000 - i * 86400 * 30}});
        return FakeReply::json(QJsonObject{{"achievements", list}});
    });
    server_.route("GET", "/api/leaderboard/community-players", [this](const FakeRequest& r) {
        QJsonArray out;
        for (const QJsonValue& pv : players_.value(scopeOf(r))) {
            const QJsonObject p = pv.toObject();
            const qint64 id = profileOf(p);
            QJsonObject row{{"id", p.value("id")}, {"name", p.value("name")},        {"score", p.value("score")},
                            {"profileId", id},     {"hasOfficialData", id % 4 != 0}, {"level", 1 + id % 30}};
            // Without official data the row keeps only the community's own fields and the level;
            // the ladder keys are absent, not empty.
            if (id % 4 != 0) {
                row.insert("alias", p.value("name").toString() + QStringLiteral("_official"));
                row.insert("country", id % 5 == 0 ? "TW" : "CN");
                row.insert("clan_name", id % 2 ? "SKN" : "");
                // Only the second of the pair, the best rating, is used here.
                row.insert("top_rating",
                           ladderRating(id).value_or(std::pair<qint64, qint64>{0, 1520 + id % 400}).second);
            }
            // Copies these fields in whichever spelling the player has, and only if present, so an
            // unmarked player gets no empty mark.
            for (const char* key : {"mark_color", "markColor", "mark_expires_at", "markExpiresAt", "fx"})
                if (p.contains(key)) row.insert(key, p.value(key));
            out.append(row);
        }
        return FakeReply::json(QJsonObject{{"players", out}});
    });
}

// ---------------------------------------------------------------- administration

void DevFixtures::addAdminRoutes() {
    server_.route(
        "POST", "/api/players/batch-adjust-scores", adminOnly([this](const FakeRequest& r) {
            const QString slug = scopeOf(r);
            const QJsonObject b = r.json().toObject();
            // All adjustments work on this one copy, which is stored once at the end. Two
            // adjustments for the same player therefore add up: the second starts from the score
            // the first one left.
            QJsonArray list = players_.value(slug);
            QJsonArray result;
            for (const QJsonValue& a : b.value("adjustments").toArray()) {
                const QJsonObject adj = a.toObject();
                for (qsizetype i = 0; i < list.size(); ++i) {
                    QJsonObject p = list.at(i).toObject();
                    const QJsonValue id = adj.contains("playerId") ? adj.value("playerId") : adj.value("id");
                    // An id that is not in this community passes through the loop without a match.
                    // It changes nothing and is missing from the result, but the rest of the batch
                    // still goes through.
                    if (wholeOf(p.value("id")) != wholeOf(id)) continue;
                    const double before = numberOf(p.value("score"), 4.0);
                    // A delta is held between 1 and 10, so 9.5 plus 1 gives 10. If the adjustment
                    // also has an absolute score, that replaces this sum as it was sent;
                    // "newScore" comes before "score".
                    double after = std::clamp(before + numberOf(adj.value("delta")), 1.0, 10.0);
                    if (adj.contains("newScore"))
                        after = numberOf(adj.value("newScore"));
                    else if (adj.contains("score"))
                        after = numberOf(adj.value("score"));
                    p.insert("score", after);
                    list[i] = p;
                    // The session is there because adminOnly has already checked it; its name goes
                    // into the history as the operator.
                    recordScoreChange(
                        p, before, after,
                        adj.contains("reason") ? adj.value("reason").toString() : QStringLiteral("批量调整"),
                        sessionOf(r)->username);
                    result.append(QJsonObject{
                        {"id", p.value("id")}, {"name", p.value("name")}, {"oldScore", before}, {"newScore", after}});
                }
            }
            players_.insert(slug, list);
            return ok(result);
        }));
    server_.route("GET", "/api/score-history", adminOnly([this](const FakeRequest& r) {
                      // A missing or unreadable limit becomes 1, so a client that wants more than
                      // the latest change has to send one.
                      const qint64 limit = std::max<qint64>(1, r.q("limit").toLongLong());
                      const bool onePlayer = r.has("playerId");
                      QJsonArray out;
                      for (const QJsonValue& h : scoreHistory_) {
                          // Filtering comes before the limit, so with a player id the limit counts
                          // that player's entries and not those of the whole history.
                          if (onePlayer && wholeOf(h.toObject().value("playerId")) != r.q("playerId").toLongLong())
                              continue;
                          if (out.size() >= limit) break;
                          out.append(h);
                      }
                      return ok(out);
                  }));
    server_.route("GET", "/api/admin/settings",
                  adminOnly([this](const FakeRequest& r) { return ok(settings_.value(scopeOf(r))); }));
    server_.route("PUT", "/api/admin/settings", adminOnly([this](const FakeRequest& r) {
                      // Refused before anything is touched, because what follows replaces the
                      // stored settings completely with the body. A key the client leaves out is
                      // gone afterwards, not kept from before.
                      if (!r.json().isObject()) return refuse(QStringLiteral("设置格式不正确"));
                      // Writes are never scoped: they land on the administrator's own community,
                      // and the community list shows the new name, description and defaults.
                      const auto s = sessionOf(r);
                      const QString slug = s->slug.isEmpty() ? QString::fromLatin1(kDefaultSlug) : s->slug;
                      const QJsonObject saved = r.json().toObject();
                      settings_.insert(slug, saved);
                      for (qsizetype i = 0; i < communities_.size(); ++i) {
                          QJsonObject c = communities_.at(i).toObject();
                          if (c.value("slug").toString() != slug) continue;
                          // Only the fields that were sent reach the community list, which keeps
                          // its old value for the others.
                          if (saved.contains("display_name")) c.insert("display_name", saved.value("display_name"));
                          if (saved.contains("description")) c.insert("description", saved.value("description"));
                          // Undoes the translation made in the constructor: "score" goes back to
                          // "score-desc" in the list, and other modes are stored as they are.
                          if (saved.contains("default_sort_mode"))
                              c.insert("default_sort_mode",
                                       saved.value("default_sort_mode").toString() == QLatin1String("score")
                                           ? QStringLiteral("score-desc")
                                           : saved.value("default_sort_mode").toString());
                          if (saved.contains("default_group_mode"))
                              c.insert("default_group_mode", saved.value("default_group_mode"));
                          communities_.replace(i, c);
                      }
                      return okEmpty();
                  }));
    server_.route(
        "GET", "/api/admin/announcement", adminOnly([this](const FakeRequest& r) {
            // Tells a community without an announcement, which gets null, from one whose text is
            // empty, which gets "". Unlike the PUT below, reading follows the community in the
            // query.
            const auto it = announcements_.constFind(scopeOf(r));
            return ok(QJsonObject{
                {"announcement", it == announcements_.constEnd() ? QJsonValue(QJsonValue::Null) : QJsonValue(*it)}});
        }));
    server_.route("PUT", "/api/admin/announcement", adminOnly([this](const FakeRequest& r) {
                      const QJsonValue text = r.json().toObject().value("announcement");
                      if (!text.isString()) return refuse(QStringLiteral("公告内容不能为空"));
                      // As with the settings, the write goes to the administrator's own community
                      // and ignores the one in the query.
                      const auto s = sessionOf(r);
                      announcements_.insert(s->slug.isEmpty() ? QString::fromLatin1(kDefaultSlug) : s->slug,
                                            text.toString());
                      return okEmpty();
                  }));
    server_.route("GET", "/api/reports/summary", adminOnly([this](const FakeRequest&) {
                      return ok(QJsonObject{{"summary", admin_.value("reports")}});
                  }));
    server_.route("POST", "/api/reports/apply-score/:id", adminOnly([this](const FakeRequest& r) {
                      const qint64 id = r.params.value("id").toLongLong();
                      for (const QJsonValue& rep : admin_.value("reports").toArray()) {
                          const QJsonObject o = rep.toObject();
                          // The reports may use either spelling of the player's id. The first
                          // report that matches is the one applied.
                          if (wholeOf(o.contains("playerId") ? o.value("playerId") : o.value("player_id")) != id)
                              continue;
                          const auto where = findPlayer(id);
                          // Leaves the loop for the 404 below: a report about a player who is in
                          // no community cannot be applied.
                          if (!where) break;
                          QJsonArray list = players_.value(where->first);
                          QJsonObject p = list.at(where->second).toObject();
                          const double before = numberOf(p.value("score"), 4.0);
                          // A report without an average keeps the current score, though the change
                          // is still recorded, with a difference of 0.
                          const double after =
                              numberOf(o.contains("avgScore") ? o.value("avgScore") : o.value("avg_score"), before);
                          p.insert("score", after);
                          list[where->second] = p;
                          players_.insert(where->first, list);
                          recordScoreChange(p, before, after, QStringLiteral("举报评分"), sessionOf(r)->username);
                          return okEmpty();
                      }
                      return refuse(QStringLiteral("没有这名玩家的评分报告"), 404);
                  }));
    server_.route("GET", "/api/voice-room/usage-stats", adminOnly([this](const FakeRequest&) {
                      return ok(QJsonObject{{"stats", admin_.value("voiceUsage")}, {"days", 7}});
                  }));
    server_.route("GET", "/api/admin/auto-winrate-progress",
                  adminOnly([this](const FakeRequest&) { return ok(admin_.value("autoWinrate")); }));
    server_.route("POST", "/api/admin/auto-winrate-progress/reset", adminOnly([this](const FakeRequest&) {
                      // Only the two counters go back to 0; the other fields of the progress stay.
                      // The object is a copy and has to be inserted back for the GET route to see
                      // the reset.
                      QJsonObject progress = admin_.value("autoWinrate").toObject();
                      progress.insert("processed", 0);
                      progress.insert("adjusted", 0);
                      admin_.insert("autoWinrate", progress);
                      return okEmpty();
                  }));
    server_.route("GET", "/api/super/score-submissions", adminOnly([this](const FakeRequest& r) {
                      QJsonArray out;
                      for (const QJsonValue& s : admin_.value("submissions").toArray())
                          if (s.toObject().value("status").toString() == r.q("status")) out.append(s);
                      return ok(out);
                  }));
    // Shared by approve and reject. A submission can be decided once: anything no longer pending
    // is refused, so a second click cannot turn an approval into a rejection. Only the
    // submission's own status changes here; the player's score is left alone.
    auto decide = [this](const FakeRequest& r, const QString& status) {
        QJsonArray list = admin_.value("submissions").toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            QJsonObject s = list.at(i).toObject();
            // The ids are compared as text, so the path has to carry the plain decimal form; "07"
            // does not match submission 7.
            if (QString::number(wholeOf(s.value("id"))) != r.params.value("id")) continue;
            if (s.value("status").toString() != QLatin1String("pending")) return refuse(QStringLiteral("该申请已处理"));
            s.insert("status", status);
            // The reason is kept only for a rejection. If the body has none, the undefined value
            // adds no key.
            if (status == QLatin1String("rejected")) s.insert("rejectReason", r.json().toObject().value("reason"));
            list[i] = s;
            admin_.insert("submissions", list);
            return okEmpty();
        }
        return refuse(QStringLiteral("申请不存在"), 404);
    };
    server_.route("POST", "/api/admin/score-submissions/:id/approve",
                  adminOnly([decide](const FakeRequest& r) { return decide(r, QStringLiteral("approved")); }));
    server_.route("POST", "/api/admin/score-submissions/:id/reject",
                  adminOnly([decide](const FakeRequest& r) { return decide(r, QStringLiteral("rejected")); }));

    // One player, wherever it is: the writes below are never scoped.
    auto editPlayer = [this](const FakeRequest& r, const std::function<std::optional<QString>(QJsonObject&)>& edit) {
        const auto where = findPlayer(r.params.value("id").toLongLong());
        if (!where) return refuse(QStringLiteral("玩家不存在"), 404);
        QJsonArray list = players_.value(where->first);
        QJsonObject p = list.at(where->second).toObject();
        // The edit works on a copy and returns an error text to refuse or nothing to accept. A
        // refused edit leaves the stored player untouched, so an edit may check and change in any
        // order, as long as it changes only the object it is given.
        if (const auto error = edit(p)) return refuse(*error);
        list[where->second] = p;
        players_.insert(where->first, list);
        return ok(p);
    };
    server_.route("DELETE", "/api/players/:id", adminOnly([this](const FakeRequest& r) {
                      const auto where = findPlayer(r.params.value("id").toLongLong());
                      if (!where) return refuse(QStringLiteral("玩家不存在"), 404);
                      QJsonArray list = players_.value(where->first);
                      // Moves the players behind it one place forward, which is why positions from
                      // findPlayer are not kept between requests.
                      list.removeAt(where->second);
                      players_.insert(where->first, list);
                      return okEmpty();
                  }));
    server_.route("PUT", "/api/players/:id/linked-accounts", adminOnly([editPlayer](const FakeRequest& r) {
                      // Capturing the request by reference works because editPlayer calls the edit
                      // before it returns and does not keep it.
                      return editPlayer(r, [&r](QJsonObject& p) -> std::optional<QString> {
                          const QJsonValue ids = r.json().toObject().value("altIds");
                          if (!ids.isArray()) return QStringLiteral("altIds 必须是列表");
                          p.insert("altIds", ids);
                          return std::nullopt;
                      });
                  }));
    server_.route("PUT", "/api/players/:id/mark", adminOnly([editPlayer](const FakeRequest& r) {
                      return editPlayer(r, [&r](QJsonObject& p) -> std::optional<QString> {
                          const QJsonObject b = r.json().toObject();
                          const QString color = b.value("mark_color").toString();
                          // The note is replaced on each call, whatever the color. A body without
                          // "note" removes the stored one, since inserting an undefined value
                          // deletes the key.
                          p.insert("note", b.value("note"));
                          // An empty color clears the mark and its expiry together, so no expiry
                          // date is left behind without a mark.
                          if (color.isEmpty()) {
                              p.remove("mark_color");
                              p.remove("mark_expires_at");
                          } else {
                              p.insert("mark_color", color);
                              p.insert("mark_expires_at", b.value("mark_expires_at"));
                          }
                          return std::nullopt;
                      });
                  }));
    server_.route("PUT", "/api/players/:id/rating", adminOnly([this, editPlayer](const FakeRequest& r) {
                      return editPlayer(r, [this, &r](QJsonObject& p) -> std::optional<QString> {
                          const QJsonValue score = r.json().toObject().value("score");
                          // Both ends, 0 and 10, are allowed. A number sent as a string is
                          // refused, because isDouble looks at the JSON type.
                          if (!score.isDouble() || score.toDouble() < 0 || score.toDouble() > 10)
                              return QStringLiteral("分数必须在 0 到 10 之间");
                          // Has to come before the insert below, since the old score is read from
                          // the same object. It follows the range check, so a refused score leaves
                          // no entry in the history.
                          recordScoreChange(p, numberOf(p.value("score"), 4.0), score.toDouble(),
                                            QStringLiteral("手动修改"), sessionOf(r)->username);
                          p.insert("score", score);
                          // winrateRow reads this time for cutSince=score, so a new rating starts
                          // a fresh count of games there.
                          p.insert("score_updated_at",
                                   QDateTime::fromMSecsSinceEpoch(now(), QTimeZone::utc()).toString(Qt::ISODate));
                          return std::nullopt;
                      });
                  }));
    server_.route("POST", "/api/players", adminOnly([this](const FakeRequest& r) {
                      const QString slug = scopeOf(r);
                      const auto c = community(slug);
                      if (!c) return refuse(QStringLiteral("社区不存在"), 404);
                      const QJsonObject b = r.json().toObject();
                      const QString name = b.value("name").toString().trimmed();
                      // Tested after trimming, so a name made only of spaces is refused too.
                      if (name.isEmpty()) return refuse(QStringLiteral("名字不能为空"));
                      QJsonArray list = players_.value(slug);
                      qint64 id = wholeOf(b.value("id"));
                      if (id <= 0) {
                          for (const QJsonValue& p : list) id = std::max(id, wholeOf(p.toObject().value("id")));
                          ++id;
                      } else if (findPlayer(id)) {
                          // findPlayer looks through every community, so an id sent by the client
                          // must be unused in all of them and not just in this one.
                          return refuse(QStringLiteral("玩家 ID 已存在"));
                      }
                      // A new player without a score starts at 4.0, the same value the other
                      // routes assume when a score is missing.
                      const QJsonObject p{{"id", id},
                                          {"name", name},
                                          {"score", numberOf(b.value("score"), 4.0)},
                                          {"community_id", c->value("id")}};
                      list.append(p);
                      players_.insert(slug, list);
                      return ok(p);
                  }));
}
