/*
 * Shows community players as a ranked ladder, and one player's details in a draggable sheet over
 * it. The page's reload() starts a coroutine that stores either players or an error, and refresh()
 * then swaps the body for the view that fits the state. Tapping a matched tile calls showDetail(),
 * which creates the sheet as a child of the page. The sheet fetches its own data, gathers it in a
 * local and builds its content once all replies are in. Both coroutines hold a QPointer to their
 * widget, because it may be destroyed while they wait.
 */
#include "screens/leaderboard/official_leaderboard_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "api/apis.h"
#include "base/safe_number.h"
#include "base/zone.h"
#include "helpers/formatters.h"
#include "json/json_readers.h"
#include "json/reply_text.h"
#include "services/analytics_format.h"
#include "state/app_scope.h"
#include "widgets/desktop_body.h"
#include "widgets/kit_fit.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"
#include "widgets/page_kit.h"
#include "widgets/pfx_text.h"

namespace {

const QColor kGold = QColor::fromRgb(0xFFC107);
const QColor kSilver = QColor::fromRgb(0x9E9E9E);
const QColor kBronze = QColor::fromRgb(0x8D6E63);

// Positions count from 0, so 2 is the last one with a colour. From 3 on there is none, and
// ladderTile() prints a number instead of an icon.
std::optional<QColor> placeColor(int position) {
    switch (position) {
        case 0:
            return kGold;
        case 1:
            return kSilver;
        case 2:
            return kBronze;
        default:
            return std::nullopt;
    }
}

// A marked player's colour; none draws the name in the theme's text colour.
std::optional<QColor> nameColor(const LeaderboardPlayer& p) {
    return markColorOf(p.effectiveMarkColor());
}

// Widths are tested from the widest down, so the first match decides: 1000 gives three columns,
// 800 gives two and 699 gives one.
int ladderColumns(int windowWidth) {
    if (windowWidth >= 980) return 3;
    if (windowWidth >= 700) return 2;
    return 1;
}

QWidget* ladderGrid(const QList<QWidget*>& tiles) {
    auto* grid = new TileGrid(420, 76, 10, 10);
    grid->setColumnsFor(ladderColumns);
    for (QWidget* t : tiles) grid->addTile(t);
    return grid;
}

// A section of the detail sheet: its title over its content.
QWidget* detailSection(const QString& title, const QString& icon, QWidget* content) {
    // Adding the content to this layout makes it a child of the section, which then deletes it;
    // the caller must not.
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(8);
    col->addWidget(new SectionTitle(title, icon, w));
    col->addWidget(content);
    return w;
}

}  // namespace

OfficialLeaderboardScreen::OfficialLeaderboardScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("officialLeaderboardScreen"));
    body_ = new PartHolder;
    // The colour is passed as a function, so each call looks it up in the current theme instead of
    // fixing it here.
    auto* refreshAction = new KitIconButton(QStringLiteral("refresh"), 22, [] { return Kit::colors().titleOnBg; });
    refreshAction->setObjectName(QStringLiteral("refreshButton"));
    refreshAction->setToolTip(QStringLiteral("刷新"));
    connect(refreshAction, &QAbstractButton::clicked, this, &OfficialLeaderboardScreen::reload);
    auto* bar = new KitAppBar(QStringLiteral("官方排行榜"), {refreshAction});
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new GradientScaffold(bar, body_, this));
    // Fills the body from the initial state; fetching waits for the first showEvent().
    refresh();
}

OfficialLeaderboardScreen::~OfficialLeaderboardScreen() = default;

// Show events come again whenever the page reappears. started_ limits the automatic fetch to the
// first one, so coming back keeps the list already loaded.
void OfficialLeaderboardScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (started_) return;
    started_ = true;
    reload();
}

// The sheet is a child outside the page's layout, so it does not follow a resize by itself and has
// to be placed again.
void OfficialLeaderboardScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (sheet_) sheet_->place();
}

// Raising the generation makes every earlier load stale. If load 1 is still waiting when load 2
// starts, load 1 resumes, finds generation_ at 2 and leaves without touching the page.
void OfficialLeaderboardScreen::reload() {
    zone::launch(load(++generation_));
}

QCoro::Task<> OfficialLeaderboardScreen::load(int generation) {
    // Turns null if the page is destroyed during the wait. It must be tested before generation_,
    // which is itself a member of the page.
    QPointer<OfficialLeaderboardScreen> self(this);
    loading_ = true;
    // Clears the previous error, but players_ keeps its old entries; refresh() hides them because
    // it looks at loading_ first.
    error_.reset();
    refresh();
    try {
        const QList<LeaderboardPlayer> players = co_await AppScope::current().apis().communityPlayers();
        if (!self || generation != generation_) co_return;
        players_ = players;
    } catch (...) {
        // A stale load must not report its failure either, or an old error could replace the
        // result of a newer request.
        if (!self || generation != generation_) co_return;
        error_ = shownErrorText(std::current_exception());
    }
    // Only the newest load gets this far, so with overlapping reloads the loading view stays until
    // the last one started has finished.
    loading_ = false;
    refresh();
}

// The order of the tests matters: loading hides an error, and an error hides players left from an
// earlier load. The signal goes out last, when the new body is already in place.
void OfficialLeaderboardScreen::refresh() {
    if (loading_) {
        body_->set(kitLoadingView());
    } else if (error_) {
        body_->set(new ErrorView(*error_, [this] { reload(); }));
    } else if (players_.isEmpty()) {
        body_->set(new EmptyState(QStringLiteral("暂无官方数据\n需管理员在后台绑定玩家的游戏 Profile ID"),
                                  QStringLiteral("emoji_events")));
    } else {
        body_->set(buildList());
    }
    emit stateChanged();
}

namespace {

// A position of 0 or more is a place on the ladder; -1 marks a player without a match, whose tile
// has no place, no tap action and a badge where the rating would be.
QWidget* ladderTile(OfficialLeaderboardScreen* page, const LeaderboardPlayer& p, int position) {
    const bool matched = position >= 0;
    const std::optional<QColor> medal = matched ? placeColor(position) : std::nullopt;
    AppCardOptions options;
    options.padding = QMargins(12, 10, 14, 10);
    if (medal) options.border = QPen(*medal, 1.5);
    // The player is captured by copy, since the reference points into a list local to buildList()
    // that is gone by the time of a tap.
    if (matched) options.onTap = [page, p] { page->showDetail(p); };
    auto* card = new AppCard(nullptr, options);
    card->setObjectName(matched ? QStringLiteral("rankedTile") : QStringLiteral("unmatchedTile"));
    card->setProperty("playerName", p.shownName());
    auto* row = new QHBoxLayout;
    row->setSpacing(10);

    auto* place = new QWidget(card);
    // The column is given its width even when nothing goes into it, so avatars line up in ranked
    // and unmatched tiles alike.
    kitfit::columnWidth(place, 28);
    auto* placeBox = new QHBoxLayout(place);
    placeBox->setContentsMargins(0, 0, 0, 0);
    if (medal) {
        // Only position 0 gets the cup; positions 1 and 2 share the other icon and differ by
        // colour.
        placeBox->addWidget(KitLabel::icon(position == 0 ? "emoji_events" : "military_tech", 22, *medal, place), 0,
                            Qt::AlignCenter);
    } else if (matched) {
        // Places are shown from 1, so position 3, the first without a medal, reads 4.
        QLabel* n = kitLabel(QString::number(position + 1), 14, 700, Kit::themed(&ThemeGradientExt::subText), place);
        n->setAlignment(Qt::AlignCenter);
        placeBox->addWidget(n);
    }
    row->addWidget(place);
    row->addWidget(new NameAvatar(p.shownName(), 34, std::nullopt, card));

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    PfxStyle style;
    style.size = 14;
    style.weight = 700;
    style.color = nameColor(p);
    auto* name = new PfxText(cutReplyLine(p.shownName()), p.fx, style, 1, PfxOverflow::Ellipsis, true, card);
    name->setObjectName(QStringLiteral("name"));
    // The stretch gives the name the spare width, while the country and clan labels next to it
    // have none.
    nameLine->addWidget(name, 1);
    // Both a missing and a blank country add no label. The clan is tested the same way, which
    // avoids an empty pair of brackets.
    if (p.country && !p.country->isEmpty())
        nameLine->addWidget(
            kitLabel(cutReplyLine(*p.country, 8), 10, 400, Kit::themed(&ThemeGradientExt::subText), card));
    if (p.clanName && !p.clanName->isEmpty())
        nameLine->addWidget(kitLabel(u'[' + cutReplyLine(*p.clanName, 16) + u']', 10, 500,
                                     Kit::themed(&ThemeGradientExt::subText), card));
    names->addLayout(nameLine);
    names->addWidget(kitLabel(QStringLiteral("社区评分 ") + QString::number(p.score, 'f', 1), 11, 400,
                              Kit::themed(&ThemeGradientExt::subText), card));
    row->addLayout(names, 1);

    if (matched) {
        auto* right = new QVBoxLayout;
        right->setSpacing(0);
        // A matched player without a top rating is shown with 0.
        QLabel* top =
            kitLabel(QString::number(p.topRating.value_or(0)), 18, 800, Kit::themed(&ThemeGradientExt::primary), card);
        top->setObjectName(QStringLiteral("topRating"));
        top->setAlignment(Qt::AlignRight);
        QLabel* elo = kitLabel(QStringLiteral("ELO"), 9, 500, Kit::themed(&ThemeGradientExt::subText), card);
        elo->setAlignment(Qt::AlignRight);
        right->addWidget(top);
        right->addWidget(elo);
        row->addLayout(right);
    } else {
        row->addWidget(new StatusBadge(QStringLiteral("未匹配"), kSilver, card));
    }
    card->contentLayout()->addLayout(row);
    return card;
}

}  // namespace

// Relies on the order ladder::split() gives: the index in the ranked list becomes the medal or the
// printed place, with no sorting here. refresh() calls this only when players_ is not empty, but
// either half of the split may be, and an empty half adds neither grid nor caption.
QWidget* OfficialLeaderboardScreen::buildList() {
    const ladder::Split split = ladder::split(players_);
    const ladder::Summary summary = ladder::summaryOf(split);

    // scrolledDesktopColumn() hands back two things: the widget to return, and through this
    // pointer the column that the cards go into.
    QVBoxLayout* col = nullptr;
    QWidget* list = scrolledDesktopColumn(1080, &col);
    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("summaryCard"));
    auto* cells = new QHBoxLayout;
    cells->addWidget(
        kitValueCell(summary.players, QStringLiteral("社区玩家"), Kit::themed(&ThemeGradientExt::primary), 20, 11), 1);
    cells->addWidget(kitValueCell(summary.top, QStringLiteral("最高ELO"), Kit::orange(), 20, 11), 1);
    cells->addWidget(
        kitValueCell(summary.average, QStringLiteral("平均ELO"), Kit::themed(&ThemeGradientExt::accent), 20, 11), 1);
    cells->addWidget(kitValueCell(summary.matched, QStringLiteral("已匹配"), Kit::green(), 20, 11), 1);
    card->contentLayout()->addLayout(cells);
    col->addWidget(card);

    QList<QWidget*> ranked;
    for (qsizetype i = 0; i < split.ranked.size(); ++i)
        ranked.append(ladderTile(this, split.ranked[i], static_cast<int>(i)));
    if (!ranked.isEmpty()) col->addWidget(ladderGrid(ranked));
    if (!split.unmatched.isEmpty()) {
        QLabel* caption =
            kitLabel(QStringLiteral("未匹配官方数据"), 13, 600, Kit::themed(&ThemeGradientExt::mutedOnBg));
        caption->setObjectName(QStringLiteral("unmatchedCaption"));
        col->addWidget(caption);
        QList<QWidget*> others;
        for (const LeaderboardPlayer& p : split.unmatched) others.append(ladderTile(this, p, -1));
        col->addWidget(ladderGrid(others));
    }
    // Takes up the leftover height, so a short list stays at the top instead of spreading out.
    col->addStretch(1);
    return list;
}

// Does nothing for an unmatched player, whatever the caller. An open sheet is dismissed first, so
// that two never stack over the page.
void OfficialLeaderboardScreen::showDetail(const LeaderboardPlayer& player) {
    if (!ladder::isMatched(player)) return;
    if (sheet_) sheet_->dismiss();
    sheet_ = new LadderDetailSheet(player, this);
    sheet_->show();
    sheet_->raise();
}

// ---------------------------------------------------------------------------------------------

LadderDetailSheet::LadderDetailSheet(const LeaderboardPlayer& player, QWidget* page) : QWidget(page), player_(player) {
    setObjectName(QStringLiteral("ladderDetailSheet"));
    // Drawn over the page: Esc is the sheet's, not the page's.
    Navigator::markInPageDialog(this);
    setFocusPolicy(Qt::StrongFocus);
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("sheetPanel"));
    Kit::markSurface(panel_);
    auto* col = new QVBoxLayout(panel_);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(0);
    handle_ = new QWidget(panel_);
    handle_->setObjectName(QStringLiteral("grabHandle"));
    handle_->setFixedHeight(20);
    handle_->setCursor(Qt::SizeVerCursor);
    // Mouse events on the strip go to the handle rather than the sheet; the filter brings them to
    // eventFilter(), where dragging is worked out.
    handle_->installEventFilter(this);
    col->addWidget(handle_);
    content_ = new PartHolder(panel_);
    col->addWidget(content_, 1);
    content_->set(kitLoadingView());
    // showDetail() sets no geometry, so without this call the sheet would have no proper size
    // until a resize or a drag.
    place();
    // Started last, because the coroutine ends in showContent(), which needs content_ to exist.
    zone::launch(load());
}

LadderDetailSheet::~LadderDetailSheet() = default;

// Hides at once but leaves deletion to the event loop. The sheet calls this from its own key,
// mouse and filter handlers, where deleting it directly would destroy an object still in use.
void LadderDetailSheet::dismiss() {
    hide();
    deleteLater();
}

QRect LadderDetailSheet::panelRect() const {
    const int h = static_cast<int>(std::round(height() * fraction_));
    return QRect(0, height() - h, width(), h);
}

// The sheet covers the whole page, not just the panel's area, so that it can dim the rest and
// receive taps there.
void LadderDetailSheet::place() {
    if (parentWidget()) setGeometry(parentWidget()->rect());
    panel_->setGeometry(panelRect());
}

// Out-of-range values are clamped to kMin and kMax. The repaint is needed because the sheet
// itself, not the panel, paints the dimming, the rounded background and the grip.
void LadderDetailSheet::setHeightFraction(double fraction) {
    fraction_ = std::clamp(fraction, kMin, kMax);
    place();
    update();
}

void LadderDetailSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 110));
    const QRectF r = panelRect();
    QPainterPath path;
    // The shape runs 20 pixels past the bottom edge, the same as its corner radius, so the lower
    // corners are cut off and only the upper ones look round.
    path.addRoundedRect(r.adjusted(0, 0, 0, 20), 20, 20);
    // Opaque: the theme's card colour carries a little alpha, which would let the page show through.
    p.fillPath(path, Kit::surface());
    p.setPen(Qt::NoPen);
    p.setBrush(Kit::withOpacity(Kit::colors().subText, 0.45));
    // Sits 12 to 16 pixels below the panel's top, within the 8 to 28 that the handle covers after
    // the layout's top margin. Changing one of these numbers means changing the others, or the
    // grip drifts off the area that can be dragged.
    const QRectF grip(r.center().x() - 20, r.top() + 12, 40, 4);
    p.drawRoundedRect(grip, 2, 2);
}

void LadderDetailSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The keys come here while the sheet is up, so that Esc reaches it before the page's navigator.
    setFocus(Qt::OtherFocusReason);
}

void LadderDetailSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A press inside the panel that reaches the sheet does nothing, yet it stays accepted and so does
// not pass through to the page below.
void LadderDetailSheet::mousePressEvent(QMouseEvent* event) {
    // A tap on the dimmed page outside the sheet closes it.
    if (!panelRect().contains(event->position().toPoint())) dismiss();
}

// Runs the drag on the handle. A press records the pointer's height and the current fraction, and
// each move is measured from that start, not from the previous move, so rounding does not add up.
// On a sheet 800 high that starts at 0.6, moving up 80 pixels gives a moved value of -0.1 and a
// fraction of 0.7, if the limits allow it. Returning true keeps these events from the handle.
bool LadderDetailSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched != handle_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Global coordinates are needed because the handle travels with the panel during the
            // drag, which would shift local ones under the pointer.
            dragFrom_ = static_cast<QMouseEvent*>(event)->globalPosition().y();
            dragFraction_ = fraction_;
            return true;
        case QEvent::MouseMove:
            // Moves count only between a press and its release, and the height test keeps the
            // division below from dividing by zero.
            if (dragFrom_ && height() > 0) {
                const double y = static_cast<QMouseEvent*>(event)->globalPosition().y();
                const double moved = (y - *dragFrom_) / height();
                // Dragged well below the smallest height: the sheet goes.
                if (dragFraction_ - moved < kMin - 0.1) {
                    // The sheet lives on until the event loop deletes it; ending the drag here
                    // makes further moves have no effect in the meantime.
                    dragFrom_.reset();
                    dismiss();
                    return true;
                }
                // Between kMin and 0.1 below it the clamp holds the panel at its smallest height,
                // so a slight overshoot does not close the sheet.
                setHeightFraction(dragFraction_ - moved);
            }
            return true;
        case QEvent::MouseButtonRelease:
            dragFrom_.reset();
            return true;
        default:
            return QWidget::eventFilter(watched, event);
    }
}

// The sheet may be dismissed and deleted during any of the waits. Until the check near the end,
// the code after the first wait therefore works on locals only and touches no member.
QCoro::Task<> LadderDetailSheet::load() {
    QPointer<LadderDetailSheet> self(this);
    Apis& apis = AppScope::current().apis();
    // Read into a local before the first wait, while the sheet is certain to exist.
    const qint64 key = ladder::officialKey(player_);
    // All three at once; each failure only empties its own part.
    QCoro::Task<Apis::LadderPlayer> player = apis.leaderboardPlayerInOrder(key);
    // QCoro tasks begin running when they are created, not when they are awaited. Creating all
    // three before the first co_await is what lets them overlap; awaiting each call in place would
    // run them one after another.
    QCoro::Task<QList<MatchHistoryItem>> matches = apis.leaderboardMatchHistory(key);
    QCoro::Task<QList<QJsonObject>> achievements = apis.leaderboardAchievements(key);
    LadderDetail d;
    try {
        Apis::LadderPlayer found = co_await std::move(player);
        // Reached only if the request succeeded, so the player and the ladders are filled together
        // or both stay at their defaults.
        d.player = std::move(found.player);
        d.ladders = std::move(found.ladders);
    } catch (...) {
    }
    try {
        d.matches = co_await std::move(matches);
    } catch (...) {
    }
    try {
        d.achievements = co_await std::move(achievements);
    } catch (...) {
    }
    // One check after the last wait is enough, as nothing suspends from here on.
    if (!self) co_return;
    // Must be stored before showContent(), which reads detail_. The signal follows when the
    // content is in place, so listeners find the finished widgets.
    detail_ = d;
    loading_ = false;
    showContent();
    emit loaded();
}

// Builds the whole column from player_ and detail_, then swaps it in for the loading view. Parts
// whose request failed look the same as parts with no data: totals, ladders and achievements are
// left out, while recent matches keep their title over an empty note.
void LadderDetailSheet::showContent() {
    QVBoxLayout* col = nullptr;
    QWidget* scroll = scrolledDesktopColumn(900, &col, QMargins(22, 4, 22, 24));
    col->setSpacing(10);

    PfxStyle style;
    style.size = 20;
    style.weight = 800;
    style.color = nameColor(player_);
    col->addWidget(new PfxText(cutReplyLine(player_.shownName()), player_.fx, style, 1, PfxOverflow::Ellipsis, true));
    QLabel* id =
        kitLabel(QStringLiteral("ID: ") + QString::number(ladder::officialKey(player_)) +
                     QStringLiteral(" · 最高 ELO: ") + cutReplyLine(ladder::topText(detail_.player, player_), 12),
                 12, 400, Kit::themed(&ThemeGradientExt::subText));
    id->setObjectName(QStringLiteral("detailHeader"));
    col->addWidget(id);

    const ladder::Totals totals = ladder::totalsOf(detail_.player);
    // With no games there is nothing to base a rate on, so the card is skipped and rate() is not
    // called.
    if (totals.games() > 0) {
        auto* card = new AppCard;
        auto* cells = new QHBoxLayout;
        const double rate = totals.rate();
        cells->addWidget(kitValueCell(QString::number(totals.wins), QStringLiteral("胜"), Kit::green()), 1);
        cells->addWidget(kitValueCell(QString::number(totals.losses), QStringLiteral("负"), Kit::red()), 1);
        // rate() is already a percentage: a value of 62.5 is printed as 62.5%, with no scaling
        // here.
        cells->addWidget(kitValueCell(QString::number(rate, 'f', 1) + u'%', QStringLiteral("胜率"),
                                      Kit::themed(&ThemeGradientExt::primary)),
                         1);
        card->contentLayout()->addLayout(cells);
        QWidget* section = detailSection(QStringLiteral("总战绩"), QStringLiteral("insights"), card);
        section->setObjectName(QStringLiteral("totalsSection"));
        col->addWidget(section);
    }

    const QList<ladder::LadderLine> lines = ladder::ladderLines(detail_.player, detail_.ladders);
    if (!lines.isEmpty()) {
        auto* card = new AppCard;
        card->contentLayout()->setSpacing(8);
        for (const ladder::LadderLine& l : lines) {
            auto* row = new QHBoxLayout;
            row->addWidget(kitLabel(QStringLiteral("榜单 ") + cutReplyLine(l.ladder, 30), 13, 500,
                                    Kit::themed(&ThemeGradientExt::text), card),
                           1);
            row->addWidget(kitLabel(cutReplyLine(l.text, 60), 12, 400, Kit::themed(&ThemeGradientExt::subText), card));
            card->contentLayout()->addLayout(row);
        }
        QWidget* section = detailSection(QStringLiteral("各榜单 ELO"), QStringLiteral("bar_chart"), card);
        section->setObjectName(QStringLiteral("laddersSection"));
        col->addWidget(section);
    }

    QWidget* recent = nullptr;
    if (detail_.matches.isEmpty()) {
        recent = new EmptyState(QStringLiteral("暂无对局记录"), QStringLiteral("inbox"));
    } else {
        recent = new QWidget;
        auto* list = new QVBoxLayout(recent);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(6);
        // Shows at most the first 15: 40 matches give 15 rows and 3 give 3. The template argument
        // is spelled out because std::min cannot deduce one type from an int and a qsizetype.
        for (qsizetype i = 0; i < std::min<qsizetype>(15, detail_.matches.size()); ++i) {
            const MatchHistoryItem& m = detail_.matches[i];
            auto* item = new TintBox([] { return Kit::withOpacity(Kit::colors().subText, 0.06); });
            item->setObjectName(QStringLiteral("recentMatch"));
            auto* row = new QHBoxLayout(item);
            row->setContentsMargins(0, 6, 12, 6);
            row->setSpacing(10);
            // A bar at 1.0 is completely filled, so it serves as a plain coloured strip for the
            // outcome instead of showing a rate.
            auto* bar = new RateBar(1.0, m.wonAny() ? Kit::green() : Kit::red(), 4, item);
            bar->setFixedSize(4, 26);
            row->addWidget(bar);
            // Falls back to the match's own name when there is no map name.
            row->addWidget(new ElidedLabel(cutReplyLine(m.mapName.value_or(m.name)), 13, 500, std::nullopt, item), 1);
            // The start value is multiplied by 1000 before formatting, so 5 becomes 5000; a
            // missing start counts as 0. Achievement dates below are scaled the same way.
            row->addWidget(kitLabel(fmtTime(safe::mul(m.started.value_or(0), 1000)), 11, 400,
                                    Kit::themed(&ThemeGradientExt::subText), item));
            list->addWidget(item);
        }
    }
    QWidget* recentSection = detailSection(QStringLiteral("最近对局"), QStringLiteral("history"), recent);
    recentSection->setObjectName(QStringLiteral("recentSection"));
    col->addWidget(recentSection);

    if (!detail_.achievements.isEmpty()) {
        auto* list = new QWidget;
        auto* box = new QVBoxLayout(list);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(6);
        int shown = 0;
        // Walks from the end of the reply and stops after ten, so the last entries come first: of
        // 25 achievements, indexes 24 down to 15 are shown.
        for (auto it = detail_.achievements.crbegin(); it != detail_.achievements.crend() && shown < 10;
             ++it, ++shown) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            row->addWidget(KitLabel::icon("emoji_events", 18, kGold, list));
            QLabel* name =
                kitLabel(QStringLiteral("成就 #") +
                             cutReplyLine(J::s(*it, QStringLiteral("achievement_id")).value_or(QString()), 20),
                         13, 500, Kit::themed(&ThemeGradientExt::text), list);
            name->setObjectName(QStringLiteral("achievement"));
            row->addWidget(name, 1);
            // An entry without a date keeps its row and just lacks the time label.
            if (const auto when = J::i(*it, QStringLiteral("achieveddate")))
                row->addWidget(
                    kitLabel(fmtTime(safe::mul(*when, 1000)), 11, 400, Kit::themed(&ThemeGradientExt::subText), list));
            box->addLayout(row);
        }
        // The title counts all achievements received, not the rows shown, so 25 entries read 25
        // above ten rows.
        QWidget* section = detailSection(
            QStringLiteral("成就 (") + QString::number(detail_.achievements.size()) + QStringLiteral(" 已解锁)"),
            QStringLiteral("emoji_events"), list);
        section->setObjectName(QStringLiteral("achievementsSection"));
        col->addWidget(section);
    }
    col->addStretch(1);
    // Done last, so the loading view gives way only to a complete column.
    content_->set(scroll);
}
