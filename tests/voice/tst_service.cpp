/*
 * Drives VoiceSignalingService from both ends: the fixture's raw socket plays the server, sending
 * JSON frames and counting those that come back, while in-memory links let a test set ICE states,
 * tracks and statistics by hand. The usual path is connect, join, then wait for a link, and the id
 * passed to join matters because the greater id of a pair makes the offer. Results arrive through
 * the event loop, so tests poll up to kVoiceWaitMs for what must happen and wait a fixed time for
 * what must not. Level, gate and quality rules are checked as plain functions, and one test
 * replaces the raw socket with a VoiceRoomServer and three services.
 */
#include <QElapsedTimer>
#include <QRegularExpression>

#include "dev_voice.h"
#include "services/voice/voice_meters.h"
#include "services/voice/voice_peer_policy.h"
#include "voice_fixture.h"

namespace {
// The direction lands in the last SDP line, so "recvonly" yields a=recvonly. That is how a test
// plays a peer that listens without sending.
QJsonObject offerFrom(const QString& from, const QString& direction = QStringLiteral("sendrecv")) {
    return QJsonObject{
        {"type", "offer"},
        {"from", from},
        {"sdp", QJsonObject{{"type", "offer"},
                            {"sdp", "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=" + direction + "\r\n"}}}};
}
// Reuses the offer's SDP, so an answer carries the same audio section and the same choice of
// direction.
QJsonObject answerFrom(const QString& from, const QString& direction = QStringLiteral("sendrecv")) {
    QJsonObject m = offerFrom(from, direction);
    m["type"] = "answer";
    return m;
}
// The number n appears twice, as the candidate's foundation and as its port. Split at spaces, the
// port is element 5, which lets a test tell which candidates were kept: n = 63 gives "63" there.
QJsonObject iceFrom(const QString& from, int n) {
    return QJsonObject{
        {"type", "ice"},
        {"from", from},
        {"candidate", QJsonObject{{"candidate", QStringLiteral("candidate:%1 1 UDP 1 10.0.0.9 %1 typ host").arg(n)},
                                  {"sdpMid", "0"},
                                  {"sdpMLineIndex", 0}}}};
}
// One audio report in the shape the meters read. Tests pass "media-source" for the own microphone
// and "inbound-rtp" for what a peer sends.
StatsList levelStats(const char* type, double level) {
    return {StatsReport{QString::fromLatin1(type), QJsonObject{{"kind", "audio"}, {"audioLevel", level}}}};
}
}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself:
// it fills the rows for the slot of the same name, which then runs once per row and reads its
// columns with QFETCH.
class TestVoiceService : public QObject {
    Q_OBJECT
private slots:
    // ---------------------------------------------------------------- identity and addresses

    void clientIdIsRandomStoredAndKeptOutOfTheLog() {
        VoiceFixture f;
        awaitTask(f.voice->init());
        const QString id = f.voice->clientId();
        QVERIFY(QRegularExpression(QStringLiteral("^ac[0-9a-f]{32}$")).match(id).hasMatch());
        QCOMPARE(f.store.value("voice_client_id").toString(), id);
        // The log may name the client by its masked form alone, so the full id must be absent and
        // the masked one present.
        QVERIFY(!f.logged(id));
        QVERIFY(f.logged(VoiceSignalingService::maskedClientId(id)));
        QVERIFY(VoiceSignalingService::newClientId() != VoiceSignalingService::newClientId());

        f.make();  // a stored id is reused as it is
        // This id does not fit the generated pattern and is taken all the same: a stored id is not
        // checked for its form.
        f.store.setValue("voice_client_id", "ac-old");
        awaitTask(f.voice->init());
        QCOMPARE(f.voice->clientId(), QStringLiteral("ac-old"));
        f.store.setValue("voice_client_id", "");
        awaitTask(f.voice->init());
        // A generated id has 34 characters, the prefix "ac" and 32 hex digits.
        QVERIFY(f.voice->clientId().size() == 34);
    }

    // The configured path is appended as text: only one that stays on the base address's host
    // and port is taken, anything else goes to the default path with a warning.
    void socketUrl_data() {
        // The scheme follows the base address, http to ws and https to wss. The last column tells
        // whether the configured path was refused, in which case the expected address ends in the
        // default path.
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("warned");
        QTest::newRow("http with port") << "http://h.example:8080"
                                        << "/voice-ws"
                                        << "ws://h.example:8080/voice-ws" << false;
        QTest::newRow("https") << "https://h.example"
                               << "/voice-ws"
                               << "wss://h.example/voice-ws" << false;
        // The query belongs to the configured path and must survive the joining.
        QTest::newRow("a path of its own") << "https://h.example"
                                           << "/rtc/ws?v=2"
                                           << "wss://h.example/rtc/ws?v=2" << false;
        // The slash right after the port ends the host part, so what follows can no longer change
        // where the socket goes.
        QTest::newRow("two slashes stay a path") << "http://h.example:8080"
                                                 << "//evil.example/voice-ws"
                                                 << "ws://h.example:8080//evil.example/voice-ws" << false;
        QTest::newRow("none configured") << "http://h.example:8080"
                                         << ""
                                         << "ws://h.example:8080/voice-ws" << false;
        // Joined as text, everything before the @ would be read as user information and the host
        // would be the one after it.
        QTest::newRow("@ makes the base a user name") << "http://h.example:8080"
                                                      << "@evil.example/voice-ws"
                                                      << "ws://h.example:8080/voice-ws" << true;
        QTest::newRow("a dot makes a host under another domain") << "https://h.example"
                                                                 << ".evil.example/voice-ws"
                                                                 << "wss://h.example/voice-ws" << true;
        // Appended to 8080, this text would give port 80800, so a path has to begin with a slash
        // to leave the port alone.
        QTest::newRow("another port") << "http://h.example:8080"
                                      << "0/voice-ws"
                                      << "ws://h.example:8080/voice-ws" << true;
        QTest::newRow("no slash at all") << "http://h.example"
                                         << "voice-ws"
                                         << "ws://h.example/voice-ws" << true;
    }
    void socketUrl() {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, url);
        QFETCH(bool, warned);
        // The logger is shared by the whole process. Without clearing it, the warning of one row
        // would still be found by the next.
        AppLogger::instance().clear();
        QCOMPARE(VoiceSignalingService::socketUrl(base, path), url);
        bool warning = false;
        for (const LogEntry& e : AppLogger::instance().entries())
            warning = warning || (e.level == LogLevel::warning && e.message.contains("wsPath"));
        // Checked in both directions: a refused path must warn, and an accepted one must not.
        QCOMPARE(warning, warned);
    }

    void configurationDecidesServersAndPath() {
        VoiceFixture f;
        // The raw server side has to listen on the second path before the service connects,
        // because the configuration below sends the socket there.
        f.raw.attach(f.server, "/other-ws");
        // Empty servers keep the default STUN server; a path of its own is used, and a token in its
        // query stays out of the log.
        f.server.reply("GET", "/api/voice-room/config",
                       FakeReply::ok(QJsonObject{{"iceServers", QJsonArray()}, {"wsPath", "/other-ws?token=t0ken"}}));
        f.connect();
        // The own id "b" is greater than "a", so this side makes the offer and a link appears
        // without any frame from "a".
        f.join("b", {VoiceFixture::person("a")});
        QTRY_VERIFY_WITH_TIMEOUT(f.link("a"), kVoiceWaitMs);
        QCOMPARE(f.link("a")->iceServers().at(0).toObject().value("urls").toString(),
                 QStringLiteral("stun:stun.l.google.com:19302"));
        // The path is logged without its query, which is what keeps the token out.
        QVERIFY(f.logged("/other-ws"));
        QVERIFY(!f.logged("t0ken"));

        VoiceFixture g;  // configured servers go to the links unchanged, and their credentials stay out of the log
        const QJsonArray servers{
            QJsonObject{{"urls", "turn:t.example:3478"}, {"username", "u"}, {"credential", "s3cret"}}};
        g.server.reply("GET", "/api/voice-room/config", FakeReply::ok(QJsonObject{{"iceServers", servers}}));
        g.connect();
        g.join("b", {VoiceFixture::person("a")});
        QTRY_VERIFY_WITH_TIMEOUT(g.link("a"), kVoiceWaitMs);
        QCOMPARE(g.link("a")->iceServers(), servers);
        QVERIFY(!g.logged("s3cret"));

        VoiceFixture h;  // no configuration: no socket and no callback
        h.server.reply("GET", "/api/voice-room/config", FakeReply::json(QJsonObject{{"success", false}}));
        awaitTask(h.voice->init());
        awaitTask(h.voice->joinRoom("me", "c:1"));
        QVERIFY(!h.voice->hasSocket());
        QVERIFY(h.calls.isEmpty());
        // The room key is set although no socket was opened, so a failed configuration does not
        // undo the choice of room.
        QCOMPARE(h.voice->roomKey(), QStringLiteral("c:1"));
    }

    // ---------------------------------------------------------------- protocol

    void joinAnnouncesAndJoinedBuildsTheRoom() {
        VoiceFixture f;
        f.connect();
        // The join frame carries the room, the nickname and the stored client id. The peer id
        // comes later, in the server's "joined".
        const QJsonObject join = f.raw.ofType("join").first();
        QCOMPARE(join.value("roomKey").toString(), QStringLiteral("c:1"));
        QCOMPARE(join.value("nickname").toString(), QStringLiteral("me"));
        QCOMPARE(join.value("clientId").toString(), f.voice->clientId());
        // The own id among the occupants replaces self in place; a null element is skipped.
        f.join("m", {VoiceFixture::person("z", "Zed", true), QJsonValue(), VoiceFixture::person("m", "server-me")});
        const auto people = f.voice->occupants();
        // Three elements came in. The null is dropped and "m" merges into self, so two remain, and
        // self stays in front although the server listed it last.
        QCOMPARE(people.size(), 2);
        QCOMPARE(people.at(0).peerId, QStringLiteral("m"));
        QCOMPARE(people.at(0).nickname, QStringLiteral("server-me"));
        QVERIFY(people.at(1).muted);
        f.calls.removeAll("ttl");  // the lifetime read that "joined" starts may have answered already
        QCOMPARE(f.calls, QStringList{"joined"});
        // Entering the room makes the service ask for the current members once. Later tests count
        // further "sync" frames from this one.
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("sync"), 1, kVoiceWaitMs);
        QVERIFY(f.stateChanges >= 1);
        QVERIFY(f.voice->timersRunning().contains("quality"));
        QVERIFY(f.voice->timersRunning().contains("ttl"));

        // "occupants" replaces everyone but keeps self first, once.
        f.raw.say({{"type", "occupants"}, {"list", QJsonArray{VoiceFixture::person("m"), VoiceFixture::person("q")}}});
        // The list already holds two people here, so at(1) is valid while the check polls for the
        // new content.
        QTRY_COMPARE_WITH_TIMEOUT(f.voice->occupants().at(1).peerId, QStringLiteral("q"), kVoiceWaitMs);
        // Self and "q" are left: "z" was not in the new list and is gone.
        QCOMPARE(f.voice->occupants().size(), 2);
    }

    void malformedRecords() {
        VoiceFixture f;
        f.connect();
        // A loss that is not a number fails the whole "joined": no callbacks follow.
        QJsonObject bad = VoiceFixture::person("x");
        // Text is accepted as a number when it reads as one, as "0.01" is further down. "high"
        // does not, which makes the record malformed.
        bad["quality"] = QJsonObject{{"level", "good"}, {"loss", "high"}};
        f.raw.say({{"type", "joined"}, {"peerId", "m"}, {"occupants", QJsonArray{bad}}});
        // The log line is the sign that the frame was handled. Checking the empty call list before
        // it would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(f.logged("_onJoined 失败"), kVoiceWaitMs);
        QVERIFY(f.calls.isEmpty());
        QCOMPARE(f.stateChanges, 0);

        // The failed frame leaves the connection usable: a well-formed "joined" on the same socket
        // still builds the room.
        f.join("m", {VoiceFixture::person("x")});
        QTRY_COMPARE_WITH_TIMEOUT(f.voice->occupants().size(), 2, kVoiceWaitMs);
        // A baseline, so the counts below measure just the frames sent after it.
        const int before = f.stateChanges;
        // A malformed quality update is dropped silently; a good one lands, its numbers written as
        // text too.
        f.raw.say({{"type", "peer-quality"}, {"peerId", "x"}, {"quality", QJsonObject{{"loss", true}}}});
        f.raw.say({{"type", "peer-quality"},
                   {"peerId", "x"},
                   {"quality", QJsonObject{{"level", "fair"}, {"rtt", "120"}, {"loss", "0.01"}}}});
        QTRY_COMPARE_WITH_TIMEOUT(f.voice->occupants().at(1).quality.level, QStringLiteral("fair"), kVoiceWaitMs);
        QCOMPARE(f.voice->occupants().at(1).quality.rtt, 120);
        // Two quality frames were sent and one change was counted, so the malformed one caused no
        // notification.
        QCOMPARE(f.stateChanges, before + 1);
        // Updates for someone who is not here change nothing and call nothing.
        f.raw.say({{"type", "peer-muted"}, {"peerId", "ghost"}, {"muted", true}});
        // Sent after the update for "ghost" on purpose. Frames are handled in order, so once the
        // new nickname shows, the earlier frame has been dealt with and the count below covers
        // both.
        f.raw.say({{"type", "peer-renamed"}, {"peerId", "x"}, {"nickname", "Xavier"}});
        QTRY_COMPARE_WITH_TIMEOUT(f.voice->occupants().at(1).nickname, QStringLiteral("Xavier"), kVoiceWaitMs);
        QCOMPARE(f.stateChanges, before + 2);
    }

    void occupantsBeforeJoinedFail() {
        VoiceFixture f;
        f.connect();
        f.raw.say({{"type", "occupants"}, {"list", QJsonArray{VoiceFixture::person("q")}}});
        // Without a "joined" before it, the list is refused as a whole. Nothing visible changes,
        // so the test has to wait for the log line.
        QTRY_VERIFY_WITH_TIMEOUT(f.logged("_onOccupants 失败"), kVoiceWaitMs);
        QVERIFY(f.voice->occupants().isEmpty());
        QCOMPARE(f.stateChanges, 0);
    }

    void errorsAndClosesGiveOneReconnectTimer() {
        VoiceFixture f;
        // Long enough that a loaded machine still finds the timer waiting when it looks.
        VoiceTimings t = fastVoiceTimings();
        // This delay must stay shorter than kVoiceWaitMs, because the second join awaited below is
        // sent after it has run out.
        t.reconnectMs = 3000;
        f.voice->setTimings(t);
        f.connect();
        f.join("m");
        f.raw.say({{"type", "error"}});
        // The frame has no message, so the callback receives the default text for an unknown
        // error.
        QTRY_VERIFY_WITH_TIMEOUT(f.calls.contains(QStringLiteral("error:未知错误")), kVoiceWaitMs);
        // Removes the first "joined" from the record. Otherwise the last check of this test, that
        // the return is not reported as a new join, could not hold.
        f.calls.clear();
        // Taken before the drop, so that exactly one more connection attempt can be proved
        // afterwards.
        const int gen = f.voice->connectGeneration();
        f.raw.socket()->abort();  // the client sees a close (and perhaps an error first)
        QTRY_VERIFY_WITH_TIMEOUT(f.calls.contains("disconnected"), kVoiceWaitMs);
        QVERIFY(f.voice->reconnectPending());
        QCOMPARE(f.voice->timersRunning().count("reconnect"), 1);
        // The quality timer measures links of a live session and stops with the socket, unlike the
        // lifetime poll checked next.
        QVERIFY(!f.voice->timersRunning().contains("quality"));
        QVERIFY(f.voice->timersRunning().contains("ttl"));  // the lifetime poll goes on
        // The new socket joins again; the server recognises the return.
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("join"), 2, kVoiceWaitMs);
        QCOMPARE(f.voice->connectGeneration(), gen + 1);
        // The reconnect flag selects the callback: with it the service reports "reconnected" in
        // place of "joined".
        f.raw.say({{"type", "joined"}, {"peerId", "m"}, {"reconnect", true}, {"occupants", QJsonArray()}});
        QTRY_VERIFY_WITH_TIMEOUT(f.calls.contains("reconnected"), kVoiceWaitMs);
        QVERIFY(!f.calls.contains("joined"));
    }

    void errorThenCloseLeaveOneTimerAndTwoCallbacks() {
        VoiceFixture f;
        // The timer must still be waiting when the test looks, however slow the machine.
        VoiceTimings t = fastVoiceTimings();
        // Ten minutes, far longer than the test runs, so no second attempt can start and change
        // the counts.
        t.reconnectMs = 600000;
        f.voice->setTimings(t);
        awaitTask(f.voice->init());
        // Replaced after init and before joinRoom, so the socket is opened on a path where nobody
        // listens and the attempt fails.
        f.server.reply("GET", "/api/voice-room/config", FakeReply::ok(QJsonObject{{"wsPath", "/nobody-here"}}));
        awaitTask(f.voice->joinRoom("me", "c:1"));
        QTRY_VERIFY_WITH_TIMEOUT(f.calls.count("disconnected") >= 1, kVoiceWaitMs);
        // Error and close may both report the failure. The pause gives the second one time to
        // arrive before the upper limit is checked.
        QTest::qWait(20);
        QVERIFY(f.calls.count("disconnected") <= 2);
        // Two callbacks are allowed but a single timer, since two timers would open two sockets
        // for one room.
        QCOMPARE(f.voice->timersRunning().count("reconnect"), 1);
        f.voice->cleanup();
        // Cleanup must stop the reconnect timer too, or the service would return to a room the
        // user has left.
        QVERIFY(f.voice->timersRunning().isEmpty());
    }

    void cleanupSilencesTheOldSocket() {
        VoiceFixture f;
        f.connect();
        f.join("m", {VoiceFixture::person("a")});
        QTRY_VERIFY_WITH_TIMEOUT(f.link("a"), kVoiceWaitMs);
        // A guarded pointer, because cleanup may delete the link. It turns null then, and the
        // check below accepts either a deleted or a closed link.
        QPointer<MemoryMediaLink> link = f.link("a");
        f.voice->cleanup();
        QVERIFY(!f.voice->roomKey());
        QVERIFY(f.voice->occupants().isEmpty());
        QVERIFY(link.isNull() || link->isClosed());
        // Whatever cleanup itself reports does not matter here. From this point on the record
        // holds only what the old socket may still cause.
        f.calls.clear();
        QTest::qWait(150);  // the server's side of the close arrives meanwhile
        QVERIFY2(f.calls.isEmpty(), qPrintable(f.calls.join(',')));
        // The close was wanted, so it must not be treated as a lost connection.
        QVERIFY(!f.voice->reconnectPending());
        QCOMPARE(f.voice->peerId(), QStringLiteral("m"));  // kept for the page
        f.voice->cleanup();                                // any number of times
    }

    void roomDestroyedCleansUpFirst() {
        VoiceFixture f;
        f.connect();
        f.join("m");
        bool cleanedBefore = false;
        // The callback looks at the service at the moment it is called. The flag becomes true only
        // if the room key and the occupants were gone by then, which proves the order.
        f.voice->onRoomDestroyed = [&] { cleanedBefore = !f.voice->roomKey() && f.voice->occupants().isEmpty(); };
        f.raw.say({{"type", "room-destroyed"}});
        QTRY_VERIFY_WITH_TIMEOUT(cleanedBefore, kVoiceWaitMs);
    }

    void controlsBeforeJoining() {
        VoiceFixture f;
        awaitTask(f.voice->init());
        QVERIFY(awaitTask(f.voice->initMicrophone()));
        QVERIFY(f.engine->lastConstraints->echoCancellation && f.engine->lastConstraints->autoGainControl);
        // Muting works without a room or socket: it switches the microphone track off locally and
        // notifies once. With a socket the new state is also sent, as a later test shows.
        f.voice->toggleMute();
        QVERIFY(f.voice->muted());
        QVERIFY(!f.engine->microphone->tracks().first()->enabled());
        QCOMPARE(f.calls, (QStringList{"muteChanged"}));
        QCOMPARE(f.stateChanges, 1);
        // Values above 1 are kept for the speaker, while a negative one is raised to 0.
        f.voice->setSpeakerVolume(1.5);
        QCOMPARE(f.voice->speakerVolume(), 1.5);
        f.voice->setSpeakerVolume(-1);
        QCOMPARE(f.voice->speakerVolume(), 0.0);
        // The gain has an upper limit of 3, so 9 becomes 3.
        f.voice->setMicGain(9);
        QCOMPARE(f.voice->micGain(), 3.0);

        VoiceFixture g;  // no microphone: listen only
        g.engine->failMicrophone = true;
        // A refused microphone is reported through the result and the log. The service goes on
        // without a local stream.
        QVERIFY(!awaitTask(g.voice->initMicrophone()));
        QVERIFY(!g.voice->hasLocalStream());
        QVERIFY(g.logged("getUserMedia 失败"));
    }

    void muteAndRenameAreSent() {
        VoiceFixture f;
        f.connect();
        f.join("m");
        f.voice->toggleMute();
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("mute"), 1, kVoiceWaitMs);
        QCOMPARE(f.raw.ofType("mute").first().value("muted"), QJsonValue(true));
        // The own tile shows the mute without waiting for the server to send it back.
        QVERIFY(f.voice->occupants().first().muted);
        awaitTask(f.voice->rename("新名字"));
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("rename"), 1, kVoiceWaitMs);
        QCOMPARE(f.voice->nickname(), QStringLiteral("新名字"));
        awaitTask(f.voice->restoreAudioRoute());
        // The first "sync" came from joining; restoring the audio route asks for the members once
        // more.
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("sync"), 2, kVoiceWaitMs);
        // The "leave" frame must still reach the server, so it has to be sent before the socket is
        // given up.
        f.voice->leave();
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("leave"), 1, kVoiceWaitMs);
        QVERIFY(!f.voice->roomKey());
    }

    // ---------------------------------------------------------------- mesh

    void offerRule_data() {
        // The rule is a strict "greater than", so of two different ids exactly one side offers. If
        // both did, their offers would cross; if neither did, no link would form.
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("offers");
        QTest::newRow("greater offers") << "b"
                                        << "a" << true;
        QTest::newRow("smaller answers") << "a"
                                         << "b" << false;
        QTest::newRow("equal") << "a"
                               << "a" << false;
        QTest::newRow("empty own") << ""
                                   << "a" << false;
        QTest::newRow("empty other") << "a"
                                     << "" << false;
        // The code unit of "a" is 0x61 and that of "B" is 0x42, so "a" is greater. A locale order
        // would put "a" first. Both ends must compare the same way to reach opposite answers.
        QTest::newRow("code units, not locale") << "a"
                                                << "B" << true;
    }
    void offerRule() {
        QFETCH(QString, own);
        QFETCH(QString, other);
        QFETCH(bool, offers);
        QCOMPARE(shouldInitiateVoiceOffer(own, other), offers);
    }

    // The own id "m" lies between "a" and "z", so one test covers both roles: it offers to "a" and
    // waits for "z".
    void greaterIdOffersToNewcomers() {
        VoiceFixture f;
        f.connect();
        f.join("m");
        f.raw.say({{"type", "peer-joined"}, {"peer", VoiceFixture::person("a")}});
        f.raw.say({{"type", "peer-joined"}, {"peer", VoiceFixture::person("z")}});
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("offer"), 1, kVoiceWaitMs);
        const QJsonObject offer = f.raw.ofType("offer").first();
        QCOMPARE(offer.value("to").toString(), QStringLiteral("a"));
        QCOMPARE(offer.value("sdp").toObject().value("type").toString(), QStringLiteral("offer"));
        QVERIFY(offer.value("sdp").toObject().value("sdp").toString().contains("a=sendrecv"));
        // No link is prepared for "z", because the one with the greater id opens the negotiation.
        QVERIFY(!f.link("z"));
        QCOMPARE(f.calls.count("peerJoined"), 2);
        // The answer completes the link; "z" offers and is answered.
        f.raw.say(answerFrom("a"));
        QTRY_VERIFY_WITH_TIMEOUT(f.link("a")->remoteDescription(), kVoiceWaitMs);
        f.raw.say(offerFrom("z"));
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("answer"), 1, kVoiceWaitMs);
        QCOMPARE(f.raw.ofType("answer").first().value("to").toString(), QStringLiteral("z"));
        // Answering is not just receiving: this side adds its own audio to the link it makes for
        // the offer.
        QCOMPARE(f.link("z")->senders().size(), 1);
        // "peer-left" drops the participant and its link.
        f.raw.say({{"type", "peer-left"}, {"peerId", "z"}});
        QTRY_VERIFY_WITH_TIMEOUT(!f.link("z"), kVoiceWaitMs);
        // Self and "a" remain of the three.
        QCOMPARE(f.voice->occupants().size(), 2);
        QVERIFY(f.calls.contains("peerLeft"));
    }

    void earlyCandidatesAreCappedAndApplied() {
        VoiceFixture f;
        f.connect();
        // With the smaller id "a" this side cannot open the link itself. Candidates from "z"
        // arrive before any link exists and have to be kept until the offer.
        f.join("a", {VoiceFixture::person("z")});
        for (int i = 0; i < 70; ++i) f.raw.say(iceFrom("z", i));
        QTRY_COMPARE_WITH_TIMEOUT(f.voice->earlyIceCount("z"), 64, kVoiceWaitMs);
        // The count reaches 64 while the last six frames may still be on their way. The pause lets
        // them arrive, so the second check shows that they are dropped.
        QTest::qWait(30);
        QCOMPARE(f.voice->earlyIceCount("z"), 64);
        f.raw.say(offerFrom("z"));
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("answer"), 1, kVoiceWaitMs);
        QCOMPARE(f.link("z")->addedCandidates().size(), 64);
        // The earliest candidates are kept and later ones refused. Of 0 to 69 the first 64 remain,
        // and the last of these has port 63.
        QCOMPARE(f.link("z")->addedCandidates().at(63).candidate.split(u' ').at(5), QStringLiteral("63"));
        QCOMPARE(f.voice->earlyIceCount("z"), 0);
        // A candidate that fails on an open link waits for the next flush.
        f.link("z")->failNextCandidates = 1;
        f.raw.say(iceFrom("z", 99));
        QTRY_COMPARE_WITH_TIMEOUT(f.voice->pendingIceCount("z"), 1, kVoiceWaitMs);
        f.raw.say(offerFrom("z"));  // renegotiation sets the remote description again
        // The 64 early candidates plus number 99, which is tried again once the remote description
        // is set.
        QTRY_COMPARE_WITH_TIMEOUT(f.link("z")->addedCandidates().size(), 65, kVoiceWaitMs);
        QCOMPARE(f.voice->pendingIceCount("z"), 0);
    }

    // What a hostile server may send: offers and candidates from nobody, from ourselves and from
    // strangers, candidates from more senders than are kept, a room of 20,000. None makes a link,
    // what is kept stays capped, and the room is read in time proportional to its size.
    void hostileSignallingStaysBounded() {
        VoiceFixture f;
        f.connect();
        QJsonArray crowd;
        // The numbers are padded to five digits, from p00000 to p19999, so the ids are distinct
        // and sort after the own id "0".
        for (int i = 0; i < 20000; ++i)
            crowd.append(VoiceFixture::person(QStringLiteral("p%1").arg(i, 5, 10, QChar(u'0'))));
        QElapsedTimer clock;
        // Started after the list is built, so the time covers sending and reading the room and not
        // the making of the test data.
        clock.start();
        // Our id sorts before every other, so this side only answers and makes no offers of its own.
        f.join("0", crowd);
        // The 20,000 others and self.
        QTRY_COMPARE_WITH_TIMEOUT(f.voice->occupants().size(), 20001, kVoiceWaitMs);
        const qint64 joinedMs = clock.elapsed();
        for (int i = 0; i < 300; ++i) {
            // Three kinds of sender take turns, a hundred of each: none at all, the own id, and
            // ids that are not in the room, such as x2 and x5. None of them may get a link or a
            // place among the early candidates.
            const QString from = i % 3 == 0   ? QString()
                                 : i % 3 == 1 ? QStringLiteral("0")
                                              : QStringLiteral("x%1").arg(i);
            f.raw.say(offerFrom(from));
            f.raw.say(iceFrom(from, i));
            f.raw.say(answerFrom(from));
        }
        // Strangers come before the members here. If they were stored, they would use up the
        // limited places and the members' counts below would fail.
        for (int i = 0; i < 2000; ++i) f.raw.say(iceFrom(QStringLiteral("stranger%1").arg(i), i));
        // More members than there are places, and more candidates from each than the cap allows,
        // so both limits are reached. Places go to those who came first: p00000 gets one, p00099
        // does not.
        for (int i = 0; i < 100; ++i)
            for (int n = 0; n < 70; ++n) f.raw.say(iceFrom(QStringLiteral("p%1").arg(i, 5, 10, QChar(u'0')), n));
        // Frames are handled in order: once this one made its link, every frame before it was read.
        f.raw.say(offerFrom("p19999"));
        QTRY_VERIFY_WITH_TIMEOUT(f.link("p19999"), kVoiceWaitMs);
        QCOMPARE(f.voice->linkIds(), QList<QString>{"p19999"});
        QCOMPARE(f.voice->earlyIceSenders(), VoiceSignalingService::kEarlyIceSenders);
        QCOMPARE(f.voice->earlyIceCount("p00000"), VoiceSignalingService::kEarlyIceCap);
        QCOMPARE(f.voice->earlyIceCount("p00099"), 0);  // beyond the senders kept
        QCOMPARE(f.voice->earlyIceCount("stranger1"), 0);
        QCOMPARE(f.voice->earlyIceCount("0"), 0);
        // The engine counts links made, not links still open, so this also rules out one that was
        // created for a bad frame and closed again.
        QCOMPARE(f.engine->linksCreated(), 1);
        // One insertion per occupant: linear, well under what a scan per insertion took (35 s).
        QVERIFY2(joinedMs < 10000, qPrintable(QString::number(joinedMs) + " ms for a room of 20,000"));
        // Leaving takes the early candidates along.
        f.raw.say({{"type", "peer-left"}, {"peerId", "p00000"}});
        QTRY_COMPARE_WITH_TIMEOUT(f.voice->earlyIceSenders(), VoiceSignalingService::kEarlyIceSenders - 1,
                                  kVoiceWaitMs);
    }

    void localCandidatesAreSent() {
        VoiceFixture f;
        // Set before joining, because the link is created and starts its negotiation as soon as
        // the room is known.
        f.engine->emitCandidates = true;
        f.connect();
        f.join("m", {VoiceFixture::person("a")});
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("ice"), 1, kVoiceWaitMs);
        const QJsonObject ice = f.raw.ofType("ice").first();
        // The frame is addressed to the peer the link belongs to. Without that the server could
        // not tell which member the candidate is for.
        QCOMPARE(ice.value("to").toString(), QStringLiteral("a"));
        QCOMPARE(ice.value("candidate").toObject().value("sdpMid").toString(), QStringLiteral("0"));
    }

    void reconcileWithPeerSync() {
        VoiceFixture f;
        f.connect();
        // The own id is greater than both, so two offers go out first. The total of three checked
        // at the end is these two and the new one to "a".
        f.join("m", {VoiceFixture::person("a"), VoiceFixture::person("b")});
        QTRY_VERIFY_WITH_TIMEOUT(f.link("a") && f.link("b"), kVoiceWaitMs);
        // Guards against a reused address: if the old link is deleted this turns null, and a new
        // link that happens to get the same memory still counts as different.
        QPointer<MemoryMediaLink> oldA = f.link("a");
        f.link("a")->setIceState("closed");  // a link that closed by itself
        // "b" is not listed: its link closes, its tile stays; "a" gets a new offer; the own record
        // of the server replaces self, and no link is made to self.
        QJsonObject self = VoiceFixture::person("m", "服务器里的我");
        // The number 42 is no occupant record and has to be skipped without spoiling the rest of
        // the list.
        f.raw.say({{"type", "peer-sync"}, {"occupants", QJsonArray{VoiceFixture::person("a"), self, 42}}});
        QTRY_VERIFY_WITH_TIMEOUT(f.link("a") && f.link("a") != oldA.data(), kVoiceWaitMs);
        QVERIFY(!f.link("b"));
        QVERIFY(!f.link("m"));
        // Self, "a" and "b": a missing entry in this list costs "b" its link but not its place,
        // which is lost with "peer-left".
        QCOMPARE(f.voice->occupants().size(), 3);
        QCOMPARE(f.voice->occupants().first().nickname, QStringLiteral("服务器里的我"));
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("offer"), 3, kVoiceWaitMs);
    }

    void watchdogsRebuildInPairs() {
        {
            // A scope of its own, so this fixture and its timers are gone before the second one
            // starts.
            VoiceFixture f;
            VoiceTimings t = fastVoiceTimings();
            t.negotiationMs = 80;
            f.voice->setTimings(t);
            f.connect();
            f.join("m", {VoiceFixture::person("a")});
            QTRY_VERIFY_WITH_TIMEOUT(f.link("a"), kVoiceWaitMs);
            // Negotiation never finishes: rebuild-request, then a new offer 30 ms later.
            QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("rebuild-request"), 1, kVoiceWaitMs);
            QVERIFY(f.logged("协商超时"));
            // The rebuild comes as a pair: the request tells the other side to drop its link, then
            // the fresh offer starts a new one.
            QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("offer"), 2, kVoiceWaitMs);
        }
        // The other watchdogs, with a negotiation watchdog that cannot fire first on a slow machine.
        VoiceFixture f;
        VoiceTimings t = fastVoiceTimings();
        t.negotiationMs = 600000;
        // Both delays are short and equal. The tests below tell the two watchdogs apart by the ICE
        // state they set and by the logged text.
        t.disconnectMs = 80;
        t.noAudioMs = 80;
        f.voice->setTimings(t);
        f.connect();
        f.join("m", {VoiceFixture::person("a")});
        QTRY_VERIFY_WITH_TIMEOUT(f.link("a"), kVoiceWaitMs);
        QPointer<MemoryMediaLink> first = f.link("a");
        // Connected without audio: the no-audio watchdog rebuilds.
        f.raw.say(answerFrom("a"));
        // The answer must have been applied before the ICE state is set, because it tells whether
        // the peer sends audio that can be missed.
        QTRY_VERIFY_WITH_TIMEOUT(first->remoteDescription(), kVoiceWaitMs);
        first->setIceState("connected");
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("rebuild-request"), 1, kVoiceWaitMs);
        QVERIFY(f.logged("ICE已连接但没有收到音频轨"));
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("offer"), 2, kVoiceWaitMs);
        // Audio arrives in time: nothing more; a disconnect that lasts rebuilds once.
        MemoryMediaLink* second = f.link("a");
        f.raw.say(answerFrom("a"));
        QTRY_VERIFY_WITH_TIMEOUT(second->remoteDescription(), kVoiceWaitMs);
        second->setIceState("connected");
        second->deliverTrack(false);
        QVERIFY(f.voice->isPeerConnected("a"));
        // Twice the 80 ms of the watchdogs. If the arriving track had not stopped the no-audio
        // timer, a second request would be counted by now.
        QTest::qWait(160);
        QCOMPARE(f.raw.count("rebuild-request"), 1);
        second->setIceState("disconnected");
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("rebuild-request"), 2, kVoiceWaitMs);
        // The text is fixed: it speaks of eight seconds although the delay in this test is 80 ms.
        QVERIFY(f.logged("ICE断开超过8秒"));
    }

    // The capture dies in the room: the user listens only from then on, each link is rebuilt once
    // and offered again without sending.
    void aLostCaptureListensOnly() {
        VoiceFixture f;
        int lost = 0;
        // Must be set before the capture fails, because the callback runs within failCapture and
        // the counter is read directly after it.
        f.voice->onMicrophoneLost = [&lost] { ++lost; };
        f.connect();
        f.join("m", {VoiceFixture::person("a")});
        // Waits for the first, sending offer, so that the next one can only come from the rebuild.
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("offer"), 1, kVoiceWaitMs);
        QVERIFY(f.raw.ofType("offer").first().value("sdp").toObject().value("sdp").toString().contains("a=sendrecv"));
        f.engine->failCapture();
        QCOMPARE(lost, 1);
        QVERIFY(!f.voice->hasLocalStream());
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("rebuild-request"), 1, kVoiceWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("offer"), 2, kVoiceWaitMs);
        // With the local stream gone, the new offer promises to receive only. The peer can then
        // stop expecting audio from this side.
        QVERIFY(f.raw.ofType("offer").last().value("sdp").toObject().value("sdp").toString().contains("a=recvonly"));
        f.engine->failCapture();  // nothing left to lose
        QCOMPARE(lost, 1);
    }

    // The capture stops delivering, then delivers again: listening only in between, with the own
    // tile quiet, every link rebuilt once each way, and sending again afterwards.
    void aStalledCaptureListensOnlyUntilItComesBack() {
        VoiceFixture f;
        VoiceTimings t = fastVoiceTimings();
        // Short, so the own meter reads its level soon after joining and the tile shows speech
        // before the capture stalls.
        t.activityMs = 20;
        f.voice->setTimings(t);
        int lost = 0;
        int restored = 0;
        f.voice->onMicrophoneLost = [&lost] { ++lost; };
        f.voice->onMicrophoneRestored = [&restored] { ++restored; };
        f.connect();
        f.join("m", {VoiceFixture::person("a")});
        QTRY_VERIFY_WITH_TIMEOUT(f.link("a"), kVoiceWaitMs);
        // The own level is taken from the statistics of a link to a peer when there is one. 0.3 is
        // well above the speaking threshold.
        f.link("a")->setStats(levelStats("media-source", 0.3));
        // Fetches the first occupant anew at each call. A copy taken once would not show later
        // changes while the checks poll.
        auto own = [&f] { return f.voice->occupants().first(); };
        QTRY_VERIFY_WITH_TIMEOUT(own().speaking, kVoiceWaitMs);
        QVERIFY(!f.voice->listenOnly());

        f.engine->failCapture(QStringLiteral("capture delivered nothing for 1000 ms"));
        QCOMPARE(lost, 1);
        QVERIFY(f.voice->listenOnly());
        // Checked without waiting: the tile is quieted in the same call that reports the loss. No
        // meter would do it later, as nothing is captured to measure.
        QVERIFY(!own().speaking);
        QCOMPARE(own().level, 0.0);
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("offer"), 2, kVoiceWaitMs);
        QVERIFY(f.raw.ofType("offer").last().value("sdp").toObject().value("sdp").toString().contains("a=recvonly"));
        QCOMPARE(f.raw.count("rebuild-request"), 1);

        // Recovery is the mirror image: one callback, one more request and one more offer, this
        // time sending again. The totals are therefore 3 offers and 2 requests.
        f.engine->recoverCapture();
        QCOMPARE(restored, 1);
        QVERIFY(f.voice->hasLocalStream());
        QVERIFY(!f.voice->listenOnly());
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("offer"), 3, kVoiceWaitMs);
        QVERIFY(f.raw.ofType("offer").last().value("sdp").toObject().value("sdp").toString().contains("a=sendrecv"));
        QCOMPARE(f.raw.count("rebuild-request"), 2);
        f.engine->recoverCapture();  // sending already
        QCOMPARE(restored, 1);
    }

    void listenOnlyPeersAreLeftAlone() {
        VoiceFixture f;
        VoiceTimings t = fastVoiceTimings();
        // The watchdog fires after 60 ms, and the wait below is more than three times that, so a
        // wrong rebuild would be seen.
        t.noAudioMs = 60;
        f.voice->setTimings(t);
        f.connect();
        f.join("m", {VoiceFixture::person("a")});
        QTRY_VERIFY_WITH_TIMEOUT(f.link("a"), kVoiceWaitMs);
        // The direction in the answer decides: a peer that announces recvonly will send no audio,
        // so its silence is not a fault to repair.
        f.raw.say(answerFrom("a", "recvonly"));  // "a" listens only
        QTRY_VERIFY_WITH_TIMEOUT(f.link("a")->remoteDescription(), kVoiceWaitMs);
        f.link("a")->setIceState("connected");
        QTest::qWait(200);
        QCOMPARE(f.raw.count("rebuild-request"), 0);
        QVERIFY(f.voice->isPeerConnected("a"));  // nothing to hear, and linked all the same
    }

    void replacedLinksTimersDoNothing() {
        VoiceFixture f;
        VoiceTimings t = fastVoiceTimings();
        // The disconnect timer of the first link would run out after 80 ms, and the test waits 160
        // ms once the new offer is out.
        t.disconnectMs = 80;
        f.voice->setTimings(t);
        f.connect();
        f.join("m", {VoiceFixture::person("a")});
        QTRY_VERIFY_WITH_TIMEOUT(f.link("a"), kVoiceWaitMs);
        f.link("a")->setIceState("disconnected");                    // its timer starts
        f.raw.say({{"type", "peer-reconnected"}, {"peerId", "a"}});  // the link is replaced at once
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("offer"), 2, kVoiceWaitMs);
        QTest::qWait(160);
        // A timer belongs to the link that started it. If it acted on the peer id alone, it would
        // tear down the healthy replacement and send a request.
        QCOMPARE(f.raw.count("rebuild-request"), 0);
    }

    void failedOnTheAnsweringSideAsksTheOther() {
        VoiceFixture f;
        f.connect();
        // The smaller id again, so this side may not offer, not even to repair a link.
        f.join("a", {VoiceFixture::person("z")});
        f.raw.say(offerFrom("z"));
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("answer"), 1, kVoiceWaitMs);
        f.link("z")->setIceState("failed");
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("rebuild-request"), 1, kVoiceWaitMs);
        QVERIFY(!f.link("z"));
        // Longer than the pause between request and new offer on the offering side, so an offer
        // sent by mistake would have been counted.
        QTest::qWait(80);
        // The request is all this side can do. The peer with the greater id has to start again.
        QCOMPARE(f.raw.count("offer"), 0);
        // And a rebuild request closes this side's link and waits.
        f.raw.say(offerFrom("z"));
        QTRY_VERIFY_WITH_TIMEOUT(f.link("z"), kVoiceWaitMs);
        f.raw.say({{"type", "rebuild-request"}, {"from", "z"}});
        QTRY_VERIFY_WITH_TIMEOUT(!f.link("z"), kVoiceWaitMs);
    }

    void remoteAudioMuteAndVolume() {
        VoiceFixture f;
        f.connect();
        f.join("m", {VoiceFixture::person("a"), VoiceFixture::person("b")});
        QTRY_VERIFY_WITH_TIMEOUT(f.link("a") && f.link("b"), kVoiceWaitMs);
        // The speaker volume goes up to values above 1, but the volume set on a track stops at
        // 1.0, as the check two lines down shows.
        f.voice->setSpeakerVolume(1.5);
        auto ta = f.link("a")->deliverTrack(false);  // no stream: one is made for it
        QCOMPARE(ta->volume(), 1.0);
        f.voice->mutePerson("a");
        QVERIFY(f.voice->isPersonMuted("a"));
        QVERIFY(!ta->enabled());
        // Deafening covers everybody and has to be remembered, so that a track arriving later is
        // silenced too.
        f.voice->toggleDeafen();
        auto tb = f.link("b")->deliverTrack();  // audio that arrives while deafened stays silent
        QVERIFY(!tb->enabled());
        QCOMPARE(tb->volume(), 0.0);
        f.voice->toggleDeafen();
        // Hearing again restores what deafening took away, not what was muted person by person.
        // The two states are kept apart.
        QVERIFY(tb->enabled());
        QVERIFY(!ta->enabled());  // still muted by hand
        // A rebuilt link starts unmuted.
        QPointer<MemoryMediaLink> old = f.link("a");
        f.raw.say({{"type", "peer-reconnected"}, {"peerId", "a"}});
        QTRY_VERIFY_WITH_TIMEOUT(f.link("a") && f.link("a") != old.data(), kVoiceWaitMs);
        // The mute by hand belongs to the link, so the replacement begins without it. An id
        // without a link counts as not muted.
        QVERIFY(!f.voice->isPersonMuted("a"));
        QVERIFY(!f.voice->isPersonMuted("nobody"));
    }

    // ---------------------------------------------------------------- meters and quality

    void levels_data() {
        // A direct audio level is used as it is. Otherwise the level comes from two reports, as
        // the root of the added energy divided by the added duration.
        QTest::addColumn<QJsonObject>("previous");
        QTest::addColumn<QJsonObject>("report");
        QTest::addColumn<double>("level");  // -1: none
        QTest::newRow("audio level") << QJsonObject{} << QJsonObject{{"audioLevel", 0.3}} << 0.3;
        // The energy grows by 0.5 in 1 second, and the root of 0.5 is about 0.707.
        QTest::newRow("energy") << QJsonObject{{"totalAudioEnergy", 10.0}, {"totalSamplesDuration", 100.0}}
                                << QJsonObject{{"totalAudioEnergy", 10.5}, {"totalSamplesDuration", 101.0}}
                                << std::sqrt(0.5);
        // The energy falls from 10 to 9, as it would when a counter starts over. A negative
        // difference has no root, so no level is given.
        QTest::newRow("counter went back")
            << QJsonObject{{"totalAudioEnergy", 10.0}, {"totalSamplesDuration", 100.0}}
            << QJsonObject{{"totalAudioEnergy", 9.0}, {"totalSamplesDuration", 101.0}} << -1.0;
        // The first report can only become the baseline; there is nothing yet to subtract from it.
        QTest::newRow("no baseline") << QJsonObject{}
                                     << QJsonObject{{"totalAudioEnergy", 1.0}, {"totalSamplesDuration", 1.0}} << -1.0;
    }
    void levels() {
        QFETCH(QJsonObject, previous);
        QFETCH(QJsonObject, report);
        QFETCH(double, level);
        voicemeter::Baselines b;
        // Its result is not needed: the call stores the totals of the earlier report in b. The
        // next call measures against them, so both must share the same baselines.
        voicemeter::levelOf(previous, b);
        const auto got = voicemeter::levelOf(report, b);
        if (level < 0)
            QVERIFY(!got);
        else
            QVERIFY(got && std::abs(*got - level) < 1e-9);
    }

    void shown_data() {
        QTest::addColumn<double>("measured");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<double>("shown");
        QTest::addColumn<bool>("speaking");
        // The shown level is four times the measured one, held at 1: 0.3 would give 1.2 and
        // becomes 1.0.
        QTest::newRow("0.3") << 0.3 << false << 1.0 << true;
        QTest::newRow("0.02") << 0.02 << false << 0.08 << false;
        // The threshold counts as speaking: 0.025 measured is 0.1 shown, while 0.02 in the row
        // above stays below it.
        QTest::newRow("0.025 speaks") << 0.025 << false << 0.1 << true;
        // Muting suppresses the speaking mark and leaves the level as it is.
        QTest::newRow("muted never speaks") << 0.3 << true << 1.0 << false;
    }
    void shown() {
        QFETCH(double, measured);
        QFETCH(bool, muted);
        QFETCH(double, shown);
        QFETCH(bool, speaking);
        const auto s = voicemeter::shownFor(measured, muted);
        QVERIFY(std::abs(s.level - shown) < 1e-9);
        QCOMPARE(s.speaking, speaking);
    }

    // Nothing of a quiet room is sent; a voice is, from its first block, with its pauses and its
    // fading end up to the hold; whatever the meters show as speaking always passes.
    void silenceGate() {
        // The gate takes its times in nanoseconds; this is one millisecond.
        constexpr qint64 ms = 1'000'000;
        // The order of the two thresholds is what guarantees that speech shown by the meters is
        // also sent. If the gate's were higher, a tile could light up for a voice nobody hears.
        QVERIFY(voicemeter::kSpeakingLevel > voicemeter::kGateLevel);
        voicemeter::SilenceGate gate;
        QVERIFY(!gate.pass(0.001, 0));
        // A level equal to the threshold opens the gate, and the hold counts from here, at 10 ms.
        QVERIFY(gate.pass(voicemeter::kGateLevel, 10 * ms));
        // One millisecond before the hold ends, a quiet block still passes. It does not extend the
        // hold, since the next block, exactly at the end, is refused.
        QVERIFY(gate.pass(0.0005, 10 * ms + voicemeter::kGateHoldNs - ms));
        QVERIFY(!gate.pass(0.0005, 10 * ms + voicemeter::kGateHoldNs));
        QVERIFY(!gate.pass(0.0005, 5000 * ms));
        QVERIFY(gate.pass(voicemeter::kSpeakingLevel, 5010 * ms));
    }

    void quality_data() {
        QTest::addColumn<QJsonObject>("report");
        QTest::addColumn<QString>("level");
        // Round-trip times are given in seconds. Below 150 ms without loss is good, and 150 ms
        // itself already falls to fair.
        QTest::newRow("149 ms") << QJsonObject{{"roundTripTime", 0.149}, {"fractionLost", 0.0}} << "good";
        QTest::newRow("150 ms") << QJsonObject{{"roundTripTime", 0.150}, {"fractionLost", 0.0}} << "fair";
        // The worse of the two values decides: 10 ms is excellent, yet 5 % loss makes the result
        // poor.
        QTest::newRow("loss 5 %") << QJsonObject{{"roundTripTime", 0.01}, {"fractionLost", 0.05}} << "poor";
        // A report without its loss figure is rated poor and not unknown, which is reserved for
        // having no report.
        QTest::newRow("rtt without loss") << QJsonObject{{"roundTripTime", 0.01}} << "poor";
        QTest::newRow("no report") << QJsonObject{} << "unknown";
        // The value comes from the peer and is far beyond what an integer holds, so it has to be
        // limited before it is turned into milliseconds.
        QTest::newRow("a peer's absurd rtt") << QJsonObject{{"roundTripTime", 1e300}, {"fractionLost", 0.0}} << "poor";
    }
    void quality() {
        QFETCH(QJsonObject, report);
        QFETCH(QString, level);
        StatsList stats;
        if (!report.isEmpty()) {
            // The rows leave out the kind because it is the same for all; the report is added here
            // as an audio one.
            report.insert("kind", "audio");
            stats.append({"remote-inbound-rtp", report});
        }
        QCOMPARE(voicemeter::qualityOf(stats).level, level);
    }

    void localMeterReportsActivity() {
        VoiceFixture f;
        VoiceTimings t = fastVoiceTimings();
        t.activityMs = 20;
        f.voice->setTimings(t);
        f.connect();
        f.join("m");  // no link: the meter reads a local-only connection
        QTRY_VERIFY_WITH_TIMEOUT(f.engine->lastLink(), kVoiceWaitMs);
        // Alone in the room there is no peer link to read, so the service makes a connection just
        // to measure its own microphone, with that one sender.
        MemoryMediaLink* meter = f.engine->lastLink();
        QCOMPARE(meter->senders().size(), 1);
        // Five readings, of which the two at 0.03 reach the speaking threshold of 0.025.
        for (double l : {0.03, 0.01, 0.03, 0.01, 0.01}) meter->queueStats(levelStats("media-source", l));
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("activity"), 1, kVoiceWaitMs);
        const QJsonObject a = f.raw.ofType("activity").first();
        // A reading counts as one second whatever the timer's real interval, which is 20 ms here:
        // 2 of 5 give 2000 ms spoken and 5000 ms observed.
        QCOMPARE(a.value("speakingMs").toInt(), 2000);
        QCOMPARE(a.value("observedMs").toInt(), 5000);
        // Muted seconds are not measured.
        f.voice->toggleMute();
        const int calls = meter->statsCalls();
        // Four intervals of the 20 ms timer, enough for a reading to happen if muting did not stop
        // it.
        QTest::qWait(80);
        QCOMPARE(meter->statsCalls(), calls);
    }

    void remoteMeterShowsOnlyVisibleChanges() {
        VoiceFixture f;
        VoiceTimings t = fastVoiceTimings();
        t.remoteActivityMs = 20;
        f.voice->setTimings(t);
        f.connect();
        f.join("m", {VoiceFixture::person("a")});
        QTRY_VERIFY_WITH_TIMEOUT(f.link("a"), kVoiceWaitMs);
        // Four times 0.075 is 0.30, the starting point for the two steps that follow.
        f.link("a")->setStats(levelStats("inbound-rtp", 0.075));  // shown 0.30
        QTRY_COMPARE_WITH_TIMEOUT(f.voice->occupants().at(1).level, 0.3, kVoiceWaitMs);
        const int before = f.stateChanges;
        f.link("a")->setStats(levelStats("inbound-rtp", 0.0825));  // 0.33: not enough to show
        // Counted after the new value is set. Waiting for three more reads makes sure the 0.0825
        // was seen and judged, not just not read yet.
        const int calls = f.link("a")->statsCalls();
        QTRY_VERIFY_WITH_TIMEOUT(f.link("a")->statsCalls() > calls + 2, kVoiceWaitMs);
        QCOMPARE(f.voice->occupants().at(1).level, 0.3);
        QCOMPARE(f.stateChanges, before);
        // Measured against the 0.30 last shown, this is a step of 0.05 and is displayed. Against
        // the 0.33 read before it would be just 0.02, so small steps add up and are not lost.
        f.link("a")->setStats(levelStats("inbound-rtp", 0.0875));  // 0.35
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(f.voice->occupants().at(1).level - 0.35) < 1e-9, kVoiceWaitMs);
        QCOMPARE(f.stateChanges, before + 1);
    }

    void qualityPassOutlivesAClosingLink() {
        VoiceFixture f;
        VoiceTimings t = fastVoiceTimings();
        t.qualityMs = 40;
        f.voice->setTimings(t);
        f.connect();
        f.join("m", {VoiceFixture::person("a"), VoiceFixture::person("b")});
        QTRY_VERIFY_WITH_TIMEOUT(f.link("a") && f.link("b"), kVoiceWaitMs);
        // Good values for "b": 50 ms and no loss. They must be reported even though the same pass
        // is stuck on "a".
        f.link("b")->setStats(
            {{"remote-inbound-rtp", QJsonObject{{"kind", "audio"}, {"roundTripTime", 0.05}, {"fractionLost", 0.0}}}});
        QPointer<MemoryMediaLink> a = f.link("a");
        // Keeps the answer of "a" open, so that the link can be closed while the quality pass is
        // still waiting for it.
        a->holdStats();
        QTRY_VERIFY_WITH_TIMEOUT(a->statsCalls() > 0, kVoiceWaitMs);
        f.raw.say({{"type", "peer-left"}, {"peerId", "a"}});
        QTRY_VERIFY_WITH_TIMEOUT(!f.link("a"), kVoiceWaitMs);
        // The late answer arrives for a link that has already left the room. The guarded pointer
        // skips this when the link object is gone.
        if (a) a->releaseStats();
        // The reports of one pass may arrive apart: wait for the other link's.
        auto good = [&f] {
            for (const QJsonObject& q : f.raw.ofType("quality"))
                if (q.value("quality").toObject().value("level") == "good") return true;
            return false;
        };
        // If the pass were lost together with "a", no report for "b" would ever satisfy this
        // check.
        QTRY_VERIFY_WITH_TIMEOUT(good(), kVoiceWaitMs);
    }

    // ---------------------------------------------------------------- the room server

    // Three people through the room server: every pair links, a listener is heard by nobody and
    // hears everybody, and a dropped socket comes back under the same id and relinks.
    void meshThroughTheRoomServer() {
        QTemporaryDir dir;
        PreferencesStore store(dir.path() + "/prefs.ini");
        // The services find their stored client id through this shared instance, so it has to be
        // in place before the first one is created.
        PreferencesStore::setInstance(&store);
        FakeServer server;
        server.listen();
        VoiceRoomServer rooms(server);
        rooms.addHttpRoutes();
        rooms.ensureRoom("c", "1", "房间");
        std::vector<std::unique_ptr<VoiceSignalingService>> people;
        for (const char* nick : {"甲", "乙", "丙"}) {
            auto engine = std::make_unique<MemoryMediaEngine>();
            // Links connect by themselves once negotiated, as there is no test code here that sets
            // their ICE states.
            engine->autoConnect = true;
            auto v = std::make_unique<VoiceSignalingService>(server.baseUrl(), std::move(engine));
            v->setTimings(fastVoiceTimings());
            store.remove("voice_client_id");  // each its own client id
            awaitTask(v->init());
            // The third person gets no microphone and is the listener of this test.
            if (QString::fromUtf8(nick) != QStringLiteral("丙")) QVERIFY(awaitTask(v->initMicrophone()));
            awaitTask(v->joinRoom(QString::fromUtf8(nick), "c:1"));
            // The peer id is assigned by the server when the join is answered. The helper below
            // dereferences it, so it must exist for each person first.
            QTRY_VERIFY_WITH_TIMEOUT(v->peerId(), kVoiceWaitMs);
            people.push_back(std::move(v));
        }
        auto linked = [&](int a, int b) { return people[a]->isPeerConnected(*people[b]->peerId()); };
        // The listener sends nothing and is linked both ways all the same.
        QTRY_VERIFY_WITH_TIMEOUT(
            linked(0, 1) && linked(1, 0) && linked(2, 0) && linked(2, 1) && linked(0, 2) && linked(1, 2), kVoiceWaitMs);
        for (auto& v : people) QTRY_COMPARE_WITH_TIMEOUT(v->occupants().size(), 3, kVoiceWaitMs);

        const QString id = *people[0]->peerId();
        // Used for comparison alone and not dereferenced, since the link it points to is about to
        // be replaced.
        MediaLink* before = people[1]->linkOf(id);
        rooms.dropSocket(id);
        // The others keep no link to the lost socket: a different one has to appear before the
        // pair counts as linked again.
        QTRY_VERIFY_WITH_TIMEOUT(people[1]->linkOf(id) && people[1]->linkOf(id) != before, kVoiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(linked(0, 1) && linked(1, 0), kVoiceWaitMs);
        QCOMPARE(*people[0]->peerId(), id);
        // The services go first, while the server and the preferences still exist. The shared
        // pointer is then reset, because the store ends with this function.
        people.clear();
        PreferencesStore::setInstance(nullptr);
    }

    // ---------------------------------------------------------------- lifetime

    void lifetimeReadsTheStatus() {
        VoiceFixture f;
        int reads = 0;
        QString seenKey;
        // The first reading reports five minutes left, later ones say that the room does not
        // exist. The handler also records the key as the server decoded it.
        f.server.route("GET", "/api/voice-room/status", [&](const FakeRequest& r) {
            seenKey = r.q("roomKey");
            return ++reads == 1 ? FakeReply::ok(QJsonObject{{"exists", true}, {"ttlRemainingMs", 300000}})
                                : FakeReply::ok(QJsonObject{{"exists", false}});
        });
        VoiceTimings t = fastVoiceTimings();
        t.ttlMs = 40;
        f.voice->setTimings(t);
        awaitTask(f.voice->init());
        // The characters &, + and the space have a meaning in a query. Unless the key is encoded,
        // it would be cut at the & or its + read as a space.
        awaitTask(f.voice->joinRoom("me", "12:a&b+c d"));
        QTRY_COMPARE_WITH_TIMEOUT(f.raw.count("join"), 1, kVoiceWaitMs);
        f.raw.say({{"type", "joined"}, {"peerId", "m"}, {"occupants", QJsonArray()}});
        QTRY_COMPARE_WITH_TIMEOUT(f.voice->ttlRemainingMs(), 300000, kVoiceWaitMs);
        QCOMPARE(f.voice->ttlFetchedAt(), f.nowMs);
        QCOMPARE(seenKey, QStringLiteral("12:a&b+c d"));
        // The fixture's clock moves on between the readings, so a fetch time that was wrongly
        // renewed would differ by these 5 seconds.
        f.nowMs += 5000;
        const int ttlCalls = f.calls.count("ttl");
        QTRY_VERIFY_WITH_TIMEOUT(f.calls.count("ttl") > ttlCalls + 1, kVoiceWaitMs);  // "exists" false still notifies
        // A reading without a lifetime keeps the last known one together with the time it was
        // fetched. The two must stay a pair, as the time left is counted from that moment.
        QCOMPARE(f.voice->ttlRemainingMs(), 300000);
        QCOMPARE(f.voice->ttlFetchedAt(), f.nowMs - 5000);
    }

    // The lifetime is read by the readers' whole-number rule: numeric text is its number, one
    // beyond qint64 is held at its end (never a converted number, which is undefined behaviour),
    // and only what is no number leaves it unknown.
    void lifetimeOfExtremeReplies_data() {
        QTest::addColumn<QJsonValue>("ttl");
        QTest::addColumn<bool>("known");
        QTest::addColumn<qint64>("ms");
        // The greatest qint64 is about 9.22e18, so 1e19 is held at that end and -1e19 at the
        // other.
        QTest::newRow("1e19") << QJsonValue(1e19) << true << std::numeric_limits<qint64>::max();
        QTest::newRow("-1e19") << QJsonValue(-1e19) << true << std::numeric_limits<qint64>::min();
        // Large but still within the range, so it must come through exactly and not be limited too
        // early.
        QTest::newRow("9.1e18") << QJsonValue(9.1e18) << true << qint64(9100000000000000000LL);
        // The fraction is cut off, not rounded: 1500.7 gives 1500.
        QTest::newRow("a fraction") << QJsonValue(1500.7) << true << qint64(1500);
        QTest::newRow("numeric text") << QJsonValue("300000") << true << qint64(300000);
        QTest::newRow("no number") << QJsonValue("soon") << false << qint64(0);
    }
    void lifetimeOfExtremeReplies() {
        QFETCH(QJsonValue, ttl);
        QFETCH(bool, known);
        QFETCH(qint64, ms);
        VoiceFixture f;
        // Set before joining, because entering the room starts the first reading.
        f.server.reply("GET", "/api/voice-room/status",
                       FakeReply::ok(QJsonObject{{"exists", true}, {"ttlRemainingMs", ttl}}));
        f.connect();
        f.join("m");
        QTRY_VERIFY_WITH_TIMEOUT(f.calls.contains("ttl"), kVoiceWaitMs);
        // The notification comes even for an unreadable lifetime. What tells the cases apart is
        // whether a value is present, and it is read only then.
        QCOMPARE(f.voice->ttlRemainingMs().has_value(), known);
        if (known) QCOMPARE(*f.voice->ttlRemainingMs(), ms);
    }
};

// Supplies main with the application object that sockets and timers need. The .moc include after
// it is required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestVoiceService)
#include "tst_service.moc"
