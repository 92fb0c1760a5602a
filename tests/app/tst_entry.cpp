/*
 * Tests the start of the program from outside and its entry points from within. Three slots launch
 * the built executable with a temporary home, poll its log until an expected line appears, and
 * judge it by its memory map, log, settings or requests. The others call the C entry, the argument
 * parser, the fonts, the text scale and the root view in this process. Those touch state shared by
 * the whole process, such as the message filter, the application fonts and the default locale, so
 * a new slot should not assume that Qt's defaults still hold.
 */
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

#include "api/api_client.h"
#include "api/apis.h"
#include "dev_fixtures.h"
#include "entry.h"
#include "entry_seam.h"
#include "fake_server.h"
#include "platform/optional_module.h"
#include "platform/preferences_store.h"
#include "screens/stats/dynamic_score_screen.h"
#include "services/audio_service.h"
#include "skarn_app.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "test_util.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"

// dir_ is shared by the slots that build the app's objects here, which is why each names its own
// settings file in it. The slots that launch the program use a fresh home each.
class TestEntry : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    // The program starts, and idles, without GStreamer (with the sound server's client) or
    // libarchive: each is mapped once its module is asked for. A missing module or entry
    // is a null answer with a reason.
    void heavyLibrariesWaitForTheirModule() {
        FakeServer server;
        QVERIFY(server.listen());
        DevFixtures dev(server);
        QTemporaryDir home;
        {
            // The folder must exist before the store writes into it. The inner scope ends the
            // store before the program is started, so the two do not have the settings file open
            // together.
            QDir(home.path()).mkpath(QStringLiteral("config/Velkaro"));
            PreferencesStore store(home.path() + QStringLiteral("/config/Velkaro/Velkaro.ini"));
            store.setValue(QStringLiteral("baseUrl"), server.baseUrl());
        }
        QProcess app;
        QProcessEnvironment env = freshUserEnvironment(home.path());
        // The offscreen platform lets the window come up on a machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VELKARO_EXE), {});
        QVERIFY(app.waitForStarted());
        const QString log = home.path() + QStringLiteral("/Documents/Velkaro/logs/app.log");
        // The window is up, the tray has been looked for and the start has asked for the communities.
        QTRY_VERIFY_WITH_TIMEOUT(fileText(log).contains(QStringLiteral("托盘初始化失败")), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(server.count(QStringLiteral("/api/communities")) > 0, 60000);
        // The map has to be read while the program runs, since its /proc entry goes away with it.
        // Reading it only after both waits makes it cover the idle program, not just its first
        // moments.
        const QByteArray programMaps = fileText(QStringLiteral("/proc/%1/maps").arg(app.processId())).toUtf8();
        app.kill();
        app.waitForFinished();
        // This guards the checks that follow: had the map come back empty, every "not loaded"
        // check would pass without proving anything.
        QVERIFY(programMaps.contains("libapp.so"));
        for (const char* library : {"libgstreamer-1.0.so", "libpulse.so", "libarchive.so"})
            QVERIFY2(!programMaps.contains(library), library);

        struct Module {
            const char* name;
            const char* entry;
            const char* library;  // not linked by this test either, so it shows up when loaded
        };
        // The sound module comes first: the voice module maps GStreamer as well.
        const Module modules[] = {{"velkaro_sound", "velkaro_create_audio_backend", "libgstreamer-1.0.so"},
                                  {"velkaro_voice", "velkaro_create_media_engine", "libgstwebrtc-1.0.so"},
                                  {"velkaro_package", "velkaro_extract_package", nullptr}};
        // Here the modules are loaded into the test itself, so it is this process's map that must
        // now show the library. Matching is by part of the name, so version suffixes do not
        // matter. The package module names no library and is only resolved.
        for (const Module& m : modules) {
            QString error;
            QVERIFY2(optional_module::resolve(m.name, m.entry, &error), qPrintable(error));
            if (m.library)
                QVERIFY2(fileText(QStringLiteral("/proc/self/maps")).contains(QLatin1String(m.library)), m.library);
        }
        QString error;
        QVERIFY(!optional_module::resolve("velkaro_voice", "no_such_entry", &error));
        QVERIFY(!error.isEmpty());
        // Cleared so that the reason left by the missing entry cannot pass for the reason of the
        // missing module.
        error.clear();
        QVERIFY(!optional_module::resolve("velkaro_no_such_module", "entry", &error));
        QVERIFY(!error.isEmpty());
    }

    // An argument without an address still asks for the self-test, so the parser returns an
    // optional: no value means not asked for, and an empty text means asked for without an
    // address.
    void selftestArgument_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("value");
        QTest::newRow("none") << QStringList{"--hidden"} << false << QString();
        QTest::newRow("alone") << QStringList{"--update-selftest"} << true << QString();
        QTest::newRow("equals nothing") << QStringList{"--update-selftest="} << true << QString();
        // Only the first "=" separates name and value; the one inside the address belongs to the
        // value.
        QTest::newRow("address with =") << QStringList{"--update-selftest=http://h/?a=b"} << true << "http://h/?a=b";
        QTest::newRow("later wins") << QStringList{"--update-selftest=a", "x", "--update-selftest=b"} << true << "b";
        QTest::newRow("longer word") << QStringList{"--update-selftestX"} << false << QString();
        QTest::newRow("longer word with =") << QStringList{"--update-selftests=http://h"} << false << QString();
        // A longer word that merely starts like the argument is ignored even after a real one, so
        // "a" stays and is not replaced by "b".
        QTest::newRow("longer word after") << QStringList{"--update-selftest=a", "--update-selftestX=b"} << true << "a";
    }
    void selftestArgument() {
        QFETCH(QStringList, args);
        QFETCH(bool, present);
        QFETCH(QString, value);
        const auto v = parseUpdateSelftestArg(args);
        QCOMPARE(v.has_value(), present);
        if (present) QCOMPARE(*v, value);
    }

    // The C entry the program drives: one version, the known plug-ins only, and the program's
    // window messages through the app's filter.
    void cEntry() {
        // A caller built for another version gets null instead of a table whose layout it might
        // misread.
        QVERIFY(velkaro_entry(VELKARO_ENTRY_VERSION + 1) == nullptr);
        const VelkaroEntry* entry = velkaro_entry(VELKARO_ENTRY_VERSION);
        QVERIFY(entry && entry->version == VELKARO_ENTRY_VERSION);
        QVERIFY(entry->register_plugin(nullptr, "window_manager"));
        // Names must match in full: one letter short is refused like an unknown plug-in.
        QVERIFY(!entry->register_plugin(nullptr, "window_manage"));
        QVERIFY(!entry->register_plugin(nullptr, ""));

        // With no filter set, the message is reported as not handled, which leaves it to the
        // caller.
        intptr_t result = -1;
        QVERIFY(!entry->handle_top_level_message(nullptr, nullptr, 0x0010, 0, 0, &result));
        // The filter takes one message and answers 7, so the checks below can tell that both the
        // return value and the result pass through the entry unchanged, and that a message the
        // filter declines stays unhandled.
        setHostMessageFilter([](quint32 message, quintptr, qintptr, qintptr* r) {
            if (message != 0x0010) return false;
            *r = 7;
            return true;
        });
        QVERIFY(entry->handle_top_level_message(nullptr, nullptr, 0x0010, 0, 0, &result));
        QCOMPARE(result, intptr_t(7));
        QVERIFY(!entry->handle_top_level_message(nullptr, nullptr, 0x0005, 0, 0, &result));
        // The filter belongs to the whole process, so it is taken out again; the next line shows
        // that the entry copes without one.
        setHostMessageFilter(nullptr);
        QVERIFY(!entry->handle_top_level_message(nullptr, nullptr, 0x0010, 0, 0, &result));
    }

    // The fonts a platform gives widget classes (the system's tooltip and menu fonts on Windows)
    // would keep tooltips and menus out of the kit's face chain, a menu made before as well.
    void everyWindowTakesTheFaceChain() {
        Kit::installFonts();
        const QStringList chain = Kit::uiFamilies();
        // A font set for a widget class wins over the general application font, so changing only
        // the latter would leave these two as they are. QTipLabel is the class Qt uses for
        // tooltips.
        QApplication::setFont(QFont(QStringLiteral("Tahoma"), 9), "QTipLabel");
        QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 9), "QMenu");
        QMenu menu;
        // Polishing makes the menu take up its class font now. The comparison after it confirms
        // the starting point; without it the test could pass with a menu that had never had the
        // foreign font.
        menu.ensurePolished();
        QCOMPARE(menu.font().family(), QStringLiteral("Segoe UI"));
        useOneFontForEveryWindow();
        // Covers the tooltip, the menu made before the call and one made after it. Only the front
        // of each family list is compared, so further fallback families may follow the chain.
        for (const QFont& font : {QToolTip::font(), menu.font(), QMenu().font()})
            QCOMPARE(font.families().mid(0, chain.size()), chain);
    }

    // A scale of 0 means automatic. Those rows fit the window's shorter side divided by 1080 and
    // held within 1.0 to 1.5: 1350 gives 1.25, 1800 gives 1.67 and is held at 1.5, 900 gives 0.83
    // and is raised to 1.0.
    void textScale_data() {
        QTest::addColumn<double>("uiScale");
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<double>("scale");
        QTest::newRow("1600x900 auto") << 0.0 << QSizeF(1600, 900) << 1.0;
        QTest::newRow("2560x1800 clamps") << 0.0 << QSizeF(2560, 1800) << 1.5;
        QTest::newRow("shorter side 1350") << 0.0 << QSizeF(2400, 1350) << 1.25;
        // A fixed scale ignores the window, even one as small as this.
        QTest::newRow("fixed 1.2") << 1.2 << QSizeF(300, 200) << 1.2;
        QTest::newRow("negative is auto") << -1.0 << QSizeF(1180, 780) << 1.0;
        // NaN compares false with everything, so a plain range check would let it through; it has
        // to be caught separately. Infinity, in contrast, is held at the top like any large
        // number.
        QTest::newRow("NaN is auto") << qQNaN() << QSizeF(2560, 1800) << 1.5;
        // A settings file edited by hand.
        QTest::newRow("huge is held") << 100000.0 << QSizeF(1180, 780) << SkarnApp::kMaxTextScale;
        QTest::newRow("infinite is held") << qInf() << QSizeF(1180, 780) << SkarnApp::kMaxTextScale;
        QTest::newRow("tiny is held") << 0.001 << QSizeF(1180, 780) << SkarnApp::kMinTextScale;
    }
    void textScale() {
        QFETCH(double, uiScale);
        QFETCH(QSizeF, window);
        QFETCH(double, scale);
        QCOMPARE(SkarnApp::textScaleFor(uiScale, window), scale);
    }

    void namedRoutes() {
        // Each object here is built on those above it and C++ destroys them in reverse, so the
        // root view goes first and the scope and its services outlive it. Keep this order.
        PreferencesStore store(dir_.path() + QStringLiteral("/routes.ini"));
        std::unique_ptr<AppSettings> settings(AppSettings::load(store));
        ApiClient api(QStringLiteral("http://127.0.0.1:9"), dir_.path() + QStringLiteral("/cookies"));
        Apis apis(api);
        AudioService audio;
        AppScope scope(*settings, api, apis, audio);
        SkarnApp root;
        QCOMPARE(root.windowTitle(), QStringLiteral("Velkaro"));
        QCOMPARE(SkarnApp::routeNames().size(), 14);
        // Each screen is popped before the next is pushed, so every route is tried from the same
        // starting stack.
        for (const QString& route : SkarnApp::routeNames()) {
            QVERIFY2(root.navigator()->pushNamed(route), qPrintable(route));
            QVERIFY(root.navigator()->top() != nullptr);
            root.navigator()->pop();
        }
        QVERIFY(root.navigator()->pushNamed(QStringLiteral("/elo")));
        QVERIFY(qobject_cast<DynamicScoreScreen*>(root.navigator()->top()));
        // An unknown route is refused and leaves the stack alone: the screen opened before is
        // still on top.
        QVERIFY(!root.navigator()->pushNamed(QStringLiteral("/nope")));
        QVERIFY(qobject_cast<DynamicScoreScreen*>(root.navigator()->top()));
    }

    // The root view gives the kit its text scale and sets one locale whatever the system's.
    void rootViewScaleAndLocale() {
        // In German the number below would read 1.234,5. Starting from that locale proves that the
        // root view sets its own instead of happening to find the right one.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        PreferencesStore store(dir_.path() + QStringLiteral("/scale.ini"));
        std::unique_ptr<AppSettings> settings(AppSettings::load(store));
        settings->setUiScale(100000);
        ApiClient api(QStringLiteral("http://127.0.0.1:9"), dir_.path() + QStringLiteral("/cookies"));
        Apis apis(api);
        AudioService audio;
        AppScope scope(*settings, api, apis, audio);
        {
            SkarnApp root;
            root.finishStart();
            QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
            QCOMPARE(QLocale().toString(1234.5, 'f', 1), QStringLiteral("1,234.5"));
            QCOMPARE(root.textScale(), SkarnApp::kMaxTextScale);
            QCOMPARE(Kit::textScale(), SkarnApp::kMaxTextScale);
            // At the largest scale a size of 10 becomes 20 pixels, so fonts follow the scale that
            // was held, not the 100000 in the settings.
            QCOMPARE(Kit::font(10).pixelSize(), 20);
            // A change in the settings reaches the kit while the root view lives, without building
            // it again.
            settings->setUiScale(1.25);
            QCOMPARE(Kit::textScale(), 1.25);
        }
        // The scale is shared by the whole process; once the root view is destroyed it is back at
        // 1.0, so later slots do not inherit it.
        QCOMPARE(Kit::textScale(), 1.0);
    }

    // The program as a new user starts it: the first run stores the server address and writes a log
    // whose lines have the log format.
    void firstRun() {
        QTemporaryDir home;
        QProcess app;
        app.setProcessEnvironment(freshUserEnvironment(home.path()));
        app.start(QStringLiteral(VELKARO_EXE), {QStringLiteral("--hidden")});
        QVERIFY(app.waitForStarted());
        const QString log = home.path() + QStringLiteral("/Documents/Velkaro/logs/app.log");
        const QString ini = home.path() + QStringLiteral("/config/Velkaro/Velkaro.ini");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log) && QFile::exists(ini), 60000);
        // The file is read afresh at each call, because QTRY_VERIFY evaluates its condition again
        // and again until it holds.
        auto logText = [&] { return fileText(log); };
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("I/Desktop: ")), 60000);
        app.kill();
        app.waitForFinished();

        // Opened only after the program has ended, so the values read are those it left on disk.
        PreferencesStore store(ini);
        QCOMPARE(store.value(QStringLiteral("baseUrl")).toString(), AppSettings::defaultBaseUrl());
        // The multiline option lets ^ and $ match at every line; without it the pattern would have
        // to fit the log as a whole.
        static const QRegularExpression line(
            QStringLiteral(
                "^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} I/AppLogger: 日志系统已初始化，文件=.*app\\.log$"),
            QRegularExpression::MultilineOption);
        QVERIFY(line.match(logText()).hasMatch());
        // Logs stay in the app's own folder.
        QCOMPARE(QDir(home.path() + QStringLiteral("/Documents")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{QStringLiteral("Velkaro")});
    }

    // The update self-test as the command line starts it: from the given address, or without one
    // from the saved server address, through the check, the download and the unpacking to the
    // install step, which only Windows has.
    void updateSelftestThroughTheProgram_data() {
        QTest::addColumn<bool>("given");
        QTest::newRow("saved address") << false;
        QTest::newRow("given address") << true;
    }
    void updateSelftestThroughTheProgram() {
        QFETCH(bool, given);
        FakeServer server;
        QVERIFY(server.listen());
        DevFixtures dev(server);
        QTemporaryDir home;
        QProcessEnvironment env = freshUserEnvironment(home.path());
        // Temporary files of the run go into the test's own home and are removed with it. The
        // folder is created first, since setting TMPDIR does not create it.
        QDir(home.path()).mkpath(QStringLiteral("tmp"));
        env.insert(QStringLiteral("TMPDIR"), home.path() + QStringLiteral("/tmp"));
        {
            QDir(home.path()).mkpath(QStringLiteral("config/Velkaro"));
            PreferencesStore store(home.path() + QStringLiteral("/config/Velkaro/Velkaro.ini"));
            // With an address given, the saved one leads nowhere, so only the argument can succeed.
            store.setValue(QStringLiteral("baseUrl"), given ? QStringLiteral("http://127.0.0.1:1") : server.baseUrl());
        }
        const QString arg =
            given ? QStringLiteral("--update-selftest=") + server.baseUrl() : QStringLiteral("--update-selftest");
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VELKARO_EXE), {QStringLiteral("--hidden"), arg});
        QVERIFY(app.waitForStarted());
        const QString log = home.path() + QStringLiteral("/Documents/Velkaro/logs/app.log");
        auto logText = [&] { return fileText(log); };
        // The failure is the expected end here: the install step refuses to run on this platform,
        // and its log line shows that the run is over.
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("更新自测失败")), 60000);
        app.kill();
        app.waitForFinished();
        const QString text = logText();
        // The start line shows which address was used, and the unpacking line shows that the
        // failure came from the install step and not from an earlier one.
        QVERIFY2(text.contains(QStringLiteral("更新自测开始 → ") + server.baseUrl()), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("下载解压完成: ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("更新自测失败: 自动安装仅支持 Windows")), qPrintable(text));
        // Exactly one request: a further update check made by the ordinary start would show up
        // here as a second.
        QCOMPARE(server.count(QStringLiteral("/api/app-update/check")), 1);
    }
};

// The full application object is needed because this test creates widgets in its own process.
QTEST_MAIN(TestEntry)
#include "tst_entry.moc"
