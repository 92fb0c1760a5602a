// A community switch with every page open, as the top bar's community menu does it: the shell in
// its window over the development server's data, every page of the group and tools panes opened
// one over the other (each shown, so laid out and polished, then left under the next), the
// dashboard in view; then the theme changes ROUNDS times between a light and a dark one. Each
// switch is timed from the new theme to the window's next frame drawn (the theme's own work, the
// events it posted and the repaint), the time the window does not answer. Prints each switch,
// then min/median/max and the widgets alive. The program runs useOneFontForEveryWindow after every
// new theme: timed after each switch as it runs here, and once as it runs where the platform hands
// widget classes fonts of their own (every widget told of a new font). A QtTest program, since the
// shell's fixture is one. Last, a page opened after a switch, against the same page opened in the
// theme the window was shown in.
#include <QElapsedTimer>
#include <QtTest>
#include <algorithm>

#include "dev_shell.h"
#include "entry.h"
#include "screens/desktop/app_routes.h"
#include "theme/app_theme.h"
#include "widgets/kit_style.h"

class ThemeSwitchBench : public QObject {
    Q_OBJECT
private slots:
    void switchWithEveryPageOpen() {
        const int rounds = qEnvironmentVariableIntValue("ROUNDS") > 0 ? qEnvironmentVariableIntValue("ROUNDS") : 6;
        DevShell app(QSize(1280, 860), [](ShellFixture&) { Kit::applyTheme(themeById(22)); });
        if (QTest::currentTestFailed()) return;
        app.openTheDefaultCommunityAsAdmin();
        int pages = 0;
        for (const AppRoute& r : appRoutes()) {
            if (r.pane == AppRoute::Pane::RootOnly) continue;
            const bool group = r.pane == AppRoute::Pane::Group;
            app.shell->setNav(group ? 1 : 2);
            Navigator* nav = group ? app.shell->groupNavigator() : app.shell->toolsNavigator();
            QVERIFY(nav->pushNamed(r.name));
            ++pages;
            app.settle(150, 50);
        }
        app.shell->setNav(0);
        app.settle(300, 50);
        // A profiler attached now sees the switches alone (VELKARO_BENCH_PAUSE=seconds).
        if (const int pause = qEnvironmentVariableIntValue("VELKARO_BENCH_PAUSE"); pause > 0) {
            std::printf("ready pid=%lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
            std::fflush(stdout);
            QTest::qWait(pause * 1000);
        }
        QList<double> ms;
        QList<double> fontUs;
        for (int i = 0; i < rounds; ++i) {
            const int to = i % 2 == 0 ? 2 : 22;
            QElapsedTimer t;
            t.start();
            Kit::applyTheme(themeById(to));
            QCoreApplication::sendPostedEvents();
            app.window.repaint();
            ms << t.nsecsElapsed() / 1e6;
            std::printf("switch %d (to theme %d): %.1f ms\n", i + 1, to, ms.last());
            t.restart();
            useOneFontForEveryWindow();
            fontUs << t.nsecsElapsed() / 1e3;
            app.settle(300, 50);
        }
        // A page opened in a theme other than the one the application's sheet was set in is
        // polished again as it is shown: the last page of the tools pane opened three times in each.
        QString lastTool;
        for (const AppRoute& r : appRoutes())
            if (r.pane == AppRoute::Pane::Tools) lastTool = r.name;
        auto openMs = [&](int theme) {
            Kit::applyTheme(themeById(theme));
            app.shell->setNav(2);
            app.settle(300, 50);
            QList<double> opens;
            for (int i = 0; i < 3; ++i) {
                QElapsedTimer t;
                t.start();
                app.shell->toolsNavigator()->pushNamed(lastTool);
                QCoreApplication::sendPostedEvents();
                app.window.repaint();
                opens << t.nsecsElapsed() / 1e6;
                app.settle(150, 50);
                app.shell->toolsNavigator()->pop();
                app.settle(150, 50);
            }
            std::sort(opens.begin(), opens.end());
            return opens.at(1);
        };
        const double openBase = openMs(22);
        const double openOther = openMs(2);
        app.shell->setNav(0);
        app.settle(300, 50);
        QApplication::setFont(QFont(QStringLiteral("Tahoma"), 9), "QMenu");
        QElapsedTimer broadcast;
        broadcast.start();
        useOneFontForEveryWindow();
        QCoreApplication::sendPostedEvents();
        app.window.repaint();
        const double broadcastMs = broadcast.nsecsElapsed() / 1e6;
        std::sort(fontUs.begin(), fontUs.end());
        std::sort(ms.begin(), ms.end());
        std::printf("pages=%d widgets=%lld\n", pages, static_cast<long long>(QApplication::allWidgets().size()));
        std::printf("switch_ms min=%.1f median=%.1f max=%.1f\n", ms.first(), ms.at(ms.size() / 2), ms.last());
        std::printf("page_open_ms %s: %.1f in the first theme, %.1f in another\n", qPrintable(lastTool), openBase,
                    openOther);
        std::printf("switch_one_font_us min=%.1f max=%.1f (every widget told: %.1f ms)\n", fontUs.first(),
                    fontUs.last(), broadcastMs);
    }
};

QTEST_MAIN(ThemeSwitchBench)
#include "theme_switch_bench.moc"
