#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "helpers/subscription_alert_policy.h"
#include "models/alert_event.h"
#include "models/live_status.h"
#include "services/seen_state_codec.h"

class Apis;
class AudioService;
class LivePush;
class PreferencesStore;
class QTimer;

struct SubscriptionOptions {
    LivePush* push = nullptr;           // the process-wide channel when absent
    PreferencesStore* store = nullptr;  // the process-wide store when absent
    std::function<qint64()> clock;      // epoch milliseconds; the system clock when absent
    int msPerSecond = 1000;             // the poll period's unit (tests shrink it)
};

// The communities the user subscribed to and the alerts about them. While a subscription exists
// it polls the live status, remembers what it has seen (in memory and in the preferences store, so
// each event is announced once, also across a restart) and runs the alert rules on what is new.
// Polls never overlap: a request during a poll is folded into one follow-up poll.
class SubscriptionService : public QObject {
    Q_OBJECT
public:
    struct Getters {
        std::function<bool()> soundEnabled;
        std::function<bool()> notifyEnabled;
        std::function<bool()> vibrateEnabled;
        std::function<int()> pollIntervalSec;
        std::function<double()> minAvgScoreAlert;
        std::function<QString()> watchNames;
        std::function<std::optional<qint64>()> localProfileId;
    };

    SubscriptionService(Apis& apis, AudioService& audio, Getters getters, QObject* parent = nullptr,
                        SubscriptionOptions options = {});
    ~SubscriptionService() override;

    const Getters& getters() const { return getters_; }

    // Reads the persisted state on the first call; later calls return at once.
    QCoro::Task<> loaded();
    bool isLoaded() const { return loaded_; }

    const QStringList& subscribed() const { return subscribed_; }
    bool isSubscribed(const QString& slug) const { return subscribed_.contains(slug); }
    QCoro::Task<> subscribe(QString slug);
    QCoro::Task<> unsubscribe(QString slug);
    QCoro::Task<> toggle(QString slug);

    bool isRoomDismissed(const QString& slug, const QString& description) const;
    void dismissRoom(const QString& slug, const QString& description);
    void undismissRoom(const QString& slug, const QString& description);

    // Newest first, at most 50.
    QList<AlertEvent> alerts() const { return state_.alerts; }
    bool localPlayerBusy() const;
    const std::optional<LiveStatus>& lastStatus() const { return lastStatus_; }

    void start();
    void stop();
    // One poll now, or one follow-up when a poll is running; ends when that poll has ended.
    QCoro::Task<> refreshNow();
    bool running() const { return running_; }
    bool polling() const { return polling_; }
    // Until the seen-state handed to the store's own thread is on disk (tests).
    void waitForStore() { recruitingWriter_.wait(); }
    // The period of the poll timer in seconds: clamp(p, 3, 60), with push clamp(5 × that, that, 120).
    static int periodSeconds(int pollIntervalSec, bool pushConnected);
    int timerPeriodMs() const;

    void dispose();

    // The rules' state, for the views that list it and for tests.
    const AlertState& state() const { return state_; }

signals:
    // What the service shows moved: the subscriptions, the alerts, the dismissed rooms, whether the
    // local player is busy, whether it runs. A poll that found nothing new emits nothing.
    void changed();

private:
    QCoro::Task<> pollOnce();
    // One poll's work once it is its turn: the status, the primes that are due, then the news.
    QCoro::Task<> runPoll();
    // What the listeners of `changed` read; a poll that leaves it as it was announces nothing.
    struct Shown {
        QList<AlertEvent> alerts;
        QSet<QString> dismissed;
        QStringList subscribed;
        bool busy = false;
        bool running = false;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    Shown shown() const;
    void endPoll(bool failed, const Shown& before);
    // Keeps the status and what of it is subscribed; answers the subscriptions to prime now.
    QSet<QString> takeStatus(LiveStatus status);
    // Whether the local player is in a game; the alerts that sound stop when one has just begun.
    QCoro::Task<bool> followLocalPlayer();
    void primeCommunities(const QList<CommunityLive>& live, const QSet<QString>& slugs);
    // The rules for new games and recruiting rooms, run on the pool over a copy of the state; the
    // state they leave is taken back here, with the edits made meanwhile applied after it.
    QCoro::Task<> checkRoomsAndGames(QList<CommunityLive> live, AlertContext ctx);
    // Every change of the state outside the rules goes through here: while the rules run on their
    // copy, it is kept to be made again on what they hand back.
    void editState(std::function<void(AlertState&)> edit);
    void requestPoll();
    void reschedule();
    void ensureRunning();
    QCoro::Task<> refreshScores(QList<CommunityLive> live);
    QCoro::Task<> checkLiveMatches(QList<CommunityLive> live, AlertContext ctx);
    QCoro::Task<bool> primeLiveMatches();  // whether the matches were fetched
    void announce(const alerts::Announcement& announcement);
    QCoro::Task<> carryOut(alerts::Announcement announcement);
    alerts::DispatchSettings dispatchSettings() const;
    AlertContext context() const;
    qint64 now() const;

    void load();
    void saveSubscriptions();
    void saveDismissed();
    void persistSeen();
    void persistRecruiting();
    void persistLiveMatches();

    Apis& apis_;
    AudioService& audio_;
    Getters getters_;
    LivePush& push_;
    PreferencesStore& store_;
    std::function<qint64()> clock_;
    int msPerSecond_;

    QStringList subscribed_;
    AlertState state_;
    bool checking_ = false;                                   // the rules run on a copy of state_
    QList<std::function<void(AlertState&)>> editsMeanwhile_;  // made on state_ while they run
    seenstate::RecruitingWriter recruitingWriter_{true};      // writes off the window's thread
    std::optional<LiveStatus> lastStatus_;
    bool lastBusy_ = false;
    QList<CommunityLive> subscribedLive_;
    // Subscriptions whose present rooms and games are still to be marked as known; a poll primes
    // them before it looks for news, whichever poll that turns out to be.
    QSet<QString> pendingPrime_;
    bool primeMatchesPending_ = false;

    bool loaded_ = false;
    bool running_ = false;
    bool polling_ = false;
    bool pollFailing_ = false;     // the last poll failed (its warning is written)
    bool matchesFailing_ = false;  // the last fetch of the live matches failed (warned)
    QSet<QString> scoresFailing_;  // communities whose last score fetch failed (warned)
    bool pollQueued_ = false;
    bool disposed_ = false;
    quint64 pollsFinished_ = 0;
    QTimer* timer_ = nullptr;
};
