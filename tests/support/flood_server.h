#pragma once

#include <QString>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// A loopback HTTP server on threads of its own, for the one fault the fake server cannot make: a
// body that never ends, written as fast as the socket takes it. The fake server writes from the
// test's own event loop, which a client that falls behind slows down with it; this one does not
// wait for anybody. "/flood" answers `status` and a chunked body of spaces without end; any other
// path answers 200 with "[]". A connection stops after `maxBytes` of flood (and then closes
// without the last chunk), so that a client that does not hold its cap cannot take all memory.
// The test process's resident memory (Linux): now, and its peak since the last reset; a reset
// starts the peak from the present, false where the kernel does not allow it.
qint64 residentBytes();
qint64 residentPeakBytes();
bool resetResidentPeak();

class FloodServer {
public:
    explicit FloodServer(int status = 200, qint64 maxBytes = qint64(256) << 20);
    ~FloodServer();
    FloodServer(const FloodServer&) = delete;
    FloodServer& operator=(const FloodServer&) = delete;

    bool listening() const { return listenFd_ >= 0; }
    QString baseUrl() const;
    // Bytes of flood written so far, over all connections.
    qint64 sent() const { return sent_.load(); }

private:
    void acceptLoop();
    void serve(int fd);

    int status_;
    qint64 maxBytes_;
    int listenFd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> sent_{0};
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};
