/*
 * Turns a voice request into one exchange of the shared client and its answer into a JSON object.
 * A caller that needs the login runs withLogin() on the request first, after setting its URL, and
 * then awaits send(). Client failures and unreadable bodies both come out as VoiceHttpError, so
 * callers have one type to catch.
 */
#include "services/voice/voice_http.h"

#include <QJsonDocument>
#include <QStringDecoder>
#include <algorithm>

#include "api/api_client.h"
#include "api/file_cookie_jar.h"

namespace voicehttp {

namespace {

// A room list of a large community is a few hundred kilobytes; nothing the voice calls read
// comes near this.
constexpr qint64 kReplyLimit = 2 * 1024 * 1024;

}  // namespace

void withLogin(VoiceHttpRequest& request, const ApiClient& client) {
    // The cookies are picked by the request's URL, so that must be set before this call.
    request.cookies = client.cookieJar()->cookiesForUrl(request.url);
    request.cookieOrigin = QUrl(client.baseUrl());
}

QCoro::Task<VoiceHttpReply> send(VoiceHttpRequest request) {
    HttpExchange call;
    call.method = request.method;
    call.url = request.url;
    call.cookies = request.cookies;
    call.cookieOrigin = request.cookieOrigin;
    call.replyLimit = kReplyLimit;
    // `timeoutMs` bounds the whole call, and so every phase of it too.
    const int limit = std::max(1, request.timeoutMs);
    // Taking the smaller value lets a short deadline cut a phase but never lengthens one: with
    // 5000, a longer phase limit drops to 5000 and a shorter one stays. A zero or negative
    // timeoutMs becomes 1 ms.
    call.timeouts.connectMs = std::min(call.timeouts.connectMs, limit);
    call.timeouts.sendMs = std::min(call.timeouts.sendMs, limit);
    call.timeouts.receiveMs = std::min(call.timeouts.receiveMs, limit);
    call.timeouts.totalMs = limit;
    if (request.jsonBody) call.body = QJsonDocument(*request.jsonBody).toJson(QJsonDocument::Compact);
    HttpAnswer answer;
    try {
        answer = co_await ApiClient::exchange(std::move(call));
    } catch (const ApiException& e) {
        throw VoiceHttpError(e.message());
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(answer.body);
    if (decoder.hasError()) throw VoiceHttpError(QStringLiteral("回复不是有效的 UTF-8"));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    // An empty body or a top-level array fails here too.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw VoiceHttpError(QStringLiteral("回复不是 JSON 对象"));
    co_return VoiceHttpReply{answer.status, doc.object()};
}

// Sends no cookies, since withLogin() is not called, and drops the status.
QCoro::Task<QJsonObject> getJson(QString url) {
    VoiceHttpRequest r;
    r.url = QUrl(url);
    const VoiceHttpReply reply = co_await send(std::move(r));
    co_return reply.body;
}

// Only keys and values are encoded; base and path go in as given. The value "a b&c" under key "q"
// yields "?q=a%20b%26c", and an empty query adds no question mark.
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
