#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "models/match.h"
#include "models/player.h"
#include "models/replay.h"
#include "widgets/kit_parts.h"

class KitLabel;
class QLineEdit;
class QProgressBar;
class QTimer;
class PartHolder;
class ReplayAnalysisView;

// The replay page: a replay file uploaded from the disk, or the official replay of a community
// player's match downloaded by the server (a job whose progress the page follows), or one analysed
// before, becomes an analysis shown with its minimap.
class ReplayScreen : public QWidget {
    Q_OBJECT
public:
    // Returns the chosen file, or none when the user cancels.
    using FilePicker = std::function<std::optional<QString>(QWidget* parent)>;
    static constexpr int kPollIntervalMs = 700;
    // A job that shows no progress for this long (failing or unanswered polls included) has failed.
    static constexpr int kStallDeadlineMs = 90000;
    static constexpr int kMaxListed = 15;

    explicit ReplayScreen(QWidget* parent = nullptr);
    ~ReplayScreen() override;

    void setFilePicker(FilePicker picker) { picker_ = std::move(picker); }
    void setPollTiming(int intervalMs, int stallDeadlineMs);

    // The page's state, as it shows it.
    const std::optional<QJsonObject>& analysis() const { return analysis_; }
    bool busy() const { return busy_; }
    double progress() const { return progress_; }
    const QString& status() const { return status_; }
    bool statusShown() const;
    const QList<Player>& players() const { return players_; }
    QList<Player> filteredPlayers() const;
    const std::optional<Player>& selected() const { return selected_; }
    const QList<MatchHistoryItem>& matches() const { return matches_; }
    const QList<ReplayHistoryItem>& history() const { return history_; }
    bool polling() const;
    bool progressInFlight() const { return progressInFlight_; }
    QLineEdit* searchField() const { return search_; }
    ReplayAnalysisView* analysisView() const;

    void pickAndUpload();
    void selectPlayer(const Player& player);
    void analyzeMatch(const MatchHistoryItem& match);
    void openHistory(const ReplayHistoryItem& item);
    void submitSearch(const QString& text);
    void reload();

private:
    QCoro::Task<> loadPlayers();
    QCoro::Task<> loadHistory();
    QCoro::Task<> doUpload(QString path);
    QCoro::Task<> doSelectPlayer(Player player);
    QCoro::Task<> doAnalyzeMatch(MatchHistoryItem match);
    QCoro::Task<> fetchAnalysis(QString replayId, quint64 job);
    QCoro::Task<> pollOnce(QString replayId, quint64 poll);
    void startPoll(const QString& replayId);
    void stopPoll();
    quint64 beginJob();
    void endJob(const QString& failure);
    void pollTick();

    void refresh();
    void refreshPlayers();
    QWidget* buildUploadCard();
    QWidget* buildPlayerCard();
    QWidget* buildStatus();
    void updateStatus();
    QString matchesKey() const;
    QString historyKey() const;
    QWidget* buildMatches();
    QWidget* buildHistory();

    FilePicker picker_;
    int pollIntervalMs_ = kPollIntervalMs;
    int stallDeadlineMs_ = kStallDeadlineMs;

    std::optional<QJsonObject> analysis_;
    bool busy_ = false;
    bool failed_ = false;  // the last job ended with a failure, whose text stays shown
    double progress_ = 0;
    QString status_;
    QList<Player> players_;
    QString query_;
    std::optional<Player> selected_;
    QList<MatchHistoryItem> matches_;
    bool loadingMatches_ = false;
    quint64 selectGeneration_ = 0;
    QList<ReplayHistoryItem> history_;
    bool loadingHistory_ = false;

    // The one download poll: its id, the job it follows, whether a request is out, and when the
    // job last moved.
    QTimer* poll_ = nullptr;
    quint64 pollGeneration_ = 0;
    QString pollReplayId_;
    bool progressInFlight_ = false;
    qint64 lastMoveMs_ = 0;
    std::optional<ReplayProgress> lastProgress_;
    qint64 pollClockMs_ = 0;  // time of the poll, advanced by its ticks
    // The job the page shows: an upload, a download or an opened history item. Replies of an
    // earlier one are dropped.
    quint64 jobGeneration_ = 0;
    // What the matches and history parts were last built from.
    std::optional<QString> shownMatchesKey_;
    std::optional<QString> shownHistoryKey_;

    QLineEdit* search_ = nullptr;
    PartHolder* playerList_ = nullptr;
    PartHolder* statusPart_ = nullptr;
    PartHolder* matchesPart_ = nullptr;
    PartHolder* analysisPart_ = nullptr;
    PartHolder* historyPart_ = nullptr;
    PartHolder* emptyPart_ = nullptr;
    QPointer<KitLabel> statusText_;
    QPointer<QProgressBar> statusBar_;
    QPointer<KitLabel> statusPercent_;
    QWidget* clearButton_ = nullptr;
};
