#pragma once

// What the analysis view reads of a replay analysis, as plain values: the server computes every
// figure, and these readers only select, order, cap and format. A key that is missing or of an
// unexpected kind counts as absent; nothing here throws.

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

struct ReplayChip {
    QString label;
    QString value;
    friend bool operator==(const ReplayChip&, const ReplayChip&) = default;
};

struct ReplayAgeRow {
    QString name;
    QString feudal;
    QString castle;
    QString imperial;
};

struct ReplayAction {
    QString type;
    double count = 0;
};

struct ReplayTimelineEntry {
    QString time;
    QString name;
};

// The APM chart: minutes along the bottom, actions per minute up the side.
struct ReplayApmSeries {
    QList<QPointF> points;
    double yMax = 1;      // top of the value axis
    double interval = 1;  // between the value labels
};

struct ReplayRadarAxis {
    const char* key;
    const char* label;
};

namespace replay {

inline constexpr int kMaxChatLines = 30;
inline constexpr int kMaxActions = 6;
inline constexpr int kMaxTimeline = 8;
inline constexpr QRgb kDefaultColor = 0xFF2196F3;
inline constexpr QRgb kInvalidColor = 0xFF0000FF;
inline constexpr std::array<ReplayRadarAxis, 7> kRadarAxes{{{"apm", "APM"},
                                                            {"eco", "经济"},
                                                            {"military", "军事"},
                                                            {"macro", "宏观"},
                                                            {"market", "市场"},
                                                            {"multitask", "多线"},
                                                            {"speed", "手速"}}};

// The object under `key` when it is one.
std::optional<QJsonObject> objectAt(const QJsonObject& map, const QString& key);
// The match's settings, each chip left out when its value is absent, empty, "0" or "undefined".
QList<ReplayChip> gameInfoChips(const QJsonObject& analysis);
// "player" (else "playerNumber", else "?"), "  ·  " and the time (else "-").
QStringList resignationLines(const QJsonObject& analysis);
QList<ReplayAgeRow> ageRows(const QJsonObject& analysis);
// "[time] message" of the first 30 chat lines.
QStringList chatLines(const QJsonObject& analysis);

QRgb playerColor(const QJsonObject& player);
QString playerName(const QJsonObject& player);  // "玩家" when missing
bool won(const QJsonObject& stats);
// The nine statistic chips, "-" for a missing value.
QList<ReplayChip> statChips(const QJsonObject& stats);
// "升封 … · 升城 … · 升帝 …" when "ageUp" is a non-empty object.
std::optional<QString> ageLine(const QJsonObject& stats);
// With more than one entry of "apmBy5Min".
std::optional<ReplayApmSeries> apmSeries(const QJsonObject& stats);
// The largest six, largest first, ties in the object's order.
QList<ReplayAction> topActions(const QJsonObject& stats);
// The share of the bar filled: count / largest, held within 0.02 and 1 (full when largest is 0).
double actionFraction(double count, double largest);
QList<ReplayTimelineEntry> timeline(const QJsonObject& stats, const QString& listKey, const QString& nameKey);
// "卖出: …" and "买入: …", each when it has entries.
QStringList marketLines(const QJsonObject& stats);

// The seven radar values, each held within 0 and 100.
std::array<double, 7> radarValues(const QJsonObject& radar);
// The point of `axis` at `fraction` of the radius (axis 0 straight up, then clockwise).
QPointF radarPoint(QPointF centre, double radius, int axis, double fraction);
// The radius of the outer ring in an area of that size.
double radarRadius(double width, double height);

}  // namespace replay
