#pragma once

// The community ranking's computation: its rows, the fifteen orders, the summary, the joining of
// the server's win-rate counts, the date presets and the activity text. Pure.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "base/safe_number.h"
#include "models/player.h"

namespace ranking {

struct RankRow {
    Player player;
    qint64 wins = 0;
    qint64 losses = 0;
    qint64 invalidMatches = 0;        // matches the server counted as too short
    std::optional<qint64> lastMatch;  // epoch milliseconds

    // Counts come from replies: sums are held at the ends of qint64, and the rate is taken in
    // doubles so that two huge counts still give their share.
    qint64 decided() const { return safe::add(wins, losses); }
    double winrate() const {
        return decided() > 0 ? double(wins) / (double(wins) + double(losses)) * 100.0 : 0.0;
    }
    qint64 allTotal() const { return safe::add(decided(), invalidMatches); }
    double invalidRate() const { return allTotal() > 0 ? double(invalidMatches) / double(allTotal()) * 100.0 : 0.0; }
};

enum class SortMode {
    WinrateDesc,
    WinrateAsc,
    ScoreDesc,
    ScoreAsc,
    WinsDesc,
    WinsAsc,
    TotalDesc,
    TotalAsc,
    InvalidDesc,
    InvalidAsc,
    InvalidRateDesc,
    InvalidRateAsc,
    LastMatchDesc,
    LastMatchAsc,
    NameAsc,
};

// The fifteen modes in the order of their chips.
const QList<SortMode>& sortModes();
QString sortLabel(SortMode mode);
// A sorted copy; rows with equal keys keep their order.
QList<RankRow> applySort(const QList<RankRow>& rows, SortMode mode);

struct Summary {
    qsizetype players = 0;
    qsizetype queried = 0;  // rows with any counted match
    QString averageRate;    // mean win rate of the rows with decided games, "57%"
};
Summary summaryOf(const QList<RankRow>& rows);

// Fills the rows from the server's answer, joined by player id (a later answer row of the same id
// wins). Numbers are read by the readers' whole-number rule and a negative count is 0; throws
// ReplyFormatError for an id or a count that is no number.
void joinWinrates(QList<RankRow>& rows, const QList<QJsonObject>& answer);

// The run's parameters from the fields: the matches per player (50 when the text is not a whole
// number) and the minimum duration (8 when not a whole number, 0 with the switch off).
qint64 matchesPerPlayer(const QString& text);
qint64 minimumMinutes(const QString& text, bool switchOn);

// A date range of the settings; the dates are local midnights or "now".
struct DateRange {
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
};
enum class DatePreset { All, Week, Month };
DateRange datePreset(DatePreset preset, const QDateTime& now);
// Whether each preset chip shows as selected for `range` at `now`.
bool presetSelected(DatePreset preset, const DateRange& range, const QDateTime& now);
// yyyy-MM-dd of the date.
QString fmtDay(const QDateTime& t);

// "刚刚", "5分钟前", "3小时前", "2天前", else "03-07 21:05" (local, in `now`'s time zone); a time
// after `now` as that date and time too.
QString fmtLastMatch(qint64 epochMs, const QDateTime& now);

}  // namespace ranking
