/*
 * Lets the user fill eight player rows by hand or from a room found in the lobby, then splits the
 * filled rows into two-team schemes and shows them. Handlers change the screen's state first and
 * then call refresh(), which pushes that state into the widgets. Searching and filling are
 * coroutines that share one loading flag, so one can't start while the other runs, and they check
 * that the screen still exists before touching it after a wait. Grouping runs at once, without
 * waiting. Starting a fill, or changing the mode or match count, drops the shown schemes because
 * they came from older scores.
 */
#include "screens/grouping/manual_group_screen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "api/apis.h"
#include "base/zone.h"
#include "helpers/grouping_room.h"
#include "helpers/grouping_scores.h"
#include "json/reply_text.h"
#include "screens/grouping/grouping_widgets.h"
#include "services/grouping_loader.h"
#include "state/app_scope.h"
#include "state/community_provider.h"
#include "widgets/kit_fit.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"
#include "widgets/wrap_layout.h"

namespace {

// The mode names handed to the result view and compared with the community's default mode.
const QString kScore = QStringLiteral("score");
const QString kDynamic = QStringLiteral("dynamic");

}  // namespace

// The lobby search button: a filled circle with a magnifier, or a spinner while loading.
class RoundSearchButton : public QAbstractButton {
public:
    explicit RoundSearchButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("searchButton"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(44, 44);
        spin_ = groupingSpinner(this);
    }
    // Disabling the button while busy stops clicks from reaching search(). The spinner runs just
    // as long, so an idle button causes no repaints.
    void setBusy(bool busy) {
        busy_ = busy;
        setEnabled(!busy);
        if (busy) {
            spin_->start();
        } else {
            spin_->stop();
        }
        update();
    }
    bool busy() const { return busy_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(busy_ ? Kit::withOpacity(Kit::colors().primary, 0.55) : Kit::colors().primary);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        if (busy_) {
            p.setPen(QPen(Kit::onPrimary(), 2.4, Qt::SolidLine, Qt::RoundCap));
            // The 13-pixel inset leaves an 18-pixel ring inside the 44-pixel button. The angle is
            // negated to turn clockwise and is in sixteenths of a degree.
            p.drawArc(QRectF(rect()).adjusted(13, 13, -13, -13),
                      static_cast<int>(-spin_->currentValue().toDouble() * 16), 270 * 16);
        } else {
            Kit::drawIcon(p, rect(), "search", 22, Kit::onPrimary());
        }
    }

private:
    QVariantAnimation* spin_;
    bool busy_ = false;
};

// The eight slot rows: two to a line while the card that holds them is at least 560 logical
// pixels wide (the card's own width, padding included), else one.
class SlotGrid : public QWidget {
public:
    static constexpr int kTwoColumns = 560;
    SlotGrid(QWidget* card, QWidget* parent) : QWidget(parent), card_(card) {
        grid_ = new QGridLayout(this);
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setHorizontalSpacing(16);
        grid_->setVerticalSpacing(10);
        // The width that decides the columns is the card's, not this widget's, so the grid listens
        // to the card's resize events.
        card_->installEventFilter(this);
    }
    void setRows(QList<QWidget*> rows) {
        rows_ = std::move(rows);
        // Forced, because new rows must be placed even when the number of columns hasn't changed.
        arrange(true);
    }
    bool twoColumns() const { return two_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == card_ && event->type() == QEvent::Resize) arrange(false);
        // The event is passed on, so the card still handles its own resize.
        return QWidget::eventFilter(watched, event);
    }

private:
    // Places the rows again when the column count changes, or when forced. With two columns, index
    // 5 goes to row 2, column 1; with one column it goes to row 5, column 0.
    void arrange(bool force) {
        const bool two = card_->width() >= kTwoColumns;
        if (!force && two == two_) return;
        two_ = two;
        // This takes the rows out of the layout but keeps the widgets, so the typed text and the
        // focus survive a change of columns.
        for (QWidget* r : rows_) grid_->removeWidget(r);
        for (qsizetype i = 0; i < rows_.size(); ++i) {
            const int row = static_cast<int>(two ? i / 2 : i);
            const int col = static_cast<int>(two ? i % 2 : 0);
            grid_->addWidget(rows_[i], row, col);
        }
        grid_->setColumnStretch(0, 1);
        // The second column's stretch has to go back to 0 with one column, or the empty column
        // would keep half of the width.
        grid_->setColumnStretch(1, two ? 1 : 0);
    }

    QWidget* card_;
    QGridLayout* grid_;
    QList<QWidget*> rows_;
    bool two_ = false;
};

ManualGroupScreen::ManualGroupScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("manualGroupScreen"));
    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(20, 16, 20, 28);
    col->setSpacing(16);
    col->addWidget(new GroupingHeaderCard(QStringLiteral("build"), QStringLiteral("手动智能分组"),
                                          QStringLiteral("自由编辑玩家与分数 · 一键穷举最优平衡"), column));
    col->addWidget(buildLobbyCard());
    col->addWidget(buildSlotsCard());
    // Stays hidden until there are schemes, so an empty block adds no gap to the column. refresh()
    // puts the result section in it and takes it out again.
    resultBlock_ = new QWidget(column);
    auto* rb = new QVBoxLayout(resultBlock_);
    rb->setContentsMargins(0, 0, 0, 0);
    resultBlock_->hide();
    col->addWidget(resultBlock_);
    col->addStretch(1);

    installGroupingPage(this, QStringLiteral("手动智能分组"), column);
    // Needs the widgets from both build methods, so it comes last. It also gives the group button
    // its first tap handler.
    refresh();
}

ManualGroupScreen::~ManualGroupScreen() = default;

// Creates the search controls without setting their state; refresh() sets the selected mode, the
// enabled state and the candidate list.
QWidget* ManualGroupScreen::buildLobbyCard() {
    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("lobbyCard"));
    QVBoxLayout* col = card->contentLayout();
    col->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(KitLabel::icon("search", 20, Kit::themed(&ThemeGradientExt::primary), card));
    heading->addWidget(
        new KitLabel(QStringLiteral("搜索房间自动填入（可选）"), 16, 700, Kit::themed(&ThemeGradientExt::text), card),
        1);
    col->addLayout(heading);

    auto* modes = new QHBoxLayout;
    modes->setSpacing(8);
    scoreChip_ = new ModeChip(
        QStringLiteral("固定分"), [] { return Kit::colors().primary; }, card);
    dynamicChip_ = new ModeChip(
        QStringLiteral("动态分"), [] { return Kit::colors().primary; }, card);
    connect(scoreChip_, &QAbstractButton::clicked, this, [this] { setMode(kScore); });
    connect(dynamicChip_, &QAbstractButton::clicked, this, [this] { setMode(kDynamic); });
    modes->addWidget(scoreChip_);
    modes->addWidget(dynamicChip_);
    count_ = new MatchCountBox(matchCount_, card);
    connect(count_, &MatchCountBox::countChosen, this, &ManualGroupScreen::setMatchCount);
    modes->addWidget(count_);
    modes->addStretch(1);
    col->addLayout(modes);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // Enter stays available during a load because the field isn't disabled, so search() itself has
    // to check the loading flag.
    query_ = groupingQueryField(card, [this] { search(); });
    row->addWidget(query_, 1);
    searchButton_ = new RoundSearchButton(card);
    connect(searchButton_, &QAbstractButton::clicked, this, &ManualGroupScreen::search);
    row->addWidget(searchButton_);
    col->addLayout(row);

    // An empty place that refresh() fills with the candidate list, or clears when there are no
    // candidates.
    candidatesPart_ = new PartHolder(card);
    col->addWidget(candidatesPart_);
    return card;
}

// Builds the eight rows and keeps their fields in names_ and scores_, where index i belongs to
// slot i + 1. group(), doFill() and clearAll() rely on that mapping.
QWidget* ManualGroupScreen::buildSlotsCard() {
    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("slotsCard"));
    QVBoxLayout* col = card->contentLayout();
    col->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(KitLabel::icon("edit", 20, Kit::themed(&ThemeGradientExt::primary), card));
    heading->addWidget(new KitLabel(QStringLiteral("玩家槽位"), 16, 700, Kit::themed(&ThemeGradientExt::text), card));
    heading->addWidget(new KitLabel(QStringLiteral("名字 + 分数（留空跳过）"), 12, 400,
                                    Kit::themed(&ThemeGradientExt::subText), card));
    heading->addStretch(1);
    auto* clear =
        new KitButton(KitButton::Variant::Text, QStringLiteral("清空"), QStringLiteral("cleaning_services"), card);
    clear->setObjectName(QStringLiteral("clearButton"));
    connect(clear, &QAbstractButton::clicked, this, &ManualGroupScreen::clearAll);
    heading->addWidget(clear);
    col->addLayout(heading);

    auto* grid = new SlotGrid(card, card);
    QList<QWidget*> rows;
    for (int i = 0; i < kRows; ++i) {  // _slotRow
        auto* row = new QWidget(grid);
        row->setObjectName(QStringLiteral("slotRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto* badge = new KitLabel(QString::number(i + 1), 12, 800, Kit::themed(&ThemeGradientExt::primary), row);
        badge->setAlignment(Qt::AlignCenter);
        kitfit::square(badge, 26);
        Kit::markFilled(badge, [] { return Kit::withOpacity(Kit::colors().primary, 0.14); });
        Kit::setThemedStyleSheet(badge, [] {
            return QStringLiteral("QLabel { background: %1; border-radius: 8px; }")
                .arg(Kit::withOpacity(Kit::colors().primary, 0.14).name(QColor::HexArgb));
        });
        h->addWidget(badge);
        // Names start as the slot number, so typing a score alone is enough for the row to count.
        names_[i] = new QLineEdit(QString::number(i + 1), row);
        names_[i]->setObjectName(QStringLiteral("nameField"));
        names_[i]->setPlaceholderText(QStringLiteral("玩家名"));
        Kit::setFont(names_[i], 13);
        h->addWidget(names_[i], 3);
        scores_[i] = new QLineEdit(row);
        scores_[i]->setObjectName(QStringLiteral("scoreField"));
        scores_[i]->setPlaceholderText(QStringLiteral("分数"));
        scores_[i]->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        Kit::setFont(scores_[i], 13);
        kitfit::field(scores_[i], 64, 0, QStringLiteral("10.00"));
        h->addWidget(scores_[i]);
        h->addWidget(new KitLabel(QStringLiteral("分"), 13, 500, Kit::themed(&ThemeGradientExt::subText), row));
        rows << row;
    }
    grid->setRows(rows);
    col->addWidget(grid);

    // Created without an action; refresh() attaches group() when nothing is loading and removes it
    // during a load.
    groupButton_ = new GradientButton(QStringLiteral("分 组"), QStringLiteral("groups"), {}, true, card);
    groupButton_->setObjectName(QStringLiteral("groupButton"));
    col->addWidget(groupButton_);
    return card;
}

// Makes a new list on each refresh that has candidates, so the cards pick up the current loading
// state and player names.
QWidget* ManualGroupScreen::buildCandidates() {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("candidates"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 4, 0, 0);
    col->setSpacing(8);
    col->addWidget(
        new KitLabel(QStringLiteral("点击房间自动填入槽位："), 13, 600, Kit::themed(&ThemeGradientExt::subText), w));
    // The search result may be longer than what is shown; mid() also copes with a list shorter
    // than the limit.
    for (const SimpleRoom& room : candidates_.mid(0, kShownCandidates)) {
        auto* card =
            new AppCard(nullptr,
                        AppCardOptions{QMargins(14, 10, 14, 10),
                                       12,
                                       [] { return Kit::withOpacity(Kit::colors().primary, 0.05); },
                                       {},
                                       KitBorder([] { return Kit::withOpacity(Kit::colors().primary, 0.25); })},
                        w);
        card->setObjectName(QStringLiteral("candidateCard"));
        card->setProperty("description", room.description);
        // The room is captured by value, because candidates_ may be replaced or cleared while the
        // card still exists. During a load the card gets no tap action.
        if (!loading_) card->setOnTap([this, room] { fillFromRoom(room); });
        card->setEnabled(!loading_);
        auto* row = new QHBoxLayout;
        auto* text = new QVBoxLayout;
        text->setSpacing(4);
        text->addWidget(
            new KitLabel(cutReplyText(room.description), 14, 700, Kit::themed(&ThemeGradientExt::text), card));
        text->addWidget(new KitLabel(cutReplyText(room.mapName) + QStringLiteral(" · ") +
                                         QString::number(room.playerCount) + u'/' + QString::number(room.maxPlayers) +
                                         QStringLiteral(" · 房主：") + candidateHost(room),
                                     12, 400, Kit::themed(&ThemeGradientExt::subText), card));
        auto* flow = new QWidget(card);
        auto* seatsFlow = new WrapLayout(6, 6, flow);
        for (const RoomPlayer& m : normalizeGroupingMembers(room.players)) {
            seatsFlow->addWidget(new SeatChip(QString::number(m.slot) + QStringLiteral(". ") + candidateName(m)));
        }
        text->addWidget(flow);
        row->addLayout(text, 1);
        row->addWidget(KitLabel::icon("input", 22, Kit::themed(&ThemeGradientExt::primary), card), 0, Qt::AlignVCenter);
        card->contentLayout()->addLayout(row);
        col->addWidget(card);
    }
    return w;
}

// Null until the first grouping, and again after the schemes are dropped, so callers must check
// it.
GroupResultView* ManualGroupScreen::resultView() const {
    return result_ ? result_->view() : nullptr;
}

void ManualGroupScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The community's defaults are applied on the first show alone. Showing the screen again keeps
    // the user's query and mode.
    if (setUp_) return;
    setUp_ = true;
    const std::optional<Community>& c = AppScope::current().communities().selected();
    query_->setText(c ? c->roomName.value_or(QString()) : QString());
    // Fixed scores are the fallback: no selected community, or a default other than "dynamic",
    // gives the score mode.
    mode_ = c && c->defaultGroupMode == kDynamic ? kDynamic : kScore;
    refresh();
}

// Brings the widgets in line with the state and can be called at any time after construction. It
// changes none of the search, mode or scheme state itself, so callers must set their fields before
// calling it.
void ManualGroupScreen::refresh() {
    searchButton_->setBusy(loading_);
    scoreChip_->setSelected(mode_ == kScore);
    dynamicChip_->setSelected(mode_ == kDynamic);
    scoreChip_->setEnabled(!loading_);
    dynamicChip_->setEnabled(!loading_);
    // The match count matters just for dynamic scores, so its box is hidden in the fixed mode.
    count_->setVisible(mode_ == kDynamic);
    count_->setEnabled(!loading_);
    count_->setCount(matchCount_);
    if (loading_) {
        groupButton_->setOnTap({});
    } else {
        groupButton_->setOnTap([this] { group(); });
    }
    candidatesPart_->set(candidates_.isEmpty() ? nullptr : buildCandidates());

    const bool hasSchemes = schemes_ && !schemes_->isEmpty();
    if (hasSchemes) {
        // No score callback is set, so the result shows its scores as plain text. To change one,
        // the user edits the row above and groups again.
        GroupResultInputs in;
        in.schemes = schemes_;
        in.sortMode = QStringLiteral("slot");
        in.mode = mode_;
        if (result_) {
            // The existing view is reused, which keeps the chosen scheme and member order when the
            // same list is passed again, as on a refresh caused by a search.
            result_->view()->setInputs(in);
        } else {
            result_ = new GroupResultSection(in, resultBlock_);
            result_->setObjectName(QStringLiteral("resultSection"));
            resultBlock_->layout()->addWidget(result_);
            result_->show();
        }
        resultBlock_->show();
    } else {
        if (result_) {
            // deleteLater() waits for the event loop, so the section is hidden first and the
            // pointer cleared, letting a later grouping create a new one.
            result_->hide();
            result_->deleteLater();
            result_ = nullptr;
        }
        resultBlock_->hide();
    }
    // Sent after the widgets are up to date, so a listener sees a consistent screen.
    emit stateChanged();
}

// ---------------------------------------------------------------------------------------------

void ManualGroupScreen::search() {
    if (loading_) return;
    zone::launch(doSearch());
}

// Loads the lobby and the player names, then lists the rooms whose description contains the query,
// ignoring case. An empty query ends before the loading flag is set, so nothing has to be undone.
QCoro::Task<> ManualGroupScreen::doSearch() {
    const QString query = query_->text().trimmed();
    if (query.isEmpty()) {
        toast(this, QStringLiteral("请输入房间名称"));
        co_return;
    }
    // Set before the first wait, so a second Enter or click finds the flag and returns.
    loading_ = true;
    refresh();
    // The screen may be destroyed during a wait. The pointer then turns null, and members must not
    // be touched after that.
    QPointer<ManualGroupScreen> self(this);
    Apis& apis = AppScope::current().apis();
    try {
        const QList<SimpleRoom> lobby = co_await apis.roomsAll();
        QHash<qint64, QString> names;
        // Names are an extra here: if the player list fails, the search still goes on and shows
        // its rooms.
        try {
            PlayersQuery q;
            q.forceRefresh = true;
            // Keyed by profile id, with the player's own id standing in when there is none,
            // because seats are looked up by profile id.
            for (const Player& p : co_await apis.players(q)) names.insert(p.profileId.value_or(p.id), p.name);
        } catch (...) {
            names.clear();  // names fall back to the seats' own
        }
        if (!self) co_return;
        playerNames_ = names;
        const QString wanted = query.toLower();
        // Whole matches come before partial ones, and both keep the lobby's order. For the query
        // "abc", a room called "ABC" is listed ahead of "abc 2".
        QList<SimpleRoom> exact, partial;
        for (const SimpleRoom& r : lobby) {
            if (!r.description.toLower().contains(wanted)) continue;
            (r.description.trimmed().toLower() == wanted ? exact : partial) << r;
        }
        candidates_ = exact + partial;
    } catch (...) {
        // A failed lobby request leaves the earlier candidates in place.
        if (self) toast(this, shownErrorText(std::current_exception()));
    }
    // Reached after success and failure alike, so the controls don't stay locked after an error.
    if (self) {
        loading_ = false;
        refresh();
    }
}

// Prefers the loaded player name, then the seat's alias unless it is the generic "玩家", then the
// id. A seat without a profile id and a usable alias gives a bare "ID:".
QString ManualGroupScreen::candidateName(const RoomPlayer& member) const {
    if (member.profileId) {
        const auto it = playerNames_.constFind(*member.profileId);
        if (it != playerNames_.constEnd()) return cutReplyText(*it, 64, 1);
    }
    if (!member.alias.isEmpty() && member.alias != QStringLiteral("玩家")) return cutReplyText(member.alias, 64, 1);
    return QStringLiteral("ID:") + (member.profileId ? QString::number(*member.profileId) : QString());
}

// The host is named through a seat in the room. A host who isn't seated is shown by id, and a room
// without a host id as unknown.
QString ManualGroupScreen::candidateHost(const SimpleRoom& room) const {
    for (const RoomPlayer& seat : room.players) {
        if (seat.profileId == room.hostProfileId) return candidateName(seat);
    }
    if (!room.hostProfileId) return QStringLiteral("未知");
    return QStringLiteral("ID:") + QString::number(*room.hostProfileId);
}

void ManualGroupScreen::fillFromRoom(const SimpleRoom& room) {
    if (loading_) return;
    zone::launch(doFill(room));
}

// Takes the room by value because the coroutine outlives its caller: the reference may come from a
// candidate card or from lastFilled_, and both can change while this waits.
QCoro::Task<> ManualGroupScreen::doFill(SimpleRoom room) {
    loading_ = true;
    // Old schemes are dropped before the refresh, so the previous result isn't on screen while new
    // scores load.
    schemes_.reset();
    refresh();
    QPointer<ManualGroupScreen> self(this);
    Apis& apis = AppScope::current().apis();
    // Mode and match count are read once before the first wait, so the whole fill works with one
    // pair of settings.
    const bool dynamicMode = mode_ == kDynamic;
    const qint64 matches = matchCount_;
    try {
        const std::optional<Community> community = AppScope::current().communities().selected();
        if (!community) throw NoCommunityError();
        PlayersQuery pq;
        pq.forceRefresh = true;
        const QHash<qint64, Player> players = playersByProfile(co_await apis.players(pq));
        const QList<RoomPlayer> members = normalizeGroupingMembers(room.players);
        QList<qint64> ids;
        // The ids are read without a check here and below, so this depends on
        // normalizeGroupingMembers returning members that have a profile id.
        for (const RoomPlayer& m : members) ids << *m.profileId;
        const QJsonObject refs = co_await apis.crossCommunityRefs(ids);
        QHash<qint64, DynamicScoreResult> dynamic;
        if (dynamicMode) dynamic = co_await loadGroupingDynamicScores(apis, *community, matches);
        // No field is written until every request has finished, so the rows never show a
        // half-loaded room.
        if (!self) co_return;

        // The rows are reset first; otherwise a slot that is empty in this room would keep its
        // earlier player and score.
        for (int i = 0; i < kRows; ++i) {
            names_[i]->setText(QString::number(i + 1));
            scores_[i]->clear();
        }
        for (const RoomPlayer& m : members) {
            if (m.slot > kRows) continue;  // only eight rows
            // The base score stands unless dynamic mode has a result for this player, so a player
            // without one still gets a score.
            double score = groupingBaseScore(m.profileId, players, refs);
            if (dynamicMode) {
                const auto d = dynamic.constFind(*m.profileId);
                if (d != dynamic.constEnd()) score = d->dynamicScore;
            }
            QString name;
            const auto p = players.constFind(*m.profileId);
            if (p != players.constEnd()) {
                name = p->name;
            } else if (!m.alias.isEmpty() && m.alias != QStringLiteral("玩家")) {
                name = m.alias;
            } else {
                name = QStringLiteral("ID:") + QString::number(*m.profileId);
            }
            // Slots count from 1 and the arrays from 0: slot 3 writes index 2.
            names_[m.slot - 1]->setText(cutReplyText(name, 64, 1));
            scores_[m.slot - 1]->setText(scoreText(score));
        }
        candidates_.clear();
        // Remembered after a successful fill so that setMode() and setMatchCount() can load the
        // same room again with new settings.
        lastFilled_ = room;
        refresh();
        toast(this, QStringLiteral("已填入「") + cutReplyText(room.description, 60, 1) + QStringLiteral("」的玩家"));
    } catch (...) {
        if (self) {
            // After a failure the names stay but the scores are emptied, so old scores can't be
            // grouped as if they belonged to the requested room.
            for (QLineEdit* s : scores_) s->clear();
            toast(this, QStringLiteral("获取房间玩家分数失败：") + shownErrorText(std::current_exception()));
        }
    }
    if (self) {
        // The refresh inside the try block still ran as loading, so this second one is what
        // unlocks the controls.
        loading_ = false;
        refresh();
    }
}

// Collects the usable rows and builds the schemes from them. Rows without a name or a readable
// score are skipped, and with fewer than two left the earlier result stays as it was.
void ManualGroupScreen::group() {
    if (loading_) return;
    QList<SlotEntry> entries;
    for (int i = 0; i < kRows; ++i) {
        const QString name = names_[i]->text().trimmed();
        const std::optional<double> score = parseScoreText(scores_[i]->text());
        if (name.isEmpty() || !score) continue;
        SlotEntry e;
        // The slot is the row's number, not the position in the list: with rows 1 and 4 filled,
        // the entries keep slots 1 and 4.
        e.slot = i + 1;
        e.name = name;
        e.score = *score;
        entries << e;
    }
    if (entries.size() < 2) {
        toast(this, QStringLiteral("至少需要 2 名玩家（填分数即可）"));
        return;
    }
    // A new list object even for unchanged rows, which makes the view treat it as a new result and
    // return to the first scheme.
    schemes_ = std::make_shared<const QList<TeamScheme>>(generateSchemes(entries, false));
    refresh();
}

void ManualGroupScreen::clearAll() {
    // Forgetting the room keeps a later mode change from filling the cleared rows again. The
    // candidate list is left alone.
    lastFilled_.reset();
    for (int i = 0; i < kRows; ++i) {
        names_[i]->setText(QString::number(i + 1));
        scores_[i]->clear();
    }
    schemes_.reset();
    refresh();
}

// Choosing the current mode again also drops the schemes and reloads the last room, since there is
// no check for an unchanged mode.
void ManualGroupScreen::setMode(const QString& mode) {
    if (loading_) return;
    mode_ = mode;
    schemes_.reset();
    refresh();
    // Comes after the refresh and starts a load of its own. Without a filled room the typed scores
    // stay, and the user groups again.
    if (lastFilled_) fillFromRoom(*lastFilled_);
}

void ManualGroupScreen::setMatchCount(int count) {
    // An unchanged count returns early, which keeps the schemes and saves a reload.
    if (count == matchCount_) return;
    matchCount_ = count;
    schemes_.reset();
    refresh();
    if (lastFilled_) fillFromRoom(*lastFilled_);
}
