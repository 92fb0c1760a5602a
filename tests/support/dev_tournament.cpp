// The development server's public tournaments (from the fixtures) and the score submissions of
// newcomers, which it keeps in memory for as long as it runs.

#include <QHash>
#include <QSet>
#include <memory>

#include "dev_fixtures.h"
#include "dev_util.h"
#include "fake_server.h"

namespace {

using namespace devutil;

// Shared by the submission handler across requests. An entry is added once a submission has passed
// its checks, and its key then blocks a second one for the same profile.
struct DevSubmitState {
    QHash<qint64, double> pending;  // profile id -> score waiting for review
    // The id handed to the next accepted submission. Refused ones don't use up a number, so
    // accepted ones count 1, 2, 3 without gaps.
    int next = 1;
};

// The number of the team on `side` (0 or 1) of a pairing.
qint64 teamNoOf(const QJsonObject& group, int side) {
    // Members without a positive team number are passed over, so a later member of the same side
    // can still supply it. The first match wins.
    for (const QJsonValue& m : group.value("members").toArray())
        if (wholeOf(m.toObject().value("team_index")) == side && wholeOf(m.toObject().value("team_no")) > 0)
            return wholeOf(m.toObject().value("team_no"));
    return 0;
}

// The pairings as they stand now: one that is being played live is in progress, its first game
// not yet played under way.
QJsonArray withLiveGames(QJsonArray groups, qint64 tournamentId, const QJsonArray& live) {
    // `groups` is a copy taken by value, so the statuses set below reach only the caller's reply
    // and the stored fixtures keep theirs.
    for (const QJsonValue& lv : live) {
        const QJsonObject match = lv.toObject();
        if (wholeOf(match.value("tournamentId")) != tournamentId) continue;
        // Sets make the comparison independent of order: a live match of 3 against 5 also finds
        // the pairing that lists 5 on side 0 and 3 on side 1.
        const QSet<qint64> sides{wholeOf(match.value("sideA").toObject().value("no")),
                                 wholeOf(match.value("sideB").toObject().value("no"))};
        for (qsizetype i = 0; i < groups.size(); ++i) {
            QJsonObject g = groups.at(i).toObject();
            // The round must match too, since the same two teams can meet again in another round.
            // A pairing already completed keeps its result even if a live match still names it.
            if (wholeOf(g.value("round"), 1) != wholeOf(match.value("round")) ||
                QSet<qint64>{teamNoOf(g, 0), teamNoOf(g, 1)} != sides ||
                g.value("status").toString() == QLatin1String("completed"))
                continue;
            g.insert("status", "ongoing");
            QJsonArray games = g.value("games").toArray();
            for (qsizetype k = 0; k < games.size(); ++k) {
                QJsonObject game = games.at(k).toObject();
                // At most one game is under way: completed, pending, pending becomes completed,
                // ongoing, pending, while a list that already has an ongoing game stays as it is.
                if (game.value("status").toString() == QLatin1String("ongoing")) break;
                if (game.value("status").toString() != QLatin1String("pending")) continue;
                game.insert("status", "ongoing");
                games.replace(k, game);
                break;
            }
            g.insert("games", games);
            // `at()` and `toObject()` give copies, so the changed games and pairing have to be
            // written back, inner one first.
            groups.replace(i, g);
        }
    }
    return groups;
}

}  // namespace

// The handlers capture `this` and read the fixtures on each request, so this object must outlive
// the routes it registers.
void DevFixtures::addTournamentRoutes() {
    // The routes with fixed last segments come after the one with the id, so they win.
    server_.route("GET", "/api/tournament/public/:id", [this](const FakeRequest& r) {
        const QString id = r.params.value("id");
        const QJsonValue detail = tournaments_.value("details").toObject().value(id);
        QJsonObject summary;
        for (const QJsonValue& t : tournaments_.value("list").toArray())
            if (QString::number(wholeOf(t.toObject().value("id"))) == id) summary = t.toObject();
        // The list decides whether a tournament exists. One that is listed but has no details
        // still gets a reply, holding just its summary.
        if (summary.isEmpty()) return refuse(QStringLiteral("赛事不存在"), 404);
        QJsonObject out = detail.toObject();
        out.insert("tournament", summary);
        if (out.value("groups").isArray())
            out.insert("groups", withLiveGames(out.value("groups").toArray(), id.toLongLong(), liveMatches_()));
        return ok(out);
    });
    server_.route("GET", "/api/tournament/public/list",
                  [this](const FakeRequest&) { return ok(tournaments_.value("list")); });

    // Held by a shared pointer because the POST handler runs long after this method has returned;
    // its captured copy keeps the state alive.
    auto submits = std::make_shared<DevSubmitState>();
    server_.route("GET", "/api/score-submit/search", [this](const FakeRequest& r) {
        const QString name = r.q("name").trimmed();
        QJsonArray profiles;
        // Every string contains the empty one, so without this check a blank search would return
        // all avatars.
        if (!name.isEmpty()) {
            for (const QJsonValue& a : lobby_.value("avatars").toArray())
                if (a.toObject().value("name").toString().contains(name, Qt::CaseInsensitive))
                    profiles.append(QJsonObject{{"profileId", a.toObject().value("profile_id")},
                                                {"name", a.toObject().value("name")},
                                                {"alias", a.toObject().value("alias")}});
            // A newcomer the community does not know yet.
            if (QStringLiteral("新来的小张").contains(name))
                profiles.append(QJsonObject{{"profileId", 5550001}, {"name", "新来的小张"}, {"alias", "XiaoZhang"}});
        }
        return ok(QJsonObject{{"profiles", profiles}});
    });
    server_.route("GET", "/api/score-submit/check", [this](const FakeRequest& r) {
        const qint64 profile = r.q("profileId").toLongLong();
        const auto c = communityById(r.q("communityId").toLongLong());
        if (!c) return refuse(QStringLiteral("社区不存在"), 404);
        std::optional<QJsonObject> member;
        for (const QJsonValue& p : players_.value(c->value("slug").toString()))
            if (profileOf(p.toObject()) == profile) member = p.toObject();
        // Only a profile that is not yet among the community's players may submit. The pending
        // count is invented from the id, always the same for one profile: 5550001 % 3 gives 1.
        QJsonObject o{
            {"exists", member.has_value()}, {"canSubmit", !member.has_value()}, {"pendingCount", profile % 3}};
        if (member) o.insert("currentScore", member->value("score"));
        return ok(o);
    });
    server_.route("POST", "/api/score-submit", [this, submits](const FakeRequest& r) {
        const QJsonObject b = r.json().toObject();
        const qint64 profile = wholeOf(b.value("profileId"));
        // A missing score becomes -1, which the range check below refuses.
        const double score = numberOf(b.value("score"), -1);
        if (profile <= 0) return refuse(QStringLiteral("缺少玩家"));
        if (score < 1 || score > 10) return refuse(QStringLiteral("分数必须在 1-10 之间"));
        const auto c = communityById(wholeOf(b.value("communityId"), 1));
        if (!c) return refuse(QStringLiteral("社区不存在"), 404);
        for (const QJsonValue& p : players_.value(c->value("slug").toString()))
            if (profileOf(p.toObject()) == profile) return refuse(QStringLiteral("该玩家已在玩家列表中"));
        // Pending entries are keyed by profile alone, so one waiting submission blocks the profile
        // in every community.
        if (submits->pending.contains(profile)) return refuse(QStringLiteral("该玩家已有待审核的上报"));
        submits->pending.insert(profile, score);
        // The real server answers a success envelope that carries the new record as its data.
        return FakeReply::json(QJsonObject{{"success", true},
                                           {"message", QStringLiteral("上报成功，等待管理员审核")},
                                           {"data", QJsonObject{{"id", submits->next++}, {"status", "pending"}}}});
    });
}
