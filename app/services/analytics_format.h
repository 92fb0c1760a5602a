#pragma once

// What the smaller statistics pages compute before they draw: the level table and the dynamic
// scores, activity and match durations, the official ladder and the player-analytics texts.
// Pure; "now" and its time zone come from the caller.

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "base/safe_number.h"
#include "helpers/dynamic_score.h"
#include "models/player.h"
#include "models/player_fx.h"

// ---- the answer every statistics page reads: an envelope or a bare reply

// Opens a reply that may come with or without the envelope (ApiClient::unwrap: a refusal throws
// ApiException with its message) and takes the object it must be; a reply of another kind throws
// ReplyFormatError.
QJsonObject openStatsObject(const QJsonValue& body, const QString& call);
// The same for a list of objects, bare or under "data"; a reply of another kind throws.
QList<QJsonObject> openStatsList(const QJsonValue& body, const QString& call);

// ---- choosing a player by name

namespace playerpick {

// The players whose lower-cased name holds the trimmed, lower-cased search text, in list order
// (all of them for a blank text).
QList<Player> matching(const QList<Player>& players, const QString& search);
// The player Enter chooses: the first whose lower-cased name equals the trimmed, lower-cased text,
// else the first of those shown; none for a blank text.
std::optional<Player> onEnter(const QList<Player>& players, const QList<Player>& shown, const QString& text);

}  // namespace playerpick

// ---- level table

namespace levels {

struct Row {
    qint64 profileId = 0;
    QString name;
    double score = 0;
    std::optional<PlayerFx> fx;
    qint64 wins = 0;
    qint64 losses = 0;
    double winrate = 0;  // percent

    static Row fromJson(const QJsonObject& map);
    qint64 games() const { return safe::add(wins, losses); }
};

// The rows by score, highest first (equal scores keep the server's order).
QList<Row> rowsOf(const QList<QJsonObject>& players);
// The win-rate answer by player key ("profileId", else "profile_id", else "id"); keys below 1 are
// left out and a later row of a key replaces an earlier one.
QHash<qint64, QJsonObject> indexByKey(const QList<QJsonObject>& answer);
void applyWinrates(QList<Row>& rows, const QHash<qint64, QJsonObject>& index);

// The score rounded down, held within 0..99.
int levelOf(double score);
// The two ends of the badge's gradient; the colours repeat every 20 levels.
std::pair<QColor, QColor> levelGradient(int level);
// "57.1%", or "—" without games.
QString rateText(const Row& row);
// The colour of the rate text; none for the normal text colour.
std::optional<QColor> rateColor(const Row& row);
// The band border of players with at least three games; none for the faint border.
std::optional<QColor> borderColor(const Row& row);
// The rows whose name holds the trimmed, lower-cased search text (all of them for a blank one).
QList<Row> searched(const QList<Row>& rows, const QString& search);
// The community's level page: the server address without its trailing "/", "/c/", the slug (or
// "default") and "/levels.html".
QString webLevelsUrl(const QString& baseUrl, const QString& slug);

}  // namespace levels

// ---- dynamic scores

namespace dynscore {

struct Row {
    QString name;
    std::optional<PlayerFx> fx;
    DynamicScoreResult result;
};

// One row per player in the players' order, each scored from its record in `index` (by profile
// id, else community id), then sorted by dynamic score, highest first.
QList<Row> rowsOf(const QList<Player>& players, const QHash<qint64, QJsonObject>& index);
// "🥇", "🥈", "🥉", then "#4".
QString rankText(int rank);
// "固定 5.00（+0.42）", or "固定 5.00" without a correction.
QString baseText(const DynamicScoreResult& r);
// "63%·12场", or "无对局".
QString recordText(const DynamicScoreResult& r);

}  // namespace dynscore

// ---- activity and durations

namespace activity {

// How long ago a last match was: "3天前", "5小时前", "刚打完"; a time after `now` as "03-07 21:05"
// in `now`'s time zone; a text that is no date-time is shown as it is. A text without a zone is
// local time.
QString fmtLast(const QString& text, const QDateTime& now);
QColor statusColor(const QString& status);

}  // namespace activity

namespace durations {

// "3/7 21:05" in `now`'s time zone.
QString fmtDate(qint64 epochMs, const QDateTime& zoneOf);
// A sorted copy: by "minutes" or by "started", largest first.
QList<QJsonObject> sorted(const QList<QJsonObject>& points, bool byDuration);
QColor rowColor(double minutes, bool isDraw, const QColor& primary);
// How much of a row's bar is filled: an hour or more fills it.
double barFraction(double minutes);

}  // namespace durations

// ---- official ladder

namespace ladder {

bool isMatched(const LeaderboardPlayer& p);
// The key of every detail request: the profile id, else the community id.
qint64 officialKey(const LeaderboardPlayer& p);

struct Split {
    QList<LeaderboardPlayer> ranked;  // matched players by top rating, highest first
    QList<LeaderboardPlayer> unmatched;
};
Split split(const QList<LeaderboardPlayer>& players);

struct Summary {
    QString players;
    QString top;
    QString average;  // the mean cut to a whole number
    QString matched;  // "12/30"
};
Summary summaryOf(const Split& s);

struct LadderLine {
    QString ladder;
    QString text;  // "ELO 1520  ·  40胜 35负"
};
struct Totals {
    qint64 wins = 0;
    qint64 losses = 0;
    qint64 games() const { return safe::add(wins, losses); }
    // Percent; in doubles, so that counts at the ends of qint64 still give their share.
    double rate() const { return games() > 0 ? double(wins) / (double(wins) + double(losses)) * 100.0 : 0.0; }
};
// The "ratings" of the official player: one line per ladder, in `order` (the reply's, which a
// parsed object does not keep: J::keyOrder), and the sums over all of them. Counts are read by the
// readers' count rule.
QList<LadderLine> ladderLines(const QJsonObject& official, const QStringList& order = {});
Totals totalsOf(const QJsonObject& official);
// The official player's "topRating", else the row's, else "-".
QString topText(const QJsonObject& official, const LeaderboardPlayer& row);

}  // namespace ladder

// ---- player analytics

namespace analytics {

// A rate as text: "50%", "66.7%", "-" for nothing readable; held within 0..100.
QString pct(const QJsonValue& value);
// A member as a percentage (J::percentOf), else 0.
double rateOf(const QJsonObject& entry, const QString& key);

// How many pages a range asks for and how many matches it keeps (-1: all).
struct RangePlan {
    qint64 pages = 0;
    qsizetype keep = -1;
};
RangePlan rangePlan(const QString& range);

struct HeadToHead {
    QString mine;
    QString theirs;
    QString games;
    QString rate;  // "75"
};
// The head-to-head cells, or none for an empty reply.
std::optional<HeadToHead> headToHeadOf(const QJsonObject& reply);

}  // namespace analytics
