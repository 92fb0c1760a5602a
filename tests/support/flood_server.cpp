/*
 * Serves loopback connections on threads and reads the process's memory figures from /proc. The
 * constructor opens the socket and starts acceptLoop(), which records each client and gives it a
 * worker running serve(). The threads share the atomics stop_ and sent_ and, under mutex_, the
 * lists of clients and workers. Descriptors stay open until the destructor has joined the threads
 * using them.
 */
#include "flood_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <cstring>

namespace {

// send() may take only part of the data, so the loop goes on from there. With MSG_NOSIGNAL a
// client that has gone gives false instead of a SIGPIPE that would end the test process.
bool sendAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

// "VmRSS:   2048 kB" becomes three parts after simplified(), and the second gives 2097152 bytes.
// The colon in `name` keeps a longer field name from matching. -1 means no such file or field.
qint64 statusField(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith(name)) continue;
        const QList<QByteArray> parts = line.simplified().split(' ');
        return parts.value(1).toLongLong() * 1024;  // kB
    }
    return -1;
}

}  // namespace

qint64 residentBytes() {
    return statusField("VmRSS:");
}

qint64 residentPeakBytes() {
    return statusField("VmHWM:");
}

bool resetResidentPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

FloodServer::FloodServer(int status, qint64 maxBytes) : status_(status), maxBytes_(maxBytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The address still has port 0, so the kernel picks a free port and getsockname() reads it
    // back.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return;
    }
    // Set only after every call succeeded: on failure listening() stays false and no thread
    // starts.
    listenFd_ = fd;
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FloodServer::~FloodServer() {
    stop_ = true;
    // The acceptor is joined first, so no client or worker can be added behind the loops below.
    if (acceptor_.joinable()) acceptor_.join();
    {
        // A writer blocked in send() returns once its socket is shut down.
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : workers_) t.join();
    for (const int fd : clients_) ::close(fd);
    if (listenFd_ >= 0) ::close(listenFd_);
}

QString FloodServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

void FloodServer::acceptLoop() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms limit lets the loop notice stop_ when nobody connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        const std::lock_guard<std::mutex> lock(mutex_);
        clients_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void FloodServer::serve(int fd) {
    QByteArray head;
    char buf[4096];
    while (!head.contains("\r\n\r\n") && !stop_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, n);
    }
    const QList<QByteArray> firstLine = head.left(head.indexOf("\r\n")).split(' ');
    if (firstLine.value(1) == "/flood") {
        const QByteArray answer = "HTTP/1.1 " + QByteArray::number(status_) +
                                  " X\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
                                  "Connection: close\r\n\r\n";
        QByteArray chunk = "10000\r\n" + QByteArray(0x10000, ' ') + "\r\n";
        if (sendAll(fd, answer.constData(), answer.size())) {
            // The cap is tested before each 64 KiB chunk, so it rounds up: 100000 bytes allow two
            // chunks, 131072. sent_ counts the spaces without the chunk framing.
            for (qint64 sent = 0; !stop_ && sent < maxBytes_; sent += 0x10000) {
                if (!sendAll(fd, chunk.constData(), chunk.size())) break;
                sent_ += 0x10000;
            }
        }
    } else if (!head.isEmpty()) {
        const QByteArray answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]";
        sendAll(fd, answer.constData(), answer.size());
    }
    ::shutdown(fd, SHUT_WR);
    // The descriptor is closed with the server: a number reused meanwhile would be shut down.
}
