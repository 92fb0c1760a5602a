// The periodic jobs of VoiceSignalingService: the speaking meters with the activity report, the
// link-quality poll and the room-lifetime poll.
#include <QTimer>

#include "base/safe_number.h"
#include "json/json_readers.h"
#include "services/voice/voice_http.h"
#include "services/voice/voice_meters.h"
#include "services/voice/voice_signaling_service.h"
#include "base/zone.h"

// Starts from zero after each join: old energy baselines belong to another measuring period and
// would distort the first level, and time counted before must not enter the new report.
void VoiceSignalingService::startVoiceActivityTracking() {
    stopTimer(activityTimer_);
    lastTotalAudioEnergy_.reset();
    lastTotalSamplesDuration_.reset();
    speakingMs_ = 0;
    observedMs_ = 0;
    activityTicks_ = 0;
    startTimer(activityTimer_, timings_.activityMs, false, [this] { zone::launch(pollVoiceActivity()); });
}

void VoiceSignalingService::startRemoteVoiceActivityTracking() {
    stopTimer(remoteActivityTimer_);
    startTimer(remoteActivityTimer_, timings_.remoteActivityMs, false,
               [this] { zone::launch(pollRemoteVoiceActivity()); });
}

QCoro::Task<> VoiceSignalingService::pollVoiceActivity() {
    QPointer<VoiceSignalingService> self(this);
    // While muted nothing is measured and no time is counted as observed. toggleMute has already
    // cleared our own speaking mark.
    if (muted_ || !peerId_) co_return;
    try {
        MediaLink* pc = nullptr;
        Entry holder;  // keeps the link alive while its statistics are read
        // The first open link will do, since the links are given the same local track and the
        // level is read at its source, not per receiver.
        for (const auto& item : peers_.items()) {
            const Entry& e = item.second;
            if (!e->closed) {
                holder = e;
                pc = e->pc.get();
                break;
            }
        }
        // Alone in the room there is no link to read from, so a private one carrying only the
        // microphone is made once and reused. hasAudioSender keeps the tracks from being added
        // again at each tick.
        if (!pc && localStream_) {
            if (!meterPc_) meterPc_ = ensureEngine().createLink(QJsonArray());
            if (!meterPc_->hasAudioSender())
                for (const auto& t : localStream_->audioTracks()) meterPc_->addTrack(t, localStream_);
            pc = meterPc_.get();
        }
        if (!pc) co_return;
        const StatsList stats = co_await pc->getLevelStats();
        if (!self) co_return;
        const auto report = voicemeter::firstAudioReport(stats, {"media-source", "audio-source"}, false);
        if (!report) co_return;
        // levelOf reads and updates the baselines in `b`. They are stored back even when it gives
        // no level, because the next reading is measured against them.
        voicemeter::Baselines b{lastTotalAudioEnergy_, lastTotalSamplesDuration_};
        const auto level = voicemeter::levelOf(*report, b);
        lastTotalAudioEnergy_ = b.energy;
        lastTotalSamplesDuration_ = b.duration;
        if (!level) co_return;
        if (peerId_) {
            if (VoiceParticipant* me = participants_.find(*peerId_)) {
                const voicemeter::Shown shown = voicemeter::shownFor(*level, me->muted);
                const bool visible = voicemeter::visibleChange(me->speaking, me->level, shown);
                me->speaking = shown.speaking;
                me->level = shown.level;
                if (visible) call(onStateChanged, "onStateChanged");
                if (!self) co_return;
            }
        }
        // Each measured tick counts as 1000 ms, and ticks that returned earlier count for nothing.
        // With levels above the threshold in three of five ticks, the report says speakingMs 3000
        // and observedMs 5000.
        observedMs_ += 1000;
        if (*level >= voicemeter::kSpeakingLevel) speakingMs_ += 1000;
        if (++activityTicks_ >= 5) flushVoiceActivity();
    } catch (...) {
    }
}

// Called after five measured ticks and once more by leave, so that a part-filled period is
// reported too. The counters restart even if send had to drop the message.
void VoiceSignalingService::flushVoiceActivity() {
    if (observedMs_ <= 0 || !peerId_) return;
    send(QJsonObject{{QStringLiteral("type"), QStringLiteral("activity")},
                     {QStringLiteral("speakingMs"), speakingMs_},
                     {QStringLiteral("observedMs"), observedMs_}});
    speakingMs_ = 0;
    observedMs_ = 0;
    activityTicks_ = 0;
}

QCoro::Task<> VoiceSignalingService::pollRemoteVoiceActivity() {
    // A round waits on every link in turn and may outlast the timer's interval. A tick that comes
    // meanwhile is skipped, so two rounds never work on the same baselines.
    if (remotePollBusy_) co_return;
    remotePollBusy_ = true;
    QPointer<VoiceSignalingService> self(this);
    bool changed = false;
    // A copy of the map: entries may be removed while the loop waits, and the shared owners in the
    // copy keep each link alive until it has been read.
    const auto links = peers_.items();
    try {
        // No structured bindings across a co_await: g++ 12 loses them in the coroutine frame.
        for (const auto& item : links) {
            const QString id = item.first;
            const Entry e = item.second;
            if (!participants_.contains(id) || e->closed) continue;
            const StatsList stats = co_await e->pc->getLevelStats();
            if (!self) co_return;
            std::optional<double> level;
            if (const auto report = voicemeter::firstAudioReport(stats, {"inbound-rtp"}, true)) {
                voicemeter::Baselines b{e->lastTotalAudioEnergy, e->lastTotalSamplesDuration};
                level = voicemeter::levelOf(*report, b);
                e->lastTotalAudioEnergy = b.energy;
                e->lastTotalSamplesDuration = b.duration;
            }
            // Looked up only after the wait, since the participant may have left and the list may
            // have been rebuilt meanwhile.
            VoiceParticipant* p = participants_.find(id);
            if (!p) continue;
            // No report counts as level 0, so the tile of a peer whose audio stopped goes quiet
            // and does not keep its last value.
            const voicemeter::Shown shown = voicemeter::shownFor(level.value_or(0.0), p->muted);
            if (voicemeter::visibleChange(p->speaking, p->level, shown)) {
                p->speaking = shown.speaking;
                p->level = shown.level;
                changed = true;
            }
        }
    } catch (...) {
    }
    if (!self) co_return;
    // Reached after an exception as well, which ends only the current round; with the flag left
    // set, no later round would run.
    remotePollBusy_ = false;
    if (changed) call(onStateChanged, "onStateChanged");
}

QCoro::Task<> VoiceSignalingService::pollQuality() {
    QPointer<VoiceSignalingService> self(this);
    const auto links = peers_.items();
    for (const auto& item : links) {
        const Entry e = item.second;
        if (e->closed) continue;
        StatsList stats;
        try {
            stats = co_await e->pc->getStats();
        } catch (...) {
            // A link whose statistics fail is passed over and the others are still reported. Each
            // link that is read sends its own message.
            continue;
        }
        if (!self) co_return;
        const voicemeter::LinkQuality q = voicemeter::qualityOf(stats);
        send(QJsonObject{{QStringLiteral("type"), QStringLiteral("quality")}, {QStringLiteral("quality"), q.toJson()}});
    }
}

void VoiceSignalingService::startTTLPoll() {
    // The repeating timer fires for the first time only after a full interval, so the first value
    // is fetched at once.
    zone::launch(refreshTTLAndNotify());
    startTimer(ttlTimer_, timings_.ttlMs, false, [this] { zone::launch(refreshTTLAndNotify()); });
}

QCoro::Task<> VoiceSignalingService::refreshTTLAndNotify() {
    QPointer<VoiceSignalingService> self(this);
    // refreshTTL swallows its failures, so the callback also runs after a failed read, with the
    // earlier value still in place.
    co_await refreshTTL();
    // A read that comes back after the room was left has nobody to tell.
    if (self && roomKey_) call(onTtlChanged, "onTtlChanged");
}

QCoro::Task<> VoiceSignalingService::refreshTTL() {
    if (!roomKey_) co_return;
    QPointer<VoiceSignalingService> self(this);
    const QString url = voicehttp::urlWithQuery(baseUrl_, QStringLiteral("/api/voice-room/status"),
                                                {{QStringLiteral("roomKey"), *roomKey_}});
    QJsonObject reply;
    try {
        reply = co_await voicehttp::getJson(url);
    } catch (...) {
        co_return;
    }
    if (!self) co_return;
    // Only a real JSON true passes: a missing field, the number 1 or the text "true" leaves the
    // stored time as it was. The same holds for "exists" below.
    if (reply.value(QStringLiteral("success")) != QJsonValue(true)) co_return;
    const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    if (data.value(QStringLiteral("exists")) != QJsonValue(true)) co_return;
    // The moment of reading is stored with the remaining time, because that time is only true for
    // that moment.
    ttlFetchedAt_ = clock_();
    const QJsonValue ttl = data.value(QStringLiteral("ttlRemainingMs"));
    // By the readers' rule: numeric text is its number, one beyond qint64 is held at its end.
    ttlRemainingMs_ = J::intOf(ttl);
}
