/*
 * Runs voice rooms over a WebSocket path and HTTP routes of one FakeServer, both working on the
 * same hash of rooms. A socket's text goes through onClient to onMessage, which handles a join by
 * itself and drops other messages from a socket that has no peer yet. A lost socket marks its peer
 * as gone, and a timer removes the peer unless it has come back by then. The last part sets up an
 * instance for the development server; there the key prefix and the clock have to be in place
 * before the first room is made.
 */
#include "dev_voice.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>

#include "dev_fixtures.h"
#include "dev_util.h"
#include "fake_server.h"

QJsonObject VoiceRoomServer::Peer::toJson() const {
    return QJsonObject{{"peerId", peerId}, {"nickname", nickname}, {"muted", muted}, {"quality", quality}};
}

VoiceRoomServer::VoiceRoomServer(FakeServer& server, QString wsPath, QObject* parent)
    : QObject(parent), server_(server), wsPath_(std::move(wsPath)) {
    // The handler captures this, so the server must not accept a client on this path after the
    // object is destroyed.
    server_.webSocket(wsPath_, [this](QWebSocket* s) { onClient(s); });
}

// Milliseconds since the epoch, unless a clock is set; expiry times and ban ends are both measured
// against it.
qint64 VoiceRoomServer::now() const {
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

// Finds or creates the room. An existing one is returned unchanged: the name and flags passed in
// are ignored and its expiry is not renewed. The reference points into rooms_, so finish with it
// before another room is inserted or removed.
VoiceRoomServer::Room& VoiceRoomServer::ensureRoom(const QString& slug, const QString& roomId, const QString& name,
                                                   bool lobby, bool fixed) {
    // With prefix "3" and room id "lobby" the key is "3:lobby". The authorisation below takes the
    // part before the first colon, so the order matters.
    const QString key = keyPrefix(slug) + u':' + roomId;
    auto it = rooms_.find(key);
    if (it == rooms_.end()) {
        Room r;
        r.key = key;
        r.roomId = roomId;
        r.name = name;
        r.slug = slug;
        r.lobby = lobby;
        r.fixed = fixed;
        // Lobbies and fixed rooms get no expiry time, which is what leaves ttlRemainingMs out of
        // their status.
        if (!lobby && !fixed) r.expiresAt = now() + createdTtlMs;
        it = rooms_.insert(key, r);
    }
    return *it;
}

VoiceRoomServer::Room* VoiceRoomServer::room(const QString& key) {
    auto it = rooms_.find(key);
    return it == rooms_.end() ? nullptr : &*it;
}

// A null or unconnected socket is skipped silently, so callers may pass the socket of a peer that
// is in its grace period.
void VoiceRoomServer::write(QWebSocket* socket, const QJsonObject& msg) {
    if (socket && socket->state() == QAbstractSocket::ConnectedState)
        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(msg).toJson(QJsonDocument::Compact)));
}

// Peer ids are generated and not empty, so the default empty exception reaches every peer still
// connected.
void VoiceRoomServer::broadcast(Room& room, const QJsonObject& msg, const QString& except) {
    for (const Peer& p : room.peers)
        if (p.peerId != except && !p.gone) write(p.socket, msg);
}

// The pointers lead into rooms_ and the room's peer list. Adding or erasing a room or peer can
// invalidate them, so copy what is needed afterwards. Both are null when nothing matches.
std::pair<VoiceRoomServer::Room*, VoiceRoomServer::Peer*> VoiceRoomServer::find(QWebSocket* socket) {
    for (Room& r : rooms_)
        for (Peer& p : r.peers)
            if (p.socket == socket) return {&r, &p};
    return {nullptr, nullptr};
}

std::pair<VoiceRoomServer::Room*, VoiceRoomServer::Peer*> VoiceRoomServer::findPeer(const QString& peerId) {
    for (Room& r : rooms_)
        for (Peer& p : r.peers)
            if (p.peerId == peerId) return {&r, &p};
    return {nullptr, nullptr};
}

// Nicknames need not be unique, and the rooms are in hash order, so with duplicates it is
// unspecified which peer is returned.
QString VoiceRoomServer::peerIdOf(const QString& nickname) const {
    for (const Room& r : rooms_)
        for (const Peer& p : r.peers)
            if (p.nickname == nickname) return p.peerId;
    return {};
}

void VoiceRoomServer::sendTo(const QString& peerId, const QJsonObject& message) {
    if (auto [r, p] = findPeer(peerId); p) write(p->socket, message);
}

void VoiceRoomServer::dropSocket(const QString& peerId) {
    if (auto [r, p] = findPeer(peerId); p && p->socket) p->socket->abort();
}

// With tell set, the broadcast comes after the erase, so it goes to the remaining peers and not to
// the one that left.
void VoiceRoomServer::removePeer(Room& room, const QString& peerId, bool tell) {
    room.peers.erase(
        std::remove_if(room.peers.begin(), room.peers.end(), [&](const Peer& p) { return p.peerId == peerId; }),
        room.peers.end());
    if (tell) broadcast(room, QJsonObject{{"type", "peer-left"}, {"peerId", peerId}});
}

void VoiceRoomServer::destroyRoom(const QString& key) {
    Room* r = room(key);
    if (!r) return;
    // The peers have to be told first, because removing the room drops the list of their sockets.
    // The sockets stay open, but they no longer belong to a peer and can only join again.
    broadcast(*r, QJsonObject{{"type", "room-destroyed"}});
    rooms_.remove(key);
}

void VoiceRoomServer::onClient(QWebSocket* socket) {
    socket->setParent(this);
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        // Text that is not a JSON object is dropped here without an answer and is not recorded.
        if (doc.isObject()) onMessage(socket, doc.object());
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        // Runs before the deletion, since onGone finds the peer by comparing socket pointers.
        onGone(socket);
        socket->deleteLater();
    });
}

void VoiceRoomServer::onGone(QWebSocket* socket) {
    auto [r, p] = find(socket);
    // Nothing to keep for a socket that did not join, has already left, or was replaced by a newer
    // socket of the same client.
    if (!p) return;
    // The peer stays in the list while it is gone, so it still counts as an occupant, but
    // broadcasts skip it.
    p->gone = true;
    p->socket = nullptr;
    // The timer gets the key and id by value, because the room or peer may have moved or vanished
    // when it fires.
    const QString key = r->key;
    const QString id = p->peerId;
    // The client may come back with its client id within the grace and keep its place.
    QTimer::singleShot(graceMs, this, [this, key, id] {
        Room* room = this->room(key);
        if (!room) return;
        for (const Peer& q : room->peers)
            if (q.peerId == id && q.gone) {
                // Erasing invalidates the loop over the peers, so the return has to follow at
                // once.
                removePeer(*room, id, true);
                return;
            }
    });
}

void VoiceRoomServer::onMessage(QWebSocket* socket, const QJsonObject& msg) {
    const QString type = msg.value("type").toString();
    // The local name room hides the method, hence this->room(key) further down.
    auto [room, peer] = find(socket);
    // Recorded before any handling, so a refused join or a message from a socket without a peer
    // shows up too, with an empty peer id.
    received.append({peer ? peer->peerId : QString(), msg});
    emit messageReceived(peer ? peer->peerId : QString(), msg);
    if (type == QLatin1String("join")) {
        const QString key = msg.value("roomKey").toString();
        const QString clientId = msg.value("clientId").toString();
        Room* r = this->room(key);
        if (!r) {
            write(socket, QJsonObject{{"type", "error"}, {"message", "房间不存在或已过期"}});
            return;
        }
        // A ban holds for one room key and client id. An until of 0 has no end; otherwise the ban
        // stops counting once the clock reaches it.
        for (const QJsonObject& b : bans)
            if (b.value("roomKey").toString() == key && b.value("clientId").toString() == clientId &&
                (b.value("until").toDouble() == 0 || b.value("until").toDouble() > now())) {
                write(socket, QJsonObject{{"type", "error"}, {"message", "你已被管理员封禁，暂时无法进入该房间"}});
                return;
            }
        Peer* back = nullptr;
        // An empty client id is not compared, so clients that send none each get a new peer
        // instead of taking over one another's place.
        for (Peer& p : r->peers)
            if (!clientId.isEmpty() && p.clientId == clientId) back = &p;
        const bool reconnect = back != nullptr;
        if (back) {
            // The old socket goes first. If abort reports the disconnection at once, onGone clears
            // the socket and marks the peer gone, and the next two lines undo that. If it comes
            // later, the old socket matches no peer any more.
            if (back->socket && back->socket != socket) back->socket->abort();
            back->socket = socket;
            back->gone = false;
            // A rejoin without a nickname keeps the earlier one. The peer id, mute state and
            // quality stay as they were.
            back->nickname = msg.value("nickname").toString(back->nickname);
        } else {
            Peer p;
            // Padded to four digits: the first peer is peer-0001. The counter is shared by all
            // rooms and is not reset.
            p.peerId = QStringLiteral("peer-%1").arg(++nextPeer_, 4, 10, QChar(u'0'));
            p.clientId = clientId;
            p.nickname = msg.value("nickname").toString();
            p.socket = socket;
            r->peers.append(p);
            // Taken after the append, because the list stores a copy of p.
            back = &r->peers.last();
        }
        QJsonArray others;
        // Peers in their grace period are listed as well, since they still hold their place.
        for (const Peer& p : r->peers)
            if (p.peerId != back->peerId) others.append(p.toJson());
        const QString id = back->peerId;
        // The joining client gets its id and the occupants before the others hear of it, so it
        // knows who is there when their first offers arrive.
        write(socket, QJsonObject{{"type", "joined"}, {"peerId", id}, {"reconnect", reconnect}, {"occupants", others}});
        if (reconnect)
            broadcast(*r, QJsonObject{{"type", "peer-reconnected"}, {"peerId", id}}, id);
        else
            broadcast(*r, QJsonObject{{"type", "peer-joined"}, {"peer", back->toJson()}}, id);
        return;
    }
    if (!room || !peer) return;
    // A copy, because removePeer erases the very peer that holds this string.
    const QString me = peer->peerId;
    if (type == QLatin1String("leave")) {
        // Leaving skips the grace period: when the socket closes later, onGone finds no peer for
        // it.
        removePeer(*room, me, true);
    } else if (type == QLatin1String("sync")) {
        QJsonArray others;
        for (const Peer& p : room->peers)
            if (p.peerId != me) others.append(p.toJson());
        write(socket, QJsonObject{{"type", "peer-sync"}, {"occupants", others}});
    } else if (type == QLatin1String("offer") || type == QLatin1String("answer") || type == QLatin1String("ice") ||
               type == QLatin1String("rebuild-request")) {
        QJsonObject out = msg;
        // The address is replaced by the sender's id, so the receiver knows whom to answer. Only
        // peers of the same room are searched, and an unknown address drops the message silently.
        const QString to = out.take("to").toString();
        out.insert("from", me);
        for (const Peer& p : room->peers)
            if (p.peerId == to) write(p.socket, out);
    } else if (type == QLatin1String("mute")) {
        peer->muted = msg.value("muted").toBool();
        broadcast(*room, QJsonObject{{"type", "peer-muted"}, {"peerId", me}, {"muted", peer->muted}}, me);
    } else if (type == QLatin1String("rename")) {
        // Cut to 32 characters; the echo tells the sender which name was kept.
        peer->nickname = msg.value("nickname").toString().left(32);
        broadcast(*room, QJsonObject{{"type", "peer-renamed"}, {"peerId", me}, {"nickname", peer->nickname}});
    } else if (type == QLatin1String("quality")) {
        peer->quality = msg.value("quality").toObject();
        broadcast(*room, QJsonObject{{"type", "peer-quality"}, {"peerId", me}, {"quality", peer->quality}}, me);
    } else if (type == QLatin1String("activity")) {
        // The message carries increments, which are added up: 1000 and then 500 give 1500. Keyed
        // by client id, the totals outlast the peer itself and last as long as the room.
        QJsonObject a = room->activity.value(peer->clientId).toObject();
        a.insert("speakingMs", a.value("speakingMs").toDouble() + msg.value("speakingMs").toDouble());
        a.insert("observedMs", a.value("observedMs").toDouble() + msg.value("observedMs").toDouble());
        room->activity.insert(peer->clientId, a);
    }
}

void VoiceRoomServer::addHttpRoutes(
    std::function<std::optional<QString>(const FakeRequest&, const QString& roomKey)> authorize) {
    using devutil::ok;
    using devutil::refuse;
    // The fields are read at each request, so a test can change the servers or the path after the
    // routes are set up.
    server_.route("GET", "/api/voice-room/config", [this](const FakeRequest&) {
        QJsonObject data{{"iceServers", iceServers}};
        if (!configWsPath.isEmpty()) data.insert("wsPath", configWsPath);
        return ok(data);
    });
    server_.route("GET", "/api/voice-room/status", [this](const FakeRequest& r) {
        const Room* room = this->room(r.q("roomKey"));
        if (!room) return ok(QJsonObject{{"exists", false}});
        // The count includes peers in their grace period.
        QJsonObject data{{"exists", true}, {"roomName", room->name}, {"occupantCount", room->peers.size()}};
        // Clamped at zero: an expiry of 10000 read at 12500 gives 0, not -2500.
        if (room->expiresAt) data.insert("ttlRemainingMs", std::max<qint64>(0, *room->expiresAt - now()));
        return ok(data);
    });
    server_.route("GET", "/api/voice-room/list", [this](const FakeRequest& r) {
        const QString slug = r.q("communitySlug");
        QList<const Room*> list;
        for (const Room& room : rooms_)
            if (room.slug == slug) list.append(&room);
        // The hash has no stable order, so the list is sorted: lobbies first, then fixed rooms,
        // then the others by key. The pointers stay valid because no room is added or removed
        // meanwhile.
        std::sort(list.begin(), list.end(), [](const Room* a, const Room* b) {
            if (a->lobby != b->lobby) return a->lobby;
            if (a->fixed != b->fixed) return a->fixed;
            return a->key < b->key;
        });
        QJsonArray out;
        for (const Room* room : list) {
            QJsonArray peers;
            for (const Peer& p : room->peers) peers.append(QJsonObject{{"nickname", p.nickname}});
            out.append(QJsonObject{{"roomKey", room->key},
                                   {"roomName", room->name},
                                   {"roomId", room->roomId},
                                   {"occupantCount", room->peers.size()},
                                   {"fixed", room->fixed},
                                   {"lobby", room->lobby},
                                   {"peers", peers}});
        }
        return ok(out);
    });
    server_.route("POST", "/api/voice-room/ensure", [this](const FakeRequest& r) {
        const QJsonObject b = r.json().toObject();
        const QString slug = b.value("communitySlug").toString();
        if (slug.isEmpty()) return refuse(QStringLiteral("缺少社区"));
        QString roomId = b.value("roomId").toString();
        const bool lobby = roomId == QLatin1String("lobby");
        if (roomId.isEmpty()) roomId = QStringLiteral("r%1").arg(rooms_.size() + 1);
        const QString name = b.value("roomName").toString(lobby ? QStringLiteral("语音大厅") : slug);
        // Has to be asked before ensureRoom, which would make the answer true in every case.
        const bool existed = rooms_.contains(keyPrefix(slug) + u':' + roomId);
        Room& room = ensureRoom(slug, roomId, name, lobby);
        // Counts the full lifetime from now instead of adding to what is left. Rooms without an
        // expiry stay that way.
        if (b.value("extend").toBool() && room.expiresAt) room.expiresAt = now() + createdTtlMs;
        return ok(QJsonObject{{"roomKey", room.key},
                              {"communitySlug", slug},
                              {"roomId", roomId},
                              {"roomName", room.name},
                              {"created", !existed}});
    });
    server_.route("POST", "/api/voice-room/ban", [this, authorize](const FakeRequest& r) {
        const QJsonObject b = r.json().toObject();
        const QString key = b.value("roomKey").toString();
        // Checked before the peer is looked up, so a refused caller gets 403 whether or not the
        // target exists.
        if (authorize)
            if (const auto refusal = authorize(r, key)) return refuse(*refusal, 403);
        auto [room, peer] = findPeer(b.value("targetPeerId").toString());
        // Peer ids are searched across all rooms, so the room found must also be the one the
        // caller was authorised for.
        if (!room || room->key != key) return refuse(QStringLiteral("该玩家不在房间中"), 404);
        const qint64 duration = static_cast<qint64>(b.value("duration").toDouble());
        // The client id is what a later join is compared with, as a new join would bring a new
        // peer id. A duration of 60000 at time 1000000 ends at 1060000; a duration of 0 stores 0,
        // which has no end.
        bans.append(QJsonObject{{"roomKey", key},
                                {"clientId", peer->clientId},
                                {"nickname", b.value("targetNickname")},
                                {"duration", static_cast<double>(duration)},
                                {"until", duration == 0 ? 0.0 : static_cast<double>(now() + duration)}});
        write(peer->socket, QJsonObject{{"type", "error"}, {"message", "你已被管理员封禁"}});
        if (peer->socket) peer->socket->close();
        removePeer(*room, peer->peerId, true);
        return devutil::okEmpty();
    });
    server_.route("DELETE", "/api/voice-room/admin/:roomKey", [this, authorize](const FakeRequest& r) {
        // The key arrives percent-decoded, so "3%3Alobby" in the address finds the room "3:lobby".
        const QString key = r.params.value("roomKey");
        if (authorize)
            if (const auto refusal = authorize(r, key)) return refuse(*refusal, 403);
        if (!rooms_.contains(key)) return refuse(QStringLiteral("房间不存在"), 404);
        destroyRoom(key);
        return devutil::okEmpty();
    });
}

// ---------------------------------------------------------------- development server

void DevFixtures::addVoiceRoutes() {
    auto* voice = new VoiceRoomServer(server_, QStringLiteral("/voice-ws"), this);
    // Must be set before the first ensureRoom, which builds the prefix into the key for good. A
    // community with id 3 gets keys such as "3:lobby"; an unknown slug serves as its own prefix.
    voice->keyPrefix = [this](const QString& slug) {
        const auto c = community(slug);
        return c ? QString::number(devutil::wholeOf(c->value("id"))) : slug;
    };
    // Rooms and bans then follow the fixtures' time, and it has to be set before the recruiting
    // room below gets its expiry.
    voice->clock = [this] { return now(); };
    // Every community has its lobby and one fixed room; the default one has a recruiting room too.
    for (const QJsonValue& c : communities_) {
        const QString slug = c.toObject().value("slug").toString();
        voice->ensureRoom(slug, QStringLiteral("lobby"), QStringLiteral("语音大厅"), true);
        voice->ensureRoom(slug, QStringLiteral("fixed-1"), QStringLiteral("开黑一号厅"), false, true);
    }
    // Neither lobby nor fixed, so this room carries an expiry of createdTtlMs from now.
    voice->ensureRoom(QString::fromLatin1(kDefaultSlug), QStringLiteral("room-8812"), QStringLiteral("天梯 4v4 招募"));
    voice->addHttpRoutes([this](const FakeRequest& r, const QString& roomKey) -> std::optional<QString> {
        const auto s = sessionOf(r);
        if (!s) return QStringLiteral("请先登录");
        if (s->role == QLatin1String("super_admin")) return std::nullopt;
        const auto c = community(s->slug);
        // For "3:fixed-1" this is "3", compared with the id of the session's own community.
        // Sessions other than super_admin pass for that community's rooms only.
        const QString prefix = roomKey.section(u':', 0, 0);
        if (c && QString::number(devutil::wholeOf(c->value("id"))) == prefix) return std::nullopt;
        return QStringLiteral("没有管理该房间的权限");
    });
    server_.route("GET", "/api/player_list", [this](const FakeRequest& r) {
        QJsonArray out;
        // Of each player's record only the name is passed on.
        for (const QJsonValue& p : players_.value(r.q("community")))
            out.append(QJsonObject{{"name", p.toObject().value("name")}});
        return devutil::ok(out);
    });
}
