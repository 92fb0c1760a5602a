#pragma once

#include <QList>
#include <QString>
#include <array>
#include <optional>
#include <stdexcept>

#include "models/player_fx.h"

// One player placed in a numbered lobby slot (or a row of the manual page). A value: a changed
// score is a new entry.
struct SlotEntry {
    qint64 slot = 0;
    QString name;
    double score = 0.0;
    std::optional<qint64> profileId;
    std::optional<PlayerFx> fx;
    // The dynamic correction already contained in `score`.
    std::optional<double> delta;
};

// One two-team split. Team 1 is teams[0].
struct TeamScheme {
    QString label;
    std::array<QList<SlotEntry>, 2> teams;

    std::array<double, 2> teamSums() const;
    double diff() const;
    // Identity of the split regardless of member order and team order, e.g. "1,2,4|3".
    QString fingerprint() const;
};

inline const QString kOptimumLabel = QStringLiteral("穷举最优");

// The most entries one search splits. The search tries every split, so its cost doubles with
// each entry: 16 take a few milliseconds, 30 seconds, 34 over a minute. Lobbies seat eight.
inline constexpr int kMaxGroupingEntries = 16;

// More entries than kMaxGroupingEntries; the text is fit to show.
class TooManyEntriesError : public std::runtime_error {
public:
    explicit TooManyEntriesError(qsizetype count);
    qsizetype count() const { return count_; }

private:
    qsizetype count_;
};

// The fairest two-team split by exhaustive search, then (with `alternatives`) the distinct
// single-swap variants of it; at most five schemes, best first. Entries with a blank name or a
// score that is not finite are left out; fewer than two remaining give an empty list, more than
// kMaxGroupingEntries throw TooManyEntriesError.
QList<TeamScheme> generateSchemes(const QList<SlotEntry>& entries, bool alternatives = true);

// A copy of a team in display order: by score, highest first and equal scores by slot, or by slot.
QList<SlotEntry> orderedMembers(const QList<SlotEntry>& team, bool byScore);

// The clipboard text of a scheme. `byScore`: members by score, highest first (ties by slot);
// otherwise by slot.
QString schemeToText(const TeamScheme& scheme, bool byScore);

// A number as the clipboard text and the result view write it: fixed-point with `decimals`
// digits, exact halves rounded away from zero; magnitudes of 1e21 and more in the short general
// form.
QString toFixed(double value, int decimals);
