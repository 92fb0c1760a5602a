// Every page built in one theme and then shown in another (the theme follows the community, so
// choosing another community in the top bar changes it under the open page): each name, score
// and text must read on what it lies on, as built and in the new theme. Pages that took the
// theme's colours once when they were built showed dark names on a dark card, or pale grey on
// white; a status green, a team's colour or the primary that read at 3:1 was still too faint.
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

    // The development server's community themes, one of each kind (the default gradient, the
    // light 黎明战队 and the dark EU Legion), each as the page is built in it and switched to
    // under it from another kind. tst_theme_rebuilt measures the plain light and dark themes.
    void switched_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("gradient-to-light") << 1 << 5;
        QTest::newRow("light-to-dark") << 5 << 12;
        QTest::newRow("dark-to-gradient") << 12 << 1;
    }
    void switched();
};

namespace {

// Text reads at 4.5:1, large text at 3:1, less what rounding the ink and the ground to 8 bits a
// channel takes from a text held to exactly that. A name's fill is measured where the glyphs cover
// whole pixels.
QStringList unreadable(const char* page, const char* theme, QWidget* window, int* names = nullptr) {
    const QImage picture = window->grab().toImage();
    const QByteArray where = QByteArray(page) + " (" + theme + ")";
    QStringList out = faintLines(where.constData(), "text", faintTexts(window, picture, 4.4, 2.95));
    out << faintLines(where.constData(), "name", faintNames(window, picture, names, 4.4));
    return out;
}

}  // namespace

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
    const QList<DevPage> pages = devPages(*app_) + devOtherPages(*app_);
    // Every other page goes the other way (built in `to`, switched to `from`): a page then opens in
    // the theme the last one was switched to, and one switch a page serves. Over the three rows
    // every page is still built in each theme and switched to each.
    int builtIn = from;
    int switchTo = to;
    for (const DevPage& page : pages) {
        page.open();
        if (QTest::currentTestFailed()) return;
        settle();
        if (page.names) scrollToNames(&window), settle();
        faults << unreadable(page.name, QByteArray("built in " + QByteArray::number(builtIn)).constData(), &window);
        Kit::applyTheme(themeById(switchTo));
        settle();
        int names = 0;
        faults << unreadable(page.name, QByteArray("switched to " + QByteArray::number(switchTo)).constData(), &window,
                             &names);
        if (page.names && names == 0) faults << QStringLiteral("%1: no names shown").arg(QLatin1String(page.name));
        page.close();
        if (QTest::currentTestFailed()) return;
        std::swap(builtIn, switchTo);
    }

    app_ = nullptr;
    f_ = nullptr;
    shell_ = nullptr;
    DevShell::report(faults, QStringLiteral("texts and names do not read"));
}

VELKARO_PAGE_WALK_MAIN(TestThemeSwitch)
#include "tst_theme_switch.moc"
