/*
 * Loads one activity reply for the community page and redraws everything from the fields it fills.
 * startLoad() launches load(), which stores the reply or the error and calls refresh(); refresh()
 * then rebuilds the title, the three counts and either a status view or the player grid. A
 * generation number ties each request to the load that started it, so a late reply cannot
 * overwrite newer data. The constructor has to create the holders and the frame before its first
 * refresh().
 */
#include "screens/stats/activity_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "base/zone.h"
#include "json/json_readers.h"
#include "json/reply_text.h"
#include "services/analytics_format.h"
#include "state/app_scope.h"
#include "state/community_provider.h"
#include "widgets/desktop_body.h"
#include "widgets/kit_fit.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"

namespace {

// The coloured dot in front of a player's name.
class ActivityDot : public QWidget {
public:
    explicit ActivityDot(QColor color, QWidget* parent = nullptr) : QWidget(parent), color_(std::move(color)) {
        setFixedSize(10, 10);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        // The inset of 1 on each side turns the 10 by 10 widget into a circle 8 wide, which leaves
        // room for the antialiased edge.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QColor color_;
};

// Both tint functions copy the colour, because the box may call them long after this function has
// returned. Fill and border are the same colour at 10% and 55% opacity, so a cell needs just one
// colour.
QWidget* activityCountCell(const QString& caption, qint64 count, const QColor& color) {
    auto* box = new TintBox([color] { return Kit::withOpacity(color, 0.10); },
                            [color] { return std::optional<QColor>(Kit::withOpacity(color, 0.55)); });
    box->setObjectName(QStringLiteral("activityCount"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(8, 10, 8, 10);
    col->setSpacing(2);
    QLabel* value = kitLabel(QString::number(count), 20, 700, color, box);
    value->setObjectName(QStringLiteral("cellValue"));
    value->setAlignment(Qt::AlignCenter);
    QLabel* label = kitLabel(caption, 11, 400, Kit::themed(&ThemeGradientExt::subText), box);
    label->setAlignment(Qt::AlignCenter);
    col->addWidget(value);
    col->addWidget(label);
    return box;
}

}  // namespace

ActivityScreen::ActivityScreen(QWidget* parent) : stats::CommunityPage(parent) {
    setObjectName(QStringLiteral("activityScreen"));
    QVBoxLayout* col = nullptr;
    // The call also sets col to the layout inside the scrolled body; nothing can be added before
    // it.
    QWidget* body = scrolledDesktopColumn(1280, &col);
    summaryRow_ = new PartHolder;
    col->addWidget(summaryRow_);
    body_ = new PartHolder;
    col->addWidget(body_);
    col->addStretch(1);

    auto* refreshAction = kitRefreshButton();
    connect(refreshAction, &QAbstractButton::clicked, this, &ActivityScreen::reload);
    // frame_ has to be set before refresh(), which writes the title through it.
    frame_ = installDesktopPage(this, title(), body, {refreshAction});
    refresh();
}

ActivityScreen::~ActivityScreen() = default;

// The day count comes from the last good reply, not from a constant here: with windowDays_ at 14
// the title ends in "· 近14天". load() therefore relies on refresh() to set the title again.
QString ActivityScreen::title() const {
    QString t = QStringLiteral("活跃度统计");
    const std::optional<Community>& c = AppScope::current().communities().selected();
    if (c) t += QStringLiteral("· ") + cutReplyLine(c->shownName());
    return t + QStringLiteral(" · 近") + QString::number(windowDays_) + QStringLiteral("天");
}

void ActivityScreen::startLoad(int generation) {
    zone::launch(load(generation));
}

// Redraws twice: once at the start to show the loading state, and once when the reply has been
// stored. Whatever happens in between, an outdated load leaves without a redraw.
QCoro::Task<> ActivityScreen::load(int generation) {
    // Taken before the first suspension, while the widget certainly exists. The pointer becomes
    // null if the page is destroyed during the request.
    QPointer<ActivityScreen> self(this);
    loading_ = true;
    error_.reset();
    refresh();
    const Query query;
    const stats::Fetched got = co_await stats::fetch(QStringLiteral("/api/matches/community-activity"), query,
                                                     QStringLiteral("community-activity"), stats::FetchShape::Object);
    // self is tested first because isCurrent() is a member call and must not run on a destroyed
    // page. An outdated load also leaves loading_ alone, since that flag now belongs to the newer
    // load.
    if (!self || !isCurrent(generation)) co_return;
    // A failure replaces only the error; players_, summary_ and windowDays_ keep their earlier
    // values.
    if (got.error) {
        error_ = got.error;
    } else {
        const QJsonValue summary = got.object.value(QLatin1StringView("summary"));
        players_ = J::list(got.object, QStringLiteral("players")).value_or(QList<QJsonObject>{});
        // A summary that is missing or not an object clears the old one, and the counts then show
        // 0 instead of figures from an earlier reply.
        summary_ = summary.isObject() ? std::optional<QJsonObject>(summary.toObject()) : std::nullopt;
        windowDays_ = J::i(got.object, QStringLiteral("windowDays")).value_or(0);
    }
    loading_ = false;
    refresh();
}

// Rebuilds the visible parts from the fields alone, so it can be called after any change to them.
// stateChanged comes last, when the widgets already match the state.
void ActivityScreen::refresh() {
    frame_->setTitle(title());

    // The three counts keep the last reply's values through a failure.
    auto* cells = new QWidget;
    auto* row = new QHBoxLayout(cells);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const auto count = [this](const char* key) {
        return summary_ ? J::i(*summary_, QString::fromLatin1(key)).value_or(0) : 0;
    };
    row->addWidget(activityCountCell(QStringLiteral("活跃"), count("active"), Kit::green()), 1);
    row->addWidget(activityCountCell(QStringLiteral("低活跃"), count("low"), Kit::argb(0xFFFFC107)), 1);
    row->addWidget(activityCountCell(QStringLiteral("不活跃"), count("inactive"), Kit::red()), 1);
    summaryRow_->set(cells);

    // Loading and error are checked before the list, so an empty list during a request is not
    // reported as having no matches.
    if (QWidget* state = stats::stateView(loading_, error_)) {
        body_->set(state);
    } else if (players_.isEmpty()) {
        body_->set(new EmptyState(QStringLiteral("暂无对局数据（爬虫同步后可见）"), QStringLiteral("inbox")));
    } else {
        body_->set(buildGrid());
    }
    emit stateChanged();
}

QWidget* ActivityScreen::buildGrid() {
    auto* grid = new TileGrid(360, 52, 8, 7);
    // Read once, so all tiles measure their last game against the same moment.
    const QDateTime now = this->now();
    for (const QJsonObject& p : players_) {
        // Each field has its own fallback, so an incomplete entry still gets a tile: an empty
        // object shows as inactive with "?", "0 场" and "窗口内无对局".
        const QString status = J::s(p, QStringLiteral("status")).value_or(QStringLiteral("inactive"));
        const QColor color = activity::statusColor(status);
        auto* tile = new TintBox([] { return Kit::colors().card; },
                                 [] { return std::optional<QColor>(Kit::withOpacity(Kit::colors().subText, 0.15)); });
        tile->setObjectName(QStringLiteral("activityTile"));
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(8);
        row->addWidget(new ActivityDot(color, tile));
        auto* name = new ElidedLabel(cutReplyLine(J::s(p, QStringLiteral("name")).value_or(QStringLiteral("?"))), 13,
                                     500, std::nullopt, tile);
        name->setObjectName(QStringLiteral("name"));
        // The name is the only stretching item in the row; it takes the spare width and gives way
        // first when space is short.
        row->addWidget(name, 1);
        QLabel* games = kitLabel(QString::number(J::i(p, QStringLiteral("games")).value_or(0)) + QStringLiteral(" 场"),
                                 12, 700, color, tile);
        games->setObjectName(QStringLiteral("games"));
        row->addWidget(games);
        const std::optional<QString> last = J::s(p, QStringLiteral("last_active"));
        QLabel* when = kitLabel(last ? cutReplyLine(activity::fmtLast(*last, now), 16) : QStringLiteral("窗口内无对局"),
                                11, 400, Kit::themed(&ThemeGradientExt::subText), tile);
        when->setObjectName(QStringLiteral("lastActive"));
        when->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        kitfit::columnWidth(when, 92);
        row->addWidget(when);
        grid->addTile(tile);
    }
    return grid;
}
