#pragma once

#include <QObject>

class Apis;

// The administrator login. (Stand-in until the login session is built.)
class AuthProvider : public QObject {
    Q_OBJECT
public:
    AuthProvider(Apis& apis, QObject* parent = nullptr) : QObject(parent), apis_(apis) {}
signals:
    void changed();

private:
    Apis& apis_;
};
