/*
 * Declares a page that keeps its query settings, run state and rows as members and redraws from
 * them. The public calls change that state or start a coroutine, the getters expose it, and
 * stateChanged() tells when to read it again. A run and the date pickers finish later than the
 * call that starts them, so their results must be awaited through the signal.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "services/analytics_ranking.h"
#include "widgets/kit_parts.h"

class GradientButton;
class QLabel;
class QLineEdit;
class QProgressBar;

// The selected community's players ranked by the win rate of their recent matches: one request
// for the players, one batch request for all their win-rate counts, joined by player id.
class RankingScreen : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    explicit RankingScreen(QWidget* parent = nullptr);
    ~RankingScreen() override;

    // The clock must be callable, as it is called on each redraw and run. Setting it redraws
    // nothing by itself.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    void setDatePicker(DatePicker picker) { picker_ = std::move(picker); }

    // The one button: starts a run, or asks the running one to stop.
    void run();
    void setSortMode(ranking::SortMode mode);
    void setDatePreset(ranking::DatePreset preset);
    // The two pickers of "📅 自定义", start then end.
    void pickDates();

    QLineEdit* roomField() const { return room_; }
    QLineEdit* perPlayerField() const { return perPlayer_; }
    QLineEdit* minMinutesField() const { return minMinutes_; }
    Switch* minDurationSwitch() const { return minSwitch_; }
    Switch* filterModeSwitch() const { return filterSwitch_; }

    bool running() const { return running_; }
    bool finished() const { return finished_; }
    const QString& status() const { return status_; }
    double progress() const { return progress_; }
    int doneCount() const { return done_; }
    const QList<ranking::RankRow>& rows() const { return rows_; }
    // Sorts a fresh copy on each call; rows() keeps the stored order.
    QList<ranking::RankRow> sortedRows() const { return ranking::applySort(rows_, sort_); }
    ranking::SortMode sortMode() const { return sort_; }
    const ranking::DateRange& dateRange() const { return range_; }

signals:
    // Emitted at the end of each refresh(), even if no value changed.
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> doRun();
    QCoro::Task<> doPickDates();
    void endRun();
    void refresh();
    QWidget* buildSettings();
    QWidget* buildRows();

    Clock clock_;
    DatePicker picker_;
    bool prefilled_ = false;

    bool running_ = false;
    bool finished_ = false;
    // Read only after a request has answered, and cleared when a run starts.
    bool stop_ = false;
    // From 0 to 1.
    double progress_ = 0;
    int done_ = 0;
    QString status_;
    QList<ranking::RankRow> rows_;
    ranking::SortMode sort_ = ranking::SortMode::WinrateDesc;
    // Either bound may be absent, which leaves that side open.
    ranking::DateRange range_;

    QLineEdit* room_ = nullptr;
    QLineEdit* perPlayer_ = nullptr;
    QLineEdit* minMinutes_ = nullptr;
    Switch* minSwitch_ = nullptr;
    Switch* filterSwitch_ = nullptr;
    // Indexed by refresh(): all, week, month, custom.
    QList<Chip*> dateChips_;
    QLabel* rangeLine_ = nullptr;
    GradientButton* startButton_ = nullptr;
    GradientButton* stopButton_ = nullptr;
    QWidget* progressCard_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QLabel* countLine_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    PartHolder* right_ = nullptr;
};
