#include "services/voice/voice_participant.h"

#include <QJsonObject>

#include "base/safe_number.h"
#include "json/json_readers.h"

VoiceQuality VoiceQuality::fromJson(const QJsonValue& value) {
    VoiceQuality q;
    if (!value.isObject()) return q;
    const QJsonObject m = value.toObject();
    const QJsonValue level = m.value(QStringLiteral("level"));
    if (level.isString()) q.level = level.toString();
    // Numbers by the readers' one rule (numeric text is its number, a number beyond the range is
    // held at its end); only what is no number makes the record malformed.
    const QJsonValue rtt = m.value(QStringLiteral("rtt"));
    if (!rtt.isNull() && !rtt.isUndefined()) {
        const std::optional<qint64> ms = J::intOf(rtt);
        if (!ms) throw VoiceFormatError(QStringLiteral("rtt is not a number"));
        q.rtt = safe::clampInt(*ms);
    }
    const QJsonValue loss = m.value(QStringLiteral("loss"));
    if (!loss.isUndefined() && !loss.isNull() && !J::realOf(loss))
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
