#pragma once

#include <QObject>

class Apis;
class ApiClient;

// The community list and the selected community. (Stand-in until the selection is built.)
class CommunityProvider : public QObject {
    Q_OBJECT
public:
    CommunityProvider(Apis& apis, ApiClient& client, QObject* parent = nullptr)
        : QObject(parent), apis_(apis), client_(client) {}
signals:
    void changed();

private:
    Apis& apis_;
    ApiClient& client_;
};
