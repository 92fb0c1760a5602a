/*
 * Turns a JSON object into a match player, with defaults where keys are missing, finds whether a
 * match has a winner, and converts ISO date texts to epoch seconds.
 */
#include "models/match.h"

#include <QDateTime>

#include "models/model_readers.h"

using model::i2;
using model::s2;

MatchTeamPlayer MatchTeamPlayer::fromJson(const QJsonObject& map) {
    MatchTeamPlayer p;
    p.profileId = i2(map, QStringLiteral("profileId"), QStringLiteral("profile_id"));
    p.name = J::s(map, QStringLiteral("name")).value_or(QStringLiteral("玩家"));
    p.civilizationName = s2(map, QStringLiteral("civilizationName"), QStringLiteral("civ"));
    p.rating = J::i(map, QStringLiteral("rating"));
    p.ratingDiff = i2(map, QStringLiteral("ratingDiff"), QStringLiteral("rating_diff"));
    p.won = J::b(map, QStringLiteral("won"));
    return p;
}

bool MatchHistoryItem::wonAny() const {
    // One winning player is enough; a match without teams or players gives false.
    for (const MatchTeam& t : teams)
        for (const MatchTeamPlayer& p : t.players)
            if (p.won) return true;
    return false;
}

std::optional<qint64> isoToEpochSeconds(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QDateTime dt = QDateTime::fromString(text->trimmed(), Qt::ISODateWithMs);
    if (!dt.isValid()) return 0;
    // Integer division drops the milliseconds: 1999 ms gives 1, and -1500 ms gives -1.
    return dt.toMSecsSinceEpoch() / 1000;
}
