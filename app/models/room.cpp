#include "models/room.h"

#include "models/model_readers.h"

using model::i2;
using model::parseList;
using model::s2;

// A seat has a handful of keys, so a search per key (the object's keys are sorted) beats a walk
// that has to make a text of every key it passes.
RoomPlayer RoomPlayer::fromJson(const QJsonObject& map) {
    return fromValues([&map](std::size_t k) { return model::valueAt(map, memberKeys[k]); });
}

namespace {
// The fields both room kinds read the same way.
void readRoomBase(Room& r, const QJsonObject& map) {
    r.id = J::i(map, QStringLiteral("id")).value_or(0);
    r.description = J::s(map, QStringLiteral("description")).value_or(QString());
    r.mapName = s2(map, QStringLiteral("mapname"), QStringLiteral("mapName")).value_or(QString());
    r.maxPlayers = i2(map, QStringLiteral("maxplayers"), QStringLiteral("maxPlayers")).value_or(8);
    r.players = parseList<RoomPlayer>(map, QStringLiteral("players"), RoomPlayer::fromJson);
}
}  // namespace

Room Room::fromJson(const QJsonObject& map) {
    Room r;
    readRoomBase(r, map);
    r.playerCount = i2(map, QStringLiteral("playerCount"), QStringLiteral("player_count")).value_or(0);
    r.hostProfileId = i2(map, QStringLiteral("hostProfileId"), QStringLiteral("host_profile_id"));
    return r;
}

ActiveGame ActiveGame::fromJson(const QJsonObject& map) {
    ActiveGame g;
    readRoomBase(g, map);
    // The games of the live status come only in camel case.
    g.playerCount = J::i(map, QStringLiteral("playerCount")).value_or(0);
    g.hostProfileId = J::i(map, QStringLiteral("hostProfileId"));
    g.matchId = J::s(map, QStringLiteral("matchId"));
    g.startedAt = J::i(map, QStringLiteral("startedAt")).value_or(0);
    return g;
}

SimpleRoom SimpleRoom::fromJson(const QJsonObject& map) {
    SimpleRoom r;
    r.description = J::s(map, QStringLiteral("description")).value_or(QString());
    r.mapName = J::s(map, QStringLiteral("mapname")).value_or(QString());
    r.maxPlayers = J::i(map, QStringLiteral("maxplayers")).value_or(8);
    r.playerCount = J::i(map, QStringLiteral("playerCount")).value_or(0);
    r.region = s2(map, QStringLiteral("relayserver_region"), QStringLiteral("region")).value_or(QString());
    r.hostProfileId = J::i(map, QStringLiteral("host_profile_id"));
    r.players = parseList<RoomPlayer>(map, QStringLiteral("matchmembers"), RoomPlayer::fromJson);
    return r;
}

AvatarInfo AvatarInfo::fromJson(const QJsonObject& map) {
    AvatarInfo a;
    a.profileId = i2(map, QStringLiteral("profile_id"), QStringLiteral("profileId"));
    a.name = J::s(map, QStringLiteral("name")).value_or(QString());
    a.alias = J::s(map, QStringLiteral("alias"));
    return a;
}
