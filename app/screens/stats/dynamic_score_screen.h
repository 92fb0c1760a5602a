#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <optional>

#include "screens/stats/stat_widgets.h"
#include "services/analytics_format.h"
#include "widgets/kit_parts.h"

class AdaptivePageScaffold;
class MatchCountBox;

// The selected community's players by dynamic score: the fixed score corrected by the recent win
// rate in the community's own lobby room.
class DynamicScoreScreen : public stats::CommunityPage {
    Q_OBJECT
public:
    explicit DynamicScoreScreen(QWidget* parent = nullptr);
    ~DynamicScoreScreen() override;

    bool loading() const { return loading_; }
    const std::optional<QString>& errorText() const { return error_; }
    const QList<dynscore::Row>& rows() const { return rows_; }
    int matchCount() const { return matchCount_; }
    // Choosing another count reloads; choosing the current one does nothing.
    void setMatchCount(int count);
    QString title() const;

protected:
    void startLoad(int generation) override;

private:
    QCoro::Task<> load(int generation);
    void refresh();
    QWidget* buildGrid();

    QList<dynscore::Row> rows_;
    std::optional<QString> error_;
    bool loading_ = true;
    int matchCount_ = 20;

    AdaptivePageScaffold* frame_ = nullptr;
    MatchCountBox* count_ = nullptr;
    PartHolder* body_ = nullptr;
};
