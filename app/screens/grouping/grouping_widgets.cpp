/*
 * Paints and builds the small shared pieces of the grouping pages with QPainter, reading the
 * theme's colours while painting so that a repaint picks up the current theme. StepBar derives its
 * visibility, spinner, node texts and link colours from one integer, the current step, and chooses
 * a row or a column from its width. Spinners are plain animations: they trigger repaints, and the
 * paint code turns their current value into an arc. Chips hold no click logic; the page that owns
 * them listens for the click and sets the selection.
 */
#include "screens/grouping/grouping_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "widgets/desktop_body.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"

namespace {

constexpr QRgb kGreen = 0xFF43A047;

// Spreads the colours evenly from the top left to the bottom right corner. An empty list falls
// back to two built-in colours, so a theme without a gradient still gets a painted card.
QLinearGradient across(const QList<QColor>& colors, const QRectF& r) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    const QList<QColor> c = colors.isEmpty() ? QList<QColor>{Kit::argb(0xFF667EEA), Kit::argb(0xFF764BA2)} : colors;
    // A single colour is put at both ends here because the even spacing below divides by size - 1,
    // which would be zero.
    if (c.size() == 1) {
        g.setColorAt(0, c[0]);
        g.setColorAt(1, c[0]);
    } else {
        // Three colours land at 0, 0.5 and 1.
        for (qsizetype i = 0; i < c.size(); ++i) g.setColorAt(double(i) / double(c.size() - 1), c[i]);
    }
    return g;
}

struct StepDef {
    const char* icon;
    QString label;
    QString description;
};

// Built on first use and kept for the life of the program. The list counts from 0 while steps
// count from 1, so node n reads entry n - 1.
const QList<StepDef>& steps() {
    static const QList<StepDef> s = {
        {"search", QStringLiteral("搜索房间"), QStringLiteral("在大厅中定位目标房间")},
        {"sports_esports", QStringLiteral("匹配对局"), QStringLiteral("抓取房间内玩家与分数")},
        {"psychology", QStringLiteral("智能分组"), QStringLiteral("穷举所有分队取最优平衡")},
    };
    return s;
}

// These feed both heightForWidth and the painting, so a change here moves the nodes and the bar's
// height together.
constexpr int kNodeH = 56;     // one node in a row
constexpr int kColNodeH = 50;  // one node in the column
constexpr int kColLink = 14;

}  // namespace

// Comes back stopped; the caller starts and stops it. The target owns the animation, and a loop
// count of -1 keeps it turning until stop() is called.
QVariantAnimation* groupingSpinner(QWidget* target) {
    auto* spin = new QVariantAnimation(target);
    spin->setStartValue(0.0);
    spin->setEndValue(360.0);
    spin->setDuration(900);
    spin->setLoopCount(-1);
    QObject::connect(spin, &QVariantAnimation::valueChanged, target, [target] { target->update(); });
    return spin;
}

QLineEdit* groupingQueryField(QWidget* parent, std::function<void()> onEnter) {
    auto* query = new QLineEdit(parent);
    query->setObjectName(QStringLiteral("query"));
    query->setPlaceholderText(QStringLiteral("房间名称"));
    addFieldIcon(query, QStringLiteral("meeting_room"));
    Kit::setFont(query, 14);
    // The parent is the connection's context, so the callback can't run once the parent is gone.
    QObject::connect(query, &QLineEdit::returnPressed, parent, std::move(onEnter));
    return query;
}

GroupingHeaderCard::GroupingHeaderCard(const QString& icon, const QString& heading, const QString& line,
                                       QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("headerCard"));
    // It paints the background gradient inside the page's card: its texts take the gradient's
    // title and muted colours, however the card around it reads.
    Kit::markSurface(this, false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 18, 20, 18);
    row->setSpacing(14);
    row->addWidget(KitLabel::icon(icon, 34, Kit::themed(&ThemeGradientExt::titleOnBg), this));
    auto* col = new QVBoxLayout;
    col->setSpacing(4);
    auto* headingLabel = new KitLabel(heading, 22, 800, std::nullopt, this);
    headingLabel->setRole(KitLabel::Role::Title);
    col->addWidget(headingLabel);
    auto* lineLabel = new KitLabel(line, 13, 400, std::nullopt, this);
    lineLabel->setRole(KitLabel::Role::Muted);
    col->addWidget(lineLabel);
    row->addLayout(col, 1);
}

void GroupingHeaderCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(across(Kit::colors().bgGradient, rect()));
    p.drawRoundedRect(rect(), 18, 18);
}

// ---------------------------------------------------------------------------------------------

ModeChip::ModeChip(const QString& label, std::function<QColor()> color, QWidget* parent)
    : QAbstractButton(parent), color_(std::move(color)) {
    setObjectName(QStringLiteral("modeChip"));
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(32);
}

// Clicking doesn't select the chip by itself; the owner calls this for both chips of a pair so
// that one looks chosen.
void ModeChip::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

// Measured in the bold font even when unselected, so the chip keeps its width when selection makes
// the text bold. The 28 is 14 pixels of padding on either side.
QSize ModeChip::sizeHint() const {
    return {QFontMetrics(Kit::font(13, 700)).horizontalAdvance(text()) + 28, 32};
}

void ModeChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // A function rather than a stored colour, so it is asked again at each paint and follows the
    // theme.
    const QColor c = color_();
    // The half-pixel inset centres a one-pixel outline on the pixels and keeps it inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    p.setPen(QPen(selected_ ? c : Kit::withOpacity(Kit::colors().subText, 0.35), selected_ ? 1.4 : 1));
    p.setBrush(selected_ ? Kit::withOpacity(c, 0.15) : QColor(Qt::transparent));
    p.drawRoundedRect(r, 16, 16);
    p.setFont(Kit::font(13, selected_ ? 700 : 400));
    p.setPen(selected_ ? c : Kit::colors().text);
    p.drawText(r, Qt::AlignCenter, text());
}

// ---------------------------------------------------------------------------------------------

StepBar::StepBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stepBar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    spin_ = groupingSpinner(this);
}

// Steps 1 to 3 spin, 0 or less hides the bar, and anything above 3 shows three finished nodes with
// the spinner at rest.
void StepBar::setStep(int step) {
    step_ = step;
    const bool spinning = step_ >= 1 && step_ <= 3;
    // A spinner that is already running is left alone, so moving from step 1 to step 2 doesn't
    // make the arc jump.
    if (spinning && spin_->state() != QAbstractAnimation::Running) spin_->start();
    if (!spinning) spin_->stop();
    setVisible(step_ > 0);
    update();
}

// Nodes count from 1. At step 2, node 1 reads as done, node 2 as in progress and node 3 shows its
// description.
QString StepBar::nodeText(int node) const {
    if (node == step_) return QStringLiteral("进行中…");
    if (node < step_) return QStringLiteral("完成");
    return steps()[node - 1].description;
}

// The 24 is the 12-pixel padding above and below. A row needs 56 + 24 = 80 pixels, a column 3 * 50
// + 2 * 14 + 24 = 202.
int StepBar::heightForWidth(int width) const {
    return width >= kWide ? kNodeH + 24 : 3 * kColNodeH + 2 * kColLink + 24;
}

QSize StepBar::sizeHint() const {
    return {600, heightForWidth(width() > 0 ? width() : 600)};
}

void StepBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool row = width() >= kWide;
    if (row != row_) {
        row_ = row;
        updateGeometry();
    }
    // Fixing the height can cause another resize, but the height depends on the width alone, so
    // the second pass sets the same value and the loop ends.
    setFixedHeight(heightForWidth(width()));
}

void StepBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Kit::withOpacity(Kit::colors().subText, 0.15), 1));
    p.setBrush(Kit::colors().card);
    p.drawRoundedRect(all, 16, 16);
    const QRectF inner = all.adjusted(12, 12, -12, -12);
    const QColor green = Kit::argb(kGreen);
    const QColor dim = Kit::withOpacity(Kit::colors().subText, 0.45);

    // Draws node i, counted from 1, as a circle with two lines of text. A node is active, done or
    // still waiting, and active and done can't both hold.
    auto drawNode = [&](int i, const QRectF& box) {
        const bool active = step_ == i, done = i < step_;
        const QRectF circle(box.left(), box.center().y() - 16, 32, 32);
        p.setPen(QPen(active ? Kit::colors().primary : done ? green : dim, active ? 2.2 : 1.2));
        p.setBrush(done ? green : active ? Kit::withOpacity(Kit::colors().primary, 0.12) : QColor(Qt::transparent));
        p.drawEllipse(circle);
        if (active) {
            p.setPen(QPen(Kit::colors().primary, 2.4, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // drawArc takes sixteenths of a degree and counts anticlockwise, so the negated angle
            // turns clockwise: 90 degrees becomes -1440. The span of 270 * 16 leaves a quarter of
            // the ring open.
            const int start = static_cast<int>(-spin_->currentValue().toDouble() * 16);
            p.drawArc(circle.adjusted(8, 8, -8, -8), start, 270 * 16);
        } else {
            Kit::drawIcon(p, circle, done ? "check" : steps()[i - 1].icon, 18, done ? QColor(Qt::white) : dim);
        }
        // The 42 is the 32-pixel circle plus the 10-pixel gap after it.
        const QRectF text(circle.right() + 10, box.top(), box.width() - 42, box.height());
        p.setFont(Kit::font(13, 700));
        p.setPen(active ? Kit::colors().primary : done ? Kit::colors().text : dim);
        p.drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignBottom, steps()[i - 1].label);
        p.setFont(Kit::font(11));
        p.setPen(active ? Kit::colors().primary : done ? green : dim);
        const QString d = nodeText(i);
        p.drawText(text.adjusted(0, text.height() / 2 + 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                   QFontMetrics(p.font()).elidedText(d, Qt::ElideRight, static_cast<int>(text.width())));
    };

    if (row_) {
        const double link = 28;
        // Each of the two gaps takes 28 for the link and 12 for the space around it. An inner
        // width of 680 gives nodes of (680 - 80) / 3 = 200, starting at 0, 240 and 480.
        const double w = (inner.width() - 2 * (link + 12)) / 3;
        for (int i = 1; i <= 3; ++i) {
            const double x = inner.left() + (i - 1) * (w + link + 12);
            if (i > 1) {
                // A link turns green when the node before it is done: at step 2 the first link is
                // green and the second is dim.
                p.setPen(QPen(i - 1 < step_ ? green : dim, 2, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(x - link - 6, inner.center().y()), QPointF(x - 6, inner.center().y()));
            }
            drawNode(i, QRectF(x, inner.top(), w, inner.height()));
        }
    } else {
        for (int i = 1; i <= 3; ++i) {
            const double y = inner.top() + (i - 1) * (kColNodeH + kColLink);
            if (i > 1) {
                p.setPen(QPen(i - 1 < step_ ? green : dim, 2, Qt::SolidLine, Qt::RoundCap));
                // The line runs under the centre of the 32-pixel circles. The circle starts 9
                // pixels below y in a 50-pixel node, so ending at y + 6 leaves a small gap.
                p.drawLine(QPointF(inner.left() + 16, y - kColLink + 2), QPointF(inner.left() + 16, y + 6));
            }
            drawNode(i, QRectF(inner.left(), y, inner.width(), kColNodeH));
        }
    }
}

// ---------------------------------------------------------------------------------------------

SeatChip::SeatChip(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setObjectName(QStringLiteral("seatChip"));
    setFixedHeight(26);
}

QSize SeatChip::sizeHint() const {
    return {QFontMetrics(Kit::font(12)).horizontalAdvance(text_) + 20, 26};
}

void SeatChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Kit::withOpacity(Kit::colors().primary, 0.10));
    p.drawRoundedRect(rect(), 13, 13);
    p.setFont(Kit::font(12));
    p.setPen(Kit::colors().text);
    // A chip squeezed below its size hint shortens its text with an ellipsis inside the same
    // 10-pixel side padding.
    p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignCenter,
               QFontMetrics(p.font()).elidedText(text_, Qt::ElideRight, width() - 20));
}

// ---------------------------------------------------------------------------------------------

void installGroupingPage(QWidget* page, const QString& title, QWidget* column) {
    // Call once for a page that has no layout yet, since a widget accepts a single top-level
    // layout. The column follows the viewport's width, so the horizontal bar is off and just the
    // height scrolls.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setScrollContent(scroll, column);
    auto* scaffold = new AdaptivePageScaffold(title, new DesktopBody(scroll, 1080));
    auto* box = new QVBoxLayout(page);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold);
}
