/*
 * Keeps a table of dashboard rows and shows it as a tree view without a visible header, whose rows
 * a delegate paints by hand. New rows enter through setRows, which turns the difference from the
 * held rows into insert, move, remove and change signals, spread over turns of the event loop when
 * there are many. The view measures a row with layoutRow and caches the result by row key;
 * painting, heights, clicks and hover tips all read that one geometry, so what is drawn and what
 * reacts stay in step. Changes carry roles that tell the view how much work they need: a repaint
 * of the status, a repaint of the viewport, or a new measurement. Clicks and keys go out through
 * onSelect or the act methods, and the selected look comes back as a flag in the row, not from the
 * view's own selection.
 */
#include "screens/desktop/dashboard_table.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <optional>

#include "helpers/formatters.h"
#include "json/reply_text.h"
#include "screens/desktop/dashboard_screen.h"
#include "screens/desktop/desktop_nav.h"
#include "screens/desktop/desktop_widgets.h"
#include "services/subscription_service.h"
#include "state/app_scope.h"
#include "widgets/kit_style.h"
#include "widgets/plain_text.h"
#include "widgets/toast.h"

namespace {

constexpr int kPadX = 10;
constexpr int kPadY = 8;
constexpr int kGap = 8;
constexpr int kButton = 26;
constexpr int kChipMax = 118;
constexpr int kChipH = 18;
constexpr int kChipGap = 4;
constexpr int kTipDelayMs = 250;

QFont rowNameFont() {
    return Kit::font(13, 700);
}
QFont rowSmallFont() {
    return Kit::font(12);
}
QFont rowCountFont() {
    return Kit::font(12.5, 700);
}
QFont rowAverageFont() {
    return Kit::font(11.5, 700);
}
QFont rowChipFont() {
    return Kit::font(11);
}

// The metrics a row's layout asks for, made once per text scale, and the widths of the player
// chips' labels: a large lobby lays out thousands of rows, and its next snapshots bring most of
// the same labels again (a room changes by a seat). Shaping the same text again was most of it.
struct RowMetrics {
    // averageWidth is computed from average, so average has to stay declared before it: members
    // are initialised in the order of their declaration. The sample text "10.0" stands for the
    // score, so the width does not depend on a row's own value.
    explicit RowMetrics(double s)
        : scale(s),
          name(rowNameFont()),
          chip(rowChipFont()),
          small(rowSmallFont()),
          average(rowAverageFont()),
          averageWidth(average.horizontalAdvance(QStringLiteral("均分 10.0")) + 4) {}
    double scale;
    QFontMetrics name, chip, small, average;
    int averageWidth;
    QHash<QString, int> chipWidths;
};

// A new text scale replaces the whole object, which also drops the chip widths measured in the old
// font size. The static has no lock, so layout has to stay on one thread.
RowMetrics& rowMetrics() {
    static std::optional<RowMetrics> metrics;
    const double scale = Kit::textScale();
    if (!metrics || metrics->scale != scale) metrics.emplace(scale);
    return *metrics;
}

// The 14 pixels are the 6 that paint insets on each side of a label plus the 2 spare ones. An
// advance of 60 gives a chip of 74; an advance of 110 would give 124 and is held at kChipMax, 118,
// where paint elides the label.
int chipWidth(RowMetrics& m, const QString& label) {
    if (const auto it = m.chipWidths.constFind(label); it != m.chipWidths.constEnd()) return *it;
    // Labels of players who left are not removed one by one; emptying the whole cache at this size
    // bounds its memory, and the labels still in use are measured again when next asked for.
    if (m.chipWidths.size() >= 200'000) m.chipWidths.clear();
    // Two pixels over the rounded advance, so a name that fits is not elided.
    const int w = std::min(kChipMax, m.chip.horizontalAdvance(label) + 14);
    m.chipWidths.insert(label, w);
    return w;
}

// A room at or above its limit turns orange: 4 of 4 does, 3 of 4 keeps the title colour. The
// model's CountColorRole and the painted count both take the colour from here.
QColor rowCountColor(const DashboardRow& r) {
    return r.count >= r.maxPlayers ? desk::onBg(desk::kOrange) : Kit::colors().titleOnBg;
}

// Paints the rows; every position comes from DashboardTableView::layoutRow.
class DashboardRowDelegate : public QStyledItemDelegate {
public:
    DashboardRowDelegate(DashboardTableView* view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const DashboardRow* row = view_->tableModel()->rowAt(index.row());
        if (!row) return {0, 0};
        // When the tree asks without a width, the viewport's stands in. The keepsHeight callback
        // measures at that same width; with two different widths, a row could be reported as
        // keeping its height when it does not.
        const int width = option.rect.width() > 0 ? option.rect.width() : view_->viewport()->width();
        return {width, view_->heightOf(*row, width)};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const DashboardRow* row = view_->tableModel()->rowAt(index.row());
        if (!row) return;
        const QRect box = option.rect;
        // The width alone decides the geometry's columns, so the same width has to be passed here
        // as for the height, or chips could wrap onto a line the row has no room for.
        const DashboardTableView::Geometry g = view_->geometryOf(*row, box.width());
        // Only what lies in the repainted part is drawn: a running time that moved repaints its
        // own rectangle, not the row's chips.
        const QRegion& dirty = view_->repaintRegion();
        // The region is in viewport coordinates and the rectangles are relative to the row, hence
        // the translation. An empty region means that no paintEvent of the view is running, and
        // then everything is drawn.
        auto shows = [&dirty, &box](const QRect& r) {
            return dirty.isEmpty() || dirty.intersects(r.translated(box.topLeft()));
        };
        p->save();
        // From here on the row's top left corner is the origin, so the rectangles of layoutRow can
        // be used unchanged; restore at the end undoes this for the next row.
        p->translate(box.topLeft());
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::TextAntialiasing);
        const QColor title = Kit::colors().titleOnBg;
        const QColor muted = Kit::colors().mutedOnBg;
        const QRectF tile = QRectF(0, 0, box.width(), box.height()).adjusted(2, 1, -2, -1);
        // The row's own flag decides, because the view runs with NoSelection and would never
        // report a selected state. A selected row shows no hover tint on top.
        if (row->selected) {
            p->setPen(Qt::NoPen);
            p->setBrush(Kit::withOpacity(title, 0.12));
            p->drawRoundedRect(tile, 8, 8);
            p->setBrush(desk::kGreen);
            p->drawRoundedRect(QRectF(tile.left(), tile.top() + 6, 3, tile.height() - 12), 1.5, 1.5);
        } else if (option.state & QStyle::State_MouseOver) {
            p->setPen(Qt::NoPen);
            p->setBrush(Kit::withOpacity(title, 0.05));
            p->drawRoundedRect(tile, 8, 8);
        }
        // The current row keeps its state when the keyboard goes elsewhere, so the view's focus is
        // checked too. The half pixel inset puts the one pixel line on pixel centres.
        if (option.state & QStyle::State_HasFocus && view_->hasFocus()) {
            p->setPen(QPen(Kit::withOpacity(title, 0.35), 1, Qt::DotLine));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        }
        p->fillRect(QRectF(kPadX, box.height() - 1, box.width() - 2 * kPadX, 1), Kit::withOpacity(muted, 0.10));

        auto text = [p, &shows](const QRect& r, const QFont& f, const QColor& c, const QString& s,
                                Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter) {
            if (r.width() <= 0 || !shows(r)) return;
            p->setFont(f);
            p->setPen(c);
            p->drawText(r, static_cast<int>(a) | Qt::TextSingleLine,
                        QFontMetrics(f).elidedText(s, Qt::ElideRight, r.width()));
        };
        // layoutRow leaves a rectangle null when its text has no place of its own on the first
        // line, so a null community or map is either absent or part of the meta text below.
        if (!g.community.isNull()) text(g.community, rowSmallFont(), muted, row->communityName);
        if (!g.meta.isNull()) {
            // The order and the separator have to match those in layoutRow, which measured this
            // joined text for the width of g.meta; a different text could be elided or leave a
            // gap.
            QStringList parts;
            if (g.communityBelow) parts << row->communityName;
            if (g.mapBelow) parts << row->map;
            text(g.meta, rowSmallFont(), muted, parts.join(QStringLiteral(" · ")));
        }
        if (g.name.width() > 0 && shows(g.name)) {
            p->setFont(rowNameFont());
            p->setPen(title);
            p->drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        DashboardTableView::shownName(*row, g));
        }
        if (!g.map.isNull()) text(g.map, rowSmallFont(), muted, row->map);
        text(g.count, rowCountFont(), rowCountColor(*row),
             QString::number(row->count) + u'/' + QString::number(row->maxPlayers));
        if (row->average)
            text(g.average, rowAverageFont(), desk::onBg(desk::scoreColor(*row->average)),
                 QStringLiteral("均分 ") + QString::number(*row->average, 'f', 1));
        const QFont chipFont = rowChipFont();
        const QFontMetrics cm(chipFont);
        p->setFont(chipFont);
        // Chip i belongs to player i, since layoutRow appends one chip for each player in order.
        // The second bound keeps the index inside the player list.
        for (int i = 0; i < g.chips.size() && i < row->players.size(); ++i) {
            if (!shows(g.chips.at(i))) continue;
            const QRectF c = QRectF(g.chips.at(i));
            p->setPen(Qt::NoPen);
            p->setBrush(Kit::withOpacity(title, 0.09));
            p->drawRoundedRect(c, c.height() / 2, c.height() / 2);
            p->setPen(Kit::withOpacity(title, 0.88));
            p->drawText(c.adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextSingleLine,
                        cm.elidedText(row->players.at(i), Qt::ElideRight, static_cast<int>(c.width()) - 12));
        }
        text(g.status, rowSmallFont(), row->statusColor, row->status);
        const QColor icon = Kit::withOpacity(muted, 0.95);
        if (shows(g.voice)) Kit::drawIcon(*p, g.voice, "headset_mic", 17, icon);
        if (shows(g.copy)) Kit::drawIcon(*p, g.copy, "content_copy", 16, icon);
        if (shows(g.mute)) {
            if (row->muted) {
                Kit::drawIcon(*p, g.mute, "notifications_off", 17, Kit::faded(icon, 0.4));
            } else {
                Kit::drawIcon(*p, g.mute, "notifications_active", 17, icon);
            }
        }
        p->restore();
    }

private:
    DashboardTableView* view_;
};

}  // namespace

// ------------------------------------------------------------------------------------- model

int DashboardTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// The pointer leads into rows_ and holds only until the rows change. Code that runs an action
// which may change them has to copy the row first, as mouseReleaseEvent does. An index out of
// range gives null.
const DashboardRow* DashboardTableModel::rowAt(int row) const {
    return row >= 0 && row < rows_.size() ? &rows_.at(row) : nullptr;
}

// A linear search from the top: with a key given twice the first row is found, and -1 means that
// no row has the key.
int DashboardTableModel::rowOf(const QString& key) const {
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_.at(i).key == key) return i;
    return -1;
}

QVariant DashboardTableModel::data(const QModelIndex& index, int role) const {
    const DashboardRow* r = rowAt(index.row());
    if (!r) return {};
    switch (role) {
        case Qt::DisplayRole:
            return r->name;
        case DashboardScreen::RowKeyRole:
            return r->key;
        case DashboardScreen::PlayersRole:
            return r->players;
        case DashboardScreen::StatusRole:
            return r->status;
        case DashboardScreen::StatusColorRole:
            return r->statusColor;
        case DashboardScreen::AverageRole:
            // A missing average becomes an invalid QVariant, which a reader can tell from a real
            // score of 0.
            return r->average ? QVariant(*r->average) : QVariant();
        case DashboardScreen::CountColorRole:
            return rowCountColor(*r);
        case DashboardScreen::SelectedRole:
            return r->selected;
        case DashboardScreen::MutedRole:
            return r->muted;
        case DashboardScreen::CommunityRole:
            return r->communityName;
        default:
            return {};
    }
}

namespace {

// The first row is taken by value so that its status fields can be overwritten with those of the
// second; equality then speaks for the remaining fields. replaceRow asks this after finding the
// rows unequal, so true means that the status text or colour is the difference.
bool dashSameButStatus(DashboardRow a, const DashboardRow& b) {
    a.status = b.status;
    a.statusColor = b.statusColor;
    return a == b;
}

}  // namespace

// Puts the wanted row in place and returns what that costs of applyTarget's budget: 0 when nothing
// or only the status changed, 1 when the height stays, more when the row has to be measured and
// placed again.
int DashboardTableModel::replaceRow(int i, const DashboardRow& want) {
    const DashboardRow& have = rows_.at(i);
    if (have == want) return 0;
    const bool statusOnly = dashSameButStatus(have, want);
    // This has to be settled before the assignment below, because have refers to the very element
    // that is overwritten. Without a callback, or when it answers false, the change takes the full
    // and costly path.
    const bool sameHeight = !statusOnly && keepsHeight && keepsHeight(have, want);
    rows_[i] = want;
    if (statusOnly) {
        emit dataChanged(index(i), index(i), {DashboardScreen::StatusRole, DashboardScreen::StatusColorRole});
        return 0;
    }
    if (sameHeight) {
        // The role stands alone in the list on purpose: the view takes its cheap path only for
        // exactly this one role.
        emit dataChanged(index(i), index(i), {kSameHeightRole});
        return 1;
    }
    emit dataChanged(index(i), index(i));
    // The tree adds up every row's height again for a row whose height changed (its scroll bar),
    // so such a row costs as many as the table holds.
    return std::max(1, static_cast<int>(rows_.size() / kRowsPerHeightChange));
}

// Updates the status of running games in place and sends one signal from the first to the last
// changed row. If rows 2 and 7 changed, it covers 2 to 7; the unchanged ones between cost a small
// repaint at most, since the status role alone triggers no measuring.
void DashboardTableModel::refreshRunningTimes(qint64 nowMs) {
    int first = -1;
    int last = -1;
    for (int i = 0; i < rows_.size(); ++i) {
        DashboardRow& r = rows_[i];
        // A start time below 1 means there is none to count from, so the row keeps the status it
        // was given.
        if (r.startedAt < 1) continue;
        QString text = elapsed(r.startedAt, nowMs);
        if (text == r.status) continue;
        r.status = std::move(text);
        if (first < 0) first = i;
        last = i;
    }
    if (first >= 0) emit dataChanged(index(first), index(last), {DashboardScreen::StatusRole});
}

// Applies one turn's budget at once and, if rows are left over, continues from a zero timer, so
// input and painting get a chance in between. Until the last step is done the table can hold a mix
// of new and old rows.
void DashboardTableModel::setRows(const QList<DashboardRow>& rows) {
    target_ = rows;
    if (applyTarget(kRowsPerTurn)) {
        target_.clear();
        return;
    }
    // At most one step waits in the event loop at a time.
    if (stepPending_) return;
    stepPending_ = true;
    // Passing this as the context drops the queued step when the model is destroyed, so the lambda
    // does not run on a dead object.
    QTimer::singleShot(0, this, [this] {
        stepPending_ = false;
        setRows(QList<DashboardRow>(std::move(target_)));
    });
}

// Makes rows_ equal to target_ and returns true, or returns false once the budget is used up. Each
// call starts again from the top; rows already in place compare equal and cost nothing. With a
// budget of 100 and 250 new rows in an empty table, three calls insert 100, 100 and 50. Removals
// are not charged.
bool DashboardTableModel::applyTarget(int budget) {
    const QList<DashboardRow>& rows = target_;
    QSet<QString> wanted;
    wanted.reserve(rows.size());
    for (const DashboardRow& r : rows) wanted.insert(r.key);
    // Rows that went away, from the bottom up, in runs.
    for (int i = static_cast<int>(rows_.size()) - 1; i >= 0;) {
        if (wanted.contains(rows_.at(i).key)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !wanted.contains(rows_.at(first - 1).key)) --first;
        beginRemoveRows({}, first, i);
        rows_.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }
    // The rows held now: a row that is not among them is inserted without a search for it, and
    // new rooms next to each other come in as one run (a large lobby's first rows, a push that
    // brought a hundred rooms).
    QSet<QString> held;
    held.reserve(rows_.size());
    for (const DashboardRow& r : rows_) held.insert(r.key);
    // At the start of each round rows 0 to i-1 already match the target. That makes i a valid
    // place to insert at, and lets the search for a moved row begin behind i.
    for (int i = 0; i < rows.size(); ++i) {
        // Each new or changed row is measured by the view before the window answers again: a
        // large lobby comes in over a few turns of the event loop instead of in one long block.
        if (budget <= 0) return false;
        const DashboardRow& want = rows.at(i);
        if (!held.contains(want.key)) {
            int end = i + 1;
            while (end < rows.size() && end - i < budget && !held.contains(rows.at(end).key)) ++end;
            beginInsertRows({}, i, end - 1);
            // One insertion of blank rows shifts the tail once instead of once for each new row.
            // The blanks are filled before endInsertRows, so the view does not get to see them.
            rows_.insert(i, end - i, DashboardRow{});
            for (int k = i; k < end; ++k) rows_[k] = rows.at(k);
            endInsertRows();
            budget -= end - i;
            // The loop's own increment then moves on to the first row behind the run.
            i = end - 1;
            continue;
        }
        if (i < rows_.size() && rows_.at(i).key == want.key) {
            budget -= replaceRow(i, want);
            continue;
        }
        int from = -1;
        for (int j = i + 1; j < rows_.size(); ++j)
            if (rows_.at(j).key == want.key) {
                from = j;
                break;
            }
        if (from >= 0) {
            // The row moves up, so the destination is simply i, and from is always larger. Moving
            // it instead of removing and inserting it lets the view keep its state for that row,
            // such as the current index.
            beginMoveRows({}, from, from, {}, i);
            rows_.move(from, i);
            endMoveRows();
            // The move has only put the key in place; the content may have changed as well and is
            // compared here.
            budget -= replaceRow(i, want);
        } else {  // a key given twice: its first row took the held one
            beginInsertRows({}, i, i);
            rows_.insert(i, want);
            endInsertRows();
            --budget;
        }
    }
    // Rows beyond the wanted ones (a key given twice before) go.
    if (rows_.size() > rows.size()) {
        beginRemoveRows({}, static_cast<int>(rows.size()), static_cast<int>(rows_.size()) - 1);
        rows_.resize(rows.size());
        endRemoveRows();
    }
    return true;
}

// -------------------------------------------------------------------------------------- view

DashboardTableView::DashboardTableView(DashboardTableModel* model, QWidget* parent) : QTreeView(parent), model_(model) {
    setModel(model_);
    setItemDelegate(new DashboardRowDelegate(this));
    setHeaderHidden(true);
    header()->setStretchLastSection(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    // The chips wrap onto as many lines as they need, so rows differ in height and the tree may
    // not take the first row's height for all of them.
    setUniformRowHeights(false);
    // The current index still moves with the keyboard in this mode, and keyPressEvent relies on
    // that to report a row.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, the viewport would get move events only while a button is held, and
    // trackHover would not see the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTreeView { background: transparent; border: none; }"));
    // The callback is stored in the model, which may outlive the view, so it holds a guarded
    // pointer. Once the view is gone it answers false and changes are sent in full.
    model_->keepsHeight = [view = QPointer<DashboardTableView>(this)](const DashboardRow& was,
                                                                      const DashboardRow& now) {
        if (!view) return false;
        // The width the tree measures rows at (its size hints ask for no width of their own).
        const int width = view->viewport()->width();
        return view->heightOf(was, width) == view->heightOf(now, width);
    };
    // Rows are measured in the kit's fonts: a new text scale measures every row again.
    Kit::onTextScaleChange(this, [this] { scheduleDelayedItemsLayout(); });
    tipTimer_ = new QTimer(this);
    tipTimer_->setSingleShot(true);
    tipTimer_->setInterval(kTipDelayMs);
    // The pointer may have left during the delay, so the tip needs both a text and a viewport that
    // is still under the mouse.
    connect(tipTimer_, &QTimer::timeout, this, [this] {
        if (!tipText_.isEmpty() && viewport()->underMouse())
            plaintext::showToolTip(QCursor::pos(), tipText_, viewport(), tipRect_);
    });
}

// Picks the cheapest reaction the roles allow, and hands over to the tree only when a height may
// have changed.
void DashboardTableView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                     const QList<int>& roles) {
    // The tree finds a changed row's place by adding up the heights of every row above it, for
    // each row that changed: a push that changes a tenth of 12,500 rooms held the window for a
    // tenth of a second. A row that keeps its height needs no place, only a repaint of what is shown.
    if (roles.size() == 1 && roles.first() == DashboardTableModel::kSameHeightRole) {
        // Updates are merged until the next paint, so many changed rows in one push still lead to
        // one repaint.
        viewport()->update();
        return;
    }
    // The status has a column of its own width: a row whose status alone changed keeps its
    // height, so only the rows in view are repainted, and none is measured again (the tree
    // would lay out every changed row's chips for its height).
    const bool statusOnly = !roles.isEmpty() && std::all_of(roles.cbegin(), roles.cend(), [](int r) {
        return r == DashboardScreen::StatusRole || r == DashboardScreen::StatusColorRole;
    });
    if (!statusOnly) {
        QTreeView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    const QModelIndex firstShown = indexAt(QPoint(0, 0));
    // No row at the top of the viewport means that no row is in view, so there is nothing to
    // repaint.
    if (!firstShown.isValid()) return;
    const QModelIndex lastShown = indexAt(QPoint(0, viewport()->height() - 1));
    const int from = std::max(topLeft.row(), firstShown.row());
    // When the rows end above the lower edge, no row is found there and the last row of the model
    // takes its place. A change of rows 3 to 40 with 10 to 25 in view repaints 10 to 25; a change
    // wholly outside the view leaves from above to, and the loop does not run.
    const int to = std::min(bottomRight.row(), lastShown.isValid() ? lastShown.row() : model_->rowCount() - 1);
    for (int i = from; i <= to; ++i) {
        const QRect box = visualRect(model_->index(i, 0));
        if (const DashboardRow* row = model_->rowAt(i))
            viewport()->update(geometryOf(*row, box.width()).status.translated(box.topLeft()));
    }
}

void DashboardTableView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    // The chips wrap at the row's width, and the tree keeps the heights it measured: at a new
    // width (the scroll bar coming or going is one) every row is measured again.
    if (event->size().width() != event->oldSize().width()) scheduleDelayedItemsLayout();
}

void DashboardTableView::paintEvent(QPaintEvent* event) {
    // The delegate has no access to the event, so the region is left here while the tree paints
    // its rows. It is emptied afterwards so that a later paint outside an event is not clipped to
    // an old region.
    repainting_ = event->region();
    QTreeView::paintEvent(event);
    repainting_ = QRegion();
}

// Answers from the cache when everything layoutRow reads is unchanged. For the average only its
// presence counts, as its width is fixed; name, count and status have columns that do not depend
// on their text. A further field read by layoutRow has to be stored and compared here too. The
// reference leads into the cache, so it must not be kept across another call.
const DashboardTableView::Geometry& DashboardTableView::measure(const DashboardRow& row, int width) const {
    const double scale = Kit::textScale();
    const auto it = measured_.constFind(row.key);
    if (it != measured_.cend() && it->width == width && it->textScale == scale &&
        it->average == row.average.has_value() && it->communityName == row.communityName && it->map == row.map &&
        it->players == row.players)
        return it->geometry;
    // Rows come and go with the rooms: forget the gone ones now and then.
    if (measured_.size() > 2 * model_->rowCount() + 32) measured_.clear();
    const Geometry g = layoutRow(row, width);
    return measured_
        .insert(row.key, MeasuredRow{width, scale, row.communityName, row.map, row.players, row.average.has_value(), g})
        ->geometry;
}

// Returns a copy, which stays valid while further rows are measured.
DashboardTableView::Geometry DashboardTableView::geometryOf(const DashboardRow& row, int width) const {
    return measure(row, width);
}

// The tree asks every row's height each time it lays its rows out (rooms came or went): a
// measured row answers without a copy of its parts.
int DashboardTableView::heightOf(const DashboardRow& row, int width) const {
    return measure(row, width).height;
}

// Places the parts of a row for a given width, relative to the row's top left corner. It reads no
// state of the view, so the same row, width and text scale give the same result, which is what
// makes caching it possible.
DashboardTableView::Geometry DashboardTableView::layoutRow(const DashboardRow& row, int width) {
    Geometry g;
    RowMetrics& metrics = rowMetrics();
    const QFontMetrics& nameFm = metrics.name;
    const int lineH = std::max(22, nameFm.height() + 4);
    const int top = kPadY;
    const int avail = width - 2 * kPadX;
    const bool withCommunity = !row.communityName.isEmpty();
    // These columns are in pixels and do not grow with the text scale; a text that no longer fits
    // is elided when painted.
    constexpr int kCommunity = 96, kMap = 84, kCount = 44, kStatus = 58;
    constexpr int kButtons = 3 * kButton + 4;
    constexpr int kMinBlock = 170;
    constexpr int kMinName = 110;
    // What always stays on the first line behind the name: 44 + 58 + 82 + 24 = 208 pixels, the 82
    // being three buttons of 26 with two gaps of 2.
    const int tail = kCount + kStatus + kButtons + 3 * kGap;

    // One line when the players' block gets a fair share; else the block goes below the name,
    // then the map, then the community.
    int community = withCommunity ? kCommunity + kGap : 0;
    int map = kMap + kGap;
    // Without a community, a width of 700 leaves 680 - 208 - 92 - 8 = 372, split into 159 for the
    // name and 213 for the block, so one line is enough. At 560 the rest is 232 and the block
    // would get 133, less than kMinBlock, so it goes below.
    const int rest = avail - tail - community - map - kGap;
    int nameW = rest * 3 / 7;
    int blockW = rest - nameW;
    if (blockW < kMinBlock) {
        g.twoLines = true;
        // The block no longer takes space here, so the name gets all that is left. Without a
        // community, a width of 560 gives it 240; at 420 it would get 100, so the map moves down
        // and the name grows to 192.
        nameW = avail - tail - community - map;
        if (nameW < kMinName) {
            g.mapBelow = true;
            nameW += map;
            map = 0;
        }
        if (nameW < kMinName && withCommunity) {
            g.communityBelow = true;
            nameW += community;
            community = 0;
        }
        // In a very narrow row the fixed columns alone can use up the width and leave a negative
        // rest; the name's rectangle still has to have a positive width.
        nameW = std::max(nameW, 40);
    }

    int x = kPadX;
    if (community) {
        g.community = QRect(x, top, kCommunity, lineH);
        x += community;
    }
    g.name = QRect(x, top, nameW, lineH);
    x += nameW + kGap;
    if (map) {
        g.map = QRect(x, top, kMap, lineH);
        x += map;
    }
    g.count = QRect(x, top, kCount, lineH);
    x += kCount + kGap;
    int blockX = x;
    if (!g.twoLines) {
        x += blockW + kGap;
    } else {
        // The second line starts under the name and ends where the buttons do.
        blockX = g.communityBelow || !withCommunity ? kPadX : g.name.left();
        blockW = width - kPadX - blockX;
    }
    g.status = QRect(x, top, kStatus, lineH);
    x += kStatus + kGap;
    // A button may be taller than the line: with a lineH of 22 the offset is -2, so it is centred
    // and reaches 2 pixels into the padding above and below.
    g.voice = QRect(x, top + (lineH - kButton) / 2, kButton, kButton);
    g.copy = g.voice.translated(kButton + 2, 0);
    g.mute = g.copy.translated(kButton + 2, 0);

    // The block: the community and the map when they moved here, the average, then the chips.
    const QFontMetrics& cm = metrics.chip;
    const int chipH = std::max(kChipH, cm.height() + 2);
    int by = g.twoLines ? top + lineH + 4 : top + (lineH - chipH) / 2;
    const int blockTop = g.twoLines ? by : top;
    int cx = 0;
    int lineBottom = by;
    // Sets the next item of the block from left to right and starts a new line when it does not
    // fit. In a block of 200, three chips of 90 start at 0, at 96 and, as 192 + 90 is too much, at
    // 0 of the next line. An item at the start of a line never wraps, and its width is cut to the
    // block's. QRect::bottom is the last row of pixels inside, hence the + 1.
    auto place = [&](int w, int h) {
        w = std::min(w, blockW);
        if (cx > 0 && cx + w > blockW) {
            cx = 0;
            by = lineBottom + kChipGap;
        }
        const QRect r(blockX + cx, by, w, h);
        cx += w + kChipGap + 2;
        lineBottom = std::max(lineBottom, r.bottom() + 1);
        return r;
    };
    if (g.mapBelow || g.communityBelow) {
        QStringList parts;
        if (g.communityBelow) parts << row.communityName;
        if (g.mapBelow) parts << row.map;
        g.meta = place(metrics.small.horizontalAdvance(parts.join(QStringLiteral(" · "))) + 4, chipH);
    }
    if (row.average) {
        const QFontMetrics& am = metrics.average;
        const int w = metrics.averageWidth;
        if (g.twoLines) {
            g.average = place(w, chipH);
        } else {
            // Its own line above the chips.
            g.average = QRect(blockX, top, blockW, std::max(kChipH, am.height()));
            by = g.average.bottom() + 1 + 3;
            lineBottom = by;
        }
    }
    // One chip for each player in the players' order; paint and trackHover find a chip's player by
    // its index.
    for (const QString& label : row.players) g.chips.append(place(chipWidth(metrics, label), chipH));
    const int blockBottom = std::max(lineBottom, g.average.isNull() ? 0 : g.average.bottom() + 1);
    g.block = QRect(blockX, blockTop, blockW, std::max(g.twoLines ? 0 : lineH, blockBottom - blockTop));
    // The taller of the first line and the block decides. With a lineH of 22 and a chipH of 18, a
    // one-line row with a single line of chips and no average is 38 high; with the chips below the
    // name it is 60, and each further line of chips adds 22.
    g.height = std::max(top + lineH, g.block.bottom() + 1) + kPadY;
    return g;
}

// The name is cut to a bounded length before it is measured, then elided in the middle, so that
// both its beginning and its end stay readable.
QString DashboardTableView::shownName(const DashboardRow& row, const Geometry& g) {
    return QFontMetrics(rowNameFont()).elidedText(cutReplyText(row.name, 120), Qt::ElideMiddle, g.name.width());
}

QRect DashboardTableView::rowRect(const QModelIndex& index) const {
    return visualRect(index);
}

// The position is in viewport coordinates and is brought back to the row's own before it is
// compared with the geometry. Any place outside the three buttons, and a row that no longer
// exists, gives None.
DashboardTableView::Button DashboardTableView::buttonAt(const QPoint& pos, const QModelIndex& index) const {
    const DashboardRow* row = model_->rowAt(index.row());
    if (!row) return Button::None;
    const QRect box = rowRect(index);
    const Geometry g = geometryOf(*row, box.width());
    const QPoint at = pos - box.topLeft();
    if (g.voice.contains(at)) return Button::Voice;
    if (g.copy.contains(at)) return Button::Copy;
    if (g.mute.contains(at)) return Button::Mute;
    return Button::None;
}

void DashboardTableView::actVoice(const DashboardRow& row) {
    goToVoiceRoom(row.communitySlug);
}

// The clipboard gets the whole name; only the message is shortened.
void DashboardTableView::actCopyName(const DashboardRow& row) {
    QApplication::clipboard()->setText(row.name);
    toast(this, QStringLiteral("已复制：") + cutReplyText(row.name, 120));
}

void DashboardTableView::actCopyPlayers(const DashboardRow& row) {
    QApplication::clipboard()->setText(row.players.join(u'\n'));
    toast(this, QStringLiteral("已复制 %1 名玩家").arg(row.players.size()));
}

// The service is asked for the current state instead of trusting row.muted, because the row may be
// a copy taken before the state changed, for example when a menu was opened. The room is
// identified by community and name, not by the row's key.
void DashboardTableView::actToggleMute(const DashboardRow& row) {
    SubscriptionService& subs = AppScope::current().subscriptions();
    if (subs.isRoomDismissed(row.communitySlug, row.name)) {
        subs.undismissRoom(row.communitySlug, row.name);
        toast(this, QStringLiteral("已恢复「%1」提醒").arg(cutReplyText(row.name, 120)));
    } else {
        subs.dismissRoom(row.communitySlug, row.name);
        toast(this, QStringLiteral("已静音「%1」").arg(cutReplyText(row.name, 120)));
    }
}

void DashboardTableView::openContextMenu(const DashboardRow& row) {
    const bool muted = AppScope::current().subscriptions().isRoomDismissed(row.communitySlug, row.name);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QColor bg = Kit::colors().navBar;
    const QColor fg = Kit::colors().text;
    menu->setStyleSheet(
        QStringLiteral("QMenu { background: %1; color: %2; border-radius: 8px; padding: 4px; }"
                       "QMenu::item { padding: 6px 18px 6px 10px; border-radius: 6px; }"
                       "QMenu::item:selected { background: %3; }")
            .arg(bg.name(QColor::HexArgb), fg.name(QColor::HexArgb), Kit::withOpacity(fg, 0.12).name(QColor::HexArgb)));
    // The value is stored as the action's data, and the triggered handler below compares it by
    // text, so the two places have to use the same words.
    auto add = [menu, fg](const char* value, const char* icon, const QString& label) {
        QAction* a = menu->addAction(
            QIcon(Kit::iconPixmap(QString::fromLatin1(icon), 18, fg, menu->devicePixelRatioF())), label);
        a->setData(QString::fromLatin1(value));
        a->setObjectName(QString::fromLatin1(value));
    };
    add("voice", "headset_mic", QStringLiteral("进入语音房"));
    add("copyRoom", "content_copy", QStringLiteral("复制房间名"));
    add("copyPlayers", "groups", QStringLiteral("复制玩家列表"));
    add("dismiss", muted ? "notifications_active" : "notifications_off",
        muted ? QStringLiteral("恢复此房间提醒") : QStringLiteral("静音此房间提醒"));
    // popup returns at once and the menu stays open while the table may change or lose this row,
    // so the handler works on its own copy.
    const DashboardRow copy = row;
    connect(menu, &QMenu::triggered, this, [this, copy](QAction* a) {
        const QString v = a->data().toString();
        if (v == QLatin1String("voice")) actVoice(copy);
        if (v == QLatin1String("copyRoom")) actCopyName(copy);
        if (v == QLatin1String("copyPlayers")) actCopyPlayers(copy);
        if (v == QLatin1String("dismiss")) actToggleMute(copy);
    });
    QWidget* w = window();
    // The place is relative to the window, not to the pointer: 300 pixels from its right edge and
    // 200 down. A window 1200 wide gives x = 900, and one narrower than 300 gives 0.
    menu->popup(w->mapToGlobal(QPoint(std::max(0, w->width() - 300), 200)));
}

void DashboardTableView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Remembers where the press began, so that the release can tell a click from a pointer that
    // was dragged elsewhere.
    pressed_ = index;
    pressedButton_ = index.isValid() ? buttonAt(event->position().toPoint(), index) : Button::None;
    QTreeView::mousePressEvent(event);
}

void DashboardTableView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    QTreeView::mouseReleaseEvent(event);
    // A press that ends on another row, or outside the rows, does nothing.
    if (!index.isValid() || index != pressed_) return;
    const DashboardRow* r = model_->rowAt(index.row());
    if (!r) return;
    const DashboardRow row = *r;  // the actions may change the rows
    if (event->button() == Qt::RightButton) {
        openContextMenu(row);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    const Button b = buttonAt(pos, index);
    // A button acts only when press and release were both on it. Pressing on one part of a row and
    // releasing on another falls through to the selection below.
    if (b != Button::None && b == pressedButton_) {
        if (b == Button::Voice) actVoice(row);
        if (b == Button::Copy) actCopyName(row);
        if (b == Button::Mute) actToggleMute(row);
        return;
    }
    if (onSelect) onSelect(row.key);
}

// Qt delivers the second press of a double click here instead of to mousePressEvent. The tree's
// own handler is not called, so it does not react to the double click itself.
void DashboardTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton &&
        buttonAt(event->position().toPoint(), index) == Button::None) {
        if (const DashboardRow* r = model_->rowAt(index.row()); r && onSelect) onSelect(r->key);
    }
    event->accept();
}

void DashboardTableView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex before = currentIndex();
    QTreeView::keyPressEvent(event);
    const QModelIndex after = currentIndex();
    // The tree has moved the current row by now. A key that leaves it where it was, such as Down
    // on the last row, reports nothing.
    if (after.isValid() && after != before) {
        if (const DashboardRow* r = model_->rowAt(after.row()); r && onSelect) onSelect(r->key);
    }
}

// Finds the chip or button under the pointer with the same geometry that paints them, and prepares
// its tip. The timer set up in the constructor shows it.
void DashboardTableView::trackHover(const QPoint& pos) {
    const QModelIndex index = indexAt(pos);
    QString tip;
    QRect area;
    if (index.isValid()) {
        if (const DashboardRow* row = model_->rowAt(index.row())) {
            const QRect box = rowRect(index);
            const Geometry g = geometryOf(*row, box.width());
            const QPoint at = pos - box.topLeft();
            for (int i = 0; i < g.chips.size() && i < row->players.size(); ++i)
                if (g.chips.at(i).contains(at)) {
                    tip = row->players.at(i);
                    area = g.chips.at(i).translated(box.topLeft());
                }
            const std::pair<QRect, QString> buttons[] = {
                {g.voice, QStringLiteral("进入语音房")},
                {g.copy, QStringLiteral("复制房间名")},
                {g.mute, row->muted ? QStringLiteral("恢复此房间提醒") : QStringLiteral("静音此房间提醒")},
            };
            for (const auto& [r, text] : buttons)
                if (r.contains(at)) {
                    tip = text;
                    area = r.translated(box.topLeft());
                }
        }
    }
    // Moving within one chip gives the same text and leaves the running delay alone. A new text
    // hides the shown tip and starts the delay again, so sweeping across several chips shows none
    // until the pointer rests.
    if (tip != tipText_) {
        tipText_ = tip;
        tipRect_ = area;
        QToolTip::hideText();
        if (tip.isEmpty()) {
            tipTimer_->stop();
        } else {
            tipTimer_->start();
        }
    }
}

bool DashboardTableView::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseMove:
            trackHover(static_cast<QMouseEvent*>(event)->position().toPoint());
            break;
        case QEvent::Leave:
            // With the text forgotten, coming back to the same chip counts as a change and starts
            // the delay again.
            tipText_.clear();
            tipTimer_->stop();
            break;
        case QEvent::ToolTip:
            return true;  // the rows show their own tips, sooner than the toolkit's delay
        default:
            break;
    }
    return QTreeView::viewportEvent(event);
}
