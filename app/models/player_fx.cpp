/*
 * Reads a player's name effect from JSON, keeping the struct's defaults for what is missing, and
 * tells whether its colour is one of the effect ids listed here or "none".
 */
#include "models/player_fx.h"

#include "json/json_readers.h"

namespace {

std::optional<QString> nonEmptyText(const QJsonObject& map, const QString& key) {
    auto v = J::s(map, key);
    // Empty badge texts become absent, so a badge field that is set holds at least one character.
    if (v && v->isEmpty()) return std::nullopt;
    return v;
}

}  // namespace

PlayerFx PlayerFx::fromJson(const QJsonObject& map) {
    PlayerFx fx;
    if (auto c = J::s(map, QStringLiteral("color"))) fx.color = *c;
    fx.blink = J::b(map, QStringLiteral("blink"));
    fx.bold = J::b(map, QStringLiteral("bold"));
    fx.marquee = J::b(map, QStringLiteral("marquee"));
    fx.badgeText = nonEmptyText(map, QStringLiteral("badgeText"));
    fx.badgeColor = nonEmptyText(map, QStringLiteral("badgeColor"));
    return fx;
}

std::optional<PlayerFx> PlayerFx::fromJson(const QJsonValue& value) {
    // Without this test, toObject() would turn a non-object into an empty object, and the player
    // would get the default gold effect.
    if (!value.isObject()) return std::nullopt;
    return fromJson(value.toObject());
}

const QStringList& PlayerFx::builtInIds() {
    // Built once, on the first call; the returned reference stays valid afterwards.
    static const QStringList ids = {
        QStringLiteral("gold"),   QStringLiteral("rainbow"), QStringLiteral("sun"),       QStringLiteral("fire"),
        QStringLiteral("ice"),    QStringLiteral("purple"),  QStringLiteral("green"),     QStringLiteral("rose"),
        QStringLiteral("ocean"),  QStringLiteral("amber"),   QStringLiteral("mint"),      QStringLiteral("cherry"),
        QStringLiteral("silver"), QStringLiteral("blood"),   QStringLiteral("teal"),      QStringLiteral("neon"),
        QStringLiteral("aurora"), QStringLiteral("diamond"), QStringLiteral("oceanwave"), QStringLiteral("sunset"),
        QStringLiteral("candy"),  QStringLiteral("galaxy"),  QStringLiteral("lightning"), QStringLiteral("flame"),
        QStringLiteral("frost"),  QStringLiteral("sakura"),  QStringLiteral("void"),
    };
    return ids;
}

bool PlayerFx::nativeColorOk() const {
    // "none" is not in the list, so it is tested separately.
    return color == QLatin1String("none") || builtInIds().contains(color, Qt::CaseSensitive);
}
