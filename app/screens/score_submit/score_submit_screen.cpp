/*
 * Runs a three-step form page: search for a player name, pick a profile and look at its recent
 * matches, then post a score for it. The handlers write what they learn into member fields, and
 * refresh() redraws the changing parts of the page from those fields, so a handler changes state
 * first and refreshes after. Searches and selections run as coroutines that each hold a generation
 * number, and a reply whose number is no longer current is dropped. A selection waits for three
 * requests, which decide whether the score step is offered, which matches are listed and which
 * score is suggested. After every await the code checks that the page still exists before it
 * touches a member.
 */
#include "screens/score_submit/score_submit_screen.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "api/api_client.h"
#include "api/api_exception.h"
#include "api/apis.h"
#include "base/zone.h"
#include "helpers/score_submit_rules.h"
#include "json/json_readers.h"
#include "json/reply_text.h"
#include "models/match.h"
#include "models/reply_format_error.h"
#include "state/app_scope.h"
#include "state/community_provider.h"
#include "widgets/desktop_body.h"
#include "widgets/kit_fit.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/plain_text.h"
#include "widgets/toast.h"

namespace {

// Green marks a win or an accepted submission, red a loss, a failure or a block. Both carry full
// alpha, and the card backgrounds thin them with withOpacity.
constexpr QRgb kSubmitGreen = 0xFF2E7D32;
constexpr QRgb kSubmitRed = 0xFFC62828;
constexpr int kSubmitMaxMatches = 8;

// A field that cannot be read as text gives an empty string, so callers test isEmpty() instead of
// handling a missing value.
QString submitTextOf(const QJsonObject& o, const char* key) {
    return cutReplyText(J::textOf(o.value(QLatin1String(key))).value_or(QString()), 80, 1);
}

// The disc is a 24 pixel square with a corner radius of half that, 12. If the size changes, the
// radius must change with it.
QWidget* submitStepBadge(const QString& number, const QString& title) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 6, 0, 0);
    row->setSpacing(8);
    auto* badge = new KitLabel(number, 13, 700, QColor(Qt::white), w);
    badge->setObjectName(QStringLiteral("stepBadge"));
    badge->setAlignment(Qt::AlignCenter);
    kitfit::square(badge, 24);
    Kit::markFilled(badge, [] { return Kit::colors().primary; });  // the number is held to its disc
    // The selector names the badge's object name, so the rule styles this label and not others
    // that might sit below it.
    Kit::setThemedStyleSheet(badge, [] {
        return QStringLiteral("QLabel#stepBadge{background:%1;border-radius:12px;}").arg(Kit::colors().primary.name());
    });
    row->addWidget(badge);
    row->addWidget(new KitLabel(title, 15, 700, Kit::themed(&ThemeGradientExt::text), w), 1);
    return w;
}

// A range of 0 to 0 puts QProgressBar into its busy state, which suits requests that report no
// progress.
QWidget* submitSpinner() {
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    return bar;
}

// The label column has the same width in each row, so the values of rows stacked in one card start
// at the same place.
QWidget* submitInfoRow(const QString& label, const QString& value, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    auto* l = new KitLabel(label, 13, 400, Kit::themed(&ThemeGradientExt::subText), w);
    kitfit::columnWidth(l, 90);
    row->addWidget(l);
    row->addWidget(new KitLabel(value, 13, 600, Kit::themed(&ThemeGradientExt::text), w), 1);
    return w;
}

// A box of one line: green with a tick, or red with the given icon.
QWidget* submitNotice(const QString& text, bool good, const QString& badIcon) {
    const QColor c = QColor::fromRgba(good ? kSubmitGreen : kSubmitRed);
    auto* card =
        new AppCard(nullptr, AppCardOptions{QMargins(12, 8, 12, 8), 10, Kit::withOpacity(c, 0.10), {}, std::nullopt});
    auto* row = new QHBoxLayout;
    row->addWidget(KitLabel::icon(good ? QStringLiteral("check_circle") : badIcon, 18, c, card));
    auto* l = new KitLabel(QString(), 13, 500, c, card);
    l->setObjectName(QStringLiteral("noticeText"));
    plaintext::setWrappedText(l, text);
    row->addWidget(l, 1);
    card->contentLayout()->addLayout(row);
    return card;
}

// The recent matches as the page keeps them.
QJsonObject submitMatchOf(const MatchHistoryItem& m) {
    QJsonArray teams;
    for (const MatchTeam& t : m.teams) {
        QJsonArray players;
        for (const MatchTeamPlayer& p : t.players)
            players.append(QJsonObject{{QStringLiteral("name"), p.name},
                                       {QStringLiteral("civName"), p.civilizationName.value_or(QString())},
                                       {QStringLiteral("won"), p.won}});
        teams.append(QJsonObject{{QStringLiteral("teamId"), t.teamId}, {QStringLiteral("players"), players}});
    }
    // A match without a map name falls back to its own name; matchItem writes the unknown-map text
    // only when that is empty as well.
    QJsonObject o{{QStringLiteral("matchId"), m.matchId.value_or(QString())},
                  {QStringLiteral("mapName"), m.mapName.value_or(m.name)},
                  {QStringLiteral("teams"), teams}};
    // A missing time is kept as JSON null and not as 0, which would read as a real moment. Both
    // branches are spelled as QJsonValue because the conditional needs one common type.
    o.insert(QStringLiteral("started"), m.started ? QJsonValue(*m.started) : QJsonValue());
    o.insert(QStringLiteral("finished"), m.finished ? QJsonValue(*m.finished) : QJsonValue());
    return o;
}

// The team counts as winner when at least one of its players has the won flag. With flags false
// and true the heading is green, while each row still shows its own player's tick or cross. A team
// without players finds no winner and is drawn as a loss.
QWidget* submitTeamCard(const QJsonObject& team) {
    const QList<QJsonObject> players = J::list(team, QStringLiteral("players")).value_or(QList<QJsonObject>{});
    const bool won = std::any_of(players.cbegin(), players.cend(),
                                 [](const QJsonObject& p) { return p.value(QStringLiteral("won")).toBool(); });
    const QColor c = QColor::fromRgba(won ? kSubmitGreen : kSubmitRed);
    auto* card =
        new AppCard(nullptr, AppCardOptions{QMargins(10, 8, 10, 8), 10, Kit::withOpacity(c, 0.08), {}, std::nullopt});
    card->setObjectName(QStringLiteral("teamCard"));
    card->contentLayout()->setSpacing(3);
    card->contentLayout()->addWidget(
        new KitLabel(won ? QStringLiteral("✅ 胜利") : QStringLiteral("❌ 失败"), 12, 700, c, card));
    for (const QJsonObject& p : players) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        const bool pw = p.value(QStringLiteral("won")).toBool();
        row->addWidget(KitLabel::icon(pw ? QStringLiteral("check") : QStringLiteral("close"), 14,
                                      QColor::fromRgba(pw ? kSubmitGreen : kSubmitRed), card));
        QString line = submitTextOf(p, "name");
        const QString civ = submitTextOf(p, "civName");
        // The separator goes in together with the civilization, so a player without one leaves no
        // dangling dot.
        if (!civ.isEmpty()) line += QStringLiteral(" · ") + civ;
        row->addWidget(new KitLabel(line, 12, 400, Kit::themed(&ThemeGradientExt::text), card), 1);
        card->contentLayout()->addLayout(row);
    }
    return card;
}

}  // namespace

// Both build calls create the fields and holders that refresh() dereferences without a check, so
// they have to run before it. The order of the addWidget calls is the order of the steps on the
// page; the identity holder sits between search and score although it starts without content.
ScoreSubmitScreen::ScoreSubmitScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scoreSubmitScreen"));
    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(20, 16, 20, 28);
    col->setSpacing(12);
    auto* flow = new KitLabel(QStringLiteral("搜索游戏名 → 确认身份 → 填写分数 → 等待审核"), 13, 500,
                              Kit::themed(&ThemeGradientExt::subText), column);
    col->addWidget(flow);
    col->addWidget(submitStepBadge(QStringLiteral("1"), QStringLiteral("搜索游戏名")));
    col->addWidget(buildSearchStep());
    identity_ = new PartHolder(column);
    col->addWidget(identity_);
    scoreStep_ = buildScoreStep();
    col->addWidget(scoreStep_);
    // Takes up the spare height, so the steps stay at the top when they are shorter than the
    // window.
    col->addStretch(1);

    auto* scroll = new QScrollArea;
    // Lets the column follow the width of the viewport. With the horizontal bar switched off, a
    // wider column could not be scrolled into view.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setScrollContent(scroll, column);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new AdaptivePageScaffold(QStringLiteral("分数上报"), new DesktopBody(scroll, 860)));
    refresh();
}

// Falls back to community 1 when none is selected, so the check and the submission have an id to
// send. It is read at the time of each call, so a community changed in between is picked up by the
// next one.
qint64 ScoreSubmitScreen::communityId() const {
    const std::optional<Community>& c = AppScope::current().communities().selected();
    return c ? c->id : 1;
}

// A failed attempt leaves submitted_ false and the button usable for a retry; an accepted one
// keeps it off.
bool ScoreSubmitScreen::submitEnabled() const {
    return !submitting_ && submitted_ != true;
}

// ---------------------------------------------------------------- step 1

void ScoreSubmitScreen::search() {
    // Trimming comes before the length test, so " a " counts as one character and is refused. The
    // size is in UTF-16 units, so a single common Chinese character is refused too.
    const QString name = name_->text().trimmed();
    if (name.size() < 2) {
        toast(this, QStringLiteral("请输入至少2个字符"));
        return;
    }
    zone::launch(doSearch(name));
}

// Drops the old results and selection at once, then fills in the new list if this is still the
// latest search. Overlap is possible because refresh() disables only the button, while Return in
// the field still starts a search. If a first search holds 1 and a second raises the counter to 2,
// the first reply compares 1 with 2 and changes nothing.
QCoro::Task<> ScoreSubmitScreen::doSearch(QString name) {
    QPointer<ScoreSubmitScreen> self(this);
    const quint64 generation = ++searchGeneration_;
    searching_ = true;
    results_.clear();
    selected_.reset();
    ++selectGeneration_;  // a selection still loading belongs to the old results
    // The superseded doSelect returns before it would clear this flag, so it has to be cleared
    // here.
    loadingSelection_ = false;
    matches_.clear();
    refresh();
    try {
        QList<QJsonObject> found = co_await AppScope::current().apis().searchProfile(name);
        // The page can be destroyed during the await. This test must come before any member is
        // read, the generation included.
        if (!self) co_return;
        if (generation == searchGeneration_) results_ = std::move(found);
    } catch (...) {
        // The await can also resume by throwing, so the same test is needed on this path before
        // the toast uses the page.
        if (!self) co_return;
        if (generation == searchGeneration_)
            toast(this, QStringLiteral("搜索失败: ") + shownErrorText(std::current_exception()));
    }
    // An outdated search must not clear searching_, since the newer one is still waiting and its
    // spinner should stay.
    if (generation != searchGeneration_) co_return;
    searching_ = false;
    refresh();
}

// ---------------------------------------------------------------- step 2

void ScoreSubmitScreen::selectProfile(const QJsonObject& profile) {
    // Raising the counter makes each tap supersede the selection before it, even a tap on the same
    // profile. doSelect takes its own copy of the profile, because its refresh replaces the result
    // cards and the reference here belongs to the tapped card's callback.
    zone::launch(doSelect(profile, ++selectGeneration_));
}

namespace {

// Turns an exception into text, so that awaiting this task does not throw and doSelect can go on
// to the other two. On failure the optional stays empty and the text is set. Both pointers lead to
// locals of doSelect, which must outlive this task.
QCoro::Task<> submitCheck(qint64 profileId, qint64 communityId, std::optional<QJsonObject>* out, QString* failure) {
    try {
        *out = co_await AppScope::current().apis().checkScoreSubmit(profileId, communityId);
    } catch (...) {
        *failure = shownErrorText(std::current_exception());
    }
}

// A failure is swallowed and leaves the list empty, so the page then shows the same text as for a
// player without matches. The list only helps to recognise the player and does not stop a
// submission.
QCoro::Task<> submitMatches(qint64 profileId, QList<MatchHistoryItem>* out) {
    try {
        *out = co_await AppScope::current().apis().replayMatches(profileId);
    } catch (...) {
    }
}

// The rating only feeds the suggested score, so a failed request leaves the object empty and the
// selection goes on.
QCoro::Task<> submitLadder(qint64 profileId, QJsonObject* out) {
    try {
        *out = co_await AppScope::current().apis().leaderboardPlayer(profileId);
    } catch (...) {
    }
}

}  // namespace

// Shows the chosen profile at once with a spinner, then applies the three replies together in one
// refresh. Nothing from the replies reaches a member until all have ended and the selection is
// known to be the current one.
QCoro::Task<> ScoreSubmitScreen::doSelect(QJsonObject profile, quint64 generation) {
    QPointer<ScoreSubmitScreen> self(this);
    selected_ = profile;
    loadingSelection_ = true;
    matches_.clear();
    // Otherwise the previous profile's block would stay on the new profile's card while its check
    // is still out.
    blockReason_.reset();
    refresh();

    const qint64 profileId = J::intOf(profile.value(QStringLiteral("profileId"))).value_or(0);
    std::optional<QJsonObject> check;
    QString checkFailure;
    QList<MatchHistoryItem> recent;
    QJsonObject ladder;
    // QCoro tasks start when they are called, so the three requests run side by side. With replies
    // after 200, 500 and 300 ms the wait is about 500 ms, not 1000.
    QCoro::Task<> a = submitCheck(profileId, communityId(), &check, &checkFailure);
    QCoro::Task<> b = submitMatches(profileId, &recent);
    QCoro::Task<> c = submitLadder(profileId, &ladder);
    // All three are awaited before any return, even when the page is gone or the selection
    // outdated. The tasks write through pointers into this frame, and an early return would leave
    // them with dangling ones.
    co_await std::move(a);
    co_await std::move(b);
    co_await std::move(c);
    // Closed, or another profile chosen meanwhile: that one's replies decide.
    if (!self || generation != selectGeneration_) co_return;

    blockReason_ = scoresubmit::blockReason(check, checkFailure);
    matches_.clear();
    for (const MatchHistoryItem& m : recent) matches_.append(submitMatchOf(m));
    // Replaces whatever is in the score field, including a number typed while the replies were on
    // their way.
    score_->setText(scoresubmit::suggestedText(scoresubmit::ladderRating(ladder)));
    loadingSelection_ = false;
    refresh();
}

// ---------------------------------------------------------------- step 3

void ScoreSubmitScreen::submit() {
    if (!selected_) return;
    const std::optional<double> score = scoresubmit::parseScore(score_->text());
    if (!score) {
        toast(this, QStringLiteral("分数必须在 1-10 之间"));
        return;
    }
    // The id and name are passed on as the JSON values the search returned, so an id keeps its
    // type, number or text.
    QJsonObject body{{QStringLiteral("profileId"), selected_->value(QStringLiteral("profileId"))},
                     {QStringLiteral("name"), selected_->value(QStringLiteral("name"))},
                     {QStringLiteral("score"), *score},
                     {QStringLiteral("communityId"), communityId()}};
    zone::launch(doSubmit(body));
}

// Posts the score and reduces each outcome to submitted_ and resultText_, from which refresh()
// draws the notice and the button.
QCoro::Task<> ScoreSubmitScreen::doSubmit(QJsonObject body) {
    QPointer<ScoreSubmitScreen> self(this);
    // Set before the refresh, which then rebuilds the button without an action, so a second press
    // cannot send the score twice.
    submitting_ = true;
    resultText_.reset();
    refresh();
    try {
        const QJsonValue reply =
            co_await AppScope::current().api().post(QStringLiteral("/api/score-submit"), body, false);
        if (!self) co_return;
        // Success is read off the whole reply: a success envelope that also carries "data"
        // went through, whatever the data holds.
        const QJsonValue opened = ApiClient::unwrap(reply, true);
        // An empty reply is no proof of success, so it counts as a failure with the general text.
        if (opened.isNull() || opened.isUndefined()) {
            submitted_ = false;
            resultText_ = QStringLiteral("提交失败");
        } else if (!opened.isObject()) {
            // Caught by the handler below, so a reply of the wrong shape is shown like a failed
            // request.
            throw ReplyFormatError(QStringLiteral("score-submit"));
        } else {
            const QJsonObject o = opened.toObject();
            const QJsonValue success = o.value(QStringLiteral("success"));
            const auto message = J::textOf(o.value(QStringLiteral("message")));
            // Only a JSON true counts. A reply with 1 or the text "true" goes to the failure
            // branch.
            if (success.isBool() && success.toBool()) {
                submitted_ = true;
                // Without a message no notice is shown, and the button's submitted label alone
                // reports the success.
                if (message)
                    resultText_ = cutReplyText(*message);
                else
                    resultText_.reset();
            } else {
                submitted_ = false;
                resultText_ = message ? cutReplyText(*message) : QStringLiteral("提交失败");
            }
        }
    } catch (...) {
        if (!self) co_return;
        submitted_ = false;
        resultText_ = QStringLiteral("提交失败: ") + shownErrorText(std::current_exception());
    }
    // Reached after success and failure alike, so the button does not stay locked by an attempt
    // that has ended.
    submitting_ = false;
    refresh();
}

// ---------------------------------------------------------------- view

QWidget* ScoreSubmitScreen::buildSearchStep() {
    // Built once by the constructor. Only the results holder below the field is refilled later, so
    // the typed name and the cursor survive each refresh.
    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("searchCard"));
    QVBoxLayout* col = card->contentLayout();
    col->setSpacing(10);
    auto* row = new QHBoxLayout;
    name_ = new QLineEdit(card);
    name_->setObjectName(QStringLiteral("nameField"));
    name_->setPlaceholderText(QStringLiteral("输入游戏内名称"));
    addFieldIcon(name_, QStringLiteral("search"));
    connect(name_, &QLineEdit::returnPressed, this, &ScoreSubmitScreen::search);
    row->addWidget(name_, 1);
    auto* button = new KitButton(KitButton::Variant::Raised, QStringLiteral("搜索"), QString(), card);
    button->setObjectName(QStringLiteral("searchButton"));
    connect(button, &QAbstractButton::clicked, this, &ScoreSubmitScreen::search);
    searchButton_ = button;
    row->addWidget(button);
    col->addLayout(row);
    results_part_ = new PartHolder(card);
    col->addWidget(results_part_);
    return card;
}

QWidget* ScoreSubmitScreen::buildResults() {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    if (searching_) col->addWidget(submitSpinner());
    for (const QJsonObject& p : results_) col->addWidget(profileCard(p));
    // The length test keeps the nothing-found notice off a freshly opened page, whose field is
    // still empty. The field is read when the part is rebuilt, not as the user types.
    if (!searching_ && results_.isEmpty() && name_->text().size() >= 2)
        col->addWidget(new EmptyState(QStringLiteral("未找到匹配玩家"), QStringLiteral("person_off"), w));
    return w;
}

QWidget* ScoreSubmitScreen::profileCard(const QJsonObject& profile) {
    const QJsonValue id = profile.value(QStringLiteral("profileId"));
    // QJsonValue compares type as well as value, so 5 and "5" would differ. Here both sides come
    // from the same search result, and the chosen card matches.
    const bool chosen = selected_ && selected_->value(QStringLiteral("profileId")) == id;
    auto* card = new AppCard(
        nullptr,
        AppCardOptions{QMargins(12, 8, 12, 8),
                       12,
                       chosen ? std::optional<KitColor>([] { return Kit::withOpacity(Kit::colors().primary, 0.14); })
                              : std::nullopt,
                       {},
                       std::nullopt});
    card->setObjectName(chosen ? QStringLiteral("profileCardSelected") : QStringLiteral("profileCard"));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    const QString name = submitTextOf(profile, "name");
    row->addWidget(new NameAvatar(name, 38, std::nullopt, card));
    auto* nameLabel = new KitLabel(name, 14, 600, Kit::themed(&ThemeGradientExt::text), card);
    row->addWidget(nameLabel, 1);
    row->addWidget(new StatusBadge(QStringLiteral("ID:") + submitTextOf(profile, "profileId"),
                                   Kit::themed(&ThemeGradientExt::subText), card));
    // A missing, unreadable or zero rating gives no star label at all.
    const qint64 rating = J::intOf(profile.value(QStringLiteral("rating"))).value_or(0);
    if (rating > 0)
        row->addWidget(
            new KitLabel(QStringLiteral("★") + QString::number(rating), 12, 600, QColor(0xFF, 0xB6, 0x48), card));
    row->addWidget(new StatusBadge(QStringLiteral("选择"), Kit::themed(&ThemeGradientExt::primary), card));
    card->contentLayout()->addLayout(row);
    // The callback holds its own copy of the profile, since results_ may be replaced while the
    // card still exists.
    card->setOnTap([this, profile] { selectProfile(profile); });
    return card;
}

// Dereferences selected_ without a test, so it may be called only while a profile is chosen;
// refresh() sees to that.
QWidget* ScoreSubmitScreen::buildIdentity() {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(submitStepBadge(QStringLiteral("2"), QStringLiteral("确认身份（查看最近对局）")));

    auto* info = new AppCard;
    info->setObjectName(QStringLiteral("identityCard"));
    info->contentLayout()->setSpacing(6);
    info->contentLayout()->addWidget(submitInfoRow(QStringLiteral("游戏名"), submitTextOf(*selected_, "name"), info));
    info->contentLayout()->addWidget(
        submitInfoRow(QStringLiteral("Profile ID"), submitTextOf(*selected_, "profileId"), info));
    // Read as text here, with a dash when there is none, so the row keeps its place where the
    // result card would leave the rating out.
    const auto rating = J::textOf(selected_->value(QStringLiteral("rating")));
    info->contentLayout()->addWidget(
        submitInfoRow(QStringLiteral("评分"),
                      rating ? QStringLiteral("★") + cutReplyText(*rating, 20, 1) : QStringLiteral("-"), info));
    if (blockReason_) {
        QWidget* box = submitNotice(cutReplyText(*blockReason_), false, QStringLiteral("warning"));
        box->setObjectName(QStringLiteral("blockBox"));
        info->contentLayout()->addWidget(box);
    }
    col->addWidget(info);

    auto* recent = new AppCard;
    recent->setObjectName(QStringLiteral("recentCard"));
    recent->contentLayout()->setSpacing(8);
    recent->contentLayout()->addWidget(new KitLabel(QStringLiteral("最近对局（确认是否为本人）"), 14, 700,
                                                    Kit::themed(&ThemeGradientExt::text), recent));
    // Loading is tested first because matches_ is emptied when a selection starts; the other way
    // round, the page would claim that the player has no matches before the reply is in.
    if (loadingSelection_) {
        recent->contentLayout()->addWidget(submitSpinner());
    } else if (matches_.isEmpty()) {
        recent->contentLayout()->addWidget(new KitLabel(QStringLiteral("该玩家暂无对局记录"), 13, 400,
                                                        Kit::themed(&ThemeGradientExt::subText), recent));
    } else {
        // Twelve matches show the first eight, three show all three. The template argument is
        // needed because the constant is an int and size() is a qsizetype.
        for (qsizetype i = 0; i < std::min<qsizetype>(kSubmitMaxMatches, matches_.size()); ++i)
            recent->contentLayout()->addWidget(matchItem(matches_.at(i)));
    }
    col->addWidget(recent);
    return w;
}

QWidget* ScoreSubmitScreen::matchItem(const QJsonObject& match) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("matchItem"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(6);
    auto* head = new QHBoxLayout;
    const QString map = submitTextOf(match, "mapName");
    head->addWidget(new KitLabel(QStringLiteral("🗺️ ") + (map.isEmpty() ? QStringLiteral("未知地图") : map), 13,
                                 600, Kit::themed(&ThemeGradientExt::text), w),
                    1);
    const QJsonValue started = match.value(QStringLiteral("started"));
    const QJsonValue finished = match.value(QStringLiteral("finished"));
    // Times by the readers' whole-number rule: numeric text is its number.
    auto* when = new KitLabel(scoresubmit::matchWhen(J::intOf(started), J::intOf(finished)), 12, 400,
                              Kit::themed(&ThemeGradientExt::subText), w);
    when->setObjectName(QStringLiteral("matchWhen"));
    head->addWidget(when);
    col->addLayout(head);

    const QList<QJsonObject> teams = J::list(match, QStringLiteral("teams")).value_or(QList<QJsonObject>{});
    // With fewer than two teams there is no pairing to draw, so a single team takes the full width
    // and none leaves just the heading. From two on, the first two stand side by side; of three
    // teams the third is not drawn.
    if (teams.size() < 2) {
        for (const QJsonObject& t : teams) col->addWidget(submitTeamCard(t));
    } else {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(submitTeamCard(teams.at(0)), 1);
        row->addWidget(new KitLabel(QStringLiteral("VS"), 13, 800, Kit::themed(&ThemeGradientExt::subText), w));
        row->addWidget(submitTeamCard(teams.at(1)), 1);
        col->addLayout(row);
    }
    return w;
}

// Built once, like the search step, so the score field keeps its text while refresh() swaps only
// the notice and the button.
QWidget* ScoreSubmitScreen::buildScoreStep() {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("scoreStep"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(submitStepBadge(QStringLiteral("3"), QStringLiteral("填写分数并提交")));
    auto* card = new AppCard;
    card->contentLayout()->setSpacing(10);
    card->contentLayout()->addWidget(
        new KitLabel(QStringLiteral("上报分数"), 13, 600, Kit::themed(&ThemeGradientExt::subText), card));
    auto* row = new QHBoxLayout;
    // The starting value, kept until doSelect puts in a suggestion.
    score_ = new QLineEdit(QStringLiteral("4.0"), card);
    score_->setObjectName(QStringLiteral("scoreField"));
    Kit::setFont(score_, 24, 800);
    kitfit::field(score_, 140, 0, QStringLiteral("10.0"));
    // This only advises input methods such as on-screen keyboards and blocks no typed text, so
    // submit() still has to parse and check the score.
    score_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    row->addWidget(score_);
    auto* notes = new QVBoxLayout;
    notes->addWidget(
        new KitLabel(QStringLiteral("范围: 1.0 ~ 10.0"), 12, 500, Kit::themed(&ThemeGradientExt::subText), card));
    notes->addWidget(
        new KitLabel(QStringLiteral("建议参考群内现有分数"), 12, 400, Kit::themed(&ThemeGradientExt::subText), card));
    row->addLayout(notes, 1);
    card->contentLayout()->addLayout(row);
    resultLine_ = new PartHolder(card);
    card->contentLayout()->addWidget(resultLine_);
    submitButton_ = new PartHolder(card);
    card->contentLayout()->addWidget(submitButton_);
    col->addWidget(card);
    return w;
}

// Makes the page match the fields and is called after each change of state. It reads state without
// changing it, so calling it once too often costs only the rebuilding.
void ScoreSubmitScreen::refresh() {
    searchButton_->setEnabled(!searching_);
    results_part_->set(buildResults());
    identity_->set(selected_ ? buildIdentity() : nullptr);
    // Hidden and not destroyed, because doSelect writes into the score field even when the profile
    // turns out to be blocked.
    scoreStep_->setVisible(selected_ && !blockReason_);
    if (resultText_) {
        QWidget* box = submitNotice(*resultText_, submitted_ == true, QStringLiteral("error"));
        box->setObjectName(QStringLiteral("resultBox"));
        resultLine_->set(box);
    } else {
        resultLine_->set(nullptr);
    }
    const bool done = submitted_ == true;
    // While a submission is out or after one was accepted, the button gets an empty function, so a
    // press cannot reach submit(). The label changes only on acceptance; during the request it
    // still reads as before.
    auto* button = new GradientButton(
        done ? QStringLiteral("✓ 已提交") : QStringLiteral("确认提交上报"),
        done ? QStringLiteral("check") : QStringLiteral("send"),
        submitEnabled() ? std::function<void()>([this] { submit(); }) : std::function<void()>(), true);
    button->setObjectName(QStringLiteral("submitButton"));
    submitButton_->set(button);
}
