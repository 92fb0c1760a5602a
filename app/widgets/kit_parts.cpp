/*
 * Builds small widgets, and helpers that put labels, fields and a calendar into ready layouts.
 * Widgets that paint themselves ask Kit for fonts and theme colours at the moment they paint or
 * measure, and custom colours are held as a KitColor or a function rather than as a finished
 * value. Size hints and paintEvent share paddings and icon widths, so a change to one usually
 * needs the same change in the other. Setters that affect the width call updateGeometry() beside
 * update(), while colour setters only repaint. The date picker is a coroutine that resumes once
 * its dialog is answered.
 */
#include "widgets/kit_parts.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "json/reply_text.h"
#include "widgets/kit_dialogs.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"

void setLabelColor(QLabel* label, KitColor color) {
    // A kit label shows its colour moved to read on what it lies on, known once it is placed.
    if (auto* kit = qobject_cast<KitLabel*>(label)) {
        // Moving is fine here because this branch returns; the lambda further down needs the
        // colour intact.
        kit->setColor(std::move(color));
        return;
    }
    // Under the application style sheet a palette alone may not reach the text.
    Kit::setThemedStyleSheet(label, [label, color] {
        // The colour is fetched inside the callback, so each run works from the present theme and
        // writes the same result to both the palette and the style sheet.
        const QColor c = Kit::readable(label, color.get());
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, c);
        label->setPalette(pal);
        return QStringLiteral("color: %1; background: transparent;").arg(c.name(QColor::HexArgb));
    });
}

void addFieldIcon(QLineEdit* field, const QString& icon) {
    // Added with an empty icon; the picture is set only by the callback below, which draws it at
    // the field's own pixel ratio so that it stays sharp on dense screens.
    QAction* action = field->addAction(QIcon(), QLineEdit::LeadingPosition);
    Kit::followTheme(field, [field, action, icon] {
        action->setIcon(QIcon(Kit::iconPixmap(icon, 18, Kit::colors().subText, field->devicePixelRatioF())));
    });
}

QLineEdit* kitField(const QString& hint, const QString& text, QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setPlaceholderText(hint);
    f->setText(text);
    Kit::setFont(f, 13);
    return f;
}

QWidget* kitCaptioned(const QString& caption, QWidget* field) {
    // Made without a parent, so the caller has to place it or delete it. The layout makes the
    // field a child of this box, and the field then goes when the box goes.
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    col->addWidget(kitLabel(caption, 11, 500, Kit::themed(&ThemeGradientExt::subText), w));
    col->addWidget(field);
    return w;
}

QLabel* kitLabel(const QString& text, double px, int weight, std::optional<KitColor> color, QWidget* parent) {
    // Without a colour the label gets the theme's text entry, not a fixed colour.
    return new KitLabel(text, px, weight, color ? std::move(*color) : Kit::themed(&ThemeGradientExt::text), parent);
}

// ---------------------------------------------------------------------------------------------

ElidedLabel::ElidedLabel(const QString& text, double px, int weight, std::optional<KitColor> color, QWidget* parent)
    : QWidget(parent), text_(text), px_(px), weight_(weight), color_(std::move(color)) {
    // The width may grow or shrink with the layout, but the height stays one line, as paintEvent
    // draws a single line only.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(QFontMetrics(Kit::font(px_, weight_)).height() + 2);
}

void ElidedLabel::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    // The size hint is measured from the whole text, so a new text may change the width the layout
    // should offer.
    updateGeometry();
    update();
}

void ElidedLabel::setColor(KitColor color) {
    color_ = std::move(color);
    update();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm(Kit::font(px_, weight_));
    return {fm.horizontalAdvance(text_) + 2, fm.height() + 2};
}

QSize ElidedLabel::minimumSizeHint() const {
    // A small minimum width lets a layout squeeze the label below its text; shownText() then cuts
    // the text to what is left.
    return {20, sizeHint().height()};
}

bool ElidedLabel::event(QEvent* e) {
    if (Kit::isScaleEvent(e)) {
        // The fixed height was worked out from the font at the old scale and does not follow by
        // itself; left as it was, larger texts would be cut.
        setFixedHeight(QFontMetrics(Kit::font(px_, weight_)).height() + 2);
        updateGeometry();
    }
    return QWidget::event(e);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(Kit::font(px_, weight_));
    // An unset color_ is resolved here at each paint, so such a label takes the theme's present
    // text colour without storing one.
    p.setPen(Kit::readable(this, color_ ? color_->get() : Kit::colors().text));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

// Lets Qt cut the text first, then moves the cut back if it split a number. For "Rate 12.5%" cut
// to "Rate 12…", kept is 7, with "." after the cut and "2" before it; the loop goes back to 5, and
// "Rate " is trimmed to give "Rate…".
QString ElidedLabel::shownText() const {
    const QString elided = QFontMetrics(Kit::font(px_, weight_)).elidedText(text_, Qt::ElideRight, width());
    // Returned as it is when nothing was cut, or when the result has no ellipsis at its end to
    // move, as in a very narrow label.
    if (elided == text_ || !elided.endsWith(QChar(0x2026))) return elided;
    // The ellipsis never falls inside a number: "2.5" cut to "2.…" reads as another number, so the
    // whole number goes behind the ellipsis.
    const auto inNumber = [](QChar c) { return c.isDigit() || c == u'.' || c == u',' || c == u':' || c == u'%'; };
    // Cutting on the right keeps a prefix of text_ plus one ellipsis character, so this is both
    // the prefix length and the index of the first character dropped.
    qsizetype kept = elided.size() - 1;
    // The bounds come first because both at() calls need a valid index. The characters on both
    // sides of the cut must belong to a number; a cut just before or just after a number stays
    // where Qt put it.
    if (kept <= 0 || kept >= text_.size() || !(inNumber(text_.at(kept)) && inNumber(text_.at(kept - 1)))) return elided;
    while (kept > 0 && inNumber(text_.at(kept - 1))) --kept;
    // A text that is a number from its start goes back to kept 0 and shows the ellipsis alone.
    return text_.left(kept).trimmed() + QChar(0x2026);
}

// ---------------------------------------------------------------------------------------------

Chip::Chip(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setObjectName(QStringLiteral("chip"));
}

// The selection is the chip's own flag, apart from the button's checked state, and a click does
// not change it: whoever handles the click has to call this.
void Chip::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

QSize Chip::sizeHint() const {
    // Measured at one weight between the 500 and 700 used for painting, so selecting a chip does
    // not change its width and shift its neighbours. The 24 pixels of padding take up the
    // difference. The height is at least 26: a font 14 high gives 26, one 20 high gives 30.
    const QFontMetrics fm(Kit::font(11, 600));
    return {fm.horizontalAdvance(text()) + 24, std::max(26, fm.height() + 10)};
}

bool Chip::event(QEvent* e) {
    // The hint depends on the scaled font, so the layout has to ask for it again.
    if (Kit::isScaleEvent(e)) updateGeometry();
    return QAbstractButton::event(e);
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // Half a pixel in on each side, so the one-pixel outline, which is centred on the path, stays
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor c = selected_ ? Kit::colors().primary : Kit::colors().subText;
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    p.setPen(QPen(selected_ ? c : Kit::withOpacity(c, 0.45), 1));
    const QColor fill = selected_ ? Kit::withOpacity(c, 0.14) : Kit::colors().card;
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const QFont font = Kit::font(11, selected_ ? 700 : 500);
    p.setFont(font);
    // The ink is chosen for the fill just painted and for the font in use, so this has to follow
    // any change of either.
    p.setPen(Kit::inkOn(this, c, fill, font));
    p.drawText(r, Qt::AlignCenter, text());
}

// ---------------------------------------------------------------------------------------------

Switch::Switch(bool on, QWidget* parent) : QAbstractButton(parent) {
    // Being checkable, the button turns itself over on a click; isChecked() is the only state and
    // paintEvent reads it.
    setCheckable(true);
    setChecked(on);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // A virtual call in a constructor reaches this class's own sizeHint(), so a subclass that
    // overrides it would have to set its size itself.
    setFixedSize(sizeHint());
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    const QRectF r = QRectF(rect()).adjusted(1, 2, -1, -2);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? Kit::colors().primary : Kit::withOpacity(Kit::colors().subText, 0.35));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // The knob keeps 2 pixels from the track on each side. At 40 by 22 the track is 38 by 18 from
    // x 1, so the knob is 14 wide and starts at 3 when off and at 39 - 2 - 14 = 23 when on.
    const double d = r.height() - 4;
    const double x = isChecked() ? r.right() - 2 - d : r.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, r.top() + 2, d, d));
}

// The arguments are taken by value because they must outlive the suspension. The parent is used
// only before the wait, and only if it still exists, so the page may close while the dialog is
// open.
QCoro::Task<std::optional<QDate>> pickDate(QPointer<QWidget> parent, DateRequest request) {
    // Without a parent, so that the page closing under it cannot leave this step waiting forever.
    auto* dialog = new QDialog;
    // The calendar is read after the dialog has closed, so closing must not delete it;
    // deleteLater() below does that instead.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // With no parent there is no window for it to block by itself, so it blocks the whole
    // application.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowTitle(QStringLiteral("选择日期"));
    // A dialog without a parent inherits no palette from the page's window, so it is copied over.
    if (parent && parent->window()) dialog->setPalette(parent->window()->palette());
    auto* col = new QVBoxLayout(dialog);
    col->addWidget(kitLabel(request.help, 13, 500, std::nullopt, dialog));
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("calendar"));
    // The limits go in before the initial date, so that the selection is made within the requested
    // range and not the calendar's default one.
    calendar->setMinimumDate(request.first);
    calendar->setMaximumDate(request.last);
    calendar->setSelectedDate(request.initial);
    calendar->setGridVisible(false);
    // The application's style sheet lays scroll areas on what is under them, which leaves the day
    // grid's cells cleared (black where no compositor runs): the grid takes the dialog's card. The
    // month and year on the bar of the primary colour are written as a raised button's label.
    Kit::setThemedStyleSheet(calendar, [] {
        return QStringLiteral("QAbstractItemView { background: %1; } QToolButton { color: %2; }")
            .arg(Kit::surface().name(QColor::HexArgb), Kit::onPrimary().name(QColor::HexArgb));
    });
    col->addWidget(calendar);
    addDialogAnswers(dialog, col, QStringLiteral("确定"));
    // Double-clicking a day, or pressing Enter on it, answers the dialog just as the confirm
    // button does.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    const int result = co_await awaitDialog(dialog);
    const QDate picked = calendar->selectedDate();
    dialog->deleteLater();
    // The calendar has a selected day even when the user cancels, so the dialog's result decides,
    // not the date.
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return picked;
}

// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------

TintBox::TintBox(std::function<QColor()> fill, std::function<std::optional<QColor>()> border, double radius,
                 QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), border_(std::move(border)), radius_(radius) {
    // Takes the member, not the parameter, which was emptied by the move in the initialiser list.
    Kit::markFilled(this, fill_);
}

TintBox::TintBox(QColor fill, std::optional<QColor> border, double radius, QWidget* parent)
    : TintBox([fill] { return fill; }, {}, radius, parent) {
    // A fully transparent border is dropped here rather than painted, so paintEvent uses no pen
    // and does not inset the box for it.
    if (border && border->alpha() > 0) border_ = [border] { return border; };
}

void TintBox::setBorderWidth(double width) {
    borderWidth_ = width;
    update();
}

void TintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // There are two ways to have no border: no function at all, or a function that returns nothing
    // for now. The second lets a border come and go between paints.
    const std::optional<QColor> border = border_ ? border_() : std::nullopt;
    p.setPen(border ? QPen(*border, borderWidth_) : Qt::NoPen);
    p.setBrush(fill_());
    // The pen is centred on the path, so half its width goes inside: a border of 2 moves the path
    // in by 1 and its outer edge meets the widget's edge.
    const double inset = border ? borderWidth_ / 2 : 0;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_, radius_);
}

// ---------------------------------------------------------------------------------------------

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(size, size);
    // A child of the spinner, so it is deleted with it. It counts one turn of 360 degrees a second
    // and repeats without end until stopped.
    turn_ = new QVariantAnimation(this);
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(1000);
    turn_->setLoopCount(-1);
    // The value is not passed on; paintEvent reads currentValue() when the repaint comes, so
    // several ticks may merge into one paint.
    connect(turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Started and stopped with visibility, so that a hidden ring does not keep waking the event
    // loop.
    turn_->start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    turn_->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A tenth of the size but at least 2: a ring of 32 gets 3.2, one of 16 gets 2. The ring is
    // inset by the full width, which leaves room for the stroke and its round caps.
    const double w = std::max(2.0, size_ / 10.0);
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    p.setPen(QPen(Kit::withOpacity(Kit::colors().primary, 0.15), w));
    p.drawEllipse(r);
    QPen arc(Kit::colors().primary, w);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    const double angle = turn_->currentValue().toDouble();
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign makes
    // the ring turn clockwise: 90 degrees becomes -1440. The arc itself spans 100 degrees.
    p.drawArc(r, static_cast<int>(-angle * 16), 100 * 16);
}

QWidget* kitLoadingView(const QString& line, const QString& subLine) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("loadingView"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(20, 40, 20, 40);
    col->setSpacing(12);
    // Equal stretches here and at the end keep the group in the middle of whatever height the view
    // gets.
    col->addStretch(1);
    col->addWidget(new Spinner(32, w), 0, Qt::AlignHCenter);
    // An empty line adds no label at all, as an empty one would still take its height and spacing.
    if (!line.isEmpty()) {
        QLabel* l = kitLabel(line, 13, 400, Kit::themed(&ThemeGradientExt::subText), w);
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        col->addWidget(l);
    }
    if (!subLine.isEmpty()) {
        QLabel* l = kitLabel(
            subLine, 11, 400, [] { return Kit::withOpacity(Kit::colors().subText, 0.7); }, w);
        l->setAlignment(Qt::AlignCenter);
        col->addWidget(l);
    }
    col->addStretch(1);
    return w;
}

QWidget* kitValueCell(const QString& value, const QString& caption, KitColor color, double valuePx, double captionPx,
                      QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(4, 2, 4, 2);
    col->setSpacing(2);
    QLabel* v = kitLabel(value, valuePx, 700, std::move(color), w);
    v->setObjectName(QStringLiteral("cellValue"));
    v->setAlignment(Qt::AlignCenter);
    QLabel* c = kitLabel(caption, captionPx, 400, Kit::themed(&ThemeGradientExt::subText), w);
    c->setObjectName(QStringLiteral("cellCaption"));
    c->setAlignment(Qt::AlignCenter);
    col->addWidget(v);
    col->addWidget(c);
    return w;
}

// ---------------------------------------------------------------------------------------------

RateBar::RateBar(double fraction, KitColor color, int height, QWidget* parent)
    : QWidget(parent),
      fraction_(std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0),
      color_(std::move(color)),
      height_(height) {
    setObjectName(QStringLiteral("rateBar"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RateBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r = rect();
    const double radius = r.height() / 2;
    const QColor color = color_.get();
    p.setBrush(Kit::withOpacity(color, 0.15));
    p.drawRoundedRect(r, radius, radius);
    // The constructor turned a fraction that is not finite, such as 0/0, into 0 and clamped the
    // rest to 0..1, so the fill cannot run past the track. At 0 only the track shows.
    if (fraction_ > 0) {
        p.setBrush(color);
        p.drawRoundedRect(QRectF(r.left(), r.top(), r.width() * fraction_, r.height()), radius, radius);
    }
}

// ---------------------------------------------------------------------------------------------

TileGrid::TileGrid(int maxTileWidth, int tileHeight, int hSpacing, int vSpacing, QWidget* parent)
    : QWidget(parent), maxTileWidth_(maxTileWidth), tileHeight_(tileHeight), hSpacing_(hSpacing), vSpacing_(vSpacing) {
    setObjectName(QStringLiteral("tileGrid"));
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag on the policy, layouts would not ask heightForWidth(), and the rows would
    // not get their height.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

// The grid becomes the tile's parent but keeps a plain pointer that no method takes out again, so
// a tile must not be deleted while the grid is still in use.
void TileGrid::addTile(QWidget* tile) {
    tile->setParent(this);
    tiles_.append(tile);
    // Changing the parent hides a widget, so it has to be shown again.
    tile->show();
    updateGeometry();
    arrange();
}

int TileGrid::columnsAt(int width) const {
    // A window at twice the text scale holds the texts of a window half as wide.
    if (columnsFor_) {
        // The caller's rule is about the window, so the grid's own width plays no part here. A
        // window of 1200 at scale 1.5 is asked about as 800; a scale below 1 counts as 1 and does
        // not add columns.
        const int w = window() ? window()->width() : width;
        return std::max(1, columnsFor_(static_cast<int>(w / std::max(1.0, Kit::textScale()))));
    }
    // As many as fit tiles of at most the given width.
    // The widest tile grows with the text scale: larger texts take fewer, wider columns.
    const int widest = Kit::scaledUp(maxTileWidth_);
    // One spacing is added to the width because n columns have n - 1 gaps. Rounding up keeps tiles
    // within the widest: with 190 and a gap of 10, a width of 390 gives 400 / 200 = 2 columns, and
    // 400 gives 2.05, so 3 narrower ones.
    return std::max(1, static_cast<int>(std::ceil(double(width + hSpacing_) / double(widest + hSpacing_))));
}

int TileGrid::tileHeightAt(int width) const {
    // The tile height is a floor: a tile is as high as the tallest tile's texts need at the text
    // scale in use (a fixed height cut scores to their top half at a large scale).
    const int cols = columnsAt(width);
    // Whole-number division rounds down, so texts are measured at the narrowest width arrange()
    // may give a tile, and their height is not judged too low.
    const int tileW = std::max(1, (width - hSpacing_ * (cols - 1)) / cols);
    int h = tileHeight_;
    // One height serves the whole grid, so a single tile with long texts raises every row.
    for (const QWidget* t : tiles_)
        h = std::max(h, t->hasHeightForWidth() ? t->heightForWidth(tileW) : t->minimumSizeHint().height());
    return h;
}

int TileGrid::heightForWidth(int width) const {
    // Without tiles there are no rows, and the sum below would come out negative by one spacing.
    if (tiles_.isEmpty()) return 0;
    const int cols = columnsAt(width);
    // Rounds up to count a last row that is not full: 7 tiles in 3 columns give (7 + 2) / 3 = 3.
    const int rows = static_cast<int>((tiles_.size() + cols - 1) / cols);
    return rows * tileHeightAt(width) + (rows - 1) * vSpacing_;
}

QSize TileGrid::sizeHint() const {
    // Asks for the width of one widest tile and the height all tiles need at that width.
    return {Kit::scaledUp(maxTileWidth_), heightForWidth(Kit::scaledUp(maxTileWidth_))};
}
QSize TileGrid::minimumSizeHint() const {
    // No height here, because it depends on the width; arrange() sets the real minimum height once
    // the width is known.
    return {120, 0};
}

void TileGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

bool TileGrid::event(QEvent* e) {
    // The column count may follow the window, which this widget is not told about otherwise.
    if (e->type() == QEvent::Show || e->type() == QEvent::LayoutRequest) arrange();
    return QWidget::event(e);
}

void TileGrid::arrange() {
    const int w = width();
    // Before the first layout there may be no width to divide; the resize that brings one calls
    // this again.
    if (w <= 0) return;
    const int cols = columnsAt(w);
    const double tileW = (w - hSpacing_ * (cols - 1)) / double(cols);
    const int tileH = tileHeightAt(w);
    for (qsizetype i = 0; i < tiles_.size(); ++i) {
        const int row = static_cast<int>(i / cols);
        const int col = static_cast<int>(i % cols);
        // Both edges are rounded from the exact position, so rounding errors do not add up and the
        // last column ends at the grid's edge. A width of 100 with 3 columns and gaps of 10 gives
        // tiles 0-27, 37-63 and 73-100.
        const int x = static_cast<int>(std::round(col * (tileW + hSpacing_)));
        const int x2 = static_cast<int>(std::round(col * (tileW + hSpacing_) + tileW));
        tiles_[i]->setGeometry(x, row * (tileH + vSpacing_), x2 - x, tileH);
    }
    // Holds the place open for all rows in the surrounding layout. It is set only when it differs,
    // since a new minimum makes the parent lay out again, which can lead back here through a
    // resize.
    if (minimumHeight() != heightForWidth(w)) setMinimumHeight(heightForWidth(w));
}

// ---------------------------------------------------------------------------------------------

QWidget* kitSidewaysRow(const QList<QWidget*>& items, int spacing) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sidewaysRow"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget fills the viewport while there is room, with the stretch at its end keeping
    // the items to the left, and scrolls once the items need more.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(spacing);
    for (QWidget* w : items) row->addWidget(w);
    row->addStretch(1);
    setScrollContent(scroll, inner);
    // As high as its tallest item at the text scale in use: it scrolls sideways only, so a row
    // lower than its chips cut them.
    const auto fit = [scroll, items] {
        // The items are kept as plain pointers for later runs, so they must live as long as the
        // row.
        int h = 0;
        for (const QWidget* w : items) h = std::max(h, w->sizeHint().height());
        // The 4 is the inner row's top and bottom margin of 2 each. The scroll bar's height is
        // always reserved, so its appearance does not cover the items: 26 for chips and 12 for a
        // bar give 42.
        scroll->setFixedHeight(h + 4 + scroll->horizontalScrollBar()->sizeHint().height());
    };
    fit();
    // Queued, so that the items are measured after the handlers of the present change have run.
    // With scroll as the receiver, a waiting call is dropped if the row is deleted first.
    Kit::onTextScaleChange(scroll, [scroll, fit] { QMetaObject::invokeMethod(scroll, fit, Qt::QueuedConnection); });
    return scroll;
}

// ---------------------------------------------------------------------------------------------

MatchCountBox::MatchCountBox(int count, QWidget* parent) : QComboBox(parent) {
    setObjectName(QStringLiteral("matchCount"));
    // The number travels as item data, so reading and finding a count do not depend on the label's
    // wording.
    for (int n : kCounts) addItem(QString::number(n) + QStringLiteral("场"), n);
    setCount(count);
    // QComboBox emits activated only for a choice by the user, so setCount() from code does not
    // emit countChosen.
    connect(this, &QComboBox::activated, this, [this](int index) { emit countChosen(itemData(index).toInt()); });
}

int MatchCountBox::count() const {
    return currentData().toInt();
}

void MatchCountBox::setCount(int count) {
    const int i = findData(count);
    // A count that is not on the list leaves the choice as it was; in the constructor that is the
    // first entry, 10.
    if (i >= 0) setCurrentIndex(i);
}

// ---------------------------------------------------------------------------------------------

PartHolder::PartHolder(QWidget* parent) : QWidget(parent) {
    box_ = new QVBoxLayout(this);
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(0);
    // Hidden while empty, so a surrounding layout gives it neither room nor spacing.
    hide();
}

// The holder takes ownership of the content. Pass a different widget from the one held, because
// the old one is marked for deletion before the new one goes in.
void PartHolder::set(QWidget* content) {
    if (content_) {
        content_->hide();
        box_->removeWidget(content_);
        content_->setParent(nullptr);  // out of the tree at once, gone once its signals are done
        content_->deleteLater();
    }
    content_ = content;
    if (content) {
        box_->addWidget(content);
        content->show();  // a layout would only show it on the next turn of the event loop
    }
    setVisible(content != nullptr);
}

// ---------------------------------------------------------------------------------------------

ColorChip::ColorChip(const QString& icon, const QString& text, KitColor color, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), color_(std::move(color)) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    // The label lies on the chip's own tint of its colour.
    Kit::markFilled(this,
                    [this] { return Kit::withOpacity(color_.get(), isCheckable() && isChecked() ? 0.24 : 0.14); });
    Kit::followTextScale(this);
}

void ColorChip::setColor(KitColor color) {
    color_ = std::move(color);
    update();
}

void ColorChip::setIcon(const QString& icon) {
    icon_ = icon;
    // Adding or removing the icon changes the width by 18, so the layout is told as well.
    updateGeometry();
    update();
}

QSize ColorChip::sizeHint() const {
    const QFontMetrics fm(Kit::font(12, 600));
    // The icon's 16 pixels and a gap of 2, the same step paintEvent takes before the text.
    const int iconW = icon_.isEmpty() ? 0 : 18;
    return {fm.horizontalAdvance(text()) + iconW + 20, std::max(fm.height() + 8, 24)};
}

void ColorChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor color = color_.get();
    // A chosen chip (a checked one) is marked by more than its colour: a pale tint alone read as
    // a chip that cannot be chosen.
    const bool chosen = isCheckable() && isChecked();
    p.setPen(QPen(Kit::withOpacity(color, chosen ? 1.0 : 0.45), chosen ? 1.5 : 1));
    const QColor tint = Kit::withOpacity(color, chosen ? 0.24 : 0.14);
    p.setBrush(tint);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    double x = r.left() + 10;
    const QColor ink = Kit::inkOn(this, color, Qt::transparent, Kit::font(12, 600));  // its tint is its mark
    if (!icon_.isEmpty()) {
        // The temporary bytes last until the end of this statement, so the pointer is good for the
        // call but must not be kept. Icon names have to fit Latin-1.
        Kit::drawIcon(p, QRectF(x, r.top(), 16, r.height()), icon_.toLatin1().constData(), 14, ink);
        x += 18;
    }
    p.setFont(Kit::font(12, 600));
    p.setPen(ink);
    // Uses up the hint's padding: text 40 wide with an icon gives a chip of 78, the text starts at
    // 28.5, and 77.5 - 28.5 - 8 leaves it 41.
    p.drawText(QRectF(x, r.top(), r.right() - x - 8, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
