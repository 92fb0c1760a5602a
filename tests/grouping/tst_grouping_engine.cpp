/*
 * Checks how a list of slot and score pairs is split into two teams of near equal total, and how a
 * split is named and printed. Inputs are short texts that a parser turns into entries; the
 * resulting schemes are flattened back to text, so one string comparison covers membership, member
 * order and ranking at once. The remaining tests build schemes by hand and look at the
 * fingerprint, the clipboard text and the number format alone. No state passes from one test to
 * another.
 */
#include <QTest>
#include <cmath>
#include <limits>

#include "helpers/grouping_engine.h"

namespace {

// "1=5 2=3 3=2": entries by slot and score, named after their slot.
QList<SlotEntry> entries(const QString& list) {
    // Each item needs an equals sign, since parts[1] is read without a check. Slots may repeat and
    // come in any order; the list keeps the order of the text.
    QList<SlotEntry> out;
    for (const QString& item : list.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(u'=');
        SlotEntry e;
        e.slot = parts[0].toLongLong();
        // The two words give the non-finite scores that the search has to leave out.
        e.score = parts[1] == QLatin1String("nan")   ? std::numeric_limits<double>::quiet_NaN()
                  : parts[1] == QLatin1String("inf") ? std::numeric_limits<double>::infinity()
                                                     : parts[1].toDouble();
        e.name = QStringLiteral("P%1").arg(e.slot);
        out.append(e);
    }
    return out;
}

// Does not sort, so a changed member order fails a comparison: "2,1" and "1,2" are different
// results here.
QString slotsOf(const QList<SlotEntry>& team) {
    QStringList s;
    for (const SlotEntry& e : team) s << QString::number(e.slot);
    return s.join(u',');
}

// Each scheme as "team 1 | team 2", members in list order, schemes joined by "; ".
QString describe(const QList<TeamScheme>& schemes) {
    QStringList out;
    for (const TeamScheme& s : schemes) out << slotsOf(s.teams[0]) + u'|' + slotsOf(s.teams[1]);
    return out.join(QStringLiteral("; "));
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it supplies the rows for the slot of the same name without the ending,
// which then runs once per row.
class TestGroupingEngine : public QObject {
    Q_OBJECT
private slots:
    void tooFewValidEntries_data();
    void tooFewValidEntries();
    void schemes_data();
    void schemes();
    void optimumOnlyWithoutAlternatives();
    void inputIsLeftAlone();
    void entriesBounded();
    void fingerprintIgnoresOrder();
    void clipboardText_data();
    void clipboardText();
    void fixedNumbers_data();
    void fixedNumbers();
};

void TestGroupingEngine::tooFewValidEntries_data() {
    QTest::addColumn<QList<SlotEntry>>("input");
    QList<SlotEntry> blank = entries("1=5 2=5 3=5");
    // A null name and one made of space, tab and ideographic space must both count as blank. Only
    // slot 3 is left, and one entry cannot form two teams.
    blank[0].name = QString();
    blank[1].name = QStringLiteral(" \t\u3000");
    QTest::newRow("none") << QList<SlotEntry>{};
    QTest::newRow("one") << entries("3=5");
    QTest::newRow("blank names") << blank;
    QTest::newRow("nan and infinity") << entries("1=nan 2=inf 3=4");
}

void TestGroupingEngine::tooFewValidEntries() {
    QFETCH(QList<SlotEntry>, input);
    QVERIFY(generateSchemes(input).isEmpty());
    // The lower limit must hold in both modes, with and without alternatives.
    QVERIFY(generateSchemes(input, false).isEmpty());
}

// The first scheme is the best split, the others come from trading one member of each team,
// ordered by difference. The expected text also fixes where a traded player lands: it takes the
// place of the one it replaces.
void TestGroupingEngine::schemes_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QList<double>>("diffs");

    QTest::newRow("two entries: the swap mirrors the optimum") << "1=3 2=7"
                                                               << "1|2" << QList<double>{4};
    // The best split is 5 against 3+2. Trading 1 for 2 gives 3 against 7, difference 4; trading 1
    // for 3 gives 2 against 8, difference 6. In "2,1|3" player 1 stands where 3 stood, and that
    // team comes first because it holds slot 1.
    QTest::newRow("three entries: the single player is the chosen side")
        << "1=5 2=3 3=2"
        << "1|2,3; 1,3|2; 2,1|3" << QList<double>{0, 4, 6};
    // Here player 3 alone (4) faces 1+2 (3), yet the pair is listed first since it has slot 1.
    // Trading 3 for 2 gives 2 against 5, trading 3 for 1 gives 1 against 6.
    QTest::newRow("three entries: chosen side listed second when it lacks the lowest slot")
        << "1=1 2=2 3=4"
        << "1,2|3; 1,3|2; 1|3,2" << QList<double>{1, 3, 5};
    // Of the four swaps two mirror the other two: three schemes, not five.
    QTest::newRow("four entries") << "1=1 2=2 3=3 4=4"
                                  << "1,4|2,3; 1,3|2,4; 2,1|3,4" << QList<double>{0, 2, 4};
    QTest::newRow("input out of slot order") << "4=4 2=2 3=3 1=1"
                                             << "1,4|2,3; 1,3|2,4; 2,1|3,4" << QList<double>{0, 2, 4};
    // All sixteen trades give difference 0, but the list stops at five schemes. Equal differences
    // keep the order in which the trades are made, so the four shown all move player 1.
    QTest::newRow("equal scores: the first combination ends the search")
        << "1=5 2=5 3=5 4=5 5=5 6=5 7=5 8=5"
        << "1,2,3,4|5,6,7,8; 1,6,7,8|5,2,3,4; 5,1,7,8|6,2,3,4; 5,6,1,8|7,2,3,4; 5,6,7,1|8,2,3,4"
        << QList<double>{0, 0, 0, 0, 0};
    // {1,3,6} and {1,4,5} both miss by 1: the lexicographically first wins.
    QTest::newRow("tie keeps the first combination")
        << "1=1 2=2 3=3 4=4 5=5 6=6"
        << "1,3,6|2,4,5; 1,4,5|2,3,6; 1,4,6|2,3,5; 1,2,6|3,4,5; 1,5,6|2,4,3" << QList<double>{1, 1, 1, 3, 3};
    // Trading slot 2 for either twin gives the same slots on both sides, 2 against 6, so one
    // alternative remains instead of two.
    QTest::newRow("shared slot: swaps of the twins collapse") << "1=2 1=2 2=4"
                                                              << "1,1|2; 2,1|1" << QList<double>{0, 4};
    // Same scores as the four entry row, but all slots tie at 99, so no team is moved to the
    // front: the second scheme reads "101,103|100,102" and not the other way round.
    QTest::newRow("slots of 99 and more count as 99")
        << "100=1 101=2 102=3 103=4"
        << "100,103|101,102; 101,103|100,102; 102,103|101,100" << QList<double>{0, 2, 4};
    // Two scores of 1e308 add up to infinity, and infinity minus infinity is not a number. The
    // result is still one scheme, with no members and difference 0, not an empty list.
    QTest::newRow("sums that overflow leave both teams empty") << "1=1e308 2=1e308 3=1e308 4=1e308"
                                                               << "|" << QList<double>{0};
}

void TestGroupingEngine::schemes() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QFETCH(QList<double>, diffs);
    const QList<TeamScheme> result = generateSchemes(entries(input));
    // Must come before first() below: no expected text is empty, so an empty result fails here and
    // the test returns.
    QCOMPARE(describe(result), expected);
    QList<double> got;
    for (const TeamScheme& s : result) got << s.diff();
    QCOMPARE(got, diffs);
    QCOMPARE(result.first().label, QStringLiteral("穷举最优"));
    for (qsizetype i = 1; i < result.size(); ++i) QVERIFY(result[i].label.isEmpty());
}

void TestGroupingEngine::optimumOnlyWithoutAlternatives() {
    // The scores add up to 37, so with whole numbers no split can do better than a difference of
    // 1: 9+4+3+2 = 18 against 7+5+1+6 = 19.
    const QList<TeamScheme> result = generateSchemes(entries("8=6 7=1 6=5 5=2 4=3 3=7 2=4 1=9"), false);
    QCOMPARE(result.size(), 1);
    QCOMPARE(result[0].label, QStringLiteral("穷举最优"));
    QCOMPARE(describe(result), QStringLiteral("1,2,4,5|3,6,7,8"));
    QCOMPARE(result[0].diff(), 1.0);
}

void TestGroupingEngine::inputIsLeftAlone() {
    // Out of slot order and with a blank name added, so that sorting or filtering the caller's
    // list in place would show.
    QList<SlotEntry> input = entries("3=1 1=2 2=3");
    input.append(SlotEntry{9, QStringLiteral("  "), 5.0, {}, {}, {}});
    const QList<SlotEntry> before = input;
    generateSchemes(input);
    QCOMPARE(input.size(), before.size());
    for (qsizetype i = 0; i < input.size(); ++i) QCOMPARE(input[i].slot, before[i].slot);
}

// More entries than a search can split in a moment fail at once, with a text to show.
void TestGroupingEngine::entriesBounded() {
    QStringList list;
    for (int slot = 1; slot <= 40; ++slot) list << QStringLiteral("%1=%2").arg(slot).arg(1 + slot % 7);
    // The first sixteen scores add up to 61, an odd number, so no split is exact and the search
    // cannot end early.
    QList<SlotEntry> sixteen = entries(list.mid(0, 16).join(u' '));
    // The largest search: 16 entries of distinct sums end on an exact split or try all of them.
    QCOMPARE(generateSchemes(sixteen).size(), 5);
    // Entries left out do not count.
    sixteen.append(SlotEntry{17, QStringLiteral(" "), 5.0, {}, {}, {}});
    // The list now has seventeen entries, but the blank one must be dropped before the limit is
    // checked.
    QCOMPARE(generateSchemes(sixteen, false).size(), 1);
    for (int n : {17, 30, 40}) {
        // QFAIL returns from the test if nothing is thrown. An exception of another type is not
        // caught here and fails the test too.
        try {
            generateSchemes(entries(list.mid(0, n).join(u' ')));
            QFAIL("no error");
        } catch (const TooManyEntriesError& e) {
            QCOMPARE(e.count(), n);
            QCOMPARE(QString::fromStdString(e.what()),
                     QStringLiteral("参与分组的玩家有 %1 名，一次最多只能为 16 名玩家分组").arg(n));
        }
    }
}

void TestGroupingEngine::fingerprintIgnoresOrder() {
    TeamScheme a;
    // Both schemes hold the same two teams with members shuffled and sides exchanged; the
    // fingerprint must not tell them apart.
    a.teams = {entries("4=1 1=1 2=1"), entries("3=1")};
    TeamScheme b;
    b.teams = {entries("3=1"), entries("2=1 4=1 1=1")};
    QCOMPARE(a.fingerprint(), QStringLiteral("1,2,4|3"));
    QCOMPARE(b.fingerprint(), a.fingerprint());
    TeamScheme wide;
    // Sorting the slots as text would give "10,9" inside the team.
    wide.teams = {entries("10=1 9=1"), entries("2=1")};
    QCOMPARE(wide.fingerprint(), QStringLiteral("2|9,10"));  // numeric sort, then by character
}

void TestGroupingEngine::clipboardText_data() {
    QTest::addColumn<QString>("team1");
    QTest::addColumn<QString>("team2");
    QTest::addColumn<bool>("byScore");
    QTest::addColumn<QString>("text");

    // Rounding happens on output only: 4.875 + 3 = 7.875 prints as 7.88, half of it, 3.9375, as
    // 3.94, and the difference 2.875 as 2.88.
    QTest::newRow("by slot") << "4=4.875 1=3"
                             << "2=5" << false
                             << QStringLiteral(
                                    "=== 分组结果 ===\n1,4 VS 2\n（分差 2.88）\n\n"
                                    "【队伍1】(总分 7.88, 平均 3.94)\n1. P1 (3.00分)\n4. P4 (4.88分)\n\n"
                                    "【队伍2】(总分 5.00, 平均 5.00)\n2. P2 (5.00分)\n\n分数差距: 2.88");
    // The order by score affects the member lines alone; the VS line stays in slot order. The
    // number before each name is the slot, not a rank, hence 3, 4, 1.
    QTest::newRow("by score, ties by slot")
        << "4=4.875 1=3 3=4.875"
        << "2=5" << true
        << QStringLiteral(
               "=== 分组结果 ===\n1,3,4 VS 2\n（分差 7.75）\n\n"
               "【队伍1】(总分 12.75, 平均 4.25)\n3. P3 (4.88分)\n4. P4 (4.88分)\n1. P1 (3.00分)\n\n"
               "【队伍2】(总分 5.00, 平均 5.00)\n2. P2 (5.00分)\n\n分数差距: 7.75");
    // A team without members must print an average of 0.00 rather than divide by zero. The VS line
    // keeps its space after "VS".
    QTest::newRow("empty team") << "2=1.5"
                                << "" << false
                                << QStringLiteral(
                                       "=== 分组结果 ===\n2 VS \n（分差 1.50）\n\n"
                                       "【队伍1】(总分 1.50, 平均 1.50)\n2. P2 (1.50分)\n\n"
                                       "【队伍2】(总分 0.00, 平均 0.00)\n\n分数差距: 1.50");
}

void TestGroupingEngine::clipboardText() {
    QFETCH(QString, team1);
    QFETCH(QString, team2);
    QFETCH(bool, byScore);
    QFETCH(QString, text);
    TeamScheme s;
    s.teams = {entries(team1), entries(team2)};
    QCOMPARE(schemeToText(s, byScore), text);
}

void TestGroupingEngine::fixedNumbers_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // 4.875 is exact in binary, so this is a true tie. 1.005 is stored slightly lower and
    // therefore rounds down.
    QTest::newRow("exact half rounds up") << 4.875 << "4.88";
    QTest::newRow("stored just below a half") << 1.005 << "1.00";
    // -0.125 is also exact; rounding ties to the even digit would give -0.12.
    QTest::newRow("negative half away from zero") << -0.125 << "-0.13";
    QTest::newRow("large stays fixed") << 123456789.0 << "123456789.00";
    QTest::newRow("1e21 in general form") << 1e21 << "1e+21";
}

void TestGroupingEngine::fixedNumbers() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(toFixed(value, 2), text);
}

// Starts a QCoreApplication, so no display is needed. The moc output is included after it because
// the Q_OBJECT class is defined in this source.
QTEST_GUILESS_MAIN(TestGroupingEngine)
#include "tst_grouping_engine.moc"
