#pragma once

// Painting of the player-name effects: the laid-out text as an alpha mask with cached blurred
// copies for glows, the arc, aura and particle painters. Every frame is computed from the
// animation values alone, so frames can be painted in any order with the same result.

#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "widgets/pfx_effects.h"

class QPainter;

// A text laid out in one font, as an alpha mask, with its glows.
class PfxGlyphs {
public:
    void setText(const QString& text, const QFont& font, std::optional<int> maxLines, PfxOverflow overflow);
    // The text's own size without a width limit (the widest line, every line).
    QSizeF naturalSize() const;
    // The size the text takes when at most `width` wide.
    QSizeF sizeFor(double width) const;
    // Lays the text out for `width` at `dpr`; cheap when nothing changed.
    void layout(double width, double dpr);
    QSizeF size() const { return size_; }
    // The widest reach of the glows over a whole cycle: the picture keeps that size, so an
    // animated glow never reallocates it.
    void setReach(double logical) { reach_ = logical; }
    const QString& text() const { return text_; }
    const QFont& font() const { return font_; }
    QString shownText() const;  // after eliding, lines joined by "\n"

    // Paints the text with its shadows at `origin` (the top-left of the text box): the glyphs in
    // `fill`, or in the sliding `gradient` when it has colours. With `dirty`, only that part is
    // painted (see KitBlur::drawImageIn).
    void paint(QPainter& p, QPointF origin, const PfxFrame& frame, const QColor& fill, const QList<QColor>& gradient,
               const QRegion* dirty = nullptr);
    // How far the shadows of `frame` reach beyond the text box.
    static double shadowReach(const QList<PfxShadow>& shadows);

private:
    struct Line {
        QString text;
        double y;
    };
    struct Blurred {
        QImage img;  // Alpha8, `factor` times smaller than the mask, with `pad` pixels around
        int factor = 1;
        int pad = 0;
    };

    std::vector<Line> linesFor(double width, QSizeF* size) const;
    const QImage& maskAt(int factor);
    // The mask blurred by `sigma` device pixels, computed `factor` times smaller.
    const Blurred& blurred(double sigma, int factor);
    // Makes again the layers of the picture whose part of `frame` changed (see Layer).
    void makeLayers(const PfxFrame& frame, const QColor& color, const QList<QColor>& gradient);
    // The part of the picture that the glow of `frame` reaches, in device pixels.
    QRect litPart(const PfxFrame& frame) const;
    // Puts the layers together into one picture (unless it is the one put together last), for a
    // name drawn dimmed.
    void flatten(const PfxFrame& frame, const QColor& color, const QList<QColor>& gradient);

    // The picture of a frame, bottom first: each run of sharp shadows at full size, each run of
    // soft ones `factor` times smaller (enlarged as it is drawn), the glyphs on top. A layer is
    // made again only when what it shows changed: a breathing glow leaves the outline and the
    // glyphs as they were.
    struct Layer {
        bool valid = false;
        bool soft = false;
        QList<PfxShadow> shadows;  // a run of shadows; none for the glyphs
        QRgb fill = 0;             // the glyphs: their colour, or their gradient at its shift
        QList<QColor> stops;
        double shift = 0;
        int factor = 1;
        QRect rect;  // where the layer lies in the picture, in device pixels
        QRect lit;   // the part of `img` this frame lights
        QImage img;  // premultiplied
    };
    struct ComposedKey {
        QList<PfxShadow> shadows;
        QRgb color = 0;
        QList<QColor> gradient;
        double gradientShift = 0;
        bool valid = false;
        bool operator==(const ComposedKey&) const = default;
    };

    QString text_;
    QFont font_;
    std::optional<int> maxLines_;
    PfxOverflow overflow_ = PfxOverflow::Ellipsis;
    double width_ = -1;
    double dpr_ = 1;
    QSizeF size_;
    std::vector<Line> lines_;
    std::map<int, QImage> masks_;        // by downscale factor; 1 is the full mask
    std::map<qint64, Blurred> blurred_;  // by factor and quantised sigma
    int pad_ = 0;                        // device pixels of the picture around the text box
    std::vector<Layer> layers_;
    QImage composed_;  // the layers put together, premultiplied
    QRect content_;    // the part of `composed_` this frame's glow reaches
    ComposedKey key_;
    std::vector<QRgb> strip_;  // a gradient's colours by device column (see makeLayers)
    QList<QColor> stripStops_;
    double reach_ = 0;
};

// The blurred halos of one name's arcs, kept between frames (the arcs of a flash keep their shape).
struct PfxArcCache {
    struct Entry {
        quint64 key = 0;
        QImage halo;  // tinted at full strength; drawn with the flash's opacity
        QPointF at;
    };
    std::vector<Entry> entries;
};

// The arc, aura and particle layers around a text box.
struct PfxLayers {
    // The rectangle a layer may paint in, relative to a text box of `box` size at (0, 0).
    static QRectF overlayBounds(PfxOverlay kind, QSizeF box);
    static void paintArcs(QPainter& p, const QRectF& box, double t, quint32 seed, PfxArcCache* cache = nullptr);
    static void paintAura(QPainter& p, const QRectF& box, double t, quint32 seed);
    static void paintParticles(QPainter& p, const QRectF& box, PfxOverlay kind, double v);
    // Where the particles are at `v` (their glow included), for repainting only them.
    static QList<QRectF> particleRects(const QRectF& box, PfxOverlay kind, double v, double dpr);
    // Whether the arcs are lit at `t`.
    static bool arcsLit(double t);
    // Number of arcs of the flash at `t` (0 while the flash is dark); for tests.
    static int arcCountAt(double t, quint32 seed);
};
