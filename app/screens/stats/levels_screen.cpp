/*
 * Lists players with a level badge derived from their score, filtered by a search field. load()
 * works in two stages: the player list is stored and drawn first, then the win rates are merged
 * into the same rows and drawn again. A failure in the first stage shows an error, while one in
 * the second leaves the table as it is. Searching only filters the stored rows at each redraw, and
 * the web button opens a page address built from the server's base address.
 */
#include "screens/stats/levels_screen.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "api/api_client.h"
#include "api/apis.h"
#include "base/zone.h"
#include "json/reply_text.h"
#include "state/app_scope.h"
#include "state/community_provider.h"
#include "theme/app_theme.h"
#include "widgets/desktop_body.h"
#include "widgets/kit_fit.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/pfx_text.h"

namespace {

// The level number on its gradient.
class LevelBadge : public QWidget {
public:
    explicit LevelBadge(int level, QWidget* parent = nullptr) : QWidget(parent), level_(level) {
        setObjectName(QStringLiteral("levelBadge"));
        kitfit::painted(this, QSize(40, 40), [this] {
            const QFontMetrics fm(Kit::font(15, 800));
            // Square, and large enough for the wider of the two measures plus 14: a number 17 wide
            // in a font 20 high gives max(17, 20) + 14 = 34.
            const int edge = std::max(fm.horizontalAdvance(QString::number(level_)), fm.height()) + 14;
            return QSize(edge, edge);
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto [from, to] = levels::levelGradient(level_);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, from);
        g.setColorAt(1, to);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(rect()), 9, 9);
        // The text colour is chosen against samples of the whole gradient, since the number lies
        // across both colours and not on one end.
        p.setPen(Kit::readableOn(gradientSamples({from, to}), Qt::white));
        p.setFont(Kit::font(15, 800));
        p.drawText(rect(), Qt::AlignCenter, QString::number(level_));
    }

private:
    int level_;
};

// The border colour is optional. Rows without one get the faint card border, while a coloured
// border is also drawn thicker. The value is copied into the tint function, which outlives the row
// reference.
TintBox* levelTile(const levels::Row& r) {
    const std::optional<QColor> band = levels::borderColor(r);
    auto* tile = new TintBox(
        [] { return Kit::colors().card; },
        [band] { return std::optional<QColor>(band ? *band : Kit::withOpacity(Kit::colors().subText, 0.15)); });
    tile->setObjectName(QStringLiteral("levelTile"));
    // Keeps the presence of a coloured border readable from outside the tile.
    tile->setProperty("banded", band.has_value());
    if (band) tile->setBorderWidth(1.4);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(10, 6, 12, 6);
    row->setSpacing(10);
    row->addWidget(new LevelBadge(levels::levelOf(r.score), tile));

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    PfxStyle style;
    style.size = 13;
    style.weight = 600;
    names->addWidget(new PfxName(cutReplyLine(r.name), r.fx, style, 1, PfxOverflow::Ellipsis, tile));
    names->addWidget(kitLabel(QStringLiteral("分数 ") + QString::number(r.score, 'f', 2), 11, 400,
                              Kit::themed(&ThemeGradientExt::subText), tile));
    row->addLayout(names, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    QLabel* rate = kitLabel(levels::rateText(r), 14, 700, levels::rateColor(r), tile);
    rate->setObjectName(QStringLiteral("rate"));
    rate->setAlignment(Qt::AlignRight);
    QLabel* record =
        kitLabel(QString::number(r.wins) + QStringLiteral("胜") + QString::number(r.losses) + QStringLiteral("负"), 11,
                 400, Kit::themed(&ThemeGradientExt::subText), tile);
    record->setAlignment(Qt::AlignRight);
    right->addWidget(rate);
    right->addWidget(record);
    row->addLayout(right);
    return tile;
}

}  // namespace

LevelsScreen::LevelsScreen(QWidget* parent) : stats::CommunityPage(parent) {
    setObjectName(QStringLiteral("levelsScreen"));
    // Kept as a replaceable function, so openWeb() does not depend on the desktop service
    // directly.
    openUrl_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    QVBoxLayout* col = nullptr;
    QWidget* body = scrolledDesktopColumn(1280, &col);
    body_ = new PartHolder;
    col->addWidget(body_);
    col->addStretch(1);

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(QStringLiteral("搜索玩家"));
    addFieldIcon(search_, QStringLiteral("search"));
    search_->setFixedWidth(180);
    Kit::setFont(search_, 13);
    // textChanged also fires when code sets the text, not just on typing, so the table follows the
    // field in both cases. refresh() takes no argument, and Qt drops the text it would pass.
    connect(search_, &QLineEdit::textChanged, this, &LevelsScreen::refresh);
    auto* refreshAction = kitRefreshButton();
    connect(refreshAction, &QAbstractButton::clicked, this, &LevelsScreen::reload);
    auto* web =
        new KitButton(KitButton::Variant::Text, QStringLiteral("完整特效·网页版"), QStringLiteral("open_in_new"));
    web->setObjectName(QStringLiteral("webButton"));
    connect(web, &QAbstractButton::clicked, this, &LevelsScreen::openWeb);
    frame_ = installDesktopPage(this, title(), body, {search_, refreshAction, web});
    // The search field has to exist by now, since refresh() can reach it through shownRows().
    refresh();
}

LevelsScreen::~LevelsScreen() = default;

QString LevelsScreen::title() const {
    const std::optional<Community>& c = AppScope::current().communities().selected();
    return c ? QStringLiteral("等级表· ") + cutReplyLine(c->shownName()) : QStringLiteral("等级表");
}

// Filters into a new list and leaves rows_ complete, so clearing the field brings all players back
// without a request.
QList<levels::Row> LevelsScreen::shownRows() const {
    return levels::searched(rows_, search_->text());
}

void LevelsScreen::openWeb() {
    // The launcher's failures are not the user's concern here: the browser reports its own.
    openUrl_(QUrl(levels::webLevelsUrl(AppScope::current().api().baseUrl(), lastSlug())));
}

void LevelsScreen::startLoad(int generation) {
    zone::launch(load(generation));
}

QCoro::Task<> LevelsScreen::load(int generation) {
    QPointer<LevelsScreen> self(this);
    // The old rows go before the request is sent, so a failed load leaves no earlier players
    // behind.
    rows_.clear();
    error_.reset();
    loading_ = true;
    refresh();
    AppScope& scope = AppScope::current();
    const Query query;
    const stats::Fetched got = co_await stats::fetch(QStringLiteral("/api/players"), query, QStringLiteral("players"),
                                                     stats::FetchShape::List);
    // The page may be gone or reloading by now, so no member is touched before this line.
    if (!self || !isCurrent(generation)) co_return;
    loading_ = false;
    error_ = got.error;
    if (!got.error) rows_ = levels::rowsOf(got.list);
    // Draws the table with scores alone; the user does not have to wait for the win rates.
    refresh();
    // Without players there is nothing to merge, so the second request is not sent.
    if (got.error) co_return;

    // The win rates come second; without them the table still stands.
    const std::optional<Community>& c = scope.communities().selected();
    WinrateQuery q;
    q.only4v4 = true;
    try {
        // c refers to the live selection and is read only while the arguments are built, before
        // the wait. Reading it afterwards could give another community. With none selected, id 1
        // is used.
        const QList<QJsonObject> answer = co_await scope.apis().communityWinrate(c ? c->id : 1, q);
        // Passing this check means no newer load has replaced rows_, so the win rates are merged
        // into the players they were requested for.
        if (!self || !isCurrent(generation)) co_return;
        levels::applyWinrates(rows_, levels::indexByKey(answer));
        refresh();
    } catch (...) {
    }
}

// Runs after each stage of load() and on each change of the search text. The filter is applied
// here, so new rows appear already filtered.
void LevelsScreen::refresh() {
    frame_->setTitle(title());
    if (QWidget* state = stats::stateView(loading_, error_)) {
        body_->set(state);
    } else {
        // The empty text depends on the filtered list, so it also appears when players exist but
        // none match the search.
        const QList<levels::Row> shown = shownRows();
        body_->set(shown.isEmpty()
                       ? static_cast<QWidget*>(new EmptyState(QStringLiteral("暂无玩家数据"), QStringLiteral("people")))
                       : buildGrid(shown));
    }
    emit stateChanged();
}

// Takes the filtered rows as a parameter, so the list tested for being empty is the one that is
// drawn.
QWidget* LevelsScreen::buildGrid(const QList<levels::Row>& rows) {
    auto* grid = new TileGrid(330, 64, 10, 10);
    for (const levels::Row& r : rows) {
        grid->addTile(levelTile(r));
    }
    return grid;
}
