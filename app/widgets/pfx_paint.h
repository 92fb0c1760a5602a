#pragma once

// Painting of the player-name effects: the laid-out text as an alpha mask with cached blurred
// copies for glows, the arc, aura and particle painters. Every frame is computed from the
// animation values alone, so frames can be painted in any order with the same result.

#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QRectF>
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
    const QString& text() const { return text_; }
    const QFont& font() const { return font_; }
    QString shownText() const;  // after eliding, lines joined by "\n"

    // Paints the text with its shadows at `origin` (the top-left of the text box).
    void paint(QPainter& p, QPointF origin, const PfxPlan& plan, const PfxFrame& frame, const QColor& fallbackColor);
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
    struct Group {
        QList<PfxShadow> shadows;
        QImage buffer;  // premultiplied, at the group's factor
        int factor = 1;
        int pad = 0;
    };

    std::vector<Line> linesFor(double width, QSizeF* size) const;
    const QImage& maskAt(int factor);
    const Blurred& blurred(double sigmaDevice);
    void paintShadows(QPainter& p, QPointF origin, const QList<PfxShadow>& shadows);
    void paintFill(QPainter& p, QPointF origin, const PfxPlan& plan, const PfxFrame& frame, const QColor& color);

    QString text_;
    QFont font_;
    std::optional<int> maxLines_;
    PfxOverflow overflow_ = PfxOverflow::Ellipsis;
    double width_ = -1;
    double dpr_ = 1;
    QSizeF size_;
    std::vector<Line> lines_;
    std::map<int, QImage> masks_;          // by downscale factor; 1 is the full mask
    std::map<qint64, Blurred> blurred_;    // by factor and quantised sigma
    std::vector<Group> groups_;
    QImage fill_;
    QImage layer_;
    QRgb fillColor_ = 0;
    bool fillValid_ = false;
};

// The arc, aura and particle layers around a text box.
struct PfxLayers {
    // The rectangle a layer may paint in, relative to a text box of `box` size at (0, 0).
    static QRectF overlayBounds(PfxOverlay kind, QSizeF box);
    static void paintArcs(QPainter& p, const QRectF& box, double t, quint32 seed);
    static void paintAura(QPainter& p, const QRectF& box, double t, quint32 seed);
    static void paintParticles(QPainter& p, const QRectF& box, PfxOverlay kind, double v);
    // Number of arcs of the flash at `t` (0 while the flash is dark); for tests.
    static int arcCountAt(double t, quint32 seed);
};
