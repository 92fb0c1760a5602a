/*
 * Orders, summarises and fills the rows of a win-rate ranking, and handles the date range and the
 * time texts that go with it. joinWinrates writes the figures of an answer into existing rows by
 * player id; applySort and summaryOf then read those figures, so they belong after the join. One
 * table supplies both the list of sort modes and their labels. Functions that depend on the
 * current time take it as an argument, and nothing but that fixed list is kept between calls.
 */
#include "services/analytics_ranking.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <functional>

#include "base/safe_number.h"
#include "json/json_readers.h"
#include "models/reply_format_error.h"
#include "services/analytics_winrate.h"

namespace ranking {

namespace {

constexpr qint64 kDayMs = 86'400'000;

struct ModeDef {
    SortMode mode;
    const char* label;
};

// The order here is the order sortModes returns. A new mode needs an entry here and a case in
// applySort; without the case the rows would come back unsorted.
const ModeDef kModes[] = {
    {SortMode::WinrateDesc, "胜率 ↓"},       {SortMode::WinrateAsc, "胜率 ↑"},
    {SortMode::ScoreDesc, "分数 ↓"},         {SortMode::ScoreAsc, "分数 ↑"},
    {SortMode::WinsDesc, "胜场 ↓"},          {SortMode::WinsAsc, "胜场 ↑"},
    {SortMode::TotalDesc, "场次 ↓"},         {SortMode::TotalAsc, "场次 ↑"},
    {SortMode::InvalidDesc, "短局 ↓"},       {SortMode::InvalidAsc, "短局 ↑"},
    {SortMode::InvalidRateDesc, "短局率 ↓"}, {SortMode::InvalidRateAsc, "短局率 ↑"},
    {SortMode::LastMatchDesc, "活动 近"},    {SortMode::LastMatchAsc, "活动 远"},
    {SortMode::NameAsc, "名字 A→Z"},
};

template <typename Key>
QList<RankRow> sortedBy(const QList<RankRow>& rows, Key key, bool descending) {
    QList<RankRow> out = rows;
    std::stable_sort(out.begin(), out.end(), [&](const RankRow& a, const RankRow& b) {
        // Descending swaps the operands instead of reversing the sorted list. Reversing would also
        // turn ties around, whereas this way equal rows keep their input order in both directions.
        return descending ? key(b) < key(a) : key(a) < key(b);
    });
    return out;
}

// A number of the answer by the readers' whole-number rule (numeric text is its number, one
// beyond the range is held at its end), absent as none; what is no number is a malformed reply.
std::optional<qint64> answerNumber(const QJsonObject& row, QLatin1StringView key) {
    const QJsonValue v = row.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    const auto n = J::intOf(v);
    // Absent and unreadable are kept apart: no value is a normal answer, but a value that is no
    // number stops the whole join with an exception.
    if (!n) throw ReplyFormatError(QStringLiteral("community-winrate %1").arg(key));
    return n;
}

// A count of the answer: a negative one counts as none played.
qint64 answerCount(const QJsonObject& row, QLatin1StringView key) {
    return std::max<qint64>(0, answerNumber(row, key).value_or(0));
}

qint64 wholeDaysSince(const QDateTime& t, const QDateTime& now) {
    // The division cuts toward zero, so 7 days and 23 hours count as 7, and a time less than a day
    // ahead counts as 0.
    return (now.toMSecsSinceEpoch() - t.toMSecsSinceEpoch()) / kDayMs;
}

}  // namespace

const QList<SortMode>& sortModes() {
    // Built on the first call and then shared, which is why a reference can be returned.
    static const QList<SortMode> modes = [] {
        QList<SortMode> out;
        for (const ModeDef& d : kModes) out.append(d.mode);
        return out;
    }();
    return modes;
}

QString sortLabel(SortMode mode) {
    for (const ModeDef& d : kModes)
        if (d.mode == mode) return QString::fromUtf8(d.label);
    return {};
}

QList<RankRow> applySort(const QList<RankRow>& rows, SortMode mode) {
    // A player without a last match counts as time 0, so such rows come last with the newest first
    // and lead with the oldest first.
    const auto lastMatch = [](const RankRow& r) { return r.lastMatch.value_or(0); };
    switch (mode) {
        case SortMode::WinrateDesc:
        case SortMode::WinrateAsc:
            return sortedBy(rows, std::mem_fn(&RankRow::winrate), mode == SortMode::WinrateDesc);
        case SortMode::ScoreDesc:
        case SortMode::ScoreAsc:
            return sortedBy(
                rows, [](const RankRow& r) { return r.player.score; }, mode == SortMode::ScoreDesc);
        case SortMode::WinsDesc:
        case SortMode::WinsAsc:
            return sortedBy(
                rows, [](const RankRow& r) { return r.wins; }, mode == SortMode::WinsDesc);
        case SortMode::TotalDesc:
        case SortMode::TotalAsc:
            return sortedBy(rows, std::mem_fn(&RankRow::allTotal), mode == SortMode::TotalDesc);
        case SortMode::InvalidDesc:
        case SortMode::InvalidAsc:
            return sortedBy(
                rows, [](const RankRow& r) { return r.invalidMatches; }, mode == SortMode::InvalidDesc);
        case SortMode::InvalidRateDesc:
        case SortMode::InvalidRateAsc:
            return sortedBy(rows, std::mem_fn(&RankRow::invalidRate), mode == SortMode::InvalidRateDesc);
        case SortMode::LastMatchDesc:
        case SortMode::LastMatchAsc:
            return sortedBy(rows, lastMatch, mode == SortMode::LastMatchDesc);
        case SortMode::NameAsc:
            // Character codes, not the locale's collation.
            return sortedBy(
                rows, [](const RankRow& r) { return r.player.name; }, false);
    }
    return rows;
}

Summary summaryOf(const QList<RankRow>& rows) {
    Summary s;
    s.players = rows.size();
    double sum = 0;
    qsizetype decided = 0;
    for (const RankRow& r : rows) {
        // The two counts differ on purpose of their tests: a row with a positive total but no
        // decided games is queried, yet has no rate to put into the average.
        if (r.allTotal() > 0) ++s.queried;
        if (r.decided() > 0) {
            sum += r.winrate();
            ++decided;
        }
    }
    // The mean is over players, not games: rates of 60 and 40 give 50 however many games lie
    // behind each. Without decided players the division is avoided.
    s.averageRate = decided > 0 ? winrate::wholePercent(sum / double(decided)) : QStringLiteral("0%");
    return s;
}

void joinWinrates(QList<RankRow>& rows, const QList<QJsonObject>& answer) {
    // Holds pointers into answer, which stay valid because the list is not changed during the
    // call. A later entry with the same id replaces an earlier one.
    QHash<qint64, const QJsonObject*> byId;
    for (const QJsonObject& row : answer) {
        // All ids are read before any row is changed, so a malformed id throws with the rows
        // untouched.
        byId.insert(answerNumber(row, QLatin1StringView("id")).value_or(0), &row);
    }
    for (RankRow& r : rows) {
        const auto it = byId.constFind(r.player.id);
        // Rows the answer does not name keep the figures they had.
        if (it == byId.constEnd()) continue;
        const QJsonObject& a = **it;
        r.wins = answerCount(a, QLatin1StringView("wins"));
        r.losses = answerCount(a, QLatin1StringView("losses"));
        r.invalidMatches = answerCount(a, QLatin1StringView("invalidMatches"));
        // Stays an optional, unlike the counts, so that "no last match" is not confused with a
        // time of 0.
        r.lastMatch = answerNumber(a, QLatin1StringView("lastMatch"));
    }
}

qint64 matchesPerPlayer(const QString& text) {
    return winrate::parseWhole(text, 50);
}

qint64 minimumMinutes(const QString& text, bool switchOn) {
    // With the switch off the text is not read at all and the minimum is 0.
    return switchOn ? winrate::parseWhole(text, 8) : 0;
}

DateRange datePreset(DatePreset preset, const QDateTime& now) {
    switch (preset) {
        case DatePreset::All:
            return {};
        case DatePreset::Week:
            // Exactly seven times 24 hours back, keeping the time of day, while the month preset
            // begins at a midnight.
            return {now.addMSecs(-7 * kDayMs), now};
        case DatePreset::Month:
            return {winrate::monthAgoMidnight(now), now};
    }
    return {};
}

bool presetSelected(DatePreset preset, const DateRange& range, const QDateTime& now) {
    switch (preset) {
        case DatePreset::All:
            return !range.start;
        case DatePreset::Week:
            // Whole days leave room for the clock to move on after the preset was chosen: three
            // hours later the start lies 7 days and 3 hours back, which still counts as 7, and the
            // end is 0 days old.
            return range.start && range.end && wholeDaysSince(*range.start, now) <= 7 &&
                   wholeDaysSince(*range.end, now) < 1;
        case DatePreset::Month:
            // A start 31 days and 20 hours back is 31 whole days and still passes.
            return range.start && range.end && wholeDaysSince(*range.start, now) < 32;
    }
    return false;
}

QString fmtDay(const QDateTime& t) {
    return t.date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString fmtLastMatch(qint64 epochMs, const QDateTime& now) {
    // The guarded subtraction keeps an extreme epochMs from overflowing.
    const qint64 elapsed = safe::sub(now.toMSecsSinceEpoch(), epochMs);
    // A time still to come (a clock or a reply off by some minutes) happened at no "just now": it
    // is shown as the time it says.
    if (elapsed < 0) return winrate::atMillis(epochMs, now).toString(QStringLiteral("MM-dd HH:mm"));
    // Each test relies on the ones before it, so the order from short to long matters: 90 minutes
    // fails the hour test and gives 5,400,000 / 3,600,000 = 1 hour.
    if (elapsed < 60'000) return QStringLiteral("刚刚");
    if (elapsed < 3'600'000) return QStringLiteral("%1分钟前").arg(elapsed / 60'000);
    if (elapsed < kDayMs) return QStringLiteral("%1小时前").arg(elapsed / 3'600'000);
    if (elapsed < 7 * kDayMs) return QStringLiteral("%1天前").arg(elapsed / kDayMs);
    // From exactly seven days on, the date and time are shown in now's zone instead of an age.
    return winrate::atMillis(epochMs, now).toString(QStringLiteral("MM-dd HH:mm"));
}

}  // namespace ranking
