// Renders the statistics pages against the development server's data, as PNG files in the folder
// named by VELKARO_SCREENSHOTS (scripts/screenshots sets it). Without the variable there is nothing
// to do.
#include <QDialog>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "dev_fixtures.h"
#include "screens/analytics/player_analytics_screen.h"
#include "screens/leaderboard/official_leaderboard_screen.h"
#include "screens/leaderboard/ranking_screen.h"
#include "screens/stats/activity_screen.h"
#include "screens/stats/duration_screen.h"
#include "screens/stats/dynamic_score_screen.h"
#include "screens/stats/levels_screen.h"
#include "screens/winrate/winrate_screen.h"
#include "stats_fixture.h"
#include "test_util.h"
#include "widgets/line_chart.h"

// Each picture follows the same path: open() builds a fresh server and community, the page is
// created and shown, the test waits for its data, and save() grabs it. Pages are locals of the
// test or helper that opens them, so they are gone before the fixture they read from is replaced.
class TestStatsScreenshots : public QObject {
    Q_OBJECT

    QString dir_;
    // Owns the server that dev_ refers to. Declared first, so that even plain destruction takes
    // dev_ down before it.
    std::unique_ptr<StatsFixture> f_;
    std::unique_ptr<DevFixtures> dev_;

    void open(int theme = 1, const QString& slug = QStringLiteral("skarn-cn")) {
        // The development routes hang on the fixture's server: they go first.
        if (f_) f_->drain();
        // Order matters: outstanding replies are drained, then the routes are released, and only
        // then does the assignment below destroy the old server they point to.
        dev_.reset();
        f_ = std::make_unique<StatsFixture>();
        dev_ = std::make_unique<DevFixtures>(f_->server);
        // The list has to be loaded before a slug can be looked up in it; the check below stops a
        // picture of a page without a community.
        awaitTask(f_->scope.communities().load());
        f_->scope.communities().selectBySlug(slug);
        QVERIFY(f_->scope.communities().selected());
        // Has to come after the fixture is built, because the StatsFixture constructor applies the
        // first theme and would overwrite this one.
        Kit::applyTheme(themeById(theme));  // an id: 1 gradient, 2 dark, 22 light
    }

    void save(QWidget* w, const QString& name) {
        QTest::qWait(300);  // let charts glide and names settle
        // The suffix picks the image format. A failed write, such as into a folder that can't be
        // written, fails the test.
        QVERIFY(w->grab().save(dir_ + u'/' + name + QStringLiteral(".png")));
    }

    // For pages that load by themselves once shown. Page needs a default constructor and
    // loading(); a page that waits for a query or a run has its own test below.
    template <typename Page>
    void shootSimple(const QString& name, int theme, QSize size) {
        open(theme);
        Page page;
        page.resize(size);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(!page.loading(), 10000);
        QTest::qWait(200);
        save(&page, name);
    }

private slots:
    void initTestCase() {
        dir_ = qEnvironmentVariable("VELKARO_SCREENSHOTS");
        // A skip in initTestCase skips every test of the class, so a run without the variable
        // passes without drawing anything.
        if (dir_.isEmpty()) QSKIP("VELKARO_SCREENSHOTS is not set");
        QDir().mkpath(dir_);
    }
    // The same order as in open(). The null check covers a test that ended before a fixture was
    // made.
    void cleanup() {
        if (f_) f_->drain();
        dev_.reset();
        f_.reset();
    }

    // The row's name becomes the file's name, so it has to be unique among all the pictures of
    // this class.
    void winrate_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("theme");
        QTest::addColumn<QSize>("size");
        QTest::newRow("stats-winrate-game") << int(winrate::ChartMode::Game) << 1 << QSize(1180, 1500);
        QTest::newRow("stats-winrate-date") << int(winrate::ChartMode::Date) << 1 << QSize(1180, 1100);
        QTest::newRow("stats-winrate-winrate") << int(winrate::ChartMode::Winrate) << 1 << QSize(1180, 1100);
        QTest::newRow("stats-winrate-rating") << int(winrate::ChartMode::Rating) << 1 << QSize(1180, 1100);
        QTest::newRow("stats-winrate-rating-dark") << int(winrate::ChartMode::Rating) << 2 << QSize(1180, 1100);
        QTest::newRow("stats-winrate-narrow") << int(winrate::ChartMode::Game) << 22 << QSize(700, 1300);
    }
    void winrate() {
        QFETCH(int, mode);
        QFETCH(int, theme);
        QFETCH(QSize, size);
        open(theme);
        WinrateScreen page;
        page.resize(size);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(!page.players().isEmpty(), 10000);
        // Without animation the chart jumps to its final state, so the grab can't catch it
        // halfway.
        page.chart()->setAnimationMs(0);
        // Takes the third player listed, so the development data has to hold at least three.
        page.query(page.players().at(2));
        QTRY_VERIFY_WITH_TIMEOUT(!page.loading(), 10000);
        // Set after the data is in: every row makes the same query and differs only in how the
        // result is drawn.
        page.setChartMode(winrate::ChartMode(mode));
        save(&page, QString::fromLatin1(QTest::currentDataTag()));
    }

    void simplePages() {
        shootSimple<ActivityScreen>(QStringLiteral("stats-activity"), 1, QSize(1180, 900));
        shootSimple<DurationScreen>(QStringLiteral("stats-durations"), 1, QSize(1000, 1000));
        shootSimple<LevelsScreen>(QStringLiteral("stats-levels"), 1, QSize(1180, 900));
        shootSimple<LevelsScreen>(QStringLiteral("stats-levels-dark"), 2, QSize(900, 900));
        shootSimple<DynamicScoreScreen>(QStringLiteral("stats-dynamic"), 1, QSize(1180, 900));
        shootSimple<OfficialLeaderboardScreen>(QStringLiteral("stats-official"), 1, QSize(1180, 1100));
        shootSimple<OfficialLeaderboardScreen>(QStringLiteral("stats-official-narrow"), 6, QSize(640, 1100));
    }

    // A refusal whose text has no break point (10 MB cut to 300 characters) wraps inside the
    // page: the error icon and "加载失败：" stay in view.
    void levelsLongError() {
        open();
        // Registered before the page exists, so that its first load already meets the refusal.
        f_->server.reply("GET", QStringLiteral("/api/players"),
                         FakeReply::json(QJsonObject{{QStringLiteral("success"), false},
                                                     {QStringLiteral("message"), QString(10'000'000, u'x')}}));
        LevelsScreen page;
        page.resize(640, 700);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(!page.loading(), 10000);
        QTest::qWait(200);
        // A text that can't wrap would raise the page's minimum width above the 640 it was given;
        // the message shows the width it asked for.
        QVERIFY2(page.minimumSizeHint().width() <= page.width(), qPrintable(QString::number(page.minimumSizeHint().width())));
        // Label positions are relative to their parents, so each is mapped to the page before the
        // comparison. Hidden labels have no meaningful place and are passed over.
        for (QLabel* l : page.findChildren<QLabel*>())
            if (l->isVisible()) QVERIFY(page.rect().contains(QRect(l->mapTo(&page, QPoint(0, 0)), l->size())));
        save(&page, QStringLiteral("stats-levels-long-error"));
    }

    void officialDetail() {
        open();
        OfficialLeaderboardScreen page;
        page.resize(1000, 900);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(!page.loading(), 10000);
        for (const LeaderboardPlayer& p : page.players()) {
            // Takes the first player with official data and a positive top rating, so the sheet
            // has something to show; a missing rating counts as 0.
            if (p.hasOfficialData && p.topRating.value_or(0) > 0) {
                page.showDetail(p);
                break;
            }
        }
        QVERIFY(page.detailSheet());
        QTRY_VERIFY_WITH_TIMEOUT(!page.detailSheet()->loading(), 10000);
        save(&page, QStringLiteral("stats-official-detail"));
    }

    void ranking() {
        open();
        RankingScreen page;
        page.resize(1180, 1200);
        page.show();
        // Taken before run(), to show the page with no result yet.
        save(&page, QStringLiteral("stats-ranking-idle"));
        page.run();
        QTRY_VERIFY_WITH_TIMEOUT(page.finished(), 10000);
        save(&page, QStringLiteral("stats-ranking"));
        // The same result laid out again in a narrow window; the wait inside save() gives the
        // layout time to follow.
        page.resize(700, 1600);
        save(&page, QStringLiteral("stats-ranking-narrow"));
    }

    void analytics() {
        open();
        PlayerAnalyticsScreen page;
        page.resize(1100, 1000);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(!page.players().isEmpty(), 10000);
        page.query(page.players().at(2));
        // Not loading is also true of a query that failed, so the result is asked for as well.
        QTRY_VERIFY_WITH_TIMEOUT(!page.loading() && page.result(), 10000);
        // In the order of the tab indexes: a tab moved in the page must move here too, or pictures
        // get the wrong name.
        const QStringList names{"overview", "teammates", "opponents", "civs-maps"};
        for (int tab = 0; tab < 4; ++tab) {
            page.setTab(tab);
            save(&page, QStringLiteral("stats-analytics-") + names[tab]);
        }
        // Index 2 is "opponents" in the list above.
        page.setTab(2);
        const QJsonArray opponents = page.result()->value("opponents").toArray();
        QVERIFY(!opponents.isEmpty());
        page.showHeadToHead(opponents.first().toObject());
        // The spy is attached after the call, so it counts on the signal coming later from the
        // event loop, once the server's reply is in.
        QSignalSpy shown(&page, &PlayerAnalyticsScreen::headToHeadShown);
        QVERIFY(shown.wait(10000));
        QTest::qWait(200);
        // The dialog is a window of its own and isn't part of a grab of the page, so it is saved
        // directly.
        QVERIFY(page.headToHeadDialog()->grab().save(dir_ + QStringLiteral("/stats-analytics-h2h.png")));
        page.openSuggestions();
        save(&page, QStringLiteral("stats-analytics-search"));
    }
};

QTEST_MAIN(TestStatsScreenshots)
#include "shot_stats.moc"
