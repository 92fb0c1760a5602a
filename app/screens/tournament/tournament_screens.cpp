/*
 * Builds the tournament list page and the detail page that a tapped card opens. Both keep their
 * state in members: load() sets the loading flag, awaits the API, stores either data or an error
 * text, and calls refresh() before and after, which replaces the content of body_ to match. The
 * detail page also holds a chosen team, set by the search field or by a tap on a standings row,
 * and redraws only the standings and that team's schedule when it changes. The free functions at
 * the top supply the shared colours, labels, tiles and page frame.
 */
#include "screens/tournament/tournament_screens.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "api/api_exception.h"
#include "api/apis.h"
#include "base/zone.h"
#include "helpers/tournament_rules.h"
#include "json/reply_text.h"
#include "models/reply_format_error.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "theme/app_theme.h"
#include "widgets/kit_fit.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"
#include "widgets/page_kit.h"

namespace {

using namespace tournament;

QColor tourSub() {
    return QColor::fromRgba(kGrey);
}

// A tint for a card that lies on the page's gradient: mixed into the card colour, so the card still
// reads as a card (a bare translucent tint would vanish into the gradient behind it). Both are
// the theme's in use whenever the card paints.
KitColor tourCardTint(KitColor tint, double amount) {
    // Kept as a function of the theme and not as a finished colour, so the mix is worked out again
    // whenever the colour is asked for. White stands in for the card when the theme gives no valid
    // one.
    return KitColor([tint = std::move(tint), amount] {
        const ThemeGradientExt* e = Kit::ext();
        const QColor card = e && e->card.isValid() ? e->card : QColor(Qt::white);
        QColor opaque = tint.get();
        // Any alpha of the tint itself is dropped, so that `amount` alone sets its strength.
        opaque.setAlphaF(1.0f);
        return mixColor(card, opaque, amount);
    });
}

// Reads the accent once, at the time of the call. Code that must follow the theme wraps it in a
// function, as tourAccent() and tourSectionTitle() do.
QColor tourAccentNow(QRgb fallback) {
    const ThemeGradientExt* e = Kit::ext();
    return e && e->accent.isValid() ? e->accent : QColor::fromRgba(fallback);
}

// The theme's accent, read whenever it is drawn.
KitColor tourAccent(QRgb fallback) {
    return KitColor([fallback] { return tourAccentNow(fallback); });
}

KitColor tourPrimary() {
    return Kit::themed(&ThemeGradientExt::primary);
}

KitColor tourText() {
    return Kit::themed(&ThemeGradientExt::text);
}

// A scrolling column with the page's 12-pixel margin around `content`.
QWidget* tourScroll(QWidget* content) {
    // The margins are set by the layouts of buildList() and buildBody(), not here. The widget
    // comes back without a parent, for the caller to place.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setScrollContent(scroll, content);
    return scroll;
}

QWidget* tourSpinner() {
    auto* w = new QWidget;
    auto* box = new QVBoxLayout(w);
    auto* bar = new QProgressBar(w);
    bar->setObjectName(QStringLiteral("loadingIndicator"));
    // An empty range of 0 to 0 puts a QProgressBar into its busy state, with no percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(120, 6);
    box->addStretch(1);
    box->addWidget(bar, 0, Qt::AlignCenter);
    box->addStretch(1);
    return w;
}

KitLabel* tourLabel(const QString& text, double px, int weight, KitColor color, QWidget* parent) {
    auto* l = new KitLabel(cutReplyText(text, 120, 2), px, weight, color, parent);
    return l;
}

// A small label: the text in the colour on a tint of it.
KitLabel* tourChip(const QString& text, const KitColor& color, QWidget* parent, double tint = 0.12) {
    auto* l = new KitLabel(cutReplyText(text, 80, 1), 12, 600, color, parent);
    // The style sheet below selects by this name; change one without the other and the chip loses
    // its background.
    l->setObjectName(QStringLiteral("tourChip"));
    auto bg = [color, tint] { return Kit::withOpacity(color.get(), tint); };
    Kit::markFilled(l, bg);
    Kit::setThemedStyleSheet(l, [bg] {
        const QColor c = bg();
        return QStringLiteral("QLabel#tourChip{background:rgba(%1,%2,%3,%4);border-radius:9px;padding:2px 8px;}")
            .arg(c.red())
            .arg(c.green())
            .arg(c.blue())
            .arg(c.alpha());
    });
    return l;
}

// The amber mark stays; the title takes the colour of what it lies on (the page's gradient).
QWidget* tourSectionTitle(const QString& icon, const QString& text, QWidget* parent) {
    auto* title = new SectionTitle(text, icon, parent);
    // The accent may be the gradient's own colour: moved just far enough to read on it.
    Kit::followTheme(title, [title] {
        // With no theme there is no gradient to compare with, and tourAccentNow() then returns its
        // fallback, so the icon is plain 0xFFFFB300.
        const ThemeGradientExt* e = Kit::ext();
        title->setIconColor(e ? legibleOn(tourAccentNow(0xFFFFB300), gradientTone(e->bgGradient))
                              : tourAccentNow(0xFFFFB300));
    });
    return title;
}

// A list tile on a card: leading mark, title and subtitle, trailing widget.
AppCard* tourTile(QWidget* leading, const QString& title, const QString& subtitle, QWidget* trailing,
                  std::optional<KitColor> tint) {
    // `leading` and `trailing` may be null, and the row then simply has no such item: pairings
    // pass no leading mark, and a tournament that is not open for registration has no trailing
    // badge. Widgets passed without a parent become children of the card once the row joins its
    // layout.
    auto* card = new AppCard(nullptr, AppCardOptions{QMargins(14, 10, 14, 10), 14, tint, {}, std::nullopt});
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    if (leading) row->addWidget(leading);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* t = tourLabel(title, 14, 700, tourText(), card);
    t->setObjectName(QStringLiteral("tileTitle"));
    text->addWidget(t);
    auto* s = tourLabel(subtitle, 12, 400, tourSub(), card);
    s->setObjectName(QStringLiteral("tileSubtitle"));
    s->setWordWrap(true);
    text->addWidget(s);
    // The only stretch in the row: the texts take the spare width and push the trailing widget to
    // the right edge.
    row->addLayout(text, 1);
    if (trailing) row->addWidget(trailing);
    card->contentLayout()->addLayout(row);
    return card;
}

KitAppBar* tourBar(const QString& title, QWidget* page, std::function<void()> reload) {
    auto* refresh = new KitIconButton(QStringLiteral("refresh"), 20, [] { return Kit::colors().text; });
    refresh->setObjectName(QStringLiteral("reloadButton"));
    refresh->setToolTip(QStringLiteral("刷新"));
    // The page is the context object of both connections, so they end with it and `reload`, which
    // captures the page, cannot run after its destruction.
    QObject::connect(refresh, &QAbstractButton::clicked, page, reload);
    auto* shortcut = new QShortcut(QKeySequence::Refresh, page);
    QObject::connect(shortcut, &QShortcut::activated, page, reload);
    return new KitAppBar(title, {refresh});
}

void tourInstall(QWidget* page, KitAppBar* bar, QWidget* body) {
    auto* box = new QVBoxLayout(page);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new GradientScaffold(bar, body));
}

}  // namespace

// ---------------------------------------------------------------- the centre

TournamentListScreen::TournamentListScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tournamentListScreen"));
    // Created before tourInstall(), which takes it as the body, and before reload(), whose first
    // refresh() already writes into it.
    body_ = new PartHolder;
    tourInstall(this, tourBar(QStringLiteral("赛事中心"), this, [this] { reload(); }), body_);
    connect(&AppScope::current().settings(), &AppSettings::changed, this, [this] {
        // Of what this page shows, only the reminder switch reads the settings, and it exists only
        // in the list view. While loading or after an error there is nothing to redraw.
        if (!loading_ && !error_) refresh();
    });
    reload();
}

void TournamentListScreen::reload() {
    // A QCoro task starts running when it is created, so load() has already put up the spinner by
    // the time launch() receives it.
    zone::launch(load());
}

void TournamentListScreen::open(qint64 tournamentId) {
    // Outside a Navigator the tap does nothing.
    if (Navigator* nav = Navigator::of(this)) nav->push(new TournamentDetailScreen(tournamentId));
}

namespace {

// Wraps a task that may throw into one that stores its outcome: the result goes to `out`, or the
// exception to `failure` with `out` left as it was. Both pointers must stay valid until the
// wrapper has finished, so the caller has to await it before its variables go out of scope.
template <typename T>
QCoro::Task<> tourSettle(QCoro::Task<T> task, T* out, std::exception_ptr* failure) {
    try {
        *out = co_await std::move(task);
    } catch (...) {
        *failure = std::current_exception();
    }
}

}  // namespace

QCoro::Task<> TournamentListScreen::load() {
    // The page may be destroyed while the requests run; this pointer turns null then and is
    // checked before members are used again.
    QPointer<TournamentListScreen> self(this);
    loading_ = true;
    error_.reset();
    refresh();
    TournamentApis apis = AppScope::current().apis().tournaments();
    QList<TournamentSummary> list;
    QList<LiveMatch> live;
    std::exception_ptr listError, liveError;
    // Both at once; the page waits for the two.
    QCoro::Task<> a = tourSettle(apis.tournamentList(), &list, &listError);
    // The first request is already under way here, since tasks start on creation. Awaiting it
    // before creating this one would run the two in sequence.
    QCoro::Task<> b = tourSettle(apis.liveMatches(), &live, &liveError);
    // Both are awaited whatever the first one brought, even if the page is gone, because they
    // write into local variables of this coroutine. Neither await throws for a failed request, as
    // tourSettle() has caught it.
    co_await std::move(a);
    co_await std::move(b);
    if (!self) co_return;
    // One failure is enough for the error view, and the list's error is preferred if both failed.
    // If the list arrives but the live matches fail, the new list is dropped and both members keep
    // their earlier values, so the two never come from different loads.
    if (listError || liveError) {
        error_ = shownErrorText(listError ? listError : liveError);
    } else {
        tournaments_ = std::move(list);
        live_ = std::move(live);
    }
    loading_ = false;
    refresh();
}

// The order of the tests matters: loading hides an old error, and an error hides data kept from an
// earlier load. The view is built anew each time from the members, so these must be up to date
// before the call.
void TournamentListScreen::refresh() {
    if (loading_) {
        body_->set(tourSpinner());
    } else if (error_) {
        body_->set(new EmptyState(QStringLiteral("加载失败：") + *error_, QStringLiteral("cloud_off")));
    } else {
        body_->set(tourScroll(buildList()));
    }
}

QWidget* TournamentListScreen::buildList() {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(10);
    col->addWidget(reminderCard());
    // With no live match the heading is left out as well, while the section of all tournaments
    // below stays and shows a card saying so when it is empty.
    if (!live_.isEmpty()) {
        auto* head = new QWidget(w);
        head->setObjectName(QStringLiteral("liveHeading"));
        auto* row = new QHBoxLayout(head);
        row->setContentsMargins(0, 8, 0, 2);
        row->setSpacing(8);
        row->addWidget(KitLabel::icon(QStringLiteral("circle"), 10, QColor::fromRgba(kRed), head));
        // Straight on the page's gradient, like the section titles: the colours of what they lie on.
        auto* title = new KitLabel(QStringLiteral("比赛实况"), 15, 700, std::nullopt, head);
        title->setRole(KitLabel::Role::Title);
        row->addWidget(title);
        auto* count = new KitLabel(QStringLiteral("正在进行 %1 场").arg(live_.size()), 12, 400, std::nullopt, head);
        count->setRole(KitLabel::Role::Muted);
        row->addWidget(count);
        row->addStretch(1);
        col->addWidget(head);
        for (const LiveMatch& m : live_) col->addWidget(liveCard(m));
    }
    col->addWidget(tourSectionTitle(QStringLiteral("emoji_events"), QStringLiteral("全部赛事"), w));
    if (tournaments_.isEmpty()) {
        auto* card = new AppCard;
        card->setObjectName(QStringLiteral("noTournaments"));
        auto* l = new KitLabel(QStringLiteral("暂无赛事"), 13, 400, tourSub(), card);
        l->setAlignment(Qt::AlignCenter);
        card->contentLayout()->addWidget(l);
        col->addWidget(card);
    }
    for (const TournamentSummary& t : tournaments_) col->addWidget(tournamentCard(t));
    col->addSpacing(30);
    // The scroll area stretches a short column to the height of the viewport; this takes up the
    // surplus so that the cards keep their height.
    col->addStretch(1);
    return w;
}

QWidget* TournamentListScreen::reminderCard() {
    auto* card = new AppCard(
        nullptr, AppCardOptions{QMargins(14, 10, 14, 10), 14, tourCardTint(tourPrimary(), 0.08), {}, std::nullopt});
    card->setObjectName(QStringLiteral("reminderCard"));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(KitLabel::icon(QStringLiteral("notifications_active"), 22, tourPrimary(), card));
    auto* text = new QVBoxLayout;
    text->addWidget(new KitLabel(QStringLiteral("赛事开赛提醒"), 14, 700, tourText(), card));
    auto* sub =
        new KitLabel(QStringLiteral("比赛集结/开赛时推送通知（≥6人确认才提醒，防误报）"), 12, 400, tourSub(), card);
    sub->setWordWrap(true);
    text->addWidget(sub);
    row->addLayout(text, 1);
    // The stored setting goes in through the constructor, before the signal is connected, so
    // building the card does not write the setting back.
    auto* toggle = new Switch(AppScope::current().settings().tournamentNotify, card);
    toggle->setObjectName(QStringLiteral("tournamentNotify"));
    toggle->setAccessibleName(QStringLiteral("赛事开赛提醒"));
    connect(toggle, &QAbstractButton::toggled, this,
            [](bool on) { AppScope::current().settings().setTournamentNotify(on); });
    row->addWidget(toggle);
    card->contentLayout()->addLayout(row);
    return card;
}

QWidget* TournamentListScreen::liveCard(const LiveMatch& m) {
    const bool playing = isPlaying(m);
    const KitColor tint = tourCardTint(QColor::fromRgba(playing ? kGreen : kAmber), 0.08);
    auto* trailing =
        new KitLabel(QString::number(m.present) + u'/' + QString::number(m.total), 14, 700, tourAccent(0xFF009688));
    AppCard* card = tourTile(
        KitLabel::icon(QStringLiteral("local_fire_department"), 24, QColor::fromRgba(playing ? kGreen : kOrange)),
        liveTitle(m), liveSubtitle(m), trailing, tint);
    card->setObjectName(QStringLiteral("liveMatchCard"));
    card->setProperty("playing", playing);
    // Copied, because `m` refers to an element of live_, which a later load replaces, while the
    // tap handler lives as long as the card.
    const qint64 id = m.tournamentId;
    card->setOnTap([this, id] { open(id); });
    return card;
}

QWidget* TournamentListScreen::tournamentCard(const TournamentSummary& t) {
    // The colour function below runs later, when `t` may no longer exist, so it keeps its own copy
    // of the status. The primary colour it hands to statusColor() is read afresh at each run.
    const QString state = t.status;
    const KitColor status([state] { return QColor::fromRgba(statusColor(state, Kit::colors().primary.rgba())); });
    // Stays null unless registration is open, and tourTile() then adds no trailing widget.
    QWidget* badge = nullptr;
    if (t.status == QLatin1String("registration"))
        badge = tourChip(QStringLiteral("可报名"), QColor::fromRgba(kGreen), nullptr, 0.15);
    auto* trophy = KitLabel::icon(QStringLiteral("emoji_events"), 24, status);
    trophy->setObjectName(QStringLiteral("trophy"));
    AppCard* card = tourTile(trophy, t.name, summaryLine(t), badge, std::nullopt);
    card->setObjectName(QStringLiteral("tournamentCard"));
    const qint64 id = t.id;
    card->setOnTap([this, id] { open(id); });
    return card;
}

// ---------------------------------------------------------------- the detail

TournamentDetailScreen::TournamentDetailScreen(qint64 tournamentId, QWidget* parent)
    : QWidget(parent), id_(tournamentId) {
    setObjectName(QStringLiteral("tournamentDetailScreen"));
    body_ = new PartHolder;
    // Kept as a member because refresh() replaces the general title with the tournament's name
    // once the details are there.
    bar_ = tourBar(QStringLiteral("赛事详情"), this, [this] { reload(); });
    tourInstall(this, bar_, body_);
    reload();
}

QString TournamentDetailScreen::title() const {
    // The general title until a load has succeeded, then the tournament's name; a later reload or
    // failure leaves that name in place.
    return bar_->title();
}

void TournamentDetailScreen::reload() {
    zone::launch(load());
}

QCoro::Task<> TournamentDetailScreen::load() {
    QPointer<TournamentDetailScreen> self(this);
    loading_ = true;
    error_.reset();
    refresh();
    try {
        // Received in a local variable first, so that detail_ is touched only after the check that
        // the page still exists.
        TournamentDetail d = co_await AppScope::current().apis().tournaments().tournamentDetail(id_);
        if (!self) co_return;
        detail_ = std::move(d);
    } catch (...) {
        // The page can be gone on this path too: an exception also arrives only after the wait.
        if (!self) co_return;
        error_ = shownErrorText(std::current_exception());
    }
    loading_ = false;
    refresh();
}

void TournamentDetailScreen::refresh() {
    // Saves the typed text before the field is replaced. In a reload with "3" typed, the first
    // refresh() stores "3" and clears search_; the second finds search_ null, leaves query_ alone,
    // and buildBody() puts "3" into the new field.
    if (search_) query_ = search_->text();
    // These point into the body about to be replaced. search() and tapTeam() test for null, and
    // buildBody() sets them again only if there are standings.
    mine_ = nullptr;
    standings_ = nullptr;
    search_ = nullptr;
    if (loading_) {
        body_->set(tourSpinner());
    } else if (error_) {
        body_->set(new EmptyState(QStringLiteral("加载失败：") + *error_, QStringLiteral("cloud_off")));
    } else if (!detail_) {
        body_->set(new EmptyState(QStringLiteral("赛事不存在"), QStringLiteral("emoji_events")));
    } else {
        bar_->setTitle(cutReplyText(detail_->tournament.name, 60, 1));
        body_->set(tourScroll(buildBody()));
    }
}

// Needs detail_ to be set, which refresh() checks first. The team chosen before a reload is still
// in myTeam_, so its highlight and schedule come back with the new body.
QWidget* TournamentDetailScreen::buildBody() {
    const TournamentDetail& d = *detail_;
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(10);
    col->addWidget(header(d));
    // Without standings there are no teams to look up, so the table, the search field and the
    // schedule are all left out and their members stay null.
    if (d.standings) {
        col->addWidget(tourSectionTitle(QStringLiteral("leaderboard"), QStringLiteral("积分榜"), w));
        standings_ = new PartHolder(w);
        standings_->set(standings(*d.standings));
        col->addWidget(standings_);
        col->addWidget(tourSectionTitle(QStringLiteral("person_search"), QStringLiteral("查我的队伍和赛程"), w));
        search_ = new QLineEdit(w);
        search_->setObjectName(QStringLiteral("teamSearch"));
        search_->setPlaceholderText(QStringLiteral("输入你的昵称或队号（如 3）"));
        search_->addAction(Kit::iconPixmap(QStringLiteral("search"), 18, tourSub()), QLineEdit::LeadingPosition);
        search_->setClearButtonEnabled(true);
        // Set before the signal is connected: restoring the text must not run search(), which
        // would replace a team that was chosen by a tap.
        search_->setText(query_);
        connect(search_, &QLineEdit::textChanged, this, &TournamentDetailScreen::search);
        col->addWidget(search_);
        // Placed even when no team is chosen, so that a schedule can appear here later without
        // rebuilding the page.
        mine_ = new PartHolder(w);
        if (myTeam_) mine_->set(mySchedule(d, *myTeam_));
        col->addWidget(mine_);
    }
    col->addWidget(tourSectionTitle(QStringLiteral("sports_esports"), QStringLiteral("对阵（按轮）"), w));
    col->addWidget(roundsList(d));
    col->addSpacing(30);
    col->addStretch(1);
    return w;
}

void TournamentDetailScreen::search(const QString& text) {
    if (!detail_ || !detail_->standings) return;
    myTeam_ = searchTeam(*detail_->standings, text);
    // Only the two holders get new content. Rebuilding the whole body would replace the field
    // being typed in, and with it the focus and the cursor position.
    if (standings_) standings_->set(standings(*detail_->standings));
    if (mine_) mine_->set(myTeam_ ? mySchedule(*detail_, *myTeam_) : nullptr);
}

void TournamentDetailScreen::tapTeam(qint64 teamNo) {
    if (!detail_ || !detail_->standings) return;
    // An empty myTeam_ equals no number, so a first tap on team 5 selects it, a second tap on 5
    // clears the choice, and a tap on 7 instead moves it to 7.
    if (myTeam_ == teamNo)
        myTeam_.reset();
    else
        myTeam_ = teamNo;
    if (search_) {
        // Without this, setText() would emit textChanged and run search(), which would set myTeam_
        // again from the text and build both parts a second time.
        const QSignalBlocker quiet(search_);
        search_->setText(QString::number(teamNo));
    }
    // The highlight is fixed when a row is built, so moving it takes a new table.
    standings_->set(standings(*detail_->standings));
    if (mine_) mine_->set(myTeam_ ? mySchedule(*detail_, *myTeam_) : nullptr);
}

QWidget* TournamentDetailScreen::header(const TournamentDetail& d) {
    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("tournamentHeader"));
    QVBoxLayout* col = card->contentLayout();
    col->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->addWidget(KitLabel::icon(QStringLiteral("emoji_events"), 28, tourAccent(0xFFFFB300), card));
    auto* name = tourLabel(d.tournament.name, 20, 800, tourText(), card);
    name->setWordWrap(true);
    row->addWidget(name, 1);
    col->addLayout(row);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    chips->addWidget(tourChip(modeLabel(d.tournament.mode), tourPrimary(), card));
    // Approved players out of the maximum: 12 of 32 gives "12/32人".
    chips->addWidget(tourChip(QString::number(d.tournament.approvedCount) + u'/' +
                                  QString::number(d.tournament.maxParticipants) + QStringLiteral("人"),
                              tourAccent(0xFF009688), card));
    if (!d.tournament.roomName.isEmpty())
        chips->addWidget(tourChip(QStringLiteral("房间 ") + d.tournament.roomName, QColor(0xFF, 0x98, 0x00), card));
    chips->addStretch(1);
    col->addLayout(chips);
    return card;
}

QWidget* TournamentDetailScreen::standings(const Standings& s) {
    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("standingsCard"));
    auto* head = new QHBoxLayout;
    // The heading lines up with the rows only because the numbers agree: side margins of 8,
    // spacing of 10, 22 for the rank and 44 for each figure. Change any of them here and in the
    // row code together.
    head->setContentsMargins(8, 0, 8, 0);
    head->setSpacing(10);
    const QStringList titles{QStringLiteral("#"),  QStringLiteral("队伍"), QStringLiteral("总分"),
                             QStringLiteral("赛"), QStringLiteral("胜"),   QStringLiteral("积分")};
    for (int c = 0; c < titles.size(); ++c) {
        auto* l = new KitLabel(titles.at(c), 12, 700, tourSub(), card);
        if (c == 0) kitfit::columnWidth(l, 22);
        if (c >= 2) {
            kitfit::columnWidth(l, 44);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        // Only the team column stretches, as the team layout does in each row.
        head->addWidget(l, c == 1 ? 1 : 0);
    }
    card->contentLayout()->addLayout(head);
    // Teams are drawn in the order they have in `s.teams`; nothing is sorted here. The rank is the
    // position plus one, so the third entry shows 3 even if its points equal those of the second.
    for (qsizetype i = 0; i < s.teams.size(); ++i) {
        const StandingTeam& t = s.teams.at(i);
        const bool mine = myTeam_ && *myTeam_ == t.teamNo;
        // Other rows get a fully transparent tint, so the surrounding card shows through. The
        // chosen team's row asks for the theme's primary colour each time its tint is read.
        auto* rowCard = new AppCard(
            nullptr, AppCardOptions{QMargins(8, 6, 8, 6),
                                    8,
                                    mine ? KitColor([] { return Kit::withOpacity(Kit::colors().primary, 0.12); })
                                         : KitColor(QColor(0, 0, 0, 0)),
                                    {},
                                    std::nullopt});
        rowCard->setObjectName(mine ? QStringLiteral("standingRowMine") : QStringLiteral("standingRow"));
        rowCard->setProperty("teamNo", t.teamNo);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* rank = new KitLabel(QString::number(i + 1), 13, 600, tourSub(), rowCard);
        kitfit::columnWidth(rank, 22);
        row->addWidget(rank);
        auto* team = new QVBoxLayout;
        team->setSpacing(1);
        team->addWidget(new KitLabel(QString::number(t.teamNo) + QStringLiteral("号队"), 13, 700,
                                     mine ? tourPrimary() : tourText(), rowCard));
        QStringList members;
        for (const StandingMember& m : t.members) members << m.name + u' ' + QString::number(m.score, 'f', 1);
        auto* who = tourLabel(members.join(QStringLiteral(" · ")), 11, 400, tourSub(), rowCard);
        who->setWordWrap(true);
        team->addWidget(who);
        row->addLayout(team, 1);
        // Adds one right-aligned figure to the current row. It captures local variables by
        // reference, so it may only be used within this pass of the loop.
        const auto cell = [&](const QString& text, KitColor color, int weight) {
            auto* l = new KitLabel(text, 13, weight, color, rowCard);
            kitfit::columnWidth(l, 44);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(l);
        };
        // The calls must keep the order of `titles` from its third entry on: rating, played, wins,
        // points. The rating shows one decimal, so 45.62 reads "45.6".
        cell(QString::number(t.rating, 'f', 1), tourText(), 400);
        cell(QString::number(t.played), tourText(), 400);
        cell(QString::number(t.wins), QColor::fromRgba(kGreen), 600);
        cell(QString::number(t.points), QColor::fromRgba(kAmber), 800);
        rowCard->contentLayout()->addLayout(row);
        const qint64 no = t.teamNo;
        rowCard->setOnTap([this, no] { tapTeam(no); });
        card->contentLayout()->addWidget(rowCard);
    }
    auto* summary = new KitLabel(standingsSummary(s), 12, 400, tourSub(), card);
    summary->setObjectName(QStringLiteral("standingsSummary"));
    card->contentLayout()->addWidget(summary);
    return card;
}

QWidget* TournamentDetailScreen::mySchedule(const TournamentDetail& d, qint64 team) {
    // With no team in the standings there is nothing to stand in for mine: no card.
    const std::optional<StandingTeam> row = d.standings ? myRow(*d.standings, team) : std::nullopt;
    // Also covers a team that was chosen before a reload and is missing from the new standings.
    // Past this line d.standings is known to be set, which the loop over the pairings relies on.
    if (!row) return nullptr;
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("mySchedule"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);

    auto* card = new AppCard(
        nullptr, AppCardOptions{QMargins(14, 12, 14, 12), 14, tourCardTint(tourPrimary(), 0.10), {}, std::nullopt});
    card->setObjectName(QStringLiteral("myTeamCard"));
    auto* head = new QHBoxLayout;
    head->setSpacing(10);  // the badge's pill must not touch the names
    auto* badge = new KitLabel(QString::number(team) + QStringLiteral("号队"), 13, 700, QColor(Qt::white), card);
    badge->setObjectName(QStringLiteral("myTeamBadge"));
    Kit::markFilled(badge, [] { return Kit::colors().primary; });  // the white is held to the pill, not to the card
    Kit::setThemedStyleSheet(badge, [] {
        return QStringLiteral("QLabel#myTeamBadge{background:%1;border-radius:8px;padding:2px 8px;}")
            .arg(Kit::colors().primary.name());
    });
    head->addWidget(badge);
    QStringList names;
    for (const StandingMember& m : row->members) names << m.name;
    auto* memberNames = tourLabel(names.join(QStringLiteral(" · ")), 13, 600, tourText(), card);
    memberNames->setObjectName(QStringLiteral("myTeamNames"));
    head->addWidget(memberNames, 1);
    card->contentLayout()->addLayout(head);
    // Each arg() fills the lowest marker left, so the order of the calls is the order of the
    // numbers. A rating of 45.6, 7 points, 2 wins, 1 draw, no loss and 3 played give "总分 45.6 · 积分
    // 7 · 2胜1平0负 · 已赛 3场".
    auto* stats = new KitLabel(QStringLiteral("总分 %1 · 积分 %2 · %3胜%4平%5负 · 已赛 %6场")
                                   .arg(QString::number(row->rating, 'f', 1))
                                   .arg(row->points)
                                   .arg(row->wins)
                                   .arg(row->draws)
                                   .arg(row->losses)
                                   .arg(row->played),
                               12, 400, tourSub(), card);
    stats->setObjectName(QStringLiteral("myTeamStats"));
    card->contentLayout()->addWidget(stats);
    col->addWidget(card);

    for (const TGroup& g : myPairings(d.groups, team)) {
        // May be empty; the tile then reads "vs ?号队" with no member names below, and the pairing
        // is still listed.
        const std::optional<StandingTeam> other = opponent(*d.standings, g, team);
        QStringList otherNames;
        if (other)
            for (const StandingMember& m : other->members) otherNames << m.name;
        // One string serves as the chip's text, as the key for its colour and as the tile's
        // property, so the wording that resultOf() returns has to match what resultColor() knows.
        const QString result = resultOf(g, team);
        auto* round = new KitLabel(QStringLiteral("第%1轮").arg(g.round), 12, 600, tourSub());
        // A fixed width, so that the titles of all tiles start at the same place whether the round
        // has one digit or two.
        kitfit::columnWidth(round, 48);
        AppCard* tile =
            tourTile(round,
                     QStringLiteral("vs ") + (other ? QString::number(other->teamNo) : QStringLiteral("?")) +
                         QStringLiteral("号队"),
                     otherNames.join(QStringLiteral("、")),
                     tourChip(result, QColor::fromRgba(resultColor(result)), nullptr), std::nullopt);
        tile->setObjectName(QStringLiteral("myPairing"));
        tile->setProperty("result", result);
        col->addWidget(tile);
    }
    return w;
}

QWidget* TournamentDetailScreen::roundsList(const TournamentDetail& d) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    // One heading per round with its number of pairings, followed by a tile for each: round 2 with
    // 4 pairings reads "第 2 轮（4 场）". The tiles have no tap handler.
    for (const Round& r : rounds(d.groups)) {
        // Between the cards, on the page's gradient: the title colour of what it lies on.
        auto* heading = new KitLabel(QStringLiteral("第 %1 轮（%2 场）").arg(r.number).arg(r.pairings.size()), 13, 700,
                                     std::nullopt, w);
        heading->setRole(KitLabel::Role::Title);
        heading->setObjectName(QStringLiteral("roundHeading"));
        col->addWidget(heading);
        for (const TGroup& g : r.pairings) {
            // Text and colour come from the same call, so they describe the same state of the
            // pairing.
            const RoundStatus st = roundStatus(g);
            auto* status = new KitLabel(st.text, 13, 700, QColor::fromRgba(st.color));
            status->setObjectName(QStringLiteral("pairingStatus"));
            AppCard* tile = tourTile(nullptr, pairingTitle(g), pairingSubtitle(g), status, std::nullopt);
            tile->setObjectName(QStringLiteral("pairingCard"));
            col->addWidget(tile);
        }
    }
    return w;
}
