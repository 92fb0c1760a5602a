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
