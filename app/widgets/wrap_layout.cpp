/*
 * Places items left to right in lines, using one walk over them, arrange, for both jobs.
 * setGeometry runs it to move the items, and the height query runs it without moving anything, so
 * both break lines at the same places. The layout owns the items it holds until takeAt hands one
 * out.
 */
#include "widgets/wrap_layout.h"

#include <QWidget>
#include <algorithm>

WrapLayout::WrapLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent)
    : QLayout(parent), hSpacing_(horizontalSpacing), vSpacing_(verticalSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// takeAt unlinks each item before it is deleted, and its null on an empty list ends the loop.
WrapLayout::~WrapLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void WrapLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* WrapLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

// The preferred size is one unbroken line: widths add up with spacing between items, and the
// tallest item sets the height.
QSize WrapLayout::sizeHint() const {
    int w = 0;
    int h = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        w += (w > 0 ? hSpacing_ : 0) + s.width();
        h = std::max(h, s.height());
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

QSize WrapLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void WrapLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrapLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int line = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint().boundedTo(QSize(std::max(1, area.width()), QWIDGETSIZE_MAX));
        // The first item of a line never wraps, so no line stays empty. With width 100, spacing 10
        // and items of 60 and 40, the second would run from 70 to 110 and moves down.
        if (x > area.x() && x + s.width() > area.x() + area.width()) {
            x = area.x();
            y += line + vSpacing_;
            line = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), s));
        x += s.width() + hSpacing_;
        line = std::max(line, s.height());
    }
    const QMargins m = contentsMargins();
    // Measured from the top of rect, so y already includes the top margin.
    return y + line - rect.y() + m.bottom();
}
