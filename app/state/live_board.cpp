#include "state/live_board.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "api/api_client.h"
#include "api/apis.h"
#include "base/safe_number.h"
#include "base/app_logger.h"
#include "services/live_push.h"
#include "base/zone.h"

namespace {

// A room (or game) of `fresh` equal to one of `held` becomes that one. The views built from the
// last snapshot share its texts and lists, so an unchanged room is then held once, and the copy
// just read is freed together with the reply it came from instead of staying beside the old one.
template <typename R>
void keepEqualRooms(QList<R>& fresh, const QList<R>& held) {
    std::optional<QHash<qint64, qsizetype>> heldAt;  // made at the first room that moved
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        R& room = fresh[i];
        // The server keeps its order: a room is mostly where it was.
        if (i < held.size() && held[i].id == room.id) {
            if (held[i] == room) room = held[i];
            continue;
        }
        if (!heldAt) {
            heldAt.emplace();
            heldAt->reserve(held.size());
            for (qsizetype j = 0; j < held.size(); ++j) heldAt->insert(held[j].id, j);
        }
        const auto it = heldAt->constFind(room.id);
        if (it != heldAt->constEnd() && held[*it] == room) room = held[*it];
    }
}

// The same for a whole snapshot, community by community.
void keepEqualParts(LiveStatus& fresh, const LiveStatus& held) {
    QHash<QString, const CommunityLive*> heldBySlug;
    heldBySlug.reserve(held.communities.size());
    for (const CommunityLive& c : held.communities) heldBySlug.insert(c.communitySlug, &c);
    for (CommunityLive& c : fresh.communities) {
        const CommunityLive* was = heldBySlug.value(c.communitySlug);
        if (!was) continue;
        if (*was == c) {
            c = *was;
            continue;
        }
        keepEqualRooms(c.rooms, was->rooms);
        keepEqualRooms(c.games, was->games);
    }
}

}  // namespace

LiveBoard::LiveBoard(Apis& apis, std::function<int()> pollIntervalSec, QObject* parent, LiveBoardOptions options)
    : QObject(parent),
      apis_(apis),
      pollIntervalSec_(std::move(pollIntervalSec)),
      push_(options.push ? *options.push : LivePush::instance()),
      clock_(std::move(options.clock)),
      scoresCommunity_(apis.client().community()) {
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

int LiveBoard::periodSeconds(int pollIntervalSec, bool pushConnected) {
    int n = std::clamp(pollIntervalSec, 3, 60);
    if (pushConnected) n = std::clamp(5 * n, n, 60);
    return 2 * n;
}

void LiveBoard::tick() {
    if (disposed_) return;
    if (countdown_ > 0) countdown_ = std::max(0, countdown_ - 2);
    if (countdown_ == 0) {
        countdown_ = periodSeconds(pollIntervalSec_ ? pollIntervalSec_() : 6, push_.connected());
        zone::launch(refresh());
        zone::launch(fetchMatches());
        zone::launch(fetchScores());
    }
    emit ticked();
}

QCoro::Task<> LiveBoard::refresh() {
    QPointer<LiveBoard> self(this);
    const quint64 mine = ++sequence_;
    ++loading_;
    emit changed();
    std::optional<LiveStatus> fetched;
    std::optional<QString> failure;
    try {
        fetched = co_await apis_.liveStatus();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // A reply whose request went out before a newer snapshot arrived would put older rooms back.
    const bool newest = mine > appliedSequence_;
    if (fetched && newest) {
        appliedSequence_ = mine;
        pollError_ = fetched->pollError;
        if (status_) keepEqualParts(*fetched, *status_);
        status_ = std::move(fetched);
        updatedAt_ = now();
    } else if (failure) {
        AppLogger::warning(QStringLiteral("LiveBoard"), QStringLiteral("刷新失败: %1").arg(*failure));
        if (newest) pollError_ = failure;
    }
    loading_ = std::max(0, loading_ - 1);
    if (!disposed_) emit changed();
}

void LiveBoard::onPushed(const LiveStatus& status) {
    if (disposed_) return;
    appliedSequence_ = ++sequence_;
    LiveStatus fresh = status;
    if (status_) keepEqualParts(fresh, *status_);
    status_ = std::move(fresh);
    pollError_ = status.pollError;
    updatedAt_ = now();
    emit changed();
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
    matchesFailing_ = false;
    if (list == matches_) co_return;
    matches_ = std::move(list);
    if (!disposed_) emit changed();
}

QCoro::Task<> LiveBoard::fetchScores() {
    QPointer<LiveBoard> self(this);
    const quint64 scope = scoresScope_;
    std::optional<PlayerScoreMaps> maps;
    try {
        const Query noQuery;
        const QJsonValue body = co_await apis_.client().get(QStringLiteral("/api/players"), noQuery, true);
        maps = PlayerScoreMaps::parse(body);
    } catch (...) {
        // The labels keep the last scores meanwhile.
        if (self)
            noteFailure(scoresFailing_,
                        QStringLiteral("玩家分数获取失败：") + zone::describe(std::current_exception()));
        co_return;
    }
    if (!self) co_return;
    if (!maps) {
        noteFailure(scoresFailing_, QStringLiteral("玩家分数无法识别，沿用上次的分数"));
        co_return;
    }
    scoresFailing_ = false;
    // A reply for the community that was selected before belongs to that community's rooms.
    if (scope != scoresScope_) co_return;
    if (maps->byName == nameScores_ && maps->byId == idScores_) co_return;
    nameScores_ = std::move(maps->byName);
    idScores_ = std::move(maps->byId);
    if (!disposed_) emit changed();
}

void LiveBoard::noteFailure(bool& failing, const QString& text) {
    // Once per run of failures: offline, every tick fails the same way.
    if (!failing) AppLogger::warning(QStringLiteral("LiveBoard"), text);
    failing = true;
}

void LiveBoard::syncScope() {
    const std::optional<QString> community = apis_.client().community();
    if (community == scoresCommunity_) return;
    scoresCommunity_ = community;
    ++scoresScope_;
    const bool had = !nameScores_.isEmpty() || !idScores_.isEmpty();
    nameScores_.clear();
    idScores_.clear();
    if (disposed_) return;
    if (had) emit changed();
    zone::launch(fetchScores());
}

int LiveBoard::activeCommunities() const {
    if (!status_) return 0;
    return static_cast<int>(
        std::count_if(status_->communities.cbegin(), status_->communities.cend(), [](const CommunityLive& c) {
            return !c.games.isEmpty() ||
                   std::any_of(c.rooms.cbegin(), c.rooms.cend(), [](const Room& r) { return r.playerCount > 0; });
        }));
}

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

std::optional<CommunityLive> LiveBoard::liveFor(const QString& slug) const {
    if (!status_) return std::nullopt;
    for (const CommunityLive& c : status_->communities)
        if (c.communitySlug == slug) return c;
    return std::nullopt;
}

QString LiveBoard::playerLabel(std::optional<qint64> profileId, const QString& name) const {
    const ScorePair* pair = nullptr;
    if (profileId && *profileId >= 1) {
        const auto it = idScores_.constFind(*profileId);
        if (it != idScores_.constEnd()) pair = &*it;
    }
    if (!pair) {
        const auto it = nameScores_.constFind(name);
        if (it != nameScores_.constEnd()) pair = &*it;
    }
    if (!pair) return name;
    return name + u'(' + QString::number(pair->score, 'f', 1) + u')';
}

void LiveBoard::dispose() {
    if (disposed_) return;
    disposed_ = true;
    timer_->stop();
    disconnect(&push_, nullptr, this, nullptr);
}
