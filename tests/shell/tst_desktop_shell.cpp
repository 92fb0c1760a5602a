/*
 * Drives the desktop shell, its panes, the tools page and the hover card with Qt Test against a
 * scripted fake server, and checks what a user would meet: opened pages, toasts, titles, status
 * texts and geometry. Before a test, init() builds a new fixture and push channel and resets the
 * shared pane selector; cleanup() takes them down, window first. A shell test usually scripts the
 * replies and saves settings, then calls openShell(), waits for the bootstrap and sends input.
 * That order matters, because the shell reads the saved values and sends its first requests while
 * it starts.
 */
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "base/app_logger.h"
#include "dev_fixtures.h"
#include "screens/desktop/dashboard_screen.h"
#include "screens/desktop/dashboard_table.h"
#include "screens/desktop/desktop_hover_card.h"
#include "screens/desktop/desktop_nav.h"
#include "screens/desktop/desktop_settings_screen.h"
#include "screens/desktop/desktop_shell.h"
#include "screens/desktop/desktop_tools_screen.h"
#include "screens/desktop/desktop_widgets.h"
#include "screens/desktop/room_detail_pane.h"
#include "screens/grouping/auto_group_screen.h"
#include "screens/grouping/manual_group_screen.h"
#include "screens/leaderboard/ranking_screen.h"
#include "screens/tournament/tournament_screens.h"
#include "screens/voice/voice_room_screen.h"
#include "services/app_updater.h"
#include "services/desktop_service_gui.h"
#include "services/live_push.h"
#include "services/subscription_service.h"
#include "shell_fixture.h"
#include "state/live_board.h"
#include "test_util.h"
#include "theme/app_theme.h"
#include "theme/theme_provider.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"
#include "widgets/plain_text.h"
#include "widgets/toast.h"

namespace {

// The toast is looked up through the window of `w`, so any widget inside that window will do. With
// no toast showing the result is a null string, and a comparison with the expected text fails
// instead of crashing.
QString toastText(QWidget* w) {
    Toast* t = Toast::current(w->window());
    return t ? t->message() : QString();
}

// Delivers the event straight to `w` and synchronously, bypassing hit testing, so a position
// outside the widget still reaches it; the drag in hoverCardPressStates() depends on that.
// `buttons` is the state after the event: the left button on a press, none on a release. A move
// names no button of its own.
void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The full expected order of the tools page, compared as one list, so a missing, extra or moved
// card fails. The titles are also the keys by which card() finds a card, so they must match the
// page's text exactly.
const QStringList kCardOrder = {
    QStringLiteral("胜率查询"), QStringLiteral("社区排行榜"), QStringLiteral("等级表"),
    QStringLiteral("动态分"),   QStringLiteral("官方排行榜"), QStringLiteral("活跃度统计"),
    QStringLiteral("对局时长"), QStringLiteral("玩家分析"),   QStringLiteral("赛事中心"),
    QStringLiteral("分数上报"), QStringLiteral("录像分析"),   QStringLiteral("语音房间 · 实验性"),
    QStringLiteral("管理后台"),
};

}  // namespace

class TestDesktopShell : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellFixture> f_;
    // Owned here and lent to the shell as a raw pointer through the options, so it has to outlive
    // the window. Tests emit its signals to play the server's part.
    std::unique_ptr<LivePush> push_;
    // Owns the shell through the layout's parenting. Resetting it in the middle of a test destroys
    // the shell, which some tests do on purpose.
    std::unique_ptr<QWidget> window_;
    // Raised by the callback openShell() installs, so a test can tell one check from none or
    // several.
    int updateChecks_ = 0;

    // A window holding the shell, titled as the host titles it. The push channel is the test's
    // own, and the update check only counts.
    DesktopShell* openShell(DesktopShellOptions options = {}, QSize size = QSize(1180, 780)) {
        // The defaults fill only what the test left unset, so a test can pass its own channel or
        // check.
        if (!options.push) options.push = push_.get();
        if (!options.updateCheck) options.updateCheck = [this](QWidget*) { ++updateChecks_; };
        window_ = std::make_unique<QWidget>();
        // The starting point for the title checks: after setNav(1) the shell is expected to have
        // put " · 分组" behind this text.
        window_->setWindowTitle(QStringLiteral("Velkaro"));
        auto* box = new QVBoxLayout(window_.get());
        box->setContentsMargins(0, 0, 0, 0);
        auto* shell = new DesktopShell(nullptr, std::move(options));
        // Adding the shell to the layout makes the window its parent, although it was built
        // without one. The returned pointer is therefore valid only until window_ is reset.
        box->addWidget(shell);
        // Sized before it is shown, so the first visible layout already happens at the size under
        // test.
        window_->resize(size);
        window_->show();
        return shell;
    }
    // Keeps the event loop turning while it waits, which lets the replies of the startup requests
    // arrive.
    static void waitForBootstrap(DesktopShell* shell) { QTRY_VERIFY_WITH_TIMEOUT(shell->bootstrapped(), 10000); }

    // Two communities that differ on purpose: alpha has its switches on and theme 3, beta carries
    // no switches at all and has theme 7. Beta also gives its name under `name` instead of
    // `display_name`, and the menu test expects that name to be shown. Call this before
    // openShell(), as the list is requested during startup.
    void serveCommunities() {
        f_->server.reply("GET", "/api/communities",
                         FakeReply::ok(QJsonArray{
                             QJsonObject{{"id", 1},
                                         {"slug", "alpha"},
                                         {"display_name", "阿尔法"},
                                         {"theme_id", 3},
                                         {"feature_smart_group", 1},
                                         {"feature_manual_group", 1},
                                         {"feature_leaderboard", 1}},
                             QJsonObject{{"id", 2}, {"slug", "beta"}, {"name", "贝塔"}, {"theme_id", 7}},
                         }));
        // A valid status without communities, so the live board's loads succeed and end, with no
        // rooms to show.
        f_->server.reply("GET", "/api/live-status",
                         FakeReply::ok(QJsonObject{{"communities", QJsonArray{}}, {"updatedAt", 1}}));
    }
    // Looks a label up by object name. The marker text keeps a missing label apart from one that
    // is there but empty.
    QString shellText(DesktopShell* shell, const char* name) {
        auto* t = shell->findChild<desk::ShellText*>(QLatin1String(name));
        return t ? t->text() : QStringLiteral("<none>");
    }
    // The pane's home page stays widget 0 of the navigator even when other pages lie on top of it.
    // Group cards carry their title as object name, so no walk over them is needed; the result is
    // null when there is no such card.
    DesktopHoverCard* groupCard(DesktopShell* shell, const QString& title) {
        return shell->groupNavigator()->widget(0)->findChild<DesktopHoverCard*>(title);
    }

    // Tools cards are matched by the title cardTitle() reads from them. An unknown title gives
    // null, so it has to be one of those in kCardOrder.
    DesktopHoverCard* card(DesktopToolsScreen* page, const QString& title) {
        for (DesktopHoverCard* c : page->cards())
            if (DesktopToolsScreen::cardTitle(c) == title) return c;
        return nullptr;
    }

private slots:
    // Runs before each test function and again before each data row. The pane selector is a global
    // that outlives the fixture, so without the reset a test would start on the pane the last one
    // left.
    void init() {
        f_ = std::make_unique<ShellFixture>();
        push_ = std::make_unique<LivePush>(60'000);
        updateChecks_ = 0;
        kDesktopNav.setValue(0);
    }
    // The shell uses both the push channel and the fixture's scope, so the window goes first and
    // the fixture last.
    void cleanup() {
        window_.reset();
        push_.reset();
        f_.reset();
    }

    // ------------------------------------------------------------------------- tools home

    void toolsHomeFollowsTheSelectedCommunity() {
        DesktopToolsScreen page;
        page.resize(900, 700);
        page.show();
        // Nothing is selected yet, so the page shows its notice instead of cards. The same page
        // object must then fill itself when the selection changes; it is not built again.
        QVERIFY(page.cards().isEmpty());
        QVERIFY(page.findChild<QWidget*>(QStringLiteral("noCommunity")));
        f_->select(R"({"id":1,"slug":"alpha","feature_winrate":1,"feature_leaderboard":1})");
        QStringList titles;
        for (DesktopHoverCard* c : page.cards()) titles << DesktopToolsScreen::cardTitle(c);
        // The selected community has no replay switch, yet the replay card is expected in the
        // list: a feature that is off keeps its card and is turned away at the click.
        QCOMPARE(titles, kCardOrder);
        // The experimental voice card is drawn dimmed, while an ordinary card keeps full opacity.
        QVERIFY(card(&page, QStringLiteral("语音房间 · 实验性"))->opacity() < 1.0);
        QCOMPARE(card(&page, QStringLiteral("胜率查询"))->opacity(), 1.0);
    }

    // Each row is one click: a community, a card title and the route it must open.
    void toolCardsOpenTheirPageOrSayTheFeatureIsOff_data() {
        QTest::addColumn<QByteArray>("community");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("route");  // empty: the toast, nothing opens
        // The three communities separate the ways a switch can stand: on in `all`, absent in
        // `none`, and an explicit 0 for the leaderboard in `noBoard`. Absent and 0 must both count
        // as off.
        const QByteArray all =
            R"({"id":1,"slug":"alpha","feature_winrate":1,"feature_leaderboard":1,"feature_replay_analysis":1})";
        const QByteArray none = R"({"id":2,"slug":"beta"})";
        const QByteArray noBoard =
            R"({"id":3,"slug":"gamma","feature_winrate":1,"feature_leaderboard":0,"feature_replay_analysis":1})";
        QTest::newRow("winrate on") << all << "胜率查询"
                                    << "/winrate";
        QTest::newRow("ranking on") << all << "社区排行榜"
                                    << "/ranking";
        QTest::newRow("levels on") << all << "等级表"
                                   << "/levels";
        QTest::newRow("elo on") << all << "动态分"
                                << "/elo";
        QTest::newRow("official on") << all << "官方排行榜"
                                     << "/official-leaderboard";
        QTest::newRow("activity on") << all << "活跃度统计"
                                     << "/activity";
        QTest::newRow("duration on") << all << "对局时长"
                                     << "/match-duration";
        QTest::newRow("analytics on") << all << "玩家分析"
                                      << "/player-analytics";
        QTest::newRow("replay on") << all << "录像分析"
                                   << "/replay";
        QTest::newRow("winrate missing") << none << "胜率查询"
                                         << "";
        QTest::newRow("analytics missing") << none << "玩家分析"
                                           << "";
        QTest::newRow("replay missing") << none << "录像分析"
                                        << "";
        // These six cards hang on the leaderboard switch alone. `noBoard` leaves the win rate and
        // replay switches on, so a card tied to the wrong switch would open and fail its row.
        for (const char* t : {"社区排行榜", "等级表", "动态分", "官方排行榜", "活跃度统计", "对局时长"})
            QTest::newRow(qPrintable(QStringLiteral("leaderboard off: ") + QString::fromUtf8(t)))
                << noBoard << QString::fromUtf8(t) << "";
        // Run with the community that has no switches, which shows that this card and the admin
        // card do not depend on one.
        QTest::newRow("score submit always") << none << "分数上报"
                                             << "/score-submit";
        QTest::newRow("admin always") << none << "管理后台"
                                      << "/admin";
    }
    void toolCardsOpenTheirPageOrSayTheFeatureIsOff() {
        QFETCH(QByteArray, community);
        QFETCH(QString, card);
        QFETCH(QString, route);
        // Selected before the page is built, so its cards are there when the click needs them.
        f_->select(community.constData());
        Navigator nav;
        nav.setFallbackRoute([] { return new DesktopToolsScreen; });
        QHash<QString, Navigator::Factory> routes;
        // The routes lead to bare widgets, so no real screen starts loading. The opened page is
        // then told apart by its routeName property alone.
        for (const char* r : {"/winrate", "/ranking", "/levels", "/elo", "/official-leaderboard", "/activity",
                              "/match-duration", "/player-analytics", "/replay", "/score-submit", "/admin"})
            routes.insert(QString::fromLatin1(r), [] { return new QWidget; });
        nav.setRoutes(routes);
        auto* home = new DesktopToolsScreen;
        nav.setHome(home);
        nav.resize(1000, 800);
        nav.show();
        // `this->` is needed because the fetched string `card` hides the method of the same name.
        QTest::mouseClick(this->card(home, card), Qt::LeftButton);
        if (route.isEmpty()) {
            // The home page counts as one, so a count of 1 means nothing was opened and 2 means
            // exactly one page was.
            QCOMPARE(nav.count(), 1);
            QCOMPARE(toastText(&nav), QStringLiteral("该群体未启用此功能"));
        } else {
            QCOMPARE(nav.count(), 2);
            QCOMPARE(nav.top()->property("routeName").toString(), route);
        }
    }

    void tournamentAndVoiceCardsOpenWhateverTheSwitches() {
        // This community has no feature switches, so both pages below open without any.
        f_->select(R"({"id":2,"slug":"beta"})");
        Navigator nav;
        auto* home = new DesktopToolsScreen;
        nav.setHome(home);
        nav.resize(1000, 800);
        nav.show();
        // kToolsNav is a global handle to the tools navigator. Attaching the local one makes a
        // page opened through the handle land where the test can see it.
        kToolsNav.attach(&nav);
        QTest::mouseClick(card(home, QStringLiteral("赛事中心")), Qt::LeftButton);
        QVERIFY(qobject_cast<TournamentListScreen*>(nav.top()));
        nav.pop();
        // Put back to the first pane so that the 2 checked after the click can only come from the
        // click.
        kDesktopNav.setValue(0);
        QTest::mouseClick(card(home, QStringLiteral("语音房间 · 实验性")), Qt::LeftButton);
        QCOMPARE(kDesktopNav.value(), 2);
        auto* voice = qobject_cast<VoiceRoomScreen*>(nav.top());
        QVERIFY(voice);
        // The room page must be opened for the community selected at that moment.
        QCOMPARE(voice->communitySlug(), QStringLiteral("beta"));
        // The global handle must not go on pointing at a navigator that dies at the end of this
        // function.
        kToolsNav.attach(nullptr);
    }

    // ------------------------------------------------------------------------------ shell

    void panesKeepTheirStateAndHistory() {
        serveCommunities();
        // Saved before the shell opens, so the bootstrap selects alpha. Its leaderboard switch is
        // on, and without that the ranking card below would give a toast instead of a page.
        f_->settings->setSelectedCommunitySlug(QStringLiteral("alpha"));
        DesktopShell* shell = openShell();
        waitForBootstrap(shell);
        QCOMPARE(shell->index(), 0);
        // The shell has to attach its two navigators to the global handles, since other code
        // reaches them that way.
        QCOMPARE(kToolsNav.currentState(), shell->toolsNavigator());
        QCOMPARE(kGroupNav.currentState(), shell->groupNavigator());

        shell->setNav(2);
        Navigator* tools = shell->toolsNavigator();
        auto* home = qobject_cast<DesktopToolsScreen*>(tools->widget(0));
        QTest::mouseClick(card(home, QStringLiteral("社区排行榜")), Qt::LeftButton);
        // The pointer is kept for a later comparison: after the pane switches the very same page
        // must be on top, not a new one of the same type.
        QWidget* ranking = tools->top();
        QVERIFY(qobject_cast<RankingScreen*>(ranking));
        auto* dashboard = qobject_cast<DashboardScreen*>(shell->pane(0));
        dashboard->setCommunityFilter(QStringLiteral("beta"));
        // Text typed into the field but not saved exists only in the widget, so it shows whether
        // the pane was kept or rebuilt.
        auto* watch = dashboard->detailPane()->filterPanel()->watchField();
        watch->setText(QStringLiteral("typed, not saved"));

        // Passes through every other pane and opens a page in the group pane while the tools pane
        // is hidden. Each pane has its own stack, so the tools stack must still hold its two
        // pages.
        shell->setNav(0);
        shell->setNav(3);
        shell->setNav(1);
        shell->groupNavigator()->pushNamed(QStringLiteral("/manual-group"));
        shell->setNav(2);
        QCOMPARE(tools->count(), 2);
        QCOMPARE(tools->top(), ranking);
        QCOMPARE(dashboard->selectedSlug(), QStringLiteral("beta"));
        QCOMPARE(watch->text(), QStringLiteral("typed, not saved"));
        shell->setNav(1);
        QCOMPARE(shell->groupNavigator()->count(), 2);

        // Esc closes the top page of the pane in view, and only that.
        QTest::keyClick(shell, Qt::Key_Escape);
        QCOMPARE(shell->groupNavigator()->count(), 1);
        QCOMPARE(tools->count(), 2);
        // Only the home page is left in this pane now, and Esc must not close it: the count stays
        // at 1.
        QTest::keyClick(shell, Qt::Key_Escape);
        QCOMPARE(shell->groupNavigator()->count(), 1);
    }

    void paneRoutes_data() {
        QTest::addColumn<bool>("tools");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("page");
        // Pairs a route with the class it must build. "/" and "/about" have no page of their own
        // in this pane and end at the tools home.
        const std::pair<const char*, const char*> toolRoutes[] = {
            {"/ranking", "RankingScreen"},
            {"/official-leaderboard", "OfficialLeaderboardScreen"},
            {"/winrate", "WinrateScreen"},
            {"/levels", "LevelsScreen"},
            {"/elo", "DynamicScoreScreen"},
            {"/activity", "ActivityScreen"},
            {"/match-duration", "DurationScreen"},
            {"/player-analytics", "PlayerAnalyticsScreen"},
            {"/replay", "ReplayScreen"},
            {"/admin", "AdminPanelScreen"},
            {"/score-submit", "ScoreSubmitScreen"},
            {"/", "DesktopToolsScreen"},
            {"/about", "DesktopToolsScreen"},
        };
        for (const auto& [route, page] : toolRoutes)
            QTest::newRow(qPrintable(QStringLiteral("tools ") + QLatin1String(route))) << true << route << page;
        QTest::newRow("group /auto-group") << false << "/auto-group"
                                           << "AutoGroupScreen";
        QTest::newRow("group /manual-group") << false << "/manual-group"
                                             << "ManualGroupScreen";
        QTest::newRow("group /") << false << "/"
                                 << "groupHome";
        // The same route opens the ranking page in the tools pane. Here it falls back to the group
        // home, because the two panes answer to different route tables.
        QTest::newRow("group /ranking") << false << "/ranking"
                                        << "groupHome";
    }
    void paneRoutes() {
        QFETCH(bool, tools);
        QFETCH(QString, route);
        QFETCH(QString, page);
        serveCommunities();
        DesktopShell* shell = openShell();
        // There is no wait for the bootstrap: the navigators must take routes as soon as the shell
        // exists.
        Navigator* nav = tools ? shell->toolsNavigator() : shell->groupNavigator();
        QVERIFY(nav->pushNamed(route));
        QWidget* top = nav->top();
        // The page carries the requested route even when the fallback built it: "/about" gives a
        // tools home whose routeName is still "/about".
        QCOMPARE(top->property("routeName").toString(), route);
        const QString cls = QString::fromLatin1(top->metaObject()->className());
        // Either the class or the object name may match. The screens are recognised by class, the
        // group home by its object name "groupHome".
        QVERIFY2(cls == page || top->objectName() == page, qPrintable(cls));
    }

    void ctrlDigitsSwitchFromTheMainKeyboardOnly_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("inField");
        QTest::addColumn<int>("pane");
        // Panes count from 0 and keys from 1, so Ctrl+2 leads to index 1. The shell starts on pane
        // 0, so a row expecting 0 checks that the key did nothing.
        QTest::newRow("ctrl 2") << int(Qt::Key_2) << int(Qt::ControlModifier) << false << 1;
        QTest::newRow("ctrl 4") << int(Qt::Key_4) << int(Qt::ControlModifier) << false << 3;
        QTest::newRow("ctrl 3 in a text field") << int(Qt::Key_3) << int(Qt::ControlModifier) << true << 2;
        // Qt reports a keypad digit with the same key code as the main row; only the keypad
        // modifier tells them apart, so the shell has to look at it.
        QTest::newRow("keypad ctrl 2") << int(Qt::Key_2) << int(Qt::ControlModifier | Qt::KeypadModifier) << false << 0;
        QTest::newRow("keypad ctrl 3 in a field")
            << int(Qt::Key_3) << int(Qt::ControlModifier | Qt::KeypadModifier) << true << 0;
        // Ctrl must be the sole modifier. This row and the next two add Shift, Alt and Meta in
        // turn, and none of them may switch.
        QTest::newRow("ctrl shift 2") << int(Qt::Key_2) << int(Qt::ControlModifier | Qt::ShiftModifier) << false << 0;
        QTest::newRow("ctrl alt 3") << int(Qt::Key_3) << int(Qt::ControlModifier | Qt::AltModifier) << false << 0;
        QTest::newRow("ctrl meta 2") << int(Qt::Key_2) << int(Qt::ControlModifier | Qt::MetaModifier) << false << 0;
        QTest::newRow("plain 2") << int(Qt::Key_2) << int(Qt::NoModifier) << false << 0;
        // There is no fifth pane, so this digit is ignored rather than limited to the last one.
        QTest::newRow("ctrl 5") << int(Qt::Key_5) << int(Qt::ControlModifier) << false << 0;
    }
    void ctrlDigitsSwitchFromTheMainKeyboardOnly() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, inField);
        QFETCH(int, pane);
        serveCommunities();
        DesktopShell* shell = openShell();
        QWidget* target = shell;
        if (inField) {
            // The watch field sits in the dashboard pane and gets both the focus and the key, so
            // the shortcut must work even while the user is typing.
            target = qobject_cast<DashboardScreen*>(shell->pane(0))->detailPane()->filterPanel()->watchField();
            target->setFocus();
        }
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(shell->index(), pane);
        // The shell's index and the global selector must move together, or code that reads the
        // selector would act on the wrong pane.
        QCOMPARE(kDesktopNav.value(), pane);
    }

    void paneSelectorSetFromOutsideLeavesTheTitle() {
        serveCommunities();
        DesktopShell* shell = openShell();
        // Values out of range are brought to the nearest pane: 7 becomes 3 and -1 becomes 0.
        kDesktopNav.setValue(7);
        QCOMPARE(shell->index(), 3);
        kDesktopNav.setValue(-1);
        QCOMPARE(shell->index(), 0);
        kDesktopNav.setValue(2);
        QCOMPARE(shell->index(), 2);
        // A change through the selector moves the pane but leaves the window title alone, unlike
        // setNav() below.
        QCOMPARE(window_->windowTitle(), QStringLiteral("Velkaro"));

        // Attached after the outside changes, so it records only what setNav(1) and later steps
        // log.
        QSignalSpy logged(&AppLogger::instance(), &AppLogger::newLog);
        shell->setNav(1);
        QCOMPARE(window_->windowTitle(), QStringLiteral("Velkaro · 分组"));
        QCOMPARE(kDesktopNav.value(), 1);
        bool found = false;
        for (const QList<QVariant>& args : logged) {
            const LogEntry e = args.at(0).value<LogEntry>();
            // Other entries may be logged at the same time, so the loop looks for one that has
            // both the tag and the message instead of expecting a fixed position.
            found |= e.tag == QLatin1String("Shell") && e.message == QStringLiteral("切换页面 → 1（分组）");
        }
        QVERIFY(found);
    }

    void functionKeys() {
        serveCommunities();
        DesktopShell* shell = openShell();
        waitForBootstrap(shell);
        LiveBoard& board = f_->scope->liveBoard();
        // The startup load must be over first; otherwise a board that is still loading could be
        // mistaken for the work of F5.
        QTRY_VERIFY(!board.loading());
        shell->setNav(1);
        QTest::keyClick(shell, Qt::Key_F5);
        // Outside the dashboard F5 starts no refresh. The check comes without a wait, since a
        // refresh would show at once, as it does on pane 0 below.
        QVERIFY(!board.loading());
        shell->setNav(0);
        QTest::keyClick(shell, Qt::Key_F5);
        QVERIFY(board.loading());  // the refresh started at once
        QTRY_VERIFY(!board.loading());

        QTest::keyClick(shell, Qt::Key_F1);
        QDialog* help = nullptr;
        // The macro runs the assignment again at each attempt, so `help` holds the dialog as soon
        // as it exists.
        QTRY_VERIFY((help = shell->findChild<QDialog*>(QStringLiteral("shortcutHelp"))) != nullptr);
        QCOMPARE(help->windowTitle(), QStringLiteral("快捷键"));
        QStringList texts;
        for (auto* t : help->findChildren<desk::ShellText*>()) texts << t->text();
        for (const char* line : {"切换 监控台 / 分组 / 工具 / 设置", "刷新监控台实时数据", "返回上级页面", "本帮助"})
            QVERIFY2(texts.contains(QString::fromUtf8(line)), line);
        // Becomes null when the dialog is destroyed, which proves that closing the help deletes it
        // and does not merely hide it.
        QPointer<QDialog> alive(help);
        QTest::mouseClick(help->findChild<QAbstractButton*>(QStringLiteral("helpClose")), Qt::LeftButton);
        QTRY_VERIFY(!alive);
    }

    // The rows keep selection and subscriptions apart: a saved slug that is not in the server's
    // list leaves nothing selected and theme 1 in force, and a subscription to beta resumes
    // although no community is selected.
    void bootstrapOrder_data() {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QStringList>("subscriptions");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("theme");
        QTest::newRow("saved community and a subscription") << "alpha" << QStringList{"alpha"} << "alpha" << 3;
        QTest::newRow("a community the server has not") << "gone" << QStringList{} << "" << 1;
        QTest::newRow("no saved community") << "" << QStringList{"beta"} << "" << 1;
    }
    void bootstrapOrder() {
        QFETCH(QString, slug);
        QFETCH(QStringList, subscriptions);
        QFETCH(QString, selected);
        QFETCH(int, theme);
        serveCommunities();
        // Both the slug and the subscriptions are read during the bootstrap, so they must be
        // stored before openShell().
        f_->settings->setSelectedCommunitySlug(slug);
        f_->store.setValue(QStringLiteral("subscriptions"), subscriptions);
        // What the client had done by the time each request arrived.
        QStringList seen;
        QObject listening;  // ends the listening with this test
        connect(&f_->server, &FakeServer::requestReceived, &listening, [this, &seen](const FakeRequest& r) {
            // The suffix records whether the push channel already had its address when the request
            // came in. Finding "/api/communities after push" below therefore proves the order of
            // the two steps.
            seen << r.path + (push_->baseUrl() ? QStringLiteral(" after push") : QString());
        });
        // Must be listening before the shell opens, or the message about resumed polling could be
        // missed.
        QSignalSpy logged(&AppLogger::instance(), &AppLogger::newLog);
        DesktopShell* shell = openShell();
        waitForBootstrap(shell);
        QVERIFY(seen.contains(QStringLiteral("/api/communities after push")));
        QCOMPARE(push_->baseUrl(), f_->settings->baseUrl);
        const auto& sel = f_->scope->communities().selected();
        QCOMPARE(sel ? sel->slug : QString(), selected);
        QCOMPARE(f_->scope->theme().communityThemeId(), theme);
        // The saved slug survives even when the server does not know it: "gone" selects nothing
        // but stays in the settings.
        QCOMPARE(f_->settings->communitySlug, slug);
        SubscriptionService& subs = f_->scope->subscriptions();
        QCOMPARE(subs.running(), !subscriptions.isEmpty());
        int resumed = 0;
        for (const QList<QVariant>& args : logged)
            if (args.at(0).value<LogEntry>().message == QStringLiteral("订阅轮询已恢复：1 个群体")) ++resumed;
        QCOMPARE(resumed, subscriptions.isEmpty() ? 0 : 1);
    }

    void pushEventsAreFoldedIntoOnePoll() {
        serveCommunities();
        f_->store.setValue(QStringLiteral("subscriptions"), QStringList{QStringLiteral("alpha")});
        DesktopShellOptions o;
        // Five events about 20 ms apart take roughly 100 ms, well inside this window, so they must
        // end in a single poll.
        o.pushDebounceMs = 500;
        DesktopShell* shell = openShell(o);
        waitForBootstrap(shell);
        SubscriptionService& subs = f_->scope->subscriptions();
        QVERIFY(subs.running());
        f_->scope->liveBoard().dispose();  // from here on only the subscriptions ask for the live status
        // A poll still under way would add its request after the count was taken and spoil the
        // comparison.
        QTRY_VERIFY(!subs.polling());
        const int before = f_->server.count(QStringLiteral("/api/live-status"));
        for (int i = 0; i < 5; ++i) {
            emit push_->changeStream();
            QTest::qWait(20);
        }
        QTRY_COMPARE(f_->server.count(QStringLiteral("/api/live-status")), before + 1);
        // Longer than the 500 ms debounce, so a second poll waiting behind the first would have
        // shown up by now.
        QTest::qWait(700);
        QCOMPARE(f_->server.count(QStringLiteral("/api/live-status")), before + 1);

        // With the polls stopped a push event leads to nothing.
        subs.stop();
        emit push_->changeStream();
        // Again past the debounce, so that an unchanged count means the event was dropped, not
        // merely delayed.
        QTest::qWait(700);
        QCOMPARE(f_->server.count(QStringLiteral("/api/live-status")), before + 1);
    }

    void updateCheckRunsOnceAfterTheDelay() {
        serveCommunities();
        DesktopShellOptions o;
        o.updateCheckDelayMs = 100;
        DesktopShell* shell = openShell(o);
        waitForBootstrap(shell);
        QTRY_COMPARE(updateChecks_, 1);
        // Three times the delay, so a timer that repeats would have raised the count again.
        QTest::qWait(300);
        QCOMPARE(updateChecks_, 1);
    }

    void noUpdateCheckOnceTheShellIsGone() {
        serveCommunities();
        DesktopShellOptions o;
        o.updateCheckDelayMs = 300;
        DesktopShell* shell = openShell(o);
        waitForBootstrap(shell);
        // Destroys the shell while its check is still pending. The wait of 600 ms then passes the
        // 300 ms delay, and the count must stay at 0.
        window_.reset();
        QTest::qWait(600);
        QCOMPARE(updateChecks_, 0);
    }

    // An empty argument still asks for the self test, which then runs against the saved server; a
    // given address is used as it is.
    void selfTestInsteadOfTheCheckAndTheDebounce_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("empty: the saved server") << "";
        QTest::newRow("a server") << "http://127.0.0.1:9";
    }
    void selfTestInsteadOfTheCheckAndTheDebounce() {
        QFETCH(QString, value);
        serveCommunities();
        f_->store.setValue(QStringLiteral("subscriptions"), QStringList{QStringLiteral("alpha")});
        QStringList tested;
        DesktopShellOptions o;
        // Kept short so that the 300 ms wait below would expose an update check that had not been
        // replaced by the self test.
        o.updateCheckDelayMs = 50;
        o.selfTestArg = value;
        o.updateSelfTest = [&tested](QWidget*, const QString& url) { tested << url; };
        DesktopShell* shell = openShell(o);
        waitForBootstrap(shell);
        // Comparing the whole list checks the address and that the self test ran exactly once.
        QCOMPARE(tested, QStringList{value.isEmpty() ? f_->settings->baseUrl : value});
        // Silences the board and then waits for the subscriptions to be idle, so that a further
        // status request could only come from the push event.
        f_->scope->liveBoard().dispose();
        QTRY_VERIFY(!f_->scope->subscriptions().polling());
        const int before = f_->server.count(QStringLiteral("/api/live-status"));
        emit push_->changeStream();
        QTest::qWait(300);
        QCOMPARE(updateChecks_, 0);
        // In self-test mode a push event leads to no poll, although alpha is subscribed and the
        // channel is the same.
        QCOMPARE(f_->server.count(QStringLiteral("/api/live-status")), before);
    }

    void communityMenuWithoutCommunities() {
        f_->server.reply("GET", "/api/communities", FakeReply::ok(QJsonArray{}));
        DesktopShell* shell = openShell();
        waitForBootstrap(shell);
        QWidget* pill = shell->findChild<QWidget*>(QStringLiteral("communityMenu"));
        // With nothing to select the pill shows its prompt in place of a community name.
        QCOMPARE(pill->accessibleName(), QStringLiteral("选择群体"));
        QTest::mouseClick(pill, Qt::LeftButton);
        // The menu is a popup with a window of its own, so it is found through the application
        // rather than among the shell's children.
        QWidget* list = QApplication::activePopupWidget();
        QVERIFY(list);
        QCOMPARE(list->objectName(), QStringLiteral("communityMenuList"));
        // Entries are named "communityEntry:" followed by the slug, so the pattern finds them
        // whatever the communities are. The menu still opens here, only without entries.
        QVERIFY(list->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^communityEntry:"))).isEmpty());
        // An open popup grabs mouse input, so it is closed before going on.
        list->close();
        QCOMPARE(shellText(shell, "groupHomeTitle"), QStringLiteral("分组"));
    }

    void choosingACommunityInTheMenu() {
        serveCommunities();
        f_->settings->setSelectedCommunitySlug(QStringLiteral("alpha"));
        DesktopShell* shell = openShell();
        waitForBootstrap(shell);
        QWidget* pill = shell->findChild<QWidget*>(QStringLiteral("communityMenu"));
        QCOMPARE(pill->accessibleName(), QStringLiteral("阿尔法"));
        QTest::mouseClick(pill, Qt::LeftButton);
        QWidget* list = QApplication::activePopupWidget();
        QVERIFY(list);
        const auto entries = list->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^communityEntry:")));
        QCOMPARE(entries.size(), 2);
        QWidget* alpha = list->findChild<QWidget*>(QStringLiteral("communityEntry:alpha"));
        QWidget* beta = list->findChild<QWidget*>(QStringLiteral("communityEntry:beta"));
        // The mark in the menu follows the current selection, not the position in the list.
        QVERIFY(alpha->property("checked").toBool());
        QVERIFY(!beta->property("checked").toBool());
        // The entries keep the order of the server's list.
        QVERIFY(alpha->y() < beta->y());
        QTest::mouseClick(beta, Qt::LeftButton);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // A single click has to reach every place that shows or keeps the choice: the selection,
        // the theme (3 becomes 7), the saved slug, the pill and the title of the group home.
        QCOMPARE(f_->scope->communities().selected()->slug, QStringLiteral("beta"));
        QCOMPARE(f_->scope->theme().communityThemeId(), 7);
        QCOMPARE(f_->settings->communitySlug, QStringLiteral("beta"));
        QCOMPARE(pill->accessibleName(), QStringLiteral("贝塔"));
        QCOMPARE(shellText(shell, "groupHomeTitle"), QStringLiteral("分组 · 贝塔"));
    }

    void groupHomeCards() {
        serveCommunities();
        DesktopShell* shell = openShell();
        waitForBootstrap(shell);
        shell->setNav(1);
        Navigator* nav = shell->groupNavigator();
        // The card is tried in three situations: with no community, with beta, which has no
        // switches, and with alpha, where it is on. Only the last may open a page.
        QTest::mouseClick(groupCard(shell, QStringLiteral("一键智能分组")), Qt::LeftButton);
        QCOMPARE(toastText(shell), QStringLiteral("该群体未启用此功能"));
        QCOMPARE(nav->count(), 1);
        f_->scope->communities().selectBySlug(QStringLiteral("beta"));
        // The page stays at one entry here, so a selected community is not enough; its own switch
        // has to be on.
        QTest::mouseClick(groupCard(shell, QStringLiteral("手动分组")), Qt::LeftButton);
        QCOMPARE(nav->count(), 1);
        f_->scope->communities().selectBySlug(QStringLiteral("alpha"));
        QCOMPARE(shellText(shell, "groupHomeTitle"), QStringLiteral("分组 · 阿尔法"));
        QTest::mouseClick(groupCard(shell, QStringLiteral("手动分组")), Qt::LeftButton);
        QCOMPARE(nav->count(), 2);
        QCOMPARE(nav->top()->property("routeName").toString(), QStringLiteral("/manual-group"));
    }

    void statusBarAndConnectionState() {
        serveCommunities();
        f_->store.setValue(QStringLiteral("subscriptions"), QStringList{QStringLiteral("alpha")});
        DesktopShell* shell = openShell();
        waitForBootstrap(shell);
        // The one stored subscription gives the 1 in this text. It may be filled in a little after
        // the bootstrap, hence the retry.
        QTRY_COMPARE(shellText(shell, "subscriptions"), QStringLiteral("订阅 1 个群体 · 今日提醒 0 条"));
        QCOMPARE(shellText(shell, "server"), f_->settings->baseUrl);
        QCOMPARE(shellText(shell, "version"), QStringLiteral("v") + AppUpdater::currentVersionName());
        QVERIFY(!AppUpdater::currentVersionName().isEmpty());
        // Only the ending is compared, because the number in front runs down with time.
        QVERIFY(shellText(shell, "countdown").endsWith(QStringLiteral("s 后刷新")));
        LiveBoard& board = f_->scope->liveBoard();
        // Moved on by hand, so the label can be compared with the board's own countdown at once
        // and without depending on the clock.
        board.tick();
        QCOMPARE(shellText(shell, "countdown"), QString::number(board.countdown()) + QStringLiteral("s 后刷新"));
        // Waits for the refresh to finish, so the connection word reflects its result and not the
        // state before it.
        awaitTask(board.refresh());
        QCOMPARE(shellText(shell, "connectionWord"), QStringLiteral("实时在线"));
        QVERIFY(shell->findChild<QWidget*>(QStringLiteral("connection"))
                    ->toolTip()
                    .startsWith(QStringLiteral("数据正常，最近更新 ")));
        // The server's text shows as it is written, markup included.
        f_->server.reply("GET", "/api/live-status", FakeReply::json(QJsonObject{{"error", "<b>维护中</b>"}}, 503));
        awaitTask(board.refresh());
        QCOMPARE(shellText(shell, "connectionWord"), QStringLiteral("连接异常"));
        const QString tip = shell->findChild<QWidget*>(QStringLiteral("connection"))->toolTip();
        // The message goes through plaintext::toolTip() because a Qt tool tip shows text that
        // looks like HTML as rich text, so a server message holding "<b>" would lose its tags.
        QCOMPARE(tip, plaintext::toolTip(QStringLiteral("连接异常：") + *board.pollError()));
        // Spells the escaped form out, so the check does not rest on the helper alone: "<b>" must
        // appear as "&lt;b&gt;".
        QVERIFY2(tip.contains(QStringLiteral("&lt;b&gt;维护中&lt;/b&gt;")), qPrintable(tip));
    }

    // The shell's headings (the brand, the dashboard's 群体监控, 实时房间, …) at the largest text
    // scale keep it when the theme changes under them: the new application style sheet hands
    // every widget its font again, and the headings fell back to their normal size.
    void headingsKeepTheTextScaleThroughAThemeChange() {
        serveCommunities();
        Kit::applyTheme(themeById(1));
        DesktopShell* shell = openShell();
        waitForBootstrap(shell);
        // Set after the shell is built, so headings that already exist have to take on the new
        // scale.
        Kit::setTextScaleOverride(2.0);
        // Collects the pixel size of each heading by its text. Headings with equal text share one
        // entry, and empty ones are left out. Because the text is the key, a later comparison also
        // fails when a heading changes its words.
        auto sizes = [shell] {
            QMap<QString, int> out;
            for (const desk::ShellText* t : shell->findChildren<desk::ShellText*>())
                if (!t->text().isEmpty()) out.insert(t->text(), t->font().pixelSize());
            return out;
        };
        const QMap<QString, int> scaled = sizes();
        // Ties the baseline to what Kit::font() gives under the same override. Otherwise headings
        // that had never been scaled would simply compare equal to themselves below.
        QCOMPARE(scaled.value(QStringLiteral("Velkaro")), Kit::font(16, 800).pixelSize());
        for (int theme : {22, 2}) {
            Kit::applyTheme(themeById(theme));
            // Lets the style and font changes still in the queue arrive before the sizes are read
            // again.
            QCoreApplication::processEvents();
            QCOMPARE(sizes(), scaled);
        }
        // The override belongs to Kit and not to the shell, so it would carry over into the tests
        // that follow.
        Kit::setTextScaleOverride(std::nullopt);
    }

    // The frame fits the smallest main window whatever pane is in view, and keeps fitting while
    // the board loads and refreshes: a pane's minimum width (a hidden one's too, the stack takes
    // the widest), even for a moment, pushes the window wider than the smallest size for good.
    void shellFitsTheSmallestWindow() {
        DevFixtures dev(f_->server);
        // Settings that give the panes real content to lay out, stored before the shell opens so
        // they count from the first layout.
        f_->settings->setSelectedCommunitySlug(QStringLiteral("dawn"));
        f_->settings->setWatchNames(QStringLiteral("Lynx, Aurora, 夜行者"));
        f_->settings->setMinAvgScoreAlert(5);
        const QSize smallest(DesktopService::kMinWidth, DesktopService::kMinHeight);
        DesktopShell* shell = openShell({}, smallest);
        waitForBootstrap(shell);
        QTRY_VERIFY_WITH_TIMEOUT(f_->scope->liveBoard().status().has_value(), 10000);
        // A second load on top of the first, as the layout must also hold once the board's data is
        // replaced.
        awaitTask(f_->scope->liveBoard().refresh());
        for (int pane = 0; pane < 4; ++pane) {
            shell->setNav(pane);
            QCoreApplication::processEvents();
            // The hint covers the whole window, so a hidden pane that needs too much room shows up
            // here too.
            const QSize need = window_->minimumSizeHint();
            QVERIFY2(need.width() <= smallest.width() && need.height() <= smallest.height(),
                     qPrintable(QStringLiteral("pane %1 needs %2×%3").arg(pane).arg(need.width()).arg(need.height())));
            // Checked beside the hint, because a width demanded only for a moment would already
            // have stretched the window, while the hint read afterwards could look fine again.
            QCOMPARE(window_->size(), smallest);
            QCOMPARE(shell->size(), smallest);
        }
        // The development server's routes read `dev`: nothing may still be on its way to them
        // once it goes out of scope.
        window_.reset();
        f_->drain();
    }

    // At the smallest window the rooms can still be told apart: the community list gives up
    // width first, and a name too long for its row is cut in the middle, so its distinguishing
    // end ("… #3", "新手房") stays on show.
    void roomNamesKeepTheirEndsAtTheSmallestWindow() {
        DevFixtures dev(f_->server);
        DesktopShell* shell = openShell({}, QSize(DesktopService::kMinWidth, DesktopService::kMinHeight));
        waitForBootstrap(shell);
        QTRY_VERIFY_WITH_TIMEOUT(f_->scope->liveBoard().status().has_value(), 10000);
        shell->setNav(0);
        auto* dash = qobject_cast<DashboardScreen*>(shell->pane(0));
        QVERIFY(dash);
        // Both tables are held to the same rule. Their accessors return the general view type, and
        // the cast gives access to the row and geometry functions.
        for (QAbstractItemView* table : {dash->roomTable(), dash->gameTable()}) {
            auto* view = static_cast<DashboardTableView*>(table);
            // With fewer than two rows the comparison for distinct names would prove nothing.
            QTRY_VERIFY(view->model()->rowCount() >= 2);
            QStringList shown;
            for (int i = 0; i < view->model()->rowCount(); ++i) {
                const DashboardRow* row = view->tableModel()->rowAt(i);
                const int width = view->visualRect(view->model()->index(i, 0)).width();
                QVERIFY(width > 0);
                // Asks for the text as it is cut for the cell's real width, so the check follows
                // the actual layout rather than a fixed length.
                const QString text = DashboardTableView::shownName(*row, view->geometryOf(*row, width));
                // Three characters are enough for both kinds of ending: "新手房" is exactly three,
                // and " #3" is three with its space.
                QVERIFY2(text.endsWith(row->name.right(3)), qPrintable(row->name + QStringLiteral(" → ") + text));
                shown << text;
            }
            QStringList distinct = shown;
            distinct.removeDuplicates();
            // Two names cut to the same text would collapse: three shown names with two alike
            // leave two distinct ones, and 2 is not 3.
            QCOMPARE(distinct.size(), shown.size());
        }
        // The shell goes before the routes it talks to, and the drain settles the requests still
        // under way while `dev` is alive.
        window_.reset();
        f_->drain();
    }

    // The login sheet of the settings' account section opens over the page, below the top bar,
    // so the community selector stays in view, and within the window.
    void theLoginSheetLeavesTheTopBarFree() {
        DevFixtures dev(f_->server);
        DesktopShell* shell = openShell({}, QSize(DesktopService::kMinWidth, DesktopService::kMinHeight));
        waitForBootstrap(shell);
        shell->setNav(3);
        auto* settings = qobject_cast<DesktopSettingsScreen*>(shell->pane(3));
        QVERIFY(settings);
        settings->setSection(4);
        QAbstractButton* login = nullptr;
        // The section's content may be built after the switch, so the button is looked up until it
        // is there.
        QTRY_VERIFY((login = settings->findChild<QAbstractButton*>(QStringLiteral("loginButton"))));
        // The checks below need the sheet open, so the click has to return while it is still up
        // instead of blocking until it closes.
        login->click();
        QDialog* sheet = nullptr;
        QTRY_VERIFY((sheet = window_->findChild<QDialog*>(QStringLiteral("loginDialog"))) && sheet->isVisible());
        // The sheet is a window, so its frame is already in screen coordinates. The menu and the
        // bar are child widgets and have to be mapped there before they can be compared.
        const auto globalRect = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
        auto* menu = shell->findChild<QWidget*>(QStringLiteral("communityMenu"));
        auto* bar = shell->findChild<QWidget*>(QStringLiteral("topBar"));
        QVERIFY(menu && bar);
        QVERIFY2(!sheet->frameGeometry().intersects(globalRect(menu)), qPrintable(QStringLiteral("%1,%2 %3×%4")
                                                                                      .arg(sheet->frameGeometry().x())
                                                                                      .arg(sheet->frameGeometry().y())
                                                                                      .arg(sheet->width())
                                                                                      .arg(sheet->height())));
        QVERIFY(!sheet->frameGeometry().intersects(globalRect(bar)));
        QVERIFY(globalRect(window_.get()).contains(sheet->frameGeometry()));
        // Closed first, so the window is not torn down with the sheet still open.
        sheet->reject();
        window_.reset();
        f_->drain();
    }

    // --------------------------------------------------------------------------- hover card

    void hoverCardPressStates() {
        QWidget host;
        int taps = 0;
        auto* inner = new QWidget;
        inner->setMinimumSize(200, 80);
        // The callback only counts, so `taps` tells how many presses the card accepted as clicks.
        auto* c = new DesktopHoverCard(
            inner, [&taps] { ++taps; }, Qt::red, &host);
        c->setGeometry(10, 10, 200, 83);
        host.resize(400, 200);
        host.show();
        const QPoint mid = c->rect().center();

        QEnterEvent enter{QPointF(mid), QPointF(mid), QPointF(c->mapToGlobal(mid))};
        QApplication::sendEvent(c, &enter);
        QVERIFY(c->hovered());
        // targetOffset() changes at once, while offset() moves there by animation; that is why
        // only the latter is waited for. Negative values lift the card.
        QCOMPARE(c->targetOffset(), -2.0);
        QTRY_COMPARE(c->offset(), -2.0);  // the lift animates and settles

        sendMouse(c, QEvent::MouseButtonPress, mid, Qt::LeftButton);
        QVERIFY(c->pressed());
        // Pressing takes over from hovering: the target goes from 2 up to 1 down.
        QCOMPARE(c->targetOffset(), 1.0);
        sendMouse(c, QEvent::MouseButtonRelease, mid, Qt::NoButton);
        QVERIFY(!c->pressed());
        QVERIFY(c->hovered());
        QCOMPARE(taps, 1);

        // Dragged off the card, the press is cancelled: back to rest, nothing runs, even when
        // the button comes up over the card again.
        sendMouse(c, QEvent::MouseButtonPress, mid, Qt::LeftButton);
        // The position is in the card's own coordinates, and y = 300 lies far below its height of
        // 83.
        sendMouse(c, QEvent::MouseMove, QPoint(mid.x(), 300), Qt::LeftButton);
        QVERIFY(!c->pressed());
        QVERIFY(!c->hovered());
        QCOMPARE(c->targetOffset(), 0.0);
        sendMouse(c, QEvent::MouseButtonRelease, mid, Qt::NoButton);
        QCOMPARE(taps, 1);

        QEvent leave(QEvent::Leave);
        // Leaving while the button is held cancels the press just as dragging off does, and the
        // card settles back to 0.
        sendMouse(c, QEvent::MouseButtonPress, mid, Qt::LeftButton);
        QApplication::sendEvent(c, &leave);
        QVERIFY(!c->pressed());
        QVERIFY(!c->hovered());
        QTRY_COMPARE(c->offset(), 0.0);
    }
};

// Supplies main() with a QApplication, which the widgets need. The include after it brings in
// moc's output, necessary because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestDesktopShell)
#include "tst_desktop_shell.moc"
