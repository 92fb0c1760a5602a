#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrlQuery>
#include <functional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

struct FakeRequest {
    QByteArray method;
    QString path;        // decoded path, without the query
    QByteArray rawPath;  // as sent, percent-encoding kept
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    QMap<QString, QString> params;  // ":name" segments of the matched route

    QString q(const QString& key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }
    bool has(const QString& key) const { return query.hasQueryItem(key); }
    QJsonValue json() const;
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct FakeReply {
    enum class Fault {
        None,
        Hang,              // read the request, never answer
        HangAfterHeaders,  // send the status line and headers, then nothing
        Drop,              // close the connection without answering
        DropAfterPart,     // send the headers and the first half of the body, then close
        ChunkedCut,        // the whole body in chunks of 64 KiB, then close ("Connection: close") before the last chunk
        ChunkedCutInside,  // one chunk announcing the whole body, half of it, then close
        // ChunkedCut whose last chunk's line break comes a moment after its data, with the close:
        // the toolkit's own HTTP/1.1 then took the close for no close at all (it hung, or finished
        // the body as whole once it was asked to read again)
        ChunkedCutLate,
    };

    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";
    QList<QByteArray> extraHeaders;  // raw "Name: value" lines, e.g. Set-Cookie
    int delayMs = 0;
    Fault fault = Fault::None;
    // Write the body `trickleBytes` at a time, one piece every `trickleMs`.
    int trickleBytes = 0;
    int trickleMs = 0;
    // A body without a length that never ends (pieces of spaces, at the trickle's pace).
    bool endless = false;

    static FakeReply json(const QJsonValue& value, int status = 200);
    // {"success": true, "data": value}
    static FakeReply ok(const QJsonValue& data);
    static FakeReply text(const QByteArray& text, int status = 200,
                          QByteArray contentType = "text/plain; charset=utf-8");
    static FakeReply fail(FakeReply::Fault fault);
    FakeReply& withHeader(const QByteArray& line) {
        extraHeaders.append(line);
        return *this;
    }
    FakeReply& delayed(int ms) {
        delayMs = ms;
        return *this;
    }
    FakeReply& trickled(int bytes, int everyMs) {
        trickleBytes = bytes;
        trickleMs = everyMs;
        return *this;
    }
    static FakeReply endlessBody(int bytes, int everyMs) {
        FakeReply r = FakeReply().trickled(bytes, everyMs);
        r.endless = true;
        return r;
    }
};

// A small HTTP/1.1 server on loopback for tests and the development server: routes with fixture
// replies, a log of what it received, and scripted faults (statuses, delays, hangs, drops, bodies
// cut short, replies and uploads that trickle). The
// raw socket underneath gives the control that time-out tests need; WebSocket paths are handed
// to a QWebSocketServer on the same port.
class FakeServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeReply(const FakeRequest&)>;

    explicit FakeServer(QObject* parent = nullptr);
    ~FakeServer() override;

    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    quint16 port() const;
    QString baseUrl() const;

    // `pattern` is a path with optional ":name" segments ("/api/players/:id/rating"). A route
    // added later for the same method and pattern replaces the earlier one. Method "*" matches any.
    void route(const QByteArray& method, const QString& pattern, Handler handler);
    void reply(const QByteArray& method, const QString& pattern, FakeReply reply);

    // While set, requests with a body are never read past their headers and never answered
    // (the client's upload stalls: the sending time-out).
    void setStallBodies(bool on) { stallBodies_ = on; }
    // While set, requests are read `bytes` at a time, one piece every `everyMs`: a large upload
    // then moves steadily but slowly. Zero reads at full speed again.
    void setTrickleReads(int bytes, int everyMs) {
        trickleReadBytes_ = bytes;
        trickleReadMs_ = everyMs;
    }

    // A WebSocket endpoint; `onClient` receives every new connection.
    void webSocket(const QString& path, std::function<void(QWebSocket*)> onClient);

    QList<FakeRequest> requests;
    int count(const QString& path) const;
    QList<FakeRequest> requestsTo(const QString& path) const;
    FakeRequest last() const { return requests.isEmpty() ? FakeRequest{} : requests.last(); }

signals:
    void requestReceived(const FakeRequest& request);

private:
    struct Route {
        QByteArray method;
        QStringList segments;
        Handler handler;
    };
    void onConnection();
    void onReadyRead(QTcpSocket* socket);
    void readSlowly(QTcpSocket* socket);
    void takeRequests(QTcpSocket* socket);
    void dispatch(QTcpSocket* socket, FakeRequest request);
    void write(QTcpSocket* socket, const FakeRequest& request, const FakeReply& reply);
    void writeSlowly(QTcpSocket* socket, QByteArray body, const FakeReply& reply, bool close);
    static bool matches(const Route& route, const FakeRequest& request, QMap<QString, QString>* params);

    QTcpServer* server_ = nullptr;
    QWebSocketServer* ws_ = nullptr;
    QList<Route> routes_;
    QMap<QString, std::function<void(QWebSocket*)>> wsRoutes_;
    QMap<QTcpSocket*, QByteArray> buffers_;
    bool stallBodies_ = false;
    QSet<QTcpSocket*> stalled_;
    int trickleReadBytes_ = 0;
    int trickleReadMs_ = 0;
};
