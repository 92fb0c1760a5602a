#pragma once

// The narrow surface of a WebRTC implementation that the voice service drives: a capture stream,
// peer links with their descriptions, candidates, ICE states, remote tracks and statistics, and
// per-track playback volume. Everything here lives on the Qt thread; an implementation that runs
// work elsewhere hands its events back to the Qt thread before it emits them.

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// A failure of the media layer; its text is fit for the log.
class MediaError : public std::runtime_error {
public:
    explicit MediaError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

struct SessionDescription {
    QString sdp;
    QString type;  // "offer" or "answer"
};

struct IceCandidate {
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<int> sdpMLineIndex;

    QJsonObject toJson() const;
    static IceCandidate fromJson(const QJsonObject& map);
};

// One statistics report: its type ("inbound-rtp", "media-source", ...) and its values under the
// names of the WebRTC statistics standard.
struct StatsReport {
    QString type;
    QJsonObject values;
};
using StatsList = QList<StatsReport>;

// A media track. Audio only here; the playback volume matters only for received tracks.
class MediaTrack {
public:
    virtual ~MediaTrack() = default;
    virtual QString kind() const { return QStringLiteral("audio"); }
    virtual QString id() const = 0;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setVolume(double volume) = 0;
    virtual void stop() {}
};

// A labelled group of tracks: the capture, or what a link receives.
class MediaStream {
public:
    explicit MediaStream(QString label) : label_(std::move(label)) {}
    virtual ~MediaStream() = default;
    const QString& label() const { return label_; }
    const QList<std::shared_ptr<MediaTrack>>& tracks() const { return tracks_; }
    QList<std::shared_ptr<MediaTrack>> audioTracks() const;
    void addTrack(std::shared_ptr<MediaTrack> track) { tracks_.append(std::move(track)); }
    // Stops every track; the stream is empty afterwards.
    virtual void dispose();

private:
    QString label_;
    QList<std::shared_ptr<MediaTrack>> tracks_;
};

// A track arrived on a link: with the streams the remote side named (possibly none).
struct RemoteTrackEvent {
    std::shared_ptr<MediaTrack> track;
    QList<std::shared_ptr<MediaStream>> streams;
};

// One peer connection.
class MediaLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaLink() override = default;

    virtual void addTrack(std::shared_ptr<MediaTrack> track, std::shared_ptr<MediaStream> stream) = 0;
    // True once a local audio track was added.
    virtual bool hasAudioSender() const = 0;
    virtual QCoro::Task<SessionDescription> createOffer(bool offerToReceiveAudio) = 0;
    virtual QCoro::Task<SessionDescription> createAnswer() = 0;
    virtual QCoro::Task<> setLocalDescription(SessionDescription description) = 0;
    virtual QCoro::Task<> setRemoteDescription(SessionDescription description) = 0;
    virtual std::optional<SessionDescription> localDescription() const = 0;
    virtual std::optional<SessionDescription> remoteDescription() const = 0;
    // Fails while the remote description is not set.
    virtual QCoro::Task<> addIceCandidate(IceCandidate candidate) = 0;
    virtual QCoro::Task<StatsList> getStats() = 0;
    // The reports that carry audio levels: "media-source" for the capture, "inbound-rtp" for what
    // arrives. The meters read them several times a second, so an engine that knows its levels
    // without collecting everything else answers from those; by default the whole statistics.
    virtual QCoro::Task<StatsList> getLevelStats() { return getStats(); }
    // "new", "checking", "connected", "completed", "disconnected", "failed" or "closed".
    virtual QString iceConnectionState() const = 0;
    virtual void close() = 0;

signals:
    void iceCandidate(const IceCandidate& candidate);
    void track(const RemoteTrackEvent& event);
    void iceConnectionStateChanged(const QString& state);
};

struct AudioConstraints {
    bool echoCancellation = true;
    bool noiseSuppression = true;
    bool autoGainControl = true;
};

class MediaEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaEngine() override = default;

    // The microphone; throws MediaError when there is none, or when it fails while it starts.
    virtual QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(AudioConstraints constraints) = 0;
    // A new link with these ICE servers (maps with "urls" and optional credentials); throws
    // MediaError when it cannot be made.
    virtual std::unique_ptr<MediaLink> createLink(const QJsonArray& iceServers) = 0;

signals:
    // The capture handed out by getUserMedia stopped by itself: the device failed or went away, or
    // it delivers nothing (its source suspended, a device that hangs).
    void captureFailed(const QString& reason);
    // A capture that had stopped delivering, without failing, has delivered again for a while: its
    // stream is live once more.
    void captureRecovered();
    // The capture keeps losing audio (a machine too busy to read it in time: its listeners hear it
    // break up), or, with false, it is in time again.
    void captureDegraded(bool degraded);
};

// The engine a new voice service uses (the GStreamer engine unless a test replaced it).
using MediaEngineFactory = std::function<std::unique_ptr<MediaEngine>()>;
void setMediaEngineFactory(MediaEngineFactory factory);
std::unique_ptr<MediaEngine> createMediaEngine();

// A result that another part of the program delivers later on the Qt thread, awaited by a
// coroutine. The awaiting coroutine resumes inside resolve() or reject().
template <typename T>
class MediaCompletion {
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        bool done = false;
    };

public:
    MediaCompletion() : s_(std::make_shared<State>()) {}
    bool done() const { return s_->done; }
    void resolve(T value) {
        if (s_->done) return;
        s_->value.emplace(std::move(value));
        finish();
    }
    void reject(const QString& text) {
        if (s_->done) return;
        s_->error = std::make_exception_ptr(MediaError(text));
        finish();
    }

    struct Awaiter {
        std::shared_ptr<State> s;
        bool await_ready() const noexcept { return s->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { s->waiter = h; }
        T await_resume() {
            if (s->error) std::rethrow_exception(s->error);
            return std::move(*s->value);
        }
    };
    Awaiter operator co_await() const { return Awaiter{s_}; }

private:
    void finish() {
        s_->done = true;
        if (auto w = std::exchange(s_->waiter, {})) w.resume();
    }
    std::shared_ptr<State> s_;
};
