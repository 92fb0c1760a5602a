/*
 * Shows a page on which a replay is uploaded, downloaded from a player's match, or reopened from
 * history, and then displayed as an analysis. An upload or a history entry goes straight to
 * fetchAnalysis, while a match download is first polled by a timer until the server reports it
 * done. Requests are coroutines that may resume after the page is gone or the user has moved on,
 * so they check a QPointer and, for jobs, polls and player choices, a generation number before
 * touching members. State lives in plain fields; refresh() and refreshPlayers() turn it into
 * widgets inside the part holders, so a change shows only after one of them runs.
 */
#include "screens/replay/replay_screen.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "api/api_exception.h"
#include "api/apis.h"
#include "base/safe_number.h"
#include "base/zone.h"
#include "helpers/formatters.h"
#include "json/reply_text.h"
#include "models/reply_format_error.h"
#include "screens/replay/replay_analysis_view.h"
#include "state/app_scope.h"
#include "widgets/desktop_body.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/pfx_text.h"
#include "widgets/plain_text.h"
#include "widgets/toast.h"

namespace {

// Blocks in the dialog's own event loop and returns the chosen path. A cancelled dialog, an empty
// selection and an empty path all give nullopt, so the caller has one case to test for "nothing to
// upload".
std::optional<QString> replayPickFile(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("选择录像文件"), QString(),
                       QStringLiteral("Skarn 录像 (*.skarn2record)"));
    dialog.setObjectName(QStringLiteral("replayFileDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("打开"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    // The toolkit's own dialog (where the platform has no native one): its dismissing button is
    // quiet beside 打开 as in every dialog of the program, not a second raised button. Its widgets
    // are made when it is shown.
    QMetaObject::invokeMethod(
        &dialog,
        [&dialog] {
            // This runs queued, from the event loop that exec() starts, because before that the
            // search would find no button box. A native dialog has no such child widgets, so both
            // lookups may give null and the styling is then skipped.
            if (auto* buttons = dialog.findChild<QDialogButtonBox*>())
                if (QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel)) {
                    cancel->setProperty("kitVariant", QStringLiteral("text"));
                    cancel->setAutoDefault(false);
                    // A style sheet rule that depends on a dynamic property is not re-evaluated
                    // when the property changes. Unpolishing and polishing again makes the style
                    // read the new kitVariant.
                    cancel->style()->unpolish(cancel);
                    cancel->style()->polish(cancel);
                }
        },
        Qt::QueuedConnection);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    if (path.isEmpty()) return std::nullopt;
    return path;
}

QWidget* replaySpinnerRow(const QString& text, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 4, 0, 4);
    auto* bar = new QProgressBar(w);
    // An equal minimum and maximum puts QProgressBar into its busy animation, which suits a wait
    // of unknown length. With an empty text the row holds the bar alone.
    bar->setRange(0, 0);
    bar->setFixedSize(60, 6);
    bar->setTextVisible(false);
    row->addWidget(bar);
    if (!text.isEmpty()) row->addWidget(new KitLabel(text, 12, 400, Kit::themed(&ThemeGradientExt::subText), w));
    row->addStretch(1);
    return w;
}

KitLabel* replayBold(const QString& text, QWidget* parent) {
    return new KitLabel(text, 15, 700, Kit::themed(&ThemeGradientExt::text), parent);
}

}  // namespace

ReplayScreen::ReplayScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("replayScreen"));
    // The file chooser is held in a member and called through it, so it can be replaced without
    // touching the upload path. pickAndUpload treats an unset picker like a cancelled dialog.
    picker_ = replayPickFile;
    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this, &ReplayScreen::pollTick);

    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(20, 16, 20, 28);
    col->setSpacing(14);
    // The two cards at the top are built once and stay, while the holders below them are filled
    // and emptied by refresh(). The order of the addWidget calls is the order on the page.
    // refresh() dereferences the holders without a check, so it must not run before the last of
    // them exists; buildPlayerCard therefore calls only refreshPlayers().
    col->addWidget(buildUploadCard());
    col->addWidget(buildPlayerCard());
    statusPart_ = new PartHolder(column);
    col->addWidget(statusPart_);
    matchesPart_ = new PartHolder(column);
    col->addWidget(matchesPart_);
    analysisPart_ = new PartHolder(column);
    col->addWidget(analysisPart_);
    historyPart_ = new PartHolder(column);
    col->addWidget(historyPart_);
    emptyPart_ = new PartHolder(column);
    col->addWidget(emptyPart_);
    col->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setScrollContent(scroll, column);
    auto* scaffold = new AdaptivePageScaffold(QStringLiteral("录像分析"), new DesktopBody(scroll, 920));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold);

    refresh();
    reload();
}

ReplayScreen::~ReplayScreen() {
    stopPoll();
}

// The stall clock advances by pollIntervalMs_ per tick rather than by reading a real clock, so
// both values are in the same unit and the deadline is effectively a number of ticks. With an
// interval of 500 and a deadline of 2000, four ticks without movement end the job.
void ReplayScreen::setPollTiming(int intervalMs, int stallDeadlineMs) {
    pollIntervalMs_ = intervalMs;
    stallDeadlineMs_ = stallDeadlineMs;
    poll_->setInterval(intervalMs);
}

// The two loads are independent: either may fail or finish first without holding up the other.
void ReplayScreen::reload() {
    zone::launch(loadHistory());
    zone::launch(loadPlayers());
}

// A failed job keeps its card although nothing is running. A successful one clears both flags, so
// its card disappears and the analysis takes over.
bool ReplayScreen::statusShown() const {
    return busy_ || failed_;
}

bool ReplayScreen::polling() const {
    return poll_->isActive();
}

// Null while no analysis is shown, since qobject_cast passes a null content through.
ReplayAnalysisView* ReplayScreen::analysisView() const {
    return qobject_cast<ReplayAnalysisView*>(analysisPart_->content());
}

// Matches the trimmed query anywhere in the name, ignoring case and keeping the order of players_.
// A blank query returns the whole list. The result is a copy, so callers can iterate it while a
// selection changes the page's state.
QList<Player> ReplayScreen::filteredPlayers() const {
    const QString q = query_.trimmed().toLower();
    if (q.isEmpty()) return players_;
    QList<Player> out;
    for (const Player& p : players_)
        if (p.name.toLower().contains(q)) out.append(p);
    return out;
}

// ---------------------------------------------------------------- loading

QCoro::Task<> ReplayScreen::loadPlayers() {
    QPointer<ReplayScreen> self(this);
    try {
        // Nothing after this await may touch a member until self has been checked, because the
        // page can be closed while the request is out. The catch block needs no such check as it
        // touches none.
        QList<Player> list = co_await AppScope::current().apis().players();
        if (!self) co_return;
        players_ = std::move(list);
        refreshPlayers();
        refresh();
    } catch (...) {
        // The list stays as it was; the page works without it.
    }
}

QCoro::Task<> ReplayScreen::loadHistory() {
    QPointer<ReplayScreen> self(this);
    // A list already shown stays until the new one arrives: its cards may be under the pointer.
    loadingHistory_ = history_.isEmpty();
    // Shows the spinner before the wait begins. Both outcomes reach the code after the try block,
    // so a failed request also clears the loading flag, and the previous history remains in place.
    refresh();
    try {
        QList<ReplayHistoryItem> list = co_await AppScope::current().apis().replayHistory();
        if (!self) co_return;
        history_ = std::move(list);
    } catch (...) {
        if (!self) co_return;
    }
    loadingHistory_ = false;
    refresh();
}

// ---------------------------------------------------------------- jobs

void ReplayScreen::pickAndUpload() {
    // The empty optional stands for both a cancelled picker and a missing one, and leaves the
    // current job undisturbed: beginJob runs only once there is a path.
    const std::optional<QString> path = picker_ ? picker_(this) : std::nullopt;
    if (!path) return;
    zone::launch(doUpload(*path));
}

quint64 ReplayScreen::beginJob() {
    // The page follows one job: a new one supersedes the download being polled, whose later
    // replies would otherwise overwrite what the new one shows.
    stopPoll();
    // The returned number identifies the job, and its coroutine must compare it with
    // jobGeneration_ after each wait. If an upload is job 4 and the user then opens a history
    // entry, the counter becomes 5; when the upload answers, 4 no longer equals 5 and its result
    // or error is dropped.
    return ++jobGeneration_;
}

// The path is taken by value because the coroutine outlives the call that started it, and a
// reference could dangle after the first suspension. The other coroutines here take their
// arguments by value for the same reason.
QCoro::Task<> ReplayScreen::doUpload(QString path) {
    QPointer<ReplayScreen> self(this);
    const quint64 job = beginJob();
    busy_ = true;
    failed_ = false;
    // The upload call reports no intermediate progress here, so the bar stands at a fixed 5% until
    // the analysis arrives or the job fails.
    progress_ = 0.05;
    status_ = QStringLiteral("上传中…");
    analysis_.reset();
    // The old result is removed together with analysis_, since matchesKey and the empty state
    // decide by analysis_ and would otherwise disagree with what is on screen.
    analysisPart_->set(nullptr);
    refresh();
    QString replayId;
    try {
        replayId = co_await AppScope::current().apis().uploadReplay(path);
    } catch (...) {
        if (self && job == jobGeneration_) endJob(QStringLiteral("失败：") + shownErrorText(std::current_exception()));
        co_return;
    }
    // self is tested first because jobGeneration_ is a member and may be read only while the page
    // exists. An upload goes on to fetch its result directly, without polling.
    if (!self || job != jobGeneration_) co_return;
    co_await fetchAnalysis(replayId, job);
}

void ReplayScreen::analyzeMatch(const MatchHistoryItem& match) {
    zone::launch(doAnalyzeMatch(match));
}

QCoro::Task<> ReplayScreen::doAnalyzeMatch(MatchHistoryItem match) {
    QPointer<ReplayScreen> self(this);
    const quint64 job = beginJob();
    busy_ = true;
    failed_ = false;
    progress_ = 0;
    status_ = QStringLiteral("从官网下载录像…");
    analysis_.reset();
    analysisPart_->set(nullptr);
    refresh();

    // The request takes one profile id beside the match id. It comes from the first player of the
    // first team that has players; teams without players are skipped. With no such team, or when
    // that player has no profile id, 0 is sent.
    qint64 profileId = 0;
    if (!match.teams.isEmpty()) {
        for (const MatchTeam& t : match.teams) {
            if (t.players.isEmpty()) continue;
            profileId = t.players.front().profileId.value_or(0);
            break;
        }
    }
    const QString gameId = match.matchId.value_or(QString());
    QString replayId;
    try {
        replayId = co_await AppScope::current().apis().downloadFromUrl(gameId, profileId);
    } catch (...) {
        if (self && job == jobGeneration_) endJob(QStringLiteral("失败：") + shownErrorText(std::current_exception()));
        co_return;
    }
    if (!self || job != jobGeneration_) co_return;
    // The download call returns an id before the analysis is ready, so this job continues through
    // the timer. busy_ stays true until pollOnce reaches fetchAnalysis or endJob.
    startPoll(replayId);
}

// Resets everything the stall check depends on, so time spent on an earlier replay is not counted
// against this one. The first question goes out one interval after the start, not at once.
void ReplayScreen::startPoll(const QString& replayId) {
    stopPoll();
    pollReplayId_ = replayId;
    lastProgress_.reset();
    pollClockMs_ = 0;
    lastMoveMs_ = 0;
    poll_->start(pollIntervalMs_);
}

// Invalidates the poll but not the job: jobGeneration_ is left alone, so pollOnce can stop the
// timer and still fetch the result for the same job. Calling it with no poll running is harmless.
void ReplayScreen::stopPoll() {
    // Replies of a stopped poll are recognised by its generation and dropped.
    ++pollGeneration_;
    poll_->stop();
    progressInFlight_ = false;
}

void ReplayScreen::pollTick() {
    pollClockMs_ += pollIntervalMs_;
    // The deadline is tested before the in-flight check, so a request that never returns cannot
    // keep the job alive. It measures time since the last change, not total duration: with a
    // deadline of 2000 and the last change at 1000, the job fails once the clock reaches 3000.
    if (pollClockMs_ - lastMoveMs_ >= stallDeadlineMs_) {
        stopPoll();
        endJob(QStringLiteral("分析失败：服务器长时间没有进展，请稍后重试"));
        return;
    }
    // A server that answers slowly gets one question at a time, not a pile of them.
    if (progressInFlight_) return;
    progressInFlight_ = true;
    // The current generation travels with the request, so the reply can later be matched to the
    // poll that asked for it.
    zone::launch(pollOnce(pollReplayId_, pollGeneration_));
}

QCoro::Task<> ReplayScreen::pollOnce(QString replayId, quint64 poll) {
    QPointer<ReplayScreen> self(this);
    ReplayProgress p;
    try {
        p = co_await AppScope::current().apis().replayProgress(replayId);
    } catch (...) {
        // Not shown: the next tick asks again, and the deadline ends a job that never answers.
        if (self && poll == pollGeneration_) progressInFlight_ = false;
        co_return;
    }
    // A reply from a stopped poll leaves progressInFlight_ alone, because by now the flag may
    // belong to a newer poll's request, and clearing it would let two run at once.
    if (!self || poll != pollGeneration_) co_return;
    progressInFlight_ = false;
    // Only a reply that differs from the previous one counts as movement. A server repeating the
    // same state therefore still runs into the deadline, while the first reply always counts
    // because startPoll cleared lastProgress_.
    if (!lastProgress_ || *lastProgress_ != p) {
        lastProgress_ = p;
        lastMoveMs_ = pollClockMs_;
    }
    // The server's percentage becomes a fraction and is held within 0 to 1, so 25 gives 0.25 and
    // 140 gives 1.0, which keeps the bar within its range.
    progress_ = std::clamp(static_cast<double>(p.progress) / 100.0, 0.0, 1.0);
    status_ = cutReplyText(p.message.isEmpty() ? p.status : p.message);
    if (p.isDone()) {
        stopPoll();
        refresh();
        // Reading jobGeneration_ here still gives this poll's own job: beginJob stops the poll
        // before it counts up, so a newer job would already have failed the generation check
        // above. The timer is stopped first so that no further tick asks about a finished replay.
        co_await fetchAnalysis(replayId, jobGeneration_);
        co_return;
    }
    if (p.isError()) {
        stopPoll();
        endJob(QStringLiteral("分析失败：") + cutReplyText(p.message));
        co_return;
    }
    refresh();
}

// The common end of every failed job. Callers must already have checked that their job is the
// current one, since this overwrites the status without testing.
void ReplayScreen::endJob(const QString& failure) {
    // The failure stays on the page until the user starts something else.
    stopPoll();
    busy_ = false;
    failed_ = true;
    status_ = failure;
    refresh();
}

void ReplayScreen::openHistory(const ReplayHistoryItem& item) {
    // beginJob supersedes any running job before the fetch starts. busy_ is not raised, so a quiet
    // page shows no status card for this, and the analysis on screen stays until the new one
    // replaces it.
    zone::launch(fetchAnalysis(item.gameId, beginJob()));
}

// The last step of all three routes. It either installs a result or ends in endJob, and both clear
// busy_, including one left set by a job that this one superseded.
QCoro::Task<> ReplayScreen::fetchAnalysis(QString replayId, quint64 job) {
    QPointer<ReplayScreen> self(this);
    QJsonObject reply;
    try {
        reply = co_await AppScope::current().apis().replayAnalysis(replayId);
    } catch (...) {
        if (self && job == jobGeneration_)
            endJob(QStringLiteral("获取结果失败：") + shownErrorText(std::current_exception()));
        co_return;
    }
    if (!self || job != jobGeneration_) co_return;
    const QJsonValue analysis = reply.value(QStringLiteral("analysis"));
    if (!analysis.isObject()) {
        // A finished job without its result is a failure, not a success with nothing to show.
        endJob(QStringLiteral("获取结果失败：服务器未返回分析结果"));
        co_return;
    }
    analysis_ = analysis.toObject();
    busy_ = false;
    failed_ = false;
    progress_ = 1;
    status_ = QStringLiteral("完成");
    analysisPart_->set(new ReplayAnalysisView(*analysis_));
    // With analysis_ now set, this hides the match list but does not clear matches_; the list
    // returns when a later job resets analysis_. The history is then loaded again, without a
    // spinner if entries are already shown.
    refresh();
    zone::launch(loadHistory());
}

// ---------------------------------------------------------------- players

void ReplayScreen::selectPlayer(const Player& player) {
    zone::launch(doSelectPlayer(player));
}

QCoro::Task<> ReplayScreen::doSelectPlayer(Player player) {
    QPointer<ReplayScreen> self(this);
    // Player choices have their own counter, separate from jobs. Choosing A gives 1 and then B
    // gives 2; A's late reply or error carries 1 and is ignored, and loadingMatches_ stays true
    // until B's own request finishes.
    const quint64 generation = ++selectGeneration_;
    selected_ = player;
    loadingMatches_ = true;
    matches_.clear();
    analysis_.reset();
    analysisPart_->set(nullptr);
    refreshPlayers();
    refresh();
    QList<MatchHistoryItem> list;
    try {
        // A player without a profile id is looked up by the plain id instead.
        list = co_await AppScope::current().apis().replayMatches(player.profileId.value_or(player.id));
        if (!self) co_return;
        // A later choice owns the list.
        if (generation == selectGeneration_) matches_ = std::move(list);
    } catch (...) {
        if (!self) co_return;
        if (generation == selectGeneration_) toast(this, shownErrorText(std::current_exception()));
    }
    if (generation != selectGeneration_) co_return;
    loadingMatches_ = false;
    refreshPlayers();
    refresh();
}

// An exact name wins over a partial one: for "an" with "Dan" listed before "An", the loop picks
// "An", and only without an exact match is the first listed player taken. The candidates come from
// query_, so text should be what the search field holds.
void ReplayScreen::submitSearch(const QString& text) {
    const QString q = text.trimmed().toLower();
    if (q.isEmpty()) return;
    const QList<Player> shown = filteredPlayers();
    for (const Player& p : shown) {
        if (p.name.toLower() == q) {
            selectPlayer(p);
            return;
        }
    }
    if (!shown.isEmpty()) selectPlayer(shown.front());
}

// ---------------------------------------------------------------- view

QWidget* ReplayScreen::buildUploadCard() {
    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("uploadCard"));
    QVBoxLayout* col = card->contentLayout();
    col->setSpacing(8);
    col->addWidget(replayBold(QStringLiteral("上传录像文件"), card));
    auto* help = new KitLabel(QStringLiteral("支持 .skarn2record 文件（≤100MB），服务端解析后返回详细数据"), 12, 400,
                              Kit::themed(&ThemeGradientExt::subText), card);
    help->setWordWrap(true);
    col->addWidget(help);
    auto* button = new KitButton(KitButton::Variant::Outlined, QStringLiteral("选择文件上传"),
                                 QStringLiteral("upload_file"), card);
    button->setObjectName(QStringLiteral("uploadButton"));
    connect(button, &QAbstractButton::clicked, this, &ReplayScreen::pickAndUpload);
    auto* row = new QHBoxLayout;
    row->addWidget(button);
    row->addStretch(1);
    col->addLayout(row);
    return card;
}

QWidget* ReplayScreen::buildPlayerCard() {
    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("playerCard"));
    QVBoxLayout* col = card->contentLayout();
    col->setSpacing(8);
    col->addWidget(replayBold(QStringLiteral("从当前群体选择玩家"), card));
    auto* row = new QHBoxLayout;
    search_ = new QLineEdit(card);
    search_->setObjectName(QStringLiteral("playerSearch"));
    search_->setPlaceholderText(QStringLiteral("搜索玩家名..."));
    addFieldIcon(search_, QStringLiteral("search"));
    search_->setClearButtonEnabled(true);
    // The field lives outside playerList_, so rebuilding the rows on every keystroke does not take
    // the cursor or the focus away from it.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) {
        query_ = t;
        refreshPlayers();
        refresh();
    });
    connect(search_, &QLineEdit::returnPressed, this, [this] { submitSearch(search_->text()); });
    row->addWidget(search_, 1);
    col->addLayout(row);
    playerList_ = new PartHolder(card);
    col->addWidget(playerList_);
    refreshPlayers();
    return card;
}

// Replaces the list with exactly one of three contents: a spinner while matches load, a notice
// when nobody matches, or the rows. Unlike refresh() it compares nothing and rebuilds on each
// call, so it belongs only where the players, the query, the selection or the loading flag
// changed.
void ReplayScreen::refreshPlayers() {
    if (!playerList_) return;
    if (loadingMatches_) {
        playerList_->set(replaySpinnerRow(QStringLiteral("加载对局中..."), nullptr));
        return;
    }
    const QList<Player> shown = filteredPlayers();
    if (shown.isEmpty()) {
        playerList_->set(new KitLabel(QStringLiteral("无匹配玩家"), 13, 400, Kit::themed(&ThemeGradientExt::subText)));
        return;
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("playerList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A long list scrolls within this height instead of pushing the rest of the page down.
    scroll->setMaximumHeight(200);
    auto* list = new QWidget;
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    for (const Player& p : shown) {
        const bool chosen = selected_ && selected_->id == p.id;
        auto* rowCard = new AppCard(nullptr, AppCardOptions{QMargins(10, 6, 10, 6),
                                                            10,
                                                            chosen ? std::optional<KitColor>([] {
                                                                return Kit::withOpacity(Kit::colors().primary, 0.14);
                                                            })
                                                                   : std::nullopt,
                                                            {},
                                                            std::nullopt});
        rowCard->setObjectName(chosen ? QStringLiteral("playerRowSelected") : QStringLiteral("playerRow"));
        rowCard->setProperty("playerId", p.id);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        PfxStyle style;
        style.size = 13;
        style.weight = 600;
        auto* name = new PfxText(cutReplyText(p.name, 64, 1), p.fx, style, 1, PfxOverflow::Ellipsis, true, rowCard);
        name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        row->addWidget(name, 1);
        row->addWidget(new KitLabel(QStringLiteral("★") + QString::number(p.score, 'f', 1), 12, 600,
                                    QColor(0xFF, 0xB6, 0x48), rowCard));
        if (p.profileId)
            row->addWidget(new KitLabel(QStringLiteral("ID:") + QString::number(*p.profileId), 11, 400,
                                        Kit::themed(&ThemeGradientExt::subText), rowCard));
        row->addWidget(
            KitLabel::icon(QStringLiteral("chevron_right"), 18, Kit::themed(&ThemeGradientExt::subText), rowCard));
        rowCard->contentLayout()->addLayout(row);
        // The handler keeps its own copy of the player, as the local list it was built from is
        // gone when the tap comes.
        rowCard->setOnTap([this, p] { selectPlayer(p); });
        col->addWidget(rowCard);
    }
    setScrollContent(scroll, list);
    playerList_->set(scroll);
}

QWidget* ReplayScreen::buildStatus() {
    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("statusCard"));
    QVBoxLayout* col = card->contentLayout();
    col->setSpacing(8);
    statusText_ = new KitLabel(QString(), 13, 600, std::nullopt, card);
    statusText_->setObjectName(QStringLiteral("statusText"));
    statusText_->setWordWrap(true);
    col->addWidget(statusText_);
    auto* row = new QHBoxLayout;
    statusBar_ = new QProgressBar(card);
    statusBar_->setObjectName(QStringLiteral("statusBar"));
    statusBar_->setRange(0, 1000);
    statusBar_->setTextVisible(false);
    statusBar_->setFixedHeight(6);
    row->addWidget(statusBar_, 1);
    statusPercent_ = new KitLabel(QString(), 12, 600, Kit::themed(&ThemeGradientExt::subText), card);
    statusPercent_->setObjectName(QStringLiteral("statusPercent"));
    row->addWidget(statusPercent_);
    col->addLayout(row);
    return card;
}

// Needs the card from buildStatus to be in place, because the three widget pointers refer to its
// children; refresh() checks this before calling. A progress of 0.05 sets the bar to 50 of 1000
// and the label to "5%". After a failure only the text remains, in the danger colour.
void ReplayScreen::updateStatus() {
    plaintext::setWrappedText(statusText_, status_);
    statusText_->setColor(failed_ ? KitColor(Kit::danger()) : Kit::themed(&ThemeGradientExt::text));
    statusBar_->setValue(static_cast<int>(progress_ * 1000));
    statusBar_->setVisible(busy_);
    statusPercent_->setText(QString::number(static_cast<int>(progress_ * 100)) + QStringLiteral("%"));
    statusPercent_->setVisible(busy_);
}

QWidget* ReplayScreen::buildMatches() {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col->addWidget(new SectionTitle(QStringLiteral("选择对局下载录像"), QStringLiteral("download"), w));
    for (qsizetype i = 0; i < std::min<qsizetype>(kMaxListed, matches_.size()); ++i) {
        const MatchHistoryItem& m = matches_.at(i);
        auto* card = new AppCard(nullptr, AppCardOptions{QMargins(14, 10, 14, 10), 12, std::nullopt, {}, std::nullopt});
        card->setObjectName(QStringLiteral("matchCard"));
        auto* row = new QHBoxLayout;
        const bool won = m.wonAny();
        row->addWidget(KitLabel::icon(won ? QStringLiteral("check_circle") : QStringLiteral("cancel"), 20,
                                      won ? QColor(0x3D, 0xDC, 0x84) : QColor(0xFF, 0x5C, 0x72), card));
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        auto* map = new KitLabel(cutReplyText(m.mapName.value_or(m.name), 60, 1), 14, 600,
                                 Kit::themed(&ThemeGradientExt::text), card);
        text->addWidget(map);
        text->addWidget(new KitLabel(m.started ? fmtTime(safe::mul(*m.started, 1000)) : QStringLiteral("-"), 12, 400,
                                     Kit::themed(&ThemeGradientExt::subText), card));
        row->addLayout(text, 1);
        row->addWidget(KitLabel::icon(QStringLiteral("download"), 20, Kit::themed(&ThemeGradientExt::primary), card));
        card->contentLayout()->addLayout(row);
        card->setOnTap([this, m] { analyzeMatch(m); });
        col->addWidget(card);
    }
    return w;
}

QWidget* ReplayScreen::buildHistory() {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col->addWidget(new SectionTitle(QStringLiteral("缓存历史（可秒看）"), QStringLiteral("history"), w));
    if (loadingHistory_) {
        col->addWidget(replaySpinnerRow(QString(), w));
        return w;
    }
    if (history_.isEmpty()) {
        col->addWidget(new EmptyState(QStringLiteral("暂无已分析的录像"), QStringLiteral("history"), w));
        return w;
    }
    for (qsizetype i = 0; i < std::min<qsizetype>(kMaxListed, history_.size()); ++i) {
        const ReplayHistoryItem& h = history_.at(i);
        auto* card = new AppCard(nullptr, AppCardOptions{QMargins(14, 10, 14, 10), 12, std::nullopt, {}, std::nullopt});
        card->setObjectName(QStringLiteral("historyCard"));
        auto* row = new QHBoxLayout;
        row->addWidget(KitLabel::icon(QStringLiteral("history"), 20, Kit::themed(&ThemeGradientExt::primary), card));
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        // The title falls back from the duration to the map size and then to a fixed word, so a
        // row is not left untitled when both are absent.
        const QString title = h.durationFormatted.value_or(h.mapSize.value_or(QStringLiteral("录像")));
        text->addWidget(new KitLabel(cutReplyText(title, 60, 1), 14, 600, Kit::themed(&ThemeGradientExt::text), card));
        QStringList names;
        for (const ReplayHistoryPlayer& p : h.players) {
            if (p.name.isEmpty()) continue;
            names << p.name;
            // Unnamed players are skipped before the count, so six entries A, "", B, C, D, E give
            // "A / B / C / D".
            if (names.size() == 4) break;
        }
        auto* who = new KitLabel(cutReplyText(names.join(QStringLiteral(" / ")), 120, 1), 12, 400,
                                 Kit::themed(&ThemeGradientExt::subText), card);
        who->setObjectName(QStringLiteral("historyPlayers"));
        text->addWidget(who);
        row->addLayout(text, 1);
        row->addWidget(
            KitLabel::icon(QStringLiteral("chevron_right"), 18, Kit::themed(&ThemeGradientExt::subText), card));
        card->contentLayout()->addLayout(row);
        card->setOnTap([this, h] { openHistory(h); });
        col->addWidget(card);
    }
    return w;
}

// Builds a fingerprint of what the match list displays, which refresh() compares to decide on a
// rebuild. An empty key means the list is hidden, either for lack of matches or because an
// analysis is shown. Anything newly displayed in buildMatches must be added here too, or a change
// in it would not appear.
QString ReplayScreen::matchesKey() const {
    if (matches_.isEmpty() || analysis_) return {};
    QString key;
    for (qsizetype i = 0; i < std::min<qsizetype>(kMaxListed, matches_.size()); ++i) {
        const MatchHistoryItem& m = matches_.at(i);
        // Control characters separate fields and records so that neighbouring texts cannot run
        // together: "ab" then "c" and "a" then "bc" would otherwise give the same key. A missing
        // start time is written as -1.
        key += m.matchId.value_or(QString()) + u'\x1f' + m.mapName.value_or(m.name) + u'\x1f' +
               QString::number(m.started.value_or(-1)) + (m.wonAny() ? u'+' : u'-') + u'\x1e';
    }
    return key;
}

// This key is never empty, since an empty history still gives "list"; the section therefore stays
// on the page and can show its own notice. The loading state has a separate key, so the switch
// from spinner to list is seen as a change.
QString ReplayScreen::historyKey() const {
    if (loadingHistory_) return QStringLiteral("loading");
    QString key = QStringLiteral("list");
    for (qsizetype i = 0; i < std::min<qsizetype>(kMaxListed, history_.size()); ++i) {
        const ReplayHistoryItem& h = history_.at(i);
        key += u'\x1e' + h.gameId + u'\x1f' + h.durationFormatted.value_or(QString()) + u'\x1f' +
               h.mapSize.value_or(QString());
        for (const ReplayHistoryPlayer& p : h.players) key += u'\x1f' + p.name;
    }
    return key;
}

void ReplayScreen::refresh() {
    // Parts are rebuilt only when what they show changed: a poll's reply comes several times a
    // second, and a card rebuilt under the pointer loses the press that is on it.
    if (!statusShown()) {
        statusPart_->set(nullptr);
    } else if (!statusPart_->content()) {
        statusPart_->set(buildStatus());
    }
    if (statusPart_->content()) updateStatus();
    // The remembered key is optional, so the first call differs from everything and builds even
    // when the key is empty.
    if (const QString key = matchesKey(); !shownMatchesKey_ || *shownMatchesKey_ != key) {
        shownMatchesKey_ = key;
        matchesPart_->set(key.isEmpty() ? nullptr : buildMatches());
    }
    if (const QString key = historyKey(); !shownHistoryKey_ || *shownHistoryKey_ != key) {
        shownHistoryKey_ = key;
        historyPart_->set(buildHistory());
    }
    // The hint is for a page with nothing to show and nothing under way. A failed job does not
    // suppress it, so it can stand below the error. Comparing with the holder's content avoids
    // replacing a hint that is already there.
    const bool empty = !analysis_ && !busy_ && matches_.isEmpty() && history_.isEmpty() && !loadingHistory_;
    if (empty != (emptyPart_->content() != nullptr))
        emptyPart_->set(
            empty ? new EmptyState(
                        QStringLiteral(
                            "上传录像文件，或搜索玩家下载官方录像\n系统将解析 APM、经济、军事、雷达等详细数据"),
                        QStringLiteral("movie"))
                  : nullptr);
}
