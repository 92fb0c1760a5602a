// Renders the pages whose colours depend on what they are drawn on (the official ladder with its
// detail sheet, the tournament centre and a detail, score submission, a running replay download
// and the analytics search with its suggestions) in a light, a dark and a gradient theme at the
// usual and the smallest window size, as PNG files in the folder named by VELKARO_SCREENSHOTS
// (scripts/screenshots sets it).

#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include "../grouping/grouping_fixture.h"
#include "dev_fixtures.h"
#include "screens/analytics/player_analytics_screen.h"
#include "screens/leaderboard/official_leaderboard_screen.h"
#include "screens/replay/replay_screen.h"
#include "screens/score_submit/score_submit_screen.h"
#include "screens/tournament/tournament_screens.h"
#include "test_util.h"
#include "theme/app_theme.h"
#include "widgets/kit_style.h"

// For one theme and one window size at a time, opens a fresh fixture and walks through five
// blocks, each of which builds its screens as locals, waits for their data, drives them to the
// wanted state and saves pictures. The fixture, the development data on its server and the output
// folder are members shared by these steps. open() must come before the first screen is built,
// since it selects the community and applies the theme. cleanup() takes the fixture down after the
// row, when the screens are already gone.
class TestLooksScreenshots : public QObject {
    Q_OBJECT

    QString dir_;
    std::unique_ptr<GroupingFixture> f_;
    std::unique_ptr<DevFixtures> dev_;

    // dev_ is built on the server inside f_, so it is destroyed before f_ is replaced, and f_ is
    // drained before either goes.
    void open(int theme) {
        if (f_) f_->drain();
        dev_.reset();
        f_ = std::make_unique<GroupingFixture>();
        dev_ = std::make_unique<DevFixtures>(f_->server);
        // The communities are loaded to the end before one is picked by its slug.
        awaitTask(f_->scope.communities().load());
        f_->scope.communities().selectBySlug(QStringLiteral("skarn-cn"));
        Kit::applyTheme(themeById(theme));
    }

    void save(QWidget* w, const QString& page) {
        // The wait keeps the event loop running, so outstanding layout and paint events are
        // handled before the grab.
        QTest::qWait(300);
        // The data tag keeps the rows apart: looks-official in the light row at 1600 becomes
        // looks-official-light-1600.png.
        const QString name = page + u'-' + QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(w->grab().save(dir_ + u'/' + name + QStringLiteral(".png")));
    }

private slots:
    void initTestCase() {
        dir_ = qEnvironmentVariable("VELKARO_SCREENSHOTS");
        // A skip here leaves out the whole class, so the pages are never opened without a folder
        // to write to.
        if (dir_.isEmpty()) QSKIP("VELKARO_SCREENSHOTS is not set");
        QDir().mkpath(dir_);
    }
    void cleanup() {
        if (f_) f_->drain();
        dev_.reset();
        f_.reset();
    }

    void pages_data() {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QSize>("size");
        // Three themes by two sizes give six rows. The tag holds only the width, as in dark-940,
        // so two sizes of equal width would overwrite each other's pictures.
        for (const auto& [id, name] : {std::pair{22, "light"}, std::pair{2, "dark"}, std::pair{1, "gradient"}})
            for (const QSize s : {QSize(1600, 1000), QSize(940, 640)})
                QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(s.width())))
                    << id << s;
    }
    void pages() {
        QFETCH(int, theme);
        QFETCH(QSize, size);
        open(theme);
        {
            OfficialLeaderboardScreen page;
            page.resize(size);
            page.show();
            QTRY_VERIFY_WITH_TIMEOUT(!page.loading(), 10000);
            save(&page, QStringLiteral("looks-official"));
            // A missing rating counts as 0 and is passed over. The check after the loop ends the
            // row when no player qualified and no sheet was opened.
            for (const LeaderboardPlayer& p : page.players()) {
                if (p.hasOfficialData && p.topRating.value_or(0) > 0) {
                    page.showDetail(p);
                    break;
                }
            }
            QVERIFY(page.detailSheet());
            QTRY_VERIFY_WITH_TIMEOUT(!page.detailSheet()->loading(), 10000);
            save(&page, QStringLiteral("looks-official-detail"));
        }
        {
            TournamentListScreen list;
            list.resize(size);
            list.show();
            QTRY_VERIFY_WITH_TIMEOUT(!list.loading(), 10000);
            save(&list, QStringLiteral("looks-tournaments"));
            // first() must not be called on an empty list.
            QVERIFY(!list.tournaments().isEmpty());
            TournamentDetailScreen detail(list.tournaments().first().id);
            detail.resize(size);
            detail.show();
            QTRY_VERIFY_WITH_TIMEOUT(!detail.loading(), 10000);
            save(&detail, QStringLiteral("looks-tournament-detail"));
        }
        {
            ScoreSubmitScreen page;
            page.resize(size);
            page.show();
            page.nameField()->setText(QStringLiteral("新来的"));
            page.search();
            QTRY_VERIFY_WITH_TIMEOUT(!page.results().isEmpty(), 10000);
            page.selectProfile(page.results().last());
            QTRY_VERIFY_WITH_TIMEOUT(!page.loadingSelection(), 10000);
            save(&page, QStringLiteral("looks-score"));
        }
        {
            ReplayScreen page;
            page.resize(size);
            page.show();
            QTRY_VERIFY_WITH_TIMEOUT(!page.players().isEmpty(), 10000);
            page.selectPlayer(page.players().first());
            QTRY_VERIFY_WITH_TIMEOUT(!page.matches().isEmpty(), 10000);
            // Set before analyzeMatch(), so that the job already starts with the long timings.
            page.setPollTiming(60000, 600000);  // hold the job at its first state for the picture
            page.analyzeMatch(page.matches().first());
            QTRY_VERIFY_WITH_TIMEOUT(page.polling(), 10000);
            save(&page, QStringLiteral("looks-replay-job"));
        }
        {
            PlayerAnalyticsScreen page;
            page.resize(size);
            page.show();
            QTRY_VERIFY_WITH_TIMEOUT(!page.players().isEmpty(), 10000);
            QTest::mouseClick(page.searchField(), Qt::LeftButton);
            save(&page, QStringLiteral("looks-analytics-suggestions"));
        }
    }
};

QTEST_MAIN(TestLooksScreenshots)
#include "shot_looks.moc"
