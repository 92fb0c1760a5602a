#include "models/player.h"

#include <QDateTime>

#include "models/model_readers.h"

using model::i2;
using model::s2;

Player Player::fromJson(const QJsonObject& map) {
    Player p;
    p.id = J::i(map, QStringLiteral("id")).value_or(0);
    if (auto name = J::s(map, QStringLiteral("name")))
        p.name = std::move(*name);
    else
        p.name = QStringLiteral("玩家") + QString::number(p.id);
    p.score = J::d(map, QStringLiteral("score")).value_or(4.0);
    p.groupScore = J::d(map, QStringLiteral("groupScore"));
    p.scoreUpdatedAt = s2(map, QStringLiteral("score_updated_at"), QStringLiteral("scoreUpdatedAt"));
    p.profileId = i2(map, QStringLiteral("profile_id"), QStringLiteral("profileId"));
    p.note = J::s(map, QStringLiteral("note"));
    p.markColor = s2(map, QStringLiteral("mark_color"), QStringLiteral("markColor"));
    p.markExpiresAt = i2(map, QStringLiteral("mark_expires_at"), QStringLiteral("markExpiresAt"));
    p.fx = PlayerFx::fromJson(map.value(QStringLiteral("fx")));
    return p;
}

std::optional<QString> Player::effectiveMarkColor(qint64 nowMs) const {
    return markColorAt(markColor, markExpiresAt, nowMs);
}

std::optional<QString> Player::effectiveMarkColor() const {
    return effectiveMarkColor(QDateTime::currentMSecsSinceEpoch());
}

LeaderboardPlayer LeaderboardPlayer::fromJson(const QJsonObject& map) {
    LeaderboardPlayer p;
    p.id = J::i(map, QStringLiteral("id")).value_or(0);
    p.name = J::s(map, QStringLiteral("name")).value_or(QString());
    p.score = J::d(map, QStringLiteral("score")).value_or(4.0);
    // The ladder reply is camel case first, unlike the community player list.
    p.profileId = i2(map, QStringLiteral("profileId"), QStringLiteral("profile_id"));
    p.alias = J::s(map, QStringLiteral("alias"));
    p.country = J::s(map, QStringLiteral("country"));
    p.clanName = s2(map, QStringLiteral("clanName"), QStringLiteral("clan_name"));
    p.topRating = i2(map, QStringLiteral("topRating"), QStringLiteral("top_rating"));
    p.hasOfficialData = J::b(map, QStringLiteral("hasOfficialData"));
    p.markColor = s2(map, QStringLiteral("markColor"), QStringLiteral("mark_color"));
    p.markExpiresAt = i2(map, QStringLiteral("markExpiresAt"), QStringLiteral("mark_expires_at"));
    p.fx = PlayerFx::fromJson(map.value(QStringLiteral("fx")));
    return p;
}

std::optional<QString> LeaderboardPlayer::effectiveMarkColor(qint64 nowMs) const {
    return markColorAt(markColor, markExpiresAt, nowMs);
}

std::optional<QString> LeaderboardPlayer::effectiveMarkColor() const {
    return effectiveMarkColor(QDateTime::currentMSecsSinceEpoch());
}

QString LeaderboardPlayer::shownName() const { return alias && !alias->isEmpty() ? *alias : name; }

std::optional<QString> markColorAt(const std::optional<QString>& markColor, const std::optional<qint64>& expiresAt,
                                   qint64 nowMs) {
    if (!markColor || markColor->isEmpty()) return std::nullopt;
    if (!expiresAt || *expiresAt < 1) return markColor;
    if (nowMs < *expiresAt) return markColor;
    return std::nullopt;
}
