#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class FakeServer;
struct FakeRequest;
class QWebSocket;

// The server side of the voice rooms on top of FakeServer: the signalling socket (join with a
// reconnect grace recognised by the client id, relay of offer/answer/ice/rebuild-request with
// "from", occupants, mute, rename echoed to the sender, quality, activity, room-destroyed,
// errors) and the voice HTTP endpoints. Tests read what it received and script faults.
class VoiceRoomServer : public QObject {
    Q_OBJECT
public:
    struct Peer {
        QString peerId;
        QString clientId;
        QString nickname;
        bool muted = false;
        QJsonObject quality{{"level", "unknown"}, {"rtt", QJsonValue()}, {"loss", QJsonValue()}};
        QPointer<QWebSocket> socket;
        bool gone = false;
        QJsonObject toJson() const;
    };
    struct Room {
        QString key;
        QString roomId;
        QString name;
        QString slug;
        bool lobby = false;
        bool fixed = false;
        std::optional<qint64> expiresAt;  // none: the room does not expire
        QList<Peer> peers;
        QJsonObject activity;  // client id -> {"speakingMs", "observedMs"}
    };

    explicit VoiceRoomServer(FakeServer& server, QString wsPath = QStringLiteral("/voice-ws"),
                             QObject* parent = nullptr);

    // The HTTP endpoints: config, status, list, ensure, ban and deletion. `authorize` answers the
    // administrative calls: empty when the request may go on, else the refusal's text.
    void addHttpRoutes(
        std::function<std::optional<QString>(const FakeRequest&, const QString& roomKey)> authorize = {});

    Room& ensureRoom(const QString& slug, const QString& roomId, const QString& name, bool lobby = false,
                     bool fixed = false);
    Room* room(const QString& key);
    const QHash<QString, Room>& rooms() const { return rooms_; }
    void destroyRoom(const QString& key);
    // Sends `message` to the participant as it is.
    void sendTo(const QString& peerId, const QJsonObject& message);
    // Drops the participant's socket without a word (the client's reconnection follows).
    void dropSocket(const QString& peerId);
    QString peerIdOf(const QString& nickname) const;

    std::function<qint64()> clock;
    std::function<QString(const QString& slug)> keyPrefix = [](const QString& slug) { return slug; };
    int graceMs = 5000;
    qint64 createdTtlMs = 30 * 60 * 1000;
    QJsonArray iceServers;
    QString configWsPath;                             // empty: the config names no path
    QList<std::pair<QString, QJsonObject>> received;  // (peer id, message), every message but joins' relays
    QList<QJsonObject> bans;

signals:
    void messageReceived(const QString& peerId, const QJsonObject& message);

private:
    void onClient(QWebSocket* socket);
    void onMessage(QWebSocket* socket, const QJsonObject& msg);
    void onGone(QWebSocket* socket);
    std::pair<Room*, Peer*> find(QWebSocket* socket);
    std::pair<Room*, Peer*> findPeer(const QString& peerId);
    void broadcast(Room& room, const QJsonObject& msg, const QString& except = {});
    void removePeer(Room& room, const QString& peerId, bool tell);
    static void write(QWebSocket* socket, const QJsonObject& msg);
    qint64 now() const;

    FakeServer& server_;
    QString wsPath_;
    QHash<QString, Room> rooms_;
    int nextPeer_ = 0;
};
