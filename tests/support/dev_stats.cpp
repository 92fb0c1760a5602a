// The statistics pages' side of the development server: long, varied match histories (streaks,
// rating walks, short and running matches, other rooms and duels), the community's activity and
// match lengths, and head-to-head records. Everything is derived from the ids with a fixed
// generator, so the same request always gets the same answer.
#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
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

}  // namespace

QJsonArray DevFixtures::statsHistory(qint64 profileId) const {
    const DevFixtures& dev = *this;
    QJsonArray out;
    const auto found = dev.findProfile(profileId);
    if (!found) return out;
    QJsonArray pool;
    for (const QJsonValue& p : dev.players(found->first))
        if (DevFixtures::profileOf(p.toObject()) > 0 && DevFixtures::profileOf(p.toObject()) != profileId)
            pool.append(p);
    if (pool.size() < 7) return out;
    const QString room = dev.community(found->first).value_or(QJsonObject{}).value("room_name").toString();
    StatsRandom rng{quint64(profileId)};
    const double skill = 0.38 + double(profileId % 37) / 100.0;
    qint64 start = dev.now() / 1000 - 1500 - statsIdleDays(profileId) * kDaySeconds;
    qint64 rating = 1450 + profileId % 350;
    bool lastWon = true;
    for (qint64 k = 0; k < kHistoryLength; ++k) {
        const bool duel = rng.next() % 9 == 0;
        const bool elsewhere = !duel && rng.next() % 6 == 0;
        // Streaks: a win makes the next one a little likelier.
        const bool iWon = rng.unit() < skill + (lastWon ? 0.07 : -0.07);
        lastWon = iWon;
        const bool running = k == 0 && profileId % 3 == 2 && statsIdleDays(profileId) == 0;
        const qint64 length = rng.next() % 18 == 0 ? rng.between(120, 290) : rng.between(12 * 60, 55 * 60);
        const qint64 diff = (iWon ? 1 : -1) * rng.between(6, 19);
        const int size = duel ? 1 : 4;
        QJsonArray teams;
        QList<qint64> used{profileId};
        for (int t = 0; t < 2; ++t) {
            QJsonArray members;
            for (int j = 0; j < size; ++j) {
                QJsonObject who;
                if (t == 0 && j == 0) {
                    who = found->second;
                } else {
                    do {
                        who = pool.at(qsizetype(rng.next() % quint64(pool.size()))).toObject();
                    } while (used.contains(DevFixtures::profileOf(who)));
                }
                const qint64 pid = DevFixtures::profileOf(who);
                used.append(pid);
                const bool won = (t == 0) == iWon;
                const bool me = pid == profileId;
                const QString civ = kStatsCivs.at(qsizetype(rng.next() % quint64(kStatsCivs.size())));
                QJsonObject member{{"profileId", pid},
                                   {"name", who.value("name").toString()},
                                   {"civilizationName", civ},
                                   {"civilization_name", civ},
                                   {"rating", me ? rating : 1300 + pid % 500},
                                   {"won", running ? false : won}};
                if (!running) member.insert("ratingDiff", me ? diff : (won ? 1 : -1) * (6 + pid % 12));
                members.append(member);
            }
            teams.append(QJsonObject{{"teamId", t + 1}, {"players", members}});
        }
        QString name = duel ? QStringLiteral("1v1 练手") : QStringLiteral("%1 #%2").arg(room).arg(k % 4 + 1);
        if (elsewhere) name = QStringLiteral("路人局 %1").arg(k % 9 + 1);
        QJsonObject match{{"matchId", QStringLiteral("s-%1-%2").arg(profileId).arg(k)},
                          {"name", name},
                          {"mapName", kStatsMaps.at(qsizetype(rng.next() % quint64(kStatsMaps.size())))},
                          {"started", start},
                          {"server", "asia-east"},
                          {"teams", teams}};
        if (!running) match.insert("finished", start + length);
        out.append(match);
        if (!running) rating -= diff;
        // Evenings are busy; now and then a day or two without games.
        start -= rng.between(40 * 60, 7 * 3600) + (rng.next() % 14 == 0 ? rng.between(1, 2) * kDaySeconds : 0);
    }
    return out;
}

// What the analytics count: the finished games of the profile's community room (no duels, no games
// elsewhere), the newest kAnalyticsGames of them, newest first. The head-to-head records are
// counted from the same games, so that they agree with the opponents the analytics list.
constexpr qsizetype kAnalyticsGames = 100;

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

    server_.route("GET", "/api/analytics/head-to-head", [this](const FakeRequest& r) {
        const qint64 a = r.q("profileId1").toLongLong();
        const qint64 b = r.q("profileId2").toLongLong();
        if (!findProfile(a) || !findProfile(b)) return refuse(QStringLiteral("玩家不存在"), 404);
        qint64 together = 0, togetherWins = 0, against = 0, wins1 = 0;
        for (const QJsonValue& m : analyticsHistory(*this, a)) {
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
