#pragma once

// One voice room: the voice configuration over HTTP, the signalling socket with its reconnection,
// the participants, a full mesh of audio links with their repair, the speaking meters, the
// link-quality reports and the room-lifetime poll. No user interface: the voice-room page owns
// one service, sets its callbacks, calls its operations and reads its state.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "services/voice/media_engine.h"
#include "services/voice/voice_participant.h"

class QTimer;
class QWebSocket;

// The service's periods and watchdogs; tests shorten them.
struct VoiceTimings {
    int reconnectMs = 2000;
    int qualityMs = 3000;
    int ttlMs = 15000;
    int syncMs = 10000;
    int activityMs = 1000;
    int remoteActivityMs = 500;
    int negotiationMs = 15000;
    int disconnectMs = 8000;
    int noAudioMs = 6000;
    int reofferMs = 250;
};

// A small map that keeps insertion order (the mesh and the participants are shown and walked in
// the order they came). Lookups, inserts and removals take constant time: a "joined" from the
// server may list any number of occupants.
template <typename V>
class VoiceOrderedMap {
public:
    using Item = std::pair<QString, V>;

    VoiceOrderedMap() = default;
    // The index points into this map's own list: a copy would point into the original's.
    VoiceOrderedMap(const VoiceOrderedMap&) = delete;
    VoiceOrderedMap& operator=(const VoiceOrderedMap&) = delete;

    bool contains(const QString& key) const { return index_.contains(key); }
    V* find(const QString& key) {
        const auto it = index_.constFind(key);
        return it == index_.cend() ? nullptr : &(*it)->second;
    }
    const V* find(const QString& key) const {
        const auto it = index_.constFind(key);
        return it == index_.cend() ? nullptr : &(*it)->second;
    }
    // Replaces in place, or appends.
    void insert(const QString& key, V value) {
        if (const auto it = index_.constFind(key); it != index_.cend()) {
            (*it)->second = std::move(value);
            return;
        }
        items_.emplace_back(key, std::move(value));
        index_.insert(key, std::prev(items_.end()));
    }
    bool remove(const QString& key) {
        const auto it = index_.find(key);
        if (it == index_.end()) return false;
        items_.erase(*it);
        index_.erase(it);
        return true;
    }
    void clear() {
        index_.clear();
        items_.clear();
    }
    int size() const { return static_cast<int>(items_.size()); }
    bool isEmpty() const { return items_.empty(); }
    QList<QString> keys() const {
        QList<QString> out;
        out.reserve(static_cast<qsizetype>(items_.size()));
        for (const auto& kv : items_) out.append(kv.first);
        return out;
    }
    const std::list<Item>& items() const { return items_; }

private:
    std::list<Item> items_;
    QHash<QString, typename std::list<Item>::iterator> index_;
};

class VoiceSignalingService : public QObject {
    Q_OBJECT
public:
    // Candidates kept per sender while its link is not there yet (or its description not set),
    // and how many senders are kept at all: a hostile server can name any number of them.
    static constexpr int kEarlyIceCap = 64;
    static constexpr int kEarlyIceSenders = 32;
    static constexpr const char* kDefaultSocketPath = "/voice-ws";
    static constexpr const char* kClientIdKey = "voice_client_id";
    static constexpr const char* kDefaultStunHost = "stun.l.google.com";

    // `engine` null: the engine of createMediaEngine(), made when media is first needed.
    explicit VoiceSignalingService(QString baseUrl, std::unique_ptr<MediaEngine> engine = nullptr,
                                   QObject* parent = nullptr);
    ~VoiceSignalingService() override;

    void setTimings(const VoiceTimings& timings) { timings_ = timings; }
    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }

    // Callbacks; an empty one is not called.
    std::function<void()> onJoined;
    std::function<void()> onStateChanged;
    std::function<void()> onPeerJoined;
    std::function<void()> onPeerLeft;
    std::function<void()> onRoomDestroyed;
    std::function<void(const QString&)> onError;
    std::function<void()> onDisconnected;
    std::function<void()> onReconnected;
    std::function<void()> onTtlChanged;
    std::function<void()> onMuteChanged;
    // The capture failed after it had opened (it broke, or it stopped delivering): the service went
    // on listening only.
    std::function<void()> onMicrophoneLost;
    // A capture that had stopped delivering delivers again: the service sends once more.
    std::function<void()> onMicrophoneRestored;
    // The capture keeps losing audio (micDegraded()), or is in time again.
    std::function<void()> onMicrophoneDegraded;

    QCoro::Task<> init();
    QCoro::Task<bool> initMicrophone();
    // Without a voice configuration there is no socket: `configError()` then says why.
    QCoro::Task<> joinRoom(QString nickname, QString roomKey);
    void leave();
    void cleanup();
    void toggleMute();
    void toggleDeafen();
    void mutePerson(const QString& peerId);
    bool isPersonMuted(const QString& peerId) const;
    bool isPeerConnected(const QString& peerId) const;
    void setSpeakerVolume(double value);
    void setMicGain(double value);
    QCoro::Task<> rename(QString nickname);
    QCoro::Task<> restoreAudioRoute();

    const QString& baseUrl() const { return baseUrl_; }
    const QString& clientId() const { return clientId_; }
    const std::optional<QString>& roomKey() const { return roomKey_; }
    const std::optional<QString>& peerId() const { return peerId_; }
    const QString& nickname() const { return nickname_; }
    bool muted() const { return muted_; }
    bool deafened() const { return deafened_; }
    double micGain() const { return micGain_; }
    double speakerVolume() const { return speakerVolume_; }
    std::optional<qint64> ttlRemainingMs() const { return ttlRemainingMs_; }
    // Why the last join found no voice configuration (none once one was read), fit to show.
    const std::optional<QString>& configError() const { return configError_; }
    qint64 ttlFetchedAt() const { return ttlFetchedAt_; }
    // A copy: self first, then the others in the order the server listed them.
    QList<VoiceParticipant> occupants() const;

    // Inspection for tests and the page.
    MediaEngine* engine() const { return engine_.get(); }
    bool hasLocalStream() const { return static_cast<bool>(localStream_); }
    // No microphone to send from: it could not be opened, or it failed in the room and has not come
    // back. False before the microphone was first asked for.
    bool listenOnly() const { return listenOnly_; }
    // Whether the microphone keeps losing audio: the others hear the user break up.
    bool micDegraded() const { return micDegraded_; }
    bool hasSocket() const { return socket_ != nullptr; }
    int connectGeneration() const { return connectGen_; }
    bool reconnectPending() const;
    QList<QString> linkIds() const { return peers_.keys(); }
    MediaLink* linkOf(const QString& peerId) const;
    int earlyIceCount(const QString& peerId) const;
    int earlyIceSenders() const { return static_cast<int>(earlyIce_.size()); }
    int pendingIceCount(const QString& peerId) const;
    QList<QString> timersRunning() const;

    // The client id as it may appear in the log: enough to tell two apart, not enough to reuse.
    static QString maskedClientId(const QString& id);
    // A new client id: "ac" and 128 bits of the system's random generator in hexadecimal.
    static QString newClientId();
    // The signalling URL for a base address and the configured socket path. The path is taken
    // only when it starts with "/" and the result keeps the base address's host and port;
    // anything else ("@other.host/x", ".other.host/x") would send the join elsewhere and gives
    // kDefaultSocketPath with a warning.
    static QString socketUrl(const QString& baseUrl, const QString& path);

private:
    struct RemoteAudio {
        std::shared_ptr<MediaStream> stream;
        double volume = 1.0;
        bool muted = false;
        void setStream(std::shared_ptr<MediaStream> s);
        void setVolume(double v);
        void setMuted(bool m);
        void apply();
        void dispose();
        bool hasAudioTrack() const { return stream && !stream->audioTracks().isEmpty(); }
    };
    struct PeerEntry {
        QString id;
        std::unique_ptr<MediaLink> pc;
        std::unique_ptr<RemoteAudio> remoteAudio;
        bool localMuted = false;
        bool closed = false;
        QPointer<QTimer> disconnectTimer;
        QPointer<QTimer> negotiationTimer;
        QPointer<QTimer> noAudioTimer;
        std::optional<double> lastTotalAudioEnergy;
        std::optional<double> lastTotalSamplesDuration;
        QList<QJsonObject> pendingIce;
        ~PeerEntry();
    };
    using Entry = std::shared_ptr<PeerEntry>;
    struct PendingCreation {
        std::vector<MediaCompletion<Entry>> waiters;
    };

    MediaEngine& ensureEngine();
    void watchEngine();
    void onCaptureFailed(const QString& reason);
    void onCaptureRecovered();
    // Every link is made again, so that its new descriptions say whether we send.
    void rebuildAllLinks(const QString& reason);
    // The capture kept since it failed, stopped and let go.
    void dropLostStream();
    // Whether a signalling frame from `id` may touch the mesh: someone in the room other than us.
    bool isOtherParticipant(const QString& id) const;
    void loadClientId();
    QCoro::Task<std::optional<QJsonObject>> fetchConfig();
    void connectWS(const QString& path);
    void onSocketClosed(int gen, const std::optional<QString>& error);
    void send(const QJsonObject& message);
    void handleMessage(const QJsonObject& msg);
    void onJoinedMessage(const QJsonObject& msg);
    void onPeerJoinedMessage(const QJsonObject& msg);
    void onPeerLeftMessage(const QJsonObject& msg);
    void onOccupantsMessage(const QJsonObject& msg);
    void onPeerSync(const QJsonObject& msg);
    void updateParticipant(const QJsonObject& msg, const QString& what);

    // The mesh.
    bool shouldInitiate(const QString& id) const;
    QCoro::Task<Entry> ensurePeer(QString id);
    QJsonArray linkIceServers() const;
    void watchLink(const Entry& entry);
    QCoro::Task<> offerTo(QString id);
    QCoro::Task<> handleOffer(QJsonObject msg);
    QCoro::Task<> handleAnswer(QJsonObject msg);
    QCoro::Task<> handleIce(QJsonObject msg);
    QCoro::Task<> flushPendingIce(Entry entry);
    QCoro::Task<> reconcilePeers(QList<VoiceParticipant> list);
    void requestPeerRebuild(const QString& id, const QString& reason);
    void scheduleDeterministicOffer(const QString& id);
    void onPeerRebuildRequest(const QJsonObject& msg);
    void onPeerReconnected(const QJsonObject& msg);
    void closePeer(const QString& id);
    void closeAllPeers();
    // Closes the link that feeds the own level meter, if there is one.
    void closeMeterLink();
    void onIceState(const Entry& entry, const QString& state);
    void onTrack(const Entry& entry, const RemoteTrackEvent& event);
    void attachRemoteAudio(const Entry& entry, std::shared_ptr<MediaStream> stream);
    bool addLocalAudioToPeer(const QString& id, const Entry& entry);
    Entry currentEntry(const QString& id) const;
    void armTimer(QPointer<QTimer>& timer, int ms, std::function<void()> fire);

    // Meters, quality and lifetime.
    void startVoiceActivityTracking();
    void startRemoteVoiceActivityTracking();
    QCoro::Task<> pollVoiceActivity();
    QCoro::Task<> pollRemoteVoiceActivity();
    void flushVoiceActivity();
    QCoro::Task<> pollQuality();
    void startTTLPoll();
    QCoro::Task<> refreshTTL();
    QCoro::Task<> refreshTTLAndNotify();

    void call(const std::function<void()>& cb, const char* name);
    QTimer* startTimer(QTimer*& slot, int ms, bool singleShot, std::function<void()> fire);
    void stopTimer(QTimer*& slot);

    QString baseUrl_;
    VoiceTimings timings_;
    std::function<qint64()> clock_;
    std::unique_ptr<MediaEngine> engine_;
    QString clientId_;
    std::optional<QString> roomKey_;
    std::optional<QString> peerId_;
    QString nickname_;
    bool muted_ = false;
    bool deafened_ = false;
    double micGain_ = 1.0;
    double speakerVolume_ = 1.0;
    std::optional<qint64> ttlRemainingMs_;
    std::optional<QString> configError_;
    qint64 ttlFetchedAt_ = 0;
    QWebSocket* socket_ = nullptr;
    int connectGen_ = 0;
    QString wsPath_;
    QJsonArray iceServers_;
    std::shared_ptr<MediaStream> localStream_;
    // The capture that stopped delivering, kept while the engine watches whether it comes back.
    std::shared_ptr<MediaStream> lostStream_;
    bool listenOnly_ = false;
    bool micDegraded_ = false;
    std::unique_ptr<MediaLink> meterPc_;
    VoiceOrderedMap<Entry> peers_;
    VoiceOrderedMap<VoiceParticipant> participants_;
    QHash<QString, QList<QJsonObject>> earlyIce_;
    QHash<QString, std::shared_ptr<PendingCreation>> peerCreations_;
    QTimer* reconnectTimer_ = nullptr;
    QTimer* qualityTimer_ = nullptr;
    QTimer* ttlTimer_ = nullptr;
    QTimer* syncTimer_ = nullptr;
    QTimer* activityTimer_ = nullptr;
    QTimer* remoteActivityTimer_ = nullptr;
    std::optional<double> lastTotalAudioEnergy_;
    std::optional<double> lastTotalSamplesDuration_;
    qint64 speakingMs_ = 0;
    qint64 observedMs_ = 0;
    int activityTicks_ = 0;
    bool remotePollBusy_ = false;
};
