// The pure rules behind the replay, tournament and score pages: the analysis readers (APM series,
// radar geometry), the suggested score at its rounding edges, the tournament search and results,
// and a fixed-seed fuzzing loop over the analysis readers and the minimap decoder.

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>
#include <cmath>

#include "helpers/minimap_data.h"
#include "helpers/replay_analysis.h"
#include "helpers/score_submit_rules.h"
#include "helpers/tournament_rules.h"
#include "json_mutate.h"

namespace {

// Text that does not parse gives an empty object, so the readers then see an analysis without
// keys.
QJsonObject rulesObj(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

StandingTeam rulesTeam(qint64 no, QStringList names) {
    StandingTeam t;
    t.teamNo = no;
    for (const QString& n : names) t.members.append({n, 5.0});
    return t;
}

// Teams a and b are the sides A and B, with the indexes 0 and 1. The number with each game is the
// index of its winning side, not a team number; other values, such as -1 or 7, stand for no
// winner.
TGroup rulesPairing(qint64 a, qint64 b, const QString& status, QList<std::pair<QString, qint64>> games) {
    TGroup g;
    g.status = status;
    g.members = {{0, QStringLiteral("a"), a}, {1, QStringLiteral("b"), b}};
    for (const auto& [s, w] : games) g.games.append({s, w});
    return g;
}

// Everything the analysis view and the minimap read of one analysis.
void rulesReadAll(const QJsonObject& a) {
    // Results that are cast to void are dropped, since for them it is enough that the reader
    // returns. The checks cover what drawing depends on. A failed check returns from this helper
    // only, so the caller has to ask whether the test has failed.
    const MinimapData d = MinimapData::decode(a);
    if (d.hasMap) {
        QVERIFY(d.terrain.size() == static_cast<std::size_t>(d.mapWidth * d.mapHeight));
        const QImage image = minimapTerrainImage(d);
        QCOMPARE(image.width(), static_cast<int>(d.mapWidth));
    }
    (void)d.visibleCount(d.length / 2);
    (void)replay::gameInfoChips(a);
    (void)replay::resignationLines(a);
    (void)replay::ageRows(a);
    (void)replay::chatLines(a);
    // Missing stats, or stats that are not an object, become an empty object, so the players are
    // still read.
    const QJsonObject allStats = replay::objectAt(a, QStringLiteral("playerStats")).value_or(QJsonObject());
    for (const QJsonObject& p : replayHumanPlayers(a)) {
        const QJsonObject s = replayStatsFor(p, allStats);
        (void)replay::playerColor(p);
        (void)replay::playerName(p);
        (void)replay::won(s);
        (void)replay::statChips(s);
        (void)replay::ageLine(s);
        // The chart's top and its grid step must be at least 1, even when the values are all 0 or
        // damaged.
        if (const auto apm = replay::apmSeries(s)) QVERIFY(apm->yMax >= 1 && apm->interval >= 1);
        for (const ReplayAction& act : replay::topActions(s)) {
            // With a maximum of 1, nearly any count is larger than the maximum, so this checks
            // that the fraction is cut at 1 as well as raised to 0.02.
            const double f = replay::actionFraction(act.count, 1);
            QVERIFY(f >= 0.02 && f <= 1);
        }
        (void)replay::timeline(s, QStringLiteral("researchTimeline"), QStringLiteral("techName"));
        (void)replay::timeline(s, QStringLiteral("buildTimeline"), QStringLiteral("buildingName"));
        (void)replay::marketLines(s);
        if (const auto radar = replay::objectAt(s, QStringLiteral("radarData")))
            for (double r : replay::radarValues(*radar)) QVERIFY(r >= 0 && r <= 100);
    }
}

}  // namespace

// Calls the rule functions directly with small literals and compares the exact texts and numbers
// they give, so no screen or server is involved. The analysis readers are tested twice: by example
// for their values, and at the end by feeding mutated JSON through rulesReadAll(), which checks
// only the ranges and sizes that must hold for any input. The suggested score is likewise checked
// against a second calculation in whole numbers and then as text. The tests share no state.
class TestReplayRules : public QObject {
    Q_OBJECT

private slots:
    void apmSeries() {
        // A single point makes no line, so there is no series; nor is there one when the value is
        // a list instead of an object.
        QVERIFY(!replay::apmSeries(rulesObj(R"({"apmBy5Min":{"0":100}})")));
        QVERIFY(!replay::apmSeries(rulesObj(R"({"apmBy5Min":[1,2,3]})")));
        // Keys sort as numbers, not as text; values may be numeric text; a bad key counts as 0.
        const auto s = replay::apmSeries(rulesObj(R"({"apmBy5Min":{"10":"150","5":300,"0":100}})"));
        QVERIFY(s);
        // The counts are for five minutes and the points are per minute: 100 / 5 = 20, 300 / 5 =
        // 60 and 150 / 5 = 30. Sorted as text, "10" would come before "5".
        QCOMPARE(s->points, (QList<QPointF>{{0, 20}, {5, 60}, {10, 30}}));
        // The top leaves 15 percent of room above the highest point, here 60.
        QCOMPARE(s->yMax, 60 * 1.15);
        QCOMPARE(s->interval, 20.0);
        const auto low = replay::apmSeries(rulesObj(R"({"apmBy5Min":{"x":1,"5":"zz"}})"));
        QVERIFY(low);
        // "x" becomes minute 0 with 1 / 5 = 0.2, and "zz" counts as 0. The top would be 0.23 but
        // is raised to 1, as is the grid step.
        QCOMPARE(low->points, (QList<QPointF>{{0, 0.2}, {5, 0}}));
        QCOMPARE(low->yMax, 1.0);
        QCOMPARE(low->interval, 1.0);
    }

    void radarGeometry() {
        const auto v = replay::radarValues(rulesObj(R"({"apm":150,"eco":-5,"military":"40","speed":"x"})"));
        // Values are held between 0 and 100: 150 becomes 100 and -5 becomes 0. Numeric text is
        // read, and a word counts as 0.
        QCOMPARE(v[0], 100.0);
        QCOMPARE(v[1], 0.0);
        QCOMPARE(v[2], 40.0);
        QCOMPARE(v[6], 0.0);
        // 74 is half of the shorter side less 26. For 40 by 40 the same sum would be -6, so the
        // radius is held at 0 rather than turning negative.
        QCOMPARE(replay::radarRadius(300, 200), 74.0);
        QCOMPARE(replay::radarRadius(40, 40), 0.0);
        const QPointF c(100, 100);
        // Axis 0 straight up, the rest clockwise on the screen (y grows downwards).
        const QPointF top = replay::radarPoint(c, 50, 0, 1);
        QVERIFY(std::abs(top.x() - 100) < 1e-9 && std::abs(top.y() - 50) < 1e-9);
        const QPointF second = replay::radarPoint(c, 50, 1, 1);
        QVERIFY(second.x() > 100 && second.y() < 100);
        const QPointF last = replay::radarPoint(c, 50, 6, 1);
        // Axis 6 is the last one and mirrors axis 1 across the vertical, so both have the same
        // height. The tolerance is for the rounding in sine and cosine.
        QVERIFY(last.x() < 100 && std::abs(last.y() - second.y()) < 1e-9);
        // A value of 0 lies on the centre whichever axis it belongs to.
        QCOMPARE(replay::radarPoint(c, 50, 3, 0), c);
    }

    // Every whole rating agrees with rounding the band's exact fraction to the nearest tenth,
    // halves up; floating point would miss some of the halves.
    void suggestionAgreesWithExactRounding() {
        struct Band {
            qint64 from;
            qint64 base10;  // ten times the band's start
            qint64 num;     // ten times the slope is num / den per rating point
            qint64 den;
        };
        // The bands must stay in ascending order, because the search below keeps the last one that
        // starts at or below the rating. They do not join up: just under 1200 the exact value is
        // nearly 3.5, and at 1200 it is 4.0.
        const Band bands[] = {
            {1000, 30, 5, 200}, {1200, 40, 10, 200}, {1400, 55, 5, 200}, {1600, 60, 10, 200}, {1800, 70, 15, 400}};
        // The range reaches past both ends of the bands, where the score is fixed at 4.0 below
        // 1000 and 8.5 from 2200.
        for (qint64 r = 0; r <= 3000; ++r) {
            qint64 expected = 0;
            if (r < 1000) {
                expected = 40;
            } else if (r >= 2200) {
                expected = 85;
            } else {
                const Band* b = &bands[0];
                for (const Band& band : bands)
                    if (r >= band.from) b = &band;
                // base + (r - from) * num / den, rounded half up: floor(x + 1/2) in whole numbers.
                const qint64 n = b->base10 * b->den + (r - b->from) * b->num;
                // At 1100, n = 30 * 200 + 100 * 5 = 6500 and the exact value is 32.5 tenths.
                // (13000 + 200) / 400 gives 33, so the half goes up. Nothing is negative here, so
                // the integer division is a floor.
                expected = (2 * n + b->den) / (2 * b->den);
            }
            // Compared by hand so that a failure names the rating, which QCOMPARE in a loop would
            // not.
            if (scoresubmit::suggestedTenths(r) != expected)
                QFAIL(qPrintable(QStringLiteral("rating %1: %2, expected %3")
                                     .arg(r)
                                     .arg(scoresubmit::suggestedTenths(r))
                                     .arg(expected)));
        }
    }

    void suggestionTexts_data() {
        QTest::addColumn<QByteArray>("ladder");
        QTest::addColumn<QString>("text");
        const auto r3 = [](int r) {
            return QByteArray(R"({"ratings":{"3":{"rating":)") + QByteArray::number(r) + "}}}";
        };
        // Without a rating the suggestion is the same 4.0 as for ratings below 1000.
        QTest::newRow("no ladder") << QByteArray("{}") << "4.0";
        QTest::newRow("999") << r3(999) << "4.0";
        QTest::newRow("1000") << r3(1000) << "3.0";
        QTest::newRow("1100 half up") << r3(1100) << "3.3";
        QTest::newRow("1199") << r3(1199) << "3.5";
        QTest::newRow("1300") << r3(1300) << "4.5";
        // 50 points into the band add 1.25 tenths to 55, and 56.25 rounds down to 56.
        QTest::newRow("1450") << r3(1450) << "5.6";
        QTest::newRow("1700") << r3(1700) << "6.5";
        QTest::newRow("1900") << r3(1900) << "7.4";
        QTest::newRow("2199") << r3(2199) << "8.5";
        QTest::newRow("3000") << r3(3000) << "8.5";
        // 1900 lies 100 points into the last band: 70 + 3.75 = 73.75 tenths, rounded to 7.4. The
        // 1250 of the other ladder would have given 4.3.
        QTest::newRow("higher of 3 and 4")
            << QByteArray(R"({"ratings":{"3":{"rating":1250},"4":{"rating":1900}}})") << "7.4";
        QTest::newRow("text rating is its number") << QByteArray(R"({"ratings":{"3":{"rating":"1900"}}})") << "7.4";
        QTest::newRow("a word is none") << QByteArray(R"({"ratings":{"3":{"rating":"高"}}})") << "4.0";
        // 1100.9 is cut to 1100, which gives the same 3.3 as the whole number.
        QTest::newRow("truncated") << QByteArray(R"({"ratings":{"4":{"rating":1100.9}}})") << "3.3";
    }
    void suggestionTexts() {
        QFETCH(QByteArray, ladder);
        QFETCH(QString, text);
        QCOMPARE(scoresubmit::suggestedText(scoresubmit::ladderRating(QJsonDocument::fromJson(ladder).object())), text);
    }

    void blockRules_data() {
        QTest::addColumn<QByteArray>("check");  // empty: the check failed
        QTest::addColumn<QString>("reason");    // empty: not blocked
        const QString listed = scoresubmit::kAlreadyListed;
        QTest::newRow("not listed") << QByteArray(R"({"exists":false})") << "";
        // An answer that reports success does not block, even though it also says that the player
        // exists.
        QTest::newRow("success with exists") << QByteArray(R"({"success":true,"exists":true})") << "";
        QTest::newRow("listed with message") << QByteArray(R"({"exists":true,"message":"已存在"})") << "已存在";
        QTest::newRow("listed") << QByteArray(R"({"exists":true})") << listed;
        // An answer that says nothing counts as listed, so a submission goes through only on an
        // explicit answer.
        QTest::newRow("empty object") << QByteArray("{}") << listed;
        // A failed check blocks too, and the reason ends with the error text handed in.
        QTest::newRow("check failed") << QByteArray() << QStringLiteral("无法确认该玩家是否已在玩家列表中：超时");
    }
    void blockRules() {
        QFETCH(QByteArray, check);
        QFETCH(QString, reason);
        // An empty byte array stands for a failed check and becomes no value. It must not be
        // parsed, since that would give an empty object, which is an answer with a different
        // reason.
        const auto opened = check.isEmpty() ? std::nullopt : std::optional(QJsonDocument::fromJson(check).object());
        const auto got = scoresubmit::blockReason(opened, QStringLiteral("超时"));
        QCOMPARE(got.value_or(QString()), reason);
    }

    void scores_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        // The limits 1 and 10 are both included, and blanks around the number are ignored.
        for (const char* ok : {"1", "10", "1.0", "10.0", " 4.5 "}) QTest::newRow(ok) << ok << true;
        // NaN and infinity are numbers to many parsers and need refusing explicitly; a NaN also
        // fails every range comparison. A decimal comma is not accepted.
        for (const char* bad : {"0.9", "10.01", "", "abc", "NaN", "inf", "4,5"}) QTest::newRow(bad) << bad << false;
    }
    void scores() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(scoresubmit::parseScore(text).has_value(), accepted);
    }

    void matchDurations() {
        // Epoch seconds and milliseconds read alike; minutes are not capped at 59.
        const qint64 start = 1717200000;
        const QString s = scoresubmit::matchWhen(start, start + 45 * 60);
        QVERIFY(s.endsWith(QStringLiteral(" · 45:00")));
        QCOMPARE(scoresubmit::matchWhen(start * 1000, (start + 45 * 60) * 1000), s);
        QVERIFY(scoresubmit::matchWhen(start, start + 75 * 60 + 3).endsWith(QStringLiteral("75:03")));
        // With no time between start and end, the duration and its dot are left out.
        QVERIFY(!scoresubmit::matchWhen(start, start).contains(QStringLiteral("·")));
        // A start that is missing or 0 gives an empty text, even with a valid end.
        QCOMPARE(scoresubmit::matchWhen(std::nullopt, start), QString());
        QCOMPARE(scoresubmit::matchWhen(0, start), QString());
    }

    void teamSearch_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<qint64>("team");  // 0: none
        QTest::newRow("number") << " 5 " << qint64(5);
        QTest::newRow("unknown number") << "9" << qint64(0);
        // The query is trimmed and matched as part of a name, so ALI finds Alice in team 3.
        QTest::newRow("name ignoring case") << "  ALI " << qint64(3);
        // Bo in team 3 and Tom in team 5 both contain an o. An ambiguous search finds nothing
        // rather than the first match.
        QTest::newRow("two teams match") << "o" << qint64(0);
        QTest::newRow("nobody") << "zed" << qint64(0);
        QTest::newRow("blank") << "   " << qint64(0);
    }
    void teamSearch() {
        QFETCH(QString, query);
        QFETCH(qint64, team);
        Standings s;
        s.teams = {rulesTeam(3, {QStringLiteral("Alice"), QStringLiteral("Bo")}),
                   rulesTeam(5, {QStringLiteral("Tom")})};
        QCOMPARE(tournament::searchTeam(s, query).value_or(0), team);
    }

    void myRowOfEmptyStandings() {
        Standings s;
        QVERIFY(!tournament::myRow(s, 3));
        s.teams = {rulesTeam(3, {}), rulesTeam(5, {})};
        QCOMPARE(tournament::myRow(s, 5)->teamNo, qint64(5));
        // Team 8 is not in the standings, and the first row is used instead. Only empty standings
        // give no row.
        QCOMPARE(tournament::myRow(s, 8)->teamNo, qint64(3));
    }

    void results_data() {
        QTest::addColumn<TGroup>("pairing");
        QTest::addColumn<qint64>("me");
        QTest::addColumn<QString>("mine");
        QTest::addColumn<QString>("round");
        const QString done = QStringLiteral("completed");
        const QString pending = QStringLiteral("pending");
        // Team 5 is side B and wins two games of three. Its own result puts its wins first, 2:1,
        // while the round's text keeps the order A:B, 1:2.
        QTest::newRow("I win as B") << rulesPairing(3, 5, done, {{done, 1}, {done, 1}, {done, 0}}) << qint64(5)
                                    << "胜 2:1"
                                    << "B胜 1:2";
        QTest::newRow("I lose as A") << rulesPairing(3, 5, done, {{done, 1}}) << qint64(3) << "负 0:1"
                                     << "B胜 0:1";
        // Of the four games two count, one for each side. The winner 7 is neither side, and the
        // pending game is ignored although it names a winner.
        QTest::newRow("other winners and games ignored")
            << rulesPairing(3, 5, done, {{done, 0}, {done, 7}, {pending, 1}, {done, 1}}) << qint64(3) << "平 1:1"
            << "平 1:1";
        // The pairing is marked ongoing, but the games decide: none has started, so it reads as
        // not played. One game in play is enough to change that in the row below.
        QTest::newRow("all pending") << rulesPairing(3, 5, QStringLiteral("ongoing"), {{pending, -1}}) << qint64(3)
                                     << "未打"
                                     << "未打";
        QTest::newRow("one game running")
            << rulesPairing(3, 5, QStringLiteral("ongoing"), {{pending, -1}, {QStringLiteral("playing"), -1}})
            << qint64(3) << "进行中"
            << "进行中";
    }
    void results() {
        QFETCH(TGroup, pairing);
        QFETCH(qint64, me);
        QFETCH(QString, mine);
        QFETCH(QString, round);
        QCOMPARE(tournament::resultOf(pairing, me), mine);
        QCOMPARE(tournament::roundStatus(pairing).text, round);
    }

    void resultColors() {
        // The colour is chosen from the text alone, so it depends on the wording that resultOf()
        // produces. A draw and a running match share blue.
        QCOMPARE(tournament::resultColor(QStringLiteral("胜 2:1")), tournament::kGreen);
        QCOMPARE(tournament::resultColor(QStringLiteral("负 0:1")), tournament::kRed);
        QCOMPARE(tournament::resultColor(QStringLiteral("未打")), tournament::kGrey);
        QCOMPARE(tournament::resultColor(QStringLiteral("平 1:1")), tournament::kBlue);
        QCOMPARE(tournament::resultColor(QStringLiteral("进行中")), tournament::kBlue);
    }

    // Mutated analyses never crash the readers or the decoder (the sanitizers watch), and what the
    // decoder hands on stays consistent.
    void fuzzAnalysisReaders() {
        // Small seeds that hold every key the readers look at, so that each input is cheap.
        const QJsonObject seedsOf[] = {
            rulesObj(
                R"({"gameInfo":{"mapSize":120,"speed":"1.5","allTechs":true,"date":"2024-06-01"},)"
                R"("result":{"duration":300,"durationFormatted":"5:00",)"
                R"("resignations":[{"player":"甲","timeFormatted":"4:10"},{"playerNumber":2}]},)"
                R"("mapReplay":{"isFallback":false,"mapWidth":6,"mapHeight":5,"terrainRLE":[[2,7],[11,9],[255,3],[60,40]]},)"
                R"("humanPlayers":[{"name":"甲","civName":"法兰克","colorHex":"#3366FF","playerNumber":1},)"
                R"({"name":"乙","colorHex":"FF00AA00","playerNumber":2}],)"
                R"("playerStats":{"1":{"won":true,"apm":"55","firstAttackTime":95.6,)"
                R"("ageUp":{"feudalFormatted":"9:30"},"radarData":{"apm":70,"eco":"40"},)"
                R"("apmBy5Min":{"0":100,"5":"300"},)"
                R"("actionDistribution":{"move":{"count":9},"build":{"count":"4"}},)"
                R"("researchTimeline":[{"timeFormatted":"1:00","techName":"织布机"}],)"
                R"("buildTimeline":[{"timeFormatted":"0:30","buildingName":"房屋"}],)"
                R"("sellByResourceFormatted":{"木":"100"},)"
                R"("buildPositions":[{"x":3,"y":2,"time":0,"buildingCategory":"tc"},)"
                R"({"x":1.5,"y":4,"time":80,"buildingCategory":"house"}]},)"
                R"("2":{"won":1,"buildPositions":[{"x":0,"y":3,"time":5},{"x":249.9,"y":1,"time":9}]}},)"
                R"("chatLog":[{"timeFormatted":"0:01","message":"gl"}]})"),
            rulesObj(
                R"({"result":{"duration":0},"mapReplay":{"mapWidth":3,"terrainRLE":[[4,2],[5,1e9]]},)"
                R"("players":[{"name":"丙","isHuman":true,"playerNumber":3},{"name":"AI","isHuman":false}],)"
                R"("playerStats":{"3":{"apmBy5Min":{"x":1,"10":2},"buildPositions":[{"x":2,"y":2,"time":"7"}]}}})"),
        };
        // The fixed seed makes each run produce the same inputs, so the number in a failure
        // message is enough to find the input again.
        QRandomGenerator rng(20261216);
        constexpr int kInputs = 100000;
        for (int i = 0; i < kInputs; ++i) {
            // Each input starts from an unchanged seed, the two taking turns. Mutations pile up
            // only within an input, so the data stays close to a real analysis.
            QJsonValue v = seedsOf[i % 2];
            const int changes = 1 + static_cast<int>(rng.bounded(4));
            for (int c = 0; c < changes; ++c) v = mutateJson(v, rng);
            // A mutation may replace the root by something that is not an object. toObject() then
            // gives an empty one, which the readers must cope with as well.
            rulesReadAll(v.toObject());
            // Checks inside the helper do not leave this loop by themselves. Without this test it
            // would run on and report the failure without its input number.
            if (QTest::currentTestFailed()) QFAIL(qPrintable(QStringLiteral("input %1").arg(i)));
        }
    }
};

QTEST_GUILESS_MAIN(TestReplayRules)
#include "tst_replay_rules.moc"
