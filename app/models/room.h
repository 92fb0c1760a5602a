#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <array>
#include <optional>

#include "json/json_readers.h"

// One occupied seat of a lobby room.
struct RoomPlayer {
    std::optional<qint64> profileId;
    QString alias = QStringLiteral("玩家");  // the name shown for the seat
    qint64 teamId = 0;
    bool isReady = false;
    qint64 slot = 0;  // seat number in the lobby

    static RoomPlayer fromJson(const QJsonObject& map);
    // The keys a seat is read from; `valueOf(k)` gives the value under memberKeys[k], undefined
    // when the seat lacks it. A key is only asked for when the one before it yields nothing.
    static constexpr std::array<QLatin1StringView, 8> memberKeys{
        QLatin1StringView("profileId"), QLatin1StringView("profile_id"), QLatin1StringView("alias"),
        QLatin1StringView("name"),      QLatin1StringView("teamId"),     QLatin1StringView("team_id"),
        QLatin1StringView("isReady"),   QLatin1StringView("slot")};
    template <typename ValueOf>
    static RoomPlayer fromValues(ValueOf valueOf);
    friend bool operator==(const RoomPlayer&, const RoomPlayer&) = default;
};

template <typename ValueOf>
RoomPlayer RoomPlayer::fromValues(ValueOf valueOf) {
    const auto either = [&valueOf](std::size_t first, auto read) {
        auto v = read(valueOf(first));
        return v ? v : read(valueOf(first + 1));
    };
    RoomPlayer p;
    p.profileId = either(0, J::intOf);
    p.alias = either(2, J::textOf).value_or(QStringLiteral("玩家"));
    p.teamId = either(4, J::intOf).value_or(0);
    p.isReady = J::boolOf(valueOf(6));
    p.slot = J::intOf(valueOf(7)).value_or(0);
    return p;
}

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
