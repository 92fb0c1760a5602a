#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <optional>

#include "screens/stats/stat_widgets.h"
#include "services/analytics_format.h"
#include "widgets/kit_parts.h"

class AdaptivePageScaffold;
class QLineEdit;

// Every player of the selected community by fixed score, with a level badge, the community win
// rate and a link to the community's level page on the web.
class LevelsScreen : public stats::CommunityPage {
    Q_OBJECT
public:
    // Opens an address outside the app; tests replace it to see what would be opened.
    using UrlOpener = std::function<void(const QUrl&)>;

    explicit LevelsScreen(QWidget* parent = nullptr);
    ~LevelsScreen() override;

    void setUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }

    bool loading() const { return loading_; }
    const std::optional<QString>& errorText() const { return error_; }
    const QList<levels::Row>& rows() const { return rows_; }
    QList<levels::Row> shownRows() const;
    QLineEdit* searchField() const { return search_; }
    QString title() const;
    // The community's level page in the browser.
    void openWeb();

protected:
    void startLoad(int generation) override;

private:
    QCoro::Task<> load(int generation);
    void refresh();
    QWidget* buildGrid(const QList<levels::Row>& rows);

    QList<levels::Row> rows_;
    std::optional<QString> error_;
    bool loading_ = true;
    UrlOpener openUrl_;

    AdaptivePageScaffold* frame_ = nullptr;
    QLineEdit* search_ = nullptr;
    PartHolder* body_ = nullptr;
};
