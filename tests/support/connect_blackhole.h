#pragma once

#include <QList>
#include <QtGlobal>

// A loopback port whose listen queue is kept full, so that a new connection never completes:
// the kernel drops the SYNs and the client waits in its connecting phase. Linux only.
class ConnectBlackhole {
public:
    ConnectBlackhole();
    ~ConnectBlackhole();
    ConnectBlackhole(const ConnectBlackhole&) = delete;
    ConnectBlackhole& operator=(const ConnectBlackhole&) = delete;

    bool ok() const { return port_ != 0; }
    quint16 port() const { return port_; }

private:
    int listener_ = -1;
    QList<int> fillers_;
    quint16 port_ = 0;
};
