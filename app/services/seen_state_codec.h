#pragma once

// The stored forms of the alert engine's seen-state, shared by the interactive subscriptions and
// the headless checks: maps of texts to epoch milliseconds as JSON object text, sets as lists of
// texts. An entry that cannot be read is skipped; the others still load.

#include <QHash>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

class PreferencesStore;

namespace seenstate {

// A JSON number truncated; any other value read from its text; 0 when that is not a number.
qint64 wholeFromJson(const QJsonValue& value);

// Absent when the key is missing or its text is not a JSON object.
std::optional<QHash<QString, qint64>> readTimes(const PreferencesStore& store, const QString& key);
std::optional<QHash<QString, qint64>> parseTimes(const QString& text);
QString timesText(const QHash<QString, qint64>& map);
std::optional<QStringList> readList(const PreferencesStore& store, const QString& key);

void writeTimes(PreferencesStore& store, const QString& key, const QHash<QString, qint64>& map);
void writeList(PreferencesStore& store, const QString& key, const QSet<QString>& set);
// "recruitingRoomPlayers", "recruitingRoomFirstSeen" and "recruitingWatchMatches", in this order.
void writeRecruiting(PreferencesStore& store, const QHash<QString, qint64>& roomPlayers,
                     const QHash<QString, qint64>& roomFirstSeen, const QSet<QString>& watchMatches);

// Drops the entries whose time is before `limit`.
void dropOlderThan(QHash<QString, qint64>& map, qint64 limit);

}  // namespace seenstate
