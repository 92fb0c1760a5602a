// The chart widget and the pages that show what the server counted: activity, durations, the
// level table, dynamic scores and the official ladder. Each against the fake server: its main
// path, its error view, a late reply of an older load dropped, and the page closed mid-request.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <functional>

#include "screens/leaderboard/official_leaderboard_screen.h"
#include "screens/stats/activity_screen.h"
#include "screens/stats/duration_screen.h"
#include "screens/stats/dynamic_score_screen.h"
#include "screens/stats/levels_screen.h"
#include "screens/winrate/winrate_chart.h"
#include "stats_fixture.h"
#include "widgets/kit_parts.h"
#include "widgets/line_chart.h"
#include "widgets/page_kit.h"

namespace {

// The community most tests select. Its fields come back in the checks: the slug as the `community`
// query, the id as `communityId`, the display name in page titles and the room name in the dynamic
// score request.
const char* kAlpha = R"({"id":3,"slug":"alpha","name":"alpha","display_name":"阿尔法","room_name":"天梯"})";
// Has neither a display name nor a room name. It serves as the second community when a test needs
// a change of selection.
const char* kBeta = R"({"id":4,"slug":"beta","name":"beta"})";

// Fixed clock for relative times, with the zone spelled out so the result doesn't depend on the
// machine. The activity reply's 16:00+08:00 lies five hours before it.
const QDateTime kNow(QDate(2025, 3, 31), QTime(21, 0), QTimeZone("Asia/Shanghai"));

// Builds a reply whose first player is complete while the other two are deliberately poor: one has
// no status or time, the other no name and a text where `games` should be a number. The summary's
// `active` is set by the caller and need not match the player list, so a test can tell which of
// the two a page shows.
QString activityReply(const QString& name, int active) {
    return QStringLiteral(
               R"({"players":[{"name":"%1","games":12,"status":"active","last_active":"2025-03-31T16:00:00+08:00"},
        {"name":"闲人","games":0},{"games":"x","status":"low"}],"summary":{"active":%2,"low":1,"inactive":1},"windowDays":14})")
        .arg(name)
        .arg(active);
}

// A reply of the fake server: the body as it is, after `delayMs`.
FakeReply raw(const QString& body, int delayMs = 0, int status = 200) {
    // The body is sent as given, with no envelope added, so a test can write refusals, bare
    // objects or malformed shapes itself.
    return FakeReply::text(body.toUtf8(), status, "application/json").delayed(delayMs);
}

}  // namespace

// Qt Test runs the private slots as tests, which is why the helpers stand above that section. A
// test that needs the server calls `fresh()` first and then opens its page as a local variable.
// The page is therefore destroyed when the test function returns, before `cleanup()` takes down
// the fixture it talks to.
class TestStatsPages : public QObject {
    Q_OBJECT

    std::unique_ptr<StatsFixture> f_;

    // Must come before the page is built, since a page starts loading for the community selected
    // at that time. Passing null leaves the new fixture without a selection.
    void fresh(const char* community = kAlpha) {
        f_ = std::make_unique<StatsFixture>();
        if (community) f_->select(community);
    }

    // Shows the page at a known size, which the column checks of the ladder depend on, and hands
    // ownership to the caller. It doesn't wait for the load, so a test can still set a clock or
    // reload before the reply is handled.
    template <typename Page>
    std::unique_ptr<Page> open(QSize size = {1000, 800}) {
        auto page = std::make_unique<Page>();
        page->resize(size);
        page->show();
        return page;
    }

private slots:
    // Runs after each test and after each data row. The null check is needed because `chartTicks`
    // never builds a fixture. Draining comes before the reset so that delayed replies don't
    // outlive the server into the next test.
    void cleanup() {
        if (f_) f_->drain();
        f_.reset();
    }

    // ---- the chart

    void chartTicks() {
        // Ticks are multiples of the interval that fall inside the range; they don't start at the
        // minimum. With 1 to 12 in steps of 3 that gives 3, 6, 9, 12 and not 1, 4, 7, 10.
        QCOMPARE(LineChart::ticks(ChartAxis{-0.15, 1.15, 1}), (QList<double>{0, 1}));
        QCOMPARE(LineChart::ticks(ChartAxis{1, 12, 3}), (QList<double>{3, 6, 9, 12}));
        QCOMPARE(LineChart::ticks(ChartAxis{0, 100, 25}), (QList<double>{0, 25, 50, 75, 100}));
        // The interval for a given span is a round number that leaves about four steps: 40 / 10 =
        // 4, 100 / 25 = 4, 7 / 2 = 3.5.
        QCOMPARE(LineChart::niceInterval(40), 10.0);
        QCOMPARE(LineChart::niceInterval(100), 25.0);
        QCOMPARE(LineChart::niceInterval(7), 2.0);
        // An interval of 0 asks for a chosen one. The span is 1520 - 1480 = 40, so the step is 10,
        // as checked above.
        QCOMPARE(LineChart::ticks(ChartAxis{1480, 1520, 0}), (QList<double>{1480, 1490, 1500, 1510, 1520}));
        // Taken literally this axis would need about 1e21 ticks, which would exhaust memory.
        QVERIFY(LineChart::ticks(ChartAxis{0, 1e12, 1e-9}).size() <= 400);  // bounded, whatever it is given
    }

    void chartDrawsAndGlides() {
        fresh();
        LineChart chart;
        chart.resize(300, 180);
        // With no animation the grabbed image shows the final positions, so the pixels sampled
        // below lie on the dots.
        chart.setAnimationMs(0);
        chart.show();
        winrate::Series s;
        s.perGame = {{1, 1}, {2, 0}, {3, 1}};
        chart.setData(winrate::chartData(winrate::ChartMode::Game, s));
        // The dots carry the result: green for a win, red for a loss.
        const QImage image = chart.grab().toImage();
        // `toPixel` maps a data point to widget coordinates, here the centre of the first dot. The
        // checks use colour ranges, not exact values, which leaves room for blending while
        // drawing.
        const QColor win = image.pixelColor(chart.toPixel({1, 1}).toPoint());
        const QColor loss = image.pixelColor(chart.toPixel({2, 0}).toPoint());
        QVERIFY2(win.green() > 150 && win.red() < 120, qPrintable(win.name()));
        QVERIFY2(loss.red() > 200 && loss.green() < 100, qPrintable(loss.name()));
        const QRectF plot = chart.plotRect();
        // The corners of the data range land exactly on the plot's edges: 1.15 is the top of the
        // game axis, and the third and last game sits at the right.
        QVERIFY(chart.toPixel({1, 1.15}).y() == plot.top() && chart.toPixel({3, -0.15}).x() == plot.right());

        // A new series glides from the shown one and ends exactly on its points.
        chart.setAnimationMs(120);
        s.perGame = {{1, 0}, {2, 0}, {3, 0}, {4, 1}};
        chart.setData(winrate::chartData(winrate::ChartMode::Game, s));
        // Has to be checked straight after `setData`, before the event loop runs and lets the 120
        // ms glide finish.
        QVERIFY(chart.isAnimating());
        QTRY_VERIFY(!chart.isAnimating());
        // Compared without rounding slack of its own: the end of the glide must take over the
        // target points, and not stop at a nearly complete step. The x axis glides too, from a
        // maximum of 3 to 4.
        QCOMPARE(chart.shownPoints(), s.perGame);
        QCOMPARE(chart.shownX().max, 4.0);

        // An empty series must clear the four points still shown, not leave them standing.
        chart.setData(winrate::chartData(winrate::ChartMode::Rating, winrate::Series{}));
        QVERIFY(chart.isEmpty());
    }

    void chartModes() {
        fresh();
        winrate::Series s;
        // Each point is game number and result, 1 for a win and 0 for a loss. Eleven games are
        // just enough to make the label interval round up: 11 / 5 = 2.2 becomes 3.
        s.perGame = {{1, 1}, {2, 0}, {3, 1}, {4, 1}, {5, 0}, {6, 1}, {7, 1}, {8, 1}, {9, 0}, {10, 1}, {11, 1}};
        s.cumulative = {{1, 100}, {2, 50}};
        s.rating = {{1, 1500}, {3, 1512}};
        s.perDay = {{0, 50}, {1, 100}};
        s.dayTexts = {"2025-03-07", "2025-03-08"};

        const LineChartData game = winrate::chartData(winrate::ChartMode::Game, s);
        QCOMPARE(game.curve, LineChartData::Curve::Stepped);
        QCOMPARE(game.x.interval, 3.0);  // ceil(11 / 5)
        QCOMPARE(game.x.label(3), QStringLiteral("第3场"));
        QCOMPARE(game.y.label(1), QStringLiteral("胜"));
        QCOMPARE(game.y.label(0), QStringLiteral("负"));
        // The margin of 0.15 on both sides keeps dots at 0 and 1 away from the plot's edge. Grid
        // lines are given explicitly so that they fall on the two results only.
        QCOMPARE((std::pair(game.y.min, game.y.max)), (std::pair(-0.15, 1.15)));
        QCOMPARE(*game.y.gridAt, (QList<double>{0, 1}));
        QCOMPARE(game.dotColor({2, 0}), QColor(0xF44336));

        const LineChartData date = winrate::chartData(winrate::ChartMode::Date, s);
        // The x value is an index into `dayTexts`, and the label drops the year. Index 2 lies past
        // the two entries and must give an empty text instead of reading out of range.
        QCOMPARE(date.x.label(0), QStringLiteral("03-07"));
        QCOMPARE(date.x.label(2), QString());
        QCOMPARE(date.y.label(75), QStringLiteral("75%"));
        QCOMPARE(date.y.reserved, 30);
        QVERIFY(date.areaColor.has_value());

        const LineChartData rate = winrate::chartData(winrate::ChartMode::Winrate, s);
        // Both label functions are unset in this mode, so a caller has to test them before
        // calling.
        QVERIFY(!rate.x.label && !rate.y.label);
        QCOMPARE(rate.points, s.cumulative);

        const LineChartData rating = winrate::chartData(winrate::ChartMode::Rating, s);
        // The axis fits the data with 14 points to spare on each side: 1500 - 14 = 1486 and 1512 +
        // 14 = 1526.
        QCOMPARE((std::pair(rating.y.min, rating.y.max)), (std::pair(1486.0, 1526.0)));
        QCOMPARE(rating.x.interval, 1.0);
        QCOMPARE(rating.y.reserved, 34);
        QVERIFY(winrate::chartData(winrate::ChartMode::Rating, winrate::Series{}).points.isEmpty());
    }

    // ---- activity

    void activityMainPath() {
        fresh();
        f_->server.route("GET", "/api/matches/community-activity",
                         [](const FakeRequest&) { return raw(activityReply("风之子", 5)); });
        auto page = open<ActivityScreen>();
        // Set before the event loop first runs, so the tiles are already built with the fixed time
        // when the reply is handled.
        page->setClock([] { return kNow; });
        QTRY_VERIFY(!page->loading());
        QCOMPARE(f_->server.last().q("community"), QStringLiteral("alpha"));
        QCOMPARE(page->title(), QStringLiteral("活跃度统计· 阿尔法 · 近14天"));
        // The 5 can only come from the summary, because just one player in the reply is marked
        // active.
        QCOMPARE(textsOf<QLabel>(page.get(), "cellValue"), (QStringList{"5", "1", "1"}));
        QCOMPARE(page->findChildren<QWidget*>("activityTile").size(), 3);
        // A missing status, a missing time and a `games` value that is text all fall back to a
        // readable default, and the player keeps a tile. 21:00 less 16:00 gives the five hours of
        // the first tile.
        QCOMPARE(textsOf<QLabel>(page.get(), "games"), (QStringList{"12 场", "0 场", "0 场"}));
        QCOMPARE(textsOf<QLabel>(page.get(), "lastActive"), (QStringList{"5小时前", "窗口内无对局", "窗口内无对局"}));
        const auto names = page->findChildren<ElidedLabel*>("name");
        QCOMPARE(names.last()->text(), QStringLiteral("?"));

        // Selecting the same community again loads nothing; another one reloads.
        const int asked = f_->server.count("/api/matches/community-activity");
        f_->select(kAlpha);
        // Gives a wrongly started request the chance to reach the server before the count is
        // compared.
        QCoreApplication::processEvents();
        QCOMPARE(f_->server.count("/api/matches/community-activity"), asked);
        f_->select(kBeta);
        QTRY_COMPARE(f_->server.count("/api/matches/community-activity"), asked + 1);
    }

    // A refusal in the envelope is a failure with its message, not "no data"; the counts stay.
    void activityRefusalAndEnvelope() {
        fresh();
        // Shared with the route: the fixture, and its server, outlive this function.
        auto refuse = std::make_shared<bool>(false);
        // One route serves both phases, switched by the flag. The successful answer is wrapped in
        // `data`, unlike the bare body of the test above, so the page has to accept both forms.
        f_->server.route("GET", "/api/matches/community-activity", [refuse](const FakeRequest&) {
            if (*refuse) return raw(R"({"success":false,"error":"unauthorized","message":"请先登录"})", 0, 401);
            return raw(QStringLiteral(R"({"success":true,"data":%1})").arg(activityReply("甲", 9)));
        });
        auto page = open<ActivityScreen>();
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->players().size(), 3);
        *refuse = true;
        page->reload();
        QTRY_VERIFY(page->errorText().has_value());
        QCOMPARE(*page->errorText(), QStringLiteral("请先登录"));
        auto* empty = page->findChild<EmptyState*>();
        QVERIFY(empty && empty->isVisibleTo(page.get()));
        QCOMPARE(empty->message(), QStringLiteral("加载失败：请先登录"));
        // The 9 is from the load before the refusal: a failed reload replaces the list with the
        // message but leaves the last counts standing.
        QCOMPARE(textsOf<QLabel>(page.get(), "cellValue"), (QStringList{"9", "1", "1"}));

        // A body that is no JSON object is a failure too.
        f_->server.reply("GET", "/api/matches/community-activity", raw("[1,2,3]"));
        page->reload();
        // This wait relies on `reload()` setting the loading state before it returns. Otherwise it
        // would pass at once and the check below would still see the message of the earlier
        // refusal.
        QTRY_VERIFY(!page->loading());
        QVERIFY(page->errorText()->startsWith(QStringLiteral("服务器返回的数据格式有误")));
    }

    // The pages that follow the community: the answer for a community no longer selected arrives
    // last and is dropped.
    void communityPagesDropLateReplies_data() {
        QTest::addColumn<QString>("kind");
        // Each row runs the whole test with a new fixture. The name picks the page in the chain
        // below, where `dynamic` is the final else.
        for (const char* kind : {"activity", "durations", "levels", "dynamic"}) QTest::newRow(kind) << kind;
    }
    void communityPagesDropLateReplies() {
        QFETCH(QString, kind);
        fresh();
        // Marks each answer with the community it was made for: the first one's is 慢 and takes 400
        // ms, any other's is 快 and comes at once. Whichever text the page shows thus tells which
        // answer it used. The `%1` in the body is where the mark goes.
        const auto marked = [](const FakeRequest& r, const QString& body) {
            const bool first = r.q("community") == QLatin1String("alpha");
            return raw(body.arg(first ? QStringLiteral("慢") : QStringLiteral("快")), first ? 400 : 0);
        };
        f_->server.route("GET", "/api/matches/community-activity", [marked](const FakeRequest& r) {
            return marked(r, QStringLiteral(R"({"players":[{"name":"%1"}]})"));
        });
        f_->server.route("GET", "/api/matches/community-durations", [marked](const FakeRequest& r) {
            return marked(r, QStringLiteral(R"({"points":[{"minutes":30,"roomName":"%1"}]})"));
        });
        f_->server.route("GET", "/api/players", [marked](const FakeRequest& r) {
            return marked(r, QStringLiteral(R"({"success":true,"data":[{"id":1,"name":"%1"}]})"));
        });
        // The level and score pages also ask for win rates. An empty list keeps that request from
        // failing, while their rows still come from the marked player list.
        f_->server.reply("GET", "/api/matches/community-winrate", FakeReply::ok(statsJson(R"({"players":[]})")));
        std::unique_ptr<stats::CommunityPage> page;
        // The pages keep their rows under different accessors, so each branch supplies two small
        // functions and the rest of the test is shared. They hold a plain pointer to the page and
        // may be called only while `page` owns it.
        std::function<QString()> shown;
        std::function<bool()> loading;
        if (kind == QLatin1String("activity")) {
            auto* p = new ActivityScreen;
            shown = [p] { return p->players().value(0).value("name").toString(); };
            loading = [p] { return p->loading(); };
            page.reset(p);
        } else if (kind == QLatin1String("durations")) {
            auto* p = new DurationScreen;
            shown = [p] { return p->points().value(0).value("roomName").toString(); };
            loading = [p] { return p->loading(); };
            page.reset(p);
        } else if (kind == QLatin1String("levels")) {
            auto* p = new LevelsScreen;
            shown = [p] { return p->rows().isEmpty() ? QString() : p->rows().first().name; };
            loading = [p] { return p->loading(); };
            page.reset(p);
        } else {
            auto* p = new DynamicScoreScreen;
            shown = [p] { return p->rows().isEmpty() ? QString() : p->rows().first().name; };
            loading = [p] { return p->loading(); };
            page.reset(p);
        }
        page->show();
        // The first community's request must have reached the server before the selection changes.
        // Without this wait there might be no older answer to drop.
        QTRY_VERIFY(!f_->server.requests.isEmpty());
        f_->select(kBeta);
        // The reload's answer is immediate, so this is normally met well before the 400 ms of the
        // older one have passed.
        QTRY_VERIFY(!loading() && !shown().isEmpty());
        QCOMPARE(shown(), QStringLiteral("快"));
        // Now the slow answer gets its time to arrive. It may neither replace the rows nor disturb
        // the loading state, which the last two checks cover.
        f_->drain();
        QCoreApplication::processEvents();
        QCOMPARE(shown(), QStringLiteral("快"));
        QVERIFY(!loading());
    }

    void pagesClosedMidRequest() {
        fresh();
        // One body fits all four addresses: it has an empty list under each key the pages might
        // read.
        const QString slow = QStringLiteral(R"({"players":[],"points":[],"data":[]})");
        for (const char* path : {"/api/matches/community-activity", "/api/matches/community-durations", "/api/players",
                                 "/api/leaderboard/community-players"})
            f_->server.reply("GET", path, raw(slow, 150));
        // Five pages for four addresses, because the level and score pages both start from
        // `/api/players`.
        for (int i = 0; i < 5; ++i) {
            std::unique_ptr<QWidget> page;
            switch (i) {
                case 0:
                    page = open<ActivityScreen>();
                    break;
                case 1:
                    page = open<DurationScreen>();
                    break;
                case 2:
                    page = open<LevelsScreen>();
                    break;
                case 3:
                    page = open<DynamicScoreScreen>();
                    break;
                default:
                    page = open<OfficialLeaderboardScreen>();
                    break;
            }
            // A reply object under the client means that a request is under way, so the page is
            // closed in the middle of it and not before it began.
            QTRY_VERIFY(!f_->client.findChildren<QNetworkReply*>().isEmpty());
            page.reset();
            // The answer now arrives with its page gone. A callback that still used the page would
            // touch freed memory, so getting through this step is the actual check.
            f_->drain();
            QCoreApplication::processEvents();
        }
    }

    // ---- durations

    void durations() {
        fresh();
        // The values are chosen for the rounding: 56.53 is shown as 56.5, the draw average 50.4 as
        // 50, and 44.6 minutes as 45. The third point has neither a start nor a draw flag.
        f_->server.reply("GET", "/api/matches/community-durations", raw(R"({"points":[
            {"minutes":44.6,"isDraw":false,"started":1743400000000,"roomName":"天梯一号"},
            {"minutes":50,"isDraw":true,"started":1743300000000,"roomName":"天梯二号"},
            {"minutes":75,"roomName":"天梯三号"}],
            "stats":{"count":3,"avgMinutes":56.53,"drawCount":1,"drawAvgMinutes":50.4,"maxMinutes":75}})"));
        auto page = open<DurationScreen>();
        page->setClock([] { return kNow; });
        QTRY_VERIFY(!page->loading());
        QCOMPARE(f_->server.last().q("days"), QStringLiteral("30"));
        QCOMPARE(page->title(), QStringLiteral("对局时长· 阿尔法 · 近30天"));
        QCOMPARE(textsOf<QLabel>(page.get(), "cellValue"), (QStringList{"3", "56.5", "1", "75"}));
        QCOMPARE(textsOf<QLabel>(page.get(), "cellUnit"), (QStringList{"场", "分钟", "场·均50分", "分钟"}));
        // Newest first; the point without a start sorts last and shows no date.
        QCOMPARE(textsOf<QLabel>(page.get(), "minutes"), (QStringList{"45分", "50分", "75分"}));
        // Two labels for three points, as the one without a start gets none.
        QCOMPARE(textsOf<QLabel>(page.get(), "started").size(), 2);
        QStringList rooms;
        for (auto* l : page->findChildren<ElidedLabel*>("room")) rooms << l->text();
        QCOMPARE(rooms, (QStringList{"天梯一号", "天梯二号 · 平局", "天梯三号"}));
        const QList<RateBar*> bars = page->findChildren<RateBar*>();
        // Bars are scaled to the longest game, so the 75 minutes, last in this order, fill theirs.
        QCOMPARE(bars.last()->fraction(), 1.0);
        QCOMPARE(bars.first()->color(), Kit::colors().primary);  // 44.6 minutes: not yet long
        QCOMPARE(bars[1]->color(), QColor(0xFF9800));

        auto* toggle = page->findChild<QAbstractButton*>("sortToggle");
        QCOMPARE(toggle->text(), QStringLiteral("按时间倒序"));
        // The count is compared again after the click to show that the page sorts the points it
        // already has and doesn't ask the server again.
        const int asked = f_->server.count("/api/matches/community-durations");
        toggle->click();
        QCOMPARE(toggle->text(), QStringLiteral("按时长降序"));
        QCOMPARE(textsOf<QLabel>(page.get(), "minutes"), (QStringList{"75分", "50分", "45分"}));
        QCOMPARE(f_->server.count("/api/matches/community-durations"), asked);

        f_->server.reply("GET", "/api/matches/community-durations",
                         raw(R"({"success":false,"message":"没有权限"})", 0, 403));
        page->reload();
        QTRY_VERIFY(page->errorText().has_value());
        QCOMPARE(page->findChild<EmptyState*>()->message(), QStringLiteral("加载失败：没有权限"));
        // As on the activity page, the figures of the last good load remain beside the error.
        QCOMPARE(textsOf<QLabel>(page.get(), "cellValue").first(), QStringLiteral("3"));
    }

    // ---- level table

    void levelTable() {
        fresh();
        // The names and scores are out of order on purpose. By score, descending, the rows are ab
        // (37.9), xAbc (5.5) and none (2); the last has no profile id to match a win rate with.
        f_->server.reply("GET", "/api/players", raw(R"({"success":true,"data":[
            {"id":1,"name":"xAbc","score":5.5,"profile_id":11},{"id":2,"name":"ab","score":37.9,"profile_id":22},
            {"id":3,"name":"none","score":2}]})"));
        // The delay of 100 ms leaves a gap in which the table can be checked without its win
        // rates. The two entries also differ in form: `profileId` as a number and `profile_id` as
        // text must both find their player.
        f_->server.route("GET", "/api/matches/community-winrate", [](const FakeRequest&) {
            return raw(R"({"success":true,"data":{"players":[{"profileId":11,"wins":3,"losses":0,"winrate":100},
                {"profile_id":"22","wins":1,"losses":3,"winrate":25}]}})",
                       100);
        });
        auto page = open<LevelsScreen>();
        QTRY_VERIFY(!page->loading());
        // The table stands before the win rates arrive.
        QCOMPARE(page->rows().size(), 3);
        QCOMPARE(page->rows().first().name, QStringLiteral("ab"));
        QTRY_COMPARE(page->rows().first().wins, 1);
        QCOMPARE(f_->server.requestsTo("/api/matches/community-winrate").last().q("communityId"), QStringLiteral("3"));
        // In row order: 1 win of 4 games is 25%, 3 of 3 is 100%, and the player without a record
        // gets a dash instead of 0%.
        QCOMPARE(textsOf<QLabel>(page.get(), "rate"), (QStringList{"25.0%", "100.0%", "—"}));
        const QList<QWidget*> tiles = page->findChildren<QWidget*>("levelTile");
        QCOMPARE(tiles.size(), 3);
        QVERIFY(tiles[0]->property("banded").toBool() && tiles[1]->property("banded").toBool());
        QVERIFY(!tiles[2]->property("banded").toBool());
        QCOMPARE(textsOf<QLabel>(page.get(), "rate").size(), 3);

        // The search trims the blank and ignores case, so it finds both ab and xAbc and leaves out
        // none.
        page->searchField()->setText(QStringLiteral(" AB"));
        QCOMPARE(page->shownRows().size(), 2);
        QCOMPARE(page->findChildren<QWidget*>("levelTile").size(), 2);

        QUrl opened;
        // Catches the address instead of starting a browser during the test. The path is built
        // from the community's slug, not its id.
        page->setUrlOpener([&opened](const QUrl& url) { opened = url; });
        page->openWeb();
        QCOMPARE(opened.toString(), f_->server.baseUrl() + QStringLiteral("/c/alpha/levels.html"));

        // A failing win-rate request is silent; a failing player list is not.
        f_->server.reply("GET", "/api/matches/community-winrate", raw("{}", 0, 500));
        // Moves the API clock an hour ahead, so the reload can't be served from the stored win
        // rates and the failing answer comes into play.
        f_->apis.setClock([] { return QDateTime::currentMSecsSinceEpoch() + 3'600'000; });  // past the cache
        page->reload();
        QTRY_VERIFY(!page->loading());
        QVERIFY(!page->errorText());
        f_->server.reply("GET", "/api/players", raw(R"({"success":false,"message":"社区不存在"})", 0, 404));
        page->reload();
        QTRY_VERIFY(page->errorText().has_value());
        QCOMPARE(page->findChild<EmptyState*>()->message(), QStringLiteral("加载失败：社区不存在"));
    }

    // ---- dynamic scores

    void dynamicScores() {
        fresh();
        // Two players share the fixed score 5 and differ only in their results, so their order
        // shows the effect of the dynamic part. The one without a profile id has to be matched by
        // `id`.
        f_->server.reply("GET", "/api/players", FakeReply::ok(statsJson(R"([
            {"id":1,"name":"稳","score":5,"profile_id":11},{"id":2,"name":"新","score":6},{"id":3,"name":"猛","score":5,"profile_id":33}])")));
        f_->server.reply("GET", "/api/matches/community-winrate", FakeReply::ok(statsJson(R"({"players":[
            {"profileId":33,"wins":9,"losses":1},{"id":2,"wins":0,"losses":1},{"profileId":11,"wins":2,"losses":2}]})")));
        auto page = open<DynamicScoreScreen>();
        QTRY_VERIFY(!page->loading());
        const FakeRequest asked = f_->server.requestsTo("/api/matches/community-winrate").last();
        QCOMPARE(asked.q("roomName"), QStringLiteral("天梯"));
        QCOMPARE(asked.q("maxMatches"), QStringLiteral("20"));
        QCOMPARE(asked.q("minDuration"), QStringLiteral("auto"));
        QCOMPARE(asked.q("cutSince"), QStringLiteral("score"));
        QCOMPARE(asked.q("filterMode"), QStringLiteral("false"));
        QCOMPARE(textsOf<QLabel>(page.get(), "rank"), (QStringList{"🥇", "🥈", "🥉"}));
        // Ordered by the dynamic score. Nine wins of ten lift one player from 5.00 to 5.44, ahead
        // of the other with the same base; an even 2 to 2 and a single lost game change nothing.
        // The base text names a difference only where there is one.
        QCOMPARE(textsOf<QLabel>(page.get(), "dynamic"), (QStringList{"6.00", "5.44", "5.00"}));
        QCOMPARE(textsOf<QLabel>(page.get(), "base"), (QStringList{"固定 6.00", "固定 5.00（+0.44）", "固定 5.00"}));
        QCOMPARE(textsOf<QLabel>(page.get(), "record"), (QStringList{"0%·1场", "90%·10场", "50%·4场"}));

        const int loads = f_->server.count("/api/players");
        // 20 is already the current count, as the request above shows, so setting it again must
        // not load.
        page->setMatchCount(20);
        QCOMPARE(f_->server.count("/api/players"), loads);
        // The count is set through the box and then again on the page. As the second call repeats
        // the value, one further load is expected for both.
        page->findChild<MatchCountBox*>()->setCount(50);
        page->setMatchCount(50);
        QTRY_COMPARE(f_->server.count("/api/players"), loads + 1);
        QTRY_VERIFY(!page->loading());
        QCOMPARE(f_->server.requestsTo("/api/matches/community-winrate").last().q("maxMatches"), QStringLiteral("50"));

        // A refusal sent with status 200: the envelope's `success` decides, not the HTTP status.
        // Here missing win rates are an error, while the level table shows its rows without them.
        f_->server.reply("GET", "/api/matches/community-winrate", raw(R"({"success":false,"message":"统计服务繁忙"})"));
        page->reload();
        QTRY_VERIFY(page->errorText().has_value());
        QCOMPARE(page->findChild<EmptyState*>()->message(), QStringLiteral("加载失败：统计服务繁忙"));
        QCOMPARE(page->rows().size(), 3);  // kept, behind the error
    }

    // ---- official ladder

    void officialLadder() {
        fresh();
        auto loads = std::make_shared<int>(0);  // shared with the route, which outlives this function
        f_->server.route("GET", "/api/leaderboard/community-players", [loads](const FakeRequest&) {
            ++*loads;
            // The first answer is late and stale: the reload's answer wins.
            if (*loads == 1) return raw(R"({"players":[{"id":9,"name":"旧","hasOfficialData":false}]})", 300);
            return raw(R"({"players":[
                {"id":1,"name":"a","alias":"Alpha","hasOfficialData":true,"topRating":1201,"profileId":11,"country":"CN","clanName":"SKN"},
                {"id":2,"name":"b","hasOfficialData":true,"topRating":1500},
                {"id":3,"name":"c","hasOfficialData":true,"topRating":0},
                {"id":4,"name":"d","hasOfficialData":false}]})");
        });
        auto page = open<OfficialLeaderboardScreen>(QSize(1000, 800));
        // Waits until the first request is counted, so that the reload is certain to be the second
        // and gets the full list.
        QTRY_COMPARE(*loads, 1);
        page->reload();
        // The size tells the answers apart: the stale one has one player, the new one four. It is
        // checked again after the drain, when the late answer has had its chance to arrive.
        QTRY_VERIFY(!page->loading() && page->players().size() == 4);
        f_->drain();
        QCoreApplication::processEvents();
        QCOMPARE(page->players().size(), 4);
        // Only the two players with a rating above 0 count as ranked. Their mean is (1201 + 1500)
        // / 2 = 1350.5, shown as 1350. The player with official data but a rating of 0 goes to the
        // unmatched ones.
        QCOMPARE(textsOf<QLabel>(page.get(), "cellValue"), (QStringList{"4", "1500", "1350", "2/4"}));
        QCOMPARE(page->findChildren<QWidget*>("rankedTile").size(), 2);
        QCOMPARE(page->findChildren<QWidget*>("unmatchedTile").size(), 2);
        // Tiles are sorted by rating, so b with 1500 leads, while `players()` keeps the reply's
        // order. The calls to `showDetail` below pick players by that order.
        QCOMPARE(page->findChildren<QWidget*>("rankedTile").first()->property("playerName").toString(),
                 QStringLiteral("b"));
        QVERIFY(page->findChild<QLabel*>("unmatchedCaption"));
        auto* grid = page->findChild<TileGrid*>();
        // The grid's width is read anew after each resize, since the columns follow the space the
        // grid really gets: three at a page width of 1000, two at 979, one at 699.
        QCOMPARE(grid->columnsAt(grid->width()), 3);
        page->resize(979, 800);
        QCOMPARE(grid->columnsAt(grid->width()), 2);
        page->resize(699, 800);
        QCOMPARE(grid->columnsAt(grid->width()), 1);

        // The ladders in the reply's order, which a parsed object would sort.
        f_->server.reply("GET", "/api/leaderboard/player", raw(R"({"topRating":1620,"ratings":{
            "rm_team":{"rating":1620,"wins":10,"losses":15},"rm_1v1":{"rating":1500,"wins":40,"losses":35}}})"));
        // Builds 25 matches, each an hour older than the one before, with alternating results. The
        // comma is left out before the first so that the text stays valid JSON.
        QString history = QStringLiteral(R"({"matches":[)");
        for (int i = 0; i < 25; ++i)
            history += QStringLiteral(
                           R"(%1{"match_id":"m%2","mapName":"Map%2","started":%3,"teams":[{"players":[{"won":%4}]}]})")
                           .arg(i ? "," : "")
                           .arg(i)
                           .arg(1743400000 - i * 3600)
                           .arg(i % 2 ? "false" : "true");
        f_->server.reply("GET", "/api/leaderboard/match-history", raw(history + "]}"));
        QString achievements = QStringLiteral(R"({"achievements":[)");
        // Every entry has the same date, so the date alone can't decide the order checked below.
        for (int i = 1; i <= 12; ++i)
            achievements +=
                QStringLiteral(R"(%1{"achievement_id":%2,"achieveddate":1743400000})").arg(i > 1 ? "," : "").arg(i);
        f_->server.reply("GET", "/api/leaderboard/achievements", raw(achievements + "]}"));

        LeaderboardPlayer alpha = page->players().first();
        page->showDetail(alpha);
        LadderDetailSheet* sheet = page->detailSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->heightFraction(), 0.85);
        QTRY_VERIFY(!sheet->loading());
        // Three requests feed the sheet, and each must carry the profile id 11, not the player's
        // own id 1.
        for (const char* path :
             {"/api/leaderboard/player", "/api/leaderboard/match-history", "/api/leaderboard/achievements"})
            QCOMPARE(f_->server.requestsTo(path).last().q("profile_id"), QStringLiteral("11"));
        // The 1620 comes from the detail reply and takes precedence over the 1201 known from the
        // list.
        QCOMPARE(sheet->findChild<QLabel*>("detailHeader")->text(), QStringLiteral("ID: 11 · 最高 ELO: 1620"));
        QVERIFY(sheet->findChild<QWidget*>("totalsSection") && sheet->findChild<QWidget*>("laddersSection"));
        QStringList ladders;
        for (const QLabel* l : sheet->findChild<QWidget*>("laddersSection")->findChildren<QLabel*>())
            if (l->text().startsWith(QStringLiteral("榜单 "))) ladders << l->text();
        // Sorted keys would put rm_1v1 first, because a digit sorts before a letter; this order
        // shows that the reply's own was kept.
        QCOMPARE(ladders, (QStringList{QStringLiteral("榜单 rm_team"), QStringLiteral("榜单 rm_1v1")}));
        // Both lists are cut: 15 of the 25 matches, and 10 of the 12 achievements, from number 12
        // down to number 3.
        QCOMPARE(sheet->findChildren<QWidget*>("recentMatch").size(), 15);
        QStringList shown = textsOf<QLabel>(sheet, "achievement");
        QCOMPARE(shown.size(), 10);
        QCOMPARE(shown.first(), QStringLiteral("成就 #12"));
        QCOMPARE(shown.last(), QStringLiteral("成就 #3"));
        // Heights below half the page are raised to the lower limit of 0.5.
        sheet->setHeightFraction(0.2);
        QCOMPARE(sheet->heightFraction(), 0.5);

        // Failing details leave their parts empty; a player without a profile id uses the id.
        f_->server.reply("GET", "/api/leaderboard/player", raw(R"({"error":"not_found","message":"x"})"));
        f_->server.reply("GET", "/api/leaderboard/match-history", raw("{}", 0, 500));
        f_->server.reply("GET", "/api/leaderboard/achievements", raw(R"({"error":"not_found"})"));
        page->showDetail(page->players().at(1));
        // Fetched again after `showDetail`, because the earlier pointer need not refer to the
        // sheet now open.
        sheet = page->detailSheet();
        QTRY_VERIFY(!sheet->loading());
        QCOMPARE(f_->server.requestsTo("/api/leaderboard/player").last().q("profile_id"), QStringLiteral("2"));
        // With the detail request refused, the header falls back to the rating from the list.
        QCOMPARE(sheet->findChild<QLabel*>("detailHeader")->text(), QStringLiteral("ID: 2 · 最高 ELO: 1500"));
        QVERIFY(!sheet->findChild<QWidget*>("totalsSection") && !sheet->findChild<QWidget*>("achievementsSection"));
        QCOMPARE(sheet->findChild<QWidget*>("recentSection")->findChild<EmptyState*>()->message(),
                 QStringLiteral("暂无对局记录"));
        // An unmatched player opens nothing.
        const QPointer<LadderDetailSheet> before = page->detailSheet();
        page->showDetail(page->players().at(2));
        QCOMPARE(page->detailSheet(), before.data());
    }

    void officialLadderFailure() {
        fresh();
        f_->server.reply("GET", "/api/leaderboard/community-players", raw("{}", 0, 502));
        auto page = open<OfficialLeaderboardScreen>();
        QTRY_VERIFY(page->errorText().has_value());
        auto* error = page->findChild<ErrorView*>();
        QVERIFY(error);
        // Replaced before the click, so the retry meets a working server. An empty list then has
        // to show the hint about binding profiles, not the error view.
        f_->server.reply("GET", "/api/leaderboard/community-players", raw(R"({"players":[]})"));
        error->retryButton()->click();
        QTRY_VERIFY(!page->loading() && !page->errorText());
        QCOMPARE(page->findChild<EmptyState*>()->message(),
                 QStringLiteral("暂无官方数据\n需管理员在后台绑定玩家的游戏 Profile ID"));
    }
};

// Supplies `main` with the application object that widgets need, then runs the tests. The moc
// output is included below because the class with `Q_OBJECT` is defined in this source file and
// not in a header.
QTEST_MAIN(TestStatsPages)
#include "tst_stats_pages.moc"
