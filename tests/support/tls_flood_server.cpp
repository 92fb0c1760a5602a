/*
 * Serves HTTPS from a worker thread, with a body that keeps flowing as the client reads, up to a
 * byte limit shared by all connections. The constructor makes a certificate, starts the thread,
 * waits for the port, and only then has the process trust the certificate. A failed step returns
 * early with port_ still 0. The worker updates sent_ and negotiated_ while others read them, hence
 * the atomic and the mutex; the semaphore alone orders the write of port_ before its reads.
 */
#include "tls_flood_server.h"

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <memory>

namespace {
constexpr qint64 kChunk = 64 * 1024;
constexpr qint64 kPending = 1024 * 1024;
// Body bytes without the chunk framing: 268435456, which is 4096 chunks of 65536.
constexpr qint64 kMaxBytes = qint64(256) << 20;
}  // namespace

TlsFloodServer::TlsFloodServer() {
    if (!dir_.isValid()) return;
    const QString key = dir_.filePath(QStringLiteral("key.pem"));
    const QString cert = dir_.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost")});
    // waitForFinished is also false when openssl cannot be started, so a machine without it ends
    // here.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) return;
    QFile certFile(cert);
    QFile keyFile(key);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) return;
    const QSslCertificate certificate(&certFile, QSsl::Pem);
    const QSslKey privateKey(&keyFile, QSsl::Ec, QSsl::Pem);
    if (certificate.isNull() || privateKey.isNull()) return;

    previousDefault_ = QSslConfiguration::defaultConfiguration();
    QSslConfiguration conf = previousDefault_;
    conf.setLocalCertificate(certificate);
    conf.setPrivateKey(privateKey);
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    conf.setAllowedNextProtocols({QSslConfiguration::ALPNProtocolHTTP2, QSslConfiguration::NextProtocolHttp1_1});

    // Borrowed by the thread, whose last use of it is the release that lets this constructor go
    // on.
    QSemaphore started;
    thread_ = QThread::create([this, conf, &started] {
        QSslServer server;
        server.setSslConfiguration(conf);
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [this, &server] {
            while (auto* socket = qobject_cast<QSslSocket*>(server.nextPendingConnection())) {
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    negotiated_.append(socket->sslConfiguration().nextNegotiatedProtocol());
                }
                auto answered = std::make_shared<bool>(false);
                auto head = std::make_shared<QByteArray>();
                const auto topUp = [this, socket, answered] {
                    static const QByteArray chunk =
                        QByteArray::number(kChunk, 16) + "\r\n" + QByteArray(kChunk, ' ') + "\r\n";
                    // The waiting bytes are tested before a write, so they can pass kPending by up
                    // to one chunk.
                    while (*answered && sent_ < kMaxBytes && socket->state() == QAbstractSocket::ConnectedState &&
                           socket->bytesToWrite() + socket->encryptedBytesToWrite() < kPending) {
                        socket->write(chunk);
                        sent_ += kChunk;
                    }
                };
                QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QIODevice::readyRead, socket, [socket, head, answered, topUp] {
                    *head += socket->readAll();
                    // A request head may come in pieces and is gathered up to its blank line;
                    // later input starts no second answer.
                    if (*answered || !head->contains("\r\n\r\n")) return;
                    *answered = true;
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
                        "Connection: close\r\n\r\n");
                    topUp();
                });
                // Each batch that leaves makes room for more; without this the body would stop
                // after the first fill.
                QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, topUp);
                // Bytes that came before the handler was connected may raise no further signal, so
                // it is run for them here.
                if (socket->bytesAvailable() > 0) emit socket->readyRead();
            }
        });
        if (server.listen(QHostAddress::LocalHost)) port_ = server.serverPort();
        started.release();
        if (port_ == 0) return;
        // Until quit(), which ends every event loop of the thread.
        QEventLoop loop;
        loop.exec();
    });
    thread_->start();
    started.acquire();
    if (port_ == 0) return;

    // Built from the saved default, not from conf, so the server's key and VerifyNone stay out of
    // the clients' settings.
    QSslConfiguration trusting = previousDefault_;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    trusted_ = true;
}

TlsFloodServer::~TlsFloodServer() {
    if (trusted_) QSslConfiguration::setDefaultConfiguration(previousDefault_);
    if (thread_) {
        thread_->quit();
        // The handlers use this object's members, so the thread must have ended before they go.
        thread_->wait();
        delete thread_;
    }
}

QString TlsFloodServer::baseUrl() const {
    // The host must be the name in the certificate, or the client's check of it fails.
    return QStringLiteral("https://localhost:%1").arg(port_);
}

QList<QByteArray> TlsFloodServer::negotiated() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return negotiated_;
}
