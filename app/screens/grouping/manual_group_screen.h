/*
 * Declares a form widget for eight rows of names and scores, together with the state that
 * surrounds it: rooms offered as candidates, the room last used to fill the rows, and the schemes
 * a grouping produced. The accessors expose fields and state read-only by row or by value, while
 * search(), fillFromRoom(), group() and clearAll() are the public actions. The room search and the
 * fill have coroutine counterparts, and stateChanged() is the single signal.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

#include "helpers/grouping_engine.h"
#include "models/room.h"
#include "screens/grouping/group_result_view.h"
#include "widgets/kit_parts.h"

class QLineEdit;
class QLabel;
class GradientButton;
class ModeChip;
class MatchCountBox;
class PartHolder;
class SlotGrid;
class RoundSearchButton;

// Manual grouping: up to eight hand-typed players with scores (optionally filled from a lobby
// room) split into the two fairest teams.
class ManualGroupScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRows = 8;
    static constexpr int kShownCandidates = 6;

    explicit ManualGroupScreen(QWidget* parent = nullptr);
    ~ManualGroupScreen() override;

    QLineEdit* queryField() const { return query_; }
    // row must be 1 to kRows: row 8 reads index 7, while 0 or 9 would fall outside the array.
    QLineEdit* nameField(int row) const { return names_[row - 1]; }  // rows 1..8
    QLineEdit* scoreField(int row) const { return scores_[row - 1]; }
    bool loading() const { return loading_; }
    const QString& mode() const { return mode_; }
    int matchCount() const { return matchCount_; }
    const QList<SimpleRoom>& candidates() const { return candidates_; }
    const std::optional<SimpleRoom>& lastFilled() const { return lastFilled_; }
    const SchemeList& schemes() const { return schemes_; }
    GroupResultView* resultView() const;

    void search();
    void fillFromRoom(const SimpleRoom& room);
    void group();
    void clearAll();
    void setMode(const QString& mode);
    void setMatchCount(int count);

    QString candidateName(const RoomPlayer& member) const;
    QString candidateHost(const SimpleRoom& room) const;

signals:
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> doSearch();
    // Takes the room by value so that the coroutine frame keeps its own copy; a reference could
    // dangle once the caller returns at a suspension.
    QCoro::Task<> doFill(SimpleRoom room);
    void refresh();
    QWidget* buildLobbyCard();
    QWidget* buildSlotsCard();
    QWidget* buildCandidates();

    bool setUp_ = false;
    bool loading_ = false;
    QString mode_ = QStringLiteral("score");
    int matchCount_ = 20;
    QList<SimpleRoom> candidates_;
    SchemeList schemes_;
    std::optional<SimpleRoom> lastFilled_;
    QHash<qint64, QString> playerNames_;

    QLineEdit* query_ = nullptr;
    // The braces set every pointer to null until a field is assigned.
    std::array<QLineEdit*, kRows> names_{};
    std::array<QLineEdit*, kRows> scores_{};
    RoundSearchButton* searchButton_ = nullptr;
    ModeChip* scoreChip_ = nullptr;
    ModeChip* dynamicChip_ = nullptr;
    MatchCountBox* count_ = nullptr;
    GradientButton* groupButton_ = nullptr;
    PartHolder* candidatesPart_ = nullptr;
    QWidget* resultBlock_ = nullptr;
    // Turns null by itself when the section is deleted, unlike the raw pointers above.
    QPointer<GroupResultSection> result_;
};
