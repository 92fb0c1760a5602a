#include "screens/voice/voice_room_rules.h"

#include <QTextBoundaryFinder>
#include <algorithm>

#include "base/safe_number.h"

namespace voiceroom {

QString roomKeyOf(const QJsonObject& room) {
    const QJsonValue v = room.value(QStringLiteral("roomKey"));
    return v.isString() ? v.toString() : QString();
}

QString roomNameOf(const QJsonObject& room) {
    const QJsonValue v = room.value(QStringLiteral("roomName"));
    return v.isString() ? v.toString() : QStringLiteral("语音房间");
}

int headCountOf(const QJsonObject& room) {
    const QJsonValue v = room.value(QStringLiteral("occupantCount"));
    return v.isDouble() ? v.toInt() : 0;
}

bool isLobbyRoom(const QJsonObject& room) {
    return room.value(QStringLiteral("lobby")) == QJsonValue(true) ||
           room.value(QStringLiteral("roomId")) == QJsonValue(QStringLiteral("lobby"));
}

bool isFixedRoom(const QJsonObject& room) {
    return room.value(QStringLiteral("fixed")) == QJsonValue(true);
}

bool isRecruitingRoom(const QJsonObject& room) {
    return !isLobbyRoom(room) && !isFixedRoom(room);
}

bool mayModerate(const QJsonObject& auth, const std::optional<QString>& roomKey) {
    if (auth.value(QStringLiteral("loggedIn")) != QJsonValue(true)) return false;
    const QString role = auth.value(QStringLiteral("role")).toString();
    if (role == QLatin1String("super_admin")) return true;
    if (role != QLatin1String("community_admin")) return false;
    const QJsonValue id = auth.value(QStringLiteral("community_id"));
    QString idText;
    if (id.isString())
        idText = id.toString();
    else if (id.isDouble())
        idText = QString::number(id.toDouble(), 'f', 0);
    else
        return false;
    const QString key = roomKey.value_or(QString());
    const qsizetype colon = key.indexOf(u':');
    return idText == (colon < 0 ? key : key.left(colon));
}

const QList<BanOption>& banOptions() {
    static const QList<BanOption> options{
        {QStringLiteral("5分钟"), 300000},        {QStringLiteral("30分钟"), 1800000},
        {QStringLiteral("1小时"), 3600000},       {QStringLiteral("1天"), 86400000},
        {QStringLiteral("7天"), 604800000},       {QStringLiteral("30天"), 2592000000LL},
        {QStringLiteral("365天"), 31536000000LL}, {QStringLiteral("永久"), 0},
    };
    return options;
}

std::optional<TtlBadge> ttlBadge(std::optional<qint64> ttlRemainingMs, qint64 fetchedAt, qint64 now) {
    if (!ttlRemainingMs) return std::nullopt;
    const qint64 total = *ttlRemainingMs;
    // The lifetime came from the server and the clock may have been set anywhere: held, not wrapped.
    const qint64 left = std::clamp(safe::sub(total, safe::sub(now, fetchedAt)), qint64(0), std::max<qint64>(total, 0));
    if (left <= 0) return TtlBadge{QStringLiteral("即将销毁"), TtlBadge::Band::Red, QStringLiteral("warning")};
    const qint64 minutes = left / 60000;
    const qint64 seconds = (left % 60000) / 1000;
    QString text = QStringLiteral("剩余 ");
    if (minutes >= 1) text += QString::number(minutes) + QStringLiteral("分");
    text += QString::number(seconds) + QStringLiteral("秒");
    if (left >= 180000) return TtlBadge{text, TtlBadge::Band::Green, QStringLiteral("schedule")};
    if (left >= 60000) return TtlBadge{text, TtlBadge::Band::Orange, QStringLiteral("schedule")};
    return TtlBadge{text, TtlBadge::Band::Red, QStringLiteral("warning")};
}

QStringList nickSuggestions(const QStringList& names, const QString& filter) {
    if (filter.isEmpty()) return names;
    const QString f = filter.toLower();
    QStringList out;
    for (const QString& n : names)
        if (n.toLower().contains(f)) out.append(n);
    return out;
}

QString initialOf(const QString& nickname) {
    if (nickname.isEmpty()) return QStringLiteral("?");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, nickname);
    const qsizetype end = finder.toNextBoundary();
    return nickname.left(end > 0 ? end : 1).toUpper();
}

}  // namespace voiceroom
