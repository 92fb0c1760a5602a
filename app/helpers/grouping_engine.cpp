/*
 * Splits players into two teams of equal or nearly equal size with the smallest score difference,
 * and can derive alternatives from that split. Entries are filtered and sorted by slot, then an
 * exhaustive search finds the optimum. Each alternative exchanges one player of each team;
 * duplicates are dropped by fingerprint and up to five schemes are returned, closest first. The
 * slot order set before the search also decides which of several equally good splits wins. The
 * text functions at the end work on a finished scheme and change nothing.
 */
#include "helpers/grouping_engine.h"

#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The state of one exhaustive search. The buffers are sized once per search so that walking the
// combinations allocates nothing.
struct Search {
    // The pointers are borrowed from vectors in exhaustive(), which must outlive the search.
    const double* scores = nullptr;
    int n = 0;
    int k = 0;
    int* chosen = nullptr;
    int* best = nullptr;
    // Stays 0 until some combination has been accepted, which is how the caller recognises a
    // search without a result.
    int bestK = 0;
    double bestDiff = kInf;
};

// Visits the k-subsets of 0..n-1 in lexicographic order, depth first. `chosenSum` and `otherSum`
// carry the scores of the chosen indices and of the indices passed over so far, each added in
// index order from 0.0, so a finished combination has exactly the sums of a fresh pass over its
// split. Starts that cannot complete a combination are not entered: they would evaluate nothing.
void tryCombinations(Search& s, int next, int depth, double chosenSum, double otherSum) {
    if (s.bestDiff == 0.0) return;
    // The highest index that still leaves enough for the remaining picks: with n = 5 and k = 2 it
    // is 3 at depth 0 and 4 at depth 1.
    const int last = s.n - (s.k - depth);
    if (depth + 1 == s.k) {
        for (int i = next; i <= last; ++i) {
            double others = otherSum;
            // Everything after the last pick belongs to the other team. For scores 5, 3, 4, 2 and
            // k = 2, the pairs starting at index 0 compare 8 with 6, 9 with 5 and 7 with 7; the
            // last gives 0 and ends the search.
            for (int j = i + 1; j < s.n; ++j) others += s.scores[j];
            const double d = std::fabs((chosenSum + s.scores[i]) - others);
            // Strictly smaller only: ties keep the combination found first, NaN never wins.
            if (d < s.bestDiff) {
                s.bestDiff = d;
                s.chosen[depth] = i;
                std::copy(s.chosen, s.chosen + s.k, s.best);
                s.bestK = s.k;
                if (d == 0.0) return;
            }
            // Index i is passed over from here on, so its score moves to the other team before the
            // next candidate is tried.
            otherSum += s.scores[i];
        }
        return;
    }
    for (int i = next; i <= last; ++i) {
        s.chosen[depth] = i;
        tryCombinations(s, i + 1, depth + 1, chosenSum + s.scores[i], otherSum);
        if (s.bestDiff == 0.0) return;
        otherSum += s.scores[i];
    }
}

// The optimum of entries already filtered and sorted by slot (at least two).
TeamScheme exhaustive(const QList<SlotEntry>& sorted) {
    const int n = static_cast<int>(sorted.size());
    std::vector<double> scores(n);
    for (int i = 0; i < n; ++i) scores[i] = sorted[i].score;
    std::vector<int> chosen(n), best(n);

    Search s;
    s.scores = scores.data();
    s.n = n;
    s.chosen = chosen.data();
    s.best = best.data();
    // An even count has one team size to try, an odd one two: 4 gives 2, while 5 gives 2 and 3. At
    // least two entries are needed, because k must not be 0.
    for (int k = n / 2; k <= (n + 1) / 2; ++k) {
        s.k = k;
        tryCombinations(s, 0, 0, 0.0, 0.0);
        if (s.bestDiff == 0.0) break;
    }

    TeamScheme scheme;
    scheme.label = kOptimumLabel;
    if (s.bestK == 0) return scheme;  // every difference overflowed: no split to offer

    std::vector<bool> inFirst(n, false);
    for (int i = 0; i < s.bestK; ++i) inFirst[best[i]] = true;
    QList<SlotEntry>& first = scheme.teams[0];
    QList<SlotEntry>& second = scheme.teams[1];
    first.reserve(s.bestK);
    second.reserve(n - s.bestK);
    for (int i = 0; i < n; ++i) (inFirst[i] ? first : second).append(sorted[i]);
    // Both teams were filled in slot order, so their first entries hold their lowest slots. The
    // team with the lower one is put first.
    if (!first.isEmpty() && !second.isEmpty() && second.first().slot < first.first().slot) first.swap(second);
    return scheme;
}

qint64 minSlot(const QList<SlotEntry>& team) {
    // An empty team gives 99, and no result is higher than that.
    qint64 m = 99;
    for (const SlotEntry& e : team) m = std::min(m, e.slot);
    return m;
}

bool hasVisibleText(const QString& s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return !c.isSpace(); });
}

// Ascending, with NaN after every number, so that the sort stays well defined whatever the sums.
bool diffLess(double a, double b) {
    // Sums that overflow to infinity on both sides differ by NaN. Treating NaNs as equal to each
    // other and greater than the rest keeps the strict weak ordering std::stable_sort requires.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// Slots ascending, in decimal, joined by ",". Called for every candidate scheme, so it writes the
// digits itself instead of going through a number-to-text conversion per slot.
QString joinedSlots(const QList<SlotEntry>& team) {
    QVarLengthArray<qint64, 32> nums;
    for (const SlotEntry& e : team) nums.append(e.slot);
    // Sorted as numbers, not as text, so 10 comes after 2. This also makes the text independent of
    // the order of the members.
    std::sort(nums.begin(), nums.end());
    QString out;
    out.reserve(nums.size() * 4);
    char buf[24];
    for (qsizetype i = 0; i < nums.size(); ++i) {
        if (i) out += u',';
        const auto end = std::to_chars(buf, buf + sizeof buf, nums[i]).ptr;
        // to_chars writes no terminating zero, so the length comes from the end pointer. The
        // longest qint64 takes 20 characters with its sign, which fits the buffer.
        out += QLatin1String(buf, end - buf);
    }
    return out;
}

double sumOf(const QList<SlotEntry>& team) {
    double sum = 0.0;
    for (const SlotEntry& e : team) sum += e.score;
    return sum;
}

}  // namespace

TooManyEntriesError::TooManyEntriesError(qsizetype count)
    : std::runtime_error(QStringLiteral("参与分组的玩家有 %1 名，一次最多只能为 %2 名玩家分组")
                             .arg(count)
                             .arg(kMaxGroupingEntries)
                             .toStdString()),
      count_(count) {}

std::array<double, 2> TeamScheme::teamSums() const {
    return {sumOf(teams[0]), sumOf(teams[1])};
}

double TeamScheme::diff() const {
    const auto sums = teamSums();
    return std::fabs(sums[0] - sums[1]);
}

QString TeamScheme::fingerprint() const {
    QString a = joinedSlots(teams[0]);
    QString b = joinedSlots(teams[1]);
    // Ordering the halves as text makes a scheme and its mirror image equal: both give "1,4|2,3".
    if (b < a) a.swap(b);
    return a + u'|' + b;
}

QList<SlotEntry> orderedMembers(const QList<SlotEntry>& team, bool byScore) {
    QList<SlotEntry> out = team;
    if (byScore) {
        std::stable_sort(out.begin(), out.end(), [](const SlotEntry& x, const SlotEntry& y) {
            // Highest score first, with the lower slot deciding between equal scores.
            if (x.score != y.score) return x.score > y.score;
            return x.slot < y.slot;
        });
    } else {
        std::stable_sort(out.begin(), out.end(),
                         [](const SlotEntry& x, const SlotEntry& y) { return x.slot < y.slot; });
    }
    return out;
}

QList<TeamScheme> generateSchemes(const QList<SlotEntry>& entries, bool alternatives) {
    QList<SlotEntry> kept;
    kept.reserve(entries.size());
    for (const SlotEntry& e : entries) {
        // A non-finite score would spoil every sum it enters, so such entries are left out, as are
        // blank names. The size limits below count only what remains.
        if (hasVisibleText(e.name) && std::isfinite(e.score)) kept.append(e);
    }
    if (kept.size() < 2) return {};
    if (kept.size() > kMaxGroupingEntries) throw TooManyEntriesError(kept.size());
    std::stable_sort(kept.begin(), kept.end(), [](const SlotEntry& x, const SlotEntry& y) { return x.slot < y.slot; });

    TeamScheme optimum = exhaustive(kept);
    if (!alternatives) return {optimum};

    const QList<SlotEntry>& t1 = optimum.teams[0];
    const QList<SlotEntry>& t2 = optimum.teams[1];
    QList<TeamScheme> candidates;
    // The optimum plus one exchange for each pair across the teams: 5 against 5 makes 1 + 25
    // candidates.
    candidates.reserve(1 + t1.size() * t2.size());
    candidates.append(optimum);
    for (qsizetype i = 0; i < t1.size(); ++i) {
        for (qsizetype j = 0; j < t2.size(); ++j) {
            TeamScheme alt;
            QList<SlotEntry> a = t1;
            QList<SlotEntry> b = t2;
            a[i] = t2[j];
            b[j] = t1[i];
            // An exchange replaces players in place, so a team may no longer be in slot order and
            // its lowest slot has to be searched for.
            if (minSlot(b) < minSlot(a)) a.swap(b);
            alt.teams[0] = std::move(a);
            alt.teams[1] = std::move(b);
            candidates.append(std::move(alt));
        }
    }

    QSet<QString> seen;
    seen.reserve(candidates.size());
    QList<TeamScheme> unique;
    std::vector<double> diffs;
    for (TeamScheme& c : candidates) {
        QString fp = c.fingerprint();
        // The first of equal candidates is kept, and the optimum was added first. Only slots are
        // compared, so players sharing a slot number count as the same here.
        if (seen.contains(fp)) continue;
        seen.insert(std::move(fp));
        diffs.push_back(c.diff());
        unique.append(std::move(c));
    }

    // Sorting indices leaves diffs and unique aligned. The stable sort keeps the optimum ahead of
    // alternatives with an equal difference.
    std::vector<qsizetype> order(unique.size());
    for (qsizetype i = 0; i < unique.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype x, qsizetype y) { return diffLess(diffs[x], diffs[y]); });

    QList<TeamScheme> out;
    const qsizetype count = std::min<qsizetype>(5, unique.size());
    out.reserve(count);
    // Each index occurs once in the order, so no scheme is moved from twice.
    for (qsizetype i = 0; i < count; ++i) out.append(std::move(unique[order[i]]));
    return out;
}

QString toFixed(double value, int decimals) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // From 1e21 upwards the decimals are ignored and the shortest exact form is used.
    if (std::fabs(value) >= 1e21) return QString::number(value, 'g', QLocale::FloatingPointShortest);
    return QString::number(value, 'f', decimals);
}

QString schemeToText(const TeamScheme& scheme, bool byScore) {
    const double diff = scheme.diff();
    QString out = QStringLiteral("=== 分组结果 ===\n");
    out += joinedSlots(scheme.teams[0]) + QStringLiteral(" VS ") + joinedSlots(scheme.teams[1]);
    out += QStringLiteral("\n（分差 ") + toFixed(diff, 2) + QStringLiteral("）\n");
    for (int t = 0; t < 2; ++t) {
        const QList<SlotEntry> members = orderedMembers(scheme.teams[t], byScore);
        const double sum = sumOf(members);
        // An empty team, as in a scheme without a split, gets an average of 0 instead of a
        // division by zero.
        const double avg = members.isEmpty() ? 0.0 : sum / static_cast<double>(members.size());
        out += QStringLiteral("\n【队伍%1】(总分 %2, 平均 %3)\n").arg(t + 1).arg(toFixed(sum, 2), toFixed(avg, 2));
        for (const SlotEntry& m : members) {
            out += QString::number(m.slot) + QStringLiteral(". ") + m.name + QStringLiteral(" (") +
                   toFixed(m.score, 2) + QStringLiteral("分)\n");
        }
    }
    out += QStringLiteral("\n分数差距: ") + toFixed(diff, 2);
    return out;
}
