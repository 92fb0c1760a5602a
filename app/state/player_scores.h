#pragma once

#include <QHash>
#include <QJsonValue>
#include <QString>
#include <optional>

// A player's score and rating, for labelling names on the monitoring views.
struct ScorePair {
    double score = 0;
    qint64 elo = 0;
    friend bool operator==(const ScorePair&, const ScorePair&) = default;
};

// The name and id lookups of a reply of "/api/players", read strictly: absent when any row is
// not an object or carries a score, elo or id that is no number by the readers' rules (J: numeric
// text is its number). An id beyond the whole numbers' range labels by name only.
struct PlayerScoreMaps {
    QHash<QString, ScorePair> byName;
    QHash<qint64, ScorePair> byId;
    static std::optional<PlayerScoreMaps> parse(const QJsonValue& body);
};
