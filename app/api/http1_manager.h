#pragma once

#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>
#include <QString>

class QTcpSocket;
class Http1Reply;

// The network-access manager of the client: its http and https requests go over the client's own
// HTTP/1.1 (replies are QNetworkReply, so everything above them reads them as the toolkit's).
//
// The toolkit's HTTP/1.1 could not be trusted with the end of a reply: on its unbuffered socket a
// read that meets the peer's close marks the socket closed without a signal, and its chunked
// reader peeks past the last bytes, so a chunked body cut right after a chunk either hung or was
// finished as whole by the next emulated read (its "closed and nothing left" branch, meant for
// bodies without a length). Here a reply is whole only when its framing says so: all of its
// announced length, or its last chunk; a close before that fails it as RemoteHostClosedError,
// whatever the timing.
//
// What it keeps of the toolkit's behaviour: at most six connections per origin (later requests
// wait unconnected, as socketStartedConnecting tells), keep-alive connections reused, a request
// that meets a reused connection closed before any reply re-sent once on a new one, the cookie
// jar and the redirect policy (SameOrigin and NoLessSafe; a refused one ends in
// InsecureRedirectError), and the read buffer size: nothing more is taken from the socket while the
// reply holds that much unread, so a fast server waits for the reader. TLS offers only HTTP/1.1
// (ALPN), with the request's SSL configuration. Proxies are not used.
class Http1Manager : public QNetworkAccessManager {
public:
    explicit Http1Manager(QObject* parent = nullptr);
    ~Http1Manager() override;

    static constexpr int kConnectionsPerOrigin = 6;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    friend class Http1Reply;
    struct Origin {
        int inUse = 0;
        QList<QTcpSocket*> idle;
        QList<QPointer<Http1Reply>> waiting;
    };
    // `reply` wants a connection: it gets one in a later turn of the event loop, at once when one
    // is idle or may be opened, else when one is given back.
    void enqueue(Http1Reply* reply);
    // A reply is done with its connection, which is kept for the next request when `reusable`.
    void giveBack(const QString& origin, QTcpSocket* socket, bool reusable);
    void dispatch(const QString& origin);
    void scheduleDispatch(const QString& origin);

    QHash<QString, Origin> origins_;
    QSet<QString> dispatching_;
    QSet<Http1Reply*> live_;
};
