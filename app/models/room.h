#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// One occupied seat of a lobby room.
struct RoomPlayer {
    std::optional<qint64> profileId;
    QString alias = QStringLiteral("玩家");  // the name shown for the seat
    qint64 teamId = 0;
    bool isReady = false;
    qint64 slot = 0;  // seat number in the lobby

    static RoomPlayer fromJson(const QJsonObject& map);
    friend bool operator==(const RoomPlayer&, const RoomPlayer&) = default;
};

// A lobby room of the live status.
struct Room {
    qint64 id = 0;
    QString description;  // the room's title
    QString mapName;
    qint64 maxPlayers = 8;
    qint64 playerCount = 0;
    QList<RoomPlayer> players;
    std::optional<qint64> hostProfileId;

    static Room fromJson(const QJsonObject& map);
    friend bool operator==(const Room&, const Room&) = default;
};

// A running game: a room with its match id and start time.
struct ActiveGame : Room {
    std::optional<QString> matchId;
    qint64 startedAt = 0;  // epoch milliseconds

    static ActiveGame fromJson(const QJsonObject& map);
    friend bool operator==(const ActiveGame&, const ActiveGame&) = default;
};

// A lobby room found by name or in the full lobby list.
struct SimpleRoom {
    QString description;
    QString mapName;
    qint64 maxPlayers = 8;
    qint64 playerCount = 0;
    QString region;
    std::optional<qint64> hostProfileId;
    QList<RoomPlayer> players;

    static SimpleRoom fromJson(const QJsonObject& map);
    friend bool operator==(const SimpleRoom&, const SimpleRoom&) = default;
};

// A game profile with its names, delivered beside the rooms of a search.
struct AvatarInfo {
    std::optional<qint64> profileId;
    QString name;
    std::optional<QString> alias;

    static AvatarInfo fromJson(const QJsonObject& map);
    friend bool operator==(const AvatarInfo&, const AvatarInfo&) = default;
};
