#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonValue>
#include <QMap>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "api/api_exception.h"

class QWebSocket;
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
        QString fileName;     // empty for a plain text field
        QString contentType;  // empty for the default
        QString filePath;     // when set, the body is read from this file as it goes out, not from `data`
    };
    QList<Field> fields;

    void addText(const QString& name, const QString& value) { fields.append({name, value.toUtf8(), {}, {}, {}}); }
    void addFile(const QString& name, const QByteArray& data, const QString& fileName,
                 const QString& contentType = QStringLiteral("application/octet-stream")) {
        fields.append({name, data, fileName, contentType, {}});
    }
    // A file part that is never held in memory whole. The file is opened when the request is
    // sent; one that cannot be opened then fails the call with kUnreadableFileText.
    void addFileFromDisk(const QString& name, const QString& filePath, const QString& fileName,
                         const QString& contentType = QStringLiteral("application/octet-stream")) {
        fields.append({name, {}, fileName, contentType, filePath});
    }
};

// Time-outs of a request: per phase (connecting; receiving the reply and sending the body, both
// idle limits) and for the whole call, however steadily it moves.
struct ApiTimeouts {
    int connectMs = 12000;
    int receiveMs = 20000;
    int sendMs = 30000;
    int totalMs = 120000;
    int uploadTotalMs = 600000;  // a replay upload over a slow line
};

// The largest reply body taken by default; a larger one fails the call.
inline constexpr qint64 kDefaultReplyBytes = 16 * 1024 * 1024;

// Where the body of a streamed reply goes as it arrives (a download into a file): every piece of
// a reply whose status is below 300, in order. A text it answers ends the call at once, as an
// ApiException with that text; an empty one takes the piece.
using BodySink = std::function<QString(const QByteArray& piece)>;
// The bytes handed to the sink so far, and the length the server announced (-1 without one).
using BodyProgress = std::function<void(qint64 received, qint64 total)>;

// One request to a full address under the client's rules, for code that holds no client of its
// own (the voice rooms, the updater). `body`, when present, goes out as JSON. The login cookies go
// with it only when `url` lies on `cookieOrigin` (the configured server's address): a caller that
// built the address from reply text cannot hand them to another host.
struct HttpExchange {
    QByteArray method = "GET";
    QUrl url;
    QByteArray accept = "application/json";
    std::optional<QByteArray> body;
    QList<QNetworkCookie> cookies;
    QUrl cookieOrigin;
    ApiTimeouts timeouts;
    // With a sink, it counts what the sink was handed.
    qint64 replyLimit = kDefaultReplyBytes;
    // When set, a success's body goes here as it arrives instead of into the answer, and
    // `progress` hears of each piece. Neither is called once the exchange has ended.
    BodySink sink;
    BodyProgress progress;
};

// What came back of an exchange: always a status below 300 and the whole body (empty when it
// went to a sink).
struct HttpAnswer {
    int status = 0;
    QByteArray body;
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
    // The server address of a fresh installation: the build's setting (-DVELKARO_DEFAULT_SERVER).
    static QString defaultBaseUrl();

    // Awaitable form of the constructor, for callers that treat creation as a step.
    static QCoro::Task<ApiClient*> create(const QString& baseUrl, QObject* parent = nullptr);

    const QString& baseUrl() const { return baseUrl_; }
    const std::optional<QString>& community() const { return community_; }
    const Timeouts& timeouts() const { return timeouts_; }
    FileCookieJar* cookieJar() const { return jar_; }

    // Decoded reply body, not unwrapped. A reply is a failure (ApiException) when its transfer
    // broke, even after its status arrived; when its status is 300 or more, whatever its body says
    // (the envelope's message, else the status text; a redirect or refusal is never a result);
    // when a body below 300 is not JSON; when it is larger than the reply limit; and when the
    // call outlives its deadline.
    QCoro::Task<QJsonValue> get(QString path, Query query = {}, bool scoped = true);
    QCoro::Task<QJsonValue> post(QString path, std::optional<QJsonValue> body = std::nullopt, bool scoped = true);
    QCoro::Task<QJsonValue> put(QString path, std::optional<QJsonValue> body = std::nullopt);
    QCoro::Task<QJsonValue> del(QString path);
    QCoro::Task<QJsonValue> upload(MultipartForm form);
    // A GET under the same rules whose body comes back as it arrived, not decoded: for callers that
    // look at the bytes before they build anything from them (a live snapshot that did not change).
    QCoro::Task<QByteArray> getRaw(QString path, Query query = {}, bool scoped = true);

    // The same rules for a request to a full address (see HttpExchange); throws ApiException.
    static QCoro::Task<HttpAnswer> exchange(HttpExchange call);
    // Whether `a` and `b` are one origin (scheme, host and port).
    static bool sameOrigin(const QUrl& a, const QUrl& b);

    // Opens the reply envelope: the payload, or throws ApiException with the text to show.
    static QJsonValue unwrap(const QJsonValue& data, bool returnWhole = false);

    QCoro::Task<> reconfigure(QString baseUrl);
    void setCommunity(const QString& slug);
    // Deletes every stored cookie. Cookies that replies of requests started before bring later
    // are dropped, so nothing started before can bring a session back.
    QCoro::Task<> clearCookies();
    // The log-out: deletes every stored cookie at once (as clearCookies), then posts `path`
    // unscoped with the cookies that were stored, so that the server ends that session.
    QCoro::Task<QJsonValue> endSession(QString path);

    // The largest reply body taken; a larger one fails the call. A reply that is no success takes
    // at most 1 MiB (its envelope's message is all that is read of it): past that it fails as
    // its status. The cap holds at any speed: the toolkit holds at most a small read buffer of a
    // reply, which the client drains into its own bounded buffer (or the call's sink).
    static constexpr qint64 kDefaultReplyLimit = kDefaultReplyBytes;
    qint64 replyLimit() const { return replyLimit_; }
    // The server's WebSockets take no message (nor frame) larger than a reply: a message is held
    // whole before it is read, so without a cap one huge message costs what the server sends. A
    // larger one closes the socket with QWebSocketProtocol::CloseCodeTooMuchData.
    static void limitIncoming(QWebSocket* socket);
    void setReplyLimit(qint64 bytes) { replyLimit_ = bytes; }

    // Conversions of transport failures. `body` is absent when there was no reply.
    static ApiException fromResponse(const std::optional<QByteArray>& body, std::optional<int> status);
    static QString httpMsg(std::optional<int> status);

    // Builds the query string of `query` with each key and value percent-encoded.
    static QByteArray encodeQuery(const Query& query);
    // Percent-encodes `segment` so that it stays one path segment ("/" included). "." and ".."
    // cannot be escaped (URLs decode "%2E"): the client refuses any request whose path holds one,
    // with kBadPathText, rather than send it to another endpoint.
    static QString pathSegment(const QString& segment);
    static QString pathSegment(qint64 id) { return QString::number(id); }
    // Decodes a reply body: JSON of any kind, the body's text when it is not JSON, null when empty.
    static QJsonValue decodeBody(const QByteArray& body);
    // The body's JSON (null when empty); absent when the body is not JSON.
    static std::optional<QJsonValue> parseJson(const QByteArray& body);
    // The JSON of a reply's body, or ApiException(kNotJsonText); a large body is parsed on the
    // thread pool and handed back whole.
    static QCoro::Task<QJsonValue> decodeReply(QByteArray body);

    Query mergeQuery(const Query& query, bool scoped) const;

    static const QString kTimeoutText;
    static const QString kDeadlineText;
    static const QString kTooLargeText;
    static const QString kNotJsonText;
    static const QString kBadPathText;
    static const QString kUnreadableFileText;  // "%1": the file's name
    // A compressed reply that could not be inflated (or in an encoding that was not asked for).
    static const QString kDamagedText;

    // Tests: `probe` hears of every reply of the client's calls and exchanges once its request has
    // gone out (the request's attributes, the reply's read buffer). Empty: none.
    static void setSentProbe(std::function<void(QNetworkReply*)> probe);

private:
    enum class Method { Get, Post, Put, Delete, Upload };
    QCoro::Task<QJsonValue> send(Method method, QString path, Query query, std::optional<QByteArray> body,
                                 std::optional<MultipartForm> form, std::optional<QList<QNetworkCookie>> cookies = {});
    // The transfer of a call, up to its body: every rule of a reply but the decoding.
    QCoro::Task<QByteArray> transfer(Method method, QString path, Query query, std::optional<QByteArray> body,
                                     std::optional<MultipartForm> form, std::optional<QList<QNetworkCookie>> cookies);
    QNetworkRequest makeRequest(const QString& path, const Query& query) const;
    // The request of a call: refused when its path holds a dot segment; `cookies`, when given, go
    // instead of the jar's.
    QNetworkRequest requestFor(const QString& path, const Query& query,
                               const std::optional<QList<QNetworkCookie>>& cookies) const;
    QNetworkReply* startReply(Method method, QNetworkRequest req, const std::optional<QByteArray>& body,
                              const std::optional<MultipartForm>& form);
    // A call to `origin` has ended: one of its connections is free for a queued request.
    void releaseOrigin(const QString& origin);
    void openJar();
    void keepCookies(QNetworkReply* reply, quint64 epoch);

    QNetworkAccessManager* http_ = nullptr;
    FileCookieJar* jar_ = nullptr;
    QString baseUrl_;
    QString cookieFolder_;
    std::optional<QString> community_;
    Timeouts timeouts_;
    qint64 replyLimit_ = kDefaultReplyLimit;
    // Raised by every clearing of the cookies: a reply of a request started before brings no cookie.
    quint64 sessionEpoch_ = 0;
    // Requests running per origin: the toolkit opens at most six connections to one, and queues
    // the others without connecting.
    QHash<QString, int> running_;
};
