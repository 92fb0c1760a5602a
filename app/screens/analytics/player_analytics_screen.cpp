/*
 * Shows match statistics for one chosen player, worked out on this side from downloaded matches.
 * The first show loads the player list. Picking a suggestion, pressing Enter or changing the range
 * leads to query(), whose coroutine fetches matches, computes the result, stores it in the members
 * and calls rebuild(). rebuild() derives the visible page from those members, and buildBody()
 * picks a loading, message or tab view. Replies can arrive late, so each coroutine checks after
 * its wait that the page still exists, and doQuery() also compares its generation number with the
 * newest one.
 */
#include "screens/analytics/player_analytics_screen.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

#include "api/apis.h"
#include "base/zone.h"
#include "helpers/formatters.h"
#include "json/json_readers.h"
#include "json/reply_text.h"
#include "services/analytics_compute.h"
#include "services/analytics_format.h"
#include "services/analytics_winrate.h"
#include "state/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/desktop_body.h"
#include "widgets/kit_fit.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/pfx_text.h"

namespace {

// Labels of the range box, in the same order as ranges(): the box's index is used directly as an
// index into that list, so both must change together.
const QStringList kRangeLabels{QStringLiteral("最近50场"), QStringLiteral("最近100场"), QStringLiteral("最近200场"),
                               QStringLiteral("全部对局")};

// The fallback goes through cutReplyLine as well, so the caller gets text treated the same way
// whether or not the key was there.
QString textOr(const QJsonObject& o, const QString& key, const QString& fallback) {
    return cutReplyLine(J::s(o, key).value_or(fallback));
}

// A figure of the overview: a whole number, or "-".
QString wholeOrDash(const QJsonValue& v) {
    // Precision 0 rounds rather than truncates: 1523.6 becomes "1524". A value that does not read
    // as a number becomes "-", so a missing rating is not shown as 0.
    const std::optional<double> d = J::realOf(v);
    return d ? QString::number(*d, 'f', 0) : QStringLiteral("-");
}

// The tab builders cast this widget's layout to QVBoxLayout without a check, so the layout made
// here has to stay of that type.
QWidget* columnOf(QWidget* parent = nullptr) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    return w;
}

}  // namespace

// The range keys that range_ holds and analytics::rangePlan() reads. Index 1, "100", is the
// starting range, matching both the box's initial index and range_'s initial value.
const QStringList& PlayerAnalyticsScreen::ranges() {
    static const QStringList r{QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("200"),
                               QStringLiteral("all")};
    return r;
}

// Builds the fixed parts of the page once; later changes only show, hide or fill them. The rebuild
// calls come last because they use the search field, the suggestion list, the controls, the tabs
// and the body holder, which must all exist by then.
PlayerAnalyticsScreen::PlayerAnalyticsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("playerAnalyticsScreen"));
    QVBoxLayout* col = nullptr;
    QWidget* page = scrolledDesktopColumn(980, &col);
    col->setSpacing(10);

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("search"));
    Kit::setFont(search_, 13);
    addFieldIcon(search_, QStringLiteral("search"));
    search_->setClearButtonEnabled(true);
    // A line edit has no signal for being clicked, so eventFilter() watches for the press that
    // opens the suggestions.
    search_->installEventFilter(this);
    // Also runs when the code clears the field, which keeps searchText_ equal to the field's text.
    // Typing filters the suggestions but does not open them; openSuggestions() does that.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        searchText_ = text;
        rebuildSuggestions();
    });
    connect(search_, &QLineEdit::returnPressed, this, &PlayerAnalyticsScreen::submitSearch);
    col->addWidget(search_);

    auto* listScroll = new QScrollArea;
    listScroll->setObjectName(QStringLiteral("suggestions"));
    listScroll->setFixedHeight(180);
    listScroll->setWidgetResizable(true);
    listScroll->setFrameShape(QFrame::StyledPanel);
    auto* listInner = new QWidget;
    suggestionRows_ = new QVBoxLayout(listInner);
    suggestionRows_->setContentsMargins(4, 4, 4, 4);
    suggestionRows_->setSpacing(0);
    setScrollContent(listScroll, listInner);
    suggestions_ = listScroll;
    col->addWidget(suggestions_);

    current_ = new QWidget;
    auto* cur = new QHBoxLayout(current_);
    cur->setContentsMargins(2, 0, 0, 0);
    cur->setSpacing(6);
    cur->addWidget(KitLabel::icon("person", 18, Kit::themed(&ThemeGradientExt::primary)));
    currentName_ = kitLabel(QString(), 13, 600, Kit::themed(&ThemeGradientExt::text));
    currentName_->setObjectName(QStringLiteral("currentName"));
    cur->addWidget(currentName_, 1);
    col->addWidget(current_);

    controls_ = new QWidget;
    auto* ctl = new QVBoxLayout(controls_);
    ctl->setContentsMargins(0, 0, 0, 0);
    ctl->setSpacing(8);
    rangeBox_ = new QComboBox;
    rangeBox_->setObjectName(QStringLiteral("range"));
    rangeBox_->addItems(kRangeLabels);
    // Matches range_'s initial "100". Nothing is connected yet, and activated reports only choices
    // by the user, so this starts no query.
    rangeBox_->setCurrentIndex(1);
    // Using activated instead of currentIndexChanged keeps setRange(), which sets the box's index
    // itself, from calling back into itself. An index outside the list gives an empty string,
    // which setRange() ignores.
    connect(rangeBox_, &QComboBox::activated, this, [this](int i) { setRange(ranges().value(i)); });
    ctl->addWidget(rangeBox_, 0, Qt::AlignLeft);
    QLabel* scope = kitLabel(QStringLiteral("📊 口径：仅统计本群房间对局（不含排位/其他群体），范围控制本页全部统计"),
                             11, 400, Kit::themed(&ThemeGradientExt::subText));
    scope->setWordWrap(true);
    ctl->addWidget(scope);
    tabs_ = new QTabBar;
    tabs_->setObjectName(QStringLiteral("tabs"));
    tabs_->setExpanding(false);
    tabs_->setUsesScrollButtons(true);
    tabs_->setDrawBase(false);
    for (const QString& t :
         {QStringLiteral("概览"), QStringLiteral("队友"), QStringLiteral("对手"), QStringLiteral("文明/地图")})
        tabs_->addTab(t);
    Kit::setFont(tabs_, 13, 600);
    // Connected after the tabs are added: adding the first tab makes it current and emits
    // currentChanged, and rebuild() would then reach body_ before it is created.
    connect(tabs_, &QTabBar::currentChanged, this, &PlayerAnalyticsScreen::rebuild);
    ctl->addWidget(tabs_);
    col->addWidget(controls_);

    // The replaceable part of the page: rebuild() puts a newly built widget in here each time.
    body_ = new PartHolder;
    col->addWidget(body_);
    col->addStretch(1);

    installDesktopPage(this, QStringLiteral("玩家分析"), page);
    rebuildSuggestions();
    rebuild();
}

PlayerAnalyticsScreen::~PlayerAnalyticsScreen() = default;

int PlayerAnalyticsScreen::currentTab() const {
    return tabs_->currentIndex();
}

// The tab bar emits currentChanged only if the index really changes, and that signal rebuilds the
// body; setting the current tab again does nothing.
void PlayerAnalyticsScreen::setTab(int tab) {
    tabs_->setCurrentIndex(tab);
}

void PlayerAnalyticsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show event comes each time the page is shown again, but the player list is requested once
    // per page, even if that request failed.
    if (started_) return;
    started_ = true;
    zone::launch(loadPlayers());
}

bool PlayerAnalyticsScreen::eventFilter(QObject* watched, QEvent* event) {
    // Only observes the press. The base filter returns false, so the field still gets the event
    // and places its cursor as usual.
    if (watched == search_ && event->type() == QEvent::MouseButtonPress) openSuggestions();
    return QWidget::eventFilter(watched, event);
}

void PlayerAnalyticsScreen::mousePressEvent(QMouseEvent* event) {
    // A tap on the page outside the field and the controls closes the suggestions.
    closeSuggestions();
    QWidget::mousePressEvent(event);
}

// Fills players_ for the search. Only the suggestions are rebuilt afterwards, since the body does
// not depend on the list, so stateChanged is not emitted here.
QCoro::Task<> PlayerAnalyticsScreen::loadPlayers() {
    QPointer<PlayerAnalyticsScreen> self(this);
    try {
        const QList<Player> players = co_await AppScope::current().apis().players();
        // The page can be destroyed during the wait. The QPointer is then null, and touching a
        // member would use freed memory.
        if (!self) co_return;
        players_ = players;
        rebuildSuggestions();
    } catch (...) {
        // Without the list the search offers nobody; the page says nothing more.
    }
}

// Computed anew on each call from the full list and the current search text, so there is no
// filtered copy to keep in step.
QList<Player> PlayerAnalyticsScreen::filteredPlayers() const {
    return playerpick::matching(players_, searchText_);
}

// Besides the list itself, the line with the current player depends on showList_, so both rebuilds
// are needed. The early return spares a rebuild for each further click in the field.
void PlayerAnalyticsScreen::openSuggestions() {
    if (showList_) return;
    showList_ = true;
    rebuildSuggestions();
    rebuild();
}

void PlayerAnalyticsScreen::closeSuggestions() {
    // Each press that reaches the page comes through here; without this check it would rebuild the
    // whole body even with the list already closed.
    if (!showList_) return;
    showList_ = false;
    rebuildSuggestions();
    rebuild();
}

void PlayerAnalyticsScreen::submitSearch() {
    // Enter on blank text changes nothing: the list stays as it is and no query starts.
    if (search_->text().trimmed().isEmpty()) return;
    // Must come before clear(): clearing emits textChanged, which empties searchText_, and
    // filteredPlayers() would then no longer reflect what was typed.
    const std::optional<Player> chosen = playerpick::onEnter(players_, filteredPlayers(), search_->text());
    search_->clear();
    showList_ = false;
    rebuildSuggestions();
    // query() leads to a rebuild of its own. Without a match the page still has to be rebuilt,
    // because closing the list brings back the line with the current player.
    if (chosen)
        query(*chosen);
    else
        rebuild();
}

// Empties the list and fills it again from the current filter. Rows are built only while the list
// is open and has matches, so a closed list costs little.
void PlayerAnalyticsScreen::rebuildSuggestions() {
    while (QLayoutItem* item = suggestionRows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deletion waits for the event loop because this can run inside the click handler of
            // one of these rows; deleting it at once would destroy the button while it is still
            // emitting. Hiding it first keeps it off the screen until then.
            w->deleteLater();
        }
        // takeAt() hands the layout item to the caller and does not delete its widget, so the two
        // are released separately. The trailing stretch is an item with no widget.
        delete item;
    }
    const QList<Player> shown = filteredPlayers();
    suggestions_->setVisible(showList_ && !shown.isEmpty());
    // isVisibleTo() answers as if the page itself were on screen, so rows are also built while the
    // page is not yet shown; isVisible() would be false then.
    if (!suggestions_->isVisibleTo(this)) return;
    for (const Player& p : shown) {
        auto* row = new QPushButton;
        row->setObjectName(QStringLiteral("suggestion"));
        row->setProperty("playerId", p.id);
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        // A list row, not an action: none of the button's primary fill.
        // The style sheet's height, not setMinimumHeight: a button's style sheet wins over it.
        // As high as its name's line at the text scale in use.
        const auto sheet = [] {
            return QStringLiteral(
                       "QPushButton { background: transparent; border: none; text-align: left; "
                       "padding: 0; border-radius: 6px; min-height: %2px; }"
                       "QPushButton:hover { background: %1; }")
                .arg(Kit::withOpacity(Kit::colors().primary, 0.08).name(QColor::HexArgb))
                .arg(std::max(28, QFontMetrics(Kit::font(13, 600)).height() + 6));
        };
        Kit::setThemedStyleSheet(row, sheet);
        // The height in the sheet was measured with the font of the moment, so the sheet has to be
        // made again when the text scale changes.
        Kit::onTextScaleChange(row, [row, sheet] { Kit::setThemedStyleSheet(row, sheet); });
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 2, 8, 2);
        PfxStyle style;
        style.size = 13;
        style.weight = 600;
        style.color = markColorOf(p.effectiveMarkColor());
        auto* name = new PfxText(cutReplyLine(p.name), p.fx, style, 1, PfxOverflow::Ellipsis, true, row);
        // The name lies on top of the button; without this it could take the mouse events, and a
        // click on the text would not reach the row. The score label needs the same.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(name, 1);
        QLabel* score = kitLabel(QStringLiteral("★") + QString::number(p.score, 'f', 1), 11, 400,
                                 Kit::themed(&ThemeGradientExt::subText), row);
        score->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(score);
        // Holds its own copy of the player, because the list being looped over is gone when the
        // click comes. Clearing the field can already schedule this row for deletion, but the row
        // and the copy live until control returns to the event loop.
        connect(row, &QAbstractButton::clicked, this, [this, p] {
            search_->clear();
            showList_ = false;
            rebuildSuggestions();
            query(p);
        });
        suggestionRows_->addWidget(row);
    }
    // Takes the spare height, so that a list of two or three rows stays at the top instead of
    // spreading over the fixed 180 pixels.
    suggestionRows_->addStretch(1);
}

// Expects one of the ranges() keys; for other text indexOf() gives -1, which leaves the box with
// nothing chosen. A new range changes how many matches are fetched, so with a player selected it
// means a new query, not just another view of the old result.
void PlayerAnalyticsScreen::setRange(const QString& range) {
    if (range.isEmpty() || range == range_) return;
    range_ = range;
    rangeBox_->setCurrentIndex(static_cast<int>(ranges().indexOf(range)));
    if (selected_)
        query(*selected_);
    else
        rebuild();
}

void PlayerAnalyticsScreen::query(const Player& player) {
    // Raising the number makes earlier queries stale. If query 4 is still waiting when query 5
    // starts, the reply to 4 finds generation_ at 5 and is dropped, even if it arrives last.
    zone::launch(doQuery(player, ++generation_));
}

// Takes the player by value, so the coroutine keeps its own copy across the wait; callers pass
// references to selected_ or to a copy held by a row's click handler.
QCoro::Task<> PlayerAnalyticsScreen::doQuery(Player player, int generation) {
    QPointer<PlayerAnalyticsScreen> self(this);
    selected_ = player;
    loading_ = true;
    error_.reset();
    // Puts the loading view on screen before the wait. result_ is not cleared, but buildBody()
    // tests loading_ first, so the old figures are not shown under the new name.
    rebuild();
    // The same fallback as in showHeadToHead(): the profile id if the player has one, otherwise
    // the player's own id.
    const qint64 key = player.profileId.value_or(player.id);
    // Worked out before the wait, so the pages fetched and the number of matches kept belong to
    // the same range.
    const analytics::RangePlan plan = analytics::rangePlan(range_);
    try {
        const QList<QJsonObject> matches = co_await AppScope::current().apis().playerAnalyticsMatches(key, plan.pages);
        // self is tested first because generation_ is a member and cannot be read once the page is
        // gone. A stale query leaves loading_ alone, since it now belongs to the newer one.
        if (!self || generation != generation_) co_return;
        // The newest matches whatever order the server lists them in, then the computation.
        const QJsonObject result = computeAnalytics(analyticsInput(matches, plan.keep), key);
        // Reached only once the computation has succeeded, and nothing waits between these
        // assignments, so the result and the four lists taken from it change together.
        result_ = result;
        bestTeammates_ = result.value(QLatin1StringView("bestTeammates")).toArray();
        opponents_ = result.value(QLatin1StringView("opponents")).toArray();
        topCivs_ = result.value(QLatin1StringView("topCivs")).toArray();
        topMaps_ = result.value(QLatin1StringView("topMaps")).toArray();
    } catch (...) {
        // Failures need the same test: an old request that fails late must not put its error over
        // a newer query.
        if (!self || generation != generation_) co_return;
        // The last result stays, hidden behind the failure.
        error_ = shownErrorText(std::current_exception());
    }
    // Success and failure of the newest query both end here, so neither leaves the page stuck in
    // its loading view.
    loading_ = false;
    rebuild();
}

// Brings the page in line with the members; whoever changes selected_, loading_, error_, showList_
// or the tab has to call it. The body is built from scratch, so state kept only in its widgets is
// lost. stateChanged goes out last, when the new body is in place.
void PlayerAnalyticsScreen::rebuild() {
    search_->setPlaceholderText(selected_ ? QStringLiteral("当前: ") + cutReplyLine(selected_->name) +
                                                QStringLiteral("（输入搜索其他玩家）")
                                          : QStringLiteral("搜索玩家名..."));
    current_->setVisible(selected_ && !showList_);
    if (selected_) currentName_->setText(QStringLiteral("当前分析: ") + cutReplyLine(selected_->name));
    controls_->setVisible(selected_.has_value());
    body_->set(buildBody());
    emit stateChanged();
}

// The order of the tests decides what wins: no player, then loading, then failure, then no data,
// then the tab. A failure therefore hides the older result that is still stored.
QWidget* PlayerAnalyticsScreen::buildBody() {
    if (!selected_) return new EmptyState(QStringLiteral("选择一位玩家开始分析"), QStringLiteral("analytics"));
    if (loading_)
        return kitLoadingView(
            QStringLiteral("正在查询 ") + cutReplyLine(selected_->name) + QStringLiteral(" 的数据..."),
            QStringLiteral("从服务器加载分析数据"));
    if (error_) return messageCard(QStringLiteral("查询失败：") + *error_);
    const qint64 total =
        result_ ? J::i(result_->value(QLatin1StringView("stats")), QStringLiteral("total_games")).value_or(0) : 0;
    // The message needs all four lists empty and a total of 0. With one entry in topMaps_ alone
    // the tabs are shown, and each deals with its own empty part.
    if (bestTeammates_.isEmpty() && opponents_.isEmpty() && topCivs_.isEmpty() && topMaps_.isEmpty() && total == 0)
        return messageCard(QStringLiteral("该玩家暂无对局数据"));
    // The cases follow the order in which the constructor adds the tabs; the first tab, and an
    // index of -1, get the overview.
    switch (tabs_->currentIndex()) {
        case 1:
            return listTab(bestTeammates_, false);
        case 2:
            return listTab(opponents_, true);
        case 3:
            return civMapTab();
        default:
            return overviewTab();
    }
}

QWidget* PlayerAnalyticsScreen::messageCard(const QString& message) {
    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("messageCard"));
    QVBoxLayout* col = card->contentLayout();
    col->setContentsMargins(20, 24, 20, 24);
    col->setSpacing(12);
    col->addWidget(KitLabel::icon("analytics", 44, Kit::themed(&ThemeGradientExt::primary)), 0, Qt::AlignHCenter);
    QLabel* text = kitLabel(message, 14, 700, Kit::themed(&ThemeGradientExt::text), card);
    text->setObjectName(QStringLiteral("message"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    col->addWidget(text);
    auto* again =
        new KitButton(KitButton::Variant::Outlined, QStringLiteral("重新查询"), QStringLiteral("refresh"), card);
    again->setObjectName(QStringLiteral("requery"));
    // Reads selected_ at the time of the click and goes through query(), so a retry gets a new
    // generation and the range now chosen.
    connect(again, &QAbstractButton::clicked, this, [this] {
        if (selected_) query(*selected_);
    });
    col->addWidget(again, 0, Qt::AlignHCenter);
    return card;
}

QWidget* PlayerAnalyticsScreen::overviewTab() {
    QWidget* w = columnOf();
    w->setObjectName(QStringLiteral("overviewTab"));
    auto* col = static_cast<QVBoxLayout*>(w->layout());
    const QJsonObject s = result_ ? result_->value(QLatin1StringView("stats")).toObject() : QJsonObject{};
    auto* figures = new AppCard;
    auto* cells = new QHBoxLayout;
    cells->addWidget(kitValueCell(QString::number(J::i(s, QStringLiteral("total_games")).value_or(0)),
                                  QStringLiteral("总对局"), Kit::themed(&ThemeGradientExt::primary), 22, 11),
                     1);
    // The text comes from the raw value and the colour from the same rate read as a number, so the
    // two agree.
    cells->addWidget(kitValueCell(analytics::pct(s.value(QLatin1StringView("win_rate"))), QStringLiteral("胜率"),
                                  winrate::rateBandColor(analytics::rateOf(s, QStringLiteral("win_rate"))), 22, 11),
                     1);
    cells->addWidget(kitValueCell(wholeOrDash(s.value(QLatin1StringView("avg_rating"))), QStringLiteral("均分"),
                                  Kit::themed(&ThemeGradientExt::accent), 22, 11),
                     1);
    cells->addWidget(kitValueCell(wholeOrDash(s.value(QLatin1StringView("max_rating"))), QStringLiteral("最高"),
                                  Kit::orange(), 22, 11),
                     1);
    figures->contentLayout()->addLayout(cells);
    col->addWidget(figures);

    auto* recent = new AppCard;
    recent->setObjectName(QStringLiteral("recentCard"));
    QVBoxLayout* rc = recent->contentLayout();
    rc->setSpacing(6);
    rc->addWidget(kitLabel(QStringLiteral("最近对局"), 14, 700, Kit::themed(&ThemeGradientExt::text), recent));
    const QJsonArray games = result_ ? result_->value(QLatin1StringView("recentGames")).toArray() : QJsonArray{};
    // Shows the first eight entries in the order of the result, or fewer if there are fewer. The
    // template argument is needed because 8 is an int and size() is a qsizetype.
    for (qsizetype i = 0; i < std::min<qsizetype>(8, games.size()); ++i) {
        const QJsonObject g = games.at(i).toObject();
        const QJsonValue won = g.value(QLatin1StringView("won"));
        // The flag may be a boolean or a number: true and 1 count as a win. Anything else, a
        // missing value included, is drawn as a loss.
        const bool win = won == QJsonValue(true) || (won.isDouble() && won.toDouble() == 1.0);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // A completely filled bar, used here as a coloured stripe for win or loss rather than to
        // show a rate.
        auto* bar = new RateBar(1.0, win ? Kit::green() : Kit::red(), 4, recent);
        bar->setFixedSize(4, 22);
        row->addWidget(bar);
        // Falls back from the map's name to the civilization's and then to a general word, so the
        // row has a title even when both keys are missing.
        const QString title =
            J::s(g, QStringLiteral("map_name"))
                .value_or(J::s(g, QStringLiteral("civilization_name")).value_or(QStringLiteral("对局")));
        auto* name = new ElidedLabel(cutReplyLine(title), 13, 500, std::nullopt, recent);
        name->setObjectName(QStringLiteral("recentGame"));
        row->addWidget(name, 1);
        const qint64 started = J::i(g, QStringLiteral("started")).value_or(0);
        row->addWidget(
            kitLabel(fmtTime(analyticsStartMs(started)), 11, 400, Kit::themed(&ThemeGradientExt::subText), recent));
        rc->addLayout(row);
    }
    col->addWidget(recent);
    return w;
}

QWidget* PlayerAnalyticsScreen::listTab(const QJsonArray& list, bool opponents) {
    QWidget* w = columnOf();
    w->setObjectName(opponents ? QStringLiteral("opponentsTab") : QStringLiteral("teammatesTab"));
    auto* col = static_cast<QVBoxLayout*>(w->layout());
    if (list.isEmpty()) {
        col->addWidget(new EmptyState(QStringLiteral("暂无数据"), QStringLiteral("inbox")));
        return w;
    }
    // Opponent entries are read by the opponent's own win rate, so a high figure there means that
    // the opponent does well.
    const QString rateKey = opponents ? QStringLiteral("their_win_rate") : QStringLiteral("win_rate");
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject e = list.at(i).toObject();
        AppCardOptions options;
        options.padding = QMargins(12, 8, 14, 8);
        options.radius = 12;
        // The entry is captured by value because the card outlives this loop. Teammate rows get no
        // handler, so only opponents open the head-to-head dialog.
        if (opponents) options.onTap = [this, e] { showHeadToHead(e); };
        auto* card = new AppCard(nullptr, options);
        card->setObjectName(opponents ? QStringLiteral("opponentRow") : QStringLiteral("teammateRow"));
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        QLabel* place = kitLabel(QString::number(i + 1), 13, 700, Kit::themed(&ThemeGradientExt::subText), card);
        kitfit::columnWidth(place, 24);
        row->addWidget(place);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(
            new ElidedLabel(textOr(e, QStringLiteral("name"), QStringLiteral("-")), 13, 600, std::nullopt, card));
        const QString games = QString::number(J::i(e, QStringLiteral("total_games")).value_or(0));
        const QString subtitle = opponents ? games + QStringLiteral("场 · 对手胜率 ") +
                                                 analytics::pct(e.value(rateKey)) + QStringLiteral(" · 点击看交手")
                                           : games + QStringLiteral("场 · 胜率 ") + analytics::pct(e.value(rateKey));
        QLabel* sub = kitLabel(subtitle, 11, 400, Kit::themed(&ThemeGradientExt::subText), card);
        sub->setObjectName(QStringLiteral("subtitle"));
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        const double rate = analytics::rateOf(e, rateKey);
        // Rates are on a scale of 0 to 100 and the bar takes a fraction: 62.5 becomes 0.625. The
        // colour uses the unscaled rate.
        auto* bar = new RateBar(rate / 100.0, winrate::rateBandColor(rate), 6, card);
        bar->setFixedWidth(50);
        row->addWidget(bar);
        card->contentLayout()->addLayout(row);
        col->addWidget(card);
    }
    return w;
}

QWidget* PlayerAnalyticsScreen::civMapTab() {
    QWidget* w = columnOf();
    w->setObjectName(QStringLiteral("civMapTab"));
    auto* col = static_cast<QVBoxLayout*>(w->layout());
    // Builds one titled section and is used for both civilizations and maps, which differ in the
    // key of the name. Capturing by reference is fine because it is called only before this method
    // returns.
    const auto section = [&](const QString& title, const char* icon, const QJsonArray& list, const QString& nameKey,
                             const QString& fallback) {
        col->addWidget(new SectionTitle(title, QString::fromLatin1(icon), w));
        if (list.isEmpty()) {
            col->addWidget(kitLabel(QStringLiteral("暂无数据"), 12, 400, Kit::themed(&ThemeGradientExt::subText), w));
            return;
        }
        auto* grid = new TileGrid(240, 54, 8, 8);
        // At most ten tiles per section; entries further down the list are left out.
        for (qsizetype i = 0; i < std::min<qsizetype>(10, list.size()); ++i) {
            const QJsonObject e = list.at(i).toObject();
            auto* tile =
                new TintBox([] { return Kit::colors().card; },
                            [] { return std::optional<QColor>(Kit::withOpacity(Kit::colors().subText, 0.15)); });
            tile->setObjectName(QStringLiteral("mini"));
            auto* row = new QHBoxLayout(tile);
            row->setContentsMargins(12, 4, 12, 4);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(0);
            texts->addWidget(new ElidedLabel(textOr(e, nameKey, fallback), 13, 600, std::nullopt, tile));
            texts->addWidget(
                kitLabel(QString::number(J::i(e, QStringLiteral("total_games")).value_or(0)) + QStringLiteral("场"), 11,
                         400, Kit::themed(&ThemeGradientExt::subText), tile));
            row->addLayout(texts, 1);
            const QString pct = analytics::pct(e.value(QLatin1StringView("win_rate")));
            // Where the text is "-" there is no rate to read, so the colour is the one for 0.
            const double rate = pct == QLatin1String("-") ? 0 : analytics::rateOf(e, QStringLiteral("win_rate"));
            QLabel* rateLabel = kitLabel(pct, 15, 800, winrate::rateBandColor(rate), tile);
            rateLabel->setObjectName(QStringLiteral("miniRate"));
            row->addWidget(rateLabel);
            grid->addTile(tile);
        }
        col->addWidget(grid);
    };
    section(QStringLiteral("文明统计"), "flag", topCivs_, QStringLiteral("civ_name"), QStringLiteral("文明"));
    section(QStringLiteral("地图胜率"), "map", topMaps_, QStringLiteral("map_name"), QStringLiteral("地图"));
    return w;
}

// ---------------------------------------------------------------------------------------------

void PlayerAnalyticsScreen::showHeadToHead(const QJsonObject& opponent) {
    if (!selected_) return;
    // contains() tests for the key, not for a usable value: a null under profile_id is still
    // taken, and profileId is not tried.
    const QJsonValue idValue = opponent.contains(QLatin1StringView("profile_id"))
                                   ? opponent.value(QLatin1StringView("profile_id"))
                                   : opponent.value(QLatin1StringView("profileId"));
    const std::optional<qint64> them = J::intOf(idValue);
    // An entry without a usable id opens no dialog, and a number such as 12.5 is refused rather
    // than turned into some other player's id.
    if (!them || (idValue.isDouble() && !J::isWholeNumber(idValue))) return;

    // One dialog at a time: the previous one is scheduled for deletion, and h2h_ then points to
    // the new one. A request still running for the old dialog holds its own pointer and cannot
    // fill the new one.
    if (h2h_) h2h_->deleteLater();
    auto* dialog = new QDialog(this);
    h2h_ = dialog;
    dialog->setObjectName(QStringLiteral("headToHead"));
    // Closing deletes the dialog, which clears h2h_ and the pointer held by loadHeadToHead(), so
    // an answer that comes after closing finds nothing to fill.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("交手记录：") +
                           textOr(opponent, QStringLiteral("name"), QStringLiteral("?")));
    // Its own edge: a dialog of the card's colour over a white page had none where the desktop
    // draws no frame around it, and a faint grey one (1.8:1) still read as none. An edge that
    // tells a part from what lies around it wants 3:1.
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QWidget(dialog);
    frame->setObjectName(QStringLiteral("h2hFrame"));
    // A plain QWidget does not draw a border from a style sheet without this attribute. The sheet
    // selects by object name, which keeps the border off the widgets inside.
    frame->setAttribute(Qt::WA_StyledBackground);
    Kit::setThemedStyleSheet(frame, [] {
        const QColor edge = legibleOnAll(Kit::withOpacity(Kit::colors().subText, 0.45), {Kit::surface()}, 3.0);
        return QStringLiteral("#h2hFrame { border: 1px solid %1; }").arg(edge.name(QColor::HexArgb));
    });
    outer->addWidget(frame);
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(18, 16, 18, 14);
    col->setSpacing(12);
    col->addWidget(kitLabel(dialog->windowTitle(), 15, 700, Kit::themed(&ThemeGradientExt::text), dialog));
    auto* body = new PartHolder(dialog);
    // loadHeadToHead() finds the holder by this name, so the two strings must stay equal.
    body->setObjectName(QStringLiteral("h2hBody"));
    QWidget* busy = kitLoadingView();
    busy->setFixedSize(120, 60);
    body->set(busy);
    col->addWidget(body, 0, Qt::AlignHCenter);
    auto* close = new QPushButton(QStringLiteral("关闭"), dialog);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QAbstractButton::clicked, dialog, &QDialog::accept);
    col->addWidget(close, 0, Qt::AlignRight);
    // open() returns at once, unlike exec(), so the request below starts while the dialog already
    // shows its loading view.
    dialog->open();
    zone::launch(loadHeadToHead(QPointer<QDialog>(dialog), selected_->profileId.value_or(selected_->id), *them));
}

// Fills the dialog that was opened for this request. If the request throws, h stays empty and the
// dialog shows the same text as for a pair with no record.
QCoro::Task<> PlayerAnalyticsScreen::loadHeadToHead(QPointer<QDialog> dialog, qint64 me, qint64 them) {
    QPointer<PlayerAnalyticsScreen> self(this);
    std::optional<analytics::HeadToHead> h;
    try {
        const QJsonObject reply = co_await AppScope::current().apis().headToHead(me, them);
        h = analytics::headToHeadOf(reply);
    } catch (...) {
    }
    // Either can disappear during the wait: the dialog by being closed, the page by being left. In
    // that case headToHeadShown is not emitted.
    if (!self || !dialog) co_return;
    auto* body = dialog->findChild<PartHolder*>(QStringLiteral("h2hBody"));
    if (!body) co_return;
    if (!h) {
        body->set(
            kitLabel(QStringLiteral("暂无交手记录（本群房间口径）"), 13, 400, Kit::themed(&ThemeGradientExt::subText)));
    } else {
        auto* w = new QWidget;
        auto* c = new QVBoxLayout(w);
        c->setSpacing(8);
        auto* cells = new QHBoxLayout;
        cells->setSpacing(24);
        cells->addWidget(
            kitValueCell(cutReplyLine(h->mine, 12), QStringLiteral("我方胜"), Kit::argb(0xFF81C784), 22, 11));
        cells->addWidget(kitValueCell(cutReplyLine(h->theirs, 12), QStringLiteral("对方胜"), Kit::red(), 22, 11));
        cells->addWidget(kitValueCell(cutReplyLine(h->games, 12), QStringLiteral("总场次"),
                                      Kit::themed(&ThemeGradientExt::text), 22, 11));
        c->addLayout(cells);
        QLabel* rate = kitLabel(QStringLiteral("交手胜率 ") + h->rate + QStringLiteral("%（本群房间口径）"), 12, 500,
                                Kit::themed(&ThemeGradientExt::subText), w);
        rate->setObjectName(QStringLiteral("h2hRate"));
        rate->setAlignment(Qt::AlignCenter);
        c->addWidget(rate);
        body->set(w);
    }
    // The dialog was sized around the 120 by 60 loading view, so it is fitted again to the content
    // that replaced it.
    dialog->adjustSize();
    emit headToHeadShown();
}
