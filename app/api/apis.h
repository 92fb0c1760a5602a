#pragma once

#include <QObject>

class ApiClient;

// The catalogue of server calls. (Filled in with every endpoint by the catalogue work.)
class Apis : public QObject {
    Q_OBJECT
public:
    explicit Apis(ApiClient& client, QObject* parent = nullptr) : QObject(parent), client_(client) {}
    ApiClient& client() const { return client_; }

private:
    ApiClient& client_;
};
