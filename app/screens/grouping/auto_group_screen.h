#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "helpers/dynamic_score.h"
#include "helpers/grouping_engine.h"
#include "helpers/grouping_scores.h"
#include "models/player.h"
#include "models/room.h"
#include "screens/grouping/group_result_view.h"
#include "widgets/kit_parts.h"

class QLineEdit;
class QVBoxLayout;
class GradientButton;
class ModeChip;
class MatchCountBox;
class PartHolder;
class StepBar;
class QLabel;

// One-click grouping: the organiser names the lobby room, the page finds it, scores the players
// seated in it and shows the fairest split with up to four alternatives.
class AutoGroupScreen : public QWidget {
    Q_OBJECT
public:
    // Waits the given milliseconds; tests replace it so that nothing sleeps for real.
    using Delay = std::function<QCoro::Task<>(int ms)>;
    using Clock = std::function<QDateTime()>;
    static constexpr int kGroupPauseMs = 450;
    static constexpr int kShownNameChars = 64;

    explicit AutoGroupScreen(QWidget* parent = nullptr);
    ~AutoGroupScreen() override;

    void setDelay(Delay delay) { delay_ = std::move(delay); }
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // The page's state, as it shows it.
    QLineEdit* queryField() const { return query_; }
    bool loading() const { return loading_; }
    bool searched() const { return searched_; }
    const std::optional<QString>& errorText() const { return error_; }
    int step() const { return step_; }
    const QString& mode() const { return mode_; }
    int matchCount() const { return matchCount_; }
    const QList<SimpleRoom>& rooms() const { return rooms_; }
    const QList<SlotEntry>& entries() const { return entries_; }
    const SchemeList& schemes() const { return schemes_; }
    const QHash<qint64, DynamicScoreResult>& dynamicScores() const { return dynamic_; }
    const std::optional<Winrate7Map>& winrate7() const { return winrate7_; }
    GroupResultView* resultView() const;

    // The page's actions (the controls call these).
    void search();
    void selectRoom(const SimpleRoom& room);
    void setMode(const QString& mode);
    void setMatchCount(int count);
    void reset();

    // A member's name as the page shows it (cut to kShownNameChars on one line: names come from
    // the server).
    QString memberName(const RoomPlayer& member) const;
    QString hostName(const SimpleRoom& room) const;

signals:
    // Emitted whenever the shown state changes (after each state update).
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> doSearch();
    QCoro::Task<> doSelectRoom(SimpleRoom room);
    QCoro::Task<> loadPlayers();
    QCoro::Task<> loadDynamicScores();
    QCoro::Task<> loadWinrate7();
    void onScoreChanged(const SlotEntry& entry, double newScore);
    void refresh();
    QWidget* buildSearchCard();
    QWidget* buildErrorCard();
    QWidget* buildRoomList();
    GroupResultInputs resultInputs();
    QString sortMode() const;
    QString fullMemberName(const RoomPlayer& member) const;

    Delay delay_;
    Clock clock_;
    bool setUp_ = false;

    bool loading_ = false;
    bool searched_ = false;
    std::optional<QString> error_;
    int step_ = 0;
    QString mode_ = QStringLiteral("score");
    int matchCount_ = 20;
    QList<SimpleRoom> rooms_;
    SchemeList schemes_;
    QList<SlotEntry> entries_;
    QHash<qint64, DynamicScoreResult> dynamic_;
    std::optional<Winrate7Map> winrate7_;
    QHash<qint64, Player> players_;
    QHash<qint64, QString> avatarNames_;

    QLineEdit* query_ = nullptr;
    GradientButton* start_ = nullptr;
    ModeChip* scoreChip_ = nullptr;
    ModeChip* dynamicChip_ = nullptr;
    MatchCountBox* count_ = nullptr;
    QLabel* hint_ = nullptr;
    StepBar* steps_ = nullptr;
    PartHolder* errorPart_ = nullptr;
    PartHolder* roomsPart_ = nullptr;
    PartHolder* emptyPart_ = nullptr;
    QWidget* resultBlock_ = nullptr;
    QPointer<GroupResultSection> result_;
};
