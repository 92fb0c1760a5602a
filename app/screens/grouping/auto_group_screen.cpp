/*
 * Finds a room by name, scores the players seated in it and shows the resulting team splits. A
 * search loads the lobby, the player list and, in dynamic mode, the dynamic scores at the same
 * time; a single kept room goes straight on to grouping, while several wait for a pick. The
 * coroutines and setters change the state fields, and refresh() then redraws controls and cards
 * from them, so a change stays unseen until it runs. loading_ keeps a second search or pick out
 * while one is under way. After waiting, a coroutine checks a QPointer before it touches the
 * screen, which may be gone by then.
 */
#include "screens/grouping/auto_group_screen.h"

#include <QCoro/QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <climits>

#include "api/apis.h"
#include "base/zone.h"
#include "helpers/grouping_room.h"
#include "json/reply_text.h"
#include "screens/grouping/grouping_widgets.h"
#include "services/grouping_loader.h"
#include "state/app_scope.h"
#include "state/community_provider.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"
#include "widgets/wrap_layout.h"

namespace {

const QString kScore = QStringLiteral("score");
const QString kDynamic = QStringLiteral("dynamic");

// One of several tasks run side by side: its failure and when it happened relative to the others.
struct Failure {
    std::exception_ptr error;
    // Starts at the largest int so that a task that did not fail loses every comparison with one
    // that did.
    int order = INT_MAX;
};

// Turns an exception into a record instead of letting it out, so one failed task does not stop the
// caller from awaiting the rest. The shared counter numbers failures as they happen: the first
// gets 0, the next 1. The pointers must stay valid until the task has ended.
template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, T* out, Failure* failure, int* counter) {
    try {
        *out = co_await std::move(task);
    } catch (...) {
        failure->error = std::current_exception();
        failure->order = (*counter)++;
    }
}

// The same for tasks that store their result in the screen themselves and so return nothing.
QCoro::Task<> settle(QCoro::Task<> task, Failure* failure, int* counter) {
    try {
        co_await std::move(task);
    } catch (...) {
        failure->error = std::current_exception();
        failure->order = (*counter)++;
    }
}

constexpr QRgb kAmber = 0xFFFFA000;

QWidget* headingRow(const char* icon, const QString& text, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(KitLabel::icon(QString::fromLatin1(icon), 20, Kit::themed(&ThemeGradientExt::primary), w));
    row->addWidget(new KitLabel(text, 16, 700, Kit::themed(&ThemeGradientExt::text), w), 1);
    return w;
}

}  // namespace

AutoGroupScreen::AutoGroupScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("autoGroupScreen"));
    // Default time sources, real until setDelay() or setClock() replaces them.
    delay_ = [](int ms) -> QCoro::Task<> { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); };
    clock_ = [] { return QDateTime::currentDateTime(); };

    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(20, 16, 20, 28);
    col->setSpacing(16);
    col->addWidget(new GroupingHeaderCard(QStringLiteral("rocket_launch"), QStringLiteral("一键智能分组"),
                                          QStringLiteral("搜索房间 · 自动抓取玩家 · 穷举最优平衡"), column));
    col->addWidget(buildSearchCard());
    steps_ = new StepBar(column);
    steps_->hide();
    col->addWidget(steps_);
    errorPart_ = new PartHolder(column);
    col->addWidget(errorPart_);
    roomsPart_ = new PartHolder(column);
    col->addWidget(roomsPart_);

    // Holds the reset button permanently; refresh() puts the result section above it at index 0
    // and hides the whole block when there are no schemes.
    resultBlock_ = new QWidget(column);
    auto* rb = new QVBoxLayout(resultBlock_);
    rb->setContentsMargins(0, 0, 0, 0);
    rb->setSpacing(12);
    auto* again = new KitButton(KitButton::Variant::Outlined, QStringLiteral("重新分组（重新搜索房间）"),
                                QStringLiteral("refresh"), resultBlock_);
    again->setObjectName(QStringLiteral("resetButton"));
    connect(again, &QAbstractButton::clicked, this, &AutoGroupScreen::reset);
    rb->addWidget(again);
    resultBlock_->hide();
    col->addWidget(resultBlock_);

    emptyPart_ = new PartHolder(column);
    col->addWidget(emptyPart_);
    col->addStretch(1);

    installGroupingPage(this, QStringLiteral("一键智能分组"), column);
    // Brings the freshly built controls in line with the initial state before the first show.
    refresh();
}

AutoGroupScreen::~AutoGroupScreen() = default;

QWidget* AutoGroupScreen::buildSearchCard() {
    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("searchCard"));
    QVBoxLayout* col = card->contentLayout();
    col->setSpacing(12);
    col->addWidget(headingRow("search", QStringLiteral("搜索房间并自动分组"), card));

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    query_ = groupingQueryField(card, [this] { search(); });
    row->addWidget(query_, 1);
    start_ = new GradientButton(QStringLiteral("开始分组"), QStringLiteral("play_arrow"), {}, false, card);
    start_->setObjectName(QStringLiteral("startButton"));
    row->addWidget(start_);
    col->addLayout(row);

    auto* modes = new QHBoxLayout;
    modes->setSpacing(8);
    modes->addWidget(
        new KitLabel(QStringLiteral("分组依据："), 13, 500, Kit::themed(&ThemeGradientExt::subText), card));
    scoreChip_ = new ModeChip(QStringLiteral("固定分"), [] { return Kit::colors().primary; }, card);
    dynamicChip_ = new ModeChip(
        QStringLiteral("动态分"), [] { return Kit::argb(kAmber); }, card);
    connect(scoreChip_, &QAbstractButton::clicked, this, [this] { setMode(kScore); });
    connect(dynamicChip_, &QAbstractButton::clicked, this, [this] { setMode(kDynamic); });
    modes->addWidget(scoreChip_);
    modes->addWidget(dynamicChip_);
    count_ = new MatchCountBox(matchCount_, card);
    connect(count_, &MatchCountBox::countChosen, this, &AutoGroupScreen::setMatchCount);
    modes->addWidget(count_);
    modes->addStretch(1);
    col->addLayout(modes);

    hint_ = new KitLabel(QString(), 12, 400, Kit::themed(&ThemeGradientExt::subText), card);
    hint_->setObjectName(QStringLiteral("modeHint"));
    hint_->setWordWrap(true);
    col->addWidget(hint_);
    return card;
}

// Null whenever no schemes are on show, because refresh() then drops the section.
GroupResultView* AutoGroupScreen::resultView() const {
    return result_ ? result_->view() : nullptr;
}

QString AutoGroupScreen::sortMode() const {
    const std::optional<Community>& c = AppScope::current().communities().selected();
    return c ? c->defaultSortMode : kScore;
}

// Gathers what the result view needs from the current state; refresh() calls it both to build the
// section and to update one already there.
GroupResultInputs AutoGroupScreen::resultInputs() {
    GroupResultInputs in;
    in.schemes = schemes_;
    // Guarded because the view holds this callback and may call it at a time when the screen no
    // longer exists.
    in.onScoreChanged = [self = QPointer<AutoGroupScreen>(this)](const SlotEntry& e, double v) {
        if (self) self->onScoreChanged(e, v);
    };
    in.sortMode = sortMode();
    in.mode = mode_;
    in.winrate7 = winrate7_;
    return in;
}

void AutoGroupScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The selected community's defaults are applied on the first show only, so coming back to the
    // page does not overwrite a typed room name or a chosen mode.
    if (setUp_) return;
    setUp_ = true;
    const std::optional<Community>& c = AppScope::current().communities().selected();
    query_->setText(c ? c->roomName.value_or(QString()) : QString());
    // Anything but "dynamic", including no community at all, ends up as "score", so mode_ holds
    // one of the two known values.
    mode_ = c && c->defaultGroupMode == kDynamic ? kDynamic : kScore;
    refresh();
    zone::launch(loadWinrate7());
}

// Derives every visible part from the state fields and ends with stateChanged. It may be called at
// any time and in any state, and callers must set all fields that belong together first, or an
// in-between state is shown.
void AutoGroupScreen::refresh() {
    const bool hasSchemes = schemes_ && !schemes_->isEmpty();
    if (loading_) {
        // The empty callback disarms the button during a run. search() still tests loading_
        // itself, since the query field and the retry button lead there too.
        start_->setOnTap({});
    } else {
        start_->setOnTap([this] { search(); });
    }
    scoreChip_->setSelected(mode_ == kScore);
    dynamicChip_->setSelected(mode_ == kDynamic);
    scoreChip_->setEnabled(!loading_);
    dynamicChip_->setEnabled(!loading_);
    count_->setVisible(mode_ == kDynamic);
    count_->setEnabled(!loading_);
    count_->setCount(matchCount_);
    hint_->setText(mode_ == kDynamic
                       ? QStringLiteral("按动态分平衡（固定分+本群房间近") + QString::number(matchCount_) +
                             QStringLiteral("场4v4胜率修正，仅近1个月内、调分后）")
                       : QStringLiteral("按固定分平衡（含管理员处罚分）"));
    steps_->setStep(step_);
    errorPart_->set(error_ ? buildErrorCard() : nullptr);
    // A list is only worth showing when there is a choice: one room is grouped without asking, and
    // once schemes exist the result takes its place. Clearing the schemes while rooms_ still holds
    // two or more brings the list back.
    roomsPart_->set(rooms_.size() >= 2 && !hasSchemes ? buildRoomList() : nullptr);

    if (hasSchemes) {
        if (result_) {
            // The existing view gets new inputs rather than being replaced, since this also runs
            // when a score is edited from inside that view.
            result_->view()->setInputs(resultInputs());
        } else {
            result_ = new GroupResultSection(resultInputs(), resultBlock_);
            result_->setObjectName(QStringLiteral("resultSection"));
            static_cast<QVBoxLayout*>(resultBlock_->layout())->insertWidget(0, result_);
            result_->show();
        }
        resultBlock_->show();
    } else {
        if (result_) {
            result_->hide();
            // Deletion waits for the event loop because refresh() can be reached from the view's
            // own callback. Clearing result_ right away makes resultView() return null at once and
            // lets a later refresh build a new section.
            result_->deleteLater();
            result_ = nullptr;
        }
        resultBlock_->hide();
    }

    if (!searched_ && !loading_) {
        // Kept if already there, unlike the error card and the room list, which are built anew on
        // each refresh.
        if (!emptyPart_->content())
            emptyPart_->set(
                new EmptyState(QStringLiteral("输入房间名后点击「开始分组」\n系统将自动抓取房间玩家并生成平衡队伍"),
                               QStringLiteral("rocket_launch")));
    } else {
        emptyPart_->set(nullptr);
    }
    emit stateChanged();
}

// Requires error_ to be set, as it is dereferenced here; refresh() checks that first.
QWidget* AutoGroupScreen::buildErrorCard() {
    auto* card = new AppCard(
        nullptr, AppCardOptions{QMargins(16, 14, 16, 14), 16, std::nullopt, {}, QPen(Kit::argb(0x66EF5350), 1)});
    card->setObjectName(QStringLiteral("errorCard"));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(KitLabel::icon(QStringLiteral("warning"), 24, Kit::argb(0xFFEF5350), card), 0, Qt::AlignTop);
    auto* text = new KitLabel(*error_, 13, 500, Kit::themed(&ThemeGradientExt::text), card);
    text->setObjectName(QStringLiteral("errorText"));
    text->setWordWrap(true);
    // Lets the user select the message and copy it.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text, 1);
    auto* retry = new KitButton(KitButton::Variant::Text, QStringLiteral("重试"), QStringLiteral("refresh"), card);
    retry->setObjectName(QStringLiteral("retryButton"));
    connect(retry, &QAbstractButton::clicked, this, &AutoGroupScreen::search);
    row->addWidget(retry, 0, Qt::AlignVCenter);
    card->contentLayout()->addLayout(row);
    return card;
}

// Builds one card per room in rooms_, each with its seats in slot order. Cards are disabled and
// get no tap handler during a run, so a pick cannot start a second one.
QWidget* AutoGroupScreen::buildRoomList() {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("roomList"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(
        new SectionTitle(QStringLiteral("找到 ") + QString::number(rooms_.size()) + QStringLiteral(" 个房间，请选择"),
                         QStringLiteral("list"), w));
    for (const SimpleRoom& room : rooms_) {
        auto* card =
            new AppCard(nullptr, AppCardOptions{QMargins(16, 14, 16, 14), 16, std::nullopt, {}, std::nullopt}, w);
        card->setObjectName(QStringLiteral("roomCard"));
        card->setProperty("description", room.description);
        // The lambda keeps its own copy of the room, so the card does not depend on rooms_, which
        // a new search clears.
        if (!loading_) card->setOnTap([this, room] { selectRoom(room); });
        card->setEnabled(!loading_);
        QVBoxLayout* c = card->contentLayout();
        c->setSpacing(6);
        c->addWidget(new KitLabel(cutReplyText(room.description), 15, 700, Kit::themed(&ThemeGradientExt::text), card));
        c->addWidget(new KitLabel(QStringLiteral("地图: ") + cutReplyText(room.mapName) +
                                      QStringLiteral("  ·  人数: ") + QString::number(room.playerCount) + u'/' +
                                      QString::number(room.maxPlayers) + QStringLiteral("  ·  区服: ") +
                                      cutReplyText(room.region),
                                  12, 400, Kit::themed(&ThemeGradientExt::subText), card));
        c->addWidget(new KitLabel(QStringLiteral("房主：") + hostName(room), 12, 400,
                                  Kit::themed(&ThemeGradientExt::subText), card));
        // Sorted as a copy, leaving the room's own player order alone. The stable sort keeps seats
        // with equal slot numbers in the order received.
        QList<RoomPlayer> seats = room.players;
        std::stable_sort(seats.begin(), seats.end(),
                         [](const RoomPlayer& a, const RoomPlayer& b) { return a.slot < b.slot; });
        auto* flow = new QWidget(card);
        auto* seatsFlow = new WrapLayout(6, 6, flow);
        for (const RoomPlayer& seat : seats) {
            seatsFlow->addWidget(new SeatChip(QString::number(seat.slot) + QStringLiteral(". ") + memberName(seat)));
        }
        c->addWidget(flow);
        col->addWidget(card);
    }
    return w;
}

// ---------------------------------------------------------------------------------------------

void AutoGroupScreen::search() {
    if (loading_) return;
    zone::launch(doSearch());
}

void AutoGroupScreen::selectRoom(const SimpleRoom& room) {
    if (loading_) return;
    zone::launch(doSelectRoom(room));
}

// Runs a whole search: clears the old outcome, loads everything in parallel, narrows the rooms and
// then groups, waits for a pick or reports an error. A blank query only shows a toast and leaves
// the earlier result standing.
QCoro::Task<> AutoGroupScreen::doSearch() {
    if (loading_) co_return;
    const QString query = query_->text().trimmed();
    if (query.isEmpty()) {
        toast(this, QStringLiteral("请输入房间名称（或先在群体设置里配置房间名）"));
        co_return;
    }
    // Set before the first wait, so a second call finds it and returns. The old schemes and rooms
    // go in the same step, because they would otherwise stay on screen beside the new search.
    loading_ = true;
    error_.reset();
    searched_ = true;
    schemes_.reset();
    rooms_.clear();
    step_ = 1;
    refresh();

    QPointer<AutoGroupScreen> self(this);
    Apis& apis = AppScope::current().apis();
    try {
        // The lobby, the players and the dynamic scores side by side; the first failure wins,
        // once all of them have ended.
        int counter = 0;
        // The tasks write into these through pointers, so all of them have to be awaited before
        // this scope is left, even when one has already failed.
        Failure lobbyFailure, playersFailure, dynamicFailure;
        RoomSearch found;
        // A QCoro task starts running when it is called, so the loads overlap from here on and the
        // awaits below merely collect them.
        QCoro::Task<> lobby = settle(apis.roomsSimple(query), &found, &lobbyFailure, &counter);
        QCoro::Task<> players = settle(loadPlayers(), &playersFailure, &counter);
        std::optional<QCoro::Task<>> dynamic;
        if (mode_ == kDynamic) dynamic.emplace(settle(loadDynamicScores(), &dynamicFailure, &counter));
        co_await std::move(lobby);
        co_await std::move(players);
        if (dynamic) co_await std::move(*dynamic);
        // Picks the lowest order. If the players fail first (0) and the lobby second (1), the
        // search starts from the lobby, finds 0 < 1 and reports the players' error. With no
        // failure all orders are equal, first stays on the lobby and its error is null.
        const Failure* first = &lobbyFailure;
        for (const Failure* f : {&playersFailure, &dynamicFailure}) {
            if (f->order < first->order) first = f;
        }
        if (first->error) std::rethrow_exception(first->error);
        if (!self) co_return;
        step_ = 2;

        // Rebuilt from this search's avatars as a fallback for players missing from the player
        // list. A non-empty alias is preferred to the name, and entries without a profile id
        // cannot be looked up and are skipped.
        avatarNames_.clear();
        for (const AvatarInfo& a : found.avatars) {
            if (!a.profileId) continue;
            avatarNames_.insert(*a.profileId, a.alias && !a.alias->isEmpty() ? *a.alias : a.name);
        }
        // Rooms whose trimmed title equals the query regardless of case push out the rest. For the
        // query "Arena", a reply with "ARENA " and "Arena 2" keeps only the first and groups it
        // directly; with no such match every room found is offered.
        const QString wanted = query.toLower();
        QList<SimpleRoom> kept;
        for (const SimpleRoom& r : found.rooms) {
            if (r.description.trimmed().toLower() == wanted) kept << r;
        }
        if (kept.isEmpty()) kept = found.rooms;
        rooms_ = kept;
        refresh();

        if (kept.size() == 1) {
            // Calls the coroutine directly, since selectRoom() would return at once while loading_
            // is true. With two or more rooms neither branch runs: the page rests at step 2 until
            // a card is tapped.
            co_await doSelectRoom(kept.first());
        } else if (kept.isEmpty()) {
            error_ = QStringLiteral("未找到匹配的房间「") + query + QStringLiteral("」\n") +
                     QStringLiteral("请确认房间名与群体设置完全一致（需精确匹配），且房主已开放招募");
            step_ = 0;
        }
    } catch (...) {
        if (self) {
            error_ = shownErrorText(std::current_exception());
            step_ = 0;
        }
    }
    // Reached after success and failure alike, so the controls do not stay locked.
    if (self) {
        loading_ = false;
        refresh();
    }
}

QCoro::Task<> AutoGroupScreen::loadPlayers() {
    QPointer<AutoGroupScreen> self(this);
    PlayersQuery q;
    // Asks for a fresh player list, as the scores used for the split are taken from it.
    q.forceRefresh = true;
    const QList<Player> list = co_await AppScope::current().apis().players(q);
    if (!self) co_return;
    players_ = playersByProfile(list);
}

// Fills dynamic_ for the chosen match count. On failure the older scores are dropped, so they
// cannot slip into a later grouping, and the exception goes on to settle(), which records it for
// doSearch().
QCoro::Task<> AutoGroupScreen::loadDynamicScores() {
    QPointer<AutoGroupScreen> self(this);
    // Copied rather than referenced, because the selection may change while the scores load.
    const std::optional<Community> community = AppScope::current().communities().selected();
    try {
        if (!community) throw NoCommunityError();
        const auto map = co_await loadGroupingDynamicScores(AppScope::current().apis(), *community, matchCount_);
        if (self) {
            dynamic_ = map;
            refresh();
        }
    } catch (...) {
        if (self) dynamic_.clear();
        throw;
    }
}

// Scores the room's members and generates the schemes. The room comes by value: the first
// refresh() rebuilds the room list, and with it the card whose handler passed the room in.
QCoro::Task<> AutoGroupScreen::doSelectRoom(SimpleRoom room) {
    QPointer<AutoGroupScreen> self(this);
    loading_ = true;
    step_ = 3;
    refresh();
    try {
        QList<qint64> ids;
        for (const RoomPlayer& seat : room.players) {
            // Seats without a profile id cannot be looked up elsewhere; if none has one, the
            // request is left out and refs stays empty.
            if (seat.profileId) ids << *seat.profileId;
        }
        QJsonObject refs;
        if (!ids.isEmpty()) {
            try {
                refs = co_await AppScope::current().apis().crossCommunityRefs(ids);
            } catch (...) {
                // The next score source takes over for everyone.
            }
        }
        if (!self) co_return;

        const bool dynamicMode = mode_ == kDynamic;
        QList<SlotEntry> entries;
        // Each member returned here must carry a profile id, since the lookups below dereference
        // it.
        for (const RoomPlayer& m : normalizeGroupingMembers(room.players)) {
            SlotEntry e;
            e.slot = m.slot;
            e.name = memberName(m);
            e.score = groupingBaseScore(m.profileId, players_, refs);
            // The dynamic score replaces the base score only where one was found. A player without
            // one keeps the base score and gets no delta, so both kinds can meet in one split.
            if (dynamicMode) {
                const auto it = dynamic_.constFind(*m.profileId);
                if (it != dynamic_.constEnd()) {
                    e.score = it->dynamicScore;
                    e.delta = it->delta;
                }
            }
            e.profileId = m.profileId;
            const auto player = players_.constFind(*m.profileId);
            if (player != players_.constEnd()) e.fx = player->fx;
            entries << e;
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const SlotEntry& a, const SlotEntry& b) { return a.slot < b.slot; });

        // Holds step 3 on screen for kGroupPauseMs before the result appears. With fewer than two
        // players there is nothing to split, so the message comes without a pause.
        if (entries.size() >= 2) {
            co_await delay_(kGroupPauseMs);
            if (!self) co_return;
        }
        // Kept beside the schemes so that onScoreChanged() can regenerate them without asking the
        // server again.
        entries_ = entries;
        schemes_ = std::make_shared<const QList<TeamScheme>>(generateSchemes(entries));
        if (entries.size() >= 2) {
            step_ = 4;
            error_.reset();
        } else {
            step_ = 0;
            error_ = QStringLiteral("该房间当前只有 ") + QString::number(entries.size()) +
                     QStringLiteral(" 名有效玩家，至少需要 2 名才能分组。\n可稍后在房间人齐后重试。");
        }
    } catch (...) {
        if (self) {
            error_ = shownErrorText(std::current_exception());
            step_ = 0;
        }
    }
    if (self) {
        loading_ = false;
        refresh();
    }
}

// Loads the win rates of the last seven days once, alongside whatever else the page does.
// winrate7_ stays unset until the reply is in; a failure sets it to an empty map, which keeps "not
// loaded yet" apart from "no figures".
QCoro::Task<> AutoGroupScreen::loadWinrate7() {
    QPointer<AutoGroupScreen> self(this);
    const std::optional<Community>& community = AppScope::current().communities().selected();
    const qint64 id = community ? community->id : 1;
    // Read once so that both ends of the range come from the same moment.
    const QDateTime now = clock_();
    WinrateQuery q;
    // 604800 seconds are 7 × 24 hours: at 10:00 on 15 March the range runs from 8 March to 15
    // March, in the form yyyy-MM-dd.
    q.dateFrom = now.addSecs(-604800).date().toString(Qt::ISODate).left(10);
    q.dateTo = now.date().toString(Qt::ISODate).left(10);
    Winrate7Map map;
    try {
        map = winrate7FromRows(co_await AppScope::current().apis().communityWinrate(id, q));
    } catch (...) {
        map.clear();  // no figures then; the view says so
    }
    if (!self) co_return;
    winrate7_ = map;
    refresh();
}

// Applies a score edited in the result view and splits the same players again. The entry is found
// by slot, so slots have to be unique within entries_; an unknown slot is ignored.
void AutoGroupScreen::onScoreChanged(const SlotEntry& entry, double newScore) {
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const SlotEntry& e) { return e.slot == entry.slot; });
    if (it == entries_.end()) return;
    // Built from the stored entry without its delta, which belonged to the computed score and says
    // nothing about one entered by hand.
    SlotEntry changed;
    changed.slot = it->slot;
    changed.name = it->name;
    changed.profileId = it->profileId;
    changed.fx = it->fx;
    changed.score = newScore;
    *it = changed;
    schemes_ = std::make_shared<const QList<TeamScheme>>(generateSchemes(entries_));
    refresh();
}

// Splits made on the other kind of score no longer apply, so they are dropped and the user is told
// to search again. Choosing the current mode changes nothing and shows no toast.
void AutoGroupScreen::setMode(const QString& mode) {
    if (loading_ || mode == mode_) return;
    mode_ = mode;
    schemes_.reset();
    step_ = 0;
    refresh();
    toast(this, mode == kDynamic ? QStringLiteral("已切换为动态分分组，请重新搜索房间")
                                 : QStringLiteral("已切换为固定分分组，请重新搜索房间"));
}

// Schemes and dynamic scores worked out for the old count are both discarded; the next search in
// dynamic mode loads scores for the new one.
void AutoGroupScreen::setMatchCount(int count) {
    if (count == matchCount_) return;
    matchCount_ = count;
    schemes_.reset();
    step_ = 0;
    refresh();
    dynamic_.clear();
}

// Returns to the state before a search, empty hint included, but keeps the query text, the mode
// and the match count, so the same search can be repeated at once.
void AutoGroupScreen::reset() {
    schemes_.reset();
    rooms_.clear();
    searched_ = false;
    error_.reset();
    step_ = 0;
    refresh();
}

QString AutoGroupScreen::memberName(const RoomPlayer& member) const {
    return cutReplyText(fullMemberName(member), kShownNameChars, 1);
}

// Tries the player list, then the lobby avatars, then the alias on the seat. A blank name or the
// bare placeholder "玩家" counts as no name. If all fail, profile 42 reads "玩家（ID 42）" and a seat in
// slot 3 without a profile reads "玩家3".
QString AutoGroupScreen::fullMemberName(const RoomPlayer& member) const {
    auto usable = [](const QString& s) { return !s.trimmed().isEmpty() && s != QStringLiteral("玩家"); };
    if (member.profileId) {
        const auto p = players_.constFind(*member.profileId);
        if (p != players_.constEnd() && usable(p->name)) return p->name;
        const auto a = avatarNames_.constFind(*member.profileId);
        if (a != avatarNames_.constEnd() && usable(*a)) return *a;
    }
    if (usable(member.alias)) return member.alias;
    if (!member.profileId) return QStringLiteral("玩家") + QString::number(member.slot);
    return QStringLiteral("玩家（ID ") + QString::number(*member.profileId) + QStringLiteral("）");
}

// A host who is seated is named exactly as on the seat chip; one who is not among the seats is
// shown by id.
QString AutoGroupScreen::hostName(const SimpleRoom& room) const {
    for (const RoomPlayer& seat : room.players) {
        if (seat.profileId == room.hostProfileId) return memberName(seat);
    }
    if (!room.hostProfileId) return QStringLiteral("未知");
    return QStringLiteral("ID ") + QString::number(*room.hostProfileId);
}
