#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "models/player_fx.h"

// A community player.
struct Player {
    qint64 id = 0;
    QString name;  // "玩家<id>" when the server sends none
    double score = 4.0;
    std::optional<double> groupScore;
    std::optional<QString> scoreUpdatedAt;  // the server's text as received
    std::optional<qint64> profileId;        // the player's game profile id
    std::optional<QString> note;
    std::optional<QString> markColor;     // a colour text set by an administrator
    std::optional<qint64> markExpiresAt;  // epoch milliseconds
    std::optional<PlayerFx> fx;

    static Player fromJson(const QJsonObject& map);

    // The mark to show at `nowMs` (epoch milliseconds), or absent.
    std::optional<QString> effectiveMarkColor(qint64 nowMs) const;
    std::optional<QString> effectiveMarkColor() const;

    friend bool operator==(const Player&, const Player&) = default;
};

// A community player with the game's official ladder data.
struct LeaderboardPlayer {
    qint64 id = 0;
    QString name;
    double score = 4.0;
    std::optional<qint64> profileId;
    std::optional<QString> alias;  // the name on the official ladder
    std::optional<QString> country;
    std::optional<QString> clanName;
    std::optional<qint64> topRating;
    bool hasOfficialData = false;
    std::optional<QString> markColor;
    std::optional<qint64> markExpiresAt;  // epoch milliseconds
    std::optional<PlayerFx> fx;

    static LeaderboardPlayer fromJson(const QJsonObject& map);

    std::optional<QString> effectiveMarkColor(qint64 nowMs) const;
    std::optional<QString> effectiveMarkColor() const;
    QString shownName() const;

    friend bool operator==(const LeaderboardPlayer&, const LeaderboardPlayer&) = default;
};

// The rule both player kinds share: a mark without expiry (absent or below 1) always shows; one
// with an expiry shows strictly before that instant.
std::optional<QString> markColorAt(const std::optional<QString>& markColor, const std::optional<qint64>& expiresAt,
                                   qint64 nowMs);
