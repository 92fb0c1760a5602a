/*
 * Runs HTTP/1.1 requests over TCP or TLS sockets behind the usual QNetworkAccessManager and
 * QNetworkReply interface. A new reply joins the waiting list of its origin, and a queued dispatch
 * gives it an idle or a new connection while the origin is below its limit. The reply writes head
 * and body, parses the answer as a state machine driven by the socket's signals, and gives the
 * connection back, which schedules the next dispatch. Redirects and the single retry send the same
 * reply object through that queue again. Slots may abort or delete a reply from inside its
 * signals, hence the QPointer checks after many emits.
 */
#include "api/http1_manager.h"

#include <QBuffer>
#include <QHash>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <utility>

namespace {

// What one step takes from the socket at most; also the socket's own read buffer.
constexpr qint64 kPiece = 64 * 1024;
// A request body is handed to the socket while less than this waits in it unsent.
constexpr qint64 kUnsentBody = 256 * 1024;
// The status line and header block together; a longer head is no reply.
constexpr qint64 kMaxHead = 256 * 1024;
// A chunk-size line or a trailer line.
constexpr qint64 kMaxLine = 8 * 1024;

// The key under which connections are pooled. Case and an omitted default port make no difference:
// scheme HTTPS, host Api and no port give the same key as https, api and 443. Scheme and port are
// both part of it, so a plain connection is not handed to a TLS request.
QString originKey(const QUrl& url) {
    const bool tls = url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + u':' +
           QString::number(url.port(tls ? 443 : 80));
}

bool isTls(const QUrl& url) {
    return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
}

// Translates socket errors into the reply errors that callers of QNetworkReply know. The three TLS
// errors become one, and whatever has no case of its own is reported as an unknown network error.
QNetworkReply::NetworkError replyErrorOf(QAbstractSocket::SocketError e) {
    switch (e) {
        case QAbstractSocket::ConnectionRefusedError:
            return QNetworkReply::ConnectionRefusedError;
        case QAbstractSocket::RemoteHostClosedError:
            return QNetworkReply::RemoteHostClosedError;
        case QAbstractSocket::HostNotFoundError:
            return QNetworkReply::HostNotFoundError;
        case QAbstractSocket::SocketTimeoutError:
            return QNetworkReply::TimeoutError;
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            return QNetworkReply::SslHandshakeFailedError;
        case QAbstractSocket::TemporaryError:
            return QNetworkReply::TemporaryNetworkFailureError;
        default:
            return QNetworkReply::UnknownNetworkError;
    }
}

}  // namespace

// One request and its answer, over as many connections as redirects and a retry need. It holds a
// socket from start() until dropSocket(), and while it waits in the queue it has none. The manager
// owns the sockets; the reply borrows them and must return each through giveBack(), or the
// origin's count of connections in use would stay too high.
class Http1Reply final : public QNetworkReply {
public:
    // The body's length comes from the Content-Length header if there is one, else from what is
    // left in the device. A POST or PUT without a body gets the length 0, so that the header is
    // still sent; other requests without one stay at -1 and send none.
    Http1Reply(Http1Manager* manager, QNetworkAccessManager::Operation op, const QNetworkRequest& request,
               QIODevice* body)
        : QNetworkReply(manager), manager_(manager), body_(body) {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        method_ = methodOf(op, request);
        redirectsLeft_ = request.maximumRedirectsAllowed();
        policy_ = QNetworkRequest::RedirectPolicy(
            request.attribute(QNetworkRequest::RedirectPolicyAttribute, int(manager->redirectPolicy())).toInt());
        if (body_) {
            const QVariant length = request.header(QNetworkRequest::ContentLengthHeader);
            bodyTotal_ = length.isValid() ? length.toLongLong() : body_->size() - body_->pos();
        } else if (op == QNetworkAccessManager::PostOperation || op == QNetworkAccessManager::PutOperation) {
            bodyTotal_ = 0;
        }
        // Unbuffered, so that QIODevice keeps no second store of bytes: unread() counts data_
        // alone, and room() relies on it to honour the read buffer size.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        manager_->live_.insert(this);
        // Dispatch is queued to the event loop, so start() cannot emit anything before the caller
        // has received the reply and connected its slots.
        manager_->enqueue(this);
    }
    // A reply deleted halfway still holds its socket, which cannot be reused because the rest of
    // the answer may yet arrive on it. Giving it back also frees the place for a waiting request.
    // After finish() socket_ is already null and nothing happens here.
    ~Http1Reply() override {
        if (!manager_) return;
        manager_->live_.remove(this);
        dropSocket(false);
    }

    QString origin() const { return originKey(url()); }
    bool done() const { return done_; }
    // Called while the manager is being destroyed. The socket is let go without giveBack(), since
    // the manager's destructor disposes of its sockets itself.
    void forgetManager() {
        manager_ = nullptr;
        if (socket_) disconnect(socket_, nullptr, this, nullptr);
        socket_ = nullptr;
    }

    void abort() override {
        if (done_) return;
        fail(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    }
    // The base class adds characters put back with ungetChar().
    qint64 bytesAvailable() const override { return unread() + QNetworkReply::bytesAvailable(); }
    // A larger limit may make room for a body that pump() had stopped reading, and no new
    // readyRead has to come from the socket for bytes it already holds.
    void setReadBufferSize(qint64 size) override {
        QNetworkReply::setReadBufferSize(size);
        schedulePump();
    }

    // The manager hands over a connection: a new one still to be opened, or an idle one.
    void start(QTcpSocket* socket, bool fresh) {
        // The connections made here use this reply as context, so dropSocket() can undo them all
        // with one disconnect before the socket serves another reply.
        socket_ = socket;
        reused_ = !fresh;
        connect(socket_, &QAbstractSocket::readyRead, this, [this] { pump(); });
        connect(socket_, &QAbstractSocket::bytesWritten, this, [this](qint64 n) { written(n); });
        connect(socket_, &QAbstractSocket::disconnected, this, [this] { peerClosed(); });
        connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            // A close by the server is not yet a failure: bytes still in the socket may complete
            // the reply, so it takes the same path as disconnected.
            if (e == QAbstractSocket::RemoteHostClosedError) return peerClosed();
            socketFailed(e);
        });
        // An idle connection has its TCP and TLS handshakes behind it, so the request goes out at
        // once.
        if (!fresh) return sendHead();
        const QUrl u = url();
        emit socketStartedConnecting();
        // A slot may have aborted the reply, which has then already given up the socket.
        if (done_ || !socket_) return;
        if (auto* tls = qobject_cast<QSslSocket*>(socket_)) {
            QSslConfiguration conf = request().sslConfiguration();
            // Offers HTTP/1.1 alone in the TLS handshake. A server that chose HTTP/2 would answer
            // in binary frames, which step() cannot parse.
            conf.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
            tls->setSslConfiguration(conf);
            // Waits for encrypted rather than connected, because the latter comes before the
            // handshake is done.
            connect(tls, &QSslSocket::encrypted, this, [this] { sendHead(); });
            tls->connectToHostEncrypted(u.host(), quint16(u.port(443)));
        } else {
            connect(socket_, &QAbstractSocket::connected, this, [this] { sendHead(); });
            socket_->connectToHost(u.host(), quint16(u.port(80)));
        }
    }

protected:
    // Returns 0 while more may come and -1 once the reply is done and drained, which is how
    // QIODevice tells "nothing yet" from the end. Bytes are taken by moving readAt_ forward; the
    // store is cleared when the last one is read. If pump() stopped for lack of room, the read
    // resumes it.
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min(maxSize, unread());
        if (n <= 0) return done_ ? -1 : 0;
        std::copy_n(data_.constData() + readAt_, n, data);
        readAt_ += n;
        if (readAt_ == data_.size()) {
            data_.clear();
            readAt_ = 0;
        }
        if (waitingForRoom_) schedulePump();
        return n;
    }

private:
    // What the parser expects next. Status leads to Headers, and those choose the body's framing:
    // Length, UntilClose, or the round ChunkSize, ChunkData, ChunkEnd and back to ChunkSize, which
    // a chunk of size zero leaves through Trailers. A reply without a body goes from Headers
    // straight to Done.
    enum class Part { Status, Headers, Length, UntilClose, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };

    // An operation without a case here takes its verb from the request's custom verb attribute.
    static QByteArray methodOf(QNetworkAccessManager::Operation op, const QNetworkRequest& request) {
        switch (op) {
            case QNetworkAccessManager::HeadOperation:
                return "HEAD";
            case QNetworkAccessManager::GetOperation:
                return "GET";
            case QNetworkAccessManager::PutOperation:
                return "PUT";
            case QNetworkAccessManager::PostOperation:
                return "POST";
            case QNetworkAccessManager::DeleteOperation:
                return "DELETE";
            default:
                return request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
        }
    }

    qint64 unread() const { return data_.size() - readAt_; }

    // Runs once for each connection the reply gets, so the counters of sent bytes start again at
    // zero. Host, Content-Length, Connection and Transfer-Encoding from the caller are skipped,
    // because they are written here from the address, the body and the way the connection is used.
    void sendHead() {
        if (done_ || !socket_) return;
        const QUrl u = url();
        // The request line carries path and query only. An address without a path gives an empty
        // text or one that starts with "?", so a slash is put in front: "?q=1" becomes "/?q=1".
        QByteArray target = u.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (target.isEmpty() || target.at(0) != '/') target.prepend('/');
        QByteArray head = method_ + ' ' + target + " HTTP/1.1\r\n";
        QByteArray host = QUrl::toAce(u.host());
        // An IPv6 address goes into brackets, to keep its colons apart from the port: host ::1
        // with port 8443 gives "[::1]:8443".
        if (host.isEmpty() || u.host().contains(u':')) host = '[' + u.host().toLatin1() + ']';
        const int defaultPort = isTls(u) ? 443 : 80;
        if (u.port(defaultPort) != defaultPort) host += ':' + QByteArray::number(u.port());
        head += "Host: " + host + "\r\n";
        bool agent = false;
        const QNetworkRequest req = request();
        for (const QByteArray& name : req.rawHeaderList()) {
            const QByteArray lower = name.toLower();
            if (lower == "host" || lower == "content-length" || lower == "connection" || lower == "transfer-encoding")
                continue;
            // A redirect that turned the request into a GET has removed the body, and its type
            // must then not be announced either.
            if (!body_ && bodyTotal_ < 0 && lower == "content-type") continue;
            agent = agent || lower == "user-agent";
            head += name + ": " + req.rawHeader(name) + "\r\n";
        }
        if (!agent) head += "User-Agent: Mozilla/5.0\r\n";
        head += "Connection: keep-alive\r\n";
        if (bodyTotal_ >= 0) head += "Content-Length: " + QByteArray::number(bodyTotal_) + "\r\n";
        head += "\r\n";
        headBytes_ = head.size();
        flushed_ = 0;
        bodyHanded_ = 0;
        socket_->write(head);
        QPointer<Http1Reply> self(this);
        emit requestSent();
        if (!self || done_) return;
        sendBody();
    }

    // Feeds the body in pieces and stops once kUnsentBody waits in the socket; written() calls it
    // again as bytes leave. A large upload is therefore not copied into memory whole: a piece is
    // added below 256 KiB, so less than 320 KiB waits after it.
    void sendBody() {
        while (body_ && socket_ && bodyHanded_ < bodyTotal_ && socket_->bytesToWrite() < kUnsentBody) {
            const QByteArray piece = body_->read(std::min(kPiece, bodyTotal_ - bodyHanded_));
            if (piece.isEmpty()) {
                // The body's device gave out before its length (a file that shrank or became unreadable).
                return fail(QNetworkReply::UnknownContentError, QStringLiteral("The request body could not be read"));
            }
            socket_->write(piece);
            bodyHanded_ += piece.size();
        }
    }

    void written(qint64 n) {
        if (done_) return;
        flushed_ += n;
        if (bodyTotal_ > 0) {
            // The socket counts the head's bytes too, so they are taken off. With a head of 200
            // bytes and a body of 1000, 700 bytes flushed are reported as 500 of 1000; while the
            // head alone is leaving, the clamp gives 0.
            const qint64 sent = std::clamp<qint64>(flushed_ - headBytes_, 0, bodyTotal_);
            QPointer<Http1Reply> self(this);
            emit uploadProgress(sent, bodyTotal_);
            if (!self || done_) return;
        }
        sendBody();
    }

    // Pumps from the event loop instead of directly, because readData() calls this in the middle
    // of the caller's read and pump() may emit readyRead. Several requests before it runs are
    // merged by pumpQueued_.
    void schedulePump() {
        if (pumpQueued_ || done_) return;
        pumpQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                pumpQueued_ = false;
                pump();
            },
            Qt::QueuedConnection);
    }

    // How much more of the body may be taken now.
    qint64 room() const {
        // A limit of 0 means none. With a limit of 100 KiB and 70 KiB unread, 30 KiB may be taken.
        // The result can be negative if the limit was lowered below what is already stored, so
        // callers test for <= 0.
        const qint64 limit = readBufferSize();
        if (limit <= 0) return kPiece;
        return std::min(kPiece, limit - unread());
    }

    // Reads what the socket holds, as far as the reply's read buffer lets it.
    void pump() {
        // pumping_ stops a second pump from starting inside the first, for example when a slot of
        // readyRead runs an event loop. Two of them would take turns at the socket and deliver out
        // of order.
        if (done_ || !socket_ || pumping_) return;
        pumping_ = true;
        QPointer<Http1Reply> self(this);
        waitingForRoom_ = false;
        while (self && !done_ && socket_) {
            // The buffer limit holds back body bytes alone. Heads, chunk sizes and trailers are
            // not stored in data_, so they are read even when it is full.
            const bool body = part_ == Part::Length || part_ == Part::UntilClose || part_ == Part::ChunkData;
            if (body && room() <= 0) {
                waitingForRoom_ = true;
                break;
            }
            if (!step()) break;
        }
        if (!self) return;
        pumping_ = false;
        if (done_ || !socket_ || waitingForRoom_) return;
        // Skipped above while the caller's buffer is full: the pump that follows its next read
        // comes back to this test.
        if (closed_ && socket_->bytesAvailable() == 0) endOfStream();
    }

    // One step of the reply; false when it needs bytes that have not come.
    bool step() {
        switch (part_) {
            case Part::Status:
            case Part::Headers:
            case Part::ChunkSize:
            case Part::ChunkEnd:
            case Part::Trailers: {
                // The head has one budget for all its lines: after 200 KiB of it, the next line
                // may use 56 KiB. Chunk sizes and trailers are limited line by line.
                const qint64 max = part_ == Part::Status || part_ == Part::Headers ? kMaxHead - headRead_ : kMaxLine;
                if (!socket_->canReadLine()) {
                    // The socket holds at most kPiece: a line that fills it will not end.
                    if (socket_->bytesAvailable() >= std::min(max, kPiece)) failProtocol();
                    return false;
                }
                // One byte more than allowed is asked for, so an overlong line comes back without
                // its line break and is refused below.
                QByteArray line = socket_->readLine(max + 1);
                headRead_ += part_ == Part::Status || part_ == Part::Headers ? line.size() : 0;
                // From here on the server has begun to answer, so the request is not repeated if
                // the connection fails.
                anyReply_ = true;
                if (!line.endsWith('\n')) return failProtocol();
                line.chop(line.endsWith("\r\n") ? 2 : 1);
                return takeLine(line);
            }
            case Part::Length:
            case Part::ChunkData:
            case Part::UntilClose: {
                qint64 n = std::min(socket_->bytesAvailable(), room());
                // Stops at the end of the current body or chunk, since what follows belongs to the
                // framing. With 10 bytes remaining and 50 in the socket, 10 are read.
                if (part_ != Part::UntilClose) n = std::min(n, remaining_);
                if (n <= 0) return false;
                const QByteArray piece = socket_->read(n);
                if (piece.isEmpty()) return false;
                if (part_ != Part::UntilClose) remaining_ -= piece.size();
                return deliver(piece);
            }
            case Part::Done:
                return false;
        }
        return false;
    }

    // Handles one line whose line break is already removed. It returns true when step() can go on
    // at once and false when the pump must stop, because the reply has ended, failed or been
    // queued again.
    bool takeLine(const QByteArray& line) {
        switch (part_) {
            case Part::Status: {
                if (line.isEmpty()) return true;  // a stray line break before the reply
                if (!line.startsWith("HTTP/1.")) return failProtocol();
                // "HTTP/1.1 404 Not Found" gives status 404, minor version 1 and the reason "Not
                // Found": the text after both words and their two spaces, so spaces inside the
                // reason are kept. The reason may be missing.
                const QList<QByteArray> words = line.split(' ');
                bool ok = false;
                status_ = words.size() >= 2 ? words.at(1).toInt(&ok) : 0;
                if (!ok || status_ < 100 || status_ > 999) return failProtocol();
                minor_ = line.size() > 7 ? line.at(7) - '0' : 0;
                reason_ = words.size() > 2 ? line.mid(words.at(0).size() + words.at(1).size() + 2) : QByteArray();
                headers_.clear();
                part_ = Part::Headers;
                return true;
            }
            case Part::Headers:
                if (!line.isEmpty()) {
                    // A line that starts with a blank continues the value of the header before it
                    // and is joined with one space.
                    if ((line.startsWith(' ') || line.startsWith('\t')) && !headers_.isEmpty()) {
                        headers_.last().second += ' ' + line.trimmed();
                        return true;
                    }
                    const qsizetype colon = line.indexOf(':');
                    // A colon in first place would mean a header without a name, so it is refused
                    // like a missing one.
                    if (colon <= 0) return failProtocol();
                    headers_.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
                    return true;
                }
                return headersDone();
            case Part::ChunkSize: {
                // The size is hexadecimal and may be followed by an extension, which is ignored:
                // "1A;x=y" announces 26 bytes.
                const qsizetype extension = line.indexOf(';');
                const QByteArray size = (extension < 0 ? line : line.left(extension)).trimmed();
                bool ok = false;
                const qint64 n = size.toLongLong(&ok, 16);
                if (!ok || n < 0 || size.isEmpty()) return failProtocol();
                if (n == 0) {
                    part_ = Part::Trailers;
                    return true;
                }
                remaining_ = n;
                part_ = Part::ChunkData;
                return true;
            }
            // A chunk's data is followed by a line break of its own. Anything else there means
            // that the announced size was wrong and the framing is lost.
            case Part::ChunkEnd:
                if (!line.isEmpty()) return failProtocol();
                part_ = Part::ChunkSize;
                return true;
            case Part::Trailers:
                // Trailer lines are read and dropped; the empty line after them ends the reply.
                if (!line.isEmpty()) return true;
                return complete();
            default:
                return false;
        }
    }

    // Joins repeated headers with commas, whatever their case; a header that is absent gives an
    // empty value. Two Content-Length headers of 5 become "5, 5", which is not a number, so even
    // equal repeats end in a protocol failure.
    QByteArray header(const QByteArray& name) const {
        QByteArray value;
        for (const auto& [n, v] : headers_) {
            if (n.compare(name, Qt::CaseInsensitive) != 0) continue;
            if (!value.isEmpty()) value += ", ";
            value += v;
        }
        return value;
    }

    // Headers of this reply: several of one name are joined, cookies by line breaks as the
    // toolkit's cookie parser reads them.
    void applyHeaders() {
        // By a table of names, not a search per line: a head holds many thousands of lines at most.
        QList<std::pair<QByteArray, QByteArray>> joined;
        // Maps a lower-case name to its place in joined, which keeps the order and spelling of the
        // first occurrence: "Vary: A" and "vary: B" become "Vary: A, B".
        QHash<QByteArray, qsizetype> at;
        for (const auto& [n, v] : headers_) {
            const QByteArray lower = n.toLower();
            const auto found = at.constFind(lower);
            if (found == at.constEnd()) {
                at.insert(lower, joined.size());
                joined.append({n, v});
                continue;
            }
            QByteArray& value = joined[*found].second;
            value += lower == "set-cookie" ? "\n" : ", ";
            value += v;
        }
        for (const auto& [name, value] : joined) setRawHeader(name, value);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status_);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, reason_);
        setAttribute(QNetworkRequest::Http2WasUsedAttribute, false);
    }

    bool headersDone() {
        // Informational replies (100 Continue and the like) come before the real one.
        if (status_ < 200 && status_ != 101) {
            // The next head gets the full size budget again, and the headers gathered so far are
            // cleared when its status line is read.
            part_ = Part::Status;
            headRead_ = 0;
            return true;
        }
        const QByteArray connection = header("connection").toLower();
        // From HTTP/1.1 on a connection stays open unless the server says close; in HTTP/1.0 it
        // closes unless the server says keep-alive.
        keepAlive_ = minor_ >= 1 ? !connection.contains("close") : connection.contains("keep-alive");
        const QByteArray location = header("location");
        const bool redirect =
            (status_ == 301 || status_ == 302 || status_ == 303 || status_ == 307 || status_ == 308) &&
            !location.isEmpty();
        // Decided before any header is applied or metaDataChanged is emitted, so the caller does
        // not see the heads of redirects that are followed.
        if (redirect && policy_ != QNetworkRequest::ManualRedirectPolicy) return followRedirect(location);
        applyHeaders();
        // The target as the server sent it: under the manual policy "/login" stays relative and
        // the caller resolves it.
        if (redirect) setAttribute(QNetworkRequest::RedirectionTargetAttribute, QUrl::fromEncoded(location));

        // These replies have no body even if their headers announce a length, as an answer to HEAD
        // often does. Waiting for those bytes would never end. For the rest, chunked framing takes
        // precedence over Content-Length.
        const bool noBody = method_ == "HEAD" || status_ == 204 || status_ == 304 || status_ == 101;
        const QByteArray coding = header("transfer-encoding").toLower();
        const QByteArray lengthText = header("content-length");
        if (noBody) {
            part_ = Part::Done;
        } else if (coding.contains("chunked")) {
            part_ = Part::ChunkSize;
        } else if (!lengthText.isEmpty()) {
            bool ok = false;
            length_ = lengthText.toLongLong(&ok);
            // Several differing lengths joined above fail here too.
            if (!ok || length_ < 0) return failProtocol();
            remaining_ = length_;
            part_ = length_ == 0 ? Part::Done : Part::Length;
        } else {
            // Without a length or chunks only the server's close marks the end, so this connection
            // cannot carry another request.
            part_ = Part::UntilClose;
            keepAlive_ = false;
        }
        QPointer<Http1Reply> self(this);
        emit metaDataChanged();
        if (!self || done_) return false;
        if (part_ == Part::Done) return complete();
        return true;
    }

    // Sends the reply to its new address or ends it with an error. It returns false in each case,
    // because the old connection is not to be read any further.
    bool followRedirect(const QByteArray& location) {
        const QUrl target = url().resolved(QUrl::fromEncoded(location));
        // A maximum of 2 follows two redirects and fails on the third.
        if (redirectsLeft_-- <= 0) {
            fail(QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects"));
            return false;
        }
        // Ports are compared with the scheme's default filled in, so https without a port and
        // https with 443 are one origin.
        const bool sameOrigin = target.scheme().compare(url().scheme(), Qt::CaseInsensitive) == 0 &&
                                target.host().compare(url().host(), Qt::CaseInsensitive) == 0 &&
                                target.port(isTls(target) ? 443 : 80) == url().port(isTls(url()) ? 443 : 80);
        const bool lessSafe = isTls(url()) && !isTls(target);
        const bool http = target.scheme() == u"http" || target.scheme() == u"https";
        if (!http || (policy_ == QNetworkRequest::SameOriginRedirectPolicy && !sameOrigin) ||
            (policy_ == QNetworkRequest::NoLessSafeRedirectPolicy && lessSafe)) {
            // Refused: the reply is the redirect, with its status.
            applyHeaders();
            setAttribute(QNetworkRequest::RedirectionTargetAttribute, target);
            fail(QNetworkReply::InsecureRedirectError, QStringLiteral("Insecure redirect"));
            return false;
        }
        // 303, and 301 or 302 after a POST, continue as a GET without a body, except that HEAD
        // stays HEAD. Other cases, such as 307 after a POST or 302 after a PUT, repeat the method
        // and rewind the body; a sequential device cannot be rewound and ends the reply with an
        // error.
        if (status_ == 303 || ((status_ == 301 || status_ == 302) && method_ == "POST")) {
            if (method_ != "HEAD") method_ = "GET";
            body_ = nullptr;
            bodyTotal_ = -1;
        } else if (body_ && !body_->reset()) {
            fail(QNetworkReply::ContentReSendError, QStringLiteral("The request body cannot be sent again"));
            return false;
        }
        // The redirect's own body is not read: its connection is closed rather than kept.
        dropSocket(false);
        // The address changes only after the socket is given back, because dropSocket() finds the
        // pool entry through origin(), which is computed from the current address.
        setUrl(target);
        resetReading();
        QPointer<Http1Reply> self(this);
        emit redirected(target);
        if (!self || done_) return false;
        // The new address may belong to another origin, so the reply waits in that origin's list
        // like a new one.
        manager_->enqueue(this);
        return false;
    }

    // Prepares the parser for another answer on another connection. data_ and received_ are left
    // alone: a redirect is followed before its body is read, and a retry happens only if not even
    // a line had come.
    void resetReading() {
        part_ = Part::Status;
        headRead_ = 0;
        headers_.clear();
        status_ = 0;
        length_ = -1;
        remaining_ = 0;
        anyReply_ = false;
        closed_ = false;
        waitingForRoom_ = false;
        pumping_ = false;
    }

    bool deliver(const QByteArray& piece) {
        // Read bytes are cut off once they make up half of the store, so that the rest is not
        // moved for each piece. With 100 KiB stored and 60 KiB read, 40 KiB move; with 30 KiB
        // read, nothing does.
        if (readAt_ > 0 && readAt_ >= data_.size() / 2) {
            data_.remove(0, readAt_);
            readAt_ = 0;
        }
        data_ += piece;
        received_ += piece.size();
        if (part_ == Part::Length && remaining_ == 0) part_ = Part::Done;
        if (part_ == Part::ChunkData && remaining_ == 0) part_ = Part::ChunkEnd;
        QPointer<Http1Reply> self(this);
        emit readyRead();
        if (!self || done_) return false;
        // The total is -1 when the reply came in chunks or runs until the close.
        emit downloadProgress(received_, length_);
        if (!self || done_) return false;
        if (part_ == Part::Done) return complete();
        return true;
    }

    // The reply's framing says it is whole.
    bool complete() {
        part_ = Part::Done;
        // The next request may use the connection only if nothing of this exchange is left on it.
        // An answer can come before the body is fully sent, and the server would take the
        // remainder for a new request; surplus bytes in the socket would be taken for the start of
        // the next answer.
        const bool reusable = keepAlive_ && !closed_ && bodyHanded_ >= bodyTotal_ && socket_ &&
                              socket_->state() == QAbstractSocket::ConnectedState && socket_->bytesAvailable() == 0 &&
                              socket_->bytesToWrite() == 0;
        finish(QNetworkReply::NoError, {}, reusable);
        return false;
    }

    void peerClosed() {
        if (done_) return;
        // A pump that is already running sees this flag when its loop ends, so no second one is
        // started.
        closed_ = true;
        // What the socket still holds is read first; the end is judged once it is all taken.
        if (!pumping_) pump();
    }

    // A close is the regular end for a body without a length. In any other state the reply is cut
    // short: it is sent again if retryable() allows, else reported as an error.
    void endOfStream() {
        if (part_ == Part::UntilClose) {
            finish(QNetworkReply::NoError, {}, false);
            return;
        }
        if (retryable()) return retry();
        fail(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"));
    }

    void socketFailed(QAbstractSocket::SocketError e) {
        if (done_) return;
        // A write to a kept connection that has died can show up as a plain network error, so this
        // gets the same second attempt as a close.
        if ((e == QAbstractSocket::NetworkError || e == QAbstractSocket::RemoteHostClosedError) && retryable())
            return retry();
        fail(replyErrorOf(e), socket_ ? socket_->errorString() : QString());
    }

    // A kept connection the server closed while it lay idle: nothing of a reply came on it.
    bool retryable() const { return reused_ && !anyReply_ && !retried_ && (!body_ || body_->reset()); }
    // Happens once at most in the reply's life, redirects included, since resetReading() leaves
    // retried_ set. retryable() must be asked first: its last test also rewinds the body for the
    // new attempt.
    void retry() {
        retried_ = true;
        dropSocket(false);
        resetReading();
        manager_->enqueue(this);
    }

    bool failProtocol() {
        fail(QNetworkReply::ProtocolFailure, QStringLiteral("The server's reply is not HTTP/1.1"));
        return false;
    }

    void fail(QNetworkReply::NetworkError code, const QString& text) { finish(code, text, false); }

    // Hands the connection back to the pool, with nothing of it reaching this reply any more.
    void dropSocket(bool reusable) {
        if (!socket_) return;
        // socket_ is cleared before the socket is passed on, so a nested call finds nothing and
        // the connection is given back once.
        QTcpSocket* socket = std::exchange(socket_, nullptr);
        disconnect(socket, nullptr, this, nullptr);
        if (manager_) manager_->giveBack(origin(), socket, reusable);
    }

    // The single way to end a reply. done_ is set first, so that an abort() from one of the slots
    // below does nothing. The socket goes back before the signals, since a slot may delete the
    // reply, and its place is free if a slot starts the next request.
    void finish(QNetworkReply::NetworkError code, const QString& text, bool reusable) {
        if (done_) return;
        done_ = true;
        part_ = Part::Done;
        dropSocket(reusable);
        QPointer<Http1Reply> self(this);
        if (code != QNetworkReply::NoError) {
            setError(code, text);
            // Set before the signals, so that isFinished() is already true in their slots.
            setFinished(true);
            emit errorOccurred(code);
            if (!self) return;
        } else {
            setFinished(true);
        }
        emit readChannelFinished();
        if (!self) return;
        emit finished();
    }

    QPointer<Http1Manager> manager_;
    QTcpSocket* socket_ = nullptr;
    // Belongs to the caller, except for the buffer that createRequest() makes a child of the
    // reply.
    QIODevice* body_ = nullptr;
    QByteArray method_;
    QNetworkRequest::RedirectPolicy policy_ = QNetworkRequest::NoLessSafeRedirectPolicy;
    int redirectsLeft_ = 50;
    // -1 means that no Content-Length is sent, while 0 announces an empty body.
    qint64 bodyTotal_ = -1;
    // Bytes passed to the socket, which may still wait there; flushed_ counts those that have left
    // it, head included.
    qint64 bodyHanded_ = 0;
    qint64 headBytes_ = 0;
    qint64 flushed_ = 0;

    Part part_ = Part::Status;
    qint64 headRead_ = 0;
    int status_ = 0;
    int minor_ = 1;
    QByteArray reason_;
    QList<std::pair<QByteArray, QByteArray>> headers_;
    // The announced length of the whole body, or -1 if unknown. remaining_ counts down what is
    // left of that body or of the current chunk.
    qint64 length_ = -1;
    qint64 remaining_ = 0;
    qint64 received_ = 0;
    bool keepAlive_ = true;
    bool anyReply_ = false;
    bool closed_ = false;
    bool reused_ = false;
    bool retried_ = false;
    bool done_ = false;
    bool pumping_ = false;
    bool pumpQueued_ = false;
    bool waitingForRoom_ = false;

    QByteArray data_;
    // Where the unread part of data_ begins; the bytes before it have been read but not yet
    // removed.
    qsizetype readAt_ = 0;
};

Http1Manager::Http1Manager(QObject* parent) : QNetworkAccessManager(parent) {}

Http1Manager::~Http1Manager() {
    // The base class deletes the replies after this: they must not reach a half-destroyed pool.
    for (Http1Reply* reply : std::as_const(live_)) reply->forgetManager();
    live_.clear();
    // A reply's finish resumes its caller at once, which may drop the client, and this manager
    // with it, while a socket is still inside one of its own signals: the sockets go later.
    const auto sockets = findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
    // Without a parent the sockets escape the base destructor, which would delete its children at
    // once. Their connections are cut first, so no late signal reaches this object.
    for (QTcpSocket* socket : sockets) {
        socket->disconnect();
        socket->setParent(nullptr);
        socket->deleteLater();
    }
}

QNetworkReply* Http1Manager::createRequest(Operation op, const QNetworkRequest& original, QIODevice* outgoingData) {
    // Schemes other than http and https, such as local files, are left to the toolkit.
    const QString scheme = original.url().scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return QNetworkAccessManager::createRequest(op, original, outgoingData);
    QNetworkRequest request(original);
    // The caller's device lives as long as the reply (the manager's callers see to it).
    QBuffer* held = nullptr;
    if (outgoingData && !request.header(QNetworkRequest::ContentLengthHeader).isValid()) {
        if (outgoingData->isSequential()) {
            // Sent whole: its length is known only once it is read.
            held = new QBuffer;
            held->setData(outgoingData->readAll());
            held->open(QIODevice::ReadOnly);
            outgoingData = held;
        }
        // Only the part after the device's current position is sent: a size of 1000 at position
        // 200 gives 800.
        request.setHeader(QNetworkRequest::ContentLengthHeader, outgoingData->size() - outgoingData->pos());
    }
    const auto load = QNetworkRequest::LoadControl(
        request.attribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Automatic).toInt());
    // Cookies are looked up once, for the first address. With manual control, the request keeps
    // whatever Cookie header the caller gave it.
    if (load == QNetworkRequest::Automatic && cookieJar()) {
        const QList<QNetworkCookie> cookies = cookieJar()->cookiesForUrl(request.url());
        if (!cookies.isEmpty()) request.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(cookies));
    }
    auto* reply = new Http1Reply(this, op, request, outgoingData);
    // The buffer holding the copied body is freed together with the reply that reads it.
    if (held) held->setParent(reply);
    return reply;
}

void Http1Manager::enqueue(Http1Reply* reply) {
    const QString origin = reply->origin();
    origins_[origin].waiting.append(reply);
    scheduleDispatch(origin);
}

// Queues one dispatch for an origin, however many requests or returned connections ask for it in
// the meantime.
void Http1Manager::scheduleDispatch(const QString& origin) {
    if (dispatching_.contains(origin)) return;
    dispatching_.insert(origin);
    QMetaObject::invokeMethod(
        this,
        [this, origin] {
            // Removed before dispatching, so that a request added while dispatch() runs can
            // schedule another round.
            dispatching_.remove(origin);
            dispatch(origin);
        },
        Qt::QueuedConnection);
}

// Hands connections to waiting replies in the order they came, until the list is empty or the
// origin has no place left. Entries that are gone or already done, for instance aborted while
// waiting, are skipped.
void Http1Manager::dispatch(const QString& origin) {
    auto it = origins_.find(origin);
    if (it == origins_.end()) return;
    while (!it->waiting.isEmpty()) {
        QPointer<Http1Reply> reply = it->waiting.first();
        if (!reply || reply->done()) {
            it->waiting.removeFirst();
            continue;
        }
        QTcpSocket* socket = nullptr;
        bool fresh = false;
        while (!it->idle.isEmpty() && !socket) {
            QTcpSocket* idle = it->idle.takeLast();
            // Removes the handlers that giveBack() attached for the idle time. Left in place, the
            // first bytes of the next answer would delete the socket.
            disconnect(idle, nullptr, this, nullptr);
            // A connection that closed, or that holds bytes nobody asked for, cannot start a clean
            // exchange and is discarded.
            if (idle->state() == QAbstractSocket::ConnectedState && idle->bytesAvailable() == 0) {
                socket = idle;
            } else {
                idle->deleteLater();
            }
        }
        if (!socket) {
            // The remaining replies stay in the list; giveBack() schedules a new dispatch when a
            // connection is returned.
            if (it->inUse >= kConnectionsPerOrigin) break;
            const QUrl url = reply->url();
            socket =
                url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? new QSslSocket(this) : new QTcpSocket(this);
            // The socket holds a little; the reply's own buffer decides what more is taken.
            socket->setReadBufferSize(kPiece);
            fresh = true;
        }
        // List and count are brought up to date before start(), because its signals can end the
        // reply at once, and giveBack() then lowers the count again.
        it->waiting.removeFirst();
        ++it->inUse;
        reply->start(socket, fresh);
        // Starting may have ended replies and changed the table.
        it = origins_.find(origin);
        if (it == origins_.end()) return;
    }
}

// Ends a reply's use of a connection and lets the next waiting request have the place, whether the
// socket is kept or deleted.
void Http1Manager::giveBack(const QString& origin, QTcpSocket* socket, bool reusable) {
    Origin& o = origins_[origin];
    o.inUse = std::max(0, o.inUse - 1);
    if (socket) {
        if (reusable) {
            o.idle.append(socket);
            // An idle connection the server closes (or writes to unasked) is dropped.
            const auto drop = [this, origin, socket] {
                // The entry is looked up again when the signal comes, which may be long after this
                // call and its reference have ended.
                auto it = origins_.find(origin);
                if (it != origins_.end()) it->idle.removeAll(socket);
                disconnect(socket, nullptr, this, nullptr);
                socket->deleteLater();
            };
            connect(socket, &QAbstractSocket::disconnected, this, drop);
            connect(socket, &QAbstractSocket::readyRead, this, drop);
        } else {
            // Closed when it is deleted, not here: this may run inside one of the socket's own
            // signals, and closing it there pulls its engine from under the code that emitted.
            socket->deleteLater();
        }
    }
    scheduleDispatch(origin);
}
