#pragma once

#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <mutex>

// A TLS server on loopback, on a thread of its own, that offers HTTP/2 and HTTP/1.1 and answers
// every request with an endless chunked 200 as fast as the client takes it (it keeps at most 1 MiB
// waiting to go out, so its own memory stays small beside the client's). Its certificate is made
// when it starts (openssl, for "localhost"), and the process's default TLS configuration trusts it
// while the server lives: nothing the program trusts outside the test changes.
class TlsFloodServer {
public:
    TlsFloodServer();
    ~TlsFloodServer();
    TlsFloodServer(const TlsFloodServer&) = delete;
    TlsFloodServer& operator=(const TlsFloodServer&) = delete;

    bool listening() const { return port_ != 0; }
    QString baseUrl() const;
    // Bytes of body written so far, over all connections.
    qint64 sent() const { return sent_.load(); }
    // The protocol each connection agreed on with its client (empty: none was agreed).
    QList<QByteArray> negotiated() const;

private:
    QTemporaryDir dir_;
    QThread* thread_ = nullptr;
    QSslConfiguration previousDefault_;
    bool trusted_ = false;
    quint16 port_ = 0;
    std::atomic<qint64> sent_{0};
    mutable std::mutex mutex_;
    QList<QByteArray> negotiated_;
};
