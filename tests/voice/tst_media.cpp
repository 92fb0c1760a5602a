// Real audio between GStreamer engines inside a private network namespace.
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
    }

    void audioFlowsBothWaysAndMuteSilences() {
        Room room;
        auto* a = room.add("甲", 440);
        auto* b = room.add("乙", 660);
        QVERIFY(a && b);
        QTRY_VERIFY_WITH_TIMEOUT(Room::heard(a, b) > kHeard && Room::heard(b, a) > kHeard, kVoiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(a->isPeerConnected(*b->peerId()) && b->isPeerConnected(*a->peerId()), kVoiceWaitMs);
        QTRY_VERIFY(b->occupants().size() == 2 && b->occupants().at(1).speaking);  // the meter follows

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
        QTRY_VERIFY_WITH_TIMEOUT(Room::heard(c, a) > kHeard && Room::heard(c, b) > kHeard &&
                                     Room::heard(a, c) > kHeard && Room::heard(d, a) > kHeard &&
                                     Room::heard(d, c) > kHeard,
                                 kVoiceWaitMs);
        QVERIFY(Room::heard(a, b) > kHeard);  // the others went on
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
