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

// The recruiting keys of a program that polls all day. Every poll renews the last-seen time of
// every room, and the store rewrites the whole preferences file at each write; so the keys are
// written at once when what keeps an alert from repeating changed (player counts, watch matches)
// or a room came or went, and otherwise only when the last write is a minute old. A restart
// after a crash then finds last-seen times at most a minute old, well inside the three minutes
// after which a room is forgotten.
class RecruitingWriter {
public:
    static constexpr qint64 kRefreshMs = 60'000;

    // Whether it wrote.
    bool write(PreferencesStore& store, const QHash<QString, qint64>& roomPlayers,
               const QHash<QString, qint64>& roomFirstSeen, const QSet<QString>& watchMatches, qint64 now);
    // Writes what a skipped write left unsaved.
    void flush(PreferencesStore& store);

private:
    QHash<QString, qint64> players_;
    QHash<QString, qint64> seen_;
    QSet<QString> watch_;
    qint64 writtenAt_ = 0;
    bool written_ = false;
    bool pending_ = false;
};

// Drops the entries whose time is before `limit`.
void dropOlderThan(QHash<QString, qint64>& map, qint64 limit);

}  // namespace seenstate
