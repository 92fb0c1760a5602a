/*
 * Narrows a player's fetched matches and turns what is left into counts, chart series, card texts
 * and colours. The cuts run in two stages: allFiltered applies time, room and duration, and
 * filteredMatches takes its result and applies the count and then the outcome. Both hand on
 * pointers rather than copies, and statsOf and seriesOf read such a list. Who decides which team
 * entries belong to the player. Times are compared in epoch seconds, while days and midnights are
 * worked out in the time zone of a QDateTime that the caller passes in.
 */
#include "services/analytics_winrate.h"

#include <QHash>
#include <QTimeZone>

#include <algorithm>

#include "base/safe_number.h"
#include "helpers/formatters.h"

namespace winrate {

namespace {

constexpr qint64 kWeekSeconds = 604800;
constexpr qint64 kHalfYearSeconds = 15811200;  // 183 days
constexpr qint64 kDaySeconds = 86400;
constexpr qint64 kDefaultMinMinutes = 5;

// Whole seconds, with the milliseconds dropped: 1999 ms gives 1.
qint64 epochSeconds(const QDateTime& t) {
    return t.toMSecsSinceEpoch() / 1000;
}

// The product goes through safe::mul because a start comes from match data and overflow of a
// signed product is undefined.
QDateTime atSeconds(qint64 s, const QDateTime& like) {
    return atMillis(safe::mul(s, 1000), like);
}

// The local day of a start, with the bounds of that day kept so that the next start of the same
// day (the usual case: matches come in order) needs no time-zone conversion.
class DayCache {
public:
    explicit DayCache(const QDateTime& like) : like_(like) {}
    // The reference points at text_, which a later call for another day overwrites, so use or copy
    // it before calling again.
    const QString& textOf(qint64 s) {
        // The range is half open, and from_ == to_ == 0 is an empty one, so the first call always
        // converts.
        if (!(s >= from_ && s < to_)) {
            const QDate d = atSeconds(s, like_).date();
            text_ = fmtDate(d);
            // Both ends come from calendar midnights, not from adding 86400, because a day with a
            // clock change lasts 23 or 25 hours.
            from_ = epochSeconds(midnightOf(d, like_));
            to_ = epochSeconds(midnightOf(d.addDays(1), like_));
            // A day that a zone change makes odd is not cached.
            if (!(s >= from_ && s < to_)) from_ = to_ = 0;
        }
        return text_;
    }

private:
    QDateTime like_;
    qint64 from_ = 0;
    qint64 to_ = 0;
    QString text_;
};

}  // namespace

bool Who::played(const MatchHistoryItem& m) const {
    for (const MatchTeam& t : m.teams)
        for (const MatchTeamPlayer& p : t.players)
            if (is(p)) return true;
    return false;
}

// Looks at every entry that matches the player, by profile id or by name, so one winning entry is
// enough even when entryIn returns a different, earlier one.
bool Who::won(const MatchHistoryItem& m) const {
    for (const MatchTeam& t : m.teams)
        for (const MatchTeamPlayer& p : t.players)
            if (p.won && is(p)) return true;
    return false;
}

// The pointer goes into m's own lists, so it is valid only while m is alive and unchanged.
const MatchTeamPlayer* Who::entryIn(const MatchHistoryItem& m) const {
    for (const MatchTeam& t : m.teams)
        for (const MatchTeamPlayer& p : t.players)
            if (is(p)) return &p;
    return nullptr;
}

// Surrounding spaces are ignored and the base is fixed at 10, so "010" is 10. Empty text, "5.5"
// and a number beyond qint64 all give the fallback.
qint64 parseWhole(const QString& text, qint64 fallback) {
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok, 10);
    return ok ? v : fallback;
}

// Each kind of time zone needs its own constructor. Local time leaves the switch and uses the
// default one, which is local.
QDateTime atMillis(qint64 epochMs, const QDateTime& like) {
    switch (like.timeSpec()) {
        case Qt::TimeZone:
            return QDateTime::fromMSecsSinceEpoch(epochMs, like.timeZone());
        case Qt::UTC:
            return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::UTC);
        case Qt::OffsetFromUTC:
            return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::OffsetFromUTC, like.offsetFromUtc());
        case Qt::LocalTime:
            break;
    }
    return QDateTime::fromMSecsSinceEpoch(epochMs);
}

QDateTime midnightOf(const QDate& date, const QDateTime& like) {
    switch (like.timeSpec()) {
        case Qt::TimeZone:
            return QDateTime(date, QTime(0, 0), like.timeZone());
        case Qt::UTC:
            return QDateTime(date, QTime(0, 0), Qt::UTC);
        case Qt::OffsetFromUTC:
            return QDateTime(date, QTime(0, 0), Qt::OffsetFromUTC, like.offsetFromUtc());
        case Qt::LocalTime:
            break;
    }
    return QDateTime(date, QTime(0, 0));
}

QDateTime monthAgoMidnight(const QDateTime& now) {
    const QDate today = now.date();
    int year = today.year();
    int month = today.month() - 1;
    // January steps back into the previous year: 15 January 2025 gives month 0, which becomes 12
    // of 2024, and the result is 15 December 2024.
    if (month < 1) {
        month = 12;
        --year;
    }
    // Calendar arithmetic, not a clamping add-months: the days past the month's end carry over.
    const QDate first(year, month, 1);
    return midnightOf(first.addDays(today.day() - 1), now);
}

// An empty result means no time cut at all, which differs from a window without an upper bound.
std::optional<TimeWindow> timeWindow(const Filters& f, const QDateTime& now) {
    const qint64 nowS = epochSeconds(now);
    switch (f.preset) {
        case TimePreset::Recent:
            return std::nullopt;
        case TimePreset::Today:
            return TimeWindow{epochSeconds(midnightOf(now.date(), now)), std::nullopt};
        case TimePreset::Week:
            // Week reaches back exactly seven days from the current second, whereas Today and
            // Month begin at a midnight.
            return TimeWindow{nowS - kWeekSeconds, std::nullopt};
        case TimePreset::Month:
            return TimeWindow{epochSeconds(monthAgoMidnight(now)), std::nullopt};
        case TimePreset::Custom: {
            const qint64 from = f.customStart ? epochSeconds(*f.customStart) : nowS - kHalfYearSeconds;
            // A picked end is the midnight that opens its day, so a day is added to take in the
            // day itself: an end of 7 March gives an exclusive bound of 8 March, 00:00.
            const qint64 to = (f.customEnd ? epochSeconds(*f.customEnd) : nowS) + kDaySeconds;
            return TimeWindow{from, to};
        }
    }
    return std::nullopt;
}

// The result points into `fetched`, so that list must stay alive and unmodified while the result
// is in use.
MatchRefs allFiltered(const QList<MatchHistoryItem>& fetched, const Filters& f, const QDateTime& now) {
    const std::optional<TimeWindow> window = timeWindow(f, now);
    const QString room = f.roomName.trimmed().toLower();
    const qint64 minMinutes = f.minDurationOn ? parseWhole(f.minMinutesText, kDefaultMinMinutes) : 0;
    MatchRefs out;
    out.reserve(fetched.size());
    for (const MatchHistoryItem& m : fetched) {
        if (window) {
            // A match without a start counts as second 0 and so falls out of any window that
            // begins later.
            const qint64 s = m.started.value_or(0);
            if (s < window->from || (window->to && s >= *window->to)) continue;
        }
        if (!room.isEmpty() && !m.name.toLower().contains(room)) continue;
        // Applies only when both times are present, so a match still without a finish is kept.
        // With 5 minutes, 299 seconds is cut and 300 stays; a minimum below 1 switches the cut
        // off.
        if (minMinutes >= 1 && m.started && m.finished &&
            safe::sub(*m.finished, *m.started) < safe::mul(minMinutes, 60))
            continue;
        out.append(&m);
    }
    return out;
}

MatchRefs filteredMatches(const MatchRefs& all, qint64 count, ResultFilter result) {
    // A negative count typed into the field cuts everything, like 0.
    const qsizetype n = static_cast<qsizetype>(std::clamp<qint64>(count, 0, all.size()));
    MatchRefs out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const MatchHistoryItem* m = all[i];
        // The outcome is tested within the first n matches only, so asking for 50 finished ones
        // can return fewer. A finish time of 0 counts as not finished.
        const bool finished = m->finished && *m->finished > 0;
        if (result == ResultFilter::Finished && !finished) continue;
        if (result == ResultFilter::Ongoing && finished) continue;
        out.append(m);
    }
    return out;
}

Stats statsOf(const MatchRefs& matches, const Who& who) {
    Stats s;
    for (const MatchHistoryItem* m : matches) {
        // The win is tested first, so a match adds to one counter at most. A match without the
        // player adds to neither.
        if (who.won(*m))
            ++s.wins;
        else if (who.played(*m))
            ++s.losses;
    }
    return s;
}

// Walks the matches backwards and numbers only those the player is in. A win, a loss and a win
// give cumulative points of 100, 50 and about 66.7 at x = 1, 2 and 3.
Series seriesOf(const MatchRefs& matches, const Who& who, const QDateTime& zoneOf) {
    Series out;
    struct Day {
        qint64 n = 0;
        qint64 w = 0;
    };
    QList<Day> days;
    QHash<QString, qsizetype> dayIndex;
    DayCache dayOf(zoneOf);
    qint64 g = 0, c = 0;
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        const MatchHistoryItem& m = **it;
        const MatchTeamPlayer* entry = who.entryIn(m);
        // Skipped before g is raised, so matches of others leave no gap on the x axis.
        if (!entry) continue;
        const bool win = who.won(m);
        ++g;
        if (win) ++c;
        out.cumulative.append(QPointF(double(g), double(c) / double(g) * 100.0));
        out.perGame.append(QPointF(double(g), win ? 1.0 : 0.0));
        // Keeps the game number as x, so a game without a rating leaves a gap here instead of
        // shifting later points.
        if (entry->rating) out.rating.append(QPointF(double(g), double(*entry->rating)));
        if (m.started) {
            const QString& text = dayOf.textOf(*m.started);
            auto found = dayIndex.constFind(text);
            if (found == dayIndex.constEnd()) {
                // The hash stores a position rather than a pointer, because appending to days may
                // move its elements. `found` is set again since the insert may invalidate the old
                // iterator.
                found = dayIndex.insert(text, days.size());
                days.append(Day{});
                out.dayTexts.append(text);
            }
            Day& d = days[*found];
            ++d.n;
            if (win) ++d.w;
        }
    }
    out.perDay.reserve(days.size());
    // Position i is shared by days and dayTexts, which grow together. A Day is created only for a
    // match counted at once, so n is at least 1 and the division is defined.
    for (qsizetype i = 0; i < days.size(); ++i)
        out.perDay.append(QPointF(double(i), double(days[i].w) / double(days[i].n) * 100.0));
    return out;
}

MatchCard matchCardOf(const MatchHistoryItem& m, const Who& who) {
    MatchCard c;
    c.won = who.won(m);
    c.title = m.mapName.value_or(m.name);
    const MatchTeam* side = nullptr;
    for (const MatchTeam& t : m.teams) {
        for (const MatchTeamPlayer& p : t.players)
            if (who.is(p)) {
                side = &t;
                break;
            }
        if (side) break;
    }
    // Without the player, the first team stands in, so the card still has a side to list as its
    // own.
    if (!side && !m.teams.isEmpty()) side = &m.teams.first();
    const qint64 sideId = side ? side->teamId : 0;
    const MatchTeamPlayer* record = nullptr;
    if (side) {
        for (const MatchTeamPlayer& p : side->players)
            if (who.is(p)) {
                record = &p;
                break;
            }
        if (!record && !side->players.isEmpty()) record = &side->players.first();
    }
    // A duration needs both times, and a finish of 0 counts as none; the match then shows as
    // ongoing.
    const bool hasDuration = m.started && m.finished && *m.finished > 0;
    c.ongoing = !hasDuration;
    c.info = fmtTime(safe::mul(m.started.value_or(0), 1000));
    if (hasDuration) c.info += QStringLiteral(" · ") + fmtDuration(safe::sub(*m.finished, *m.started));
    if (record && record->civilizationName && !record->civilizationName->isEmpty())
        c.info += QStringLiteral(" · ") + *record->civilizationName;
    if (record && record->ratingDiff && *record->ratingDiff != 0) c.ratingChange = record->ratingDiff;
    // Sides are split by team id, not by the team found above, so several teams with one id are
    // listed together.
    for (const MatchTeam& t : m.teams)
        for (const MatchTeamPlayer& p : t.players) (t.teamId == sideId ? c.ownNames : c.otherNames).append(p.name);
    return c;
}

// Tested from the top down on the unrounded rate: 59.9 is orange although wholePercent writes it
// as "60%".
QColor rateBandColor(double rate) {
    if (rate >= 60) return QColor::fromRgb(0x4CAF50);
    if (rate >= 40) return QColor::fromRgb(0xFF9800);
    return QColor::fromRgb(0xF44336);
}

QString wholePercent(double rate) {
    return QString::number(rate, 'f', 0) + u'%';
}

// Only the two largest units are written: 725 seconds gives "12分5秒", and 3725 gives "1时2分" without
// its 5 seconds.
QString fmtDuration(qint64 seconds) {
    if (seconds < 1) return {};
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds % 3600) / 60;
    const qint64 s = seconds % 60;
    if (h > 0) return QStringLiteral("%1时%2分").arg(h).arg(m);
    if (m >= 1) return QStringLiteral("%1分%2秒").arg(m).arg(s);
    return QStringLiteral("%1秒").arg(s);
}

QString fmtDate(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QChar(u'0'))
        .arg(date.day(), 2, 10, QChar(u'0'));
}

QString dayTextOf(qint64 startSeconds, const QDateTime& zoneOf) {
    return fmtDate(atSeconds(startSeconds, zoneOf).date());
}

// Removes the first five characters, "2025-", from a ten-character day; text of nine characters or
// fewer is returned whole.
QString shortDay(const QString& dayText) {
    return dayText.size() > 9 ? dayText.mid(5) : dayText;
}

// A spread under 40 is centred in a band of exactly 40, so a flat line does not fill the chart:
// 1500 to 1510 gives 1485 to 1525, while 1500 to 1560 gives 1480 to 1580. An empty list gives 0 to
// 1.
std::pair<double, double> ratingRange(const QList<QPointF>& rating) {
    if (rating.isEmpty()) return {0, 1};
    double lo = rating.first().y();
    double hi = lo;
    for (const QPointF& p : rating) {
        lo = std::min(lo, p.y());
        hi = std::max(hi, p.y());
    }
    if (hi - lo >= 40) return {lo - 20, hi + 20};
    const double mid = (lo + hi) / 2;
    return {mid - 20, mid + 20};
}

}  // namespace winrate
