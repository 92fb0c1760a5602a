// Headless Chromium as a peer of the app's GStreamer engine, in a private network namespace.
// Skipped with the reason where Chromium or namespaces are missing.
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "voice_media_fixture.h"

namespace {
// Set in main before any test runs; a non-empty text is the reason why the tests cannot run here.
QString g_skip;
}

class TestVoiceBrowser : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before each test function, and a skip here skips that function.
    void init() {
        if (!g_skip.isEmpty()) QSKIP(qPrintable(g_skip));
    }

    // Each direction is measured at its receiving end: the browser reports the level it hears
    // through the signalling server, and the engine's level is read from the link's statistics.
    void audioFlowsBetweenTheBrowserAndTheEngine() {
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty()) QSKIP("chromium is not installed");
        voicemedia::Room room;
        QFile page(QStringLiteral(VELKARO_SOURCE_DIR "/scripts/voice-peer/peer.html"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        // The peer page comes from the same server that carries the signalling, so the browser
        // needs a single address for both.
        room.server.reply("GET", "/peer.html", FakeReply::text(page.readAll(), 200, "text/html; charset=utf-8"));
        auto* app = room.add("应用", 440);
        QVERIFY(app);
        QTRY_VERIFY(app->peerId());
        double browserHears = 0;
        // The loudest report is kept, so a quiet one arriving later cannot undo a tone already
        // heard.
        connect(&room.rooms, &VoiceRoomServer::messageReceived, this, [&](const QString&, const QJsonObject& m) {
            if (m.value("type") == "browser-level") browserHears = std::max(browserHears, m.value("level").toDouble());
        });
        QTemporaryDir profile;
        QProcess browser;
        // Chromium is chatty about the desktop services it misses; its words matter only when the
        // test fails.
        const QString browserLog = profile.filePath(QStringLiteral("browser.log"));
        browser.setProcessChannelMode(QProcess::MergedChannels);
        browser.setStandardOutputFile(browserLog);
        // Declared after the profile and the process, this guard runs before their destructors:
        // the browser is dead before its profile folder is removed. It also runs when a failed
        // check returns early, and then prints the last 4000 bytes of the log.
        const auto showLog = qScopeGuard([&] {
            browser.kill();
            browser.waitForFinished(5000);
            QFile log(browserLog);
            if (QTest::currentTestFailed() && log.open(QIODevice::ReadOnly))
                qWarning().noquote() << "chromium said:\n" << log.readAll().right(4000);
        });
        // The %3A is an escaped colon, so the page receives the room key "c:1".
        QString url = room.server.baseUrl() + "/peer.html?room=c%3A1";
        // The fake device supplies a beeping microphone and the fake UI grants access without a
        // prompt. Playback needs no click, and with the mDNS feature off the candidates carry
        // plain addresses, which need no name lookup inside the namespace.
        browser.start(chromium,
                      {"--headless=new", "--no-sandbox", "--disable-gpu", "--use-fake-device-for-media-stream",
                       "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required",
                       "--disable-features=WebRtcHideLocalIpsWithMdns", "--user-data-dir=" + profile.path(),
                       "--remote-debugging-port=0", url});
        QVERIFY(browser.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(app->occupants().size() == 2, 20000);
        // The app's own user is entry 0 of the list, so the browser is entry 1.
        const QString other = app->occupants().at(1).peerId;
        QTRY_VERIFY_WITH_TIMEOUT(app->isPeerConnected(other), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(browserHears > 0.02, 15000);  // the engine's tone reaches the browser
        // Chromium's fake microphone beeps: the engine hears it.
        double engineHears = 0;
        // The macro evaluates this expression again on each try. The beeps come and go, so the
        // maximum over all tries is compared, not the latest reading.
        QTRY_VERIFY_WITH_TIMEOUT((engineHears = std::max(engineHears,
                                                         [&] {
                                                             // The link is looked up on each try because it can
                                                             // be missing or replaced in between; without one the
                                                             // level counts as 0.
                                                             MediaLink* l = app->linkOf(other);
                                                             if (!l) return 0.0;
                                                             for (const StatsReport& r : awaitTask(l->getStats()))
                                                                 if (r.type == "inbound-rtp")
                                                                     return r.values.value("audioLevel").toDouble();
                                                             return 0.0;
                                                         }())) > 0.02,
                                 15000);
    }
};

// A hand-written main, because the namespace must be entered before QCoreApplication is created.
int main(int argc, char** argv) {
    g_skip = voicemedia::enterNamespace(argc, argv);
    QCoreApplication app(argc, argv);
    TestVoiceBrowser t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_browser.moc"
