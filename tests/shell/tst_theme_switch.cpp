// Every page built in one theme and then shown in another (the theme follows the community, so
// choosing another community in the top bar changes it under the open page): each name, score
// and text must read on what it lies on in the new theme. Pages that took the theme's colours
// once when they were built showed dark names on a dark card, or pale grey on white.
#include <QApplication>
#include <QLineEdit>
#include <QNetworkReply>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "dev_shell.h"
#include "screens/admin/player_admin_screen.h"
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
#include "widget_checks.h"
#include "widgets/kit_style.h"
#include "widgets/line_chart.h"
#include "widgets/navigator.h"
#include "widgets/pfx_text.h"

namespace {

// Waits until every banner line of a grouping result has finished typing and flashing.
void awaitBanners(QWidget* page) {
    QTest::qWait(700);
    for (GroupBannerLine* line : page->findChildren<GroupBannerLine*>())
        QTRY_VERIFY_WITH_TIMEOUT(!line->typing() && line->flashCount() == GroupBannerLine::kFlashes, 10000);
}

// Scrolls the first player name under `root` near the top of the scroll areas it lies in, so that
// the names of a result that ends a long page are on show.
void scrollToNames(QWidget* root) {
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

}  // namespace

class TestThemeSwitch : public QObject {
    Q_OBJECT

    DevShell* app_ = nullptr;
    ShellFixture* f_ = nullptr;
    DesktopShell* shell_ = nullptr;

    void settle() { app_->settle(); }

    // One page as the user opens it: `open` shows it in the theme it is built in and waits for
    // its content; `close` takes it away again. `names` says whether it shows player names, so
    // that a page that failed to load cannot pass by showing none.
    struct Page {
        const char* name;
        std::function<void()> open;
        std::function<void()> close;
        bool names;
    };

    QList<Page> pages() {
        Navigator* group = shell_->groupNavigator();
        // A page of the tools pane: made, pushed, and ready once `ready` holds.
        auto tool = [this]<typename P>(const char* name, bool names, std::function<void(P*)> ready) {
            return Page{name, [this, ready] { ready(app_->openTool(new P)); }, [this] { app_->closeTools(); }, names};
        };
        auto loaded = [](auto* page) { QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000); };
        auto popGroup = [group] {
            while (group->canPop()) group->pop();
        };
        QList<Page> out;
        out.append({"dashboard", [this] { shell_->setNav(0); }, [] {}, false});
        out.append({"group-auto-result",
                    [this, group] {
                        shell_->setNav(1);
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
                    [this, group] {
                        shell_->setNav(1);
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
        out.append(tool.operator()<OfficialLeaderboardScreen>(
            "official-ladder-detail", true, [](OfficialLeaderboardScreen* page) {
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
        out.append(
            tool.operator()<PlayerAnalyticsScreen>("analytics-suggestions", true, [](PlayerAnalyticsScreen* page) {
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
                    [this] {
                        auto* page = app_->openTool(
                            new VoiceRoomScreen(QString::fromLatin1(DevFixtures::kDefaultSlug), std::nullopt, false));
                        QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
                    },
                    [this] { app_->closeTools(); }, false});
        // A joined room: its rename button and status strip kept the old theme's colours
        // (tst_theme_rebuilt compares the whole voice room with one built in the new theme).
        out.append({"voice-room",
                    [this] {
                        VoiceRoomScreen* room = app_->joinVoiceRoom();
                        QVERIFY(room->joined() && room->micReady());
                    },
                    [this] { app_->closeTools(); }, false});
        return out;
    }

private slots:
    void initTestCase() {
        Kit::installFonts();
        // Every animation at its first frame: a blinking name is at its brightest, not caught
        // at whatever moment the picture happens to be taken.
        PfxTicker::setManualClock(0);
    }

    void switched_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("light-to-dark") << 22 << 2;
        QTest::newRow("dark-to-light") << 2 << 22;
        QTest::newRow("gradient-to-dark") << 1 << 2;
    }
    void switched();
};

void TestThemeSwitch::switched() {
    QFETCH(int, from);
    QFETCH(int, to);
    DevShell app(QSize(1280, 860), [from](ShellFixture&) { Kit::applyTheme(themeById(from)); });
    if (QTest::currentTestFailed()) return;
    app_ = &app;
    f_ = &app.f;
    shell_ = app.shell;
    QWidget& window = app.window;
    app.openTheDefaultCommunityAsAdmin();

    QStringList faults;
    for (const Page& page : pages()) {
        Kit::applyTheme(themeById(from));
        page.open();
        if (QTest::currentTestFailed()) return;
        if (page.names) scrollToNames(&window);
        settle();
        Kit::applyTheme(themeById(to));
        settle();
        const QImage picture = window.grab().toImage();
        // Texts are measured at 2.5:1, as the page tests do: a status tone held to 3:1 against its
        // ground as a whole measures a little lower in its thin strokes. A name's fill is measured
        // where the glyphs cover whole pixels, so names are held to 3:1 there.
        faults << faintLines(page.name, "text", faintTexts(&window, picture, 2.5));
        int names = 0;
        faults << faintLines(page.name, "name", faintNames(&window, picture, &names));
        if (page.names && names == 0) faults << QStringLiteral("%1: no names shown").arg(QLatin1String(page.name));
        page.close();
        if (QTest::currentTestFailed()) return;
    }

    app_ = nullptr;
    f_ = nullptr;
    shell_ = nullptr;
    DevShell::report(faults, QStringLiteral("texts and names do not read in the new theme"));
}

QTEST_MAIN(TestThemeSwitch)
#include "tst_theme_switch.moc"
