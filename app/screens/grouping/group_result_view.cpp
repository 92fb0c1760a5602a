/*
 * Shows the result of splitting players into two teams and lets the user switch scheme, change the
 * member order, copy the result and edit scores. The inputs enter through the constructor or
 * setInputs(), which either refreshes the statistics in place or calls rebuild(); that lays out
 * the frame and has rebuildScheme() fill in the parts belonging to one scheme. The selected index
 * and the sort flag are the state the parts share, and a change of order merely moves existing
 * rows. A wrapping section adds the title and slides the view in when it is first shown.
 */
#include "screens/grouping/group_result_view.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "screens/grouping/group_banner.h"
#include "theme/app_theme.h"
#include "widgets/kit_fit.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/pfx_text.h"
#include "widgets/toast.h"

namespace {

// From this width on the two team cards stand side by side: at 580 pixels they share a row, at 579
// they are stacked.
constexpr int kWideCards = 580;
constexpr int kCardGap = 14;

// The team is a zero-based index, 0 or 1, used directly on the colour table; the texts on screen
// show it plus one.
QColor teamColor(int team) {
    return Kit::argb(kTeamColors[team]);
}

// Text on the button gradient: white, unless black reads on every stop of it where white does
// not (a gradient that runs into cyan), as the kit holds the texts on such a gradient.
QColor onGradient() {
    return legibleOnAll(QColor(Qt::white), gradientSamples(Kit::colors().buttonGradient), 4.5);
}

// Spreads the colours at equal distances from the top left to the bottom right corner: three
// colours land at 0, 0.5 and 1. An empty list leaves the gradient without stops of its own.
QLinearGradient gradientAcross(const QList<QColor>& colors, const QRectF& r) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    if (colors.isEmpty()) return g;
    // A single colour needs its own branch, because the loop below would divide 0 by size - 1 = 0
    // and get no valid stop position.
    if (colors.size() == 1) {
        g.setColorAt(0, colors[0]);
        g.setColorAt(1, colors[0]);
        return g;
    }
    for (qsizetype i = 0; i < colors.size(); ++i) g.setColorAt(double(i) / double(colors.size() - 1), colors[i]);
    return g;
}

// Sorts the numbers before turning them into text, so slots 10, 2 and 7 give "2,7,10"; sorted as
// text, 10 would come first. Duplicates stay in the list.
QString sortedSlots(const QList<SlotEntry>& team) {
    QList<qint64> nums;
    for (const SlotEntry& e : team) nums << e.slot;
    std::sort(nums.begin(), nums.end());
    QStringList out;
    for (qint64 s : nums) out << QString::number(s);
    return out.join(u',');
}

// The plain total of the entries' scores; an empty team gives 0.
double sumOf(const QList<SlotEntry>& team) {
    double s = 0.0;
    for (const SlotEntry& e : team) s += e.score;
    return s;
}

// A rounded box on the theme's button gradient.
class GradientBox : public QWidget {
public:
    // Its texts are held to the gradient they lie on, not to the card under the box.
    explicit GradientBox(QWidget* parent = nullptr) : QWidget(parent) {
        Kit::markGradient(this, [] { return Kit::colors().buttonGradient; });
    }

protected:
    // The gradient is read from the theme at each paint, so a repaint is enough to pick up changed
    // theme colours.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(gradientAcross(Kit::colors().buttonGradient, rect()));
        p.drawRoundedRect(rect(), 16, 16);
    }
};

// A chip that eases between its two looks when its state changes.
class AnimatedChip : public QAbstractButton {
public:
    // t_ is the blend between the two looks, 0 for off and 1 for on. It starts at the end that
    // fits the initial state, so a newly built chip doesn't animate.
    AnimatedChip(int durationMs, bool on, QWidget* parent) : QAbstractButton(parent), t_(on ? 1.0 : 0.0) {
        setCursor(Qt::PointingHandCursor);
        // The state lives in on_, not in the button's own checked flag. A click therefore changes
        // nothing by itself; the look follows once the owner calls setOn().
        setCheckable(false);
        anim_ = new QVariantAnimation(this);
        anim_->setDuration(durationMs);
        anim_->setEasingCurve(QEasingCurve::OutCubic);
        connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            t_ = v.toDouble();
            update();
        });
        on_ = on;
    }
    bool isOn() const { return on_; }
    // Sets the state at once and lets the look follow. Asking for the current state does nothing,
    // so a running animation isn't started over.
    void setOn(bool on) {
        if (on == on_) return;
        on_ = on;
        anim_->stop();
        // Begins at the blend reached so far, not at the far end, so a chip switched back halfway
        // doesn't jump: turned off at t_ = 0.4, it eases from 0.4 to 0.
        anim_->setStartValue(t_);
        anim_->setEndValue(on ? 1.0 : 0.0);
        anim_->start();
    }

protected:
    double t_;
    // The target state, which changes immediately while t_ is still on its way there.
    bool on_;
    QVariantAnimation* anim_;
};

// "方案 n" with its difference below; filled with the button gradient while selected.
class SchemeChip : public AnimatedChip {
public:
    SchemeChip(const QString& title, const QString& sub, bool on, QWidget* parent)
        : AnimatedChip(180, on, parent), title_(title), sub_(sub) {
        setObjectName(QStringLiteral("schemeChip"));
        // The button's text holds both lines, but painting doesn't use it: paintEvent() draws
        // title_ and sub_ separately, each in its own font.
        setText(title + u'\n' + sub);
        kitfit::height(this, 40);
    }
    // As wide as the wider of the two lines plus 28 pixels of margin, and high enough for both
    // lines at their current font sizes, with the scaled 40 as the lower limit.
    QSize sizeHint() const override {
        const QFontMetrics a(Kit::font(13, 700)), b(Kit::font(11));
        return {std::max(a.horizontalAdvance(title_), b.horizontalAdvance(sub_)) + 28,
                std::max(Kit::scaledUp(40), a.height() + b.height() + 8)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        const ThemeGradientExt& th = Kit::colors();
        // Leaves 3 pixels free at the bottom, since the shadow is the same shape moved down by 2
        // and would otherwise be cut off at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -3);
        if (t_ > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(Kit::withOpacity(th.buttonGradient.value(0, th.primary), 0.30 * t_));
            p.drawRoundedRect(r.translated(0, 2), 12, 12);  // the shadow under the selected chip
        }
        // The outline fades as the chip is selected: its strength is 0.25 at t_ = 0, half of that
        // at 0.5, and nothing at 1.
        p.setPen(QPen(Kit::faded(th.subText, 0.25 * (1 - t_)), 1));
        p.setBrush(th.card);
        p.drawRoundedRect(r, 12, 12);
        // The gradient is laid over the card with t_ as its opacity, which cross-fades the two
        // fills. The opacity has to go back to 1 before the texts, or they would be faded along
        // with it.
        if (t_ > 0) {
            p.setOpacity(t_);
            p.setPen(Qt::NoPen);
            p.setBrush(gradientAcross(th.buttonGradient, r));
            p.drawRoundedRect(r, 12, 12);
            p.setOpacity(1);
        }
        // The text colours blend with the same t_ as the fill, so they move from the card's
        // colours to the gradient's in step with the background.
        const QColor fg = mixColor(th.text, onGradient(), t_);
        const QColor sub = mixColor(th.subText, Kit::withOpacity(onGradient(), 0.85), t_);
        p.setFont(Kit::font(13, 700));
        p.setPen(fg);
        // The title sits at the bottom of the upper half and the difference at the top of the
        // lower half, so the two lines meet in the middle. In a chip 40 high, r is 36 high and the
        // split lies 18 below its top.
        p.drawText(r.adjusted(0, 3, 0, -r.height() / 2 + 1), Qt::AlignHCenter | Qt::AlignBottom, title_);
        p.setFont(Kit::font(11));
        p.setPen(sub);
        p.drawText(r.adjusted(0, r.height() / 2, 0, -2), Qt::AlignHCenter | Qt::AlignTop, sub_);
    }

private:
    QString title_;
    QString sub_;
};

// "按位置号" / "按分数↓": the active one in the primary colour, bold.
class OrderChip : public AnimatedChip {
public:
    OrderChip(const QString& text, bool on, QWidget* parent) : AnimatedChip(150, on, parent) {
        setObjectName(QStringLiteral("orderChip"));
        setText(text);
        // A numbered list for the slot order, a sort mark for the score order.
        icon_ = text.contains(QStringLiteral("位置")) ? "format_list_numbered" : "sort";
        kitfit::height(this, 32);
    }
    // Measured in the bold font even while the chip is off, so that it keeps its width when
    // selected. The added 44 pixels cover what paintEvent() uses beside the text: 10 before the
    // icon, 18 for it, 6 after it and 8 at the right.
    QSize sizeHint() const override {
        const QFontMetrics fm(Kit::font(13, 700));
        return {fm.horizontalAdvance(text()) + 16 + 18 + 6 + 4, std::max(Kit::scaledUp(32), fm.height() + 10)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        const ThemeGradientExt& th = Kit::colors();
        // Moved in by half a pixel so that the one-pixel outline falls on whole pixels and isn't
        // clipped at the edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(Kit::withOpacity(th.primary, 0.15 + 0.45 * t_), 1));
        const QColor tint = Kit::withOpacity(th.primary, 0.12 * t_);
        p.setBrush(tint);
        p.drawRoundedRect(r, 16, 16);
        // The colour eases with t_, but the weight follows on_ and so switches at once. The same
        // weight is given here and to the painter below, so the ink is chosen for the font that is
        // really drawn.
        const QColor c = Kit::inkOn(this, mixColor(th.subText, th.primary, t_), tint, Kit::font(13, on_ ? 700 : 400));
        Kit::drawIcon(p, QRectF(r.left() + 10, r.center().y() - 9, 18, 18), icon_, 18, c);
        p.setFont(Kit::font(13, on_ ? 700 : 400));
        p.setPen(c);
        p.drawText(r.adjusted(10 + 18 + 6, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    // Just the pointer is kept, so the name must outlive the chip; the string literals assigned in
    // the constructor do.
    const char* icon_;
};

// A small square badge with a number, tinted with the team's colour.
class SlotBadge : public QWidget {
public:
    SlotBadge(qint64 slot, const QColor& color, QWidget* parent) : QWidget(parent), slot_(slot), color_(color) {
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        p.setPen(Qt::NoPen);
        const QColor tint = Kit::withOpacity(color_, 0.16);
        p.setBrush(tint);
        p.drawRoundedRect(rect(), 6, 6);
        // The badge stays 22 by 22 pixels, so its number uses a font that doesn't grow with the
        // text scale and can't outgrow the box.
        const QFont font = Kit::unscaledFont(11, 800);
        p.setPen(Kit::inkOn(this, color_, tint, font));
        p.setFont(font);
        p.drawText(rect(), Qt::AlignCenter, QString::number(slot_));
    }

private:
    qint64 slot_;
    QColor color_;
};

// The group icon of a card header in a badge of the team's colour.
class IconBadge : public QWidget {
public:
    IconBadge(const char* icon, const QColor& color, QWidget* parent) : QWidget(parent), icon_(icon), color_(color) {
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawRoundedRect(rect(), 8, 8);
        Kit::drawIcon(p, rect(), icon_, 18, Qt::white);
    }

private:
    // Kept as a bare pointer, not copied: pass a string literal or something else that outlives
    // the badge.
    const char* icon_;
    QColor color_;
};

// A hairline in the team's colour.
class Line : public QWidget {
public:
    Line(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

// Eases a scheme or order chip to its new look.
void setChipOn(QAbstractButton* chip, bool on) {
    // The cast isn't checked at run time, so the button must be an AnimatedChip. AnimatedChip
    // carries no Q_OBJECT of its own, so qobject_cast is no alternative here.
    static_cast<AnimatedChip*>(chip)->setOn(on);
}

// The line under each team's total, for example "均12.5 · 胜率55.0%". buildTotals() and updateStats()
// both use it, so a late refresh has the same form as the first build.
QString statsText(const QList<SlotEntry>& team, const std::optional<Winrate7Map>& winrate7) {
    return QStringLiteral("均") + toFixed(GroupResultView::average(team), 1) + QStringLiteral(" · 胜率") +
           GroupResultView::teamWinrate7(team, winrate7);
}

// Identifies a score field by profile, slot and score: profile 42 in slot 3 with 12.5 gives
// "42:3:12.5", and without a profile the first part is "null". Seventeen significant digits tell
// any two different doubles apart, so a changed score also changes the key and the field is built
// anew.
QString fieldKey(const SlotEntry& e) {
    return (e.profileId ? QString::number(*e.profileId) : QStringLiteral("null")) + u':' + QString::number(e.slot) +
           u':' + QString::number(e.score, 'g', 17);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

GroupResultView::GroupResultView(GroupResultInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    // Any mode other than "slot" starts sorted by score. The mode is read here and not in
    // setInputs(), so an order the user has picked survives new inputs.
    sortByScore_ = inputs_.sortMode != QLatin1String("slot");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    rebuild();
}

void GroupResultView::setInputs(GroupResultInputs inputs) {
    // Compared before inputs_ is overwritten below. The callbacks themselves can't be compared,
    // but whether there is one matters: it decides between editable fields and plain score badges,
    // so gaining or losing it needs a rebuild.
    const bool sameResult = inputs.schemes == inputs_.schemes && inputs.mode == inputs_.mode &&
                            static_cast<bool>(inputs.onScoreChanged) == static_cast<bool>(inputs_.onScoreChanged);
    // An index into the old list means nothing in a new one, so the choice goes back to the first
    // scheme.
    if (inputs.schemes != inputs_.schemes) selected_ = 0;
    inputs_ = std::move(inputs);
    // The same result with new figures (the seven-day win rates arrive late): in place.
    if (sameResult && teamsBox_) {
        // The win rates appear in the two statistics lines alone, so the fields and any text typed
        // into them are left as they are. A replaced callback takes effect too, as submitScore()
        // reads it from inputs_ when it runs.
        updateStats();
        return;
    }
    rebuild();
}

// Brings the stored index into the range of the current list: a stored 4 with three schemes gives
// 2. With no schemes it returns 0, which is then not a usable index, so check the list before
// using it.
int GroupResultView::selectedIndex() const {
    const qsizetype n = inputs_.schemes ? inputs_.schemes->size() : 0;
    if (n == 0) return 0;
    return std::clamp<int>(selected_, 0, static_cast<int>(n - 1));
}

// Stores the index as given and leaves the limiting to selectedIndex(), so the highlighted chip
// and the scheme shown agree even for a value out of range.
void GroupResultView::selectScheme(int index) {
    selected_ = index;
    const int current = selectedIndex();
    for (qsizetype i = 0; i < schemeChips_.size(); ++i) {
        if (schemeChips_[i]) setChipOn(schemeChips_[i], i == current);
    }
    // With the frame in place, just the scheme's own parts are replaced. The chips stay, which
    // lets their animation run and keeps the strip's scroll position.
    if (teamsBox_) {
        rebuildScheme();
    } else {
        rebuild();
    }
}

// Moves the existing rows instead of building new ones, so text typed into a score field is kept.
// The sums and averages don't depend on the order and need no refresh.
void GroupResultView::setSortByScore(bool byScore) {
    sortByScore_ = byScore;
    if (bySlot_) setChipOn(bySlot_, !byScore);
    if (byScore_) setChipOn(byScore_, byScore);
    reorderMembers();
}

// The pointer leads into inputs_, so don't hold it across anything that may replace the inputs. It
// is null when there is no scheme.
const TeamScheme* GroupResultView::selectedScheme() const {
    if (!inputs_.schemes || inputs_.schemes->isEmpty()) return nullptr;
    return &inputs_.schemes->at(selectedIndex());
}

// A copy of the selected scheme with both teams in the order currently chosen; the stored scheme
// keeps its own order. Without a scheme the result is an empty one.
TeamScheme GroupResultView::displayScheme() const {
    const TeamScheme* s = selectedScheme();
    if (!s) return {};
    TeamScheme d;
    d.label = s->label;
    d.teams = {orderedMembers(s->teams[0], sortByScore_), orderedMembers(s->teams[1], sortByScore_)};
    return d;
}

void GroupResultView::copyResult() {
    const TeamScheme* s = selectedScheme();
    if (!s) return;
    // The copied text follows the order chosen on screen, since the same sort flag is passed on.
    QGuiApplication::clipboard()->setText(schemeToText(*s, sortByScore_));
    if (isVisible()) toast(this, QStringLiteral("已复制分组结果"));
}

// Builds everything again from the same inputs. The selected scheme and the sort order stay, and
// fields whose keys are unchanged are taken over with their text.
void GroupResultView::redraw() {
    rebuild();
}

// An empty team averages 0, which avoids dividing by zero.
double GroupResultView::average(const QList<SlotEntry>& team) {
    return team.isEmpty() ? 0.0 : sumOf(team) / static_cast<double>(team.size());
}

// The plain mean of the members' seven-day rates, not weighted by matches: 60 and 50 give "55.0%",
// whoever played more. Members without a profile, without a record or with no matches are left out
// of both sum and count. A dash means there are no figures yet or the team is empty; "无数据" means
// there are figures, but none for this team.
QString GroupResultView::teamWinrate7(const QList<SlotEntry>& team, const std::optional<Winrate7Map>& winrate7) {
    if (!winrate7 || team.isEmpty()) return QStringLiteral("—");
    double sum = 0;
    int n = 0;
    for (const SlotEntry& e : team) {
        if (!e.profileId) continue;
        const auto it = winrate7->constFind(*e.profileId);
        if (it == winrate7->constEnd() || it->matches < 1) continue;
        sum += it->wr;
        ++n;
    }
    if (n == 0) return QStringLiteral("无数据");
    return toFixed(sum / n, 1) + u'%';
}

// Text is returned in "dynamic" mode alone, and for a correction that exists and isn't zero. A
// plus is added by hand while a minus comes with the number: 1.5 gives "(+1.50)" and -0.25 gives
// "(-0.25)".
QString GroupResultView::correctionText(const SlotEntry& entry, const QString& mode) {
    if (mode != QLatin1String("dynamic") || !entry.delta || *entry.delta == 0) return {};
    if (*entry.delta > 0) return QStringLiteral("(+") + toFixed(*entry.delta, 2) + u')';
    return u'(' + toFixed(*entry.delta, 2) + u')';
}

void GroupResultView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrangeCards();
}

// Called on each resize and after the cards are built. A resize can also arrive while there are no
// cards, as in the empty state, hence the check.
void GroupResultView::arrangeCards() {
    if (!cards_) return;
    const auto dir = width() >= kWideCards ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // The direction is set only when it differs, so an ordinary resize doesn't make the layout
    // start over.
    if (cards_->direction() != dir) cards_->setDirection(dir);
}

void GroupResultView::rebuild() {
    // Counts full rebuilds, the constructor's included; swapping a scheme through rebuildScheme()
    // doesn't add to it.
    ++redraws_;
    // The old widgets go later: this may run inside a signal of one of them (a score field's
    // Enter, a chip's tap).
    if (content_) {
        // Hidden and taken out of the column right away, because deleteLater() leaves it alive
        // until control returns to the event loop; until then the old content would stand beside
        // the new.
        content_->hide();
        column_->removeWidget(content_);
        content_->deleteLater();
    }
    // This layout belongs to the old content. It is cleared before anything new is built, so a
    // resize in between can't make arrangeCards() touch it.
    cards_ = nullptr;
    auto* content = new QWidget(this);
    content_ = content;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);

    if (!inputs_.schemes || inputs_.schemes->isEmpty()) {
        // Nothing is carried across the empty state: once there are schemes again, their fields
        // start from the scores and not from text typed earlier.
        fields_.clear();
        fieldEntries_.clear();
        col->addWidget(new EmptyState(QStringLiteral("没有足够玩家进行分组\n至少需要 2 名有效玩家"),
                                      QStringLiteral("group_off"), content));
        // Hidden, not deleted, so they can return with the next result. Both are still null if the
        // view has had no schemes so far.
        if (banner_) banner_->hide();
        if (buttons_) buttons_->hide();
        column_->insertWidget(0, content);
        content->show();
        return;
    }

    col->addWidget(buildChips());
    // This box and teamsBox_ below start empty with a layout each. rebuildScheme() fills them and
    // can later swap their contents while the chips between and above them stay.
    versusBox_ = new QWidget(content);
    (new QVBoxLayout(versusBox_))->setContentsMargins(0, 0, 0, 0);
    col->addWidget(versusBox_);
    col->addWidget(buildOrderChips(), 0, Qt::AlignHCenter);
    teamsBox_ = new QWidget(content);
    auto* teams = new QVBoxLayout(teamsBox_);
    teams->setContentsMargins(0, 0, 0, 0);
    teams->setSpacing(12);
    col->addWidget(teamsBox_);
    rebuildScheme();
    // Goes in at the top, because the banner and the buttons of an earlier build may already be in
    // the column and must remain below it.
    column_->insertWidget(0, content);
    content->show();

    // The banner and the buttons stay for the life of the view: the banner loads only once.
    if (!banner_) {
        column_->addSpacing(10);
        banner_ = new GroupBannerLoader(this);
        column_->addWidget(banner_);
        buttons_ = buildButtons();
        column_->addWidget(buttons_);
    }
    // Needed on later builds as well, since the empty state hides both.
    banner_->show();
    buttons_->show();
}

// Replaces the versus box, the team cards and the totals for the selected scheme. Both boxes must
// exist and there must be at least one scheme, as selectedScheme() is dereferenced below.
void GroupResultView::rebuildScheme() {
    for (QWidget* box : {versusBox_.data(), teamsBox_.data()}) {
        // Direct children are enough, as what lies deeper goes with its parent. Deletion is
        // deferred here too, which leaves time to move score fields that are still wanted out of
        // the old rows before those are destroyed.
        for (QWidget* old : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            old->hide();
            box->layout()->removeWidget(old);
            old->deleteLater();
        }
    }
    cards_ = nullptr;
    // Takes the old fields out and leaves the map empty, so that it ends up holding just the
    // fields of the scheme now shown.
    const QHash<QString, QPointer<QLineEdit>> oldFields = std::exchange(fields_, {});
    fieldEntries_.clear();

    const TeamScheme& selected = *selectedScheme();
    const TeamScheme display = displayScheme();
    versusBox_->layout()->addWidget(buildVersus(selected));

    auto* cardsBox = new QWidget(teamsBox_);
    cards_ = new QBoxLayout(QBoxLayout::LeftToRight, cardsBox);
    cards_->setContentsMargins(0, 0, 0, 0);
    cards_->setSpacing(kCardGap);
    for (int t = 0; t < 2; ++t) {
        // Reuse a seat's field while its score is unchanged, so typed text survives a redraw.
        for (const SlotEntry& e : display.teams[t]) {
            // Has to run before buildTeamCard(), whose scoreField() looks in fields_ and puts a
            // field found there into the new row. Fields that aren't carried over are destroyed
            // with their old rows. If a score goes from 12.5 to 13, the key no longer matches and
            // a new field shows 13.
            const QString key = fieldKey(e);
            if (oldFields.value(key)) fields_.insert(key, oldFields.value(key));
        }
        cards_->addWidget(buildTeamCard(t, display), 1, Qt::AlignTop);
    }
    // The layout was created side by side just as a starting value; the current width decides now,
    // without waiting for a resize.
    arrangeCards();
    teamsBox_->layout()->addWidget(cardsBox);
    teamsBox_->layout()->addWidget(buildTotals(selected));
    // The rows were added in the scheme's own order; this brings them into the chosen one.
    reorderMembers();
}

void GroupResultView::reorderMembers() {
    for (int t = 0; t < 2; ++t) {
        if (!memberBoxes_[t]) continue;
        // Sorts a copy, so rows_ stays in the order the rows were built. Take slots 4, 2 and 1
        // with scores 12, 15 and 12: by score the order is 2, 1, 4, the tie going to the lower
        // slot; by slot it is 1, 2, 4.
        auto rows = rows_[t];
        if (sortByScore_) {
            std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) {
                if (x.first.score != y.first.score) return x.first.score > y.first.score;
                return x.first.slot < y.first.slot;
            });
        } else {
            std::stable_sort(rows.begin(), rows.end(),
                             [](const auto& x, const auto& y) { return x.first.slot < y.first.slot; });
        }
        // buildTeamCard() gives each member box a QVBoxLayout, and this cast relies on that.
        auto* box = static_cast<QVBoxLayout*>(memberBoxes_[t]->layout());
        // All rows are taken out first and then appended in sorted order. Removing a widget from a
        // layout neither deletes it nor changes its parent, so the rows and their fields live on.
        for (const auto& r : rows) {
            if (r.second) box->removeWidget(r.second);
        }
        for (const auto& r : rows) {
            if (r.second) box->addWidget(r.second);
        }
    }
}

// Rewrites the text of the two statistics lines under the totals from the current inputs. A label
// that no longer exists is skipped.
void GroupResultView::updateStats() {
    const TeamScheme* scheme = selectedScheme();
    if (!scheme) return;
    for (int t = 0; t < 2; ++t) {
        if (auto* l = qobject_cast<QLabel*>(stats_[t].data()))
            l->setText(statsText(scheme->teams[t], inputs_.winrate7));
    }
}

QWidget* GroupResultView::buildChips() {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("schemeChips"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    const int current = selectedIndex();
    // The earlier chips go with the old content, so the list starts afresh; a position in it is
    // the scheme's index.
    schemeChips_.clear();
    for (qsizetype i = 0; i < inputs_.schemes->size(); ++i) {
        // The first scheme is the one labelled "最优" (best), so the list has to arrive with the
        // best scheme first.
        const QString title =
            QStringLiteral("方案 ") + QString::number(i + 1) + (i == 0 ? QStringLiteral(" · 最优") : QString());
        const QString sub = QStringLiteral("分差 ") + toFixed(inputs_.schemes->at(i).diff(), 1);
        auto* chip = new SchemeChip(title, sub, i == current, strip);
        // A tap on the chip already selected does nothing. The index is captured by value and
        // stays right because a new list of schemes brings new chips.
        connect(chip, &QAbstractButton::clicked, this, [this, i] {
            if (static_cast<int>(i) == selectedIndex()) return;
            // Out of the chip's own signal: the scheme's parts are replaced.
            QTimer::singleShot(0, this, [this, i] { selectScheme(static_cast<int>(i)); });
        });
        schemeChips_.append(chip);
        row->addWidget(chip);
    }
    row->addStretch(1);
    setScrollContent(scroll, strip);
    // As high as its chips at the text scale in use: it scrolls sideways only.
    const auto fit = [scroll, strip] { scroll->setFixedHeight(std::max(48, strip->sizeHint().height() + 4)); };
    // Set once now and again after each change of text scale. That later call is queued, so the
    // strip is measured after the change has been dealt with, and it is dropped if the scroll area
    // has gone by then.
    fit();
    Kit::onTextScaleChange(scroll, [scroll, fit] { QMetaObject::invokeMethod(scroll, fit, Qt::QueuedConnection); });
    return scroll;
}

// Takes the stored scheme and not the sorted copy: the slots are listed by number whatever order
// is chosen, so nothing here needs an update when the order changes.
QWidget* GroupResultView::buildVersus(const TeamScheme& scheme) {
    auto* box = new GradientBox;
    box->setObjectName(QStringLiteral("versus"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(18, 14, 18, 14);
    const auto sums = scheme.teamSums();
    // Builds one team's half, the first aligned left and the second right. Both get the same
    // stretch in the row, which keeps "VS" between two matching halves.
    auto side = [&](int t) {  // _vsSide
        auto* w = new QWidget(box);
        auto* c = new QVBoxLayout(w);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(2);
        const Qt::Alignment align = t == 0 ? Qt::AlignLeft : Qt::AlignRight;
        auto* name = new KitLabel(QStringLiteral("队伍") + QString::number(t + 1), 16, 800, onGradient, w);
        auto* slotsText = new KitLabel(
            sortedSlots(scheme.teams[t]), 13, 600, [] { return Kit::withOpacity(onGradient(), 0.9); }, w);
        slotsText->setObjectName(QStringLiteral("vsSlots%1").arg(t + 1));
        auto* total = new KitLabel(
            QStringLiteral("总分 ") + toFixed(sums[t], 2), 13, 500, [] { return Kit::withOpacity(onGradient(), 0.85); },
            w);
        for (QLabel* l : {name, slotsText, total}) {
            l->setAlignment(align);
            c->addWidget(l);
        }
        return w;
    };
    row->addWidget(side(0), 1);
    auto* vs = new KitLabel(QStringLiteral("VS"), 26, 900, onGradient, box);
    vs->setAlignment(Qt::AlignCenter);
    row->addWidget(vs);
    row->addWidget(side(1), 1);
    return box;
}

QWidget* GroupResultView::buildOrderChips() {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* bySlot = new OrderChip(QStringLiteral("按位置号"), !sortByScore_, w);
    auto* byScore = new OrderChip(QStringLiteral("按分数↓"), sortByScore_, w);
    // Kept so that setSortByScore() can switch both chips together, also when it is called from
    // code and not by a tap.
    bySlot_ = bySlot;
    byScore_ = byScore;
    // A tap on the active order is ignored. Unlike a scheme chip, this one can act directly within
    // its signal, because reordering destroys no widgets.
    auto pick = [this](bool score) {
        if (score != sortByScore_) setSortByScore(score);
    };
    connect(bySlot, &QAbstractButton::clicked, this, [pick] { pick(false); });
    connect(byScore, &QAbstractButton::clicked, this, [pick] { pick(true); });
    row->addWidget(bySlot);
    row->addWidget(byScore);
    return w;
}

// Builds the card of one team and records its member box and rows, which reorderMembers() needs
// later. The sum and the average come from the display copy; the order of its members makes no
// difference to them.
QWidget* GroupResultView::buildTeamCard(int team, const TeamScheme& display) {
    const QColor color = teamColor(team);
    auto* card = new AppCard(nullptr, AppCardOptions{QMargins(14, 12, 14, 12), 16, std::nullopt, {}, std::nullopt});
    card->setObjectName(QStringLiteral("teamCard%1").arg(team + 1));
    QVBoxLayout* col = card->contentLayout();
    col->setSpacing(8);
    const double sum = sumOf(display.teams[team]);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new IconBadge("groups", color, card));
    header->addWidget(new KitLabel(QStringLiteral("队伍") + QString::number(team + 1), 15, 800,
                                   Kit::themed(&ThemeGradientExt::text), card));
    header->addStretch(1);
    auto* pill = new StatusBadge(toFixed(sum, 2), color, card);
    pill->setObjectName(QStringLiteral("sumPill"));
    header->addWidget(pill);
    col->addLayout(header);

    auto* members = new QWidget(card);
    auto* memberCol = new QVBoxLayout(members);
    memberCol->setContentsMargins(0, 0, 0, 0);
    memberCol->setSpacing(8);
    memberBoxes_[team] = members;
    rows_[team].clear();
    // Rows are created from the stored scheme in its own order, so the card isn't in its final
    // order until rebuildScheme() calls reorderMembers() at its end.
    for (const SlotEntry& e : selectedScheme()->teams[team]) rows_[team].append({e, buildMemberRow(team, e)});
    for (const auto& r : rows_[team]) memberCol->addWidget(r.second);
    col->addWidget(members);

    col->addWidget(new Line(Kit::withOpacity(color, 0.6), card));
    auto* footer = new QHBoxLayout;
    footer->addWidget(new KitLabel(QStringLiteral("总计"), 13, 600, Kit::themed(&ThemeGradientExt::subText), card));
    footer->addStretch(1);
    // With five members adding up to 62.5 this reads "62.50分 · 均12.5".
    auto* total = new KitLabel(toFixed(sum, 2) + QStringLiteral("分 · 均") + toFixed(average(display.teams[team]), 1),
                               13, 800, color, card);
    total->setObjectName(QStringLiteral("cardTotal"));
    footer->addWidget(total);
    col->addLayout(footer);
    return card;
}

QWidget* GroupResultView::buildMemberRow(int team, const SlotEntry& entry) {
    const QColor color = teamColor(team);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("memberRow"));
    // Lets code that finds a row by its object name tell which slot it belongs to.
    row->setProperty("slot", entry.slot);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(8);
    h->addWidget(new SlotBadge(entry.slot, color, row));
    PfxStyle style;
    style.size = 13;
    style.weight = 700;
    auto* name = new PfxName(entry.name, entry.fx, style, 1, PfxOverflow::Ellipsis, row);
    name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    name->setObjectName(QStringLiteral("memberName"));
    h->addWidget(name, 1);
    // Scores can be edited only if someone is there to receive the change; otherwise the same
    // figure appears as a plain badge.
    if (inputs_.onScoreChanged) {
        h->addWidget(scoreField(team, entry));
    } else {
        auto* pill = new StatusBadge(toFixed(entry.score, 2), color, row);
        pill->setObjectName(QStringLiteral("scorePill"));
        h->addWidget(pill);
    }
    const QString correction = correctionText(entry, inputs_.mode);
    if (!correction.isEmpty()) {
        // The correction can be dereferenced here because correctionText() returns an empty string
        // when there is none.
        auto* c = new KitLabel(correction, 12, 700, Kit::argb(*entry.delta > 0 ? 0xFF66BB6A : 0xFFEF5350), row);
        c->setObjectName(QStringLiteral("correction"));
        h->addWidget(c);
    }
    return row;
}

// Returns the field for this entry, taking the one rebuildScheme() carried over if there is one.
// The caller's layout then gives it its new parent.
QLineEdit* GroupResultView::scoreField(int team, const SlotEntry& entry) {
    const QString key = fieldKey(entry);
    // Recorded before the early return, so a field that is reused can still be submitted:
    // submitScore() needs the entry as well as the field.
    fieldEntries_.insert(key, entry);
    if (QLineEdit* kept = fields_.value(key)) return kept;
    const QColor color = teamColor(team);
    auto* field = new QLineEdit(toFixed(entry.score, 2));
    field->setObjectName(QStringLiteral("scoreField"));
    field->setProperty("fieldKey", key);
    field->setAlignment(Qt::AlignCenter);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    Kit::setFont(field, 13, 700);
    kitfit::field(field, 52, 28, QStringLiteral("00.00"));
    // The score lies on the field's tint of the team colour, over the card.
    Kit::markFilled(field, Kit::withOpacity(color, 0.08));
    // With focus the border grows from 1 to 2 pixels and the side padding shrinks from 2 to 1.
    // Both add up to 3, so the text doesn't shift sideways when the field is entered.
    Kit::setThemedStyleSheet(field, [field, color] {
        return QStringLiteral(
                   "QLineEdit { padding: 0 2px; border-radius: 8px; border: 1px solid %1;"
                   " background: %2; color: %3; }"
                   "QLineEdit:focus { border: 2px solid %4; padding: 0 1px; }")
            .arg(Kit::withOpacity(color, 0.45).name(QColor::HexArgb),
                 Kit::withOpacity(color, 0.08).name(QColor::HexArgb), Kit::readable(field, Kit::colors().text).name(),
                 color.name());
    });
    // The key alone is captured, and field, entry and callback are looked up when Enter is
    // pressed, so the connection of a reused field goes on working after a rebuild.
    connect(field, &QLineEdit::returnPressed, this, [this, key] { submitScore(key); });
    fields_.insert(key, field);
    return field;
}

// Reports the typed score and changes nothing in the view itself; the new figures appear when the
// owner hands in new inputs. Without a field, an entry or a callback for the key, nothing happens.
void GroupResultView::submitScore(const QString& key) {
    QLineEdit* field = fields_.value(key);
    if (!field || !inputs_.onScoreChanged || !fieldEntries_.contains(key)) return;
    const std::optional<double> value = parseScoreText(field->text());
    if (!value) return;  // not a number: left in the field as typed
    // Copied out of the map before the call, because a rebuild during it clears fieldEntries_ and
    // a reference would be left dangling.
    const SlotEntry entry = fieldEntries_.value(key);
    const ScoreChangedFn callback = inputs_.onScoreChanged;  // the page may rebuild this view in the call
    callback(entry, *value);
}

// The lower counterpart of buildVersus(), with the same mirrored halves and the score difference
// between them.
QWidget* GroupResultView::buildTotals(const TeamScheme& scheme) {
    auto* box = new GradientBox;
    box->setObjectName(QStringLiteral("totals"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(18, 14, 18, 14);
    const auto sums = scheme.teamSums();
    auto side = [&](int t) {
        auto* w = new QWidget(box);
        auto* c = new QVBoxLayout(w);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(2);
        const Qt::Alignment align = t == 0 ? Qt::AlignLeft : Qt::AlignRight;
        auto* title = new KitLabel(
            QStringLiteral("队%1 总分").arg(t + 1), 12, 600, [] { return Kit::withOpacity(onGradient(), 0.85); }, w);
        auto* sum = new KitLabel(toFixed(sums[t], 2), 24, 900, onGradient, w);
        auto* more = new KitLabel(
            statsText(scheme.teams[t], inputs_.winrate7), 12, 500, [] { return Kit::withOpacity(onGradient(), 0.85); },
            w);
        more->setObjectName(QStringLiteral("teamStats%1").arg(t + 1));
        // Remembered for updateStats(), which rewrites this label when win rates arrive without a
        // new result.
        stats_[t] = more;
        for (QLabel* l : {title, sum, more}) {
            l->setAlignment(align);
            c->addWidget(l);
        }
        return w;
    };
    row->addWidget(side(0), 1);
    auto* mid = new QWidget(box);
    auto* mc = new QVBoxLayout(mid);
    mc->setContentsMargins(0, 0, 0, 0);
    mc->setSpacing(0);
    auto* title = new KitLabel(
        QStringLiteral("分差"), 12, 600, [] { return Kit::withOpacity(onGradient(), 0.85); }, mid);
    // The same difference as on the scheme's chip, here with two decimals where the chip has one.
    auto* diff = new KitLabel(toFixed(scheme.diff(), 2), 22, 900, onGradient, mid);
    diff->setObjectName(QStringLiteral("diff"));
    for (QLabel* l : {title, diff}) {
        l->setAlignment(Qt::AlignCenter);
        mc->addWidget(l);
    }
    row->addWidget(mid);
    row->addWidget(side(1), 1);
    return box;
}

// Called once, as the buttons outlive every rebuild. Their handlers therefore hold no scheme and
// work on whichever is selected at the time of the tap.
QWidget* GroupResultView::buildButtons() {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("resultButtons"));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 12, 0, 0);
    row->setSpacing(12);
    auto* copy =
        new KitButton(KitButton::Variant::Raised, QStringLiteral("复制结果"), QStringLiteral("content_copy"), w);
    copy->setObjectName(QStringLiteral("copyButton"));
    auto* again = new KitButton(KitButton::Variant::Outlined, QStringLiteral("重选方案"), QStringLiteral("refresh"), w);
    again->setObjectName(QStringLiteral("redrawButton"));
    connect(copy, &QAbstractButton::clicked, this, &GroupResultView::copyResult);
    connect(again, &QAbstractButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { redraw(); }); });
    row->addWidget(copy, 1);
    row->addWidget(again, 1);
    return w;
}

// ---------------------------------------------------------------------------------------------

GroupResultSection::GroupResultSection(GroupResultInputs inputs, QWidget* parent) : QWidget(parent) {
    // Deliberately in no layout of the section: place() sets its position by hand, which is what
    // allows it to slide. In return the section has to pass on size hints and layout changes
    // itself.
    inner_ = new QWidget(this);
    auto* col = new QVBoxLayout(inner_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(new SectionTitle(QStringLiteral("分组结果"), QStringLiteral("emoji_events"), inner_));
    view_ = new GroupResultView(std::move(inputs), inner_);
    col->addWidget(view_);
    // The block is exactly as tall as its content; the slide moves the content inside it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Watched for layout requests, the sign that the content's size may have changed.
    inner_->installEventFilter(this);
}

// Without a layout a widget has no useful hint of its own, so the content's is passed on. With the
// fixed vertical policy, this is the height the parent gives the section.
QSize GroupResultSection::sizeHint() const {
    return inner_->sizeHint();
}
QSize GroupResultSection::minimumSizeHint() const {
    return inner_->minimumSizeHint();
}

bool GroupResultSection::eventFilter(QObject* watched, QEvent* event) {
    // When the content's needs change, for instance after a rebuild, the parent is told to ask for
    // the size again and the content is placed at once. The event isn't consumed, so inner_ still
    // handles it.
    if (watched == inner_ && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void GroupResultSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Puts the content at the current slide offset across the full width. It gets at least the height
// it asks for, so it isn't squeezed while the section is still waiting for its new height.
void GroupResultSection::place() {
    inner_->setGeometry(0, static_cast<int>(std::lround(offset_)), width(),
                        std::max(height(), inner_->sizeHint().height()));
}

void GroupResultSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The slide runs on the first show alone; hiding the section and showing it again leaves it in
    // place.
    if (revealed_) return;
    revealed_ = true;
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0);
    // The widget takes ownership of the effect, so the pointer captured below is good until
    // setGraphicsEffect() is called again at the end of the animation.
    setGraphicsEffect(effect);
    auto* anim = new QVariantAnimation(this);
    anim->setDuration(kRevealMs);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    // One value drives both: as t goes from 0 to 1 the opacity is t and the offset is what remains
    // of kSlide. At t = 0.25 the block is a quarter opaque and still three quarters of the
    // distance away.
    connect(anim, &QVariantAnimation::valueChanged, this, [this, effect](const QVariant& v) {
        const double t = v.toDouble();
        effect->setOpacity(t);
        offset_ = kSlide * (1 - t);
        place();
    });
    connect(anim, &QVariantAnimation::finished, this, [this] {
        offset_ = 0;
        place();
        // Removing the effect also deletes it. By the time finished is emitted no further value
        // arrives, so the handler above doesn't use it again.
        setGraphicsEffect(nullptr);  // plain painting from here on
    });
    // The starting position is set before the animation begins, so the block doesn't appear in its
    // final place first.
    offset_ = kSlide;
    place();
    // The animation deletes itself when it ends, so no member has to keep track of it.
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}
