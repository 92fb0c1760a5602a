#include "api/api_client.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "api/file_cookie_jar.h"
#include "api/http1_manager.h"
#include "base/heap_trim.h"
#include "base/off_thread.h"
#include "build_config.h"
#include "json/json_readers.h"

#include <zlib.h>

const QString ApiClient::kTimeoutText = QStringLiteral("连接超时，请检查服务器地址或网络");
const QString ApiClient::kDeadlineText = QStringLiteral("服务器响应太慢，请求已取消，请稍后再试");
const QString ApiClient::kTooLargeText = QStringLiteral("服务器返回的数据过大，已停止接收");
const QString ApiClient::kNotJsonText = QStringLiteral("服务器返回的数据无法识别，请检查服务器地址");
const QString ApiClient::kBadPathText = QStringLiteral("请求的编号无效");
const QString ApiClient::kDamagedText = QStringLiteral("服务器返回的数据已损坏，无法解压，请稍后再试");
const QString ApiClient::kUnreadableFileText = QStringLiteral("无法读取文件“%1”，它可能已被移动、删除或正被占用");

namespace {

// A form field's Content-Disposition: names in UTF-8 with quotes and line breaks percent-encoded,
// as browsers send them, so that a Chinese file name arrives intact and cannot end the header.
QByteArray multipartDisposition(const MultipartForm::Field& field) {
    const auto quoted = [](const QString& text) {
        QByteArray out = text.toUtf8();
        out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
        return '"' + out + '"';
    };
    QByteArray d = "form-data; name=" + quoted(field.name);
    if (!field.fileName.isEmpty()) d += "; filename=" + quoted(field.fileName);
    return d;
}

// The form as the toolkit sends it. Files on disk are opened here and read while the body goes
// out; one that cannot be opened fails the call before anything is sent.
std::unique_ptr<QHttpMultiPart> multipartBody(const MultipartForm& form) {
    auto multi = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const MultipartForm::Field& f : form.fields) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", multipartDisposition(f));
        if (!f.fileName.isEmpty()) part.setRawHeader("Content-Type", f.contentType.toLatin1());
        if (f.filePath.isEmpty()) {
            part.setBody(f.data);
        } else {
            auto* file = new QFile(f.filePath, multi.get());
            if (!file->open(QIODevice::ReadOnly))
                throw ApiException(ApiClient::kUnreadableFileText.arg(QFileInfo(f.filePath).fileName()));
            part.setBodyDevice(file);
        }
        multi->append(part);
    }
    return multi;
}

// Connections to one origin; later requests wait unconnected.
constexpr int kConnectionsPerOrigin = Http1Manager::kConnectionsPerOrigin;

QString originOf(const QUrl& url) {
    const int port = url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + u':' + QString::number(port);
}

// A failure of the transfer itself, as opposed to the errors the toolkit derives from a status.
bool brokeInTransfer(QNetworkReply::NetworkError e) {
    if (e == QNetworkReply::NoError) return false;
    if (e < QNetworkReply::ProxyConnectionRefusedError) return true;  // the connection layer
    if (e < QNetworkReply::ContentAccessDenied) return e != QNetworkReply::ProxyAuthenticationRequiredError;
    return e == QNetworkReply::ProtocolFailure;
}

// "." and ".." move along the path. They cannot be escaped: the URL class decodes "%2E" back into a
// dot, and the request would go to another endpoint.
bool hasDotSegment(const QUrl& url) {
    const QStringList segments = url.path(QUrl::FullyEncoded).split(u'/');
    return segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."));
}

// HTTP/1.1 only (the client's own, see Http1Manager): a reply's read buffer holds back the
// socket, and so the server's sending; over HTTP/2 streams are acknowledged as they arrive, whatever
// waits unread, so there a reply's read buffer would bound nothing.
//
// Compression is asked for here rather than left to the transport, which hands the body on as it
// was sent: PhaseWatch inflates it itself, counts the cap on what it inflates to, and knows a
// stream without its end marker for a cut one.
void holdToReadBuffer(QNetworkRequest& req) {
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setRawHeader("Accept-Encoding", "gzip, deflate");
}

// A compressed body (gzip, or deflate with or without its zlib wrapper), inflated as it arrives.
// What it inflates to is handed out in bounded pieces, so the reply's cap holds whatever the
// ratio; a stream that stopped before its end marker is a cut transfer, whatever framed it.
class Inflater {
public:
    enum class Result { Ok, Damaged, TooLarge };
    explicit Inflater(bool rawDeflateAllowed) : rawAllowed_(rawDeflateAllowed) {
        ready_ = inflateInit2(&z_, 15 + 32) == Z_OK;
    }
    ~Inflater() {
        if (ready_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates `in` and hands each piece of output to `out`; TooLarge once more than `room` bytes
    // came out of this call.
    Result feed(const QByteArray& in, qint64 room, const std::function<void(const char*, qsizetype)>& out) {
        if (!ready_) return Result::Damaged;
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z_.avail_in = uInt(in.size());
        qint64 produced = 0;
        char buffer[64 * 1024];
        while (true) {
            z_.next_out = reinterpret_cast<Bytef*>(buffer);
            z_.avail_out = sizeof buffer;
            const int rc = inflate(&z_, Z_NO_FLUSH);
            const qsizetype made = qsizetype(sizeof buffer - z_.avail_out);
            if (rc == Z_DATA_ERROR && rawAllowed_ && !started_ && made == 0) {
                // "deflate" without the zlib wrapper, as some servers send it.
                rawAllowed_ = false;
                inflateEnd(&z_);
                ready_ = inflateInit2(&z_, -15) == Z_OK;
                if (!ready_) return Result::Damaged;
                z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
                z_.avail_in = uInt(in.size());
                continue;
            }
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return Result::Damaged;
            started_ = started_ || made > 0 || rc == Z_STREAM_END;
            produced += made;
            if (produced > room) return Result::TooLarge;
            if (made > 0) out(buffer, made);
            if (rc == Z_STREAM_END) {
                ended_ = true;
                if (z_.avail_in == 0) return Result::Ok;
                // Another gzip member follows.
                if (inflateReset(&z_) != Z_OK) return Result::Damaged;
                ended_ = false;
                continue;
            }
            if (z_.avail_in == 0 && z_.avail_out != 0) return Result::Ok;
            if (rc == Z_BUF_ERROR && made == 0) return Result::Ok;
        }
    }
    bool ended() const { return ended_; }

private:
    z_stream z_{};
    bool ready_ = false;
    bool rawAllowed_ = false;
    bool started_ = false;
    bool ended_ = false;
};

// How a reply's body was encoded for the way: nothing to undo, an inflatable stream, or an
// encoding that was not asked for.
enum class BodyCoding { Plain, Gzip, Deflate, Unknown };

BodyCoding codingOf(QNetworkReply* reply) {
    const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (coding.isEmpty() || coding == "identity") return BodyCoding::Plain;
    if (coding == "gzip" || coding == "x-gzip") return BodyCoding::Gzip;
    if (coding == "deflate") return BodyCoding::Deflate;
    return BodyCoding::Unknown;
}

// A body this large is parsed on the thread pool, not on the window's thread: a reply at the
// limit (16 MiB) takes the parser far longer than a frame.
constexpr qsizetype kParseAwayBytes = 256 * 1024;

// The server's envelope: a truth value "success", or an "error" key.
bool isEnvelope(const QJsonValue& v) {
    if (!v.isObject()) return false;
    const QJsonObject o = v.toObject();
    return o.value(QStringLiteral("success")).isBool() || o.contains(QStringLiteral("error"));
}

// What one step of taking a reply copies at most.
constexpr qint64 kReadPiece = 256 * 1024;

// How much of a reply the transport holds before the client has taken it: nothing more is read
// from the socket while this much waits, so however fast a server sends, the reply is held at the
// client's own cap (its buffer or sink) plus this much, and a download into a file is drained as it
// arrives. The transport still sees a close that comes while the buffer is full, once the client
// has taken what came before it.
qint64 readBufferFor(qint64 /*limit*/) {
    return kReadPiece;
}

// Tests: hears of every reply once its request has gone out.
std::function<void(QNetworkReply*)>& sentProbe() {
    static std::function<void(QNetworkReply*)> probe;
    return probe;
}

// The body of a reply that is no success (an error page, a refusal, a redirect that was not
// followed): only its envelope's text is read, so more than this is no reply of the server's own.
constexpr qint64 kRefusalBodyBytes = 1024 * 1024;

// Watches one reply and aborts it when a phase stalls, when the whole call outlives its deadline,
// or when the reply grows past the limit. A request waiting for one of the origin's connections
// waits at most the receive limit: connecting starts when the transport starts to connect for it (or
// at once when it does not have to wait). Connecting ends when the request goes out; sending is idle-timed
// while the body goes out; receiving is idle-timed until the reply has arrived, so a large
// transfer that keeps moving is never cut by a phase limit.
//
// The body is taken from the reply as it arrives, a piece at a time: into the watch's own buffer,
// or, for a success of a call with a sink, handed to the sink; the limit counts what was taken.
// The reply's read buffer is held to kReadPiece, so the transport cannot buffer past the limit
// however fast the server sends (unbounded, its network thread outran every check made here).
//
// Whatever it does to the reply comes last in its handlers: an abort emits finished at once, which
// resumes the call's coroutine, and that may end the frame that holds the watch.
class PhaseWatch : public QObject {
public:
    enum class Phase { Queued, Connecting, Sending, Receiving };
    enum class Cut { None, Stalled, Deadline, TooLarge, Refused, RefusalTooLarge, Damaged };
    struct Options {
        ApiClient::Timeouts timeouts;
        bool hasBody = false;
        bool queued = false;
        int totalMs = 0;
        qint64 limit = 0;
        std::function<void()> onHeaders;
        BodySink sink;
        BodyProgress progress;
    };

    PhaseWatch(QNetworkReply* reply, Options o) : reply_(reply), o_(std::move(o)) {
        reply->setReadBufferSize(readBufferFor(o_.limit));
        idle_.setSingleShot(true);
        connect(&idle_, &QTimer::timeout, this, [this] { cut(Cut::Stalled); });
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] { cut(Cut::Deadline); });
        // A reply destroyed under us (its manager went away) must not be reached by the timers.
        connect(reply, &QObject::destroyed, this, [this] {
            idle_.stop();
            deadline_.stop();
        });
        connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] {
            if (phase_ == Phase::Queued) enter(Phase::Connecting);
        });
        // Qt reports the request as sent once its head is out; a body may still be on its way.
        connect(reply, &QNetworkReply::requestSent, this, [this] {
            holdReadBuffer();
            if (phase_ == Phase::Queued || phase_ == Phase::Connecting)
                enter(o_.hasBody ? Phase::Sending : Phase::Receiving);
        });
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            if (phase_ == Phase::Receiving || sent <= 0) return;
            if (total > 0 && sent >= total) return enter(Phase::Receiving);
            enter(Phase::Sending);
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            if (!sent_) holdReadBuffer();
            if (o_.onHeaders) o_.onHeaders();
            // A redirect that is followed ends here too: what it held is not the reply's body.
            body_.clear();
            received_ = 0;
            coding_ = codingOf(reply_);
            inflater_.reset();
            if (coding_ == BodyCoding::Gzip || coding_ == BodyCoding::Deflate)
                inflater_ = std::make_unique<Inflater>(coding_ == BodyCoding::Deflate);
            const qint64 length = announced();
            if (length > bodyLimit()) return cut(overLimit());
            if (length > 0 && !streams() && coding_ == BodyCoding::Plain) body_.reserve(length);
            enter(Phase::Receiving);
        });
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            if (const Cut c = take(); c != Cut::None) return cut(c);
            enter(Phase::Receiving);
        });
        connect(reply, &QNetworkReply::downloadProgress, this, [this] { enter(Phase::Receiving); });
        if (!o_.queued) {
            enter(Phase::Connecting);
        } else {
            // Waiting for a connection has a limit of its own: each call holding one is cut once it
            // stays silent this long, so a longer wait means the server holds them all.
            idle_.start(o_.timeouts.receiveMs);
        }
        deadline_.start(o_.totalMs);
    }

    Cut cutBy() const { return cut_; }
    Phase phase() const { return phase_; }
    const QString& refusal() const { return refusal_; }
    qint64 streamed() const { return streamed_; }
    bool streams() const {
        if (!o_.sink) return false;
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return status.isValid() && status.toInt() >= 200 && status.toInt() < 300;
    }

    // The transfer has ended: nothing of the reply reaches the watch (nor the sink) any more,
    // whatever the reply still emits on its way to deletion.
    void detach() {
        idle_.stop();
        deadline_.stop();
        if (reply_) disconnect(reply_, nullptr, this, nullptr);
    }

    // Takes what is left of a finished reply; answers what the limit or the sink says of it.
    Cut takeRest() { return take(); }
    // Whether the transfer ended before the body did: fewer bytes than the announced length, or a
    // compressed stream without its end; the transport's framing check is the first, this the second.
    bool endedShort() const {
        const qint64 length = announced();
        if (length >= 0 && received_ < length) return true;
        return inflater_ && received_ > 0 && !inflater_->ended();
    }
    // The body taken (empty when it went to the sink).
    QByteArray takeBody() { return std::exchange(body_, {}); }

private:
    // Given again once the request is out, where the probe of the tests looks at it.
    void holdReadBuffer() {
        reply_->setReadBufferSize(readBufferFor(o_.limit));
        if (!sent_ && sentProbe()) sentProbe()(reply_);
        sent_ = true;
    }
    qint64 announced() const {
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        return length.isValid() ? length.toLongLong() : -1;
    }
    int status() const {
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return status.isValid() ? status.toInt() : 0;
    }
    bool success() const { return status() == 0 || (status() >= 200 && status() < 300); }
    // What a body may take: the call's limit, and for a reply that is no success only what a
    // refusal needs.
    qint64 bodyLimit() const { return success() ? o_.limit : std::min(o_.limit, kRefusalBodyBytes); }
    // A success larger than the limit is too large; a larger refusal fails as its status.
    Cut overLimit() const { return success() ? Cut::TooLarge : Cut::RefusalTooLarge; }

    // Everything the reply holds now (at most its read buffer), a piece at a time, into the buffer
    // or the sink; a compressed body as what it inflates to.
    Cut take() {
        const bool toSink = streams();
        const qint64 room = toSink ? o_.limit - streamed_ : bodyLimit() - body_.size();
        const Cut over = toSink ? Cut::TooLarge : overLimit();
        qint64 taken = 0;
        while (true) {
            const qint64 available = reply_->bytesAvailable();
            if (available <= 0) break;
            if (coding_ == BodyCoding::Unknown) return Cut::Damaged;
            if (!inflater_ && available > room - taken) return over;
            const QByteArray raw = reply_->read(std::min(available, kReadPiece));
            if (raw.isEmpty()) break;
            received_ += raw.size();
            if (!inflater_) {
                taken += raw.size();
                if (const Cut c = deliver(raw, toSink); c != Cut::None) return c;
                continue;
            }
            QByteArray inflated;
            const Inflater::Result r = inflater_->feed(
                raw, room - taken, [&](const char* data, qsizetype size) { inflated.append(data, size); });
            if (r == Inflater::Result::Damaged) return Cut::Damaged;
            if (r == Inflater::Result::TooLarge) return over;
            taken += inflated.size();
            if (const Cut c = deliver(inflated, toSink); c != Cut::None) return c;
        }
        // Last: what the caller does with a report is its own.
        if (toSink && taken > 0 && o_.progress) o_.progress(streamed_, announced());
        return Cut::None;
    }
    Cut deliver(const QByteArray& piece, bool toSink) {
        if (piece.isEmpty()) return Cut::None;
        if (!toSink) {
            body_ += piece;
            return Cut::None;
        }
        streamed_ += piece.size();
        refusal_ = o_.sink(piece);
        return refusal_.isEmpty() ? Cut::None : Cut::Refused;
    }

    void enter(Phase p) {
        if (cut_ != Cut::None) return;
        phase_ = p;
        // Every sign of progress restarts the idle clock of the phase it belongs to.
        const ApiClient::Timeouts& t = o_.timeouts;
        idle_.start(p == Phase::Connecting ? t.connectMs : p == Phase::Sending ? t.sendMs : t.receiveMs);
    }
    void cut(Cut why) {
        if (cut_ != Cut::None) return;
        cut_ = why;
        idle_.stop();
        deadline_.stop();
        if (reply_) reply_->abort();
    }

    QPointer<QNetworkReply> reply_;
    Options o_;
    QTimer idle_;
    QTimer deadline_;
    Phase phase_ = Phase::Queued;
    Cut cut_ = Cut::None;
    bool sent_ = false;
    QByteArray body_;
    qint64 streamed_ = 0;
    // Bytes of the body as they came over the wire, before any inflating.
    qint64 received_ = 0;
    BodyCoding coding_ = BodyCoding::Plain;
    std::unique_ptr<Inflater> inflater_;
    QString refusal_;
};

// Which phases' stalls read as "the connection timed out" rather than as a failed request.
enum class TimeoutKind { Get, Post, Other };

// The refusal a reply of 300 or more stands for: the server's own text when it sent its envelope,
// else the status's. Its body never counts as a result, whatever "success" it claims.
ApiException refusalOf(const QByteArray& body, int status) {
    const std::optional<QJsonValue> parsed = ApiClient::parseJson(body);
    QString text;
    if (parsed && isEnvelope(*parsed)) {
        const QJsonObject o = parsed->toObject();
        text = J::s(o, QStringLiteral("message")).value_or(J::s(o, QStringLiteral("error")).value_or(QString()));
    }
    if (text.trimmed().isEmpty()) text = ApiClient::httpMsg(status);
    return ApiException(text, status);
}

// A failure of the transfer itself, with no answer to show.
ApiException brokenTransfer(ApiException::Cause cause = ApiException::Cause::Transfer) {
    return ApiException(ApiClient::fromResponse(std::nullopt, std::nullopt).message(), std::nullopt, cause);
}

// What a cut call fails with.
ApiException cutFailure(const PhaseWatch& watch, PhaseWatch::Cut cut, TimeoutKind kind, std::optional<int> status) {
    using Cut = PhaseWatch::Cut;
    using P = PhaseWatch::Phase;
    using Cause = ApiException::Cause;
    switch (cut) {
        case Cut::Stalled: {
            const P phase = watch.phase();
            const bool isTimeoutText =
                phase == P::Queued || (kind == TimeoutKind::Get && (phase == P::Connecting || phase == P::Receiving)) ||
                (kind == TimeoutKind::Post && (phase == P::Connecting || phase == P::Sending));
            if (isTimeoutText) return ApiException(ApiClient::kTimeoutText, std::nullopt, Cause::Stalled);
            return brokenTransfer(Cause::Stalled);
        }
        case Cut::Deadline:
            return ApiException(ApiClient::kDeadlineText, std::nullopt, Cause::Deadline);
        case Cut::TooLarge:
            return ApiException(ApiClient::kTooLargeText, std::nullopt, Cause::TooLarge);
        case Cut::RefusalTooLarge:
            // Its envelope, if it had one, was never read: the status is all there is to say.
            return ApiException(ApiClient::httpMsg(status), status);
        case Cut::Refused:
            return ApiException(watch.refusal());
        case Cut::Damaged:
            return ApiException(ApiClient::kDamagedText, status, Cause::Transfer);
        case Cut::None:
            break;
    }
    return brokenTransfer();
}

std::optional<int> statusOf(QNetworkReply* reply) {
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid()) return std::nullopt;
    return statusAttr.toInt();
}

// The rules every finished transfer goes through: a cut, a refused redirect, a broken transfer or
// a missing status is a failure, and so is any status of 300 or more. What passes is a status
// below 300 and a body within the limit (handed to the sink, when the call has one).
HttpAnswer finishTransfer(PhaseWatch& watch, QNetworkReply* reply, TimeoutKind kind) {
    using Cut = PhaseWatch::Cut;
    watch.detach();
    const std::optional<int> status = statusOf(reply);
    if (watch.cutBy() != Cut::None) throw cutFailure(watch, watch.cutBy(), kind, status);

    const QNetworkReply::NetworkError error = reply->error();
    // A redirect to another origin is refused; the call fails with the redirect's status.
    if (error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError)
        throw ApiException(ApiClient::httpMsg(status), status);
    // A status alone proves nothing: what follows it may have been cut off. Below 300 every error
    // the toolkit reports is one of the transfer's.
    if (brokeInTransfer(error) || !status) throw brokenTransfer();
    if (*status < 300 && error != QNetworkReply::NoError) throw brokenTransfer();
    const bool streamed = watch.streams();
    if (const Cut c = watch.takeRest(); c != Cut::None) throw cutFailure(watch, c, kind, status);
    // A body shorter than its announced length, or a compressed one without its end, is cut
    // whatever the transport said of it.
    const bool whole = *status < 200 || *status >= 300 || !watch.endedShort();
    if (streamed) {
        if (!whole) throw brokenTransfer();
        return {*status, {}};
    }
    QByteArray bytes = watch.takeBody();
    heap_trim::afterLargeBuffer(bytes.size());
    if (!whole) throw brokenTransfer();
    if (*status >= 500) throw ApiClient::fromResponse(bytes, status);
    if (*status >= 300) throw refusalOf(bytes, *status);
    return {*status, std::move(bytes)};
}

}  // namespace

ApiClient::ApiClient(const QString& baseUrl, const QString& cookieFolder, Timeouts timeouts, QObject* parent)
    : QObject(parent), baseUrl_(baseUrl), cookieFolder_(cookieFolder), timeouts_(timeouts) {
    http_ = new Http1Manager(this);
    // A redirect to another host would re-send the request, log-in body and password included.
    http_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    openJar();
}

ApiClient::~ApiClient() {
    // Requests still running end now, as failures, so that no caller waits forever on a reply that
    // would be destroyed with the manager.
    const auto running = http_->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : running) {
        if (!reply->isFinished()) reply->abort();
    }
}

QString ApiClient::defaultBaseUrl() {
    return QStringLiteral(VELKARO_DEFAULT_SERVER);
}

QString ApiClient::defaultCookieFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/.cookies/");
}

QCoro::Task<ApiClient*> ApiClient::create(const QString& baseUrl, QObject* parent) {
    co_return new ApiClient(baseUrl, defaultCookieFolder(), {}, parent);
}

void ApiClient::openJar() {
    jar_ = new FileCookieJar(cookieFolder_);
    http_->setCookieJar(jar_);  // the manager owns it and drops the previous one
}

QCoro::Task<> ApiClient::reconfigure(QString baseUrl) {
    baseUrl_ = std::move(baseUrl);
    openJar();
    co_return;
}

void ApiClient::setCommunity(const QString& slug) {
    if (slug.isEmpty())
        community_.reset();
    else
        community_ = slug;
}

QCoro::Task<> ApiClient::clearCookies() {
    ++sessionEpoch_;
    jar_->clearAll();
    co_return;
}

QCoro::Task<QJsonValue> ApiClient::endSession(QString path) {
    const QList<QNetworkCookie> held = jar_->cookiesForUrl(makeRequest(path, {}).url());
    ++sessionEpoch_;
    jar_->clearAll();
    co_return co_await send(Method::Post, std::move(path), {}, std::nullopt, std::nullopt, held);
}

void ApiClient::keepCookies(QNetworkReply* reply, quint64 epoch) {
    if (epoch != sessionEpoch_) return;
    const auto cookies = reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
    if (!cookies.isEmpty()) jar_->setCookiesFromUrl(cookies, reply->url());
}

void ApiClient::setSentProbe(std::function<void(QNetworkReply*)> probe) {
    sentProbe() = std::move(probe);
}

void ApiClient::limitIncoming(QWebSocket* socket) {
    socket->setMaxAllowedIncomingMessageSize(quint64(kDefaultReplyLimit));
    socket->setMaxAllowedIncomingFrameSize(quint64(kDefaultReplyLimit));
}

Query ApiClient::mergeQuery(const Query& query, bool scoped) const {
    Query merged = query;
    if (scoped && community_ && !merged.contains(QStringLiteral("community")))
        merged.insert(QStringLiteral("community"), *community_);
    return merged;
}

QByteArray ApiClient::encodeQuery(const Query& query) {
    QByteArray out;
    for (auto it = query.constBegin(); it != query.constEnd(); ++it) {
        if (!out.isEmpty()) out += '&';
        out += QUrl::toPercentEncoding(it.key());
        out += '=';
        out += QUrl::toPercentEncoding(it.value());
    }
    return out;
}

QString ApiClient::pathSegment(const QString& segment) {
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

std::optional<QJsonValue> ApiClient::parseJson(const QByteArray& body) {
    const QByteArray trimmed = body.trimmed();
    if (trimmed.isEmpty()) return QJsonValue(QJsonValue::Null);
    QJsonParseError err{};
    if (trimmed.startsWith('{') || trimmed.startsWith('[')) {
        const QJsonDocument doc = QJsonDocument::fromJson(trimmed, &err);
        if (err.error == QJsonParseError::NoError)
            return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    } else {
        // A bare JSON text, number or truth value.
        const QJsonDocument doc = QJsonDocument::fromJson('[' + trimmed + ']', &err);
        if (err.error == QJsonParseError::NoError && doc.array().size() == 1) return doc.array().at(0);
    }
    return std::nullopt;
}

QCoro::Task<QJsonValue> ApiClient::decodeReply(QByteArray body) {
    std::optional<QJsonValue> parsed;
    if (body.size() < kParseAwayBytes) {
        parsed = parseJson(body);
    } else {
        auto work = [bytes = std::move(body)] { return parseJson(bytes); };
        QCoro::Task<std::optional<QJsonValue>> away = offthread::run(std::move(work));
        parsed = co_await std::move(away);
    }
    if (!parsed) throw ApiException(kNotJsonText);
    co_return std::move(*parsed);
}

QJsonValue ApiClient::decodeBody(const QByteArray& body) {
    if (auto parsed = parseJson(body)) return *parsed;
    return QJsonValue(QString::fromUtf8(body));
}

QString ApiClient::httpMsg(std::optional<int> status) {
    if (status) {
        switch (*status) {
            case 401:
                return QStringLiteral("请先登录");
            case 403:
                return QStringLiteral("无权限执行此操作");
            case 404:
                return QStringLiteral("资源不存在");
            case 429:
                return QStringLiteral("请求过于频繁，请稍后再试");
            case 500:
                return QStringLiteral("服务器内部错误");
            case 502:
                return QStringLiteral("上游服务异常");
            default:
                break;
        }
    }
    return QStringLiteral("网络请求失败 (HTTP ") + (status ? QString::number(*status) : QStringLiteral("null")) +
           QStringLiteral(")");
}

ApiException ApiClient::fromResponse(const std::optional<QByteArray>& body, std::optional<int> status) {
    const QJsonValue decoded = body ? decodeBody(*body) : QJsonValue();
    if (decoded.isObject()) {
        const QJsonObject o = decoded.toObject();
        return ApiException(J::s(o, QStringLiteral("message"))
                                .value_or(J::s(o, QStringLiteral("error")).value_or(QStringLiteral("请求失败"))),
                            status);
    }
    const QString text = body ? QString::fromUtf8(*body) : QString();
    if (!text.isEmpty() && text.size() < 200) return ApiException(text, status);
    return ApiException(httpMsg(status), status);
}

QJsonValue ApiClient::unwrap(const QJsonValue& data, bool returnWhole) {
    if (!data.isObject()) return data;
    const QJsonObject o = data.toObject();
    const QJsonValue success = o.value(QStringLiteral("success"));
    if (success.isBool() && success.toBool()) {
        if (returnWhole) return o;
        const QJsonValue payload = o.value(QStringLiteral("data"));
        if (payload.isUndefined() || payload.isNull()) return o;
        return payload;
    }
    if (success.isBool() && !success.toBool())
        throw ApiException(J::s(o, QStringLiteral("message")).value_or(QStringLiteral("请求失败")));
    if (o.contains(QStringLiteral("error")))
        throw ApiException(J::s(o, QStringLiteral("message"))
                               .value_or(J::s(o, QStringLiteral("error")).value_or(QStringLiteral("请求失败"))));
    return o;
}

QNetworkRequest ApiClient::makeRequest(const QString& path, const Query& query) const {
    QByteArray url = QUrl(baseUrl_).toEncoded() + path.toUtf8();
    const QByteArray q = encodeQuery(query);
    if (!q.isEmpty()) url += (url.contains('?') ? '&' : '?') + q;
    QNetworkRequest req(QUrl::fromEncoded(url, QUrl::TolerantMode));
    req.setRawHeader("Accept", "application/json");
    // The phases are timed by PhaseWatch; Qt's own whole-transfer limit would cut long replies.
    req.setTransferTimeout(0);
    holdToReadBuffer(req);
    return req;
}

QNetworkRequest ApiClient::requestFor(const QString& path, const Query& query,
                                      const std::optional<QList<QNetworkCookie>>& cookies) const {
    QNetworkRequest req = makeRequest(path, query);
    if (hasDotSegment(req.url())) throw ApiException(kBadPathText);
    // Cookies of replies are kept by keepCookies rather than by the toolkit, so that a reply that
    // arrives after a log-out cannot bring the session back.
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (cookies) {
        req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        if (!cookies->isEmpty()) req.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(*cookies));
    }
    return req;
}

QNetworkReply* ApiClient::startReply(Method method, QNetworkRequest req, const std::optional<QByteArray>& body,
                                     const std::optional<MultipartForm>& form) {
    switch (method) {
        case Method::Get:
            return http_->get(req);
        case Method::Post:
        case Method::Put:
            req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            return method == Method::Post ? http_->post(req, body.value_or(QByteArray()))
                                          : http_->put(req, body.value_or(QByteArray()));
        case Method::Delete:
            return http_->deleteResource(req);
        case Method::Upload: {
            std::unique_ptr<QHttpMultiPart> multi = multipartBody(*form);
            QNetworkReply* reply = http_->post(req, multi.get());
            multi.release()->setParent(reply);
            return reply;
        }
    }
    Q_UNREACHABLE();
    return nullptr;
}

void ApiClient::releaseOrigin(const QString& origin) {
    if (--running_[origin] <= 0) running_.remove(origin);
}

QCoro::Task<QJsonValue> ApiClient::send(Method method, QString path, Query query, std::optional<QByteArray> body,
                                        std::optional<MultipartForm> form,
                                        std::optional<QList<QNetworkCookie>> cookies) {
    QByteArray bytes = co_await transfer(method, std::move(path), std::move(query), std::move(body), std::move(form),
                                         std::move(cookies));
    co_return co_await decodeReply(std::move(bytes));
}

QCoro::Task<QByteArray> ApiClient::transfer(Method method, QString path, Query query, std::optional<QByteArray> body,
                                            std::optional<MultipartForm> form,
                                            std::optional<QList<QNetworkCookie>> cookies) {
    const QNetworkRequest req = requestFor(path, query, cookies);
    const QString origin = originOf(req.url());
    const bool queued = running_.value(origin) >= kConnectionsPerOrigin;
    QNetworkReply* reply = startReply(method, req, body, form);
    ++running_[origin];

    const QPointer<ApiClient> self(this);
    const quint64 epoch = sessionEpoch_;
    const qint64 limit = replyLimit_;
    PhaseWatch::Options options;
    options.timeouts = timeouts_;
    options.hasBody = (body && !body->isEmpty()) || form;
    options.queued = queued;
    options.totalMs = method == Method::Upload ? timeouts_.uploadTotalMs : timeouts_.totalMs;
    options.limit = limit;
    options.onHeaders = [self, reply, epoch] {
        if (self) self->keepCookies(reply, epoch);
    };
    PhaseWatch watch(reply, std::move(options));
    co_await reply;
    reply->deleteLater();
    if (self) self->releaseOrigin(origin);

    const TimeoutKind kind = method == Method::Get    ? TimeoutKind::Get
                             : method == Method::Post ? TimeoutKind::Post
                                                      : TimeoutKind::Other;
    co_return finishTransfer(watch, reply, kind).body;
}

bool ApiClient::sameOrigin(const QUrl& a, const QUrl& b) {
    return a.isValid() && b.isValid() && !a.host().isEmpty() && originOf(a) == originOf(b);
}

QCoro::Task<HttpAnswer> ApiClient::exchange(HttpExchange call) {
    QNetworkRequest req(call.url);
    if (hasDotSegment(req.url())) throw ApiException(kBadPathText);
    req.setRawHeader("Accept", call.accept);
    req.setTransferTimeout(0);
    holdToReadBuffer(req);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    if (!call.cookies.isEmpty() && sameOrigin(call.url, call.cookieOrigin))
        req.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(call.cookies));
    if (call.body) req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));

    // A manager of its own per call: nothing of it (connections, cookies) outlives the call.
    auto* manager = new Http1Manager;
    manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    // Without a body the request starts at once, as a GET through the client does.
    QNetworkReply* reply = call.body ? manager->sendCustomRequest(req, call.method, *call.body)
                                     : manager->sendCustomRequest(req, call.method);
    PhaseWatch::Options options;
    options.timeouts = call.timeouts;
    options.hasBody = call.body && !call.body->isEmpty();
    options.totalMs = call.timeouts.totalMs;
    options.limit = call.replyLimit;
    options.sink = std::move(call.sink);
    options.progress = std::move(call.progress);
    PhaseWatch watch(reply, std::move(options));
    co_await reply;
    // The reply is the manager's child; both go once the signal that resumed us has returned.
    manager->deleteLater();
    const TimeoutKind kind = call.method == "GET"    ? TimeoutKind::Get
                             : call.method == "POST" ? TimeoutKind::Post
                                                     : TimeoutKind::Other;
    co_return finishTransfer(watch, reply, kind);
}

QCoro::Task<QJsonValue> ApiClient::get(QString path, Query query, bool scoped) {
    co_return co_await send(Method::Get, std::move(path), mergeQuery(query, scoped), std::nullopt, std::nullopt);
}

QCoro::Task<QByteArray> ApiClient::getRaw(QString path, Query query, bool scoped) {
    co_return co_await transfer(Method::Get, std::move(path), mergeQuery(query, scoped), std::nullopt, std::nullopt,
                                std::nullopt);
}

namespace {
QByteArray jsonBytes(const QJsonValue& v) {
    if (v.isObject()) return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    if (v.isArray()) return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    // A scalar body: write it as the one element of an array and strip the brackets.
    QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}
}  // namespace

QCoro::Task<QJsonValue> ApiClient::post(QString path, std::optional<QJsonValue> body, bool scoped) {
    std::optional<QByteArray> bytes;
    if (body) bytes = jsonBytes(*body);
    co_return co_await send(Method::Post, std::move(path), mergeQuery({}, scoped), bytes, std::nullopt);
}

QCoro::Task<QJsonValue> ApiClient::put(QString path, std::optional<QJsonValue> body) {
    std::optional<QByteArray> bytes;
    if (body) bytes = jsonBytes(*body);
    co_return co_await send(Method::Put, std::move(path), {}, bytes, std::nullopt);
}

QCoro::Task<QJsonValue> ApiClient::del(QString path) {
    co_return co_await send(Method::Delete, std::move(path), {}, std::nullopt, std::nullopt);
}

QCoro::Task<QJsonValue> ApiClient::upload(MultipartForm form) {
    co_return co_await send(Method::Upload, QStringLiteral("/api/replay/upload"), {}, std::nullopt, std::move(form));
}
