#include "models/live_status.h"

#include "models/model_readers.h"

using model::parseList;

CommunityLive CommunityLive::fromJson(const QJsonObject& map) {
    CommunityLive c;
    c.communityName = J::s(map, QStringLiteral("communityName")).value_or(QString());
    c.communitySlug = J::s(map, QStringLiteral("communitySlug")).value_or(QString());
    c.rooms = parseList<Room>(map, QStringLiteral("rooms"), Room::fromJson);
    c.games = parseList<ActiveGame>(map, QStringLiteral("games"), ActiveGame::fromJson);
    return c;
}

LiveStatus LiveStatus::fromJson(const QJsonObject& map) {
    LiveStatus s;
    s.communities = parseList<CommunityLive>(map, QStringLiteral("communities"), CommunityLive::fromJson);
    s.updatedAt = J::i(map, QStringLiteral("updatedAt")).value_or(0);
    s.pollError = J::s(map, QStringLiteral("pollError"));
    return s;
}
