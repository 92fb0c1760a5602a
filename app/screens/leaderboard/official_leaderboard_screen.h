#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "models/match.h"
#include "models/player.h"
#include "widgets/kit_parts.h"

class PartHolder;

// The official ladder's side of a detail: the player's ladders, recent official matches and
// achievements. Failures of its requests leave their part empty.
struct LadderDetail {
    QJsonObject player;
    QStringList ladders;  // the order of the player's "ratings" in the reply
    QList<MatchHistoryItem> matches;
    QList<QJsonObject> achievements;
};

class LadderDetailSheet;

// The selected community's players with their official ladder data: the matched players ranked by
// their top rating, the others apart; a ranked player opens a sheet with the details.
class OfficialLeaderboardScreen : public QWidget {
    Q_OBJECT
public:
    explicit OfficialLeaderboardScreen(QWidget* parent = nullptr);
    ~OfficialLeaderboardScreen() override;

    bool loading() const { return loading_; }
    const std::optional<QString>& errorText() const { return error_; }
    const QList<LeaderboardPlayer>& players() const { return players_; }
    // A new request for the players; only the newest one's answer is shown.
    void reload();
    // Opens the detail sheet of a matched player.
    void showDetail(const LeaderboardPlayer& player);
    LadderDetailSheet* detailSheet() const { return sheet_; }

signals:
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> load(int generation);
    void refresh();
    QWidget* buildList();

    QList<LeaderboardPlayer> players_;
    std::optional<QString> error_;
    bool loading_ = true;
    bool started_ = false;
    int generation_ = 0;
    PartHolder* body_ = nullptr;
    QPointer<LadderDetailSheet> sheet_;
};

// The detail sheet over the page: it rises from the bottom to 85 % of the height and can be
// dragged between half and nearly all of it; a tap outside or a drag down closes it.
class LadderDetailSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr double kStart = 0.85;
    static constexpr double kMin = 0.5;
    static constexpr double kMax = 0.95;

    LadderDetailSheet(const LeaderboardPlayer& player, QWidget* page);
    ~LadderDetailSheet() override;

    const LeaderboardPlayer& player() const { return player_; }
    bool loading() const { return loading_; }
    const LadderDetail& detail() const { return detail_; }
    double heightFraction() const { return fraction_; }
    void setHeightFraction(double fraction);
    void dismiss();
    void place();

signals:
    void loaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> load();
    void showContent();
    QRect panelRect() const;

    LeaderboardPlayer player_;
    LadderDetail detail_;
    bool loading_ = true;
    double fraction_ = kStart;
    QWidget* panel_ = nullptr;
    QWidget* handle_ = nullptr;
    PartHolder* content_ = nullptr;
    std::optional<double> dragFrom_;
    double dragFraction_ = kStart;
};
