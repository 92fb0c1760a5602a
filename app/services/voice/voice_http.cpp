#include "services/voice/voice_http.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <memory>

namespace voicehttp {

QCoro::Task<VoiceHttpReply> send(VoiceHttpRequest request) {
    auto manager = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest req(request.url);
    req.setTransferTimeout(request.timeoutMs);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!request.cookies.isEmpty()) {
        QByteArray header;
        for (const QNetworkCookie& c : request.cookies) {
            if (!header.isEmpty()) header += "; ";
            header += c.name() + '=' + c.value();
        }
        req.setRawHeader("Cookie", header);
    }
    QByteArray body;
    if (request.jsonBody) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        body = QJsonDocument(*request.jsonBody).toJson(QJsonDocument::Compact);
    }
    QNetworkReply* raw = manager->sendCustomRequest(req, request.method, body);
    std::unique_ptr<QNetworkReply> reply(raw);
    co_await qCoro(raw).waitForFinished();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) throw VoiceHttpError(raw->errorString());
    const QByteArray bytes = raw->readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw VoiceHttpError(QStringLiteral("回复不是有效的 UTF-8"));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw VoiceHttpError(QStringLiteral("回复不是 JSON 对象"));
    co_return VoiceHttpReply{status.toInt(), doc.object()};
}

QCoro::Task<QJsonObject> getJson(QString url) {
    VoiceHttpRequest r;
    r.url = QUrl(url);
    const VoiceHttpReply reply = co_await send(std::move(r));
    co_return reply.body;
}

QString urlWithQuery(const QString& base, const QString& path, const QList<std::pair<QString, QString>>& query) {
    QString out = base + path;
    QChar sep = u'?';
    for (const auto& [k, v] : query) {
        out += sep + QString::fromLatin1(QUrl::toPercentEncoding(k)) + u'=' +
               QString::fromLatin1(QUrl::toPercentEncoding(v));
        sep = u'&';
    }
    return out;
}

}  // namespace voicehttp
