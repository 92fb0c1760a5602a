// Renders the desktop shell with each of its panes against the development server's data, at the
// usual and at the smallest window size, in a light, a dark and a gradient theme, as PNG files in
// the folder named by VELKARO_SCREENSHOTS (scripts/screenshots sets it).
#include <QDir>
#include <QTest>
#include <QVBoxLayout>

#include "dev_shell.h"
#include "screens/desktop/dashboard_screen.h"
#include "screens/desktop/desktop_nav.h"
#include "screens/desktop/desktop_shell.h"
#include "services/live_push.h"
#include "shell_fixture.h"
#include "state/live_board.h"
#include "test_util.h"
#include "theme/app_theme.h"
#include "theme/theme_provider.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"

class TestShellScreenshots : public QObject {
    Q_OBJECT

    QString dir_;

private slots:
    void initTestCase() {
        dir_ = qEnvironmentVariable("VELKARO_SCREENSHOTS");
        if (dir_.isEmpty()) QSKIP("VELKARO_SCREENSHOTS is not set");
        QDir().mkpath(dir_);
    }

    void shell_data() {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("themeName");
        QTest::addColumn<QSize>("size");
        for (const auto& [id, name] : {std::pair{22, "light"}, std::pair{2, "dark"}, std::pair{1, "gradient"}}) {
            for (const QSize s : {QSize(1180, 780), QSize(940, 640)})
                QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(s.width())))
                    << id << QString::fromLatin1(name) << s;
        }
    }
    void shell() {
        QFETCH(int, theme);
        QFETCH(QString, themeName);
        QFETCH(QSize, size);
        DevShell app(size, DevShell::onTheScoredCommunity);
        if (QTest::currentTestFailed()) return;
        ShellFixture& f = app.f;
        DesktopShell* shell = app.shell;
        QWidget& window = app.window;
        // The scores and the live matches come with the board's first tick.
        QTRY_VERIFY_WITH_TIMEOUT(!f.scope->liveBoard().idScores().isEmpty(), 30000);
        awaitTask(f.scope->theme().setOverride(theme));
        Kit::applyTheme(themeById(theme));
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        for (int pane = 0; pane < 4; ++pane) {
            shell->setNav(pane);
            QTest::qWait(300);
            QVERIFY(window.grab().save(dir_ + QStringLiteral("/shell-%1-pane%2.png").arg(tag).arg(pane)));
        }
        // A tool page open inside the tools pane, and the community list.
        shell->setNav(2);
        shell->toolsNavigator()->pushNamed(QStringLiteral("/ranking"));
        QTest::qWait(200);
        QVERIFY(window.grab().save(dir_ + QStringLiteral("/shell-%1-tool-page.png").arg(tag)));
        Q_UNUSED(themeName);
    }
};

QTEST_MAIN(TestShellScreenshots)
#include "shot_shell.moc"
