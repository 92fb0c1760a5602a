#include "api/api_client.h"

#include <QCoroNetworkReply>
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

#include "api/file_cookie_jar.h"
#include "json/json_readers.h"

const QString ApiClient::kTimeoutText = QStringLiteral("连接超时，请检查服务器地址或网络");

namespace {

// Watches one reply through its three phases and aborts it when a phase stalls. Connecting ends
// when the first byte of the request goes out; sending is idle-timed while the body goes out;
// receiving is idle-timed from the end of the request until the reply has arrived, so a large
// reply that keeps flowing is never cut.
class PhaseWatch : public QObject {
public:
    enum class Phase { Connecting, Sending, Receiving };

    PhaseWatch(QNetworkReply* reply, const ApiClient::Timeouts& t, bool hasBody) : reply_(reply), t_(t) {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] {
            timedOut_ = phase_;
            if (reply_) reply_->abort();
        });
        // A reply destroyed under us (its manager went away) must not be reached by the timer.
        connect(reply, &QObject::destroyed, this, [this] { timer_.stop(); });
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            if (phase_ == Phase::Receiving || sent <= 0) return;
            if (total > 0 && sent >= total) return enter(Phase::Receiving);
            enter(Phase::Sending);
        });
        // Qt reports the request as sent once its head is out; a body may still be on its way.
        connect(reply, &QNetworkReply::requestSent, this, [this, hasBody] {
            if (phase_ == Phase::Connecting) enter(hasBody ? Phase::Sending : Phase::Receiving);
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { enter(Phase::Receiving); });
        connect(reply, &QNetworkReply::readyRead, this, [this] { enter(Phase::Receiving); });
        connect(reply, &QNetworkReply::downloadProgress, this, [this] { enter(Phase::Receiving); });
        timer_.start(t_.connectMs);
    }

    std::optional<Phase> timedOut() const { return timedOut_; }

private:
    void enter(Phase p) {
        if (timedOut_) return;
        phase_ = p;
        // Every sign of progress restarts the idle clock of the phase it belongs to.
        timer_.start(p == Phase::Sending ? t_.sendMs : t_.receiveMs);
    }

    QPointer<QNetworkReply> reply_;
    ApiClient::Timeouts t_;
    QTimer timer_;
    Phase phase_ = Phase::Connecting;
    std::optional<Phase> timedOut_;
};

}  // namespace

ApiClient::ApiClient(const QString& baseUrl, const QString& cookieFolder, Timeouts timeouts, QObject* parent)
    : QObject(parent), baseUrl_(baseUrl), cookieFolder_(cookieFolder), timeouts_(timeouts) {
    http_ = new QNetworkAccessManager(this);
    http_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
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
    jar_->clearAll();
    co_return;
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

QJsonValue ApiClient::decodeBody(const QByteArray& body) {
    const QByteArray trimmed = body.trimmed();
    if (trimmed.isEmpty()) return QJsonValue(QJsonValue::Null);
    QJsonParseError err{};
    if (trimmed.startsWith('{') || trimmed.startsWith('[')) {
        const QJsonDocument doc = QJsonDocument::fromJson(trimmed, &err);
        if (err.error == QJsonParseError::NoError) return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    } else {
        // A bare JSON text, number or truth value.
        const QJsonDocument doc = QJsonDocument::fromJson('[' + trimmed + ']', &err);
        if (err.error == QJsonParseError::NoError && doc.array().size() == 1) return doc.array().at(0);
    }
    return QJsonValue(QString::fromUtf8(body));
}

QString ApiClient::httpMsg(std::optional<int> status) {
    if (status) {
        switch (*status) {
        case 401: return QStringLiteral("请先登录");
        case 403: return QStringLiteral("无权限执行此操作");
        case 404: return QStringLiteral("资源不存在");
        case 429: return QStringLiteral("请求过于频繁，请稍后再试");
        case 500: return QStringLiteral("服务器内部错误");
        case 502: return QStringLiteral("上游服务异常");
        default: break;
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
                                .value_or(J::s(o, QStringLiteral("error")).value_or(QStringLiteral("请求失败"))));
    }
    const QString text = body ? QString::fromUtf8(*body) : QString();
    if (!text.isEmpty() && text.size() < 200) return ApiException(text);
    return ApiException(httpMsg(status));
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
    return req;
}

QCoro::Task<QJsonValue> ApiClient::send(Method method, QString path, Query query, std::optional<QByteArray> body,
                                        std::optional<MultipartForm> form) {
    QNetworkRequest req = makeRequest(path, query);
    QNetworkReply* reply = nullptr;
    switch (method) {
    case Method::Get:
        reply = http_->get(req);
        break;
    case Method::Post:
    case Method::Put:
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply = method == Method::Post ? http_->post(req, body.value_or(QByteArray()))
                                       : http_->put(req, body.value_or(QByteArray()));
        break;
    case Method::Delete:
        reply = http_->deleteResource(req);
        break;
    case Method::Upload: {
        auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const MultipartForm::Field& f : form->fields) {
            QHttpPart part;
            QString disposition = QStringLiteral("form-data; name=\"%1\"").arg(f.name);
            if (!f.fileName.isEmpty()) {
                disposition += QStringLiteral("; filename=\"%1\"").arg(f.fileName);
                part.setHeader(QNetworkRequest::ContentTypeHeader, f.contentType);
            }
            part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
            part.setBody(f.data);
            multi->append(part);
        }
        reply = http_->post(req, multi);
        multi->setParent(reply);
        break;
    }
    }

    const bool hasBody = (body && !body->isEmpty()) || form;
    PhaseWatch watch(reply, timeouts_, hasBody);
    co_await reply;
    reply->deleteLater();

    if (const auto phase = watch.timedOut()) {
        using P = PhaseWatch::Phase;
        const bool isTimeoutText = (method == Method::Get && (*phase == P::Connecting || *phase == P::Receiving)) ||
                                   (method == Method::Post && (*phase == P::Connecting || *phase == P::Sending));
        if (isTimeoutText) throw ApiException(kTimeoutText);
        throw fromResponse(std::nullopt, std::nullopt);
    }

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    std::optional<int> status;
    if (statusAttr.isValid()) status = statusAttr.toInt();
    const QByteArray bytes = reply->readAll();
    if (status && *status < 500) co_return decodeBody(bytes);
    throw fromResponse(status ? std::optional<QByteArray>(bytes) : std::nullopt, status);
}

QCoro::Task<QJsonValue> ApiClient::get(QString path, Query query, bool scoped) {
    co_return co_await send(Method::Get, std::move(path), mergeQuery(query, scoped), std::nullopt, std::nullopt);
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
