/*
 * Turns the row key, the live board and the settings into widgets. refresh() resolves the key into
 * details_, average_ and members_, condenses them into a text signature and has rebuildBody()
 * replace the widgets when that text differs from the last one; otherwise refreshTimes() touches
 * the subtitle alone. The pane subscribes to neither the board nor the settings, so its callers
 * must run refresh() after a change. The filter panel works on its own: its fields write to
 * AppSettings, whose changed signal leads back through refill(). Both classes use
 * AppScope::current() in their constructors, so a scope must be in place first.
 */
#include "screens/desktop/room_detail_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "helpers/formatters.h"
#include "json/reply_text.h"
#include "screens/desktop/desktop_nav.h"
#include "screens/desktop/desktop_widgets.h"
#include "screens/desktop/local_player_selector.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "state/live_board.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"
#include "widgets/wrap_layout.h"

using desk::ShellIcon;
using desk::ShellText;

namespace {

// Two decimals, so 6.789 reads "6.79". A missing average gets words of its own instead of a 0,
// which would read as a real score.
QString detailAverageText(const std::optional<double>& avg) {
    return avg ? QString::number(*avg, 'f', 2) : QStringLiteral("无数据");
}

// desk::scoreColor() is given a plain number, so the case without an average is settled here with
// grey.
QColor detailAverageColor(const std::optional<double>& avg) {
    return avg ? desk::scoreColor(*avg) : desk::kGrey;
}

// Community "A", map "M" and 7 of 10 players give "A · M · 7/10人 · 招募中" for a room. A game ends in
// its running time instead, and that part is what refreshTimes() keeps current.
QString detailSubtitle(const dash::DetailData& d, qint64 nowMs) {
    const QString head = d.communityName + QStringLiteral(" · ") + d.map + QStringLiteral(" · ") +
                         QString::number(d.count) + u'/' + QString::number(d.maxPlayers) + QStringLiteral("人 · ");
    if (!d.isGame) return head + QStringLiteral("招募中");
    // A start below 1 counts as unknown and shows a dash; elapsed() is not called with it.
    return head + QStringLiteral("开局 ") + (d.startedAt < 1 ? QStringLiteral("—") : elapsed(d.startedAt, nowMs));
}

// 0 means no limit and becomes an empty field, so the placeholder shows through; 7 gives "7.0".
// saveAverage() reads an empty field back as 0, which closes the circle.
QString formatAverageSetting(double v) {
    return v > 0 ? QString::number(v, 'f', 1) : QString();
}

}  // namespace

// ------------------------------------------------------------------------------ filter panel

DashboardFilterPanel::DashboardFilterPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("filterPanel"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 10, 14, 12);
    col->setSpacing(8);

    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(new ShellIcon(QStringLiteral("filter_alt"), 16, Kit::themed(&ThemeGradientExt::titleOnBg), this));
    head->addWidget(
        new ShellText(QStringLiteral("提醒过滤"), 13.5, 800, Kit::themed(&ThemeGradientExt::titleOnBg), this));
    head->addWidget(
        new ShellText(QStringLiteral("只提醒我关心的局"), 11, 400, Kit::themed(&ThemeGradientExt::mutedOnBg), this), 1);
    col->addLayout(head);

    col->addWidget(new LocalPlayerSelector(this));

    watch_ = new QLineEdit(this);
    watch_->setObjectName(QStringLiteral("watchField"));
    watch_->setPlaceholderText(QStringLiteral("盯谁？填名字（逗号分隔多人，空=不限）"));
    watch_->addAction(QIcon(Kit::iconPixmap(QStringLiteral("person_search"), 18, desk::kGrey)),
                      QLineEdit::LeadingPosition);
    col->addWidget(watch_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    avg_ = new QLineEdit(this);
    avg_->setObjectName(QStringLiteral("averageField"));
    avg_->setPlaceholderText(QStringLiteral("0-10"));
    // Wide enough for "0-10" at the text scale in use.
    const auto fitAverage = [this] { avg_->setFixedWidth(Kit::scaledUp(74)); };
    // Sets the first width; the same function is then registered for later scale changes, so both
    // use one formula.
    fitAverage();
    Kit::onTextScaleChange(avg_, fitAverage);
    // This only guides on-screen keyboards. Other text can still be typed, so saveAverage() has to
    // check what it reads.
    avg_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    row->addWidget(avg_);
    auto* hint = new ShellText(QStringLiteral("均分 ≥ 此值才提醒（0/空 = 不限）· 两个条件同时满足"), 11, 400,
                               Kit::themed(&ThemeGradientExt::mutedOnBg), this);
    hint->setMaxLines(3);
    row->addWidget(hint, 1);
    col->addLayout(row);

    AppSettings& s = AppScope::current().settings();
    watch_->setText(s.watchNames);
    avg_->setText(formatAverageSetting(s.minAvgScoreAlert));
    // Enter and the loss of focus lead to the same save methods. A value saved with Enter is
    // therefore offered again when the field is left, and the methods must recognise a value that
    // is already stored.
    connect(watch_, &QLineEdit::returnPressed, this, &DashboardFilterPanel::saveWatch);
    connect(avg_, &QLineEdit::returnPressed, this, &DashboardFilterPanel::saveAverage);
    watch_->installEventFilter(this);
    avg_->installEventFilter(this);
    // A change made elsewhere in the program reaches the fields through this signal.
    connect(&s, &AppSettings::changed, this, &DashboardFilterPanel::refill);
}

// A field loses the focus also when the panel is destroyed; that is no edit to save.
DashboardFilterPanel::~DashboardFilterPanel() {
    // Both fields are children of the panel and are deleted later, by the QWidget destructor, so
    // the pointers are still valid here.
    watch_->removeEventFilter(this);
    avg_->removeEventFilter(this);
}

// Saves the field that has just lost the focus and passes the event on, so that the line edits
// still do their own focus handling.
bool DashboardFilterPanel::eventFilter(QObject* watched, QEvent* event) {
    // Another window or a popup taking the keyboard for a while is no loss of focus: the field
    // keeps it and the user goes on typing when back.
    const auto reason =
        event->type() == QEvent::FocusOut ? static_cast<QFocusEvent*>(event)->reason() : Qt::OtherFocusReason;
    // Tab or a click into another field saves; switching to another window with half a name typed
    // does not.
    if (event->type() == QEvent::FocusOut && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
        if (watched == watch_) saveWatch();
        if (watched == avg_) saveAverage();
    }
    return QWidget::eventFilter(watched, event);
}

void DashboardFilterPanel::refill() {
    // A field the user is typing in is left alone; the others show what is stored.
    const AppSettings& s = AppScope::current().settings();
    // setText() moves the cursor to the end and clears the undo history, so a field that already
    // shows the stored text is not touched.
    if (!watch_->hasFocus() && watch_->text() != s.watchNames) watch_->setText(s.watchNames);
    const QString avg = formatAverageSetting(s.minAvgScoreAlert);
    // The comparison is between formatted texts: a stored 0 matches an empty field, and a stored 7
    // matches "7.0" but not "7".
    if (!avg_->hasFocus() && avg_->text() != avg) avg_->setText(avg);
}

void DashboardFilterPanel::saveWatch() {
    AppSettings& s = AppScope::current().settings();
    const QString text = watch_->text().trimmed();
    // Both sides are trimmed, so blanks at the ends count as no change. Without this return,
    // leaving the field unedited would write the setting and show a toast.
    if (text == s.watchNames.trimmed()) return;
    s.setWatchNames(text);
    toast(this,
          text.isEmpty() ? QStringLiteral("已清空盯人过滤") : QStringLiteral("已保存：盯人和均分条件均满足才提醒"));
}

// An empty field stands for 0, no limit. Text that is not a number is refused with a toast: the
// setting keeps its old value and the field keeps the text for correction.
void DashboardFilterPanel::saveAverage() {
    AppSettings& s = AppScope::current().settings();
    const QString text = avg_->text().trimmed();
    double value = 0;
    if (!text.isEmpty()) {
        bool ok = false;
        value = text.toDouble(&ok);
        if (!ok || !std::isfinite(value)) {
            toast(this, QStringLiteral("均分请填数字（0-10），留空=不限"));
            return;
        }
    }
    // Numbers out of range are moved to the nearest limit rather than refused: 12 is stored as 10
    // and -3 as 0, which turns the filter off.
    value = std::clamp(value, 0.0, 10.0);
    // Compared after the clamp, so typing 12 while 10 is stored changes nothing and shows no
    // toast.
    if (value == s.minAvgScoreAlert) return;
    s.setMinAvgScoreAlert(value);
    toast(this, value > 0 ? QStringLiteral("已设为只提醒均分 ≥ %1 的局").arg(QString::number(value, 'f', 1))
                          : QStringLiteral("已关闭均分过滤"));
}

// ------------------------------------------------------------------------------- detail pane

RoomDetailPane::RoomDetailPane(std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("roomDetail"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QWidget(this);
    auto* hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(14, 10, 8, 8);
    hrow->setSpacing(6);
    hrow->addWidget(
        new ShellIcon(QStringLiteral("meeting_room"), 17, Kit::themed(&ThemeGradientExt::titleOnBg), header));
    hrow->addWidget(
        new ShellText(QStringLiteral("房间详情"), 14, 800, Kit::themed(&ThemeGradientExt::titleOnBg), header), 1);
    auto* close = new KitIconButton(QStringLiteral("close"), 16, Kit::themed(&ThemeGradientExt::mutedOnBg), header);
    close->setObjectName(QStringLiteral("closeDetail"));
    close->setToolTip(QStringLiteral("关闭详情"));
    // The pane does not clear its own key here; what closing means is left to the callback. An
    // empty std::function would throw when called, hence the test.
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
    closeButton_ = close;
    hrow->addWidget(close);
    col->addWidget(header);

    // Holds what can grow: the match cards above, the details below. The header and the filter
    // panel stay outside it and keep their places when the content is long.
    content_ = new QWidget;
    auto* ccol = new QVBoxLayout(content_);
    ccol->setContentsMargins(0, 0, 0, 10);
    ccol->setSpacing(0);
    matches_ = new QWidget(content_);
    matches_->setObjectName(QStringLiteral("liveMatches"));
    matchesBox_ = new QVBoxLayout(matches_);
    matchesBox_->setContentsMargins(12, 2, 12, 8);
    matchesBox_->setSpacing(6);
    ccol->addWidget(matches_);
    body_ = new QWidget(content_);
    bodyBox_ = new QVBoxLayout(body_);
    bodyBox_->setContentsMargins(14, 6, 14, 6);
    bodyBox_->setSpacing(8);
    ccol->addWidget(body_);
    // Takes up the spare height, so short content stays at the top.
    ccol->addStretch(1);
    col->addWidget(kitScrollArea(content_, this), 1);

    col->addWidget(new desk::ShellDivider(Qt::Horizontal, this));
    filter_ = new DashboardFilterPanel(this);
    col->addWidget(filter_);
    // Must come last: refresh() uses the close button and both boxes created above. With no key
    // set yet it fills the body with the placeholder lines.
    refresh();
}

// The same key again does nothing, not even a redraw. To show new board data under an unchanged
// key, call refresh().
void RoomDetailPane::setRowKey(const std::optional<QString>& key) {
    if (key == key_) return;
    key_ = key;
    refresh();
}

// Tells two empty states apart: no row chosen yet, which explains how to choose one, and a key
// that no longer resolves, which says that the room or game is over. With details present the list
// is empty.
QStringList RoomDetailPane::placeholderLines() const {
    if (details_) return {};
    if (!key_)
        return {QStringLiteral("点击或双击中间的房间/对局行"), QStringLiteral("查看完整成员名单、个人分数与平均分"),
                QStringLiteral("（名字悬停可看全名）")};
    return {QStringLiteral("房间已关闭/对局已结束，"), QStringLiteral("可重新选择其他行")};
}

QString RoomDetailPane::averageText() const {
    return detailAverageText(average_);
}
QColor RoomDetailPane::averageColor() const {
    return detailAverageColor(average_);
}

// The count is that of the listed players, not the room's own count field. The legend for the star
// appears as soon as any name is being watched, even if none of them is in this room.
QString RoomDetailPane::membersTitle() const {
    if (!details_) return {};
    QString t = QStringLiteral("成员（%1）").arg(details_->players.size());
    if (!watched_.isEmpty()) t += QStringLiteral(" · ⭐=盯的人");
    return t;
}

// The divider after the cards is a layout item too, hence the minus 1: two cards make three items.
// With no matches the box is hidden and the answer is 0.
int RoomDetailPane::matchCardCount() const {
    return matches_->isHidden() ? 0 : matchesBox_->count() - 1;
}

void RoomDetailPane::copyName() {
    if (!details_) return;
    QApplication::clipboard()->setText(details_->name);
    // The clipboard gets the full name; only the toast is cut.
    toast(this, QStringLiteral("已复制：") + cutReplyText(details_->name, 120));
}

void RoomDetailPane::openVoice() {
    if (details_) goToVoiceRoom(details_->communitySlug);
}

// Recomputes everything from the board and the settings, but replaces widgets only where the
// visible text has changed. Frequent calls therefore do not rebuild an unchanged pane.
void RoomDetailPane::refresh() {
    AppScope& scope = AppScope::current();
    const LiveBoard& board = scope.liveBoard();
    // Depends on the key, not on the details, so a room that has closed meanwhile can still be
    // dismissed.
    closeButton_->setVisible(key_.has_value());

    // The live tournament matches: the first two, rebuilt only when they change.
    QString msig;
    const QList<LiveMatch>& all = board.matches();
    // mid() copes with a shorter list, so zero or one match needs no special case.
    const QList<LiveMatch> shown = all.mid(0, 2);
    for (const LiveMatch& m : shown)
        msig += m.title() + u'\x1f' + m.kind + u'\x1f' + m.tournamentName + QString::number(m.round) +
                QString::number(m.present) + u'/' + QString::number(m.total) + m.venueName + u'\x1e';
    // With no matches the signature is empty, just like its initial value, so it cannot tell that
    // the box still has to be hidden. The second test compares the box's visibility with what is
    // wanted.
    if (msig != matchesSignature_ || (shown.isEmpty() != matches_->isHidden())) {
        matchesSignature_ = msig;
        // takeAt() hands over the layout item but does not delete its widget, so each is released
        // separately.
        while (QLayoutItem* item = matchesBox_->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        for (const LiveMatch& m : shown) {
            // Every kind other than "playing" gets the amber look and the group icon.
            const bool playing = m.kind == QLatin1String("playing");
            const QColor tone = playing ? desk::kGreen : desk::kAmber;
            auto* card = new TintBox(Kit::withOpacity(tone, 0.14), Kit::withOpacity(tone, 0.35), 10, matches_);
            card->setObjectName(QStringLiteral("liveMatch"));
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(10, 7, 10, 7);
            row->setSpacing(8);
            row->addWidget(
                new ShellIcon(
                    playing ? QStringLiteral("bolt") : QStringLiteral("groups"), 16, [tone] { return tone; }, card),
                0, Qt::AlignTop);
            auto* lines = new QVBoxLayout;
            lines->setSpacing(2);
            lines->addWidget(new ShellText(cutReplyText(m.title(), 120), 12.5, 700,
                                           Kit::themed(&ThemeGradientExt::titleOnBg), card));
            lines->addWidget(
                new ShellText(cutReplyText(m.tournamentName, 60) +
                                  QStringLiteral(" · 第%1轮 · %2/%3人 · ").arg(m.round).arg(m.present).arg(m.total) +
                                  cutReplyText(m.venueName, 40),
                              11, 400, Kit::themed(&ThemeGradientExt::mutedOnBg), card));
            row->addLayout(lines, 1);
            matchesBox_->addWidget(card);
        }
        // Added even when there are no cards; the whole box is hidden then. matchCardCount()
        // relies on this one extra item.
        matchesBox_->addWidget(new desk::ShellDivider(Qt::Horizontal, matches_));
        matches_->setVisible(!shown.isEmpty());
    }

    // Resolved anew each time, so a room that has left the board yields no details although key_
    // is kept. The fields below are reset first, so nothing of the previous room remains in that
    // case.
    details_ = dash::resolveRowKey(key_, board.status());
    watched_ = dash::watchedNames(scope.settings().watchNames);
    average_ = std::nullopt;
    members_.clear();
    if (details_) {
        average_ = dash::averageScore(details_->players, board.idScores(), board.nameScores());
        // Counts from 1 and advances for every player, whether or not a score is known.
        int position = 1;
        for (const RoomPlayer& p : details_->players) {
            // A member's score has one decimal, the room average two. An unknown score gets a text
            // and the theme's muted colour instead of a number.
            const std::optional<double> s = dash::playerScore(p, board.idScores(), board.nameScores());
            members_.append(
                MemberView{cutReplyText(dash::memberName(p, position), 80),
                           s ? QString::number(*s, 'f', 1) + u'分' : QStringLiteral("未知分"),
                           s ? KitColor(desk::scoreColor(*s)) : KitColor(Kit::themed(&ThemeGradientExt::mutedOnBg)),
                           dash::isWatched(p.alias, watched_)});
            ++position;
        }
    }

    // Everything but the elapsed time: when that alone moves, only the subtitle is redrawn.
    QString sig;
    // A new element shown in the body must be added to this text as well, or a change in it alone
    // will not reach the screen. The members' title is part of it because its star legend depends
    // on the settings.
    if (details_) {
        sig = details_->communityName + u'\x1f' + details_->communitySlug + u'\x1f' + details_->name + u'\x1f' +
              (details_->isGame ? u'G' : u'R') + u'\x1f' + details_->map + QString::number(details_->count) + u'/' +
              QString::number(details_->maxPlayers) + u'\x1f' + averageText() + u'\x1f' + membersTitle();
        for (const MemberView& m : members_) sig += u'\x1e' + m.name + u'\x1f' + m.score + (m.watched ? u'*' : u' ');
    } else {
        sig = placeholderLines().join(u'\n');
    }
    // The signature starts empty while the placeholder text never is, so the first call always
    // builds the body.
    if (sig != bodySignature_) {
        bodySignature_ = sig;
        rebuildBody();
    } else {
        refreshTimes(QDateTime::currentMSecsSinceEpoch());
    }
}

// Cheap enough for a timer: it recomputes one text from details_ and leaves the layout alone. It
// does nothing while the placeholder is shown. The cast holds because rebuildBody() stores nothing
// but a ShellText in subtitle_.
void RoomDetailPane::refreshTimes(qint64 nowMs) {
    if (details_ && subtitle_) static_cast<ShellText*>(subtitle_)->setText(detailSubtitle(*details_, nowMs));
}

// Draws from details_, average_, members_ and watched_ as refresh() has left them, so it must run
// after they are filled.
void RoomDetailPane::rebuildBody() {
    // Cleared before the old label is released; the placeholder branch creates no new one, and the
    // pointer would otherwise dangle.
    subtitle_ = nullptr;
    while (QLayoutItem* item = bodyBox_->takeAt(0)) {
        // Spacers, such as the one above the placeholder lines, are items without a widget.
        if (QWidget* w = item->widget()) {
            // deleteLater() waits for the event loop; hiding keeps the old widgets from being seen
            // over the new ones until then.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (!details_) {
        bodyBox_->addSpacing(40);
        for (const QString& line : placeholderLines()) {
            auto* t = new ShellText(line, 12.5, 400, Kit::themed(&ThemeGradientExt::mutedOnBg), body_);
            t->setAlignment(Qt::AlignCenter);
            t->setObjectName(QStringLiteral("placeholderLine"));
            bodyBox_->addWidget(t);
        }
        return;
    }
    const dash::DetailData& d = *details_;
    auto* titleRow = new QWidget(body_);
    auto* tr = new QHBoxLayout(titleRow);
    tr->setContentsMargins(0, 0, 0, 0);
    tr->setSpacing(6);
    const QColor tone = d.isGame ? desk::kGreen : desk::kAmber;
    tr->addWidget(new ShellIcon(
        d.isGame ? QStringLiteral("sports_esports") : QStringLiteral("campaign"), 18, [tone] { return tone; },
        titleRow));
    // A room without a name of its own is headed by its community's name.
    auto* name = new ShellText(cutReplyText(d.name.isEmpty() ? d.communityName : d.name, 120), 15, 800,
                               Kit::themed(&ThemeGradientExt::titleOnBg), titleRow);
    name->setObjectName(QStringLiteral("detailName"));
    name->setMaxLines(2);
    tr->addWidget(name, 1);
    bodyBox_->addWidget(titleRow);

    auto* subtitle = new ShellText(detailSubtitle(d, QDateTime::currentMSecsSinceEpoch()), 11.5, 400,
                                   Kit::themed(&ThemeGradientExt::mutedOnBg), body_);
    subtitle->setObjectName(QStringLiteral("detailSubtitle"));
    subtitle->setMaxLines(2);
    // Kept so that refreshTimes() can change the text without a rebuild.
    subtitle_ = subtitle;
    bodyBox_->addWidget(subtitle);

    // The colour is fixed when the box is built. A new average gets its new colour through the
    // rebuild that its changed text causes.
    const QColor avgColor = averageColor();
    auto* avgBox = new TintBox(Kit::withOpacity(avgColor, 0.14), Kit::withOpacity(avgColor, 0.40), 10, body_);
    avgBox->setObjectName(QStringLiteral("averageBox"));
    auto* ar = new QHBoxLayout(avgBox);
    ar->setContentsMargins(12, 8, 12, 8);
    ar->addWidget(
        new ShellText(QStringLiteral("房间均分"), 12.5, 600, Kit::themed(&ThemeGradientExt::titleOnBg), avgBox));
    ar->addStretch(1);
    auto* avgValue = new ShellText(
        averageText(), 18, 800, [avgColor] { return avgColor; }, avgBox);
    avgValue->setObjectName(QStringLiteral("averageValue"));
    ar->addWidget(avgValue);
    bodyBox_->addWidget(avgBox);

    // The local variable hides the method of the same name, hence the explicit this-> in the call.
    auto* membersTitle =
        new ShellText(this->membersTitle(), 12.5, 700, Kit::themed(&ThemeGradientExt::titleOnBg), body_);
    membersTitle->setObjectName(QStringLiteral("membersTitle"));
    bodyBox_->addWidget(membersTitle);

    for (const MemberView& m : members_) {
        // A faint veil of the title colour in use: the pane lies on the gradient of the theme in use.
        const bool watched = m.watched;
        // The colour functions outlive this loop, and members_ is cleared on the next refresh, so
        // they capture a copy of the flag and not a reference to the member.
        auto* entry = new TintBox(
            [watched] {
                return watched ? Kit::withOpacity(desk::kGreen, 0.16) : Kit::withOpacity(Kit::colors().titleOnBg, 0.06);
            },
            [watched]() -> std::optional<QColor> {
                // No value means no border; a watched member gets a green one.
                if (!watched) return std::nullopt;
                return Kit::withOpacity(desk::kGreen, 0.55);
            },
            10, body_);
        entry->setObjectName(QStringLiteral("member"));
        auto* er = new QHBoxLayout(entry);
        er->setContentsMargins(10, 6, 10, 6);
        er->setSpacing(6);
        if (m.watched)
            er->addWidget(new ShellIcon(
                              QStringLiteral("star"), 15, [] { return desk::kAmber; }, entry),
                          0, Qt::AlignTop);
        auto* n = new ShellText(m.name, 12.5, 600,
                                m.watched ? desk::ColorFn([] { return desk::kLightGreen; })
                                          : desk::ColorFn(Kit::themed(&ThemeGradientExt::titleOnBg)),
                                entry);
        n->setMaxLines(2);
        er->addWidget(n, 1);
        // A copy for the same reason. get() is called inside the function, not here, so an unknown
        // score can follow the theme's muted colour.
        const KitColor sc = m.scoreColor;
        er->addWidget(new ShellText(
                          m.score, 12, 700, [sc] { return sc.get(); }, entry),
                      0, Qt::AlignTop);
        bodyBox_->addWidget(entry);
    }

    auto* buttons = new QWidget(body_);
    // The two buttons side by side where the pane holds them, one under the other at a larger
    // text scale: side by side they made the pane's content wider than the pane, whose edge then
    // cut the room's average and the members' scores.
    auto* br = new WrapLayout(8, 8, buttons);
    br->setContentsMargins(0, 4, 0, 0);
    auto* voice =
        new KitButton(KitButton::Variant::Outlined, QStringLiteral("进语音房"), QStringLiteral("headset_mic"));
    voice->setObjectName(QStringLiteral("detailVoice"));
    connect(voice, &QPushButton::clicked, this, &RoomDetailPane::openVoice);
    auto* copy =
        new KitButton(KitButton::Variant::Outlined, QStringLiteral("复制房间名"), QStringLiteral("content_copy"));
    copy->setObjectName(QStringLiteral("detailCopy"));
    connect(copy, &QPushButton::clicked, this, &RoomDetailPane::copyName);
    // The buttons were created without a parent; adding them to the layout makes them children of
    // the row, which then deletes them with itself.
    br->addWidget(voice);
    br->addWidget(copy);
    bodyBox_->addWidget(buttons);
}
