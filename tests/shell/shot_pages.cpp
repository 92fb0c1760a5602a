// Renders every page as the user meets it, inside the desktop shell's window: the dashboard with a
// game's details, both grouping pages, every tool page (rankings, the official ladder and its
// sheet, win rate, the four statistics, analytics, replays, score submission, tournaments, voice
// rooms), the administration hub and its pages with their sheets and dialogs, the six settings
// sections with the server dialog and the login dialog, the log viewer and the about page. Each
// in a light, a real dark and a gradient theme, at 1600×1000 and at the smallest window (940×640),
// as PNG files in the folder named by VELKARO_SCREENSHOTS (scripts/screenshots sets it).
// With VELKARO_SHOTS_AFTER_SWITCH set, every page is built in one theme and pictured in another, as
// after choosing another community under it: light after dark, dark after light, gradient after
// dark ("page-dark-after-light-1600-levels.png"). VELKARO_SHOTS_THEME and VELKARO_SHOTS_SCALE picture
// the pages in one theme and at one text scale ("page-theme5-1180-x1.5-levels.png").
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "base/app_logger.h"
#include "base/zone.h"
#include "dev_shell.h"
#include "screens/admin/admin_kit.h"
#include "screens/admin/admin_panel_screen.h"
#include "screens/admin/admin_settings_screen.h"
#include "screens/admin/admin_tools_screen.h"
#include "screens/admin/announcement_screen.h"
#include "screens/admin/batch_winrate_screen.h"
#include "screens/admin/player_admin_screen.h"
#include "screens/admin/score_history_screen.h"
#include "screens/admin/submissions_screen.h"
#include "screens/analytics/player_analytics_screen.h"
#include "screens/desktop/dashboard_screen.h"
#include "screens/desktop/desktop_nav.h"
#include "screens/desktop/desktop_settings_screen.h"
#include "screens/desktop/desktop_shell.h"
#include "screens/grouping/auto_group_screen.h"
#include "screens/grouping/group_banner.h"
#include "screens/grouping/manual_group_screen.h"
#include "screens/leaderboard/official_leaderboard_screen.h"
#include "screens/leaderboard/ranking_screen.h"
#include "screens/login/about_screen.h"
#include "screens/login/log_viewer_screen.h"
#include "screens/login/login_screen.h"
#include "screens/replay/minimap_replay.h"
#include "screens/replay/replay_analysis_view.h"
#include "screens/replay/replay_screen.h"
#include "screens/score_submit/score_submit_screen.h"
#include "screens/stats/activity_screen.h"
#include "screens/stats/duration_screen.h"
#include "screens/stats/dynamic_score_screen.h"
#include "screens/stats/levels_screen.h"
#include "screens/tournament/tournament_screens.h"
#include "screens/voice/voice_room_dialogs.h"
#include "screens/voice/voice_room_screen.h"
#include "screens/winrate/winrate_screen.h"
#include "services/live_push.h"
#include "services/voice/memory_media_engine.h"
#include "shell_fixture.h"
#include "state/auth_provider.h"
#include "state/live_board.h"
#include "test_util.h"
#include "theme/app_theme.h"
#include "theme/theme_provider.h"
#include "widget_checks.h"
#include "widgets/kit_style.h"
#include "widgets/line_chart.h"
#include "widgets/navigator.h"

namespace {

// Gives null while no visible dialog has the name, so callers poll it inside QTRY_VERIFY with an
// assignment and keep the pointer once it holds. The visibility test keeps a dialog that was
// closed but not yet deleted from being found again.
QDialog* shownDialog(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == objectName) return d;
    return nullptr;
}

}  // namespace

// Each data row is one complete walk: pages() builds a fresh DevShell, drives each page to a state
// worth picturing and saves it under the row's tag. The members carry that row's shell, themes and
// tag to the helpers, so pages() has to set them before the first save.
class TestShellPageScreenshots : public QObject {
    Q_OBJECT

    QString dir_;
    // The row's name, with the text scale added when one is set. It begins each file name and
    // report line, which keeps the rows of one run from overwriting each other.
    QString tag_;
    // Borrowed from a local of pages(), so it is usable only while that function runs.
    DevShell* app_ = nullptr;
    ShellFixture* f_ = nullptr;
    QWidget* window_ = nullptr;
    int builtIn_ = 0;  // the theme pages are built in
    int shownIn_ = 0;  // the theme they are pictured in

    // Lets the requests of what was just shown end, and the page settle, before the picture.
    void settle(int ms = 350) { app_->settle(ms, 150); }
    // Pictures the whole window, so the shell's navigation is in the picture along with the page.
    void save(const QString& page) { saveOf(window_, page); }
    // A dialog is a window of its own and does not appear in a grab of the shell, so it is grabbed
    // by itself. This waits only for the dialog to be laid out and drawn: a caller whose dialog
    // loads data has to wait for that first.
    void saveDialog(QWidget* dialog, const QString& page) {
        QTest::qWait(250);
        saveOf(dialog, page);
    }
    // The picture, and a line in faint-texts.txt for each text and each player name whose ink
    // measures below 3:1 on it. After a switch the page, built in its theme, is pictured in the
    // other one and then given its own theme back.
    void saveOf(QWidget* w, const QString& page) {
        // In the row "dark-after-light-1600" the page was built in theme 22; theme 2 is applied
        // here under the finished page, which is grabbed, and 22 comes back. When both ids are
        // equal no theme is applied.
        if (shownIn_ != builtIn_) {
            Kit::applyTheme(themeById(shownIn_));
            QTest::qWait(150);
        }
        const QPixmap shot = w->grab();
        // The built theme returns before the first QVERIFY, because a failing QVERIFY leaves this
        // function at once and the next page would then be built in the wrong theme.
        if (shownIn_ != builtIn_) Kit::applyTheme(themeById(builtIn_));
        // A failure here returns from saveOf alone: the row counts as failed, but pages() goes on
        // to the next picture.
        QVERIFY(shot.save(dir_ + QStringLiteral("/page-%1-%2.png").arg(tag_, page)));
        // Opened for appending on each call, since all pictures of all rows share this one report;
        // initTestCase removes the previous run's.
        QFile report(dir_ + QStringLiteral("/faint-texts.txt"));
        QVERIFY(report.open(QIODevice::Append | QIODevice::Text));
        QList<FaintText> faint = faintTexts(w, shot.toImage());
        faint += faintNames(w, shot.toImage());
        // Faint texts are only listed and do not fail the test. A line holds tag and page, widget
        // class, object name, contrast with two decimals and at most 40 characters of the text,
        // separated by tabs. The arguments go in with one arg() call, so a "%1" inside a text is
        // not taken for a placeholder.
        for (const FaintText& t : faint)
            report.write(QStringLiteral("%1-%2\t%3\t%4\t%5\t%6\n")
                             .arg(tag_, page, QString::fromLatin1(t.widget->metaObject()->className()),
                                  t.widget->objectName(), QString::number(t.contrast, 'f', 2), t.text.left(40))
                             .toUtf8());
    }

    // Hands the page back under its own type, so that a page made in the call can be driven
    // through the result.
    template <typename Page>
    Page* push(Navigator* nav, Page* page) {
        nav->push(page);
        return page;
    }

private slots:
    // A skip here skips the whole class, so an ordinary test run without the folder variable draws
    // nothing.
    void initTestCase() {
        dir_ = qEnvironmentVariable("VELKARO_SCREENSHOTS");
        if (dir_.isEmpty()) QSKIP("VELKARO_SCREENSHOTS is not set");
        QDir().mkpath(dir_);
        // Only the report is removed, because it is appended to. Pictures of an earlier run stay
        // until one of the same name replaces them.
        QFile::remove(dir_ + QStringLiteral("/faint-texts.txt"));
        Kit::installFonts();
    }

    // Without any variable this makes six rows, three themes at two sizes. The types of the
    // columns have to match the QFETCH lines in pages().
    void pages_data() {
        QTest::addColumn<int>("theme");
        QTest::addColumn<int>("builtIn");
        QTest::addColumn<QSize>("size");
        // VELKARO_SHOTS_THEME=5 pictures every page in that theme alone (5: the light community theme
        // of the development server), at 1180×780 and 940×640.
        if (const int only = qEnvironmentVariableIntValue("VELKARO_SHOTS_THEME"); only > 0) {
            // The theme goes into both columns, so nothing is switched before a picture: 5 gives
            // "theme5-1180" and "theme5-940". An unset or non-numeric variable reads as 0 and
            // leads to the ordinary rows below.
            for (const QSize s : {QSize(1180, 780), QSize(940, 640)})
                QTest::newRow(qPrintable(QStringLiteral("theme%1-%2").arg(only).arg(s.width()))) << only << only << s;
            // A single theme wins over VELKARO_SHOTS_AFTER_SWITCH, which is not even read then.
            return;
        }
        // Being set is enough: the value does not matter, so "0" switches too.
        const bool switched = qEnvironmentVariableIsSet("VELKARO_SHOTS_AFTER_SWITCH");
        const std::pair<int, const char*> light{22, "light"}, dark{2, "dark"}, gradient{1, "gradient"};
        // The second of each pair counts only for switched rows. The pair of dark and light gives
        // "dark-after-light-1600" with shown 2 and built 22, or else plain "dark-1600" with 2 in
        // both columns.
        for (const auto& [shown, built] : {std::pair{light, dark}, std::pair{dark, light}, std::pair{gradient, dark}})
            for (const QSize s : {QSize(1600, 1000), QSize(940, 640)}) {
                if (switched) {
                    QTest::newRow(qPrintable(QStringLiteral("%1-after-%2-%3")
                                                 .arg(QLatin1String(shown.second), QLatin1String(built.second))
                                                 .arg(s.width())))
                        << shown.first << built.first << s;
                } else {
                    QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(QLatin1String(shown.second)).arg(s.width())))
                        << shown.first << shown.first << s;
                }
            }
    }
    // Walks the program once for the current row. The sections depend on each other's order: the
    // dashboard needs the scored community, administration needs the login made after it, and the
    // login dialog needs the logout near the end. Each section pops what it pushed, so the next
    // begins at its pane's home. A failed check written directly in this function ends the row
    // there.
    void pages() {
        QFETCH(int, theme);
        QFETCH(int, builtIn);
        QFETCH(QSize, size);
        shownIn_ = theme;
        builtIn_ = builtIn;
        tag_ = QString::fromLatin1(QTest::currentDataTag());
        // VELKARO_SHOTS_SCALE=1.5 pictures the pages at that text scale (the settings' 150 %).
        const double scale = qEnvironmentVariable("VELKARO_SHOTS_SCALE").toDouble();
        // An unset variable converts to 0 and means no override. With 1.5 the row "theme5-1180"
        // becomes "theme5-1180-x1.5".
        if (scale > 0) tag_ += QStringLiteral("-x%1").arg(scale);
        // The override outlives the shell, so it has to be lifted on every way out, early returns
        // included, or the next row would inherit it. Declared before the shell, the guard runs
        // after the shell is destroyed.
        const auto unscale = qScopeGuard([] { Kit::setTextScaleOverride(std::nullopt); });
        // Set before the shell is made, so that the shell is already built at this scale.
        if (scale > 0) Kit::setTextScaleOverride(scale);
        DevShell app(size, DevShell::onTheScoredCommunity);
        // A failed check in DevShell's constructor returns only from the constructor, so the
        // failure has to be asked for here before the half-started shell is used.
        if (QTest::currentTestFailed()) return;
        app_ = &app;
        ShellFixture& f = app.f;
        f_ = &f;
        window_ = &app.window;
        DesktopShell* shell = app.shell;
        Navigator* root = Navigator::root();
        // The shell counts as started once the board has a status. The players' scores can come
        // later, and the dashboard pictures need them.
        QTRY_VERIFY_WITH_TIMEOUT(!f.scope->liveBoard().idScores().isEmpty(), 30000);
        // The built theme is set in the provider and applied to the widgets. saveOf later calls
        // Kit::applyTheme alone, so the provider stays on this theme through all the switches.
        awaitTask(f.scope->theme().setOverride(builtIn));
        Kit::applyTheme(themeById(builtIn));

        // ---- the dashboard, with the details of a running game
        shell->setNav(0);
        auto* dash = qobject_cast<DashboardScreen*>(shell->pane(0));
        QVERIFY(dash);
        settle();
        save(QStringLiteral("dashboard"));
        // At the largest text scale the settings allow.
        Kit::setTextScaleOverride(2.0);
        settle();
        save(QStringLiteral("dashboard-scale2"));
        // Back to the row's own scale, not simply to none: in a run at 1.5 the remaining pages
        // still have to be drawn at 1.5.
        Kit::setTextScaleOverride(scale > 0 ? std::optional<double>(scale) : std::nullopt);
        settle();
        // A game whose players have scores, so that the details show them.
        QAbstractItemModel* games = dash->gameTable()->model();
        // Stops at the first game with an average, or at the last row when none has one: three
        // games without scores give 2. An empty table leaves it at 0, and the check below then
        // skips the picture.
        int scored = 0;
        while (scored < games->rowCount() - 1 && !games->index(scored, 0).data(DashboardScreen::AverageRole).isValid())
            ++scored;
        if (games->rowCount() > 0) {
            dash->selectRow(games->index(scored, 0).data(DashboardScreen::RowKeyRole).toString());
            settle();
            save(QStringLiteral("dashboard-game"));
        }

        // The rest reads the default community, which has data for every page.
        app.openTheDefaultCommunityAsAdmin();

        // ---- grouping
        shell->setNav(1);
        Navigator* group = shell->groupNavigator();
        settle();
        save(QStringLiteral("group-home"));
        {
            auto* page = push(group, new AutoGroupScreen);
            // Replaces the page's delay with a coroutine that finishes at once, so the search does
            // not spend time waiting.
            page->setDelay([](int) -> QCoro::Task<> { co_return; });
            QTRY_VERIFY_WITH_TIMEOUT(page->winrate7().has_value(), 10000);
            settle();
            save(QStringLiteral("group-auto-start"));
            page->search();
            QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
            // Several rooms leave a choice to make, which gets its own picture before the first is
            // taken. Otherwise the walk goes straight on to the result.
            if (page->rooms().size() > 1) {
                save(QStringLiteral("group-auto-rooms"));
                page->selectRoom(page->rooms().first());
                QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
            }
            // findChildren lists only the lines that exist at that moment, so the result gets time
            // to create its banner lines first. One made later would not be waited for and could
            // be pictured half typed.
            QTest::qWait(700);
            for (GroupBannerLine* line : page->findChildren<GroupBannerLine*>())
                QTRY_VERIFY_WITH_TIMEOUT(!line->typing() && line->flashCount() == GroupBannerLine::kFlashes, 10000);
            settle();
            save(QStringLiteral("group-auto-result"));
            group->pop();
        }
        {
            auto* page = push(group, new ManualGroupScreen);
            page->queryField()->setText(QStringLiteral("天梯"));
            page->search();
            QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
            settle();
            save(QStringLiteral("group-manual-candidates"));
            // Without a candidate there is nothing to fill the teams from, so the result picture
            // is left out and the row does not fail.
            if (!page->candidates().isEmpty()) {
                page->fillFromRoom(page->candidates().first());
                QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
                page->group();
                QTest::qWait(700);
                for (GroupBannerLine* line : page->findChildren<GroupBannerLine*>())
                    QTRY_VERIFY_WITH_TIMEOUT(!line->typing() && line->flashCount() == GroupBannerLine::kFlashes, 10000);
                settle();
                save(QStringLiteral("group-manual-result"));
            }
            group->pop();
        }

        // ---- the tools pane and its pages
        shell->setNav(2);
        Navigator* tools = shell->toolsNavigator();
        settle();
        save(QStringLiteral("tools-home"));
        {
            auto* page = push(tools, new RankingScreen);
            // Nothing has been run yet, so this shows the page before its result; the ranking is
            // awaited only after run().
            settle();
            save(QStringLiteral("ranking-idle"));
            page->run();
            QTRY_VERIFY_WITH_TIMEOUT(page->finished(), 20000);
            settle();
            save(QStringLiteral("ranking"));
            tools->pop();
        }
        {
            auto* page = push(tools, new OfficialLeaderboardScreen);
            QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
            settle();
            save(QStringLiteral("official"));
            // Takes the first player with official data and a rating above 0. A missing rating
            // counts as 0: of players rated none, 0 and 1450, the third is shown.
            for (const LeaderboardPlayer& p : page->players()) {
                if (p.hasOfficialData && p.topRating.value_or(0) > 0) {
                    page->showDetail(p);
                    break;
                }
            }
            // When no player qualified no sheet was opened, and only its picture is missing.
            if (page->detailSheet()) {
                QTRY_VERIFY_WITH_TIMEOUT(!page->detailSheet()->loading(), 10000);
                settle();
                save(QStringLiteral("official-detail"));
            }
            tools->pop();
        }
        {
            auto* page = push(tools, new WinrateScreen);
            QTRY_VERIFY_WITH_TIMEOUT(!page->players().isEmpty(), 10000);
            settle();
            save(QStringLiteral("winrate-start"));
            // Without this the chart could be caught in the middle of its animation.
            page->chart()->setAnimationMs(0);
            // The third player, or the last when there are fewer: five players give index 2, two
            // give index 1. The wait above makes sure the list is not empty, which would give -1.
            page->query(page->players().at(std::min<qsizetype>(2, page->players().size() - 1)));
            QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
            settle();
            save(QStringLiteral("winrate"));
            tools->pop();
        }
        // For pages that need no more than their loading to end. Page is deduced, so any page type
        // with a loading() will do. A timeout returns from the lambda only: the row is marked
        // failed and the walk goes on to the next page.
        auto simple = [&]<typename Page>(Page* page, const QString& name) {
            push(tools, page);
            QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
            settle();
            save(name);
            tools->pop();
        };
        simple(new LevelsScreen, QStringLiteral("levels"));
        simple(new DynamicScoreScreen, QStringLiteral("elo"));
        simple(new ActivityScreen, QStringLiteral("activity"));
        simple(new DurationScreen, QStringLiteral("duration"));
        {
            auto* page = push(tools, new PlayerAnalyticsScreen);
            QTRY_VERIFY_WITH_TIMEOUT(!page->players().isEmpty(), 10000);
            settle();
            save(QStringLiteral("analytics-start"));
            page->openSuggestions();
            QTest::qWait(200);
            save(QStringLiteral("analytics-suggestions"));
            // Closed before the query, so that the suggestions do not cover the tabs pictured
            // next.
            page->closeSuggestions();
            page->query(page->players().at(std::min<qsizetype>(2, page->players().size() - 1)));
            // The result is checked along with the loading, because the head-to-head part below
            // reads through that pointer.
            QTRY_VERIFY_WITH_TIMEOUT(!page->loading() && page->result(), 10000);
            // In the order of the indexes setTab takes, since the index picks both the tab and the
            // file name.
            const char* tabs[] = {"overview", "teammates", "opponents", "civs-maps"};
            for (int tab = 0; tab < 4; ++tab) {
                page->setTab(tab);
                settle(250);
                save(QStringLiteral("analytics-") + QLatin1String(tabs[tab]));
            }
            // A missing or differently typed "opponents" reads as an empty array, and the
            // head-to-head picture is then left out.
            const QJsonArray opponents = page->result()->value(QStringLiteral("opponents")).toArray();
            if (!opponents.isEmpty()) {
                page->showHeadToHead(opponents.first().toObject());
                QTRY_VERIFY_WITH_TIMEOUT(page->headToHeadDialog() && page->headToHeadDialog()->isVisible(), 10000);
                settle();
                saveDialog(page->headToHeadDialog(), QStringLiteral("analytics-h2h"));
                page->headToHeadDialog()->reject();
            }
            tools->pop();
        }
        {
            auto* page = push(tools, new ReplayScreen);
            QTRY_VERIFY_WITH_TIMEOUT(!page->history().isEmpty() && !page->players().isEmpty(), 10000);
            settle();
            save(QStringLiteral("replay-start"));
            page->openHistory(page->history().first());
            QTRY_VERIFY_WITH_TIMEOUT(page->analysis().has_value(), 10000);
            if (auto* minimap = page->findChild<MinimapReplay*>()) {
                QTRY_VERIFY_WITH_TIMEOUT(minimap->terrainReady(), 10000);
                // Moves past the middle of the game, so a game of 2000 is shown at 1100 and not at
                // its opening. The terrain is waited for first, or the map could be pictured
                // without it.
                minimap->seek(minimap->data().length * 0.55);
                minimap->step();
            }
            settle();
            save(QStringLiteral("replay-analysis"));
            // The analysis itself lies below the lists: its minimap, then its charts at the end.
            if (QWidget* view = page->analysisView()) {
                // Climbs from the analysis to the nearest scroll area around it and stops there,
                // so any scroll area further out keeps its position.
                for (QWidget* p = view->parentWidget(); p; p = p->parentWidget()) {
                    if (auto* area = qobject_cast<QScrollArea*>(p)) {
                        // The view's height within the scrolled content is the scroll value that
                        // puts its top edge at the top of the viewport. The scroll bar limits it
                        // to its range when the content ends sooner.
                        area->verticalScrollBar()->setValue(view->mapTo(area->widget(), QPoint(0, 0)).y());
                        settle();
                        save(QStringLiteral("replay-analysis-map"));
                        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                        settle();
                        save(QStringLiteral("replay-analysis-charts"));
                        break;
                    }
                }
            }
            tools->pop();
        }
        {
            // A fresh page, so that the job is not pictured with the analysis opened above.
            auto* page = push(tools, new ReplayScreen);
            QTRY_VERIFY_WITH_TIMEOUT(!page->players().isEmpty(), 10000);
            page->selectPlayer(page->players().first());
            QTRY_VERIFY_WITH_TIMEOUT(!page->matches().isEmpty(), 10000);
            // Has to come before analyzeMatch, so that the job's polling starts with these times.
            page->setPollTiming(60000, 600000);  // hold the job at its first state for the picture
            page->analyzeMatch(page->matches().first());
            QTRY_VERIFY_WITH_TIMEOUT(page->polling(), 10000);
            QTest::qWait(400);
            save(QStringLiteral("replay-job"));
            tools->pop();
        }
        {
            auto* page = push(tools, new ScoreSubmitScreen);
            settle();
            save(QStringLiteral("score-start"));
            page->nameField()->setText(QStringLiteral("新来的"));
            page->search();
            QTRY_VERIFY_WITH_TIMEOUT(!page->results().isEmpty(), 10000);
            settle();
            save(QStringLiteral("score-results"));
            // The wait above guarantees at least one result, which last() needs.
            page->selectProfile(page->results().last());
            QTRY_VERIFY_WITH_TIMEOUT(!page->loadingSelection(), 10000);
            settle();
            save(QStringLiteral("score-confirm"));
            tools->pop();
        }
        {
            auto* list = push(tools, new TournamentListScreen);
            QTRY_VERIFY_WITH_TIMEOUT(!list->loading(), 10000);
            settle();
            save(QStringLiteral("tournaments"));
            if (!list->tournaments().isEmpty()) {
                // Goes on top of the list, which stays on the navigator: one pop below takes the
                // detail away and another the list.
                auto* detail = push(tools, new TournamentDetailScreen(list->tournaments().first().id));
                QTRY_VERIFY_WITH_TIMEOUT(!detail->loading(), 10000);
                settle();
                save(QStringLiteral("tournament-detail"));
                if (detail->searchField()) {
                    detail->searchField()->setText(QStringLiteral("2"));
                    settle();
                    save(QStringLiteral("tournament-detail-search"));
                }
                tools->pop();
            }
            tools->pop();
        }
        {
            const QString slug = QString::fromLatin1(DevFixtures::kDefaultSlug);
            // Without a room id the screen shows the lobby; with one, as below, it opens that
            // room.
            auto* page = push(tools, new VoiceRoomScreen(slug, std::nullopt, false));
            QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
            settle();
            save(QStringLiteral("voice-lobby"));
            tools->pop();
            auto* room = push(tools, new VoiceRoomScreen(slug, QStringLiteral("1:room-8812"), false));
            QTRY_VERIFY_WITH_TIMEOUT(!room->loading(), 10000);
            // The nickname is asked for in a dialog inside the page, so a picture of the window
            // shows it. If no such dialog is up, the room is pictured as it stands.
            if (auto* nick = qobject_cast<NickModal*>(room->dialog())) {
                settle();
                save(QStringLiteral("voice-nickname"));
                nick->field()->setText(QStringLiteral("我"));
                nick->confirm();
                QTRY_VERIFY_WITH_TIMEOUT(room->joined(), 10000);
            }
            settle(800);
            save(QStringLiteral("voice-room"));
            // The room is left before its page is popped, the same order DevShell::closeTools
            // keeps.
            room->leaveRoom();
            // Carries out deletions that are still queued by deleteLater now, before the pages are
            // popped.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            while (tools->canPop()) tools->pop();
        }

        // ---- administration
        {
            push(tools, new AdminPanelScreen);
            settle();
            save(QStringLiteral("admin-hub"));
            tools->pop();
        }
        {
            auto* page = push(tools, new PlayerAdminScreen);
            QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
            settle();
            save(QStringLiteral("admin-players"));
            if (!page->players().isEmpty()) {
                page->openEditSheet(page->players().first());
                PlayerEditSheet* sheet = nullptr;
                // The assignment sits inside the polled condition: it is tried again until the
                // sheet is open and leaves the pointer in `sheet`. The cast also fails for a sheet
                // of another type.
                QTRY_VERIFY_WITH_TIMEOUT(
                    (sheet = qobject_cast<PlayerEditSheet*>(admin::Sheet::open(QStringLiteral("playerEditSheet")))),
                    10000);
                // The sheet loads the player's details by itself, apart from the list that was
                // waited for above.
                QTRY_VERIFY_WITH_TIMEOUT(!sheet->detailLoading(), 10000);
                settle();
                saveDialog(sheet, QStringLiteral("admin-player-edit"));
                // Launched and not awaited: remove() asks for confirmation first, and waiting for
                // it here would never reach the lines that answer the question.
                zone::launch(sheet->remove());
                QDialog* ask = nullptr;
                QTRY_VERIFY_WITH_TIMEOUT((ask = admin::openDialog(QStringLiteral("删除玩家"))), 10000);
                saveDialog(ask, QStringLiteral("admin-player-delete"));
                ask->reject();
                // The question has to be gone before the sheet under it is closed, as the launched
                // removal resumes from its answer.
                QTRY_VERIFY(!admin::openDialog(QStringLiteral("删除玩家")));
                sheet->reject();
            }
            page->openAddSheet();
            PlayerAddSheet* add = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                (add = qobject_cast<PlayerAddSheet*>(admin::Sheet::open(QStringLiteral("playerAddSheet")))), 10000);
            add->queryField()->setText(QStringLiteral("风"));
            // This one can be awaited, since the search goes through without a question to answer.
            awaitTask(add->doSearch());
            // The candidates can be null as well as empty. In both cases the sheet is pictured
            // without a pick.
            if (add->candidates() && !add->candidates()->isEmpty()) add->pick(add->candidates()->first());
            settle();
            saveDialog(add, QStringLiteral("admin-player-add"));
            add->reject();
            settle();
            tools->pop();
        }
        {
            auto* page = push(tools, new SubmissionsScreen);
            QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
            settle();
            save(QStringLiteral("admin-submissions"));
            if (!page->pending().isEmpty()) {
                // Launched for the same reason as the player's removal: the rejection stops at its
                // question, which is pictured and then declined.
                zone::launch(page->reject(page->pending().first()));
                QDialog* ask = nullptr;
                QTRY_VERIFY_WITH_TIMEOUT((ask = admin::openDialog(QStringLiteral("驳回上报"))), 10000);
                saveDialog(ask, QStringLiteral("admin-submission-reject"));
                ask->reject();
                settle();
            }
            tools->pop();
        }
        {
            auto* page = push(tools, new BatchWinrateScreen);
            settle();
            save(QStringLiteral("admin-batch-start"));
            // A minimum of one game, so that the preview leaves out as few players as possible.
            // Only the preview is asked for.
            page->minGamesField()->setText(QStringLiteral("1"));
            page->previewPressed();
            QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
            settle();
            save(QStringLiteral("admin-batch-preview"));
            tools->pop();
        }
        {
            auto* page = push(tools, new AnnouncementScreen);
            QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
            // Added after the loaded text, with an empty line between, and pictured as an unsaved
            // edit.
            page->editor()->appendPlainText(QStringLiteral("\n周六晚上有比赛，记得报名。"));
            settle();
            save(QStringLiteral("admin-announcement"));
            tools->pop();
        }
        simple(new AdminSettingsScreen, QStringLiteral("admin-settings"));
        simple(new ScoreHistoryScreen, QStringLiteral("admin-score-history"));
        simple(new ReportsScreen, QStringLiteral("admin-reports"));
        simple(new AdminToolsScreen, QStringLiteral("admin-tools"));

        // ---- settings, the server dialog and the login dialog
        shell->setNav(3);
        auto* settings = qobject_cast<DesktopSettingsScreen*>(shell->pane(3));
        QVERIFY(settings);
        // Has to hold a name for each index below kSectionCount, in the order of the sections.
        const char* sections[] = {"alerts", "appearance", "window", "server", "account", "about"};
        for (int i = 0; i < DesktopSettingsScreen::kSectionCount; ++i) {
            settings->setSection(i);
            settle(250);
            save(QStringLiteral("settings-") + QLatin1String(sections[i]));
        }
        // Index 3 is the server section, which holds the button looked for next.
        settings->setSection(3);
        QTest::qWait(100);
        if (auto* edit = settings->findChild<QAbstractButton*>(QStringLiteral("editServerButton"))) {
            edit->click();
            QDialog* d = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((d = shownDialog(QStringLiteral("serverDialog"))), 10000);
            saveDialog(d, QStringLiteral("settings-server-dialog"));
            if (auto* field = d->findChild<QLineEdit*>(QStringLiteral("addressField")))
                field->setText(DesktopSettingsScreen::serverPresets().first().address);
            saveDialog(d, QStringLiteral("settings-server-dialog-current"));
            // The preset's address was only typed into the field. Rejecting leaves the program on
            // the development server, which the login below still needs.
            d->reject();
        }
        // Ends the administrator's session, so that the dialog is shown to a logged-out user.
        // Anything that needs the administrator has to come before this line.
        awaitTask(f.scope->auth().logout());
        // Launched so that the walk can go on while the dialog is open, picture it and close it.
        zone::launch(showLoginDialog(settings));
        QDialog* login = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((login = shownDialog(QStringLiteral("loginDialog"))), 10000);
        settle();
        saveDialog(login, QStringLiteral("login"));
        if (auto* panel = login->findChild<LoginScreen*>()) {
            QTRY_VERIFY_WITH_TIMEOUT(panel->rememberKnown(), 10000);
            panel->setSuperMode(true);
            login->findChild<QLineEdit*>(QStringLiteral("accountField"))->setText(QStringLiteral("admin"));
            // The development server's account is admin with the password admin, so this attempt
            // is refused and the panel shows its error.
            login->findChild<QLineEdit*>(QStringLiteral("passwordField"))->setText(QStringLiteral("wrong"));
            panel->submit();
            QTRY_VERIFY_WITH_TIMEOUT(panel->error().has_value(), 10000);
            saveDialog(login, QStringLiteral("login-error"));
        }
        login->reject();

        // ---- over the whole shell: the log viewer and the about page
        AppLogger& log = AppLogger::instance();
        // One entry each of warning, error and fatal, the last with a stack, logged before the
        // viewer is made so that it has all three to show.
        log.log(LogLevel::warning, QStringLiteral("LivePush"), QStringLiteral("实时通道断开，5 秒后重连"));
        log.log(LogLevel::error, QStringLiteral("Login"), QStringLiteral("登录失败(超管=true): 用户名或密码错误"));
        log.log(LogLevel::fatal, QStringLiteral("Zone"), QStringLiteral("未捕获的异常"),
                QStringLiteral("#0 zone::report\n#1 QCoro::Task::await_resume"));
        // Pushed on the root navigator and not on the tools pane, so it covers the whole shell;
        // the pop brings the shell back.
        root->push(new LogViewerScreen);
        settle();
        save(QStringLiteral("log-viewer"));
        root->pop();
        root->push(new AboutScreen);
        settle();
        save(QStringLiteral("about"));
        root->pop();

        f_ = nullptr;
        // The shell is destroyed when this function returns, so the pointer to it is dropped
        // first.
        app_ = nullptr;
    }
};

// QtTest's plain main, without the doubled scale factor of VELKARO_PAGE_WALK_MAIN: on a screen at
// factor 1 a window of 1600×1000 gives a picture of just that many pixels.
QTEST_MAIN(TestShellPageScreenshots)
#include "shot_pages.moc"
