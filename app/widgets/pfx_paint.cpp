/*
 * Draws a player name from glyph coverage masks and paints the particles, arcs and flame glow
 * around it. PfxGlyphs goes from text to lines, to a mask in device pixels, to blurred copies, to
 * tinted layers, and paint puts those layers on the page; each stage is cached and layout drops
 * what depends on width or pixel ratio. After setText, layout has to run before paint so that the
 * new text is used. PfxLayers keeps no state of its own: its pictures follow from box, time and
 * seed, so its query functions give the same answers as its painters.
 */
#include "widgets/pfx_paint.h"

#include <QCache>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextLayout>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include "widgets/kit_paint.h"
#include "widgets/kit_style.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Big blurs are computed on a smaller copy of the mask: the result is smooth anyway.
int factorFor(double sigmaDevice) {
    // The thresholds keep the sigma on the reduced copy at 2 or more: 4 to 8 is halved to 2 to 4,
    // and 8 to 16 is quartered to 2 to 4. The factors are powers of two up to 8, which the padding
    // in makeLayers relies on.
    if (sigmaDevice < 4) return 1;
    if (sigmaDevice < 8) return 2;
    if (sigmaDevice < 16) return 4;
    return 8;
}

// How many sigmas a glow is drawn out: beyond that the light of a blurred glyph is below one
// step of a screen colour.
constexpr double kReach = 1.6;

// Padding in pixels for each side of a blurred mask, in the same scale as the sigma. Sigma 4 gives
// ceil(6.4) + 1 = 8, and no blur needs no padding.
int padFor(double sigma) {
    return sigma > 0 ? static_cast<int>(std::ceil(kReach * sigma)) + 1 : 0;
}

// Averages blocks of f by f pixels of an Alpha8 mask. The size is rounded up so the last columns
// and rows are kept: a width of 10 with f = 4 gives 3 cells.
QImage downsample(const QImage& src, int f) {
    const int w = (src.width() + f - 1) / f;
    const int h = (src.height() + f - 1) / f;
    QImage out(std::max(1, w), std::max(1, h), QImage::Format_Alpha8);
    out.fill(0);
    for (int y = 0; y < h; ++y) {
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int yy = y * f; yy < std::min(src.height(), (y + 1) * f); ++yy) {
                const uchar* s = src.constScanLine(yy);
                for (int xx = x * f; xx < std::min(src.width(), (x + 1) * f); ++xx) sum += s[xx];
            }
            // Blocks cut by the right or bottom edge are still divided by the full block, so the
            // missing pixels count as empty. A solid mask of width 10 with f = 4 has only 2
            // columns in its last cell: 8 * 255 / 16 = 127.
            dst[x] = static_cast<uchar>(sum / (f * f));
        }
    }
    return out;
}

// Colour at `u` along evenly spaced stops, with `u` outside 0..1 held at the end colours. With
// three colours, u = 0.75 gives pos 1.5, halfway between the second and the third.
QColor gradientAt(const QList<QColor>& colors, double u) {
    if (colors.isEmpty()) return Qt::transparent;
    if (colors.size() == 1) return colors.first();
    u = std::clamp(u, 0.0, 1.0);
    const double pos = u * static_cast<double>(colors.size() - 1);
    // Stops at the last pair so that i + 1 stays inside the list: with three colours and u = 1, i
    // is 1 rather than 2 and the blend factor becomes 1, the last colour.
    const int i = std::min(static_cast<int>(std::floor(pos)), static_cast<int>(colors.size()) - 2);
    return Pfx::lerpColor(colors.at(i), colors.at(i + 1), pos - i);
}

// Per byte of a premultiplied pixel: x * a / 255.
QRgb byteMul(QRgb x, quint32 a) {
    // Two channels are multiplied at once, each with 16 bits of room. The largest sum, 65025 + 254
    // + 128, stays below 65536, so no channel carries into its neighbour. A byte of 200 with a =
    // 128 gives 25828 >> 8 = 100.
    quint32 t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    quint32 u = ((x >> 8) & 0xff00ff) * a;
    u = (u + ((u >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return u | t;
}

// Opacity 0..1 as an alpha byte, rounded and clamped: 0.5 becomes 128, and values beyond 1 stay at
// 255.
int roundAlpha(double a) {
    return std::clamp(static_cast<int>(std::lround(255 * a)), 0, 255);
}

// The alpha given here replaces the one inside `rgb`.
QColor withAlpha(QRgb rgb, int alpha) {
    QColor c = QColor::fromRgba(rgb);
    c.setAlpha(alpha);
    return c;
}

// A particle picture: the glyph or dot with its glow, drawn centred at (0, 0) by the caller.
struct Sprite {
    QImage image;
    QSizeF layoutSize;  // the size the particle takes in the layer, without its glow
};

// Builds the picture at device resolution with the glow beneath the shape. The snow flake is a
// rounded box; the other kinds are a glyph whose own alpha is blurred and tinted to make the glow.
Sprite makeSprite(PfxOverlay kind, double dpr) {
    Sprite s;
    if (kind == PfxOverlay::Snow) {
        s.layoutSize = QSizeF(5, 5);
        const QImage glow = KitBlur::boxShadow(QSizeF(5, 5), 2, 7, Kit::withOpacity(Qt::white, 0.95), dpr);
        QImage img = glow;
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // The margin left for the glow is worked out from the picture's width, taking both sides
        // as equal: a picture 25 logical pixels wide would put the 5 pixel flake at 10.
        const double pad = (glow.width() / dpr - 5) / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(pad, pad, 5, 5), 2, 2);
        s.image = img;
        return s;
    }
    const bool petal = kind == PfxOverlay::Petal;
    const QString glyph = petal ? QStringLiteral("🌸") : QStringLiteral("✧");
    const QColor color = petal ? QColor(Qt::white) : QColor::fromRgba(0xFFCDB9FF);
    const QFont font = Kit::font(petal ? 10 : 14);
    const QFontMetricsF fm(font);
    s.layoutSize = QSizeF(fm.horizontalAdvance(glyph), fm.height());
    const double sigma = KitBlur::sigmaFor(7);
    // The blur runs on device pixels, so sigma is scaled by dpr before the padding is chosen.
    // Drawing below works in logical pixels and therefore divides the padding by dpr again.
    const int pad = padFor(sigma * dpr);
    const int w = static_cast<int>(std::ceil(s.layoutSize.width() * dpr)) + 2 * pad;
    const int h = static_cast<int>(std::ceil(s.layoutSize.height() * dpr)) + 2 * pad;
    QImage glyphImg(w, h, QImage::Format_ARGB32_Premultiplied);
    glyphImg.setDevicePixelRatio(dpr);
    glyphImg.fill(Qt::transparent);
    {
        // This painter lives in its own block so that it has finished before the picture is read
        // for the glow.
        QPainter p(&glyphImg);
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRectF(pad / dpr, pad / dpr, s.layoutSize.width(), s.layoutSize.height()), Qt::AlignCenter, glyph);
    }
    // Only the coverage is kept, so a glyph with colours of its own still gives a glow in the
    // single colour `color`.
    QImage alpha = glyphImg.convertToFormat(QImage::Format_Alpha8);
    alpha.setDevicePixelRatio(1);
    KitBlur::blurAlpha(alpha, sigma * dpr);
    QImage out = KitBlur::tint(alpha, color);
    out.setDevicePixelRatio(dpr);
    {
        QPainter p(&out);
        p.drawImage(QPointF(0, 0), glyphImg);
    }
    s.image = out;
    return s;
}

// Entries are never removed and std::map does not move its nodes, so the returned reference stays
// valid while others are added.
const Sprite& spriteFor(PfxOverlay kind, double dpr) {
    static std::map<std::tuple<int, int, int>, Sprite> cache;
    // The ratio and the text scale are keyed in whole hundredths, 1.25 as 125, which avoids
    // comparing doubles for equality. A new screen ratio or text scale gets a sprite of its own.
    const auto key = std::make_tuple(static_cast<int>(kind), static_cast<int>(std::lround(dpr * 100)),
                                     static_cast<int>(std::lround(Kit::textScale() * 100)));
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, makeSprite(kind, dpr)).first;
    return it->second;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void PfxGlyphs::setText(const QString& text, const QFont& font, std::optional<int> maxLines, PfxOverflow overflow) {
    if (text == text_ && font == font_ && maxLines == maxLines_ && overflow == overflow_) return;
    text_ = text;
    font_ = font;
    maxLines_ = maxLines;
    overflow_ = overflow;
    // Marks the layout as outdated so that the next call of layout does not return early. Lines,
    // masks and layers of the previous text stay in place until then.
    width_ = -1;
}

// Splits the text into lines with their top positions and writes the whole size, rounded up, to
// `size`, which must not be null. Line tops are one line spacing apart, but the last line adds
// only its height: two lines with spacing 16 and height 14 are 30 high.
std::vector<PfxGlyphs::Line> PfxGlyphs::linesFor(double width, QSizeF* size) const {
    const QFontMetricsF fm(font_);
    std::vector<Line> lines;
    const double lineH = fm.height();
    const double step = fm.lineSpacing();
    const bool single = maxLines_ && *maxLines_ == 1;
    // One allowed line, or no usable width, means no wrapping: line breaks become spaces and the
    // text stays in one piece. An infinite width takes this path, which is how naturalSize
    // measures.
    if (single || width <= 0 || !std::isfinite(width)) {
        QString t = text_;
        t.replace(u'\n', u' ');
        const double natural = fm.horizontalAdvance(t);
        if (std::isfinite(width) && width > 0 && natural > width && overflow_ == PfxOverflow::Ellipsis) {
            t = fm.elidedText(t, Qt::ElideRight, width);
        }
        // With Clip the string stays whole and only the reported width is limited. The mask is
        // made to that size, so a text of 120 in a width of 100 is cut at the mask's edge.
        const double w = std::isfinite(width) && width > 0 ? std::min(natural, width) : natural;
        lines.push_back({t, 0});
        *size = QSizeF(std::ceil(w), std::ceil(lineH));
        return lines;
    }
    QTextLayout layout(text_, font_);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    double widest = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const int index = static_cast<int>(lines.size());
        QString t = text_.mid(line.textStart(), line.textLength());
        // True only when this is the last permitted line and text remains after it; a text that
        // just fits keeps its normal line.
        if (maxLines_ && index + 1 == *maxLines_ && line.textStart() + line.textLength() < text_.size()) {
            // The last allowed line takes the rest of the text, cut to the width.
            t = text_.mid(line.textStart());
            t.replace(u'\n', u' ');
            if (overflow_ == PfxOverflow::Ellipsis) t = fm.elidedText(t, Qt::ElideRight, width);
        }
        while (t.endsWith(u'\n') || t.endsWith(u' ')) t.chop(1);
        // A clipped last line can be longer than the space, so it counts with at most `width`.
        // Trailing spaces and line breaks are already gone and do not widen the block.
        widest = std::max(widest, std::min(width, fm.horizontalAdvance(t)));
        lines.push_back({t, index * step});
        if (maxLines_ && index + 1 >= *maxLines_) break;
    }
    layout.endLayout();
    // An empty text still takes one line, so its box keeps the height of a line.
    if (lines.empty()) lines.push_back({QString(), 0});
    *size = QSizeF(std::ceil(widest), std::ceil((static_cast<double>(lines.size()) - 1) * step + lineH));
    return lines;
}

QSizeF PfxGlyphs::naturalSize() const {
    return sizeFor(std::numeric_limits<double>::infinity());
}

// Measures without touching the stored layout or the caches, so it can be asked for several widths
// before one is chosen.
QSizeF PfxGlyphs::sizeFor(double width) const {
    QSizeF s;
    linesFor(width, &s);
    return s;
}

// The lines as laid out last, after any shortening, rather than the text given to setText.
QString PfxGlyphs::shownText() const {
    QStringList parts;
    for (const Line& l : lines_) parts.append(l.text);
    return parts.join(u'\n');
}

// Fixes the lines for a width and pixel ratio. Everything dropped here is measured in device
// pixels of the old layout, and the gradient strip also depends on the text width.
void PfxGlyphs::layout(double width, double dpr) {
    // Exact comparison is enough because the same inputs come back on repeated calls; infinity
    // equals infinity, so an unlimited width returns early as well.
    if (width == width_ && dpr == dpr_ && !masks_.empty()) return;
    width_ = width;
    dpr_ = dpr;
    lines_ = linesFor(width, &size_);
    masks_.clear();
    blurred_.clear();
    layers_.clear();
    composed_ = QImage();
    key_ = {};
    strip_.clear();
}

// Coverage of the laid-out text, made on first use: factor 1 is drawn with the painter, and
// smaller ones are averaged from it, so the font is drawn once per layout.
const QImage& PfxGlyphs::maskAt(int factor) {
    auto it = masks_.find(factor);
    if (it != masks_.end()) return it->second;
    if (factor == 1) {
        const int w = std::max(1, static_cast<int>(std::ceil(size_.width() * dpr_)));
        const int h = std::max(1, static_cast<int>(std::ceil(size_.height() * dpr_)));
        QImage mask(w, h, QImage::Format_Alpha8);
        mask.fill(0);
        QPainter p(&mask);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(dpr_, dpr_);
        p.setFont(font_);
        p.setPen(Qt::black);
        const QFontMetricsF fm(font_);
        // drawText with a point expects the baseline, while the stored position is the top of the
        // line, hence the ascent.
        for (const Line& l : lines_) p.drawText(QPointF(0, l.y + fm.ascent()), l.text);
        p.end();
        return masks_.emplace(1, mask).first->second;
    }
    return masks_.emplace(factor, downsample(maskAt(1), factor)).first->second;
}

// Gives the mask reduced by `f` and blurred by `sigma`, which is in full device pixels. The
// picture is larger than the mask by `pad` on each side, in reduced pixels. A later call may empty
// the cache, so use the reference before asking for another blur.
const PfxGlyphs::Blurred& PfxGlyphs::blurred(double sigma, int f) {
    const double local = sigma / f;
    // Steps of 4 % in sigma: invisible, and an animated glow soon finds every step cached.
    const int q = local > 0.05 ? static_cast<int>(std::lround(std::log(local) / std::log(1.04))) : -1000;
    const qint64 key = static_cast<qint64>(f) * 1000000 + q;
    auto it = blurred_.find(key);
    if (it != blurred_.end()) return it->second;
    // Bounds the memory of glows with many sigmas by starting afresh; what is needed again is
    // simply recomputed.
    if (blurred_.size() > 800) blurred_.clear();
    // The blur uses the sigma of the rounded step, not the requested one, so the picture depends
    // on its key alone and not on which request came first.
    const double s = q == -1000 ? 0.0 : std::pow(1.04, q);
    Blurred b;
    b.factor = f;
    b.pad = padFor(s);
    const QImage& base = maskAt(f);
    QImage img(base.width() + 2 * b.pad, base.height() + 2 * b.pad, QImage::Format_Alpha8);
    img.fill(0);
    for (int y = 0; y < base.height(); ++y) {
        std::memcpy(img.scanLine(y + b.pad) + b.pad, base.constScanLine(y), static_cast<size_t>(base.width()));
    }
    KitBlur::blurAlpha(img, s);
    // The glow is cut where the picture ends: fade it out over the outer half of the padding so
    // the cut shows no edge.
    const int band = b.pad / 2;
    if (band > 0) {
        for (int y = 0; y < img.height(); ++y) {
            uchar* line = img.scanLine(y);
            const int dy = std::min(y, img.height() - 1 - y);
            for (int x = 0; x < img.width(); ++x) {
                const int d = std::min({dy, x, img.width() - 1 - x});
                if (d >= band) {
                    // Jumps over the middle of the row, where nothing is faded, to just before the
                    // right band. The maximum keeps x from moving backwards when it is already
                    // past that point.
                    x = std::max(x, img.width() - 1 - band - 1);
                    continue;
                }
                // The weight grows from the edge inwards. With a padding of 5 the band is 2 wide:
                // the outermost pixel keeps 1/3 of its light, the next 2/3, and the rest all of
                // it.
                line[x] = static_cast<uchar>(line[x] * (d + 1) / (band + 1));
            }
        }
    }
    b.img = img;
    return blurred_.emplace(key, std::move(b)).first->second;
}

// Distance in logical pixels that the farthest shadow extends past the text, the same for all
// sides. Sigma 5 with offset (0, 2) gives 1.6 * 5 + 1 + 2 = 11.
double PfxGlyphs::shadowReach(const QList<PfxShadow>& shadows) {
    double r = 0;
    for (const PfxShadow& s : shadows) {
        const double sigma = KitBlur::sigmaFor(s.blur);
        r = std::max(r, kReach * sigma + 1 + std::max(std::abs(s.offset.x()), std::abs(s.offset.y())));
    }
    return std::ceil(r);
}

// Brings the layers up to date for one frame: one for each run of neighbouring sharp or soft
// shadows, then the text as the last. Layers whose inputs are unchanged are kept, so an animated
// glow does not redraw the text.
void PfxGlyphs::makeLayers(const PfxFrame& frame, const QColor& color, const QList<QColor>& stops) {
    const QImage& mask = maskAt(1);
    // A multiple of every reduction factor, so the smaller pictures line up with the mask.
    const double reach = std::max(reach_, shadowReach(frame.shadows));
    // A reach of 10 at ratio 1.5 is 15 device pixels and becomes 16. Because the result divides by
    // 2, 4 and 8, pad_ / f below is exact. A new padding moves the origin of each picture, so the
    // layers and the flattened copy are dropped with it.
    const int pad = ((static_cast<int>(std::ceil(reach * dpr_)) + 7) / 8) * 8;
    if (pad != pad_) {
        pad_ = pad;
        layers_.clear();
        key_ = {};
    }
    const QSize size(mask.width() + 2 * pad_, mask.height() + 2 * pad_);

    // The runs of the shadows in their order: sharp ones at full size, soft ones at a fraction.
    const QList<PfxShadow>& shadows = frame.shadows;
    // Only neighbours are grouped, because later shadows cover earlier ones: sharp, soft, sharp
    // needs three runs to keep that order.
    auto softAt = [&](qsizetype i) { return factorFor(KitBlur::sigmaFor(shadows.at(i).blur) * dpr_) > 1; };
    size_t runCount = 0;
    for (qsizetype i = 0; i < shadows.size(); ++i)
        if (i == 0 || softAt(i) != softAt(i - 1)) ++runCount;
    // A different number of runs shifts the place of the text layer, so all layers start again as
    // invalid.
    if (layers_.size() != runCount + 1) layers_.assign(runCount + 1, Layer{});
    qsizetype next = 0;
    for (size_t r = 0; r < runCount; ++r) {
        Layer& layer = layers_[r];
        const qsizetype from = next;
        const bool soft = softAt(from);
        while (next < shadows.size() && softAt(next) == soft) ++next;
        // Colour, blur and offset of each shadow are compared in order; one difference redraws the
        // whole run.
        const bool same = layer.valid && layer.soft == soft && layer.shadows.size() == next - from &&
                          std::equal(layer.shadows.cbegin(), layer.shadows.cend(), shadows.cbegin() + from);
        if (same) continue;
        const QList<PfxShadow> run = shadows.mid(from, next - from);
        layer.valid = true;
        layer.soft = soft;
        layer.shadows = run;
        if (!soft) {
            // Only as large as the run reaches.
            QRect rect;
            for (const PfxShadow& sh : run) {
                // This first pass only collects the area; the blurs it asks for are normally found
                // in the cache when the second pass draws them.
                const Blurred& b = blurred(KitBlur::sigmaFor(sh.blur) * dpr_, 1);
                rect |= QRect(QPoint(pad_ - b.pad + static_cast<int>(std::lround(sh.offset.x() * dpr_)),
                                     pad_ - b.pad + static_cast<int>(std::lround(sh.offset.y() * dpr_))),
                              b.img.size());
            }
            // Offsets can push a shadow past the picture, so the area is cut to it. Positions
            // while drawing are then taken relative to the corner of this area.
            rect &= QRect(QPoint(0, 0), size);
            layer.factor = 1;
            layer.rect = rect;
            layer.lit = QRect(QPoint(0, 0), rect.size());
            if (layer.img.size() != rect.size()) layer.img = QImage(rect.size(), QImage::Format_ARGB32_Premultiplied);
            layer.img.fill(Qt::transparent);
            for (const PfxShadow& sh : run) {
                const Blurred& b = blurred(KitBlur::sigmaFor(sh.blur) * dpr_, 1);
                const QPoint at(pad_ - b.pad + static_cast<int>(std::lround(sh.offset.x() * dpr_)),
                                pad_ - b.pad + static_cast<int>(std::lround(sh.offset.y() * dpr_)));
                KitBlur::blendTinted(layer.img, b.img, at - rect.topLeft(), sh.color);
            }
            layer.img.setDevicePixelRatio(dpr_);
            continue;
        }
        double minSigma = std::numeric_limits<double>::infinity();
        for (const PfxShadow& sh : run) minSigma = std::min(minSigma, KitBlur::sigmaFor(sh.blur) * dpr_);
        // The least blurred shadow of the run sets the factor, since a coarser grid would show in
        // it first. Sigmas 5 and 20 share factor 2, although 20 alone would use 8.
        const int f = factorFor(minSigma);
        const QSize lowSize((size.width() + f - 1) / f, (size.height() + f - 1) / f);
        layer.factor = f;
        // The reduced size is rounded up, so the area it covers can pass the full picture by up to
        // f - 1 pixels.
        layer.rect = QRect(QPoint(0, 0), lowSize * f);
        if (layer.img.size() != lowSize) layer.img = QImage(lowSize, QImage::Format_ARGB32_Premultiplied);
        layer.img.fill(Qt::transparent);
        for (const PfxShadow& sh : run) {
            const Blurred& b = blurred(KitBlur::sigmaFor(sh.blur) * dpr_, f);
            const QPoint at(pad_ / f - b.pad + static_cast<int>(std::lround(sh.offset.x() * dpr_ / f)),
                            pad_ / f - b.pad + static_cast<int>(std::lround(sh.offset.y() * dpr_ / f)));
            KitBlur::blendTinted(layer.img, b.img, at, sh.color);
        }
        // The glow of this frame may reach less far than the picture is padded for.
        const int inset = std::max(0, pad_ - static_cast<int>(std::ceil(shadowReach(run) * dpr_)) - f) / f;
        layer.lit = layer.img.rect().adjusted(inset, inset, -inset, -inset);
    }

    // The text on top: one colour, or the sliding gradient through the glyphs.
    Layer& text = layers_.back();
    const bool gradient = !stops.isEmpty();
    const QRgb fill = gradient ? 0 : color.rgba();
    const double shift = gradient ? frame.gradientShift : 0.0;
    // The last place belongs to the text, and its fill, stops and shift decide whether it can
    // stay. With a gradient the fill is kept at 0, so a change of the unused plain colour causes
    // no redraw.
    if (text.valid && !text.soft && text.shadows.isEmpty() && text.fill == fill && text.stops == stops &&
        text.shift == shift)
        return;
    text.valid = true;
    text.soft = false;
    text.shadows.clear();
    text.fill = fill;
    text.stops = stops;
    text.shift = shift;
    text.factor = 1;
    text.rect = QRect(QPoint(pad_, pad_), mask.size());
    text.lit = QRect(QPoint(0, 0), mask.size());
    if (text.img.size() != mask.size()) text.img = QImage(mask.size(), QImage::Format_ARGB32_Premultiplied);
    text.img.fill(Qt::transparent);
    if (gradient) {
        // The gradient slides by whole device pixels over its colours, worked out once for every
        // place it can take: from a whole width before the text to a whole width after it.
        const double w = std::max(1.0, size_.width());
        const int mw = mask.width();
        const int span = static_cast<int>(std::ceil(w * dpr_)) + 1;
        if (stripStops_ != stops || strip_.size() != static_cast<size_t>(mw + 2 * span)) {
            stripStops_ = stops;
            strip_.resize(static_cast<size_t>(mw + 2 * span));
            // Entry k + span holds the colour for device column k, sampled at the column's middle.
            // Columns left of the text have negative k, and gradientAt holds them at the first
            // colour.
            for (int k = -span; k < mw + span; ++k)
                strip_[static_cast<size_t>(k + span)] = qPremultiply(gradientAt(stops, ((k + 0.5) / dpr_) / w).rgba());
        }
        const double dx = Pfx::slidingGradientDx(w, (frame.gradientShift + 1) / 2);
        // The clamp keeps each read inside the strip: at shift = span the first column reads entry
        // 0, and at -span the last column reads entry mw - 1 + 2 * span, the final one.
        const int shift = std::clamp(static_cast<int>(std::lround(dx * dpr_)), -span, span);
        // Moves the start of reading instead of the colours, so text column x shows the colour of
        // place x - shift and a slide needs no new gradient.
        const QRgb* columns = strip_.data() + span - shift;
        for (int y = 0; y < mask.height(); ++y) {
            const uchar* m = mask.constScanLine(y);
            auto* out = reinterpret_cast<QRgb*>(text.img.scanLine(y));
            for (int x = 0; x < mw; ++x) {
                // Uncovered pixels stay transparent from the fill above, and fully covered ones
                // copy the colour without the multiplication.
                if (m[x] != 0) out[x] = m[x] == 255 ? columns[x] : byteMul(columns[x], m[x]);
            }
        }
    } else {
        KitBlur::blendTinted(text.img, mask, QPoint(0, 0), color);
    }
    text.img.setDevicePixelRatio(dpr_);
}

// Merges the current layers into one picture for a dimmed frame. makeLayers has to run first for
// the same frame, since this reads its layers and padding. Opacity is not part of the key, so a
// blink reuses the picture.
void PfxGlyphs::flatten(const PfxFrame& frame, const QColor& color, const QList<QColor>& stops) {
    const bool gradient = !stops.isEmpty();
    ComposedKey key{frame.shadows, gradient ? 0 : color.rgba(), stops, gradient ? frame.gradientShift : 0.0, true};
    if (key == key_ && !composed_.isNull()) return;
    key_ = key;
    const QImage& mask = maskAt(1);
    const QSize size(mask.width() + 2 * pad_, mask.height() + 2 * pad_);
    if (composed_.size() != size) composed_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    // The layers are placed in device pixels, so the picture works at ratio 1 while it is put
    // together and gets its real ratio at the end.
    composed_.setDevicePixelRatio(1);
    composed_.fill(Qt::transparent);
    content_ = litPart(frame) & composed_.rect();
    for (const Layer& layer : layers_) {
        if (layer.soft) {
            const QRect lit(layer.lit.topLeft() * layer.factor, layer.lit.size() * layer.factor);
            KitBlur::enlargeOver(composed_, layer.img, layer.factor, lit);
        } else {
            QPainter p(&composed_);
            QImage img = layer.img;
            img.setDevicePixelRatio(1);
            p.drawImage(layer.rect.topLeft(), img);
        }
    }
    composed_.setDevicePixelRatio(dpr_);
}

// `origin` is the top left of the text box in logical pixels; glows reach outside it. `dirty`,
// when given, is handed on for the flattened picture and the sharp layers, while soft layers are
// limited by the frame's reach alone.
void PfxGlyphs::paint(QPainter& p, QPointF origin, const PfxFrame& frame, const QColor& fill,
                      const QList<QColor>& gradient, const QRegion* dirty) {
    // Covers a first paint without any layout by using the natural width. Once masks exist, a
    // layout for new text or a new ratio is up to the caller.
    if (masks_.empty() && width_ < 0) layout(std::numeric_limits<double>::infinity(), p.device()->devicePixelRatioF());
    const double opacity = std::clamp(frame.opacity, 0.0, 1.0);
    // A frame this faint would leave nothing visible, so the layers are not even built.
    if (opacity <= 0.001) return;
    makeLayers(frame, fill, gradient);
    origin.rx() += frame.dx;
    // Whole device pixels keep the picture sharp.
    origin = QPointF(std::round(origin.x() * dpr_) / dpr_, std::round(origin.y() * dpr_) / dpr_);
    const QPointF at = origin - QPointF(pad_ / dpr_, pad_ / dpr_);
    p.save();
    // Fading each layer separately would let the glow shine through the half-transparent glyphs.
    if (opacity < 1) {
        // A dimmed name fades as one picture: its layers are put together first.
        flatten(frame, fill, gradient);
        // Multiplied with the painter's own opacity, so a fade set by the caller stays in effect.
        p.setOpacity(p.opacity() * opacity);
        if (dirty) {
            KitBlur::drawImageIn(p, at, composed_, *dirty, content_);
        } else {
            p.drawImage(at, composed_);
        }
        p.restore();
        return;
    }
    // Each layer straight onto the page, the soft glows enlarged as they are drawn: a frame in
    // which only the glow breathes makes and draws the glow's small picture alone. Nothing is
    // drawn beyond the reach of this frame's glow, which is all a frame repaints.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Padding may be larger than this frame needs, so both kinds of layer below are cut to this
    // area.
    const QRect lit = litPart(frame);
    for (const Layer& layer : layers_) {
        if (layer.img.isNull()) continue;
        if (layer.soft) {
            const int f = layer.factor;
            // The lit part is in reduced pixels and is scaled up before the cut. The source area
            // is the same target divided by f, so both ends of the enlargement stay aligned.
            const QRect target = QRect(layer.lit.topLeft() * f, layer.lit.size() * f) & lit;
            if (target.isEmpty()) continue;
            p.drawImage(QRectF(at + QPointF(target.topLeft()) / dpr_, QSizeF(target.size()) / dpr_), layer.img,
                        QRectF(QPointF(target.topLeft()) / f, QSizeF(target.size()) / f));
            continue;
        }
        // Converted from the padded picture's coordinates to the layer's own, because a sharp
        // layer starts at its own corner.
        const QRect part = lit.translated(-layer.rect.topLeft()) & layer.img.rect();
        if (part.isEmpty()) continue;
        const QPointF layerAt = at + QPointF(layer.rect.topLeft()) / dpr_;
        if (dirty) {
            KitBlur::drawImageIn(p, layerAt, layer.img, *dirty, part);
        } else {
            p.drawImage(layerAt + QPointF(part.topLeft()) / dpr_, layer.img, QRectF(part));
        }
    }
    p.restore();
}

// Text box plus the reach of the frame's shadows, in device pixels of the padded picture. The size
// is computed as in maskAt and has to stay the same, or the edges would be cut off.
QRect PfxGlyphs::litPart(const PfxFrame& frame) const {
    const int reach = static_cast<int>(std::ceil(shadowReach(frame.shadows) * dpr_));
    const QSize mask(std::max(1, static_cast<int>(std::ceil(size_.width() * dpr_))),
                     std::max(1, static_cast<int>(std::ceil(size_.height() * dpr_))));
    return QRect(QPoint(pad_, pad_), mask).adjusted(-reach, -reach, reach, reach);
}

// ---------------------------------------------------------------------------------------------

QRectF PfxLayers::overlayBounds(PfxOverlay kind, QSizeF box) {
    const double w = box.width();
    const double h = box.height();
    switch (kind) {
        case PfxOverlay::None:
            return {};
        case PfxOverlay::Arc: {
            // Follows the extremes of paintArcs: starts up to 12 % outside the width, base lines
            // from -20 % to 118 % of the height, plus the jitter. Branches go upwards only, and
            // the margin above is the larger one. A box of 100 by 20 gives x from -38 to 138 and y
            // from -36.4 to 44.
            const double amp = std::max(3.5, 0.32 * h);
            return QRectF(QPointF(-0.12 * w - 26, -0.2 * h - amp - 26), QPointF(1.12 * w + 26, 1.18 * h + amp + 14));
        }
        case PfxOverlay::FlameAura:
            // A fixed area of 124 by 68 around the middle, joined with the box so that a wider
            // name is still covered.
            return QRectF(QPointF(w / 2 - 62, h / 2 - 38), QPointF(w / 2 + 62, h / 2 + 30)) | QRectF(0, 0, w, h);
        case PfxOverlay::Snow:
        case PfxOverlay::Petal:
        case PfxOverlay::Void: {
            const double sprite = 40;  // the largest particle with its glow, scaled and swung
            // The 4 % on each side comes from the alignment of 1.08 in particlePoses, and 17 is
            // the longest fall, that of the petal.
            return QRectF(QPointF(-0.04 * w - sprite, h / 2 - sprite), QPointF(1.04 * w + sprite, h / 2 + 17 + sprite));
        }
    }
    return {};
}

// A cycle has seven flashes: t = 0.5 gives 3.5, so flash 3 at its half. The generator is seeded as
// in paintArcs and its first number is used for the same test, so both agree on the count.
int PfxLayers::arcCountAt(double t, quint32 seed) {
    const int k = static_cast<int>(std::floor(7 * t));
    const double f = 7 * t - k;
    if (Pfx::flashOpacity(f) <= 0) return 0;
    PfxRandom rng(seed ^ static_cast<quint32>((k % 7) * 7919));
    return rng.nextDouble() < 0.28 ? 2 : 1;
}

// The shape of a flash comes from the seed and the flash number, so it stands still for the whole
// flash while only its brightness A follows the time. The order of the random draws is part of the
// shape: one more or one fewer changes everything after it.
void PfxLayers::paintArcs(QPainter& p, const QRectF& box, double t, quint32 seed, PfxArcCache* cache) {
    const double W = box.width();
    const double H = box.height();
    if (W <= 0 || H <= 0) return;
    const int k = static_cast<int>(std::floor(7 * t));
    const double f = 7 * t - k;
    const double A = Pfx::flashOpacity(f);
    if (A <= 0) return;
    // The remainder makes t = 1, where k is 7, repeat flash 0.
    PfxRandom rng(seed ^ static_cast<quint32>((k % 7) * 7919));
    const int arcs = rng.nextDouble() < 0.28 ? 2 : 1;
    const double dpr = p.device()->devicePixelRatioF();
    p.save();
    p.translate(box.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    for (int arc = 0; arc < arcs; ++arc) {
        const bool fromLeft = rng.nextBool();
        const double span = (0.58 + 0.42 * rng.nextDouble()) * W;
        const double r2 = rng.nextDouble();
        // An arc starts 4 to 12 % of the width outside the box and runs 58 to 100 % of the width
        // towards the other side.
        const double start = fromLeft ? -W * (0.04 + 0.08 * r2) : W * (1.04 + 0.08 * r2);
        const double end = fromLeft ? start + span : start - span;
        const double baseY = (1.38 * rng.nextDouble() - 0.2) * H;
        const double amp = std::max(3.5, (0.18 + 0.14 * rng.nextDouble()) * H);
        QPointF pts[9];
        for (int j = 0; j <= 8; ++j) {
            double y = baseY;
            // Both end points stay on the base line. The jitter is widest in the middle: its limit
            // is the full amplitude at j = 4 and about 0.69 of it at j = 1.
            if (j >= 1 && j <= 7) y += (2 * rng.nextDouble() - 1) * amp * (0.5 + 0.5 * std::sin(kPi * j / 8));
            pts[j] = QPointF(start + (end - start) * j / 8.0, y);
        }
        QPainterPath path(pts[0]);
        for (int j = 1; j <= 8; ++j) path.lineTo(pts[j]);
        const double a = arc == 0 ? A : 0.68 * A;

        // The halo: the widest stroke blurred (sigma 4) through an alpha mask. Its shape depends
        // on the flash and the box only, so a cache keeps it for the frames of the flash.
        {
            // The fields do not overlap while the width is below 8192, the height below 1024 and
            // the ratio below 4. The position of the box is left out because the halo is stored
            // relative to it.
            const quint64 key = (static_cast<quint64>(seed) << 32) ^ (static_cast<quint64>(k % 7) << 28) ^
                                (static_cast<quint64>(arc) << 27) ^ (static_cast<quint64>(std::lround(W)) << 14) ^
                                (static_cast<quint64>(std::lround(H)) << 4) ^
                                static_cast<quint64>(std::lround(dpr * 4));
            const PfxArcCache::Entry* hit = nullptr;
            if (cache) {
                for (const auto& e : cache->entries) {
                    if (e.key == key) hit = &e;
                }
            }
            PfxArcCache::Entry fresh;
            if (!hit) {
                const double sigma = 4 * dpr;
                // The bounds are those of the bare line, so half of the 6.2 wide stroke is added
                // to the reach of the blur. At ratio 2 that is 14 + 7 = 21.
                const int pad = padFor(sigma) + static_cast<int>(std::ceil(3.1 * dpr));
                const QRectF bounds = path.boundingRect();
                QImage mask(static_cast<int>(std::ceil(bounds.width() * dpr)) + 2 * pad,
                            static_cast<int>(std::ceil(bounds.height() * dpr)) + 2 * pad, QImage::Format_Alpha8);
                mask.fill(0);
                {
                    QPainter mp(&mask);
                    mp.setRenderHint(QPainter::Antialiasing);
                    mp.translate(pad, pad);
                    mp.scale(dpr, dpr);
                    // Transforms set last act first: a point is moved to the bounds' corner,
                    // scaled to device pixels and then shifted by the padding.
                    mp.translate(-bounds.topLeft());
                    mp.setPen(QPen(Qt::black, 6.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                    mp.drawPath(path);
                }
                KitBlur::blurAlpha(mask, sigma);
                fresh.key = key;
                fresh.halo = KitBlur::tint(mask, QColor::fromRgba(0xFF38B6FF));
                fresh.halo.setDevicePixelRatio(dpr);
                fresh.at = bounds.topLeft() - QPointF(pad / dpr, pad / dpr);
                if (cache) {
                    // Fourteen entries hold a whole cycle of one text, seven flashes with up to
                    // two arcs each. The first entry goes before the new one is added, and the
                    // pointer is taken afterwards, so it refers to the stored entry.
                    if (cache->entries.size() >= 14) cache->entries.erase(cache->entries.begin());
                    cache->entries.push_back(fresh);
                    hit = &cache->entries.back();
                } else {
                    hit = &fresh;
                }
            }
            p.save();
            // Brightness is applied here and not in the stored picture, so a cached halo serves
            // bright and dim frames alike. At a = 1 the opacity is 87 / 255.
            p.setOpacity(p.opacity() * roundAlpha(0.34 * a) / 255.0);
            p.drawImage(hit->at, hit->halo);
            p.restore();
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withAlpha(0xFF38B6FF, roundAlpha(0.72 * a)), 4.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
        p.setPen(QPen(withAlpha(0xFFFFFFFF, roundAlpha(0.98 * a)), 2.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);

        // Up to two short branches, from points 2 and 5 of the arc, each drawn with a chance of 78
        // %.
        for (int at : {2, 5}) {
            if (rng.nextDouble() > 0.78) continue;
            const double d = rng.nextBool() ? 1.0 : -1.0;
            const QPointF b0 = pts[at];
            // Each random number gets its own statement because C++ does not fix the order in
            // which constructor arguments are evaluated; drawn inside them, the branches could
            // differ between compilers.
            const double r5 = rng.nextDouble();
            const double r6 = rng.nextDouble();
            const QPointF b1(b0.x() + d * (4 + 4 * r5), b0.y() - 4 - 5 * r6);
            const double r7 = rng.nextDouble();
            const double r8 = rng.nextDouble();
            const QPointF b2(b0.x() + d * (7 + 5 * r7), b0.y() - 2 - 8 * r8);
            QPainterPath branch(b0);
            branch.lineTo(b1);
            branch.lineTo(b2);
            p.setPen(
                QPen(withAlpha(0xFF8FECFF, roundAlpha(0.88 * a)), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(branch);
        }
    }
    p.restore();
}

// Two round glows around the box's middle, the wide dark one first and the bright one over it. The
// seed shifts the phase by up to 18 * 0.07 = 1.26 radians, so different names need not flicker
// together.
void PfxLayers::paintAura(QPainter& p, const QRectF& box, double t, quint32 seed) {
    const double W = box.width();
    const double H = box.height();
    if (W <= 0 || H <= 0) return;
    const double b = 2 * kPi * t + (seed % 19) * 0.07;
    const QPointF c(box.left() + W / 2 + 3 * std::sin(0.72 * b), box.top() + H / 2 - 3);
    auto fillOval = [&p](QPointF centre, double w, double h, const QList<std::pair<double, QRgb>>& stops) {
        const QRectF oval(centre.x() - w / 2, centre.y() - h / 2, w, h);
        // The gradient is a circle over the shorter side, so a long name gets a round glow and not
        // a stretched one. For a box of 100 by 20 at b = 0 the outer oval is 208 by 70 and the
        // radius 35.
        const double radius = std::min(w, h) / 2;
        QRadialGradient g(oval.center(), radius);
        for (const auto& [at, color] : stops) g.setColorAt(at, QColor::fromRgba(color));
        g.setSpread(QGradient::PadSpread);
        p.save();
        // Beyond the radius the fill is fully transparent: paint only the disc's square.
        p.setClipRect(QRectF(oval.center().x() - radius, oval.center().y() - radius, 2 * radius, 2 * radius),
                      Qt::IntersectClip);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(oval);
        p.restore();
    };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF outerCentre = c + QPointF(4 * std::cos(0.64 * b), -2);
    fillOval(outerCentre, W + 96 + 12 * std::abs(std::cos(b)), H + 50 + 9 * std::abs(std::sin(b)),
             {{0, 0x3DFF6F00}, {0.38, 0x29FF3000}, {0.62, 0x140F0000}, {1, 0x00B50000}});
    fillOval(c, W + 64 + 10 * std::abs(std::sin(b)), H + 34 + 7 * std::abs(std::cos(b)),
             {{0, 0xB8FFF084}, {0.3, 0x80FF9714}, {0.58, 0x47FF4100}, {1, 0x00FF2100}});
    p.restore();
}

namespace {

// Where and how strongly one particle is drawn. Painting and the rectangles for repainting both
// use it, so they cannot drift apart.
struct ParticlePose {
    QTransform transform;  // maps the sprite, centred at (0, 0), into the layer
    double opacity;
};

// The two particles of a layer at `v`: aligned in the box as a layout would place them, then
// moved while painting.
std::array<ParticlePose, 2> particlePoses(const QRectF& box, PfxOverlay kind, double v, QSizeF s) {
    std::array<ParticlePose, 2> poses{};
    int n = 0;
    for (const auto& [align, phase] : {std::pair{-1.08, 0.0}, std::pair{1.08, 0.5}}) {
        // The second particle runs half a period ahead: at v = 0.7 the first is at 0.7 and the
        // second at 0.2.
        const double pv = std::fmod(v + phase, 1.0);
        const double a = pv * kPi;
        double o = 1;
        if (kind == PfxOverlay::Void) {
            // Never fully dark. The sine is 0 at both ends of the period, so the restart shows no
            // jump.
            o = 0.18 + 0.82 * std::abs(std::sin(a));
        } else if (pv < 0.1) {
            // Fades in over the first tenth and out over the last, 0.05 giving one half, so the
            // jump back to the top happens while the particle is invisible.
            o = pv / 0.1;
        } else if (pv > 0.9) {
            o = (1 - pv) / 0.1;
        }
        // Alignment -1 is the left edge and 1 the right; 1.08 goes slightly beyond. In a width of
        // 100 a particle of 10 starts at -3.6 or at 93.6.
        const double x = box.left() + (box.width() - s.width()) / 2 * (1 + align);
        const double y = box.top() + (box.height() - s.height()) / 2;
        QTransform t;
        // Calls made later act on the sprite first, so it turns and scales about its own centre
        // before it is moved to its place. Moving this below the rotation would swing the particle
        // around the box's corner.
        t.translate(x + s.width() / 2, y + s.height() / 2);
        if (kind == PfxOverlay::Snow) {
            t.translate(0, 13 * pv);
        } else if (kind == PfxOverlay::Petal) {
            t.translate(4 * std::sin(2 * a), 17 * pv);
            t.rotateRadians(a);
            t.scale(0.72, 0.72);
        } else {
            // Size goes from 0.65 to 1.1 and back within one period, in step with the opacity.
            const double sc = 0.65 + 0.45 * std::abs(std::sin(a));
            t.scale(sc, sc);
        }
        poses[static_cast<size_t>(n++)] = ParticlePose{t, std::clamp(o, 0.0, 1.0)};
    }
    return poses;
}

bool isParticle(PfxOverlay kind) {
    return kind == PfxOverlay::Snow || kind == PfxOverlay::Petal || kind == PfxOverlay::Void;
}

}  // namespace

// Tells whether a flash is visible at `t` with the same test as paintArcs, without needing a seed.
bool PfxLayers::arcsLit(double t) {
    const double f = 7 * t - std::floor(7 * t);
    return Pfx::flashOpacity(f) > 0;
}

// Rectangles covered by the particles with their glow, from the same poses as paintParticles.
// `dpr` should be that of the painted device, since the sprite's size depends on it. A turned
// petal gives the upright rectangle around it.
QList<QRectF> PfxLayers::particleRects(const QRectF& box, PfxOverlay kind, double v, double dpr) {
    if (!isParticle(kind)) return {};
    const Sprite& sprite = spriteFor(kind, dpr);
    const double w = sprite.image.width() / sprite.image.devicePixelRatio();
    const double h = sprite.image.height() / sprite.image.devicePixelRatio();
    QList<QRectF> out;
    for (const ParticlePose& pose : particlePoses(box, kind, v, sprite.layoutSize)) {
        out.append(pose.transform.mapRect(QRectF(-w / 2, -h / 2, w, h)));
    }
    return out;
}

void PfxLayers::paintParticles(QPainter& p, const QRectF& box, PfxOverlay kind, double v) {
    if (!isParticle(kind)) return;
    const Sprite& sprite = spriteFor(kind, p.device()->devicePixelRatioF());
    const double w = sprite.image.width() / sprite.image.devicePixelRatio();
    const double h = sprite.image.height() / sprite.image.devicePixelRatio();
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QTransform base = p.transform();
    const double baseOpacity = p.opacity();
    for (const ParticlePose& pose : particlePoses(box, kind, v, sprite.layoutSize)) {
        // Set from the saved base each time and not added to the current transform, so the second
        // particle does not inherit the first one's movement. In Qt's order the left matrix acts
        // first: pose, then the caller's transform.
        p.setTransform(pose.transform * base);
        p.setOpacity(baseOpacity * pose.opacity);
        p.drawImage(QPointF(-w / 2, -h / 2), sprite.image);
    }
    p.restore();
}
