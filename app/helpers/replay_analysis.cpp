/*
 * Turns the JSON of a replay analysis into labels, rows, series and points that a view can draw as
 * they are. The readers step into nested objects with objectAt and put an empty object in place of
 * a missing one, so later lookups find nothing and end in "-", an empty text or an empty list. No
 * state is kept, so they can be called in any order. The radar functions at the end only do the
 * geometry of a seven-axis chart.
 */
#include "helpers/replay_analysis.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "helpers/minimap_data.h"
#include "json/json_readers.h"

namespace {

// The fallback stands in only when textOf yields no value; an empty text that it does yield is
// passed on, so callers that mind must test for it, as playerName does.
QString replayTextOr(const QJsonObject& map, const QString& key, const QString& fallback) {
    return J::textOf(map.value(key)).value_or(fallback);
}

// A missing key reads as an undefined value, which is not an array, so callers can loop over the
// result without checking first.
QList<QJsonObject> replayObjectsAt(const QJsonObject& map, const QString& key) {
    const QJsonValue v = map.value(key);
    return v.isArray() ? J::objectsOf(v.toArray()) : QList<QJsonObject>{};
}

// The texts are compared exactly: "0" is hidden, while "0.0" is shown.
bool replayShownValue(const std::optional<QString>& v) {
    return v && !v->isEmpty() && *v != QLatin1String("0") && *v != QLatin1String("undefined");
}

// QJsonObject iterates in key order, not in the order sent: {"wood": "300", "food": "200"} gives
// "food×200  wood×300".
QString replayJoinEntries(const QJsonObject& entries) {
    QStringList parts;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        parts << it.key() + QStringLiteral("×") + J::textOf(it.value()).value_or(QString());
    return parts.join(QStringLiteral("  "));
}

}  // namespace

namespace replay {

// An empty object is still returned as a value, which is why ageLine tests isEmpty as well.
std::optional<QJsonObject> objectAt(const QJsonObject& map, const QString& key) {
    const QJsonValue v = map.value(key);
    if (!v.isObject()) return std::nullopt;
    return v.toObject();
}

QList<ReplayChip> gameInfoChips(const QJsonObject& analysis) {
    const QJsonObject info = objectAt(analysis, QStringLiteral("gameInfo")).value_or(QJsonObject());
    const QJsonObject result = objectAt(analysis, QStringLiteral("result")).value_or(QJsonObject());
    QList<ReplayChip> out;
    const auto add = [&out](const QString& label, const std::optional<QString>& value) {
        if (replayShownValue(value)) out.append({label, *value});
    };
    add(QStringLiteral("时长"), J::textOf(result.value(QStringLiteral("durationFormatted"))));
    if (const auto size = J::textOf(info.value(QStringLiteral("mapSize"))))
        out.append({QStringLiteral("地图大小"), *size + QStringLiteral("×") + *size});
    const std::pair<const char*, const char*> plain[] = {
        {"人口", "populationLimit"}, {"起始时代", "startAge"},       {"胜利条件", "victoryType"},
        {"游戏速度", "speed"},       {"起始资源", "startResources"}, {"难度", "difficulty"},
    };
    // The labels hold Chinese text in UTF-8 and need fromUtf8; the keys are plain ASCII, so
    // Latin-1 reads them correctly.
    for (const auto& [label, key] : plain) add(QString::fromUtf8(label), J::textOf(info.value(QLatin1String(key))));
    const QJsonValue all = info.value(QStringLiteral("allTechs"));
    // Only a real boolean makes this chip, and false is shown as 关 instead of being dropped, so it
    // does not go through add.
    if (all.isBool())
        out.append({QStringLiteral("全部科技"), all.toBool() ? QStringLiteral("开") : QStringLiteral("关")});
    add(QStringLiteral("类型"), J::textOf(info.value(QStringLiteral("gameType"))));
    add(QStringLiteral("日期"), J::textOf(info.value(QStringLiteral("date"))));
    return out;
}

QStringList resignationLines(const QJsonObject& analysis) {
    QStringList out;
    const QJsonObject result = objectAt(analysis, QStringLiteral("result")).value_or(QJsonObject());
    for (const QJsonObject& r : replayObjectsAt(result, QStringLiteral("resignations"))) {
        const QString who = J::textOf(r.value(QStringLiteral("player")))
                                .value_or(replayTextOr(r, QStringLiteral("playerNumber"), QStringLiteral("?")));
        out << who + QStringLiteral("  ·  ") + replayTextOr(r, QStringLiteral("timeFormatted"), QStringLiteral("-"));
    }
    return out;
}

QList<ReplayAgeRow> ageRows(const QJsonObject& analysis) {
    const QJsonObject stats = objectAt(analysis, QStringLiteral("playerStats")).value_or(QJsonObject());
    QList<ReplayAgeRow> out;
    for (const QJsonObject& p : replayHumanPlayers(analysis)) {
        // A player without age data still gets a row, with "-" in its three time cells, so the
        // rows stay in step with the human players.
        const QJsonObject age = objectAt(replayStatsFor(p, stats), QStringLiteral("ageUp")).value_or(QJsonObject());
        out.append({playerName(p), replayTextOr(age, QStringLiteral("feudalFormatted"), QStringLiteral("-")),
                    replayTextOr(age, QStringLiteral("castleFormatted"), QStringLiteral("-")),
                    replayTextOr(age, QStringLiteral("imperialFormatted"), QStringLiteral("-"))});
    }
    return out;
}

QStringList chatLines(const QJsonObject& analysis) {
    QStringList out;
    for (const QJsonObject& c : replayObjectsAt(analysis, QStringLiteral("chatLog"))) {
        if (out.size() >= kMaxChatLines) break;
        // A chat entry without a time keeps its brackets: "[] hello".
        out << QStringLiteral("[") + replayTextOr(c, QStringLiteral("timeFormatted"), QString()) +
                   QStringLiteral("] ") + replayTextOr(c, QStringLiteral("message"), QString());
    }
    return out;
}

QRgb playerColor(const QJsonObject& player) {
    return colorFromHex(player.value(QStringLiteral("colorHex")), kDefaultColor, kInvalidColor);
}

QString playerName(const QJsonObject& player) {
    const QString name = replayTextOr(player, QStringLiteral("name"), QString());
    return name.isEmpty() ? QStringLiteral("玩家") : name;
}

// Accepts true or the number 1; a text such as "true" or "1" counts as not won.
bool won(const QJsonObject& stats) {
    const QJsonValue v = stats.value(QStringLiteral("won"));
    return (v.isBool() && v.toBool()) || (v.isDouble() && v.toDouble() == 1.0);
}

QList<ReplayChip> statChips(const QJsonObject& stats) {
    QList<ReplayChip> out;
    const std::pair<const char*, const char*> keys[] = {
        {"APM", "apm"},     {"有效", "effectiveApm"}, {"峰值", "peakApm"},        {"军事", "militaryApm"},
        {"经济", "ecoApm"}, {"宏观", "macroApm"},     {"总操作", "totalActions"},
    };
    for (const auto& [label, key] : keys)
        out.append({QString::fromUtf8(label), replayTextOr(stats, QLatin1String(key), QStringLiteral("-"))});
    QString first;
    if (const auto formatted = J::textOf(stats.value(QStringLiteral("firstAttackFormatted")))) {
        first = *formatted;
    } else {
        const double t = replayNumber(stats.value(QStringLiteral("firstAttackTime")));
        // Converting a double outside the qint64 range is undefined, so the value is clamped
        // first. 9e15 also lies just below 2^53, where doubles still hold every whole number. A
        // time of 754.6 becomes "755s".
        first = QString::number(static_cast<qint64>(std::round(std::clamp(t, -9e15, 9e15)))) + QStringLiteral("s");
    }
    out.append({QStringLiteral("首攻"), first});
    out.append({QStringLiteral("爆发"), replayTextOr(stats, QStringLiteral("burstActions"), QStringLiteral("-"))});
    return out;
}

std::optional<QString> ageLine(const QJsonObject& stats) {
    const auto age = objectAt(stats, QStringLiteral("ageUp"));
    if (!age || age->isEmpty()) return std::nullopt;
    return QStringLiteral("升封 ") + replayTextOr(*age, QStringLiteral("feudalFormatted"), QStringLiteral("-")) +
           QStringLiteral("  ·  升城 ") + replayTextOr(*age, QStringLiteral("castleFormatted"), QStringLiteral("-")) +
           QStringLiteral("  ·  升帝 ") + replayTextOr(*age, QStringLiteral("imperialFormatted"), QStringLiteral("-"));
}

std::optional<ReplayApmSeries> apmSeries(const QJsonObject& stats) {
    const auto by5 = objectAt(stats, QStringLiteral("apmBy5Min"));
    if (!by5 || by5->size() <= 1) return std::nullopt;
    QList<QPointF> points;
    for (auto it = by5->begin(); it != by5->end(); ++it) {
        bool ok = false;
        const qint64 minute = it.key().trimmed().toLongLong(&ok);
        // Each value covers five minutes, so 200 actions are plotted as 40 per minute. A key that
        // is not a whole number is placed at minute 0 instead of being dropped.
        points.append({ok ? static_cast<double>(minute) : 0.0, replayNumber(it.value()) / 5.0});
    }
    // The keys come in text order, where "10" precedes "5", so the points must be sorted by number
    // or the line would run backwards.
    std::stable_sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    double largest = 0;
    for (const QPointF& p : points) largest = std::max(largest, p.y());
    ReplayApmSeries s;
    s.points = points;
    // Leaves 15% of room above the peak: a largest value of 40 gives a top of 46 and an interval
    // of 14. A flat zero series gets 1 for both, so the axis keeps a height and the interval is
    // not zero.
    s.yMax = largest < 1 ? 1.0 : largest * 1.15;
    s.interval = std::max(1.0, std::ceil(largest / 3.0));
    return s;
}

QList<ReplayAction> topActions(const QJsonObject& stats) {
    const auto dist = objectAt(stats, QStringLiteral("actionDistribution"));
    if (!dist) return {};
    QList<ReplayAction> out;
    for (auto it = dist->begin(); it != dist->end(); ++it) {
        // An entry that is not an object counts as 0 but stays in the list, so it can still fill a
        // place when there are few others.
        const double count =
            it.value().isObject() ? replayNumber(it.value().toObject().value(QStringLiteral("count"))) : 0.0;
        out.append({it.key(), count});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ReplayAction& a, const ReplayAction& b) { return a.count > b.count; });
    if (out.size() > kMaxActions) out.resize(kMaxActions);
    return out;
}

double actionFraction(double count, double largest) {
    // Written as a negation so that NaN is caught along with zero and negatives, before the
    // division.
    if (!(largest > 0)) return 1.0;
    // The lower bound keeps a small bar visible: 1 of 500 is 0.002 and is raised to 0.02.
    return std::clamp(count / largest, 0.02, 1.0);
}

// The caller picks both the list and the key of the name, so one reader serves lists of different
// kinds. The cap keeps the first entries in array order.
QList<ReplayTimelineEntry> timeline(const QJsonObject& stats, const QString& listKey, const QString& nameKey) {
    QList<ReplayTimelineEntry> out;
    for (const QJsonObject& e : replayObjectsAt(stats, listKey)) {
        if (out.size() >= kMaxTimeline) break;
        out.append({replayTextOr(e, QStringLiteral("timeFormatted"), QString()),
                    replayTextOr(e, nameKey, QStringLiteral("-"))});
    }
    return out;
}

QStringList marketLines(const QJsonObject& stats) {
    const QJsonObject sell = objectAt(stats, QStringLiteral("sellByResourceFormatted")).value_or(QJsonObject());
    const QJsonObject buy = objectAt(stats, QStringLiteral("buyByResourceFormatted")).value_or(QJsonObject());
    QStringList out;
    if (!sell.isEmpty()) out << QStringLiteral("卖出: ") + replayJoinEntries(sell);
    if (!buy.isEmpty()) out << QStringLiteral("买入: ") + replayJoinEntries(buy);
    return out;
}

std::array<double, 7> radarValues(const QJsonObject& radar) {
    std::array<double, 7> out{};
    // The result follows the order of kRadarAxes. A further axis also means changing the array
    // size of 7 here and the divisor in radarPoint.
    for (std::size_t i = 0; i < kRadarAxes.size(); ++i)
        out[i] = std::clamp(replayNumber(radar.value(QLatin1String(kRadarAxes[i].key))), 0.0, 100.0);
    return out;
}

QPointF radarPoint(QPointF centre, double radius, int axis, double fraction) {
    // Screen y grows downwards, so the quarter turn taken off puts axis 0 at the top: with radius
    // 100 and fraction 0.5 it lies at centre + (0, -50). Axis 1 follows about 51.4 degrees
    // clockwise.
    const double angle = axis * 2.0 * std::numbers::pi / 7.0 - std::numbers::pi / 2.0;
    return centre + QPointF(std::cos(angle), std::sin(angle)) * radius * fraction;
}

double radarRadius(double width, double height) {
    // Keeps 26 units free around the ring: 300 by 200 gives 74. A side under 52 would make the
    // radius negative, so it stops at 0.
    return std::max(0.0, std::min(width, height) / 2.0 - 26.0);
}

}  // namespace replay
