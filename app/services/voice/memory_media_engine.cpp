/*
 * Negotiates audio links purely in memory: a link writes a short description whose direction
 * follows from the tracks added to it and, for an answer, from the remote description. Both
 * description setters end in maybeConnect(), which moves the ICE state on from the event loop once
 * the two are present. The caller owns the links it creates here; the engine keeps only guarded
 * pointers to them, and a link keeps one back to the engine to read its switches. After close()
 * the negotiation calls, addTrack() and getStats() throw MediaError.
 */
#include "services/voice/memory_media_engine.h"

#include <QTimer>

MemoryMediaLink::MemoryMediaLink(MemoryMediaEngine* engine, QJsonArray iceServers, int serial)
    : engine_(engine), iceServers_(std::move(iceServers)), serial_(serial) {}

MemoryMediaLink::~MemoryMediaLink() {
    // A getStats() still waiting on a held read would otherwise never finish; this ends it with an
    // error.
    for (auto& held : heldStats_) held.reject(QStringLiteral("link gone"));
}

void MemoryMediaLink::addTrack(std::shared_ptr<MediaTrack> track, std::shared_ptr<MediaStream>) {
    if (closed_) throw MediaError(QStringLiteral("link closed"));
    senders_.append(std::move(track));
}

QString MemoryMediaLink::directionOf(const QString& sdp) {
    // The order of this list decides, not the position in the text: the first of the four found
    // anywhere in the description wins. With none of them the result is sendrecv, the SDP default.
    for (const char* d : {"sendrecv", "sendonly", "recvonly", "inactive"})
        if (sdp.contains(QStringLiteral("a=") + QLatin1String(d))) return QLatin1String(d);
    return QStringLiteral("sendrecv");
}

QString MemoryMediaLink::sdpWith(const QString& direction) const {
    return QStringLiteral(
               "v=0\r\no=- %1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
               "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=%2\r\na=rtpmap:111 opus/48000/2\r\n")
        .arg(serial_)
        .arg(direction);
}

QCoro::Task<SessionDescription> MemoryMediaLink::createOffer(bool offerToReceiveAudio) {
    // Thrown inside a coroutine, so the error reaches the caller when it awaits the task, not at
    // the call itself.
    if (closed_) throw MediaError(QStringLiteral("link closed"));
    const bool send = hasAudioSender();
    const QString dir = send ? (offerToReceiveAudio ? QStringLiteral("sendrecv") : QStringLiteral("sendonly"))
                             : (offerToReceiveAudio ? QStringLiteral("recvonly") : QStringLiteral("inactive"));
    co_return SessionDescription{sdpWith(dir), QStringLiteral("offer")};
}

QCoro::Task<SessionDescription> MemoryMediaLink::createAnswer() {
    if (closed_) throw MediaError(QStringLiteral("link closed"));
    if (!remote_) throw MediaError(QStringLiteral("no remote offer"));
    const QString theirs = directionOf(remote_->sdp);
    const bool theySend = theirs == QLatin1String("sendrecv") || theirs == QLatin1String("sendonly");
    const bool theyReceive = theirs == QLatin1String("sendrecv") || theirs == QLatin1String("recvonly");
    // A track alone is not enough to send: the other side must accept audio too. An offer of
    // sendonly gives theySend true and theyReceive false, so the answer is recvonly even with a
    // sender here; an offer of recvonly gives sendonly.
    const bool send = hasAudioSender() && theyReceive;
    const QString dir = send ? (theySend ? QStringLiteral("sendrecv") : QStringLiteral("sendonly"))
                             : (theySend ? QStringLiteral("recvonly") : QStringLiteral("inactive"));
    co_return SessionDescription{sdpWith(dir), QStringLiteral("answer")};
}

QCoro::Task<> MemoryMediaLink::setLocalDescription(SessionDescription description) {
    if (closed_) throw MediaError(QStringLiteral("link closed"));
    local_ = std::move(description);
    if (engine_ && engine_->emitCandidates) {
        IceCandidate c{QStringLiteral("candidate:%1 1 UDP 2122260223 10.0.0.%1 5000 typ host").arg(serial_),
                       QStringLiteral("0"), 0};
        // Posted to the event loop, so the signal does not fire inside this call. The link may be
        // closed by then, hence the second look at closed_; if it is destroyed, the context object
        // cancels the callback.
        QTimer::singleShot(0, this, [this, c] {
            if (!closed_) emit iceCandidate(c);
        });
    }
    maybeConnect();
    co_return;
}

QCoro::Task<> MemoryMediaLink::setRemoteDescription(SessionDescription description) {
    if (closed_) throw MediaError(QStringLiteral("link closed"));
    if (description.sdp.isEmpty()) throw MediaError(QStringLiteral("empty description"));
    remote_ = std::move(description);
    maybeConnect();
    co_return;
}

QCoro::Task<> MemoryMediaLink::addIceCandidate(IceCandidate candidate) {
    if (closed_) throw MediaError(QStringLiteral("link closed"));
    if (!remote_) throw MediaError(QStringLiteral("remote description not set"));
    // Checked after the remote description, so an add that comes too early does not use up a
    // planned failure. With the counter at 2, two adds throw and the third is stored.
    if (failNextCandidates > 0) {
        --failNextCandidates;
        throw MediaError(QStringLiteral("candidate refused"));
    }
    added_.append(std::move(candidate));
    co_return;
}

QCoro::Task<StatsList> MemoryMediaLink::getStats() {
    // Counted before the closed check, so refused and held reads count too.
    ++statsCalls_;
    if (closed_) throw MediaError(QStringLiteral("link closed"));
    // A copy: QCoro's co_return moves from whatever lvalue it is given.
    if (!holdStats_) {
        StatsList copy = queued_.isEmpty() ? stats_ : queued_.takeFirst();
        co_return copy;
    }
    // A held read leaves queued_ alone: releaseStats() answers it from stats_ even when queued
    // lists remain.
    MediaCompletion<StatsList> pending;
    heldStats_.append(pending);
    co_return co_await pending;
}

void MemoryMediaLink::releaseStats() {
    // The flag falls and the list is emptied before anything is resolved, so a reader that wakes
    // and calls getStats() again is not held and cannot disturb the loop.
    holdStats_ = false;
    const auto held = std::exchange(heldStats_, {});
    for (auto h : held) h.resolve(stats_);
}

void MemoryMediaLink::close() {
    // A refused close changes nothing, and the link stays open. A successful one sets the state
    // without emitting iceConnectionStateChanged.
    if (failClose) throw MediaError(QStringLiteral("close refused"));
    closed_ = true;
    state_ = QStringLiteral("closed");
}

void MemoryMediaLink::setIceState(const QString& state) {
    state_ = state;
    emit iceConnectionStateChanged(state);
}

std::shared_ptr<MemoryTrack> MemoryMediaLink::deliverTrack(bool withStream) {
    auto t = std::make_shared<MemoryTrack>(QStringLiteral("remote-track-%1").arg(serial_));
    RemoteTrackEvent e{t, {}};
    if (withStream) {
        auto s = std::make_shared<MediaStream>(QStringLiteral("stream-%1").arg(serial_));
        s->addTrack(t);
        e.streams.append(s);
    }
    emit track(e);
    return t;
}

void MemoryMediaLink::maybeConnect() {
    // connectQueued_ is not reset, so a link connects by itself at most once: later descriptions
    // neither repeat the states nor deliver a second track.
    if (!engine_ || !engine_->autoConnect || !local_ || !remote_ || connectQueued_) return;
    connectQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        if (closed_) return;
        setIceState(QStringLiteral("checking"));
        // A listener of the signal just emitted may have closed the link; going on would overwrite
        // its closed state with connected.
        if (closed_) return;
        setIceState(QStringLiteral("connected"));
        const QString theirs = directionOf(remote_->sdp);
        if (!closed_ && (theirs == QLatin1String("sendrecv") || theirs == QLatin1String("sendonly"))) deliverTrack();
    });
}

QCoro::Task<std::shared_ptr<MediaStream>> MemoryMediaEngine::getUserMedia(AudioConstraints constraints) {
    // Stored before the failure check, so the constraints of a refused request can be read as
    // well.
    lastConstraints = constraints;
    if (failMicrophone) throw MediaError(QStringLiteral("NotFoundError: no capture device"));
    auto s = std::make_shared<MediaStream>(QStringLiteral("microphone"));
    s->addTrack(std::make_shared<MemoryTrack>(QStringLiteral("mic")));
    microphone = s;
    co_return s;
}

std::unique_ptr<MediaLink> MemoryMediaEngine::createLink(const QJsonArray& iceServers) {
    if (failCreateLink) throw MediaError(QStringLiteral("cannot create a link"));
    // The number rises only after the failure check, so refused links are not counted and the
    // first link gets 1.
    auto link = std::make_unique<MemoryMediaLink>(this, iceServers, ++serial_);
    links_.append(link.get());
    return link;
}

QList<MemoryMediaLink*> MemoryMediaEngine::links() const {
    QList<MemoryMediaLink*> out;
    // Destroyed links stay in the list as null pointers, which are skipped here.
    for (const auto& l : links_)
        if (l) out.append(l.data());
    return out;
}

// With links 1, 2 and 3 created and 3 destroyed, this gives link 2. A closed link still counts
// while its owner keeps it.
MemoryMediaLink* MemoryMediaEngine::lastLink() const {
    const auto all = links();
    return all.isEmpty() ? nullptr : all.last();
}
