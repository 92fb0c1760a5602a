// The statistics pages' side of the development server: long, varied match histories (rating
// walks, short and running matches, other rooms and duels), the community's activity and match
// lengths, and head-to-head records. Everything comes from a fixed generator, so the same request
// always gets the same answer.
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "dev_fixtures.h"
#include "dev_util.h"

namespace {

using namespace devutil;

constexpr qint64 kHistoryLength = 160;
constexpr qint64 kDaySeconds = 86400;

const QStringList kStatsMaps{"Arabia",  "Arena",     "Black Forest", "Nomad",
                             "Islands", "Gold Rush", "Hideout",      "Team Islands"};
const QStringList kStatsCivs{"法兰克", "蒙古", "拜占庭", "不列颠", "中国", "日本", "波斯", "条顿", "维京", "西班牙"};

// splitmix64: the same numbers on every platform.
class StatsRandom {
public:
    explicit StatsRandom(quint64 seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E5Bull) {}
    quint64 next() {
        quint64 z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    qint64 between(qint64 lo, qint64 hi) { return lo + static_cast<qint64>(next() % quint64(hi - lo + 1)); }
    double unit() { return double(next() >> 11) / double(1ull << 53); }

private:
    quint64 state_;
};

QString isoUtcText(qint64 epochSeconds) {
    return QDateTime::fromSecsSinceEpoch(epochSeconds, QTimeZone::utc()).toString(Qt::ISODate);
}

QJsonArray statsPage(const QJsonArray& all, qint64 page) {
    QJsonArray out;
    for (qint64 i = (page - 1) * 20; i >= 0 && i < all.size() && i < page * 20; ++i) out.append(all.at(i));
    return out;
}

// Days since a profile last played: most play daily, some paused a few days, a few left weeks ago.
qint64 statsIdleDays(qint64 profileId) {
    if (profileId % 5 == 0) return 16 + profileId % 9;
    if (profileId % 7 == 0) return 4;
    return 0;
}

// A few play only now and then: a day or so between their games.
bool statsCasual(qint64 profileId) {
    return profileId % 9 == 2 && statsIdleDays(profileId) == 0;
}

// How many games of a community's room a profile has at most (back in time a player's history
// ends there): the analytics count the newest 100 room games, so with no more than that they count
// all of them and the head-to-head of two players is the same games whichever of them is asked about.
constexpr int kRoomGamesEach = 100;
constexpr qint64 kHorizonSeconds = 150 * kDaySeconds;
constexpr qint64 kRestSeconds = 5 * 60;
constexpr int kRoomsEach = 4;  // "<room> #1" to "#4"

}  // namespace

// Every community's games, generated match by match: a game of several players is one match in
// each of their histories, the same teams, result, length and ratings, and nobody plays two
// games at once. Times are seconds before the server's now, so the histories end at any now.
struct DevWorld {
    struct Match {
        qint64 startAgo = 0;
        qint64 length = 0;  // 0 while it runs
        QString name;
        QString map;
        QJsonArray teams;  // in the neutral form of statsHistory, without times
    };
    QString key;                                // the communities and members it was made for
    QList<Match> matches;                       // newest first
    QHash<qint64, QList<qsizetype>> ofProfile;  // each profile's matches, newest first
};

namespace {

struct WorldCommunity {
    QString slug;
    QString room;
    QList<qint64> members;
};

struct WorldPlayer {
    QString name;
    qint64 endBound = 0;           // an earlier game ends at least this long ago...
    qint64 startBound = 0;         // ...and starts at least this long ago
    qint64 idleAgo = 0;            // the newest game is at least this long ago
    QList<qsizetype> communities;  // the indexes of the player's communities
    qint64 rating = 0;
    int games = 0;
    QHash<QString, int> roomGames;  // by community
    bool retired = false;

    // The player's next game back in time started `startAgo` seconds ago; `pause` more before it.
    void played(qint64 startAgo, qint64 pause) {
        endBound = startAgo + kRestSeconds;
        startBound = startAgo + pause;
        ++games;
        retired = std::any_of(roomGames.cbegin(), roomGames.cend(), [](int n) { return n >= kRoomGamesEach; });
    }
};

double statsSkill(qint64 profileId) {
    return 0.38 + double(profileId % 37) / 100.0;
}

QJsonObject worldMember(qint64 profileId, const QString& name, const QString& civ, qint64 rating) {
    return {{"profileId", profileId},   {"name", name},     {"civilizationName", civ},
            {"civilization_name", civ}, {"rating", rating}, {"won", false}};
}

enum class WorldKind { Room, Duel, Elsewhere };

// The next game a community hosts: drawn once, then held until enough of its players are free.
struct WorldNext {
    WorldKind kind = WorldKind::Room;
    qsizetype side = 4;  // players a side
    qint64 since = -1;   // the first try, in seconds before now
};

// The member entry of `profileId` in a match's teams, changed by `change`.
void changeMember(DevWorld::Match& m, qint64 profileId, const std::function<void(QJsonObject&)>& change) {
    QJsonArray teams;
    for (const QJsonValue& tv : m.teams) {
        QJsonObject team = tv.toObject();
        QJsonArray members;
        for (const QJsonValue& mv : team.value("players").toArray()) {
            QJsonObject member = mv.toObject();
            if (wholeOf(member.value("profileId")) == profileId) change(member);
            members.append(member);
        }
        team.insert("players", members);
        teams.append(team);
    }
    m.teams = teams;
}

// The analytics write a player's 均分 as the best rating plus the mean change of the room games they
// count, which reads as nonsense above 最高 for one who climbed: a player's gains over those games
// are trimmed (and losses deepened) until they climbed no more than they fell, and the ratings of
// every game back in time follow the changes, so that each still leads to the next.
void evenOut(DevWorld& world, qint64 profileId, const QString& room) {
    const QList<qsizetype> mine = world.ofProfile.value(profileId);  // newest first
    const auto entryOf = [&world, profileId](qsizetype i) {
        for (const QJsonValue& t : world.matches.at(i).teams)
            for (const QJsonValue& m : t.toObject().value("players").toArray())
                if (wholeOf(m.toObject().value("profileId")) == profileId) return m.toObject();
        return QJsonObject{};
    };
    QList<qsizetype> counted;
    for (qsizetype i : mine) {
        const DevWorld::Match& m = world.matches.at(i);
        if (m.length > 0 && m.name.startsWith(room + QStringLiteral(" #"))) counted.append(i);
        if (counted.size() == kRoomGamesEach) break;
    }
    QHash<qsizetype, qint64> diffs;
    qint64 sum = 0;
    for (qsizetype i : counted) sum += diffs[i] = wholeOf(entryOf(i).value("ratingDiff"));
    // A point at a time from each game in turn: first from the gains (down to 3), then onto the
    // losses (down to -25).
    for (const auto& movable : {std::function<bool(qint64)>([](qint64 d) { return d > 3; }),
                                std::function<bool(qint64)>([](qint64 d) { return d < 0 && d > -25; })}) {
        bool moved = true;
        while (sum > 0 && moved) {
            moved = false;
            for (qsizetype i : counted) {
                if (sum <= 0) break;
                if (!movable(diffs[i])) continue;
                --diffs[i], --sum, moved = true;
            }
        }
    }
    if (diffs.isEmpty()) return;
    // The newest game keeps its rating; each older one is the next one's less its own change.
    qint64 rating = wholeOf(entryOf(mine.first()).value("rating"));
    for (qsizetype i : mine) {
        const qint64 diff = diffs.contains(i) ? diffs.value(i) : wholeOf(entryOf(i).value("ratingDiff"));
        changeMember(world.matches[i], profileId, [rating, diff](QJsonObject& member) {
            member.insert("rating", rating);
            if (member.contains("ratingDiff")) member.insert("ratingDiff", diff);
        });
        rating -= diff;
    }
}

// Going back in time from now: the games running now are the live status's; before them every
// community hosts a game every few hours (more often the more players it has: kGamesPerMemberDay, but
// at least kGamesPerDay, since a small one needs nearly all of its players for a game), in
// one of its numbered rooms, as a duel or elsewhere, with players picked from those free then, or
// as soon after as enough of them are.
std::shared_ptr<DevWorld> makeWorld(const QList<WorldCommunity>& communities, const QHash<qint64, QString>& names,
                                    const QJsonObject& liveGames, const QSet<qint64>& seated) {
    constexpr double kGamesPerMemberDay = 0.4;
    constexpr double kGamesPerDay = 8;
    auto world = std::make_shared<DevWorld>();
    StatsRandom rng{0x5EED};
    QHash<qint64, WorldPlayer> players;
    for (qsizetype ci = 0; ci < communities.size(); ++ci)
        for (qint64 id : communities.at(ci).members) {
            const bool known = players.contains(id);
            WorldPlayer& p = players[id];
            p.communities.append(ci);
            if (known) continue;
            p.name = names.value(id);
            // Whoever sits in a room of the lobby now plays these days: a grouping of the room finds
            // the week's win rates that the levels page shows.
            p.idleAgo = seated.contains(id) ? 0 : statsIdleDays(id) * kDaySeconds;
            p.endBound = p.startBound = p.idleAgo + rng.between(2, 90) * 60;
            p.rating = 1450 + id % 350;
        }
    // Now and then a player has a day or two without games, or, playing only now and then, a day
    // or so between them.
    const auto breakOf = [&rng](qint64 id) {
        return (rng.next() % 40 == 0 ? rng.between(1, 2) * kDaySeconds : 0) +
               (statsCasual(id) ? rng.between(10 * 3600, 30 * 3600) : 0);
    };
    QHash<QString, std::array<qint64, kRoomsEach>> roomFrom;  // when each room's next game starts
    for (const WorldCommunity& c : communities) roomFrom[c.slug].fill(0);
    const auto roomNumber = [](const WorldCommunity& c, const QString& name) {
        const QString prefix = c.room + QStringLiteral(" #");
        const int n = name.startsWith(prefix) ? name.mid(prefix.size(), 1).toInt() : 0;
        return n >= 1 && n <= kRoomsEach ? n - 1 : -1;
    };

    for (const WorldCommunity& c : communities)
        for (const QJsonValue& g : liveGames.value(c.slug).toArray()) {
            const QJsonObject game = g.toObject();
            QJsonArray teams[2];
            bool known = true;
            for (const QJsonValue& s : game.value("players").toArray()) {
                const qint64 id = wholeOf(s.toObject().value("profileId"));
                if (!players.contains(id) || players[id].games > 0) known = false;
                const QString civ = kStatsCivs.at(qsizetype(rng.next() % quint64(kStatsCivs.size())));
                teams[wholeOf(s.toObject().value("teamId")) == 1 ? 0 : 1].append(
                    worldMember(id, names.value(id), civ, players.value(id).rating));
            }
            if (!known || teams[0].isEmpty() || teams[1].isEmpty()) continue;
            DevWorld::Match m;
            m.startAgo = wholeOf(game.value("startedAgoMin")) * 60;
            m.name = game.value("description").toString();
            m.map = game.value("mapName").toString();
            m.teams = {QJsonObject{{"teamId", 1}, {"players", teams[0]}},
                       QJsonObject{{"teamId", 2}, {"players", teams[1]}}};
            for (const QJsonArray& team : teams)
                for (const QJsonValue& member : team) {
                    // Back from a break, if the player had one.
                    const qint64 id = wholeOf(member.toObject().value("profileId"));
                    WorldPlayer& p = players[id];
                    const qint64 idle = p.endBound;
                    p.played(m.startAgo, breakOf(id));
                    p.endBound = std::max(p.endBound, idle);
                    p.startBound = std::max(p.startBound, idle);
                }
            if (const int n = roomNumber(c, m.name); n >= 0) roomFrom[c.slug][n] = m.startAgo;
            world->matches.append(m);
        }

    const auto drawNext = [&rng] {
        if (rng.next() % 9 == 0) return WorldNext{WorldKind::Duel, 1};
        return WorldNext{rng.next() % 6 == 0 ? WorldKind::Elsewhere : WorldKind::Room, 4};
    };
    QList<WorldNext> next;
    QList<qint64> slotAgo;  // when each community hosts its next game
    for (qsizetype ci = 0; ci < communities.size(); ++ci) {
        next.append(drawNext());
        slotAgo.append(rng.between(5, 30) * 60);
    }
    while (!communities.isEmpty()) {
        const qsizetype ci = std::min_element(slotAgo.begin(), slotAgo.end()) - slotAgo.begin();
        const WorldCommunity& c = communities.at(ci);
        const qint64 startAgo = slotAgo.at(ci);
        if (startAgo >= kHorizonSeconds) break;
        // Without enough players free it tries again a little earlier.
        slotAgo[ci] += rng.between(20, 60) * 60;
        const WorldKind kind = next.at(ci).kind;
        const qint64 length = rng.next() % 18 == 0 ? rng.between(120, 290) : rng.between(12 * 60, 55 * 60);
        QList<qint64> free;
        qsizetype around = 0;  // who plays at that time at all
        for (qint64 id : c.members) {
            const WorldPlayer& p = players.value(id);
            // A player of several communities plays in one of them each day.
            const qsizetype today = (startAgo / kDaySeconds + id) % p.communities.size();
            if (p.retired || startAgo < p.idleAgo || p.communities.at(today) != ci) continue;
            ++around;
            if (startAgo - length >= p.endBound && startAgo >= p.startBound) free.append(id);
        }
        // Three a side while fewer than eight play at all; a small community does not wait for an
        // eighth player for more than two hours either.
        if (next.at(ci).since < 0) next[ci].since = startAgo;
        qsizetype side = kind != WorldKind::Duel && around < 8 ? 3 : next.at(ci).side;
        if (side == 4 && free.size() >= 6 && c.members.size() < 16 && startAgo - next.at(ci).since >= 2 * 3600)
            side = 3;
        if (free.size() < 2 * side) continue;
        int room = -1;
        if (kind == WorldKind::Room) {
            QList<int> rooms;
            for (int n = 0; n < kRoomsEach; ++n)
                if (startAgo - length >= roomFrom[c.slug][n] + 60) rooms.append(n);
            if (rooms.isEmpty()) continue;
            room = rooms.at(qsizetype(rng.next() % quint64(rooms.size())));
            roomFrom[c.slug][room] = startAgo;
        }
        next[ci] = drawNext();
        const double interval =
            double(kDaySeconds) / std::max(kGamesPerDay, double(c.members.size()) * kGamesPerMemberDay);
        slotAgo[ci] = startAgo + qint64(interval * (0.5 + rng.unit()));
        for (qsizetype i = 0; i < 2 * side; ++i)
            free.swapItemsAt(i, i + qsizetype(rng.next() % quint64(free.size() - i)));
        double skill[2] = {0, 0};
        for (qsizetype i = 0; i < 2 * side; ++i) skill[i / side] += statsSkill(free.at(i)) / double(side);
        const double odds = std::clamp(0.5 + (skill[0] - skill[1]) * (side == 1 ? 1.5 : 4.0), 0.08, 0.92);
        const bool firstWon = rng.unit() < odds;
        QJsonArray teams;
        for (int t = 0; t < 2; ++t) {
            QJsonArray members;
            for (qsizetype j = 0; j < side; ++j) {
                const qint64 id = free.at(t * side + j);
                WorldPlayer& p = players[id];
                const bool won = (t == 0) == firstWon;
                const qint64 diff = (won ? 1 : -1) * rng.between(6, 19);
                QJsonObject member = worldMember(
                    id, p.name, kStatsCivs.at(qsizetype(rng.next() % quint64(kStatsCivs.size()))), p.rating);
                member.insert("won", won);
                member.insert("ratingDiff", diff);
                members.append(member);
                p.rating -= diff;
                if (kind == WorldKind::Room) ++p.roomGames[c.slug];
                p.played(startAgo, breakOf(id));
            }
            teams.append(QJsonObject{{"teamId", t + 1}, {"players", members}});
        }
        DevWorld::Match m;
        m.startAgo = startAgo;
        m.length = length;
        m.map = kStatsMaps.at(qsizetype(rng.next() % quint64(kStatsMaps.size())));
        m.teams = teams;
        m.name = kind == WorldKind::Duel        ? QStringLiteral("1v1 练手")
                 : kind == WorldKind::Elsewhere ? QStringLiteral("路人局 %1").arg(rng.between(1, 9))
                                                : QStringLiteral("%1 #%2").arg(c.room).arg(room + 1);
        world->matches.append(m);
    }
    std::stable_sort(world->matches.begin(), world->matches.end(),
                     [](const DevWorld::Match& a, const DevWorld::Match& b) { return a.startAgo < b.startAgo; });
    for (qsizetype i = 0; i < world->matches.size(); ++i)
        for (const QJsonValue& t : world->matches.at(i).teams)
            for (const QJsonValue& member : t.toObject().value("players").toArray())
                world->ofProfile[wholeOf(member.toObject().value("profileId"))].append(i);
    for (auto it = world->ofProfile.cbegin(); it != world->ofProfile.cend(); ++it) {
        const WorldPlayer& p = players.value(it.key());
        if (!p.communities.isEmpty()) evenOut(*world, it.key(), communities.at(p.communities.first()).room);
    }
    return world;
}

}  // namespace

const DevWorld& DevFixtures::world() const {
    QList<WorldCommunity> communities;
    QHash<qint64, QString> names;
    QString key;
    for (const QJsonValue& cv : communities_) {
        const QJsonObject c = cv.toObject();
        WorldCommunity wc{c.value("slug").toString(), c.value("room_name").toString(), {}};
        for (const QJsonValue& p : players_.value(wc.slug)) {
            const qint64 id = profileOf(p.toObject());
            if (id <= 0 || wc.members.contains(id)) continue;
            wc.members.append(id);
            names.insert(id, p.toObject().value("name").toString());
            key += QString::number(id) + u':' + names.value(id) + u',';
        }
        key += wc.slug + u'/' + wc.room + u';';
        communities.append(wc);
    }
    if (!world_ || world_->key != key) {
        QSet<qint64> seated;
        for (const QJsonValue& room : lobby_.value("matches").toArray())
            for (const QJsonValue& slot : room.toObject().value("slots").toArray())
                if (const qint64 id = wholeOf(slot.toObject().value("profileId")); id > 0) seated.insert(id);
        std::shared_ptr<DevWorld> made = makeWorld(communities, names, liveGames_, seated);
        made->key = key;
        world_ = std::move(made);
    }
    return *world_;
}

QJsonArray DevFixtures::statsHistory(qint64 profileId) const {
    const DevWorld& w = world();
    if (historiesEnd_ == 0) historiesEnd_ = now();
    const qint64 endSeconds = historiesEnd_ / 1000;
    QJsonArray out;
    for (qsizetype i : w.ofProfile.value(profileId)) {
        const DevWorld::Match& m = w.matches.at(i);
        QJsonObject match{{"matchId", QStringLiteral("s-%1").arg(i)}, {"name", m.name},        {"mapName", m.map},
                          {"started", endSeconds - m.startAgo},       {"server", "asia-east"}, {"teams", m.teams}};
        if (m.length > 0) match.insert("finished", endSeconds - m.startAgo + m.length);
        out.append(match);
    }
    return out;
}

std::optional<std::pair<qint64, qint64>> DevFixtures::ladderRating(qint64 profileId) const {
    std::optional<qint64> now;
    qint64 best = 0;
    for (const QJsonValue& mv : statsHistory(profileId))
        for (const QJsonValue& t : mv.toObject().value("teams").toArray())
            for (const QJsonValue& pv : t.toObject().value("players").toArray()) {
                const QJsonObject member = pv.toObject();
                const qint64 rating = wholeOf(member.value("rating"));
                if (wholeOf(member.value("profileId")) != profileId || rating <= 0) continue;
                if (!now) now = rating + wholeOf(member.value("ratingDiff"));
                best = std::max(best, rating);
            }
    if (!now) return std::nullopt;
    return std::pair{*now, std::max(*now, best)};
}

// What the analytics count: the finished games of the profile's community room (no duels, no games
// elsewhere), the newest kAnalyticsGames of them, newest first. No profile has more (kRoomGamesEach),
// so the head-to-head records, counted over all of them, agree with the opponents the analytics list.
constexpr qsizetype kAnalyticsGames = kRoomGamesEach;

static QJsonArray analyticsHistory(const DevFixtures& dev, qint64 profileId) {
    QJsonArray out;
    const auto found = dev.findProfile(profileId);
    if (!found) return out;
    const QString room = dev.community(found->first).value_or(QJsonObject{}).value("room_name").toString();
    for (const QJsonValue& m : dev.statsHistory(profileId)) {
        const QJsonObject match = m.toObject();
        if (!match.contains("finished") || !match.value("name").toString().startsWith(room + QStringLiteral(" #")))
            continue;
        out.append(match);
        if (out.size() == kAnalyticsGames) break;
    }
    return out;
}

void DevFixtures::addStatsRoutes() {
    server_.route("GET", "/api/matches/companion-style", [this](const FakeRequest& r) {
        const bool only4v4 = r.q("only4v4") != QLatin1String("false");
        QJsonArray dated;
        for (const QJsonValue& m : statsHistory(r.q("profile_id").toLongLong())) {
            QJsonObject o = m.toObject();
            if (only4v4 && o.value("teams").toArray().at(0).toObject().value("players").toArray().size() != 4) continue;
            o.insert("started", isoUtcText(wholeOf(o.value("started"))));
            if (o.contains("finished")) o.insert("finished", isoUtcText(wholeOf(o.value("finished"))));
            dated.append(o);
        }
        return ok(QJsonObject{{"matches", statsPage(dated, std::max<qint64>(1, r.q("page").toLongLong()))}});
    });

    // Starts in epoch seconds, as the server's other match lists send them.
    server_.route("GET", "/api/player-analytics/matches", [this](const FakeRequest& r) {
        const QJsonArray all = analyticsHistory(*this, r.q("profileId").toLongLong());
        return ok(QJsonObject{{"matches", statsPage(all, std::max<qint64>(1, r.q("page").toLongLong()))}});
    });

    // Counted over the games of the community's room that both played: with at most
    // kRoomGamesEach of them, the same games as the analytics count, seen from either side.
    server_.route("GET", "/api/analytics/head-to-head", [this](const FakeRequest& r) {
        const qint64 a = r.q("profileId1").toLongLong();
        const qint64 b = r.q("profileId2").toLongLong();
        if (!findProfile(a) || !findProfile(b)) return refuse(QStringLiteral("玩家不存在"), 404);
        const auto c = communityById(r.has("communityId") ? r.q("communityId").toLongLong() : 1);
        if (!c) return refuse(QStringLiteral("社区不存在"), 404);
        const QString room = c->value("room_name").toString() + QStringLiteral(" #");
        qint64 together = 0, togetherWins = 0, against = 0, wins1 = 0;
        for (const QJsonValue& m : statsHistory(a)) {
            if (!m.toObject().contains("finished") || !m.toObject().value("name").toString().startsWith(room)) continue;
            std::optional<qint64> teamOfA, teamOfB;
            bool aWon = false;
            for (const QJsonValue& t : m.toObject().value("teams").toArray())
                for (const QJsonValue& p : t.toObject().value("players").toArray()) {
                    const qint64 id = DevFixtures::profileOf(p.toObject());
                    const qint64 team = wholeOf(t.toObject().value("teamId"));
                    if (id == a) {
                        teamOfA = team;
                        aWon = p.toObject().value("won").toBool();
                    }
                    if (id == b) teamOfB = team;
                }
            if (!teamOfA || !teamOfB) continue;
            if (*teamOfA == *teamOfB) {
                ++together;
                togetherWins += aWon;
            } else {
                ++against;
                wins1 += aWon;
            }
        }
        if (together == 0 && against == 0) return ok(QJsonValue::Null);
        return ok(
            QJsonObject{{"profileId1", a},
                        {"profileId2", b},
                        {"player1_wins", wins1},
                        {"player2_wins", against - wins1},
                        {"total_games", against},
                        {"together", QJsonObject{{"games", together}, {"wins", togetherWins}}},
                        {"against", QJsonObject{{"games", against}, {"wins1", wins1}, {"wins2", against - wins1}}}});
    });

    // How active each player of the community was, by the rules of its settings (the window, the
    // games that make a player active, the shortest game that counts), over the games of its
    // room. Bare, like the server.
    server_.route("GET", "/api/matches/community-activity", [this](const FakeRequest& r) {
        const QString slug = scopeOf(r);
        const auto c = community(slug);
        if (!c)
            return FakeReply::json(QJsonObject{{"success", false}, {"error", "not_found"}, {"message", "社区不存在"}},
                                   404);
        const QJsonObject rules = settings_.value(slug);
        const qint64 windowDays = std::max<qint64>(1, wholeOf(rules.value("activity_window_days"), 14));
        const qint64 enough = std::max<qint64>(1, wholeOf(rules.value("activity_threshold_games"), 20));
        const qint64 shortest = std::max<qint64>(0, wholeOf(rules.value("activity_min_duration_minutes"))) * 60;
        const QString room = c->value("room_name").toString() + QStringLiteral(" #");
        const qint64 from = now() / 1000 - windowDays * kDaySeconds;
        QJsonArray list;
        qint64 active = 0, low = 0, inactive = 0;
        for (const QJsonValue& pv : players_.value(slug)) {
            const QJsonObject p = pv.toObject();
            qint64 games = 0;
            qint64 last = 0;
            for (const QJsonValue& mv : statsHistory(profileOf(p))) {
                const QJsonObject m = mv.toObject();
                const qint64 s = wholeOf(m.value("started"));
                if (s < from) break;
                if (!m.contains("finished") || !m.value("name").toString().startsWith(room) ||
                    wholeOf(m.value("finished")) - s < shortest)
                    continue;
                ++games;
                last = std::max(last, s);
            }
            QString status = QStringLiteral("inactive");
            if (games >= enough) {
                status = QStringLiteral("active");
                ++active;
            } else if (games > 0) {
                status = QStringLiteral("low");
                ++low;
            } else {
                ++inactive;
            }
            QJsonObject row{{"name", p.value("name")}, {"games", games}, {"status", status}};
            if (last > 0) row.insert("last_active", isoUtcText(last));
            list.append(row);
        }
        return FakeReply::json(
            QJsonObject{{"players", list},
                        {"summary", QJsonObject{{"active", active}, {"low", low}, {"inactive", inactive}}},
                        {"windowDays", windowDays}});
    });

    // The lengths of the community's matches of the last `days` days. Bare, like the server.
    server_.route("GET", "/api/matches/community-durations", [this](const FakeRequest& r) {
        const QString slug = scopeOf(r);
        const auto c = community(slug);
        if (!c)
            return FakeReply::json(QJsonObject{{"success", false}, {"error", "not_found"}, {"message", "社区不存在"}},
                                   404);
        const qint64 days = std::clamp<qint64>(r.has("days") ? r.q("days").toLongLong() : 30, 1, 90);
        const QString room = c->value("room_name").toString();
        StatsRandom rng(quint64(wholeOf(c->value("id"))) * 7919);
        QJsonArray points;
        qint64 count = 0, draws = 0;
        double sum = 0, drawSum = 0, longest = 0;
        const qint64 today = now() / 1000;
        for (qint64 d = 0; d < days; ++d) {
            const qint64 games = rng.between(2, 8);
            for (qint64 g = 0; g < games; ++g) {
                const double u = rng.unit();
                const double minutes = u < 0.06   ? 5 + rng.unit() * 7
                                       : u < 0.80 ? 18 + rng.unit() * 27
                                                  : 45 + rng.unit() * 38;
                const bool draw = rng.next() % 22 == 0;
                const qint64 started = today - d * kDaySeconds - rng.between(0, 20 * 3600);
                const double rounded = std::round(minutes * 10) / 10;
                points.append(QJsonObject{{"minutes", rounded},
                                          {"isDraw", draw},
                                          {"started", started * 1000},
                                          {"roomName", QStringLiteral("%1 #%2").arg(room).arg(g % 4 + 1)}});
                ++count;
                sum += rounded;
                longest = std::max(longest, rounded);
                if (draw) {
                    ++draws;
                    drawSum += rounded;
                }
            }
        }
        const auto tenth = [](double v) { return std::round(v * 10) / 10; };
        return FakeReply::json(
            QJsonObject{{"points", points},
                        {"stats", QJsonObject{{"count", count},
                                              {"avgMinutes", count ? tenth(sum / count) : 0.0},
                                              {"drawCount", draws},
                                              {"drawAvgMinutes", draws ? tenth(drawSum / draws) : 0.0},
                                              {"maxMinutes", longest}}},
                        {"days", days}});
    });
}
