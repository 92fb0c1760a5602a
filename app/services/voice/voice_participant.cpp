#include "services/voice/voice_participant.h"

#include <QJsonObject>
#include <cmath>

VoiceQuality VoiceQuality::fromJson(const QJsonValue& value) {
    VoiceQuality q;
    if (!value.isObject()) return q;
    const QJsonObject m = value.toObject();
    const QJsonValue level = m.value(QStringLiteral("level"));
    if (level.isString()) q.level = level.toString();
    const QJsonValue rtt = m.value(QStringLiteral("rtt"));
    if (rtt.isDouble()) {
        const double r = rtt.toDouble();
        if (r != std::floor(r) || std::abs(r) > 1e9)
            throw VoiceFormatError(QStringLiteral("rtt is not a whole number"));
        q.rtt = static_cast<int>(r);
    } else if (!rtt.isNull() && !rtt.isUndefined()) {
        throw VoiceFormatError(QStringLiteral("rtt is not a number"));
    }
    const QJsonValue loss = m.value(QStringLiteral("loss"));
    if (!loss.isUndefined() && !loss.isNull() && !loss.isDouble())
        throw VoiceFormatError(QStringLiteral("loss is not a number"));
    return q;
}

VoiceParticipant VoiceParticipant::fromJson(const QJsonValue& value) {
    if (!value.isObject()) throw VoiceFormatError(QStringLiteral("participant is not a map"));
    const QJsonObject m = value.toObject();
    VoiceParticipant p;
    p.peerId = m.value(QStringLiteral("peerId")).toString();
    p.nickname = m.value(QStringLiteral("nickname")).toString();
    p.muted = m.value(QStringLiteral("muted")) == QJsonValue(true);
    p.quality = VoiceQuality::fromJson(m.value(QStringLiteral("quality")));
    return p;
}
