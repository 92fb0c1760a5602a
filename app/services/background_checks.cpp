/*
 * Makes one background pass over the server's live data and announces what the stored seen-state
 * does not know yet. runBackgroundCheckOnce drives it: it builds a BackgroundReminderFilter from
 * the preferences, the live status and the players' scores, then lets checkLive and, if wanted,
 * checkTournaments compare the replies with the store. Both write the seen-state back before they
 * return their requests, and only then are these handed to the notifier, so a notification that
 * fails to show is not repeated by the next run. What the filter holds back is recorded as seen as
 * well.
 */
#include "services/background_checks.h"

#include <QDateTime>
#include <QTemporaryDir>

#include "base/app_logger.h"
#include "base/safe_number.h"
#include "base/zone.h"
#include "models/live_status.h"
#include "models/player.h"
#include "platform/preferences_store.h"
#include "services/notification_service.h"
#include "services/seen_state_codec.h"

namespace {

const QString kTag = QStringLiteral("Background");

// Gives a number and its text the same form, so an id sent as 12 or as "12" builds the same key.
// Null, arrays and objects give an empty string.
QString rawText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) return v.toVariant().toString();
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// A whole number, or its text parsed as one.
std::optional<qint64> rawWhole(const QJsonValue& v) {
    if (v.isDouble()) {
        // A real outside qint64 (1.7e118) is no whole number of ours, not a conversion out of range.
        const double d = v.toDouble();
        const std::optional<qint64> n = safe::toInt64(d);
        // Comparing with the original value turns fractions away: no integer equals 3.5, whatever
        // the conversion made of it.
        if (n && static_cast<double>(*n) == d) return n;
        return std::nullopt;
    }
    bool ok = false;
    // Surrounding blanks are allowed, so " 42 " gives 42. A boolean arrives here as "true" or
    // "false" and null as empty text; neither parses, so both give no value.
    const qint64 n = rawText(v).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

QStringList rawAliases(const QJsonArray& players) {
    QStringList out;
    for (const QJsonValue& p : players) {
        // An entry that is no object, or has no alias, yields empty text and is left out, so the
        // joined names have no gaps.
        const QString alias = rawText(p.toObject().value(QStringLiteral("alias")));
        if (!alias.isEmpty()) out.append(alias);
    }
    return out;
}

// A key that was never stored does not count as false: a switch is on until someone has stored it
// as off.
bool storedFalse(const PreferencesStore& store, const QString& key) {
    return store.contains(key) && !store.value(key).toBool();
}

// When the read gives no list the set is empty, so nothing counts as known.
QSet<QString> storedSet(const PreferencesStore& store, const QString& key) {
    const auto list = seenstate::readList(store, key);
    return list ? QSet<QString>(list->cbegin(), list->cend()) : QSet<QString>();
}

QHash<QString, qint64> storedTimes(const PreferencesStore& store, const QString& key) {
    return seenstate::readTimes(store, key).value_or(QHash<QString, qint64>());
}

QString rawBody(const QString& head, const QJsonArray& players) {
    const QStringList names = rawAliases(players);
    return names.isEmpty() ? head : head + QStringLiteral("：") + alerts::playerNames(names);
}

// The default notifier. The request is taken by value so that it lives in the coroutine's own
// frame while the notification is awaited. A ShowRecruiting request goes out without its id; the
// other kind passes it on.
QCoro::Task<> showOnDesktop(alerts::NotificationRequest n) {
    if (n.kind == alerts::NotificationRequest::Kind::ShowRecruiting)
        co_await NotificationService::showRecruiting(n.body, n.title, n.playSound);
    else
        co_await NotificationService::show(n.id, n.title, n.body, n.subscribedRecruiting, n.playSound);
}

}  // namespace

// ---------------------------------------------------------------- the filter

BackgroundReminderFilter::BackgroundReminderFilter(SubscriptionAlertPolicy policy, bool localBusy,
                                                   QHash<QString, CommunityScores> scores)
    : policy_(std::move(policy)), localBusy_(localBusy), scores_(std::move(scores)) {}

// No value means an unusable reply: success not true, or data not an array. An empty array is a
// usable reply and gives empty maps.
std::optional<CommunityScores> BackgroundReminderFilter::scoresFrom(const QJsonValue& reply) {
    const QJsonObject o = reply.toObject();
    if (!o.value(QStringLiteral("success")).toBool() || !o.value(QStringLiteral("data")).isArray()) return std::nullopt;
    CommunityScores maps;
    for (const QJsonValue& row : o.value(QStringLiteral("data")).toArray()) {
        if (!row.isObject()) continue;
        const Player p = Player::fromJson(row.toObject());
        // The profile id wins over the row's own id, and below a group score wins over the plain
        // score.
        const qint64 key = p.profileId ? *p.profileId : p.id;
        const double score = p.groupScore ? *p.groupScore : p.score;
        maps.idScores.insert(key, score);
        // Insert replaces: if two rows share a name, with scores 1200 and then 1500, the name ends
        // with 1500 while both ids keep their own score.
        maps.nameScores.insert(p.name, score);
        maps.idNames.insert(key, p.name);
    }
    return maps;
}

QCoro::Task<BackgroundReminderFilter> BackgroundReminderFilter::load(const PreferencesStore& store, ApiClient& client,
                                                                     QJsonObject liveData) {
    BackgroundReminderFilter f;
    f.policy_ = SubscriptionAlertPolicy(store.value(QStringLiteral("watchNames")).toString(),
                                        store.value(QStringLiteral("minAvgScoreAlert"), 0.0).toDouble());
    std::optional<qint64> local;
    bool ok = false;
    // A stored value that does not convert to a number leaves `local` empty, so the busy test runs
    // without a known local player.
    const qint64 id = store.value(QStringLiteral("localProfileId")).toLongLong(&ok);
    if (ok) local = id;
    f.localBusy_ = SubscriptionAlertPolicy::playerIsBusy(LiveStatus::fromJson(liveData), local);
    // Scores serve only the filter, so without one, or while the local player is busy, no player
    // list is requested and scores_ stays empty.
    if (!f.policy_.hasFilter() || f.localBusy_) co_return f;
    const QStringList slugs = seenstate::readList(store, QStringLiteral("subscriptions")).value_or(QStringList());
    for (const QString& slug : slugs) {
        // Creates the community's entry before the request, so a failed fetch or unusable reply
        // still leaves empty maps under the slug. The reference holds across the co_await because
        // nothing is inserted into scores_ before the next turn of the loop.
        CommunityScores& maps = f.scores_[slug];
        // The try sits inside the loop so that one community's failure does not stop the scores of
        // the next from loading.
        try {
            Query q;
            q.insert(QStringLiteral("community"), slug);
            q.insert(QStringLiteral("refresh"), QStringLiteral("true"));
            const QJsonValue body = co_await client.get(QStringLiteral("/api/players"), q, false);
            if (std::optional<CommunityScores> read = scoresFrom(body)) maps = std::move(*read);
        } catch (...) {
            // Its rooms fail a minimum-average test this run.
            maps = CommunityScores{};
            AppLogger::warning(
                kTag, QStringLiteral("%1 的玩家分数获取失败：%2").arg(slug, zone::describe(std::current_exception())));
        }
    }
    co_return f;
}

bool BackgroundReminderFilter::matchesRaw(const QString& slug, const QJsonArray& rawPlayers) const {
    QList<RoomPlayer> seats;
    for (const QJsonValue& v : rawPlayers)
        if (v.isObject()) seats.append(RoomPlayer::fromJson(v.toObject()));
    const auto it = scores_.constFind(slug);
    // A community without loaded scores is still tested, with an empty score map, so the policy
    // can decide by the seats alone.
    if (it == scores_.constEnd()) return policy_.matches(seats, {});
    return policy_.matches(seats, it->nameScores, it->idScores, it->idNames);
}

bool BackgroundReminderFilter::allowsTournament(const QJsonObject& rawMatch) const {
    // Watch names silence tournaments altogether, even for a match in which a watched player takes
    // part.
    if (localBusy_ || policy_.hasWatchNames()) return false;
    // Written as a negation so that a NaN minimum also counts as no minimum.
    if (!(policy_.minAvgScore() > 0)) return true;
    QList<RoomPlayer> seats;
    // Both sides go into one list, so the policy judges the match as a whole. The seats carry only
    // a name, which is why just the name scores are passed below.
    for (const char* side : {"sideA", "sideB"}) {
        for (const QJsonValue& name :
             rawMatch.value(QLatin1String(side)).toObject().value(QStringLiteral("names")).toArray()) {
            RoomPlayer p;
            p.alias = rawText(name);
            seats.append(p);
        }
    }
    // One community whose scores satisfy the policy is enough. If no scores were loaded, the loop
    // does not run and the match is refused.
    for (auto it = scores_.constBegin(); it != scores_.constEnd(); ++it)
        if (policy_.matches(seats, it->nameScores)) return true;
    return false;
}

// ---------------------------------------------------------------- one background run

namespace {

// One run's pass over the subscribed communities of a live status, against the seen-state it
// read from the store: it notes what it sees and collects the notifications of what is new.
struct LiveRun {
    // Held by reference, so the filter must outlive the run; checkLive keeps the run within a
    // single call.
    const BackgroundReminderFilter& filter;
    qint64 now = 0;
    // Maps a game's key to its start time, or to the time of first sight when the start is
    // unknown. That value decides when the entry expires.
    QHash<QString, qint64> seenGames;
    seenstate::Recruiting recruiting;
    // Only read here. Its keys come from the slug and the description, without the room's id.
    QSet<QString> dismissed;
    // Rooms met in this pass only; it starts empty, while recruiting.roomSeen carries over from
    // run to run.
    QSet<QString> seenRooms;
    QList<alerts::NotificationRequest> shown;

    void checkGame(const QString& slug, const QString& communityName, const QJsonObject& g) {
        QString matchId = rawText(g.value(QStringLiteral("matchId")));
        if (matchId.isEmpty()) matchId = rawText(g.value(QStringLiteral("id")));
        const std::optional<qint64> start = rawWhole(g.value(QStringLiteral("startedAt")));
        const qint64 startKey = start.value_or(0);
        // Match 77 of "abc" started at 5000 becomes "abc::77::5000"; an unknown start is written
        // as 0. The same match with another start time is therefore another game.
        const QString key = slug + QLatin1String("::") + matchId + QLatin1String("::") + QString::number(startKey);
        // Comes before the lookup on purpose: an old game that is still listed after its entry
        // expired is recorded again in silence, not announced as new.
        if (startKey > 0 && startKey < now - alerts::kOldGameMs) {
            seenGames.insert(key, startKey);
            return;
        }
        if (seenGames.contains(key)) return;
        // Marked before the filter is asked, so a game held back now, for instance because the
        // local player is busy, is not announced late.
        seenGames.insert(key, startKey > 0 ? startKey : now);
        const QJsonArray players = g.value(QStringLiteral("players")).toArray();
        // With watch names set, a started game is no news; watched players are announced through
        // rooms only.
        if (filter.policy().hasWatchNames() || filter.localBusy() || !filter.matchesRaw(slug, players)) return;
        alerts::NotificationRequest n;
        n.id = alerts::notificationId(startKey ^ static_cast<qint64>(alerts::stableTextHash(slug)));
        n.title = QStringLiteral("🔔 %1 开打了！").arg(communityName);
        const QStringList names = rawAliases(players);
        n.body = names.isEmpty() ? QStringLiteral("对局已开始") : QStringLiteral("玩家：") + alerts::playerNames(names);
        shown.append(n);
    }

    void checkRoom(const QString& slug, const QString& communityName, const QJsonObject& r) {
        const qint64 count = rawWhole(r.value(QStringLiteral("playerCount"))).value_or(0);
        // A missing, unreadable or zero count skips the room before it is noted as seen, so it
        // ages like a room that is gone.
        if (count <= 0) return;
        const QString description = rawText(r.value(QStringLiteral("description")));
        // The description is part of the key, so a room whose description changes is treated as a
        // new room.
        const QString key =
            slug + QLatin1String("::") + rawText(r.value(QStringLiteral("id"))) + QLatin1String("::") + description;
        seenRooms.insert(key);
        recruiting.roomSeen.insert(key, now);
        // A dismissed room has just had its time of sight renewed, but it skips roomNews, so its
        // stored count and watch match stay as they were.
        if (dismissed.contains(alerts::dismissKey(slug, description))) return;
        const QJsonArray players = r.value(QStringLiteral("players")).toArray();
        // Must run before the busy and filter test below: it moves the stored state forward even
        // when nothing is shown, so changes do not pile up and appear later.
        std::optional<alerts::NotificationRequest> n = roomNews(slug, key, communityName, count, players);
        // Busy and the filter are asked only now, when something would be shown.
        if (!n || filter.localBusy() || !filter.matchesRaw(slug, players)) return;
        n->body = rawBody(description, players);
        // The current time is mixed in so that a later change of the same room starts from a
        // different number than this one.
        n->id = alerts::notificationId(static_cast<qint64>(alerts::stableTextHash(key)) ^ now);
        shown.append(*n);
    }

    // Records the room's count and watch match; answers the notification its change is worth.
    std::optional<alerts::NotificationRequest> roomNews(const QString& slug, const QString& key,
                                                        const QString& communityName, qint64 count,
                                                        const QJsonArray& players) {
        QHash<QString, qint64>& roomPlayers = recruiting.roomPlayers;
        const auto prevIt = roomPlayers.constFind(key);
        const bool known = prevIt != roomPlayers.constEnd();
        // Copied out now, because the inserts below may invalidate the iterator.
        const qint64 prev = known ? *prevIt : 0;
        const SubscriptionAlertPolicy& policy = filter.policy();
        const bool watchHit = policy.hasWatchNames() && filter.matchesRaw(slug, players);
        // Only the step from no match to match is news. Once the watched player has left, the key
        // is removed, so a later return is announced again.
        const bool firstWatch = watchHit && !recruiting.watchMatches.contains(key);
        if (watchHit)
            recruiting.watchMatches.insert(key);
        else
            recruiting.watchMatches.remove(key);

        std::optional<alerts::NotificationRequest> n;
        // Tested first, so a watched player outranks the other news: a new room gets this title,
        // and a known room is announced even if its count did not change.
        if (firstWatch) {
            roomPlayers.insert(key, count);
            n.emplace();
            n->title = QStringLiteral("🔔 您订阅的人正在招募队友");
            n->subscribedRecruiting = true;
        } else if (!known) {
            roomPlayers.insert(key, count);
            n.emplace();
            n->title = QStringLiteral("🔔 %1 %2").arg(communityName, alerts::kNewRoomLabel);
            n->kind = alerts::NotificationRequest::Kind::ShowRecruiting;
        } else if (prev < count) {
            roomPlayers.insert(key, count);
            // Growth is stored in either case but announced only when a filter is set. From 3 to 5
            // players the title says 2 joined, 5 in all.
            if (policy.hasFilter()) {
                n.emplace();
                n->title = QStringLiteral("🔔 %1 ➕ %2人加入（%3人）")
                               .arg(communityName, QString::number(safe::sub(count, prev)), QString::number(count));
            }
        } else if (count != prev) {
            // A smaller count is stored silently and becomes the new base: after 5, 3, 4 the last
            // step counts as one player joining.
            roomPlayers.insert(key, count);
        }
        return n;
    }

    // Rooms not seen for a while are forgotten, and with them their counts and watch matches.
    void forgetGoneRooms() {
        // The times are thinned out first, since the counts below survive only for rooms still
        // listed there.
        seenstate::dropOlderThan(recruiting.roomSeen, now - alerts::kRoomForgetMs);
        const QHash<QString, qint64>& roomSeen = recruiting.roomSeen;
        recruiting.roomPlayers.removeIf(
            [&roomSeen](const QHash<QString, qint64>::iterator it) { return !roomSeen.contains(it.key()); });
        // Stricter than for the counts: a room absent from this one pass loses its watch match at
        // once but keeps its count until its time runs out. If it returns with the watched player,
        // that is a first match again.
        recruiting.watchMatches.intersect(seenRooms);
    }
};

}  // namespace

namespace background {

QList<alerts::NotificationRequest> checkLive(PreferencesStore& store, const BackgroundReminderFilter& filter,
                                             const QJsonObject& live, const QStringList& slugs, qint64 now) {
    // The values follow the order of LiveRun's fields, so a field moved there must move here too.
    // The two empty ones are seenRooms and shown.
    LiveRun run{filter,
                now,
                storedTimes(store, QStringLiteral("seenGameKeys")),
                seenstate::readRecruiting(store),
                storedSet(store, QStringLiteral("dismissedRooms")),
                {},
                {}};
    seenstate::dropOlderThan(run.seenGames, now - alerts::kGameSeenLifetimeMs);
    const QSet<QString> subscribed(slugs.cbegin(), slugs.cend());
    for (const QJsonValue& cv : live.value(QStringLiteral("communities")).toArray()) {
        const QJsonObject c = cv.toObject();
        const QString slug = rawText(c.value(QStringLiteral("communitySlug")));
        if (slug.isEmpty() || !subscribed.contains(slug)) continue;
        // The fallback applies only when the field is absent; a field that is present but null
        // gives an empty name.
        const QString communityName = c.contains(QStringLiteral("communityName"))
                                          ? rawText(c.value(QStringLiteral("communityName")))
                                          : QStringLiteral("房间");
        for (const QJsonValue& gv : c.value(QStringLiteral("games")).toArray())
            if (gv.isObject()) run.checkGame(slug, communityName, gv.toObject());
        for (const QJsonValue& rv : c.value(QStringLiteral("rooms")).toArray())
            if (rv.isObject()) run.checkRoom(slug, communityName, rv.toObject());
    }
    run.forgetGoneRooms();
    // Written even when there is nothing to show, since times, counts and silently recorded games
    // may have changed.
    seenstate::writeTimes(store, QStringLiteral("seenGameKeys"), run.seenGames);
    seenstate::writeRecruiting(store, run.recruiting);
    return run.shown;
}

QList<alerts::NotificationRequest> checkTournaments(PreferencesStore& store, const BackgroundReminderFilter& filter,
                                                    const QJsonArray& matches, qint64 now) {
    QHash<QString, qint64> seen = storedTimes(store, QStringLiteral("seenLiveMatchKeys"));
    seenstate::dropOlderThan(seen, now - alerts::kGameSeenLifetimeMs);
    QList<alerts::NotificationRequest> shown;
    for (const QJsonValue& mv : matches) {
        if (!mv.isObject()) continue;
        const QJsonObject m = mv.toObject();
        const QString round =
            m.contains(QStringLiteral("round")) ? rawText(m.value(QStringLiteral("round"))) : QStringLiteral("1");
        // Two teams numbered 3 and 7 give "3号队 vs 7号队". The text also goes into the key, so
        // changing its wording would make every stored match look new.
        const QString title = rawText(m.value(QStringLiteral("sideA")).toObject().value(QStringLiteral("no"))) +
                              QStringLiteral("号队 vs ") +
                              rawText(m.value(QStringLiteral("sideB")).toObject().value(QStringLiteral("no"))) +
                              QStringLiteral("号队");
        const QString kind = rawText(m.value(QStringLiteral("kind")));
        // The kind is part of the key, so a match that moves on to "playing" is a new entry and is
        // announced once more.
        const QString key = rawText(m.value(QStringLiteral("tournamentId"))) + QLatin1String("::") + round +
                            QLatin1String("::") + title + QLatin1String("::") + kind;
        if (seen.contains(key)) continue;
        // Holds the time of first sight, which later runs do not renew, so the lifetime counts
        // from here. It comes before the filter, so a refused match stays quiet afterwards.
        seen.insert(key, now);
        if (!filter.allowsTournament(m)) continue;
        const auto textOr = [&m](const char* field, const QString& fallback) {
            const QString t = rawText(m.value(QLatin1String(field)));
            return t.isEmpty() ? fallback : t;
        };
        alerts::NotificationRequest n;
        n.id = alerts::notificationId(static_cast<qint64>(alerts::stableTextHash(key)));
        n.title = QStringLiteral("⚔️ 赛事开赛 ") + title;
        // All six values go through one arg call, so a tournament name that itself contains "%2"
        // is not filled in by a later value.
        n.body = QStringLiteral("%1 第%2轮 · %3 · %4/%5人 · 房间 %6")
                     .arg(textOr("tournamentName", QStringLiteral("赛事")), round,
                          kind == QLatin1String("playing") ? QStringLiteral("激战中") : QStringLiteral("集结中"),
                          textOr("present", QStringLiteral("?")), textOr("total", QStringLiteral("?")),
                          rawText(m.value(QStringLiteral("venueName"))));
        shown.append(n);
    }
    seenstate::writeTimes(store, QStringLiteral("seenLiveMatchKeys"), seen);
    return shown;
}

}  // namespace background

// Answers true when the run is finished, also when there was nothing to do, and false only when
// the live-status part threw.
QCoro::Task<bool> runBackgroundCheckOnce(BackgroundCheckOptions options) {
    const auto clock = options.clock ? options.clock : [] { return QDateTime::currentMSecsSinceEpoch(); };
    const auto notify = options.notify ? options.notify : showOnDesktop;
    // A fresh read of the file: what the interactive app wrote since is seen.
    PreferencesStore store(options.prefsPath);
    const QStringList slugs = seenstate::readList(store, QStringLiteral("subscriptions")).value_or(QStringList());
    // Leaves before a client is made, so without subscriptions or with notifications off no
    // request is sent, not even for tournaments.
    if (slugs.isEmpty() || storedFalse(store, QStringLiteral("notifyEnabled"))) co_return true;

    // A client of its own: no cookies kept past the run, no community scope.
    QTemporaryDir cookies;
    const QString base = store.contains(QStringLiteral("baseUrl")) ? store.value(QStringLiteral("baseUrl")).toString()
                                                                   : ApiClient::defaultBaseUrl();
    // Declared after `cookies`, so the client is destroyed before the temporary folder it writes
    // to is removed.
    ApiClient client(base, cookies.path() + QStringLiteral("/.cookies/"), options.timeouts);

    // Lives outside the try block because the tournament part reuses it, with the scores already
    // loaded.
    std::optional<BackgroundReminderFilter> filter;
    try {
        const Query noQuery;
        const QJsonValue reply = co_await client.get(QStringLiteral("/api/live-status"), noQuery, false);
        const QJsonValue data = reply.toObject().value(QStringLiteral("data"));
        // Ends the run before the store is touched: a reply without communities would otherwise
        // pass for one with no rooms and wipe the watch matches. The tournament check is skipped
        // as well.
        if (!data.isObject() || !data.toObject().value(QStringLiteral("communities")).isArray()) co_return true;
        const QJsonObject live = data.toObject();
        filter = co_await BackgroundReminderFilter::load(store, client, live);
        const QList<alerts::NotificationRequest> shown = background::checkLive(store, *filter, live, slugs, clock());
        for (const alerts::NotificationRequest& n : shown) co_await notify(n);
    } catch (...) {
        // The runner tries again later.
        AppLogger::warning(kTag, QStringLiteral("后台检查失败：") + zone::describe(std::current_exception()));
        co_return false;
    }

    // Tournaments: failures here do not fail the run.
    if (storedFalse(store, QStringLiteral("tournamentNotify"))) co_return true;
    try {
        const Query noQuery;
        const QJsonValue reply =
            co_await client.get(QStringLiteral("/api/tournament/public/live-matches"), noQuery, false);
        const QJsonValue data = reply.toObject().value(QStringLiteral("data"));
        if (!data.isArray() || data.toArray().isEmpty()) co_return true;
        // The filter holds a value here, because each path on which load did not finish has
        // already returned.
        const QList<alerts::NotificationRequest> shown =
            background::checkTournaments(store, *filter, data.toArray(), clock());
        for (const alerts::NotificationRequest& n : shown) co_await notify(n);
    } catch (...) {
        AppLogger::warning(kTag, QStringLiteral("后台检查赛事失败：") + zone::describe(std::current_exception()));
    }
    co_return true;
}

// The returned callable keeps no state: each call starts a separate run with default options, and
// what earlier runs saw comes from the store.
BackgroundTaskRun callbackDispatcher() {
    return [] { return runBackgroundCheckOnce(); };
}

// ---------------------------------------------------------------- the foreground service

RecruitingTaskHandler::RecruitingTaskHandler(QString prefsPath) : prefsPath_(std::move(prefsPath)) {}

QCoro::Task<> RecruitingTaskHandler::onStart() {
    PreferencesStore store(prefsPath_);
    const QString base = store.contains(QStringLiteral("baseUrl")) ? store.value(QStringLiteral("baseUrl")).toString()
                                                                   : ApiClient::defaultBaseUrl();
    client_ = std::make_unique<ApiClient>(base, cookies_.path() + QStringLiteral("/.cookies/"),
                                          ApiTimeouts{10000, 12000, 30000});
    // The mobile notification facility is not part of the desktop build.
    hasMobileNotifications_ = false;
    store.setValue(QStringLiteral("_fgServiceOk"), started());
    co_return;
}

void RecruitingTaskHandler::onRepeatEvent() {
    // Without the mobile notification facility there is nothing to announce with.
    if (!started()) return;
}

// The caller owns the handler, which has no client until onStart has run.
std::unique_ptr<RecruitingTaskHandler> startCallback() {
    return std::make_unique<RecruitingTaskHandler>();
}
