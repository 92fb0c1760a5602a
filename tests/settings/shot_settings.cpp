// Renders the settings sections, the login panel, the log viewer and the about page as PNG files
// in the folder named by VELKARO_SCREENSHOTS (scripts/screenshots sets it).
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "base/app_logger.h"
#include "dev_fixtures.h"
#include "screens/desktop/desktop_settings_screen.h"
#include "screens/login/about_screen.h"
#include "screens/login/log_viewer_screen.h"
#include "screens/login/login_screen.h"
#include "services/subscription_service.h"
#include "settings_fixture.h"
#include "state/community_provider.h"
#include "theme/app_theme.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"

namespace {

// A backdrop of the theme's background gradient, as the shell's pane and a page sit on it.
class ShotBackdrop : public QWidget {
public:
    // The layout makes the child a child widget of the backdrop, so a page created with a bare new
    // is deleted together with the backdrop on the caller's stack.
    explicit ShotBackdrop(QWidget* child) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The extension may be null, in which case the backdrop is painted plain white.
        const ThemeGradientExt* ext = Kit::ext();
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        const QList<QColor> c = ext ? ext->bgGradient : QList<QColor>{Qt::white};
        // Spreads the colours evenly from corner to corner: three colours get stops 0, 0.5 and 1.
        // A single colour is put at 0, which keeps the division by size - 1 away from zero.
        for (qsizetype i = 0; i < c.size(); ++i)
            g.setColorAt(c.size() == 1 ? 0.0 : double(i) / double(c.size() - 1), c[i]);
        p.fillRect(rect(), g);
    }
};

// Both operations finish without suspending and touch nothing outside the process: the query
// answers true, and the setter drops its argument.
QCoro::Task<bool> launchKnown() {
    co_return true;
}
QCoro::Task<> launchSet(bool) {
    co_return;
}

}  // namespace

// Each test function builds its own fixture and applies its theme before it creates a page, so a
// shot does not depend on the one taken before it. The folder is the only state they share.
class TestSettingsScreenshots : public QObject {
    Q_OBJECT
    QString dir_;

    // The wait runs the event loop, so pending layouts and paints are done before the widget is
    // grabbed with its children. A failing QVERIFY returns from this helper only: the test is
    // marked failed, but its caller goes on to the next shot.
    void save(QWidget* w, const QString& name) {
        QTest::qWait(300);
        QVERIFY(w->grab().save(dir_ + u'/' + name + QStringLiteral(".png")));
    }

private slots:
    void initTestCase() {
        dir_ = qEnvironmentVariable("VELKARO_SCREENSHOTS");
        // A skip in initTestCase skips every test function, so a run without the variable writes
        // no files.
        if (dir_.isEmpty()) QSKIP("VELKARO_SCREENSHOTS is not set");
        QDir().mkpath(dir_);
        Kit::installFonts();
    }

    void settingsSections_data() {
        // The column holds theme ids for themeById, not positions in a list. The row's name
        // becomes the end of the file name, as in settings-alerts-light.png.
        QTest::addColumn<int>("theme");
        QTest::newRow("light") << 0;
        QTest::newRow("dark") << 2;
    }
    void settingsSections() {
        QFETCH(int, theme);
        SettingsFixture f;
        // Declared after the fixture whose server it is given, so it is destroyed before that
        // server.
        DevFixtures dev(f.server);
        awaitTask(f.scope->communities().load());
        Kit::applyTheme(themeById(theme));
        f.settings->setMinAvgScoreAlert(6.5);
        // The route has an answer before the subscription is made, so a poll that follows it finds
        // one.
        f.server.reply("GET", QStringLiteral("/api/live-status"), FakeReply::ok(QJsonObject{}));
        awaitTask(f.scope->subscriptions().subscribe(QStringLiteral("skarn-cn")));
        // The operations are static and belong to no page. They are set before the page is created
        // and taken back at the end, or they would stay in place for the next data row.
        DesktopSettingsScreen::setStartupLaunchOps(
            {[] { return launchKnown(); }, [](bool on) { return launchSet(on); }});
        auto* page = new DesktopSettingsScreen;
        ShotBackdrop back(page);
        back.resize(1100, 900);
        back.show();
        // The position in this array is the section index, so the order must follow the page's
        // sections and there must be at least kSectionCount names.
        const char* names[] = {"alerts", "appearance", "window", "server", "account", "about"};
        for (int i = 0; i < DesktopSettingsScreen::kSectionCount; ++i) {
            page->setSection(i);
            save(&back, QStringLiteral("settings-%1-%2")
                            .arg(QString::fromLatin1(names[i]), QString::fromLatin1(QTest::currentDataTag())));
        }
        awaitTask(f.scope->subscriptions().unsubscribe(QStringLiteral("skarn-cn")));
        // An empty set of operations ends the replacement made above for the whole class.
        DesktopSettingsScreen::setStartupLaunchOps({});
    }

    void loginPanel() {
        SettingsFixture f;
        DevFixtures dev(f.server);
        Kit::applyTheme(appThemes().at(0));
        {
            // The backdrop owns the panel, so the end of this block destroys the first panel
            // before the second one is created.
            auto* panel = new LoginScreen;
            ShotBackdrop back(panel);
            back.resize(460, 600);
            back.show();
            // The server status and the community list arrive separately. Waiting for both keeps a
            // half-loaded panel out of the picture.
            QTRY_VERIFY(panel->serverStatus().has_value());
            QTRY_VERIFY(!f.scope->communities().communities().isEmpty());
            save(&back, QStringLiteral("login-community"));
        }
        auto* panel = new LoginScreen;
        ShotBackdrop back(panel);
        back.resize(460, 600);
        back.show();
        // Typing waits until the panel knows whether a login is remembered, so that this lookup is
        // no longer open when the fields are filled.
        QTRY_VERIFY(panel->rememberKnown());
        panel->setSuperMode(true);
        panel->findChild<QLineEdit*>(QStringLiteral("accountField"))->setText(QStringLiteral("admin"));
        // Any text but kTestPassword makes the fixture's login route answer 401, and that refusal
        // is the error the shot shows.
        panel->findChild<QLineEdit*>(QStringLiteral("passwordField"))->setText(QStringLiteral("wrong"));
        panel->submit();
        QTRY_VERIFY(panel->error().has_value());
        save(&back, QStringLiteral("login-super-error"));
    }

    void logViewer() {
        SettingsFixture f;
        Kit::applyTheme(appThemes().at(0));
        AppLogger& log = AppLogger::instance();
        // The logger is shared by the whole process, so entries from earlier tests and from
        // setting up the fixture go first.
        log.clear();
        log.log(LogLevel::verbose, QStringLiteral("Zone"), QStringLiteral("tick"));
        log.log(LogLevel::debug, QStringLiteral("Net"), QStringLiteral("GET /api/players?community=skarn-cn"));
        log.log(LogLevel::info, QStringLiteral("Shell"), QStringLiteral("窗口已显示"));
        log.log(LogLevel::warning, QStringLiteral("LivePush"), QStringLiteral("实时通道断开，5 秒后重连"));
        log.log(LogLevel::error, QStringLiteral("Login"), QStringLiteral("登录失败(超管=true): 用户名或密码错误"));
        log.log(LogLevel::fatal, QStringLiteral("Zone"), QStringLiteral("未捕获的异常"),
                QStringLiteral("#0 zone::report\n#1 QCoro::Task::await_resume"));
        auto* page = new LogViewerScreen;
        ShotBackdrop back(page);
        back.resize(900, 640);
        back.show();
        save(&back, QStringLiteral("log-viewer"));
        // Of the six entries above only the fatal one passes both conditions: the verbose entry
        // has the tag "Zone" too, but lies below warning.
        page->setFilterLevel(LogLevel::warning);
        page->setQuery(QStringLiteral("zone"));
        save(&back, QStringLiteral("log-viewer-filtered"));

        // A long log narrowed in the middle: the rows in view are measured at the new width.
        for (int i = 0; i < 300; ++i)
            log.log(i % 4 == 0 ? LogLevel::warning : LogLevel::info, QStringLiteral("LivePush"),
                    i % 2 == 0 ? QStringLiteral("回复内容：{\"rooms\":[{\"id\":%1,\"name\":\"天梯开黑\"}]}")
                                     .arg(i)
                                     .repeated(i % 5 + 1)
                               : QStringLiteral("实时通道收到快照：%1 个房间").arg(i),
                    i % 7 == 0 ? std::optional<QString>(QStringLiteral("#0 zone::report\n#1 main")) : std::nullopt);
        page->setFilterLevel(std::nullopt);
        page->setQuery(QString());
        QTest::qWait(50);  // the list follows the new entries to its end first
        // With following switched off, the list can stay at the middle position set next instead
        // of returning to its end.
        page->setAutoScroll(false);
        QScrollBar* bar = page->listView()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        // Going from 900 to 620 pixels changes where the long entries wrap. Some of them repeat
        // their text up to five times, so row heights above and below the view change as well.
        back.resize(620, 640);
        QTest::qWait(150);
        save(&back, QStringLiteral("log-viewer-narrowed"));
    }

    void aboutPage_data() {
        QTest::addColumn<int>("theme");
        QTest::newRow("light") << 0;
        QTest::newRow("dark") << 2;
    }
    void aboutPage() {
        QFETCH(int, theme);
        SettingsFixture f;
        Kit::applyTheme(themeById(theme));
        AboutScreen page;
        page.resize(720, 1250);
        page.show();
        QTest::qWait(200);
        // The data row's name tells the two files apart: about-light.png and about-dark.png.
        save(&page, QStringLiteral("about-") + QString::fromLatin1(QTest::currentDataTag()));
    }
};

// Creates a QApplication, which widgets need before the first of them is built.
QTEST_MAIN(TestSettingsScreenshots)
#include "shot_settings.moc"
