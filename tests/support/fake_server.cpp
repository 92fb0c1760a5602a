/*
 * Serves scripted HTTP replies and WebSocket connections from a single port. Incoming bytes gather
 * in a buffer per socket until a request is complete; dispatch then picks a route, records the
 * request and writes the reply, possibly late, slowly or cut off on purpose. A WebSocket upgrade
 * is recognised before anything is read and handed to a QWebSocketServer that does not listen by
 * itself. An entry in buffers_ marks a socket as a live HTTP connection, which is why the reading
 * code checks for it again and again.
 */
#include "fake_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>
#include <memory>

#include "api/api_client.h"

QJsonValue FakeRequest::json() const {
    return ApiClient::decodeBody(body);
}

// Null and undefined values give an empty body, not the text null.
FakeReply FakeReply::json(const QJsonValue& value, int status) {
    FakeReply r;
    r.status = status;
    if (value.isObject())
        r.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        r.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else if (!value.isNull() && !value.isUndefined()) {
        // QJsonDocument holds only an object or an array at the top, so a bare value is wrapped
        // and the brackets cut off: 5 becomes [5] and then 5.
        const QByteArray a = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        r.body = a.mid(1, a.size() - 2);
    }
    return r;
}

FakeReply FakeReply::ok(const QJsonValue& data) {
    return json(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}});
}

FakeReply FakeReply::text(const QByteArray& text, int status, QByteArray contentType) {
    FakeReply r;
    r.status = status;
    r.body = text;
    r.contentType = std::move(contentType);
    return r;
}

FakeReply FakeReply::fail(FakeReply::Fault fault) {
    FakeReply r;
    r.fault = fault;
    return r;
}

FakeServer::FakeServer(QObject* parent) : QObject(parent) {
    server_ = new QTcpServer(this);
    connect(server_, &QTcpServer::newConnection, this, &FakeServer::onConnection);
    ws_ = new QWebSocketServer(QStringLiteral("fake"), QWebSocketServer::NonSecureMode, this);
    connect(ws_, &QWebSocketServer::newConnection, this, [this] {
        // Sockets arrive here once handleConnection has finished the handshake. The path must
        // match a registered one exactly; otherwise the socket is closed and the loop goes on with
        // the next.
        while (QWebSocket* socket = ws_->nextPendingConnection()) {
            const QString path = socket->requestUrl().path();
            const auto it = wsRoutes_.constFind(path);
            if (it == wsRoutes_.constEnd()) {
                socket->close();
                socket->deleteLater();
                continue;
            }
            socket->setParent(this);
            (*it)(socket);
        }
    });
}

FakeServer::~FakeServer() = default;

// Port 0 lets the system choose one, which port() reports afterwards.
bool FakeServer::listen(quint16 port, const QHostAddress& address) {
    return server_->listen(address, port);
}

quint16 FakeServer::port() const {
    return server_->serverPort();
}

QString FakeServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// Empty segments are skipped, so "/a/b/" and "/a/b" are the same route. Registering it again swaps
// the handler in place and keeps its rank; a new route is appended and outranks earlier ones,
// because dispatch searches from the end.
void FakeServer::route(const QByteArray& method, const QString& pattern, Handler handler) {
    QStringList segments = pattern.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < routes_.size(); ++i) {
        if (routes_[i].method == method && routes_[i].segments == segments) {
            routes_[i].handler = std::move(handler);
            return;
        }
    }
    routes_.append({method, std::move(segments), std::move(handler)});
}

void FakeServer::reply(const QByteArray& method, const QString& pattern, FakeReply r) {
    // The reply is captured by value, so each matching request gets the same one.
    route(method, pattern, [r](const FakeRequest&) { return r; });
}

void FakeServer::webSocket(const QString& path, std::function<void(QWebSocket*)> onClient) {
    wsRoutes_.insert(path, std::move(onClient));
}

int FakeServer::count(const QString& path) const {
    return static_cast<int>(requestsTo(path).size());
}

// Compares the decoded path without the query, so requests that differ only in their query count
// together.
QList<FakeRequest> FakeServer::requestsTo(const QString& path) const {
    QList<FakeRequest> out;
    for (const FakeRequest& r : requests)
        if (r.path == path) out.append(r);
    return out;
}

void FakeServer::onConnection() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        // Must exist before the first readyRead, since onReadyRead ignores sockets without an
        // entry.
        buffers_.insert(socket, {});
        // A small window keeps the kernel from swallowing most of a slow upload at once.
        if (trickleReadBytes_ > 0)
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, trickleReadBytes_);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            stalled_.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeServer::onReadyRead(QTcpSocket* socket) {
    if (!buffers_.contains(socket)) return;
    // Peek first: a WebSocket upgrade must reach QWebSocketServer with its handshake unread.
    if (buffers_[socket].isEmpty()) {
        const QByteArray head = socket->peek(socket->bytesAvailable());
        const qsizetype end = head.indexOf("\r\n\r\n");
        // Nothing has been read yet, so the bytes wait in the socket and the next readyRead peeks
        // at the longer head.
        if (end < 0) return;
        if (head.toLower().contains("upgrade: websocket")) {
            // From here the socket belongs to the WebSocket side. Its entry, its signal
            // connections and its parent are all given up, or this class would go on reading from
            // it and delete it on disconnection.
            buffers_.remove(socket);
            disconnect(socket, nullptr, this, nullptr);
            socket->setParent(nullptr);
            ws_->handleConnection(socket);
            return;
        }
    }
    if (stalled_.contains(socket)) return;
    if (trickleReadBytes_ > 0) return readSlowly(socket);
    buffers_[socket] += socket->readAll();
    takeRequests(socket);
}

void FakeServer::readSlowly(QTcpSocket* socket) {
    // One timer per socket: readyRead comes again with each arrival, and a second timer would
    // double the reading speed.
    if (socket->findChild<QTimer*>(QStringLiteral("slowRead"))) return;
    // Bounds what Qt takes from the kernel ahead of the timer, so the client feels the slow pace.
    // With 1024 bytes every 100 ms, about 10 KB pass in a second.
    socket->setReadBufferSize(trickleReadBytes_);
    // A child of the socket, so it ends with it.
    auto* timer = new QTimer(socket);
    timer->setObjectName(QStringLiteral("slowRead"));
    const int bytes = trickleReadBytes_;
    connect(timer, &QTimer::timeout, this, [this, socket, bytes] {
        if (!buffers_.contains(socket)) return;
        buffers_[socket] += socket->read(bytes);
        takeRequests(socket);
    });
    timer->start(trickleReadMs_);
}

// Answers every complete request in the socket's buffer.
void FakeServer::takeRequests(QTcpSocket* socket) {
    // Asked again on each round, because dispatch may abort the socket, whose disconnected handler
    // removes the buffer. The reference below is also fetched anew for that reason.
    while (buffers_.contains(socket)) {
        QByteArray& buf = buffers_[socket];
        const qsizetype end = buf.indexOf("\r\n\r\n");
        if (end < 0) return;
        FakeRequest req;
        const QList<QByteArray> lines = buf.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        req.rawPath = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) req.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // A missing or unreadable length counts as 0, and the request is then complete with its
        // head.
        const qsizetype length = req.headers.value("content-length").toLongLong();
        if (stallBodies_ && length > 0) {
            // Stop reading: the client's kernel buffers fill and its upload stalls.
            stalled_.insert(socket);
            socket->setReadBufferSize(1);
            return;
        }
        // The buffer stays untouched and the head is parsed again when more arrives. With the head
        // ending at 100 and a length of 50, 154 bytes are needed, 4 of them for the blank line.
        if (buf.size() - (end + 4) < length) return;
        req.body = buf.mid(end + 4, length);
        // Taken out before dispatch, so a further request in the same buffer starts at its front.
        buf.remove(0, end + 4 + length);
        // The request line has only a path, so a made-up host completes it into an address that
        // QUrl can split.
        const QUrl url = QUrl::fromEncoded(QByteArray("http://x") + req.rawPath);
        req.path = url.path(QUrl::FullyDecoded);
        req.query = QUrlQuery(url);
        dispatch(socket, std::move(req));
    }
}

bool FakeServer::matches(const Route& route, const FakeRequest& request, QMap<QString, QString>* params) {
    if (route.method != "*" && route.method != request.method) return false;
    // Split before decoding, so an encoded slash within a parameter does not become a separator.
    // The query is cut off first.
    const QStringList raw =
        QString::fromLatin1(request.rawPath.left(request.rawPath.indexOf('?') < 0 ? request.rawPath.size()
                                                                                  : request.rawPath.indexOf('?')))
            .split(u'/', Qt::SkipEmptyParts);
    if (raw.size() != route.segments.size()) return false;
    QMap<QString, QString> found;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QString decoded = QUrl::fromPercentEncoding(raw[i].toLatin1());
        const QString& seg = route.segments[i];
        if (seg.startsWith(u':'))
            found.insert(seg.mid(1), decoded);
        else if (seg != decoded)
            return false;
    }
    // Filled in only on a full match, so a route that fails halfway leaves nothing behind.
    if (params) *params = found;
    return true;
}

void FakeServer::dispatch(QTcpSocket* socket, FakeRequest request) {
    FakeReply reply = FakeReply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("not found")}}, 404);
    // Newest first, so a test can override a fixture route with a broader or narrower one. Without
    // a match the 404 above stands.
    for (qsizetype i = routes_.size() - 1; i >= 0; --i) {
        QMap<QString, QString> params;
        if (matches(routes_[i], request, &params)) {
            request.params = params;
            reply = routes_[i].handler(request);
            break;
        }
    }
    // Recorded after the handler has run, so a handler that looks at requests does not see its
    // own. Unmatched, hanging and dropped requests are recorded too.
    requests.append(request);
    emit requestReceived(request);
    // The connection stays open without a byte, leaving the client to its own timeout.
    if (reply.fault == FakeReply::Fault::Hang) return;
    if (reply.fault == FakeReply::Fault::Drop) {
        socket->abort();
        return;
    }
    if (reply.delayMs > 0) {
        // The client may close during the delay, and the socket is then deleted; the guard turns
        // null and the reply is dropped.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delayMs, this, [this, guard, request, reply] {
            if (guard) write(guard, request, reply);
        });
        return;
    }
    write(socket, request, reply);
}

void FakeServer::write(QTcpSocket* socket, const FakeRequest& request, const FakeReply& reply) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
    if (!reply.contentType.isEmpty()) out += "Content-Type: " + reply.contentType + "\r\n";
    // A reply that stalls must promise more than it sends, or the client would see it complete.
    const qsizetype promised = reply.fault == FakeReply::Fault::HangAfterHeaders
                                   ? std::max<qsizetype>(reply.body.size(), 64)
                                   : reply.body.size();
    // An endless body has no length: it would end with the connection.
    const bool chunked = reply.fault == FakeReply::Fault::ChunkedCut ||
                         reply.fault == FakeReply::Fault::ChunkedCutInside ||
                         reply.fault == FakeReply::Fault::ChunkedCutLate;
    if (chunked)
        out += "Transfer-Encoding: chunked\r\n";
    else if (!reply.endless)
        out += "Content-Length: " + QByteArray::number(promised) + "\r\n";
    for (const QByteArray& h : reply.extraHeaders) out += h + "\r\n";
    // Without a length or a final chunk, only the end of the connection can end the body, so those
    // replies close whatever the client asked for.
    const bool close = reply.endless || chunked || request.header("connection").toLower() == "close";
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    if (reply.fault == FakeReply::Fault::HangAfterHeaders) {
        out += reply.body.left(1);  // a first byte, then silence
        socket->write(out);
        return;
    }
    if (chunked) {
        // Said to close: a connection kept alive that closes is one the toolkit may open again
        // and send the request on, and it has then been seen to take the cut body as whole.
        if (reply.fault == FakeReply::Fault::ChunkedCutInside) {
            // The size line announces the whole body and half of it follows: for 1000 bytes it
            // says 3e8 and 500 are sent.
            out += QByteArray::number(reply.body.size(), 16) + "\r\n" + reply.body.left(reply.body.size() / 2);
        } else {
            constexpr qsizetype kChunk = 64 * 1024;
            // Each chunk is complete, but the closing zero-size chunk is left out, which is how
            // the client can tell that the body was cut. A body of 150000 bytes goes out as 65536,
            // 65536 and 18928.
            for (qsizetype at = 0; at < reply.body.size(); at += kChunk) {
                const QByteArray piece = reply.body.mid(at, kChunk);
                out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            }
        }
        if (reply.fault == FakeReply::Fault::ChunkedCutLate) {
            // Holds back the line end of the last chunk, so that it arrives 100 ms later together
            // with the close.
            out.chop(2);
            socket->write(out);
            const QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(100, socket, [guard] {
                if (!guard) return;
                guard->write("\r\n");
                guard->disconnectFromHost();
            });
            return;
        }
        socket->write(out);
        socket->disconnectFromHost();
        return;
    }
    if (reply.fault == FakeReply::Fault::DropAfterPart) {
        // Content-Length still promises the whole body, so the client can notice the missing half.
        out += reply.body.left(reply.body.size() / 2);
        socket->write(out);
        socket->disconnectFromHost();  // after what was written has gone out
        return;
    }
    if (reply.trickleBytes > 0) {
        // The head goes out at once; the first piece of the body follows after one timer interval.
        socket->write(out);
        return writeSlowly(socket, reply.body, reply, close);
    }
    out += reply.body;
    socket->write(out);
    if (close) socket->disconnectFromHost();
}

void FakeServer::writeSlowly(QTcpSocket* socket, QByteArray body, const FakeReply& reply, bool close) {
    auto* timer = new QTimer(socket);
    const int bytes = reply.trickleBytes;
    const bool endless = reply.endless;
    // The lambda's own captures are constant, so the count lives behind a pointer that it can
    // change through.
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, body, bytes, endless, close, sent] {
        if (endless) {
            // Goes on until the socket is gone; the reply's own body is not sent in this case.
            socket->write(QByteArray(bytes, ' '));
            return;
        }
        socket->write(body.mid(*sent, bytes));
        *sent += bytes;
        // With 10 bytes at 4 a turn the count runs 4, 8, 12, and the third turn ends it. An empty
        // body ends on the first.
        if (*sent < body.size()) return;
        timer->stop();
        if (close) socket->disconnectFromHost();
    });
    timer->start(reply.trickleMs);
}
