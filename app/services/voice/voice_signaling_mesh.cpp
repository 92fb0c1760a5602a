// The peer mesh of VoiceSignalingService: who offers, link creation, the offer and answer
// exchange, early candidates, reconcile, the watchdogs and the paired rebuild.
#include <QTimer>
#include <algorithm>

#include "base/app_logger.h"
#include "json/reply_text.h"
#include "services/voice/voice_peer_policy.h"
#include "services/voice/voice_signaling_service.h"
#include "base/zone.h"

namespace {

const QString kMeshTag = QStringLiteral("VoiceSignaling");
void minfo(const QString& m) {
    AppLogger::info(kMeshTag, m);
}
void mwarn(const QString& m) {
    AppLogger::warning(kMeshTag, m);
}
void merror(const QString& m) {
    AppLogger::error(kMeshTag, m);
}
// An established link may report "completed" after "connected", so both names count. Testing only
// the first would make the negotiation watchdog rebuild a working link.
bool meshConnected(const QString& s) {
    return s == QLatin1String("connected") || s == QLatin1String("completed");
}

QJsonObject meshDescription(const SessionDescription& d) {
    return QJsonObject{{QStringLiteral("sdp"), d.sdp}, {QStringLiteral("type"), d.type}};
}

// A value that is not an object reads as an empty one. A malformed message therefore gives two
// empty strings, which go on to the link's setRemoteDescription like any other description.
SessionDescription meshDescriptionFrom(const QJsonValue& v) {
    const QJsonObject m = v.toObject();
    return SessionDescription{m.value(QStringLiteral("sdp")).toString(), m.value(QStringLiteral("type")).toString()};
}

}  // namespace

// The gate for what peers send: offers, answers, candidates and rebuild requests. It is closed
// before the server has given us an id, and again after cleanup, because cleanup empties
// participants_.
bool VoiceSignalingService::isOtherParticipant(const QString& id) const {
    return !id.isEmpty() && peerId_ && id != *peerId_ && participants_.contains(id);
}

// Decides which side of a pair offers, from the two ids alone, so no message is needed to agree on
// it. Without an own id the answer is no.
bool VoiceSignalingService::shouldInitiate(const QString& id) const {
    return peerId_ && shouldInitiateVoiceOffer(*peerId_, id);
}

// Returns a shared owner, not a pointer into the map. The caller's entry thus outlives closePeer
// removing it, which matters to every coroutine that suspends while it holds one. Comparing the
// result with a held entry tells whether that entry has been replaced.
VoiceSignalingService::Entry VoiceSignalingService::currentEntry(const QString& id) const {
    const Entry* e = peers_.find(id);
    return e ? *e : nullptr;
}

// The handler is connected only when the timer is first made; a later call restarts the countdown
// and ignores its `fire`. A slot must therefore be armed with the same behaviour each time, which
// holds here because each slot belongs to one entry and its handler captures that entry.
void VoiceSignalingService::armTimer(QPointer<QTimer>& timer, int ms, std::function<void()> fire) {
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, std::move(fire));
    }
    timer->start(ms);
}

// The configured ICE servers, or a public STUN server when the room gave none.
QJsonArray VoiceSignalingService::linkIceServers() const {
    QJsonArray servers = iceServers_;
    if (servers.isEmpty()) {
        const QString stun = QStringLiteral("stun:") + QLatin1String(kDefaultStunHost) + QStringLiteral(":19302");
        servers.append(QJsonObject{{QStringLiteral("urls"), stun}});
    }
    return servers;
}

// The link's candidates go to its peer, its tracks and states to the mesh, and a link that is not
// connected within the negotiation time is rebuilt. A replaced or closed entry hears nothing more.
void VoiceSignalingService::watchLink(const Entry& entry) {
    const QString id = entry->id;
    // The entry owns the link and the timers, so a handler holding the entry strongly would form a
    // cycle and neither would be freed. Each handler locks the weak pointer and does nothing when
    // the entry is gone.
    std::weak_ptr<PeerEntry> weak = entry;
    MediaLink* link = entry->pc.get();
    connect(link, &MediaLink::iceCandidate, this, [this, weak, id](const IceCandidate& c) {
        const Entry e = weak.lock();
        if (!e || e->closed) return;
        try {
            send(QJsonObject{{QStringLiteral("type"), QStringLiteral("ice")},
                             {QStringLiteral("to"), id},
                             {QStringLiteral("candidate"), c.toJson()}});
        } catch (const std::exception& ex) {
            mwarn(QStringLiteral("onIceCandidate 失败: ") + errorText(ex));
        }
    });
    connect(link, &MediaLink::track, this, [this, weak](const RemoteTrackEvent& ev) {
        if (const Entry e = weak.lock()) onTrack(e, ev);
    });
    connect(link, &MediaLink::iceConnectionStateChanged, this, [this, weak](const QString& state) {
        if (const Entry e = weak.lock()) onIceState(e, state);
    });
    // The countdown starts when the link is created, not when an offer is sent, so it also covers
    // a description or answer that never arrives. onIceState stops it once the link connects, and
    // the state is read again on expiry.
    armTimer(entry->negotiationTimer, timings_.negotiationMs, [this, weak, id] {
        const Entry e = weak.lock();
        if (!e || e->closed || currentEntry(id) != e) return;
        if (!meshConnected(e->pc->iceConnectionState())) requestPeerRebuild(id, QStringLiteral("协商超时"));
    });
}

// One link per peer: a second call while the first still creates it waits for the same entry.
QCoro::Task<VoiceSignalingService::Entry> VoiceSignalingService::ensurePeer(QString id) {
    // The waiter is resolved by `finish`, or by cleanup with null, so the result has to be checked
    // before use.
    if (const auto pending = peerCreations_.value(id)) {
        MediaCompletion<Entry> waiter;
        pending->waiters.push_back(waiter);
        co_return co_await waiter;
    }
    if (const Entry existing = currentEntry(id)) {
        // An open link is reused, so an offer from a peer we already have renegotiates on that
        // link. A closed one is dropped from the map and a fresh one takes its place.
        if (!existing->closed) co_return existing;
        peers_.remove(id);
    }
    auto pending = std::make_shared<PendingCreation>();
    peerCreations_.insert(id, pending);
    // Removes the pending record only if it is still this one, since cleanup may have emptied the
    // map and a later call may have put another in. Waiters get the same entry as the first
    // caller, or null after a failure.
    auto finish = [this, id, pending](const Entry& result) {
        if (peerCreations_.value(id) == pending) peerCreations_.remove(id);
        for (auto& w : pending->waiters) w.resolve(result);
    };
    Entry entry;
    try {
        minfo(QStringLiteral("[1/3] createPeerConnection peerId=") + id);
        std::unique_ptr<MediaLink> pc = ensureEngine().createLink(linkIceServers());
        entry = std::make_shared<PeerEntry>();
        entry->id = id;
        entry->pc = std::move(pc);
        peers_.insert(id, entry);
        // Candidates that came before the link existed move into its own queue, which
        // flushPendingIce empties once the remote description is set. `take` also frees the
        // sender's place in earlyIce_.
        entry->pendingIce = earlyIce_.take(id);
        watchLink(entry);
        minfo(QStringLiteral("[2/3] PC 创建成功 peerId=") + id);
    } catch (const std::exception& e) {
        merror(QStringLiteral("createPeerConnection 失败 peerId=") + id + QStringLiteral(": ") + errorText(e));
        // A failure after the insertion, for instance in watchLink, must not leave a half-made
        // entry that later calls would take for a usable link.
        if (entry && currentEntry(id) == entry) peers_.remove(id);
        finish(nullptr);
        co_return Entry{};
    }
    finish(entry);
    co_return entry;
}

// False means that no track was added: listen-only mode, a stream without audio, or a refusal by
// the link. The offer is made in each of these cases, so a user without a microphone can still
// hear the others.
bool VoiceSignalingService::addLocalAudioToPeer(const QString& id, const Entry& entry) {
    if (!localStream_) return false;
    const auto tracks = localStream_->audioTracks();
    if (tracks.isEmpty()) return false;
    minfo(QStringLiteral("[3/3] addTrack peerId=") + id);
    try {
        entry->pc->addTrack(tracks.first(), localStream_);
        minfo(QStringLiteral("音频 track 添加成功 peerId=") + id);
        return true;
    } catch (const std::exception& e) {
        merror(QStringLiteral("addTrack 失败 peerId=") + id + QStringLiteral(": ") + errorText(e));
        return false;
    }
}

QCoro::Task<> VoiceSignalingService::offerTo(QString id) {
    QPointer<VoiceSignalingService> self(this);
    const Entry entry = co_await ensurePeer(id);
    // While this coroutine was suspended the service may have been destroyed or the entry closed.
    // The same test follows each later wait up to the sending, and `self` must come first because
    // members are out of reach once it is null.
    if (!self || !entry || entry->closed) co_return;
    try {
        // The track has to be on the link before createOffer, or the offer would not announce our
        // audio.
        addLocalAudioToPeer(id, entry);
        const SessionDescription offer = co_await entry->pc->createOffer(true);
        if (!self || entry->closed) co_return;
        co_await entry->pc->setLocalDescription(offer);
        if (!self || entry->closed) co_return;
        // The link's own copy is preferred, since it may hold more than the text passed in, such
        // as candidates gathered so far. The created offer serves when the link reports none.
        const SessionDescription local = entry->pc->localDescription().value_or(offer);
        minfo(QStringLiteral("已创建 offer peerId=") + id);
        send(QJsonObject{{QStringLiteral("type"), QStringLiteral("offer")},
                         {QStringLiteral("to"), id},
                         {QStringLiteral("sdp"), meshDescription(local)}});
        minfo(QStringLiteral("offer 已发送 peerId=") + id);
    } catch (const std::exception& e) {
        if (self) merror(QStringLiteral("_offerTo(") + id + QStringLiteral(") 失败: ") + errorText(e));
    }
}

QCoro::Task<> VoiceSignalingService::handleOffer(QJsonObject msg) {
    QPointer<VoiceSignalingService> self(this);
    const QString from = msg.value(QStringLiteral("from")).toString();
    // Every offer makes a link: only someone in the room may make one, and never we ourselves.
    if (!isOtherParticipant(from)) co_return;  // no log line either: a flood would fill the log
    const Entry entry = co_await ensurePeer(from);
    if (!self || !entry || entry->closed) co_return;
    try {
        // The order counts: the remote description first, then the queued candidates that need it,
        // then our track, and only then the answer, so that the answer can say we send.
        co_await entry->pc->setRemoteDescription(meshDescriptionFrom(msg.value(QStringLiteral("sdp"))));
        if (!self || entry->closed) co_return;
        co_await flushPendingIce(entry);
        if (!self || entry->closed) co_return;
        bool micSet = false;
        if (localStream_ && !localStream_->audioTracks().isEmpty()) {
            // A failed addTrack is caught here on its own, so the exchange goes on and the peer
            // still gets an answer, one without our microphone.
            try {
                entry->pc->addTrack(localStream_->audioTracks().first(), localStream_);
                minfo(QStringLiteral("answerer addTrack 成功"));
                micSet = true;
            } catch (const std::exception& e) {
                mwarn(QStringLiteral("answerer addTrack 失败: ") + errorText(e));
            }
        }
        const SessionDescription answer = co_await entry->pc->createAnswer();
        if (!self || entry->closed) co_return;
        co_await entry->pc->setLocalDescription(answer);
        if (!self || entry->closed) co_return;
        const SessionDescription local = entry->pc->localDescription().value_or(answer);
        // "dir" is a plain text search: it logs true when the answer contains "sendrecv" anywhere.
        // Together with micSet it shows whether a track that was added also reached the
        // description.
        minfo(QStringLiteral("answer SDP to=") + from + QStringLiteral(" micSet=") +
              (micSet ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" dir=") +
              (local.sdp.contains(QLatin1String("sendrecv")) ? QStringLiteral("true") : QStringLiteral("false")));
        send(QJsonObject{{QStringLiteral("type"), QStringLiteral("answer")},
                         {QStringLiteral("to"), from},
                         {QStringLiteral("sdp"), meshDescription(local)}});
    } catch (const std::exception& e) {
        if (self) merror(QStringLiteral("_handleOffer(") + from + QStringLiteral(") 失败: ") + errorText(e));
    }
}

QCoro::Task<> VoiceSignalingService::handleAnswer(QJsonObject msg) {
    QPointer<VoiceSignalingService> self(this);
    const QString from = msg.value(QStringLiteral("from")).toString();
    if (!isOtherParticipant(from)) co_return;
    // An answer never creates a link. One that arrives after closePeer finds no entry and is
    // dropped.
    const Entry entry = currentEntry(from);
    if (!entry || entry->closed) co_return;
    try {
        co_await entry->pc->setRemoteDescription(meshDescriptionFrom(msg.value(QStringLiteral("sdp"))));
        if (!self || entry->closed) co_return;
        co_await flushPendingIce(entry);
    } catch (const std::exception& e) {
        if (self) merror(QStringLiteral("_handleAnswer(") + from + QStringLiteral(") 失败: ") + errorText(e));
    }
}

QCoro::Task<> VoiceSignalingService::handleIce(QJsonObject msg) {
    const QJsonValue fromValue = msg.value(QStringLiteral("from"));
    const QString from = fromValue.isString() ? fromValue.toString() : QString();
    const QJsonValue candidate = msg.value(QStringLiteral("candidate"));
    if (!candidate.isObject() || !isOtherParticipant(from)) co_return;
    const Entry entry = currentEntry(from);
    if (!entry || entry->closed) {
        // Held for a link that is about to come; the room may be large, so the senders are capped
        // as well as each sender's candidates.
        auto it = earlyIce_.find(from);
        if (it == earlyIce_.end()) {
            // Only a new sender is refused when the table is full; one already in it may go on up
            // to its own cap. The total thus stays within kEarlyIceSenders times kEarlyIceCap, and
            // past a cap it is the newest candidate that is dropped.
            if (earlyIce_.size() >= kEarlyIceSenders) co_return;
            it = earlyIce_.insert(from, {});
        }
        if (it->size() < kEarlyIceCap) it->append(candidate.toObject());
        co_return;
    }
    bool failed = false;
    try {
        co_await entry->pc->addIceCandidate(IceCandidate::fromJson(candidate.toObject()));
    } catch (const std::exception&) {
        // A link may refuse a candidate that arrives before its remote description. It is queued
        // on the entry, and handleOffer or handleAnswer tries it again after setting that
        // description.
        failed = true;
    }
    // The entry keeps the queue alive even if the service went meanwhile; nothing else is touched.
    if (failed && entry->pendingIce.size() < kEarlyIceCap) entry->pendingIce.append(candidate.toObject());
}

QCoro::Task<> VoiceSignalingService::flushPendingIce(Entry entry) {
    // The queue is emptied before the first wait, so candidates that handleIce appends meanwhile
    // go to a fresh list and the loop is not disturbed. Each candidate is retried once; a second
    // refusal discards it without holding up the rest.
    const QList<QJsonObject> queued = std::exchange(entry->pendingIce, {});
    for (const QJsonObject& c : queued) {
        if (entry->closed) co_return;
        try {
            co_await entry->pc->addIceCandidate(IceCandidate::fromJson(c));
        } catch (const std::exception&) {
        }
    }
}

// Brings the links in line with a list of occupants: it adds them to participants_, offers where a
// link is missing and it is our turn, then closes links to peers not listed. An empty list
// therefore closes every link.
QCoro::Task<> VoiceSignalingService::reconcilePeers(QList<VoiceParticipant> list) {
    QPointer<VoiceSignalingService> self(this);
    QSet<QString> ids;
    for (const VoiceParticipant& p : list) ids.insert(p.peerId);
    for (const VoiceParticipant& p : list) {
        const QString id = p.peerId;
        participants_.insert(id, p);
        // A closed entry still fills its place in the map. It is removed first so that the next
        // test sees the link as missing.
        if (const Entry e = currentEntry(id); e && e->closed) closePeer(id);
        if (!currentEntry(id) && peerId_ && shouldInitiateVoiceOffer(*peerId_, id)) {
            try {
                // Offers go out one after another, each sent or failed before the next begins. The
                // service may vanish during any of them, hence the test after the wait.
                co_await offerTo(id);
            } catch (const std::exception& e) {
                if (self) merror(QStringLiteral("reconcile offer ") + id + QStringLiteral(" 失败: ") + errorText(e));
            }
            if (!self) co_return;
        }
    }
    for (const QString& id : peers_.keys())
        if (!ids.contains(id)) closePeer(id);
}

void VoiceSignalingService::onIceState(const Entry& entry, const QString& state) {
    const QString id = entry->id;
    if (currentEntry(id) != entry) return;  // a replaced link has nothing more to say
    QPointer<VoiceSignalingService> self(this);
    minfo(QStringLiteral("ICE状态 ") + id + QStringLiteral(": ") + state);
    call(onStateChanged, "onStateChanged");
    // The callback can run anything, including leaving the room or deleting the service, so both
    // facts are checked again before the entry is used.
    if (!self || currentEntry(id) != entry) return;
    std::weak_ptr<PeerEntry> weak = entry;
    if (meshConnected(state)) {
        if (entry->disconnectTimer) entry->disconnectTimer->stop();
        if (entry->negotiationTimer) entry->negotiationTimer->stop();
        entry->closed = false;
        // A listen-only peer never sends: waiting for its audio would rebuild the link for ever.
        const auto remote = entry->pc->remoteDescription();
        // Without a remote description it is unknown whether the peer sends, so the watchdog is
        // armed all the same. Only a description that clearly sends no audio turns it off.
        if (!remote || descriptionSendsAudio(remote->sdp)) {
            armTimer(entry->noAudioTimer, timings_.noAudioMs, [this, weak, id] {
                const Entry e = weak.lock();
                if (!e || e->closed || currentEntry(id) != e) return;
                if (!e->remoteAudio || !e->remoteAudio->hasAudioTrack())
                    requestPeerRebuild(id, QStringLiteral("ICE已连接但没有收到音频轨"));
            });
        } else if (entry->noAudioTimer) {
            entry->noAudioTimer->stop();
        }
    } else if (state == QLatin1String("disconnected")) {
        armTimer(entry->disconnectTimer, timings_.disconnectMs, [this, weak, id] {
            const Entry e = weak.lock();
            if (!e || e->closed || currentEntry(id) != e) return;
            // A short loss often heals by itself, so the state is read again when the time is up.
            // If it has moved to "failed" meanwhile, that branch has already asked for the
            // rebuild.
            if (e->pc->iceConnectionState() != QLatin1String("disconnected")) return;
            mwarn(QStringLiteral("ICE断开超过8秒，重建连接 peerId=") + id);
            requestPeerRebuild(id, QStringLiteral("ICE断开超过8秒"));
        });
    } else if (state == QLatin1String("failed")) {
        if (!entry->closed) requestPeerRebuild(id, QStringLiteral("ICE失败"));
    } else if (state == QLatin1String("closed")) {
        entry->closed = true;
    }
}

void VoiceSignalingService::onTrack(const Entry& entry, const RemoteTrackEvent& event) {
    if (currentEntry(entry->id) != entry) return;
    try {
        std::shared_ptr<MediaStream> stream;
        if (!event.streams.isEmpty()) {
            stream = event.streams.first();
        } else {
            // A track may arrive without a stream. It is wrapped in one named after the peer, so
            // that attachRemoteAudio has a single case to handle.
            stream = std::make_shared<MediaStream>(QStringLiteral("remote-") + entry->id);
            stream->addTrack(event.track);
        }
        attachRemoteAudio(entry, stream);
    } catch (const std::exception& e) {
        merror(QStringLiteral("onTrack 失败: ") + errorText(e));
    }
    call(onStateChanged, "onStateChanged");
}

void VoiceSignalingService::attachRemoteAudio(const Entry& entry, std::shared_ptr<MediaStream> stream) {
    try {
        // Mute and volume are set before the first stream arrives, so audio from someone joining
        // while we are deafened does not sound even briefly. A later track replaces the stream and
        // keeps the settings.
        if (!entry->remoteAudio) {
            entry->remoteAudio = std::make_unique<RemoteAudio>();
            entry->remoteAudio->muted = entry->localMuted || deafened_;
            entry->remoteAudio->volume = std::clamp(speakerVolume_, 0.0, 1.0);
        }
        entry->remoteAudio->setStream(std::move(stream));
        if (entry->noAudioTimer) entry->noAudioTimer->stop();
    } catch (const std::exception& e) {
        mwarn(QStringLiteral("_attachRemoteAudio 异常: ") + errorText(e));
    }
}

// Closes our side, tells the peer to close its side, and lets one of the two offer again. Links to
// people who have left the room are not rebuilt, so a late watchdog does nothing.
void VoiceSignalingService::requestPeerRebuild(const QString& id, const QString& reason) {
    if (id.isEmpty() || !participants_.contains(id)) return;
    mwarn(reason + QStringLiteral("，通知双方重建 peerId=") + id);
    // The link must be gone before the offer is scheduled, because the delayed shot offers only
    // when peers_ has no entry for the id.
    closePeer(id);
    send(QJsonObject{{QStringLiteral("type"), QStringLiteral("rebuild-request")}, {QStringLiteral("to"), id}});
    scheduleDeterministicOffer(id);
}

void VoiceSignalingService::scheduleDeterministicOffer(const QString& id) {
    if (!participants_.contains(id) || !shouldInitiate(id)) return;
    QTimer::singleShot(timings_.reofferMs, this, [this, id] {
        // Checked again after the delay: the peer may have left, or an offer from it or an earlier
        // shot may have made the link already. Several rebuild requests close together thus end in
        // one new link.
        if (participants_.contains(id) && !peers_.contains(id)) zone::launch(offerTo(id));
    });
}

// The receiving half of requestPeerRebuild. It sends no request back, or the two sides would
// answer each other without end.
void VoiceSignalingService::onPeerRebuildRequest(const QJsonObject& msg) {
    const QJsonValue v = msg.value(QStringLiteral("from"));
    const QString from = v.isString() ? v.toString() : QString();
    if (!isOtherParticipant(from)) return;
    minfo(QStringLiteral("收到成对重建请求 peerId=") + from);
    closePeer(from);
    scheduleDeterministicOffer(from);
}

void VoiceSignalingService::onPeerReconnected(const QJsonObject& msg) {
    const QString id = msg.value(QStringLiteral("peerId")).toString();
    if (id.isEmpty()) return;
    closePeer(id);
    scheduleDeterministicOffer(id);
}

void VoiceSignalingService::closePeer(const QString& id) {
    const Entry entry = currentEntry(id);
    if (!entry) return;
    // The entry leaves the map and is marked closed before pc->close(), because closing may emit
    // state changes. onIceState then no longer finds it current and does not start another
    // rebuild. The local `entry` keeps everything alive until the end.
    peers_.remove(id);
    entry->closed = true;
    for (QTimer* t : {entry->disconnectTimer, entry->negotiationTimer, entry->noAudioTimer})
        if (t) t->stop();
    try {
        entry->pc->close();
    } catch (const std::exception& e) {
        mwarn(QStringLiteral("pc.close(") + id + QStringLiteral(") 异常: ") + errorText(e));
    }
    if (entry->remoteAudio) entry->remoteAudio->dispose();
}

void VoiceSignalingService::closeAllPeers() {
    // keys() gives a copy, which is needed because closePeer removes from the map during the loop.
    // One failure does not keep the other links open.
    for (const QString& id : peers_.keys()) {
        try {
            closePeer(id);
        } catch (...) {
        }
    }
}
