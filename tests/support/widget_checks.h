#pragma once

// Checks on a page's widget tree, for the tests of any page.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <array>
#include <functional>
#include <optional>

#include "screens/desktop/desktop_widgets.h"
#include "theme/app_theme.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/pfx_text.h"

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

// The colours of a dialog's answers in `shot`, a picture of `dialog`: the top middle of the
// dismissing `no` and of the confirming `yes`, and the dialog's ground just left of `no`. The kit's
// quiet dismiss shows that ground; the confirm is filled.
struct AnswerColours {
    QColor ground, no, yes;
};
inline AnswerColours answerColours(const QImage& shot, const QWidget* dialog, const QWidget* no, const QWidget* yes) {
    const auto inside = [&shot, dialog](const QWidget* b) {
        return shot.pixelColor(b->mapTo(dialog, QPoint(b->width() / 2, 3)));
    };
    return {shot.pixelColor(no->mapTo(dialog, QPoint(-4, no->height() / 2))), inside(no), inside(yes)};
}

// The text a kit element shows, or none for a widget that shows no text of its own.
inline QString shownText(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* t = qobject_cast<const desk::ShellText*>(w)) return t->text();
    if (auto* t = qobject_cast<const SectionTitle*>(w)) return t->title();
    if (auto* t = qobject_cast<const DesktopSectionTitle*>(w)) return t->title();
    if (auto* b = qobject_cast<const StatusBadge*>(w)) return b->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (auto* e = qobject_cast<const ElidedLabel*>(w)) return e->shownText();
    return {};
}

// The commonest colour of `r` in `img` (RGB32), colours that differ below the lowest four bits
// of each channel counted as one and then averaged: the ground a text lies on, whatever its
// antialiased edges and a gradient's banding add.
inline QColor commonestColor(const QImage& img, const QRect& r) {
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
    return n ? QColor(int(sr / n), int(sg / n), int(sb / n)) : QColor();
}

// The relative luminance of a pixel, as relativeLuminance() answers for its colour, from a table
// of the channels' linear values: the page tests ask it for every pixel of every text.
inline double pixelLuminance(QRgb px) {
    static const std::array<double, 256> linear = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = relativeLuminance(QColor(i, i, i));
        return t;
    }();
    return 0.2126 * linear[qRed(px)] + 0.7152 * linear[qGreen(px)] + 0.0722 * linear[qBlue(px)];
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
    const QColor ground = commonestColor(img, r);
    // The furthest pixel is the lightest or the darkest one: only those two are compared.
    double lo = 2, hi = -1;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const double l = pixelLuminance(line[x]);
            lo = std::min(lo, l), hi = std::max(hi, l);
        }
    }
    const double g = relativeLuminance(ground);
    return std::max({1.0, (std::max(g, hi) + 0.05) / (std::min(g, hi) + 0.05),
                     (std::max(g, lo) + 0.05) / (std::min(g, lo) + 0.05)});
}

struct FaintText {
    QWidget* widget;
    QString text;
    double contrast;
};

// A line for each of `faint` as a page test reports it: `page: kind Class#name "text" at 2.31:1`.
inline QStringList faintLines(const char* page, const char* kind, const QList<FaintText>& faint) {
    QStringList out;
    for (const FaintText& t : faint)
        out << QStringLiteral("%1: %2 %3 \"%4\" at %5:1")
                   .arg(QLatin1String(page), QLatin1String(kind),
                        QLatin1String(t.widget->metaObject()->className()) + u'#' + t.widget->objectName(),
                        t.text.left(30))
                   .arg(t.contrast, 0, 'f', 2);
    return out;
}

// Whether `w`'s text is large, which reads at 3:1 where other text needs 4.5:1: 24 px, or 18.66 px
// bold, at a text scale of 1.
inline bool largeText(const QWidget* w) {
    const QFont& f = w->font();
    const double px = (f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * 96.0 / 72.0) / Kit::textScale();
    return px >= 24 || (f.weight() >= QFont::Bold && px >= 18.66);
}

// The texts on show under `root` whose ink measures below `minimum` (large text: `largeMinimum`,
// when given) against what they are drawn on, in a picture of `root` (root->grab()). Disabled
// controls are meant to be faint, and texts under something drawn over them (a sheet, an in-page
// dialog) dimmed; both are left out, and so are texts mostly scrolled out of view.
inline QList<FaintText> faintTexts(QWidget* root, const QImage& picture, double minimum = 3.0,
                                   std::optional<double> largeMinimum = std::nullopt) {
    QList<FaintText> out;
    const double dpr = picture.devicePixelRatio();
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->window() != root->window() || !w->isVisibleTo(root) || !w->isEnabled() || w->visibleRegion().isEmpty())
            continue;
        const QString text = shownText(w);
        if (text.trimmed().isEmpty()) continue;
        QRect local = w->visibleRegion().boundingRect();
        // A field's frame is no part of its text.
        if (qobject_cast<const QLineEdit*>(w)) local = local.adjusted(3, 3, -3, -3);
        // Cut by a scroll area's edge: too little of it is on show to measure.
        if (local.height() < w->height() * 0.6) continue;
        const QRect inRoot(w->mapTo(root, local.topLeft()), local.size());
        // Under a sheet or an in-page dialog: dimmed or hidden on purpose.
        // (A text that lets the mouse through is found as what it lies on, an ancestor.)
        const QWidget* top = root->childAt(inRoot.center());
        if (top && top != w && !w->isAncestorOf(top) && !top->isAncestorOf(w)) continue;
        const QRect px(QPoint(int(inRoot.left() * dpr), int(inRoot.top() * dpr)), inRoot.size() * dpr);
        const double c = inkContrast(img, px);
        if (c < (largeMinimum && largeText(w) ? *largeMinimum : minimum)) out.append({w, text, c});
    }
    return out;
}

// Where the glyphs of a player name lie, as a coverage mask in the name's own coordinates
// (`origin` receives the mask's top-left corner): the text as shown, in its font, where the name
// draws it (its box, moved by the sway of the frame on show), at `dpr`.
inline QImage nameInkMask(const PfxText* name, double dpr, QPointF* origin) {
    const QRectF box = name->textBox();
    const QFont font = name->textFont();
    const QFontMetricsF fm(font);
    QImage mask(std::max(1, int(std::ceil(box.width() * dpr))), std::max(1, int(std::ceil(box.height() * dpr))),
                QImage::Format_Alpha8);
    mask.fill(0);
    QPainter p(&mask);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(dpr, dpr);
    p.setFont(font);
    p.setPen(Qt::black);
    double y = fm.ascent();
    for (const QString& line : name->shownText().split(u'\n')) {
        p.drawText(QPointF(0, y), line);
        y += fm.lineSpacing();
    }
    p.end();
    const double dx = Pfx::frameAt(name->plan(), name->shownValues()).dx;
    *origin = QPointF(std::round((box.left() + dx) * dpr) / dpr, std::round(box.top() * dpr) / dpr);
    return mask;
}

// The player names (PfxText) on show under `root` whose own ink, the fill of their glyphs and not
// the glow around them, measures below `minimum` against what the name lies on, in a picture of
// `root`. What it lies on is the commonest colour around the name inside the nearest widget that
// the kit knows as painting a ground (a card, a tinted box, a panel), else the page around it.
// The ink is measured against the pixels just beside the glyphs too, where a glow or an outline
// lies between it and the card, and the lower figure counts. `count` receives the number of names
// measured. The default is the kit's 3:1 for a coloured ink,
// less what rounding the ink and the ground to 8 bits a channel can take from it.
inline QList<FaintText> faintNames(QWidget* root, const QImage& picture, int* count = nullptr, double minimum = 2.95) {
    QList<FaintText> out;
    const double dpr = picture.devicePixelRatio();
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    if (count) *count = 0;
    for (PfxText* name : root->findChildren<PfxText*>()) {
        if (name->window() != root->window() || !name->isVisibleTo(root) || name->visibleRegion().isEmpty()) continue;
        if (name->shownText().trimmed().isEmpty()) continue;
        const QRect local = name->visibleRegion().boundingRect();
        if (local.height() < name->height() * 0.6) continue;
        const QRect inRoot(name->mapTo(root, local.topLeft()), local.size());
        const QWidget* top = root->childAt(inRoot.center());
        if (top && top != name && !name->isAncestorOf(top) && !top->isAncestorOf(name) && !top->inherits("KitOverlay"))
            continue;
        QPointF at;
        const QImage mask = nameInkMask(name, dpr, &at);
        const QPoint origin = (QPointF(name->mapTo(root, QPoint(0, 0))) + at).toPoint() * dpr;
        // The ground: inside the nearest marked ancestor, within reach of the glow.
        const QWidget* ground = name->parentWidget();
        while (ground && ground != root && !ground->property("kitOn").isValid()) ground = ground->parentWidget();
        if (!ground) ground = root;
        // Only the part of it on show: a row half scrolled out of its list lies on the list there.
        const QRect shownGround = ground == root ? root->rect() : ground->visibleRegion().boundingRect();
        const QRect groundRect(ground->mapTo(root, shownGround.topLeft()) * dpr, shownGround.size() * dpr);
        const QRect around =
            QRect(origin, mask.size()).adjusted(-int(60 * dpr), -int(60 * dpr), int(60 * dpr), int(60 * dpr));
        const QRect r = around.intersected(groundRect).intersected(img.rect());
        if (r.isEmpty()) continue;
        const QColor groundColor = commonestColor(img, r);
        const double groundLight = relativeLuminance(groundColor);
        // The ink: the pixels the glyphs cover whole, where only the fill is drawn. And what the
        // glyphs' edges lie on: the pixels two device pixels beside them that no glyph touches,
        // where a glow or an outline lies between the ink and the card.
        QList<double> contrasts;
        QList<QRgb> inks, rims;
        const auto maskAt = [&mask](int x, int y) {
            return x < 0 || y < 0 || x >= mask.width() || y >= mask.height() ? 0 : mask.constScanLine(y)[x];
        };
        const auto pixelAt = [&img](int x, int y) -> std::optional<QRgb> {
            if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return std::nullopt;
            return reinterpret_cast<const QRgb*>(img.constScanLine(y))[x];
        };
        const int step = std::max(2, int(std::lround(2 * dpr)));
        for (int y = 0; y < mask.height(); ++y) {
            for (int x = 0; x < mask.width(); ++x) {
                if (maskAt(x, y) < 250) continue;
                const auto ink = pixelAt(origin.x() + x, origin.y() + y);
                if (!ink) continue;
                const double l = pixelLuminance(*ink);
                contrasts.append((std::max(l, groundLight) + 0.05) / (std::min(l, groundLight) + 0.05));
                inks.append(*ink);
                for (const QPoint d : {QPoint(step, 0), QPoint(-step, 0), QPoint(0, step), QPoint(0, -step)}) {
                    if (maskAt(x + d.x(), y + d.y()) > 0 || maskAt(x + d.x() / 2, y + d.y() / 2) >= 250) continue;
                    if (const auto rim = pixelAt(origin.x() + x + d.x(), origin.y() + y + d.y())) rims.append(*rim);
                }
            }
        }
        if (contrasts.isEmpty()) continue;
        if (count) ++*count;
        std::sort(contrasts.begin(), contrasts.end());
        double median = contrasts.at(contrasts.size() / 2);
        if (!rims.isEmpty()) {
            const auto byLight = [](QRgb a, QRgb b) { return qGray(a) < qGray(b); };
            std::sort(inks.begin(), inks.end(), byLight);
            std::sort(rims.begin(), rims.end(), byLight);
            median =
                std::min(median, contrastRatio(QColor(inks.at(inks.size() / 2)), QColor(rims.at(rims.size() / 2))));
        }
        if (median < minimum) out.append({name, name->shownText(), median});
    }
    return out;
}

// A text is a number when it holds a digit: a cut or elided one reads as another number.
inline bool holdsNumber(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
}

// Whether cutting `text` to `shown` (its start and an ellipsis) cut through a number, so that
// what is left of it reads as another number ("2.5" shown as "2.…"). A number the ellipsis hides
// whole reads as no number at all.
inline bool lostDigit(const QString& text, QString shown) {
    if (shown.endsWith(QChar(0x2026))) shown.chop(1);
    if (shown.isEmpty() || shown.size() >= text.size()) return false;
    const auto part = [](QChar c) { return c.isDigit() || c == u'.' || c == u'%' || c == u':' || c == u'-'; };
    return (shown.back().isDigit() && part(text.at(shown.size()))) ||
           (part(shown.back()) && text.at(shown.size()).isDigit());
}

struct CutText {
    QWidget* widget;
    QString text;
    QString how;  // "cut" (its box is smaller than its glyphs), "elided", "clipped" (out of the window)
};

// The free width beside `w` in its row: the empty space between it and its neighbours in its
// parent (the nearest shown siblings left and right of it), or the parent's edge, less the
// layout's margins and the spacing a neighbour keeps.
inline int rowRoom(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    if (!parent) return 0;
    const QRect me = w->geometry();
    QRect inside = parent->contentsRect();
    int spacing = 0;
    if (const QLayout* l = parent->layout()) {
        inside = inside.marginsRemoved(l->contentsMargins());
        spacing = std::max(0, l->spacing());
    }
    // The widest spacing of the layouts that hold it: a column of texts nested in a card's row
    // keeps the row's spacing from its neighbours.
    const std::function<int(const QLayout*)> path = [&](const QLayout* l) -> int {
        for (int i = 0; i < l->count(); ++i) {
            QLayoutItem* item = l->itemAt(i);
            if (item->widget() == w) return std::max(0, l->spacing());
            if (const QLayout* inner = item->layout())
                if (const int found = path(inner); found >= 0) return std::max({found, l->spacing(), 0});
        }
        return -1;
    };
    if (const QLayout* l = parent->layout()) spacing = std::max(spacing, path(l));
    int left = inside.left(), right = inside.right();
    for (const QObject* o : parent->children()) {
        const auto* c = qobject_cast<const QWidget*>(o);
        if (!c || c == w || c->isWindow() || !c->isVisibleTo(parent)) continue;
        // Any sibling beside it counts, whatever its height: a column of texts next to a badge
        // (the row's layout centres each) leaves no room where the badge stands.
        const QRect g = c->geometry();
        if (g.right() < me.left())
            left = std::max(left, g.right() + 1 + spacing);
        else if (g.left() > me.right())
            right = std::min(right, g.left() - 1 - spacing);
    }
    return std::max(0, me.left() - left) + std::max(0, right - me.right());
}

// Whether a scroll area between `w` and `root` lets the user scroll to what its edge cuts.
inline bool inScrollArea(const QWidget* w, const QWidget* root) {
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        if (p->inherits("QAbstractScrollArea")) return true;
    return false;
}

// Whether the edge of a scroll area that does not scroll that way cuts `w`: a row of chips that
// scrolls sideways only is lower than its chips, or a column that scrolls down only is narrower
// than its content (its right edge cuts "房间均分 4.5" to "4.").
inline bool cutByScrollEdge(const QWidget* w, const QWidget* root) {
    // From the innermost area out: once one scrolls a way, what lies beyond the edges of the
    // areas around it that way is scrolled to, not cut.
    bool down = false, sideways = false;
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(p);
        if (!area) continue;
        const QRect inView(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        if (!down && area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
            (inView.top() < 0 || inView.bottom() > area->viewport()->height() - 1))
            return true;
        if (!sideways && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
            (inView.left() < 0 || inView.right() > area->viewport()->width() - 1))
            return true;
        down = down || area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
        sideways = sideways || area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    }
    return false;
}

// The texts on show under `root` that the user cannot read whole: a box smaller than its glyphs
// at the font in use (a number losing a digit, the top half of a line), a number cut with an
// ellipsis, another text cut with one where its row had the room to show it, or a text the
// window's edge cuts where no scroll area lets it be scrolled to. A text that wraps is cut when
// its box is lower than its lines at its width.
inline QList<CutText> cutTexts(QWidget* root) {
    QList<CutText> out;
    const QRect window = root->rect();
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->window() != root->window() || !w->isVisibleTo(root) || w->visibleRegion().isEmpty()) continue;
        const QString text = shownText(w);
        if (text.trimmed().isEmpty()) continue;
        // A field scrolls a long text the user types; one holding a number (a score) shows it whole.
        if (qobject_cast<const QLineEdit*>(w) && !holdsNumber(text)) continue;
        // Under a sheet or an in-page dialog: not on show.
        const QRect inRoot(w->mapTo(root, QPoint(0, 0)), w->size());
        const QWidget* top = root->childAt(w->mapTo(root, w->visibleRegion().boundingRect().center()));
        if (top && top != w && !w->isAncestorOf(top) && !top->isAncestorOf(w)) continue;
        const QFontMetrics fm(w->font());
        QString how;
        int missing = 0;
        if (auto* e = qobject_cast<const QLineEdit*>(w)) {
            const QRect box = e->contentsRect();
            if (fm.horizontalAdvance(text) + 4 > box.width() || fm.height() > box.height() + 1)
                how = QStringLiteral("cut");
        } else if (auto* e = qobject_cast<const ElidedLabel*>(w)) {
            if (e->shownText() != e->text()) {
                missing = e->sizeHint().width() - e->width();
                if (lostDigit(e->text(), e->shownText()) || rowRoom(e) >= missing) how = QStringLiteral("elided");
            }
            if (how.isEmpty() && e->height() < e->sizeHint().height() - 2) how = QStringLiteral("cut");
        } else if (auto* t = qobject_cast<const desk::ShellText*>(w)) {
            const QSize want = t->sizeHint();
            if (t->height() < (t->hasHeightForWidth() ? t->heightForWidth(t->width()) : want.height()) - 2)
                how = QStringLiteral("cut");
            else if (!t->hasHeightForWidth() && t->width() < want.width() - 2) {
                missing = want.width() - t->width();
                const QString shown = fm.elidedText(text, Qt::ElideRight, t->width());
                if (lostDigit(text, shown) || rowRoom(t) >= missing) how = QStringLiteral("elided");
            }
        } else if (auto* l = qobject_cast<const QLabel*>(w)) {
            if (l->pixmap().isNull() == false || l->textFormat() == Qt::RichText) continue;
            const QRect box =
                l->contentsRect().marginsRemoved(QMargins(l->margin(), l->margin(), l->margin(), l->margin()));
            if (l->wordWrap()) {
                if (l->heightForWidth(l->width()) > l->height() + 2) how = QStringLiteral("cut");
            } else {
                const QRect need = fm.boundingRect(QRect(0, 0, 100000, 100000), int(l->alignment()), text);
                if (need.width() > box.width() + 1 || fm.height() * text.count(u'\n') + fm.height() > box.height() + 3)
                    how = QStringLiteral("cut");
            }
        } else if (w->inherits("StatusBadge") || qobject_cast<const QAbstractButton*>(w)) {
            const QSize want = w->sizeHint();
            if (w->width() < want.width() - 2 || w->height() < std::min(want.height(), fm.height()) - 1)
                how = QStringLiteral("cut");
        }
        // The window's edge: a text that reaches past it where nothing scrolls.
        if (how.isEmpty() && !window.contains(inRoot) && !inScrollArea(w, root)) how = QStringLiteral("clipped");
        if (how.isEmpty() && cutByScrollEdge(w, root)) how = QStringLiteral("clipped");
        if (!how.isEmpty()) out.append({w, text, how});
    }
    return out;
}

// A line for each of `cut` as a page test reports it: `page: Class name "text" cut`.
inline QStringList cutLines(const QString& page, const QList<CutText>& cut) {
    QStringList out;
    for (const CutText& t : cut)
        out << QStringLiteral("%1: %2 %3 \"%4\" %5 (%6×%7)")
                   .arg(page, QLatin1String(t.widget->metaObject()->className()), t.widget->objectName(),
                        t.text.left(30), t.how)
                   .arg(t.widget->width())
                   .arg(t.widget->height());
    return out;
}
