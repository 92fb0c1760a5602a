/*
 * Decides which rooms, games and tournament matches of a poll deserve an alert, and composes the
 * sound, vibration and notifications for them. SubscriptionAlertPolicy judges a list of players;
 * the check functions compare a poll with what AlertState remembers, update that memory and report
 * what is new. The prime functions fill the same memory without raising alerts, so that what is
 * already there does not count as new. The plan functions only read the state and return an
 * Announcement. The same AlertState has to be passed from poll to poll, since its keys and
 * baselines are what stops repeats.
 */
#include "helpers/subscription_alert_policy.h"

#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

#include "base/safe_number.h"

// ---------------------------------------------------------------- the filter

SubscriptionAlertPolicy::SubscriptionAlertPolicy(const QString& watchNamesText, double minAvgScore)
    : minAvg_(minAvgScore) {
    // Stored in lower case because matches lowers the player text too; both sides are needed for
    // the search to ignore case.
    for (const QString& name : splitWatchNames(watchNamesText)) watched_.append(name.toLower());
}

QStringList SubscriptionAlertPolicy::splitWatchNames(const QString& text) {
    // \s takes U+3000 and the other Unicode spaces only with Unicode properties on.
    static const QRegularExpression separators(QStringLiteral("[,，、\\s]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QStringList out;
    for (const QString& part : text.split(separators)) {
        const QString trimmed = part.trimmed();
        // Separators at the start or end of the text leave empty parts. An empty name would be
        // contained in any text and so match every player; dropping them also means that a text of
        // separators alone switches the name filter off.
        if (!trimmed.isEmpty()) out.append(trimmed);
    }
    return out;
}

// Two tests that must both pass: a watched name among the players, then the average score. An
// empty name list or a minimum of zero or less skips its own test, so a policy with neither
// accepts any list, even an empty one.
bool SubscriptionAlertPolicy::matches(const QList<RoomPlayer>& players, const QHash<QString, double>& nameScores,
                                      const QHash<qint64, double>& scores, const QHash<qint64, QString>& names) const {
    if (!watched_.isEmpty()) {
        bool hit = false;
        for (const RoomPlayer& p : players) {
            QString text = p.alias;
            // The line break keeps a watched name from matching across the join: alias "ab" and
            // known name "cd" must not hit "bc". Watched names hold no white space, so none can
            // contain the break itself.
            text += u'\n';
            if (p.profileId) text += names.value(*p.profileId);
            text = text.toLower();
            for (const QString& w : watched_) {
                if (text.contains(w)) {
                    hit = true;
                    break;
                }
            }
            if (hit) break;
        }
        if (!hit) return false;
    }
    if (!(minAvg_ > 0)) return true;
    // Also keeps the division below from having a zero divisor.
    if (players.isEmpty()) return false;
    double sum = 0;
    for (const RoomPlayer& p : players) {
        std::optional<double> score;
        // The score stored for the profile comes first; the alias is tried only when there is no
        // profile or no score for it.
        if (p.profileId) {
            const auto it = scores.constFind(*p.profileId);
            if (it != scores.constEnd()) score = *it;
        }
        if (!score) {
            const auto it = nameScores.constFind(p.alias);
            if (it != nameScores.constEnd()) score = *it;
        }
        // One player without a usable score rejects the whole list: with a minimum of 6, scores of
        // 7, 8 and unknown fail, although the known ones average 7.5.
        if (!score || !std::isfinite(*score)) return false;
        sum += *score;
    }
    // The minimum itself passes: 5 and 7 average 6 and satisfy a minimum of 6.
    return sum / static_cast<double>(players.size()) >= minAvg_;
}

bool SubscriptionAlertPolicy::playerIsBusy(const LiveStatus& status, std::optional<qint64> profileId) {
    // Tested before the poll error, so without a valid profile the answer is no even while polling
    // fails.
    if (!profileId || *profileId < 1) return false;
    // With a poll error the rooms cannot show that the player is free, so the player counts as
    // busy without looking at them.
    if (status.pollError && !status.pollError->isEmpty()) return true;
    const auto inRoom = [id = *profileId](const Room& room) {
        if (room.hostProfileId == id) return true;
        // An empty optional is unequal to any number, so a seat without a profile does not match.
        for (const RoomPlayer& p : room.players)
            if (p.profileId == id) return true;
        return false;
    };
    for (const CommunityLive& c : status.communities) {
        for (const Room& r : c.rooms)
            if (inRoom(r)) return true;
        // An ActiveGame can be passed as a Room, so games go through the same host and seat test.
        for (const ActiveGame& g : c.games)
            if (inRoom(g)) return true;
    }
    return false;
}

// Counts the members that were not there before, whatever the totals say: {1, 2, 3} followed by
// {2, 3, 9} gives 1. Both sides must come from memberKeys, because the pass relies on sorted lists
// without duplicates. A player first listed by alias and later by profile id counts as new.
qsizetype RoomMembers::newcomersSince(const RoomMembers& before) const {
    // Both lists are ascending: one pass over each.
    const auto count = [](const auto& now, const auto& then) {
        qsizetype fresh = 0;
        auto old = then.cbegin();
        for (const auto& v : now) {
            while (old != then.cend() && *old < v) ++old;
            if (old == then.cend() || v < *old) ++fresh;
        }
        return fresh;
    };
    return count(ids, before.ids) + count(names, before.names);
}

namespace alerts {

const QString kWatchLabel = QStringLiteral("🎯 盯的人正在招募");
const QString kNewRoomLabel = QStringLiteral("🆕 新房间招募");

namespace {
// planRecruitingAlerts recognises the kind of an alert by finding these marks inside its label.
// The two labels above and the text of joinLabel must therefore keep containing them, or the sound
// and the title change.
const QString kWatchMark = QStringLiteral("盯的人正在招募");
const QString kNewRoomMark = QStringLiteral("新房间");
const QString kJoinMark = QStringLiteral("加入");

QString onOff(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

template <typename Map>
void dropOlderThan(Map& map, qint64 limit) {
    // The map's values must be times in the same unit as the limit; an entry exactly at the limit
    // stays. erase returns the next entry, so the loop advances itself only when nothing was
    // erased.
    for (auto it = map.begin(); it != map.end();) {
        if (it.value() < limit)
            it = map.erase(it);
        else
            ++it;
    }
}
}  // namespace

// ---------------------------------------------------------------- keys

QString gameKey(const QString& slug, const ActiveGame& game) {
    const QString match = game.matchId ? *game.matchId : QString::number(game.id);
    // With the start time in the key, an id that comes back with another start counts as a
    // different game.
    return slug + QLatin1String("::") + match + QLatin1String("::") + QString::number(game.startedAt);
}

// The description is part of the identity: a room whose description changes under the same id gets
// a new key and is treated as unknown by checkRecruitingRooms.
QString roomKey(const QString& slug, const Room& room) {
    // Made for every room at every poll: in one piece.
    char digits[24];
    // 24 characters hold any 64-bit number with its sign, so the conversion cannot run out of
    // room. It writes no terminating zero, which is why the end pointer is kept and passed on
    // below.
    const auto number = std::to_chars(std::begin(digits), std::end(digits), room.id).ptr;
    QString key;
    // The 4 stands for the two "::" separators.
    key.reserve(slug.size() + 4 + (number - digits) + room.description.size());
    key += slug;
    key += QLatin1String("::");
    key += QLatin1String(digits, number);
    key += QLatin1String("::");
    key += room.description;
    return key;
}

// Leaves out the room id, so a dismissal also covers a room opened again under a new id with the
// same description.
QString dismissKey(const QString& slug, const QString& description) {
    return slug + QLatin1String("::") + description;
}

// A player is known by profile id when it is 1 or more, otherwise by alias. The result does not
// depend on seat order, so two polls can be compared directly; players without an id who share an
// alias merge into one.
RoomMembers memberKeys(const QList<RoomPlayer>& players) {
    RoomMembers m;
    for (const RoomPlayer& p : players) {
        if (p.profileId && *p.profileId >= 1)
            m.ids.append(*p.profileId);
        else
            m.names.append(p.alias);
    }
    // unique removes only neighbouring duplicates, so the sort has to come first; newcomersSince
    // needs the order as well.
    std::sort(m.ids.begin(), m.ids.end());
    m.ids.erase(std::unique(m.ids.begin(), m.ids.end()), m.ids.end());
    if (m.names.size() > 1) {
        m.names.sort();
        m.names.erase(std::unique(m.names.begin(), m.names.end()), m.names.end());
    }
    return m;
}

// The kind is part of the key, so a match that moves on to another kind counts as new and can be
// announced again.
QString liveMatchKey(const LiveMatch& m) {
    return QString::number(m.tournamentId) + QLatin1String("::") + QString::number(m.round) + QLatin1String("::") +
           m.title() + QLatin1String("::") + m.kind;
}

// Joined 2, count 4 and maximum 8 give "➕ 2人加入（4/8）".
QString joinLabel(qint64 joined, qint64 count, qint64 maxPlayers) {
    return QStringLiteral("➕ %1人加入（%2/%3）").arg(joined).arg(count).arg(maxPlayers);
}

quint32 stableTextHash(const QString& text) {
    // FNV-1a over the UTF-16 units: the same on every platform and in every run.
    quint32 h = 2166136261u;
    for (const QChar c : text) {
        h ^= c.unicode();
        // Unsigned arithmetic wraps modulo 2^32, which the hash depends on; a signed type would
        // overflow here.
        h *= 16777619u;
    }
    return h;
}

// Yields 0 to 99999: -1234567 leaves the remainder -34567 and gives 34567. Values a multiple of
// 100000 apart can share an id.
int notificationId(qint64 value) {
    // The remainder first: its magnitude is below 100000, so negating it cannot overflow the way
    // |INT64_MIN| does.
    const qint64 rest = value % 100000;
    return static_cast<int>(rest < 0 ? -rest : rest);
}

// ---------------------------------------------------------------- recording

AlertEvent makeAlert(const CommunityLive& community, const Room& room, const QString& label, qint64 at) {
    AlertEvent e;
    e.community = community.communityName;
    e.roomName = room.description.isEmpty() ? community.communityName : room.description;
    // Seats without an alias are left out, so the list can be shorter than the room is full.
    for (const RoomPlayer& p : room.players)
        if (!p.alias.isEmpty()) e.players.append(p.alias);
    e.at = at;
    e.label = label;
    return e;
}

// Newest first: planGameStart relies on the first entry being the latest, and the cap drops the
// oldest.
void recordAlert(AlertState& state, AlertEvent alert) {
    state.alerts.prepend(std::move(alert));
    if (state.alerts.size() > kMaxAlerts) state.alerts.resize(kMaxAlerts);
}

bool matchesRoomConditions(const AlertState& state, const SubscriptionAlertPolicy& policy, const QString& slug,
                           const QList<RoomPlayer>& players) {
    const auto it = state.scores.constFind(slug);
    // A community without stored scores is still judged: watched names can match on the alias, but
    // there is no alias score to help meet a minimum average.
    if (it == state.scores.constEnd()) return policy.matches(players, {});
    return policy.matches(players, it->nameScores, it->idScores, it->idNames);
}

// ---------------------------------------------------------------- the checks

GameCheck detectNewGames(AlertState& state, const QList<CommunityLive>& live, const AlertContext& ctx) {
    GameCheck out;
    const qint64 now = ctx.now;
    dropOlderThan(state.seenGameKeys, now - kGameSeenLifetimeMs);
    for (const CommunityLive& c : live) {
        for (const ActiveGame& g : c.games) {
            const QString key = gameKey(c.communitySlug, g);
            if (g.startedAt > 0 && g.startedAt < now - kOldGameMs) {
                // A game that started long ago is remembered without an alert, and without setting
                // changed.
                state.seenGameKeys.insert(key, g.startedAt);
                continue;
            }
            if (state.seenGameKeys.contains(key)) continue;
            // An unknown start is stored as now; stored as 0 it would be dropped at the next poll
            // and the game would look new again.
            state.seenGameKeys.insert(key, g.startedAt > 0 ? g.startedAt : now);
            out.changed = true;
            // The key is already stored, so a game that appears while busy or fails the filter is
            // not announced later. Watched names turn game alerts off altogether, leaving those
            // players to the recruiting check.
            if (!ctx.policy.hasWatchNames() && !ctx.busy &&
                matchesRoomConditions(state, ctx.policy, c.communitySlug, g.players)) {
                // The empty label marks a game start; planGameStart picks its title by it.
                recordAlert(state, makeAlert(c, g, QString(), now));
                ++out.recorded;
            }
        }
    }
    return out;
}

RoomCheck checkRecruitingRooms(AlertState& state, const QList<CommunityLive>& live, const AlertContext& ctx) {
    // Compares each occupied room with the last poll and raises at most one alert for it: first
    // for a watched player, else for a new room, else for players joining. The baselines are
    // updated even while busy, so alerts held back then are not delivered afterwards.
    RoomCheck out;
    const qint64 now = ctx.now;
    const SubscriptionAlertPolicy& policy = ctx.policy;
    // The rooms seen now, kept only where a watch match may have to go: without watched names none
    // is added, and without any none is left to drop.
    const bool keepSeen = policy.hasWatchNames() || !state.recruitingWatchMatches.isEmpty();
    QSet<QString> seen;
    for (const CommunityLive& c : live) {
        const QString& slug = c.communitySlug;
        for (const Room& room : c.rooms) {
            if (room.playerCount <= 0) continue;
            const QString key = roomKey(slug, room);
            if (keepSeen) seen.insert(key);
            // Refreshed at every sighting, so despite its name the map holds the time last seen.
            // The clean-up below depends on this to forget only rooms that have been gone for a
            // while.
            state.recruitingRoomFirstSeen.insert(key, now);
            // Comes after the time is refreshed and before the baselines, so a dismissed room is
            // not forgotten, but its count and members stay as they were. The emptiness test
            // avoids building a key for nothing.
            if (!state.dismissedRooms.isEmpty() && state.dismissedRooms.contains(dismissKey(slug, room.description)))
                continue;

            const auto prevIt = state.recruitingRoomPlayers.constFind(key);
            // Kept apart from the count because prev is 0 for an unknown room as well.
            const bool known = prevIt != state.recruitingRoomPlayers.constEnd();
            const qint64 prev = known ? *prevIt : 0;
            RoomMembers members = memberKeys(room.players);
            qint64 newcomers = 0;
            if (const auto membersIt = state.roomMembers.find(key); membersIt != state.roomMembers.end()) {
                // Must be computed before the stored list is replaced on the next line. On a first
                // sighting there is nothing to compare, and newcomers stays 0.
                newcomers = members.newcomersSince(*membersIt);
                if (!(members == *membersIt)) *membersIt = std::move(members);
            } else {
                state.roomMembers.insert(key, std::move(members));
            }

            // Evaluated lazily: without a filter it always passes and costs nothing.
            std::optional<bool> passes;
            const auto pass = [&] {
                if (!passes) passes = matchesRoomConditions(state, policy, slug, room.players);
                return *passes;
            };
            const bool watchHit = policy.hasWatchNames() && pass();
            // Has to be read before the key is inserted below, or it would never be true. Removing
            // the key when the match ends lets a later one alert again.
            const bool firstWatch = watchHit && !state.recruitingWatchMatches.contains(key);
            if (watchHit)
                state.recruitingWatchMatches.insert(key);
            else
                state.recruitingWatchMatches.remove(key);

            const qint64 count = room.playerCount;
            if (firstWatch) {
                // Taken even when the room is known or has grown, so a watched player joining
                // gives the watch alert and not the join one. While busy the room is marked all
                // the same, and the alert is not made up for later.
                state.recruitingRoomPlayers.insert(key, count);
                if (!ctx.busy) out.batch.append(makeAlert(c, room, kWatchLabel, now));
            } else if (!known) {
                // Stored before the filter is asked, so a rejected room is not new at the next
                // poll; it can still alert through the join branch once it passes.
                state.recruitingRoomPlayers.insert(key, count);
                if (ctx.busy || !pass()) {
                    if (policy.hasFilter())
                        out.infoLines.append(QStringLiteral("新房间未命中指定玩家，跳过提醒：") + room.description);
                } else {
                    out.batch.append(makeAlert(c, room, kNewRoomLabel, now));
                }
            } else if (prev < count || newcomers > 0) {
                // Newcomers bring a room here even without growth: {1, 2} followed by {1, 9} keeps
                // the count at 2 but reports 1 joined.
                state.recruitingRoomPlayers.insert(key, count);
                // Joins are announced only with a filter set; without one a room alerts just once,
                // when it is new.
                if (policy.hasFilter() && !ctx.busy && pass()) {
                    // The count can grow while the listed members stay the same; then the
                    // difference is used, so 2 to 4 reports 2 joined.
                    const qint64 joined = newcomers > 0 ? newcomers : safe::sub(count, prev);
                    out.batch.append(makeAlert(c, room, joinLabel(joined, count, room.maxPlayers), now));
                }
            } else if (count != prev) {
                // Only a fall in the count gets here. The lower baseline matters: after 4 to 3, a
                // return to 4 counts as growth again.
                state.recruitingRoomPlayers.insert(key, count);
            }
        }
    }

    // Must run before the two loops below, which drop the counts and members of any room no longer
    // in this map.
    dropOlderThan(state.recruitingRoomFirstSeen, now - kRoomForgetMs);
    for (auto it = state.recruitingRoomPlayers.begin(); it != state.recruitingRoomPlayers.end();) {
        if (state.recruitingRoomFirstSeen.contains(it.key()))
            ++it;
        else
            it = state.recruitingRoomPlayers.erase(it);
    }
    for (auto it = state.roomMembers.begin(); it != state.roomMembers.end();) {
        if (state.recruitingRoomFirstSeen.contains(it.key()))
            ++it;
        else
            it = state.roomMembers.erase(it);
    }
    // Watch marks go as soon as a room is missing from one poll, while counts and members last
    // until the room is forgotten. A room that returns with the watched player alerts again.
    if (keepSeen) state.recruitingWatchMatches.intersect(seen);

    // The last created ends up first, as if each had been recorded in turn.
    for (const AlertEvent& e : out.batch) state.alerts.prepend(e);
    if (state.alerts.size() > kMaxAlerts) state.alerts.resize(kMaxAlerts);
    return out;
}

MatchCheck checkLiveMatches(AlertState& state, const QList<LiveMatch>& matches, const QList<CommunityLive>& live,
                            const AlertContext& ctx, std::optional<bool> tournamentNotify) {
    MatchCheck out;
    const qint64 now = ctx.now;
    dropOlderThan(state.seenLiveMatchKeys, now - kGameSeenLifetimeMs);
    // An unset preference counts as on. When it is off, nothing is marked as seen, so matches
    // still listed when it is turned on count as new.
    if (tournamentNotify && !*tournamentNotify) return out;
    const SubscriptionAlertPolicy& policy = ctx.policy;
    for (const LiveMatch& m : matches) {
        const QString key = liveMatchKey(m);
        if (state.seenLiveMatchKeys.contains(key)) continue;
        state.seenLiveMatchKeys.insert(key, now);
        // The key is already stored, so a match held back here is not announced at a later poll
        // under the same kind.
        if (ctx.busy || policy.hasWatchNames()) continue;
        if (policy.minAvgScore() > 0) {
            // The score is judged only for a match being played. One of another kind is passed
            // over, but gets a fresh key and a new chance when it turns to "playing".
            if (m.kind != QLatin1String("playing")) continue;
            QList<RoomPlayer> seats;
            for (const QStringList* side : {&m.sideANames, &m.sideBNames}) {
                for (const QString& name : *side) {
                    // Only the alias is known for these seats, so their scores can come from the
                    // name table alone.
                    RoomPlayer p;
                    p.alias = name;
                    seats.append(p);
                }
            }
            bool any = false;
            // One community whose scores reach the minimum is enough; tables of different
            // communities are not mixed. With no community in the list, no match passes.
            for (const CommunityLive& c : live) {
                const auto it = state.scores.constFind(c.communitySlug);
                const bool pass = it == state.scores.constEnd() ? policy.matches(seats, {})
                                                                : policy.matches(seats, it->nameScores, it->idScores);
                if (pass) {
                    any = true;
                    break;
                }
            }
            if (!any) continue;
        }
        out.announce.append(m);
    }
    out.save = !matches.isEmpty();
    return out;
}

bool primeLiveMatches(AlertState& state, const QList<LiveMatch>& matches, qint64 now) {
    // Uses the same key as checkLiveMatches, which then skips these matches until they expire or
    // change kind.
    for (const LiveMatch& m : matches) state.seenLiveMatchKeys.insert(liveMatchKey(m), now);
    return !matches.isEmpty();
}

// Sets the same baselines as the two checks, so the next poll reports only changes. Keys, the
// skipping of empty rooms and the stored times must stay in step with them.
void primeCommunity(AlertState& state, const CommunityLive& c, const AlertContext& ctx) {
    const qint64 now = ctx.now;
    for (const ActiveGame& g : c.games)
        state.seenGameKeys.insert(gameKey(c.communitySlug, g), g.startedAt > 0 ? g.startedAt : now);
    for (const Room& room : c.rooms) {
        if (room.playerCount <= 0) continue;
        const QString key = roomKey(c.communitySlug, room);
        state.recruitingRoomPlayers.insert(key, room.playerCount);
        state.roomMembers.insert(key, memberKeys(room.players));
        state.recruitingRoomFirstSeen.insert(key, now);
        // While busy the watch mark is left out, so checkRecruitingRooms can still raise the watch
        // alert at a later poll.
        if (ctx.policy.hasWatchNames() && !ctx.busy &&
            matchesRoomConditions(state, ctx.policy, c.communitySlug, room.players))
            state.recruitingWatchMatches.insert(key);
    }
}

// ---------------------------------------------------------------- announcing

QString playerNames(const QStringList& players) {
    QString names = players.mid(0, 8).join(QStringLiteral("、"));
    // The number is the total, not the remainder: ten players give eight names and " 等10人".
    if (players.size() > 8) names += QStringLiteral(" 等%1人").arg(players.size());
    return names;
}

Announcement planGameStart(const AlertState& state, const AlertContext& ctx, const DispatchSettings& settings) {
    // Describes only the newest recorded alert, so the alert must be recorded first, and several
    // games found in one poll give one announcement.
    Announcement a;
    if (ctx.busy || state.alerts.isEmpty()) return a;
    const AlertEvent& e = state.alerts.first();
    const bool voice = !e.label.isEmpty();
    a.logLine = QStringLiteral("触发开局提醒：%1 · %2（声音=%3 通知=%4 音效=%5）")
                    .arg(e.community, e.roomName, onOff(settings.sound), onOff(settings.notify),
                         voice ? QStringLiteral("盯人语音") : QStringLiteral("滴声"));
    // The mute period silences only this sound; vibration and the notification are set regardless
    // of it.
    if (settings.sound && ctx.now >= state.soundMutedUntil) a.sound = AlertSound::Alert;
    a.vibrate = settings.vibrate;
    if (settings.notify) {
        NotificationRequest n;
        n.id = notificationId(e.at);
        n.title = voice ? QStringLiteral("🔔 ") + e.label : QStringLiteral("🔔 %1 开打了！").arg(e.community);
        n.body = e.players.isEmpty() ? QStringLiteral("对局已开始") : QStringLiteral("玩家：") + playerNames(e.players);
        n.playSound = settings.sound;
        a.notifications.append(n);
    }
    return a;
}

Announcement planRecruitingAlerts(const QList<AlertEvent>& batch, const AlertState& state, const AlertContext& ctx,
                                  const DispatchSettings& settings) {
    // The whole batch shares one sound, chosen by its most important label: watched player, then
    // new room, then join. Notifications are made per alert, in batch order up to the cap.
    Announcement a;
    if (ctx.busy || batch.isEmpty()) return a;
    a.logLine = QStringLiteral("触发招募提醒 ×%1（%2 · 声音=%3 通知=%4）")
                    .arg(batch.size())
                    .arg(batch.first().label, onOff(settings.sound), onOff(settings.notify));
    const auto anyLabel = [&batch](const QString& mark) {
        return std::any_of(batch.cbegin(), batch.cend(),
                           [&mark](const AlertEvent& e) { return e.label.contains(mark); });
    };
    if (settings.sound && ctx.now >= state.soundMutedUntil) {
        if (anyLabel(kWatchMark)) {
            // The state is read-only here, so the end of the mute period is handed back; it takes
            // effect only once the caller stores it in soundMutedUntil.
            a.muteSoundsUntil = ctx.now + kVoiceMuteMs;
            a.sound = AlertSound::SubscribedRecruiting;
        } else if (anyLabel(kNewRoomMark)) {
            a.sound = AlertSound::Recruiting;
        } else if (anyLabel(kJoinMark)) {
            a.sound = AlertSound::Alert;
        }
    }
    a.vibrate = settings.vibrate;
    if (settings.notify) {
        for (const AlertEvent& e : batch.mid(0, kMaxNotificationsPerBatch)) {
            NotificationRequest n;
            // Alerts of one poll share the same time, so the hash of the room name is mixed in;
            // with the time alone they would all get one id.
            n.id = notificationId(e.at ^ static_cast<qint64>(stableTextHash(e.roomName)));
            n.body = e.players.isEmpty() ? e.roomName : e.roomName + QStringLiteral("：") + playerNames(e.players);
            n.playSound = settings.sound;
            if (e.label.contains(kWatchMark)) {
                n.title = QStringLiteral("🔔 您订阅的人正在招募队友");
                n.subscribedRecruiting = true;
            } else {
                n.title = QStringLiteral("🔔 %1 %2").arg(e.community, e.label);
                if (e.label.contains(kNewRoomMark)) n.kind = NotificationRequest::Kind::ShowRecruiting;
            }
            a.notifications.append(n);
        }
    }
    return a;
}

Announcement planLiveMatch(const LiveMatch& m, const AlertState& state, const AlertContext& ctx,
                           const DispatchSettings& settings) {
    // Does not look at ctx.busy itself: checkLiveMatches has already held back matches while busy.
    Announcement a;
    a.vibrate = settings.vibrate;
    if (settings.sound && ctx.now >= state.soundMutedUntil) a.sound = AlertSound::Alert;
    if (settings.notify) {
        NotificationRequest n;
        // Built from the match key and not from the time, so the same match in the same kind gets
        // the same id in every run.
        n.id = notificationId(static_cast<qint64>(stableTextHash(liveMatchKey(m))));
        n.title = QStringLiteral("⚔️ 赛事开赛 ") + m.title();
        // One substitution pass: a server text holding "%2" stays as it is.
        n.body = QStringLiteral("%1 第%2轮 · %3 · %4/%5人 · 房间 %6")
                     .arg(m.tournamentName, QString::number(m.round),
                          m.kind == QLatin1String("playing") ? QStringLiteral("激战中") : QStringLiteral("集结中"),
                          QString::number(m.present), QString::number(m.total), m.venueName);
        n.playSound = settings.sound;
        a.notifications.append(n);
    }
    return a;
}

}  // namespace alerts
