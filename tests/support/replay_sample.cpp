/*
 * Builds a made-up replay analysis as one JSON object, with players, statistics, chat and a
 * terrain map that fit the given options. A single SampleRandom, seeded from the options, runs
 * through the player loop and then through sampleTerrain(). The order of draws is therefore part
 * of the result: a draw added, removed or moved changes the random values after it, and the
 * terrain changes with the number of buildings even when the seed stays the same.
 */
#include "replay_sample.h"

#include <QJsonArray>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

// splitmix64: the same numbers on every platform.
struct SampleRandom {
    quint64 state;
    // Unsigned arithmetic wraps by definition, so the overflowing sums and products are intended.
    // `state` advances by a fixed step, and only the returned copy is mixed.
    quint64 next() {
        quint64 z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must be positive, since zero would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<quint64>(n)); }
    // The top 53 bits fit a double exactly, so the result runs from 0 up to but not including 1.
    double unit() { return static_cast<double>(next() >> 11) / static_cast<double>(1ull << 53); }
};

// Fractions of a second are cut off and minutes do not roll over into hours: 3725 gives "62:05".
QString sampleClock(double seconds) {
    const auto s = static_cast<qint64>(seconds);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Names, civilisations and colours are indexed by player, so each list needs at least as many
// entries as the upper limit of `players`, eight.
const QStringList kSampleNames{"风之子", "铁壁", "Aurora", "Nova", "小张", "老王", "Kestrel", "蓝鲸"};
const QStringList kSampleCivs{"法兰克", "蒙古", "拜占庭", "不列颠", "中国", "日本", "波斯", "条顿"};
const QStringList kSampleColors{"#3366FF", "#E53935", "#43A047", "#FDD835", "#00ACC1", "#8E24AA", "#9E9E9E", "#FB8C00"};
// Repeated entries act as weights: a random pick is "house" three times in 17.
const QStringList kSampleCategories{"house",     "house",    "house", "eco",    "farm",   "farm",
                                    "military",  "military", "wall",  "tower",  "market", "dock",
                                    "religious", "gate",     "tc",    "castle", "keep"};

// Terrain in runs: bands of grass with patches of forest, a lake and a strip of shore.
QJsonArray sampleTerrain(SampleRandom& rnd, int side) {
    // Each run is [id, length], row after row, and the lengths of a row add up to `side`.
    QJsonArray runs;
    const double lakeX = side * 0.7, lakeY = side * 0.3, lakeR = side * 0.12;
    for (int y = 0; y < side; ++y) {
        int x = 0;
        while (x < side) {
            int id;
            const double d = std::hypot(x - lakeX, y - lakeY);
            // The first cell of a run decides its id. With side 120 the lake is centred on (84,
            // 36) with radius 14.4: in row 36, x = 70 is lake and x = 68 is shore.
            if (d < lakeR)
                id = 11;
            else if (d < lakeR + 2)
                id = 7;
            else
                id = (rnd.below(9) == 0) ? 13 + rnd.below(3) : 1 + rnd.below(3);
            // Cutting at side - x keeps a run from crossing into the next row. Lake runs are at
            // most 3 cells, which keeps the outline round; others reach 9.
            const int len = std::min(side - x, 1 + rnd.below(id == 11 ? 3 : 9));
            runs.append(QJsonArray{id, len});
            x += len;
        }
    }
    return runs;
}

}  // namespace

QJsonObject sampleReplayAnalysis(const ReplaySampleOptions& o) {
    SampleRandom rnd{o.seed};
    // A roster overrides o.players; entries after the eighth are left out.
    const int players = std::clamp(o.roster.isEmpty() ? o.players : static_cast<int>(o.roster.size()), 1, 8);
    QJsonArray humans;
    QJsonObject stats;
    QJsonArray resignations;
    // The starting "tc" counts as one of these, hence the minimum of 1 and the loop from 1. 100
    // buildings for 8 players make 12 each.
    const int perPlayer = std::max(1, o.buildings / players);
    // What a short game ended before (an age, the first attack) did not happen in it.
    const auto beforeEnd = [&o](double seconds) {
        // An event at or after the end becomes JSON null. The caller has drawn its random time by
        // then, so a null uses up a draw too.
        return seconds < o.duration ? QJsonValue(sampleClock(seconds)) : QJsonValue();
    };
    for (int i = 0; i < players; ++i) {
        const int number = i + 1;
        const QString name = o.roster.isEmpty() ? kSampleNames.at(i) : o.roster.at(i).name;
        const int team = o.roster.isEmpty() ? i % 2 + 1 : o.roster.at(i).team;
        humans.append(QJsonObject{{"name", name},
                                  {"civName", kSampleCivs.at(i)},
                                  {"colorHex", kSampleColors.at(i)},
                                  {"playerNumber", number},
                                  {"team", team},
                                  {"isHuman", true}});
        // Starts around the edge of the map, buildings spreading out from there over the game.
        const double angle = i * 2 * M_PI / players;
        const double sx = o.mapSide / 2.0 + std::cos(angle) * o.mapSide * 0.33;
        const double sy = o.mapSide / 2.0 + std::sin(angle) * o.mapSide * 0.33;
        QJsonArray positions;
        positions.append(QJsonObject{{"x", sx}, {"y", sy}, {"time", 0}, {"buildingCategory", "tc"}});
        for (int b = 1; b < perPlayer; ++b) {
            // The exponent below 1 favours later times: a draw of 0.5 gives 0.57 of the duration.
            // Positions are appended as drawn, not sorted by time.
            const double t = o.duration * std::pow(rnd.unit(), 0.8);
            // Grows from 3 at the start towards 25 at the end; the lower limit of 1.0 avoids
            // dividing by zero for an empty game.
            const double spread = 3 + 22 * t / std::max(1.0, o.duration);
            positions.append(
                QJsonObject{{"x", std::clamp(sx + (rnd.unit() - 0.5) * 2 * spread, 0.0, o.mapSide - 1.0)},
                            {"y", std::clamp(sy + (rnd.unit() - 0.5) * 2 * spread, 0.0, o.mapSide - 1.0)},
                            {"time", std::round(t)},
                            {"buildingCategory", kSampleCategories.at(rnd.below(kSampleCategories.size()))}});
        }
        const int apm = 40 + rnd.below(60);
        QJsonObject apmBy5;
        // Keys are the starting minutes of five-minute spans, values the actions in the whole
        // span. 1800 seconds give "0" to "25"; an apm of 40 with a draw of 0 gives (40 - 15) * 5 =
        // 125.
        for (int m = 0; m * 60 < o.duration; m += 5) apmBy5.insert(QString::number(m), (apm + rnd.below(30) - 15) * 5);
        QJsonObject actions;
        const QStringList types{"移动", "攻击", "建造", "训练", "研究", "集结点", "编队", "市场"};
        for (const QString& type : types) actions.insert(type, QJsonObject{{"count", 50 + rnd.below(900)}});
        QJsonArray research, build;
        const QStringList techs{"织布机", "手推车", "双刃斧", "锻造", "弓弩手", "重犁", "城墙加固", "弹道学"};
        const QStringList halls{"房屋", "伐木场", "磨坊", "兵营", "靶场", "马厩", "铁匠铺", "市场", "城堡"};
        for (int k = 0; k < techs.size(); ++k)
            research.append(
                QJsonObject{{"timeFormatted", sampleClock(60 + k * o.duration / 10)}, {"techName", techs.at(k)}});
        for (int k = 0; k < halls.size(); ++k)
            build.append(
                QJsonObject{{"timeFormatted", sampleClock(30 + k * o.duration / 12)}, {"buildingName", halls.at(k)}});
        const bool won = team == o.winningTeam;
        // The key matches "playerNumber" in humanPlayers. The other rates derive from apm by
        // integer division, so they agree with each other: 50 gives 37 effective and 16 military.
        stats.insert(
            QString::number(number),
            QJsonObject{
                {"won", won},
                {"apm", apm},
                {"effectiveApm", apm * 3 / 4},
                {"peakApm", apm * 2},
                {"militaryApm", apm / 3},
                {"ecoApm", apm / 2},
                {"macroApm", apm / 4},
                {"totalActions", apm * static_cast<int>(o.duration / 60)},
                {"burstActions", 12 + rnd.below(20)},
                {"firstAttackFormatted", beforeEnd(300 + rnd.below(400))},
                {"ageUp",
                 QJsonObject{{"feudalFormatted", beforeEnd(540 + rnd.below(120))},
                             {"castleFormatted", beforeEnd(1020 + rnd.below(200))},
                             {"imperialFormatted", i % 3 == 2 ? QJsonValue() : beforeEnd(1700 + rnd.below(200))}}},
                {"radarData", QJsonObject{{"apm", 30 + rnd.below(70)},
                                          {"eco", 30 + rnd.below(70)},
                                          {"military", 30 + rnd.below(70)},
                                          {"macro", 30 + rnd.below(70)},
                                          {"market", rnd.below(100)},
                                          {"multitask", 30 + rnd.below(70)},
                                          {"speed", 30 + rnd.below(70)}}},
                {"apmBy5Min", apmBy5},
                {"actionDistribution", actions},
                {"researchTimeline", research},
                {"buildTimeline", build},
                {"sellByResourceFormatted", i % 2 ? QJsonObject{{"木材", "300"}, {"石头", "100"}} : QJsonObject()},
                {"buyByResourceFormatted", i % 2 ? QJsonObject{{"食物", "200"}} : QJsonObject()},
                {"buildPositions", positions}});
        // Every player outside the winning team resigns, ten seconds earlier per index. In an 1800
        // second game, losers at indexes 1 and 3 leave at 29:50 and 29:30, so the list runs
        // backwards in time.
        if (!won)
            resignations.append(QJsonObject{{"player", name}, {"timeFormatted", sampleClock(o.duration - 10 * i)}});
    }
    QJsonArray chat;
    const QStringList lines{"gl hf", "来了来了", "推这边", "家里被偷了", "gg"};
    // Dividing by the number of lines puts the first at 0:00 and the last a fifth of the game
    // before its end.
    for (int k = 0; k < lines.size(); ++k)
        chat.append(
            QJsonObject{{"timeFormatted", sampleClock(k * o.duration / lines.size())}, {"message", lines.at(k)}});

    // The map is square, so mapSize, mapWidth, mapHeight and the terrain rows must all use the
    // same o.mapSide.
    return QJsonObject{
        {"gameInfo", QJsonObject{{"mapSize", o.mapSide},
                                 {"populationLimit", 200},
                                 {"startAge", "黑暗时代"},
                                 {"victoryType", "征服"},
                                 {"speed", "1.7"},
                                 {"startResources", "标准"},
                                 {"difficulty", "undefined"},
                                 {"allTechs", false},
                                 {"gameType", "随机地图"},
                                 {"date", o.date}}},
        {"result",
         QJsonObject{
             {"duration", o.duration}, {"durationFormatted", sampleClock(o.duration)}, {"resignations", resignations}}},
        {"humanPlayers", humans},
        {"playerStats", stats},
        {"chatLog", chat},
        {"mapReplay", QJsonObject{{"isFallback", false},
                                  {"mapWidth", o.mapSide},
                                  {"mapHeight", o.mapSide},
                                  {"terrainRLE", sampleTerrain(rnd, o.mapSide)}}},
    };
}
