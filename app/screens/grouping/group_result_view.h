#pragma once

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "helpers/grouping_engine.h"
#include "helpers/grouping_scores.h"

class QBoxLayout;
class QLineEdit;
class QVBoxLayout;
class QVariantAnimation;
class GroupBannerLoader;

// The schemes a view shows. Each grouping and each score edit hands the view a new list object;
// the view tells a new result from a redraw of the same one by the object's identity.
using SchemeList = std::shared_ptr<const QList<TeamScheme>>;
using ScoreChangedFn = std::function<void(const SlotEntry& entry, double newScore)>;
using Winrate7Map = QHash<qint64, Winrate7>;

inline constexpr QRgb kTeamColors[2] = {0xFF667EEA, 0xFF764BA2};

// What a page gives the view on every build.
struct GroupResultInputs {
    SchemeList schemes;
    // Present: every member's score is an editable field.
    ScoreChangedFn onScoreChanged;
    // "slot" starts the member order by slot; anything else by score.
    QString sortMode = QStringLiteral("score");
    // "dynamic" shows each member's correction.
    QString mode = QStringLiteral("score");
    std::optional<Winrate7Map> winrate7;
};

// The two-team schemes of one lobby: scheme chips, versus header, member order, the team cards,
// totals with seven-day win rates, the community banner, and copy / redraw.
class GroupResultView : public QWidget {
    Q_OBJECT
public:
    explicit GroupResultView(GroupResultInputs inputs, QWidget* parent = nullptr);

    // A new build by the page. A different list object shows its first scheme again; the member
    // order stays as the user left it.
    void setInputs(GroupResultInputs inputs);

    int selectedIndex() const;
    void selectScheme(int index);
    bool sortByScore() const { return sortByScore_; }
    void setSortByScore(bool byScore);
    // The selected scheme, and the same with both teams in the current member order.
    const TeamScheme* selectedScheme() const;
    TeamScheme displayScheme() const;
    // "复制结果" and "重选方案".
    void copyResult();
    void redraw();
    int redrawCount() const { return redraws_; }

    GroupBannerLoader* bannerLoader() const { return banner_; }

    // A team's average score (0 for no members) and its seven-day win rate text.
    static double average(const QList<SlotEntry>& team);
    static QString teamWinrate7(const QList<SlotEntry>& team, const std::optional<Winrate7Map>& winrate7);
    // The text of a member's dynamic correction, empty when none shows.
    static QString correctionText(const SlotEntry& entry, const QString& mode);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Everything, for a new result; the parts of the selected scheme; the member order and the
    // seven-day figures in place, so chips can ease between their looks and names keep animating.
    void rebuild();
    void rebuildScheme();
    void reorderMembers();
    void updateStats();
    QWidget* buildChips();
    QWidget* buildVersus(const TeamScheme& scheme);
    QWidget* buildOrderChips();
    QWidget* buildTeamCard(int team, const TeamScheme& display);
    QWidget* buildMemberRow(int team, const SlotEntry& entry);
    QWidget* buildTotals(const TeamScheme& scheme);
    QWidget* buildButtons();
    QLineEdit* scoreField(int team, const SlotEntry& entry);
    void submitScore(const QString& key);
    void arrangeCards();

    GroupResultInputs inputs_;
    int selected_ = 0;
    bool sortByScore_ = true;
    int redraws_ = 0;
    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> content_;
    QPointer<QWidget> versusBox_;
    QPointer<QWidget> teamsBox_;
    QList<QPointer<QAbstractButton>> schemeChips_;
    QPointer<QAbstractButton> bySlot_;
    QPointer<QAbstractButton> byScore_;
    // Each team's member rows in the scheme's order, and the box that shows them.
    std::array<QList<std::pair<SlotEntry, QPointer<QWidget>>>, 2> rows_;
    std::array<QPointer<QWidget>, 2> memberBoxes_;
    std::array<QPointer<QWidget>, 2> stats_;
    QBoxLayout* cards_ = nullptr;
    GroupBannerLoader* banner_ = nullptr;
    QWidget* buttons_ = nullptr;
    // Score fields live as long as their seat keeps its score, across redraws and reorders.
    QHash<QString, QPointer<QLineEdit>> fields_;
    QHash<QString, SlotEntry> fieldEntries_;
};

// The "分组结果" block of both pages: section title and result view, faded in and slid up when
// it first comes into view.
class GroupResultSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRevealMs = 520;
    static constexpr int kSlide = 22;

    explicit GroupResultSection(GroupResultInputs inputs, QWidget* parent = nullptr);
    GroupResultView* view() const { return view_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QWidget* inner_;
    GroupResultView* view_;
    double offset_ = 0;
    bool revealed_ = false;
};
