/*
 * Shows a player list beside the match statistics of the chosen player. Choosing a player starts
 * doQuery(), which fills fetched_; the filter controls change stored values or fields, and
 * rebuild() derives the visible result from them without asking the server again. Players are
 * loaded once, on the first show. Both loads are coroutines that may outlive the page, so they
 * check a guarded pointer after waiting, and generation_ lets only the latest query write its
 * result. Chips are matched to values by position, so the lists in the build methods and in
 * rebuild() must keep the same order. The match list paints its cards itself from a layout cached
 * per width.
 */
#include "screens/winrate/winrate_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include "api/apis.h"
#include "base/app_logger.h"
#include "base/zone.h"
#include "helpers/formatters.h"
#include "json/reply_text.h"
#include "services/analytics_format.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "state/community_provider.h"
#include "widgets/desktop_body.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/line_chart.h"
#include "widgets/page_kit.h"
#include "widgets/pfx_text.h"
#include "widgets/toast.h"

namespace {

const QString kTag = QStringLiteral("Winrate");
// 183 days of 86400 seconds each; it gives the start date offered when no custom range was chosen
// before.
constexpr qint64 kHalfYearSeconds = 15811200;
// Window width from which the player list gets its full 230 pixels; below it the list shrinks to
// 112.
constexpr int kWideWindow = 760;

// Puts the optional lead first, then the chips, and ends with a stretch that keeps them to the
// left. buildTimeChoice() relies on that stretch being the last item.
QWidget* chipRow(const QList<Chip*>& chips, QWidget* lead = nullptr) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (lead) row->addWidget(lead);
    for (Chip* c : chips) row->addWidget(c);
    row->addStretch(1);
    return w;
}

// A row of the player list.
class WinratePlayerRow : public QWidget {
public:
    WinratePlayerRow(const Player& p, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("playerRow"));
        setProperty("playerId", p.id);
        setCursor(Qt::PointingHandCursor);
        // The chosen row's tint lies under its name and score.
        Kit::markFilled(this, [this] {
            // The same tint that paintEvent() fills the row with. The two are written separately
            // and have to change together, or the texts would pick their colours for a background
            // that is not there.
            return selected_ ? Kit::withOpacity(Kit::colors().primary, 0.12) : QColor(Qt::transparent);
        });
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(10, 6, 10, 6);
        col->setSpacing(2);
        PfxStyle style;
        style.size = 11;
        style.weight = 700;
        style.color = markColorOf(p.effectiveMarkColor());
        col->addWidget(new PfxText(cutReplyLine(p.name), p.fx, style, 1, PfxOverflow::Ellipsis, true, this));
        col->addWidget(kitLabel(QStringLiteral("★") + QString::number(p.score, 'f', 1), 10, 400,
                                Kit::themed(&ThemeGradientExt::subText), this));
    }
    // rebuild() passes through here for each row every time, so a row whose state stays the same
    // returns before the costly restyling of its children.
    void setSelected(bool on) {
        if (selected_ == on) return;
        selected_ = on;
        // What the texts lie on changed: they take their colours again.
        for (QWidget* w : findChildren<QWidget*>()) {
            // The event lives on the stack, so it is sent and handled at once. Posting it would
            // hand it to the event queue, which deletes its events later.
            QEvent restyle(QEvent::StyleChange);
            QCoreApplication::sendEvent(w, &restyle);
        }
        update();
    }
    bool isSelected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!selected_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Kit::withOpacity(Kit::colors().primary, 0.12));
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 8, 8);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Qt delivers the release to the widget that took the press, even when the pointer has
        // left it. The test against the rectangle lets the user drag off the row to cancel the
        // click.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
    bool selected_ = false;
};

}  // namespace

// The position in this list is also the index of the matching chip in countChips_, which rebuild()
// uses to mark the current count.
const QList<int>& WinrateScreen::countChoices() {
    static const QList<int> counts{20, 50, 100, 200, 500};
    return counts;
}

// ---------------------------------------------------------------------------------------------

WinrateScreen::WinrateScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("winrateScreen"));
    // The page takes its current time from clock_ and its date dialog from picker_, so replacing
    // either member changes both filtering and range picking consistently.
    clock_ = [] { return QDateTime::currentDateTime(); };
    picker_ = pickDate;

    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(16, 12, 16, 0);
    col->setSpacing(10);
    search_ = kitField(QStringLiteral("搜索玩家名快速定位"));
    search_->setObjectName(QStringLiteral("search"));
    addFieldIcon(search_, QStringLiteral("search"));
    search_->setClearButtonEnabled(true);
    // Each keystroke creates the rows anew from players_, which is already in memory; nothing is
    // fetched while typing.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        searchText_ = text;
        rebuildPlayers();
    });
    connect(search_, &QLineEdit::returnPressed, this, &WinrateScreen::submitSearch);
    col->addWidget(search_);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    auto* listScroll = new QScrollArea;
    listScroll->setObjectName(QStringLiteral("playerScroll"));
    listScroll->setFrameShape(QFrame::NoFrame);
    listScroll->setWidgetResizable(true);
    listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listScroll->viewport()->setAutoFillBackground(false);
    playerList_ = new WinratePlayerList;
    connect(playerList_, &WinratePlayerList::chosen, this, &WinrateScreen::query);
    setScrollContent(listScroll, playerList_);
    listScroll->setFixedWidth(230);
    row->addWidget(listScroll);
    auto* divider = new TintBox([] { return Kit::withOpacity(Kit::colors().subText, 0.15); }, {}, 0);
    divider->setFixedWidth(1);
    row->addWidget(divider);

    resultScroll_ = new QScrollArea;
    resultScroll_->setObjectName(QStringLiteral("resultScroll"));
    resultScroll_->setFrameShape(QFrame::NoFrame);
    resultScroll_->setWidgetResizable(true);
    resultScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resultScroll_->viewport()->setAutoFillBackground(false);
    resultPanel_ = new QWidget;
    auto* panel = new QVBoxLayout(resultPanel_);
    panel->setContentsMargins(16, 4, 8, 24);
    panel->setSpacing(10);
    // The holder and resultBody_ take turns: rebuild() fills the holder with a prompt or a loading
    // view and hides the body, or empties the holder and shows the body.
    placeholder_ = new PartHolder;
    panel->addWidget(placeholder_);
    resultBody_ = buildResult();
    panel->addWidget(resultBody_);
    panel->addStretch(1);
    setScrollContent(resultScroll_, resultPanel_);
    row->addWidget(resultScroll_, 1);
    col->addLayout(row, 1);

    installDesktopPage(this, QStringLiteral("胜率查询"), new DesktopBody(column, 1280));
    // Both run here before any data exists, so the page starts with an empty player list and the
    // prompt to choose someone. They need the widgets created above, so they stay at the end of
    // the construction.
    rebuildPlayers();
    rebuild();
    // The charts draw their lines in the theme's primary colour.
    Kit::onThemeChange(this, [this] { rebuild(); });
}

WinrateScreen::~WinrateScreen() = default;

// Chips that each choose one value; `into` keeps them for the page to mark the chosen one.
template <typename Value>
QWidget* WinrateScreen::choiceChips(const QList<std::pair<QString, Value>>& choices, const QString& objectName,
                                    QList<Chip*>& into, void (WinrateScreen::*choose)(Value)) {
    // `into` has to be empty on entry: the chips are appended to it and the whole list is then
    // laid out as one row, so chips left from before would be moved out of their old row.
    for (const auto& choice : choices) {
        auto* chip = new Chip(choice.first);
        chip->setObjectName(objectName);
        // Copied out of the list for the lambda, because `choice` refers to an element that is
        // usually gone once the page is built.
        const Value value = choice.second;
        connect(chip, &QAbstractButton::clicked, this, [this, choose, value] { (this->*choose)(value); });
        into.append(chip);
    }
    return chipRow(into);
}

QWidget* WinrateScreen::buildResult() {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("result"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);

    name_ = kitLabel(QString(), 16, 700);
    name_->setObjectName(QStringLiteral("playerName"));
    col->addWidget(name_);
    countLine_ = kitLabel(QString(), 12, 400, Kit::themed(&ThemeGradientExt::subText));
    countLine_->setObjectName(QStringLiteral("countLine"));
    col->addWidget(countLine_);
    col->addWidget(buildSummary());
    col->addWidget(buildTimeChoice());
    col->addWidget(buildRangeButton());
    col->addWidget(buildFilterPanel());

    QList<std::pair<QString, int>> counts;
    for (int n : countChoices()) counts.append({QString::number(n) + QStringLiteral("场"), n});
    // The visible text carries a suffix, as in \"20场\", while the handler receives the plain
    // number 20.
    col->addWidget(choiceChips(counts, QStringLiteral("countChip"), countChips_, &WinrateScreen::chooseCount));
    const QList<std::pair<QString, winrate::ResultFilter>> results{
        {QStringLiteral("全部"), winrate::ResultFilter::All},
        {QStringLiteral("已完成"), winrate::ResultFilter::Finished},
        {QStringLiteral("进行中"), winrate::ResultFilter::Ongoing}};
    col->addWidget(choiceChips(results, QStringLiteral("resultChip"), resultChips_, &WinrateScreen::setResultFilter));

    noData_ = new EmptyState(QStringLiteral("暂无对局数据"), QStringLiteral("inbox"));
    noData_->setObjectName(QStringLiteral("noData"));
    col->addWidget(noData_);
    col->addWidget(buildNoMatch());
    col->addWidget(buildContent());
    return w;
}

// The four figures: 胜率, 胜, 负, 总场.
QWidget* WinrateScreen::buildSummary() {
    auto* summary = new AppCard;
    summary->setObjectName(QStringLiteral("summaryCard"));
    auto* cells = new QHBoxLayout;
    for (const QString& caption :
         {QStringLiteral("胜率"), QStringLiteral("胜"), QStringLiteral("负"), QStringLiteral("总场")}) {
        QWidget* cell = kitValueCell(QString(), caption, Kit::themed(&ThemeGradientExt::text), 20, 10, summary);
        // The figures are collected in the order of the captions. rebuild() writes rate, wins,
        // losses and total by index, so a new or moved caption needs the same change there.
        summaryValues_.append(cell->findChild<QLabel*>(QStringLiteral("cellValue")));
        cells->addWidget(cell, 1);
    }
    summary->contentLayout()->addLayout(cells);
    return summary;
}

// The time presets and the custom range.
QWidget* WinrateScreen::buildTimeChoice() {
    const QList<std::pair<QString, winrate::TimePreset>> presets{{QStringLiteral("最近"), winrate::TimePreset::Recent},
                                                                 {QStringLiteral("今天"), winrate::TimePreset::Today},
                                                                 {QStringLiteral("本周"), winrate::TimePreset::Week},
                                                                 {QStringLiteral("本月"), winrate::TimePreset::Month}};
    QWidget* row = choiceChips(presets, QStringLiteral("presetChip"), presetChips_, &WinrateScreen::setTimePreset);
    auto* custom = new Chip(QStringLiteral("指定时间"));
    custom->setObjectName(QStringLiteral("customChip"));
    connect(custom, &QAbstractButton::clicked, this, &WinrateScreen::pickCustomRange);
    // Appended after choiceChips() has laid out the four presets, so this chip has index 4, the
    // place of Custom in rebuild()'s order list.
    presetChips_.append(custom);
    // Before the stretch that ends the row.
    auto* box = static_cast<QHBoxLayout*>(row->layout());
    // With four chips and the stretch, count() is 5, so the chip goes in at index 4 and the
    // stretch moves to 5.
    box->insertWidget(box->count() - 1, custom);
    return row;
}

// The shown custom range; a tap asks again.
QWidget* WinrateScreen::buildRangeButton() {
    auto* rangeButton = new QPushButton;
    rangeButton->setObjectName(QStringLiteral("customRange"));
    rangeButton->setFlat(true);
    rangeButton->setCursor(Qt::PointingHandCursor);
    rangeButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; }"));
    auto* rangeRow = new QHBoxLayout(rangeButton);
    rangeRow->setContentsMargins(0, 0, 0, 0);
    rangeRow->setSpacing(6);
    rangeRow->addWidget(KitLabel::icon("date_range", 16, Kit::themed(&ThemeGradientExt::primary)));
    // The layout makes the button the parent of this label. rebuild() uses that link, through
    // parentWidget(), to show or hide the whole button.
    customLine_ = kitLabel(QString(), 12, 500, Kit::themed(&ThemeGradientExt::primary));
    customLine_->setObjectName(QStringLiteral("customLine"));
    rangeRow->addWidget(customLine_);
    rangeRow->addStretch(1);
    // A QPushButton computes its size hint from its own text and icon, not from a layout placed
    // inside it. Without a minimum height the row could come out too low for its contents.
    rangeButton->setMinimumHeight(24);
    connect(rangeButton, &QAbstractButton::clicked, this, &WinrateScreen::pickCustomRange);
    return rangeButton;
}

// What shows when the filters leave no match, with the way out.
QWidget* WinrateScreen::buildNoMatch() {
    noMatch_ = new QWidget;
    noMatch_->setObjectName(QStringLiteral("noMatch"));
    auto* nm = new QVBoxLayout(noMatch_);
    nm->setContentsMargins(0, 24, 0, 24);
    nm->setSpacing(10);
    nm->addWidget(KitLabel::icon("filter_alt_off", 44, [] { return Kit::withOpacity(Kit::colors().subText, 0.7); }), 0,
                  Qt::AlignHCenter);
    QLabel* nmText =
        kitLabel(QStringLiteral("当前筛选条件下没有匹配的对局"), 13, 400, Kit::themed(&ThemeGradientExt::subText));
    nmText->setAlignment(Qt::AlignCenter);
    nm->addWidget(nmText);
    auto* clear = new KitButton(KitButton::Variant::Outlined, QStringLiteral("🔄 清除所有筛选"));
    clear->setObjectName(QStringLiteral("clearFilters"));
    connect(clear, &QAbstractButton::clicked, this, &WinrateScreen::clearFilters);
    nm->addWidget(clear, 0, Qt::AlignHCenter);
    return noMatch_;
}

// The matches: the show-all banner, the trend chart with its modes and the list.
QWidget* WinrateScreen::buildContent() {
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("content"));
    auto* cc = new QVBoxLayout(content_);
    cc->setContentsMargins(0, 0, 0, 0);
    cc->setSpacing(10);
    auto* banner = new QPushButton;
    banner->setObjectName(QStringLiteral("showAllBanner"));
    banner->setCursor(Qt::PointingHandCursor);
    Kit::setFont(banner, 12, 600);
    // The same tint as the background in the style sheet below; a change to one belongs in the
    // other as well.
    Kit::markFilled(banner, [] { return Kit::withOpacity(Kit::colors().primary, 0.10); });
    // The sheet is given as a function, not as a finished string, so its colours are read from the
    // theme whenever the function runs.
    Kit::setThemedStyleSheet(banner, [banner] {
        const QColor primary = Kit::colors().primary;
        return QStringLiteral(
                   "QPushButton { text-align: left; padding: 8px 12px; border-radius: 10px;"
                   " border: 1px solid %1; background: %2; color: %3; }")
            .arg(Kit::withOpacity(primary, 0.4).name(QColor::HexArgb),
                 Kit::withOpacity(primary, 0.10).name(QColor::HexArgb),
                 Kit::readable(banner, primary).name(QColor::HexArgb));
    });
    connect(banner, &QAbstractButton::clicked, this, &WinrateScreen::showAll);
    banner_ = banner;
    cc->addWidget(banner_);
    cc->addWidget(new SectionTitle(QStringLiteral("胜负走势"), QStringLiteral("show_chart")));
    const QList<std::pair<QString, winrate::ChartMode>> modes{{QStringLiteral("按场次"), winrate::ChartMode::Game},
                                                              {QStringLiteral("按日期"), winrate::ChartMode::Date},
                                                              {QStringLiteral("胜率变化"), winrate::ChartMode::Winrate},
                                                              {QStringLiteral("积分变化"), winrate::ChartMode::Rating}};
    // The order of these modes is repeated in rebuild(), which marks the chosen chip by index.
    cc->addWidget(choiceChips(modes, QStringLiteral("modeChip"), modeChips_, &WinrateScreen::setChartMode));
    auto* chartCard = new AppCard(nullptr, AppCardOptions{QMargins(8, 10, 12, 6), 16, std::nullopt, {}, std::nullopt});
    chartCard->setObjectName(QStringLiteral("chartCard"));
    chartCard->setFixedHeight(180);
    chart_ = new LineChart;
    chartCard->contentLayout()->addWidget(chart_);
    cc->addWidget(chartCard);
    listTitle_ = new SectionTitle(QString(), QStringLiteral("list"));
    listTitle_->setObjectName(QStringLiteral("listTitle"));
    cc->addWidget(listTitle_);
    matches_ = new WinrateMatchList;
    cc->addWidget(matches_);
    return content_;
}

QWidget* WinrateScreen::buildFilterPanel() {
    auto* panel = new AppCard(nullptr, AppCardOptions{QMargins(12, 8, 12, 10), 14, std::nullopt, {}, std::nullopt});
    panel->setObjectName(QStringLiteral("filterPanel"));
    QVBoxLayout* col = panel->contentLayout();
    col->setSpacing(8);
    filterToggle_ = new Chip(QStringLiteral("▸ 筛选条件"));
    filterToggle_->setObjectName(QStringLiteral("filterToggle"));
    col->addWidget(filterToggle_, 0, Qt::AlignLeft);

    filterBody_ = new QWidget(panel);
    auto* body = new QVBoxLayout(filterBody_);
    body->setContentsMargins(0, 4, 0, 0);
    body->setSpacing(8);
    room_ = kitField(QStringLiteral("不区分大小写，留空=不过滤"));
    room_->setObjectName(QStringLiteral("roomName"));
    addFieldIcon(room_, QStringLiteral("meeting_room"));
    // The signal's text is dropped; rebuild() reads the field itself through readFilterFields().
    connect(room_, &QLineEdit::textChanged, this, &WinrateScreen::rebuild);
    body->addWidget(kitCaptioned(QStringLiteral("房间名称"), room_));

    auto* numbers = new QHBoxLayout;
    numbers->setSpacing(8);
    // No signal is connected to this field: a typed number takes effect when the next query reads
    // it in doQuery(). A count chip, by contrast, writes the field and count_ together.
    countField_ = kitField(QStringLiteral("50"), QStringLiteral("50"));
    countField_->setObjectName(QStringLiteral("countField"));
    // The hint only steers an on-screen keyboard. Other characters can still be typed or pasted,
    // so the readers of the field have to cope with text that is no number.
    countField_->setInputMethodHints(Qt::ImhDigitsOnly);
    countField_->setFixedWidth(80);
    numbers->addWidget(kitCaptioned(QStringLiteral("查询场次"), countField_));
    minSwitch_ = new Switch(true);
    minSwitch_->setObjectName(QStringLiteral("minDurationSwitch"));
    connect(minSwitch_, &QAbstractButton::toggled, this, &WinrateScreen::rebuild);
    numbers->addWidget(minSwitch_, 0, Qt::AlignBottom);
    minutes_ = kitField(QString(), QStringLiteral("5"));
    minutes_->setObjectName(QStringLiteral("minutesField"));
    minutes_->setInputMethodHints(Qt::ImhDigitsOnly);
    minutes_->setFixedWidth(50);
    numbers->addWidget(kitCaptioned(QStringLiteral("最短"), minutes_));
    numbers->addWidget(kitLabel(QStringLiteral("分钟"), 12, 400, Kit::themed(&ThemeGradientExt::subText)), 0,
                       Qt::AlignBottom);
    numbers->addStretch(1);
    body->addLayout(numbers);

    // Index 0 stands for CompanionStyle and index 1 for Replay, both in the two connections below
    // and where rebuild() marks the active source.
    sourceChips_ = {new Chip(QStringLiteral("本地库")), new Chip(QStringLiteral("兼容"))};
    connect(sourceChips_[0], &QAbstractButton::clicked, this, [this] { setSource(Source::CompanionStyle); });
    connect(sourceChips_[1], &QAbstractButton::clicked, this, [this] { setSource(Source::Replay); });
    for (Chip* c : sourceChips_) c->setObjectName(QStringLiteral("sourceChip"));
    body->addWidget(
        chipRow(sourceChips_, kitLabel(QStringLiteral("数据源:"), 12, 500, Kit::themed(&ThemeGradientExt::subText))));
    col->addWidget(filterBody_);
    filterBody_->hide();
    connect(filterToggle_, &QAbstractButton::clicked, this, [this] {
        // A click comes while the panel itself is on screen, so isVisible() tells the body's own
        // state here. It would also be false if a parent were hidden.
        const bool open = !filterBody_->isVisible();
        filterBody_->setVisible(open);
        filterToggle_->setText(open ? QStringLiteral("▾ 筛选条件") : QStringLiteral("▸ 筛选条件"));
        filterToggle_->setSelected(open);
        // The new text may need another width, so the layout is told to ask for the chip's size
        // again.
        filterToggle_->updateGeometry();
    });
    return panel;
}

// ---------------------------------------------------------------------------------------------

void WinrateScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show event arrives every time the page becomes visible again. The flag keeps later ones
    // from loading the players anew and from overwriting a room name the user has typed.
    if (started_) return;
    started_ = true;
    const std::optional<Community>& c = AppScope::current().communities().selected();
    // Without a selected community, or with one that has no room name, the field becomes empty. A
    // real change of text fires textChanged and so runs rebuild().
    room_->setText(c ? c->roomName.value_or(QString()) : QString());
    zone::launch(loadPlayers());
}

void WinrateScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width of the whole window decides, not that of this page: at 759 pixels the list is
    // narrow, at 760 it is full size.
    const int width = window() ? window()->width() : this->width();
    if (auto* scroll = findChild<QScrollArea*>(QStringLiteral("playerScroll")))
        scroll->setFixedWidth(width >= kWideWindow ? 230 : 112);
}

QCoro::Task<> WinrateScreen::loadPlayers() {
    // The page may be closed while the request runs. The guarded pointer turns null then, and it
    // has to be checked before a member is touched again.
    QPointer<WinrateScreen> self(this);
    AppScope& scope = AppScope::current();
    try {
        const QList<Player> players = co_await scope.apis().players();
        if (!self) co_return;
        // Read after the wait, so the log names the community selected when the players arrived.
        const std::optional<Community>& c = scope.communities().selected();
        AppLogger::info(kTag, QStringLiteral("玩家列表加载：%1 人（社区=%2）")
                                  .arg(players.size())
                                  .arg(c ? c->slug : QStringLiteral("null")));
        players_ = players;
        rebuildPlayers();
    } catch (...) {
        // A failure is only logged, and players_ keeps what it had. No member of the page is used
        // here, so the branch also works after the page is gone.
        AppLogger::error(kTag, QStringLiteral("玩家列表加载失败: ") + shownErrorText(std::current_exception()));
    }
}

QList<Player> WinrateScreen::filteredPlayers() const {
    return playerpick::matching(players_, searchText_);
}

void WinrateScreen::submitSearch() {
    // The candidates come from searchText_ and the typed text from the field; the textChanged
    // handler keeps the two equal. When onEnter() returns no player, Enter does nothing.
    if (const std::optional<Player> p = playerpick::onEnter(players_, filteredPlayers(), search_->text())) query(*p);
}

// Uses the profile id if the player has one, otherwise the player's own id. doQuery() builds its
// key by the same rule; if they differed, the statistics would look for someone other than the
// player whose matches were fetched.
winrate::Who WinrateScreen::who() const {
    if (!selected_) return {};
    return winrate::Who{selected_->profileId.value_or(selected_->id), selected_->name};
}

void WinrateScreen::query(const Player& player) {
    // Raising the number before the coroutine starts makes a query still under way outdated: it
    // finds a different generation_ on its return and leaves the page alone.
    zone::launch(doQuery(player, ++generation_));
}

// The player is taken by value because the coroutine outlives the caller's reference.
// chooseCount() even passes *selected_ itself, which a later query may replace during the wait.
QCoro::Task<> WinrateScreen::doQuery(Player player, int generation) {
    QPointer<WinrateScreen> self(this);
    selected_ = player;
    loading_ = true;
    // The old matches go before the loading view is shown, so a failed query ends with an empty
    // list rather than with the matches of the previous player.
    fetched_.clear();
    count_ = winrate::parseWhole(countField_->text(), 50);
    rebuild();

    const qint64 key = player.profileId.value_or(player.id);
    // Source and log text are fixed before the wait. The result is then logged with the source
    // really asked, even if the user switches chips meanwhile.
    const bool companion = source_ == Source::CompanionStyle;
    const QString who = player.name + u'#' + QString::number(key) + QStringLiteral(" companion=") +
                        (companion ? QStringLiteral("true") : QStringLiteral("false"));
    AppScope& scope = AppScope::current();
    try {
        QList<MatchHistoryItem> matches;
        if (companion) {
            // Only this request carries the count and the 4v4 setting. The other one takes just
            // the key, so there the count acts later, when filteredMatches() cuts down the list.
            matches = co_await scope.apis().companionStyleMatches(key, count_, scope.settings().only4v4Default);
        } else {
            matches = co_await scope.apis().replayMatches(key);
        }
        // This check has to come before the one on generation_, which is itself a member of the
        // page and cannot be read once the page is gone.
        if (!self) co_return;
        // A query started later owns the page now.
        if (generation != generation_) co_return;
        AppLogger::info(kTag, QStringLiteral("查询 ") + who + QStringLiteral(" → ") + QString::number(matches.size()) +
                                  QStringLiteral(" 场"));
        fetched_ = matches;
    } catch (...) {
        const QString error = shownErrorText(std::current_exception());
        // Logged before the checks, from local values only, so the failure is recorded even if the
        // page was closed or a newer query took over. The message on screen is left to the current
        // query.
        AppLogger::error(kTag, QStringLiteral("对局查询失败（") + who + QStringLiteral("）: ") + error);
        if (!self || generation != generation_) co_return;
        toast(this, error);
    }
    // Reached after success and after a reported failure. An outdated query returns earlier and
    // leaves loading_ set, since the newer query is still waiting and will clear it.
    loading_ = false;
    rebuild();
}

void WinrateScreen::chooseCount(int n) {
    // The field has to be set before query(), because doQuery() takes count_ from the field again.
    countField_->setText(QString::number(n));
    count_ = n;
    if (selected_)
        query(*selected_);
    else
        rebuild();
}

// Only filters the matches already fetched. The custom dates stay stored, so pickCustomRange()
// opens on them the next time.
void WinrateScreen::setTimePreset(winrate::TimePreset preset) {
    filters_.preset = preset;
    rebuild();
}

void WinrateScreen::setResultFilter(winrate::ResultFilter filter) {
    result_ = filter;
    rebuild();
}

void WinrateScreen::setChartMode(winrate::ChartMode mode) {
    chartMode_ = mode;
    rebuild();
}

// Marks the source for the next query; the matches on screen stay as they are, because doQuery()
// is the place that reads source_.
void WinrateScreen::setSource(Source source) {
    source_ = source;
    rebuild();
}

void WinrateScreen::showAll() {
    // Raises the limit to the number of matches that pass the filters. The field keeps its text,
    // so the next query returns to that number, and a total such as 137 leaves no count chip
    // marked.
    count_ = allFiltered().size();
    rebuild();
}

void WinrateScreen::clearFilters() {
    filters_.preset = winrate::TimePreset::Recent;
    // Preset, field and count are reset before the room name, since clearing the name may already
    // run a full rebuild that reads them.
    countField_->setText(QStringLiteral("50"));
    count_ = 50;
    room_->clear();  // rebuilds
    // QLineEdit reports only a real change of text, so with a room field that was already empty
    // this is the call that refreshes the page.
    rebuild();
}

void WinrateScreen::pickCustomRange() {
    zone::launch(doPickCustomRange());
}

QCoro::Task<> WinrateScreen::doPickCustomRange() {
    QPointer<WinrateScreen> self(this);
    // The dialog function and the time are taken once for both questions. The range limits then
    // stay the same even if midnight passes between the two dialogs.
    const DatePicker picker = picker_;
    const QDateTime now = clock_();
    const QDate initialStart =
        filters_.customStart ? filters_.customStart->date() : now.addSecs(-kHalfYearSeconds).date();
    const DateRequest startAsk{QDate(2020, 1, 1), now.date(), initialStart,
                               QStringLiteral("选择开始日期（默认近半年）")};
    const std::optional<QDate> start = co_await picker(self.data(), startAsk);
    // Closing the first dialog ends the whole action, and the filters stay as they were.
    if (!self || !start) co_return;
    // The earlier end date is offered again only if it does not lie before the new start;
    // otherwise it would fall outside the range the second dialog allows, and today is offered.
    const QDate end0 =
        filters_.customEnd && filters_.customEnd->date() >= *start ? filters_.customEnd->date() : now.date();
    const DateRequest endAsk{*start, now.date(), end0, QStringLiteral("选择结束日期（含当天）")};
    const std::optional<QDate> end = co_await picker(self.data(), endAsk);
    if (!self) co_return;
    // The filters are written only after both answers, so no half-chosen range is ever applied.
    // Closing the second dialog is not a cancel: the range then ends at `now`, time of day
    // included.
    filters_.customStart = winrate::midnightOf(*start, now);
    filters_.customEnd = end ? winrate::midnightOf(*end, now) : now;
    filters_.preset = winrate::TimePreset::Custom;
    rebuild();
}

void WinrateScreen::readFilterFields() {
    filters_.roomName = room_->text();
    filters_.minDurationOn = minSwitch_->isChecked();
    filters_.minMinutesText = minutes_->text();
}

winrate::MatchRefs WinrateScreen::allFiltered() const {
    // Works on a copy because the method is const, and reads the fields directly so that it does
    // not depend on an earlier readFilterFields(). The result points into fetched_ and must not be
    // used after that list changes.
    winrate::Filters f = filters_;
    f.roomName = room_->text();
    f.minDurationOn = minSwitch_->isChecked();
    f.minMinutesText = minutes_->text();
    return winrate::allFiltered(fetched_, f, clock_());
}

winrate::MatchRefs WinrateScreen::filteredMatches() const {
    return winrate::filteredMatches(allFiltered(), count_, result_);
}

// ---------------------------------------------------------------------------------------------

void WinrateScreen::rebuildPlayers() {
    playerList_->setPlayers(filteredPlayers());
    // setPlayers() creates fresh rows, none of them selected, so the mark has to be set again
    // after it.
    playerList_->setSelected(selected_ ? std::optional<qint64>(selected_->id) : std::nullopt);
}

// The one place where state becomes visible. It stops early without a player or during a query;
// those two exits and the normal end each emit stateChanged(), while the exit during construction
// does not.
void WinrateScreen::rebuild() {
    if (!countField_) return;  // still being built
    readFilterFields();
    minutes_->setEnabled(minSwitch_->isChecked());
    playerList_->setSelected(selected_ ? std::optional<qint64>(selected_->id) : std::nullopt);

    if (!selected_) {
        placeholder_->set(new EmptyState(QStringLiteral("从左侧选择一位玩家"), QStringLiteral("person_search")));
        resultBody_->hide();
        emit stateChanged();
        return;
    }
    if (loading_) {
        placeholder_->set(kitLoadingView(QStringLiteral("正在查询 ") + cutReplyLine(selected_->name) +
                                         QStringLiteral(" 的对局数据...")));
        resultBody_->hide();
        emit stateChanged();
        return;
    }
    placeholder_->set(nullptr);
    resultBody_->show();

    // Filtering and the chart series share one moment, so both draw the line between days at the
    // same place.
    const QDateTime now = clock_();
    const winrate::MatchRefs all = winrate::allFiltered(fetched_, filters_, now);
    const winrate::MatchRefs shown = winrate::filteredMatches(all, count_, result_);
    const winrate::Who me = who();
    const winrate::Stats st = winrate::statsOf(shown, me);
    // f counts the fetched matches, k those that pass the filters and m those left after the count
    // limit and the result filter. With 100, 80 and 50 the line reads \"已获取 100 场 · 筛选后 50/80 场\";
    // when m equals k the part from the slash on is left out.
    const qsizetype f = fetched_.size(), k = all.size(), m = shown.size();

    name_->setText(cutReplyLine(selected_->name));
    countLine_->setText(QStringLiteral("已获取 %1 场 · 筛选后 %2").arg(f).arg(m) +
                        (m < k ? u'/' + QString::number(k) : QString()) + QStringLiteral(" 场"));
    const QList<std::pair<QString, KitColor>> values{
        {winrate::wholePercent(st.rate()), winrate::rateBandColor(st.rate())},
        {QString::number(st.wins), Kit::green()},
        {QString::number(st.losses), Kit::red()},
        {QString::number(st.total()), Kit::themed(&ThemeGradientExt::accent)}};
    for (qsizetype i = 0; i < values.size(); ++i) {
        summaryValues_[i]->setText(values[i].first);
        setLabelColor(summaryValues_[i], values[i].second);
    }

    const QList<winrate::TimePreset> order{winrate::TimePreset::Recent, winrate::TimePreset::Today,
                                           winrate::TimePreset::Week, winrate::TimePreset::Month,
                                           winrate::TimePreset::Custom};
    // The chips carry no value of their own; position i in this list has to name the same preset
    // as chip i.
    for (qsizetype i = 0; i < presetChips_.size(); ++i) presetChips_[i]->setSelected(filters_.preset == order[i]);
    const bool custom = filters_.preset == winrate::TimePreset::Custom;
    customLine_->parentWidget()->setVisible(custom);
    if (custom) {
        const QDate from = filters_.customStart ? filters_.customStart->date() : now.addSecs(-kHalfYearSeconds).date();
        const QDate to = filters_.customEnd ? filters_.customEnd->date() : now.date();
        customLine_->setText(winrate::fmtDate(from) + QStringLiteral(" ~ ") + winrate::fmtDate(to) +
                             QStringLiteral("（点击修改）"));
    }
    sourceChips_[0]->setSelected(source_ == Source::CompanionStyle);
    sourceChips_[1]->setSelected(source_ == Source::Replay);
    // When count_ is not one of the choices, for instance after a typed 30, no chip is marked.
    for (qsizetype i = 0; i < countChips_.size(); ++i) countChips_[i]->setSelected(countChoices()[i] == count_);
    const QList<winrate::ResultFilter> results{winrate::ResultFilter::All, winrate::ResultFilter::Finished,
                                               winrate::ResultFilter::Ongoing};
    for (qsizetype i = 0; i < resultChips_.size(); ++i) resultChips_[i]->setSelected(result_ == results[i]);

    // Exactly one of the three parts shows: nothing fetched, nothing left by the filters, or the
    // matches. The last test looks at k and not at m, so the chart and banner stay even if the
    // count limit or result filter leaves no match.
    noData_->setVisible(f == 0);
    noMatch_->setVisible(f > 0 && k == 0);
    content_->setVisible(f > 0 && k > 0);
    // Chart and cards are left untouched while their container is hidden; they are filled again as
    // soon as a match passes the filters.
    if (f > 0 && k > 0) {
        banner_->setVisible(m < k);
        banner_->setText(QStringLiteral("📋 显示全部 %1 场（当前仅显示 %2 场）").arg(k).arg(m));
        const QList<winrate::ChartMode> modes{winrate::ChartMode::Game, winrate::ChartMode::Date,
                                              winrate::ChartMode::Winrate, winrate::ChartMode::Rating};
        for (qsizetype i = 0; i < modeChips_.size(); ++i) modeChips_[i]->setSelected(chartMode_ == modes[i]);
        chart_->setData(winrate::chartData(chartMode_, winrate::seriesOf(shown, me, now)));
        listTitle_->setTitle(QStringLiteral("对局列表 (%1场)").arg(m));
        QList<winrate::MatchCard> cards;
        cards.reserve(m);
        for (const MatchHistoryItem* match : shown) cards.append(winrate::matchCardOf(*match, me));
        matches_->setCards(std::move(cards));
    }
    emit stateChanged();
}

// ---------------------------------------------------------------------------------------------

WinratePlayerList::WinratePlayerList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("playerList"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 6, 12);
    outer->setSpacing(0);
    empty_ = new PartHolder(this);
    outer->addWidget(empty_);
    box_ = new QVBoxLayout;
    box_->setSpacing(2);
    outer->addLayout(box_);
    outer->addStretch(1);
}

void WinratePlayerList::setPlayers(const QList<Player>& players) {
    for (QWidget* r : rows_) {
        // deleteLater() frees a row only once control is back in the event loop. Hiding it now
        // keeps old and new rows from showing together until then.
        r->hide();
        r->deleteLater();
    }
    rows_.clear();
    // players_ and rows_ are filled in the same order, because setSelected() finds the player of
    // row i at players_[i].
    players_ = players;
    empty_->set(players.isEmpty() ? new EmptyState(QStringLiteral("无匹配玩家"), QStringLiteral("person_off"))
                                  : nullptr);
    for (const Player& p : players) {
        auto* row = new WinratePlayerRow(
            p, [this, p] { emit chosen(p); }, this);
        box_->addWidget(row);
        rows_.append(row);
    }
}

// No id clears the mark from all rows. The cast holds because only setPlayers() fills rows_, and
// it creates nothing but WinratePlayerRow.
void WinratePlayerList::setSelected(std::optional<qint64> id) {
    for (qsizetype i = 0; i < rows_.size(); ++i)
        static_cast<WinratePlayerRow*>(rows_[i])->setSelected(id && players_[i].id == *id);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Pixel measures used by both layoutFor() and paintEvent(). The two compute the same positions
// separately, so a change to one has to be followed in the other.
constexpr int kCardGap = 8;
constexpr int kCardPad = 10;
constexpr int kBarWidth = 4;
// Room for the 8 pixel colour mark in front of the names plus a gap of 8.
constexpr int kNamesIndent = 16;

// The fonts are asked for on each use, not stored, so they can follow a change of scale. Measuring
// and painting go through these same functions; different fonts would make the text miss the
// computed heights.
QFont titleFont() {
    return Kit::font(13, 600);
}
QFont infoFont() {
    return Kit::font(11);
}
QFont namesFont() {
    return Kit::font(11);
}

// At most two lines of `text` at `width`, the second cut with an ellipsis.
QStringList twoLines(const QString& text, const QFont& font, int width) {
    // No text or no room gives no lines at all, and the callers then leave out the whole names
    // block with its gap.
    if (text.isEmpty() || width <= 0) return {};
    QTextLayout layout(text, font);
    layout.beginLayout();
    // Only the first line is broken by the layout. The entire remainder is then shortened as one
    // string, so a text long enough for three lines ends in an ellipsis on the second.
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    QStringList out{text.mid(first.textStart(), first.textLength()).trimmed()};
    const QString rest = text.mid(first.textStart() + first.textLength());
    layout.endLayout();
    if (!rest.isEmpty()) out.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
    return out;
}

// Draws the badge at the right end of the given strip and then shortens the strip, so the next
// badge or the title takes what is left. With a right end of 300 and a text 20 wide, the badge
// covers 268 to 300 and the strip now ends at 262.
void drawBadge(QPainter& p, QRectF& right, const QString& text, const QColor& color) {
    p.setFont(Kit::font(10, 700));
    const double w = p.fontMetrics().horizontalAdvance(text) + 12;
    const QRectF box(right.right() - w, right.top() + 1, w, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(Kit::withOpacity(color, 0.15));
    p.drawRoundedRect(box, 9, 9);
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, text);
    right.setRight(box.left() - 6);
}

}  // namespace

WinrateMatchList::WinrateMatchList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("matchList"));
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not call heightForWidth(), and the list would not
    // get the height its wrapped names need.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

void WinrateMatchList::setCards(QList<winrate::MatchCard> cards) {
    cards_ = std::move(cards);
    // No real width equals -1, so the next layoutFor() has to compute again. Otherwise the cached
    // layout would still describe the old cards, and paintEvent() would use its positions as
    // indices into the new list.
    layoutWidth_ = -1;
    updateGeometry();
    update();
}

void WinrateMatchList::layoutFor(int width) const {
    // The layout depends on the width, the cards and the font scale. Only the width is compared
    // here; setCards() and event() cover the other two by resetting layoutWidth_.
    if (width == layoutWidth_) return;
    layoutWidth_ = width;
    layout_.clear();
    layout_.reserve(cards_.size());
    const int titleH = QFontMetrics(titleFont()).height();
    const int infoH = QFontMetrics(infoFont()).height();
    const int lineH = QFontMetrics(namesFont()).height();
    // Has to equal the width paintEvent() gives the name lines. At 400 pixels both come to 352:
    // 400 less 20 for padding, 4 for the bar, 8 for its gap and 16 for the indent.
    const int namesWidth = width - 2 * kCardPad - kBarWidth - 8 - kNamesIndent;
    int y = 0;
    for (const winrate::MatchCard& c : cards_) {
        Layout l;
        l.top = y;
        l.ownLines = twoLines(c.ownNames.join(QStringLiteral("、")), namesFont(), namesWidth);
        l.otherLines = twoLines(c.otherNames.join(QStringLiteral("、")), namesFont(), namesWidth);
        // Follows the painting from top to bottom. With a title of 18, info and name lines of 15,
        // two own lines and one other line, it is 47, then 81, then 100, and 110 with the lower
        // padding; the next card starts 118 below this one.
        int h = kCardPad + titleH + 4 + infoH;
        if (!l.ownLines.isEmpty()) h += 4 + lineH * int(l.ownLines.size());
        if (!l.otherLines.isEmpty()) h += 4 + lineH * int(l.otherLines.size());
        l.height = h + kCardPad;
        y += l.height + kCardGap;
        layout_.append(l);
    }
    // Each card added a gap after itself, so the one behind the last card is taken off again.
    totalHeight_ = cards_.isEmpty() ? 0 : y - kCardGap;
}

int WinrateMatchList::heightForWidth(int width) const {
    // A parent layout may try widths the widget never gets, and each one replaces the cached
    // layout. For that reason paintEvent() asks for the real width again before it draws.
    layoutFor(width);
    return totalHeight_;
}

QSize WinrateMatchList::sizeHint() const {
    // Before the widget has a width of its own, 400 serves as the assumed one.
    return {400, heightForWidth(width() > 0 ? width() : 400)};
}

bool WinrateMatchList::event(QEvent* e) {
    if (Kit::isScaleEvent(e)) {
        // A new scale changes the font heights while the width stays the same, so the cache has to
        // be dropped by hand.
        layoutWidth_ = -1;
        updateGeometry();
    }
    return QWidget::event(e);
}

void WinrateMatchList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int before = totalHeight_;
    layoutFor(width());
    // The parent is asked for a new layout only if the height really changed, which avoids
    // needless layout rounds during a resize.
    if (totalHeight_ != before) updateGeometry();
}

void WinrateMatchList::paintEvent(QPaintEvent* event) {
    layoutFor(width());
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QRect exposed = event->rect();
    const QColor cardFill = Kit::colors().card;
    const QColor border = Kit::withOpacity(Kit::colors().subText, 0.14);
    const int titleH = QFontMetrics(titleFont()).height();
    const int infoH = QFontMetrics(infoFont()).height();
    const int lineH = QFontMetrics(namesFont()).height();
    // Only the cards in view are painted: a long list costs no more than a short one.
    auto it = std::lower_bound(layout_.cbegin(), layout_.cend(), exposed.top(),
                               [](const Layout& l, int top) { return l.top + l.height < top; });
    for (; it != layout_.cend() && it->top <= exposed.bottom(); ++it) {
        // The layout entries stand in the order of cards_, so the distance from the beginning is
        // the index of the card.
        const winrate::MatchCard& c = cards_[it - layout_.cbegin()];
        // The half pixel puts the centre of the one pixel border in the middle of a pixel, which
        // keeps it sharp under antialiasing.
        const QRectF box(0.5, it->top + 0.5, width() - 1, it->height - 1);
        p.setPen(QPen(border, 1));
        p.setBrush(cardFill);
        p.drawRoundedRect(box, 12, 12);
        const QColor result = c.won ? Kit::green() : Kit::red();
        p.setPen(Qt::NoPen);
        p.setBrush(result);
        p.drawRoundedRect(QRectF(kCardPad, it->top + kCardPad, kBarWidth, titleH + 4 + infoH), 2, 2);

        const double left = kCardPad + kBarWidth + 8;
        QRectF row1(left, it->top + kCardPad, width() - left - kCardPad, titleH);
        // The badges come before the title because each one shortens row1, and the title is then
        // cut to the width that remains.
        drawBadge(p, row1, c.won ? QStringLiteral("胜") : QStringLiteral("负"), result);
        if (c.ongoing) drawBadge(p, row1, QStringLiteral("进行中"), Kit::orange());
        p.setFont(titleFont());
        p.setPen(Kit::colors().text);
        p.drawText(row1, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(cutReplyLine(c.title), Qt::ElideRight, int(row1.width())));

        QRectF row2(left, row1.bottom() + 4, width() - left - kCardPad, infoH);
        if (c.ratingChange) {
            const bool up = *c.ratingChange > 0;
            // A negative number brings its own minus sign, so only the plus has to be added.
            const QString change = (up ? QStringLiteral("+") : QString()) + QString::number(*c.ratingChange);
            p.setFont(Kit::font(11, 700));
            p.setPen(up ? Kit::green() : Kit::red());
            const double w = p.fontMetrics().horizontalAdvance(change) + 2;
            p.drawText(QRectF(row2.right() - w, row2.top(), w, infoH), Qt::AlignRight | Qt::AlignVCenter, change);
            // Takes the width of the rating change and a gap of 8 off the row, so the info text
            // ends before the number.
            row2.setRight(row2.right() - w - 8);
        }
        p.setFont(infoFont());
        p.setPen(Kit::colors().subText);
        p.drawText(row2, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(cutReplyLine(c.info, 120), Qt::ElideRight, int(row2.width())));

        double y = row2.bottom();
        // Draws one block of names and moves the shared y down past it. Empty lines add neither
        // the gap of 4 nor any height, just as in layoutFor().
        const auto names = [&](const QStringList& lines, const QColor& mark) {
            if (lines.isEmpty()) return;
            y += 4;
            p.setPen(Qt::NoPen);
            p.setBrush(mark);
            // Centres the mark on the first name line only: with a line height of 15 it starts 3.5
            // pixels below the top of the line.
            p.drawRoundedRect(QRectF(left, y + (lineH - 8) / 2.0, 8, 8), 2, 2);
            p.setFont(namesFont());
            p.setPen(Kit::colors().text);
            for (const QString& line : lines) {
                p.drawText(QRectF(left + kNamesIndent, y, width() - left - kNamesIndent - kCardPad, lineH),
                           Qt::AlignLeft | Qt::AlignVCenter, line);
                y += lineH;
            }
        };
        // The order matters, since the second block starts where the first one left y. The colours
        // tell the two sides apart and do not depend on who won.
        names(it->ownLines, Kit::green());
        names(it->otherLines, Kit::red());
    }
}
