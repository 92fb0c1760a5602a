#include "state/player_scores.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>

#include "base/safe_number.h"
#include "json/json_readers.h"

namespace {

// A member that is there and not null.
std::optional<QJsonValue> presentValue(const QJsonObject& o, const QString& key) {
    const auto it = o.constFind(key);
    if (it == o.constEnd() || it->isNull() || it->isUndefined()) return std::nullopt;
    return *it;
}

QString boardText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) return v.toVariant().toString();
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

}  // namespace

std::optional<PlayerScoreMaps> PlayerScoreMaps::parse(const QJsonValue& body) {
    if (!body.isObject()) return std::nullopt;
    const QJsonObject o = body.toObject();
    const std::optional<QJsonValue> data = presentValue(o, QStringLiteral("data"));
    if (data && !data->isArray()) return std::nullopt;
    PlayerScoreMaps maps;
    if (!data) return maps;
    for (const QJsonValue& rowValue : data->toArray()) {
        if (!rowValue.isObject()) return std::nullopt;
        const QJsonObject row = rowValue.toObject();
        // Every number by the readers' rules: numeric text is its number, and what is no number
        // at all (a word, a truth value, "NaN") abandons the update.
        ScorePair pair;
        if (const auto score = presentValue(row, QStringLiteral("score"))) {
            const auto number = J::realOf(*score);
            if (!number) return std::nullopt;
            pair.score = *number;
        }
        if (const auto elo = presentValue(row, QStringLiteral("elo"))) {
            const auto number = J::realOf(*elo);
            if (!number) return std::nullopt;
            pair.elo = safe::clampInt64(*number);
        }
        std::optional<QJsonValue> idValue = presentValue(row, QStringLiteral("profileId"));
        if (!idValue) idValue = presentValue(row, QStringLiteral("profile_id"));
        if (!idValue) idValue = presentValue(row, QStringLiteral("id"));
        std::optional<qint64> id;
        if (idValue) {
            id = J::intOf(*idValue);
            if (!id) return std::nullopt;
        }
        const std::optional<QJsonValue> nameValue = presentValue(row, QStringLiteral("name"));
        const QString name = nameValue ? boardText(*nameValue) : QString();
        if (!name.isEmpty()) maps.byName.insert(name, pair);
        // An id held at an end of the range is no real profile's: the row labels by name only.
        if (id && *id > 0 && *id < safe::kMax) maps.byId.insert(*id, pair);
    }
    return maps;
}
