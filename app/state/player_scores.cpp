#include "state/player_scores.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>

#include "base/safe_number.h"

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

// A score or rating: a JSON number, or a text that reads as a finite number (the server writes
// some numbers as text). Anything else is not a score.
std::optional<double> scoreNumber(const QJsonValue& v) {
    if (v.isDouble()) return v.toDouble();
    if (!v.isString()) return std::nullopt;
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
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
        ScorePair pair;
        if (const auto score = presentValue(row, QStringLiteral("score"))) {
            const auto number = scoreNumber(*score);
            if (!number) return std::nullopt;
            pair.score = *number;
        }
        if (const auto elo = presentValue(row, QStringLiteral("elo"))) {
            const auto number = scoreNumber(*elo);
            if (!number) return std::nullopt;
            pair.elo = safe::clampInt64(*number);
        }
        std::optional<QJsonValue> id = presentValue(row, QStringLiteral("profileId"));
        if (!id) id = presentValue(row, QStringLiteral("profile_id"));
        if (!id) id = presentValue(row, QStringLiteral("id"));
        if (id && !id->isDouble()) return std::nullopt;
        const std::optional<QJsonValue> nameValue = presentValue(row, QStringLiteral("name"));
        const QString name = nameValue ? boardText(*nameValue) : QString();
        if (!name.isEmpty()) maps.byName.insert(name, pair);
        // An id beyond any real profile's labels nobody: the row still labels by name.
        if (const auto whole = id ? safe::toInt64(id->toDouble()) : std::nullopt; whole && *whole > 0)
            maps.byId.insert(*whole, pair);
    }
    return maps;
}
