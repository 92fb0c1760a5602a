/*
 * Builds the dashboard's three columns and keeps them in step with the live board, the
 * communities, the subscriptions and the settings. Their signals lead to refresh, which updates
 * the tiles, the header and the counts, starts a table build and then refreshes the details; board
 * signals without new data take a shorter way. A build goes from buildRows through rowsFor to
 * showRows, at once for a small lobby and on the pool for a large one. The rows kept from the last
 * build travel with it, so one build runs at a time. The selection is shared by both tables and
 * the details through effectiveKey.
 */
#include "screens/desktop/dashboard_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "base/app_logger.h"
#include "base/off_thread.h"
#include "base/zone.h"
#include "helpers/formatters.h"
#include "helpers/subscription_alert_policy.h"
#include "json/reply_text.h"
#include "models/community.h"
#include "screens/desktop/dashboard_data.h"
#include "screens/desktop/dashboard_table.h"
#include "screens/desktop/desktop_widgets.h"
#include "screens/desktop/room_detail_pane.h"
#include "services/subscription_service.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "state/community_provider.h"
#include "state/live_board.h"
#include "theme/app_theme.h"
#include "theme/theme_provider.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

using desk::ShellIcon;
using desk::ShellText;

namespace {

// A row of an icon, a bold title, a gap and an optional control at the right end.
QWidget* dashPaneHeader(const QString& icon, const QString& title, desk::ColorFn color, QWidget* action = nullptr) {
    // Created without a parent; the layout it is added to gives it one. The title's stretch of 1
    // takes the spare width and so pushes the action to the right end.
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(14, 10, 10, 8);
    row->setSpacing(6);
    row->addWidget(new ShellIcon(icon, 17, color, w));
    row->addWidget(new ShellText(title, 14, 800, color, w), 1);
    if (action) row->addWidget(action);
    return w;
}

// ----------------------------------------------------------------------------- community pane

// One tile of the community list: swatch, name, live counts and (for a community) the
// subscription chip, which answers taps of its own.
class CommunityTile : public desk::TapArea {
public:
    struct Data {
        QString name;
        QString subtitle;
        bool hot = false;
        bool selected = false;
        int themeId = 1;
        std::optional<bool> subscribed;  // none: no chip
        friend bool operator==(const Data&, const Data&) = default;
    };

    CommunityTile(std::function<void()> onTap, std::function<void()> onChip, QWidget* parent)
        : TapArea(parent), onTap_(std::move(onTap)), onChip_(std::move(onChip)) {
        // Two lines of text: the tile grows with the text scale so that they never overlap.
        const auto fit = [this] {
            // lineTop(2) is the place just below the second line. With the unscaled numbers that
            // is 6 + 26 + 2 + 20 = 54, and the padding makes 62.
            setFixedHeight(kPadding + lineTop(2));
            update();
        };
        fit();
        Kit::onTextScaleChange(this, fit);
    }
    void setData(const Data& d) {
        // refresh sends data to each tile every time, so equal data has to end here without a
        // repaint.
        if (d == data_) return;
        data_ = d;
        update();
    }
    const Data& data() const { return data_; }
    QString chipText() const {
        if (!data_.subscribed) return {};
        return *data_.subscribed ? QStringLiteral("已订阅 · 提醒中") : QStringLiteral("订阅开局提醒");
    }
    QRect chipRect() const {
        // An empty rectangle contains no point, so taps on a tile without a chip fall through to
        // onTap_.
        if (!data_.subscribed) return {};
        const int w = compactChip() ? kCompactChip : fullChipWidth();
        // The chip ends 10 pixels before the tile's right edge: on a tile 220 wide a compact chip
        // of 26 starts at 184.
        return QRect(width() - 10 - w, lineTop(1), w, lineHeight(1));
    }
    // A narrow tile keeps the counts whole and shows the chip as its bell alone, its words in the
    // tooltip.
    bool compactChip() const {
        if (!data_.subscribed) return false;
        // Measures against the full chip, never through chipRect, which asks this method for its
        // width and would recurse. With counts 90 wide on a tile that is not hot, 16 + 90 + 6 =
        // 112 pixels are needed. A tile 210 wide with a full chip of 100 leaves 100, so the chip
        // turns compact.
        const int counts = subtitleLeft() + QFontMetrics(subtitleFont()).horizontalAdvance(data_.subtitle) + 6;
        return width() - 10 - fullChipWidth() < counts;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QColor title = Kit::colors().titleOnBg;
        const QColor muted = Kit::colors().mutedOnBg;
        const QRectF tile = QRectF(rect()).adjusted(6.5, 2.5, -6.5, -2.5);
        if (data_.selected) {
            p.setPen(QPen(Kit::withOpacity(title, 0.20), 1));
            p.setBrush(Kit::withOpacity(title, 0.11));
            p.drawRoundedRect(tile, 10, 10);
        } else if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Kit::withOpacity(title, 0.05));
            p.drawRoundedRect(tile, 10, 10);
        }
        const QRect nameLine(36, lineTop(0), width() - 36 - 12, lineHeight(0));
        const QRect subLine(0, lineTop(1), width(), lineHeight(1));
        desk::paintSwatch(p, QRectF(16, nameLine.center().y() - 5.5, 12, 12), themeById(data_.themeId).buttonGradient);
        const QFont nf = Kit::font(13.5, data_.selected ? 800 : 600);
        p.setFont(nf);
        p.setPen(title);
        const QFontMetrics nm(nf);
        p.drawText(nameLine, Qt::AlignLeft | Qt::AlignVCenter,
                   nm.elidedText(data_.name, Qt::ElideRight, nameLine.width()));
        const QColor green = desk::onBg(desk::kGreen);
        const QColor subColor = data_.hot ? green : muted;
        if (data_.hot) Kit::drawIcon(p, QRectF(14, subLine.top(), 16, subLine.height()), "bolt", 15, green);
        const int sx = subtitleLeft();
        const QFont sf = subtitleFont();
        p.setFont(sf);
        p.setPen(subColor);
        const QRect chip = chipRect();
        // The counts end 6 pixels before the chip, or 12 before the tile's edge when there is
        // none. What does not fit even beside a compact chip is elided.
        const int subW = (chip.isNull() ? width() - 12 : chip.left() - 6) - sx;
        p.drawText(QRect(sx, subLine.top(), subW, subLine.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(sf).elidedText(data_.subtitle, Qt::ElideRight, subW));
        if (!chip.isNull()) {
            const bool on = *data_.subscribed;
            const QColor c = on ? green : muted;
            p.setPen(QPen(Kit::withOpacity(c, 0.55), 1));
            p.setBrush(Kit::withOpacity(c, on ? 0.16 : 0.06));
            const QRectF cr = QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5);
            p.drawRoundedRect(cr, cr.height() / 2, cr.height() / 2);
            const bool compact = compactChip();
            Kit::drawIcon(p, QRectF(compact ? chip.center().x() - 6.5 : chip.left() + 6, chip.top(), 14, chip.height()),
                          on ? "notifications_active" : "notifications_none", 13, c);
            if (!compact) {
                p.setFont(Kit::font(11, 600));
                p.setPen(c);
                p.drawText(QRect(chip.left() + 22, chip.top(), chip.width() - 26, chip.height()),
                           Qt::AlignLeft | Qt::AlignVCenter, chipText());
            }
        }
    }
    bool event(QEvent* e) override {
        // Answered here because the tile has a tooltip in one place alone, the compact chip.
        // Elsewhere a tooltip still open is hidden, so that the chip's words do not linger over
        // the name.
        if (e->type() == QEvent::ToolTip) {
            const QPoint at = static_cast<QHelpEvent*>(e)->pos();
            if (compactChip() && chipRect().contains(at)) {
                QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), chipText(), this, chipRect());
            } else {
                QToolTip::hideText();
            }
            return true;
        }
        return TapArea::event(e);
    }
    void tapped(QPoint at) override {
        // The chip lies inside the tile, so it is tested first; a tap on it must not change the
        // community filter as well.
        if (chipRect().contains(at)) {
            if (onChip_) onChip_();
        } else if (onTap_) {
            onTap_();
        }
    }

private:
    // The lines' places at the text scale in use: the name's line, the counts' line, and below.
    static constexpr int kPadding = 8;
    static constexpr int kCompactChip = 26;
    // The words' width plus 34. paintEvent starts them 22 pixels in and gives them the chip's
    // width less 26, which leaves 8 pixels to spare. Change these numbers together or the words
    // are cut.
    int fullChipWidth() const { return QFontMetrics(Kit::font(11, 600)).horizontalAdvance(chipText()) + 16 + 18; }
    // The bolt of a hot tile is drawn from 14 to 30, so its counts begin at 31.
    int subtitleLeft() const { return data_.hot ? 31 : 16; }
    QFont subtitleFont() const { return Kit::font(11.5, data_.hot ? 700 : 400); }
    static int lineHeight(int line) { return Kit::scaled(line == 0 ? 26 : 20); }
    // Top of a line, with 2 standing for the end of both. The paint code, the chip and the tile's
    // height all use it, which keeps them aligned when the text scale changes. Unscaled, the tops
    // are 6, 34 and 54.
    static int lineTop(int line) {
        int top = 6;
        if (line >= 1) top += lineHeight(0) + Kit::scaled(2);
        if (line >= 2) top += lineHeight(1);
        return top;
    }

    std::function<void()> onTap_;
    std::function<void()> onChip_;
    Data data_;
};

// ---------------------------------------------------------------------------------- stat tile

class StatTile : public QWidget {
public:
    // The layout is not chosen here: paintEvent picks one line or two from the width it finds,
    // while the height is the same for both, so resizing sideways never changes the tile's height.
    StatTile(const char* icon, const QString& label, QWidget* parent) : QWidget(parent), icon_(icon), label_(label) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(70);
        fitHeight();
        Kit::followTextScale(this);
    }
    // Tall enough for the narrow layout's two lines at the text scale in use; 54 at the usual one.
    static int heightFor(double scale) {
        // Uses unscaled fonts times the given scale, so the height can be asked for a scale other
        // than the current one. The 2 taken off is the overlap paintEvent gives the label's line
        // with the value's line.
        const QFontMetrics vm(Kit::unscaledFont(22 * scale, 800));
        const QFontMetrics tm(Kit::unscaledFont(11.5 * scale));
        return std::max(54, vm.height() - 2 + tm.height() + 6);
    }
    void setValues(int value, int total, bool highlight) {
        // The fields start as 0, 0 and false, so a first call with just these values would look
        // unchanged. The accessible name is empty until then, which lets that call through to set
        // it.
        if (value == value_ && total == total_ && highlight == highlight_ && !accessibleName().isEmpty()) return;
        value_ = value;
        total_ = total;
        highlight_ = highlight;
        setAccessibleName(valueText() + u' ' + totalText());
        setProperty("highlighted", highlight);
        update();
    }
    QString valueText() const { return QString::number(value_); }
    QString totalText() const { return u'/' + QString::number(total_) + u' ' + label_; }
    bool highlighted() const { return highlight_; }

protected:
    bool event(QEvent* e) override {
        // The height is fitted before the event goes on to QWidget, so the base class already sees
        // the new size.
        if (Kit::isScaleEvent(e)) fitHeight();
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QColor title = Kit::colors().titleOnBg;
        const QColor muted = Kit::colors().mutedOnBg;
        const QColor green = desk::onBg(desk::kGreen);
        const QColor accent = highlight_ ? green : title;
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(highlight_ ? Kit::withOpacity(green, 0.8) : Kit::withOpacity(title, 0.14), 1));
        p.setBrush(Kit::withOpacity(title, highlight_ ? 0.08 : 0.05));
        p.drawRoundedRect(box, 12, 12);
        const QFont vf = Kit::font(22, 800);
        const QFontMetrics vm(vf);
        const QFont tf = Kit::font(11.5);
        const QFontMetrics tm(tf);
        const QString v = valueText();
        const int vw = vm.horizontalAdvance(v) + 2;
        // Space for the icon, the value, a gap, the label and a margin. A value of 32 and a label
        // of 70 need 40 + 32 + 6 + 70 + 8 = 156 pixels; a tile of 155 takes the two-line layout
        // below.
        if (40 + vw + 6 + tm.horizontalAdvance(totalText()) + 8 <= width()) {
            Kit::drawIcon(p, QRectF(10, 0, 24, height()), icon_, 20, highlight_ ? green : muted);
            p.setFont(vf);
            p.setPen(accent);
            p.drawText(QRect(40, 0, vw, height()), Qt::AlignLeft | Qt::AlignVCenter, v);
            p.setFont(tf);
            p.setPen(muted);
            const int tx = 40 + vw + 4;
            p.drawText(QRect(tx, 4, width() - tx - 8, height()), Qt::AlignLeft | Qt::AlignVCenter, totalText());
            return;
        }
        // A narrow tile drops the icon and puts the label under the value and its total.
        const int x = 12;
        const int w = width() - 2 * x;
        const int lineH = tm.height();
        // Centres the two lines as one block, using the full height of both fonts; the label is
        // then drawn 2 pixels higher than the value's line ends.
        const int top = (height() - vm.height() - lineH) / 2 + 1;
        p.setFont(vf);
        p.setPen(accent);
        p.drawText(QRect(x, top, vw, vm.height()), Qt::AlignLeft | Qt::AlignVCenter, v);
        p.setFont(tf);
        p.setPen(muted);
        const int tx = x + vw + 3;
        // A wide value can reach past the right edge, which would make the remaining width
        // negative; it is held at 0 and the total then disappears.
        p.drawText(QRect(tx, top + 3, std::max(0, width() - tx - 6), vm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(u'/' + QString::number(total_), Qt::ElideRight, std::max(0, width() - tx - 6)));
        p.drawText(QRect(x, top + vm.height() - 2, w, lineH), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(label_, Qt::ElideRight, w));
    }

private:
    void fitHeight() {
        const int h = heightFor(Kit::textScale());
        // Checks the minimum too, because a widget may have the right height by chance before it
        // was ever fixed. Leaving an equal height alone avoids asking for another layout at each
        // scale event.
        if (height() != h || minimumHeight() != h) setFixedHeight(h);
    }

    const char* icon_;
    QString label_;
    int value_ = 0;
    int total_ = 0;
    bool highlight_ = false;
};

// A small turning ring while the board refreshes; it animates only while shown.
class ProgressRing : public QWidget {
public:
    explicit ProgressRing(QWidget* parent) : QWidget(parent) {
        setFixedSize(28, 28);
        anim_ = new QVariantAnimation(this);
        anim_->setStartValue(0.0);
        anim_->setEndValue(360.0);
        anim_->setDuration(900);
        // A count of -1 repeats without end, so hideEvent has to stop it; otherwise a hidden ring
        // would go on ticking.
        anim_->setLoopCount(-1);
        connect(anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    void showEvent(QShowEvent* e) override {
        anim_->start();
        QWidget::showEvent(e);
    }
    void hideEvent(QHideEvent* e) override {
        anim_->stop();
        QWidget::hideEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Kit::colors().titleOnBg, 2.2, Qt::SolidLine, Qt::RoundCap));
        const double a = anim_->currentValue().toDouble();
        // Qt measures arcs in sixteenths of a degree, counter-clockwise when positive. The minus
        // therefore turns the ring clockwise: at 90 degrees the start is -1440. The arc covers 270
        // degrees and leaves a quarter open, which makes the turning visible.
        p.drawArc(QRectF(7, 7, 14, 14), static_cast<int>(-a * 16), 270 * 16);
    }

private:
    QVariantAnimation* anim_;
};

// A dot and a word: the board's link state.
class LinkBadge : public QWidget {
public:
    explicit LinkBadge(QWidget* parent) : QWidget(parent) {
        fit();
        Kit::onTextScaleChange(this, [this] { fit(); });
    }
    void setGood(bool good) {
        // good_ starts as true, so a first setGood(true) is no change by value; the empty
        // accessible name makes it run once anyway.
        if (good == good_ && !accessibleName().isEmpty()) return;
        good_ = good;
        setAccessibleName(text());
        // The two texts differ in length, so the badge is measured again with the new one; fit
        // also asks for the repaint.
        fit();
    }
    QString text() const { return good_ ? QStringLiteral("实时") : QStringLiteral("连接异常"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = desk::onBg(good_ ? desk::kGreen : desk::kRed);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(Kit::withOpacity(c, 0.15));
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        p.setBrush(c);
        p.drawEllipse(QRectF(8, height() / 2.0 - 3.5, 7, 7));
        p.setFont(Kit::font(11.5, 700));
        p.setPen(c);
        p.drawText(QRectF(19, 0, width() - 21, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    // Measured in the kit's font at the text scale in use.
    void fit() {
        // The text begins 19 pixels in, after the dot, and is drawn in the width less 21. Adding
        // 26 leaves it 5 pixels more than it measures.
        setFixedSize(QFontMetrics(Kit::font(11.5, 700)).horizontalAdvance(text()) + 26, Kit::scaledUp(22));
        update();
    }

    bool good_ = true;
};

// One of the two tables: a header with the count, the rows or the empty text.
class TableShell : public QWidget {
public:
    TableShell(const QString& icon, const QString& title, const QStringList& emptyLines, DashboardTableView* view,
               QWidget* parent)
        : QWidget(parent), view_(view) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(4);
        auto* head = new QHBoxLayout;
        head->setContentsMargins(14, 6, 14, 0);
        head->setSpacing(6);
        head->addWidget(new ShellIcon(icon, 16, Kit::themed(&ThemeGradientExt::titleOnBg), this));
        head->addWidget(new ShellText(title, 13.5, 800, Kit::themed(&ThemeGradientExt::titleOnBg), this));
        count_ = new StatusBadge(QStringLiteral("0"), Kit::themed(&ThemeGradientExt::titleOnBg), this);
        head->addWidget(count_);
        head->addStretch(1);
        col->addLayout(head);
        stack_ = new QStackedWidget(this);
        auto* empty = new QWidget;
        auto* ecol = new QVBoxLayout(empty);
        ecol->addStretch(1);
        for (const QString& line : emptyLines) {
            auto* t = new ShellText(line, 12.5, 400, Kit::themed(&ThemeGradientExt::mutedOnBg), empty);
            t->setAlignment(Qt::AlignCenter);
            ecol->addWidget(t);
        }
        ecol->addStretch(1);
        // The order of these two pages matters: setCount and showingEmptyText take index 0 for the
        // empty text and 1 for the table. The stack also becomes the parent of the view, which
        // arrives without one.
        stack_->addWidget(empty);
        stack_->addWidget(view_);
        col->addWidget(stack_, 1);
    }
    void setCount(int n) {
        count_->setText(QString::number(n));
        // The page follows the count alone, so the caller has to pass the number of rows it has
        // just given the model.
        stack_->setCurrentIndex(n > 0 ? 1 : 0);
    }
    bool showingEmptyText() const { return stack_->currentIndex() == 0; }

private:
    DashboardTableView* view_;
    StatusBadge* count_;
    QStackedWidget* stack_;
};

// The update time of the header: "更新于 hh:mm:ss", the time alone where the words do not fit and
// nothing where not even the time does, since a cut time would read as another time.
class UpdateTimeText : public ShellText {
public:
    explicit UpdateTimeText(QWidget* parent)
        : ShellText(QString(), 11.5, 400, Kit::themed(&ThemeGradientExt::mutedOnBg), parent) {}
    void setTime(const std::optional<QDateTime>& at) {
        // The bare time is kept beside the full text so that paintEvent can fall back to it
        // without taking the text apart. Without a time both are empty and nothing is drawn.
        time_ = at ? at->toLocalTime().toString(QStringLiteral("HH:mm:ss")) : QString();
        setText(at ? QStringLiteral("更新于 ") + time_ : QString());
    }
    // A minimum width of 0 lets the header's layout squeeze this text first. The shorter forms in
    // paintEvent depend on that, since they are chosen by the width that is left.
    QSize minimumSizeHint() const override { return {0, ShellText::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const QFontMetrics fm(font());
        QString shown = text();
        if (fm.horizontalAdvance(shown) > width()) shown = fm.horizontalAdvance(time_) <= width() ? time_ : QString();
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font());
        p.setPen(color());
        p.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

private:
    QString time_;
};

}  // namespace

// ================================================================================= the parts

class DashboardScreen::Parts {
public:
    // community pane
    QVBoxLayout* tilesBox = nullptr;
    QWidget* tilesHost = nullptr;
    CommunityTile* allTile = nullptr;
    QList<CommunityTile*> tiles;
    // The slugs the tiles were made for, in the same order; refresh compares them with the current
    // list to decide whether to make the tiles again.
    QStringList tileSlugs;
    ShellText* listNote = nullptr;
    // middle
    StatusBadge* filterBadge = nullptr;
    LinkBadge* link = nullptr;
    UpdateTimeText* updated = nullptr;
    StatTile* stats[3] = {};
    ProgressRing* ring = nullptr;
    KitIconButton* refresh = nullptr;
    DashboardTableModel* roomModel = nullptr;
    DashboardTableModel* gameModel = nullptr;
    DashboardTableView* roomView = nullptr;
    DashboardTableView* gameView = nullptr;
    TableShell* roomShell = nullptr;
    TableShell* gameShell = nullptr;

    // The rows as last built, by key, with what each was built from: a refresh builds again only
    // the rows of rooms that changed (a lobby's push changes a few of its rooms, and its rows went
    // through the scores, the player labels and the contrast of the status tone every time).
    struct BuiltRow {
        Room room;
        QString communityName;
        qint64 startedAt = 0;
        DashboardRow row;
        quint64 pass = 0;  // the last refresh that showed it
    };
    QHash<QString, BuiltRow> built;
    // Number of the last build shown. It goes out in the job, rowsFor adds one, and showRows
    // stores the result back.
    quint64 builtPass = 0;
    // What every row depends on beside its room; any change of it builds every row again.
    struct RowInputs {
        QHash<qint64, ScorePair> idScores;
        QHash<QString, ScorePair> nameScores;
        bool showCommunity = false;
        QColor recruitingColor;
        QColor gameColor;
        // isSharedWith asks whether two hashes use the same storage, which takes no time however
        // many scores there are. Equal scores in new storage count as a change and cost a full
        // build, but changed scores cannot pass as equal: the copy held here forces any writer to
        // detach first.
        bool sameAs(const RowInputs& o) const {
            return idScores.isSharedWith(o.idScores) && nameScores.isSharedWith(o.nameScores) &&
                   showCommunity == o.showCommunity && recruitingColor == o.recruitingColor && gameColor == o.gameColor;
        }
    };
    RowInputs rowInputs;
};

// What a table build reads, owned by it: it may run on the pool while the window goes on.
struct DashboardScreen::RowJob {
    // These members are copies, mostly of Qt's implicitly shared containers, so making a job is
    // cheap and a new snapshot on the board does not alter what a running build reads.
    std::optional<LiveStatus> status;
    std::optional<QString> slug;  // the community filter
    std::optional<QString> key;   // the selected row
    Parts::RowInputs inputs;
    QSet<QString> dismissed;
    QHash<QString, Parts::BuiltRow> built;  // what the last build kept, handed on
    quint64 pass = 0;
};

// What a build hands back. The kept rows and their pass number return with the rows to show, ready
// for the next job; rowsBuilt counts those made anew, not those reused.
struct DashboardScreen::RowResult {
    QList<DashboardRow> rooms;
    QList<DashboardRow> games;
    QHash<QString, Parts::BuiltRow> built;
    quint64 pass = 0;
    quint64 rowsBuilt = 0;
};

// The rows of both tables. The kept rows are updated where they lie: a lobby of 12,500 rooms made
// a table of them anew at every push, most of it spent placing rows that had not changed.
namespace {
// Called at the start of a build, on whichever thread that build runs. A build for the pool takes
// its own copy before it leaves, so replacing the observer does not affect one already under way.
std::function<void()> g_rowBuildObserver;
}  // namespace

void DashboardScreen::setRowBuildObserver(std::function<void()> observer) {
    g_rowBuildObserver = std::move(observer);
}

// Works from the job alone and touches no widget or member of the screen, which is what allows it
// to run on the pool. Whatever else a row comes to depend on has to be added to the job, and to
// RowInputs or the comparison below if the kept row contains it.
DashboardScreen::RowResult DashboardScreen::rowsFor(RowJob job, const std::function<void()>& observe) {
    if (observe) observe();
    RowResult out;
    // Moved rather than copied: a second owner of the hash would make the first write below
    // duplicate the whole of it.
    out.built = std::move(job.built);
    out.pass = job.pass + 1;
    const quint64 pass = out.pass;
    const Parts::RowInputs& in = job.inputs;
    qsizetype kept = 0;
    auto rowOf = [&](const dash::TableEntry& e) {
        // A row is reused when the start time, the community's name and the whole room are
        // unchanged. Scores and colours are not compared here, because buildRows empties the kept
        // rows when those change.
        auto it = out.built.find(e.key);
        if (it == out.built.end() || it->startedAt != e.startedAt || it->communityName != e.communityName ||
            it->room != e.room) {
            ++out.rowsBuilt;
            DashboardRow r;
            r.key = e.key;
            r.communitySlug = e.communitySlug;
            r.communityName = in.showCommunity ? cutReplyText(e.communityName, 60) : QString();
            r.name = e.room.description;  // whole: it names the room when muting and copying
            r.map = cutReplyText(e.room.mapName, 60);
            r.count = e.room.playerCount;
            r.maxPlayers = e.room.maxPlayers;
            // Labels are made from the scores as well as the aliases, which is one reason the
            // score tables belong to RowInputs.
            for (const RoomPlayer& pl : e.room.players)
                r.players << cutReplyText(LiveBoard::playerLabel(in.idScores, in.nameScores, pl.profileId, pl.alias),
                                          60);
            if (e.isGame) {
                // A negative start time becomes 0 in the row, while the kept entry below stores
                // the original, so that the next comparison still finds it equal.
                r.startedAt = std::max<qint64>(0, e.startedAt);
                r.statusColor = in.gameColor;
            } else {
                r.status = QStringLiteral("招募中");
                r.statusColor = in.recruitingColor;
            }
            r.average = dash::averageScore(e.room.players, in.idScores, in.nameScores);
            // Stores the inputs next to the row made from them; the next build compares against
            // these, not against the shown and partly shortened texts.
            Parts::BuiltRow made{e.room, e.communityName, e.startedAt, std::move(r), pass};
            if (it == out.built.end())
                it = out.built.insert(e.key, std::move(made));
            else
                *it = std::move(made);
        } else {
            // An unchanged row still needs the new pass number, or the clean-up at the end would
            // take it for one whose room has gone.
            it->pass = pass;
        }
        // Counts the entries of both tables. With 10 rows kept and 9 entries now, 10 is more than
        // 9, so the clean-up runs and drops the one whose pass was not renewed. When nothing went,
        // the whole sweep is skipped.
        ++kept;
        // A copy, so that the fields set below stay out of the kept row. They change without the
        // room changing, and the comparison above would not notice that they were stale.
        DashboardRow r = it->row;
        // The running time moves with the clock, the selection and the mute with the user.
        if (e.isGame) r.status = e.startedAt < 1 ? QString() : elapsed(e.startedAt);
        r.selected = job.key && *job.key == e.key;
        // The mute is looked up by community and full room name, so a shortened name in the row
        // would no longer match.
        r.muted = job.dismissed.contains(alerts::dismissKey(e.communitySlug, r.name));
        return r;
    };
    // Both tables share one hash of kept rows; the R or G in the key keeps a room and a game with
    // the same id apart. The clean-up therefore has to wait until both lists are done.
    const QList<dash::TableEntry> roomEntries = dash::roomEntries(job.status, job.slug);
    out.rooms.reserve(roomEntries.size());
    for (const dash::TableEntry& e : roomEntries) out.rooms.append(rowOf(e));
    const QList<dash::TableEntry> gameEntries = dash::gameEntries(job.status, job.slug);
    out.games.reserve(gameEntries.size());
    for (const dash::TableEntry& e : gameEntries) out.games.append(rowOf(e));
    // Rows of rooms that went (a key given twice counts twice, so this may keep one a while).
    if (out.built.size() > kept) out.built.removeIf([pass](const auto& it) { return it->pass != pass; });
    return out;
}

// Gathers everything a build needs while still on the screen's thread, then runs it here or sends
// it away. Calling it again during a build on the pool costs nothing but a flag.
void DashboardScreen::buildRows() {
    // One build at a time: the kept rows go with it and come back with its result.
    if (rowsAway_) {
        // However many calls arrive meanwhile, they end in one more build, which reads the state
        // as it is by then.
        rowsAgain_ = true;
        return;
    }
    AppScope& scope = AppScope::current();
    Parts& p = *parts_;
    const LiveBoard& board = scope.liveBoard();
    RowJob job;
    job.status = board.status();
    job.slug = selectedSlug_;
    // Takes the effective key, so a row chosen automatically is marked as selected just like one
    // the user picked.
    job.key = effectiveKey();
    // With a filter set the rows come from the one chosen slug, so the community's name is left
    // out of them. Switching between a filter and none changes this flag and so rebuilds the rows;
    // switching from one filter to another does not.
    job.inputs = Parts::RowInputs{board.idScores(), board.nameScores(), !selectedSlug_, desk::onBg(desk::kGreen),
                                  Kit::colors().mutedOnBg};
    // Has to come before the kept rows move into the job: an empty hash is how rowsFor learns to
    // build everything again.
    if (!job.inputs.sameAs(p.rowInputs)) p.built.clear();
    p.rowInputs = job.inputs;
    job.dismissed = scope.subscriptions().state().dismissedRooms;
    job.built = std::move(p.built);
    // A moved-from container has no promised content, so it is emptied explicitly.
    p.built.clear();
    job.pass = p.builtPass;
    // Counts all rooms and games of the status, including empty rooms and those the filter skips,
    // so it is an upper bound for the rows to come.
    qsizetype size = 0;
    if (job.status)
        for (const CommunityLive& c : job.status->communities) size += c.rooms.size() + c.games.size();
    // A large lobby's rows are built on the pool (tens of milliseconds at 12,500 rooms); a small
    // one's at once, so that the tables show it in the same turn.
    if (size < kRowsAwayFrom) {
        showRows(rowsFor(std::move(job), g_rowBuildObserver));
        return;
    }
    // Set before the launch, since buildRowsAway clears it when the result arrives; set
    // afterwards, it could stay on and hold back later builds.
    rowsAway_ = true;
    zone::launch(buildRowsAway(std::move(job)));
}

// The screen may be destroyed while the pool works. The closure owns the job and the observer's
// copy, so the build itself does not need the screen, and the guarded pointer tells afterwards
// whether it still exists.
QCoro::Task<> DashboardScreen::buildRowsAway(RowJob job) {
    QPointer<DashboardScreen> self(this);
    // Mutable, because the job is moved out of the closure when it runs; the closure is therefore
    // good for a single call.
    auto work = [job = std::move(job), observe = g_rowBuildObserver]() mutable {
        return rowsFor(std::move(job), observe);
    };
    QCoro::Task<RowResult> away = offthread::run(std::move(work));
    RowResult result = co_await std::move(away);
    // No member may be touched before this test, since `this` may be gone after the wait.
    if (!self) co_return;
    // Must be cleared before the buildRows below, which would otherwise just note another request
    // and return.
    rowsAway_ = false;
    showRows(std::move(result));
    if (rowsAgain_) {
        // The finished result was shown first although newer state exists: it is already paid for,
        // and its kept rows make the next build shorter.
        rowsAgain_ = false;
        buildRows();
    }
}

// Takes the kept rows back and fills the models, the counts and the keyboard position. Both ways
// of building end here, on the screen's own thread.
void DashboardScreen::showRows(RowResult result) {
    Parts& p = *parts_;
    // The rows and the pass number belong together: a row's stamp means something only against the
    // number of the build that set it.
    p.built = std::move(result.built);
    p.builtPass = result.pass;
    // A running total over all builds; a build that found nothing changed adds 0.
    rowsBuilt_ += result.rowsBuilt;
    p.roomModel->setRows(result.rooms);
    p.gameModel->setRows(result.games);
    if (!roomsShown_ && !result.rooms.isEmpty()) {
        // How long a start takes to show the lobby, for whoever wonders why it was slow.
        roomsShown_ = true;
        AppLogger::info(QStringLiteral("Shell"), QStringLiteral("实时房间已显示：%1 间").arg(result.rooms.size()));
    }
    p.roomShell->setCount(static_cast<int>(result.rooms.size()));
    p.gameShell->setCount(static_cast<int>(result.games.size()));
    // The keyboard focus follows the selected row, without scrolling to it.
    const std::optional<QString> key = effectiveKey();
    // The key is worked out again instead of taken from the job, because the user may have chosen
    // another row while the build was away. A key names a room or a game, so the table of the
    // other kind normally finds nothing and keeps its current row.
    for (DashboardTableView* v : {p.roomView, p.gameView}) {
        const int at = key ? v->tableModel()->rowOf(*key) : -1;
        if (at >= 0 && v->currentIndex().row() != at)
            v->selectionModel()->setCurrentIndex(v->model()->index(at, 0), QItemSelectionModel::NoUpdate);
    }
}

DashboardScreen::DashboardScreen(QWidget* parent) : QWidget(parent), parts_(new Parts) {
    setObjectName(QStringLiteral("dashboard"));
    AppScope& scope = AppScope::current();
    Parts& p = *parts_;
    // The rows carry colours of the theme they were built in: a new theme builds them again.
    Kit::onThemeChange(this, [this] { refresh(); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Left: the communities.
    auto* left = new QWidget(this);
    left->setObjectName(QStringLiteral("communityPane"));
    left->setFixedWidth(kCommunityWidth);
    communityPane_ = left;
    auto* lcol = new QVBoxLayout(left);
    lcol->setContentsMargins(0, 0, 0, 0);
    lcol->setSpacing(0);
    lcol->addWidget(dashPaneHeader(QStringLiteral("groups"), QStringLiteral("群体监控"),
                                   Kit::themed(&ThemeGradientExt::titleOnBg)));
    // Order in this box: the tile for all, then the community tiles that refresh inserts from
    // index 1, then the note and the stretch that holds everything at the top. Anything new placed
    // before the first tile would shift that index.
    p.tilesHost = new QWidget;
    p.tilesBox = new QVBoxLayout(p.tilesHost);
    p.tilesBox->setContentsMargins(0, 0, 0, 10);
    p.tilesBox->setSpacing(0);
    // Gets no chip action, and refresh never gives this tile a subscription state, so it shows no
    // chip either.
    p.allTile = new CommunityTile([this] { setCommunityFilter(std::nullopt); }, {}, p.tilesHost);
    p.allTile->setObjectName(QStringLiteral("tile:all"));
    p.tilesBox->addWidget(p.allTile);
    p.listNote = new ShellText(QString(), 12, 400, Kit::themed(&ThemeGradientExt::mutedOnBg), p.tilesHost);
    p.listNote->setAlignment(Qt::AlignCenter);
    p.tilesBox->addWidget(p.listNote);
    p.tilesBox->addStretch(1);
    lcol->addWidget(kitScrollArea(p.tilesHost, left), 1);
    row->addWidget(left);
    row->addWidget(new desk::ShellDivider(Qt::Vertical, this));

    // Middle: state, counts and the two tables.
    auto* middle = new QWidget(this);
    middle->setObjectName(QStringLiteral("roomTables"));
    auto* mcol = new QVBoxLayout(middle);
    mcol->setContentsMargins(0, 0, 0, 6);
    mcol->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(14, 10, 14, 0);
    head->setSpacing(8);
    head->addWidget(new ShellIcon(QStringLiteral("radar"), 17, Kit::themed(&ThemeGradientExt::titleOnBg), middle));
    auto* title = new ShellText(QStringLiteral("实时房间"), 15, 800, Kit::themed(&ThemeGradientExt::titleOnBg), middle);
    title->setKeepWhole(true);
    head->addWidget(title);
    p.filterBadge = new StatusBadge(QString(), desk::kAmber, middle);
    p.filterBadge->setObjectName(QStringLiteral("filterBadge"));
    head->addWidget(p.filterBadge);
    p.link = new LinkBadge(middle);
    p.link->setObjectName(QStringLiteral("linkBadge"));
    head->addWidget(p.link);
    head->addStretch(1);
    p.updated = new UpdateTimeText(middle);
    p.updated->setObjectName(QStringLiteral("updatedAt"));
    head->addWidget(p.updated);
    mcol->addLayout(head);

    auto* statsRow = new QHBoxLayout;
    statsRow->setContentsMargins(14, 2, 14, 2);
    statsRow->setSpacing(10);
    p.stats[0] = new StatTile("groups", QStringLiteral("活跃群体"), middle);
    p.stats[1] = new StatTile("campaign", QStringLiteral("招募房间"), middle);
    p.stats[2] = new StatTile("sports_esports", QStringLiteral("进行对局"), middle);
    for (int i = 0; i < 3; ++i) {
        p.stats[i]->setObjectName(QStringLiteral("stat%1").arg(i + 1));
        statsRow->addWidget(p.stats[i], 1);
    }
    p.ring = new ProgressRing(middle);
    // Starts hidden so that the ring and the button are not both visible before the first
    // showLoading.
    p.ring->hide();
    p.refresh = new KitIconButton(QStringLiteral("refresh"), 20, Kit::themed(&ThemeGradientExt::titleOnBg), middle);
    p.refresh->setObjectName(QStringLiteral("refresh"));
    p.refresh->setToolTip(QStringLiteral("刷新（F5）"));
    connect(p.refresh, &QAbstractButton::clicked, this,
            [] { zone::launch(AppScope::current().liveBoard().refresh()); });
    statsRow->addWidget(p.ring);
    statsRow->addWidget(p.refresh);
    mcol->addLayout(statsRow);

    // The models belong to the screen. The views start without a parent and get one from the stack
    // inside their shell.
    p.roomModel = new DashboardTableModel(this);
    p.gameModel = new DashboardTableModel(this);
    p.roomView = new DashboardTableView(p.roomModel);
    p.roomView->setObjectName(QStringLiteral("roomTable"));
    p.gameView = new DashboardTableView(p.gameModel);
    p.gameView->setObjectName(QStringLiteral("gameTable"));
    // Both tables report to the same selectRow. As the key itself tells a room from a game,
    // choosing a row in one table replaces a choice made in the other.
    p.roomView->onSelect = [this](const QString& key) { selectRow(key); };
    p.gameView->onSelect = [this](const QString& key) { selectRow(key); };
    p.roomShell = new TableShell(
        QStringLiteral("campaign"), QStringLiteral("招募中房间"),
        {QStringLiteral("当前没有招募中的房间"), QStringLiteral("等有玩家建房招人后会出现在这里")}, p.roomView, middle);
    p.gameShell = new TableShell(QStringLiteral("sports_esports"), QStringLiteral("进行中对局"),
                                 {QStringLiteral("暂无进行中的对局")}, p.gameView, middle);
    // The same stretch for both shells shares the spare height equally between them.
    mcol->addWidget(p.roomShell, 1);
    mcol->addWidget(new desk::ShellDivider(Qt::Horizontal, middle));
    mcol->addWidget(p.gameShell, 1);
    row->addWidget(middle, 1);
    row->addWidget(new desk::ShellDivider(Qt::Vertical, this));

    // Right: the details and the filter.
    detail_ = new RoomDetailPane([this] { closeDetail(); }, this);
    detail_->setFixedWidth(kDetailWidth);
    row->addWidget(detail_);

    // The board goes through onBoardChanged, which can tell that nothing new came; the other three
    // sources below go straight to a full refresh.
    connect(&scope.liveBoard(), &LiveBoard::changed, this, &DashboardScreen::onBoardChanged);
    connect(&scope.liveBoard(), &LiveBoard::ticked, this, [this] {
        // Between snapshots only the running times move, and the time of the last snapshot: one
        // like the one held moves it without a change.
        parts_->updated->setTime(AppScope::current().liveBoard().updatedAt());
        // One reading of the clock serves both tables and the details, so that the same game shows
        // the same running time in each.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        parts_->gameModel->refreshRunningTimes(now);
        parts_->roomModel->refreshRunningTimes(now);
        detail_->refreshTimes(now);
    });
    connect(&scope.communities(), &CommunityProvider::changed, this, &DashboardScreen::refresh);
    connect(&scope.subscriptions(), &SubscriptionService::changed, this, &DashboardScreen::refresh);
    connect(&scope.settings(), &AppSettings::changed, this, &DashboardScreen::refresh);
    // Fills everything for the first time. It comes last because refresh writes to nearly all the
    // parts made above.
    refresh();
}

// The community pane takes what the details and the tables leave, within its two limits. Once it
// is at its minimum, a still narrower window takes the width from the middle column, since the
// details are fixed.
void DashboardScreen::resizeEvent(QResizeEvent* event) {
    const int room = width() - kDetailWidth - 2 - kTablesWidth;
    communityPane_->setFixedWidth(std::clamp(room, kCommunityMinWidth, kCommunityWidth));
    QWidget::resizeEvent(event);
}

DashboardScreen::~DashboardScreen() {
    // The children go after this destructor; what they do on the way out (a field that saves as
    // it loses the focus) must not call back into a screen that is half gone.
    AppScope& scope = AppScope::current();
    for (QObject* source : std::initializer_list<QObject*>{&scope.liveBoard(), &scope.communities(),
                                                           &scope.subscriptions(), &scope.settings()})
        disconnect(source, nullptr, this, nullptr);
    // Parts holds plain pointers, so this frees the kept rows but none of the widgets; those go
    // with their Qt parents afterwards.
    delete parts_;
}

QAbstractItemView* DashboardScreen::roomTable() const {
    return parts_->roomView;
}
QAbstractItemView* DashboardScreen::gameTable() const {
    return parts_->gameView;
}

// The user's choice comes first, then a closed pane, then the automatic row. A chosen key is
// returned even when its room has left the board; the automatic one is worked out at each call and
// so can move to another room with a new snapshot.
std::optional<QString> DashboardScreen::effectiveKey() const {
    if (selectedKey_) return selectedKey_;
    if (detailClosed_) return std::nullopt;
    return dash::autoRowKey(AppScope::current().liveBoard().status(), selectedSlug_);
}

void DashboardScreen::setCommunityFilter(const std::optional<QString>& slug) {
    // The chosen row is kept when the filter changes, even if the tables no longer list it;
    // resolveRowKey finds a key whatever the filter. An automatic choice does follow the filter.
    selectedSlug_ = slug;
    refresh();
}

void DashboardScreen::selectRow(const QString& key) {
    selectedKey_ = key;
    // Choosing a row opens the details again after they were closed.
    detailClosed_ = false;
    refresh();
}

void DashboardScreen::closeDetail() {
    // Both lines are needed: clearing the key alone would let effectiveKey pick the first
    // populated room and reopen the pane at once.
    selectedKey_ = std::nullopt;
    detailClosed_ = true;
    refresh();
}

// Notes what the board held at a refresh. The lists and hashes are shared copies, so this costs
// little even for a large lobby.
DashboardScreen::BoardSeen DashboardScreen::BoardSeen::of(const LiveBoard& board) {
    BoardSeen seen;
    // Tells a note taken from a board from one never filled; sameAs rejects the latter, so the
    // first signal cannot be taken for old news.
    seen.valid = true;
    if (board.status()) seen.communities = board.status()->communities;
    seen.hasStatus = board.status().has_value();
    seen.pollError = board.pollError();
    seen.matches = board.matches();
    seen.nameScores = board.nameScores();
    seen.idScores = board.idScores();
    return seen;
}

// Compares storage instead of content, as RowInputs does. Because the note keeps its own
// reference, the old storage cannot be freed and reused for new data, which would make different
// data look the same. When both sides have no status, the communities are not compared.
bool DashboardScreen::BoardSeen::sameAs(const LiveBoard& board) const {
    return valid && hasStatus == board.status().has_value() &&
           (!board.status() || board.status()->communities.isSharedWith(communities)) &&
           pollError == board.pollError() && board.matches().isSharedWith(matches) &&
           board.nameScores().isSharedWith(nameScores) && board.idScores().isSharedWith(idScores);
}

// A refresh of the board that brought nothing new (its start and end, an unchanged lobby) only
// turns the refresh button into the ring and back: rebuilding 1,200 rows for it twice a minute
// cost more than everything else the idle dashboard does.
void DashboardScreen::onBoardChanged() {
    const LiveBoard& board = AppScope::current().liveBoard();
    if (!seen_.sameAs(board)) {
        refresh();
        return;
    }
    // Loading and the update time are not part of BoardSeen, so they have to be brought up to date
    // here when the full refresh is skipped.
    showLoading(board.loading());
    parts_->updated->setTime(board.updatedAt());
}

void DashboardScreen::showLoading(bool loading) {
    Parts& p = *parts_;
    // Hide before showing: showing a widget lays its window out at once, and for that moment the
    // ring and the button side by side would raise the window's minimum width, and with it the
    // window, for good.
    QWidget* going = loading ? static_cast<QWidget*>(p.refresh) : p.ring;
    // The casts give both branches one type; a pointer to the ring and one to the button do not
    // convert to each other.
    QWidget* coming = loading ? static_cast<QWidget*>(p.ring) : p.refresh;
    going->hide();
    coming->show();
}

// Brings all parts in line with the current state and can be called at any time after the
// constructor has made them. Texts and tiles are updated at once, while the table rows may follow
// later when the pool builds them.
void DashboardScreen::refresh() {
    AppScope& scope = AppScope::current();
    Parts& p = *parts_;
    const LiveBoard& board = scope.liveBoard();
    CommunityProvider& cp = scope.communities();
    SubscriptionService& subs = scope.subscriptions();
    const AppSettings& settings = scope.settings();
    const std::optional<QString> key = effectiveKey();

    // Communities: the tiles are made again only when the list itself changes.
    QStringList slugs;
    for (const Community& c : cp.communities()) slugs << c.slug;
    // The order counts too: the same communities in another order make new tiles. A changed name
    // or theme alone does not, as setData below carries it to the existing tile.
    if (slugs != p.tileSlugs) {
        for (CommunityTile* t : p.tiles) {
            // Hidden at once, because deleteLater waits for the event loop and the old tiles would
            // stand beside the new ones until then. Deleting directly is not possible: a tap on
            // one of these tiles can lead here, and its handler is still running.
            t->hide();
            t->deleteLater();
        }
        p.tiles.clear();
        p.tileSlugs = slugs;
        int at = 1;
        for (const Community& c : cp.communities()) {
            const QString slug = c.slug;
            auto* tile = new CommunityTile(
                [this, slug] {
                    // The closure keeps the slug and looks the community up at the tap, so it uses
                    // the current entry and holds no reference into a list that may have been
                    // replaced.
                    AppScope& s = AppScope::current();
                    const std::optional<Community> found = s.communities().findBySlug(slug);
                    setCommunityFilter(slug);
                    // The filter is already set by now, so a slug missing from the list still
                    // filters; what is skipped is selecting it, its theme and saving it.
                    if (!found) return;
                    s.communities().select(*found);
                    s.theme().setCommunityTheme(static_cast<int>(found->themeId));
                    s.settings().setSelectedCommunitySlug(slug);
                },
                [this, slug] {
                    AppScope& s = AppScope::current();
                    const std::optional<Community> found = s.communities().findBySlug(slug);
                    const QString name = found ? found->shownName() : slug;
                    // Read before the toggle is launched, since that may change the answer
                    // straight away. The message is the opposite of this earlier state and does
                    // not wait for the toggle to finish.
                    const bool was = s.subscriptions().isSubscribed(slug);
                    zone::launch(s.subscriptions().toggle(slug));
                    toast(this, was ? QStringLiteral("已取消订阅 ") + name
                                    : QStringLiteral("已订阅 ") + name + QStringLiteral(" · 将实时提醒"));
                },
                p.tilesHost);
            tile->setObjectName(QStringLiteral("tile:") + slug);
            p.tilesBox->insertWidget(at++, tile);
            p.tiles.append(tile);
        }
    }
    p.allTile->setData({QStringLiteral("全部群体"), QStringLiteral("%1 活跃").arg(board.activeCommunities()), false,
                        !selectedSlug_, 1, std::nullopt});
    // The tiles were made from this list in this order, so index i means the same community in
    // both; the second bound keeps the access within the list.
    for (int i = 0; i < p.tiles.size() && i < cp.communities().size(); ++i) {
        const Community& c = cp.communities().at(i);
        const std::optional<CommunityLive> live = board.liveFor(c.slug);
        int r = 0;
        int g = 0;
        if (live) {
            // Counts rooms as roomEntries does, leaving out those without players, so that the
            // tile agrees with the table.
            for (const Room& room : live->rooms)
                if (room.playerCount > 0) ++r;
            g = static_cast<int>(live->games.size());
        }
        // Two rooms and one game read "募2 · 战1" and make the tile hot. With no rooms and three
        // games it reads "募0 · 战3" and stays plain, because hot depends on the rooms alone.
        p.tiles[i]->setData(
            {c.shownName(), r + g == 0 ? QStringLiteral("空闲") : QStringLiteral("募%1 · 战%2").arg(r).arg(g), r > 0,
             selectedSlug_ && *selectedSlug_ == c.slug, static_cast<int>(c.themeId), subs.isSubscribed(c.slug)});
    }
    // Shown while there are no communities; the text then tells a list still loading from one that
    // is really empty.
    p.listNote->setVisible(cp.communities().isEmpty());
    p.listNote->setText(cp.loading() ? QStringLiteral("加载中…") : QStringLiteral("暂无群体"));

    // Header and counts.
    const QString summary = dash::filterSummary(settings.watchNames, settings.minAvgScoreAlert);
    // The summary is empty when neither filter is set. The text and tooltip below are still
    // written then, but on a hidden badge.
    p.filterBadge->setVisible(!summary.isEmpty());
    p.filterBadge->setText(QStringLiteral("⚠ ") + summary);
    p.filterBadge->setToolTip(QStringLiteral("提醒过滤已启用（在右栏底部可改）：") + summary);
    p.link->setGood(!board.pollError().has_value());
    p.updated->setTime(board.updatedAt());
    const int communities = board.status() ? static_cast<int>(board.status()->communities.size()) : 0;
    p.stats[0]->setValues(board.activeCommunities(), communities, false);
    p.stats[1]->setValues(board.recruitingRooms(), board.recruitingRooms(), board.recruitingRooms() > 0);
    p.stats[2]->setValues(board.activeGames(), board.activeGames(), false);
    showLoading(board.loading());
    // Recorded at each full refresh, whatever caused it, so that a later board signal with the
    // same data takes the short way in onBoardChanged.
    seen_ = BoardSeen::of(board);

    buildRows();

    // The key is handed over before the pane refreshes, so that it reads the right room. It does
    // not wait for the tables: with a large lobby the details can show a new choice before its row
    // is marked.
    detail_->setRowKey(key);
    detail_->refresh();
}
