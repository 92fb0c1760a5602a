#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Apis;
class AudioService;

// Subscriptions to communities and their alerts. The live-monitoring work fills it in; until
// then it holds the getters it will poll with and never polls.
class SubscriptionService : public QObject {
    Q_OBJECT
public:
    struct Getters {
        std::function<bool()> soundEnabled;
        std::function<bool()> notifyEnabled;
        std::function<bool()> vibrateEnabled;
        std::function<int()> pollIntervalSec;
        std::function<double()> minAvgScoreAlert;
        std::function<QString()> watchNames;
        std::function<std::optional<qint64>()> localProfileId;
    };
    SubscriptionService(Apis& apis, AudioService& audio, Getters getters, QObject* parent = nullptr)
        : QObject(parent), apis_(apis), audio_(audio), getters_(std::move(getters)) {}
    const Getters& getters() const { return getters_; }
signals:
    void changed();

private:
    Apis& apis_;
    AudioService& audio_;
    Getters getters_;
};
