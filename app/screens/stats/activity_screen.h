#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <optional>

#include "screens/stats/stat_widgets.h"
#include "widgets/kit_parts.h"

class AdaptivePageScaffold;

// How active the selected community's players were within the server's window of days: the
// counts of active, little active and inactive players, and each player's matches and last game.
class ActivityScreen : public stats::CommunityPage {
    Q_OBJECT
public:
    explicit ActivityScreen(QWidget* parent = nullptr);
    ~ActivityScreen() override;

    bool loading() const { return loading_; }
    const std::optional<QString>& errorText() const { return error_; }
    const QList<QJsonObject>& players() const { return players_; }
    const std::optional<QJsonObject>& summary() const { return summary_; }
    qint64 windowDays() const { return windowDays_; }
    QString title() const;

protected:
    void startLoad(int generation) override;

private:
    QCoro::Task<> load(int generation);
    void refresh();
    QWidget* buildGrid();

    QList<QJsonObject> players_;
    std::optional<QJsonObject> summary_;
    qint64 windowDays_ = 0;
    std::optional<QString> error_;
    bool loading_ = true;

    AdaptivePageScaffold* frame_ = nullptr;
    PartHolder* summaryRow_ = nullptr;
    PartHolder* body_ = nullptr;
};
