/*
 * Checks the steps that prepare players for grouping: seats are cleaned and given unique slots,
 * each player gets a base score, and wins and losses shift that score. Pure functions are fed by
 * compact texts or JSON snippets, including rows with missing, malformed or huge values. The last
 * two tests run the loader against a local fake server and look at both the parsed result and the
 * query it sent. Each of them builds its own server, client and cookie directory, so they share
 * nothing.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <limits>
#include <type_traits>

#include "api/api_client.h"
#include "api/apis.h"
#include "fake_server.h"
#include "helpers/dynamic_score.h"
#include "helpers/grouping_room.h"
#include "helpers/grouping_scores.h"
#include "services/grouping_loader.h"
#include "test_util.h"

// Wins and losses cannot trade places, and bare numbers do not pass for either.
static_assert(std::is_invocable_v<decltype(computeDynamicScore), double, Wins, Losses>);
// Distinct types turn exchanged arguments into a compile error instead of a wrong score.
static_assert(!std::is_invocable_v<decltype(computeDynamicScore), double, Losses, Wins>);
static_assert(!std::is_invocable_v<decltype(computeDynamicScore), double, int, int>);
// Only implicit conversion is ruled out; the tests still build the value openly as Wins{wins}.
static_assert(!std::is_convertible_v<int, Wins>);

namespace {

// "7@3 -@2": seats by profile id and slot ("-": no profile id).
QList<RoomPlayer> seats(const QString& list) {
    // Only a lone "-" means no profile id. "-3@2" is a seat with the negative id -3, and "10@-1"
    // one with slot -1. The alias repeats the item, so a seat can be traced after its slot has
    // changed.
    QList<RoomPlayer> out;
    for (const QString& item : list.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(u'@');
        RoomPlayer p;
        if (parts[0] != QLatin1String("-")) p.profileId = parts[0].toLongLong();
        p.slot = parts[1].toLongLong();
        p.alias = QStringLiteral("seat ") + item;
        out.append(p);
    }
    return out;
}

// Dereferences the profile id without a check, so it is meant for normalized lists, where seats
// without an id are gone.
QString describeSeats(const QList<RoomPlayer>& list) {
    QStringList out;
    for (const RoomPlayer& p : list) out << QStringLiteral("%1@%2").arg(*p.profileId).arg(p.slot);
    return out.join(u' ');
}

// Text that does not parse yields an empty list, and an array element that is not an object
// becomes an empty object. A typo in a snippet thus shows up as a wrong row count.
QList<QJsonObject> rows(const char* json) {
    QList<QJsonObject> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) out << v.toObject();
    return out;
}

}  // namespace

// The order below goes from pure functions to the tests that need a server and an event loop.
class TestGroupingScores : public QObject {
    Q_OBJECT
private slots:
    void normalize_data();
    void normalize();
    void normalizeKeepsSeatFields();
    void dynamicScore_data();
    void dynamicScore();
    void baseScore_data();
    void baseScore();
    void dynamicRows();
    void winrate7Rows();
    void hugeCounts_data();
    void hugeCounts();
    void loadDynamicScores();
    void loadDynamicScoresFailure();
};

void TestGroupingScores::normalize_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Player 7 appears twice and keeps slot 1, which leaves slot 3 to player 5. The seat without
    // an id is dropped and does not hold slot 2, so player 9, who has no valid slot, gets it. The
    // output is ordered by slot.
    QTest::newRow("duplicates, missing slot and missing id") << "7@3 7@1 9@0 5@3 -@2"
                                                             << "7@1 9@2 5@3";
    // Player 2 keeps slot 4 although 3 comes first in the input. Player 3 moves to the lowest free
    // slot, 2, and slot 3 stays open: gaps are not closed.
    QTest::newRow("two claim one slot: lower id keeps it") << "3@4 2@4 8@1"
                                                           << "8@1 3@2 2@4";
    // Seat 0@1 is removed before slots are given out, otherwise player 4 could not keep slot 1.
    QTest::newRow("ids below 1 are not players") << "0@1 -3@2 4@1"
                                                 << "4@1";
    // Slots 0 and -1 both count as missing. Player 30 holds 2, then the waiting players take 1 and
    // 3 in the order of their ids, not of the input.
    QTest::newRow("set-aside seats fill gaps by id") << "20@0 10@-1 30@2"
                                                     << "10@1 30@2 20@3";
    // Slot 12 is kept as it is, and the player without a valid slot gets 1, not 13.
    QTest::newRow("no upper bound on slots") << "5@12 6@-1"
                                             << "6@1 5@12";
    QTest::newRow("no seats") << ""
                              << "";
}

void TestGroupingScores::normalize() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(describeSeats(normalizeGroupingMembers(seats(input))), expected);
}

void TestGroupingScores::normalizeKeepsSeatFields() {
    // Slot 0 forces a new slot, so the test covers a seat that was really changed: only the slot
    // may differ afterwards.
    QList<RoomPlayer> in = seats("9@0");
    in[0].teamId = 2;
    in[0].isReady = true;
    const QList<RoomPlayer> out = normalizeGroupingMembers(in);
    QCOMPARE(out.size(), 1);
    QCOMPARE(out[0].slot, 1);
    QCOMPARE(out[0].alias, in[0].alias);
    QCOMPARE(out[0].teamId, 2);
    QVERIFY(out[0].isReady);
}

void TestGroupingScores::dynamicScore_data() {
    QTest::addColumn<double>("base");
    QTest::addColumn<int>("wins");
    QTest::addColumn<int>("losses");
    QTest::addColumn<double>("score");
    QTest::addColumn<double>("delta");
    QTest::addColumn<int>("games");
    QTest::addColumn<double>("winrate");  // -1: absent

    // All rows that are corrected fit delta = (wins - losses) / (games + 8): here 4 / 18, about
    // 0.22, giving 5.22.
    QTest::newRow("worked example") << 5.0 << 7 << 3 << 5.0 + 0.4 * 10 / 18 << 0.4 * 10 / 18 << 10 << 0.7;
    // Base 10 still takes part: 10 + 10/18 is cut to 10, while the delta reports the full 0.56.
    // Just above 10 the score passes through without correction or clamp.
    QTest::newRow("base 10 is corrected and clamped") << 10.0 << 10 << 0 << 10.0 << 10.0 / 18 << 10 << 1.0;
    QTest::newRow("base above 10 unchanged") << 10.5 << 10 << 0 << 10.5 << 0.0 << 10 << 1.0;
    // Two games are too few for a correction, three are enough, as a later row shows. The win rate
    // is reported either way.
    QTest::newRow("two games unchanged") << 5.0 << 1 << 1 << 5.0 << 0.0 << 2 << 0.5;
    QTest::newRow("no games: no win rate") << 5.0 << 0 << 0 << 5.0 << 0.0 << 0 << -1.0;
    QTest::newRow("three wins of three") << 5.0 << 3 << 0 << 5.0 + 3.0 / 11 << 3.0 / 11 << 3 << 1.0;
    // 1.2 - 20/28 is about 0.49 and is raised to 1. A win rate of 0 is a value here, unlike the
    // missing one after no games.
    QTest::newRow("clamped at 1, delta kept") << 1.2 << 0 << 20 << 1.0 << -20.0 / 28 << 20 << 0.0;
}

void TestGroupingScores::dynamicScore() {
    QFETCH(double, base);
    QFETCH(int, wins);
    QFETCH(int, losses);
    QFETCH(double, score);
    QFETCH(double, delta);
    QFETCH(int, games);
    QFETCH(double, winrate);
    const DynamicScoreResult r = computeDynamicScore(base, Wins{wins}, Losses{losses});
    QCOMPARE(r.base, base);
    QCOMPARE(r.dynamicScore, score);
    // An absolute tolerance, because expected and actual values may be calculated in a different
    // order and differ in the last bits. 17 digits are enough to tell any two doubles apart in the
    // message.
    QVERIFY2(qAbs(r.delta - delta) < 1e-12, qPrintable(QString::number(r.delta, 'g', 17)));
    QCOMPARE(r.games, games);
    // The -1 in the data stands for a missing win rate, so the sign decides whether a value must
    // be present.
    QCOMPARE(r.winrate.has_value(), winrate >= 0);
    if (r.winrate) QCOMPARE(*r.winrate, winrate);
}

void TestGroupingScores::baseScore_data() {
    QTest::addColumn<QByteArray>("refs");
    QTest::addColumn<qint64>("profileId");  // 0: absent
    QTest::addColumn<double>("score");

    // Players: 11 with a group score, 12 with a plain score, and id 13 without a profile id.
    QTest::newRow("group score first") << QByteArray(R"({"11":{"highest":9}})") << qint64(11) << 7.5;
    // Player 12 has no group score and its score arrives as the text "6", which must be read as a
    // number.
    QTest::newRow("then score") << QByteArray("{}") << qint64(12) << 6.0;
    QTest::newRow("keyed by id without profile id") << QByteArray("{}") << qint64(13) << 3.0;
    // A player outside the community falls back to the highest score in the reference map, whose
    // keys are profile ids as text. If that is missing or malformed too, the base is 4.
    QTest::newRow("cross-community highest") << QByteArray(R"({"40":{"highest":8.25}})") << qint64(40) << 8.25;
    QTest::newRow("highest as text") << QByteArray(R"({"40":{"highest":" 5.5 "}})") << qint64(40) << 5.5;
    QTest::newRow("reference without highest") << QByteArray(R"({"40":{"lowest":2}})") << qint64(40) << 4.0;
    QTest::newRow("reference not a map") << QByteArray(R"({"40":9})") << qint64(40) << 4.0;
    QTest::newRow("unknown") << QByteArray("{}") << qint64(41) << 4.0;
    // The map has an entry under "0" on purpose: a missing id must not be looked up as zero, which
    // would give 9.
    QTest::newRow("no profile id") << QByteArray(R"({"0":{"highest":9}})") << qint64(0) << 4.0;
}

void TestGroupingScores::baseScore() {
    QFETCH(QByteArray, refs);
    QFETCH(qint64, profileId);
    QFETCH(double, score);
    const QList<Player> list = {
        Player::fromJson(QJsonDocument::fromJson(R"({"id":1,"profile_id":11,"score":5,"groupScore":7.5})").object()),
        Player::fromJson(QJsonDocument::fromJson(R"({"id":2,"profileId":12,"score":"6"})").object()),
        Player::fromJson(QJsonDocument::fromJson(R"({"id":13,"score":3})").object()),
    };
    // Zero becomes an empty optional here, since the data column cannot hold a missing id.
    const std::optional<qint64> pid = profileId ? std::optional<qint64>(profileId) : std::nullopt;
    QCOMPARE(groupingBaseScore(pid, playersByProfile(list), QJsonDocument::fromJson(refs).object()), score);
}

void TestGroupingScores::dynamicRows() {
    // The third row has an unusable profileId and falls back to id 5; its score becomes 4 and its
    // wins 0. The row with id 0 is dropped. Both spellings of the profile id are accepted, and
    // numbers may come as text.
    const auto map = dynamicScoresFromRows(rows(R"([
        {"profileId":"12","score":"6.5","wins":"7","losses":3},
        {"profile_id":3,"wins":2,"losses":1},
        {"profileId":"x","id":5,"score":"abc","wins":"many"},
        {"id":0,"score":9,"wins":9,"losses":9},
        {"profileId":3,"score":2,"wins":0,"losses":0}
    ])"));
    // The size is checked first because reading a missing key from a const Qt map returns a
    // default value rather than failing.
    QCOMPARE(map.size(), 3);
    QCOMPARE(map[12].base, 6.5);
    QCOMPARE(map[12].games, 10);
    QCOMPARE(map[3].base, 2.0);  // the later row of the same player wins
    // The earlier row of player 3 had three games. Zero shows that the later row replaces it as a
    // whole and that counts are not added.
    QCOMPARE(map[3].games, 0);
    QCOMPARE(map[5].base, 4.0);
    QCOMPARE(map[5].games, 0);
}

void TestGroupingScores::winrate7Rows() {
    // Matches are wins plus losses, with a missing or unreadable count taken as 0: player 9 gets 1
    // + 0. An unreadable win rate becomes 0 without dropping the row, while the id -1 drops it.
    const auto map = winrate7FromRows(rows(R"([
        {"profileId":7,"wins":2,"losses":1,"winrate":"66.7"},
        {"profile_id":"8","winrate":50},
        {"id":-1,"wins":3,"winrate":100},
        {"profileId":9,"wins":1,"losses":"x","winrate":"n/a"}
    ])"));
    QCOMPARE(map.size(), 3);
    QCOMPARE(map[7].matches, 3);
    QCOMPARE(map[7].wr, 66.7);
    QCOMPARE(map[8].matches, 0);
    QCOMPARE(map[9].matches, 1);
    QCOMPARE(map[9].wr, 0.0);
}

void TestGroupingScores::hugeCounts_data() {
    QTest::addColumn<QByteArray>("counts");
    QTest::addColumn<qint64>("games");
    QTest::addColumn<double>("winrate");  // -1: absent
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    // Each count fits in 64 bits, their sum does not and must stop at the maximum. The win rate
    // must not be taken from that capped sum: 9.1e18 / 9.22e18 would give 0.99 instead of 0.5.
    QTest::newRow("largest numbers") << QByteArray(R"("wins":9.1e18,"losses":9.1e18)") << kMax << 0.5;
    // Sent as text because a JSON number read as a double would round this value up to 2^63, one
    // past the largest qint64.
    QTest::newRow("largest whole texts") << QByteArray(R"("wins":"9223372036854775807","losses":"9223372036854775807")")
                                         << kMax << 0.5;
    QTest::newRow("one huge side") << QByteArray(R"("wins":"9223372036854775807","losses":1)") << kMax << 1.0;
    // A sum below the minimum stops there as well. Without a positive number of games there is no
    // win rate.
    QTest::newRow("negative ends") << QByteArray(R"("wins":-9.1e18,"losses":-9.1e18)") << kMin << -1.0;
}

// Counts as large as a reply can carry add up without overflow, in both readers.
void TestGroupingScores::hugeCounts() {
    QFETCH(QByteArray, counts);
    QFETCH(qint64, games);
    QFETCH(double, winrate);
    const QByteArray row = "[{\"profileId\":7,\"score\":5," + counts + "}]";
    // value() returns a default result if the row was dropped, which the comparison of the games
    // then catches.
    const DynamicScoreResult d = dynamicScoresFromRows(rows(row.constData())).value(7);
    QCOMPARE(d.games, games);
    QCOMPARE(d.winrate.has_value(), winrate >= 0);
    if (d.winrate) QCOMPARE(*d.winrate, winrate);
    QVERIFY(d.dynamicScore >= 1.0 && d.dynamicScore <= 10.0);
    QCOMPARE(winrate7FromRows(rows(row.constData())).value(7).matches, games);
}

void TestGroupingScores::loadDynamicScores() {
    FakeServer server;
    QVERIFY(server.listen());
    server.reply(
        "GET", "/api/matches/community-winrate",
        FakeReply::ok(QJsonObject{
            {"players", QJsonDocument::fromJson(R"([{"profileId":21,"score":5,"wins":7,"losses":3}])").array()}}));
    QTemporaryDir dir;
    // The client keeps its cookies under the temporary directory. That directory is declared
    // first, so it is destroyed after the client.
    ApiClient client(server.baseUrl(), dir.path() + QStringLiteral("/.cookies/"));
    Apis apis(client);
    Community c;
    c.id = 6;
    c.roomName = QStringLiteral("天梯 4v4");

    for (int round = 0; round < 2; ++round) {  // never served from the cache
        const auto map = awaitTask(loadGroupingDynamicScores(apis, c, 30));
        QCOMPARE(map.size(), 1);
        QCOMPARE(map[21].games, 10);
    }
    // One request per round proves that the second result came from the server again.
    QCOMPARE(server.count(QStringLiteral("/api/matches/community-winrate")), 2);
    const FakeRequest r = server.last();
    QCOMPARE(r.q("communityId"), QStringLiteral("6"));
    // The name holds Chinese characters and a space, so this also checks that it survives the
    // encoding of the query.
    QCOMPARE(r.q("roomName"), QStringLiteral("天梯 4v4"));
    QCOMPARE(r.q("maxMatches"), QStringLiteral("30"));
    QCOMPARE(r.q("minDuration"), QStringLiteral("auto"));
    QCOMPARE(r.q("filterMode"), QStringLiteral("false"));
    QCOMPARE(r.q("only4v4"), QStringLiteral("true"));
    QCOMPARE(r.q("cutSince"), QStringLiteral("score"));
    QCOMPARE(r.q("refresh"), QStringLiteral("true"));
}

void TestGroupingScores::loadDynamicScoresFailure() {
    FakeServer server;
    QVERIFY(server.listen());
    server.reply("GET", "/api/matches/community-winrate",
                 FakeReply::json(QJsonObject{{"success", false}, {"message", QStringLiteral("无权访问")}}));
    QTemporaryDir dir;
    ApiClient client(server.baseUrl(), dir.path() + QStringLiteral("/.cookies/"));
    Apis apis(client);
    // The loader must report the refusal as an error with the server's own message, not as an
    // empty map that would look like a community without matches.
    QCOMPARE(apiErrorOf(loadGroupingDynamicScores(apis, Community{}, 20)),
             std::optional<QString>(QStringLiteral("无权访问")));
}

QTEST_GUILESS_MAIN(TestGroupingScores)
#include "tst_grouping_scores.moc"
