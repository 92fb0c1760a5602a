#pragma once

// The stored forms of the alert engine's seen-state, shared by the interactive subscriptions and
// the headless checks: maps of texts to epoch milliseconds as JSON object text, sets as lists of
// texts. An entry that cannot be read is skipped; the others still load.

#include <QHash>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class PreferencesStore;
class QThreadPool;

namespace seenstate {

// A JSON number truncated; any other value read from its text; 0 when that is not a whole number
// in range.
qint64 wholeFromJson(const QJsonValue& value);

// Absent when the key is missing or its text is not a JSON object.
std::optional<QHash<QString, qint64>> readTimes(const PreferencesStore& store, const QString& key);
std::optional<QHash<QString, qint64>> parseTimes(const QString& text);
QString timesText(const QHash<QString, qint64>& map);
std::optional<QStringList> readList(const PreferencesStore& store, const QString& key);

void writeTimes(PreferencesStore& store, const QString& key, const QHash<QString, qint64>& map);
void writeList(PreferencesStore& store, const QString& key, const QSet<QString>& set);
// The recruiting part of the seen-state: each room's player count and last-seen time, and the
// rooms whose watched players were already announced.
struct Recruiting {
    QHash<QString, qint64> roomPlayers;
    QHash<QString, qint64> roomSeen;
    QSet<QString> watchMatches;
};

// The recruiting seen-state lives in two places: a snapshot in the preferences file (the keys
// "recruitingRoomPlayers", "recruitingRoomFirstSeen", "recruitingWatchMatches" and the snapshot's
// generation), and beside that file a journal of what changed since ("<preferences file>.journal",
// one JSON array per line). The preferences file is rewritten whole at every write, which is too
// dear for every poll that sees a seat change in some room of a big lobby; a journal line costs
// what the change costs.
QString journalPath(const PreferencesStore& store);
// The snapshot with the journal applied. The journal counts only when it names the snapshot's
// generation (a crash between a snapshot and the journal's reset leaves the older journal behind),
// and only up to its first line that cannot be read (a line torn by a crash).
Recruiting readRecruiting(const PreferencesStore& store);
// One line of the journal: ["<tag>","<key>"] or ["<tag>","<key>",<value>], and its newline, as
// the toolkit's JSON writer spells it.
QByteArray journalEntry(char tag, const QString& key, std::optional<qint64> value);
// A new snapshot of the next generation, and an empty journal for it.
void writeRecruiting(PreferencesStore& store, const Recruiting& state);

// The recruiting seen-state of a program that polls all day. What keeps an alert from repeating
// (a room's player count, the watch matches, the rooms that came and went) goes to the journal at
// the poll that changed it; every poll renews the last-seen time of every room, and those go only
// into the snapshot, written when the last one is a minute old. A restart after a crash then finds
// last-seen times at most a minute old, well inside the three minutes after which a room is
// forgotten, and every count as it was.
class RecruitingWriter {
public:
    static constexpr qint64 kRefreshMs = 60'000;
    // A journal that has grown this long is folded into a snapshot at once.
    static constexpr int kMaxJournalLines = 5000;

    // Writes on the caller's thread.
    RecruitingWriter();
    // `background`: the file writes (the snapshot, the journal's lines) run in order on a thread
    // of the writer's own, through a store of their own on the same file: a snapshot of a big
    // lobby is tens of millions of instructions, most of them the store rewriting its file, and
    // the caller is the window's thread. What write() and flush() decide stays on the caller's.
    explicit RecruitingWriter(bool background);
    // Waits for the writes under way.
    ~RecruitingWriter();
    RecruitingWriter(const RecruitingWriter&) = delete;
    RecruitingWriter& operator=(const RecruitingWriter&) = delete;

    // Whether it wrote (or, in the background, began writing) the snapshot. A snapshot is due
    // once a minute, but not written when it would hold what the one before it holds.
    bool write(PreferencesStore& store, const QHash<QString, qint64>& roomPlayers,
               const QHash<QString, qint64>& roomSeen, const QSet<QString>& watchMatches, qint64 now);
    // Writes a snapshot of what was last handed to write(), when it is not on disk as it is, and
    // waits until every write is on disk.
    void flush(PreferencesStore& store);
    // Until the writes handed to the background so far are done (at once without a background).
    void wait();
    // Another write of the same file, in its order among the snapshot's and journal's: every write
    // rewrites the whole file, which a big lobby's snapshot makes megabytes long, so the window's
    // thread hands over its other keys of the file too.
    void writeInOrder(PreferencesStore& store, std::function<void(PreferencesStore&)> task);

private:
    void snapshot(PreferencesStore& store, qint64 now);
    Recruiting last_;                 // what was last handed to write()
    Recruiting snapshotted_;          // what the last snapshot holds
    QHash<QString, qint64> players_;  // the counts as the snapshot and the journal hold them
    QSet<QString> rooms_;
    QSet<QString> watch_;
    qint64 writtenAt_ = 0;
    int journalLines_ = 0;
    bool written_ = false;
    bool pending_ = false;
    std::unique_ptr<QThreadPool> queue_;  // one thread, so the writes keep their order
};

// Drops the entries whose time is before `limit`.
void dropOlderThan(QHash<QString, qint64>& map, qint64 limit);

}  // namespace seenstate
