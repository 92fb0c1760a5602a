#pragma once

// The voice rooms' own small HTTP client: one connection manager per request, released after
// the reply, no cookie jar of its own (the few calls that need the login pass its cookies in),
// the body read as strict UTF-8 and parsed as one JSON object, the status not looked at. A dead
// network ends the request after `timeoutMs` instead of leaving it open.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>
#include <optional>
#include <stdexcept>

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
    int timeoutMs = 15000;
};

struct VoiceHttpReply {
    int status = 0;
    QJsonObject body;
};

namespace voicehttp {

// Throws VoiceHttpError on a transport failure and on a body that is not a UTF-8 JSON object.
QCoro::Task<VoiceHttpReply> send(VoiceHttpRequest request);
QCoro::Task<QJsonObject> getJson(QString url);

// `base` + `path` + "?" + key=value pairs, each key and value percent-encoded.
QString urlWithQuery(const QString& base, const QString& path, const QList<std::pair<QString, QString>>& query);

}  // namespace voicehttp
