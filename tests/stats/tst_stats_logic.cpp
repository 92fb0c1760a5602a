// The pure parts of the statistics pages: the win-rate pipeline in its order of cuts, the time
// presets in a fixed time zone, the series and the summary; the ranking's orders, join and dates;
// the level table, dynamic scores, activity, durations, the official ladder and the analytics
// texts.
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>
#include <functional>
#include <limits>
#include <tuple>

#include "api/api_exception.h"
#include "helpers/grouping_scores.h"
#include "json/json_readers.h"
#include "models/player.h"
#include "models/reply_format_error.h"
#include "services/analytics_compute.h"
#include "services/analytics_format.h"
#include "services/analytics_ranking.h"
#include "services/analytics_winrate.h"

using namespace winrate;

namespace {

// A zone with summer time, so that midnights and day lengths are not taken for granted.
const QTimeZone kBerlin("Europe/Berlin");

// Wall-clock time in Berlin, so the offset follows the date: one hour ahead of UTC in winter and
// two from 30 March 2025 on. Two results of this helper on either side of that day are not a whole
// multiple of 86400 seconds apart, and several expectations below turn on that hour.
QDateTime berlin(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), kBerlin);
}
// Starts and ends of matches are in seconds since the epoch; the ranking's last match and the
// duration points are in milliseconds and use toMSecsSinceEpoch() instead.
qint64 secs(const QDateTime& t) {
    return t.toSecsSinceEpoch();
}

// The identity that game() writes into the matches. Either half is enough for a hit, so a match
// that is not mine needs both another id and another name.
const Who kMe{7, QStringLiteral("我")};

// A match of mine: "w" won, "l" lost, "-" not in it; start and length in seconds (length < 0:
// still running).
MatchHistoryItem game(const QString& result, qint64 start, qint64 length = 1800, const QString& room = "天梯",
                      std::optional<qint64> rating = std::nullopt) {
    MatchHistoryItem m;
    m.name = room;
    m.started = start;
    if (length >= 0) m.finished = start + length;
    MatchTeamPlayer me;
    // For "-" the id and the name change together. With only the id changed, the name would still
    // make the match mine.
    me.profileId = result == u'-' ? 99 : 7;
    me.name = result == u'-' ? QStringLiteral("别人") : QStringLiteral("我");
    me.won = result == u'w';
    me.rating = rating;
    MatchTeamPlayer other;
    other.profileId = 8;
    other.won = result != u'w';
    m.teams = {MatchTeam{1, {me}}, MatchTeam{2, {other}}};
    return m;
}

// The room name doubles as the label of a match in these tests, so comparing the list checks which
// matches were kept and also their order. The refs are plain pointers into the fetched list, which
// has to outlive them.
QStringList roomsOf(const MatchRefs& refs) {
    QStringList out;
    for (const MatchHistoryItem* m : refs) out << m->name;
    return out;
}

// An element that is not an object becomes an empty object here, and text that does not parse
// gives an empty list. A typing error in a test's JSON therefore shows up as missing rows, not as
// a parse error.
QList<QJsonObject> objectsOf(const char* json) {
    QList<QJsonObject> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) out << v.toObject();
    return out;
}

// Short matches are counted apart from losses: 3 wins, 1 loss and 1 invalid match make a total of
// 5 but a win rate over 4. The last match is in milliseconds; an empty value means none is known.
ranking::RankRow rankRow(qint64 id, const QString& name, double score, qint64 w, qint64 l, qint64 inv,
                         std::optional<qint64> last) {
    ranking::RankRow r;
    r.player.id = id;
    r.player.name = name;
    r.player.score = score;
    r.wins = w;
    r.losses = l;
    r.invalidMatches = inv;
    r.lastMatch = last;
    return r;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once for each row and reads its values with QFETCH.
// Column names and types in the two must agree. The helpers above are shared, but no state passes
// from one test to the next. Code that depends on the present gets its "now" as an argument, so
// results do not depend on the day of the run.
class TestStatsLogic : public QObject {
    Q_OBJECT
private slots:
    // Without time zone data on the machine the zone would be invalid and the date tests would
    // fail in confusing ways. A failure in this slot stops the run before the first test.
    void initTestCase() { QVERIFY(kBerlin.isValid()); }

    // ---- win rate

    void identity() {
        // Without a profile id the key is the community id; a name match stands in for the id.
        MatchHistoryItem m = game("l", 0);
        // Id 55 belongs to nobody in these tests, so this first check has neither an id nor a name
        // to match. The next step changes the name alone and the match becomes mine.
        m.teams[0].players[0].profileId = 55;
        m.teams[0].players[0].name = QStringLiteral("别人");
        QVERIFY(!kMe.played(m));
        m.teams[0].players[0].name = QStringLiteral("我");
        QVERIFY(kMe.played(m));
        // The name is compared exactly: a trailing blank makes it somebody else's. Only filter
        // texts typed by the user are trimmed.
        m.teams[0].players[0].name = QStringLiteral("我 ");
        QVERIFY(!kMe.played(m));
        // Won only with a record of mine that says so.
        MatchHistoryItem w = game("w", 0);
        QVERIFY(kMe.won(w) && kMe.played(w));
        QVERIFY(!kMe.won(game("-", 0)));
    }

    // Today begins at local midnight and the month at midnight of the same day one month earlier,
    // but the week goes back exactly 7 times 24 hours. From 31 March 10:00 summer time that lands
    // on 24 March 09:00 winter time.
    void presets_data() {
        QTest::addColumn<int>("preset");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("from");
        QTest::newRow("today at 00:30") << int(TimePreset::Today) << berlin(2025, 3, 30, 0, 30) << berlin(2025, 3, 30);
        QTest::newRow("today just before midnight")
            << int(TimePreset::Today) << berlin(2025, 3, 29, 23, 59, 59) << berlin(2025, 3, 29);
        QTest::newRow("week is rolling, over the clock change")
            << int(TimePreset::Week) << berlin(2025, 3, 31, 10) << berlin(2025, 3, 24, 9);
        // A day that the earlier month lacks runs over into the following one instead of being cut
        // to the month's end. 31 February 2025 is 3 days past the 28th and becomes 3 March; in the
        // leap year 2024 it becomes 2 March, and 31 April becomes 1 May.
        QTest::newRow("month on 31 March") << int(TimePreset::Month) << berlin(2025, 3, 31, 10) << berlin(2025, 3, 3);
        QTest::newRow("month on 31 March, leap year")
            << int(TimePreset::Month) << berlin(2024, 3, 31, 10) << berlin(2024, 3, 2);
        QTest::newRow("month in January") << int(TimePreset::Month) << berlin(2025, 1, 15, 10) << berlin(2024, 12, 15);
        QTest::newRow("month on 31 May") << int(TimePreset::Month) << berlin(2025, 5, 31, 10) << berlin(2025, 5, 1);
        QTest::newRow("month on 30 March") << int(TimePreset::Month) << berlin(2025, 3, 30, 10) << berlin(2025, 3, 2);
    }
    // The presets set only a lower bound and leave the end open. Default filters give no window at
    // all, which is a different answer from a window without bounds.
    void presets() {
        QFETCH(int, preset);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, from);
        Filters f;
        f.preset = TimePreset(preset);
        const auto w = timeWindow(f, now);
        QVERIFY(w);
        QCOMPARE(w->from, secs(from));
        QVERIFY(!w->to);
        QVERIFY(!timeWindow(Filters{}, now));
    }

    // The chosen end is midnight at the start of 10 March, yet a match at 23:59 that day stays:
    // the end date counts as a whole day. The match at 00:00 on 11 March is out, while the one at
    // exactly 00:00 on 1 March is in.
    void customRange() {
        const QDateTime now = berlin(2025, 4, 20, 12);
        Filters f;
        f.preset = TimePreset::Custom;
        f.customStart = berlin(2025, 3, 1);
        f.customEnd = berlin(2025, 3, 10);
        const QList<MatchHistoryItem> fetched{game("w", secs(berlin(2025, 3, 11)), 1800, "next day"),
                                              game("w", secs(berlin(2025, 3, 10, 23, 59)), 1800, "end day"),
                                              game("w", secs(berlin(2025, 3, 1)), 1800, "start day"),
                                              game("w", secs(berlin(2025, 2, 28, 23, 59, 59)), 1800, "before")};
        QCOMPARE(roomsOf(allFiltered(fetched, f, now)), (QStringList{"end day", "start day"}));

        // Without dates: the last 183 days up to the end of today.
        Filters open;
        open.preset = TimePreset::Custom;
        const auto w = timeWindow(open, now);
        // Both bounds are counted in seconds from the moment passed in, not from a midnight. With
        // now at 20 April 2025 12:00, the window runs from 19 October 2024 12:00 to 21 April 2025
        // 12:00.
        QCOMPARE(w->from, secs(now) - 183 * 86400);
        QCOMPARE(*w->to, secs(now) + 86400);
    }

    // Time, room, minimum length, then the count, then the result: each cut sees what the ones
    // before it left.
    void orderOfCuts() {
        const qint64 t0 = secs(berlin(2025, 3, 20, 20));
        const QList<MatchHistoryItem> fetched{
            game("w", t0, 299, "天梯 short"),        // 4:59: too short
            game("w", t0 - 1000, -1, "天梯 live"),   // running: kept by the length cut
            game("l", t0 - 2000, 300, "天梯 five"),  // exactly 5 minutes
            game("w", t0 - 3000, 1800, "路人局"),   game("l", t0 - 4000, 1800, "天梯 last"),
        };
        // No preset is set, so time cuts nothing here. The length cut works without being switched
        // on: by default it is active with a minimum of 5 minutes, which is why the match of 299
        // seconds goes and the one of 300 stays.
        Filters f;
        // The blanks around the typed name must not count, and the name needs to be only a part of
        // the room's name: "天梯" finds "天梯 five".
        f.roomName = QStringLiteral("  天梯 ");
        const QDateTime now = berlin(2025, 3, 21);
        const MatchRefs all = allFiltered(fetched, f, now);
        QCOMPARE(roomsOf(all), (QStringList{"天梯 live", "天梯 five", "天梯 last"}));
        // The list comes newest first and the count takes from its front, so 2 means the two
        // latest matches that passed the earlier cuts. The short match and the one in another room
        // do not use up a place.
        QCOMPARE(roomsOf(filteredMatches(all, 2, ResultFilter::All)), (QStringList{"天梯 live", "天梯 five"}));
        // The result filter runs after the count: it does not fill up to two.
        QCOMPARE(roomsOf(filteredMatches(all, 2, ResultFilter::Finished)), QStringList{"天梯 five"});
        QCOMPARE(roomsOf(filteredMatches(all, 2, ResultFilter::Ongoing)), QStringList{"天梯 live"});
        QCOMPARE(filteredMatches(all, 50, ResultFilter::All).size(), 3);
        // A negative count cuts to nothing instead of breaking the cut.
        QVERIFY(filteredMatches(all, -5, ResultFilter::All).isEmpty());
        QVERIFY(filteredMatches(all, 0, ResultFilter::All).isEmpty());

        // Room names ignore case.
        Filters upper;
        // Both the case and the position differ: "ROOM" is found in the middle of "my Room 1". The
        // temporary list in the next line lives until the end of that statement, so the refs may
        // be counted there but not kept.
        upper.roomName = QStringLiteral("ROOM");
        QCOMPARE(allFiltered({game("w", t0, 1800, "my Room 1")}, upper, now).size(), 1);
    }

    // The limit itself passes, so 300 seconds satisfies 5 minutes. Text that is no number falls
    // back to 5, while a readable 0 or negative number turns the limit off; those two cases must
    // not be merged. A match without a finish has no length to judge and stays in every row.
    void minimumLength_data() {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<QStringList>("kept");
        const QStringList all{"4:59", "5:00", "no finish", "12:00"};
        QTest::newRow("5 minutes") << true << "5" << QStringList{"5:00", "no finish", "12:00"};
        QTest::newRow("not a number is 5") << true << "abc" << QStringList{"5:00", "no finish", "12:00"};
        // The blanks around the number are dropped before it is read. With a limit of 600 seconds
        // the 5:00 match goes and the 12:00 match, at 720 seconds, stays.
        QTest::newRow("10 minutes") << true << " 10 " << QStringList{"no finish", "12:00"};
        QTest::newRow("0 is no minimum") << true << "0" << all;
        QTest::newRow("negative is no minimum") << true << "-3" << all;
        QTest::newRow("switched off") << false << "5" << all;
    }
    void minimumLength() {
        QFETCH(bool, on);
        QFETCH(QString, minutes);
        QFETCH(QStringList, kept);
        const QList<MatchHistoryItem> fetched{game("w", 1000, 299, "4:59"), game("w", 1000, 300, "5:00"),
                                              game("w", 1000, -1, "no finish"), game("w", 1000, 720, "12:00")};
        Filters f;
        f.minDurationOn = on;
        f.minMinutesText = minutes;
        QCOMPARE(roomsOf(allFiltered(fetched, f, berlin(2025, 1, 1))), kept);
    }

    void statistics() {
        const QList<MatchHistoryItem> fetched{game("w", 40), game("-", 30), game("l", 20, -1), game("w", 10)};
        MatchRefs refs;
        // The list is const and complete before the addresses are taken, so the pointers stay
        // valid until the end of the test.
        for (const MatchHistoryItem& m : fetched) refs << &m;
        const Stats s = statsOf(refs, kMe);
        // A match without me counts neither way; one still running is a loss.
        QCOMPARE(s.wins, 2);
        // The loss is the match at 20, which has no finish: its record of me does not say won, and
        // that alone decides.
        QCOMPARE(s.losses, 1);
        QCOMPARE(s.total(), 3);
        // Two wins of three matches with me in them; the "-" match is missing from the denominator
        // too. With no matches at all the rate is 0 and nothing is divided by zero.
        QCOMPARE(s.rate(), 200.0 / 3);
        QCOMPARE(statsOf({}, kMe).rate(), 0.0);
    }

    // The input is newest first and the charts run oldest first, so the function has to walk the
    // list backwards. In that order my matches are w, l, w, l, w, numbered from 1, and the match
    // without me takes no number.
    void series() {
        // Newest first, as the server lists them; two on the same day, one without a rating, one
        // without me, one without a start.
        const qint64 day1 = secs(berlin(2025, 3, 7, 23, 30));
        // Only 40 minutes lie between day1 and day2, but midnight in Berlin falls between them, so
        // they belong to different days.
        const qint64 day2 = secs(berlin(2025, 3, 8, 0, 10));
        QList<MatchHistoryItem> fetched{game("w", day2 + 100, 1800, "r", 1530), game("-", day2 + 50),
                                        game("l", day2, 1800, "r"), game("w", day1, 1800, "r", 1500),
                                        game("l", day1 - 60, 1800, "r", 1490)};
        // The match without a start goes to the end of the list, which makes it the oldest and
        // number 1 in the series. Appending can move the elements, so the pointers below are
        // collected only afterwards.
        fetched.append(game("w", 0, 1800, "r", 1480));
        fetched.last().started.reset();
        MatchRefs refs;
        for (const MatchHistoryItem& m : fetched) refs << &m;
        const Series s = seriesOf(refs, kMe, berlin(2025, 3, 9));
        QCOMPARE(s.perGame, (QList<QPointF>{{1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 1}}));
        // The running rate after each match: 1 of 1, 1 of 2, 2 of 3, 2 of 4 and 3 of 5.
        QCOMPARE(s.cumulative, (QList<QPointF>{{1, 100}, {2, 50}, {3, 200.0 / 3}, {4, 50}, {5, 60}}));
        // The match without a rating leaves a gap at 4 instead of moving later points up, so an x
        // value means the same match in all three series.
        QCOMPARE(s.rating, (QList<QPointF>{{1, 1480}, {2, 1490}, {3, 1500}, {5, 1530}}));
        // Days by first sight from the oldest; the match without a start has no day.
        QCOMPARE(s.dayTexts, (QStringList{"2025-03-07", "2025-03-08"}));
        // Each of the two days holds one win and one loss. If the match without a start were
        // counted on some day, that day would show 2 of 3 instead of 50.
        QCOMPARE(s.perDay, (QList<QPointF>{{0, 50}, {1, 50}}));
        // The same instant is another day further east.
        QCOMPARE(seriesOf(refs, kMe, QDateTime(QDate(2025, 3, 9), QTime(0, 0), QTimeZone("Asia/Shanghai"))).dayTexts,
                 (QStringList{"2025-03-08"}));
        QVERIFY(seriesOf({}, kMe, berlin(2025, 3, 9)).perDay.isEmpty());
    }

    // The text rounds the rate but the colour is chosen from the unrounded one. So 59.6 reads
    // "60%" in orange while a true 60 is green, and 39.9 reads "40%" in red. Choosing the colour
    // from the rounded number would change both rows.
    void summaryTexts_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        QTest::newRow("59.6 rounds up but stays orange") << 59.6 << "60%" << QColor(0xFF9800);
        QTest::newRow("39.9 rounds up but stays red") << 39.9 << "40%" << QColor(0xF44336);
        QTest::newRow("60 is green") << 60.0 << "60%" << QColor(0x4CAF50);
        QTest::newRow("half rounds away from zero") << 62.5 << "63%" << QColor(0x4CAF50);
        QTest::newRow("40 is orange") << 40.0 << "40%" << QColor(0xFF9800);
        QTest::newRow("none") << 0.0 << "0%" << QColor(0xF44336);
    }
    void summaryTexts() {
        QFETCH(double, rate);
        QFETCH(QString, text);
        QFETCH(QColor, color);
        QCOMPARE(wholePercent(rate), text);
        QCOMPARE(rateBandColor(rate), color);
    }

    void formats() {
        // Two units at most are shown. From one hour on the seconds are dropped: 7322 seconds are
        // 2 hours, 2 minutes and 2 seconds and read "2时2分". Zero and negative lengths give an
        // empty text.
        const QList<std::pair<qint64, QString>> durations{{0, ""},          {-5, ""},        {1, "1秒"},
                                                          {59, "59秒"},     {60, "1分0秒"},  {3599, "59分59秒"},
                                                          {3600, "1时0分"}, {7322, "2时2分"}};
        for (const auto& [seconds, text] : durations) QCOMPARE(fmtDuration(seconds), text);
        QCOMPARE(fmtDate(QDate(2025, 3, 7)), QStringLiteral("2025-03-07"));
        // The year is not padded to four digits, so this text has nine characters. shortDay()
        // shortens the usual ten-character form and returns this one whole, where cutting a fixed
        // number of characters would damage it.
        QCOMPARE(fmtDate(QDate(987, 11, 22)), QStringLiteral("987-11-22"));
        QCOMPARE(shortDay(QStringLiteral("2025-03-07")), QStringLiteral("03-07"));
        QCOMPARE(shortDay(QStringLiteral("987-11-22")), QStringLiteral("987-11-22"));
        // The second argument supplies only the time zone; its own date, 1 January, does not show
        // up in the result.
        QCOMPARE(dayTextOf(secs(berlin(2025, 3, 7, 23, 59)), berlin(2025, 1, 1)), QStringLiteral("2025-03-07"));
    }

    // A chart axis needs some height even when all ratings are equal. Spans below 40 points are
    // widened to 40 around their middle: 1500 and 1530 have the middle 1515 and give 1495 to 1535.
    // A span of exactly 40 gets 20 points added on either side.
    void ratingRanges() {
        QCOMPARE(ratingRange({{1, 1500}}), std::make_pair(1480.0, 1520.0));
        QCOMPARE(ratingRange({{1, 1500}, {2, 1500}}), std::make_pair(1480.0, 1520.0));
        QCOMPARE(ratingRange({{1, 1500}, {2, 1530}}), std::make_pair(1495.0, 1535.0));
        QCOMPARE(ratingRange({{1, 1500}, {2, 1540}}), std::make_pair(1480.0, 1560.0));
    }

    // ---- ranking

    void sortOrders_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("order");
        // a 3-1 75 %, b 1-3 25 %, c 3-1 75 % (ties with a), d nothing, e 0-2 with shorts.
        QTest::newRow("胜率 ↓") << int(ranking::SortMode::WinrateDesc) << "a c b d e";
        // Rows with equal keys keep the order of the input in both directions: a stays before c
        // and d before e. Ascending is therefore not the descending list reversed. A player
        // without matches sorts as 0 %.
        QTest::newRow("胜率 ↑") << int(ranking::SortMode::WinrateAsc) << "d e b a c";
        QTest::newRow("分数 ↓") << int(ranking::SortMode::ScoreDesc) << "c b e a d";
        QTest::newRow("分数 ↑") << int(ranking::SortMode::ScoreAsc) << "d a e b c";
        QTest::newRow("胜场 ↓") << int(ranking::SortMode::WinsDesc) << "a c b d e";
        QTest::newRow("胜场 ↑") << int(ranking::SortMode::WinsAsc) << "d e b a c";
        // The total includes the short matches: e has 0 wins, 2 losses and 4 shorts, so 6, ahead
        // of a with 5.
        QTest::newRow("场次 ↓") << int(ranking::SortMode::TotalDesc) << "e a b c d";
        QTest::newRow("场次 ↑") << int(ranking::SortMode::TotalAsc) << "d b c a e";
        QTest::newRow("短局 ↓") << int(ranking::SortMode::InvalidDesc) << "e a b c d";
        QTest::newRow("短局 ↑") << int(ranking::SortMode::InvalidAsc) << "b c d a e";
        // The short rate is the share of shorts in that same total: 4 of 6 for e and 1 of 5 for a.
        // The other three have 0 and stay in input order.
        QTest::newRow("短局率 ↓") << int(ranking::SortMode::InvalidRateDesc) << "e a b c d";
        QTest::newRow("短局率 ↑") << int(ranking::SortMode::InvalidRateAsc) << "b c d a e";
        QTest::newRow("活动 近") << int(ranking::SortMode::LastMatchDesc) << "b c a d e";
        // A missing last match sorts as the oldest, so it comes first in this direction and last
        // in the other.
        QTest::newRow("活动 远") << int(ranking::SortMode::LastMatchAsc) << "d e a b c";
        QTest::newRow("名字 A→Z") << int(ranking::SortMode::NameAsc) << "a b c d e";
    }
    void sortOrders() {
        QFETCH(int, mode);
        QFETCH(QString, order);
        const QList<ranking::RankRow> rows{rankRow(1, "a", 5.0, 3, 1, 1, 1000), rankRow(2, "b", 6.0, 1, 3, 0, 3000),
                                           rankRow(3, "c", 7.0, 3, 1, 0, 3000),
                                           rankRow(4, "d", 4.0, 0, 0, 0, std::nullopt),
                                           rankRow(5, "e", 5.5, 0, 2, 4, std::nullopt)};
        const QList<ranking::RankRow> sorted = ranking::applySort(rows, ranking::SortMode(mode));
        QStringList names;
        for (const auto& r : sorted) names << r.player.name;
        QCOMPARE(names.join(u' '), order);
        // The row's name in the table is the label the chip must show, so a new mode needs its
        // exact label as the row name.
        QCOMPARE(ranking::sortLabel(ranking::SortMode(mode)), QString::fromUtf8(QTest::currentDataTag()));
        // The page's own list is never reordered.
        QCOMPARE(rows.first().player.name, QStringLiteral("a"));
    }

    void sortModesInChipOrder() {
        QCOMPARE(ranking::sortModes().size(), 15);
        QCOMPARE(ranking::sortModes().first(), ranking::SortMode::WinrateDesc);
        QCOMPARE(ranking::sortModes().last(), ranking::SortMode::NameAsc);
        // Character codes: upper case before lower case, no locale collation.
        const auto sorted = ranking::applySort({rankRow(1, "b", 4, 0, 0, 0, {}), rankRow(2, "B", 4, 0, 0, 0, {}),
                                                rankRow(3, "阿", 4, 0, 0, 0, {}), rankRow(4, "a", 4, 0, 0, 0, {})},
                                               ranking::SortMode::NameAsc);
        QStringList names;
        for (const auto& r : sorted) names << r.player.name;
        QCOMPARE(names, (QStringList{"B", "a", "b", "阿"}));
    }

    void joinAndSummary() {
        QList<ranking::RankRow> rows{rankRow(1, "a", 4, 0, 0, 0, {}), rankRow(2, "b", 4, 0, 0, 0, {}),
                                     rankRow(3, "c", 4, 0, 0, 0, {})};
        // Before any records are joined nobody has a match, and the average is "0%" instead of a
        // division by zero.
        QCOMPARE(ranking::summaryOf(rows).averageRate, QStringLiteral("0%"));
        // Records are matched to rows by player id and written into the given list. The second
        // record for id 1 replaces the first entirely, with nothing added up, and id 44 adds no
        // row because the list of players decides who is shown. Fractions are cut off: 2.9 wins
        // become 2.
        ranking::joinWinrates(rows, objectsOf(R"([{"id":1,"wins":9,"losses":9},
            {"id":1,"wins":3,"losses":1,"invalidMatches":1,"lastMatch":1700000000000.7},
            {"id":3,"wins":2.9,"losses":2},{"id":44,"wins":1}])"));
        QCOMPARE(rows[0].wins, 3);  // the later row of the same id
        QCOMPARE(rows[0].allTotal(), 5);
        // The rate leaves the short match out, 3 of 4, while the short rate is 1 of all 5.
        QCOMPARE(rows[0].winrate(), 75.0);
        QCOMPARE(rows[0].invalidRate(), 20.0);
        QCOMPARE(*rows[0].lastMatch, qint64(1700000000000));
        QCOMPARE(rows[1].allTotal(), 0);  // absent from the answer
        QVERIFY(!rows[1].lastMatch);
        QCOMPARE(rows[2].wins, 2);
        const ranking::Summary s = ranking::summaryOf(rows);
        QCOMPARE(s.players, 3);
        // Player b has no match, so b counts as a player but not as queried and does not pull the
        // average down.
        QCOMPARE(s.queried, 2);
        QCOMPARE(s.averageRate, QStringLiteral("63%"));  // (75 + 50) / 2, half away from zero

        // Numbers by the readers' one rule: what is no number fails the answer.
        for (const char* bad : {R"([{"id":"one","wins":1}])", R"([{"id":true}])", R"([{"id":1,"wins":"3场"}])",
                                R"([{"id":1,"lastMatch":true}])"}) {
            // The function changes the list it is given, so each bad answer gets its own copy and
            // the rows checked above stay as they are.
            QList<ranking::RankRow> copy = rows;
            QVERIFY_THROWS_EXCEPTION(ReplyFormatError, ranking::joinWinrates(copy, objectsOf(bad)));
        }
        // A row without an id is player 0.
        QList<ranking::RankRow> zero{rankRow(0, "z", 4, 0, 0, 0, {})};
        // An id of 0 is an ordinary key in this join. The level table treats it differently: there
        // a key of 0 matches nothing.
        ranking::joinWinrates(zero, objectsOf(R"([{"wins":2}])"));
        QCOMPARE(zero[0].wins, 2);
    }

    // Only empty or unreadable text falls back to the default, 50 matches or 8 minutes. A readable
    // "0" or "-4" is passed on as typed, so callers have to cope with counts below one. With the
    // switch off the minimum is 0 whatever the text says.
    void runParameters() {
        QCOMPARE(ranking::matchesPerPlayer(""), 50);
        QCOMPARE(ranking::matchesPerPlayer("abc"), 50);
        QCOMPARE(ranking::matchesPerPlayer("0"), 0);
        QCOMPARE(ranking::matchesPerPlayer("-4"), -4);
        QCOMPARE(ranking::minimumMinutes("", true), 8);
        QCOMPARE(ranking::minimumMinutes("12", true), 12);
        QCOMPARE(ranking::minimumMinutes("12", false), 0);
    }

    void datePresets() {
        using ranking::DatePreset;
        const QDateTime now = berlin(2025, 3, 31, 21, 5);
        const auto month = ranking::datePreset(DatePreset::Month, now);
        // The month starts at midnight although now is 21:05, while the end is now itself. The
        // overflow is the same as in the win-rate filters: 31 February 2025 is 3 March.
        QCOMPARE(*month.start, berlin(2025, 3, 3));
        QCOMPARE(*month.end, now);
        QCOMPARE(*ranking::datePreset(DatePreset::Month, berlin(2024, 3, 31)).start, berlin(2024, 3, 2));
        const auto week = ranking::datePreset(DatePreset::Week, now);
        // The week is a fixed length in milliseconds. Across the clock change its start is 24
        // March 20:05 on the wall clock, an hour earlier than the time of day now.
        QCOMPARE(now.toMSecsSinceEpoch() - week.start->toMSecsSinceEpoch(), qint64(7) * 86'400'000);
        QVERIFY(!ranking::datePreset(DatePreset::All, now).start);
        QCOMPARE(ranking::fmtDay(*month.start), QStringLiteral("2025-03-03"));

        // Which chips show as selected.
        const auto chips = [&](const ranking::DateRange& r, const QDateTime& at) {
            return QList<bool>{ranking::presetSelected(DatePreset::All, r, at),
                               ranking::presetSelected(DatePreset::Week, r, at),
                               ranking::presetSelected(DatePreset::Month, r, at)};
        };
        // The chips do not exclude each other: the range of the week preset selects the month chip
        // as well, but the month's range does not select the week. An empty range selects "all"
        // alone, and a range from 1 January without an end selects none.
        QCOMPARE(chips({}, now), (QList<bool>{true, false, false}));
        QCOMPARE(chips(week, now), (QList<bool>{false, true, true}));
        QCOMPARE(chips(month, now), (QList<bool>{false, false, true}));
        // A day later the week no longer ends today.
        QCOMPARE(chips(week, now.addDays(1)), (QList<bool>{false, false, true}));
        QCOMPARE(chips({berlin(2025, 1, 1), std::nullopt}, now), (QList<bool>{false, false, false}));
    }

    // The age is in milliseconds and the unit changes at one minute, one hour, one day and seven
    // days. Within a unit the count is rounded down, so 3,599,000 ms is 59 minutes and one
    // millisecond short of seven days is 6 days. From seven days on the date is shown.
    void lastMatchTexts_data() {
        QTest::addColumn<qint64>("ago");
        QTest::addColumn<QString>("text");
        // A time still to come was no "just now": it shows as the time it says.
        QTest::newRow("future") << qint64(-60'000) << "03-31 21:06";
        QTest::newRow("59 s") << qint64(59'000) << "刚刚";
        QTest::newRow("1 min") << qint64(60'000) << "1分钟前";
        QTest::newRow("59 min") << qint64(3'599'000) << "59分钟前";
        QTest::newRow("23 h") << qint64(23 * 3'600'000 + 3'599'000) << "23小时前";
        QTest::newRow("6 days") << qint64(7 * 86'400'000 - 1) << "6天前";
        // Seven days back crosses the change to summer time.
        QTest::newRow("7 days") << qint64(7 * 86'400'000) << "03-24 20:05";
    }
    void lastMatchTexts() {
        QFETCH(qint64, ago);
        QFETCH(QString, text);
        const QDateTime now = berlin(2025, 3, 31, 21, 5);
        // The age is subtracted from the instant, so a row's distance is real elapsed time and not
        // wall-clock time.
        QCOMPARE(ranking::fmtLastMatch(now.toMSecsSinceEpoch() - ago, now), text);
    }

    // ---- level table and dynamic scores

    void levelBadges_data() {
        QTest::addColumn<double>("score");
        QTest::addColumn<int>("level");
        QTest::addColumn<QColor>("from");
        QTest::addColumn<QColor>("to");
        // The gradient repeats every 20 levels, and the place in it is the level modulo 20,
        // divided by 20. The first colour runs from this blue towards this purple. At level 10,
        // half way, red lies between 0x21 and 0x9C at 94.5 and rounds to 0x5F.
        const QColor blue(0x2196F3), purple(0x9C27B0);
        QTest::newRow("0") << 0.0 << 0 << blue << purple;
        QTest::newRow("20.0 repeats 0") << 20.0 << 20 << blue << purple;
        QTest::newRow("40.5 repeats 0") << 40.5 << 40 << blue << purple;
        // t = 17/20 of the way.
        QTest::newRow("37.9") << 37.9 << 37 << QColor(0x8A, 0x38, 0xBA) << QColor(0xDD, 0x1F, 0x6F);
        // The score is limited to 99 before the colours are chosen, giving 19/20 of the way.
        // Without the limit 120 would be a multiple of 20 and show the plain blue and purple
        // again.
        QTest::newRow("120 is 99") << 120.0 << 99 << QColor(0x96, 0x2D, 0xB3) << QColor(0xE5, 0x1E, 0x67);
        QTest::newRow("negative is 0") << -3.0 << 0 << blue << purple;
        QTest::newRow("10") << 10.0 << 10 << QColor(0x5F, 0x5F, 0xD2) << QColor(0xC3, 0x23, 0x8A);
    }
    void levelBadges() {
        QFETCH(double, score);
        QFETCH(int, level);
        QFETCH(QColor, from);
        QFETCH(QColor, to);
        QCOMPARE(levels::levelOf(score), level);
        // The gradient takes the whole level, not the score, so 40.5 and 40.0 look the same.
        const auto [a, b] = levels::levelGradient(level);
        QCOMPARE(a, from);
        QCOMPARE(b, to);
    }

    void levelRates_data() {
        QTest::addColumn<int>("wins");
        QTest::addColumn<int>("losses");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");   // invalid: normal text colour
        QTest::addColumn<QColor>("border");  // invalid: the faint border
        // High rates are amber and low ones green. The limits are inclusive: exactly 60 is amber
        // and exactly 40 is green, and 50 gets neither.
        const QColor amber(0xFFD54F), green(0x81C784);
        QTest::newRow("2-0 at 100: amber text, no border") << 2 << 0 << 100.0 << "100.0%" << amber << QColor();
        // The same 100 % gives amber text with two games but a border only with three, so very few
        // games do not frame a tile.
        QTest::newRow("3-0 at 100: amber border") << 3 << 0 << 100.0 << "100.0%" << amber << amber;
        QTest::newRow("0-3 at 0: normal text, green border") << 0 << 3 << 0.0 << "0.0%" << QColor() << green;
        QTest::newRow("2-3 at 40: green") << 2 << 3 << 40.0 << "40.0%" << green << green;
        QTest::newRow("3-2 at 60: amber") << 3 << 2 << 60.0 << "60.0%" << amber << amber;
        QTest::newRow("1-1 at 50") << 1 << 1 << 50.0 << "50.0%" << QColor() << QColor();
        QTest::newRow("no games") << 0 << 0 << 0.0 << "—" << QColor() << QColor();
    }
    void levelRates() {
        QFETCH(int, wins);
        QFETCH(int, losses);
        QFETCH(double, rate);
        QFETCH(QString, text);
        QFETCH(QColor, color);
        QFETCH(QColor, border);
        // The rate is a field of its own, taken as given and not worked out from wins and losses.
        // The dash depends on the number of games: 0-3 reads "0.0%" but no games at all read "—",
        // though both rates are 0.
        levels::Row r;
        r.wins = wins;
        r.losses = losses;
        r.winrate = rate;
        QCOMPARE(levels::rateText(r), text);
        // An empty result stands for the default look. It becomes an invalid colour here, the same
        // as the blank entries in the table.
        QCOMPARE(levels::rateColor(r).value_or(QColor()), color);
        QCOMPARE(levels::borderColor(r).value_or(QColor()), border);
    }

    void levelRows() {
        // Rows are ordered by score from the highest, and the two at 5.5 keep the reply's order. A
        // profile id, in either spelling, goes before the id, so the second record is 22 and not
        // 2. Fractions of an id are cut (33.9 is 33), a missing name becomes "?" and a missing id
        // 0.
        QList<levels::Row> rows = levels::rowsOf(objectsOf(R"([{"id":1,"name":"xAbc","score":"5.5"},
            {"profile_id":"22","id":2,"score":7,"fx":{"color":"gold"}},{"profileId":33.9,"name":"ab","score":5.5},
            {"name":"none"}])"));
        QStringList names;
        for (const auto& r : rows) names << r.name + u'#' + QString::number(r.profileId);
        QCOMPARE(names, (QStringList{"?#22", "xAbc#1", "ab#33", "none#0"}));
        QVERIFY(rows[0].fx);
        // Winrate records are first indexed by key and then joined to the rows, so the order of
        // the two replies does not matter. Where a key occurs twice the later record stands.
        // Records with no usable key are left out of the index; otherwise they could attach to the
        // row whose own id is 0.
        levels::applyWinrates(rows,
                              levels::indexByKey(objectsOf(R"([{"profileId":"22","wins":"3","losses":1,"winrate":"75"},
            {"id":1,"wins":1,"winrate":50.5},{"id":1,"wins":2,"losses":2,"winrate":50},{"profileId":0,"id":33,"wins":9},
            {"name":"keyless","wins":9}])")));
        QCOMPARE(rows[0].wins, 3);
        QCOMPARE(rows[0].winrate, 75.0);
        QCOMPARE(rows[1].wins, 2);  // the later row of key 1
        QCOMPARE(rows[2].wins, 0);  // key 0 is no key, so that row never reaches 33
        // The row without an id finds no record, so it has no games and shows the dash.
        QCOMPARE(levels::rateText(rows[3]), QStringLiteral("—"));

        // The search text is trimmed and compared without case, and it may occur anywhere in the
        // name. A blank text means no search and returns all four rows.
        QCOMPARE(levels::searched(rows, " AB ").size(), 2);  // xAbc and ab
        QCOMPARE(levels::searched(rows, "  ").size(), 4);
        // Slashes at the end of the base address are removed, so the path does not start with a
        // double slash, and an empty community name becomes "default".
        QCOMPARE(levels::webLevelsUrl("http://h:8080//", ""), QStringLiteral("http://h:8080/c/default/levels.html"));
        QCOMPARE(levels::webLevelsUrl("http://h", "skarn-cn"), QStringLiteral("http://h/c/skarn-cn/levels.html"));
        // The community name has to stay one path segment. Left unencoded, its slash would add a
        // segment and its question mark would start a query.
        QCOMPARE(levels::webLevelsUrl("http://h", "a/b?c"), QStringLiteral("http://h/c/a%2Fb%3Fc/levels.html"));
    }

    void dynamicTiles() {
        // The rate here is a fraction from 0 to 1, unlike the percentages elsewhere in these
        // tests: 0.625 reads "63%". The change is shown with its sign and two decimals.
        DynamicScoreResult r;
        r.base = 5;
        r.delta = 0.42;
        r.winrate = 0.625;
        r.games = 8;
        QCOMPARE(dynscore::baseText(r), QStringLiteral("固定 5.00（+0.42）"));
        QCOMPARE(dynscore::recordText(r), QStringLiteral("63%·8场"));
        r.delta = -0.316;
        QCOMPARE(dynscore::baseText(r), QStringLiteral("固定 5.00（-0.32）"));
        // A change of exactly 0 drops the bracket. Whether there is a record is decided by the
        // presence of the rate: games still holds 8 here and the text nevertheless says there were
        // none.
        r.delta = 0;
        r.winrate.reset();
        QCOMPARE(dynscore::baseText(r), QStringLiteral("固定 5.00"));
        QCOMPARE(dynscore::recordText(r), QStringLiteral("无对局"));
        QCOMPARE(
            (QStringList{dynscore::rankText(1), dynscore::rankText(2), dynscore::rankText(3), dynscore::rankText(4)}),
            (QStringList{"🥇", "🥈", "🥉", "#4"}));

        // Looked up by profile id, else by community id; sorted by the dynamic score.
        Player a;
        // Player a has the community id 1 and the profile id 101, and the record carries only 101,
        // so the lookup must use the profile id. Player b has no profile id and is found by the
        // community id 2.
        a.id = 1;
        a.profileId = 101;
        a.name = "a";
        a.score = 5;
        Player b;
        b.id = 2;
        b.name = "b";
        b.score = 5;
        Player c;
        c.id = 3;
        c.name = "c";
        c.score = 6;
        const auto rows = dynscore::rowsOf(
            {a, b, c},
            levels::indexByKey(objectsOf(R"([{"profileId":101,"wins":1,"losses":9},{"id":2,"wins":9,"losses":1}])")));
        QStringList names;
        for (const auto& row : rows) names << row.name;
        // a and b share the fixed score 5, so their records alone separate them: 9-1 lifts b and
        // 1-9 lowers a. c has no record, keeps 6 and is still ahead of b.
        QCOMPARE(names, (QStringList{"c", "b", "a"}));
        QVERIFY(rows[1].result.delta > 0 && rows[2].result.delta < 0);
        QCOMPARE(rows[0].result.games, 0);
    }

    // ---- activity and durations

    void activityTexts_data() {
        // All rows are measured against 31 March 2025 21:00 in Berlin, which is 19:00 UTC. The age
        // is rounded down, so 30 hours are 1 day, and 40 minutes fall into the "just finished"
        // text. A time still to come is shown as a date.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("30 hours") << "2025-03-30T15:00:00+02:00"
                                  << "1天前";
        QTest::newRow("5 hours") << "2025-03-31T16:00:00+02:00"
                                 << "5小时前";
        QTest::newRow("40 minutes") << "2025-03-31T20:20:00+02:00"
                                    << "刚打完";
        QTest::newRow("future") << "2025-04-02T21:00:00+02:00"
                                << "04-02 21:00";
        // The offset in the text counts: 14:00 UTC is 16:00 in Berlin, so this is 5 hours ago like
        // the row with +02:00.
        QTest::newRow("UTC") << "2025-03-31T14:00:00Z"
                             << "5小时前";
        // Text without an offset has to be read in the zone of the given now. Read in the zone of
        // the machine, the result would change from one computer to another.
        QTest::newRow("local, blank between") << "2025-03-31 16:00:00"
                                              << "5小时前";
        QTest::newRow("not a time") << "昨天"
                                    << "昨天";
    }
    void activityTexts() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(activity::fmtLast(text, berlin(2025, 3, 31, 21)), shown);
    }

    void durationRows() {
        const QColor primary(0x667EEA);
        // The limit of 45 minutes is inclusive and applies to the exact value, so 44.6 is not
        // rounded up into it.
        QCOMPARE(durations::rowColor(44.6, false, primary), primary);
        QCOMPARE(durations::rowColor(45, false, primary), QColor(0xF44336));
        // The flag goes before the length: 50 minutes would be red, but with the flag set the row
        // is orange.
        QCOMPARE(durations::rowColor(50, true, primary), QColor(0xFF9800));
        // The bar is full at 60 minutes and limited to the range 0 to 1, so 75 minutes cannot run
        // past its end and a negative length cannot draw backwards.
        QCOMPARE(durations::barFraction(30), 0.5);
        QCOMPARE(durations::barFraction(75), 1.0);
        QCOMPARE(durations::barFraction(-5), 0.0);
        // With false the order is by start, latest first, and b without a start comes last. With
        // true it is by length, longest first; "55.5" must be read as a number there to come
        // before 30.
        const QList<QJsonObject> points = objectsOf(R"([{"roomName":"a","minutes":10,"started":300},
            {"roomName":"b","minutes":"55.5"},{"roomName":"c","minutes":30,"started":900}])");
        QStringList rooms;
        for (const auto& p : durations::sorted(points, false)) rooms << p.value("roomName").toString();
        QCOMPARE(rooms, (QStringList{"c", "a", "b"}));
        rooms.clear();
        for (const auto& p : durations::sorted(points, true)) rooms << p.value("roomName").toString();
        QCOMPARE(rooms, (QStringList{"b", "c", "a"}));
        // The first argument is in milliseconds and the second lends only its zone. Month and day
        // are not padded, hours and minutes are.
        QCOMPARE(durations::fmtDate(berlin(2025, 3, 7, 9, 5).toMSecsSinceEpoch(), berlin(2025, 1, 1)),
                 QStringLiteral("3/7 09:05"));
    }

    // ---- official ladder

    void ladderSplit() {
        const auto player = [](qint64 id, bool official, std::optional<qint64> top) {
            LeaderboardPlayer p;
            p.id = id;
            p.name = QString::number(id);
            p.hasOfficialData = official;
            p.topRating = top;
            return p;
        };
        // To be ranked, a player needs both official data and a top rating above 0. Player 2 has
        // 1900 but no official data, 3 has a rating of 0 and 5 has none. The ranked are ordered by
        // rating from the highest; the others keep the order of the input.
        const ladder::Split s = ladder::split({player(1, true, 1201), player(2, false, 1900), player(3, true, 0),
                                               player(4, true, 1500), player(5, true, std::nullopt)});
        QStringList ranked, unmatched;
        for (const auto& p : s.ranked) ranked << p.name;
        for (const auto& p : s.unmatched) unmatched << p.name;
        QCOMPARE(ranked, (QStringList{"4", "1"}));
        QCOMPARE(unmatched, (QStringList{"2", "3", "5"}));
        // Players counts both groups, but the average covers only the ranked: 1500 and 1201 make
        // 1350.5, and the half is dropped.
        const ladder::Summary sum = ladder::summaryOf(s);
        QCOMPARE((QStringList{sum.players, sum.top, sum.average, sum.matched}),
                 (QStringList{"5", "1500", "1350", "2/5"}));
        // With nobody ranked the top and the average are "0" and no division by the empty group
        // takes place.
        const ladder::Summary none = ladder::summaryOf(ladder::split({player(1, false, 1), player(2, true, 0)}));
        QCOMPARE((QStringList{none.players, none.top, none.average, none.matched}),
                 (QStringList{"2", "0", "0", "0/2"}));

        // The key is the profile id where there is one and the player's own id otherwise. For the
        // top rating the detail reply goes before the value in the list, and a dash appears when
        // neither has one.
        LeaderboardPlayer noProfile = player(9, true, 1400);
        QCOMPARE(ladder::officialKey(noProfile), 9);
        noProfile.profileId = 2000109;
        QCOMPARE(ladder::officialKey(noProfile), 2000109);
        QCOMPARE(ladder::topText({}, noProfile), QStringLiteral("1400"));
        QCOMPARE(ladder::topText(QJsonObject{{"topRating", 1620}}, noProfile), QStringLiteral("1620"));
        QCOMPARE(ladder::topText({}, player(1, false, std::nullopt)), QStringLiteral("-"));
    }

    void ladderDetail() {
        const QJsonObject official = QJsonDocument::fromJson(R"({"ratings":{
            "rm_1v1":{"rating":1510,"wins":40,"losses":35},"rm_team":{"wins":"12"},"broken":7}})")
                                         .object();
        // No key order is passed, so the lines follow QJsonObject, which keeps its keys sorted:
        // broken, rm_1v1, rm_team. An entry that is not an object still gets a line, with a dash
        // and zeros.
        const QList<ladder::LadderLine> lines = ladder::ladderLines(official);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].ladder, QStringLiteral("broken"));
        QCOMPARE(lines[0].text, QStringLiteral("ELO -  ·  0胜 0负"));
        QCOMPARE(lines[1].text, QStringLiteral("ELO 1510  ·  40胜 35负"));
        QCOMPARE(lines[2].text, QStringLiteral("ELO -  ·  12胜 0负"));  // as the server sent it
        const ladder::Totals t = ladder::totalsOf(official);
        // The text "12" is added as a number, 40 + 12, and the malformed entry adds nothing.
        QCOMPARE(t.wins, 52);
        QCOMPARE(t.losses, 35);
        QVERIFY(ladder::ladderLines({}).isEmpty());
    }

    // ---- player analytics

    void analyticsTexts() {
        // One decimal at most, and a whole number has none. 12.25 lies exactly between two
        // decimals and goes up to 12.3. A missing value or unreadable text shows a dash, while
        // rateOf() below returns a plain 0 for something that is no number.
        QCOMPARE(analytics::pct(QJsonValue(50.0)), QStringLiteral("50%"));
        QCOMPARE(analytics::pct(QJsonValue(66.7)), QStringLiteral("66.7%"));
        QCOMPARE(analytics::pct(QJsonValue("12.25")), QStringLiteral("12.3%"));
        QCOMPARE(analytics::pct(QJsonValue(QJsonValue::Undefined)), QStringLiteral("-"));
        QCOMPARE(analytics::pct(QJsonValue("abc")), QStringLiteral("-"));
        QCOMPARE(analytics::rateOf(QJsonObject{{"r", "59.9"}}, "r"), 59.9);
        QCOMPARE(analytics::rateOf(QJsonObject{{"r", true}}, "r"), 0.0);

        // The page counts fit pages of 20, rounded up, plus one more: 50 matches need 3 pages and
        // 4 are planned, 100 need 5 and 6 are planned. "all" is limited to 25 pages and its keep
        // of -1 is no count to cut to. An unknown range is treated as 100.
        const QList<std::tuple<QString, qint64, qsizetype>> plans{
            {"50", 4, 50}, {"100", 6, 100}, {"200", 11, 200}, {"all", 25, -1}, {"x", 6, 100}};
        for (const auto& [range, pages, keep] : plans) {
            QCOMPARE(analytics::rangePlan(range).pages, pages);
            QCOMPARE(analytics::rangePlan(range).keep, keep);
        }

        const auto h = analytics::headToHeadOf(QJsonObject{{"games", 4}, {"wins1", 3}, {"wins2", 1}});
        QVERIFY(h);
        QCOMPARE((QStringList{h->mine, h->theirs, h->games, h->rate}), (QStringList{"3", "1", "4", "75"}));
        // Where both spellings are present, player1_wins goes before wins1, so the 9 is ignored.
        // Two of three games are 66.7 and show as 67.
        const auto named = analytics::headToHeadOf(
            QJsonObject{{"player1_wins", 2}, {"wins1", 9}, {"total_games", 3}, {"player2_wins", 1}});
        QCOMPARE((QStringList{named->mine, named->theirs, named->games, named->rate}),
                 (QStringList{"2", "1", "3", "67"}));
        const auto textGames = analytics::headToHeadOf(QJsonObject{{"games", "4"}, {"wins1", 3}});
        QCOMPARE(textGames->rate, QStringLiteral("75"));
        // An empty reply gives no result at all, which differs from a result of 0 games.
        QVERIFY(!analytics::headToHeadOf({}));
    }

    // ---- numbers of a reply at the ends of their range

    // Counts, sums, products and differences of reply numbers held at the ends of qint64. Under
    // the sanitizers an overflow here aborts the run; in a release build it showed negative
    // totals and rates.
    void extremeReplyNumbers() {
        constexpr qint64 kMax = std::numeric_limits<qint64>::max();
        const QString max = QString::number(kMax);
        // Each number fits into qint64 by itself, since the maximum is about 9.22e18; only adding
        // or multiplying them goes beyond it. The record carries both kinds of id, so the ranking,
        // the level table and the dynamic scores all find it.
        const char* huge = R"([{"id":1,"profileId":1,"wins":9100000000000000000,"losses":9100000000000000000,
            "invalidMatches":9100000000000000000,"lastMatch":-9100000000000000000}])";
        const QDateTime now = berlin(2025, 3, 7, 12);
        const auto fromHuge = [&] {
            QList<ranking::RankRow> rows{rankRow(1, "a", 4, 0, 0, 0, {})};
            ranking::joinWinrates(rows, objectsOf(huge));
            return rows;
        };
        const auto level = [&] {
            QList<levels::Row> rows = levels::rowsOf(objectsOf(R"([{"id":1,"score":5}])"));
            levels::applyWinrates(rows, levels::indexByKey(objectsOf(huge)));
            return rows.first();
        };
        const QJsonObject twoLadders = QJsonDocument::fromJson(R"({"ratings":{
            "a":{"wins":9100000000000000000,"losses":9100000000000000000},
            "b":{"wins":9100000000000000000,"losses":9100000000000000000}}})")
                                           .object();
        const auto ladderPlayer = [](qint64 id, qint64 top) {
            LeaderboardPlayer p;
            p.id = id;
            p.hasOfficialData = true;
            p.topRating = top;
            return p;
        };
        const auto gameAt = [](qint64 started, qint64 finished) {
            MatchHistoryItem m = game("w", 0);
            m.started = started;
            m.finished = finished;
            return m;
        };

        // Each case turns its result into text, so counts, rates and dates fit one table. The
        // lambdas refer to the locals above and run in the loop below, within the same call.
        const QList<std::tuple<const char*, std::function<QString()>, QString>> cases{
            {"ranking total", [&] { return QString::number(fromHuge()[0].allTotal()); }, max},
            {"ranking rate", [&] { return QString::number(fromHuge()[0].winrate()); }, "50"},
            {"ranking summary", [&] { return ranking::summaryOf(fromHuge()).averageRate; }, "50%"},
            {"ranking last match", [&] { return ranking::fmtLastMatch(-9100000000000000000, now).left(1); }, "0"},
            {"level games", [&] { return QString::number(level().games()); }, max},
            {"ladder totals",
             [&] {
                 // The wins and the losses of the two ladders both add up past the end and are
                 // held at the maximum, and so is their sum. The rate must not be wins divided by
                 // that held sum, which would give 100 instead of 50.
                 const ladder::Totals t = ladder::totalsOf(twoLadders);
                 return QStringList{QString::number(t.wins), QString::number(t.games()), QString::number(t.rate())}
                     .join(u'/');
             },
             max + u'/' + max + QStringLiteral("/50")},
            // The mean of the ratings, not of a sum held at the end of the range.
            {"ladder average",
             [&] {
                 // Halving a sum held at the maximum would give about 4.61e18, roughly half of the
                 // right answer.
                 return ladder::summaryOf(ladder::split({ladderPlayer(1, 9100000000000000000),
                                                         ladderPlayer(2, 9100000000000000000)}))
                     .average;
             },
             QStringLiteral("9100000000000000000")},
            {"dynamic score games",
             [&] {
                 Player p;
                 p.id = 1;
                 p.score = 5;
                 return QString::number(dynscore::rowsOf({p}, levels::indexByKey(objectsOf(huge)))[0].result.games);
             },
             max},
            {"range of pages", [] { return QString::number(analytics::rangePlan(QString::number(kMax)).pages); },
             QString::number(kMax / 20 + 1)},
            {"minimum length times 60",
             [&] {
                 const QList<MatchHistoryItem> fetched{game("w", 1000, 720, "12:00")};
                 Filters f;
                 // The minimum in minutes has to become seconds to be compared. Held at the end of
                 // the range it is longer than any match, so the one of 720 seconds is dropped.
                 f.minMinutesText = QStringLiteral("9000000000000000000");
                 return QString::number(allFiltered(fetched, f, now).size());
             },
             "0"},
            {"finished minus started",
             [&] {
                 // The length would be 1.8e19 seconds. Held at the maximum it still passes the
                 // default minimum of 5 minutes, whereas a wrapped value would be negative and
                 // lose the match.
                 const QList<MatchHistoryItem> fetched{gameAt(-9000000000000000000, 9000000000000000000)};
                 return QString::number(allFiltered(fetched, Filters{}, now).size());
             },
             "1"},
            {"start seconds times 1000",
             [&] {
                 // The start does not fit into qint64 as milliseconds. The length must therefore
                 // come from the seconds, 200 - 115 = 85, which reads "1分25秒"; two times held at
                 // the same end would differ by 0.
                 const MatchCard c = matchCardOf(gameAt(179735234210000115, 179735234210000200), kMe);
                 return QString::number(c.info.contains(QStringLiteral("1分25秒")));
             },
             "1"},
            {"day of a huge start",
             [&] {
                 // The match needs a name because seriesOf() takes pointers. A start too large for
                 // a calendar date must still give one day, so that the match is not lost from the
                 // chart.
                 const MatchHistoryItem m = gameAt(kMax, kMax);
                 return QString::number(seriesOf({&m}, kMe, now).perDay.size());
             },
             "1"},
        };
        for (const auto& [name, compute, expected] : cases) {
            const QString got = compute();
            // The message names the case, since all of them share one source line. The first
            // mismatch ends the test, so later cases are not reported in that run.
            QVERIFY2(got == expected, qPrintable(QStringLiteral("%1: %2, not %3").arg(name, got, expected)));
        }
    }

    // ---- every reader takes a number by the same rule

    // One row per reader and fault: numeric text is its number (an id of "4000301" blanked a
    // whole list), the reply's order is kept, a number beyond its range is held rather than
    // refused, text that spells no finite number is none, and counts, rates, means and times
    // stay possible.
    void readersTakeNumbersAlike() {
        constexpr qint64 kMax = std::numeric_limits<qint64>::max();
        const QDateTime now = berlin(2025, 3, 31, 21, 5);
        // The list holds one player with id 7, so an answer takes effect only if its id is read as
        // 7. What a reader throws passes through to the loop at the end.
        const auto rankingOf = [](const char* answer) {
            QList<ranking::RankRow> rows{rankRow(7, "a", 4, 0, 0, 0, {})};
            ranking::joinWinrates(rows, objectsOf(answer));
            return rows.first();
        };
        // The match is wrapped in brackets to form a list, and 123 is the player whose analytics
        // are computed. The joined bytes are a temporary, but they live until the call has
        // returned.
        const auto analyticsOf = [](const char* match) {
            return computeAnalytics(objectsOf(('[' + QByteArray(match) + ']').constData()), 123);
        };
        // A statistic that is missing reads as 0 here, so the expected values in the cases are
        // chosen to differ from 0.
        const auto statOf = [](const QJsonObject& result, const char* key) {
            return QString::number(result.value("stats").toObject().value(key).toInteger());
        };
        // Kept as bytes because a QJsonObject sorts its keys: once parsed, the order would be
        // rm_1v1, rm_team, unranked. The order of the reply can only be read from the text itself.
        const QByteArray ladderReply = R"({"ratings":{"unranked":{"rating":1200},"rm_1v1":{"rating":1510},
            "rm_team":{"rating":1400}}})";
        const QList<std::tuple<const char*, std::function<QString()>, QString>> cases{
            // numeric text
            {"ranking id as text", [&] { return QString::number(rankingOf(R"([{"id":"7","wins":"3"}])").wins); }, "3"},
            {"analytics team number as text",
             [&] {
                 // The team number is text for one team and a number for the other. Player 5 has
                 // to come out as my teammate and player 6 as the opponent.
                 const QJsonObject r = analyticsOf(R"({"teams":[{"teamId":"1","players":[{"profileId":123,"won":true},
                    {"profileId":5}]},{"teamId":2,"players":[{"profileId":6}]}]})");
                 return QString::number(r.value("bestTeammates").toArray().size()) + u'/' +
                        QString::number(r.value("opponents").toArray().size());
             },
             "1/1"},
            {"analytics rating as text",
             [&] { return statOf(analyticsOf(R"({"teams":[{"players":[{"profileId":123,"rating":"1500"}]}]})"),
                                 "max_rating"); },
             "1500"},
            {"head-to-head counts as text",
             [] { return analytics::headToHeadOf(QJsonObject{{"games", "4"}, {"wins1", "3"}})->rate; }, "75"},
            // the reply's order
            {"ladder lines in the reply's order",
             [&] {
                 QStringList names;
                 for (const auto& l : ladder::ladderLines(QJsonDocument::fromJson(ladderReply).object(),
                                                          J::keyOrder(ladderReply, {"ratings"})))
                     names << l.ladder;
                 return names.join(u',');
             },
             "unranked,rm_1v1,rm_team"},
            // beyond the range
            {"analytics rating of 1e300",
             [&] { return statOf(analyticsOf(R"({"teams":[{"players":[{"profileId":123,"rating":1e300}]}]})"),
                                 "max_rating"); },
             QString::number(kMax)},
            {"ranking count of 9.3e18",
             [&] { return QString::number(rankingOf(R"([{"id":7,"wins":9.3e18,"losses":1}])").wins); },
             QString::number(kMax)},
            // no finite number
            {"dynamic score of a nan score",
             [] {
                 // The text "NaN" counts as no score, so the fixed score is the default 4.00. The
                 // 3-1 record still adds its 0.17; a value let through as not-a-number would spoil
                 // both.
                 const auto scores = dynamicScoresFromRows(objectsOf(R"([{"id":5,"score":"NaN","wins":3,"losses":1}])"));
                 return dynscore::baseText(scores.value(5));
             },
             QStringLiteral("固定 4.00（+0.17）")},
            {"player score of inf text",
             [] { return QString::number(Player::fromJson(QJsonObject{{"id", 1}, {"score", "inf"}}).score); }, "4"},
            // possible counts, rates, means and times
            {"ranking rate of negative wins",
             [&] { return QString::number(rankingOf(R"([{"id":7,"wins":-5,"losses":10}])").winrate()); }, "0"},
            {"ladder totals of negative wins",
             [] {
                 // The negative wins are held at 0 before anything is added. Otherwise -5 and 10
                 // would make 5 games and a rate of -100.
                 const ladder::Totals t = ladder::totalsOf(
                     QJsonDocument::fromJson(R"({"ratings":{"a":{"wins":-5,"losses":10}}})").object());
                 return QString::number(t.wins) + u'/' + QString::number(t.rate());
             },
             "0/0"},
            {"level rate above 100",
             [] {
                 QList<levels::Row> rows = levels::rowsOf(objectsOf(R"([{"id":1,"score":5}])"));
                 // Wins and rate are limited separately: -2 becomes 0 and 250 becomes 100. The
                 // result "0/100.0%" shows that the rate is the one sent, not one worked out again
                 // from the wins.
                 levels::applyWinrates(rows,
                                       levels::indexByKey(objectsOf(R"([{"id":1,"wins":-2,"losses":3,"winrate":250}])")));
                 return QString::number(rows[0].wins) + u'/' + levels::rateText(rows[0]);
             },
             "0/100.0%"},
            {"head-to-head with more wins than games",
             [] { return analytics::headToHeadOf(QJsonObject{{"games", 3}, {"wins1", 5}})->rate; }, "100"},
            {"analytics rate above 100", [] { return analytics::pct(QJsonValue(250)); }, "100%"},
            {"civilization mean of two ratings at the top",
             [&] {
                 const QJsonObject r = computeAnalytics(
                     objectsOf(R"([{"teams":[{"players":[{"profileId":123,"rating":9100000000000000000,"civName":"a"}]}]},
                                  {"teams":[{"players":[{"profileId":123,"rating":9100000000000000000,"civName":"a"}]}]}])"),
                     123);
                 return QString::number(r.value("topCivs").toArray().first().toObject().value("avg_rating").toInteger());
             },
             "9100000000000000000"},
            {"last match in the future", [&] { return ranking::fmtLastMatch(now.addSecs(600).toMSecsSinceEpoch(), now); },
             "03-31 21:15"},
            {"activity in the future", [&] { return activity::fmtLast("2025-03-31T21:30:00+02:00", now); },
             "03-31 21:30"},
        };
        for (const auto& [name, compute, expected] : cases) {
            QString got;
            try {
                // An exception becomes the text of the result, so a reader that refuses a value
                // fails as its own named case instead of ending the test without a name.
                got = compute();
            } catch (const std::exception& e) {
                got = QStringLiteral("threw ") + QString::fromUtf8(e.what());
            }
            QVERIFY2(got == expected, qPrintable(QStringLiteral("%1: %2, not %3").arg(name, got, expected)));
        }
    }

    // ---- replies read without the catalogue

    void openingReplies() {
        // Only arrays and objects pass through this helper; anything else would turn into an empty
        // object. The text reply further down is therefore built directly as a QJsonValue.
        const auto json = [](const char* text) {
            const QJsonDocument d = QJsonDocument::fromJson(text);
            return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
        };
        // The object is accepted both bare and inside a success envelope, and the caller sees the
        // same content either way.
        QCOMPARE(openStatsObject(json(R"({"players":[],"windowDays":7})"), "a").value("windowDays").toInt(), 7);
        QCOMPARE(openStatsObject(json(R"({"success":true,"data":{"windowDays":7}})"), "a").value("windowDays").toInt(),
                 7);
        try {
            // The refusal must surface as an exception that carries the readable message and not
            // the short code "unauthorized". Without the QFAIL, a call that returned normally
            // would pass unnoticed.
            openStatsObject(json(R"({"success":false,"error":"unauthorized","message":"请先登录"})"), "a");
            QFAIL("a refusal passed for data");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), QStringLiteral("请先登录"));
        }
        // An error field is enough to count as a refusal, even with no success flag. A reply of
        // the wrong shape raises the other exception type, so the two situations can be told
        // apart.
        QVERIFY_THROWS_EXCEPTION(ApiException, openStatsObject(json(R"({"error":"forbidden"})"), "a"));
        QVERIFY_THROWS_EXCEPTION(ReplyFormatError, openStatsObject(json(R"([1,2])"), "a"));
        QVERIFY_THROWS_EXCEPTION(ReplyFormatError, openStatsObject(QJsonValue(QStringLiteral("<html>")), "a"));

        // Entries that are not objects are skipped and the rest of the list is kept, so one stray
        // value does not cost the whole page.
        QCOMPARE(openStatsList(json(R"([{"id":1},2])"), "p").size(), 1);
        QCOMPARE(openStatsList(json(R"({"success":true,"data":[{"id":1},{"id":2}]})"), "p").size(), 2);
        // The envelope works without a success flag too. An object that has no data at all means
        // an empty list, but data of the wrong type is a format error.
        QCOMPARE(openStatsList(json(R"({"data":[{"id":1}]})"), "p").size(), 1);
        QVERIFY(openStatsList(json(R"({"total":0})"), "p").isEmpty());
        QVERIFY_THROWS_EXCEPTION(ApiException, openStatsList(json(R"({"success":false,"message":"无权限"})"), "p"));
        QVERIFY_THROWS_EXCEPTION(ReplyFormatError, openStatsList(json(R"({"data":"x"})"), "p"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed; QColor is used only as a value.
// The moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestStatsLogic)
#include "tst_stats_logic.moc"
