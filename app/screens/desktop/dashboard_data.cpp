/*
 * Turns an optional live status into table entries, row keys, score averages and short texts,
 * without keeping any state of its own. A status that is absent gives an empty list or an absent
 * value. roomKey and gameKey write the keys and resolveRowKey takes them apart again, so the
 * format has to change in all three together. The community filter applies to the entries and the
 * automatic choice, while resolveRowKey looks through the whole status.
 */
#include "screens/desktop/dashboard_data.h"

#include <algorithm>

#include "helpers/subscription_alert_policy.h"

namespace dash {

namespace {

const QString kKeySeparator = QStringLiteral("||");

bool dashSkips(const CommunityLive& c, const std::optional<QString>& filterSlug) {
    return filterSlug && c.communitySlug != *filterSlug;
}

}  // namespace

QString roomKey(const QString& slug, qint64 roomId) {
    return slug + kKeySeparator + u'R' + kKeySeparator + QString::number(roomId);
}

QString gameKey(const QString& slug, qint64 gameId) {
    return slug + kKeySeparator + u'G' + kKeySeparator + QString::number(gameId);
}

QList<TableEntry> roomEntries(const std::optional<LiveStatus>& status, const std::optional<QString>& filterSlug) {
    QList<TableEntry> out;
    if (!status) return out;
    for (const CommunityLive& c : status->communities) {
        if (dashSkips(c, filterSlug)) continue;
        for (const Room& r : c.rooms) {
            // autoRowKey and resolveRowKey make the same test. If they differed, the automatic
            // choice could name a room that has no row or no details.
            if (r.playerCount <= 0) continue;
            out.append(TableEntry{roomKey(c.communitySlug, r.id), c.communityName, c.communitySlug, r, false, 0});
        }
    }
    return out;
}

QList<TableEntry> gameEntries(const std::optional<LiveStatus>& status, const std::optional<QString>& filterSlug) {
    QList<TableEntry> out;
    if (!status) return out;
    for (const CommunityLive& c : status->communities) {
        if (dashSkips(c, filterSlug)) continue;
        // Games are not tested for players, so one with a count of 0 still gets a row.
        for (const ActiveGame& g : c.games)
            out.append(TableEntry{gameKey(c.communitySlug, g.id), c.communityName, c.communitySlug,
                                  static_cast<const Room&>(g), true, g.startedAt});
    }
    // Starts of 100, 300 and 300 come out as 300, 300, 100, the two equal ones in the order they
    // were appended. The comparison has to stay strict, since sorting with >= would break the
    // ordering the algorithm requires.
    std::stable_sort(out.begin(), out.end(),
                     [](const TableEntry& a, const TableEntry& b) { return a.startedAt > b.startedAt; });
    return out;
}

std::optional<QString> autoRowKey(const std::optional<LiveStatus>& status, const std::optional<QString>& filterSlug) {
    if (!status) return std::nullopt;
    for (const CommunityLive& c : status->communities) {
        if (dashSkips(c, filterSlug)) continue;
        for (const Room& r : c.rooms)
            if (r.playerCount > 0) return roomKey(c.communitySlug, r.id);
    }
    return std::nullopt;
}

std::optional<double> playerScore(const RoomPlayer& player, const QHash<qint64, ScorePair>& idScores,
                                  const QHash<QString, ScorePair>& nameScores) {
    // An id below 1 is not looked up at all, and an id without a score falls through to the alias.
    if (player.profileId && *player.profileId >= 1) {
        const auto it = idScores.constFind(*player.profileId);
        if (it != idScores.constEnd()) return it->score;
    }
    const auto it = nameScores.constFind(player.alias);
    if (it != nameScores.constEnd()) return it->score;
    return std::nullopt;
}

std::optional<double> averageScore(const QList<RoomPlayer>& players, const QHash<qint64, ScorePair>& idScores,
                                   const QHash<QString, ScorePair>& nameScores) {
    double sum = 0;
    int found = 0;
    for (const RoomPlayer& p : players) {
        if (const std::optional<double> s = playerScore(p, idScores, nameScores)) {
            sum += *s;
            ++found;
        }
    }
    // Besides avoiding a division by zero, this keeps "no scores" apart from an average of 0.
    // Players without a score do not pull the result down: 1200, 1400 and one unknown give 1300.
    if (found == 0) return std::nullopt;
    return sum / found;
}

QString filterSummary(const QString& watchNames, double minAvgScore) {
    QStringList parts;
    const qsizetype n = SubscriptionAlertPolicy::splitWatchNames(watchNames).size();
    if (n > 0) parts << QStringLiteral("盯%1人").arg(n);
    // Two watched names and a minimum of 1500 read "盯2人·均≥1500.0"; a minimum of 0 or less adds no
    // part.
    if (minAvgScore > 0) parts << QStringLiteral("均≥") + QString::number(minAvgScore, 'f', 1);
    return parts.join(u'·');
}

QStringList watchedNames(const QString& watchNames) {
    QStringList out;
    for (const QString& n : SubscriptionAlertPolicy::splitWatchNames(watchNames)) out << n.toLower();
    return out;
}

// Matches on a part of the alias, so "tom" finds "Tom_2". The watched names must already be
// lower-case, as watchedNames returns them, and none may be empty, because an empty string is
// contained in every alias.
bool isWatched(const QString& alias, const QStringList& watched) {
    const QString lower = alias.toLower();
    return std::any_of(watched.begin(), watched.end(), [&lower](const QString& w) { return lower.contains(w); });
}

QString memberName(const RoomPlayer& player, int position) {
    if (!player.alias.isEmpty()) return player.alias;
    if (player.profileId) return QStringLiteral("玩家") + QString::number(*player.profileId);
    return QStringLiteral("玩家") + QString::number(position);
}

std::optional<DetailData> resolveRowKey(const std::optional<QString>& key, const std::optional<LiveStatus>& status) {
    if (!key || !status) return std::nullopt;
    // "abc||R||42" splits into "abc", "R" and "42". A slug that itself held the separator would
    // give more than three parts and be rejected below.
    const QStringList parts = key->split(kKeySeparator);
    if (parts.size() != 3) return std::nullopt;
    bool ok = false;
    const qint64 id = parts.at(2).toLongLong(&ok);
    if (!ok) return std::nullopt;
    const QString& slug = parts.at(0);
    const QString& type = parts.at(1);
    for (const CommunityLive& c : status->communities) {
        // The loop does not stop at the first community with this slug: if the id is not in it, a
        // later one with the same slug is searched too.
        if (c.communitySlug != slug) continue;
        if (type == QLatin1String("R")) {
            for (const Room& r : c.rooms)
                if (r.id == id && r.playerCount > 0)
                    return DetailData{c.communityName, c.communitySlug, r.description, r.mapName, r.playerCount,
                                      r.maxPlayers,    r.players,       false,         0};
        } else if (type == QLatin1String("G")) {
            for (const ActiveGame& g : c.games)
                if (g.id == id)
                    return DetailData{c.communityName, c.communitySlug, g.description, g.mapName,  g.playerCount,
                                      g.maxPlayers,    g.players,       true,          g.startedAt};
        }
    }
    return std::nullopt;
}

}  // namespace dash
