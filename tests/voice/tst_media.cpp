// Real audio between GStreamer engines inside a private network namespace.
#include "services/app_logger.h"
#include "voice_media_fixture.h"

using voicemedia::Room;

namespace {
QString g_skip;
constexpr double kHeard = 0.02;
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
    // ends rebuild, and audio flows again.
    void aVanishedLinkIsRepaired() {
        Room room;
        auto* a = room.add("甲", 440);
        auto* b = room.add("乙", 660);
        QVERIFY(a && b);
        QTRY_VERIFY_WITH_TIMEOUT(Room::heard(a, b) > kHeard && Room::heard(b, a) > kHeard, kVoiceWaitMs);
        MediaLink* killed = b->linkOf(*a->peerId());
        MediaLink* otherEnd = a->linkOf(*b->peerId());
        gstKillLinkMedia(killed);
        QTRY_VERIFY_WITH_TIMEOUT(a->linkOf(*b->peerId()) != otherEnd, kVoiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(Room::heard(a, b) > kHeard && Room::heard(b, a) > kHeard, kVoiceWaitMs);
        QVERIFY(b->linkOf(*a->peerId()) != killed);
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
