#pragma once

// A voice service over the in-memory media engine against the fake server. `raw` is a scripted
// signalling peer: the test reads what the client sent and writes what the server says.

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <memory>

#include "fake_server.h"
#include "platform/preferences_store.h"
#include "base/app_logger.h"
#include "services/voice/memory_media_engine.h"
#include "services/voice/voice_signaling_service.h"
#include "test_util.h"

// How long a test waits for something that must happen: only a failing test waits this long, and
// a machine that is busy with other builds can take many seconds for one round trip.
inline constexpr int kVoiceWaitMs = 30000;

inline VoiceTimings fastVoiceTimings() {
    VoiceTimings t;
    t.reconnectMs = 60;
    t.qualityMs = 100000;
    t.ttlMs = 100000;
    t.syncMs = 100000;
    t.activityMs = 100000;
    t.remoteActivityMs = 100000;
    t.negotiationMs = 100000;
    t.disconnectMs = 100000;
    t.noAudioMs = 100000;
    t.reofferMs = 30;
    return t;
}

struct RawSignal : QObject {
    QList<QPointer<QWebSocket>> sockets;
    QList<QJsonObject> sent;  // what the client sent, oldest first

    void attach(FakeServer& server, const QString& path = QStringLiteral("/voice-ws")) {
        server.webSocket(path, [this](QWebSocket* s) {
            s->setParent(this);
            sockets.append(s);
            connect(s, &QWebSocket::textMessageReceived, this,
                    [this](const QString& t) { sent.append(QJsonDocument::fromJson(t.toUtf8()).object()); });
        });
    }
    QWebSocket* socket() const { return sockets.isEmpty() ? nullptr : sockets.last().data(); }
    void say(const QJsonObject& msg) {
        QVERIFY(socket());
        socket()->sendTextMessage(QString::fromUtf8(QJsonDocument(msg).toJson(QJsonDocument::Compact)));
    }
    QList<QJsonObject> ofType(const QString& type) const {
        QList<QJsonObject> out;
        for (const QJsonObject& m : sent)
            if (m.value("type").toString() == type) out.append(m);
        return out;
    }
    int count(const QString& type) const { return static_cast<int>(ofType(type).size()); }
};

struct VoiceFixture {
    QTemporaryDir dir;
    PreferencesStore store{dir.path() + QStringLiteral("/prefs.ini")};
    FakeServer server;
    RawSignal raw;
    MemoryMediaEngine* engine = nullptr;
    std::unique_ptr<VoiceSignalingService> voice;
    qint64 nowMs = 1'700'000'000'000;
    int stateChanges = 0;
    QStringList calls;

    VoiceFixture() {
        PreferencesStore::setInstance(&store);
        server.listen();
        server.reply("GET", "/api/voice-room/config", FakeReply::ok(QJsonObject{}));
        server.reply("GET", "/api/voice-room/status", FakeReply::ok(QJsonObject{{"exists", false}}));
        raw.attach(server);
        make();
    }
    ~VoiceFixture() {
        voice.reset();
        PreferencesStore::setInstance(nullptr);
    }

    void make() {
        auto e = std::make_unique<MemoryMediaEngine>();
        engine = e.get();
        voice = std::make_unique<VoiceSignalingService>(server.baseUrl(), std::move(e));
        voice->setTimings(fastVoiceTimings());
        voice->setClock([this] { return nowMs; });
        voice->onStateChanged = [this] { ++stateChanges; };
        voice->onJoined = [this] { calls << "joined"; };
        voice->onReconnected = [this] { calls << "reconnected"; };
        voice->onDisconnected = [this] { calls << "disconnected"; };
        voice->onError = [this](const QString& m) { calls << "error:" + m; };
        voice->onPeerJoined = [this] { calls << "peerJoined"; };
        voice->onPeerLeft = [this] { calls << "peerLeft"; };
        voice->onRoomDestroyed = [this] { calls << "destroyed"; };
        voice->onMuteChanged = [this] { calls << "muteChanged"; };
        voice->onTtlChanged = [this] { calls << "ttl"; };
    }

    // Joins the room "c:1" as "me" and waits for the client's "join".
    void connect(bool microphone = true) {
        awaitTask(voice->init());
        if (microphone) QVERIFY(awaitTask(voice->initMicrophone()));
        awaitTask(voice->joinRoom(QStringLiteral("me"), QStringLiteral("c:1")));
        QTRY_COMPARE(raw.count("join"), 1);
    }
    // ... and answers with "joined" as `id`, with these occupants.
    void join(const QString& id, const QJsonArray& occupants = {}, bool reconnect = false) {
        if (!raw.socket()) connect();
        raw.say(QJsonObject{{"type", "joined"}, {"peerId", id}, {"reconnect", reconnect}, {"occupants", occupants}});
        QTRY_VERIFY(voice->peerId() == id);
    }
    static QJsonObject person(const QString& id, const QString& nick = {}, bool muted = false) {
        return QJsonObject{{"peerId", id}, {"nickname", nick.isEmpty() ? id : nick}, {"muted", muted}};
    }
    MemoryMediaLink* link(const QString& id) const { return static_cast<MemoryMediaLink*>(voice->linkOf(id)); }
    bool logged(const QString& text) const {
        for (const LogEntry& e : AppLogger::instance().entries())
            if (e.message.contains(text)) return true;
        return false;
    }
};
