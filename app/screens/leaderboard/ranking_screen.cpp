/*
 * Ranks players by win rate: the settings on the left describe a query, a coroutine runs it
 * against the server, and the right pane lists the result. The members hold the state and
 * refresh() redraws from them, so a change means setting members and then calling refresh(). A run
 * clears the rows, fetches the players and lists them without counts, then fetches the counts and
 * joins them in. Stopping is cooperative: a flag is looked at after each request. The coroutines
 * hold a guarded pointer to the page and leave at once if it died while they waited.
 */
#include "screens/leaderboard/ranking_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include "api/apis.h"
#include "base/zone.h"
#include "helpers/formatters.h"
#include "json/reply_text.h"
#include "services/analytics_winrate.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "state/community_provider.h"
#include "widgets/desktop_body.h"
#include "widgets/kit_fit.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/pfx_text.h"
#include "widgets/plain_text.h"
#include "widgets/toast.h"
#include "widgets/wrap_layout.h"

namespace {

// Builds one card of the result list. The position counts from 0 in the order now shown, so the
// medals go to the first three of whichever sort is chosen, not to the highest win rates as such.
QWidget* rankRowCard(const ranking::RankRow& r, int position, const QDateTime& now) {
    auto* card = new AppCard(nullptr, AppCardOptions{QMargins(12, 10, 14, 10), 14, std::nullopt, {}, std::nullopt});
    card->setObjectName(QStringLiteral("rankRow"));
    // Holds the name as received, since the label gets it through cutReplyLine() and may elide it.
    card->setProperty("playerName", r.player.name);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);

    auto* place = new QWidget(card);
    kitfit::columnWidth(place, 30);
    auto* placeBox = new QHBoxLayout(place);
    placeBox->setContentsMargins(0, 0, 0, 0);
    static const QColor medals[] = {QColor::fromRgb(0xFFC107), QColor::fromRgb(0x9E9E9E), QColor::fromRgb(0x8D6E63)};
    // Positions 0, 1 and 2 index the three medal colours, and 0 alone gets its own icon. Position
    // 3 falls to the other branch and reads 4.
    if (position < 3) {
        placeBox->addWidget(
            KitLabel::icon(position == 0 ? "emoji_events" : "military_tech", 22, medals[position], place), 0,
            Qt::AlignCenter);
    } else {
        QLabel* n = kitLabel(QString::number(position + 1), 14, 700, Kit::themed(&ThemeGradientExt::subText), place);
        n->setAlignment(Qt::AlignCenter);
        placeBox->addWidget(n);
    }
    row->addWidget(place);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(3);
    PfxStyle style;
    style.size = 14;
    style.weight = 700;
    style.color = markColorOf(r.player.effectiveMarkColor());
    middle->addWidget(new PfxName(cutReplyLine(r.player.name), r.player.fx, style, 1, PfxOverflow::Ellipsis, card));
    auto* record = new QHBoxLayout;
    // No spacing, because the texts carry their own separators. They are separate labels so that
    // the short games can have their own colour and weight.
    record->setSpacing(0);
    QLabel* counts = kitLabel(QStringLiteral("%1胜 %2负 · %3有效").arg(r.wins).arg(r.losses).arg(r.decided()), 11, 400,
                              Kit::themed(&ThemeGradientExt::subText), card);
    counts->setObjectName(QStringLiteral("record"));
    record->addWidget(counts);
    // Without short games the whole tail is left out rather than shown as 0.
    if (r.invalidMatches > 0) {
        record->addWidget(kitLabel(QStringLiteral(" · "), 11, 400, Kit::themed(&ThemeGradientExt::subText), card));
        QLabel* shorts =
            kitLabel(QString::number(r.invalidMatches) + QStringLiteral("短局"), 11, 600, Kit::orange(), card);
        shorts->setObjectName(QStringLiteral("shorts"));
        record->addWidget(shorts);
        QLabel* share = kitLabel(QStringLiteral(" (") + QString::number(r.invalidRate(), 'f', 0) + QStringLiteral("%)"),
                                 11, 400, Kit::argb(0xFFFFB74D), card);
        share->setObjectName(QStringLiteral("shortShare"));
        record->addWidget(share);
    }
    // Takes up the spare width, so the pieces stay packed together at the left.
    record->addStretch(1);
    middle->addLayout(record);
    QLabel* activity = kitLabel(
        QStringLiteral("活动: ") + (r.lastMatch ? ranking::fmtLastMatch(*r.lastMatch, now) : QStringLiteral("无数据")),
        11, 400, Kit::themed(&ThemeGradientExt::subText), card);
    activity->setObjectName(QStringLiteral("activity"));
    middle->addWidget(activity);
    row->addLayout(middle, 1);

    // One colour for the figure and its bar, picked from the unrounded rate.
    const QColor band = winrate::rateBandColor(r.winrate());
    auto* right = new QVBoxLayout;
    right->setSpacing(3);
    QLabel* rate = kitLabel(QString::number(r.winrate(), 'f', 0) + u'%', 20, 800, band, card);
    rate->setObjectName(QStringLiteral("rate"));
    rate->setAlignment(Qt::AlignRight);
    right->addWidget(rate);
    // winrate() is a percentage while the bar takes a fraction: a rate of 62.4 reads 62% above and
    // is passed on as 0.624.
    auto* bar = new RateBar(r.winrate() / 100.0, band, 4, card);
    bar->setFixedWidth(60);
    right->addWidget(bar, 0, Qt::AlignRight);
    QLabel* score = kitLabel(QStringLiteral("★") + QString::number(r.player.score, 'f', 1), 11, 500,
                             Kit::themed(&ThemeGradientExt::subText), card);
    score->setAlignment(Qt::AlignRight);
    right->addWidget(score);
    row->addLayout(right);
    card->contentLayout()->addLayout(row);
    return card;
}

}  // namespace

// Builds both panes once; later updates change only texts, states, visibility and the content of
// the right pane. refresh() comes last because it uses the clock and the widgets of both panes
// without checking them for null.
RankingScreen::RankingScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("rankingScreen"));
    // Set before the first refresh(), which calls the clock: an empty std::function would throw
    // there.
    clock_ = [] { return QDateTime::currentDateTime(); };
    picker_ = pickDate;

    auto* left = new QWidget;
    auto* leftCol = new QVBoxLayout(left);
    leftCol->setContentsMargins(16, 16, 16, 16);
    leftCol->setSpacing(12);
    leftCol->addWidget(buildSettings());
    progressCard_ = new AppCard;
    progressCard_->setObjectName(QStringLiteral("progressCard"));
    auto* pc = static_cast<AppCard*>(progressCard_)->contentLayout();
    pc->setSpacing(6);
    statusLine_ = kitLabel(QString(), 13, 500, Kit::themed(&ThemeGradientExt::text), progressCard_);
    statusLine_->setObjectName(QStringLiteral("status"));
    statusLine_->setWordWrap(true);
    countLine_ = kitLabel(QString(), 11, 400, Kit::themed(&ThemeGradientExt::subText), progressCard_);
    countLine_->setObjectName(QStringLiteral("doneCount"));
    progressBar_ = new QProgressBar(progressCard_);
    // The bar counts in thousandths, so refresh() multiplies the progress of 0 to 1 by 1000.
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedHeight(6);
    pc->addWidget(statusLine_);
    pc->addWidget(countLine_);
    pc->addWidget(progressBar_);
    leftCol->addWidget(progressCard_);
    leftCol->addStretch(1);

    auto* rightBox = new QWidget;
    auto* rightCol = new QVBoxLayout(rightBox);
    rightCol->setContentsMargins(16, 16, 16, 16);
    // Stays in place for the life of the page; refresh() swaps only what it holds.
    right_ = new PartHolder(rightBox);
    rightCol->addWidget(right_);
    rightCol->addStretch(1);

    auto* panes =
        new ResponsiveTwoPane(left, rightBox, ResponsiveTwoPane::Breakpoint{760}, ResponsiveTwoPane::LeftWidth{300});
    installDesktopPage(this, QStringLiteral("社区排行榜"), new DesktopBody(panes, 1280));
    refresh();
}

RankingScreen::~RankingScreen() {
    // A run in flight finds the page gone after its request and ends there.
    stop_ = true;
}

// Creates the inputs and keeps them in members, where doRun() reads them when a run starts. The
// values set here are the defaults of a query: 50 matches per player, at least 8 minutes, filter
// mode on. Editing a field starts no query.
QWidget* RankingScreen::buildSettings() {
    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("settingsCard"));
    QVBoxLayout* col = card->contentLayout();
    col->setSpacing(10);
    col->addWidget(new SectionTitle(QStringLiteral("排行榜设置"), QStringLiteral("tune"), card));

    room_ = kitField(QStringLiteral("留空=不过滤"), {}, card);
    room_->setObjectName(QStringLiteral("roomFilter"));
    addFieldIcon(room_, QStringLiteral("meeting_room"));
    col->addWidget(kitCaptioned(QStringLiteral("房间名过滤"), room_));

    auto* numbers = new QHBoxLayout;
    numbers->setSpacing(8);
    perPlayer_ = kitField(QString(), {}, card);
    perPlayer_->setObjectName(QStringLiteral("perPlayer"));
    perPlayer_->setText(QStringLiteral("50"));
    kitfit::field(perPlayer_, 64, 0, QStringLiteral("0000"));
    numbers->addWidget(kitCaptioned(QStringLiteral("每人场次"), perPlayer_));
    minSwitch_ = new Switch(true, card);
    minSwitch_->setObjectName(QStringLiteral("minDurationSwitch"));
    numbers->addWidget(minSwitch_, 0, Qt::AlignBottom);
    minMinutes_ = kitField(QString(), {}, card);
    minMinutes_->setObjectName(QStringLiteral("minMinutes"));
    minMinutes_->setText(QStringLiteral("8"));
    kitfit::field(minMinutes_, 48, 0, QStringLiteral("000"));
    numbers->addWidget(kitCaptioned(QStringLiteral("最短"), minMinutes_));
    QLabel* unit = kitLabel(QStringLiteral("分钟"), 12, 400, Kit::themed(&ThemeGradientExt::subText), card);
    // As tall as the field beside it, so that its text sits on the field's line, not under it.
    const auto besideField = [unit, field = minMinutes_] { unit->setFixedHeight(field->sizeHint().height()); };
    besideField();
    // Queued so that the height is read after the handlers of the scale change have run and the
    // field can report its new size. The label is the context object, so a pending call is dropped
    // if the label is deleted.
    Kit::onTextScaleChange(unit,
                           [unit, besideField] { QMetaObject::invokeMethod(unit, besideField, Qt::QueuedConnection); });
    numbers->addWidget(unit, 0, Qt::AlignBottom);
    numbers->addStretch(1);
    col->addLayout(numbers);
    // On a line of its own: the left pane is too narrow to hold it at the end of the row.
    col->addWidget(
        kitLabel(QStringLiteral("数据源：skarn2companion"), 9, 400, Kit::themed(&ThemeGradientExt::subText), card), 0,
        Qt::AlignRight);
    connect(minSwitch_, &QAbstractButton::toggled, this, [this](bool on) { minMinutes_->setEnabled(on); });

    auto* mode = new QHBoxLayout;
    mode->setSpacing(8);
    filterSwitch_ = new Switch(true, card);
    filterSwitch_->setObjectName(QStringLiteral("filterModeSwitch"));
    mode->addWidget(filterSwitch_, 0, Qt::AlignTop);
    QLabel* modeText = kitLabel(QStringLiteral("过滤模式（勾选：先取最近N场再筛房间；不勾：凑满指定房间N场）"), 11, 400,
                                Kit::themed(&ThemeGradientExt::subText), card);
    modeText->setWordWrap(true);
    mode->addWidget(modeText, 1);
    col->addLayout(mode);

    auto* datesBox = new QWidget(card);
    auto* dates = new WrapLayout(6, 6, datesBox);
    dates->setContentsMargins(0, 0, 0, 0);
    dates->addWidget(kitLabel(QStringLiteral("日期范围:"), 12, 500, Kit::themed(&ThemeGradientExt::subText), card));
    // The order matters: refresh() finds the first three chips by index as all, week and month,
    // and takes index 3 for the custom one.
    const QList<std::pair<QString, int>> chips{{QStringLiteral("全部"), 0},
                                               {QStringLiteral("近一周"), 1},
                                               {QStringLiteral("近一月"), 2},
                                               {QStringLiteral("📅 自定义"), 3}};
    for (const auto& [text, which] : chips) {
        auto* chip = new Chip(text, card);
        chip->setObjectName(QStringLiteral("dateChip"));
        // The init-capture copies the number into the handler; before C++20 a structured binding
        // cannot be captured by its plain name.
        connect(chip, &QAbstractButton::clicked, this, [this, which = which] {
            if (which == 3)
                pickDates();
            else
                setDatePreset(which == 0   ? ranking::DatePreset::All
                              : which == 1 ? ranking::DatePreset::Week
                                           : ranking::DatePreset::Month);
        });
        dateChips_.append(chip);
        dates->addWidget(chip);
    }
    col->addWidget(datesBox);
    rangeLine_ = kitLabel(QString(), 11, 400, Kit::themed(&ThemeGradientExt::primary), card);
    rangeLine_->setObjectName(QStringLiteral("rangeLine"));
    col->addWidget(rangeLine_);

    // Both buttons call run(), which decides by running_ whether that means start or stop.
    // refresh() shows one of them at a time.
    startButton_ = new GradientButton(
        QStringLiteral("开始查询排名"), QStringLiteral("play_arrow"), [this] { run(); }, true, card);
    startButton_->setObjectName(QStringLiteral("runButton"));
    stopButton_ = new GradientButton(
        QStringLiteral("停止查询"), QStringLiteral("stop"), [this] { run(); }, true, card);
    stopButton_->setObjectName(QStringLiteral("stopButton"));
    col->addWidget(startButton_);
    col->addWidget(stopButton_);
    return card;
}

void RankingScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show fills the room field, so text typed later survives hiding and showing
    // the page.
    if (prefilled_) return;
    prefilled_ = true;
    // The lobby room of the community selected now; later changes of the selection do not follow.
    const std::optional<Community>& c = AppScope::current().communities().selected();
    room_->setText(c ? c->roomName.value_or(QString()) : QString());
}

// Changes only the order of display: the stored rows keep theirs and no request is sent. Picking
// the current mode again returns early and saves rebuilding the list.
void RankingScreen::setSortMode(ranking::SortMode mode) {
    if (sort_ == mode) return;
    sort_ = mode;
    refresh();
}

// Sets the range for the next run. Rows already listed stay as they are until then, because the
// dates only go into the query.
void RankingScreen::setDatePreset(ranking::DatePreset preset) {
    range_ = ranking::datePreset(preset, clock_());
    refresh();
}

void RankingScreen::pickDates() {
    zone::launch(doPickDates());
}

// Asks for the start day and then the end day, each answer taking effect on its own. A picker that
// returns nothing keeps the previous bound, and the end is asked for even when no start was given.
// The page may be destroyed while a picker is open, hence the check of self after each await,
// before a member is touched.
QCoro::Task<> RankingScreen::doPickDates() {
    QPointer<RankingScreen> self(this);
    const QDateTime now = clock_();
    // A copy in the coroutine frame, so the callable stays alive while awaited even if the page
    // dies or setDatePicker() replaces it.
    const DatePicker picker = picker_;
    // The days on offer run from the start of 2020 to tomorrow. With no start chosen yet the
    // proposal is 30 days back: on 31 March it is 1 March.
    DateRequest startAsk{QDate(2020, 1, 1), now.date().addDays(1),
                         range_.start ? range_.start->date() : now.date().addDays(-30), QStringLiteral("选择开始日期")};
    const std::optional<QDate> start = co_await picker(self.data(), startAsk);
    if (!self) co_return;
    if (start) range_.start = winrate::midnightOf(*start, now);
    // Puts the new start on the page before the second picker opens; it stays even if that one is
    // dismissed.
    refresh();
    DateRequest endAsk{QDate(2020, 1, 1), now.date().addDays(1), range_.end ? range_.end->date() : now.date(),
                       QStringLiteral("选择结束日期")};
    const std::optional<QDate> end = co_await picker(self.data(), endAsk);
    if (!self) co_return;
    if (end) range_.end = winrate::midnightOf(*end, now);
    refresh();
}

// A press during a run only raises the flag. running_ stays true until doRun() ends, so a new run
// cannot overlap the old one.
void RankingScreen::run() {
    if (running_) {
        // The request in flight is not cancelled: the run looks at the flag when it answers.
        stop_ = true;
        return;
    }
    // QCoro tasks start at once and doRun() sets running_ before its first await, so the next
    // press already finds it set.
    zone::launch(doRun());
}

// The common ending for success, failure and stop. The caller sets status_ first, because
// refresh() prints it; finished_ then keeps the progress card, and with it that status, visible
// after the run.
void RankingScreen::endRun() {
    running_ = false;
    finished_ = true;
    refresh();
}

// After each await the order of the checks matters: first whether the page still exists, then
// whether a stop was asked for. A request that throws is reported as failed even if stop was
// pressed meanwhile, since its handler comes before the look at the flag.
QCoro::Task<> RankingScreen::doRun() {
    QPointer<RankingScreen> self(this);
    AppScope& scope = AppScope::current();
    const std::optional<Community> community = scope.communities().selected();
    // With no community selected the counts are asked for id 1.
    const qint64 communityId = community ? community->id : 1;
    // Clears what the previous run left: a stop_ still true would end this run after its first
    // request.
    running_ = true;
    finished_ = false;
    stop_ = false;
    progress_ = 0;
    done_ = 0;
    status_ = QStringLiteral("服务器批量计算中...");
    // Emptied up front, so a failure of the first request cannot leave old results under the new
    // status.
    rows_.clear();
    refresh();

    const QDateTime now = clock_();
    // The query is complete before the first await, so edits to the fields or dates during the run
    // count only for the next one.
    WinrateQuery q;
    q.roomName = room_->text().trimmed();
    q.maxMatches = ranking::matchesPerPlayer(perPlayer_->text());
    q.minDuration = MinDuration(ranking::minimumMinutes(minMinutes_->text(), minSwitch_->isChecked()));
    // An open start is sent as an empty string, while an open end is filled with the current day.
    q.dateFrom = range_.start ? ranking::fmtDay(*range_.start) : QString();
    q.dateTo = ranking::fmtDay(range_.end ? *range_.end : now);
    q.filterMode = filterSwitch_->isChecked();
    q.only4v4 = scope.settings().only4v4Default;

    QList<Player> players;
    try {
        players = co_await scope.apis().players();
    } catch (...) {
        if (!self) co_return;
        toast(this, QStringLiteral("查询失败: ") + shownErrorText(std::current_exception()));
        status_ = QStringLiteral("查询失败");
        endRun();
        co_return;
    }
    if (!self) co_return;
    // rows_ is still empty here, so a stop at this point leaves the page without a list.
    if (stop_) {
        status_ = QStringLiteral("已停止");
        endRun();
        co_return;
    }
    // Rows without counts go up first, so the players are visible while the counts are being
    // fetched. The join later fills these same rows.
    for (const Player& p : players) {
        ranking::RankRow row;
        row.player = p;
        rows_.append(row);
    }
    status_ = QStringLiteral("玩家已加载，正在统计胜率…");
    refresh();

    QList<QJsonObject> answer;
    try {
        answer = co_await scope.apis().communityWinrate(communityId, q);
    } catch (...) {
        if (!self) co_return;
        // The players stay listed without counts, and the failure is told in the status alone,
        // with no toast.
        status_ = QStringLiteral("玩家已加载，胜率统计失败（") + shownErrorText(std::current_exception()) +
                  QStringLiteral("）");
        endRun();
        co_return;
    }
    if (!self) co_return;
    // A stop here keeps the loaded players on the page, unlike the earlier one.
    if (stop_) {
        status_ = QStringLiteral("已停止");
        endRun();
        co_return;
    }
    try {
        // Joined on a copy: a malformed answer leaves the rows as they were.
        QList<ranking::RankRow> joined = rows_;
        ranking::joinWinrates(joined, answer);
        rows_ = joined;
    } catch (...) {
        toast(this, QStringLiteral("查询失败: ") + shownErrorText(std::current_exception()));
        status_ = QStringLiteral("查询失败");
        endRun();
        co_return;
    }
    // There are no steps in between: progress goes from 0 straight to 1, and done_ from 0 to the
    // number of rows.
    progress_ = 1;
    done_ = static_cast<int>(rows_.size());
    status_ = QStringLiteral("查询完成");
    endRun();
}

// Brings the widgets in line with the members, then emits stateChanged(). The content of the right
// pane is replaced on each call, so pointers to widgets inside it must not be kept.
void RankingScreen::refresh() {
    const QDateTime now = clock_();
    const QList<ranking::DatePreset> presets{ranking::DatePreset::All, ranking::DatePreset::Week,
                                             ranking::DatePreset::Month};
    // Whether a preset is lit is worked out from the range and the current time, not remembered
    // from a click.
    for (qsizetype i = 0; i < presets.size(); ++i)
        dateChips_[i]->setSelected(ranking::presetSelected(presets[i], range_, now));
    // The custom chip is never lit; the line below shows the chosen range instead.
    dateChips_[3]->setSelected(false);
    const bool hasRange = range_.start || range_.end;
    rangeLine_->setVisible(hasRange);
    rangeLine_->setText(QStringLiteral("已选: ") +
                        (range_.start ? ranking::fmtDay(*range_.start) : QStringLiteral("不限")) +
                        QStringLiteral(" ~ ") + (range_.end ? ranking::fmtDay(*range_.end) : QStringLiteral("不限")));
    minMinutes_->setEnabled(minSwitch_->isChecked());

    startButton_->setVisible(!running_);
    stopButton_->setVisible(running_);

    progressCard_->setVisible(running_ || finished_);
    plaintext::setWrappedText(statusLine_, status_);
    countLine_->setVisible(running_);
    // Seen only during a run: with 12 players loaded it reads 0/12.
    countLine_->setText(QString::number(done_) + u'/' + QString::number(rows_.size()));
    progressBar_->setValue(static_cast<int>(std::lround(progress_ * 1000)));

    // Rows are shown whenever there are any, even in the middle of a run. Without rows an idle
    // page shows a hint, whose text depends on whether a start day is set, and a running one shows
    // nothing.
    if (!rows_.isEmpty()) {
        right_->set(buildRows());
    } else if (!running_) {
        right_->set(new EmptyState(
            range_.start ? QStringLiteral("当前日期范围内没有对局数据\n试试扩大日期范围（选择「全部」或「近一月」）")
                         : QStringLiteral("点击「开始查询排名」\n系统将依次查询每位玩家的近期对局并计算胜率"),
            QStringLiteral("leaderboard")));
    } else {
        right_->set(nullptr);
    }
    emit stateChanged();
}

// Builds the list anew from rows_ and returns it without a parent, for refresh() to hand to
// right_.
QWidget* RankingScreen::buildRows() {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);

    auto* sortCard = new AppCard(nullptr, AppCardOptions{QMargins(12, 8, 12, 8), 14, std::nullopt, {}, std::nullopt});
    sortCard->setObjectName(QStringLiteral("sortCard"));
    QList<QWidget*> chips;
    chips.append(kitLabel(QStringLiteral("排序:"), 12, 600, Kit::themed(&ThemeGradientExt::subText)));
    for (ranking::SortMode mode : ranking::sortModes()) {
        auto* chip = new Chip(ranking::sortLabel(mode));
        chip->setObjectName(QStringLiteral("sortChip"));
        chip->setSelected(mode == sort_);
        // The click leads through refresh() to the replacement of the card this chip sits in, so
        // nothing after the call may use the chip.
        connect(chip, &QAbstractButton::clicked, this, [this, mode] { setSortMode(mode); });
        chips.append(chip);
    }
    sortCard->contentLayout()->addWidget(kitSidewaysRow(chips));
    col->addWidget(sortCard);

    const ranking::Summary summary = ranking::summaryOf(rows_);
    auto* summaryCard = new AppCard;
    summaryCard->setObjectName(QStringLiteral("summaryCard"));
    auto* cells = new QHBoxLayout;
    cells->addWidget(
        kitValueCell(QString::number(summary.players), QStringLiteral("玩家"), Kit::themed(&ThemeGradientExt::primary)),
        1);
    cells->addWidget(kitValueCell(QString::number(summary.queried), QStringLiteral("已查询"),
                                  Kit::themed(&ThemeGradientExt::accent)),
                     1);
    cells->addWidget(kitValueCell(summary.averageRate, QStringLiteral("平均胜率"), Kit::green()), 1);
    summaryCard->contentLayout()->addLayout(cells);
    col->addWidget(summaryCard);

    // One reading of the clock for all the cards, so their activity texts refer to the same
    // moment.
    const QDateTime now = clock_();
    const QList<ranking::RankRow> sorted = sortedRows();
    for (qsizetype i = 0; i < sorted.size(); ++i) col->addWidget(rankRowCard(sorted[i], static_cast<int>(i), now));
    return w;
}
