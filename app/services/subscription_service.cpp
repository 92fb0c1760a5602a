/*
 * Polls the lobby status of the subscribed communities and turns what is new into sounds,
 * vibration and notifications, keeping a record of what was already announced so that it survives
 * a restart. A timer, a new subscription or a refresh leads to one guarded poll, which fetches the
 * status, primes new communities, runs the alert rules and hands their plans to detached tasks.
 * The rules for rooms and games work on a copy of the alert state off this thread, so edits made
 * meanwhile are remembered and repeated on the result. Saved state has to be loaded before polling
 * starts, or known games and rooms count as new. Coroutines check a guarded pointer after waiting,
 * because the service can be destroyed while they are suspended.
 */
#include "services/subscription_service.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "api/apis.h"
#include "base/app_logger.h"
#include "base/off_thread.h"
#include "base/zone.h"
#include "platform/preferences_store.h"
#include "services/audio_service.h"
#include "services/live_push.h"
#include "services/notification_service.h"
#include "services/seen_state_codec.h"

namespace {

const QString kSubsTag = QStringLiteral("Subs");

// Names under which the state is stored; renaming one leaves the saved value behind and starts
// that part empty. The recruiting keys are absent here because the seen-state codec reads and
// writes them itself.
const QString kKeySubscriptions = QStringLiteral("subscriptions");
const QString kKeySeenGames = QStringLiteral("seenGameKeys");
const QString kKeyDismissed = QStringLiteral("dismissedRooms");
const QString kKeySeenMatches = QStringLiteral("seenLiveMatchKeys");

}  // namespace

// The push connection and the store come from the options when given, otherwise from the shared
// instances. All these collaborators are held without ownership here, so they must outlive the
// service. Construction neither reads the saved state nor starts the timer.
SubscriptionService::SubscriptionService(Apis& apis, AudioService& audio, Getters getters, QObject* parent,
                                         SubscriptionOptions options)
    : QObject(parent),
      apis_(apis),
      audio_(audio),
      getters_(std::move(getters)),
      push_(options.push ? *options.push : LivePush::instance()),
      store_(options.store ? *options.store : PreferencesStore::instance()),
      clock_(std::move(options.clock)),
      msPerSecond_(options.msPerSecond) {
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &SubscriptionService::requestPoll);
    zone::launch(NotificationService::init());
}

SubscriptionService::~SubscriptionService() {
    // Has to run while store_ is still usable: flush() hands it the last recruiting state and
    // returns only when the queued writes are done.
    recruitingWriter_.flush(store_);
}

qint64 SubscriptionService::now() const {
    return clock_ ? clock_() : QDateTime::currentMSecsSinceEpoch();
}

// ---------------------------------------------------------------- persisted state

QCoro::Task<> SubscriptionService::loaded() {
    if (!loaded_) load();
    co_return;
}

// Merges the saved slugs into subscribed_, skipping empty and duplicate ones and keeping their
// order, so a community subscribed before loading stays. The seen-state fields are replaced
// instead, those read as optionals only when their key could be read.
void SubscriptionService::load() {
    loaded_ = true;
    const qint64 t = now();
    using namespace seenstate;
    if (const auto list = readList(store_, kKeySubscriptions)) {
        for (const QString& slug : *list)
            if (!slug.isEmpty() && !subscribed_.contains(slug)) subscribed_.append(slug);
    }
    auto seenGames = readTimes(store_, kKeySeenGames);
    // The limit is the load time minus the lifetime, and an entry exactly at the limit stays.
    // Pruning here keeps the stored map from carrying expired games into the first poll.
    if (seenGames) dropOlderThan(*seenGames, t - alerts::kGameSeenLifetimeMs);
    const auto dismissed = readList(store_, kKeyDismissed);
    Recruiting recruiting = readRecruiting(store_);
    dropOlderThan(recruiting.roomSeen, t - alerts::kRoomForgetMs);
    const auto seenMatches = readTimes(store_, kKeySeenMatches);
    // Goes through editState() so that loading during a running check is repeated on that check's
    // result instead of being overwritten by it.
    editState([seenGames, dismissed, recruiting, seenMatches](AlertState& s) {
        if (seenGames) s.seenGameKeys = *seenGames;
        if (dismissed) s.dismissedRooms = QSet<QString>(dismissed->cbegin(), dismissed->cend());
        s.recruitingWatchMatches = recruiting.watchMatches;
        s.recruitingRoomPlayers = recruiting.roomPlayers;
        s.recruitingRoomFirstSeen = recruiting.roomSeen;
        if (seenMatches) s.seenLiveMatchKeys = *seenMatches;
    });
    emit changed();
}

// Every key of the service goes through the writer's queue: the file also holds the recruiting
// snapshot, and each write rewrites all of it.
void SubscriptionService::saveSubscriptions() {
    // The list is captured by value because the task may run later and on another thread: it
    // writes the subscriptions as they were at this call. It must use the store it is handed, not
    // store_. The other save methods follow the same pattern.
    recruitingWriter_.writeInOrder(
        store_, [list = subscribed_](PreferencesStore& own) { own.setValue(kKeySubscriptions, list); });
}

void SubscriptionService::saveDismissed() {
    recruitingWriter_.writeInOrder(store_, [rooms = state_.dismissedRooms](PreferencesStore& own) {
        seenstate::writeList(own, kKeyDismissed, rooms);
    });
}

void SubscriptionService::persistSeen() {
    recruitingWriter_.writeInOrder(store_, [times = state_.seenGameKeys](PreferencesStore& own) {
        seenstate::writeTimes(own, kKeySeenGames, times);
    });
}

// Hands over the whole recruiting state every time; the writer compares it with what it last held
// and decides between the journal, a snapshot and nothing.
void SubscriptionService::persistRecruiting() {
    recruitingWriter_.write(store_, state_.recruitingRoomPlayers, state_.recruitingRoomFirstSeen,
                            state_.recruitingWatchMatches, now());
}

void SubscriptionService::persistLiveMatches() {
    recruitingWriter_.writeInOrder(store_, [times = state_.seenLiveMatchKeys](PreferencesStore& own) {
        seenstate::writeTimes(own, kKeySeenMatches, times);
    });
}

// ---------------------------------------------------------------- subscriptions

QCoro::Task<> SubscriptionService::subscribe(QString slug) {
    if (disposed_ || slug.isEmpty() || subscribed_.contains(slug)) co_return;
    QPointer<SubscriptionService> self(this);
    // Tournament matches are watched as soon as any community is: only the first subscription
    // makes them news.
    if (subscribed_.isEmpty()) primeMatchesPending_ = true;
    subscribed_.append(slug);
    // Marks the community for priming: the next status that is processed records its present rooms
    // and games as known instead of announcing them.
    pendingPrime_.insert(slug);
    saveSubscriptions();
    co_await NotificationService::requestPermissions();
    if (!self) co_return;
    // When a poll is already under way this returns at once, having queued another one, so the new
    // community is still picked up without waiting for the timer.
    co_await pollOnce();
    if (!self || disposed_) co_return;
    emit changed();
    ensureRunning();
}

QCoro::Task<> SubscriptionService::unsubscribe(QString slug) {
    if (!subscribed_.removeOne(slug)) co_return;
    pendingPrime_.remove(slug);
    saveSubscriptions();
    // The separator belongs to the prefix: unsubscribing "abc" removes keys starting with "abc::"
    // and leaves those of "abcd::" alone. Without it, one slug that begins another would clear
    // both.
    editState([prefix = slug + QLatin1String("::")](AlertState& s) {
        for (auto it = s.seenGameKeys.begin(); it != s.seenGameKeys.end();) {
            if (it.key().startsWith(prefix))
                it = s.seenGameKeys.erase(it);
            else
                ++it;
        }
    });
    persistSeen();
    emit changed();
    if (subscribed_.isEmpty()) stop();
}

QCoro::Task<> SubscriptionService::toggle(QString slug) {
    if (subscribed_.contains(slug))
        co_await unsubscribe(std::move(slug));
    else
        co_await subscribe(std::move(slug));
}

bool SubscriptionService::isRoomDismissed(const QString& slug, const QString& description) const {
    return state_.dismissedRooms.contains(alerts::dismissKey(slug, description));
}

void SubscriptionService::dismissRoom(const QString& slug, const QString& description) {
    const QString key = alerts::dismissKey(slug, description);
    // An already dismissed room causes no file write and no signal.
    if (state_.dismissedRooms.contains(key)) return;
    editState([key](AlertState& s) { s.dismissedRooms.insert(key); });
    saveDismissed();
    emit changed();
}

void SubscriptionService::undismissRoom(const QString& slug, const QString& description) {
    const QString key = alerts::dismissKey(slug, description);
    if (!state_.dismissedRooms.contains(key)) return;
    editState([key](AlertState& s) { s.dismissedRooms.remove(key); });
    saveDismissed();
    emit changed();
}

// Before the first status arrives the last known flag stands in. After a failed fetch the answer
// still comes from the last status received, read against the current profile id.
bool SubscriptionService::localPlayerBusy() const {
    if (!lastStatus_) return lastBusy_;
    return SubscriptionAlertPolicy::playerIsBusy(*lastStatus_,
                                                 getters_.localProfileId ? getters_.localProfileId() : std::nullopt);
}

// ---------------------------------------------------------------- scheduling

int SubscriptionService::periodSeconds(int pollIntervalSec, bool pushConnected) {
    // The chosen interval is held between 3 and 60 seconds, and push stretches it fivefold up to
    // 120. A setting of 6 gives 6 without push and 30 with it; 30 gives 150, cut to 120; 1 is
    // raised to 3 first and gives 15 with push. As p is at most 60, the lower bound of the second
    // clamp never exceeds its upper one.
    const int p = std::clamp(pollIntervalSec, 3, 60);
    return pushConnected ? std::clamp(5 * p, p, 120) : p;
}

int SubscriptionService::timerPeriodMs() const {
    return timer_->isActive() ? timer_->interval() : 0;
}

// Reads the interval setting and the push state afresh and starts a full period from now, so
// calling it often postpones the next tick. A change of either takes effect only through this
// call.
void SubscriptionService::reschedule() {
    timer_->stop();
    const int p = getters_.pollIntervalSec ? getters_.pollIntervalSec() : 6;
    timer_->start(periodSeconds(p, push_.connected()) * msPerSecond_);
}

void SubscriptionService::ensureRunning() {
    if (!running_) {
        running_ = true;
        emit changed();
        // Polls at once, since the timer's first tick comes only after a whole period. A service
        // already running gets just the new period.
        requestPoll();
    }
    reschedule();
}

void SubscriptionService::start() {
    if (disposed_ || subscribed_.isEmpty()) return;
    ensureRunning();
}

// Ends the ticking but does not cancel a poll under way, which goes on to its end.
void SubscriptionService::stop() {
    timer_->stop();
    running_ = false;
    emit changed();
}

void SubscriptionService::requestPoll() {
    zone::launch(pollOnce());
}

QCoro::Task<> SubscriptionService::refreshNow() {
    co_await pollOnce();
}

void SubscriptionService::dispose() {
    // Set before anything else, so later calls to pollOnce(), start() and subscribe() return
    // early, and a poll under way ends without a signal or a queued successor.
    disposed_ = true;
    timer_->stop();
    recruitingWriter_.flush(store_);
}

// ---------------------------------------------------------------- one poll

alerts::DispatchSettings SubscriptionService::dispatchSettings() const {
    alerts::DispatchSettings s;
    // A getter that was not supplied counts as switched on.
    s.sound = getters_.soundEnabled ? getters_.soundEnabled() : true;
    s.notify = getters_.notifyEnabled ? getters_.notifyEnabled() : true;
    s.vibrate = getters_.vibrateEnabled ? getters_.vibrateEnabled() : true;
    return s;
}

AlertContext SubscriptionService::context() const {
    // Reads the settings and the clock at each call, so a changed watch list or minimum score
    // applies from the next context on. Without getters the list is empty and the minimum is 0.
    AlertContext ctx{SubscriptionAlertPolicy(getters_.watchNames ? getters_.watchNames() : QString(),
                                             getters_.minAvgScoreAlert ? getters_.minAvgScoreAlert() : 0.0),
                     localPlayerBusy(), now()};
    return ctx;
}

QCoro::Task<> SubscriptionService::pollOnce() {
    if (disposed_) co_return;
    // Only one poll runs at a time. Requests arriving meanwhile collapse into a single flag: three
    // of them lead to one further poll, not three.
    if (polling_) {
        pollQueued_ = true;
        co_return;
    }
    if (subscribed_.isEmpty()) {
        stop();
        co_return;
    }
    // After every wait this pointer is tested before a member is touched, in the catch block as
    // well, because the failure may arrive after the service is gone.
    QPointer<SubscriptionService> self(this);
    polling_ = true;
    // Taken before the first wait, so endPoll() can tell whether anything visible moved during the
    // poll.
    const Shown before = shown();
    bool failed = false;
    try {
        co_await runPoll();
        if (!self) co_return;
    } catch (...) {
        // A failed poll changes nothing; the next tick tries again.
        if (!self) co_return;
        // Said once per run of failures: offline, every poll fails the same way.
        if (!pollFailing_)
            AppLogger::warning(kSubsTag, QStringLiteral("订阅轮询失败：") + zone::describe(std::current_exception()));
        pollFailing_ = true;
        failed = true;
    }
    endPoll(failed, before);
}

SubscriptionService::Shown SubscriptionService::shown() const {
    // The values whose change makes endPoll() emit changed(). State that listeners show but that
    // is missing here would not refresh them after a poll.
    return {state_.alerts, state_.dismissedRooms, subscribed_, localPlayerBusy(), running_};
}

void SubscriptionService::endPoll(bool failed, const Shown& before) {
    if (!failed) pollFailing_ = false;
    // Must be cleared before the queued poll is requested below, or that poll would find polling_
    // set and only queue itself again.
    polling_ = false;
    ++pollsFinished_;
    if (disposed_) return;
    // Most polls find nothing: every listener (the dashboard's tables among them) would redo its
    // work for a lobby that did not move.
    if (!(shown() == before)) emit changed();
    if (pollQueued_) {
        pollQueued_ = false;
        requestPoll();
    }
}

// The order matters: the status decides what is primed, scores are fetched before the rules that
// use them, and priming comes before the checks. An exception that escapes from here makes the
// whole poll count as failed.
QCoro::Task<> SubscriptionService::runPoll() {
    QPointer<SubscriptionService> self(this);
    LiveStatus status = co_await apis_.liveStatus();
    if (!self) co_return;
    const QSet<QString> toPrime = takeStatus(std::move(status));
    // Cleared only once a prime has fetched the matches: after a failed one, the next poll would
    // announce every match that is already live.
    const bool primeMatches = primeMatchesPending_;

    const bool busy = co_await followLocalPlayer();
    if (!self) co_return;
    const QList<CommunityLive> live = subscribedLive_;
    // Scores cost one request per community, so they are fetched only when a filter is set and the
    // local player is not busy.
    if (context().policy.hasFilter() && !busy) {
        co_await refreshScores(live);
        if (!self) co_return;
    }

    if (primeMatches) {
        const bool primed = co_await primeLiveMatches();
        if (!self) co_return;
        if (primed) primeMatchesPending_ = false;
    }
    if (!toPrime.isEmpty()) primeCommunities(live, toPrime);

    // Communities primed just now find nothing new; the others are checked as in any poll.
    const AlertContext ctx = context();
    co_await checkRoomsAndGames(live, ctx);
    if (!self) co_return;
    // The poll that primes the matches never checks them, even when priming failed; the flag then
    // stays set and the next poll tries to prime again.
    if (!primeMatches) co_await checkLiveMatches(live, ctx);
}

QSet<QString> SubscriptionService::takeStatus(LiveStatus status) {
    lastStatus_ = std::move(status);
    // Only what is still subscribed now, in the server's order.
    const QSet<QString> wanted(subscribed_.cbegin(), subscribed_.cend());
    subscribedLive_.clear();
    for (const CommunityLive& c : lastStatus_->communities)
        if (wanted.contains(c.communitySlug)) subscribedLive_.append(c);
    // Computed in the same step as subscribedLive_, with no wait between them, so a pending
    // community that enters the live list is also returned for priming. One subscribed after this
    // point is in neither and stays pending for the next poll.
    QSet<QString> toPrime = pendingPrime_ & wanted;
    pendingPrime_.subtract(toPrime);
    return toPrime;
}

QCoro::Task<bool> SubscriptionService::followLocalPlayer() {
    const bool busy = localPlayerBusy();
    // Reacts to the change, not to the condition: idle, busy, busy stops the alerts once, at the
    // second poll. lastBusy_ is updated before the wait, so a failure to stop the sound does not
    // make the next poll see the change again.
    const bool joinedAGame = busy && !lastBusy_;
    lastBusy_ = busy;
    // The alerts still sounding were about rooms the player no longer needs.
    if (joinedAGame) co_await audio_.stopAlerts();
    co_return busy;
}

void SubscriptionService::primeCommunities(const QList<CommunityLive>& live, const QSet<QString>& slugs) {
    const AlertContext ctx = context();
    // Writes to state_ directly, which is fine only because no check is running yet; the check
    // that follows copies the state with the primed entries in it.
    for (const CommunityLive& c : live)
        if (slugs.contains(c.communitySlug)) alerts::primeCommunity(state_, c, ctx);
    persistSeen();
    persistRecruiting();
}

// Applies a change now, so the interface sees it, and keeps it for repeating while a check is
// away. The function may therefore run twice, on different states: it must capture by value and
// touch only the state it is given. A change made to state_ directly during a check is lost when
// the result replaces it.
void SubscriptionService::editState(std::function<void(AlertState&)> edit) {
    edit(state_);
    if (checking_) editsMeanwhile_.append(std::move(edit));
}

namespace {

// What the rules of one poll leave: the new state and what is to be announced, in that order.
struct RoomsAndGames {
    // The worker's copy after the rules have run; it becomes the new state_.
    AlertState state;
    alerts::GameCheck games;
    // Stays empty unless a game was recorded, and announce() ignores an empty plan.
    alerts::Announcement gameStart;
    alerts::RoomCheck rooms;
    alerts::Announcement recruiting;
};

}  // namespace

QCoro::Task<> SubscriptionService::checkRoomsAndGames(QList<CommunityLive> live, AlertContext ctx) {
    QPointer<SubscriptionService> self(this);
    // At a community's scale the rules cost tens of milliseconds (a key and a few look-ups for
    // every room): too long for the window's thread. Their copy of the state is shared until they
    // write to it, so taking it costs nothing here.
    auto work = [state = state_, live = std::move(live), ctx, settings = dispatchSettings()]() mutable {
        // Uses only what was captured, including the settings read before the start, so the
        // service can be edited or destroyed while this runs. The rules change the captured state
        // step by step, each seeing what the one before it left.
        RoomsAndGames out;
        out.games = alerts::detectNewGames(state, live, ctx);
        // Planned before the rooms' alerts go in front of the game's.
        if (out.games.recorded > 0) out.gameStart = alerts::planGameStart(state, ctx, settings);
        out.rooms = alerts::checkRecruitingRooms(state, live, ctx);
        if (!out.rooms.batch.isEmpty())
            out.recruiting = alerts::planRecruitingAlerts(out.rooms.batch, state, ctx, settings);
        out.state = std::move(state);
        return out;
    };
    // No wait lies between copying the state above and this line, so every later edit is recorded
    // and none falls in between.
    checking_ = true;
    QCoro::Task<RoomsAndGames> away = offthread::run(std::move(work));
    RoomsAndGames out;
    try {
        out = co_await std::move(away);
    } catch (...) {
        if (self) {
            checking_ = false;
            // Left in place, these edits would be made a second time on the result of the next
            // check.
            editsMeanwhile_.clear();  // already made on state_, which stays as it was
        }
        throw;
    }
    if (!self) co_return;
    checking_ = false;
    // The rules read the state as the poll found it; what the user did since (a dismissal, an
    // unsubscription) is made again on their result, as if it had come just after them.
    AlertState old = std::exchange(state_, std::move(out.state));
    // For example, a room dismissed while the rules ran is in the old state but not in their
    // result; the repeated edit inserts it again. The list is emptied in the same step, ready for
    // the next check.
    for (const auto& edit : std::exchange(editsMeanwhile_, {})) edit(state_);
    // The state the rules replaced holds the last poll's tables, tens of thousands of keys: freed
    // on the pool, not here.
    QThreadPool::globalInstance()->start([old = std::move(old)] {});
    // The result is adopted even after disposal, but nothing is announced or saved from it.
    if (disposed_) co_return;

    if (out.games.changed) persistSeen();
    announce(out.gameStart);
    for (const QString& line : out.rooms.infoLines) AppLogger::info(kSubsTag, line);
    announce(out.recruiting);
    // Called on every check, unlike persistSeen(), because the last-seen times of the rooms move
    // even when nothing is announced.
    persistRecruiting();
}

QCoro::Task<> SubscriptionService::refreshScores(QList<CommunityLive> live) {
    QPointer<SubscriptionService> self(this);
    for (const CommunityLive& c : live) {
        const QString slug = c.communitySlug;
        // Emptied before the request, so a failed one leaves no scores from an earlier poll to be
        // judged by.
        state_.scores.insert(slug, CommunityScores{});
        QList<Player> players;
        try {
            const PlayersQuery query{slug, true};
            players = co_await apis_.players(query);
        } catch (...) {
            if (!self) co_return;
            // Once per run of failures of that community: the next poll asks again.
            if (!scoresFailing_.contains(slug))
                AppLogger::warning(kSubsTag, QStringLiteral("%1 的玩家分数获取失败，本次按无分数判断：%2")
                                                 .arg(slug, zone::describe(std::current_exception())));
            scoresFailing_.insert(slug);
            continue;  // its rooms fail a minimum-average test this poll
        }
        if (!self) co_return;
        scoresFailing_.remove(slug);
        // Looked up only after the wait: a reference taken before it could dangle once the table
        // changed while this was suspended.
        CommunityScores& scores = state_.scores[slug];
        for (const Player& p : players) {
            // The profile id is preferred to the entry's own id, and the group score to the
            // general one. Players sharing a name overwrite each other in nameScores, so the last
            // in the list counts there, while the id maps keep them apart.
            const qint64 id = p.profileId ? *p.profileId : p.id;
            const double score = p.groupScore ? *p.groupScore : p.score;
            scores.idScores.insert(id, score);
            scores.nameScores.insert(p.name, score);
            scores.idNames.insert(id, p.name);
        }
    }
}

QCoro::Task<bool> SubscriptionService::primeLiveMatches() {
    QPointer<SubscriptionService> self(this);
    QList<LiveMatch> matches;
    try {
        matches = co_await apis_.tournaments().liveMatches();
    } catch (...) {
        AppLogger::warning(kSubsTag, QStringLiteral("赛事直播列表获取失败，下次轮询重试：") +
                                         zone::describe(std::current_exception()));
        // No member is touched on this path, so it needs no check of the pointer; the caller makes
        // its own. False keeps the priming pending.
        co_return false;
    }
    if (!self) co_return false;
    if (alerts::primeLiveMatches(state_, matches, now())) persistLiveMatches();
    co_return true;
}

QCoro::Task<> SubscriptionService::checkLiveMatches(QList<CommunityLive> live, AlertContext ctx) {
    QPointer<SubscriptionService> self(this);
    QList<LiveMatch> matches;
    try {
        matches = co_await apis_.tournaments().liveMatches();
    } catch (...) {
        if (!self) co_return;
        // Once per run of failures; the next poll asks again.
        if (!matchesFailing_)
            AppLogger::warning(kSubsTag,
                               QStringLiteral("赛事直播列表获取失败：") + zone::describe(std::current_exception()));
        // The failure ends here instead of passing to pollOnce(): the rooms were already checked,
        // and the poll as a whole still counts as successful.
        matchesFailing_ = true;
        co_return;
    }
    if (!self) co_return;
    matchesFailing_ = false;
    // The context was built before the room check and this request, so its time is renewed; its
    // policy and busy flag stay as they were.
    ctx.now = now();
    // A key that was never stored is passed on as absent, which the rule can tell apart from an
    // explicit false.
    const QString key = QStringLiteral("tournamentNotify");
    const std::optional<bool> notify =
        store_.contains(key) ? std::optional<bool>(store_.value(key).toBool()) : std::nullopt;
    const alerts::MatchCheck check = alerts::checkLiveMatches(state_, matches, live, ctx, notify);
    const alerts::DispatchSettings settings = dispatchSettings();
    for (const LiveMatch& m : check.announce) {
        AppLogger::info(kSubsTag, QStringLiteral("赛事开赛提醒：") + m.title());
        // Planned one at a time, because announce() may set the mute time in state_ and the plan
        // for the next match is made from that updated state.
        announce(alerts::planLiveMatch(m, state_, ctx, settings));
    }
    if (check.save) persistLiveMatches();
}

// ---------------------------------------------------------------- announcing

void SubscriptionService::announce(const alerts::Announcement& a) {
    if (a.isEmpty()) return;
    if (!a.logLine.isEmpty()) AppLogger::info(kSubsTag, a.logLine);
    // Set here and not in carryOut(), so it already holds when the next announcement is planned,
    // however long the sound takes.
    if (a.muteSoundsUntil) state_.soundMutedUntil = *a.muteSoundsUntil;
    zone::launch(carryOut(a));
}

// Takes its plan by value, since announce() returns while this is still waiting and the caller's
// object may be gone by then. Sound, vibration and notifications follow one another, and an
// exception in one step skips the rest. Two announcements run as separate tasks, so their steps
// can interleave.
QCoro::Task<> SubscriptionService::carryOut(alerts::Announcement a) {
    QPointer<SubscriptionService> self(this);
    AudioService* audio = &audio_;
    switch (a.sound) {
        case alerts::AlertSound::Alert:
            co_await audio->playAlert();
            break;
        case alerts::AlertSound::Recruiting:
            co_await audio->playRecruiting();
            break;
        case alerts::AlertSound::SubscribedRecruiting:
            co_await audio->playSubscribedRecruiting();
            break;
        case alerts::AlertSound::None:
            break;
    }
    if (a.vibrate) co_await NotificationService::vibrate();
    for (const alerts::NotificationRequest& n : a.notifications) {
        if (n.kind == alerts::NotificationRequest::Kind::ShowRecruiting)
            co_await NotificationService::showRecruiting(n.body, n.title, n.playSound);
        else
            co_await NotificationService::show(n.id, n.title, n.body, n.subscribedRecruiting, n.playSound);
    }
}
