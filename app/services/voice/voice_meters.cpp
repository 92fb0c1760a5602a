/*
 * Turns WebRTC statistics into a speaking level and a link rating, and decides which capture
 * blocks count as sound. A measured level passes through shownFor() to become what the meter
 * displays, and visibleChange() tells whether that differs enough from the present display. Most
 * functions keep no state; levelOf() relies on baselines that the caller keeps between reads, and
 * SilenceGate remembers when it last heard sound.
 */
#include "services/voice/voice_meters.h"

#include <algorithm>
#include <cmath>

#include "base/safe_number.h"

namespace voicemeter {

namespace {
std::optional<double> numberIn(const QJsonObject& m, const char* key) {
    const QJsonValue v = m.value(QLatin1String(key));
    if (v.isDouble()) return v.toDouble();
    return std::nullopt;
}
}  // namespace

std::optional<double> levelOf(const QJsonObject& report, Baselines& baselines) {
    const auto audioLevel = numberIn(report, "audioLevel");
    const auto energy = numberIn(report, "totalAudioEnergy");
    const auto duration = numberIn(report, "totalSamplesDuration");
    std::optional<double> level;
    if (audioLevel) {
        level = *audioLevel;
    } else if (energy && duration && baselines.energy && baselines.duration) {
        // The root of mean energy over the interval: energy from 1.00 to 1.09 while duration goes
        // from 10 to 11 gives sqrt(0.09 / 1) = 0.3.
        const double dE = *energy - *baselines.energy;
        const double dD = *duration - *baselines.duration;
        // Counters that went back, as after a restart, or a duration that stood still give no
        // level, which also avoids a division by zero.
        if (dE >= 0 && dD > 0) level = std::sqrt(dE / dD);
    }
    // Updated even when audioLevel was used. A missing counter clears its baseline, so the next
    // report can only set a new one.
    baselines.energy = energy;
    baselines.duration = duration;
    return level;
}

Shown shownFor(double measured, bool muted) {
    // The bar is full from a measured 0.25 upwards; 0.025 shows as 0.1 and just counts as
    // speaking. Muting clears only the speaking flag, not the level.
    return Shown{std::clamp(4.0 * measured, 0.0, 1.0), !muted && measured >= kSpeakingLevel};
}

bool visibleChange(bool speaking, double level, const Shown& shown) {
    // A small tolerance keeps 0.30 -> 0.35 (a step of exactly 0.05 in decimal) visible.
    return speaking != shown.speaking || std::abs(level - shown.level) >= kVisibleStep - 1e-9;
}

std::optional<QJsonObject> firstAudioReport(const StatsList& stats, std::initializer_list<const char*> types,
                                            bool allowMediaType) {
    for (const StatsReport& r : stats) {
        bool typed = false;
        for (const char* t : types) typed = typed || r.type == QLatin1String(t);
        if (!typed) continue;
        QJsonValue kind = r.values.value(QStringLiteral("kind"));
        // The fallback applies only when "kind" is absent, not when it holds another value.
        if (allowMediaType && kind.isUndefined()) kind = r.values.value(QStringLiteral("mediaType"));
        if (kind.toString() == QLatin1String("audio")) return r.values;
    }
    return std::nullopt;
}

QString qualityLevel(std::optional<int> rtt, std::optional<double> loss) {
    if (!rtt) return QStringLiteral("unknown");
    if (!loss) return QStringLiteral("poor");
    // Both limits must hold: a loss of 0.01 with 200 ms is fair, and exactly 150 ms is no longer
    // good.
    if (*loss < 0.02 && *rtt < 150) return QStringLiteral("good");
    if (*loss < 0.05 && *rtt < 300) return QStringLiteral("fair");
    return QStringLiteral("poor");
}

LinkQuality qualityOf(const StatsList& stats) {
    LinkQuality q;
    // There is no early exit, so the last matching report wins, and a value it lacks replaces an
    // earlier one with none.
    for (const StatsReport& r : stats) {
        if (r.type != QLatin1String("remote-inbound-rtp")) continue;
        if (r.values.value(QStringLiteral("kind")).toString() != QLatin1String("audio")) continue;
        const auto rtt = numberIn(r.values, "roundTripTime");
        // The peer's number: a time beyond int milliseconds is held at the end, and NaN is none.
        q.rtt =
            rtt && !std::isnan(*rtt) ? std::optional<int>(safe::clampInt(safe::roundInt64(*rtt * 1000))) : std::nullopt;
        q.loss = numberIn(r.values, "fractionLost");
    }
    q.level = qualityLevel(q.rtt, q.loss);
    return q;
}

QJsonObject LinkQuality::toJson() const {
    return QJsonObject{{QStringLiteral("level"), level},
                       {QStringLiteral("rtt"), rtt ? QJsonValue(*rtt) : QJsonValue()},
                       {QStringLiteral("loss"), loss ? QJsonValue(*loss) : QJsonValue()}};
}

bool SilenceGate::pass(double level, qint64 ns) {
    if (level >= kGateLevel) {
        lastHeardNs_ = ns;
        return true;
    }
    // Closed until a first loud block. After one, quiet blocks pass while less than 600 ms have
    // gone by; at exactly 600 ms the gate is shut.
    return lastHeardNs_ && ns - *lastHeardNs_ < kGateHoldNs;
}

}  // namespace voicemeter
