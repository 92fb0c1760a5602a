// The player analytics computation, and the way the page picks and orders the matches it hands
// to it.
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "services/analytics_compute.h"

namespace {

// The same id is written out as 123 in the JSON texts below; the two have to change together.
constexpr qint64 kMe = 123;

// Broken JSON aborts the whole run, so that a typing slip can't pass for an empty list of matches.
// An element that isn't an object becomes an empty one.
QList<QJsonObject> matchesOf(const char* json) {
    QList<QJsonObject> out;
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (doc.isNull()) qFatal("bad fixture: %s", json);
    for (const QJsonValue& v : doc.array()) out << v.toObject();
    return out;
}

// A 1v1 of mine against player 900: "w" a win, anything else a loss.
QString duel(const QString& map, const QString& result, qint64 rating = 0, qint64 diff = 0,
             const QString& civ = QStringLiteral("法兰克"), qint64 started = 1700000000) {
    // Each arg() call fills the lowest marker left, not the next one in the text: map and result
    // take %1 and %2 together, then rating %3, diff %4, civ %5, start %6 and the rival's result
    // %7. The calls must stay in that order although %6 stands early in the text.
    return QStringLiteral(R"({"mapName":"%1","started":%6,"teams":[
        {"teamId":1,"players":[{"profileId":123,"name":"我","won":%2,"rating":%3,"ratingDiff":%4,"civilization_name":"%5"}]},
        {"teamId":2,"players":[{"profileId":900,"name":"对手","won":%7}]}]})")
        .arg(map, result == u'w' ? "true" : "false")
        .arg(rating)
        .arg(diff)
        .arg(civ)
        .arg(started)
        .arg(result == u'w' ? "false" : "true");
}

// Joins the matches into one JSON array, first to last; their order matters, because the recent
// games come out reversed.
QList<QJsonObject> list(const QStringList& matches) {
    return matchesOf(('[' + matches.join(u',') + ']').toUtf8().constData());
}

QJsonObject stats(const QJsonObject& result) {
    return result.value("stats").toObject();
}

// One member of each row, as text, so that numbers and strings compare alike: 50.0 gives "50",
// 66.7 gives "66.7", and a missing member gives an empty string.
QStringList column(const QJsonObject& result, const char* list, const char* key) {
    QStringList out;
    for (const QJsonValue& v : result.value(list).toArray()) out << v.toObject().value(key).toVariant().toString();
    return out;
}

}  // namespace

// computeAnalytics takes the matches, oldest first, and the player's id, and returns one object
// with the totals under "stats" and five lists beside it. analyticsInput prepares its input by
// cutting the range and ordering it by start. Most tests feed small matches to the first and
// compare columns of its lists; the last two cover the range and the units of start times.
class TestAnalyticsCompute : public QObject {
    Q_OBJECT
private slots:
    void emptyInput() {
        const QJsonObject r = computeAnalytics({}, kMe);
        // QJsonObject keeps its keys sorted, so the expected list is alphabetical. All six are
        // there even without matches, and a reader needn't test for them.
        QCOMPARE(r.keys(), (QStringList{"bestTeammates", "opponents", "recentGames", "stats", "topCivs", "topMaps"}));
        const QJsonObject s = stats(r);
        for (const char* key : {"total_games", "wins", "losses", "avg_rating", "max_rating"})
            QCOMPARE(s.value(key), QJsonValue(0));
        QVERIFY(s.value("win_rate").isDouble());
        QCOMPARE(s.value("win_rate").toDouble(), 0.0);
        for (const char* key : {"bestTeammates", "opponents", "topCivs", "topMaps", "recentGames"})
            QVERIFY(r.value(key).toArray().isEmpty());
    }

    void rates_data() {
        QTest::addColumn<int>("games");
        QTest::addColumn<int>("wins");
        QTest::addColumn<double>("rate");
        // Rates are percentages rounded to one decimal: 2 of 3 is 66.666..., so 66.7, and 1 of 6
        // is 16.666..., so 16.7.
        QTest::newRow("2 of 3") << 3 << 2 << 66.7;
        QTest::newRow("1 of 8") << 8 << 1 << 12.5;
        QTest::newRow("1 of 6") << 6 << 1 << 16.7;
        QTest::newRow("none") << 4 << 0 << 0.0;
    }
    void rates() {
        QFETCH(int, games);
        QFETCH(int, wins);
        QFETCH(double, rate);
        QStringList m;
        // The first `wins` games are won and the rest lost, all on one map, so the map's rate has
        // to equal the overall one.
        for (int i = 0; i < games; ++i) m << duel("Arabia", i < wins ? "w" : "l");
        const QJsonObject r = computeAnalytics(list(m), kMe);
        QCOMPARE(stats(r).value("win_rate").toDouble(), rate);
        QCOMPARE(r.value("topMaps").toArray().at(0).toObject().value("win_rate").toDouble(), rate);
        QCOMPARE(stats(r).value("losses").toInt(), games - wins);
    }

    // Who I am and whether I won, in the spellings the server uses.
    void identityAndResult_data() {
        QTest::addColumn<QString>("me");
        QTest::addColumn<int>("counted");
        QTest::addColumn<int>("wins");
        QTest::newRow("number id, won true") << R"({"profile_id":123,"won":true})" << 1 << 1;
        QTest::newRow("text id, won 1") << R"({"profileId":"123","won":1})" << 1 << 1;
        QTest::newRow("result 1") << R"({"profileId":123,"result":1})" << 1 << 1;
        // The match counts, but the text "true" is no win: unlike ids and ratings, the result
        // isn't read from text here.
        QTest::newRow("won as text") << R"({"profileId":123,"won":"true"})" << 1 << 0;
        // The first spelling present decides. 5 isn't me, and the 123 after it isn't consulted, so
        // the match isn't counted.
        QTest::newRow("profileId before profile_id") << R"({"profileId":5,"profile_id":123,"won":true})" << 0 << 0;
        QTest::newRow("not in the match") << R"({"profileId":124,"won":true})" << 0 << 0;
    }
    void identityAndResult() {
        QFETCH(QString, me);
        QFETCH(int, counted);
        QFETCH(int, wins);
        // No "started" and no opposing team: a match needs neither to be counted.
        const QString m = QStringLiteral(R"([{"mapName":"Arena","teams":[{"teamId":1,"players":[%1]}]}])").arg(me);
        const QJsonObject r = computeAnalytics(matchesOf(m.toUtf8().constData()), kMe);
        QCOMPARE(stats(r).value("total_games").toInt(), counted);
        QCOMPARE(stats(r).value("wins").toInt(), wins);
        QCOMPARE(r.value("recentGames").toArray().size(), counted);
    }

    void ratings() {
        // Rated at 1000 (+10) and 1100 (-4); an unrated game counts everywhere but in the ratings.
        const QJsonObject r = computeAnalytics(
            list({duel("Arabia", "w", 1000, 10), duel("Arabia", "l", 1100, -4), duel("Arena", "w", 0, 99)}), kMe);
        const QJsonObject s = stats(r);
        QCOMPARE(s.value("max_rating").toInt(), 1100);
        // The mean change is (10 - 4) / 2 = 3, so 1100 + 3 = 1103. The unrated game's 99 stays
        // out; with it the mean would be 35 and the result 1135.
        QCOMPARE(s.value("avg_rating").toInt(), 1103);  // best rating plus the mean change
        QCOMPARE(s.value("total_games").toInt(), 3);
        QCOMPARE(column(r, "topMaps", "map_name"), (QStringList{"Arabia", "Arena"}));

        // 1000 and 1001 rated, 0 not: (2001 / 2) rounds half up.
        const QJsonObject civ = computeAnalytics(
            list({duel("A", "w", 1000, 0, "蒙古"), duel("A", "w", 1001, 0, "蒙古"), duel("A", "l", 0, 0, "蒙古")}),
            kMe);
        const QJsonObject c = civ.value("topCivs").toArray().at(0).toObject();
        // The two rated games give 1000.5, rounded to 1001. Counting the 0 as a rating would pull
        // the average down to 667, while games and wins below still count all three.
        QCOMPARE(c.value("avg_rating").toInt(), 1001);
        QCOMPARE(c.value("total_games").toInt(), 3);
        QCOMPARE(c.value("wins").toInt(), 2);

        // Real ratings are cut toward zero; rating_diff stands in for a missing ratingDiff.
        const QJsonObject cut = computeAnalytics(matchesOf(R"([{"teams":[{"players":[
            {"profileId":123,"won":true,"rating":1500.9,"rating_diff":-7.8}]}]}])"),
                                                 kMe);
        QCOMPARE(stats(cut).value("max_rating").toInt(), 1500);
        // Cutting toward zero makes -7 of -7.8, where rounding down would make -8.
        QCOMPARE(cut.value("recentGames").toArray().at(0).toObject().value("rating_diff").toInt(), -7);
    }

    void teammatesAndOpponents() {
        // Teammate 1 plays 10 games at 50 % (weight 500), teammate 2 three at 100 % (300), teammate
        // 3 three games with two wins (66.7: weight 200.1), teammate 4 two of two (200.0). Opponent
        // 900 meets me in the first four games, of which I win one.
        QStringList m;
        // `mates` and `others` are pieces of JSON put in as they are, so one string can hold
        // several players, and an empty `others` leaves the other side without any.
        const auto game = [](const QString& mates, bool win, const QString& others) {
            return QStringLiteral(R"({"mapName":"Nomad","teams":[
                {"teamId":1,"players":[{"profileId":123,"won":%1},%2]},
                {"teamId":2,"players":[%3]}]})")
                .arg(win ? "true" : "false", mates, others);
        };
        const QString ten = QStringLiteral(R"({"profileId":1,"name":"十场"})");
        // Five wins in ten give teammate 1 the 50 %. Of the first four only one is won, so 900 has
        // three wins; of the other six two are lost, so 901 has two.
        const QList<bool> tenResults{true, false, false, false, true, true, true, false, false, true};
        for (int i = 0; i < 10; ++i) {
            // The third game gives 900 another name, to show that a later name doesn't replace the
            // first. The other games add a player with id 0, who must not turn up as an opponent.
            const QString rival = i == 2 ? QStringLiteral(R"({"profileId":900,"name":"新名字"})")
                                         : QStringLiteral(R"({"profileId":900,"name":"老对手"},{"profileId":0})");
            m << game(ten, tenResults[i], i < 4 ? rival : QStringLiteral(R"({"profileId":901})"));
        }
        for (int i = 0; i < 3; ++i) m << game(R"({"profileId":2,"name":"全胜"})", true, "");
        for (int i = 0; i < 3; ++i) m << game(R"({"profileId":3,"name":"三场两胜"})", i < 2, "");
        for (int i = 0; i < 2; ++i) m << game(R"({"profileId":4,"name":"两场两胜"})", true, "");
        // The same side by team number, even when the teams come in another order.
        m << QStringLiteral(R"({"teams":[{"teamId":2,"players":[{"profileId":902}]},
            {"teamId":1,"players":[{"profileId":"0"},{"profileId":123,"won":false}]},
            {"teamId":1,"players":[{"profileId":5,"name":"同队"}]}]})");

        const QJsonObject r = computeAnalytics(list(m), kMe);
        // Teammate 3 comes before 4 only because the rounded rate is weighed: 3 x 66.7 is 200.1
        // against 200.0, while exact rates would tie. Teammate 5 shares only the lost last match,
        // where the same team number stands on two entries, and so weighs 0.
        QCOMPARE(column(r, "bestTeammates", "profile_id"), (QStringList{"1", "2", "3", "4", "5"}));
        QCOMPARE(column(r, "bestTeammates", "win_rate"), (QStringList{"50", "100", "66.7", "100", "0"}));
        // 902 beat me in its only game, 900 in three of four, 901 in two of six.
        QCOMPARE(column(r, "opponents", "profile_id"), (QStringList{"902", "900", "901"}));
        const QJsonObject rival = r.value("opponents").toArray().at(1).toObject();
        QCOMPARE(rival.value("name").toString(), QStringLiteral("老对手"));  // the name first met
        QCOMPARE(rival.value("total_games").toInt(), 4);
        // The rivals in these matches carry no "won" of their own: their wins are my losses
        // against them.
        QCOMPARE(rival.value("their_wins").toInt(), 3);
        QCOMPARE(rival.value("their_win_rate").toDouble(), 75.0);
        QCOMPARE(r.value("opponents").toArray().at(2).toObject().value("their_win_rate").toDouble(), 33.3);
        // Id 0 is nobody, on either side.
        QVERIFY(!column(r, "opponents", "profile_id").contains("0"));
        QVERIFY(!column(r, "bestTeammates", "profile_id").contains("0"));
    }

    void unknownNamesAndOrder() {
        const QJsonObject r = computeAnalytics(
            list({duel("未知地图", "w", 0, 0, "未知", 1), duel("", "l", 0, 0, "", 2),
                  duel("Arena", "w", 0, 0, "蒙古", 3), R"({"started":"4","teams":[{"players":[{"profileId":123}]}]})"}),
            kMe);
        // Both the placeholder name and an empty one are kept out of the top lists, so only the
        // third match is left in each.
        QCOMPARE(column(r, "topMaps", "map_name"), QStringList{"Arena"});
        QCOMPARE(column(r, "topCivs", "civ_name"), QStringList{"蒙古"});
        // The reverse of the input; absent names read as unknown, a text start is parsed.
        QCOMPARE(column(r, "recentGames", "started"), (QStringList{"4", "3", "2", "1"}));
        // An empty name stays empty here; only an absent one is replaced by the placeholder. That
        // is why the second match shows "" and the last, which has no names, shows 未知地图.
        QCOMPARE(column(r, "recentGames", "map_name"), (QStringList{"未知地图", "Arena", "", "未知地图"}));
        QCOMPARE(column(r, "recentGames", "civilization_name"), (QStringList{"未知", "蒙古", "", "未知"}));
        // map_name and map stand in for mapName, in that order.
        const QJsonObject alt =
            computeAnalytics(matchesOf(R"([{"map_name":"B","map":"C","teams":[{"players":[{"profileId":123}]}]},
                         {"map":7,"teams":[{"players":[{"profileId":123}]}]}])"),
                             kMe);
        // The first match has both spellings and map_name wins, giving "B"; the second has only
        // map, whose number 7 is read as text. The order is reversed as before.
        QCOMPARE(column(alt, "recentGames", "map_name"), (QStringList{"7", "B"}));
    }

    void typeErrors_data() {
        QTest::addColumn<QString>("match");
        QTest::addColumn<bool>("throws");
        // A wrong shape is refused even where the match doesn't hold me: neither this row nor the
        // next names a player.
        QTest::newRow("teams not a list") << R"({"teams":{"a":1}})" << true;
        QTest::newRow("players not a list") << R"({"teams":[{"players":"x"}]})" << true;
        // Numbers by the readers' one rule: numeric text is its number, a word is no number.
        QTest::newRow("team number as text") << R"({"teams":[{"teamId":"1","players":[{"profileId":123}]}]})" << false;
        QTest::newRow("team number as a word") << R"({"teams":[{"teamId":"a","players":[{"profileId":123}]}]})" << true;
        QTest::newRow("other team's number as a word")
            << R"({"teams":[{"teamId":1,"players":[{"profileId":123}]},{"teamId":"b","players":[]}]})" << true;
        QTest::newRow("team number as a word without me")
            << R"({"teams":[{"teamId":"a","players":[{"profileId":5}]}]})" << false;
        QTest::newRow("team number as a truth value")
            << R"({"teams":[{"teamId":true,"players":[{"profileId":123}]}]})" << true;
        QTest::newRow("rating as text") << R"({"teams":[{"players":[{"profileId":123,"rating":"1500"}]}]})" << false;
        QTest::newRow("rating as a word") << R"({"teams":[{"players":[{"profileId":123,"rating":"高"}]}]})" << true;
        // NaN is refused although a text-to-number conversion may accept it: it is no rating that
        // could be averaged or compared. A huge but finite number is held at the end of the range
        // instead.
        QTest::newRow("rating as nan text") << R"({"teams":[{"players":[{"profileId":123,"rating":"NaN"}]}]})" << true;
        QTest::newRow("ratingDiff as a word")
            << R"({"teams":[{"players":[{"profileId":123,"ratingDiff":"x"}]}]})" << true;
        QTest::newRow("rating_diff as a word")
            << R"({"teams":[{"players":[{"profileId":123,"rating_diff":"x"}]}]})" << true;
        // Beyond the range is a number all the same: held, not refused.
        QTest::newRow("rating past the range") << R"({"teams":[{"players":[{"profileId":123,"rating":1e300}]}]})"
                                               << false;
        // rating_diff is read only when ratingDiff is absent, so a bad value behind a good one
        // does no harm.
        QTest::newRow("rating_diff as text after ratingDiff")
            << R"({"teams":[{"players":[{"profileId":123,"ratingDiff":5,"rating_diff":"x"}]}]})" << false;
        // Only my own rating is read; another player's may hold anything.
        QTest::newRow("others' rating as text")
            << R"({"teams":[{"players":[{"profileId":123},{"profileId":7,"rating":"x"}]}]})" << false;
        // Null counts as absent at each level: a team, its number, its players, a player and a
        // rating.
        QTest::newRow("null members")
            << R"({"teams":[null,{"teamId":null,"players":null},{"players":[null,{"profileId":123,"rating":null}]}]})"
            << false;
    }
    void typeErrors() {
        QFETCH(QString, match);
        QFETCH(bool, throws);
        const QList<QJsonObject> m = matchesOf(('[' + match + ']').toUtf8().constData());
        try {
            // Only whether it throws matters here. When an error is expected and none comes, the
            // next line fails the row; an exception of another type isn't caught and ends the test
            // as unexpected.
            computeAnalytics(m, kMe);
            QVERIFY(!throws);
        } catch (const AnalyticsTypeError& e) {
            QVERIFY2(throws, qPrintable(e.message()));
            // Only the opening words are fixed; the rest of the message may change without
            // breaking this test.
            QVERIFY(e.message().startsWith(QStringLiteral("对局数据类型错误")));
        }
    }

    // The range keeps the newest matches whatever order the server lists them in, and the recent
    // games then come out newest first.
    void rangeInput() {
        const QList<QJsonObject> m =
            list({duel("s1", "w", 0, 0, "a", 1'700'000'100), duel("ms3", "w", 0, 0, "a", 1'700'000'300'000),
                  duel("none", "w", 0, 0, "a", 0), duel("s2", "w", 0, 0, "a", 1'700'000'200),
                  duel("ms4", "w", 0, 0, "a", 1'700'000'400'000)});
        // Starts mix seconds and milliseconds. On one scale the order is none, s1, s2, ms3, ms4,
        // so a limit of 3 drops the first two.
        const QList<QJsonObject> three = analyticsInput(m, 3);
        QStringList maps;
        for (const QJsonObject& o : three) maps << o.value("mapName").toString();
        QCOMPARE(maps, (QStringList{"s2", "ms3", "ms4"}));  // oldest first, for the computation
        // The computation reverses its input, so oldest first going in is what puts the newest
        // game on top; handing it the newest first would turn the list round.
        QCOMPARE(column(computeAnalytics(three, kMe), "recentGames", "map_name"), (QStringList{"ms4", "ms3", "s2"}));
        // A negative limit keeps all the matches, but still sorts them.
        QCOMPARE(analyticsInput(m, -1).size(), 5);
        // A match without a start counts as 0 and thus as the oldest: it is the first to fall out
        // when the range is limited.
        QCOMPARE(analyticsInput(m, -1).first().value("mapName").toString(), QStringLiteral("none"));
        // Zero is a real limit that keeps nothing, unlike -1.
        QVERIFY(analyticsInput(m, 0).isEmpty());
    }

    void startUnits_data() {
        QTest::addColumn<qint64>("started");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("seconds") << qint64(1'700'000'000) << qint64(1'700'000'000'000);
        // The limit itself belongs to the seconds: 10^12 is still multiplied by 1000, giving
        // 10^15, and only larger values are taken as milliseconds. Both columns are qint64 because
        // these values don't fit an int.
        QTest::newRow("10^12 is still seconds") << qint64(1'000'000'000'000) << qint64(1'000'000'000'000'000);
        QTest::newRow("milliseconds") << qint64(1'700'000'000'000) << qint64(1'700'000'000'000);
        QTest::newRow("none") << qint64(0) << qint64(0);
    }
    void startUnits() {
        QFETCH(qint64, started);
        QFETCH(qint64, ms);
        QCOMPARE(analyticsStartMs(started), ms);
    }
};

QTEST_GUILESS_MAIN(TestAnalyticsCompute)
#include "tst_analytics_compute.moc"
