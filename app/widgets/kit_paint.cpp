#include "widgets/kit_paint.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <vector>

namespace {

// Box widths whose three passes approximate a Gaussian of `sigma`.
std::array<int, 3> boxesFor(double sigma) {
    const int n = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int wl = static_cast<int>(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double mIdeal = (12.0 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4.0);
    const int m = static_cast<int>(std::lround(mIdeal));
    std::array<int, 3> out{};
    for (int i = 0; i < n; ++i) out[i] = std::max(1, i < m ? wl : wu);
    return out;
}

// One box pass over `count` samples `stride` apart; outside the image counts as transparent.
void boxPass(uchar* data, int count, int stride, int radius, std::vector<int>& scratch) {
    if (radius <= 0 || count <= 0) return;
    scratch.resize(count);
    for (int i = 0; i < count; ++i) scratch[i] = data[i * stride];
    const int width = 2 * radius + 1;
    int sum = 0;
    for (int i = 0; i <= radius && i < count; ++i) sum += scratch[i];
    for (int i = 0; i < count; ++i) {
        data[i * stride] = static_cast<uchar>((sum + width / 2) / width);
        const int add = i + radius + 1;
        const int drop = i - radius;
        if (add < count) sum += scratch[add];
        if (drop >= 0) sum -= scratch[drop];
    }
}

struct ShadowKey {
    int w, h, radius, blur, dpr;
    QRgb color;
    bool operator==(const ShadowKey&) const = default;
};

size_t qHash(const ShadowKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.w, k.h, k.radius, k.blur, k.dpr, k.color);
}

}  // namespace

void KitBlur::blurAlpha(QImage& img, double sigma) {
    if (sigma <= 0.2 || img.isNull()) return;
    Q_ASSERT(img.format() == QImage::Format_Alpha8);
    const auto boxes = boxesFor(sigma);
    std::vector<int> scratch;
    const int w = img.width();
    const int h = img.height();
    const int bpl = static_cast<int>(img.bytesPerLine());
    uchar* bits = img.bits();
    for (int b : boxes) {
        const int r = (b - 1) / 2;
        for (int y = 0; y < h; ++y) boxPass(bits + y * bpl, w, 1, r, scratch);
        for (int x = 0; x < w; ++x) boxPass(bits + x, h, bpl, r, scratch);
    }
}

QImage KitBlur::tint(const QImage& a8, const QColor& color) {
    QImage out(a8.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(a8.devicePixelRatio());
    out.fill(Qt::transparent);
    blendTinted(out, a8, QPoint(0, 0), color);
    return out;
}

void KitBlur::blendTinted(QImage& dst, const QImage& a8, QPoint at, const QColor& color, double opacity) {
    const int ca = static_cast<int>(std::lround(std::clamp(color.alphaF() * opacity, 0.0, 1.0) * 255));
    if (ca == 0) return;
    const int cr = color.red(), cg = color.green(), cb = color.blue();
    const QRect area = QRect(at, a8.size()).intersected(dst.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* src = a8.constScanLine(y - at.y()) + (area.left() - at.x());
        auto* line = reinterpret_cast<QRgb*>(dst.scanLine(y)) + area.left();
        for (int x = 0; x < area.width(); ++x) {
            const int m = src[x];
            if (m == 0) continue;
            const int a = (m * ca + 127) / 255;
            const int ia = 255 - a;
            const QRgb d = line[x];
            const int r = (cr * a + qRed(d) * ia + 127) / 255;
            const int g = (cg * a + qGreen(d) * ia + 127) / 255;
            const int bl = (cb * a + qBlue(d) * ia + 127) / 255;
            const int al = a + (qAlpha(d) * ia + 127) / 255;
            line[x] = qRgba(r, g, bl, al);
        }
    }
}

QImage KitBlur::boxShadow(QSizeF box, double radius, double blurRadius, const QColor& color, double dpr) {
    static QCache<ShadowKey, QImage> cache(256);
    const ShadowKey key{static_cast<int>(std::lround(box.width() * dpr)), static_cast<int>(std::lround(box.height() * dpr)),
                        static_cast<int>(std::lround(radius * 4)), static_cast<int>(std::lround(blurRadius * 4)),
                        static_cast<int>(std::lround(dpr * 100)), color.rgba()};
    if (QImage* hit = cache.object(key)) return *hit;
    const double sigma = sigmaFor(blurRadius) * dpr;
    const int pad = reach(sigma);
    QImage mask(key.w + 2 * pad, key.h + 2 * pad, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(pad, pad, key.w, key.h), radius * dpr, radius * dpr);
    }
    blurAlpha(mask, sigma);
    QImage out = tint(mask, color);
    out.setDevicePixelRatio(dpr);
    cache.insert(key, new QImage(out));
    return out;
}

KitOverlay::KitOverlay(QWidget* target, Layer layer, QMargins extent, Paint paint)
    : QWidget(nullptr), target_(target), layer_(layer), extent_(extent), paint_(std::move(paint)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    attach();
}

KitOverlay::~KitOverlay() {
    for (const auto& w : chain_) {
        if (w) w->removeEventFilter(this);
    }
    if (target_) target_->removeEventFilter(this);
}

QWidget* KitOverlay::hostFor(QWidget* target) const {
    QWidget* parent = target->parentWidget();
    if (!parent || layer_ == Layer::Below) return parent;
    for (QWidget* w = parent; w; w = w->parentWidget()) {
        QWidget* up = w->parentWidget();
        if (w->isWindow() || !up) return w;
        // The content of a scroll area: glows scroll with it and end at the visible area.
        if (qobject_cast<QAbstractScrollArea*>(up->parentWidget()) && up->objectName() == QLatin1String("qt_scrollarea_viewport")) {
            return w;
        }
    }
    return parent;
}

void KitOverlay::attach() {
    for (const auto& w : chain_) {
        if (w) w->removeEventFilter(this);
    }
    chain_.clear();
    if (!target_) return;
    QWidget* host = hostFor(target_);
    if (parentWidget() != host) {
        hide();
        setParent(host);
    }
    if (!host) return;
    for (QWidget* w = target_->parentWidget(); w && w != host; w = w->parentWidget()) {
        w->installEventFilter(this);
        chain_.append(w);
    }
    // The host itself may be put into a larger tree later, which may call for a higher host.
    host->installEventFilter(this);
    chain_.append(host);
    sync();
}

QRect KitOverlay::targetRect() const {
    if (!target_ || !parentWidget()) return {};
    const QPoint topLeft = target_->mapTo(parentWidget(), QPoint(0, 0)) - pos();
    return QRect(topLeft, target_->size());
}

void KitOverlay::sync() {
    QWidget* host = parentWidget();
    if (!target_ || !host) {
        hide();
        return;
    }
    const bool shown = target_->isVisibleTo(host);
    if (!shown) {
        hide();
        return;
    }
    const QPoint at = target_->mapTo(host, QPoint(0, 0));
    const QRect r = QRect(at, target_->size()).marginsAdded(extent_);
    if (geometry() != r) setGeometry(r);
    if (layer_ == Layer::Below) {
        stackUnder(target_);
    } else {
        raise();
    }
    if (!isVisible()) show();
}

void KitOverlay::setExtent(QMargins extent) {
    if (extent == extent_) return;
    extent_ = extent;
    sync();
    update();
}

void KitOverlay::updateAround(QMargins margins) {
    update(targetRect().marginsAdded(margins).intersected(rect()));
}

bool KitOverlay::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        attach();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // A page switch hides an ancestor: hide with it. Also moves with scrolled content.
        if (watched != parentWidget()) sync();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void KitOverlay::paintEvent(QPaintEvent* event) {
    if (!paint_ || !target_) return;
    QPainter p(this);
    p.setClipRegion(event->region());
    paint_(p, targetRect());
}
