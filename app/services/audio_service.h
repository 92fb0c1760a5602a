#pragma once

#include <QObject>

// Alert sounds. The live-monitoring work fills it in; until then it plays nothing.
class AudioService : public QObject {
    Q_OBJECT
public:
    explicit AudioService(QObject* parent = nullptr) : QObject(parent) {}
};
