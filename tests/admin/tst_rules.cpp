// The administration pages' rules that need no server: number texts, the player filter and
// paging, the linked-accounts field, the batch preview, the settings' reading and writing, the
// history badge, durations and the report rows.
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <limits>
#include <optional>

#include "models/reply_format_error.h"
#include "screens/admin/admin_rules.h"

using namespace admin;

namespace {
// Text that does not parse, or holds no object, gives an empty object and not an error, so a
// typing slip in a test's JSON shows up as missing keys.
QJsonObject obj(const char* json) {
    return QJsonDocument::fromJson(json).object();
}
Player player(qint64 id, const QString& name) {
    Player p;
    p.id = id;
    p.name = name;
    return p;
}
}  // namespace

// QTest runs the private slots in turn and pairs a slot with the one of the same name ending in
// _data, calling it once for each row of that table. The slots share no fields, so one can be
// changed or moved without touching another.
class TestAdminRules : public QObject {
    Q_OBJECT
private slots:
    void numbers() {
        // 1.25 is exact in binary, so these two are true ties, and a tie goes away from zero.
        // Rounding ties to the even digit would give 1.2 and -1.2.
        QCOMPARE(oneDecimal(-1.25), QStringLiteral("-1.3"));
        QCOMPARE(oneDecimal(1.25), QStringLiteral("1.3"));
        QCOMPARE(oneDecimal(4.35), QStringLiteral("4.3"));  // 4.35 is a little below halfway in binary
        QCOMPARE(oneDecimal(0), QStringLiteral("0.0"));
        // What rounds to zero loses its minus sign: no "-0.0" may appear.
        QCOMPARE(oneDecimal(-0.04), QStringLiteral("0.0"));
        QCOMPARE(oneDecimal(9.96), QStringLiteral("10.0"));
        QCOMPARE(fixedDecimals(4.333, 2), QStringLiteral("4.33"));
        // The fewest digits that read back as the same double, but with at least one decimal, so a
        // whole 1 still looks like a real.
        QCOMPARE(shortestReal(0.25), QStringLiteral("0.25"));
        QCOMPARE(shortestReal(1), QStringLiteral("1.0"));
        QCOMPARE(shortestReal(4.333333333333333), QStringLiteral("4.333333333333333"));
        // The digits are those of the input's own UTC text. Converting to local time would break
        // this on a machine in another time zone.
        QCOMPARE(timeStretch(QStringLiteral("2024-05-01T20:15:00Z")), QStringLiteral("05-01 20:15"));
        QCOMPARE(dateTimeText(QStringLiteral("2024-05-01T20:15:00Z")), QStringLiteral("2024-05-01 20:15"));
        QCOMPARE(timeStretch(QStringLiteral("2024-05")), QStringLiteral("05"));
        // Qt's own number reading accepts "inf", so readScore has to refuse what is not finite as
        // well as what is negative.
        for (const char* bad : {"-1", "abc", "Infinity", "NaN", "inf", ""})
            QVERIFY2(!readScore(QString::fromLatin1(bad)), bad);
        QCOMPARE(readScore(QStringLiteral(" 12 ")), 12.0);
        QCOMPARE(readWhole(QStringLiteral("20.5")), std::nullopt);
        QCOMPARE(readWhole(QStringLiteral(" 25 ")), 25);
    }

    void filterAndPages() {
        const QList<Player> all = {player(101, QStringLiteral("Alpha")), player(212, QStringLiteral("bravo")),
                                   player(300, QStringLiteral("x12y")), player(400, QStringLiteral("Delta"))};
        QCOMPARE(filterPlayers(all, QString()).size(), 4);
        QCOMPARE(filterPlayers(all, QStringLiteral(" 12 ")).size(), 2);  // id 212 and the name x12y
        // Matching ignores case and looks anywhere in the name.
        QCOMPARE(filterPlayers(all, QStringLiteral("ALP")).first().id, 101);
        // Pages hold 100 rows. An empty list still has one page, 250 rows need three, and 999901
        // rows would need 10000 but are held at 9999.
        QCOMPARE(pageCount(0), 1);
        QCOMPARE(pageCount(250), 3);
        QCOMPARE(pageCount(999'901), 9999);
        QList<Player> many;
        for (int i = 0; i < 250; ++i) many.append(player(i, QStringLiteral("p")));
        // Pages count from 0: page 2 starts at row 200 and has the last 50 of 250. Page 3 would
        // start at 300, past the end, and comes back empty.
        QCOMPARE(pageOf(many, 2).size(), 50);
        QCOMPARE(pageOf(many, 3).size(), 0);
    }

    void linkedAccounts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::newRow("full-width comma") << "123456，234567" << true << QList<qint64>{123456, 234567};
        QTest::newRow("runs of separators") << " 123456, ，  234567 ," << true << QList<qint64>{123456, 234567};
        QTest::newRow("words dropped") << "12,abc,34" << true << QList<qint64>{12, 34};
        QTest::newRow("lone comma clears") << "," << true << QList<qint64>{};
        QTest::newRow("empty sends nothing") << "   " << false << QList<qint64>{};
    }
    void linkedAccounts() {
        QFETCH(QString, text);
        QFETCH(bool, sent);
        QFETCH(QList<qint64>, ids);
        const auto parsed = parseLinkedAccounts(text);
        // An absent value means the field is not sent at all, while an empty list is sent and
        // clears the accounts. A mismatch here leaves the test, so the line below never reads a
        // value that is absent.
        QCOMPARE(parsed.has_value(), sent);
        if (sent) QCOMPARE(*parsed, ids);
    }

    void preview_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<BatchFields>("fields");
        QTest::addColumn<double>("newScore");  // -1: no row
        const BatchFields d;
        BatchFields crossed;
        // With the thresholds crossed, a win rate of 50 meets both rules (at least 40, at most
        // 60). Lowering wins: 4 - 0.25 = 3.75, not 4.25 and not an unchanged 4.
        crossed.high = QStringLiteral("40");
        crossed.low = QStringLiteral("60");
        BatchFields badHigh;
        badHigh.high = QStringLiteral("abc");
        BatchFields halfGames;
        halfGames.minGames = QStringLiteral("20.5");
        // Both limits are inclusive: 12 + 8 is just the 20 games needed and 60 just the high
        // threshold, so 4 becomes 4.25. The 19 games of "too few games" give no row even at 63.
        QTest::newRow("raise") << R"({"wins":12,"losses":8,"winrate":60,"score":4})" << d << 4.25;
        QTest::newRow("lower") << R"({"wins":8,"losses":12,"winrate":40,"score":4})" << d << 3.75;
        QTest::newRow("between") << R"({"wins":10,"losses":10,"winrate":50,"score":4})" << d << -1.0;
        QTest::newRow("too few games") << R"({"wins":12,"losses":7,"winrate":63,"score":4})" << d << -1.0;
        // 9.9 + 0.25 = 10.15 is cut to 10. A score already at 10 would not change, and a row
        // without a change is left out.
        QTest::newRow("capped at 10") << R"({"wins":16,"losses":4,"winrate":80,"score":9.9})" << d << 10.0;
        QTest::newRow("already 10") << R"({"wins":16,"losses":4,"winrate":80,"score":10})" << d << -1.0;
        // 0.5 - 0.25 = 0.25 is lifted to the floor of 1, so here the lowering rule ends above the
        // old score.
        QTest::newRow("floor of 1") << R"({"wins":6,"losses":14,"winrate":30,"score":0.5})" << d << 1.0;
        QTest::newRow("both rules lower") << R"({"wins":10,"losses":10,"winrate":50,"score":4})" << crossed << 3.75;
        QTest::newRow("bad high uses 60") << R"({"wins":12,"losses":8,"winrate":60,"score":4})" << badHigh << 4.25;
        // Counts and rates may come as texts, and a count with a fraction is cut: 8.9 losses are
        // 8, which keeps the sum at 20.
        QTest::newRow("texts read") << R"({"wins":"12","losses":8.9,"winrate":"60","score":"4"})" << d << 4.25;
        QTest::newRow("20.5 games is 20") << R"({"wins":12,"losses":8,"winrate":60,"score":4})" << halfGames << 4.25;
        // Rows that name no player are left out: applying them would send player 0.
        QTest::newRow("id 0") << R"({"id":0,"wins":12,"losses":8,"winrate":60,"score":4})" << d << -1.0;
        QTest::newRow("negative id") << R"({"id":-3,"wins":12,"losses":8,"winrate":60,"score":4})" << d << -1.0;
        // A score that is no finite number has no step to take; applied, it would send a null score.
        QTest::newRow("score NaN") << R"({"wins":12,"losses":8,"winrate":60,"score":"NaN"})" << d << -1.0;
        QTest::newRow("score infinite") << R"({"wins":8,"losses":12,"winrate":40,"score":"inf"})" << d << -1.0;
    }
    void preview() {
        QFETCH(QString, row);
        QFETCH(BatchFields, fields);
        QFETCH(double, newScore);
        QJsonObject r = obj(row.toUtf8().constData());
        // Only rows without an id get 7; the rows testing id 0 and -3 must keep their own.
        if (!r.contains(QStringLiteral("id"))) r.insert(QStringLiteral("id"), 7);
        const QList<BatchPreviewRow> out = computePreview({r}, fields);
        // New scores are held between 1 and 10, so a negative number can stand for "no row"
        // without hiding a real result.
        if (newScore < 0) {
            QVERIFY(out.isEmpty());
            return;
        }
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].newScore, newScore);
        QCOMPARE(out[0].pid, 7);
        // The table's rows that yield a preview all add up to 20 games and carry no name, hence
        // the "?". A new row with another sum needs its own expected count.
        QCOMPARE(out[0].games, 20);
        QCOMPARE(out[0].name, QStringLiteral("?"));
    }

    // Counts of a reply at the ends of qint64: the sum is held there (the sanitized build aborts
    // on the overflow, a release build shows a negative count and drops the row).
    void previewOfExtremeCounts() {
        const auto gamesOf = [](const char* json) {
            QJsonObject r = obj(json);
            r.insert(QStringLiteral("id"), 7);
            const QList<BatchPreviewRow> out = computePreview({r}, BatchFields{});
            return out.isEmpty() ? std::optional<qint64>() : out[0].games;
        };
        // Each count fits in qint64, but their sum, 18.2e18, is above its maximum of about
        // 9.22e18. Wrapped round, it would be about -0.25e18.
        QCOMPARE(gamesOf(R"({"wins":9100000000000000000,"losses":9100000000000000000,"winrate":80,"score":4})"),
                 std::optional<qint64>(std::numeric_limits<qint64>::max()));
        // Held at the lower end, the sum is below the least number of games and gives no row.
        // Wrapped round, it would be about +0.25e18 and pass as a very busy player.
        QCOMPARE(gamesOf(R"({"wins":-9100000000000000000,"losses":-9100000000000000000,"winrate":80,"score":4})"),
                 std::nullopt);
    }

    void settingsRead() {
        // Nothing from the server: the defaults.
        AdminSettingsForm f = settingsFormFrom({});
        QCOMPARE(f.sortMode, QStringLiteral("score"));
        QCOMPARE(f.autoEnabled, false);
        QCOMPARE(f.games, QStringLiteral("30"));
        QCOMPARE(f.highAdjustment, QStringLiteral("0.25"));
        QCOMPARE(f.activityMinDuration, QStringLiteral("8"));
        // Whole numbers are cut, reals in shortest form with ".0", truth values tolerant.
        f = settingsFormFrom(obj(R"({"auto_winrate_high_threshold":60.7,"auto_winrate_games":"25",
            "auto_winrate_high_adjustment":1,"auto_winrate_low_adjustment":"0.3","auto_winrate_enabled":"true",
            "activity_window_days":"7.5","default_sort_mode":"weird"})"));
        // A JSON number with a fraction is cut, 60.7 to 60. The text "7.5" for the activity days
        // is not read as a whole number, so that field falls back to its default of 30.
        QCOMPARE(f.highThreshold, QStringLiteral("60"));
        QCOMPARE(f.games, QStringLiteral("25"));
        QCOMPARE(f.highAdjustment, QStringLiteral("1.0"));
        QCOMPARE(f.lowAdjustment, QStringLiteral("0.3"));
        QCOMPARE(f.activityDays, QStringLiteral("30"));
        QVERIFY(f.autoEnabled);
        QCOMPARE(f.sortMode, QStringLiteral("weird"));
        // Only true values turn the switch on: 1 and "true" do, while 0 and an unknown word such
        // as "yes" leave it off without failing the load.
        for (const char* off : {R"({"auto_winrate_enabled":0})", R"({"auto_winrate_enabled":"yes"})"})
            QVERIFY(!settingsFormFrom(obj(off)).autoEnabled);
        QVERIFY(settingsFormFrom(obj(R"({"auto_winrate_enabled":1})")).autoEnabled);
        // A real that is not a number fails the load.
        QVERIFY_THROWS_EXCEPTION(ReplyFormatError, settingsFormFrom(obj(R"({"auto_winrate_low_adjustment":"x"})")));
    }

    void settingsWrite() {
        AdminSettingsForm f =
            settingsFormFrom(obj(R"({"auto_winrate_high_threshold":60.7,"default_sort_mode":"weird"})"));
        f.displayName = QStringLiteral("  名字  ");
        f.games = QStringLiteral("30.5");
        f.autoMinDuration = QStringLiteral(" 25 ");
        f.highAdjustment = QStringLiteral("0.3");
        f.lowAdjustment = QString();
        // A field that cannot be read does not stop the save: its key goes out with the default,
        // here 10 games, and 0.25 for the cleared low adjustment above.
        f.activityGames = QStringLiteral("word");
        const QJsonObject o = settingsObjectFrom(f);
        // The form was filled from two keys, yet all 14 go out: a save writes the settings whole.
        QCOMPARE(o.size(), 14);
        QCOMPARE(o.value("display_name").toString(), QStringLiteral("名字"));
        QCOMPARE(o.value("default_sort_mode").toString(), QStringLiteral("weird"));  // written back unchanged
        QCOMPARE(o.value("auto_winrate_games").toInteger(), 30);
        QCOMPARE(o.value("auto_winrate_min_duration_minutes").toInteger(), 25);
        QCOMPARE(o.value("auto_winrate_high_threshold").toDouble(), 60.0);
        QCOMPARE(o.value("auto_winrate_high_adjustment").toDouble(), 0.3);
        QCOMPARE(o.value("auto_winrate_low_adjustment").toDouble(), 0.25);
        QCOMPARE(o.value("activity_threshold_games").toInteger(), 10);
        // The thresholds go out as reals, the counts as whole numbers.
        const QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Compact);
        // The comma ends the match right after the number, so 30.5 would fail. It is there because
        // QJsonObject keeps its keys sorted and others follow this one.
        QVERIFY(text.contains("\"auto_winrate_games\":30,"));
        QCOMPARE(settingsObjectFrom(f), o);  // saving twice sends the same object
    }

    void badgeDurationReports() {
        QCOMPARE(changeBadge(-0.5).text, QStringLiteral("-0.5"));
        // Zero counts as no raise and gets no plus sign; only a change above zero has both.
        QVERIFY(!changeBadge(-0.5).raise);
        QCOMPARE(changeBadge(0).text, QStringLiteral("0.0"));
        QVERIFY(!changeBadge(0).raise);
        QCOMPARE(changeBadge(1).text, QStringLiteral("+1.0"));
        QVERIFY(changeBadge(1).raise);

        // Seconds are cut to whole minutes, not rounded: 3725 is one hour and 125 seconds, shown
        // as 2 minutes. Full hours keep their "0分", and a negative duration shows as zero.
        const QList<std::pair<qint64, QString>> durations = {{0, "0分"},         {45, "0分"},        {125, "2分"},
                                                             {3600, "1小时0分"}, {3725, "1小时2分"}, {-5, "0分"}};
        for (const auto& [s, text] : durations) QCOMPARE(durationText(s), text);

        const ReportRow camel = ReportRow::fromJson(
            obj(R"({"avgScore":4.5,"reportCount":3,"currentScore":4,"playerName":"A","playerId":9})"));
        const ReportRow snake = ReportRow::fromJson(
            obj(R"({"avg_score":4.5,"report_count":3,"current_score":4,"player_name":"A","player_id":9})"));
        // Both spellings of the keys must fill the same fields; the plain "count" below is a third
        // name for the report count.
        QCOMPARE(snake.avgScore, camel.avgScore);
        QCOMPARE(snake.count, camel.count);
        QCOMPARE(snake.currentScore, camel.currentScore);
        QCOMPARE(snake.playerName, camel.playerName);
        QCOMPARE(snake.playerId, camel.playerId);
        QCOMPARE(ReportRow::fromJson(obj(R"({"count":2})")).count, 2);
        const ReportRow bare = ReportRow::fromJson({});
        QCOMPARE(bare.playerName, QStringLiteral("?"));
        QVERIFY(!bare.playerId);
        // Only a real player id makes the row actionable.
        const QList<std::pair<const char*, std::optional<qint64>>> ids = {
            {R"({"playerId":0})", std::nullopt},
            {R"({"playerId":-3})", std::nullopt},
            {R"({"player_id":"-1"})", std::nullopt},
            {R"({"playerId":1})", 1},
        };
        // Ids below 1 become an absent value, whether they come as number or text, in line with
        // the preview, which leaves such rows out.
        for (const auto& [json, id] : ids) QCOMPARE(ReportRow::fromJson(obj(json)).playerId, id);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included after the class
// because a Q_OBJECT class defined in a .cpp needs its generated code in the same unit.
QTEST_GUILESS_MAIN(TestAdminRules)
#include "tst_rules.moc"
