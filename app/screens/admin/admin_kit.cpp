/*
 * Provides the shared parts of the admin pages: a card grid, chips, the loading cycle of a page,
 * and sheets and dialogs that coroutines wait for. A page starts its load when it is first shown;
 * beginLoad and endLoad set its flags and call render, and showLoadState or showFormOrState turn
 * those flags into what a StateBody displays. A StateBody holds one widget at a time and deletes
 * the one it replaces. Pages, sheets and dialogs can be destroyed during a co_await, so QPointers
 * are checked before they are used again.
 */
#include "screens/admin/admin_kit.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "api/api_exception.h"
#include "base/zone.h"
#include "json/reply_text.h"
#include "models/reply_format_error.h"
#include "widgets/kit_dialogs.h"
#include "widgets/kit_fit.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

namespace admin {

// The mark comes on top of the limit: with max 5 a text of 8 characters becomes 5 characters and
// the ellipsis.
QString shown(const QString& text, int max) {
    return text.size() <= max ? text : text.left(max) + QStringLiteral("…");
}

// ---------------------------------------------------------------- CardGrid

CardGrid::CardGrid(int maxWidth, int height, int rowGap, int columnGap, QWidget* parent)
    : QWidget(parent), maxWidth_(maxWidth), height_(height), rowGap_(rowGap), columnGap_(columnGap) {
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    p.setHeightForWidth(true);
    setSizePolicy(p);
}

// The grid becomes the parent of the cards and deletes those missing from the new list. Cards in
// both lists are kept, so a caller can pass existing ones again in a new order.
void CardGrid::setCards(const QList<QWidget*>& cards) {
    for (QWidget* c : std::as_const(cards_))
        if (!cards.contains(c)) c->deleteLater();
    cards_ = cards;
    for (QWidget* c : std::as_const(cards_)) {
        c->setParent(this);
        c->show();
    }
    place();
    updateGeometry();
}

int CardGrid::columnsFor(int width) const {
    // As many columns as fit with no card wider than the limit.
    // The widest card grows with the text scale: larger texts take fewer, wider columns.
    return std::max(1, static_cast<int>(std::ceil(double(width) / double(Kit::scaledUp(maxWidth_) + columnGap_))));
}

int CardGrid::cardHeightAt(int width) const {
    // The height is a floor: a card is as high as the tallest card's texts need at the text scale
    // in use (a fixed height cut names and scores to their top half at a large scale).
    const int cols = columnsFor(width);
    // The same whole-pixel width that place() gives a card, so the height is measured for the
    // width really used. The floor of 1 covers a grid narrower than its gaps.
    const int cardW = std::max(1, (width - (cols - 1) * columnGap_) / cols);
    int h = height_;
    for (const QWidget* c : cards_)
        h = std::max(h, c->hasHeightForWidth() ? c->heightForWidth(cardW) : c->minimumSizeHint().height());
    return h;
}

int CardGrid::heightForWidth(int width) const {
    const int cols = columnsFor(width);
    // Division rounded up: 7 cards in 3 columns take (7 + 2) / 3 = 3 rows. No cards give 0 rows
    // and a height of 0, without a negative gap.
    const int rows = static_cast<int>((cards_.size() + cols - 1) / cols);
    return rows == 0 ? 0 : rows * cardHeightAt(width) + (rows - 1) * rowGap_;
}

// Describes a grid one card wide, with all the cards below each other; the real height follows
// from heightForWidth.
QSize CardGrid::sizeHint() const {
    return {Kit::scaledUp(maxWidth_), heightForWidth(Kit::scaledUp(maxWidth_))};
}

bool CardGrid::event(QEvent* e) {
    // A card's texts took a new size (the text scale): the rows take their new height.
    if (e->type() == QEvent::LayoutRequest) {
        place();
        updateGeometry();
    }
    return QWidget::event(e);
}

void CardGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void CardGrid::place() {
    const int cols = columnsFor(width());
    // Kept as a fraction so that the rounding does not add up over the columns: a width of 100
    // with 3 columns and a gap of 10 gives 26.67, so the cards start at 0, 37 and 73, each 26
    // wide.
    const double w = (width() - (cols - 1) * columnGap_) / double(cols);
    const int h = cardHeightAt(width());
    for (qsizetype i = 0; i < cards_.size(); ++i) {
        const int col = static_cast<int>(i % cols);
        const int row = static_cast<int>(i / cols);
        const int x = static_cast<int>(std::round(col * (w + columnGap_)));
        cards_[i]->setGeometry(x, row * (h + rowGap_), static_cast<int>(std::floor(w)), h);
    }
}

// ---------------------------------------------------------------- Chip

Chip::Chip(const QString& label, bool selected, QWidget* parent) : QAbstractButton(parent), selected_(selected) {
    setText(label);
    setObjectName(QStringLiteral("chip"));
    setCursor(Qt::PointingHandCursor);
}

// The selected label is bold and so wider, which is why the layout is told of a new size as well
// as the repaint.
void Chip::setSelected(bool on) {
    selected_ = on;
    updateGeometry();
    update();
}

QSize Chip::sizeHint() const {
    // Has to use the same weight as paintEvent, or a selected label would be measured too narrow.
    // The 28 and 14 are the room for both sides together.
    const QFontMetrics fm(Kit::font(13, selected_ ? 700 : 400));
    return {fm.horizontalAdvance(text()) + 28, fm.height() + 14};
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = Kit::colors().primary;
    // Half a pixel inwards on each side, so that the 1 pixel outline falls on whole pixels and is
    // not cut off at the edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill = selected_ ? Kit::withOpacity(primary, 0.15) : QColor(Qt::transparent);
    if (selected_) {
        p.setPen(QPen(Kit::withOpacity(primary, 0.5), 1));
        p.setBrush(fill);
    } else {
        p.setPen(QPen(Kit::withOpacity(Kit::colors().subText, 0.3), 1));
        p.setBrush(Qt::NoBrush);
    }
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const QFont font = Kit::font(13, selected_ ? 700 : 400);
    p.setFont(font);
    p.setPen(Kit::inkOn(this, selected_ ? primary : Kit::colors().text, fill, font));
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---------------------------------------------------------------- AdminPage

void AdminPage::reload() {
    zone::launch(load());
}

// Only the first showing loads; coming back to the page keeps what it has until something calls
// reload().
void AdminPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (started_) return;
    started_ = true;
    reload();
}

// Clears the last error before drawing, so a retry shows the spinner and not the old message.
void AdminPage::beginLoad() {
    loading_ = true;
    error_.reset();
    render();
}

// Leaves error_ as it is: an error set since beginLoad is what this render can show.
void AdminPage::endLoad() {
    loading_ = false;
    render();
}

// Loading wins over an error. False means that neither applies and nothing was put into `body`, so
// the caller has to fill it.
bool AdminPage::showLoadState(StateBody* body) {
    if (loading_)
        body->showLoading();
    else if (error_)
        body->showError(*error_, [this] { reload(); });
    else
        return false;
    return true;
}

// The form is hidden and not replaced, so what was typed into it survives a reload. The caller
// decides about the spinner; loading_ is not looked at here.
void AdminPage::showFormOrState(StateBody* state, QWidget* form, bool spinner) {
    if (spinner)
        state->showLoading();
    else if (error_)
        state->showError(*error_, [this] { reload(); });
    const bool covered = spinner || error_;
    state->setVisible(covered);
    if (form) form->setVisible(!covered);
}

QCoro::Task<bool> AdminPage::write(QCoro::Task<> call, QString done, bool thenReload) {
    // The page may be closed while the call runs. The result is still returned then, but neither
    // the toast nor the reload touches the page.
    QPointer<AdminPage> self(this);
    const bool took = co_await attempt(this, std::move(call));
    if (!took || !self) co_return took;
    toast(this, done);
    if (thenReload) co_await load();
    co_return true;
}

void toastFailure(const QPointer<QWidget>& context, std::exception_ptr error) {
    const QString message = shownErrorText(error);
    // With the context gone the failure is dropped without a message.
    if (context) toast(context, message);
}

KitIconButton* refreshButton(QWidget* page, std::function<void()> action, bool tooltip) {
    auto* b = new KitIconButton(
        QStringLiteral("refresh"), 22, [] { return Kit::colors().text; }, page);
    b->setObjectName(QStringLiteral("refresh"));
    if (tooltip) b->setToolTip(QStringLiteral("刷新"));
    // The page is the connection's context, so the action is no longer called once the page is
    // destroyed.
    QObject::connect(b, &QAbstractButton::clicked, page, std::move(action));
    return b;
}

// ---------------------------------------------------------------- StateBody

StateBody::StateBody(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
}

// Needs a new widget each time, since the current one is always marked for deletion. It is hidden
// at once because the deletion waits for the event loop, and until then both would share the
// space.
void StateBody::replace(QWidget* w) {
    if (current_) {
        current_->hide();
        current_->deleteLater();
    }
    current_ = w;
    layout_->addWidget(w, 1);
    w->show();  // a layout shows a new child only in a later turn of the loop
}

void StateBody::showLoading() {
    auto* holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("loadingView"));
    auto* l = new QVBoxLayout(holder);
    l->addStretch(1);
    l->addWidget(new Spinner(32, holder), 0, Qt::AlignCenter);
    l->addStretch(1);
    replace(holder);
}

void StateBody::showError(const QString& message, std::function<void()> retry) {
    replace(new ErrorView(message, std::move(retry), this));
}

void StateBody::showEmpty(const QString& message, const QString& icon) {
    replace(new EmptyState(message, icon, this));
}

void StateBody::showContent(QWidget* content, bool scroll) {
    // Without scrolling the content gets the whole area directly, which suits parts that scroll by
    // themselves.
    if (!scroll) {
        replace(content);
        return;
    }
    QScrollArea* area = kitScrollArea(content, this);
    area->setObjectName(QStringLiteral("contentScroll"));
    replace(area);
}

void StateBody::showCards(CardGrid* grid, const QList<QWidget*>& cards) {
    grid->setCards(cards);
    showContent(grid);
}

// ---------------------------------------------------------------- Sheet

Sheet::Sheet(QWidget* context, const QString& objectName)
    : QDialog(context ? context->window() : nullptr, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(objectName);
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* inner = new QWidget();
    content_ = new QVBoxLayout(inner);
    content_->setContentsMargins(20, 18, 20, 18);
    content_->setSpacing(10);
    // Parts that fill in later (details, search results) grow the content at once; the scroll
    // area alone would keep its first height and squeeze them.
    content_->setSizeConstraint(QLayout::SetMinimumSize);
    // The sheet paints its own card; the page's background must not show through the scroll area.
    outer->addWidget(kitScrollArea(inner, this));
    // Watches the content for layout requests, which eventFilter turns into a new size for the
    // sheet.
    inner->installEventFilter(this);
}

// The resize waits for the next turn of the loop, when the layout has taken in the change. The
// timer is tied to the sheet and does nothing once that is gone.
bool Sheet::eventFilter(QObject* watched, QEvent* event) {
    // Content that grew after the sheet opened makes it taller, up to its limit.
    if (event->type() == QEvent::LayoutRequest && watched == content_->parentWidget() && isVisible())
        QTimer::singleShot(0, this, &Sheet::place);
    return QDialog::eventFilter(watched, event);
}

void Sheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor card = Kit::colors().card;
    // A card colour with transparency would let the page behind show through, so it is painted
    // opaque.
    card.setAlpha(255);
    p.fillRect(rect(), card);
}

// Centres the sheet at the bottom of its window. In a window of 800 by 700, content 400 high gives
// a sheet of 640 by 400 at (80, 300). Short content still gets 320, but nine tenths of the
// window's height is the upper limit, even when that is less.
void Sheet::place() {
    QWidget* host = parentWidget();
    if (!host) {
        resize(560, 640);
        return;
    }
    const int w = std::min(host->width(), 640);
    const int h = std::min(host->height() * 9 / 10, std::max(content_->parentWidget()->sizeHint().height(), 320));
    const QPoint origin = host->mapToGlobal(QPoint((host->width() - w) / 2, host->height() - h));
    setGeometry(QRect(origin, QSize(w, h)));
}

void Sheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    place();
}

QCoro::Task<> Sheet::run() {
    // Deleted only after the waiting side has resumed: the signal's awaiter resumes in a later
    // turn of the loop and would never resume if its sender were gone by then.
    QPointer<Sheet> self(this);
    co_await awaitDialog(this);
    // The sheet deletes itself, so it has to be created with new and must not be used after run()
    // has finished.
    if (self) deleteLater();
}

// Hidden sheets are passed over, since a closed one stays in the list until its deletion. Null
// when none is open under that name.
Sheet* Sheet::open(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<Sheet*>(w); s && s->isVisible() && s->objectName() == objectName) return s;
    return nullptr;
}

// ---------------------------------------------------------------- dialogs

QCoro::Task<std::optional<QString>> askText(QWidget* context, QString title, QString label, QString prefill,
                                            QString yes) {
    QVBoxLayout* col = nullptr;
    QPointer<QDialog> d = questionDialog(context, title, &col);
    auto* input = field(d, QStringLiteral("dialogField"));
    input->setText(prefill);
    col->addWidget(labelled(label, input, d));
    addQuestionButtons(d, col, yes);
    // The awaiting side resumes in a later turn of the loop, when the dialog may be gone: take
    // the text while it is still there.
    auto text = std::make_shared<std::optional<QString>>();
    // `text` is shared with the coroutine and outlives the dialog; `input` belongs to the dialog
    // and is only read while that emits the signal.
    QObject::connect(d, &QDialog::accepted, d, [text, input] { *text = input->text(); });
    const int result = co_await awaitDialog(d);
    if (d) d->deleteLater();
    // Null means cancelled. An accepted but empty field gives an empty string, so callers can tell
    // the two apart.
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return *text;
}

// Looks by window title, so two dialogs with the same title cannot be told apart; the first
// visible one is returned.
QDialog* openDialog(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == title) return d;
    return nullptr;
}

QLineEdit* field(QWidget* parent, const QString& objectName, const QString& placeholder) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(objectName);
    e->setPlaceholderText(placeholder);
    Kit::setFont(e, 14);
    kitfit::lineHeight(e, 34, 10);
    return e;
}

QWidget* labelled(const QString& label, QWidget* input, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    col->addWidget(new KitLabel(label, 12, 400, Kit::themed(&ThemeGradientExt::subText), box));
    // The box takes over the input, so deleting or hiding the box does the same to the field.
    input->setParent(box);
    col->addWidget(input);
    return box;
}

}  // namespace admin
