#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QRegion>
#include <QSizeF>
#include <QWidget>
#include <functional>

class QPainter;

// Soft shadows and glows for the kit: a Gaussian blur of alpha masks, and blurred rounded-box
// shadows cached by size and colour.
struct KitBlur {
    // The blur radius of a shadow as a designer gives it, turned into the Gaussian's sigma.
    static double sigmaFor(double blurRadius) { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0; }
    // How far a blur of that sigma reaches beyond the shape, in pixels.
    static int reach(double sigma) { return sigma > 0 ? static_cast<int>(std::ceil(sigma * 2.6)) : 0; }
    // Blurs an Alpha8 image in place (three box passes each way, close to a Gaussian).
    static void blurAlpha(QImage& alpha8, double sigma);
    // `alpha8` filled with `color` (premultiplied ARGB).
    static QImage tint(const QImage& alpha8, const QColor& color);
    // Blends `alpha8` tinted with `color` at `opacity` over `dst` (premultiplied ARGB) at `at`.
    static void blendTinted(QImage& dst, const QImage& alpha8, QPoint at, const QColor& color, double opacity = 1.0);
    // Enlarges `low` by `factor` (smoothly) and blends it over `dst`, both premultiplied and
    // aligned at their top-left corners.
    // Only `area` of `dst` is written (all of it when empty).
    static void enlargeOver(QImage& dst, const QImage& low, int factor, QRect area = {});
    // Draws `image` at `at` only inside `dirty`, one rectangle at a time; only its `part` (in
    // image pixels) when one is given.
    static void drawImageIn(QPainter& p, QPointF at, const QImage& image, const QRegion& dirty, QRect part = {});
    // A blurred rounded box of `box` logical size (plus the blur's reach on every side) in
    // `color`, at device pixel ratio `dpr`; cached.
    static QImage boxShadow(QSizeF box, double radius, double blurRadius, const QColor& color, double dpr);
    // Draws the shadow of a rounded box lying at `box` (logical, the box itself: the blur spreads
    // beyond it) inside `visible`. Away from its corners a blurred box is the same along each
    // side, so one small blurred box per radius, blur and colour serves every size: its corners
    // are drawn as they are and its sides and middle stretched from one line of pixels. A box
    // too small for that is blurred at its size (boxShadow).
    static void drawBoxShadow(QPainter& p, const QRectF& box, double radius, double blurRadius, const QColor& color,
                              double dpr, const QRegion& visible);
};

// Paints around a target widget beyond the target's own box (shadows below it, glows and
// particles over it) without changing the layout: a transparent, click-through widget in an
// ancestor that follows the target's position and visibility.
class KitOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Layer {
        // A sibling stacked just under the target, in the target's parent.
        Below,
        // Over the target, in the nearest ancestor that scrolls (or the window), so the
        // painting is not cut at the edges of the small boxes around the target.
        Above,
    };
    // Paints in overlay coordinates; `target` is the target's rectangle there.
    using Paint = std::function<void(QPainter& p, const QRect& target)>;
    // The same with the part being repainted: painters that draw large pictures draw them piece
    // by piece inside it (a picture within the painter's clip is copied fast, one that crosses
    // the clip's edge is not).
    using PaintIn = std::function<void(QPainter& p, const QRect& target, const QRegion& dirty)>;

    KitOverlay(QWidget* target, Layer layer, QMargins extent, Paint paint);
    KitOverlay(QWidget* target, Layer layer, QMargins extent, PaintIn paint);
    ~KitOverlay() override;

    void setExtent(QMargins extent);
    QMargins extent() const { return extent_; }
    QWidget* target() const { return target_; }
    // The target's rectangle in overlay coordinates.
    QRect targetRect() const;
    // Repaints only the target's area grown by `margins` (clamped to the overlay).
    void updateAround(QMargins margins);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void attach();
    void sync();
    QWidget* hostFor(QWidget* target) const;

    QPointer<QWidget> target_;
    Layer layer_;
    QMargins extent_;
    PaintIn paint_;
    QList<QPointer<QWidget>> chain_;
};
