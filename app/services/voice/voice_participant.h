#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>
#include <stdexcept>

// A record of the signalling server that is not of the expected shape.
class VoiceFormatError : public std::runtime_error {
public:
    explicit VoiceFormatError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// The link quality a participant reports.
struct VoiceQuality {
    QString level = QStringLiteral("unknown");  // "good", "fair", "poor" or "unknown"
    std::optional<int> rtt;                     // milliseconds

    // A missing map gives "unknown"; a "loss" that is not a number, or an "rtt" that is neither a
    // whole number nor null, throws VoiceFormatError.
    static VoiceQuality fromJson(const QJsonValue& value);
    bool operator==(const VoiceQuality&) const = default;
};

// A person in the room.
struct VoiceParticipant {
    QString peerId;
    QString nickname;
    bool muted = false;
    bool speaking = false;
    double level = 0.0;
    VoiceQuality quality;

    VoiceParticipant() = default;
    VoiceParticipant(QString peerId, QString nickname, bool muted, VoiceQuality quality = {})
        : peerId(std::move(peerId)), nickname(std::move(nickname)), muted(muted), quality(std::move(quality)) {}
    static VoiceParticipant fromJson(const QJsonValue& value);
};
