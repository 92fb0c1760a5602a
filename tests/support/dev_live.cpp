// The development server's live data: the lobby and the running games of the fixtures, and on top
// a timeline that repeats every few minutes, so the monitoring views move and real alerts come up
// offline. In each round a recruiting room opens in the first community and fills up (a watched
// name, "Zephyr", joins it), a room opens in the second, the first room's game starts, a tournament
// match goes live, the player "弓手小李" (profile 2000297, a handy local player) sits down in the
// second room, and one more room opens after that. Snapshots are pushed on "/live-ws" whenever the
// timeline moves, and at least every 15 seconds. VELKARO_LIVE_SPEED runs the timeline faster.
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>
#include <memory>

#include "dev_fixtures.h"
#include "dev_util.h"

namespace {

using namespace devutil;

constexpr qint64 kRoundSeconds = 150;
constexpr int kCheckMs = 500;
constexpr int kKeepAliveMs = 15000;

// A seat of the lobby's format as a seat of the live status.
QJsonObject liveSeat(const QJsonObject& slot, const QHash<qint64, QString>& names) {
    const qint64 id = wholeOf(slot.value("profileId"));
    return {{"profileId", id},
            {"alias", names.value(id, QStringLiteral("玩家") + QString::number(id))},
            {"teamId", slot.value("teamId")},
            {"isReady", slot.value("isReady")},
            {"slot", slot.value("slot")}};
}

// The seat at `index` (from 0) of a room: lobby slots count from 1, the teams alternate.
QJsonObject timelineSeat(qint64 profileId, const QString& alias, int index) {
    return {
        {"profileId", profileId}, {"alias", alias}, {"teamId", index % 2 + 1}, {"isReady", true}, {"slot", index + 1}};
}

QJsonObject timelineRoom(qint64 id, const QString& description, const QString& map, const QJsonArray& seats) {
    return {{"id", id},
            {"description", description},
            {"mapname", map},
            {"maxplayers", 8},
            {"playerCount", seats.size()},
            {"hostProfileId", seats.isEmpty() ? QJsonValue() : seats.first().toObject().value("profileId")},
            {"players", seats}};
}

QJsonArray guestSeats(int round, int count, int from = 0) {
    static const QStringList names{"访客阿青", "北风", "Lumen", "石头", "Kite", "小满", "Orca", "白鹭"};
    QJsonArray seats;
    for (int i = from; i < from + count; ++i)
        seats.append(timelineSeat(2'100'000 + round * 10 + i, names.at(i % names.size()), i));
    return seats;
}

struct LiveTimeline {
    qint64 startMs = 0;
    double speed = 1.0;
    QList<QPointer<QWebSocket>> clients;
    QByteArray lastShape;  // the last pushed snapshot without its time
    qint64 lastPushMs = 0;
    // The moment of the first snapshot: the fixtures' games started before it and keep their start,
    // as a real server's do (a start that moved would make every poll see a new game).
    qint64 gamesSeenFrom = 0;
};

void appendTo(QJsonArray& communities, const QString& slug, const char* field, const QJsonObject& item) {
    for (qsizetype i = 0; i < communities.size(); ++i) {
        QJsonObject c = communities.at(i).toObject();
        if (c.value("communitySlug").toString() != slug) continue;
        QJsonArray list = c.value(QLatin1String(field)).toArray();
        list.append(item);
        c.insert(QLatin1String(field), list);
        communities.replace(i, c);
        return;
    }
}

}  // namespace

QJsonObject DevFixtures::liveStatusBase(qint64 gamesSeenFrom) const {
    QHash<qint64, QString> names;
    for (const QJsonValue& a : lobby_.value("avatars").toArray()) {
        const QJsonObject o = a.toObject();
        const QString alias = o.value("alias").toString();
        names.insert(wholeOf(o.value("profile_id")), alias.isEmpty() ? o.value("name").toString() : alias);
    }
    QJsonArray list;
    for (const QJsonValue& cv : communities_) {
        const QJsonObject c = cv.toObject();
        const QString slug = c.value("slug").toString();
        const QString roomName = c.value("room_name").toString();
        QJsonArray rooms;
        for (const QJsonValue& m : lobby_.value("matches").toArray()) {
            const QJsonObject room = m.toObject();
            if (roomName.isEmpty() || !room.value("description").toString().contains(roomName)) continue;
            QJsonArray seats;
            for (const QJsonValue& s : room.value("slots").toArray())
                if (!s.toObject().value("isEmpty").toBool()) seats.append(liveSeat(s.toObject(), names));
            rooms.append(QJsonObject{{"id", room.value("id")},
                                     {"description", room.value("description")},
                                     {"mapname", room.value("mapname")},
                                     {"maxplayers", room.value("maxplayers")},
                                     {"playerCount", seats.size()},
                                     {"hostProfileId", room.value("host_profile_id")},
                                     {"players", seats}});
        }
        QJsonArray games;
        for (const QJsonValue& g : liveGames_.value(slug).toArray()) {
            QJsonObject game = g.toObject();
            game.insert("startedAt", gamesSeenFrom - wholeOf(game.take("startedAgoMin")) * 60'000);
            game.insert("playerCount", game.value("players").toArray().size());
            games.append(game);
        }
        list.append(QJsonObject{
            {"communityName", c.value("display_name").toString().isEmpty() ? c.value("name") : c.value("display_name")},
            {"communitySlug", slug},
            {"rooms", rooms},
            {"games", games}});
    }
    return {{"communities", list}, {"updatedAt", now()}, {"pollError", QJsonValue::Null}};
}

void DevFixtures::addLiveRoutes() {
    auto timeline = std::make_shared<LiveTimeline>();
    timeline->startMs = now();
    bool okSpeed = false;
    const double speed = qEnvironmentVariable("VELKARO_LIVE_SPEED").toDouble(&okSpeed);
    if (okSpeed && speed > 0) timeline->speed = speed;

    // Seconds of the timeline since the server started; before the start (a test that fixed the
    // clock in the past) only the fixtures show.
    const auto elapsed = [this, timeline]() -> qint64 {
        return static_cast<qint64>(static_cast<double>(now() - timeline->startMs) * timeline->speed / 1000.0);
    };
    // The real time at which timeline second `t` of round `round` came.
    const auto momentOf = [this, timeline](qint64 round, qint64 t) -> qint64 {
        return timeline->startMs +
               static_cast<qint64>(static_cast<double>((round * kRoundSeconds + t) * 1000) / timeline->speed);
    };

    const auto status = [this, timeline, elapsed, momentOf]() -> QJsonObject {
        if (timeline->gamesSeenFrom == 0) timeline->gamesSeenFrom = now();
        QJsonObject data = liveStatusBase(timeline->gamesSeenFrom);
        const qint64 e = elapsed();
        if (e < 0) return data;
        const auto round = static_cast<int>(e / kRoundSeconds);
        const qint64 t = e % kRoundSeconds;
        QJsonArray communities = data.value("communities").toArray();
        const QString first = QStringLiteral("skarn-cn");
        const QString second = QStringLiteral("dawn");

        // The first community's new room fills up, a watched name among the newcomers.
        if (t >= 8 && t < 80) {
            QJsonArray seats = guestSeats(round, t < 20 ? 2 : 4);
            if (t >= 40) seats.append(timelineSeat(2'000'290, QStringLiteral("Zephyr"), 4));
            if (t >= 60)
                for (const QJsonValue& s : guestSeats(round, 3, 5)) seats.append(s);
            appendTo(communities, first, "rooms",
                     timelineRoom(90'000 + round, QStringLiteral("天梯开黑 新人房 #%1").arg(round + 1),
                                  QStringLiteral("Arabia"), seats));
        }
        // ...and becomes a game.
        if (t >= 80) {
            QJsonArray seats = guestSeats(round, 4);
            seats.append(timelineSeat(2'000'290, QStringLiteral("Zephyr"), 4));
            for (const QJsonValue& s : guestSeats(round, 3, 5)) seats.append(s);
            QJsonObject game = timelineRoom(90'000 + round, QStringLiteral("天梯开黑 新人房 #%1").arg(round + 1),
                                            QStringLiteral("Arabia"), seats);
            game.insert("matchId", QStringLiteral("m-live-%1").arg(round + 1));
            game.insert("startedAt", momentOf(round, 80));
            appendTo(communities, first, "games", game);
        }
        // A room of the second community, which the local player joins later.
        if (t >= 30 && t < 140) {
            QJsonArray seats = guestSeats(round + 50, 3);
            if (t >= 110) seats.append(timelineSeat(2'000'297, QStringLiteral("弓手小李"), 3));
            appendTo(communities, second, "rooms",
                     timelineRoom(91'000 + round, QStringLiteral("黎明内战 加场 #%1").arg(round + 1),
                                  QStringLiteral("Arena"), seats));
        }
        // One more room while the local player is busy.
        if (t >= 125)
            appendTo(communities, first, "rooms",
                     timelineRoom(92'000 + round, QStringLiteral("天梯开黑 夜场 #%1").arg(round + 1),
                                  QStringLiteral("Nomad"), guestSeats(round + 80, 2)));
        data.insert("communities", communities);
        return data;
    };

    liveMatches_ = [this, elapsed]() -> QJsonArray {
        QJsonArray list = tournaments_.value("live").toArray();
        const qint64 e = elapsed();
        if (e < 0 || e % kRoundSeconds < 95) return list;
        // The other pairing of the tournament's last round starts, with the teams of its detail.
        const QJsonArray teams = tournaments_.value("details")
                                     .toObject()
                                     .value("11")
                                     .toObject()
                                     .value("standings")
                                     .toObject()
                                     .value("teams")
                                     .toArray();
        const auto side = [&teams](qint64 no) {
            QJsonArray names;
            for (const QJsonValue& t : teams)
                if (wholeOf(t.toObject().value("team_no")) == no)
                    for (const QJsonValue& m : t.toObject().value("members").toArray())
                        names.append(m.toObject().value("name"));
            return QJsonObject{{"no", no}, {"names", names}};
        };
        list.append(QJsonObject{{"tournamentId", 11},
                                {"tournamentName", QStringLiteral("天梯杯 第三季")},
                                {"round", 3},
                                {"kind", "playing"},
                                {"venueName", QStringLiteral("天梯杯 2 号房")},
                                {"present", 8},
                                {"total", 8},
                                {"sideA", side(2)},
                                {"sideB", side(4)}});
        return list;
    };

    server_.route("GET", "/api/live-status", [status](const FakeRequest&) { return ok(status()); });
    server_.route("GET", "/api/tournament/public/live-matches",
                  [this](const FakeRequest&) { return ok(liveMatches_()); });

    const auto push = [this, timeline, status](bool force) {
        const QJsonObject data = status();
        QJsonObject shape = data;
        shape.remove("updatedAt");
        const QByteArray shapeText = QJsonDocument(shape).toJson(QJsonDocument::Compact);
        const bool moved = shapeText != timeline->lastShape;
        if (!force && !moved && now() - timeline->lastPushMs < kKeepAliveMs) return;
        timeline->lastShape = shapeText;
        timeline->lastPushMs = now();
        const QString message = QString::fromUtf8(
            QJsonDocument(QJsonObject{{"type", "live-status"}, {"data", data}}).toJson(QJsonDocument::Compact));
        timeline->clients.removeAll(nullptr);
        for (const QPointer<QWebSocket>& c : timeline->clients)
            if (c) c->sendTextMessage(message);
    };

    server_.webSocket(QStringLiteral("/live-ws"), [timeline, status](QWebSocket* socket) {
        timeline->clients.append(socket);
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        socket->sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"type", "live-status"}, {"data", status()}}).toJson(QJsonDocument::Compact)));
    });

    auto* ticker = new QTimer(this);
    ticker->setInterval(kCheckMs);
    connect(ticker, &QTimer::timeout, this, [push] { push(false); });
    ticker->start();
}
