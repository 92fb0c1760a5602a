#pragma once

// The arithmetic of the speaking meters and the link-quality poll, apart from the service so that
// the rules can be read and tested on their own.

#include <QJsonObject>
#include <QString>
#include <optional>

#include "services/voice/media_engine.h"

namespace voicemeter {

constexpr double kSpeakingLevel = 0.025;
constexpr double kVisibleStep = 0.05;

// The counters of one audio report and the level they give against the previous baselines.
struct Baselines {
    std::optional<double> energy;
    std::optional<double> duration;
};
// The level of one measurement; `baselines` become the report's counters (present or not).
std::optional<double> levelOf(const QJsonObject& report, Baselines& baselines);

struct Shown {
    double level = 0;
    bool speaking = false;
};
Shown shownFor(double measured, bool muted);
bool visibleChange(bool speaking, double level, const Shown& shown);

// Below this level (linear RMS of a capture block, about -48 dBFS) the microphone hears the room, not
// a voice: well under what the meters show as speaking, so whatever shows as speaking is sent.
constexpr double kGateLevel = 0.004;
// How long the gate stays open after the last block above its level: the pauses inside and between
// words, and a voice that fades out, are sent whole.
constexpr qint64 kGateHoldNs = 600'000'000;

// Whether a block of the capture is sent as it is or as digital silence, which the encoder leaves out
// (DTX: one small packet every 400 ms instead of one a frame), so that a room where nobody talks
// carries almost nothing and its listeners decode almost nothing. `ns`: the block's time, rising.
class SilenceGate {
public:
    bool pass(double level, qint64 ns);

private:
    std::optional<qint64> lastHeardNs_;
};

// The first report of `type` (any of the given) whose "kind" (or "mediaType" where allowed) is audio.
std::optional<QJsonObject> firstAudioReport(const StatsList& stats, std::initializer_list<const char*> types,
                                            bool allowMediaType);

struct LinkQuality {
    QString level;
    std::optional<int> rtt;
    std::optional<double> loss;
    QJsonObject toJson() const;
};
LinkQuality qualityOf(const StatsList& stats);
QString qualityLevel(std::optional<int> rtt, std::optional<double> loss);

}  // namespace voicemeter
