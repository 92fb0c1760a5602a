// Renders the replay page with an analysis (its minimap mid-playback), the tournament centre and a
// detail, and each step of score submission against the development server's data, as PNG files
// in the folder named by VELKARO_SCREENSHOTS (scripts/screenshots sets it).

#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include "../grouping/grouping_fixture.h"
#include "dev_fixtures.h"
#include "screens/replay/minimap_replay.h"
#include "screens/replay/replay_screen.h"
#include "screens/score_submit/score_submit_screen.h"
#include "screens/tournament/tournament_screens.h"
#include "test_util.h"
#include "theme/app_theme.h"
#include "widgets/kit_style.h"

// Each test opens its own fixture with open(), drives one screen or a pair of them through its
// steps as a user would, and saves a picture at the points of interest. A step starts only once
// the data it needs has arrived, mostly by waiting up to ten seconds on a condition of the screen.
// The screens are locals of the tests, so they are destroyed before cleanup() drains and drops the
// shared fixture.
class TestReplayScreenshots : public QObject {
    Q_OBJECT

    QString dir_;
    std::unique_ptr<GroupingFixture> f_;
    std::unique_ptr<DevFixtures> dev_;

    // Called once, first thing in a test: it relies on cleanup() having emptied both members. f_
    // is made before dev_, which needs its server.
    void open(int theme = 1) {  // a theme id: 1 gradient, 2 dark, 22 light
        f_ = std::make_unique<GroupingFixture>();
        dev_ = std::make_unique<DevFixtures>(f_->server);
        awaitTask(f_->scope.communities().load());
        f_->scope.communities().selectBySlug(QStringLiteral("skarn-cn"));
        Kit::applyTheme(themeById(theme));
    }

    void save(QWidget* w, const QString& name) {
        QTest::qWait(300);
        // A failed check returns from save() only. The failure is recorded, but the calling test
        // goes on to its next picture.
        QVERIFY(w->grab().save(dir_ + u'/' + name + QStringLiteral(".png")));
    }

    // The whole content of the page's scrolling area, not only the part in view.
    void saveScrolled(QWidget* page, const QString& name, int height) {
        // The window is made tall enough for the content instead of scrolling and joining pieces.
        // The width stays, so the text wraps as before, and the page keeps the new height
        // afterwards.
        page->resize(page->width(), height);
        QTest::qWait(200);
        save(page, name);
    }

private slots:
    void initTestCase() {
        dir_ = qEnvironmentVariable("VELKARO_SCREENSHOTS");
        if (dir_.isEmpty()) QSKIP("VELKARO_SCREENSHOTS is not set");
        QDir().mkpath(dir_);
    }
    void cleanup() {
        if (f_) f_->drain();
        // Reverse order of open(): dev_ refers to the server that f_ owns.
        dev_.reset();
        f_.reset();
    }

    void replayPage() {
        open();
        ReplayScreen page;
        page.resize(1000, 900);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(!page.history().isEmpty(), 10000);
        save(&page, QStringLiteral("replay-start"));
        page.openHistory(page.history().first());
        QTRY_VERIFY_WITH_TIMEOUT(page.analysis().has_value(), 10000);
        // Looked up by type, and only after the analysis has arrived, because the card belongs to
        // the analysis view.
        auto* minimap = page.findChild<MinimapReplay*>();
        QVERIFY(minimap);
        QTRY_VERIFY_WITH_TIMEOUT(minimap->terrainReady(), 10000);
        // A point a little past the middle, 330 s into a game of 600 s. step() then brings the
        // card up to date at once, without waiting for a tick.
        minimap->seek(minimap->data().length * 0.55);
        minimap->step();
        saveScrolled(&page, QStringLiteral("replay-analysis"), 4200);
    }

    void replayJob() {
        open(2);
        ReplayScreen page;
        page.resize(1000, 900);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(!page.players().isEmpty(), 10000);
        page.selectPlayer(page.players().first());
        QTRY_VERIFY_WITH_TIMEOUT(!page.matches().isEmpty(), 10000);
        page.setPollTiming(60000, 600000);  // hold the job at its first state for the picture
        page.analyzeMatch(page.matches().first());
        QTRY_VERIFY_WITH_TIMEOUT(page.polling(), 10000);
        save(&page, QStringLiteral("replay-job-dark"));
    }

    void tournaments() {
        open();
        TournamentListScreen list;
        list.resize(900, 1100);
        list.show();
        QTRY_VERIFY_WITH_TIMEOUT(!list.loading(), 10000);
        save(&list, QStringLiteral("tournament-centre"));
        QVERIFY(!list.tournaments().isEmpty());
        TournamentDetailScreen detail(list.tournaments().first().id);
        detail.resize(900, 1800);
        detail.show();
        QTRY_VERIFY_WITH_TIMEOUT(!detail.loading(), 10000);
        // The search field can be null, and the picture is then taken without a search.
        if (detail.searchField()) detail.searchField()->setText(QStringLiteral("2"));
        save(&detail, QStringLiteral("tournament-detail"));
    }

    void scoreSubmission() {
        open();
        ScoreSubmitScreen page;
        page.resize(900, 1300);
        page.show();
        page.nameField()->setText(QStringLiteral("小"));
        page.search();
        // No result is waited for or checked here, since the picture is of the search step itself.
        QTest::qWait(100);
        save(&page, QStringLiteral("score-1-search"));
        page.nameField()->setText(QStringLiteral("新来的"));
        page.search();
        QTRY_VERIFY_WITH_TIMEOUT(!page.results().isEmpty(), 10000);
        save(&page, QStringLiteral("score-1-results"));
        page.selectProfile(page.results().last());
        // The selection must have finished loading before submit() is called further down.
        QTRY_VERIFY_WITH_TIMEOUT(!page.loadingSelection(), 10000);
        save(&page, QStringLiteral("score-2-3-confirm"));
        page.submit();
        QTRY_VERIFY_WITH_TIMEOUT(page.submitted().has_value(), 10000);
        save(&page, QStringLiteral("score-3-submitted"));
    }
};

QTEST_MAIN(TestReplayScreenshots)
#include "shot_replay.moc"
