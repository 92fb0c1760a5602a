#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// One player of a team of a played match.
struct MatchTeamPlayer {
    std::optional<qint64> profileId;
    QString name = QStringLiteral("玩家");
    std::optional<QString> civilizationName;
    std::optional<qint64> rating;
    std::optional<qint64> ratingDiff;  // the rating change of the match
    bool won = false;

    static MatchTeamPlayer fromJson(const QJsonObject& map);
    friend bool operator==(const MatchTeamPlayer&, const MatchTeamPlayer&) = default;
};

struct MatchTeam {
    qint64 teamId = 0;
    QList<MatchTeamPlayer> players;
    friend bool operator==(const MatchTeam&, const MatchTeam&) = default;
};

// A played match. Times are epoch seconds (unlike every other time of the app). The catalogue
// builds it from two reply formats.
struct MatchHistoryItem {
    std::optional<QString> matchId;
    QString name;  // the lobby room name of the match
    std::optional<QString> mapName;
    std::optional<qint64> started;
    std::optional<qint64> finished;
    QList<MatchTeam> teams;

    bool wonAny() const;
    friend bool operator==(const MatchHistoryItem&, const MatchHistoryItem&) = default;
};

// An ISO-8601 date-time as epoch seconds: absent for an absent text, 0 for a text that is not a
// date-time; a text without zone designator is local time.
std::optional<qint64> isoToEpochSeconds(const std::optional<QString>& text);
