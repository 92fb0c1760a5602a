#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "models/room.h"

// One community inside a live-status snapshot: its recruiting rooms and its running games.
struct CommunityLive {
    QString communityName;
    QString communitySlug;
    QList<Room> rooms;
    QList<ActiveGame> games;

    static CommunityLive fromJson(const QJsonObject& map);
    friend bool operator==(const CommunityLive&, const CommunityLive&) = default;
};

// One snapshot of the server's live status.
struct LiveStatus {
    QList<CommunityLive> communities;
    qint64 updatedAt = 0;  // epoch milliseconds of the server's last scan
    std::optional<QString> pollError;

    static LiveStatus fromJson(const QJsonObject& map);
    friend bool operator==(const LiveStatus&, const LiveStatus&) = default;
};
