// Cost of the statistics of one player with many matches, against parsing those matches' JSON.
// Counted by callgrind around the measured step only:
//
//   valgrind --tool=callgrind --instr-atstart=no stats_bench json 2000
//   valgrind --tool=callgrind --instr-atstart=no stats_bench winrate 2000
//   valgrind --tool=callgrind --instr-atstart=no stats_bench analytics 2000
//
// "json" parses the reply body of the matches with QJsonDocument and counts them. "winrate" runs
// the win-rate page's pipeline over the matches as the catalogue hands them over (the filters with
// a custom range, the room and the minimum length, the count and the result cut, the statistics
// and the four series). "analytics" runs computeAnalytics over the matches' JSON objects, after
// the page has picked and ordered them. A third argument repeats the measured step.
#include <valgrind/callgrind.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstring>

#include "models/match.h"
#include "services/analytics_compute.h"
#include "services/analytics_winrate.h"

namespace {

constexpr qint64 kMe = 2000101;
constexpr qint64 kNewest = 1'743'400'000;  // epoch seconds

QJsonArray makeMatches(int n) {
    const char* maps[] = {"Arabia", "Arena", "Black Forest", "Nomad", "Islands", "Gold Rush"};
    const char* civs[] = {"法兰克", "蒙古", "拜占庭", "不列颠", "中国", "日本", "波斯", "条顿"};
    const char* names[] = {"风之子", "Aurora", "夜枭", "KnightRider", "小白兔", "ShadowFox", "龙骑士", "Mochi"};
    QJsonArray out;
    for (int k = 0; k < n; ++k) {
        const qint64 started = kNewest - qint64(k) * 5400 - (k * 37) % 900;
        const bool iWon = (k * 7 + k / 3) % 5 < 3;
        QJsonArray teams;
        for (int t = 0; t < 2; ++t) {
            QJsonArray players;
            for (int j = 0; j < 4; ++j) {
                const bool me = t == 0 && j == 0;
                const qint64 pid = me ? kMe : 2000200 + (k * 3 + t * 4 + j) % 40;
                const bool won = (t == 0) == iWon;
                players.append(
                    QJsonObject{{"profileId", pid},
                                {"name", me ? QStringLiteral("我")
                                            : QString::fromUtf8(names[(pid + j) % 8]) + QString::number(pid % 100)},
                                {"civilization_name", QString::fromUtf8(civs[(k + j + t) % 8])},
                                {"rating", 1400 + (pid % 300) - k % 50},
                                {"ratingDiff", (won ? 1 : -1) * (6 + (pid + k) % 13)},
                                {"won", won}});
            }
            teams.append(QJsonObject{{"teamId", t + 1}, {"players", players}});
        }
        QJsonObject m{{"matchId", QStringLiteral("m-%1").arg(k)},
                      {"name", k % 6 == 5 ? QStringLiteral("路人局") : QStringLiteral("天梯开黑 #%1").arg(k % 4 + 1)},
                      {"mapName", QString::fromUtf8(maps[k % 6])},
                      {"started", started},
                      {"teams", teams}};
        if (k > 0) m.insert("finished", started + (k % 17 == 0 ? 200 : 1500 + (k * 53) % 1200));
        out.append(m);
    }
    return out;
}

MatchHistoryItem itemOf(const QJsonObject& o) {
    MatchHistoryItem m;
    m.matchId = o.value("matchId").toString();
    m.name = o.value("name").toString();
    m.mapName = o.value("mapName").toString();
    m.started = o.value("started").toInteger();
    if (o.contains("finished")) m.finished = o.value("finished").toInteger();
    for (const QJsonValue& tv : o.value("teams").toArray()) {
        MatchTeam t;
        t.teamId = tv.toObject().value("teamId").toInteger();
        for (const QJsonValue& pv : tv.toObject().value("players").toArray())
            t.players.append(MatchTeamPlayer::fromJson(pv.toObject()));
        m.teams.append(t);
    }
    return m;
}

qsizetype parseJson(const QByteArray& body) {
    return QJsonDocument::fromJson(body).array().size();
}

qsizetype runWinrate(const QList<MatchHistoryItem>& fetched, const QDateTime& now) {
    winrate::Filters f;
    f.preset = winrate::TimePreset::Custom;
    f.customStart = now.addDays(-400);
    f.customEnd = now;
    f.roomName = QStringLiteral("天梯");
    const winrate::Who who{kMe, QStringLiteral("我")};
    const winrate::MatchRefs all = winrate::allFiltered(fetched, f, now);
    const winrate::MatchRefs shown = winrate::filteredMatches(all, 2000, winrate::ResultFilter::All);
    const winrate::Stats stats = winrate::statsOf(shown, who);
    const winrate::Series series = winrate::seriesOf(shown, who, now);
    return stats.total() + series.cumulative.size() + series.perGame.size() + series.rating.size() +
           series.perDay.size();
}

qsizetype runAnalytics(const QList<QJsonObject>& matches) {
    const QJsonObject r = computeAnalytics(analyticsInput(matches, -1), kMe);
    return r.value("stats").toObject().value("total_games").toInteger();
}

}  // namespace

int main(int argc, char** argv) {
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    const int n = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int repeat = argc > 3 ? std::atoi(argv[3]) : 1;
    if ((mode != "json" && mode != "winrate" && mode != "analytics") || n < 1 || repeat < 0) {
        std::fprintf(stderr, "usage: stats_bench json|winrate|analytics [matches [repetitions]]\n");
        return 2;
    }
    const QJsonArray array = makeMatches(n);
    const QByteArray body = QJsonDocument(array).toJson(QJsonDocument::Compact);
    QList<QJsonObject> objects;
    QList<MatchHistoryItem> items;
    for (const QJsonValue& v : array) {
        objects.append(v.toObject());
        items.append(itemOf(v.toObject()));
    }
    // Local time, as the page uses it; scripts/bench/stats fixes the zone.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(kNewest + 3600);

    const auto step = [&]() -> qsizetype {
        if (mode == "json") return parseJson(body);
        if (mode == "winrate") return runWinrate(items, now);
        return runAnalytics(objects);
    };
    // A first run outside the count: lazy binding, Qt's statics, the time zone's tables.
    const qsizetype warm = step();
    qsizetype result = 0;
    CALLGRIND_START_INSTRUMENTATION;
    for (int i = 0; i < repeat; ++i) result = step();
    CALLGRIND_STOP_INSTRUMENTATION;
    if (result != warm || result <= 0) {
        std::fprintf(stderr, "unexpected result %lld\n", static_cast<long long>(result));
        return 1;
    }
    std::printf("mode=%s matches=%d bytes=%lld result=%lld\n", qPrintable(mode), n, static_cast<long long>(body.size()),
                static_cast<long long>(result));
    return 0;
}
