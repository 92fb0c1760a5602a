#pragma once

// The rules that turn one poll's live status into alerts, and the plans of how each batch of
// alerts is announced. Everything here is a function over an AlertState value and the time it is
// given, so the rules can be checked case by case without timers, sounds or a notification daemon;
// SubscriptionService runs them and carries out the plans.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <optional>

#include "models/alert_event.h"
#include "models/live_status.h"
#include "models/tournament.h"

// The user's filter: watched names and the minimum average score of a room's seats.
class SubscriptionAlertPolicy {
public:
    explicit SubscriptionAlertPolicy(const QString& watchNamesText = {}, double minAvgScore = 0);

    const QStringList& watchedNames() const { return watched_; }
    double minAvgScore() const { return minAvg_; }
    bool hasWatchNames() const { return !watched_.isEmpty(); }
    // A filter is set when a minimum is above 0 or a name is watched.
    bool hasFilter() const { return minAvg_ > 0 || hasWatchNames(); }

    // Whether a room's seats pass: a watched name in some seat's alias or registered name, and the
    // seats' average score at least the minimum (every seat scored, by id first, then by alias).
    bool matches(const QList<RoomPlayer>& players, const QHash<QString, double>& nameScores,
                 const QHash<qint64, double>& scores = {}, const QHash<qint64, QString>& names = {}) const;

    // The local player hosts or sits in a room or game, or the status carries a poll error.
    static bool playerIsBusy(const LiveStatus& status, std::optional<qint64> profileId);

    // The watch text split on commas (ASCII, full-width, ideographic) and any white space, each
    // part trimmed, empty parts dropped; not lower-cased.
    static QStringList splitWatchNames(const QString& text);

private:
    QStringList watched_;  // lower-cased
    double minAvg_ = 0;
};

// One community's players as the filter reads them.
struct CommunityScores {
    QHash<qint64, double> idScores;  // profile id, else community player id
    QHash<QString, double> nameScores;
    QHash<qint64, QString> idNames;
};

// Who sits in a room, the seats told apart as the rules tell them: by profile id (from 1), else
// by name. Made at every poll for every room, so a room of up to eight seats keeps its ids inline.
struct RoomMembers {
    QVarLengthArray<qint64, 8> ids;  // ascending, each once
    QStringList names;               // ascending, each once
    // How many of these were not among `before`.
    qsizetype newcomersSince(const RoomMembers& before) const;
    friend bool operator==(const RoomMembers& a, const RoomMembers& b) { return a.ids == b.ids && a.names == b.names; }
};

// What the rules remember between polls. The first seven members are persisted.
struct AlertState {
    QHash<QString, qint64> seenGameKeys;
    QSet<QString> dismissedRooms;
    QHash<QString, qint64> recruitingRoomPlayers;
    QHash<QString, qint64> recruitingRoomFirstSeen;  // in fact the last time the room was seen
    QSet<QString> recruitingWatchMatches;
    QHash<QString, qint64> seenLiveMatchKeys;

    QHash<QString, RoomMembers> roomMembers;
    QList<AlertEvent> alerts;  // newest first
    qint64 soundMutedUntil = 0;
    QHash<QString, CommunityScores> scores;  // by community slug
};

// What one check may read besides the state.
struct AlertContext {
    SubscriptionAlertPolicy policy;
    bool busy = false;  // the local player is in a room or game
    qint64 now = 0;     // epoch milliseconds
};

namespace alerts {

constexpr qint64 kGameSeenLifetimeMs = 7'200'000;  // seen games and matches are kept 2 h
constexpr qint64 kOldGameMs = 3'600'000;           // a game running for an hour is no news
constexpr qint64 kRoomForgetMs = 180'000;          // a room unseen for 3 min is forgotten
constexpr qint64 kVoiceMuteMs = 3000;              // no other sound while the voice plays
constexpr int kMaxAlerts = 50;
constexpr int kMaxNotificationsPerBatch = 3;

extern const QString kWatchLabel;    // "🎯 盯的人正在招募"
extern const QString kNewRoomLabel;  // "🆕 新房间招募"

QString gameKey(const QString& slug, const ActiveGame& game);
QString roomKey(const QString& slug, const Room& room);
QString dismissKey(const QString& slug, const QString& description);
RoomMembers memberKeys(const QList<RoomPlayer>& players);
QString liveMatchKey(const LiveMatch& match);
QString joinLabel(qint64 joined, qint64 count, qint64 maxPlayers);
// Any stable hash of a text; notification ids are made from it.
quint32 stableTextHash(const QString& text);
// The id of a notification made from a number (a time, a hash, a server's number): |value| mod
// 100000, for every value, the most negative included.
int notificationId(qint64 value);

AlertEvent makeAlert(const CommunityLive& community, const Room& room, const QString& label, qint64 at);
// `alert` at the front, the list cut back to 50.
void recordAlert(AlertState& state, AlertEvent alert);
bool matchesRoomConditions(const AlertState& state, const SubscriptionAlertPolicy& policy, const QString& slug,
                           const QList<RoomPlayer>& players);

struct GameCheck {
    bool changed = false;  // seenGameKeys needs saving
    int recorded = 0;      // alerts put at the front of state.alerts
};
GameCheck detectNewGames(AlertState& state, const QList<CommunityLive>& live, const AlertContext& ctx);

struct RoomCheck {
    QList<AlertEvent> batch;  // in creation order; already at the front of state.alerts
    QStringList infoLines;    // rooms skipped by the filter
};
RoomCheck checkRecruitingRooms(AlertState& state, const QList<CommunityLive>& live, const AlertContext& ctx);

struct MatchCheck {
    QList<LiveMatch> announce;
    bool save = false;  // seenLiveMatchKeys needs saving
};
// `tournamentNotify` is the stored switch: absent means on.
MatchCheck checkLiveMatches(AlertState& state, const QList<LiveMatch>& matches, const QList<CommunityLive>& live,
                            const AlertContext& ctx, std::optional<bool> tournamentNotify);
// Marks every match as seen; true when seenLiveMatchKeys needs saving.
bool primeLiveMatches(AlertState& state, const QList<LiveMatch>& matches, qint64 now);
// Marks what a community shows now as known, so subscribing to it announces nothing that exists.
void primeCommunity(AlertState& state, const CommunityLive& community, const AlertContext& ctx);

// ---- announcing

enum class AlertSound { None, Alert, Recruiting, SubscribedRecruiting };

struct NotificationRequest {
    enum class Kind { Show, ShowRecruiting };
    Kind kind = Kind::Show;
    int id = 0;
    QString title;
    QString body;
    bool subscribedRecruiting = false;
    bool playSound = true;
    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

struct DispatchSettings {
    bool sound = true;
    bool notify = true;
    bool vibrate = true;
};

struct Announcement {
    QString logLine;  // info, tag "Subs"; empty for none
    AlertSound sound = AlertSound::None;
    std::optional<qint64> muteSoundsUntil;  // the new soundMutedUntil
    bool vibrate = false;
    QList<NotificationRequest> notifications;
    bool isEmpty() const {
        return logLine.isEmpty() && sound == AlertSound::None && !vibrate && notifications.isEmpty();
    }
};

// "a、b、c" of the first 8 players, and " 等<n>人" when there are more.
QString playerNames(const QStringList& players);
// The newest game start of state.alerts.
Announcement planGameStart(const AlertState& state, const AlertContext& ctx, const DispatchSettings& settings);
Announcement planRecruitingAlerts(const QList<AlertEvent>& batch, const AlertState& state, const AlertContext& ctx,
                                  const DispatchSettings& settings);
Announcement planLiveMatch(const LiveMatch& match, const AlertState& state, const AlertContext& ctx,
                           const DispatchSettings& settings);

}  // namespace alerts
