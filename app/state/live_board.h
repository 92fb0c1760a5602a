#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "models/live_status.h"
#include "models/tournament.h"
#include "state/player_scores.h"

class Apis;
class LivePush;
class QTimer;

struct LiveBoardOptions {
    LivePush* push = nullptr;          // the process-wide channel when absent
    int tickMs = 2000;                 // one tick of the countdown, which counts in steps of 2 s
    std::function<QDateTime()> clock;  // local time; the system clock when absent
};

// What the monitoring views show: the server's live status (pushed or polled), the live
// tournament matches and the players' scores, with the countdown to the next refresh. It ticks
// every 2 s, takes every pushed snapshot and raises no alerts. `changed` says the data moved;
// `ticked` only that time went on, so that a view redraws its clock texts and nothing else. A
// snapshot, pushed or polled, that differs from the one held only in its time moves the times
// (`updatedAt`, the status's own) and nothing else, and says nothing: the next tick shows them.
// Snapshots are read on the thread pool and applied here in one step.
class LiveBoard : public QObject {
    Q_OBJECT
public:
    LiveBoard(Apis& apis, std::function<int()> pollIntervalSec, QObject* parent = nullptr,
              LiveBoardOptions options = {});
    ~LiveBoard() override;

    const std::optional<LiveStatus>& status() const { return status_; }
    const QList<LiveMatch>& matches() const { return matches_; }
    const std::optional<QString>& pollError() const { return pollError_; }
    const std::optional<QDateTime>& updatedAt() const { return updatedAt_; }
    bool loading() const { return loading_ > 0; }
    int countdown() const { return countdown_; }
    const QHash<QString, ScorePair>& nameScores() const { return nameScores_; }
    const QHash<qint64, ScorePair>& idScores() const { return idScores_; }

    // Fetches the live status now; the countdown, the matches and the scores stay as they are.
    QCoro::Task<> refresh();
    // Called on the thread each poll's reply is read on (tests check that it is not the window's).
    static void setReadObserver(std::function<void()> observer);

    int activeCommunities() const;
    int recruitingRooms() const;
    int activeGames() const;
    std::optional<CommunityLive> liveFor(const QString& slug) const;
    // "name(7.5)" from the id's scores, else the name's, else the plain name.
    QString playerLabel(std::optional<qint64> profileId, const QString& name) const;
    static QString playerLabel(const QHash<qint64, ScorePair>& idScores, const QHash<QString, ScorePair>& nameScores,
                               std::optional<qint64> profileId, const QString& name);

    // Follows the client's community scope: when it changed, the scores of the old scope go at
    // once (they would label the new scope's rooms) and the new scope's are fetched; a reply for
    // the old scope that arrives later is dropped.
    void syncScope();

    // Stops the tick and the push subscription; the board stays readable.
    void dispose();

    // One step of the countdown (what the 2-second timer runs).
    void tick();

    // The refresh period in 2-second ticks' seconds: clamp(p, 3, 60), or with push
    // clamp(5 × that, that, 60), doubled.
    static int periodSeconds(int pollIntervalSec, bool pushConnected);

signals:
    void changed();
    // The countdown stepped; the status, matches and scores are as they were.
    void ticked();

private:
    void onPushed(const LiveSnapshot& snapshot);
    // What the next reading compares against.
    LiveSnapshot held() const;
    // Takes a snapshot that was read; false when only its time moved (nothing to redraw).
    bool apply(const LiveRead& read);
    QCoro::Task<> fetchMatches();
    QCoro::Task<> fetchScores();
    // Empties the scores (they belong to no scope that is shown), with a change when there were any.
    void dropScores();
    void noteFailure(bool& failing, const QString& text);
    QDateTime now() const;

    Apis& apis_;
    std::function<int()> pollIntervalSec_;
    LivePush& push_;
    std::function<QDateTime()> clock_;
    QTimer* timer_ = nullptr;
    bool disposed_ = false;

    std::optional<LiveStatus> status_;
    LiveDigests digests_;  // of the text status_ was read from
    QList<LiveMatch> matches_;
    std::optional<QString> pollError_;
    std::optional<QDateTime> updatedAt_;
    int loading_ = 0;  // refreshes may overlap: loading while any runs
    int countdown_ = 0;
    QHash<QString, ScorePair> nameScores_;
    QHash<qint64, ScorePair> idScores_;
    bool matchesFailing_ = false;  // the last fetch failed (its warning is written)
    bool scoresFailing_ = false;
    std::optional<QString> scoresCommunity_;  // the scope last followed (syncScope)
    std::optional<QString> scoresFor_;        // the scope whose reply the scores are
    // Every refresh and every push takes the next number; a reply is applied only when nothing
    // that started after its request has been applied already.
    quint64 sequence_ = 0;
    quint64 appliedSequence_ = 0;
};
