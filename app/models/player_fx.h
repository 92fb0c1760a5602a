#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

// The name effect the server assigns to a player: an effect id (or "none", or a colour text that
// only the web client knows how to draw), the blink / bold / sway switches and an optional badge.
struct PlayerFx {
    QString color = QStringLiteral("gold");
    bool blink = false;
    bool bold = false;
    bool marquee = false;
    std::optional<QString> badgeText;
    std::optional<QString> badgeColor;

    // Tolerant parse: missing or mistyped keys fall back to the defaults above.
    static PlayerFx fromJson(const QJsonObject& map);
    // The effect under a player's "fx" key: only a JSON object gives one.
    static std::optional<PlayerFx> fromJson(const QJsonValue& value);

    // True for "none" and for the built-in effect ids (exact, case-sensitive match).
    bool nativeColorOk() const;

    // The built-in effect ids, in the server's order.
    static const QStringList& builtInIds();

    friend bool operator==(const PlayerFx&, const PlayerFx&) = default;
};
