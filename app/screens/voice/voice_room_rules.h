#pragma once

// The rules of the voice-room page that need no widgets: room kinds, the moderation right, the
// ban durations, the lifetime badge and the nickname suggestions.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace voiceroom {

// A room map of the room list.
QString roomKeyOf(const QJsonObject& room);
QString roomNameOf(const QJsonObject& room);  // "语音房间" when missing
int headCountOf(const QJsonObject& room);
bool isLobbyRoom(const QJsonObject& room);
bool isFixedRoom(const QJsonObject& room);
bool isRecruitingRoom(const QJsonObject& room);

// The reply of the rights check decides whether the user may moderate the room.
bool mayModerate(const QJsonObject& checkAuth, const std::optional<QString>& roomKey);

struct BanOption {
    QString label;
    qint64 ms;
};
const QList<BanOption>& banOptions();
constexpr qint64 kDefaultBanMs = 3600000;

struct TtlBadge {
    enum class Band { Green, Orange, Red };
    QString text;
    Band band = Band::Green;
    QString icon;  // "schedule" or "warning"
};
// None while the lifetime is unknown.
std::optional<TtlBadge> ttlBadge(std::optional<qint64> ttlRemainingMs, qint64 fetchedAt, qint64 now);

// The suggestions of the nickname dialog for what was typed (all names when nothing was).
QStringList nickSuggestions(const QStringList& names, const QString& filter);

// The first character (grapheme) of a name, upper-cased, or "?" for an empty one.
QString initialOf(const QString& nickname);

}  // namespace voiceroom
