#pragma once

// What the monitoring dashboard works out from the live board before it draws anything: the row
// keys, the entries of its two tables, the automatic selection, room averages, the filter badge
// and the details a row key names. Plain functions of their inputs, so each rule is checked
// without widgets.

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "models/live_status.h"
#include "state/live_board.h"

namespace dash {

// "<slug>||R||<room id>" for a recruiting room, "<slug>||G||<game id>" for a running game.
QString roomKey(const QString& slug, qint64 roomId);
QString gameKey(const QString& slug, qint64 gameId);

// One entry of a table: a room or a game with the community it belongs to.
struct TableEntry {
    QString key;
    QString communityName;
    QString communitySlug;
    Room room;  // the game's room part for a game
    bool isGame = false;
    qint64 startedAt = 0;
};

// Rooms with players, in the server's order; communities other than `filterSlug` skipped when
// one is given.
QList<TableEntry> roomEntries(const std::optional<LiveStatus>& status, const std::optional<QString>& filterSlug);
// Every game, newest start first; games that started at the same time keep the server's order.
QList<TableEntry> gameEntries(const std::optional<LiveStatus>& status, const std::optional<QString>& filterSlug);

// The key of the first room with players (within the filter), the row shown when the user has
// chosen none.
std::optional<QString> autoRowKey(const std::optional<LiveStatus>& status, const std::optional<QString>& filterSlug);

// A player's score: by profile id (1 and up) when known there, else by name.
std::optional<double> playerScore(const RoomPlayer& player, const QHash<qint64, ScorePair>& idScores,
                                  const QHash<QString, ScorePair>& nameScores);
// The average of the scores found; absent when no player has one.
std::optional<double> averageScore(const QList<RoomPlayer>& players, const QHash<qint64, ScorePair>& idScores,
                                   const QHash<QString, ScorePair>& nameScores);

// "盯<n>人" and "均≥<x.x>" joined by "·"; empty when neither filter is set.
QString filterSummary(const QString& watchNames, double minAvgScore);

// The watched names as the details match them: split, trimmed, lower-cased, empties dropped.
QStringList watchedNames(const QString& watchNames);
bool isWatched(const QString& alias, const QStringList& watched);
// The alias, else "玩家<profile id>", else "玩家<position from 1>".
QString memberName(const RoomPlayer& player, int position);

// The room or game a row key names, found in every community of the status whatever the
// dashboard's filter. A room without players names nothing.
struct DetailData {
    QString communityName;
    QString communitySlug;
    QString name;
    QString map;
    qint64 count = 0;
    qint64 maxPlayers = 0;
    QList<RoomPlayer> players;
    bool isGame = false;
    qint64 startedAt = 0;  // epoch milliseconds; 0 for a room
    friend bool operator==(const DetailData&, const DetailData&) = default;
};
std::optional<DetailData> resolveRowKey(const std::optional<QString>& key, const std::optional<LiveStatus>& status);

}  // namespace dash
