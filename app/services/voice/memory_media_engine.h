#pragma once

// A media engine without media: links negotiate fake descriptions, and the test that owns the
// engine sets ICE states, delivers tracks and scripts statistics. With autoConnect a link whose
// two descriptions are set connects by itself, and receives a track when the other side sends.

#include <QPointer>

#include "services/voice/media_engine.h"

class MemoryMediaEngine;

class MemoryTrack : public MediaTrack {
public:
    explicit MemoryTrack(QString id) : id_(std::move(id)) {}
    QString id() const override { return id_; }
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override {
        if (failEnabled) throw MediaError(QStringLiteral("track refused"));
        enabled_ = enabled;
    }
    void setVolume(double volume) override { volume_ = volume; }
    void stop() override { stopped_ = true; }
    double volume() const { return volume_; }
    bool stopped() const { return stopped_; }
    bool failEnabled = false;

private:
    QString id_;
    bool enabled_ = true;
    double volume_ = 1.0;
    bool stopped_ = false;
};

class MemoryMediaLink : public MediaLink {
    Q_OBJECT
public:
    MemoryMediaLink(MemoryMediaEngine* engine, QJsonArray iceServers, int serial);
    ~MemoryMediaLink() override;

    void addTrack(std::shared_ptr<MediaTrack> track, std::shared_ptr<MediaStream> stream) override;
    bool hasAudioSender() const override { return !senders_.isEmpty(); }
    QCoro::Task<SessionDescription> createOffer(bool offerToReceiveAudio) override;
    QCoro::Task<SessionDescription> createAnswer() override;
    QCoro::Task<> setLocalDescription(SessionDescription description) override;
    QCoro::Task<> setRemoteDescription(SessionDescription description) override;
    std::optional<SessionDescription> localDescription() const override { return local_; }
    std::optional<SessionDescription> remoteDescription() const override { return remote_; }
    QCoro::Task<> addIceCandidate(IceCandidate candidate) override;
    QCoro::Task<StatsList> getStats() override;
    QString iceConnectionState() const override { return state_; }
    void close() override;

    // What the test reads and drives.
    int serial() const { return serial_; }
    const QJsonArray& iceServers() const { return iceServers_; }
    bool isClosed() const { return closed_; }
    const QList<IceCandidate>& addedCandidates() const { return added_; }
    const QList<std::shared_ptr<MediaTrack>>& senders() const { return senders_; }
    void setIceState(const QString& state);
    // A remote track: in a stream of the remote side's, or without any stream.
    std::shared_ptr<MemoryTrack> deliverTrack(bool withStream = true);
    void setStats(StatsList stats) { stats_ = std::move(stats); }
    // Answers the next reads in order before falling back to setStats' list.
    void queueStats(StatsList stats) { queued_.append(std::move(stats)); }
    // While held, getStats waits until releaseStats().
    void holdStats() { holdStats_ = true; }
    void releaseStats();
    int statsCalls() const { return statsCalls_; }
    int failNextCandidates = 0;  // that many adds fail even with a remote description
    bool failClose = false;

private:
    static QString directionOf(const QString& sdp);
    QString sdpWith(const QString& direction) const;
    void maybeConnect();

    QPointer<MemoryMediaEngine> engine_;
    QJsonArray iceServers_;
    int serial_;
    QList<std::shared_ptr<MediaTrack>> senders_;
    std::optional<SessionDescription> local_;
    std::optional<SessionDescription> remote_;
    QList<IceCandidate> added_;
    StatsList stats_;
    QList<StatsList> queued_;
    bool holdStats_ = false;
    QList<MediaCompletion<StatsList>> heldStats_;
    int statsCalls_ = 0;
    QString state_ = QStringLiteral("new");
    bool closed_ = false;
    bool connectQueued_ = false;
};

class MemoryMediaEngine : public MediaEngine {
    Q_OBJECT
public:
    using MediaEngine::MediaEngine;

    QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(AudioConstraints constraints) override;
    std::unique_ptr<MediaLink> createLink(const QJsonArray& iceServers) override;

    bool failMicrophone = false;
    bool failCreateLink = false;
    bool autoConnect = false;
    bool emitCandidates = false;  // one local candidate after each local description
    std::optional<AudioConstraints> lastConstraints;
    std::shared_ptr<MediaStream> microphone;  // the last stream handed out

    // The capture handed out fails as a device does that goes away while it records.
    void failCapture(const QString& reason = QStringLiteral("capture device lost")) { emit captureFailed(reason); }
    // A capture that had stalled delivers again.
    void recoverCapture() { emit captureRecovered(); }
    void degradeCapture(bool degraded) { emit captureDegraded(degraded); }

    // Links that are still alive, oldest first.
    QList<MemoryMediaLink*> links() const;
    MemoryMediaLink* lastLink() const;
    int linksCreated() const { return serial_; }

private:
    friend class MemoryMediaLink;
    QList<QPointer<MemoryMediaLink>> links_;
    int serial_ = 0;
};
