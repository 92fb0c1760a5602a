// The main window's bounds, close button and quit, and launch at login through the XDG autostart
// entry. The offscreen platform draws window frames, so a mix-up of the framed and the unframed
// geometry shows as a window that moves at each start. It has no tray: the service must say so and
// keep the window reachable.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/autostart.h"
#include "platform/platform_error.h"
#include "platform/preferences_store.h"
#include "base/app_logger.h"
#include "services/desktop_service_gui.h"
#include "test_util.h"

namespace {

bool loggedContaining(const QString& text) {
    for (const LogEntry& e : AppLogger::instance().entries())
        if (e.message.contains(text)) return true;
    return false;
}

// One run of the program's window: a service and a window placed as the entry places it.
struct WindowRun {
    DesktopService service;
    QPointer<QWidget> window = new QWidget();
    int exits = 0;
    int exitCode = -1;

    explicit WindowRun(
        std::function<bool()> closeToTray = [] { return true; }, bool hidden = false) {
        service.setBoundsSaveDelay(20);
        service.setExitHandler([this](int code) {
            ++exits;
            exitCode = code;
        });
        window->setGeometry(30, 30, 1180, 780);
        service.init(std::move(closeToTray), hidden);
        service.attachWindow(window);
    }
    ~WindowRun() { delete window.data(); }
};

}  // namespace

class TestDesktopService : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<PreferencesStore> store_;

    QVariant stored(const char* key) const { return store_->value(QLatin1String(key)); }

private slots:
    void init() {
        static int run = 0;
        store_ = std::make_unique<PreferencesStore>(dir_.filePath(QStringLiteral("prefs-%1.ini").arg(++run)));
        PreferencesStore::setInstance(store_.get());
    }
    void cleanup() {
        PreferencesStore::setInstance(nullptr);
        store_.reset();
    }

    void restoreRules_data() {
        QTest::addColumn<QVariantList>("saved");  // x, y, w, h; an invalid value is a missing key
        QTest::addColumn<bool>("restored");
        QTest::newRow("minimum size") << QVariantList{10, 20, 940, 640} << true;
        QTest::newRow("width 939") << QVariantList{10, 20, 939, 700} << false;
        QTest::newRow("height 639") << QVariantList{10, 20, 1000, 639} << false;
        QTest::newRow("x -200") << QVariantList{-200, 10, 1000, 700} << true;
        QTest::newRow("x -201") << QVariantList{-201, 10, 1000, 700} << false;
        QTest::newRow("y -201") << QVariantList{10, -201, 1000, 700} << false;
        // Against the window's own size (1180 x 780), even where the screen would have room.
        QTest::newRow("x at the view's width") << QVariantList{1180, 10, 1000, 700} << true;
        QTest::newRow("x past the view's width") << QVariantList{1181, 10, 1000, 700} << false;
        QTest::newRow("y past the view's height") << QVariantList{10, 781, 1000, 700} << false;
        QTest::newRow("three keys") << QVariantList{10, 20, 1000, QVariant()} << false;
        QTest::newRow("not a number") << QVariantList{10, 20, QStringLiteral("wide"), 700} << false;
    }
    void restoreRules() {
        QFETCH(QVariantList, saved);
        QFETCH(bool, restored);
        const char* keys[] = {"winBounds.x", "winBounds.y", "winBounds.w", "winBounds.h"};
        for (int i = 0; i < 4; ++i)
            if (saved[i].isValid()) store_->setValue(QLatin1String(keys[i]), saved[i]);
        WindowRun run;
        const QRect expected = restored ? QRect(saved[0].toInt(), saved[1].toInt(), saved[2].toInt(), saved[3].toInt())
                                        : QRect(30, 30, 1180, 780);
        QCOMPARE(run.window->geometry(), expected);
        QCOMPARE(run.window->minimumSize(), QSize(940, 640));
    }

    // Saved and restored with the same geometry: three starts leave the window where it was.
    void boundsDoNotCreepAcrossRestarts() {
        const QRect placed(200, 150, 1000, 700);
        {
            WindowRun first;
            first.window->setGeometry(placed);
            QTRY_COMPARE(stored("winBounds.x").toDouble(), 200.0);
            QTRY_COMPARE(stored("winBounds.h").toDouble(), 700.0);
            QVERIFY(first.window->frameGeometry() != first.window->geometry());  // frames are drawn
        }
        for (int start = 2; start <= 3; ++start) {
            WindowRun next;
            QCOMPARE(next.window->geometry(), placed);
            QTest::qWait(60);  // the save that showing schedules
            QCOMPARE(stored("winBounds.x").toDouble(), 200.0);
            QCOMPARE(stored("winBounds.y").toDouble(), 150.0);
            QCOMPARE(stored("winBounds.w").toDouble(), 1000.0);
            QCOMPARE(stored("winBounds.h").toDouble(), 700.0);
        }
    }

    // Many moves write once, after the last.
    void boundsSaveIsDebounced() {
        WindowRun run;
        run.service.setBoundsSaveDelay(150);
        QTest::qWait(200);
        store_->remove(QStringLiteral("winBounds.x"));
        for (int i = 0; i < 5; ++i) {
            run.window->move(100 + i * 10, 100);
            QTest::qWait(20);
            QVERIFY(!store_->contains(QStringLiteral("winBounds.x")));
        }
        QTRY_VERIFY(store_->contains(QStringLiteral("winBounds.x")));
        QCOMPARE(stored("winBounds.x").toDouble(), double(run.window->geometry().x()));
    }

    // The setting is asked at each close, so a change applies to the next close.
    void closeFollowsTheSettingAtEachClose() {
        for (const bool toTray : {false, true}) {
            WindowRun run([toTray] { return toTray; });
            QVERIFY(run.window->isVisible());
            QTRY_VERIFY(run.service.trayChecked());
            QVERIFY(loggedContaining(QStringLiteral("托盘初始化失败: 系统托盘不可用")));
            // With no tray to hide into and no 退出 to reach, closing ends the program either way.
            run.window->close();
            QCOMPARE(run.exits, 1);
            QCOMPARE(run.exitCode, 0);
            QVERIFY(run.service.isQuitting());
        }
    }

    // A close before the tray check has run cannot know there is none: it keeps the window.
    void closeBeforeTheTrayCheckKeepsTheWindow() {
        WindowRun run{std::function<bool()>()};
        run.window->close();
        QCOMPARE(run.exits, 0);
        QVERIFY(run.window->isMinimized());
    }

    void quitRunsOnce() {
        WindowRun run;
        run.service.quit();
        run.service.quit();
        run.service.onTrayMenuItemClick(QStringLiteral("exit"));
        if (run.window) run.window->close();  // a close during quitting is ignored
        QCOMPARE(run.exits, 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!run.window);  // the window is destroyed
    }

    void startedHiddenStaysOutOfSight() {
        WindowRun run([] { return true; }, true);
        QVERIFY(run.service.startHidden());
        QTRY_VERIFY(run.window->isMinimized());  // no tray here to hide into, once the tray check has run
        QVERIFY(loggedContaining(QStringLiteral("startHidden=true")));
        run.service.onTrayMenuItemClick(QStringLiteral("show"));
        QVERIFY(!run.window->isMinimized());
        QVERIFY(run.window->isVisible());
    }

    void secondInitDoesNothing() {
        WindowRun run([] { return false; });
        run.service.init([] { return true; }, true);
        QVERIFY(!run.service.startHidden());
        run.window->close();
        QCOMPARE(run.exits, 1);  // the first getter still decides
    }

    void xdgAutostartEntry() {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        const AutostartEntry entry{QStringLiteral("Velkaro"),
                                   QStringLiteral("/opt/My Apps/v\"elk $HOME\\100%/velkaro"),
                                   {QStringLiteral("--hidden")}};
        const QString file = config.path() + QStringLiteral("/autostart/velkaro.desktop");
        QVERIFY(!autostart::isEnabled(entry));

        autostart::enable(entry);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        f.close();
        // The path quoted whole, its quote, dollar and backslash escaped, the percent doubled, and
        // the backslashes doubled once more for the file's own escaping.
        QVERIFY2(text.contains(
                     QStringLiteral("\nExec=\"/opt/My Apps/v\\\\\"elk \\\\$HOME\\\\\\\\100%%/velkaro\" --hidden\n")),
                 qPrintable(text));
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\nName=Velkaro\n")));
        QVERIFY(autostart::isEnabled(entry));

        // Another program or other arguments are not this registration.
        AutostartEntry other = entry;
        other.executable = QStringLiteral("/opt/velkaro");
        QVERIFY(!autostart::isEnabled(other));

        // Switched off by the user, the two ways desktops write it; enabling again switches it on.
        for (const char* off : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
            QVERIFY(f.open(QIODevice::Append));
            f.write(off);
            f.close();
            QVERIFY2(!autostart::isEnabled(entry), off);
            autostart::enable(entry);
            QVERIFY(autostart::isEnabled(entry));
        }

        autostart::disable(entry);
        QVERIFY(!QFile::exists(file));
        QVERIFY(!autostart::isEnabled(entry));
        autostart::disable(entry);  // nothing to remove is fine
        qunsetenv("XDG_CONFIG_HOME");
    }

    void launchAtStartupThroughTheService() {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        DesktopService service;
        QVERIFY(!awaitTask(service.isLaunchAtStartupEnabled()));
        awaitTask(service.setLaunchAtStartup(true));
        QVERIFY(awaitTask(service.isLaunchAtStartupEnabled()));
        awaitTask(service.setLaunchAtStartup(false));
        QVERIFY(!awaitTask(service.isLaunchAtStartupEnabled()));

        // A folder that cannot be made: the error reaches the caller and is logged.
        QDir(config.path() + QStringLiteral("/autostart")).removeRecursively();
        QFile blocker(config.path() + QStringLiteral("/autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        bool threw = false;
        try {
            awaitTask(service.setLaunchAtStartup(true));
        } catch (const PlatformError& e) {
            threw = e.message().contains(QStringLiteral("自启动"));
        }
        QVERIFY(threw);
        QVERIFY(loggedContaining(QStringLiteral("设置开机自启失败: ")));
        QVERIFY(!awaitTask(service.isLaunchAtStartupEnabled()));
        qunsetenv("XDG_CONFIG_HOME");
    }
};

QTEST_MAIN(TestDesktopService)
#include "tst_service.moc"
