/*
 * Keeps a live picture of rooms, games, matches and player scores, fed by a polling timer and by
 * pushed snapshots. Both snapshot paths end in apply(), and a shared sequence number stops a slow
 * poll reply from replacing newer data. Matches and scores are fetched alongside, each with its
 * own failure flag that the next success clears. The coroutines check a QPointer after awaiting,
 * because the board may be destroyed while they are suspended. After dispose(), replies still on
 * their way may be stored but no longer emit changed().
 */
#include "state/live_board.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "api/api_client.h"
#include "api/apis.h"
#include "base/app_logger.h"
#include "base/heap_trim.h"
#include "base/off_thread.h"
#include "base/safe_number.h"
#include "base/zone.h"
#include "services/live_push.h"

LiveBoard::LiveBoard(Apis& apis, std::function<int()> pollIntervalSec, QObject* parent, LiveBoardOptions options)
    : QObject(parent),
      apis_(apis),
      pollIntervalSec_(std::move(pollIntervalSec)),
      push_(options.push ? *options.push : LivePush::instance()),
      clock_(std::move(options.clock)),
      scoresCommunity_(apis.client().community()),
      scoresFor_(scoresCommunity_) {
    timer_ = new QTimer(this);
    timer_->setInterval(options.tickMs);
    connect(timer_, &QTimer::timeout, this, &LiveBoard::tick);
    timer_->start();
    connect(&push_, &LivePush::statusStream, this, &LiveBoard::onPushed);
    zone::launch(refresh());
}

LiveBoard::~LiveBoard() = default;

QDateTime LiveBoard::now() const {
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

// A setting of 6 gives 12 seconds without push; with push it is stretched to 5 * 6 = 30 and gives
// 60. A setting of 20 with push is capped at 60 and gives 120. The result stays between 6 and 120.
int LiveBoard::periodSeconds(int pollIntervalSec, bool pushConnected) {
    int n = std::clamp(pollIntervalSec, 3, 60);
    if (pushConnected) n = std::clamp(5 * n, n, 60);
    return 2 * n;
}

void LiveBoard::tick() {
    if (disposed_) return;
    // Each tick takes off 2, so a period of 12 expires on the sixth tick after it was set.
    if (countdown_ > 0) countdown_ = std::max(0, countdown_ - 2);
    if (countdown_ == 0) {
        // Read anew at each expiry, so a changed setting or push connection takes effect from the
        // next round.
        countdown_ = periodSeconds(pollIntervalSec_ ? pollIntervalSec_() : 6, push_.connected());
        // Launched side by side, not awaited in turn: a slow or failing request does not hold up
        // the other two.
        zone::launch(refresh());
        zone::launch(fetchMatches());
        zone::launch(fetchScores());
    }
    emit ticked();
}

namespace {
std::function<void()> g_readObserver;
}  // namespace

// refresh() copies the observer into its work, so replacing it here affects only later reads. It
// is called where the body is read, away from the window's thread.
void LiveBoard::setReadObserver(std::function<void()> observer) {
    g_readObserver = std::move(observer);
}

QCoro::Task<> LiveBoard::refresh() {
    QPointer<LiveBoard> self(this);
    // Taken before the request goes out, so numbers follow the order of asking, not of answering.
    // If this poll is 4 and a push arrives meanwhile as 5, the reply fails 4 > 5 and is dropped.
    const quint64 mine = ++sequence_;
    // A count rather than a flag, because refreshes can overlap.
    ++loading_;
    emit changed();
    std::optional<LiveRead> fetched;
    std::optional<QString> failure;
    qint64 bytes = 0;
    try {
        const QByteArray body = co_await apis_.client().getRaw(QStringLiteral("/api/live-status"), {}, false);
        if (!self) co_return;
        bytes = body.size();
        // Read away from the window's thread against what is held now: a snapshot like it costs a
        // walk over its text, a changed one what changed.
        auto work = [body, held = held(), observe = g_readObserver] {
            if (observe) observe();
            return Apis::readLiveStatus(body, held);
        };
        // The work holds its own copies of the body, the held snapshot and the observer, so it
        // does not depend on the board still existing.
        QCoro::Task<LiveRead> away = offthread::run(std::move(work));
        fetched = co_await std::move(away);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // A reply whose request went out before a newer snapshot arrived would put older rooms back.
    const bool newest = mine > appliedSequence_;
    bool moved = false;
    if (fetched && newest) {
        // Only an applied reply moves this mark. If poll 5 fails while poll 4 is still running,
        // the reply to 4 can still be used.
        appliedSequence_ = mine;
        moved = apply(*fetched);
    } else if (failure) {
        AppLogger::warning(QStringLiteral("LiveBoard"), QStringLiteral("刷新失败: %1").arg(*failure));
        // A failure overtaken by a newer snapshot is only logged, since pollError_ then describes
        // that snapshot.
        if (newest) pollError_ = failure;
    }
    loading_ = std::max(0, loading_ - 1);
    if (moved) heap_trim::afterLargeBuffer(bytes);
    // Emitted even when the snapshot brought nothing new, because loading_ has changed.
    if (!disposed_) emit changed();
}

LiveSnapshot LiveBoard::held() const {
    if (!status_) return {};
    return LiveSnapshot{*status_, digests_};
}

// Returns whether anything besides the times moved, which decides if a pushed snapshot is
// announced.
bool LiveBoard::apply(const LiveRead& read) {
    const LiveSnapshot& s = read.snapshot;
    updatedAt_ = now();
    // The countdown and the status pill show the snapshot's time: it moves even when nothing else did.
    const bool same = status_ && s.digests.shape && s.digests.shape == digests_.shape;
    // A shape that tests false never counts as the same, even if both sides lack one.
    if (same) {
        status_->updatedAt = s.status.updatedAt;
    } else {
        // Replaced together, because held() hands them out as a pair.
        status_ = s.status;
        digests_ = s.digests;
    }
    // Compared before the assignment below; an error that appears or clears needs a redraw even
    // when the rooms are the same.
    const bool errorMoved = pollError_ != s.status.pollError;
    pollError_ = s.status.pollError;
    return !same || errorMoved;
}

void LiveBoard::onPushed(const LiveSnapshot& snapshot) {
    if (disposed_) return;
    // A push counts as both asked and applied at this moment, which outdates every poll already on
    // its way.
    appliedSequence_ = ++sequence_;
    // A snapshot like the one held leaves the board as it is: nobody has anything to redraw.
    if (apply(LiveRead{snapshot, false})) emit changed();
}

QCoro::Task<> LiveBoard::fetchMatches() {
    QPointer<LiveBoard> self(this);
    QList<LiveMatch> list;
    try {
        list = co_await apis_.tournaments().liveMatches();
    } catch (...) {
        // Shown again at the next success; the last list stays meanwhile.
        if (self)
            noteFailure(matchesFailing_,
                        QStringLiteral("赛事直播列表获取失败：") + zone::describe(std::current_exception()));
        co_return;
    }
    if (!self) co_return;
    // Cleared before the comparison, since an unchanged list is a success too and the next failure
    // should be logged again.
    matchesFailing_ = false;
    if (list == matches_) co_return;
    matches_ = std::move(list);
    if (!disposed_) emit changed();
}

QCoro::Task<> LiveBoard::fetchScores() {
    QPointer<LiveBoard> self(this);
    // The scope the request asks for (the client adds it as the request is made): its reply
    // labels that scope's rooms and no other's.
    const std::optional<QString> asked = apis_.client().community();
    std::optional<PlayerScoreMaps> maps;
    std::optional<QString> failure;
    try {
        const Query noQuery;
        const QJsonValue body = co_await apis_.client().get(QStringLiteral("/api/players"), noQuery, true);
        maps = PlayerScoreMaps::parse(body);
        // An unreadable body takes the same path as a failed request, without an exception.
        if (!maps) failure = QStringLiteral("玩家分数无法识别，沿用上次的分数");
    } catch (...) {
        failure = QStringLiteral("玩家分数获取失败：") + zone::describe(std::current_exception());
    }
    if (!self) co_return;
    // A reply for the community that was selected before belongs to that community's rooms.
    if (asked != apis_.client().community()) co_return;
    if (failure) {
        noteFailure(scoresFailing_, *failure);
        // The labels keep the last scores meanwhile, but only the scope's own.
        if (scoresFor_ != asked) dropScores();
        co_return;
    }
    scoresFailing_ = false;
    // Set even when the maps turn out equal: the scores held now belong to this scope, and a later
    // failure must not drop them.
    scoresFor_ = asked;
    if (maps->byName == nameScores_ && maps->byId == idScores_) co_return;
    nameScores_ = std::move(maps->byName);
    idScores_ = std::move(maps->byId);
    if (!disposed_) emit changed();
}

void LiveBoard::dropScores() {
    // The emptied maps are marked as the current scope's, so further failures there find nothing
    // to drop.
    scoresFor_ = apis_.client().community();
    if (nameScores_.isEmpty() && idScores_.isEmpty()) return;
    nameScores_.clear();
    idScores_.clear();
    if (!disposed_) emit changed();
}

void LiveBoard::noteFailure(bool& failing, const QString& text) {
    // Once per run of failures: offline, every tick fails the same way.
    if (!failing) AppLogger::warning(QStringLiteral("LiveBoard"), text);
    failing = true;
}

// Repeated calls with an unchanged scope do nothing. scoresCommunity_ is the scope last seen here,
// scoresFor_ the one the held scores came from. If a tick has already fetched the new scope's
// scores before this call, the two differ and those scores are kept.
void LiveBoard::syncScope() {
    const std::optional<QString> community = apis_.client().community();
    if (community == scoresCommunity_) return;
    scoresCommunity_ = community;
    // The old scope's scores would label the new scope's rooms.
    if (scoresFor_ != community) dropScores();
    if (disposed_) return;
    zone::launch(fetchScores());
}

// Counts a community once, however much goes on in it: two games and no rooms make 1.
int LiveBoard::activeCommunities() const {
    if (!status_) return 0;
    return static_cast<int>(
        std::count_if(status_->communities.cbegin(), status_->communities.cend(), [](const CommunityLive& c) {
            return !c.games.isEmpty() ||
                   std::any_of(c.rooms.cbegin(), c.rooms.cend(), [](const Room& r) { return r.playerCount > 0; });
        }));
}

// Counts rooms, not communities: rooms with 0, 3 and 1 players make 2.
int LiveBoard::recruitingRooms() const {
    if (!status_) return 0;
    int n = 0;
    for (const CommunityLive& c : status_->communities)
        for (const Room& r : c.rooms)
            if (r.playerCount > 0) ++n;
    return n;
}

int LiveBoard::activeGames() const {
    if (!status_) return 0;
    int n = 0;
    for (const CommunityLive& c : status_->communities) n += static_cast<int>(c.games.size());
    return n;
}

// Returns a copy, which stays valid when the next snapshot replaces status_.
std::optional<CommunityLive> LiveBoard::liveFor(const QString& slug) const {
    if (!status_) return std::nullopt;
    for (const CommunityLive& c : status_->communities)
        if (c.communitySlug == slug) return c;
    return std::nullopt;
}

QString LiveBoard::playerLabel(std::optional<qint64> profileId, const QString& name) const {
    return playerLabel(idScores_, nameScores_, profileId, name);
}

// The id is tried first, and the name serves when the id is absent, below 1 or unknown. A score of
// 7 for "Ann" gives "Ann(7.0)"; with no score the bare name comes back.
QString LiveBoard::playerLabel(const QHash<qint64, ScorePair>& idScores, const QHash<QString, ScorePair>& nameScores,
                               std::optional<qint64> profileId, const QString& name) {
    const ScorePair* pair = nullptr;
    if (profileId && *profileId >= 1) {
        const auto it = idScores.constFind(*profileId);
        if (it != idScores.constEnd()) pair = &*it;
    }
    if (!pair) {
        const auto it = nameScores.constFind(name);
        if (it != nameScores.constEnd()) pair = &*it;
    }
    if (!pair) return name;
    return name + u'(' + QString::number(pair->score, 'f', 1) + u')';
}

// Running requests are not cancelled, and listeners of the board stay connected; disposed_ is what
// keeps late replies silent.
void LiveBoard::dispose() {
    if (disposed_) return;
    disposed_ = true;
    timer_->stop();
    disconnect(&push_, nullptr, this, nullptr);
}
