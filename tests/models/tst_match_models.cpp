// Readers of the match, replay and tournament records. The tournament records read numbers
// strictly: a text in a number key fails the whole record.
#include <QDateTime>
#include <QtTest>
#include <limits>

#include "model_test_util.h"
#include "models/match.h"
#include "models/replay.h"
#include "models/reply_format_error.h"
#include "models/tournament.h"

// Feeds short JSON texts to the record readers and compares single fields of what comes back,
// mostly where input is missing, of the wrong type or out of range. Qt Test runs each slot by
// itself, and a slot whose name ends in _data fills the table that its namesake then walks row by
// row through QFETCH. The slots share no state, so their order does not matter. Most inputs go
// through obj(), which turns text that does not parse into an empty object: a typo in a JSON
// literal therefore shows up as default values, not as a parse error.
class TestMatchModels : public QObject {
    Q_OBJECT

private slots:
    // Three outcomes are kept apart: a readable time gives epoch seconds, a text that is present
    // but unreadable (even an empty one) gives 0, and no text at all stays absent.
    void isoDateTimes_data() {
        QTest::addColumn<QString>("text");  // kAbsent: no text at all
        QTest::addColumn<QString>("expected");
        QTest::newRow("utc") << "2024-03-01T12:00:00Z"
                             << "1709294400";
        // Cut, not rounded: rounding .999 up would give 1709294401.
        QTest::newRow("fraction dropped") << "2024-03-01T12:00:00.999Z"
                                          << "1709294400";
        // 20:00 at +08:00 is 12:00 UTC, so the expected second is that of the first row.
        QTest::newRow("offset") << "2024-03-01T20:00:00+08:00"
                                << "1709294400";
        QTest::newRow("not a date") << "yesterday"
                                    << "0";
        QTest::newRow("empty") << ""
                               << "0";
        QTest::newRow("absent") << kAbsent << kAbsent;
        // A text without a zone is read in the machine's own zone, so the expected value is
        // computed at run time; a fixed number would hold in one zone and fail in another.
        const QDateTime local(QDate(2024, 3, 1), QTime(12, 0), Qt::LocalTime);
        QTest::newRow("local time") << "2024-03-01T12:00:00" << QString::number(local.toSecsSinceEpoch());
    }
    void isoDateTimes() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The QString column cannot hold a missing value, so kAbsent stands for it in the table.
        // It becomes nullopt here, and show() turns an absent result back into the same text for
        // the comparison.
        const std::optional<QString> in = text == kAbsent ? std::nullopt : std::optional<QString>(text);
        QCOMPARE(show(isoToEpochSeconds(in)), expected);
    }

    // An empty object still makes a usable player: a placeholder name, no civilization and not a
    // winner. Numbers and truth values sent as text are converted, so "9" gives 9 and "true" gives
    // true.
    void matchPlayers() {
        const MatchTeamPlayer none = MatchTeamPlayer::fromJson({});
        QCOMPARE(none.name, QStringLiteral("玩家"));
        QCOMPARE(none.civilizationName, std::nullopt);
        QVERIFY(!none.won);

        // Carries both a text civ and a numeric civilization; the name must come from the text,
        // not from the 3.
        const MatchTeamPlayer p = MatchTeamPlayer::fromJson(obj(
            R"({"profile_id":"9","civ":"法兰克","civilization":3,"rating":"1500","rating_diff":-12,"won":"true"})"));
        QCOMPARE(p.profileId, std::optional<qint64>(9));
        QCOMPARE(p.civilizationName, std::optional<QString>(QStringLiteral("法兰克")));
        QCOMPARE(p.rating, std::optional<qint64>(1500));
        QCOMPARE(p.ratingDiff, std::optional<qint64>(-12));
        QVERIFY(p.won);
        // With both keys present civilizationName wins over civ, so swapping the lookup order
        // would give B.
        QCOMPARE(MatchTeamPlayer::fromJson(obj(R"({"civilizationName":"A","civ":"B"})")).civilizationName,
                 std::optional<QString>(QStringLiteral("A")));
    }

    void wonAny() {
        MatchHistoryItem m;
        QVERIFY(!m.wonAny());
        // One team without players and one with a default player: the search has to get past the
        // empty team and must not count a player whose won was never set.
        m.teams = {MatchTeam{1, {}}, MatchTeam{2, {MatchTeamPlayer{}}}};
        QVERIFY(!m.wonAny());
        m.teams[1].players[0].won = true;
        QVERIFY(m.wonAny());
    }

    // A missing status reads as not_found, which counts as an error, so a reply without a status
    // is not taken for a replay still being parsed. A status such as parsing is neither error nor
    // done.
    void replayProgress_data() {
        QTest::addColumn<QByteArray>("json");  // not an object when it does not start with '{'
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<bool>("isDone");
        QTest::newRow("error") << QByteArray(R"({"status":"error","message":"坏文件"})") << "error" << true << false;
        QTest::newRow("complete") << QByteArray(R"({"status":"complete","progress":100})") << "complete" << false
                                  << true;
        QTest::newRow("running") << QByteArray(R"({"status":"parsing","progress":"40"})") << "parsing" << false
                                 << false;
        QTest::newRow("no status") << QByteArray(R"({"progress":3})") << "not_found" << true << false;
        QTest::newRow("not an object") << QByteArray("[]") << "not_found" << true << false;
    }
    void replayProgress() {
        QFETCH(QByteArray, json);
        QFETCH(QString, status);
        QFETCH(bool, isError);
        QFETCH(bool, isDone);
        const QJsonDocument doc = QJsonDocument::fromJson(json);
        // Object and array are wrapped in QJsonValue separately because the two branches need a
        // common type. A row whose text does not parse also lands in the array branch, as an empty
        // array, and so behaves like the "not an object" row.
        const ReplayProgress p =
            ReplayProgress::fromJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
        QCOMPARE(p.status, status);
        QCOMPARE(p.isError(), isError);
        QCOMPARE(p.isDone(), isDone);
    }

    void replayProgressFields() {
        const ReplayProgress p = ReplayProgress::fromJson(obj(R"({"status":"parsing","progress":"40","message":"m"})"));
        QCOMPARE(p.progress, 40);
        QCOMPARE(p.message, QStringLiteral("m"));
        QCOMPARE(ReplayProgress::fromJson(QJsonValue()).progress, 0);
    }

    // Of the three entries in players, the bare 5 is dropped while the empty object is kept with
    // an empty name and no team, which leaves 2. The numeric gameId is turned into text, and a won
    // of 1 counts as true.
    void replayHistory() {
        const ReplayHistoryItem r = ReplayHistoryItem::fromJson(
            obj(R"({"gameId":123,"durationFormatted":"31:02","players":[{"name":"a","teamId":"2","won":1},{}, 5]})"));
        QCOMPARE(r.gameId, QStringLiteral("123"));
        QCOMPARE(r.durationFormatted, std::optional<QString>(QStringLiteral("31:02")));
        QCOMPARE(r.mapSize, std::nullopt);
        QCOMPARE(r.players.size(), 2);
        QCOMPARE(r.players[0].teamId, std::optional<qint64>(2));
        QVERIFY(r.players[0].won);
        QCOMPARE(r.players[1].name, QString());
        QCOMPARE(r.players[1].teamId, std::nullopt);
    }

    // Every strict-number key of every tournament record, given what is no number (a word, a truth
    // value, an object): each must fail the parse. Numeric text is its number, as in every reader,
    // and a number past the whole numbers' range is held at its end.
    void strictNumbersFail_data() {
        // Each row is one record kind and one key. The kind must match a name compared in
        // strictNumbersFail, and the row title carries both, so a failure points at the key.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        for (const char* k : {"id", "approvedCount", "max_participants", "groupCount"})
            QTest::addRow("summary %s", k) << "summary" << k;
        for (const char* k :
             {"team_no", "rating", "played", "wins", "draws", "losses", "points", "gameWins", "gameLosses"})
            QTest::addRow("team %s", k) << "team" << k;
        for (const char* k : {"rounds", "totalPairings", "playedPairings"})
            QTest::addRow("standings %s", k) << "standings" << k;
        for (const char* k : {"id", "round", "best_of"}) QTest::addRow("group %s", k) << "group" << k;
        for (const char* k : {"tournamentId", "round", "present", "total"}) QTest::addRow("live %s", k) << "live" << k;
    }
    void strictNumbersFail() {
        QFETCH(QString, record);
        QFETCH(QString, key);
        // The object built from each value holds nothing but the tested key. Absent keys do not
        // throw, so an error can come from that key alone.
        for (const QJsonValue& bad : {QJsonValue(QStringLiteral("三")), QJsonValue(QStringLiteral("NaN")), QJsonValue(true),
                                      QJsonValue(QJsonObject())}) {
            const QJsonObject o{{key, bad}};
            try {
                if (record == QLatin1String("summary")) TournamentSummary::fromJson(o);
                if (record == QLatin1String("team")) StandingTeam::fromJson(o);
                if (record == QLatin1String("standings")) Standings::fromJson(o);
                if (record == QLatin1String("group")) TGroup::fromJson(o);
                if (record == QLatin1String("live")) LiveMatch::fromJson(o);
                // Reached when no reader threw, which includes a record name that matches none of
                // the branches, so a misspelt row cannot pass unnoticed. QFAIL returns from the
                // function, so the row's remaining values are not tried.
                QFAIL(qPrintable(QStringLiteral("accepted ") + record + u' ' + key));
            } catch (const ReplyFormatError& e) {
                // The error has to name the offending key, otherwise a rejected reply could not be
                // traced to its field.
                QVERIFY(e.message().contains(key));
            }
        }
        // There is no check in this loop: the calls pass by not throwing, as nothing here catches
        // a ReplyFormatError. The values that such input yields are compared in
        // strictNumbersAsText.
        for (const QJsonValue& number : {QJsonValue(QStringLiteral(" 3")), QJsonValue(1e300)}) {
            const QJsonObject o{{key, number}};
            if (record == QLatin1String("summary")) TournamentSummary::fromJson(o);
            if (record == QLatin1String("team")) StandingTeam::fromJson(o);
            if (record == QLatin1String("standings")) Standings::fromJson(o);
            if (record == QLatin1String("group")) TGroup::fromJson(o);
            if (record == QLatin1String("live")) LiveMatch::fromJson(o);
        }
    }

    // Whole-number fields and rating differ: "1520.5" keeps its fraction in rating, while 1e300 in
    // points is held at the largest qint64.
    void strictNumbersAsText() {
        const StandingTeam t = StandingTeam::fromJson(obj(R"({"wins":"7","rating":"1520.5","points":1e300})"));
        QCOMPARE(t.wins, 7);
        QCOMPARE(t.rating, 1520.5);
        QCOMPARE(t.points, std::numeric_limits<qint64>::max());
    }

    // Bad numbers are treated differently from list entries of the wrong type. An entry that is no
    // object is skipped, as tournamentDetail shows, but an object entry with an unreadable number
    // must carry its error out through the outer reader.
    void strictNumbersNested() {
        // A bad number deep inside fails the whole record, not only the inner one.
        QVERIFY_THROWS_EXCEPTION(ReplyFormatError, TGroup::fromJson(obj(R"({"members":[{"team_index":"a"}]})")));
        QVERIFY_THROWS_EXCEPTION(ReplyFormatError, TGroup::fromJson(obj(R"({"games":[{"winner_team_index":true}]})")));
        QVERIFY_THROWS_EXCEPTION(ReplyFormatError, TGroup::fromJson(obj(R"({"games":[{"game_number":"一"}]})")));
        QVERIFY_THROWS_EXCEPTION(ReplyFormatError, TGroup::fromJson(obj(R"({"members":[{"rating_snapshot":"x"}]})")));
        QVERIFY_THROWS_EXCEPTION(ReplyFormatError, StandingTeam::fromJson(obj(R"({"members":[{"score":"inf"}]})")));
        // A list holding one number is not unwrapped to that number.
        QVERIFY_THROWS_EXCEPTION(ReplyFormatError, LiveMatch::fromJson(obj(R"({"sideA":{"no":[3]}})")));
        QVERIFY_THROWS_EXCEPTION(ReplyFormatError, TournamentDetail::fromJson(obj(R"({"tournament":{"id":"x"}})")));
        QVERIFY_THROWS_EXCEPTION(ReplyFormatError,
                                 TournamentDetail::fromJson(obj(R"({"standings":{"teams":[{"wins":"两"}]}})")));
    }

    // Fractions are cut, so 16.7 participants read as 16. A null groupCount does not fail the
    // record, unlike a word or a truth value in the same key, and a missing mode becomes series.
    void tournamentSummary() {
        const TournamentSummary t = TournamentSummary::fromJson(
            obj(R"({"id":5,"name":"春季赛","status":"running","approvedCount":3.0,"max_participants":16.7,)"
                R"("room_name":"春季赛房","groupCount":null})"));
        QCOMPARE(t.id, 5);
        QCOMPARE(t.approvedCount, 3);
        QCOMPARE(t.maxParticipants, 16);
        QCOMPARE(t.mode, QStringLiteral("series"));
        QCOMPARE(t.roomName, QStringLiteral("春季赛房"));
        // The text fields stay tolerant.
        QCOMPARE(TournamentSummary::fromJson(obj(R"({"name":12,"mode":"swiss"})")).name, QStringLiteral("12"));
        QCOMPARE(TournamentSummary::fromJson(obj(R"({"mode":"swiss"})")).mode, QStringLiteral("swiss"));
    }

    // Side A is team_index 0 and side B is team_index 1. A side's number is the first positive
    // team_no among its members: in the first row side 0 has 0 and then 4, which gives 4. A side
    // with no such member gives 0.
    void pairings_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("teamNoA");
        QTest::addColumn<qint64>("teamNoB");
        QTest::newRow("first positive of side 0")
            << QByteArray(R"({"members":[{"team_index":0,"team_no":0},{"team_index":0,"team_no":4},)"
                          R"({"team_index":1,"team_no":6}]})")
            << qint64(4) << qint64(6);
        QTest::newRow("no side 1") << QByteArray(R"({"members":[{"team_index":0,"team_no":2}]})") << qint64(2)
                                   << qint64(0);
        QTest::newRow("no members") << QByteArray("{}") << qint64(0) << qint64(0);
        // A members value of the wrong type counts as an empty list and does not throw; the
        // strictness is about numbers.
        QTest::newRow("members not a list") << QByteArray(R"({"members":"x"})") << qint64(0) << qint64(0);
    }
    void pairings() {
        QFETCH(QByteArray, json);
        QFETCH(qint64, teamNoA);
        QFETCH(qint64, teamNoB);
        const TGroup g = TGroup::fromJson(obj(json));
        QCOMPARE(g.teamNoA(), teamNoA);
        QCOMPARE(g.teamNoB(), teamNoB);
    }

    // A game without a winner reads -1 because 0 is itself a valid side index; a default of 0
    // would hand the game to side 0. Round and best-of start at 1.
    void pairingDefaults() {
        const TGroup g =
            TGroup::fromJson(obj(R"({"label":"A组","games":[{},{"status":"done","winner_team_index":1}]})"));
        QCOMPARE(g.round, 1);
        QCOMPARE(g.bestOf, 1);
        QCOMPARE(g.label, QStringLiteral("A组"));
        QCOMPARE(g.games.size(), 2);
        QCOMPARE(g.games[0].winnerTeamIndex, -1);
        QCOMPARE(g.games[1].winnerTeamIndex, 1);
    }

    // A reply that is no object gives an empty detail without throwing. Standings are optional, so
    // a missing or mistyped table can be told from one that has no teams yet.
    void tournamentDetail() {
        const TournamentDetail none = TournamentDetail::fromJson(QJsonValue(QJsonArray{1}));
        QCOMPARE(none.tournament.mode, QStringLiteral("series"));
        QCOMPARE(none.standings, std::nullopt);
        QVERIFY(none.groups.isEmpty());

        // The 3 among the members and the "x" among the groups are there to be skipped, hence a
        // size of 1 for both lists.
        const TournamentDetail d = TournamentDetail::fromJson(
            obj(R"({"tournament":{"id":9,"name":"T"},"standings":{"rounds":3,"completed":false,"teams":[)"
                R"({"team_no":1,"name":"一队","rating":1650.5,"wins":2,"members":[{"name":"a","score":7.5},3]}]},)"
                R"("groups":[{"round":2,"best_of":3},"x"]})"));
        QCOMPARE(d.tournament.id, 9);
        QVERIFY(d.standings);
        QCOMPARE(d.standings->rounds, 3);
        QCOMPARE(d.standings->teams.size(), 1);
        QCOMPARE(d.standings->teams[0].rating, 1650.5);
        QCOMPARE(d.standings->teams[0].members.size(), 1);
        QCOMPARE(d.standings->teams[0].members[0].score, 7.5);
        QCOMPARE(d.groups.size(), 1);
        QCOMPARE(d.groups[0].bestOf, 3);
        QCOMPARE(TournamentDetail::fromJson(obj(R"({"standings":[1]})")).standings, std::nullopt);
        QCOMPARE(Standings::fromJson(std::optional<QJsonObject>()), std::nullopt);
    }

    // The title uses team numbers when both sides have one, and otherwise falls back to the names
    // of both sides, joined by a slash. The separator differs as well: lowercase vs between
    // numbers, uppercase VS between names.
    void liveMatchTitle_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("title");
        QTest::newRow("numbers") << QByteArray(R"({"sideA":{"no":3},"sideB":{"no":5}})") << "3号队 vs 5号队";
        // Side B has number 5, but side A's 0 means no number, so both sides switch to names and
        // the 5 does not appear.
        QTest::newRow("a number is 0") << QByteArray(
                                              R"({"sideA":{"no":0,"names":["A","B"]},"sideB":{"no":5,"names":["C"]}})")
                                       << "A/B VS C";
        QTest::newRow("no sides") << QByteArray("{}") << " VS ";
        QTest::newRow("sides not objects") << QByteArray(R"({"sideA":3,"sideB":"x"})") << " VS ";
        // A number inside the list becomes text, while a names value that is no list gives no
        // names, leaving nothing after the separator.
        QTest::newRow("number as name") << QByteArray(R"({"sideA":{"names":[7,"乙"]},"sideB":{"names":"x"}})")
                                        << "7/乙 VS ";
    }
    void liveMatchTitle() {
        QFETCH(QByteArray, json);
        QFETCH(QString, title);
        QCOMPARE(LiveMatch::fromJson(obj(json)).title(), title);
    }

    // The input leaves out round and sideB to check their defaults: round becomes 1, and the
    // missing side's number becomes 0, the value that makes title() use names.
    void liveMatchFields() {
        const LiveMatch m = LiveMatch::fromJson(
            obj(R"({"tournamentId":4,"tournamentName":"杯","kind":"group","venueName":"房","present":6,"total":8,)"
                R"("mode":"x","sideA":{"no":2.0}})"));
        QCOMPARE(m.tournamentId, 4);
        QCOMPARE(m.round, 1);
        QCOMPARE(m.present, 6);
        QCOMPARE(m.total, 8);
        QCOMPARE(m.sideANo, 2);
        QCOMPARE(m.sideBNo, 0);
        QCOMPARE(m.venueName, QStringLiteral("房"));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestMatchModels)
#include "tst_match_models.moc"
