// The development server with a crowded lobby, for the benchmarks of a community's scale: every
// community's rooms and games come from one fixed snapshot of ROOMS recruiting rooms (default
// 1,200, about 1 MB) and a sixth as many games, served on /api/live-status and pushed on /live-ws
// at connect and then every PUSH_MS milliseconds (default 15,000) with a new time only, as a quiet
// evening on a real server. /api/crowd?rooms=N serves a snapshot of N rooms (the stall benchmark's
// reply near the 16 MB cap). It offers no update. Prints its address on the first line of
// standard output and the communities' slugs, separated by commas, on the second. With CHANGE
// set to "change", every push and poll after the first finds a tenth of the rooms changed (the
// next tenth each time: one more seat taken or given up), as a busy evening.
//
//   shell_crowd_server [ROOMS] [PUSH_MS] [CHANGE]
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTextStream>
#include <QTimer>
#include <QWebSocket>
#include <cstring>
#include <memory>

#include "dev_fixtures.h"
#include "fake_server.h"

namespace {

QJsonObject crowdSeat(qint64 profileId, int slot) {
    return {{"profileId", profileId},
            {"alias", QStringLiteral("人群%1").arg(profileId % 100000)},
            {"teamId", slot % 2 + 1},
            {"isReady", slot % 3 != 0},
            {"slot", slot}};
}

QJsonObject crowdRoom(qint64 id, int players, const QString& description) {
    static const QStringList maps{"Arabia", "Arena", "Nomad", "Black Forest", "Islands"};
    QJsonArray seats;
    for (int s = 0; s < players; ++s) seats.append(crowdSeat(3'000'000 + id * 10 + s, s));
    return {
        {"id", id},        {"description", description}, {"mapname", maps.at(static_cast<int>(id % maps.size()))},
        {"maxplayers", 8}, {"playerCount", players},     {"hostProfileId", seats.first().toObject().value("profileId")},
        {"players", seats}};
}

QJsonObject crowdStatus(const QJsonArray& communities, int rooms, qint64 startedAt, int round = 0) {
    const int games = std::max(1, rooms / 6);
    QList<QJsonArray> roomsOf(communities.size());
    QList<QJsonArray> gamesOf(communities.size());
    // Round r changes the rooms of tenths 1..r (each by one seat per round it was changed in).
    for (int i = 0; i < rooms; ++i) {
        const int changes = round / 10 + (i % 10 < round % 10 ? 1 : 0);
        roomsOf[i % communities.size()].append(
            crowdRoom(500'000 + i, 1 + (i + changes) % 8, QStringLiteral("夜场开黑 %1 号房").arg(i + 1)));
    }
    for (int i = 0; i < games; ++i) {
        QJsonObject game = crowdRoom(600'000 + i, 8, QStringLiteral("对战中 %1").arg(i + 1));
        game.insert("matchId", QStringLiteral("m-crowd-%1").arg(i + 1));
        game.insert("startedAt", startedAt - i * 60'000);
        gamesOf[i % communities.size()].append(game);
    }
    QJsonArray list;
    for (qsizetype c = 0; c < communities.size(); ++c) {
        const QJsonObject o = communities.at(c).toObject();
        const QString shown = o.value("display_name").toString();
        list.append(QJsonObject{{"communityName", shown.isEmpty() ? o.value("name") : QJsonValue(shown)},
                                {"communitySlug", o.value("slug")},
                                {"rooms", roomsOf.at(c)},
                                {"games", gamesOf.at(c)}});
    }
    return {{"communities", list}, {"updatedAt", QDateTime::currentMSecsSinceEpoch()}, {"pollError", QJsonValue::Null}};
}

QString crowdPush(const QJsonObject& status) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"type", "live-status"}, {"data", status}}).toJson(QJsonDocument::Compact));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rooms = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1200;
    const int pushMs = argc > 2 ? std::max(100, std::atoi(argv[2])) : 15'000;
    const bool changing = argc > 3 && std::strcmp(argv[3], "change") == 0;
    FakeServer server;
    DevFixtures fixtures(server);
    const QJsonArray communities = fixtures.communities();
    const qint64 startedAt = QDateTime::currentMSecsSinceEpoch() - 5 * 60'000;
    auto round = std::make_shared<int>(0);
    const auto status = [communities, rooms, startedAt, round] {
        return crowdStatus(communities, rooms, startedAt, *round);
    };

    // Routes added later win over the fixtures' own: the live ones, and the update check, which
    // offers no build here so that no dialog stands over the dashboard being measured.
    server.route("GET", "/api/live-status", [status](const FakeRequest&) { return FakeReply::ok(status()); });
    server.route("GET", "/api/crowd", [communities, startedAt](const FakeRequest& r) {
        return FakeReply::ok(crowdStatus(communities, std::max(1, r.q(QStringLiteral("rooms")).toInt()), startedAt));
    });
    server.route("GET", "/api/app-update/check", [](const FakeRequest&) {
        return FakeReply::json(QJsonObject{{"latest", QJsonValue::Null}});
    });
    auto clients = std::make_shared<QList<QPointer<QWebSocket>>>();
    server.webSocket(QStringLiteral("/live-ws"), [clients, status](QWebSocket* socket) {
        clients->append(socket);
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        socket->sendTextMessage(crowdPush(status()));
    });
    QTimer keepAlive;
    QObject::connect(&keepAlive, &QTimer::timeout, &app, [clients, status, round, changing] {
        if (changing) ++*round;
        clients->removeAll(nullptr);
        const QString message = crowdPush(status());
        for (const QPointer<QWebSocket>& c : *clients)
            if (c) c->sendTextMessage(message);
    });
    keepAlive.start(pushMs);

    if (!server.listen()) {
        QTextStream(stderr) << "cannot listen\n";
        return 1;
    }
    QStringList slugs;
    for (const QJsonValue& c : communities) slugs << c.toObject().value("slug").toString();
    QTextStream(stdout) << server.baseUrl() << Qt::endl << slugs.join(u',') << Qt::endl;
    return QCoreApplication::exec();
}
