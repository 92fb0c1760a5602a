/*
 * Reads community and ladder players from JSON and decides which mark colour and name to show for
 * them. Both parsers hand their object to a KeyValues with a fixed key table, then pick values out
 * by enum index, so each enum and its table must stay in step. Missing values become defaults or
 * stay absent instead of failing the record. The mark colour is stored as received along with its
 * expiry; whether it still shows is worked out at each call, through one rule shared by both
 * player kinds.
 */
#include "models/player.h"

#include <QDateTime>

#include "models/model_readers.h"

namespace {

// Each enumerator is the position of its text in kPlayerKeys, so a new key goes at the same place
// in both. kPlayerKeyCount stays last because it sizes the table.
enum PlayerKey : std::size_t {
    kId,
    kName,
    kScore,
    kGroupScore,
    kScoreUpdatedSnake,
    kScoreUpdatedCamel,
    kProfileSnake,
    kProfileCamel,
    kNote,
    kMarkSnake,
    kMarkCamel,
    kExpirySnake,
    kExpiryCamel,
    kFx,
    kPlayerKeyCount
};
// A text left out here still compiles: the later ones move up one place, the last slot becomes an
// empty view, and fields are then read from the wrong keys.
constexpr std::array<QLatin1StringView, kPlayerKeyCount> kPlayerKeys{QLatin1StringView("id"),
                                                                     QLatin1StringView("name"),
                                                                     QLatin1StringView("score"),
                                                                     QLatin1StringView("groupScore"),
                                                                     QLatin1StringView("score_updated_at"),
                                                                     QLatin1StringView("scoreUpdatedAt"),
                                                                     QLatin1StringView("profile_id"),
                                                                     QLatin1StringView("profileId"),
                                                                     QLatin1StringView("note"),
                                                                     QLatin1StringView("mark_color"),
                                                                     QLatin1StringView("markColor"),
                                                                     QLatin1StringView("mark_expires_at"),
                                                                     QLatin1StringView("markExpiresAt"),
                                                                     QLatin1StringView("fx")};

// Indexes kLadderKeys in the same way. The order differs from PlayerKey, so the two enums can't be
// exchanged.
enum LadderKey : std::size_t {
    kLId,
    kLName,
    kLScore,
    kLProfileCamel,
    kLProfileSnake,
    kLAlias,
    kLCountry,
    kLClanCamel,
    kLClanSnake,
    kLTopCamel,
    kLTopSnake,
    kLOfficial,
    kLMarkCamel,
    kLMarkSnake,
    kLExpiryCamel,
    kLExpirySnake,
    kLFx,
    kLadderKeyCount
};
constexpr std::array<QLatin1StringView, kLadderKeyCount> kLadderKeys{QLatin1StringView("id"),
                                                                     QLatin1StringView("name"),
                                                                     QLatin1StringView("score"),
                                                                     QLatin1StringView("profileId"),
                                                                     QLatin1StringView("profile_id"),
                                                                     QLatin1StringView("alias"),
                                                                     QLatin1StringView("country"),
                                                                     QLatin1StringView("clanName"),
                                                                     QLatin1StringView("clan_name"),
                                                                     QLatin1StringView("topRating"),
                                                                     QLatin1StringView("top_rating"),
                                                                     QLatin1StringView("hasOfficialData"),
                                                                     QLatin1StringView("markColor"),
                                                                     QLatin1StringView("mark_color"),
                                                                     QLatin1StringView("markExpiresAt"),
                                                                     QLatin1StringView("mark_expires_at"),
                                                                     QLatin1StringView("fx")};

}  // namespace

// The two player lists are the longest replies the app reads (a whole community at once), so
// each player is read in one walk over its keys.
Player Player::fromJson(const QJsonObject& map) {
    // KeyValues keeps iterators into the map, not copies, so the map must outlive it and stay
    // unmodified while values are read.
    const model::KeyValues v(map, kPlayerKeys);
    Player p;
    p.id = v.get(kId, J::intOf).value_or(0);
    // The fallback name contains the id, so the id has to be read first: id 42 without a name
    // gives "玩家42".
    if (auto name = v.get(kName, J::textOf))
        p.name = std::move(*name);
    else
        p.name = QStringLiteral("玩家") + QString::number(p.id);
    p.score = v.get(kScore, J::realOf).value_or(4.0);
    // Stays absent when missing, unlike the score above, so callers can tell no group score from a
    // real one.
    p.groupScore = v.get(kGroupScore, J::realOf);
    // The second spelling is tried whenever the first yields no value, not only when its key is
    // missing.
    p.scoreUpdatedAt = v.either(kScoreUpdatedSnake, kScoreUpdatedCamel, J::textOf);
    p.profileId = v.either(kProfileSnake, kProfileCamel, J::intOf);
    p.note = v.get(kNote, J::textOf);
    p.markColor = v.either(kMarkSnake, kMarkCamel, J::textOf);
    p.markExpiresAt = v.either(kExpirySnake, kExpiryCamel, J::intOf);
    // Indexing gives an undefined value for a missing key, which PlayerFx::fromJson turns into no
    // effect.
    p.fx = PlayerFx::fromJson(v[kFx]);
    return p;
}

std::optional<QString> Player::effectiveMarkColor(qint64 nowMs) const {
    return markColorAt(markColor, markExpiresAt, nowMs);
}

// Reads the clock at each call, so the answer can change while the player's fields do not.
std::optional<QString> Player::effectiveMarkColor() const {
    return effectiveMarkColor(QDateTime::currentMSecsSinceEpoch());
}

LeaderboardPlayer LeaderboardPlayer::fromJson(const QJsonObject& map) {
    // The ladder reply is camel case first, unlike the community player list.
    const model::KeyValues v(map, kLadderKeys);
    LeaderboardPlayer p;
    p.id = v.get(kLId, J::intOf).value_or(0);
    // No name is made up from the id here; a missing one stays empty.
    p.name = v.get(kLName, J::textOf).value_or(QString());
    p.score = v.get(kLScore, J::realOf).value_or(4.0);
    p.profileId = v.either(kLProfileCamel, kLProfileSnake, J::intOf);
    p.alias = v.get(kLAlias, J::textOf);
    p.country = v.get(kLCountry, J::textOf);
    p.clanName = v.either(kLClanCamel, kLClanSnake, J::textOf);
    p.topRating = v.either(kLTopCamel, kLTopSnake, J::intOf);
    // KeyValues::get needs a reader whose result can be absent, so this plain flag goes through
    // the index operator instead.
    p.hasOfficialData = J::boolOf(v[kLOfficial]);
    p.markColor = v.either(kLMarkCamel, kLMarkSnake, J::textOf);
    p.markExpiresAt = v.either(kLExpiryCamel, kLExpirySnake, J::intOf);
    p.fx = PlayerFx::fromJson(v[kLFx]);
    return p;
}

std::optional<QString> LeaderboardPlayer::effectiveMarkColor(qint64 nowMs) const {
    return markColorAt(markColor, markExpiresAt, nowMs);
}

std::optional<QString> LeaderboardPlayer::effectiveMarkColor() const {
    return effectiveMarkColor(QDateTime::currentMSecsSinceEpoch());
}

QString LeaderboardPlayer::shownName() const {
    // An empty alias counts as none and falls back to the community name, which may itself be
    // empty.
    return alias && !alias->isEmpty() ? *alias : name;
}

std::optional<QString> markColorAt(const std::optional<QString>& markColor, const std::optional<qint64>& expiresAt,
                                   qint64 nowMs) {
    // Tested before the expiry, so an empty colour gives no mark whatever its expiry says.
    if (!markColor || markColor->isEmpty()) return std::nullopt;
    if (!expiresAt || *expiresAt < 1) return markColor;
    // With an expiry of 5000, the mark shows at 4999 and is gone at 5000.
    if (nowMs < *expiresAt) return markColor;
    return std::nullopt;
}
