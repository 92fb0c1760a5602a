// Notifications through a notification service of the test's own on the private session bus, and
// the alert sounds through GStreamer into the test command's null sink.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "api/api_client.h"
#include "api/apis.h"
#include "base/app_logger.h"
#include "fake_notify_daemon.h"
#include "fake_server.h"
#include "platform/preferences_store.h"
#include "services/audio_service.h"
#include "services/live_push.h"
#include "services/notification_service.h"
#include "services/subscription_service.h"
#include "services/win_audio.h"
#include "test_util.h"

namespace {

// The log is shared by the whole process and may hold lines from earlier tests, so callers compare
// with a count taken beforehand.
int notifyWarnings() {
    int n = 0;
    for (const LogEntry& e : AppLogger::instance().entries())
        if (e.tag == QLatin1String("Notify")) ++n;
    return n;
}

// The streams this process plays on the sound server now (other tests share the server).
int sinkInputs() {
    QProcess p;
    p.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    // A pactl that does not start or finish gives -1, which satisfies neither the wait for at
    // least one stream nor the wait for 0. A failed query is thus not mistaken for silence.
    if (!p.waitForFinished(5000)) return -1;
    // The closing quote belongs to the pattern: without it process 123 would also count the
    // streams of process 1234.
    const QByteArray own = "application.process.id = \"" + QByteArray::number(QCoreApplication::applicationPid()) + '"';
    return static_cast<int>(p.readAllStandardOutput().count(own));
}

}  // namespace

// Tests that need a session bus or a sound server skip themselves where there is none; the checks
// of strings and byte layouts need neither. Results that arrive through the event loop are awaited
// with QTRY macros, while states that must hold as soon as a task is done are checked directly.
class TestDesktopAlerts : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each data row. The notification
    // service keeps static state, so without the reset a set-up made against one test's daemon
    // would carry over to the next.
    void init() { NotificationService::resetForTests(); }

    void withoutAServiceNothingIsShownAndOneLineLogged() {
        if (!QDBusConnection::sessionBus().isConnected()) QSKIP("needs a session bus (scripts/with-keyring)");
        // Two failed shows must add one line between them, so the count is taken before the first.
        const int before = notifyWarnings();
        awaitTask(NotificationService::show(1, QStringLiteral("标题"), QStringLiteral("正文")));
        awaitTask(NotificationService::show(2, QStringLiteral("标题"), QStringLiteral("正文")));
        QVERIFY(!NotificationService::initialised());
        QCOMPARE(notifyWarnings(), before + 1);

        // The set-up is tried again at the next show and works once a service is there.
        DaemonOnBus d({QStringLiteral("body")});
        // The daemon appears after the failed shows and without a reset in between, so the success
        // below comes from the service trying its set-up again.
        QVERIFY(d.registered);
        awaitTask(NotificationService::showRecruiting(QStringLiteral("房间：甲"), QStringLiteral("🔔 新房间"), true));
        QVERIFY(NotificationService::initialised());
        QTRY_COMPARE(d.daemon.shown.size(), 1);
        QCOMPARE(d.daemon.shown[0].summary, QStringLiteral("🔔 新房间"));
    }

    void serverTextsAreEscapedForMarkup_data() {
        QTest::addColumn<QStringList>("caps");
        QTest::addColumn<QString>("body");
        // The same text as the test function sends; the plain row expects it back unchanged.
        const QString raw = QStringLiteral("<b>房</b> & \"甲\"：<a href='x'>乙</a>");
        // A daemon that announces body-markup would read the tags in a room name as formatting, so
        // the body has to arrive escaped. One without that capability would show the entities
        // literally, which is why the other row expects the raw text.
        QTest::newRow("markup")
            << QStringList{"body", "body-markup"}
            << QStringLiteral("&lt;b&gt;房&lt;/b&gt; &amp; &quot;甲&quot;：&lt;a href=&apos;x&apos;&gt;乙&lt;/a&gt;");
        QTest::newRow("plain") << QStringList{"body"} << raw;
    }
    void serverTextsAreEscapedForMarkup() {
        if (!QDBusConnection::sessionBus().isConnected()) QSKIP("needs a session bus (scripts/with-keyring)");
        QFETCH(QStringList, caps);
        QFETCH(QString, body);
        // The daemon must be on the bus with this row's capabilities before the first show, since
        // they decide how the body is sent.
        DaemonOnBus d(caps);
        QVERIFY(d.registered);
        const QString title = QStringLiteral("🔔 <i>社区</i> 开打了！");
        awaitTask(NotificationService::show(7, title, QStringLiteral("<b>房</b> & \"甲\"：<a href='x'>乙</a>")));
        QTRY_COMPARE(d.daemon.shown.size(), 1);
        const FakeNotifyDaemon::Shown& n = d.daemon.shown[0];
        QCOMPARE(n.app, QStringLiteral("Velkaro"));
        QCOMPARE(n.summary, title);  // the summary is plain text by the protocol
        QCOMPARE(n.body, body);
        // The hint asks the desktop to play no sound of its own with the notification.
        QCOMPARE(n.hints.value(QStringLiteral("suppress-sound")).toBool(), true);
    }

    void toastDocumentEscapesEverything() {
        // Title and body go into an XML document, where a bare < or & would break the parse. Both
        // texts are therefore escaped, quotes included.
        const QString xml = NotificationService::toastXml(QStringLiteral("<甲>&"), QStringLiteral("\"乙\"'"));
        QVERIFY(xml.contains(QStringLiteral("<text>&lt;甲&gt;&amp;</text><text>&quot;乙&quot;&apos;</text>")));
        QVERIFY(xml.contains(QStringLiteral("<audio silent=\"true\"/>")));
    }

    // ---------------------------------------------------------------- sounds

    void windowsCommandStrings() {
        QCOMPARE(win_audio::mciCloseCommand(), std::wstring(L"close \"skarnmp3\""));
        // The path stands between quotes in the command, so a quote inside it would end it early.
        // It is dropped: a"b.mp3 becomes ab.mp3.
        QCOMPARE(win_audio::mciOpenCommand(L"C:\\声\\a\"b.mp3"),
                 std::wstring(L"open \"C:\\声\\ab.mp3\" type mpegvideo alias \"skarnmp3\""));
        QCOMPARE(win_audio::mciPlayCommand(), std::wstring(L"play \"skarnmp3\""));
        // The asset name comes with forward slashes and is turned into a Windows path below the
        // program's data folder.
        QCOMPARE(win_audio::assetPathIn(L"C:\\Velkaro", L"assets/sounds/alert.wav"),
                 std::wstring(L"C:\\Velkaro\\data\\app_assets\\assets\\sounds\\alert.wav"));
        QCOMPARE(win_audio::kWavFlags, 0x20003u);
    }

    // What the Windows MP3 codec is told: the first layer III frame's format, behind an ID3v2 tag
    // too; other data has none.
    void windowsMp3Format_data() {
        QTest::addColumn<QByteArray>("bytes");
        // An empty list stands for data in which no format may be found. Frame bytes are rounded
        // down: 144 * 128000 / 44100 is 417.96 and gives 417, while the lower sample rates use 72,
        // so 72 * 48000 / 22050 gives 156.
        QTest::addColumn<QList<int>>("format");  // rate, channels, bits per second, frame bytes
        QFile chime(AudioService().assetFile(AudioService::kRecruitingAsset));
        QVERIFY(chime.open(QIODevice::ReadOnly));
        const QByteArray mpeg1("\xFF\xFB\x90\x44", 4);  // 128 kbit/s, 44.1 kHz, joint stereo
        QTest::newRow("the shipped chime") << chime.readAll() << QList<int>{22050, 1, 48000, 156};
        // The tag header is 10 bytes long and its last four give a body of 5, the text "12345", so
        // the frame starts at byte 15. The length is passed explicitly because the literal
        // contains zero bytes.
        QTest::newRow("after an ID3v2 tag")
            << QByteArray("ID3\x04\x00\x00\x00\x00\x00\x05", 10) + "12345" + mpeg1 << QList<int>{44100, 2, 128000, 417};
        QTest::newRow("MPEG-2.5, mono") << QByteArray("\xFF\xE3\x40\xC0", 4) << QList<int>{11025, 1, 32000, 208};
        // The first two bytes look like the start of a frame but do not make a valid header, so
        // the search has to go on to the real one behind them.
        QTest::newRow("a frame sync in junk, then a frame") << "\xFF\xE0" + mpeg1 << QList<int>{44100, 2, 128000, 417};
        QTest::newRow("layer II") << QByteArray("\xFF\xFD\x90\x44", 4) << QList<int>{};
        // The header names no bitrate here, so neither the bits per second nor the frame length
        // can be worked out from it.
        QTest::newRow("free bitrate") << QByteArray("\xFF\xFB\x00\x44", 4) << QList<int>{};
        // A header takes four bytes; with three the parser must give up without reading past the
        // end.
        QTest::newRow("cut header") << QByteArray("\xFF\xFB\x90", 3) << QList<int>{};
    }
    void windowsMp3Format() {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, format);
        const auto f = win_audio::mp3Format(bytes.toStdString());
        // Presence is compared first, so that a format found in bad data fails as well; the values
        // are read only when there are some.
        QCOMPARE(f.has_value(), !format.isEmpty());
        if (f) QCOMPARE((QList<int>{f->sampleRate, f->channels, f->bitrate, f->frameBytes}), format);
    }

    void windowsWavImage() {
        // One channel and four bytes of sound, that is two 16-bit samples. The explicit length
        // keeps the string independent of any terminator.
        const std::string wav = win_audio::wavImage(22050, 1, std::string("\x01\x02\x03\x04", 4));
        QCOMPARE(wav.size(), win_audio::kWavHeaderBytes + 4);
        const QByteArray bytes = QByteArray::fromStdString(wav);
        QCOMPARE(bytes.left(4), QByteArray("RIFF"));
        // The RIFF length leaves out its own first 8 bytes: 44 of header and 4 of data make 48,
        // less 8 is 40.
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 4), quint32(40));
        QCOMPARE(bytes.mid(8, 8), QByteArray("WAVEfmt "));
        const char* format = bytes.constData() + win_audio::kWavFormatAt;
        QCOMPARE(qFromLittleEndian<quint16>(format), quint16(1));  // PCM
        QCOMPARE(qFromLittleEndian<quint16>(format + 2), quint16(1));
        QCOMPARE(qFromLittleEndian<quint32>(format + 4), quint32(22050));
        // Bytes per second are rate times channels times bytes per sample: 22050 * 1 * 2 = 44100.
        // The block size two lines below is the same product without the rate.
        QCOMPARE(qFromLittleEndian<quint32>(format + 8), quint32(44100));
        QCOMPARE(qFromLittleEndian<quint16>(format + 12), quint16(2));
        QCOMPARE(qFromLittleEndian<quint16>(format + 14), quint16(16));
        QCOMPARE(bytes.mid(36, 4), QByteArray("data"));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(4));
        QCOMPARE(bytes.mid(44), QByteArray("\x01\x02\x03\x04", 4));
    }

    void eachSoundStartsAndStops() {
        if (qEnvironmentVariable("VELKARO_SOUND_SERVER") != QLatin1String("1"))
            QSKIP("needs the test command's sound server (scripts/with-keyring)");
        AudioService audio;  // the app's own sound files
        QVERIFY(!audio.assetFile(AudioService::kAlertAsset).isEmpty());
        using Play = QCoro::Task<> (AudioService::*)();
        // The three play methods share one signature, so a member pointer runs each through the
        // same cycle of start, stream on the server, and stop.
        for (Play play :
             {&AudioService::playAlert, &AudioService::playRecruiting, &AudioService::playSubscribedRecruiting}) {
            awaitTask((audio.*play)());
            QTRY_VERIFY_WITH_TIMEOUT(audio.isPlaying(), 5000);
            // isPlaying() is the service's own view; this asks the sound server whether a stream
            // really reached it.
            QTRY_VERIFY_WITH_TIMEOUT(sinkInputs() >= 1, 5000);
            awaitTask(audio.stopAlerts());
            // No waiting here: once the stop task is done the service must already report silence.
            QVERIFY(!audio.isPlaying());
        }
        awaitTask(audio.stopAlerts());  // nothing playing: fine
    }

    // A sound that ends by itself closes its stream; the end of a sound that was replaced does not
    // stop the one that replaced it.
    void aSoundEndsByItselfAndOnlyItsOwnEndCounts() {
        if (qEnvironmentVariable("VELKARO_SOUND_SERVER") != QLatin1String("1"))
            QSKIP("needs the test command's sound server (scripts/with-keyring)");
        AudioService audio;
        awaitTask(audio.playAlert());  // about a quarter of a second
        QTRY_VERIFY_WITH_TIMEOUT(!audio.isPlaying(), 10000);
        // The player may report its end before the server has dropped the stream, so the stream
        // gets its own wait.
        QTRY_COMPARE_WITH_TIMEOUT(sinkInputs(), 0, 5000);

        awaitTask(audio.playAlert());
        awaitTask(audio.playSubscribedRecruiting());  // about two seconds, on the same player
        // The wait lies between the two lengths: 800 ms is past the quarter second of the first
        // sound and well short of the two seconds of the second, so playing can only mean the late
        // end was ignored.
        QTest::qWait(800);                            // well past the end the replaced alert would have had
        QVERIFY(audio.isPlaying());
        awaitTask(audio.stopAlerts());
        QVERIFY(!audio.isPlaying());
    }

    void missingFilesPlayNothing() {
        QTemporaryDir empty;
        AudioService audio(empty.path());
        // The log size is taken first because a missing sound file must leave no line either.
        const qsizetype logs = AppLogger::instance().entries().size();
        awaitTask(audio.playAlert());
        awaitTask(audio.playRecruiting());
        awaitTask(audio.playSubscribedRecruiting());
        awaitTask(audio.stopAlerts());
        QVERIFY(!audio.isPlaying());
        QCOMPARE(AppLogger::instance().entries().size(), logs);
    }

    // The local player sitting down in a room stops the alert sound, once.
    void becomingBusyStopsTheSound() {
        if (qEnvironmentVariable("VELKARO_SOUND_SERVER") != QLatin1String("1"))
            QSKIP("needs the test command's sound server (scripts/with-keyring)");
        QTemporaryDir dir;
        FakeServer server;
        QVERIFY(server.listen());
        QJsonArray seats{QJsonObject{{"profileId", 5}, {"alias", "甲"}}};
        // The route below reads this at every request, so setting it later seats the local player
        // at the next poll. It is captured by reference and has to outlive the server's use of it.
        bool localSeated = false;
        server.route("GET", "/api/live-status", [&](const FakeRequest&) {
            QJsonArray s = seats;
            if (localSeated) s.append(QJsonObject{{"profileId", 77}, {"alias", "本人"}});
            const QJsonObject room{{"id", 1}, {"description", "房"}, {"playerCount", s.size()}, {"players", s}};
            return FakeReply::ok(QJsonObject{
                {"communities", QJsonArray{QJsonObject{{"communitySlug", "a"}, {"rooms", QJsonArray{room}}}}}});
        });
        server.reply("GET", "/api/tournament/public/live-matches", FakeReply::ok(QJsonArray{}));
        ApiClient client(server.baseUrl(), dir.path() + QStringLiteral("/.cookies/"));
        Apis apis(client);
        AudioService audio;
        LivePush push(50);
        PreferencesStore store(dir.path() + QStringLiteral("/prefs.ini"));
        SubscriptionService::Getters g;
        // The same id as the seat the route adds; this match is what makes the local player count
        // as busy.
        g.localProfileId = [] { return std::optional<qint64>(77); };
        g.soundEnabled = [] { return true; };
        SubscriptionOptions o;
        o.push = &push;
        o.store = &store;
        // Stretches each of the service's seconds to an hour, so that no timed poll comes between
        // the ones this test asks for.
        o.msPerSecond = 3'600'000;
        // Declared after everything it is given, so it is destroyed before the client, the audio
        // service, the push and the store it works with.
        SubscriptionService subs(apis, audio, g, nullptr, o);
        awaitTask(subs.loaded());
        awaitTask(subs.subscribe(QStringLiteral("a")));
        // The first poll has to end with the local player still absent. The sound is stopped on
        // the change from free to busy, and that needs an earlier state to change from.
        QTRY_VERIFY(!subs.polling());

        awaitTask(audio.playSubscribedRecruiting());
        QTRY_VERIFY_WITH_TIMEOUT(audio.isPlaying(), 5000);
        localSeated = true;
        awaitTask(subs.refreshNow());
        QTRY_VERIFY(!subs.polling());
        QVERIFY(subs.localPlayerBusy());
        QVERIFY(!audio.isPlaying());
        // Still busy at the next poll: a sound started meanwhile goes on.
        awaitTask(audio.playSubscribedRecruiting());
        QTRY_VERIFY_WITH_TIMEOUT(audio.isPlaying(), 5000);
        awaitTask(subs.refreshNow());
        QTRY_VERIFY(!subs.polling());
        QVERIFY(audio.isPlaying());
        awaitTask(audio.stopAlerts());
        subs.dispose();
        // Requests may still be open after dispose(). Waiting until the client has no replies left
        // lets them finish while the server and the client still exist.
        QTRY_VERIFY_WITH_TIMEOUT(client.findChildren<QNetworkReply*>().isEmpty(), 10000);
    }
};

// The application object made here supplies the event loop for the bus and network replies, and
// the process id that sinkInputs() looks for.
QTEST_MAIN(TestDesktopAlerts)
#include "tst_desktop_alerts.moc"
