#include "services/seen_state_codec.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <algorithm>

#include "platform/preferences_store.h"

namespace seenstate {

qint64 wholeFromJson(const QJsonValue& value) {
    if (value.isDouble()) return static_cast<qint64>(value.toDouble());
    QString text;
    if (value.isString())
        text = value.toString();
    else if (value.isBool())
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

std::optional<QHash<QString, qint64>> parseTimes(const QString& text) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    QHash<QString, qint64> map;
    map.reserve(o.size());
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) map.insert(it.key(), wholeFromJson(it.value()));
    return map;
}

std::optional<QHash<QString, qint64>> readTimes(const PreferencesStore& store, const QString& key) {
    if (!store.contains(key)) return std::nullopt;
    return parseTimes(store.value(key).toString());
}

QString timesText(const QHash<QString, qint64>& map) {
    QJsonObject o;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) o.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

std::optional<QStringList> readList(const PreferencesStore& store, const QString& key) {
    if (!store.contains(key)) return std::nullopt;
    const QVariant v = store.value(key);
    if (!v.canConvert<QStringList>()) return std::nullopt;
    return v.toStringList();
}

void writeTimes(PreferencesStore& store, const QString& key, const QHash<QString, qint64>& map) {
    store.setValue(key, timesText(map));
}

void writeList(PreferencesStore& store, const QString& key, const QSet<QString>& set) {
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    store.setValue(key, list);
}

void writeRecruiting(PreferencesStore& store, const QHash<QString, qint64>& roomPlayers,
                     const QHash<QString, qint64>& roomFirstSeen, const QSet<QString>& watchMatches) {
    QStringList watch(watchMatches.cbegin(), watchMatches.cend());
    watch.sort();
    // One write of the file for the three: the store rewrites all of it at every write.
    store.setValues({{QStringLiteral("recruitingRoomPlayers"), timesText(roomPlayers)},
                     {QStringLiteral("recruitingRoomFirstSeen"), timesText(roomFirstSeen)},
                     {QStringLiteral("recruitingWatchMatches"), watch}});
}

bool RecruitingWriter::write(PreferencesStore& store, const QHash<QString, qint64>& roomPlayers,
                             const QHash<QString, qint64>& roomFirstSeen, const QSet<QString>& watchMatches,
                             qint64 now) {
    bool sameRooms = written_ && roomFirstSeen.size() == seen_.size();
    for (auto it = roomFirstSeen.cbegin(); sameRooms && it != roomFirstSeen.cend(); ++it)
        sameRooms = seen_.contains(it.key());
    // A clock set back counts as a minute gone by.
    const bool fresh = now >= writtenAt_ && now - writtenAt_ < kRefreshMs;
    if (sameRooms && fresh && roomPlayers == players_ && watchMatches == watch_) {
        seen_ = roomFirstSeen;
        pending_ = true;
        return false;
    }
    writeRecruiting(store, roomPlayers, roomFirstSeen, watchMatches);
    players_ = roomPlayers;
    seen_ = roomFirstSeen;
    watch_ = watchMatches;
    writtenAt_ = now;
    written_ = true;
    pending_ = false;
    return true;
}

void RecruitingWriter::flush(PreferencesStore& store) {
    if (!pending_) return;
    writeRecruiting(store, players_, seen_, watch_);
    pending_ = false;
}

void dropOlderThan(QHash<QString, qint64>& map, qint64 limit) {
    map.removeIf([limit](const QHash<QString, qint64>::iterator it) { return it.value() < limit; });
}

}  // namespace seenstate
