/*
 * Declares the analytics page as a widget whose state can be read and driven from outside: the
 * accessors expose what the page holds, and the public actions are the ones its own controls use.
 * A query finishes later, so callers wait for stateChanged and then look at loading(), errorText()
 * and result(). The private coroutines change the state, and the rebuild methods turn it into
 * widgets.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "models/player.h"
#include "widgets/kit_parts.h"

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QTabBar;
class QVBoxLayout;
class PartHolder;

// One community player's analytics computed here from their recent room matches: totals, recent
// games, teammates, opponents with head-to-head look-ups, civilizations and maps.
class PlayerAnalyticsScreen : public QWidget {
    Q_OBJECT
public:
    static const QStringList& ranges();

    explicit PlayerAnalyticsScreen(QWidget* parent = nullptr);
    ~PlayerAnalyticsScreen() override;

    // ---- state
    const QList<Player>& players() const { return players_; }
    const std::optional<Player>& selected() const { return selected_; }
    // The last successful result. It stays set during a new query and after a failure, so check
    // loading() and errorText() before taking it as the selected player's.
    const std::optional<QJsonObject>& result() const { return result_; }
    bool loading() const { return loading_; }
    const std::optional<QString>& errorText() const { return error_; }
    const QString& range() const { return range_; }
    bool suggestionsOpen() const { return showList_; }
    int currentTab() const;
    QLineEdit* searchField() const { return search_; }
    // Null before the first look-up and again once the dialog has been deleted.
    QDialog* headToHeadDialog() const { return h2h_; }

    QList<Player> filteredPlayers() const;

    // ---- what the controls do
    void query(const Player& player);
    void setRange(const QString& range);
    void submitSearch();
    void openSuggestions();
    void closeSuggestions();
    void setTab(int tab);
    // The head-to-head dialog for an entry of the opponents list.
    void showHeadToHead(const QJsonObject& opponent);

signals:
    void stateChanged();
    // The head-to-head dialog has its answer (or failure) on screen.
    void headToHeadShown();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QCoro::Task<> loadPlayers();
    QCoro::Task<> doQuery(Player player, int generation);
    QCoro::Task<> loadHeadToHead(QPointer<QDialog> dialog, qint64 me, qint64 them);
    void rebuild();
    void rebuildSuggestions();
    QWidget* buildBody();
    QWidget* overviewTab();
    QWidget* listTab(const QJsonArray& list, bool opponents);
    QWidget* civMapTab();
    QWidget* messageCard(const QString& message);

    bool started_ = false;
    // Number of the newest query; a coroutine holding a lower one drops its reply.
    int generation_ = 0;
    QList<Player> players_;
    std::optional<Player> selected_;
    std::optional<QJsonObject> result_;
    // Lists taken from result_ and replaced together with it.
    QJsonArray bestTeammates_, opponents_, topCivs_, topMaps_;
    bool loading_ = false;
    // Must be one of ranges() and match the index the constructor gives the range box.
    QString range_ = QStringLiteral("100");
    std::optional<QString> error_;
    QString searchText_;
    bool showList_ = false;

    QLineEdit* search_ = nullptr;
    QWidget* suggestions_ = nullptr;
    QVBoxLayout* suggestionRows_ = nullptr;
    QWidget* current_ = nullptr;
    QLabel* currentName_ = nullptr;
    QWidget* controls_ = nullptr;
    QComboBox* rangeBox_ = nullptr;
    QTabBar* tabs_ = nullptr;
    PartHolder* body_ = nullptr;
    // The dialog deletes itself on closing; a plain pointer would then dangle.
    QPointer<QDialog> h2h_;
};
