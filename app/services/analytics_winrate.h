#pragma once

// The win-rate page's computation over one player's fetched matches: the filters in their order
// of cuts, the statistics, the four trend series and the texts of the summary. Pure: nothing is
// kept between calls, and "now" (with its time zone) comes from the caller.

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <optional>

#include "base/safe_number.h"
#include "models/match.h"

namespace winrate {

enum class TimePreset { Recent, Today, Week, Month, Custom };
enum class ResultFilter { All, Finished, Ongoing };

// The matches as the pipeline passes them on: pointers into the fetched list, which must outlive
// them (the fetched list is only replaced, never changed in place).
using MatchRefs = QList<const MatchHistoryItem*>;

// Who the statistics are about: the key is the player's profile id, else its community id.
struct Who {
    qint64 key = 0;
    QString name;

    bool is(const MatchTeamPlayer& p) const { return (p.profileId && *p.profileId == key) || p.name == name; }
    bool played(const MatchHistoryItem& m) const;
    bool won(const MatchHistoryItem& m) const;
    // The first team player who is this player, in team order.
    const MatchTeamPlayer* entryIn(const MatchHistoryItem& m) const;
};

struct Filters {
    TimePreset preset = TimePreset::Recent;
    std::optional<QDateTime> customStart;  // the picked dates, at their local midnight
    std::optional<QDateTime> customEnd;
    QString roomName;  // the field's text as typed
    bool minDurationOn = true;
    QString minMinutesText = QStringLiteral("5");
};

// A whole number typed into a field, or `fallback` when the text is not one.
qint64 parseWhole(const QString& text, qint64 fallback);

// The time preset's lower bound and, for a custom range, its upper bound, in epoch seconds.
struct TimeWindow {
    qint64 from = 0;
    std::optional<qint64> to;  // exclusive
};
std::optional<TimeWindow> timeWindow(const Filters& f, const QDateTime& now);

// Midnight of the same day number one month before `now`'s date; a day the shorter month lacks
// runs on into the month after (31 March: 3 March, or 2 March in a leap year).
QDateTime monthAgoMidnight(const QDateTime& now);
// Local midnight of `date` in the time zone of `like`.
QDateTime midnightOf(const QDate& date, const QDateTime& like);
// The instant `epochMs` in the time zone of `like` (the pages pass "now", the tests a fixed zone).
QDateTime atMillis(qint64 epochMs, const QDateTime& like);

// The time, room-name and minimum-duration cuts, in that order, keeping the fetched order.
MatchRefs allFiltered(const QList<MatchHistoryItem>& fetched, const Filters& f, const QDateTime& now);
// The first `count` of those (none for a count below 1), then the result filter.
MatchRefs filteredMatches(const MatchRefs& all, qint64 count, ResultFilter result);

struct Stats {
    qint64 wins = 0;
    qint64 losses = 0;
    qint64 total() const { return safe::add(wins, losses); }
    double rate() const { return total() > 0 ? double(wins) / (double(wins) + double(losses)) * 100.0 : 0.0; }
};
Stats statsOf(const MatchRefs& matches, const Who& who);

struct Series {
    QList<QPointF> cumulative;  // (game, win rate so far in percent), from x = 1
    QList<QPointF> perGame;     // (game, 1 for a win, 0 otherwise), from x = 1
    QList<QPointF> rating;      // (game, rating) of the games with a rating
    QList<QPointF> perDay;      // (day index, win rate of the day in percent), from x = 0
    QStringList dayTexts;       // the day of each per-day point, "2025-03-07"
};
// One walk from the oldest match (the last one of the list) to the newest. The days are those of
// `zoneOf`'s time zone.
Series seriesOf(const MatchRefs& matches, const Who& who, const QDateTime& zoneOf);

// What a match card shows, derived once per match.
struct MatchCard {
    bool won = false;                    // the selected player won (a match without them shows a loss)
    QString title;                       // the map, else the room
    bool ongoing = false;                // no duration yet
    QString info;                        // start, duration and civilization joined by " · "
    std::optional<qint64> ratingChange;  // shown when present and not 0
    QStringList ownNames;                // every player of the teams on the selected player's side
    QStringList otherNames;              // every player of the other teams
};
// `side` is the first team holding the selected player, else the first team; the record is the
// selected player's entry in it, else its first player.
MatchCard matchCardOf(const MatchHistoryItem& m, const Who& who);

// The colour of a win rate in the summary, the ranking and the analytics bars: green from 60, orange
// from 40, red below. It follows the exact rate, not the rounded one shown.
QColor rateBandColor(double rate);
// A win rate as a whole percent, "60%".
QString wholePercent(double rate);

// "12分5秒"; nothing below one second.
QString fmtDuration(qint64 seconds);
// "2025-03-07" (the year unpadded).
QString fmtDate(const QDate& date);
// The day of a start in epoch seconds in the time zone of `zoneOf`, as fmtDate writes it.
QString dayTextOf(qint64 startSeconds, const QDateTime& zoneOf);
// A day text cut to its month and day for the chart's axis ("03-07").
QString shortDay(const QString& dayText);

// The y range of the rating chart: 20 beyond the lowest and highest rating, at least 40 wide.
std::pair<double, double> ratingRange(const QList<QPointF>& rating);

}  // namespace winrate
