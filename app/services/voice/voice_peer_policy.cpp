/*
 * Decides which of two peers makes the offer and whether a session description promises audio,
 * both from their arguments alone, so two peers that compare the same pair of ids reach opposite
 * answers.
 */
#include "services/voice/voice_peer_policy.h"

#include <QStringList>

bool shouldInitiateVoiceOffer(const QString& ownId, const QString& otherId) {
    if (ownId.isEmpty() || otherId.isEmpty() || ownId == otherId) return false;
    // Case counts: "a" sorts after "B", so "a" offers.
    return QString::compare(ownId, otherId, Qt::CaseSensitive) > 0;
}

bool descriptionSendsAudio(const QString& sdp) {
    const QStringList lines = sdp.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    QString sessionDir;
    bool inAudio = false;
    bool anySection = false;
    bool sends = false;
    QString dir;
    bool disabled = false;
    auto closeSection = [&] {
        if (inAudio && !disabled) {
            // The section's own direction comes first, then the session's, then sendrecv. One
            // sending audio section is enough, as sends is not set back.
            const QString d = dir.isEmpty() ? (sessionDir.isEmpty() ? QStringLiteral("sendrecv") : sessionDir) : dir;
            if (d == QLatin1String("sendrecv") || d == QLatin1String("sendonly")) sends = true;
        }
    };
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("m="))) {
            // A new m= line ends the section before it, which must be judged before its fields are
            // overwritten.
            closeSection();
            anySection = true;
            inAudio = line.startsWith(QLatin1String("m=audio"));
            const QStringList parts = line.split(u' ');
            disabled = parts.size() > 1 && parts.at(1) == QLatin1String("0");
            dir.clear();
            continue;
        }
        for (const char* d : {"sendrecv", "sendonly", "recvonly", "inactive"}) {
            if (line == QStringLiteral("a=") + QLatin1String(d)) {
                (anySection ? dir : sessionDir) = QLatin1String(d);
            }
        }
    }
    // The last section has no m= line after it, so it is judged here.
    closeSection();
    return sends;
}
