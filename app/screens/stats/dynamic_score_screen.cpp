/*
 * Ranks the community's players by a score computed from two replies: the player list and the win
 * rates over a chosen number of matches. load() requests them one after the other and joins them
 * into rows, and refresh() draws those rows or a status in their place. Choosing another match
 * count changes the query and so goes through a full reload. A row's rank is simply its position
 * in rows_, so the order of that list decides what is shown.
 */
#include "screens/stats/dynamic_score_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "api/apis.h"
#include "base/zone.h"
#include "json/reply_text.h"
#include "state/app_scope.h"
#include "state/community_provider.h"
#include "widgets/desktop_body.h"
#include "widgets/kit_fit.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/pfx_text.h"

namespace {

// Expects a rank that starts at 1. The first three places are drawn larger: rank 3 gets size 18,
// rank 4 gets size 13.
QWidget* dynTile(const dynscore::Row& r, int rank) {
    auto* tile = new TintBox([] { return Kit::colors().card; },
                             [] { return std::optional<QColor>(Kit::withOpacity(Kit::colors().subText, 0.15)); });
    tile->setObjectName(QStringLiteral("dynTile"));
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    QLabel* place =
        kitLabel(dynscore::rankText(rank), rank <= 3 ? 18 : 13, 700, Kit::themed(&ThemeGradientExt::subText), tile);
    place->setObjectName(QStringLiteral("rank"));
    kitfit::columnWidth(place, 34);
    place->setAlignment(Qt::AlignCenter);
    row->addWidget(place);

    // nameColumn() hands back the second line's label through this pointer, and the name set below
    // depends on it being filled.
    QLabel* base = nullptr;
    row->addWidget(stats::nameColumn(r.name, r.fx, dynscore::baseText(r.result), &base), 1);
    base->setObjectName(QStringLiteral("base"));

    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    QLabel* score =
        kitLabel(QString::number(r.result.dynamicScore, 'f', 2), 15, 700, Kit::themed(&ThemeGradientExt::accent), tile);
    score->setObjectName(QStringLiteral("dynamic"));
    score->setAlignment(Qt::AlignRight);
    QLabel* record = kitLabel(dynscore::recordText(r.result), 11, 400, Kit::themed(&ThemeGradientExt::subText), tile);
    record->setObjectName(QStringLiteral("record"));
    record->setAlignment(Qt::AlignRight);
    right->addWidget(score);
    right->addWidget(record);
    row->addLayout(right);
    return tile;
}

}  // namespace

DynamicScoreScreen::DynamicScoreScreen(QWidget* parent) : stats::CommunityPage(parent) {
    setObjectName(QStringLiteral("dynamicScoreScreen"));
    QVBoxLayout* col = nullptr;
    QWidget* body = scrolledDesktopColumn(1280, &col);
    body_ = new PartHolder;
    col->addWidget(body_);
    col->addStretch(1);

    QLabel* caption =
        kitLabel(QStringLiteral("固定分+本群房间胜率修正"), 11, 400, Kit::themed(&ThemeGradientExt::subText));
    // Started from matchCount_, so the box and the first query agree on the count.
    count_ = new MatchCountBox(matchCount_);
    connect(count_, &MatchCountBox::countChosen, this, &DynamicScoreScreen::setMatchCount);
    auto* refreshAction = kitRefreshButton();
    connect(refreshAction, &QAbstractButton::clicked, this, &DynamicScoreScreen::reload);
    frame_ = installDesktopPage(this, title(), body, {caption, count_, refreshAction});
    // Runs last because it needs both body_ and frame_.
    refresh();
}

DynamicScoreScreen::~DynamicScoreScreen() = default;

QString DynamicScoreScreen::title() const {
    const std::optional<Community>& c = AppScope::current().communities().selected();
    return c ? QStringLiteral("动态分· ") + cutReplyLine(c->shownName()) : QStringLiteral("动态分");
}

// The new count is stored before anything else happens: load() reads it for the query, and if the
// box reported the same number again, the first line would end that call.
void DynamicScoreScreen::setMatchCount(int count) {
    if (count == matchCount_) return;
    matchCount_ = count;
    count_->setCount(count);
    reload();
}

void DynamicScoreScreen::startLoad(int generation) {
    zone::launch(load(generation));
}

QCoro::Task<> DynamicScoreScreen::load(int generation) {
    QPointer<DynamicScoreScreen> self(this);
    loading_ = true;
    error_.reset();
    refresh();
    AppScope& scope = AppScope::current();
    // A copy, not a reference. It is used again after the first wait, when the selection may have
    // changed, and the copy keeps the id and the room name from the same community.
    const std::optional<Community> community = scope.communities().selected();
    WinrateQuery q;
    q.roomName = community ? community->roomName.value_or(QString()) : QString();
    q.maxMatches = matchCount_;
    q.filterMode = false;
    q.only4v4 = true;
    q.minDuration = MinDuration::automatic();
    q.cutSinceScore = true;
    // One try covers both requests, so a failure in either one ends in the same error state.
    try {
        const QList<Player> players = co_await scope.apis().players();
        // Repeated after each wait, because the page can be closed or reloaded during either
        // request. Here it also saves the second request when the first reply is already outdated.
        if (!self || !isCurrent(generation)) co_return;
        // With no community selected the request uses id 1.
        const QList<QJsonObject> answer = co_await scope.apis().communityWinrate(community ? community->id : 1, q);
        if (!self || !isCurrent(generation)) co_return;
        // Assigned only when both replies are in, so the table never mixes new players with
        // missing win rates.
        rows_ = dynscore::rowsOf(players, levels::indexByKey(answer));
        loading_ = false;
    } catch (...) {
        // An exception also arrives after a wait, so the page has to be checked here too before
        // error_ is written.
        if (!self || !isCurrent(generation)) co_return;
        // The rows of the last load stay, hidden behind the error.
        error_ = shownErrorText(std::current_exception());
        loading_ = false;
    }
    refresh();
}

// The rows of an earlier load may still be in rows_ during loading or after an error, which is why
// the status is tested before them.
void DynamicScoreScreen::refresh() {
    frame_->setTitle(title());
    if (QWidget* state = stats::stateView(loading_, error_)) {
        body_->set(state);
    } else if (rows_.isEmpty()) {
        body_->set(new EmptyState(QStringLiteral("暂无数据"), QStringLiteral("people")));
    } else {
        body_->set(buildGrid());
    }
    emit stateChanged();
}

QWidget* DynamicScoreScreen::buildGrid() {
    auto* grid = new TileGrid(330, 56, 10, 10);
    // Index 0 becomes rank 1. The index is a qsizetype, hence the cast to the int that the tile
    // takes.
    for (qsizetype i = 0; i < rows_.size(); ++i) grid->addTile(dynTile(rows_[i], static_cast<int>(i + 1)));
    return grid;
}
