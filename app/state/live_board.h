#pragma once

#include <QObject>
#include <functional>

class Apis;

// The server's live status with its refresh countdown. The live-monitoring work fills it in.
class LiveBoard : public QObject {
    Q_OBJECT
public:
    LiveBoard(Apis& apis, std::function<int()> pollIntervalSec, QObject* parent = nullptr)
        : QObject(parent), apis_(apis), pollIntervalSec_(std::move(pollIntervalSec)) {}
signals:
    void changed();

private:
    Apis& apis_;
    std::function<int()> pollIntervalSec_;
};
