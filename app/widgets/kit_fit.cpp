/*
 * Gives widgets a size floor that follows the text scale. Each helper applies its size at once and
 * registers a callback that applies it again when the scale changes. `columnWidth` and `height`
 * only move the floor and let the layout take the size hint, while the others measure the text
 * themselves. Measurements that read the widget's own font or hint are queued; `painted` runs
 * directly because `need` supplies its size.
 */
#include "widgets/kit_fit.h"

#include <QFontMetrics>
#include <QMetaObject>
#include <QSizePolicy>
#include <QString>
#include <QWidget>
#include <algorithm>

#include "widgets/kit_style.h"

namespace kitfit {

void columnWidth(QWidget* w, double px) {
    w->setMinimumWidth(Kit::scaledUp(px));
    // Lifts the cap an earlier fixed width may have left, which would go on cutting the text.
    w->setMaximumWidth(QWIDGETSIZE_MAX);
    // Fixed: the layout gives it its size hint (its text), bounded below by the column's floor.
    w->setSizePolicy(QSizePolicy::Fixed, w->sizePolicy().verticalPolicy());
    Kit::onTextScaleChange(w, [w, px] {
        w->setMinimumWidth(Kit::scaledUp(px));
        w->updateGeometry();
    });
}

void square(QWidget* w, double px) {
    const auto fit = [w, px] {
        const QSize text = w->sizeHint();
        // The largest of the three wins: a scaled floor of 20 with a 26 by 14 hint gives a 26 by
        // 26 square.
        const int edge = std::max({Kit::scaledUp(px), text.width(), text.height()});
        w->setFixedSize(edge, edge);
    };
    fit();
    // After the scale's font event has reached the widget, whose size hint follows its font.
    Kit::onTextScaleChange(w, [w, fit] { QMetaObject::invokeMethod(w, fit, Qt::QueuedConnection); });
}

void height(QWidget* w, double px) {
    w->setMinimumHeight(Kit::scaledUp(px));
    w->setMaximumHeight(QWIDGETSIZE_MAX);
    w->setSizePolicy(w->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    Kit::onTextScaleChange(w, [w, px] {
        w->setMinimumHeight(Kit::scaledUp(px));
        w->updateGeometry();
    });
}

void painted(QWidget* w, QSize floor, std::function<QSize()> need) {
    const auto fit = [w, floor, need] {
        const QSize n = need();
        w->setFixedSize(std::max(Kit::scaledUp(floor.width()), n.width()),
                        std::max(Kit::scaledUp(floor.height()), n.height()));
    };
    fit();
    Kit::onTextScaleChange(w, fit);
}

void lineHeight(QWidget* w, int px, int pad) {
    const auto fit = [w, px, pad] { w->setMinimumHeight(std::max(px, QFontMetrics(w->font()).height() + pad)); };
    fit();
    Kit::onTextScaleChange(w, [w, fit] { QMetaObject::invokeMethod(w, fit, Qt::QueuedConnection); });
}

void field(QWidget* field, double w, double h, const QString& widest) {
    const auto fit = [field, w, h, widest] {
        const QFontMetrics fm(field->font());
        // The 16 pixels are room beside the text for the frame; they are added to the measured
        // text only, not to the floor.
        field->setFixedWidth(std::max(Kit::scaledUp(w), fm.horizontalAdvance(widest) + 16));
        if (h > 0) field->setFixedHeight(std::max(Kit::scaledUp(h), fm.height() + 8));
    };
    fit();
    Kit::onTextScaleChange(field, [field, fit] { QMetaObject::invokeMethod(field, fit, Qt::QueuedConnection); });
}

}  // namespace kitfit
