/*
 * Runs the life of a voice room from the configuration request to cleanup. joinRoom fetches the
 * configuration and opens the socket, the socket joins, and handleMessage passes each server
 * message to a handler that updates participants_ or the peer links. A lost socket is reopened by
 * a timer as long as roomKey_ is set; clearing that key is what ends a session, also for requests
 * still under way. Callbacks may delete the service, so methods that go on after one hold a
 * QPointer to it and test it first.
 */
#include "services/voice/voice_signaling_service.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>

#include "api/api_client.h"
#include "base/app_logger.h"
#include "base/zone.h"
#include "json/reply_text.h"
#include "platform/preferences_store.h"
#include "services/voice/voice_http.h"
#include "services/voice/voice_meters.h"
#include "services/voice/voice_peer_policy.h"

namespace {

const QString kVoiceTag = QStringLiteral("VoiceSignaling");

void vinfo(const QString& m) {
    AppLogger::info(kVoiceTag, m);
}
void vwarn(const QString& m) {
    AppLogger::warning(kVoiceTag, m);
}
void verror(const QString& m) {
    AppLogger::error(kVoiceTag, m);
}

// Only the first match is replaced, and text without a match comes back unchanged.
QString replaceFirst(QString text, const QString& from, const QString& to) {
    const qsizetype i = text.indexOf(from);
    if (i >= 0) text.replace(i, from.size(), to);
    return text;
}

bool isConnectedState(const QString& s) {
    return s == QLatin1String("connected") || s == QLatin1String("completed");
}

QString socketBaseOf(const QString& baseUrl) {
    QString url = replaceFirst(baseUrl, QStringLiteral("http://"), QStringLiteral("ws://"));
    return replaceFirst(url, QStringLiteral("https://"), QStringLiteral("wss://"));
}

// The configured path when it stays on the server of `baseUrl`. It is appended as text, so a path
// that does not start with "/" would run on into the authority ("@other.host/x" makes the base a
// user name, ".other.host/x" a host under another domain) and the join would go there.
QString checkedSocketPath(const QString& baseUrl, const QString& path) {
    const QString fallback = QLatin1String(VoiceSignalingService::kDefaultSocketPath);
    if (path.isEmpty()) return fallback;
    const QUrl base(socketBaseOf(baseUrl));
    const QUrl joined(socketBaseOf(baseUrl) + path);
    // The leading slash ends the authority, and the comparisons confirm that host, port and user
    // info stayed the same. A path such as ":81/x" fails at the first test, though it would have
    // changed only the port. Two addresses without a port both give -1 and match.
    if (path.startsWith(u'/') && joined.isValid() && joined.host() == base.host() && joined.port() == base.port() &&
        joined.userInfo() == base.userInfo())
        return path;
    vwarn(QStringLiteral("语音配置的 wsPath 不在本服务器上，改用 ") + fallback + QStringLiteral(": ") + path.left(80));
    return fallback;
}

// The reason a refused reply gives, for the page.
QString refusalOf(const QJsonObject& reply) {
    // "message" goes before "error", and an empty text counts as none: an empty message with the
    // error "full" gives "full".
    for (const char* key : {"message", "error"}) {
        const QJsonValue v = reply.value(QLatin1String(key));
        if (v.isString() && !v.toString().isEmpty()) return v.toString();
    }
    return QStringLiteral("服务器没有给出语音配置");
}

}  // namespace

// ---------------------------------------------------------------- remote audio

void VoiceSignalingService::RemoteAudio::setStream(std::shared_ptr<MediaStream> s) {
    // A new stream brings tracks that know nothing of the current mute and volume, so both are
    // applied at once.
    stream = std::move(s);
    apply();
}

void VoiceSignalingService::RemoteAudio::setVolume(double v) {
    volume = std::clamp(v, 0.0, 1.0);
    apply();
}

void VoiceSignalingService::RemoteAudio::setMuted(bool m) {
    muted = m;
    apply();
}

// Without a stream the values are just kept until setStream. Switching the track and setting its
// volume are tried separately, so a track that refuses one still gets the other. `volume` itself
// stays untouched while muted, so unmuting brings back the old loudness.
void VoiceSignalingService::RemoteAudio::apply() {
    if (!stream) return;
    for (const auto& t : stream->audioTracks()) {
        try {
            t->setEnabled(!muted);
        } catch (...) {
        }
        try {
            t->setVolume(muted ? 0.0 : volume);
        } catch (...) {
        }
    }
}

void VoiceSignalingService::RemoteAudio::dispose() {
    try {
        if (stream) stream->dispose();
    } catch (...) {
    }
    // Dropped even when dispose threw, so later calls of apply find nothing to work on.
    stream.reset();
}

VoiceSignalingService::PeerEntry::~PeerEntry() {
    // Events of a link may be on their way out of it right now: let it go only once they are done.
    for (QTimer* t : {disconnectTimer, negotiationTimer, noAudioTimer})
        if (t) {
            // The timers are children of the service, so without this each rebuilt link would
            // leave its timers behind until the service ends. The QPointers are null when a timer
            // has gone already.
            t->stop();
            t->deleteLater();
        }
    if (pc) {
        pc->disconnect();
        // disconnect() silences the link first; release() then hands it from the unique_ptr to the
        // event loop, which deletes it after the current event.
        pc.release()->deleteLater();
    }
}

// ---------------------------------------------------------------- object

VoiceSignalingService::VoiceSignalingService(QString baseUrl, std::unique_ptr<MediaEngine> engine, QObject* parent)
    : QObject(parent),
      baseUrl_(std::move(baseUrl)),
      clock_([] { return QDateTime::currentMSecsSinceEpoch(); }),
      engine_(std::move(engine)) {
    // The engine may be null here; ensureEngine then makes one when media is first needed.
    if (engine_) watchEngine();
}

VoiceSignalingService::~VoiceSignalingService() {
    cleanup();
    // Emptied here again because cleanup ends early when it catches an exception. The entries must
    // go while the members are still alive, as their destructors deal with timers owned by this
    // object.
    peers_.clear();
    meterPc_.reset();
}

// Throws when no engine can be made, so callers use it inside their own try. The signals are
// connected only when an engine is first set, otherwise each event would be handled several times.
MediaEngine& VoiceSignalingService::ensureEngine() {
    if (!engine_) {
        engine_ = createMediaEngine();
        if (engine_) watchEngine();
    }
    if (!engine_) throw MediaError(QStringLiteral("no media engine"));
    return *engine_;
}

void VoiceSignalingService::watchEngine() {
    connect(engine_.get(), &MediaEngine::captureFailed, this,
            [this](const QString& reason) { onCaptureFailed(reason); });
    connect(engine_.get(), &MediaEngine::captureRecovered, this, [this] { onCaptureRecovered(); });
    connect(engine_.get(), &MediaEngine::captureDegraded, this, [this](bool degraded) {
        // The engine may repeat the same state; only a change is logged and passed on.
        if (micDegraded_ == degraded) return;
        micDegraded_ = degraded;
        if (degraded)
            vwarn(QStringLiteral("麦克风采集跟不上，声音断续（电脑繁忙）"));
        else
            vinfo(QStringLiteral("麦克风采集恢复正常"));
        QPointer<VoiceSignalingService> self(this);
        call(onMicrophoneDegraded, "onMicrophoneDegraded");
        if (self) call(onStateChanged, "onStateChanged");
    });
}

// A capture that dies or stalls while the room runs would leave every link announcing audio that
// never comes, and each peer's watchdog would rebuild its link to us for ever. So the user goes on
// listening only, and each link is rebuilt once: the new descriptions say that we do not send.
void VoiceSignalingService::onCaptureFailed(const QString& reason) {
    // After the first failure localStream_ is empty, so a repeated signal does not rebuild the
    // links again.
    if (!localStream_) return;
    verror(QStringLiteral("麦克风采集失败，改为仅听模式: ") + reason);
    // Not stopped: a capture that only stalled (its source suspended) may deliver again.
    dropLostStream();
    // The stream is parked, not dropped, for onCaptureRecovered. localStream_ must be empty before
    // the links are rebuilt, since offers and answers take their track from it.
    lostStream_ = std::exchange(localStream_, nullptr);
    listenOnly_ = true;
    // The meter link carries the tracks of the lost stream. pollVoiceActivity makes a new one when
    // there is a stream again.
    closeMeterLink();
    // Nothing is measured from now on, so the last reading would stay on the own tile.
    if (peerId_) {
        if (VoiceParticipant* me = participants_.find(*peerId_)) {
            me->speaking = false;
            me->level = 0;
        }
    }
    lastTotalAudioEnergy_.reset();
    lastTotalSamplesDuration_.reset();
    QPointer<VoiceSignalingService> self(this);
    rebuildAllLinks(QStringLiteral("麦克风失败，改为仅听"));
    if (!self) return;
    call(onMicrophoneLost, "onMicrophoneLost");
    if (self) call(onStateChanged, "onStateChanged");
}

void VoiceSignalingService::onCaptureRecovered() {
    // Without a parked stream there is nothing to bring back, and a microphone opened since then
    // takes precedence.
    if (localStream_ || !lostStream_) return;
    vinfo(QStringLiteral("麦克风恢复采集，重新发送"));
    localStream_ = std::exchange(lostStream_, nullptr);
    listenOnly_ = false;
    for (const auto& t : localStream_->audioTracks()) {
        try {
            // toggleMute reaches only localStream_, so a change made while the stream was parked
            // is caught up here. Otherwise someone who muted meanwhile would be heard again.
            t->setEnabled(!muted_);
        } catch (...) {
        }
    }
    QPointer<VoiceSignalingService> self(this);
    rebuildAllLinks(QStringLiteral("麦克风恢复，重新发送"));
    if (!self) return;
    call(onMicrophoneRestored, "onMicrophoneRestored");
    if (self) call(onStateChanged, "onStateChanged");
}

void VoiceSignalingService::rebuildAllLinks(const QString& reason) {
    QPointer<VoiceSignalingService> self(this);
    // Works on a copy of the ids, because each rebuild removes its entry from the map.
    for (const QString& id : peers_.keys()) {
        requestPeerRebuild(id, reason);
        if (!self) return;
    }
}

void VoiceSignalingService::dropLostStream() {
    // The member is emptied before dispose runs, so anything that reacts to it no longer finds the
    // stream.
    if (const std::shared_ptr<MediaStream> lost = std::exchange(lostStream_, nullptr)) {
        try {
            lost->dispose();
        } catch (...) {
        }
    }
}

// Gives "ac" and 32 hex digits, 34 characters in all. Each half is padded to 16 digits, so a half
// of 0x1f becomes 000000000000001f and the length never varies.
QString VoiceSignalingService::newClientId() {
    QRandomGenerator* r = QRandomGenerator::system();
    const quint64 a = r->generate64();
    const quint64 b = r->generate64();
    return QStringLiteral("ac") + QStringLiteral("%1").arg(a, 16, 16, QChar(u'0')) +
           QStringLiteral("%1").arg(b, 16, 16, QChar(u'0'));
}

// For the log: "ac0123456789" is shown as "ac0123…". An id of six characters or fewer is hidden
// altogether, as its start would be the whole of it.
QString VoiceSignalingService::maskedClientId(const QString& id) {
    if (id.size() <= 6) return QStringLiteral("…");
    return id.left(6) + QStringLiteral("…");
}

QString VoiceSignalingService::socketUrl(const QString& baseUrl, const QString& path) {
    return socketBaseOf(baseUrl) + checkedSocketPath(baseUrl, path);
}

void VoiceSignalingService::loadClientId() {
    PreferencesStore& store = PreferencesStore::instance();
    QString id = store.value(QLatin1String(kClientIdKey)).toString();
    // Made once and then read back from the store, so the server sees the same client id after a
    // restart.
    if (id.isEmpty()) {
        id = newClientId();
        store.setValue(QLatin1String(kClientIdKey), id);
    }
    clientId_ = id;
}

QCoro::Task<> VoiceSignalingService::init() {
    loadClientId();
    vinfo(QStringLiteral("init 完成, clientId=") + maskedClientId(clientId_));
    co_return;
}

QCoro::Task<bool> VoiceSignalingService::initMicrophone() {
    QPointer<VoiceSignalingService> self(this);
    vinfo(QStringLiteral("正在请求麦克风…"));
    // Dropped before the request, so a late recovery of the old capture cannot compete with the
    // new stream.
    dropLostStream();
    std::shared_ptr<MediaStream> stream;
    try {
        MediaEngine& engine = ensureEngine();
        stream = co_await engine.getUserMedia(AudioConstraints{true, true, true});
    } catch (const std::exception& e) {
        if (!self) co_return false;
        verror(QStringLiteral("getUserMedia 失败: ") + errorText(e));
        localStream_.reset();
        // A missing microphone does not prevent joining: the user goes on as a listener, and false
        // tells the caller so.
        listenOnly_ = true;
        co_return false;
    }
    if (!self) co_return false;
    if (!stream) {
        verror(QStringLiteral("getUserMedia 失败: no stream"));
        localStream_.reset();
        listenOnly_ = true;
        co_return false;
    }
    localStream_ = stream;
    listenOnly_ = false;
    for (const auto& t : localStream_->audioTracks()) {
        try {
            // A new track does not know the mute state; without this, someone who muted before
            // joining would be heard.
            t->setEnabled(!muted_);
        } catch (...) {
        }
    }
    vinfo(QStringLiteral("麦克风已获取, tracks=") + QString::number(localStream_->tracks().size()));
    co_return true;
}

QCoro::Task<> VoiceSignalingService::joinRoom(QString nickname, QString roomKey) {
    QPointer<VoiceSignalingService> self(this);
    nickname_ = nickname;
    // Set before the request goes out, because the check after it takes an empty key as the sign
    // that the user has left in the meantime.
    roomKey_ = roomKey;
    vinfo(QStringLiteral("joinRoom roomKey=") + roomKey + QStringLiteral(" nickname=") + nickname);
    const std::optional<QJsonObject> config = co_await fetchConfig();
    // Without a configuration no socket is opened and no retry is planned; configError_ holds the
    // reason.
    if (!self || !config) co_return;
    if (!roomKey_) co_return;  // cleaned up while the configuration was on its way
    const QJsonValue path = config->value(QStringLiteral("wsPath"));
    connectWS(checkedSocketPath(baseUrl_, path.isString() ? path.toString() : QString()));
}

QCoro::Task<std::optional<QJsonObject>> VoiceSignalingService::fetchConfig() {
    QPointer<VoiceSignalingService> self(this);
    QJsonObject reply;
    try {
        reply = co_await voicehttp::getJson(baseUrl_ + QStringLiteral("/api/voice-room/config"));
    } catch (const std::exception& e) {
        if (!self) co_return std::nullopt;
        verror(QStringLiteral("获取配置失败: ") + errorText(e));
        configError_ = errorText(e);
        co_return std::nullopt;
    }
    if (!self) co_return std::nullopt;
    if (reply.value(QStringLiteral("success")) != QJsonValue(true)) {
        configError_ = refusalOf(reply);
        verror(QStringLiteral("获取配置失败: ") + *configError_);
        co_return std::nullopt;
    }
    configError_.reset();
    const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    const QJsonValue servers = data.value(QStringLiteral("iceServers"));
    // An empty or missing list keeps the servers from an earlier reply. If there were none,
    // linkIceServers falls back to its default.
    if (servers.isArray() && !servers.toArray().isEmpty()) iceServers_ = servers.toArray();
    // Only the count: the entries may carry relay credentials.
    vinfo(QStringLiteral("配置获取成功, ICE服务器=") + QString::number(iceServers_.size()) + QStringLiteral("个"));
    co_return data;
}

// ---------------------------------------------------------------- socket

void VoiceSignalingService::connectWS(const QString& path) {
    // Each attempt has its own number, captured by its handlers. After a second call the number is
    // 2, and a handler of the first socket, holding 1, returns without effect.
    const int gen = ++connectGen_;
    const QString url = socketUrl(baseUrl_, path);
    // A server may put a token in the socket's query or in user info: the log names the place only.
    vinfo(QStringLiteral("连接WebSocket ") +
          QUrl(url).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment));
    if (socket_) {
        // Silenced before abort, or closing the old socket would be reported as a loss and start a
        // reconnect of its own.
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    auto* ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    ApiClient::limitIncoming(ws);
    socket_ = ws;
    connect(ws, &QWebSocket::connected, this, [this, gen] {
        // The room may have been left while the socket was opening. The test also guards the use
        // of *roomKey_ below.
        if (gen != connectGen_ || !roomKey_) return;
        vinfo(QStringLiteral("WebSocket 已连接"));
        stopTimer(reconnectTimer_);
        send(QJsonObject{{QStringLiteral("type"), QStringLiteral("join")},
                         {QStringLiteral("roomKey"), *roomKey_},
                         {QStringLiteral("nickname"), nickname_},
                         {QStringLiteral("clientId"), clientId_}});
    });
    connect(ws, &QWebSocket::textMessageReceived, this, [this, gen](const QString& text) {
        if (gen != connectGen_) return;
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject()) {
            verror(QStringLiteral("消息处理异常: ") +
                   (err.error != QJsonParseError::NoError ? err.errorString() : QStringLiteral("not an object")));
            return;
        }
        handleMessage(doc.object());
    });
    // One loss can raise both this signal and `disconnected`. The second pass through
    // onSocketClosed restarts the reconnect countdown and does not add another.
    connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this, gen, ws](QAbstractSocket::SocketError) { onSocketClosed(gen, ws->errorString()); });
    connect(ws, &QWebSocket::disconnected, this, [this, gen] { onSocketClosed(gen, std::nullopt); });
    wsPath_ = path;
    // Opened last, when the handlers are in place and wsPath_ is stored for the reconnect.
    ws->open(QUrl(url));
}

void VoiceSignalingService::onSocketClosed(int gen, const std::optional<QString>& error) {
    if (gen != connectGen_) return;
    // These three jobs send over the socket and start again with the next "joined". The peer links
    // stay open, as their media does not pass through the socket, so people can go on talking
    // while the signalling is away.
    stopTimer(activityTimer_);
    stopTimer(qualityTimer_);
    stopTimer(syncTimer_);
    if (error)
        verror(QStringLiteral("WebSocket error: ") + *error);
    else
        vwarn(QStringLiteral("WebSocket closed"));
    stopTimer(reconnectTimer_);
    // Without a room key the session is over and nothing is reopened. The path is copied into the
    // handler, so the retry uses the one that was in use here.
    if (roomKey_) {
        const QString path = wsPath_;
        startTimer(reconnectTimer_, timings_.reconnectMs, true, [this, path] { connectWS(path); });
    }
    call(onDisconnected, "onDisconnected");
}

// Messages are sent now or dropped, never queued. After a reconnect the state is rebuilt from
// "joined" and "sync", not from old messages.
void VoiceSignalingService::send(const QJsonObject& message) {
    if (!socket_) return;
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        vwarn(QStringLiteral("_send 失败: ") + QStringLiteral("socket not open"));
        return;
    }
    const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    // The comparison is in UTF-8 bytes because the socket counts bytes: a Chinese character is one
    // unit in a QString but three bytes on the wire.
    if (socket_->sendTextMessage(text) < text.toUtf8().size())
        vwarn(QStringLiteral("_send 失败: ") + socket_->errorString());
}

bool VoiceSignalingService::reconnectPending() const {
    return reconnectTimer_ && reconnectTimer_->isActive();
}

// Keeps an exception from the page's code out of the service. The callback may still delete the
// service, so a caller that goes on afterwards has to check.
void VoiceSignalingService::call(const std::function<void()>& cb, const char* name) {
    if (!cb) return;
    try {
        cb();
    } catch (const std::exception& e) {
        vwarn(QLatin1String(name) + QStringLiteral(" 回调异常: ") + errorText(e));
    } catch (...) {
        vwarn(QLatin1String(name) + QStringLiteral(" 回调异常"));
    }
}

// The old timer in the slot is stopped first, so a slot never has two running, and restarting a
// job also restarts its interval.
QTimer* VoiceSignalingService::startTimer(QTimer*& slot, int ms, bool singleShot, std::function<void()> fire) {
    stopTimer(slot);
    auto* t = new QTimer(this);
    t->setSingleShot(singleShot);
    connect(t, &QTimer::timeout, this, std::move(fire));
    t->start(ms);
    slot = t;
    return t;
}

void VoiceSignalingService::stopTimer(QTimer*& slot) {
    if (!slot) return;
    slot->stop();
    // Deleted later, not at once, because a job may stop its own timer while that timer's signal
    // is still being handled.
    slot->deleteLater();
    slot = nullptr;
}

QList<QString> VoiceSignalingService::timersRunning() const {
    QList<QString> out;
    const std::pair<const char*, QTimer*> all[] = {
        {"reconnect", reconnectTimer_}, {"quality", qualityTimer_},   {"ttl", ttlTimer_},
        {"sync", syncTimer_},           {"activity", activityTimer_}, {"remoteActivity", remoteActivityTimer_}};
    // A one-shot timer that has fired keeps its slot but is no longer active, so it is left out.
    for (const auto& [name, t] : all)
        if (t && t->isActive()) out.append(QLatin1String(name));
    return out;
}

// ---------------------------------------------------------------- messages

void VoiceSignalingService::handleMessage(const QJsonObject& msg) {
    const QString type = msg.value(QStringLiteral("type")).toString();
    try {
        if (type == QLatin1String("joined")) {
            onJoinedMessage(msg);
        } else if (type == QLatin1String("peer-joined")) {
            onPeerJoinedMessage(msg);
        } else if (type == QLatin1String("peer-left")) {
            onPeerLeftMessage(msg);
        } else if (type == QLatin1String("peer-reconnected")) {
            onPeerReconnected(msg);
        } else if (type == QLatin1String("peer-sync")) {
            onPeerSync(msg);
        } else if (type == QLatin1String("offer")) {
            // The coroutine handlers catch their own errors, since what they throw after their
            // first wait could no longer reach the catch below.
            zone::launch(handleOffer(msg));
        } else if (type == QLatin1String("answer")) {
            zone::launch(handleAnswer(msg));
        } else if (type == QLatin1String("ice")) {
            zone::launch(handleIce(msg));
        } else if (type == QLatin1String("rebuild-request")) {
            onPeerRebuildRequest(msg);
        } else if (type == QLatin1String("peer-muted") || type == QLatin1String("peer-renamed") ||
                   type == QLatin1String("peer-quality")) {
            updateParticipant(msg, type);
        } else if (type == QLatin1String("occupants")) {
            onOccupantsMessage(msg);
        } else if (type == QLatin1String("room-destroyed")) {
            vwarn(QStringLiteral("房间已销毁"));
            // The room is taken down before the callback, which therefore sees an empty state.
            // With the key cleared, the socket is not reopened.
            cleanup();
            call(onRoomDestroyed, "onRoomDestroyed");
        } else if (type == QLatin1String("error")) {
            const QJsonValue m = msg.value(QStringLiteral("message"));
            const QString text = m.isString() ? m.toString() : QStringLiteral("未知错误");
            if (onError) onError(text);
        }
    } catch (const std::exception& e) {
        verror(QStringLiteral("_handleMessage 异常 type=") + type + QStringLiteral(": ") + errorText(e));
    } catch (...) {
        verror(QStringLiteral("_handleMessage 异常 type=") + type);
    }
}

void VoiceSignalingService::onJoinedMessage(const QJsonObject& msg) {
    QPointer<VoiceSignalingService> self(this);
    try {
        peerId_ = msg.value(QStringLiteral("peerId")).toString();
        const bool reconnect = msg.value(QStringLiteral("reconnect")) == QJsonValue(true);
        // The list is built anew from the message, with ourselves from local state, so nobody who
        // left during a disconnection stays in it.
        participants_.clear();
        participants_.insert(*peerId_, VoiceParticipant(*peerId_, nickname_, muted_));
        for (const QJsonValue& o : msg.value(QStringLiteral("occupants")).toArray()) {
            if (o.isNull()) continue;
            VoiceParticipant p = VoiceParticipant::fromJson(o);
            {
                // The id is copied first: with p moved in the same call, p.peerId might be read
                // after the move.
                const QString pid = p.peerId;
                participants_.insert(pid, std::move(p));
            }
        }
        // Early candidates of someone the room does not list have nowhere to go.
        for (auto it = earlyIce_.begin(); it != earlyIce_.end();)
            it = isOtherParticipant(it.key()) ? std::next(it) : earlyIce_.erase(it);
        vinfo(QStringLiteral("已加入房间 peerId=") + *peerId_ + QStringLiteral(" occupants=") +
              QString::number(participants_.size()) + QStringLiteral(" reconnect=") +
              (reconnect ? QStringLiteral("true") : QStringLiteral("false")));
        startTimer(qualityTimer_, timings_.qualityMs, false, [this] { zone::launch(pollQuality()); });
        startTimer(syncTimer_, timings_.syncMs, false, [this] {
            send(QJsonObject{{QStringLiteral("type"), QStringLiteral("sync")}});
        });
        // Asks at once, because the repeating timer above waits a full interval before its first
        // request.
        send(QJsonObject{{QStringLiteral("type"), QStringLiteral("sync")}});
        stopTimer(ttlTimer_);
        startTTLPoll();
        startVoiceActivityTracking();
        startRemoteVoiceActivityTracking();
        QList<VoiceParticipant> others;
        for (const auto& [id, p] : participants_.items())
            if (id != *peerId_) others.append(p);
        if (reconnect) {
            // After a reconnect every link is made anew. Without this, reconcilePeers would find
            // the old entries and offer to nobody.
            closeAllPeers();
            zone::launch(reconcilePeers(others));
            if (!self) return;
            // Called directly and not through call(): an exception from it ends in the catch
            // below, and onStateChanged is then not reported. The same goes for onJoined.
            if (onReconnected) onReconnected();
        } else {
            zone::launch(reconcilePeers(others));
            if (!self) return;
            if (onJoined) onJoined();
        }
    } catch (const std::exception& e) {
        if (self) verror(QStringLiteral("_onJoined 失败: ") + errorText(e));
        return;
    }
    if (self) call(onStateChanged, "onStateChanged");
}

void VoiceSignalingService::onPeerJoinedMessage(const QJsonObject& msg) {
    QPointer<VoiceSignalingService> self(this);
    try {
        VoiceParticipant p = VoiceParticipant::fromJson(msg.value(QStringLiteral("peer")));
        const QString id = p.peerId;
        const QString nick = p.nickname;
        // Entered before any offer, since the answer and the candidates pass isOtherParticipant
        // only for someone in the list. When it is not our turn, the newcomer's offer needs the
        // entry just as much.
        participants_.insert(id, std::move(p));
        if (shouldInitiate(id)) zone::launch(offerTo(id));
        if (!self) return;
        vinfo(QStringLiteral("新 peer 加入: ") + nick + QStringLiteral(" (") + id + QStringLiteral(")"));
    } catch (const std::exception& e) {
        verror(QStringLiteral("_onPeerJoined 失败: ") + errorText(e));
        return;
    }
    call(onPeerJoined, "onPeerJoined");
    if (self) call(onStateChanged, "onStateChanged");
}

void VoiceSignalingService::onPeerLeftMessage(const QJsonObject& msg) {
    QPointer<VoiceSignalingService> self(this);
    try {
        const QString id = msg.value(QStringLiteral("peerId")).toString();
        vinfo(QStringLiteral("peer 离开: ") + id);
        // Removed from the list before the link is closed, so a rebuild or delayed offer still
        // pending for this id finds nobody and stops.
        participants_.remove(id);
        earlyIce_.remove(id);
        closePeer(id);
    } catch (const std::exception& e) {
        verror(QStringLiteral("_onPeerLeft 失败: ") + errorText(e));
        return;
    }
    call(onPeerLeft, "onPeerLeft");
    if (self) call(onStateChanged, "onStateChanged");
}

void VoiceSignalingService::onOccupantsMessage(const QJsonObject& msg) {
    try {
        // Thrown before anything is cleared, so an early message leaves the list as it was.
        if (!peerId_) throw VoiceFormatError(QStringLiteral("occupants before joined"));
        participants_.clear();
        participants_.insert(*peerId_, VoiceParticipant(*peerId_, nickname_, muted_));
        for (const QJsonValue& o : msg.value(QStringLiteral("list")).toArray()) {
            // Our own entry comes from local state above; the server's copy could carry an older
            // name or mute state.
            if (!o.isObject() || o.toObject().value(QStringLiteral("peerId")).toString() == *peerId_) continue;
            VoiceParticipant p = VoiceParticipant::fromJson(o);
            {
                const QString pid = p.peerId;
                participants_.insert(pid, std::move(p));
            }
        }
    } catch (const std::exception& e) {
        verror(QStringLiteral("_onOccupants 失败: ") + errorText(e));
        return;
    }
    call(onStateChanged, "onStateChanged");
}

void VoiceSignalingService::onPeerSync(const QJsonObject& msg) {
    QPointer<VoiceSignalingService> self(this);
    QList<VoiceParticipant> list;
    for (const QJsonValue& o : msg.value(QStringLiteral("occupants")).toArray()) {
        if (!o.isObject()) continue;
        // Each occupant is parsed on its own, so one malformed entry does not lose the others.
        try {
            list.append(VoiceParticipant::fromJson(o));
        } catch (const std::exception&) {
        }
    }
    zone::launch(reconcilePeers(list));
    if (self) call(onStateChanged, "onStateChanged");
}

void VoiceSignalingService::updateParticipant(const QJsonObject& msg, const QString& what) {
    const QJsonValue idValue = msg.value(QStringLiteral("peerId"));
    if (!idValue.isString()) return;
    VoiceParticipant* p = participants_.find(idValue.toString());
    if (!p) return;
    if (what == QLatin1String("peer-muted")) {
        // Anything but a JSON true counts as not muted, a missing field included.
        p->muted = msg.value(QStringLiteral("muted")) == QJsonValue(true);
    } else if (what == QLatin1String("peer-renamed")) {
        const QJsonValue n = msg.value(QStringLiteral("nickname"));
        if (!n.isString()) return;
        p->nickname = n.toString();
    } else {
        try {
            // A quality that cannot be read leaves the last one in place, and the page is not told
            // of a change.
            p->quality = VoiceQuality::fromJson(msg.value(QStringLiteral("quality")));
        } catch (const std::exception&) {
            return;
        }
    }
    call(onStateChanged, "onStateChanged");
}

// ---------------------------------------------------------------- operations

void VoiceSignalingService::leave() {
    try {
        // The last activity and the farewell have to go first, because cleanup closes the socket
        // and send would then drop them.
        flushVoiceActivity();
        send(QJsonObject{{QStringLiteral("type"), QStringLiteral("leave")}});
    } catch (...) {
    }
    cleanup();
}

// Shared by leave, a destroyed room and the destructor, and may run again on an empty state. Mute,
// deafen, the client id and the ICE servers are kept for the next room.
void VoiceSignalingService::cleanup() {
    try {
        for (QTimer** t :
             {&reconnectTimer_, &qualityTimer_, &ttlTimer_, &syncTimer_, &activityTimer_, &remoteActivityTimer_})
            stopTimer(*t);
        closeMeterLink();
        closeAllPeers();
        peers_.clear();
        const auto creations = std::exchange(peerCreations_, {});
        for (const auto& pending : creations)
            for (auto& w : pending->waiters) w.resolve(nullptr);
        earlyIce_.clear();
        participants_.clear();
        if (socket_) {
            ++connectGen_;
            // Without its handlers the socket can close without onSocketClosed taking it for a
            // loss and planning a reconnect. The raised number makes handlers of the old
            // connection void too.
            socket_->disconnect(this);
            try {
                socket_->close();
            } catch (...) {
            }
            socket_->deleteLater();
            socket_ = nullptr;
        }
        if (localStream_) {
            try {
                localStream_->dispose();
            } catch (...) {
            }
            localStream_.reset();
        }
        dropLostStream();
        // The sign for work still under way: joinRoom opens no socket and refreshTTLAndNotify
        // informs nobody once it is empty.
        roomKey_.reset();
        vinfo(QStringLiteral("cleanup 完成"));
    } catch (const std::exception& e) {
        verror(QStringLiteral("cleanup 异常: ") + errorText(e));
    }
}

void VoiceSignalingService::toggleMute() {
    try {
        muted_ = !muted_;
        if (localStream_) {
            for (const auto& t : localStream_->tracks()) {
                try {
                    t->setEnabled(!muted_);
                } catch (const std::exception& e) {
                    vwarn(QStringLiteral("track.enabled 失败: ") + errorText(e));
                }
            }
        }
        send(QJsonObject{{QStringLiteral("type"), QStringLiteral("mute")}, {QStringLiteral("muted"), muted_}});
        if (peerId_) {
            if (VoiceParticipant* self = participants_.find(*peerId_)) {
                self->muted = muted_;
                if (muted_) {
                    // The meter does not run while muted, so the last reading would otherwise stay
                    // on our tile.
                    self->speaking = false;
                    self->level = 0;
                }
            }
        }
    } catch (const std::exception& e) {
        verror(QStringLiteral("toggleMute 失败: ") + errorText(e));
        return;
    }
    QPointer<VoiceSignalingService> self(this);
    call(onMuteChanged, "onMuteChanged");
    if (self) call(onStateChanged, "onStateChanged");
}

void VoiceSignalingService::toggleDeafen() {
    try {
        deafened_ = !deafened_;
        for (const auto& [id, e] : peers_.items())
            if (e->remoteAudio) e->remoteAudio->setMuted(e->localMuted || deafened_);
    } catch (const std::exception& e) {
        verror(QStringLiteral("toggleDeafen 失败: ") + errorText(e));
        return;
    }
    call(onStateChanged, "onStateChanged");
}

void VoiceSignalingService::mutePerson(const QString& peerId) {
    try {
        const Entry e = currentEntry(peerId);
        if (e && !e->closed) {
            // Affects only what is heard here; no message goes out. While deafened the choice is
            // stored and is heard once deafening ends.
            e->localMuted = !e->localMuted;
            if (e->remoteAudio) e->remoteAudio->setMuted(e->localMuted || deafened_);
        }
    } catch (const std::exception& e) {
        verror(QStringLiteral("mutePerson 失败: ") + errorText(e));
        return;
    }
    call(onStateChanged, "onStateChanged");
}

bool VoiceSignalingService::isPersonMuted(const QString& peerId) const {
    const Entry e = currentEntry(peerId);
    return e && e->localMuted;
}

// The link alone: a listener sends nothing and is connected all the same. What arrives is what the
// speaking meter shows.
bool VoiceSignalingService::isPeerConnected(const QString& peerId) const {
    const Entry e = currentEntry(peerId);
    return e && !e->closed && e->pc && isConnectedState(e->pc->iceConnectionState());
}

void VoiceSignalingService::setSpeakerVolume(double value) {
    // Values up to 2.0 are kept, but a track gets at most 1.0: a setting of 1.5 is stored as such
    // and played at 1.0.
    speakerVolume_ = std::clamp(value, 0.0, 2.0);
    for (const auto& [id, e] : peers_.items())
        if (e->remoteAudio) e->remoteAudio->setVolume(std::clamp(speakerVolume_, 0.0, 1.0));
}

void VoiceSignalingService::setMicGain(double value) {
    micGain_ = std::clamp(value, 0.0, 3.0);
}

QCoro::Task<> VoiceSignalingService::rename(QString nickname) {
    try {
        // Kept for the next join and for our own entry when the list is rebuilt; the entry shown
        // now is not changed here.
        nickname_ = nickname;
        send(QJsonObject{{QStringLiteral("type"), QStringLiteral("rename")}, {QStringLiteral("nickname"), nickname}});
    } catch (const std::exception& e) {
        verror(QStringLiteral("rename 失败: ") + errorText(e));
    }
    co_return;
}

// Sends the same request as the periodic sync and touches neither links nor tracks itself.
QCoro::Task<> VoiceSignalingService::restoreAudioRoute() {
    send(QJsonObject{{QStringLiteral("type"), QStringLiteral("sync")}});
    co_return;
}

// A copy that includes ourselves; later changes in the room do not show in it.
QList<VoiceParticipant> VoiceSignalingService::occupants() const {
    QList<VoiceParticipant> out;
    for (const auto& [id, p] : participants_.items()) out.append(p);
    return out;
}

// The pointer is borrowed: it stays valid only while the entry lives, so it should not be kept
// across a rebuild or a wait.
MediaLink* VoiceSignalingService::linkOf(const QString& peerId) const {
    const Entry e = currentEntry(peerId);
    return e ? e->pc.get() : nullptr;
}

// Candidates held before a link exists. Once it does they move to its entry, where pendingIceCount
// counts them.
int VoiceSignalingService::earlyIceCount(const QString& peerId) const {
    return static_cast<int>(earlyIce_.value(peerId).size());
}

int VoiceSignalingService::pendingIceCount(const QString& peerId) const {
    const Entry e = currentEntry(peerId);
    return e ? static_cast<int>(e->pendingIce.size()) : 0;
}

void VoiceSignalingService::closeMeterLink() {
    if (!meterPc_) return;
    try {
        meterPc_->close();
    } catch (...) {
    }
    meterPc_->disconnect();
    // Handed to the event loop as in the destructor of PeerEntry. The empty pointer lets
    // pollVoiceActivity make a new meter link when it needs one.
    meterPc_.release()->deleteLater();
}
