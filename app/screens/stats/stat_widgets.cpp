/*
 * Builds the small views shared by the statistics pages and decides when a community page loads.
 * The first show of a CommunityPage connects it to the community provider; after that, a changed
 * slug passes through followCommunity() and reload() to the subclass's startLoad(). fetch() turns
 * one request into a Fetched holding either the opened reply or an error text.
 */
#include "screens/stats/stat_widgets.h"

#include <QCalendarWidget>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "api/api_exception.h"
#include "json/reply_text.h"
#include "services/analytics_format.h"
#include "state/app_scope.h"
#include "state/community_provider.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/pfx_text.h"

namespace stats {

QWidget* stateView(bool loading, const std::optional<QString>& error) {
    // Loading wins over an error, so an earlier failure stays hidden while a new load runs. Null
    // tells the caller to build the content itself.
    if (loading) return kitLoadingView();
    if (error) return new EmptyState(QStringLiteral("加载失败：") + *error, QStringLiteral("error_outline"));
    return nullptr;
}

QWidget* nameColumn(const QString& name, const std::optional<PlayerFx>& fx, const QString& line, QLabel** lineLabel) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    PfxStyle style;
    style.size = 13;
    style.weight = 600;
    col->addWidget(new PfxName(cutReplyLine(name), fx, style, 1, PfxOverflow::Ellipsis, w));
    QLabel* l = kitLabel(line, 11, 400, Kit::themed(&ThemeGradientExt::subText), w);
    col->addWidget(l);
    if (lineLabel) *lineLabel = l;
    return w;
}

// The arguments are taken by value because the coroutine may still need them after the caller's
// temporaries are gone.
QCoro::Task<Fetched> fetch(QString path, Query query, QString call, FetchShape shape) {
    Fetched out;
    ApiClient& client = AppScope::current().api();
    try {
        const QJsonValue reply = co_await client.get(path, query);
        if (shape == FetchShape::Object)
            out.object = openStatsObject(reply, call);
        else
            out.list = openStatsList(reply, call);
    } catch (...) {
        out.error = shownErrorText(std::current_exception());
    }
    co_return out;
}

CommunityPage::CommunityPage(QWidget* parent) : QWidget(parent) {
    clock_ = [] { return QDateTime::currentDateTime(); };
}

CommunityPage::~CommunityPage() = default;

void CommunityPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Connected once, on the first show and not in the constructor: followCommunity() can reach
    // the pure virtual startLoad(), which needs the finished subclass.
    if (following_) return;
    following_ = true;
    connect(&AppScope::current().communities(), &CommunityProvider::changed, this, &CommunityPage::followCommunity);
    followCommunity();
}

void CommunityPage::followCommunity() {
    const std::optional<Community>& c = AppScope::current().communities().selected();
    const QString slug = c ? c->slug : QString();
    if (slug == lastSlug_) return;
    lastSlug_ = slug;
    reload();
}

void CommunityPage::reload() {
    if (lastSlug_.isEmpty()) return;
    // Raising the number before the call makes older loads fail isCurrent().
    startLoad(++generation_);
}

}  // namespace stats
