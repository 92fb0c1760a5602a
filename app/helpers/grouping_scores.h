#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <exception>
#include <optional>
#include <stdexcept>

#include "helpers/dynamic_score.h"
#include "models/community.h"
#include "models/player.h"

// The community's players keyed by game profile id, or by their id when they have none; a later
// player with the same key wins.
QHash<qint64, Player> playersByProfile(const QList<Player>& players);

// A member's score from the first source that has one: the community's player list (group score,
// else score), the highest score in another community (`refs`, keyed by the profile id in
// decimal), else 4.0.
double groupingBaseScore(std::optional<qint64> profileId, const QHash<qint64, Player>& players,
                         const QJsonObject& refs);

// The profile id of a win-rate row: "profileId", "profile_id", then "id", absent when none reads
// as a whole number.
std::optional<qint64> winrateRowId(const QJsonObject& row);

// The dynamic scores of win-rate rows, keyed by profile id; rows without an id of 1 or more are
// skipped.
QHash<qint64, DynamicScoreResult> dynamicScoresFromRows(const QList<QJsonObject>& rows);

// A player's games of the last seven days and the win rate in them (percent, as the server
// gives it).
struct Winrate7 {
    qint64 matches = 0;
    double wr = 0.0;
};

QHash<qint64, Winrate7> winrate7FromRows(const QList<QJsonObject>& rows);

// Work that needs the selected community when none is selected.
class NoCommunityError : public std::runtime_error {
public:
    NoCommunityError() : std::runtime_error("尚未选择群体，请先在设置中选择群体") {}
};

// A typed score: any real number with blanks around it allowed, including the texts "NaN" and
// "Infinity"; absent for anything else.
std::optional<double> parseScoreText(const QString& text);

// A score as a field shows it when filled in: the shortest text that reads back as the same
// number, always with a decimal point (4.0, 5.25).
QString scoreText(double score);
