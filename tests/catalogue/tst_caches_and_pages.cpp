// The win-rate and group-banner caches on a moved clock, and the paged match walks.
#include <QtTest>
#include <limits>
#include <memory>

#include "catalogue_fixture.h"

// Lets a WinrateQuery be a column of a test table, which stores its cells as QVariant-style typed
// data.
Q_DECLARE_METATYPE(WinrateQuery)

namespace {

const QString kWinrate = QStringLiteral("/api/matches/community-winrate");
const QString kBanner = QStringLiteral("/api/group-banner");

// Tests tell one reply from another by the number of rows or by the tag, which shows whether a
// result came from the cache or from the server's newer reply.
QJsonObject playersReply(int rows, const QString& tag = QStringLiteral("a")) {
    QJsonArray players;
    for (int i = 0; i < rows; ++i) players.append(QJsonObject{{"id", i}, {"name", tag}});
    return QJsonObject{{"success", true}, {"data", QJsonObject{{"players", players}}}};
}

// A page of `n` JSON objects (and `junk` elements that are not objects) under "matches".
QJsonObject matchPage(int n, int junk = 0) {
    QJsonArray matches;
    for (int i = 0; i < n; ++i)
        matches.append(QJsonObject{{"matchId", QString::number(i)}, {"started", "2024-03-01T12:00:00Z"}});
    // Bare numbers follow the objects, so the array holds n + junk elements of which only n can
    // become matches.
    for (int i = 0; i < junk; ++i) matches.append(i);
    return QJsonObject{{"success", true}, {"data", QJsonObject{{"matches", matches}}}};
}

}  // namespace

// Every test that talks to the server builds its own fixture. Request counts therefore start at
// zero, and the banner cache, which outlives a catalogue, is emptied by the fixture's constructor.
class TestCachesAndPages : public QObject {
    Q_OBJECT

private slots:
    void winrateCacheLifetime() {
        CatalogueFixture f;
        f.server.reply("GET", kWinrate, FakeReply::json(playersReply(2)));
        QCOMPARE(awaitTask(f.apis.communityWinrate(7)).size(), 2);
        // One millisecond short of the lifetime the entry must still serve. The server already
        // offers 3 rows by then, so a result of 2 can only be the stored one.
        f.nowMs += Apis::kWinrateLifetimeMs - 1;
        f.server.reply("GET", kWinrate, FakeReply::json(playersReply(3)));
        QCOMPARE(awaitTask(f.apis.communityWinrate(7)).size(), 2);
        QCOMPARE(f.server.count(kWinrate), 1);
        // The age is now exactly the lifetime, which counts as expired: the bound is exclusive.
        f.nowMs += 1;
        QCOMPARE(awaitTask(f.apis.communityWinrate(7)).size(), 3);
        QCOMPARE(f.server.count(kWinrate), 2);
    }

    // Each row: a first query, then a second one right after; does the second reach the server?
    void winrateCacheKey_data() {
        QTest::addColumn<qint64>("firstCommunity");
        QTest::addColumn<WinrateQuery>("first");
        QTest::addColumn<qint64>("secondCommunity");
        QTest::addColumn<WinrateQuery>("second");
        QTest::addColumn<bool>("asksAgain");
        const WinrateQuery plain;
        QTest::newRow("identical") << qint64(7) << plain << qint64(7) << plain << false;
        QTest::newRow("other community") << qint64(7) << plain << qint64(8) << plain << true;
        QTest::newRow("other room") << qint64(7) << plain << qint64(7) << WinrateQuery{.roomName = "r"} << true;
        QTest::newRow("other duration") << qint64(7) << WinrateQuery{.minDuration = 10} << qint64(7)
                                        << WinrateQuery{.minDuration = 12} << true;
        // An automatic minimum duration needs a key of its own, or it would be answered with the
        // rows fetched for the default one.
        QTest::newRow("auto is not 0") << qint64(7) << plain << qint64(7)
                                       << WinrateQuery{.minDuration = MinDuration::automatic()} << true;
        QTest::newRow("other dates") << qint64(7) << WinrateQuery{.dateFrom = "2024-01-01"} << qint64(7)
                                     << WinrateQuery{.dateFrom = "2024-01-02"} << true;
        QTest::newRow("other filter") << qint64(7) << plain << qint64(7) << WinrateQuery{.filterMode = false} << true;
        QTest::newRow("other 4v4") << qint64(7) << plain << qint64(7) << WinrateQuery{.only4v4 = false} << true;
        QTest::newRow("other max") << qint64(7) << plain << qint64(7) << WinrateQuery{.maxMatches = 30} << true;
        // A forced query skips the lookup even though a fresh entry for the same community exists.
        QTest::newRow("forced") << qint64(7) << plain << qint64(7) << WinrateQuery{.forceRefresh = true} << true;
        QTest::newRow("cut since score") << qint64(7) << plain << qint64(7) << WinrateQuery{.cutSinceScore = true}
                                         << true;
        // The two queries are identical and still both reach the server, because such a result is
        // neither looked up nor stored.
        QTest::newRow("after cut since score") << qint64(7) << WinrateQuery{.cutSinceScore = true} << qint64(7)
                                               << WinrateQuery{.cutSinceScore = true} << true;
    }
    void winrateCacheKey() {
        QFETCH(qint64, firstCommunity);
        QFETCH(WinrateQuery, first);
        QFETCH(qint64, secondCommunity);
        QFETCH(WinrateQuery, second);
        QFETCH(bool, asksAgain);
        // The clock stands still between the two calls, so expiry plays no part and the request
        // count depends on the queries alone.
        CatalogueFixture f;
        f.server.reply("GET", kWinrate, FakeReply::json(playersReply(1)));
        awaitTask(f.apis.communityWinrate(firstCommunity, first));
        awaitTask(f.apis.communityWinrate(secondCommunity, second));
        QCOMPARE(f.server.count(kWinrate), asksAgain ? 2 : 1);
    }

    // A forced fetch must replace the stored rows and restart their lifetime. If it only bypassed
    // the cache, the last call would either return "old" or, with the first entry expired, send a
    // third request.
    void winrateForcedRenewsEntry() {
        CatalogueFixture f;
        f.server.reply("GET", kWinrate, FakeReply::json(playersReply(1, "old")));
        awaitTask(f.apis.communityWinrate(7));
        f.nowMs += 100'000;
        f.server.reply("GET", kWinrate, FakeReply::json(playersReply(1, "new")));
        awaitTask(f.apis.communityWinrate(7, {.forceRefresh = true}));
        f.nowMs += 100'000;  // 200 s after the first fetch, 100 s after the forced one
        const auto rows = awaitTask(f.apis.communityWinrate(7));
        QCOMPARE(rows.first().value("name").toString(), QStringLiteral("new"));
        QCOMPARE(f.server.count(kWinrate), 2);
    }

    // Empty results and failures must not be kept, or one bad reply would hide the players until
    // the lifetime ran out.
    void winrateNotStored_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::newRow("no rows") << QByteArray(R"({"success":true,"data":{"players":[]}})") << 200;
        QTest::newRow("no players key") << QByteArray(R"({"success":true,"data":{}})") << 200;
        QTest::newRow("refused") << QByteArray(R"({"success":false,"message":"m"})") << 200;
        QTest::newRow("server failure") << QByteArray("{}") << 500;
    }
    void winrateNotStored() {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        CatalogueFixture f;
        f.server.reply("GET", kWinrate, body(reply, status));
        // The exception is caught inside the loop so that the second call is still made after the
        // first one fails. Both an empty list and an ApiException are accepted, since the request
        // count is what decides.
        for (int i = 0; i < 2; ++i) {
            try {
                QVERIFY(awaitTask(f.apis.communityWinrate(7)).isEmpty());
            } catch (const ApiException&) {
            }
        }
        QCOMPARE(f.server.count(kWinrate), 2);
    }

    // The reverse order of the "cut since score" row: a plain query must not be answered with rows
    // fetched under that flag.
    void winrateCutSinceScoreNeverStored() {
        CatalogueFixture f;
        f.server.reply("GET", kWinrate, FakeReply::json(playersReply(1)));
        awaitTask(f.apis.communityWinrate(7, {.cutSinceScore = true}));
        awaitTask(f.apis.communityWinrate(7));  // the plain query was never stored
        QCOMPARE(f.server.count(kWinrate), 2);
    }

    // What is cached depends on whether the server accepted the request, not on whether a banner
    // was found. A successful reply without a usable banner is remembered as "none", while a
    // refusal or a server error is asked again.
    void bannerCache_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hasBanner");
        QTest::addColumn<bool>("cached");
        QTest::newRow("banner") << QByteArray(R"({"success":true,"data":{"banner":{"text":"欢迎"}}})") << 200 << true
                                << true;
        QTest::newRow("no banner is cached too") << QByteArray(R"({"success":true,"data":{}})") << 200 << false << true;
        QTest::newRow("banner not an object")
            << QByteArray(R"({"success":true,"data":{"banner":"x"}})") << 200 << false << true;
        QTest::newRow("list result") << QByteArray(R"({"success":true,"data":[1]})") << 200 << false << true;
        QTest::newRow("refused") << QByteArray(R"({"success":false,"message":"m"})") << 200 << false << false;
        QTest::newRow("server failure") << QByteArray() << 502 << false << false;
    }
    void bannerCache() {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(bool, hasBanner);
        QFETCH(bool, cached);
        CatalogueFixture f;
        f.server.reply("GET", kBanner, body(reply, status));
        // There is no try here because groupBanner turns a refusal or a 502 into an empty optional
        // instead of throwing.
        QCOMPARE(awaitTask(f.apis.groupBanner(QStringLiteral("jia"))).has_value(), hasBanner);
        f.nowMs += Apis::kBannerLifetimeMs - 1;
        QCOMPARE(awaitTask(f.apis.groupBanner(QStringLiteral("jia"))).has_value(), hasBanner);
        // The clock is one millisecond short of the lifetime, so a cached answer has cost one
        // request and an uncached one two.
        QCOMPARE(f.server.count(kBanner), cached ? 1 : 2);
        // At exactly the lifetime a cached answer expires too. Both kinds then ask once more,
        // giving 2 and 3 requests.
        f.nowMs += 1;
        awaitTask(f.apis.groupBanner(QStringLiteral("jia")));
        QCOMPARE(f.server.count(kBanner), cached ? 2 : 3);
    }

    // A lost connection reads as "no banner" but is not stored. The clock does not move before the
    // second call, so only a new request can bring the banner.
    void bannerDroppedConnection() {
        CatalogueFixture f;
        f.server.reply("GET", kBanner, FakeReply::fail(FakeReply::Fault::Drop));
        QCOMPARE(awaitTask(f.apis.groupBanner(QStringLiteral("jia"))), std::nullopt);
        f.server.reply("GET", kBanner, FakeReply::ok(QJsonObject{{"banner", QJsonObject{{"text", "t"}}}}));
        QVERIFY(awaitTask(f.apis.groupBanner(QStringLiteral("jia"))).has_value());
    }

    void bannerCacheIsProcessWideAndPerSlug() {
        CatalogueFixture f;
        f.server.reply("GET", kBanner, FakeReply::ok(QJsonObject{{"banner", QJsonObject{{"text", "t"}}}}));
        awaitTask(f.apis.groupBanner(QStringLiteral("jia")));
        Apis other(f.client);
        // The second catalogue follows the fixture's clock as well, so both measure the age of the
        // shared entry on the same time line and it is still fresh.
        other.setClock([&f] { return f.nowMs; });
        QVERIFY(awaitTask(other.groupBanner(QStringLiteral("jia"))).has_value());
        QCOMPARE(f.server.count(kBanner), 1);
        awaitTask(other.groupBanner(QStringLiteral("yi")));
        QCOMPARE(f.server.count(kBanner), 2);
        // The slug passed to the call is what goes out as the community, not the "sel" that the
        // fixture selected on the client.
        QCOMPARE(f.server.last().q(QStringLiteral("community")), QStringLiteral("yi"));
    }

    // A page holds 20 matches and the count is turned into a number of pages, rounded up: 30 asks
    // for at most 2. The walk ends sooner at a page with fewer than 20 objects.
    void companionPages_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QList<int>>("pages");  // objects on page 1, 2, ...; later pages are empty
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("items");
        QTest::newRow("one full page is enough") << qint64(20) << QList<int>{20, 20} << 1 << 20;
        QTest::newRow("short second page") << qint64(30) << QList<int>{20, 3} << 2 << 23;
        // Whole pages are kept: two pages of 20 for a count of 30 give 40 matches, not 30.
        QTest::newRow("overshoot kept") << qint64(30) << QList<int>{20, 20, 20} << 2 << 40;
        QTest::newRow("short first page") << qint64(30) << QList<int>{19, 20} << 1 << 19;
        // A count of 50 allows three pages, but the empty second one ends the walk, so the 20
        // objects on the third are not fetched.
        QTest::newRow("empty page") << qint64(50) << QList<int>{20, 0, 20} << 2 << 20;
        QTest::newRow("count 0 asks nothing") << qint64(0) << QList<int>{20} << 0 << 0;
        QTest::newRow("negative count") << qint64(-5) << QList<int>{20} << 0 << 0;
        // The page count of a typed count at the end of qint64 is held there, not wrapped.
        QTest::newRow("largest count") << std::numeric_limits<qint64>::max() << QList<int>{20, 20, 5} << 3 << 45;
    }
    void companionPages() {
        QFETCH(qint64, count);
        QFETCH(QList<int>, pages);
        QFETCH(int, requests);
        QFETCH(int, items);
        CatalogueFixture f;
        f.server.route("GET", QStringLiteral("/api/matches/companion-style"), [pages](const FakeRequest& r) {
            const int page = r.q(QStringLiteral("page")).toInt();
            // Pages are numbered from 1 while the list starts at 0, and a page past the end of the
            // list is answered with an empty one.
            return FakeReply::json(matchPage(page <= pages.size() ? pages[page - 1] : 0));
        });
        const auto got = awaitTask(f.apis.companionStyleMatches(5, count, true));
        QCOMPARE(got.size(), items);
        QCOMPARE(f.server.requests.size(), requests);
        // The pages must be asked for in order, starting at 1, with none repeated or skipped.
        for (int i = 0; i < requests; ++i)
            QCOMPARE(f.server.requests[i].q(QStringLiteral("page")), QString::number(i + 1));
        // 1709294400 is 2024-03-01T12:00:00Z in seconds since the epoch, so the start time is
        // parsed as UTC and is not in milliseconds.
        if (!got.isEmpty()) QCOMPARE(got.first().started, std::optional<qint64>(1709294400));
    }

    // Missing or null matches end the walk and keep the first page. Matches of another type are a
    // format error, and a refusal is passed on, so in both of those cases the 20 matches already
    // fetched are lost to the caller.
    void companionPageShapes_data() {
        QTest::addColumn<QByteArray>("page2");
        QTest::addColumn<QString>("expected");  // items, or "format"
        QTest::newRow("not an object") << QByteArray(R"({"success":true,"data":[1]})") << "20";
        QTest::newRow("matches null") << QByteArray(R"({"success":true,"data":{"matches":null}})") << "20";
        QTest::newRow("matches missing") << QByteArray(R"({"success":true,"data":{}})") << "20";
        QTest::newRow("matches an object") << QByteArray(R"({"success":true,"data":{"matches":{}}})") << "format";
        QTest::newRow("refused") << QByteArray(R"({"success":false,"message":"m"})") << "api:m";
    }
    void companionPageShapes() {
        QFETCH(QByteArray, page2);
        QFETCH(QString, expected);
        CatalogueFixture f;
        f.server.route("GET", QStringLiteral("/api/matches/companion-style"), [page2](const FakeRequest& r) {
            // The first page is full and a count of 60 allows three, so the walk is certain to
            // reach the odd second page.
            return r.q(QStringLiteral("page")) == QLatin1String("1") ? FakeReply::json(matchPage(20)) : body(page2);
        });
        QCOMPARE(f.outcome([](Apis& a) -> QCoro::Task<QString> {
            // The size is returned as text so that successes and failures can be compared in one
            // column.
            co_return QString::number((co_await a.companionStyleMatches(5, 60, false)).size());
        }),
                 expected);
    }

    // The page has 20 elements, but one is a number. This walk counts only the 19 objects, takes
    // the page as short and stops after one request, although 60 matches were wanted.
    void companionNonObjectsDoNotFillAPage() {
        CatalogueFixture f;
        f.server.route("GET", QStringLiteral("/api/matches/companion-style"),
                       [](const FakeRequest&) { return FakeReply::json(matchPage(19, 1)); });
        QCOMPARE(awaitTask(f.apis.companionStyleMatches(5, 60, false)).size(), 19);
        QCOMPARE(f.server.requests.size(), 1);
    }

    // Here the limit is a number of pages, not of matches: a limit of 2 fetches two pages and
    // returns 40 matches.
    void analyticsPages_data() {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QList<int>>("pages");  // objects per page
        QTest::addColumn<int>("junk");          // non-objects added to every page
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("items");
        QTest::newRow("stops at the first empty page") << qint64(25) << QList<int>{20, 20} << 0 << 3 << 40;
        QTest::newRow("short page") << qint64(25) << QList<int>{20, 15, 20} << 0 << 2 << 35;
        QTest::newRow("limit") << qint64(2) << QList<int>{20, 20, 20} << 0 << 2 << 40;
        // Unlike the companion walk, this one measures a page by all its elements. 18 objects and
        // 2 others make a full 20, so a second page is requested, and that one is empty.
        QTest::newRow("every element counts for a full page") << qint64(25) << QList<int>{18} << 2 << 2 << 18;
        QTest::newRow("limit 0") << qint64(0) << QList<int>{20} << 0 << 0 << 0;
    }
    void analyticsPages() {
        QFETCH(qint64, limit);
        QFETCH(QList<int>, pages);
        QFETCH(int, junk);
        QFETCH(int, requests);
        QFETCH(int, items);
        CatalogueFixture f;
        f.server.route("GET", QStringLiteral("/api/player-analytics/matches"), [pages, junk](const FakeRequest& r) {
            const int page = r.q(QStringLiteral("page")).toInt();
            // The junk is left out past the end of the list, so those pages are truly empty and
            // can stop the walk.
            return FakeReply::json(page <= pages.size() ? matchPage(pages[page - 1], junk) : matchPage(0));
        });
        QCOMPARE(awaitTask(f.apis.playerAnalyticsMatches(5, limit)).size(), items);
        QCOMPARE(f.server.requests.size(), requests);
    }

    // The catalogue may go (at exit) with calls on their way: each ends without touching it.
    void destroyedMidCall_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("error");  // empty: it still succeeds
        // Win rates and the banner need just the one reply already on its way, so they can finish
        // without the catalogue. The calls below end with the error for a cancelled request
        // instead.
        QTest::newRow("win rates") << "winrate" << QString();
        QTest::newRow("banner") << "banner" << QString();
        QTest::newRow("companion pages") << "companion" << QStringLiteral("请求已取消");
        QTest::newRow("analytics pages") << "analytics" << QStringLiteral("请求已取消");
        QTest::newRow("log-in") << "login" << QStringLiteral("请求已取消");
    }
    void destroyedMidCall() {
        QFETCH(QString, call);
        QFETCH(QString, error);
        CatalogueFixture f;
        // The delay leaves time to destroy the catalogue after the request has arrived and before
        // its reply is sent.
        f.server.reply("GET", kWinrate, FakeReply::json(playersReply(2)).delayed(300));
        f.server.reply("GET", kBanner, FakeReply::ok(QJsonObject{{"banner", QJsonObject{}}}).delayed(300));
        f.server.reply("GET", QStringLiteral("/api/matches/companion-style"),
                       FakeReply::json(matchPage(20)).delayed(300));
        f.server.reply("GET", QStringLiteral("/api/player-analytics/matches"),
                       FakeReply::json(matchPage(20)).delayed(300));
        f.server.reply("POST", QStringLiteral("/api/super-login"), body(R"({"success":true})").delayed(300));
        // A separate catalogue on the heap can be destroyed on its own, while the fixture's client
        // and server stay alive to deliver the reply.
        auto apis = std::make_unique<Apis>(f.client);
        TaskEnd end;
        if (call == QLatin1String("winrate")) watchTask(apis->communityWinrate(7), &end);
        if (call == QLatin1String("banner")) watchTask(apis->groupBanner(QStringLiteral("jia")), &end);
        if (call == QLatin1String("companion")) watchTask(apis->companionStyleMatches(5, 60, false), &end);
        if (call == QLatin1String("analytics")) watchTask(apis->playerAnalyticsMatches(5, 3), &end);
        if (call == QLatin1String("login")) watchTask(apis->superLogin(QStringLiteral("u"), QStringLiteral("p")), &end);
        // Wait for the request to arrive first, so that the call is known to be in flight when the
        // catalogue goes.
        QTRY_COMPARE(f.server.requests.size(), 1);
        apis.reset();
        QTRY_VERIFY(end.done);
        QCOMPARE(end.error.value_or(QString()), error);
        // The first page was full, so a walk that carried on after the reset would have sent a
        // second request.
        QCOMPARE(f.server.requests.size(), 1);
    }

    // A "matches" object ends this walk quietly and keeps the first 20, where the companion walk
    // reports a format error. The limit of 10 pages is far off, so the shape of page 2 is what
    // stops it.
    void analyticsStopsAtOtherShapes() {
        CatalogueFixture f;
        f.server.route("GET", QStringLiteral("/api/player-analytics/matches"), [](const FakeRequest& r) {
            return r.q(QStringLiteral("page")) == QLatin1String("1")
                       ? FakeReply::json(matchPage(20))
                       : body(R"({"success":true,"data":{"matches":{}}})");
        });
        QCOMPARE(awaitTask(f.apis.playerAnalyticsMatches(5, 10)).size(), 20);
        QCOMPARE(f.server.requests.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestCachesAndPages)
#include "tst_caches_and_pages.moc"
