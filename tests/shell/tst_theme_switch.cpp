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

#include "dev_pages.h"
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

class TestThemeSwitch : public QObject {
    Q_OBJECT

    DevShell* app_ = nullptr;
    ShellFixture* f_ = nullptr;
    DesktopShell* shell_ = nullptr;

    void settle() { app_->settle(); }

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
    for (const DevPage& page : devPages(*app_)) {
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
