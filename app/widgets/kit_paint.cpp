/*
 * Blurs alpha masks, tints and blends them as premultiplied pixels, and paints the results around
 * widgets. A shadow starts as an antialiased rounded box in an Alpha8 mask, is blurred by three
 * box passes each way, tinted and cached; large boxes are then assembled from one small cached
 * picture. Pixel loops work on four pixels at a time where SSE2 exists and finish with scalar
 * code. The overlay half keeps a transparent widget aligned with its target by filtering the
 * events of the target and its ancestors, and hands painting to a callback.
 */
#include "widgets/kit_paint.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KIT_SSE2 1
#endif

namespace {

// Box widths whose three passes approximate a Gaussian of `sigma`.
std::array<int, 3> boxesFor(double sigma) {
    const int n = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int wl = static_cast<int>(std::floor(ideal));
    // Widths must be odd so that a box is centred on its sample and (b - 1) / 2 is an exact
    // radius.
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

// Cache key in whole numbers, so that sizes differing only by floating-point noise share one
// picture. Width and height are device pixels, radius and blur are quarters of a logical pixel,
// and dpr is in hundredths.
struct ShadowKey {
    int w, h, radius, blur, dpr;
    QRgb color;
    bool operator==(const ShadowKey&) const = default;
};

// Mixes in each field that operator== compares; equal keys must hash alike or the cache would miss
// them.
size_t qHash(const ShadowKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.w, k.h, k.radius, k.blur, k.dpr, k.color);
}

}  // namespace

namespace {

// Per byte of a premultiplied pixel: (x * a + y * (256 - a)) / 256.
inline quint32 interpolate256(quint32 x, quint32 a, quint32 y, quint32 b) {
    quint32 t = (x & 0xff00ff) * a + (y & 0xff00ff) * b;
    t >>= 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b;
    x &= 0xff00ff00;
    return x | t;
}

// Per byte: x * a / 255.
inline quint32 byteMul(quint32 x, quint32 a) {
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

#ifdef KIT_SSE2
// Four premultiplied pixels: s + d * (255 - alpha(s)) / 255.
inline __m128i overSse(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i c128 = _mm_set1_epi16(128);
    auto half = [&](__m128i s16, __m128i d16) {
        // Copies each pixel's fourth lane, its alpha, over all four of its channels, so that one
        // multiplication fades the whole destination pixel.
        __m128i a = _mm_shufflelo_epi16(s16, _MM_SHUFFLE(3, 3, 3, 3));
        a = _mm_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128i ia = _mm_sub_epi16(c255, a);
        __m128i x = _mm_add_epi16(_mm_mullo_epi16(d16, ia), c128);
        x = _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
        return _mm_add_epi16(s16, x);
    };
    const __m128i lo = half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
    return _mm_packus_epi16(lo, hi);
}

// Four pixels: (a * (256 - w) + b * w) / 256, w in 0..256.
inline __m128i mixSse(__m128i a, __m128i b, __m128i w, __m128i iw) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), iw), _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), w)),
        8);
    const __m128i hi = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), iw), _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), w)),
        8);
    return _mm_packus_epi16(lo, hi);
}
#endif

}  // namespace

// Runs each box over all rows and then all columns, with the same pass: the step is 1 along a row
// and bytesPerLine down a column. The loops take one byte per pixel, hence the Alpha8 format. The
// image does not grow, so the caller must leave an empty margin of the blur's reach or the
// softness is cut at the edge. A sigma up to 0.2 leaves the image as it is.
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
    // A new QImage holds undefined pixels, and blendTinted reads the destination, so it has to be
    // cleared first.
    out.fill(Qt::transparent);
    blendTinted(out, a8, QPoint(0, 0), color);
    return out;
}

// `at` and both images are in raw pixels; device pixel ratios play no part here. The colour's
// alpha and `opacity` are folded into one factor before the loops, so each pixel needs only its
// mask value. Red at alpha 128 becomes 0x80800000, and a mask value of 128 scales that to
// 0x40400000.
void KitBlur::blendTinted(QImage& dst, const QImage& a8, QPoint at, const QColor& color, double opacity) {
    const quint32 ca = static_cast<quint32>(std::lround(std::clamp(color.alphaF() * opacity, 0.0, 1.0) * 255));
    if (ca == 0) return;
    // The colour premultiplied by its own alpha; each mask value scales it.
    const quint32 premul = byteMul(qRgba(color.red(), color.green(), color.blue(), 255), ca);
    // Clipping here allows a negative or overhanging `at`: the source pointer below is shifted by
    // the part cut off, and with no overlap the loop does not run.
    const QRect area = QRect(at, a8.size()).intersected(dst.rect());
    const int width = area.width();
#ifdef KIT_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i c128 = _mm_set1_epi16(128);
    const __m128i color16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(premul)), zero);
#endif
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* src = a8.constScanLine(y - at.y()) + (area.left() - at.x());
        auto* line = reinterpret_cast<quint32*>(dst.scanLine(y)) + area.left();
        int x = 0;
#ifdef KIT_SSE2
        for (; x + 4 <= width; x += 4) {
            quint32 m4;
            // memcpy reads four mask bytes at any alignment. When all four are zero the pixels
            // stay untouched, which skips the empty parts of a mask quickly.
            std::memcpy(&m4, src + x, 4);
            if (m4 == 0) continue;
            // Each mask byte spread over its pixel's four channels.
            __m128i m = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(m4)), zero);  // 16-bit m0..m3
            m = _mm_unpacklo_epi16(m, m);                                                  // m0 m0 m1 m1 ..
            const __m128i mLo = _mm_unpacklo_epi32(m, m);                                  // m0 x4, m1 x4
            const __m128i mHi = _mm_unpackhi_epi32(m, m);                                  // m2 x4, m3 x4
            auto scale = [&](__m128i mm) {
                __m128i v = _mm_add_epi16(_mm_mullo_epi16(color16, mm), c128);
                return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
            };
            const __m128i sPix = _mm_packus_epi16(scale(mLo), scale(mHi));
            auto* out = reinterpret_cast<__m128i*>(line + x);
            _mm_storeu_si128(out, overSse(sPix, _mm_loadu_si128(out)));
        }
#endif
        // Takes the last one to three pixels of a row, or the whole row without SSE2. The plain
        // addition cannot carry between channels as long as the destination is premultiplied,
        // since no channel then exceeds its alpha.
        for (; x < width; ++x) {
            const quint32 m = src[x];
            if (m == 0) continue;
            const quint32 s = m == 255 ? premul : byteMul(premul, m);
            const quint32 d = line[x];
            line[x] = d == 0 ? s : s + byteMul(d, 255 - (s >> 24));
        }
    }
}

// Bilinear enlargement in two steps: low rows are widened to the output width and kept, then each
// output row mixes two of them and is blended over `dst`. Positions are counted from the corner of
// `dst` and not of `area`, so repainting a part gives the same pixels as repainting everything.
void KitBlur::enlargeOver(QImage& dst, const QImage& low, int factor, QRect area) {
    area = area.isEmpty() ? dst.rect() : area.intersected(dst.rect());
    const int left = area.left();
    const int w = area.width();
    // `h` is the row after the last one to write, not a height; the row loop starts at area.top().
    const int h = area.bottom() + 1;
    if (low.isNull() || w <= 0 || area.height() <= 0) return;
    const int lw = low.width();
    const int lh = low.height();
    // Sample positions and weights (0..256) of every column.
    std::vector<int> x0(static_cast<size_t>(w));
    std::vector<quint32> wx(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
        // Matches pixel centres, so the picture does not shift as it grows. With factor 4, column
        // 5 lies at 5.5 / 4 - 0.5 = 0.875, which is index 0 with weight 224 towards the next
        // pixel. Column 0 would fall at -0.375 and is held at 0, so the border pixel is repeated.
        const double sx = std::clamp((x + left + 0.5) / factor - 0.5, 0.0, lw - 1.0);
        const int i = static_cast<int>(sx);
        x0[static_cast<size_t>(x)] = i;
        wx[static_cast<size_t>(x)] = static_cast<quint32>(std::lround((sx - i) * 256));
    }
    // Rows are enlarged sideways once, then each output row mixes the two rows around it.
    std::vector<quint32> rowA(static_cast<size_t>(w)), rowB(static_cast<size_t>(w));
    int haveA = -1, haveB = -1;
#ifdef KIT_SSE2
    // The weights of each group of four columns, spread over the channels, made once.
    const int groups = w / 4;
    using Lanes = std::array<qint16, 8>;
    std::vector<Lanes> wLo(static_cast<size_t>(groups)), wHi(static_cast<size_t>(groups));
    std::vector<Lanes> iwLo(static_cast<size_t>(groups)), iwHi(static_cast<size_t>(groups));
    for (int g = 0; g < groups; ++g) {
        const auto k = static_cast<size_t>(4 * g);
        // Builds the weights for two pixels, four lanes each, in the order in which unpacking lays
        // out their channels. Weights reach 256, which no longer fits a byte, hence 16-bit lanes.
        auto spread = [](quint32 a, quint32 b) {
            const auto sa = static_cast<qint16>(a), sb = static_cast<qint16>(b);
            return Lanes{sa, sa, sa, sa, sb, sb, sb, sb};
        };
        wLo[static_cast<size_t>(g)] = spread(wx[k], wx[k + 1]);
        wHi[static_cast<size_t>(g)] = spread(wx[k + 2], wx[k + 3]);
        iwLo[static_cast<size_t>(g)] = spread(256 - wx[k], 256 - wx[k + 1]);
        iwHi[static_cast<size_t>(g)] = spread(256 - wx[k + 2], 256 - wx[k + 3]);
    }
    auto lanes = [](const Lanes& l) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.data())); };
#endif
    // Enlarges low row `j` sideways into `row` and reports whether any pixel in it is non-zero, so
    // that transparent rows can be skipped later.
    auto widen = [&](int j, std::vector<quint32>& row) {
        const auto* src = reinterpret_cast<const quint32*>(low.constScanLine(j));
        quint32 any = 0;
        int x = 0;
#ifdef KIT_SSE2
        const __m128i zero = _mm_setzero_si128();
        for (int g = 0; g < groups; ++g, x += 4) {
            const auto k = static_cast<size_t>(x);
            const int i0 = x0[k], i1 = x0[k + 1], i2 = x0[k + 2], i3 = x0[k + 3];
            // _mm_set_epi32 takes the highest lane first, so the pixels are listed from i3 down to
            // i0 to land in column order.
            const __m128i a = _mm_set_epi32(static_cast<int>(src[i3]), static_cast<int>(src[i2]),
                                            static_cast<int>(src[i1]), static_cast<int>(src[i0]));
            // The right neighbour of the last column is that column itself, which avoids reading
            // past the row.
            const __m128i b = _mm_set_epi32(
                static_cast<int>(src[std::min(i3 + 1, lw - 1)]), static_cast<int>(src[std::min(i2 + 1, lw - 1)]),
                static_cast<int>(src[std::min(i1 + 1, lw - 1)]), static_cast<int>(src[std::min(i0 + 1, lw - 1)]));
            const auto gi = static_cast<size_t>(g);
            const __m128i lo =
                _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), lanes(iwLo[gi])),
                                             _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), lanes(wLo[gi]))),
                               8);
            const __m128i hi =
                _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), lanes(iwHi[gi])),
                                             _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), lanes(wHi[gi]))),
                               8);
            const __m128i v = _mm_packus_epi16(lo, hi);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row.data() + k), v);
            any |= static_cast<quint32>(_mm_movemask_epi8(_mm_cmpeq_epi32(v, zero)) != 0xFFFF);
        }
#endif
        for (; x < w; ++x) {
            const size_t k = static_cast<size_t>(x);
            const int i = x0[k];
            const quint32 a = src[i];
            const quint32 b = src[std::min(i + 1, lw - 1)];
            const quint32 v = (a | b) == 0 ? 0 : interpolate256(b, wx[k], a, 256 - wx[k]);
            row[k] = v;
            any |= v;
        }
        return any != 0;
    };
    bool anyA = false, anyB = false;
    for (int y = area.top(); y < h; ++y) {
        const double sy = std::clamp((y + 0.5) / factor - 0.5, 0.0, lh - 1.0);
        const int j = static_cast<int>(sy);
        const int j1 = std::min(j + 1, lh - 1);
        const quint32 wy = static_cast<quint32>(std::lround((sy - j) * 256));
        // Moving down one low row turns the old lower row into the upper one, so the buffers are
        // swapped and only one row is widened. With factor 4, output row 5 uses low rows 0 and 1;
        // row 6 uses 1 and 2, takes row 1 from `rowB` and widens row 2. Setting `haveB` to -1
        // marks that buffer as stale after the swap.
        if (haveA != j) {
            if (haveB == j) {
                std::swap(rowA, rowB);
                anyA = anyB;
                haveA = j;
                haveB = -1;
            } else {
                anyA = widen(j, rowA);
                haveA = j;
            }
        }
        if (haveB != j1) {
            anyB = widen(j1, rowB);
            haveB = j1;
        }
        // Two transparent rows mix to nothing, so `dst` keeps its pixels. The same test is made
        // below for four pixels and for one.
        if (!anyA && !anyB) continue;
        auto* out = reinterpret_cast<quint32*>(dst.scanLine(y)) + left;
        int x = 0;
#ifdef KIT_SSE2
        const __m128i w16 = _mm_set1_epi16(static_cast<short>(wy));
        const __m128i iw16 = _mm_set1_epi16(static_cast<short>(256 - wy));
        for (; x + 4 <= w; x += 4) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowA.data() + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowB.data() + x));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(a, b), _mm_setzero_si128())) == 0xFFFF) continue;
            auto* o = reinterpret_cast<__m128i*>(out + x);
            _mm_storeu_si128(o, overSse(mixSse(a, b, w16, iw16), _mm_loadu_si128(o)));
        }
#endif
        for (; x < w; ++x) {
            const size_t k = static_cast<size_t>(x);
            const quint32 a = rowA[k];
            const quint32 b = rowB[k];
            if ((a | b) == 0) continue;
            const quint32 s = interpolate256(b, wy, a, 256 - wy);
            const quint32 d = out[x];
            out[x] = d == 0 ? s : s + byteMul(d, 255 - (s >> 24));
        }
    }
}

// `at` is in logical pixels and `part` in image pixels; everything is compared in device pixels,
// using the image's own ratio. Subtracting `origin` turns a device rectangle back into the
// matching part of the image.
void KitBlur::drawImageIn(QPainter& p, QPointF at, const QImage& image, const QRegion& dirty, QRect part) {
    const double dpr = image.devicePixelRatio();
    // Whole device pixels throughout, so every piece is a plain copy (a piece at a fraction of a
    // pixel would be resampled, at many times the cost).
    const QPoint origin(static_cast<int>(std::lround(at.x() * dpr)), static_cast<int>(std::lround(at.y() * dpr)));
    const QRect whole = (part.isEmpty() ? image.rect() : part.intersected(image.rect())).translated(origin);
    if (dpr == 1.0) {
        for (const QRect& r : dirty) {
            const QRect piece = r.intersected(whole);
            if (!piece.isEmpty()) p.drawImage(piece.topLeft(), image, piece.translated(-origin));
        }
        return;
    }
    for (const QRect& r : dirty) {
        // Rounds outwards so that device pixels only partly covered by the dirty rectangle are
        // drawn too. At a ratio of 1.5 a rectangle covering logical column 1 spans 1.5 to 3 and
        // becomes device pixels 1 and 2. The + 1 is there because QRect::right() is the last
        // column inside.
        const QRect device =
            QRect(QPoint(static_cast<int>(std::floor(r.left() * dpr)), static_cast<int>(std::floor(r.top() * dpr))),
                  QPoint(static_cast<int>(std::ceil((r.right() + 1) * dpr)) - 1,
                         static_cast<int>(std::ceil((r.bottom() + 1) * dpr)) - 1))
                .intersected(whole);
        if (device.isEmpty()) continue;
        // The painter takes logical coordinates, so the whole device pixels are divided by the
        // ratio again.
        p.drawImage(QRectF(QPointF(device.topLeft()) / dpr, QSizeF(device.size()) / dpr), image,
                    QRectF(device.translated(-origin)));
    }
}

namespace {

// Draws the one line `line` of `image` (a column when `alongX`, else a row) repeated over
// `length` pixels from `at`, inside `visible`, at a device pixel ratio of 1.
void drawSide(QPainter& p, QPoint at, const QImage& image, QRect line, int length, bool alongX,
              const QRegion& visible) {
    constexpr int kTile = 128;
    const int run = std::min(kTile, length);
    // Needs no clearing, because each of its pixels is written below.
    QImage strip(alongX ? run : line.width(), alongX ? line.height() : run, QImage::Format_ARGB32_Premultiplied);
    if (alongX) {
        for (int y = 0; y < line.height(); ++y) {
            const QRgb c = reinterpret_cast<const QRgb*>(image.constScanLine(line.y() + y))[line.x()];
            std::fill_n(reinterpret_cast<QRgb*>(strip.scanLine(y)), run, c);
        }
    } else {
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(line.y())) + line.x();
        for (int y = 0; y < run; ++y) std::copy_n(src, line.width(), reinterpret_cast<QRgb*>(strip.scanLine(y)));
    }
    for (int off = 0; off < length; off += run) {
        const int n = std::min(run, length - off);
        const QPoint to = alongX ? at + QPoint(off, 0) : at + QPoint(0, off);
        const QRect part = alongX ? QRect(0, 0, n, strip.height()) : QRect(0, 0, strip.width(), n);
        KitBlur::drawImageIn(p, to, strip, visible, part);
    }
}

}  // namespace

// Returns a picture larger than the box by `pad` device pixels on every side; callers must move it
// up and left by that margin. A 100 by 40 box with blur radius 10 at ratio 1 has sigma 6.27 and a
// reach of 17, so the picture is 134 by 74.
QImage KitBlur::boxShadow(QSizeF box, double radius, double blurRadius, const QColor& color, double dpr) {
    // Holds up to 256 pictures whatever their size, since each is inserted at the default cost of
    // 1.
    static QCache<ShadowKey, QImage> cache(256);
    const ShadowKey key{
        static_cast<int>(std::lround(box.width() * dpr)), static_cast<int>(std::lround(box.height() * dpr)),
        static_cast<int>(std::lround(radius * 4)),        static_cast<int>(std::lround(blurRadius * 4)),
        static_cast<int>(std::lround(dpr * 100)),         color.rgba()};
    if (QImage* hit = cache.object(key)) return *hit;
    const double sigma = sigmaFor(blurRadius) * dpr;
    const int pad = reach(sigma);
    QImage mask(key.w + 2 * pad, key.h + 2 * pad, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The mask has a ratio of 1, so the box is drawn in device pixels and its radius scaled by
        // hand. The inner scope ends the painter before blurAlpha writes to the same pixels.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(pad, pad, key.w, key.h), radius * dpr, radius * dpr);
    }
    blurAlpha(mask, sigma);
    QImage out = tint(mask, color);
    out.setDevicePixelRatio(dpr);
    // The cache owns the object it is given and may delete it later. Callers get a QImage of their
    // own that shares the pixels, so an eviction does not affect them.
    cache.insert(key, new QImage(out));
    return out;
}

// Cuts the small picture into three spans each way: corners copied, the rest stretched from one
// line. With radius 8 and blur 10 at ratio 1, pad and spread are 17, `core` is 88, `slice` 43 and
// `small` 122. A box 300 wide needs 334 pixels: 43 for the left corner, 248 from the single column
// 43, and 43 taken from column 79 on.
void KitBlur::drawBoxShadow(QPainter& p, const QRectF& box, double radius, double blurRadius, const QColor& color,
                            double dpr, const QRegion& visible) {
    if (visible.isEmpty() || box.isEmpty()) return;
    const double sigma = sigmaFor(blurRadius) * dpr;
    const int pad = reach(sigma);
    // How far the three box passes carry a column's difference (a corner's) along a side.
    int spread = 0;
    if (sigma > 0.2)
        for (int b : boxesFor(sigma)) spread += (b - 1) / 2;
    const int rd = static_cast<int>(std::ceil(radius * dpr));
    const int core = 2 * rd + 4 * spread + 4;  // the small box: its two corners' reaches apart
    const int w = static_cast<int>(std::lround(box.width() * dpr));
    const int h = static_cast<int>(std::lround(box.height() * dpr));
    // A box no larger than `core` may have corner blurs that meet, leaving no uniform line to
    // stretch, so it gets a picture of its exact size.
    if (w <= core || h <= core) {
        const QImage img = boxShadow(box.size(), radius, blurRadius, color, dpr);
        const double margin = (img.width() / dpr - box.width()) / 2.0;
        drawImageIn(p, box.topLeft() - QPointF(margin, margin), img, visible);
        return;
    }
    const QImage img = boxShadow(QSizeF(core / dpr, core / dpr), radius, blurRadius, color, dpr);
    const int slice = pad + rd + spread + 1;  // what a corner changes, from the picture's edge
    const int small = core + 2 * pad;
    // `at` and `length` place a span in the target, and `from` and `fromLength` select it in the
    // small picture, all in device pixels from the outer edge of the blur.
    struct Span {
        int at, length, from, fromLength;
    };
    auto spans = [&](int whole) {
        return std::array<Span, 3>{Span{0, slice, 0, slice}, Span{slice, whole - 2 * slice, slice, 1},
                                   Span{whole - slice, slice, small - slice, slice}};
    };
    const QPointF origin = box.topLeft() - QPointF(pad / dpr, pad / dpr);
    const QRect bound = visible.boundingRect();
    p.save();
    // The stretched pieces are drawn whole, so the clip is what keeps them inside `visible`.
    p.setClipRegion(visible, Qt::IntersectClip);
    for (const Span& y : spans(h + 2 * pad))
        for (const Span& x : spans(w + 2 * pad)) {
            if (x.length <= 0 || y.length <= 0) continue;
            const QRectF to(origin.x() + x.at / dpr, origin.y() + y.at / dpr, x.length / dpr, y.length / dpr);
            if (!to.intersects(bound)) continue;
            // A side is stretched in one direction only. The middle comes from a single pixel both
            // ways, matches neither case and is left to the stretching drawImage below.
            const bool alongX = x.fromLength == 1 && y.fromLength > 1;
            const bool alongY = y.fromLength == 1 && x.fromLength > 1;
            // Strips can replace stretching only when logical and device pixels coincide and the
            // piece starts on a whole pixel.
            if (dpr == 1.0 && (alongX || alongY) && to.topLeft() == QPointF(to.topLeft().toPoint())) {
                // A side: a stretched line of pixels costs a resampling per pixel, a strip of
                // copies of it laid end to end a plain copy.
                drawSide(p, to.topLeft().toPoint(), img, QRect(x.from, y.from, x.fromLength, y.fromLength),
                         alongX ? x.length : y.length, alongX, visible);
                continue;
            }
            p.drawImage(to, img, QRectF(x.from, y.from, x.fromLength, y.fromLength));
        }
    p.restore();
}

// Wraps the simpler callback in one that drops the dirty region, so the rest of the class deals
// with a single kind.
KitOverlay::KitOverlay(QWidget* target, Layer layer, QMargins extent, Paint paint)
    : KitOverlay(
          target, layer, extent,
          PaintIn([paint = std::move(paint)](QPainter& p, const QRect& box, const QRegion&) { paint(p, box); })) {}

// Starts without a parent, because attach() chooses the host. `target` must not be null. If it has
// no parent yet, the overlay waits unattached, and the filter on the target catches the later
// ParentChange.
KitOverlay::KitOverlay(QWidget* target, Layer layer, QMargins extent, PaintIn paint)
    : QWidget(nullptr), target_(target), layer_(layer), extent_(extent), paint_(std::move(paint)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    attach();
}

KitOverlay::~KitOverlay() {
    // The widgets in the chain may have been destroyed before the overlay; their QPointers are
    // then null and are skipped.
    for (const auto& w : chain_) {
        if (w) w->removeEventFilter(this);
    }
    if (target_) target_->removeEventFilter(this);
}

// Chooses the widget to live in. `Below` needs the target's own parent, because stackUnder works
// between siblings. `Above` climbs until it meets a window, a widget without a parent, or the
// content widget directly inside a scroll area's viewport. A target without a parent has no host.
QWidget* KitOverlay::hostFor(QWidget* target) const {
    QWidget* parent = target->parentWidget();
    if (!parent || layer_ == Layer::Below) return parent;
    for (QWidget* w = parent; w; w = w->parentWidget()) {
        QWidget* up = w->parentWidget();
        if (w->isWindow() || !up) return w;
        // The content of a scroll area: glows scroll with it and end at the visible area.
        if (qobject_cast<QAbstractScrollArea*>(up->parentWidget()) &&
            up->objectName() == QLatin1String("qt_scrollarea_viewport")) {
            return w;
        }
    }
    return parent;
}

// Drops the old filters and rebuilds the chain from the target's present ancestors, so it can run
// again after any reparenting. The target's own filter is not in the chain and stays in place
// throughout.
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
    // Each widget between target and host is watched, since moving or hiding any of them changes
    // where the target appears without an event on the target itself.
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
    // Subtracting the overlay's own position turns host coordinates into overlay coordinates. Once
    // synced, this is the extent's left and top margin.
    const QPoint topLeft = target_->mapTo(parentWidget(), QPoint(0, 0)) - pos();
    return QRect(topLeft, target_->size());
}

// Brings visibility, geometry and stacking in line with the target. A target at 10, 20 of size 100
// by 30 with margins of 8 gives an overlay at 2, 12 of size 116 by 46.
void KitOverlay::sync() {
    QWidget* host = parentWidget();
    if (!target_ || !host) {
        hide();
        return;
    }
    // Visibility is asked relative to the host: a hidden host hides its child overlay anyway, and
    // the overlay then returns together with it.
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
    // Must be stored before sync(), which reads it for the new geometry. The update() is still
    // needed because the picture may depend on the extent.
    extent_ = extent;
    sync();
    update();
}

void KitOverlay::updateAround(QMargins margins) {
    update(targetRect().marginsAdded(margins).intersected(rect()));
}

// Only observes: the base class result is returned, so the watched widgets still receive their
// events. A new parent anywhere in the chain can change the host and calls for attach(); the other
// events need only sync().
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
    // Calling an empty std::function would throw, and without a target there is no rectangle to
    // paint around.
    if (!paint_ || !target_) return;
    // The painter is already clipped to the region being repainted.
    QPainter p(this);
    paint_(p, targetRect(), event->region());
}
