#include "connect_blackhole.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ConnectBlackhole::ConnectBlackhole() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    if (::listen(listener_, 0) != 0) return;
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    // Fill the accept queue; the connections are never accepted.
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers_.append(fd);
    }
    // The queue is full once the first of them is through its handshake; a loaded machine may
    // take a while to get there.
    pollfd first{fillers_.value(0, -1), POLLOUT, 0};
    if (::poll(&first, 1, 10000) != 1 || !(first.revents & POLLOUT)) return;
    port_ = ntohs(addr.sin_port);
}

ConnectBlackhole::~ConnectBlackhole() {
    for (int fd : fillers_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
}
