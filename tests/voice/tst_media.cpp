// Real audio between GStreamer engines inside a private network namespace.
#include <QPointer>
#include "base/app_logger.h"
#include "services/voice/gst_media_engine.h"
#include "services/voice/voice_peer_policy.h"
#include "voice_media_fixture.h"

using voicemedia::Room;

namespace {
QString g_skip;
constexpr double kHeard = 0.02;

int loggedCount(const QString& text) {
    int n = 0;
    for (const LogEntry& e : AppLogger::instance().entries()) n += e.message.contains(text);
    return n;
}

// Whether `from`'s link to `to` says in its own description that it sends audio.
bool describesSending(VoiceSignalingService* from, VoiceSignalingService* to) {
    MediaLink* link = from->linkOf(*to->peerId());
    return link && link->localDescription() && descriptionSendsAudio(link->localDescription()->sdp);
}

// Whether `listener` shows `speaker` speaking now; nothing when `speaker` is not listed.
std::optional<bool> shownSpeaking(VoiceSignalingService* listener, VoiceSignalingService* speaker) {
    for (const VoiceParticipant& p : listener->occupants())
        if (speaker->peerId() && p.peerId == *speaker->peerId()) return p.speaking;
    return std::nullopt;
}
}  // namespace

class TestVoiceMedia : public QObject {
    Q_OBJECT
private slots:
    void init() {
        if (!g_skip.isEmpty()) QSKIP(qPrintable(g_skip));
        AppLogger::instance().clear();
    }
    // What the services and the engine said is what tells a slow machine from a broken link.
    void cleanup() {
        if (QTest::currentTestFailed()) qWarning().noquote() << AppLogger::instance().exportText();
    }

    void audioFlowsBothWaysAndMuteSilences() {
        Room room;
        auto* a = room.add("甲", 440);
        auto* b = room.add("乙", 660);
        QVERIFY(a && b);
        QTRY_VERIFY_WITH_TIMEOUT(Room::heard(a, b) > kHeard && Room::heard(b, a) > kHeard, kVoiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(a->isPeerConnected(*b->peerId()) && b->isPeerConnected(*a->peerId()), kVoiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(b->occupants().size() == 2 && b->occupants().at(1).speaking,
                                 kVoiceWaitMs);  // the meter follows

        a->toggleMute();  // the capture is muted at its source
        QTRY_VERIFY_WITH_TIMEOUT(Room::heard(b, a) < 0.005, kVoiceWaitMs);
        QVERIFY(Room::heard(a, b) > kHeard);
        a->toggleMute();
        QTRY_VERIFY_WITH_TIMEOUT(Room::heard(b, a) > kHeard, kVoiceWaitMs);

        QTRY_VERIFY_WITH_TIMEOUT(gstPlaybackLevel(b->engine()) > kHeard, kVoiceWaitMs);
        b->toggleDeafen();  // nothing reaches the speakers
        QTRY_VERIFY_WITH_TIMEOUT(gstPlaybackLevel(b->engine()) < 0.005, kVoiceWaitMs);
        b->toggleDeafen();
        QTRY_VERIFY_WITH_TIMEOUT(gstPlaybackLevel(b->engine()) > kHeard, kVoiceWaitMs);
    }

    // One side's media stops without a word: the other side notices it in the statistics, both
    // ends rebuild, and audio flows again. The replaced links are freed, with their threads and
    // sockets.
    void aVanishedLinkIsRepaired() {
        Room room;
        auto* a = room.add("甲", 440);
        auto* b = room.add("乙", 660);
        QVERIFY(a && b);
        QTRY_VERIFY_WITH_TIMEOUT(Room::heard(a, b) > kHeard && Room::heard(b, a) > kHeard, kVoiceWaitMs);
        // Guarded: a new link may well be allocated where the freed one was.
        const QPointer<MediaLink> killed = b->linkOf(*a->peerId());
        const QPointer<MediaLink> otherEnd = a->linkOf(*b->peerId());
        gstKillLinkMedia(killed);
        const auto replaced = [](const QPointer<MediaLink>& old, MediaLink* now) { return !old || now != old; };
        QTRY_VERIFY_WITH_TIMEOUT(replaced(otherEnd, a->linkOf(*b->peerId())), kVoiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(Room::heard(a, b) > kHeard && Room::heard(b, a) > kHeard, kVoiceWaitMs);
        QVERIFY(replaced(killed, b->linkOf(*a->peerId())));
        QTRY_COMPARE_WITH_TIMEOUT(gstLinksAlive(a->engine()), 1, kVoiceWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(gstLinksAlive(b->engine()), 1, kVoiceWaitMs);
    }

    // A link that sent and received, closed by a peer who leaves: both engines free it, with its
    // send and receive branches, and nothing else holds on to its webrtcbin.
    void aPeerWhoLeavesLeavesNoLinkBehind() {
        Room room;
        auto* a = room.add("甲", 440);
        auto* b = room.add("乙", 660);
        QVERIFY(a && b);
        QTRY_VERIFY_WITH_TIMEOUT(Room::heard(a, b) > kHeard && Room::heard(b, a) > kHeard, kVoiceWaitMs);
        QCOMPARE(gstLinksAlive(a->engine()), 1);
        b->leave();
        QTRY_COMPARE_WITH_TIMEOUT(gstLinksAlive(b->engine()), 0, kVoiceWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(gstLinksAlive(a->engine()), 0, kVoiceWaitMs);
    }

    // A capture that fails as it starts, and one that fails after streaming for seconds: either
    // way that user goes on listening only, its descriptions say so, and the links to it hold
    // instead of being rebuilt by the others' watchdogs again and again.
    void aFailingCaptureListensOnly() {
        Room room;
        // A rebuild loop shows within seconds; a loaded machine still gets its first audio through.
        room.timings.noAudioMs = 3000;
        auto* a = room.add("甲", 440);
        // identity fails at that buffer: the first one, or about six seconds in (21 ms buffers).
        auto* early = room.add("乙", 0, true, "audiotestsrc is-live=true ! identity error-after=1");
        auto* late = room.add("丙", 0, true,
                              "audiotestsrc is-live=true wave=sine freq=660 volume=0.4 ! identity error-after=300");
        QVERIFY(a && early && late);
        QVERIFY(!early->hasLocalStream());
        QVERIFY(late->hasLocalStream());
        QTRY_VERIFY_WITH_TIMEOUT(!late->hasLocalStream(), kVoiceWaitMs);
        QVERIFY(loggedCount("改为仅听模式") >= 1);
        for (auto* listener : {early, late}) {
            QTRY_VERIFY_WITH_TIMEOUT(a->isPeerConnected(*listener->peerId()) && listener->isPeerConnected(*a->peerId()),
                                     kVoiceWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(Room::heard(listener, a) > kHeard, kVoiceWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(!describesSending(listener, a), kVoiceWaitMs);
        }
        MediaLink* toEarly = a->linkOf(*early->peerId());
        MediaLink* toLate = a->linkOf(*late->peerId());
        const int rebuilds = loggedCount("通知双方重建");
        QTest::qWait(6000);  // past the no-audio watchdog and the engine's stall and failure limits
        QCOMPARE(a->linkOf(*early->peerId()), toEarly);
        QCOMPARE(a->linkOf(*late->peerId()), toLate);
        QCOMPARE(loggedCount("通知双方重建"), rebuilds);
    }

    // A microphone that stops delivering without an error (its source suspended): its user listens
    // only, after one rebuild of each link, and the others do not rebuild their links to it again
    // and again while it is silent; once it delivers again that user sends, and is heard, again.
    void aStalledCaptureListensOnlyUntilItComesBack() {
        if (!voicemedia::haveSoundServer()) QSKIP("needs the sound server of scripts/with-keyring");
        voicemedia::ServerMicrophone mic(QStringLiteral("velkaro_mic"));
        QVERIFY(mic.start(QStringLiteral("audiotestsrc is-live=true wave=sine freq=660 volume=0.4")));
        Room room;
        room.timings.noAudioMs = 3000;
        auto* a = room.add("甲", 440);
        auto* b = room.add("乙", 0, true, mic.source());
        QVERIFY(a && b);
        QVERIFY(b->hasLocalStream());
        QTRY_VERIFY_WITH_TIMEOUT(Room::heard(a, b) > kHeard && Room::heard(b, a) > kHeard, kVoiceWaitMs);

        QVERIFY(mic.suspend(true));
        QTRY_VERIFY_WITH_TIMEOUT(b->listenOnly(), kVoiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(b->linkOf(*a->peerId()) && !describesSending(b, a), kVoiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(a->isPeerConnected(*b->peerId()) && b->isPeerConnected(*a->peerId()), kVoiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(Room::heard(b, a) > kHeard, kVoiceWaitMs);
        MediaLink* toB = a->linkOf(*b->peerId());
        const int rebuilds = loggedCount("通知双方重建");
        QTest::qWait(8000);  // past the others' stall, failure and no-audio limits
        QCOMPARE(a->linkOf(*b->peerId()), toB);
        QCOMPARE(loggedCount("通知双方重建"), rebuilds);
        QVERIFY(b->listenOnly());

        QVERIFY(mic.suspend(false));
        QTRY_VERIFY_WITH_TIMEOUT(!b->listenOnly(), kVoiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(b->linkOf(*a->peerId()) && describesSending(b, a), kVoiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(Room::heard(a, b) > kHeard, kVoiceWaitMs);
    }

    // A capture that falls behind (its source delivers later and later, as on a machine too busy
    // to read the microphone in time) drops what is stale and says the microphone is degraded;
    // once the source delivers in time again it catches up at once and is well again.
    void aCaptureThatFallsBehindCatchesUp() {
        Room room;
        auto* a = room.add("甲", 440);
        // Every 10 ms of sound takes 16 ms to come out of the source.
        auto* b = room.add("乙", 0, true,
                           "audiotestsrc is-live=true samplesperbuffer=480 wave=sine freq=660 volume=0.4 ! "
                           "identity name=lateness sleep-time=16000");
        QVERIFY(a && b);
        QVERIFY(b->hasLocalStream());
        QTRY_VERIFY_WITH_TIMEOUT(b->micDegraded(), kVoiceWaitMs);
        QVERIFY(loggedCount("声音断续") >= 1);
        QVERIFY(!b->listenOnly());  // it still sends what it has
        QVERIFY(gstSetCaptureProperty(b->engine(), "lateness", "sleep-time", 0));
        QTRY_VERIFY_WITH_TIMEOUT(!b->micDegraded(), kVoiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(Room::heard(a, b) > kHeard, kVoiceWaitMs);
    }

    // Neither side sends, so nothing ever flows that could count as progress: the link is
    // judged by its connection state, and it is shown connected.
    void twoListenersStayLinked() {
        Room room;
        auto* a = room.add("甲", 0, false);
        auto* b = room.add("乙", 0, false);
        QVERIFY(a && b);
        QTRY_VERIFY_WITH_TIMEOUT(a->isPeerConnected(*b->peerId()) && b->isPeerConnected(*a->peerId()), kVoiceWaitMs);
        MediaLink* ab = a->linkOf(*b->peerId());
        MediaLink* ba = b->linkOf(*a->peerId());
        QTest::qWait(7000);  // past the stall and failure limits (2.5 + 2.5 s) that failed such links
        QCOMPARE(a->linkOf(*b->peerId()), ab);
        QCOMPARE(b->linkOf(*a->peerId()), ba);
        QCOMPARE(loggedCount("ICE失败"), 0);
        QVERIFY(a->isPeerConnected(*b->peerId()) && b->isPeerConnected(*a->peerId()));
    }

    // The speaker's media stops mid-word while its link stays up: the listener's meter falls
    // silent by itself. Nothing repairs the link here, so only the meter can make it so.
    void aPeerKilledMidSentenceFallsSilent() {
        Room room;
        room.tuneEngine = [](GstEngineOptions& o) {
            o.stallMs = 600000;
            o.failMs = 600000;
        };
        room.timings.disconnectMs = 600000;
        auto* a = room.add("甲", 440);
        auto* b = room.add("乙", 0, false);
        QVERIFY(a && b);
        QTRY_VERIFY_WITH_TIMEOUT(shownSpeaking(b, a) == true, kVoiceWaitMs);
        MediaLink* link = b->linkOf(*a->peerId());
        gstKillLinkMedia(a->linkOf(*b->peerId()));
        QTRY_VERIFY_WITH_TIMEOUT(shownSpeaking(b, a) == false, kVoiceWaitMs);
        QCOMPARE(b->linkOf(*a->peerId()), link);
    }

    // A microphone that hears only the room's faint noise sends almost nothing, and its link holds;
    // the one who speaks beside it is heard as before. Counted against the speaker's packets over
    // the same stretch, so a slow machine moves both alike.
    void aQuietMicrophoneSendsAlmostNothing() {
        Room room;
        auto* quiet = room.add("甲", 0, true, "audiotestsrc is-live=true wave=pink-noise volume=0.002");
        auto* speaker = room.add("乙", 440);
        auto* listener = room.add("丙", 0, false);
        QVERIFY(quiet && speaker && listener);
        QTRY_VERIFY_WITH_TIMEOUT(Room::heard(listener, speaker) > kHeard, kVoiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(listener->isPeerConnected(*quiet->peerId()), kVoiceWaitMs);
        const auto received = [listener](VoiceSignalingService* from) {
            const StatsList stats = awaitTask(listener->linkOf(*from->peerId())->getStats());
            for (const StatsReport& r : stats)
                if (r.type == QLatin1String("inbound-rtp")) return r.values.value("packetsReceived").toInteger();
            return qint64(0);
        };
        const qint64 quietBefore = received(quiet);
        const qint64 speakerBefore = received(speaker);
        QTRY_VERIFY_WITH_TIMEOUT(received(speaker) - speakerBefore >= 200, 4 * kVoiceWaitMs);
        QVERIFY2((received(quiet) - quietBefore) * 4 < received(speaker) - speakerBefore,
                 qPrintable(QStringLiteral("quiet %1, speaking %2")
                                .arg(received(quiet) - quietBefore)
                                .arg(received(speaker) - speakerBefore)));
        QVERIFY(listener->isPeerConnected(*quiet->peerId()));
        QCOMPARE(shownSpeaking(listener, quiet), false);
        QCOMPARE(loggedCount("ICE失败"), 0);
    }

    void aThirdJoinsARunningRoomAndAListenerHears() {
        Room room;
        auto* a = room.add("甲", 440);
        auto* b = room.add("乙", 660);
        QVERIFY(a && b);
        QTRY_VERIFY_WITH_TIMEOUT(Room::heard(a, b) > kHeard, kVoiceWaitMs);
        auto* c = room.add("丙", 880);
        auto* d = room.add("丁", 0, false);  // listens only
        QVERIFY(c && d);
        const std::vector<std::pair<VoiceSignalingService*, VoiceSignalingService*>> pairs{{c, a}, {c, b}, {a, c},
                                                                                           {d, a}, {d, c}, {a, b}};
        auto deaf = [&pairs] {
            QStringList out;
            for (auto [listener, speaker] : pairs)
                if (Room::heard(listener, speaker) <= kHeard) out << listener->nickname() + "←" + speaker->nickname();
            return out.join(u' ');
        };
        // Five links come up at once here, on the thread the checks run on: on two loaded cores
        // under the sanitizers that took up to 55 s, and a link the load stalled for seconds was
        // repaired on the way. The checks read statistics, so they look only every quarter second
        // rather than at QTRY's pace.
        QElapsedTimer sinceLook;
        bool heardLast = false;  // QTRY asks once more after the loop: the last look answers it
        auto everyoneHears = [&] {
            if (sinceLook.isValid() && sinceLook.elapsed() < 250) return heardLast;
            sinceLook.start();
            heardLast = deaf().isEmpty();
            return heardLast;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(everyoneHears(), qPrintable("not heard: " + deaf()), 3 * kVoiceWaitMs);
        QCOMPARE(a->occupants().size(), 4);
    }
};

int main(int argc, char** argv) {
    g_skip = voicemedia::enterNamespace(argc, argv);
    QCoreApplication app(argc, argv);
    TestVoiceMedia t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_media.moc"
