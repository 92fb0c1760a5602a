#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoro/QCoroTask>
#include <optional>

#include "api/api_exception.h"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class FileCookieJar;

// Query parameters of a request; every value already in its text form.
using Query = QMap<QString, QString>;

// A multipart form for the replay upload. Held by value so that a coroutine can own it.
struct MultipartForm {
    struct Field {
        QString name;
        QByteArray data;
        QString fileName;      // empty for a plain text field
        QString contentType;   // empty for the default
    };
    QList<Field> fields;

    void addText(const QString& name, const QString& value) { fields.append({name, value.toUtf8(), {}, {}}); }
    void addFile(const QString& name, const QByteArray& data, const QString& fileName,
                 const QString& contentType = QStringLiteral("application/octet-stream")) {
        fields.append({name, data, fileName, contentType});
    }
};

// Per-phase time-outs of a request: connecting, receiving the reply (idle), sending the body (idle).
struct ApiTimeouts {
    int connectMs = 12000;
    int receiveMs = 20000;
    int sendMs = 30000;
};

// The one HTTP client of the configured community server: login cookies, fixed headers,
// per-phase time-outs, the community scope, and the conversion of every transport failure into
// an ApiException whose text can be shown as it is.
class ApiClient : public QObject {
    Q_OBJECT
public:
    using Timeouts = ApiTimeouts;

    // Ready to use when constructed: the cookie jar is opened on `cookieFolder` (created when
    // missing). The entry passes the application-support folder + "/.cookies/".
    ApiClient(const QString& baseUrl, const QString& cookieFolder, Timeouts timeouts = {}, QObject* parent = nullptr);
    ~ApiClient() override;

    static QString defaultCookieFolder();

    // Awaitable form of the constructor, for callers that treat creation as a step.
    static QCoro::Task<ApiClient*> create(const QString& baseUrl, QObject* parent = nullptr);

    const QString& baseUrl() const { return baseUrl_; }
    const std::optional<QString>& community() const { return community_; }
    const Timeouts& timeouts() const { return timeouts_; }
    FileCookieJar* cookieJar() const { return jar_; }

    // Decoded reply body, not unwrapped. Statuses below 500 are replies whatever they say.
    QCoro::Task<QJsonValue> get(QString path, Query query = {}, bool scoped = true);
    QCoro::Task<QJsonValue> post(QString path, std::optional<QJsonValue> body = std::nullopt, bool scoped = true);
    QCoro::Task<QJsonValue> put(QString path, std::optional<QJsonValue> body = std::nullopt);
    QCoro::Task<QJsonValue> del(QString path);
    QCoro::Task<QJsonValue> upload(MultipartForm form);

    // Opens the reply envelope: the payload, or throws ApiException with the text to show.
    static QJsonValue unwrap(const QJsonValue& data, bool returnWhole = false);

    QCoro::Task<> reconfigure(QString baseUrl);
    void setCommunity(const QString& slug);
    QCoro::Task<> clearCookies();

    // Conversions of transport failures. `body` is absent when there was no reply.
    static ApiException fromResponse(const std::optional<QByteArray>& body, std::optional<int> status);
    static QString httpMsg(std::optional<int> status);

    // Builds the query string of `query` with each key and value percent-encoded.
    static QByteArray encodeQuery(const Query& query);
    // Percent-encodes `segment` so that it stays one path segment ("/" included).
    static QString pathSegment(const QString& segment);
    static QString pathSegment(qint64 id) { return QString::number(id); }
    // Decodes a reply body: JSON of any kind, the body's text when it is not JSON, null when empty.
    static QJsonValue decodeBody(const QByteArray& body);

    Query mergeQuery(const Query& query, bool scoped) const;

    static const QString kTimeoutText;

private:
    enum class Method { Get, Post, Put, Delete, Upload };
    struct Outcome;
    QCoro::Task<QJsonValue> send(Method method, QString path, Query query, std::optional<QByteArray> body,
                                 std::optional<MultipartForm> form);
    QNetworkRequest makeRequest(const QString& path, const Query& query) const;
    void openJar();

    QNetworkAccessManager* http_ = nullptr;
    FileCookieJar* jar_ = nullptr;
    QString baseUrl_;
    QString cookieFolder_;
    std::optional<QString> community_;
    Timeouts timeouts_;
};
