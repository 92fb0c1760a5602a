#pragma once

// The voice rooms' HTTP calls. They go through the shared client's rules (ApiClient::exchange):
// redirects within the same origin only, a reply limit, the phase limits and an overall deadline
// of `timeoutMs`, a transfer that broke as a failure, and a status of 300 or more as a failure
// with the server's message. The login cookies a call passes in go only to the configured
// server. The body is read as strict UTF-8 and parsed as one JSON object.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>
#include <optional>
#include <stdexcept>

class ApiClient;

class VoiceHttpError : public std::runtime_error {
public:
    explicit VoiceHttpError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

struct VoiceHttpRequest {
    QByteArray method = "GET";
    QUrl url;
    std::optional<QJsonObject> jsonBody;
    QList<QNetworkCookie> cookies;
    QUrl cookieOrigin;  // the configured server: the cookies go with the call only to there
    int timeoutMs = 15000;
};

struct VoiceHttpReply {
    int status = 0;  // below 300
    QJsonObject body;
};

namespace voicehttp {

// The login of `client` for `request`: the cookies the client holds for its address, sent only
// when the request goes to the client's own server.
void withLogin(VoiceHttpRequest& request, const ApiClient& client);

// Throws VoiceHttpError on a transport failure, on a refusal (status 300 or more; its text is the
// server's message when it sent one) and on a body that is not a UTF-8 JSON object.
QCoro::Task<VoiceHttpReply> send(VoiceHttpRequest request);
QCoro::Task<QJsonObject> getJson(QString url);

// `base` + `path` + "?" + key=value pairs, each key and value percent-encoded.
QString urlWithQuery(const QString& base, const QString& path, const QList<std::pair<QString, QString>>& query);

}  // namespace voicehttp
