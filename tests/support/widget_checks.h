#pragma once

// Checks on a page's widget tree, for the tests of any page.

#include <QAbstractButton>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <algorithm>

#include "screens/desktop/desktop_widgets.h"
#include "theme/app_theme.h"
#include "widgets/page_kit.h"

// The labels under `root` that would read their text as markup, as "objectName: text". Labels
// show names and messages from outside, so every one of them must be plain text.
inline QStringList labelsReadingMarkup(const QWidget* root) {
    QStringList out;
    for (const QLabel* l : root->findChildren<QLabel*>()) {
        if (l->textFormat() != Qt::PlainText) out << l->objectName() + QStringLiteral(": ") + l->text();
    }
    return out;
}

// The label under `root` showing exactly `text`, or null.
inline QLabel* labelShowing(const QWidget* root, const QString& text) {
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (l->text() == text) return l;
    }
    return nullptr;
}

// The child of that name under `root` that is on show (a replaced one may linger until deleted).
template <typename T = QWidget>
T* shownChild(const QWidget* root, const QString& name) {
    for (T* w : root->findChildren<T*>(name))
        if (w->isVisibleTo(root)) return w;
    return nullptr;
}

// Where `w` lies in `root`.
inline QRect rectIn(const QWidget* w, const QWidget* root) {
    return QRect(w->mapTo(root, QPoint(0, 0)), w->size());
}

// The free pixels between `left` and `right` in a row (negative: they overlap).
inline int gapBetween(const QWidget* left, const QWidget* right, const QWidget* root) {
    return rectIn(right, root).left() - rectIn(left, root).right() - 1;
}

// Whether the dismissing button comes before the confirming one, reading left to right.
inline bool dismissBeforeConfirm(const QWidget* dismiss, const QWidget* confirm) {
    const QWidget* root = dismiss->window();
    return dismiss->isVisibleTo(root) && confirm->isVisibleTo(root) && gapBetween(dismiss, confirm, root) >= 0;
}

// The text a kit element shows, or none for a widget that shows no text of its own.
inline QString shownText(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* t = qobject_cast<const desk::ShellText*>(w)) return t->text();
    if (auto* t = qobject_cast<const SectionTitle*>(w)) return t->title();
    if (auto* t = qobject_cast<const DesktopSectionTitle*>(w)) return t->title();
    if (auto* b = qobject_cast<const StatusBadge*>(w)) return b->text();
    return {};
}

// How well the ink in `box` of a rendered picture stands out from what it is drawn on: the
// contrast between the commonest colour there (the ground) and the pixel furthest from it (the
// core of a glyph's stroke). Anti-aliasing only lowers the figure, so a text that measures
// well reads at least that well.
inline double inkContrast(const QImage& picture, const QRect& box) {
    const QRect r = box.intersected(picture.rect());
    if (r.isEmpty()) return 21;
    const QImage img =
        picture.format() == QImage::Format_RGB32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) ++counts[line[x] & 0xFFF0F0F0];
    }
    QRgb mode = 0;
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > best) best = it.value(), mode = it.key();
    long sr = 0, sg = 0, sb = 0, n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            if ((line[x] & 0xFFF0F0F0) != mode) continue;
            sr += qRed(line[x]), sg += qGreen(line[x]), sb += qBlue(line[x]), ++n;
        }
    }
    const QColor ground(int(sr / n), int(sg / n), int(sb / n));
    double most = 1;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) most = std::max(most, contrastRatio(QColor(line[x]), ground));
    }
    return most;
}

struct FaintText {
    QWidget* widget;
    QString text;
    double contrast;
};

// The texts on show under `root` whose ink measures below `minimum` against what they are drawn
// on, in a picture of `root` (root->grab()). Disabled controls are meant to be faint, and texts
// under something drawn over them (a sheet, an in-page dialog) dimmed; both are left out, and so
// are texts mostly scrolled out of view.
inline QList<FaintText> faintTexts(QWidget* root, const QImage& picture, double minimum = 3.0) {
    QList<FaintText> out;
    const double dpr = picture.devicePixelRatio();
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->window() != root->window() || !w->isVisibleTo(root) || !w->isEnabled() || w->visibleRegion().isEmpty())
            continue;
        const QString text = shownText(w);
        if (text.trimmed().isEmpty()) continue;
        const QRect local = w->visibleRegion().boundingRect();
        // Cut by a scroll area's edge: too little of it is on show to measure.
        if (local.height() < w->height() * 0.6) continue;
        const QRect inRoot(w->mapTo(root, local.topLeft()), local.size());
        // Under a sheet or an in-page dialog: dimmed or hidden on purpose.
        // (A text that lets the mouse through is found as what it lies on, an ancestor.)
        const QWidget* top = root->childAt(inRoot.center());
        if (top && top != w && !w->isAncestorOf(top) && !top->isAncestorOf(w)) continue;
        const QRect px(QPoint(int(inRoot.left() * dpr), int(inRoot.top() * dpr)), inRoot.size() * dpr);
        const double c = inkContrast(img, px);
        if (c < minimum) out.append({w, text, c});
    }
    return out;
}
