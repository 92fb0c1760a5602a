/*
 * Declares a page that charts one player's win rate, and the two lists shown on it. Controls and
 * tests drive the page through its public slots-like methods, private coroutines do the waiting
 * work, and the build methods produce the widgets for the current state. The selection, fetched
 * matches, filters and modes live in the page as plain members, and the stateChanged signal tells
 * observers that a rebuild has finished. The player list reports a choice by signal and holds its
 * own copy of the players, while the match list paints cards it is handed and keeps a layout cache
 * for one width at a time.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "models/match.h"
#include "models/player.h"
#include "screens/winrate/winrate_chart.h"
#include "services/analytics_winrate.h"
#include "widgets/kit_parts.h"

class LineChart;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class SectionTitle;
class WinrateMatchList;
class WinratePlayerList;

// One player's win rate over their recent matches, with trends: the page fetches the matches from
// one of two sources and filters, counts and charts them itself.
class WinrateScreen : public QWidget {
    Q_OBJECT
public:
    enum class Source { CompanionStyle, Replay };
    using Clock = std::function<QDateTime()>;

    static const QList<int>& countChoices();

    explicit WinrateScreen(QWidget* parent = nullptr);
    ~WinrateScreen() override;

    // This only stores the function and starts no rebuild, so install a clock before the action
    // whose result should depend on it. The same holds for the date picker below.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    void setDatePicker(DatePicker picker) { picker_ = std::move(picker); }

    // ---- state
    const QList<Player>& players() const { return players_; }
    // The reference points at the page's own member, so copy the value if it has to outlive a
    // later change of selection. The optional starts out empty.
    const std::optional<Player>& selected() const { return selected_; }
    const QList<MatchHistoryItem>& fetched() const { return fetched_; }
    bool loading() const { return loading_; }
    qint64 count() const { return count_; }
    Source source() const { return source_; }
    winrate::ChartMode chartMode() const { return chartMode_; }
    winrate::ResultFilter resultFilter() const { return result_; }
    const winrate::Filters& filters() const { return filters_; }

    // The widget pointers behind these accessors start as nullptr, so they are usable only once
    // the page has created the widgets. The page keeps them as its own working pointers, so
    // callers must not delete them.
    QLineEdit* searchField() const { return search_; }
    QLineEdit* roomField() const { return room_; }
    QLineEdit* countField() const { return countField_; }
    QLineEdit* minutesField() const { return minutes_; }
    Switch* minDurationSwitch() const { return minSwitch_; }
    LineChart* chart() const { return chart_; }
    WinrateMatchList* matchList() const { return matches_; }
    WinratePlayerList* playerList() const { return playerList_; }

    // ---- what the controls do
    void query(const Player& player);
    void submitSearch();
    void chooseCount(int n);
    void setTimePreset(winrate::TimePreset preset);
    void setResultFilter(winrate::ResultFilter filter);
    void setChartMode(winrate::ChartMode mode);
    void setSource(Source source);
    void pickCustomRange();
    void showAll();
    void clearFilters();

    // ---- what the page computes on every rebuild
    QList<Player> filteredPlayers() const;
    winrate::Who who() const;
    winrate::MatchRefs allFiltered() const;
    winrate::MatchRefs filteredMatches() const;

signals:
    // After every rebuild.
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> loadPlayers();
    // The player is taken by value because a coroutine keeps its parameters in its own frame: a
    // reference could dangle once the caller returns at the first suspension. The generation is
    // likewise fixed at the call, while generation_ can move on during a wait.
    QCoro::Task<> doQuery(Player player, int generation);
    QCoro::Task<> doPickCustomRange();
    void rebuild();
    void rebuildPlayers();
    QWidget* buildResult();
    QWidget* buildSummary();
    QWidget* buildTimeChoice();
    QWidget* buildRangeButton();
    QWidget* buildNoMatch();
    QWidget* buildContent();
    // Value is deduced from both the choices and the member pointer, so the two must agree: pairs
    // of QString and winrate::ChartMode go with &WinrateScreen::setChartMode, pairs with int go
    // with &WinrateScreen::chooseCount. Only the declaration is here, so a use needs the
    // definition in the same source file.
    template <typename Value>
    QWidget* choiceChips(const QList<std::pair<QString, Value>>& choices, const QString& objectName, QList<Chip*>& into,
                         void (WinrateScreen::*choose)(Value));
    QWidget* buildFilterPanel();
    void readFilterFields();

    Clock clock_;
    DatePicker picker_;
    bool started_ = false;
    int generation_ = 0;

    QList<Player> players_;
    std::optional<Player> selected_;
    QList<MatchHistoryItem> fetched_;
    bool loading_ = false;
    qint64 count_ = 50;
    QString searchText_;
    winrate::Filters filters_;
    winrate::ResultFilter result_ = winrate::ResultFilter::All;
    winrate::ChartMode chartMode_ = winrate::ChartMode::Winrate;
    Source source_ = Source::CompanionStyle;

    QLineEdit* search_ = nullptr;
    WinratePlayerList* playerList_ = nullptr;
    QWidget* resultPanel_ = nullptr;
    QScrollArea* resultScroll_ = nullptr;
    PartHolder* placeholder_ = nullptr;  // nobody chosen, or loading
    QWidget* resultBody_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* countLine_ = nullptr;
    QList<QLabel*> summaryValues_;
    QList<Chip*> presetChips_;
    QLabel* customLine_ = nullptr;
    QWidget* filterBody_ = nullptr;
    Chip* filterToggle_ = nullptr;
    QLineEdit* room_ = nullptr;
    QLineEdit* countField_ = nullptr;
    QLineEdit* minutes_ = nullptr;
    Switch* minSwitch_ = nullptr;
    QList<Chip*> sourceChips_;
    QList<Chip*> countChips_;
    QList<Chip*> resultChips_;
    QWidget* noData_ = nullptr;
    QWidget* noMatch_ = nullptr;
    QWidget* content_ = nullptr;
    QAbstractButton* banner_ = nullptr;
    QList<Chip*> modeChips_;
    LineChart* chart_ = nullptr;
    SectionTitle* listTitle_ = nullptr;
    WinrateMatchList* matches_ = nullptr;
};

// The player list at the left: names with their effects and scores; the selected row is tinted.
class WinratePlayerList : public QWidget {
    Q_OBJECT
public:
    explicit WinratePlayerList(QWidget* parent = nullptr);
    void setPlayers(const QList<Player>& players);
    void setSelected(std::optional<qint64> id);
    qsizetype rowCount() const { return rows_.size(); }
    // An index out of range yields nullptr instead of an assertion, because QList::value returns a
    // default-constructed element.
    QWidget* row(qsizetype i) const { return rows_.value(i); }

signals:
    void chosen(const Player& player);

private:
    QVBoxLayout* box_;
    QList<QWidget*> rows_;
    QList<Player> players_;
    PartHolder* empty_;
};

// The match cards, painted by one widget so that hundreds of matches stay cheap to show.
class WinrateMatchList : public QWidget {
    Q_OBJECT
public:
    explicit WinrateMatchList(QWidget* parent = nullptr);
    void setCards(QList<winrate::MatchCard> cards);
    const QList<winrate::MatchCard>& cards() const { return cards_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // The height is worked out for the same 200 pixels that are given as the least width, so the
    // two numbers must change together.
    QSize minimumSizeHint() const override { return {200, heightForWidth(200)}; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Layout {
        int top = 0;
        int height = 0;
        QStringList ownLines;
        QStringList otherLines;
    };
    // Being const and returning no value, this can leave its result only in the mutable members
    // below, which is how const size queries and painting can share one layout.
    void layoutFor(int width) const;

    QList<winrate::MatchCard> cards_;
    mutable QList<Layout> layout_;
    // No real width is negative, so -1 marks a layout that has not been computed. The cached lines
    // and heights depend on the cards as well as on the width.
    mutable int layoutWidth_ = -1;
    mutable int totalHeight_ = 0;
};
