/*
 * Declares the reply data, the status flags and the widgets that are redrawn from them. The
 * overridden startLoad() leads to load(), while setSortByDuration() works only on rows already
 * held.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <optional>

#include "screens/stats/stat_widgets.h"
#include "widgets/kit_parts.h"

class AdaptivePageScaffold;
class KitButton;

// How long the selected community's matches of the last 30 days lasted, with the server's
// summary, sorted by length or by time.
class DurationScreen : public stats::CommunityPage {
    Q_OBJECT
public:
    explicit DurationScreen(QWidget* parent = nullptr);
    ~DurationScreen() override;

    bool loading() const { return loading_; }
    const std::optional<QString>& errorText() const { return error_; }
    const QList<QJsonObject>& points() const { return points_; }
    const std::optional<QJsonObject>& summary() const { return stats_; }
    bool sortByDuration() const { return byDuration_; }
    // Redraws in place without a request; passing the current value does nothing.
    void setSortByDuration(bool on);
    QString title() const;

protected:
    void startLoad(int generation) override;

private:
    QCoro::Task<> load(int generation);
    void refresh();
    QWidget* buildRows();

    QList<QJsonObject> points_;
    // Empty when the last good reply carried no summary object; a failed load leaves it unchanged.
    std::optional<QJsonObject> stats_;
    std::optional<QString> error_;
    // Starts true, so the constructor's first redraw shows loading and not an empty list.
    bool loading_ = true;
    bool byDuration_ = false;

    AdaptivePageScaffold* frame_ = nullptr;
    PartHolder* summaryRow_ = nullptr;
    KitButton* sortToggle_ = nullptr;
    PartHolder* body_ = nullptr;
};
