/*
 * Shows the players as a searchable, paged grid and opens a sheet to edit, delete or add one. The
 * page keeps the full list in players_ and filters and pages it in memory, so typing and paging
 * need no request. A tile opens PlayerEditSheet and the add button opens PlayerAddSheet; each
 * sheet sends its own writes and closes itself when they succeed. The page waits for the sheet to
 * end and then reloads, whether or not something was written. Coroutines test a QPointer after
 * their waits, since the sheet or page may be gone by then.
 */
#include "screens/admin/player_admin_screen.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "api/apis.h"
#include "base/zone.h"
#include "helpers/formatters.h"
#include "json/json_readers.h"
#include "json/reply_text.h"
#include "screens/admin/admin_rules.h"
#include "state/app_scope.h"
#include "state/auth_provider.h"
#include "widgets/kit_dialogs.h"
#include "widgets/kit_fit.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/pfx_text.h"
#include "widgets/toast.h"

namespace {

// A small square icon button: primary on a tint when it can be used, grey and bare when not.
class PlayerPageButton : public QAbstractButton {
public:
    PlayerPageButton(const QString& icon, QWidget* parent) : QAbstractButton(parent), icon_(icon) {
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // QAbstractButton leaves painting to its subclasses and repaints when the enabled state
    // changes, so the setEnabled() calls in the page's render() are enough to switch the look.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = isEnabled() ? Kit::colors().primary : QColor(Qt::gray);
        if (isEnabled()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Kit::withOpacity(c, 0.15));
            p.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        // The byte array made by toLatin1() lives until the end of this statement, so the pointer
        // is valid for the call but must not be kept.
        Kit::drawIcon(p, QRectF(rect()), icon_.toLatin1().constData(), 20, c);
    }

private:
    QString icon_;
};

// One colour of the mark; the empty value is "no mark".
class PlayerSwatch : public QAbstractButton {
public:
    // Whether it is selected is fixed at construction; a new choice is shown by building new
    // swatches. Both values are also set as properties, so they can be read through a plain
    // QWidget pointer.
    PlayerSwatch(const QString& value, bool selected, QWidget* parent)
        : QAbstractButton(parent), value_(value), selected_(selected) {
        setFixedSize(26, 26);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("swatch"));
        setProperty("value", value);
        setProperty("selected", selected);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The selected outline is 2 pixels wide and reaches 1 pixel beyond its path. Insetting the
        // 26 pixel square by 1 on each side puts the outer edge exactly on the widget's border
        // instead of being cut off.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setBrush(value_.isEmpty() ? QColor(Qt::transparent) : QColor(value_));
        QColor edge = Kit::colors().subText;
        // 102 of 255 is an opacity of 40 percent, so the outline of an unselected swatch stays
        // faint.
        edge.setAlpha(102);
        p.setPen(selected_ ? QPen(Kit::colors().text, 2) : QPen(edge, 1));
        p.drawRoundedRect(r, 6, 6);
        if (value_.isEmpty()) Kit::drawIcon(p, r, "block", 16, Kit::colors().subText);
    }

private:
    QString value_;
    bool selected_;
};

// A missing, zero or negative time gives an empty text, so an unset value does not appear as a
// date in 1970. The result is in local time and has no year.
QString playerEpochText(std::optional<qint64> seconds) {
    if (!seconds || *seconds < 1) return {};
    return QDateTime::fromSecsSinceEpoch(*seconds).toLocalTime().toString(QStringLiteral("MM-dd HH:mm"));
}

// Empties a layout for rebuilding. deleteLater() is needed because the call can come from a click
// on one of these very widgets, as when a swatch is picked, and that widget must outlive its own
// signal.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // A nested layout is its own item, so the delete below destroys it. Its widgets belong to
        // the surrounding widget and would stay on screen, which is why it is emptied first.
        if (QLayout* l = item->layout()) clearLayout(l);
        delete item;
    }
}

}  // namespace

// ---------------------------------------------------------------- the edit sheet

const QStringList PlayerEditSheet::kSwatches = {QString(),
                                                QStringLiteral("#ef4444"),
                                                QStringLiteral("#f59e0b"),
                                                QStringLiteral("#22c55e"),
                                                QStringLiteral("#3b82f6"),
                                                QStringLiteral("#a855f7")};

PlayerEditSheet::PlayerEditSheet(const Player& player, QWidget* context)
    : admin::Sheet(context, QStringLiteral("playerEditSheet")),
      player_(player),
      scoreShown_(admin::oneDecimal(player.score)),
      markColor_(player.effectiveMarkColor()) {
    QVBoxLayout* col = content();
    auto* head = new QHBoxLayout();
    PfxStyle nameStyle;
    nameStyle.size = 17;
    nameStyle.weight = 700;
    head->addWidget(new PfxName(admin::shown(player.name, 80), player.fx, nameStyle, 1, PfxOverflow::Ellipsis, this),
                    1);
    head->addWidget(new KitLabel(QStringLiteral("#%1 · 当前固定分 %2").arg(player.id).arg(scoreShown_), 13, 400,
                                 Kit::themed(&ThemeGradientExt::subText), this));
    col->addLayout(head);

    score_ = admin::field(this, QStringLiteral("scoreField"));
    // The same text is kept in scoreShown_, and save() compares the field with it to tell whether
    // the score was edited.
    score_->setText(scoreShown_);
    col->addWidget(admin::labelled(QStringLiteral("固定分（0-10，留痕调分）"), score_, this));
    note_ = admin::field(this, QStringLiteral("noteField"));
    note_->setText(player.note.value_or(QString()));
    col->addWidget(admin::labelled(QStringLiteral("备注（选填）"), note_, this));

    auto* markRow = new QHBoxLayout();
    markRow->addWidget(new KitLabel(QStringLiteral("颜色标记："), 13, 400, std::nullopt, this));
    swatches_ = new QWidget(this);
    // A layout constructed with a widget installs itself there and is owned by it, so no pointer
    // is kept; renderSwatches() gets it back through layout().
    new QHBoxLayout(swatches_);
    swatches_->layout()->setContentsMargins(0, 0, 0, 0);
    swatches_->layout()->setSpacing(8);
    markRow->addWidget(swatches_);
    markRow->addStretch(1);
    col->addLayout(markRow);
    renderSwatches();

    // The field opens empty and does not show accounts that are linked already. As its label says,
    // what is entered replaces the whole set rather than adding to it.
    linked_ = admin::field(this, QStringLiteral("linkedField"), QStringLiteral("如 123456,234567"));
    col->addWidget(admin::labelled(QStringLiteral("绑定小号 ID（逗号分隔全量替换，选填）"), linked_, this));

    auto* saveButton = new GradientButton(QStringLiteral("保存修改"), QStringLiteral("save"), {}, true, this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setOnTap([this] { zone::launch(save()); });
    col->addWidget(saveButton);
    auto* del = new KitButton(KitButton::Variant::Text, QStringLiteral("删除玩家"), QStringLiteral("delete"), this);
    del->setObjectName(QStringLiteral("deleteButton"));
    del->setInk(Kit::danger());
    connect(del, &QPushButton::clicked, this, [this] { zone::launch(remove()); });
    col->addWidget(del, 0, Qt::AlignLeft);
    // A record without a real id offers nothing to write to.
    const bool actionable = admin::actionableId(player_.id).has_value();
    // save() and remove() repeat this check themselves, so they also stay without effect when they
    // are called by another way than these buttons.
    saveButton->setEnabled(actionable);
    del->setEnabled(actionable);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    col->addWidget(line);
    detail_ = new QWidget(this);
    new QVBoxLayout(detail_);
    detail_->layout()->setContentsMargins(0, 0, 0, 0);
    detail_->layout()->setSpacing(4);
    col->addWidget(detail_);
    col->addStretch(1);
    renderDetail();
}

void PlayerEditSheet::renderSwatches() {
    clearLayout(swatches_->layout());
    for (const QString& value : kSwatches) {
        // The empty swatch stands for a missing mark. Other values are compared as text, so a mark
        // that is not among the swatches leaves all of them unselected, yet it is kept until one
        // is clicked.
        const bool selected = value.isEmpty() ? !markColor_ : markColor_ == value;
        auto* b = new PlayerSwatch(value, selected, swatches_);
        connect(b, &QAbstractButton::clicked, this,
                [this, value] { pickColor(value.isEmpty() ? std::nullopt : std::optional<QString>(value)); });
        swatches_->layout()->addWidget(b);
    }
}

// Changes the choice in memory only; it is written when save() runs. The clicked swatch is among
// those replaced here.
void PlayerEditSheet::pickColor(const std::optional<QString>& color) {
    markColor_ = color;
    renderSwatches();
}

void PlayerEditSheet::renderDetail() {
    QLayout* col = detail_->layout();
    clearLayout(col);
    if (detailLoading_) {
        col->addWidget(new Spinner(20, detail_));
        return;
    }
    const auto line = [this, col](const QString& text) {
        auto* l = new KitLabel(text, 12.5, 400, Kit::themed(&ThemeGradientExt::subText), detail_);
        l->setObjectName(QStringLiteral("detailLine"));
        col->addWidget(l);
    };
    col->addWidget(new KitLabel(QStringLiteral("分数历史"), 14, 700, std::nullopt, detail_));
    if (history_.isEmpty()) line(QStringLiteral("暂无记录"));
    // mid() copes with shorter lists, so three entries give three lines, and a longer reply is cut
    // at eight.
    for (const QJsonObject& h : history_.mid(0, 8)) {
        // All four values go into one arg() call, which fills the places in a single pass. With
        // chained calls, a reason containing "%1" would itself be taken for a place to fill.
        QString text = QStringLiteral("[%1] %2→%3  %4")
                           .arg(admin::timeStretch(J::s(h, QStringLiteral("timestamp")).value_or(QString())),
                                admin::fixedDecimals(J::d(h, QStringLiteral("oldScore")).value_or(0), 2),
                                admin::fixedDecimals(J::d(h, QStringLiteral("newScore")).value_or(0), 2),
                                admin::shown(J::s(h, QStringLiteral("reason")).value_or(QString()), 80));
        // The operator is added only when there is one, so that an entry without it does not end
        // in a bare separator.
        const QString op = J::s(h, QStringLiteral("operator")).value_or(QString());
        if (!op.isEmpty()) text += QStringLiteral(" · ") + admin::shown(op, 40);
        line(text);
    }
    col->addWidget(new KitLabel(QStringLiteral("最近对局"), 14, 700, std::nullopt, detail_));
    if (matches_.isEmpty()) line(QStringLiteral("暂无对局"));
    // A match without a start time still gets its line, with nothing after the last separator.
    for (const MatchHistoryItem& m : matches_.mid(0, 5))
        line(QStringLiteral("%1 %2 · %3")
                 .arg(m.wonAny() ? QStringLiteral("✅") : QStringLiteral("❌"),
                      admin::shown(m.mapName.value_or(QString()), 60), playerEpochText(m.started)));
}

// Fetches the score history and then the recent matches, and draws once when both are done. Each
// request has its own catch, so a failed history does not stop the matches; a failed part looks
// the same as an empty one, and editing stays possible throughout.
QCoro::Task<> PlayerEditSheet::loadDetail() {
    QPointer<PlayerEditSheet> self(this);
    Apis& apis = AppScope::current().apis();
    const qint64 id = player_.id;
    // The history is asked for by player id but the matches by profile id; a player without a
    // profile id falls back to the player id.
    const qint64 profile = player_.profileId.value_or(player_.id);
    QList<QJsonObject> history;
    try {
        history = co_await apis.scoreHistory(8, id);
    } catch (...) {
        history.clear();
    }
    if (!self) co_return;
    history_ = history;
    QList<MatchHistoryItem> matches;
    try {
        matches = co_await apis.companionStyleMatches(profile, 5, false);
    } catch (...) {
        matches.clear();
    }
    if (!self) co_return;
    matches_ = matches;
    detailLoading_ = false;
    renderDetail();
}

// Validates first, then sends up to three separate writes in a fixed order: score, mark with note,
// linked accounts. The first failure ends the chain, shows its message and leaves the sheet open;
// the writes before it have already taken place. If nothing was changed, no request is sent and
// the sheet just closes.
QCoro::Task<> PlayerEditSheet::save() {
    QPointer<PlayerEditSheet> self(this);
    const QString scoreText = score_->text().trimmed();
    // The score must be readable even when only the note was edited: with the field cleared,
    // nothing at all is saved.
    const auto score = admin::readScore(scoreText);
    if (!score) {
        toast(this, QStringLiteral("固定分须为非负有限数值"));
        co_return;
    }
    // Only what the administrator changed is written: an untouched score field shows the score
    // rounded to one decimal, and sending it back would rewrite 4.333 as 4.3 with a history entry.
    const bool scoreChanged = scoreText != scoreShown_;
    // A missing mark is sent as an empty text, which is how a mark gets removed.
    const QString color = markColor_.value_or(QString());
    const QString note = note_->text();
    // True when the record holds a mark that has no effective colour. The sheet then shows "no
    // mark", and counting this as a change lets a save clear the stored value even if nothing else
    // was touched.
    const bool markStale = player_.markColor && !player_.effectiveMarkColor();
    // Colour and note travel in one request, so a change to either sends both. A missing note
    // equals an empty one, and the note is compared untrimmed, so an added space counts as an
    // edit.
    const bool markChanged =
        markColor_ != player_.effectiveMarkColor() || note != player_.note.value_or(QString()) || markStale;
    const auto linked = admin::parseLinkedAccounts(linked_->text());
    const std::optional<qint64> actionable = admin::actionableId(player_.id);
    if (!actionable) co_return;
    const qint64 id = *actionable;
    Apis& apis = AppScope::current().apis();
    try {
        // The comparison is between texts, not numbers: for a stored 4.333 shown as "4.3", typing
        // "4.30" counts as an edit and does write 4.3.
        if (scoreChanged) {
            co_await apis.updatePlayerRating(id, *score);
            if (!self) co_return;
        }
        if (markChanged) {
            co_await apis.markPlayer(id, color, note);
            if (!self) co_return;
        }
        // An empty optional means there is no list to write, and the linked accounts are then left
        // alone.
        if (linked) {
            co_await apis.setLinkedAccounts(id, *linked);
            if (!self) co_return;
        }
    } catch (...) {
        const QString message = shownErrorText(std::current_exception());
        if (self) toast(this, message);
        co_return;
    }
    close();
}

// Asks before deleting and closes only if the deletion went through; otherwise the sheet stays
// open. The player leaves the grid with the reload that follows the end of the sheet.
QCoro::Task<> PlayerEditSheet::remove() {
    if (!admin::actionableId(player_.id)) co_return;
    QPointer<PlayerEditSheet> self(this);
    const QString name = admin::shown(player_.name, 80);
    const bool yes =
        co_await askConfirm(this, QStringLiteral("删除玩家"),
                            QStringLiteral("确定删除「%1」？该操作不可恢复。").arg(name), QStringLiteral("删除"), true);
    // The sheet may have been destroyed while the question was open, so self is tested before
    // player_ is read again.
    if (!yes || !self) co_return;
    const bool deleted = co_await admin::attempt(this, AppScope::current().apis().deletePlayer(player_.id));
    if (deleted && self) close();
}

// ---------------------------------------------------------------- the add sheet

PlayerAddSheet::PlayerAddSheet(QWidget* context) : admin::Sheet(context, QStringLiteral("playerAddSheet")) {
    QVBoxLayout* col = content();
    col->addWidget(new KitLabel(QStringLiteral("新增玩家"), 17, 700, std::nullopt, this));
    auto* hint = new KitLabel(QStringLiteral("先搜游戏内真实玩家（支持模糊），选中自动填 ID 和名字"), 12.5, 400,
                              Kit::themed(&ThemeGradientExt::subText), this);
    hint->setWordWrap(true);
    col->addWidget(hint);
    auto* searchRow = new QHBoxLayout();
    query_ = admin::field(this, QStringLiteral("searchField"));
    // Enter and the search button lead to the same coroutine. Pressing both in a row starts one
    // search, because doSearch() returns while another is running.
    connect(query_, &QLineEdit::returnPressed, this, [this] { zone::launch(doSearch()); });
    searchSpin_ = new Spinner(16, this);
    searchSpin_->hide();
    auto* queryHolder = new QWidget(this);
    auto* qcol = new QHBoxLayout(queryHolder);
    qcol->setContentsMargins(0, 0, 0, 0);
    qcol->addWidget(query_, 1);
    qcol->addWidget(searchSpin_);
    searchRow->addWidget(admin::labelled(QStringLiteral("玩家名（模糊搜索）"), queryHolder, this), 1);
    auto* search = new KitButton(KitButton::Variant::Outlined, QStringLiteral("搜索"), {}, this);
    search->setObjectName(QStringLiteral("searchButton"));
    connect(search, &QPushButton::clicked, this, [this] { zone::launch(doSearch()); });
    searchButton_ = search;
    searchRow->addWidget(search, 0, Qt::AlignBottom);
    col->addLayout(searchRow);
    candidateArea_ = new QWidget(this);
    new QVBoxLayout(candidateArea_);
    candidateArea_->layout()->setContentsMargins(0, 0, 0, 0);
    col->addWidget(candidateArea_);
    auto* fields = new QHBoxLayout();
    name_ = admin::field(this, QStringLiteral("nameField"));
    profile_ = admin::field(this, QStringLiteral("profileField"));
    score_ = admin::field(this, QStringLiteral("scoreField"));
    score_->setText(QStringLiteral("4"));
    kitfit::field(score_, 64, 0, QStringLiteral("10.0"));
    fields->addWidget(admin::labelled(QStringLiteral("玩家名"), name_, this), 2);
    // Name and id remain editable: picking a candidate merely fills them in, and a player can be
    // added without any search.
    fields->addWidget(admin::labelled(QStringLiteral("Profile ID"), profile_, this), 1);
    fields->addWidget(admin::labelled(QStringLiteral("固定分"), score_, this), 0);
    col->addLayout(fields);
    auto* addButton = new GradientButton(QStringLiteral("添加"), QStringLiteral("person_add"), {}, true, this);
    addButton->setObjectName(QStringLiteral("addButton"));
    addButton->setOnTap([this] { zone::launch(add()); });
    col->addWidget(addButton);
    col->addStretch(1);
}

// Redraws the search results from three states: no search finished yet shows nothing, an empty
// result shows a hint, and otherwise up to ten candidates are listed. Since candidates_ is not
// cleared when a new search starts, the earlier results stay visible until the new ones arrive.
void PlayerAddSheet::renderCandidates() {
    QLayout* col = candidateArea_->layout();
    clearLayout(col);
    searchSpin_->setVisible(searching_);
    searchButton_->setEnabled(!searching_);
    if (!candidates_) return;
    if (candidates_->isEmpty()) {
        auto* none =
            new KitLabel(QStringLiteral("没搜到「%1」——检查名字或直接手填").arg(admin::shown(query_->text(), 60)), 13,
                         400, Kit::themed(&ThemeGradientExt::subText), candidateArea_);
        none->setObjectName(QStringLiteral("noCandidates"));
        col->addWidget(none);
        return;
    }
    auto* list = new QWidget();
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    // The pick is recognised by its profile id and not by its place in the list, so the tick
    // returns when a later search finds the same player.
    const std::optional<qint64> pickedId = picked_ ? J::i(*picked_, QStringLiteral("profileId")) : std::nullopt;
    for (const QJsonObject& c : candidates_->mid(0, 10)) {
        const std::optional<qint64> pid = J::i(c, QStringLiteral("profileId"));
        // Testing picked_ first is needed: without a pick pickedId is empty, and a candidate
        // lacking a profile id would compare equal and get the tick.
        const bool isPicked = picked_ && pid == pickedId;
        QString sub = QStringLiteral("#%1").arg(pid.value_or(0));
        // A missing rating reads as 0 and is left out, like any rating below 1, so the line then
        // shows the id alone.
        if (const qint64 rating = J::i(c, QStringLiteral("rating")).value_or(0); rating >= 1)
            sub += QStringLiteral(" · 官方分 %1").arg(rating);
        auto* row = new AppCard(nullptr, AppCardOptions{QMargins(10, 6, 10, 6), 10, {}, {}, {}}, list);
        row->setObjectName(QStringLiteral("candidate"));
        auto* line = new QHBoxLayout();
        line->addWidget(
            KitLabel::icon(isPicked ? QStringLiteral("check_circle") : QStringLiteral("person_outline"), 20,
                           isPicked ? KitColor(QColor(admin::kGreen)) : Kit::themed(&ThemeGradientExt::subText), row));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        texts->addWidget(new KitLabel(admin::shown(J::s(c, QStringLiteral("name")).value_or(QStringLiteral("?")), 60),
                                      14, 600, std::nullopt, row));
        texts->addWidget(new KitLabel(sub, 12, 400, Kit::themed(&ThemeGradientExt::subText), row));
        line->addLayout(texts, 1);
        row->contentLayout()->addLayout(line);
        // The candidate is captured by value because the loop runs over a temporary list. A tap
        // leads through pick() to a rebuild that removes this row; the delayed deletion in
        // clearLayout() keeps the row and the captured copy alive until the tap is handled.
        row->setOnTap([this, c] { pick(c); });
        rows->addWidget(row);
    }
    auto* area = new QScrollArea(candidateArea_);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // Caps the list at 210 pixels and lets it scroll, so that ten candidates do not push the entry
    // fields below far down.
    area->setMaximumHeight(210);
    setScrollContent(area, list);
    col->addWidget(area);
}

// Copies the candidate into the entry fields. picked_ drives nothing but the tick: add() reads the
// fields, so later corrections by hand count. A candidate without a profile id empties that field,
// and add() then refuses until one is typed.
void PlayerAddSheet::pick(const QJsonObject& candidate) {
    picked_ = candidate;
    const auto pid = J::i(candidate, QStringLiteral("profileId"));
    profile_->setText(pid ? QString::number(*pid) : QString());
    name_->setText(J::s(candidate, QStringLiteral("name")).value_or(QString()));
    renderCandidates();
}

QCoro::Task<> PlayerAddSheet::doSearch() {
    const QString q = query_->text().trimmed();
    // The flag allows one search at a time, so an older answer cannot arrive late and replace a
    // newer one.
    if (q.isEmpty() || searching_) co_return;
    QPointer<PlayerAddSheet> self(this);
    searching_ = true;
    renderCandidates();
    QList<QJsonObject> found;
    try {
        found = co_await AppScope::current().apis().searchProfiles(q);
    } catch (...) {
        // A failed search is treated as one without results, and the hint shown for it suggests
        // filling in the fields by hand.
        found.clear();
    }
    if (!self) co_return;
    candidates_ = found;
    searching_ = false;
    renderCandidates();
}

// Checks id, name and score in that order and stops at the first that fails, with a message. The
// entries stay in the fields, also when the request itself fails, so they can be corrected and
// sent again.
QCoro::Task<> PlayerAddSheet::add() {
    QPointer<PlayerAddSheet> self(this);
    const auto pid = admin::readWhole(profile_->text());
    // Being a whole number is not enough: 0 and -5 are refused as well.
    if (!pid || *pid <= 0) {
        toast(this, QStringLiteral("Profile ID 必须是正整数（先搜索选中自动填）"));
        co_return;
    }
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        toast(this, QStringLiteral("请填玩家名"));
        co_return;
    }
    const auto score = admin::readScore(score_->text());
    if (!score) {
        toast(this, QStringLiteral("固定分须为非负有限数值"));
        co_return;
    }
    const bool added = co_await admin::attempt(this, AppScope::current().apis().addPlayer(*pid, name, *score));
    if (added && self) close();
}

// ---------------------------------------------------------------- the page

PlayerAdminScreen::PlayerAdminScreen(QWidget* parent) : admin::AdminPage(parent) {
    setObjectName(QStringLiteral("playerAdmin"));
    auto* body = new QWidget(this);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(16, 10, 16, 10);
    col->setSpacing(8);

    auto* searchRow = new QHBoxLayout();
    query_ = admin::field(body, QStringLiteral("query"), QStringLiteral("搜索名字 / ID"));
    addFieldIcon(query_, QStringLiteral("search"));
    // Back to the first page with each edit: someone on page 5 whose search leaves three players
    // would otherwise be past the end of the result.
    connect(query_, &QLineEdit::textChanged, this, [this] {
        page_ = 0;
        render();
    });
    searchRow->addWidget(query_, 1);
    auto* add = new KitButton(KitButton::Variant::Tonal, QStringLiteral("新增"), QStringLiteral("person_add"), body);
    add->setObjectName(QStringLiteral("addPlayer"));
    connect(add, &QPushButton::clicked, this, [this] { openAddSheet(); });
    searchRow->addWidget(add);
    col->addLayout(searchRow);

    auto* countRow = new QHBoxLayout();
    count_ = new KitLabel(QString(), 13, 400, Kit::themed(&ThemeGradientExt::subText), body);
    count_->setObjectName(QStringLiteral("countLine"));
    countRow->addWidget(count_, 1);
    auto* prev = new PlayerPageButton(QStringLiteral("chevron_left"), body);
    prev->setObjectName(QStringLiteral("prevPage"));
    // Both arrows pass on the neighbouring page unchecked; setPage() decides whether it exists.
    connect(prev, &QAbstractButton::clicked, this, [this] { setPage(page_ - 1); });
    auto* next = new PlayerPageButton(QStringLiteral("chevron_right"), body);
    next->setObjectName(QStringLiteral("nextPage"));
    connect(next, &QAbstractButton::clicked, this, [this] { setPage(page_ + 1); });
    prev_ = prev;
    next_ = next;
    countRow->addWidget(prev);
    countRow->addWidget(next);
    col->addLayout(countRow);

    body_ = new admin::StateBody(body);
    col->addWidget(body_, 1);

    QWidget* refresh = admin::refreshButton(this, [this] { reload(); });
    auto* frame = new AdaptivePageScaffold(QStringLiteral("玩家管理"), body, {refresh}, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    // Has to come last, since it uses the count label, both arrows and body_. It draws the
    // starting state without fetching; players_ is filled by load().
    render();
}

QList<Player> PlayerAdminScreen::filtered() const {
    return admin::filterPlayers(players_, query_->text());
}

QString PlayerAdminScreen::countLine() const {
    return count_->text();
}

// Takes a zero-based page. Going forward stops at the last page, but going back is allowed even
// when the target is still past the end. With page_ at 4 and a reload that leaves two pages, 3 is
// accepted and 5 refused, so the back arrow still works its way to existing pages.
void PlayerAdminScreen::setPage(int page) {
    const int count = admin::pageCount(filtered().size());
    if (page < 0 || (page > page_ && page > count - 1)) return;
    page_ = page;
    render();
}

QCoro::Task<> PlayerAdminScreen::load() {
    QPointer<PlayerAdminScreen> self(this);
    beginLoad();
    // Without a login no request is sent. endLoad() is still called here, as after a fetch,
    // because beginLoad() has already run.
    if (!AppScope::current().auth().state().loggedIn) {
        error_ = QStringLiteral("未登录或会话已过期，请返回重新登录");
        endLoad();
        co_return;
    }
    std::optional<QList<Player>> list = co_await fetch(AppScope::current().apis().players());
    if (!self) co_return;
    // When the fetch yields no list, the players from the previous load are kept.
    if (list) players_ = std::move(*list);
    endLoad();
}

// Count line and arrows are updated first, ahead of the check for a load state, so they are
// current even when no cards are drawn. The text counts the players that match the search, and
// page_ is zero-based, hence the + 1.
void PlayerAdminScreen::render() {
    const QList<Player> list = filtered();
    const int count = admin::pageCount(list.size());
    count_->setText(QStringLiteral("%1 人 · 第 %2/%3 页").arg(list.size()).arg(page_ + 1).arg(count));
    prev_->setEnabled(page_ > 0);
    next_->setEnabled(page_ < count - 1);
    if (showLoadState(body_)) return;
    const QList<Player> shownPlayers = admin::pageOf(list, page_);
    if (shownPlayers.isEmpty()) {
        body_->showEmpty(QStringLiteral("没有匹配的玩家"), QStringLiteral("person_search"));
        return;
    }
    auto* grid = new admin::CardGrid(430, 62, 8, 8);
    grid->setObjectName(QStringLiteral("playerGrid"));
    QList<QWidget*> cards;
    // tile() creates the cards without a parent; they are handed to body_ together with the grid
    // in the next call.
    for (const Player& p : shownPlayers) cards.append(tile(p));
    body_->showCards(grid, cards);
}

QWidget* PlayerAdminScreen::tile(const Player& player) {
    auto* card = new AppCard(nullptr, AppCardOptions{QMargins(12, 6, 10, 6), 12, {}, {}, {}});
    card->setObjectName(QStringLiteral("playerTile"));
    // Lets the card's player be identified from the widget alone, without parsing the "#" label.
    card->setProperty("playerId", player.id);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* id =
        new KitLabel(QStringLiteral("#%1").arg(player.id), 11, 400, Kit::themed(&ThemeGradientExt::subText), card);
    kitfit::columnWidth(id, 46);
    row->addWidget(id);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    PfxStyle nameStyle;
    nameStyle.size = 14;
    nameStyle.weight = 700;
    texts->addWidget(new PfxName(admin::shown(player.name, 80), player.fx, nameStyle, 1, PfxOverflow::Ellipsis, card));
    // The score and the date of its change wrap rather than lose a digit; a long note ends in an
    // ellipsis on a line of its own instead of running under the score.
    QString sub = QStringLiteral("固定分 %1").arg(admin::oneDecimal(player.score));
    if (player.scoreUpdatedAt && !player.scoreUpdatedAt->isEmpty())
        sub += QStringLiteral(" · 调分 ") + admin::timeStretch(*player.scoreUpdatedAt);
    auto* subLabel = new KitLabel(sub, 11.5, 400, Kit::themed(&ThemeGradientExt::subText), card);
    subLabel->setObjectName(QStringLiteral("tileSub"));
    subLabel->setWordWrap(true);
    subLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(subLabel);
    if (player.note && !player.note->isEmpty()) {
        auto* note =
            new ElidedLabel(admin::shown(*player.note, 60), 11.5, 400, Kit::themed(&ThemeGradientExt::subText), card);
        note->setObjectName(QStringLiteral("tileNote"));
        note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(note);
    }
    row->addLayout(texts, 1);
    // The mark and its colour are separate questions: a mark whose colour cannot be resolved still
    // gets the bookmark, while the score then falls back to the accent colour.
    const std::optional<QString> mark = player.effectiveMarkColor();
    const std::optional<QColor> markColor = markColorOf(mark);
    auto* right = new QVBoxLayout();
    right->setSpacing(0);
    auto* score = new KitLabel(admin::oneDecimal(player.score), 19, 800,
                               markColor ? KitColor(*markColor) : Kit::themed(&ThemeGradientExt::accent), card);
    score->setObjectName(QStringLiteral("tileScore"));
    right->addWidget(score, 0, Qt::AlignRight);
    if (mark) right->addWidget(KitLabel::icon(QStringLiteral("bookmark"), 12, markColor, card), 0, Qt::AlignRight);
    row->addLayout(right);
    row->addWidget(KitLabel::icon(QStringLiteral("chevron_right"), 18, Kit::themed(&ThemeGradientExt::subText), card));
    card->contentLayout()->addLayout(row);
    // The player is captured by value, since the card outlives the temporary page list in render()
    // and a reload may replace players_ while the card is still there.
    card->setOnTap([this, player] { openEditSheet(player); });
    return card;
}

void PlayerAdminScreen::openEditSheet(const Player& player) {
    zone::launch(runEditSheet(player));
}

void PlayerAdminScreen::openAddSheet() {
    zone::launch(runAddSheet());
}

// Takes the player by value because a coroutine keeps its parameters across waits, and a reference
// could outlive the tile it came from.
QCoro::Task<> PlayerAdminScreen::runEditSheet(Player player) {
    QPointer<PlayerAdminScreen> self(this);
    auto* sheet = new PlayerEditSheet(player, this);
    // Launched rather than awaited, and before run(), so the sheet is usable while its history and
    // matches are still loading.
    zone::launch(sheet->loadDetail());
    co_await sheet->run();
    // Only the page is used from here on, not the sheet pointer. The reload also follows a sheet
    // that was closed without saving, because run()'s result is not consulted.
    if (self) zone::launch(load());
}

QCoro::Task<> PlayerAdminScreen::runAddSheet() {
    QPointer<PlayerAdminScreen> self(this);
    auto* sheet = new PlayerAddSheet(this);
    co_await sheet->run();
    // The same as after editing: the list is fetched again even if nobody was added, so a new
    // player appears without further steps.
    if (self) zone::launch(load());
}
