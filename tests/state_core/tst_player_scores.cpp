// The live board's player scores: the strict reading of "/api/players" (every number by the
// readers' one rule) and the scope they belong to.
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <limits>

#include "api/api_client.h"
#include "api/apis.h"
#include "fake_server.h"
#include "served_client.h"
#include "services/live_push.h"
#include "state/live_board.h"
#include "state/player_scores.h"
#include "test_util.h"

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// A board over a fake server whose "/api/players" answers per community.
struct ScoresFixture : ServedClient {
    LivePush push{50};
    std::unique_ptr<LiveBoard> board;

    ScoresFixture() {
        server.reply("GET", "/api/live-status", FakeReply::ok(QJsonObject{{"communities", QJsonArray{}}}));
        // Without a community the server answers for its main one, as the real one does.
        server.route("GET", "/api/players", [](const FakeRequest& r) {
            const QString scope = r.q(QStringLiteral("community"));
            if (scope == QLatin1String("eu-legion"))
                return FakeReply::ok(QJsonArray{QJsonObject{{"name", "Ivar"}, {"score", "高"}, {"profile_id", 9}}});
            if (scope == QLatin1String("down")) return FakeReply::text("oops", 500);
            return FakeReply::ok(QJsonArray{QJsonObject{{"name", "Zephyr"}, {"score", 6.0}, {"profileId", 7}}});
        });
    }
    LiveBoard& make() {
        LiveBoardOptions o;
        o.push = &push;
        o.tickMs = 3'600'000;  // the test ticks by hand
        board = std::make_unique<LiveBoard>(
            apis, [] { return 6; }, nullptr, o);
        return *board;
    }
    ~ScoresFixture() {
        board.reset();
        QTRY_VERIFY_WITH_TIMEOUT(client.findChildren<QNetworkReply*>().isEmpty(), 10000);
    }
};

}  // namespace

class TestPlayerScores : public QObject {
    Q_OBJECT
    // Steps the countdown to its end, where the board fetches again (the scores among the rest).
    static void fetchNow(LiveBoard& board) {
        const int period = LiveBoard::periodSeconds(6, false);
        do {
            board.tick();
        } while (board.countdown() != period);
    }

private slots:
    void parse_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<QList<qint64>>("elos");  // by name, in the order of `names` sorted
        QTest::newRow("ids in order of preference")
            << QByteArray(R"({"data":[{"name":"甲","score":7.46,"elo":1500.9,"profileId":11,"id":3},
                                       {"name":"乙","profile_id":12},{"name":"丙","id":13}]})")
            << true << QStringList{"丙", "乙", "甲"} << QList<qint64>{11, 12, 13} << QList<qint64>{0, 0, 1500};
        QTest::newRow("id 0 by name only, no name by id only")
            << QByteArray(R"({"data":[{"name":"甲","profile_id":0},{"score":5,"profileId":21}]})") << true
            << QStringList{"甲"} << QList<qint64>{21} << QList<qint64>{0};
        QTest::newRow("no data") << QByteArray(R"({"success":true})") << true << QStringList{} << QList<qint64>{}
                                 << QList<qint64>{};
        // The server writes some numbers as text; one such row must not blank every score (a
        // profile id of "4000301" did, for a whole community).
        QTest::newRow("numbers as text")
            << QByteArray(R"({"data":[{"name":"甲","score":5},{"name":"乙","score":" 8.5","elo":"1500",
                                       "profile_id":"4000301"}]})")
            << true << QStringList{"乙", "甲"} << QList<qint64>{4000301} << QList<qint64>{1500, 0};
        QTest::newRow("score as other text")
            << QByteArray(R"({"data":[{"name":"甲","score":5},{"name":"乙","score":"x"}]})") << false << QStringList{}
            << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("score as truth value") << QByteArray(R"({"data":[{"name":"甲","score":true}]})") << false
                                              << QStringList{} << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("score as nan text") << QByteArray(R"({"data":[{"name":"甲","score":"NaN"}]})") << false
                                           << QStringList{} << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("elo as inf text") << QByteArray(R"({"data":[{"name":"甲","elo":"-inf"}]})") << false
                                         << QStringList{} << QList<qint64>{} << QList<qint64>{};
        // Beyond any whole number: the rating is held at the end, the id labels nobody.
        QTest::newRow("extreme numbers")
            << QByteArray(R"({"data":[{"name":"甲","elo":1.5e43,"id":2e24},{"name":"乙","elo":-1e300,"id":-9.3e18},
                                       {"name":"丙","elo":"99999999999999999999","id":"99999999999999999999"}]})")
            << true << QStringList{"丙", "乙", "甲"} << QList<qint64>{} << QList<qint64>{kMax, kMin, kMax};
        QTest::newRow("id as a word") << QByteArray(R"({"data":[{"name":"甲","id":"x"}]})") << false << QStringList{}
                                      << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("id as a truth value") << QByteArray(R"({"data":[{"name":"甲","profileId":true}]})") << false
                                             << QStringList{} << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("row not an object")
            << QByteArray(R"({"data":[3]})") << false << QStringList{} << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("data not a list") << QByteArray(R"({"data":{}})") << false << QStringList{} << QList<qint64>{}
                                         << QList<qint64>{};
    }
    void parse() {
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        QFETCH(QStringList, names);
        QFETCH(QList<qint64>, ids);
        QFETCH(QList<qint64>, elos);
        const auto maps = PlayerScoreMaps::parse(QJsonDocument::fromJson(body).object());
        QCOMPARE(maps.has_value(), accepted);
        if (!maps) return;
        QStringList gotNames = maps->byName.keys();
        std::sort(gotNames.begin(), gotNames.end());
        std::sort(names.begin(), names.end());
        QCOMPARE(gotNames, names);
        QList<qint64> gotElos;
        for (const QString& n : gotNames) gotElos << maps->byName.value(n).elo;
        QCOMPARE(gotElos, elos);
        QList<qint64> gotIds = maps->byId.keys();
        std::sort(gotIds.begin(), gotIds.end());
        QCOMPARE(gotIds, ids);
    }

    // Numeric text is the number it reads as, in both maps, not a zero.
    void textIsItsNumber() {
        const auto maps = PlayerScoreMaps::parse(
            QJsonDocument::fromJson(R"({"data":[{"name":"乙","score":" 8.5","elo":"1500","profile_id":"4000301"}]})")
                .object());
        QVERIFY(maps.has_value());
        for (const ScorePair& pair : {maps->byName.value(QStringLiteral("乙")), maps->byId.value(4000301)}) {
            QCOMPARE(pair.score, 8.5);
            QCOMPARE(pair.elo, 1500);
        }
    }

    // The scores label only the rooms of the scope whose reply they are. A refused or failed
    // fetch for a newly selected community leaves none of another's in use, also when the fetch
    // was made before the board heard of the change.
    void scoresBelongToTheScopeAsked() {
        ScoresFixture f;
        LiveBoard& board = f.make();
        board.tick();
        QTRY_COMPARE(board.playerLabel(7, QStringLiteral("Zephyr")), QStringLiteral("Zephyr(6.0)"));

        for (const char* next : {"eu-legion", "down"}) {
            // The main community's scores again, then the switch.
            f.client.setCommunity(QString());
            board.syncScope();
            board.tick();
            QTRY_COMPARE(board.playerLabel(7, QStringLiteral("Zephyr")), QStringLiteral("Zephyr(6.0)"));
            const int before = f.server.count("/api/players");
            // A fetch that goes out for the new scope before the board follows it.
            f.client.setCommunity(QString::fromLatin1(next));
            fetchNow(board);
            QTRY_COMPARE(f.server.count("/api/players"), before + 1);
            QTRY_VERIFY2(board.nameScores().isEmpty(), next);
            QCOMPARE(board.playerLabel(7, QStringLiteral("Zephyr")), QStringLiteral("Zephyr"));
            board.syncScope();
            QTRY_COMPARE(f.server.count("/api/players"), before + 2);
            QTest::qWait(100);
            QVERIFY2(board.nameScores().isEmpty() && board.idScores().isEmpty(), next);
        }
    }
};

QTEST_GUILESS_MAIN(TestPlayerScores)
#include "tst_player_scores.moc"
