// The Linux program through the app's C entry, as a user starts it: the hidden rule reaches the app
// and the native plug-ins are registered in their order.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "host_core.h"
#include "test_util.h"

class TestProgram : public QObject {
    Q_OBJECT

private slots:
    void startThroughTheEntry_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("hidden") << QStringList{QStringLiteral("--hidden")} << true;
        // A longer word is no hidden start for the program, so none for the app either.
        QTest::newRow("longer word") << QStringList{QStringLiteral("--hiddenX")} << false;
    }
    void startThroughTheEntry() {
        QFETCH(QStringList, args);
        QFETCH(bool, hidden);
        QTemporaryDir home;
        QProcess app;
        app.setProcessEnvironment(freshUserEnvironment(home.path()));
        app.start(QStringLiteral(VELKARO_EXE), args);
        QVERIFY(app.waitForStarted());
        const QString log = home.path() + QStringLiteral("/Documents/Velkaro/logs/app.log");
        const auto logText = [&] { return fileText(log); };
        // The window manager is the last plug-in; by then the window has been handed to the
        // desktop service.
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("原生插件 window_manager")), 60000);
        app.kill();
        app.waitForFinished();

        const QString text = logText();
        qsizetype at = 0;
        for (const char* plugin : host::kNativePlugins) {
            const qsizetype next = text.indexOf(QStringLiteral("I/Host: 原生插件 %1：").arg(QLatin1String(plugin)), at);
            QVERIFY2(next > at, plugin);
            at = next;
        }
        QCOMPARE(text.contains(QStringLiteral("I/Desktop: 桌面集成初始化完成（托盘+关闭最小化，startHidden=true）")), hidden);
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
