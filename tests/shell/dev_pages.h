#pragma once

// Every page of the program as a user opens it inside the shell over the development server's
// default community (DevShell::openTheDefaultCommunityAsAdmin first): the page tests that look at
// each page in turn (a theme switch under it, the text scales) walk this one list.

#include <QApplication>
#include <QList>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <functional>

#include "dev_shell.h"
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
#include "screens/desktop/desktop_settings_screen.h"
#include "screens/grouping/auto_group_screen.h"
#include "screens/grouping/group_banner.h"
#include "screens/grouping/manual_group_screen.h"
#include "screens/leaderboard/official_leaderboard_screen.h"
#include "screens/leaderboard/ranking_screen.h"
#include "screens/login/about_screen.h"
#include "screens/login/log_viewer_screen.h"
#include "screens/replay/replay_screen.h"
#include "screens/score_submit/score_submit_screen.h"
#include "screens/stats/activity_screen.h"
#include "screens/stats/duration_screen.h"
#include "screens/stats/dynamic_score_screen.h"
#include "screens/stats/levels_screen.h"
#include "screens/tournament/tournament_screens.h"
#include "screens/winrate/winrate_screen.h"
#include "widgets/line_chart.h"
#include "widgets/pfx_text.h"

// One page: `open` shows it and waits for its content, `close` takes it away again. `names` says
// whether it shows player names, so that a page that failed to load cannot pass by showing none.
struct DevPage {
    const char* name;
    std::function<void()> open;
    std::function<void()> close;
    bool names;
};

// Waits until every banner line of a grouping result has finished typing and flashing.
inline void awaitBanners(QWidget* page) {
    QTest::qWait(700);
    for (GroupBannerLine* line : page->findChildren<GroupBannerLine*>())
        QTRY_VERIFY_WITH_TIMEOUT(!line->typing() && line->flashCount() == GroupBannerLine::kFlashes, 10000);
}

// Scrolls the first player name under `root` near the top of the scroll areas it lies in, so that
// the names of a result that ends a long page are on show.
inline void scrollToNames(QWidget* root) {
    PfxText* first = nullptr;
    for (PfxText* t : root->findChildren<PfxText*>()) {
        if (!t->isVisibleTo(root)) continue;
        if (!first || t->mapTo(root, QPoint(0, 0)).y() < first->mapTo(root, QPoint(0, 0)).y()) first = t;
    }
    if (!first) return;
    for (QWidget* p = first->parentWidget(); p; p = p->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget())
            area->verticalScrollBar()->setValue(first->mapTo(area->widget(), QPoint(0, 0)).y() - 60);
    }
}

// The pages with names and scores, each opened in whatever theme and scale is in use.
inline QList<DevPage> devPages(DevShell& app) {
    DesktopShell* shell = app.shell;
    Navigator* group = shell->groupNavigator();
    DevShell* a = &app;
    // A page of the tools pane: made, pushed, and ready once `ready` holds.
    auto tool = [a]<typename P>(const char* name, bool names, std::function<void(P*)> ready) {
        return DevPage{name, [a, ready] { ready(a->openTool(new P)); }, [a] { a->closeTools(); }, names};
    };
    auto loaded = [](auto* page) { QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000); };
    auto popGroup = [group] {
        while (group->canPop()) group->pop();
    };
    QList<DevPage> out;
    out.append({"dashboard", [shell] { shell->setNav(0); }, [] {}, false});
    out.append({"group-auto-result",
                [shell, group] {
                    shell->setNav(1);
                    auto* page = new AutoGroupScreen;
                    group->push(page);
                    page->setDelay([](int) -> QCoro::Task<> { co_return; });
                    QTRY_VERIFY_WITH_TIMEOUT(page->winrate7().has_value(), 10000);
                    page->search();
                    QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
                    QVERIFY(!page->rooms().isEmpty());
                    if (page->rooms().size() > 1) {
                        page->selectRoom(page->rooms().first());
                        QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
                    }
                    awaitBanners(page);
                },
                popGroup, true});
    out.append({"group-manual-result",
                [shell, group] {
                    shell->setNav(1);
                    auto* page = new ManualGroupScreen;
                    group->push(page);
                    page->queryField()->setText(QStringLiteral("天梯"));
                    page->search();
                    QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
                    QVERIFY(!page->candidates().isEmpty());
                    page->fillFromRoom(page->candidates().first());
                    QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
                    page->group();
                    awaitBanners(page);
                },
                popGroup, true});
    out.append(tool.operator()<RankingScreen>("ranking", true, [](RankingScreen* page) {
        page->run();
        QTRY_VERIFY_WITH_TIMEOUT(page->finished(), 20000);
    }));
    out.append(tool.operator()<OfficialLeaderboardScreen>("official-ladder", true, loaded));
    out.append(
        tool.operator()<OfficialLeaderboardScreen>("official-ladder-detail", true, [](OfficialLeaderboardScreen* page) {
            QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
            for (const LeaderboardPlayer& p : page->players()) {
                if (p.hasOfficialData && p.topRating.value_or(0) > 0) {
                    page->showDetail(p);
                    break;
                }
            }
            QVERIFY(page->detailSheet());
            QTRY_VERIFY_WITH_TIMEOUT(!page->detailSheet()->loading(), 10000);
        }));
    out.append(tool.operator()<WinrateScreen>("winrate", true, [](WinrateScreen* page) {
        QTRY_VERIFY_WITH_TIMEOUT(!page->players().isEmpty(), 10000);
        page->chart()->setAnimationMs(0);
        page->query(page->players().at(std::min<qsizetype>(2, page->players().size() - 1)));
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
    }));
    out.append(tool.operator()<LevelsScreen>("levels", true, loaded));
    out.append(tool.operator()<DynamicScoreScreen>("dynamic-scores", true, loaded));
    out.append(tool.operator()<ActivityScreen>("activity", false, loaded));
    out.append(tool.operator()<DurationScreen>("durations", false, loaded));
    out.append(tool.operator()<PlayerAnalyticsScreen>("analytics-suggestions", true, [](PlayerAnalyticsScreen* page) {
        QTRY_VERIFY_WITH_TIMEOUT(!page->players().isEmpty(), 10000);
        page->openSuggestions();
    }));
    // The teammates and opponents are plain names (no effects), read as texts.
    for (int tab : {0, 1, 2}) {
        static const char* const kTabs[] = {"analytics-overview", "analytics-teammates", "analytics-opponents"};
        out.append(tool.operator()<PlayerAnalyticsScreen>(kTabs[tab], false, [tab](PlayerAnalyticsScreen* page) {
            QTRY_VERIFY_WITH_TIMEOUT(!page->players().isEmpty(), 10000);
            page->query(page->players().at(std::min<qsizetype>(2, page->players().size() - 1)));
            QTRY_VERIFY_WITH_TIMEOUT(!page->loading() && page->result(), 10000);
            page->setTab(tab);
        }));
    }
    out.append(tool.operator()<ReplayScreen>("replay", true, [](ReplayScreen* page) {
        QTRY_VERIFY_WITH_TIMEOUT(!page->history().isEmpty() && !page->players().isEmpty(), 10000);
    }));
    out.append(tool.operator()<ReplayScreen>("replay-analysis", true, [](ReplayScreen* page) {
        QTRY_VERIFY_WITH_TIMEOUT(!page->history().isEmpty() && !page->players().isEmpty(), 10000);
        page->openHistory(page->history().first());
        QTRY_VERIFY_WITH_TIMEOUT(page->analysis().has_value(), 10000);
    }));
    out.append(tool.operator()<ScoreSubmitScreen>("score-submission", false, [](ScoreSubmitScreen* page) {
        page->nameField()->setText(QStringLiteral("新来的"));
        page->search();
        QTRY_VERIFY_WITH_TIMEOUT(!page->results().isEmpty(), 10000);
        page->selectProfile(page->results().last());
        QTRY_VERIFY_WITH_TIMEOUT(!page->loadingSelection(), 10000);
    }));
    out.append(tool.operator()<TournamentListScreen>("tournaments", false, loaded));
    out.append(tool.operator()<PlayerAdminScreen>("admin-players", true, loaded));
    out.append({"voice-lobby",
                [a] {
                    auto* page = a->openTool(
                        new VoiceRoomScreen(QString::fromLatin1(DevFixtures::kDefaultSlug), std::nullopt, false));
                    QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
                },
                [a] { a->closeTools(); }, false});
    out.append({"voice-room",
                [a] {
                    VoiceRoomScreen* room = a->joinVoiceRoom();
                    QVERIFY(room->joined() && room->micReady());
                },
                [a] { a->closeTools(); }, false});
    return out;
}

// The rest of the program's pages, which show no player names: a tournament's detail, the
// administration, the settings' sections, the log viewer and the about page.
inline QList<DevPage> devOtherPages(DevShell& app) {
    DesktopShell* shell = app.shell;
    DevShell* a = &app;
    auto tool = [a]<typename P>(const char* name, std::function<void(P*)> ready) {
        return DevPage{name, [a, ready] { ready(a->openTool(new P)); }, [a] { a->closeTools(); }, false};
    };
    auto loaded = [](auto* page) { QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000); };
    auto shown = [](QWidget*) {};
    QList<DevPage> out;
    out.append({"tournament-detail",
                [a] {
                    auto* list = a->openTool(new TournamentListScreen);
                    QTRY_VERIFY_WITH_TIMEOUT(!list->loading(), 10000);
                    QVERIFY(!list->tournaments().isEmpty());
                    auto* detail = new TournamentDetailScreen(list->tournaments().first().id);
                    a->shell->toolsNavigator()->push(detail);
                    QTRY_VERIFY_WITH_TIMEOUT(!detail->loading(), 10000);
                },
                [a] { a->closeTools(); }, false});
    out.append(tool.operator()<AdminPanelScreen>("admin-hub", shown));
    out.append(tool.operator()<SubmissionsScreen>("admin-submissions", loaded));
    out.append(tool.operator()<BatchWinrateScreen>("admin-batch", [](BatchWinrateScreen* page) {
        page->minGamesField()->setText(QStringLiteral("1"));
        page->previewPressed();
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
    }));
    out.append(tool.operator()<AnnouncementScreen>("admin-announcement", loaded));
    out.append(tool.operator()<AdminSettingsScreen>("admin-settings", loaded));
    out.append(tool.operator()<ScoreHistoryScreen>("admin-score-history", loaded));
    out.append(tool.operator()<ReportsScreen>("admin-reports", loaded));
    out.append(tool.operator()<AdminToolsScreen>("admin-tools", loaded));
    static const char* const kSections[] = {"settings-alerts", "settings-appearance", "settings-window",
                                            "settings-server", "settings-account",    "settings-about"};
    for (int i = 0; i < DesktopSettingsScreen::kSectionCount; ++i)
        out.append({kSections[i],
                    [shell, i] {
                        shell->setNav(3);
                        auto* settings = qobject_cast<DesktopSettingsScreen*>(shell->pane(3));
                        QVERIFY(settings);
                        settings->setSection(i);
                    },
                    [] {}, false});
    out.append(
        {"log-viewer", [] { Navigator::root()->push(new LogViewerScreen); }, [] { Navigator::root()->pop(); }, false});
    out.append({"about", [] { Navigator::root()->push(new AboutScreen); }, [] { Navigator::root()->pop(); }, false});
    return out;
}

// The main of a test that walks every page in one test function and measures what it draws. Drawn
// at twice the pixels: a stroke of a small glyph then covers whole pixels of the text's own colour,
// so that a text held to 4.5:1 measures so instead of what anti-aliasing leaves of it. The run's
// own limit for the program is the one that counts, not QtTest's five minutes a function.
#define VELKARO_PAGE_WALK_MAIN(TestClass)                                                                       \
    int main(int argc, char** argv) {                                                                           \
        qputenv("QT_SCALE_FACTOR", "2");                                                                        \
        if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT")) qputenv("QTEST_FUNCTION_TIMEOUT", "870000"); \
        QApplication app(argc, argv);                                                                           \
        TestClass test;                                                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                                                              \
        return QTest::qExec(&test, argc, argv);                                                                 \
    }
