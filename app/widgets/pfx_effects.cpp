/*
 * Turns a player's name effect into a plan and then into single frames. planFor looks the effect
 * id up once and settles weight, colours, fixed shadows, overlay and timings. controllerValue maps
 * elapsed time to a phase for a timing, and frameAt combines plan and phases into text colour,
 * shadows, opacity and offsets. The Pfx functions keep no state between calls beyond constant
 * tables filled on first use, so equal arguments give equal results; PfxRandom alone advances a
 * state of its own.
 */
#include "widgets/pfx_effects.h"

#include <QHash>
#include <cmath>

namespace {

// fromRgba keeps the alpha in the top byte; QColor's own constructor from a QRgb would make the
// colour opaque.
QColor argb(QRgb v) {
    return QColor::fromRgba(v);
}

// Replaces the alpha instead of scaling it, so a colour that was already translucent loses its old
// alpha.
QColor withOpacity(QColor c, double o) {
    c.setAlphaF(std::clamp(o, 0.0, 1.0));
    return c;
}

// Hex literals such as 0xE6000000 are unsigned and match this overload exactly, so their alpha
// survives. Without it they would convert to QColor and turn opaque.
PfxShadow glow(QRgb color, double blur) {
    return PfxShadow{argb(color), blur, {}};
}
PfxShadow glow(const QColor& color, double blur) {
    return PfxShadow{color, blur, {}};
}

// Some ids with an animated effect (sun, neon, frost and others) have an entry here too. planFor
// tries the effects first, so those entries serve hasStaticColor and staticColorOf. The gradient
// ids, "flame" and "aurora" have none.
const QHash<QString, QRgb>& staticColors() {
    static const QHash<QString, QRgb> colors = {
        {QStringLiteral("gold"), 0xFFFFD700},      {QStringLiteral("fire"), 0xFFFF6B35},
        {QStringLiteral("ice"), 0xFFBFE6FF},       {QStringLiteral("purple"), 0xFFC9A4FF},
        {QStringLiteral("green"), 0xFF4CE89A},     {QStringLiteral("rose"), 0xFFFF7EB3},
        {QStringLiteral("ocean"), 0xFF5EC8F2},     {QStringLiteral("amber"), 0xFFFFC65C},
        {QStringLiteral("mint"), 0xFF7DFFCF},      {QStringLiteral("cherry"), 0xFFFF9AA8},
        {QStringLiteral("silver"), 0xFFEEF2FB},    {QStringLiteral("blood"), 0xFFFF4D5E},
        {QStringLiteral("teal"), 0xFF39D0C3},      {QStringLiteral("sun"), 0xFFFFF6D8},
        {QStringLiteral("neon"), 0xFFFF9DF2},      {QStringLiteral("diamond"), 0xFFFFFFFF},
        {QStringLiteral("lightning"), 0xFFF2FFFF}, {QStringLiteral("frost"), 0xFFE8F9FF},
        {QStringLiteral("galaxy"), 0xFFCDD6FF},    {QStringLiteral("sakura"), 0xFFFFD7E6},
        {QStringLiteral("void"), 0xFFB39DFF},
    };
    return colors;
}

// The weight applies to names that are not bold; planFor replaces it with 900 for bold ones.
struct GradientEffect {
    int weight;
    int periodMs;
    QList<QRgb> colors;
};

// Each colour list ends in its first colour, so copies laid end to end join without a seam. Keep
// that when adding an effect.
const QHash<QString, GradientEffect>& gradientEffects() {
    static const QHash<QString, GradientEffect> effects = {
        {QStringLiteral("rainbow"),
         {700, 4000, {0xFFFF5C72, 0xFFFFB648, 0xFF3DDC84, 0xFF36D1C4, 0xFF3D9EFF, 0xFFB388FF, 0xFFFF5C72}}},
        {QStringLiteral("oceanwave"), {800, 3800, {0xFF36D1C4, 0xFF3D9EFF, 0xFF9CECFF, 0xFF36D1C4}}},
        {QStringLiteral("sunset"), {800, 4200, {0xFFFF5C72, 0xFFFFB648, 0xFFFFE2A8, 0xFFFF5C72}}},
        {QStringLiteral("candy"), {800, 4000, {0xFFFF76E8, 0xFFA982FF, 0xFF70DDFF, 0xFFFF76E8}}},
    };
    return effects;
}

struct PulseEffect {
    int weight;
    QRgb color;
    PfxShadowPulseCfg cfg;
};

// The two shadow lists of an entry have equal length, and their order matters: frameAt blends the
// first with the first, the second with the second, and drops whatever has no partner.
const QHash<QString, PulseEffect>& pulseEffects() {
    static const QHash<QString, PulseEffect> effects = {
        {QStringLiteral("flame"),
         {800,
          0xFFFFE2B8,
          {{glow(0xFFFF2700, 5), glow(0xFFFF4500, 10), glow(0x9EFF2700, 16)},
           {glow(0xFFFFD700, 6), glow(0xFFFF8C00, 12), glow(0xADFF8C00, 19)},
           700,
           false,
           true}}},
        {QStringLiteral("frost"),
         {700,
          0xFFE8F9FF,
          {{glow(0xFFA8E6FF, 8), glow(0xFF7DD8FF, 16), glow(0xCC7DD8FF, 26)},
           {glow(0xFFFFFFFF, 5), glow(0xFFC8F2FF, 14), glow(0xFF7DD8FF, 30)},
           3500,
           false,
           false}}},
        {QStringLiteral("galaxy"),
         {800,
          0xFFCDD6FF,
          {{glow(0xFF4A5DC4, 8), glow(0xE66C3DF0, 16)},
           {glow(0xFF9D8BFF, 10), glow(0xFF6C3DF0, 22)},
           3200,
           true,
           false}}},
        {QStringLiteral("sakura"),
         {800,
          0xFFFFD7E6,
          {{glow(0xE6FFB6D5, 5), glow(0xB3FF96C8, 12)},
           {glow(0xFFFFF0F6, 5), glow(0xE6FFBCD9, 18)},
           4000,
           true,
           false}}},
        {QStringLiteral("void"),
         {800,
          0xFFB39DFF,
          {{glow(0xFF6C3DF0, 6), glow(0xE62A1A6E, 14)},
           {glow(0xFF8A6BFF, 8), glow(0xFF2A1A6E, 24)},
           2800,
           true,
           false}}},
    };
    return effects;
}

// x or y of the cubic Bézier with control values a and b at parameter t.
double bezier(double a, double b, double t) {
    // The curve's end points are fixed at 0 and 1, so the term for the start point vanishes and
    // the last one has factor 1. With a = 0.42, b = 0.58 and t = 0.5 this is 0.1575 + 0.2175 +
    // 0.125 = 0.5.
    const double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

}  // namespace

// The phase of each overlay runs from 0 towards 1 and starts over, with no way back. No value
// means that there is no overlay to animate.
std::optional<PfxAnimTiming> PfxPlan::overlayAnim() const {
    switch (overlay) {
        case PfxOverlay::None:
            return std::nullopt;
        case PfxOverlay::Snow:
            return PfxAnimTiming{3200, false};
        case PfxOverlay::Petal:
            return PfxAnimTiming{2800, false};
        case PfxOverlay::Void:
            return PfxAnimTiming{2100, false};
        case PfxOverlay::Arc:
            return PfxAnimTiming{3170, false};
        case PfxOverlay::FlameAura:
            return PfxAnimTiming{4800, false};
    }
    return std::nullopt;
}

// Two dark shadows, about 90% and 55% opaque, that frameAt and planFor put in front of the
// coloured glows in the list.
QList<PfxShadow> Pfx::outlinePair() {
    return {glow(0xE6000000, 2), glow(0x8C000000, 5)};
}

bool Pfx::hasStaticColor(const QString& id) {
    return staticColors().contains(id);
}

// An unknown id gives the same gold as the id "gold"; hasStaticColor tells the two cases apart.
QColor Pfx::staticColorOf(const QString& id) {
    return argb(staticColors().value(id, 0xFFFFD700));
}

quint32 Pfx::seedOf(const QString& text) {
    // FNV-1a over the UTF-16 units: the same on every platform and run.
    quint32 h = 2166136261u;
    for (QChar c : text) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    // Clearing the top bit keeps the seed within the range of a non-negative signed 32-bit number.
    // The multiplication above wraps modulo 2^32, which unsigned arithmetic guarantees.
    return h & 0x7FFFFFFFu;
}

// The order of the lookups decides which effect an id gets: gradients, the ids named here, the
// pulse table, then the plain colours. Without an effect the caller's style passes through
// unchanged, but the seed is already set.
PfxPlan Pfx::planFor(const std::optional<PlayerFx>& fx, const PfxStyle& style, bool particles, const QString& text) {
    PfxPlan plan;
    plan.style = style;
    plan.seed = seedOf(text);
    if (!fx) return plan;
    plan.hasFx = true;
    const QString& id = fx->color;
    plan.effectId = id;
    PfxStyle& s = plan.style;
    // An unset size counts as 13 here, so a bold name without one becomes 14.82. When the name is
    // not bold, an unset size stays unset.
    if (fx->bold) s.size = s.size.value_or(13) * 1.14;
    // Bold wins over the weight an effect asks for, so each branch must set its weight through
    // this helper.
    auto weight = [&](int w) { s.weight = fx->bold ? 900 : w; };

    // The gradient branch leaves the style's colour and shadows as the caller gave them.
    if (auto g = gradientEffects().constFind(id); g != gradientEffects().constEnd()) {
        plan.base = PfxBase::RainbowShift;
        weight(g->weight);
        for (QRgb c : g->colors) plan.gradient.append(argb(c));
        plan.baseAnim = PfxAnimTiming{g->periodMs, false};
    } else if (id == QLatin1String("sun")) {
        plan.base = PfxBase::SunGlow;
        weight(800);
        s.color = argb(0xFFFFF6D8);
        plan.baseAnim = PfxAnimTiming{1800, true};
    } else if (id == QLatin1String("neon")) {
        plan.base = PfxBase::NeonFlicker;
        weight(700);
        s.color = argb(0xFFFF9DF2);
        // The neon glow is fixed in the plan; per frame, frameAt changes just the opacity of this
        // effect.
        s.shadows = outlinePair() + QList<PfxShadow>{glow(0xCCFF2EC4, 8), glow(0xCCFF2EC4, 16), glow(0xE67C5CFF, 26)};
        plan.baseAnim = PfxAnimTiming{3400, false};
    } else if (id == QLatin1String("aurora")) {
        // No colour is set because frameAt computes a new one from the phase for each frame.
        plan.base = PfxBase::AuroraShift;
        weight(700);
        plan.baseAnim = PfxAnimTiming{5000, false};
    } else if (id == QLatin1String("diamond")) {
        plan.base = PfxBase::DiamondPulse;
        weight(800);
        s.color = argb(0xFFFFFFFF);
        plan.baseAnim = PfxAnimTiming{2200, true};
    } else if (id == QLatin1String("lightning")) {
        plan.base = PfxBase::BoltFlash;
        weight(800);
        s.color = argb(0xFFF2FFFF);
        plan.baseAnim = PfxAnimTiming{950, false};
    } else if (auto p = pulseEffects().constFind(id); p != pulseEffects().constEnd()) {
        plan.base = PfxBase::ShadowPulse;
        weight(p->weight);
        s.color = argb(p->color);
        plan.pulse = p->cfg;
        plan.baseAnim = PfxAnimTiming{p->cfg.periodMs, p->cfg.reverse};
    } else {
        // The plain coloured ids, and the gold fallback for anything else (also "none").
        plan.base = PfxBase::Plain;
        weight(700);
        const QColor c = staticColorOf(id);
        s.color = c;
        s.shadows = outlinePair() + QList<PfxShadow>{glow(withOpacity(c, 0.9), 9)};
    }
    // Sun is exempt because frameAt draws its glow just when the style has no shadows, so shadows
    // given by the caller replace it. Neon and plain have set their own above, and gradients keep
    // the caller's.
    if (plan.base != PfxBase::NeonFlicker && plan.base != PfxBase::Plain && plan.base != PfxBase::RainbowShift &&
        plan.base != PfxBase::SunGlow) {
        // These draw their own glow every frame, replacing any other.
        s.shadows.reset();
    }

    plan.blink = fx->blink;
    plan.marquee = fx->marquee;
    // Particles affect the overlay alone; an id keeps its base animation when they are off.
    if (particles) {
        if (id == QLatin1String("lightning")) plan.overlay = PfxOverlay::Arc;
        if (id == QLatin1String("flame")) plan.overlay = PfxOverlay::FlameAura;
        if (id == QLatin1String("frost")) plan.overlay = PfxOverlay::Snow;
        if (id == QLatin1String("sakura")) plan.overlay = PfxOverlay::Petal;
        if (id == QLatin1String("void")) plan.overlay = PfxOverlay::Void;
    }
    return plan;
}

// Without reverse the phase is a sawtooth that stays below 1. With reverse it rises for one period
// and falls for the next, so a full cycle takes two: at a period of 1800, 2700 ms gives (3600 -
// 2700) / 1800 = 0.5. Negative times count as 0, and a period of 0 or less gives 0 instead of a
// division by zero.
double Pfx::controllerValue(qint64 elapsedMs, const PfxAnimTiming& timing) {
    if (timing.periodMs <= 0) return 0;
    const qint64 e = std::max<qint64>(0, elapsedMs);
    const qint64 p = timing.periodMs;
    if (!timing.reverse) return static_cast<double>(e % p) / static_cast<double>(p);
    const qint64 u = e % (2 * p);
    return u < p ? static_cast<double>(u) / p : static_cast<double>(2 * p - u) / p;
}

// The CSS-style ease-in-out curve with control points (0.42, 0) and (0.58, 1). The curve is given
// by a parameter t, so t is first solved for the wanted x, and the result is y at that t. Newton
// steps come first, as they usually need few rounds.
double Pfx::easeInOut(double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 8; ++i) {
        const double err = bezier(0.42, 0.58, t) - x;
        if (std::abs(err) < 1e-7) return bezier(0.0, 1.0, t);
        const double u = 1 - t;
        // The derivative of x with respect to t, needed for the Newton step; a value near zero
        // would throw the step far away.
        const double d = 3 * u * u * 0.42 + 6 * u * t * (0.58 - 0.42) + 3 * t * t * (1 - 0.58);
        if (std::abs(d) < 1e-6) break;
        t -= err / d;
        if (t < 0 || t > 1) break;
    }
    // Bisection starts afresh from x, as a failed Newton run may have left t outside 0 to 1. It
    // works because x grows steadily with t, and 40 halvings go well below the tolerance.
    t = x;
    for (int i = 0; i < 40; ++i) {
        const double xm = bezier(0.42, 0.58, t);
        if (std::abs(xm - x) < 1e-7) break;
        (xm < x ? lo : hi) = t;
        t = (lo + hi) / 2;
    }
    return bezier(0.0, 1.0, t);
}

// Linear interpolation between keys that must be sorted by x; outside them the first or last y
// holds. Two keys at one x make a jump: v at that x gets the earlier y, anything above starts from
// the later one.
double Pfx::keyframes(const QList<QPointF>& frames, double v) {
    if (frames.isEmpty()) return 0;
    if (v <= frames.first().x()) return frames.first().y();
    for (qsizetype i = 1; i < frames.size(); ++i) {
        const QPointF a = frames.at(i - 1);
        const QPointF b = frames.at(i);
        if (v <= b.x()) {
            const double span = b.x() - a.x();
            return span <= 0 ? b.y() : a.y() + (b.y() - a.y()) * (v - a.x()) / span;
        }
    }
    return frames.last().y();
}

// Three quick dips, each with a faster recovery. At 0.035, halfway to the first dip, the value is
// 0.75. Both ends are 1, so the restart of the period does not show.
double Pfx::neonOpacity(double v) {
    static const QList<QPointF> k = {{0, 1},    {0.07, 0.5},  {0.09, 1}, {0.28, 0.72},
                                     {0.30, 1}, {0.64, 0.85}, {0.66, 1}, {1, 1}};
    return keyframes(k, v);
}

// Like keyframes but with curved segments: a rise shoots up early (power 0.3), a fall lingers near
// the peak and then drops (cube). At 0.04 the boost is already about 2.62 of 3; at 0.13, halfway
// down, it is still 2.75.
double Pfx::boltBoostAt(double v) {
    static const QList<QPointF> k = {{0, 1}, {0.08, 3}, {0.18, 1}, {0.3, 1}, {0.4, 3.5}, {0.52, 1}, {0.6, 2.5}, {1, 1}};
    for (qsizetype i = 1; i < k.size(); ++i) {
        if (k.at(i).x() < v) continue;
        const QPointF a = k.at(i - 1);
        const QPointF b = k.at(i);
        const double u = std::clamp((v - a.x()) / std::clamp(b.x() - a.x(), 0.0001, 1.0), 0.0, 1.0);
        if (b.y() > a.y()) return a.y() + (b.y() - a.y()) * std::pow(u, 0.3);
        return a.y() + (b.y() - a.y()) * u * u * u;
    }
    return 1;
}

QColor Pfx::lerpColor(const QColor& a, const QColor& b, double t) {
    const QRgb x = a.rgba();
    const QRgb y = b.rgba();
    if (x == y) return a;
    // Adding 0.5 before the cut to int rounds to the nearest step, so halfway from 0 to 255 gives
    // 128. The clamp keeps a channel valid when t lies outside 0 to 1.
    auto mix = [t](int p, int q) { return std::clamp(static_cast<int>(p + (q - p) * t + 0.5), 0, 255); };
    return QColor::fromRgba(
        qRgba(mix(qRed(x), qRed(y)), mix(qGreen(x), qGreen(y)), mix(qBlue(x), qBlue(y)), mix(qAlpha(x), qAlpha(y))));
}

QColor Pfx::auroraColor(double v) {
    static const QList<QColor> stops = {argb(0xFFA8FFE8), argb(0xFF9AD1FF), argb(0xFFC9A4FF), argb(0xFF7CFFB2),
                                        argb(0xFFA8FFE8)};
    // Five stops make four equal segments: 0.3 becomes 1.2, a fifth of the way from the second
    // stop to the third. The clamp lets v = 1 end on the last stop, which equals the first,
    // instead of reading past the list.
    const int k = std::clamp(static_cast<int>(std::floor(4 * v)), 0, 3);
    const double f = 4 * v - k;
    return lerpColor(stops.at(k), stops.at(k + 1), f);
}

// Rises to 0.45 by 0.1 and to full by 0.2, holds until 0.38, fades out by 0.58 and stays dark for
// the rest. The pieces meet at their borders, so there is no jump.
double Pfx::flashOpacity(double f) {
    if (f < 0.1) return 0.45 * f / 0.1;
    if (f < 0.2) return 0.45 + 0.55 * (f - 0.1) / 0.1;
    if (f < 0.38) return 1;
    if (f < 0.58) return 1 - (f - 0.38) / 0.2;
    return 0;
}

// Moves from one width to the left, through 0 at the middle, to one width to the right: width 200
// at slide 0.25 gives -100.
double Pfx::slidingGradientDx(double width, double slide) {
    return width * (2 * slide - 1);
}

// Starts from the plan's fixed colour and shadows, which the base effect then overrides where it
// animates them. Blink and marquee come last, so they work on top of any base.
PfxFrame Pfx::frameAt(const PfxPlan& plan, const PfxFrameValues& v) {
    PfxFrame f;
    if (plan.style.color) f.textColor = *plan.style.color;
    if (plan.style.shadows) f.shadows = *plan.style.shadows;
    switch (plan.base) {
        case PfxBase::Plain:
            break;
        case PfxBase::RainbowShift:
            f.gradientShift = 2 * v.base - 1;
            break;
        case PfxBase::SunGlow:
            // k is the eased phase; as it grows, the coloured glows get wider and stronger
            // together while the two dark ones stay put.
            if (!plan.style.shadows) {
                const double k = easeInOut(v.base);
                f.shadows = {glow(0xF2000000, 2),
                             glow(0xB3000000, 5),
                             glow(withOpacity(argb(0xFFFFB700), 0.85 + 0.1 * k), 9 + 2 * k),
                             glow(withOpacity(argb(0xFFFFB700), 0.7 + 0.15 * k), 17 + 5 * k),
                             glow(withOpacity(argb(0xFFFF9500), 0.55 + 0.15 * k), 28 + 10 * k),
                             glow(withOpacity(argb(0xFFFF6B35), 0.4 + 0.2 * k), 42 + 18 * k)};
            }
            break;
        case PfxBase::NeonFlicker:
            f.opacity = neonOpacity(v.base);
            break;
        case PfxBase::AuroraShift: {
            const QColor c = auroraColor(v.base);
            f.textColor = c;
            f.shadows = outlinePair() + QList<PfxShadow>{glow(withOpacity(c, 0.9), 9), glow(withOpacity(c, 0.7), 18)};
            break;
        }
        case PfxBase::DiamondPulse: {
            const double k = easeInOut(v.base);
            f.shadows =
                outlinePair() + QList<PfxShadow>{glow(withOpacity(argb(0xFFDFF9FF), 0.85 + 0.15 * k), 6 + 2 * k),
                                                 glow(withOpacity(argb(0xFFBFEFFF), 0.75 + 0.2 * k), 12 + 6 * k),
                                                 glow(withOpacity(argb(0xFFA0DCFF), 0.55 + 0.3 * k), 22 + 12 * k)};
            break;
        }
        case PfxBase::BoltFlash: {
            const double b = boltBoostAt(v.base);
            // Maps the boost range of 1 to 3.5 onto 0 to 1 for the opacities; a boost of 3 gives
            // 0.8. The blurs scale with the boost itself, so the widest reaches 98 at the peak.
            const double g = (b - 1) / 2.5;
            f.shadows = {glow(0xF2000000, 2),
                         glow(withOpacity(Qt::black, 0.6), 5),
                         glow(withOpacity(Qt::white, 0.82 + 0.16 * g), 5 * b),
                         glow(withOpacity(argb(0xFF7DF9FF), 0.65 + 0.3 * g), 10 * b),
                         glow(withOpacity(argb(0xFF38B6FF), 0.55 + 0.3 * g), 18 * b),
                         glow(withOpacity(argb(0xFF38B6FF), 0.3 + 0.25 * g), 28 * b)};
            break;
        }
        case PfxBase::ShadowPulse: {
            const PfxShadowPulseCfg& c = plan.pulse;
            // A stepped pulse jumps between its two looks at half of the phase; the others ease
            // from one to the other.
            const double k = c.step ? (v.base >= 0.5 ? 1.0 : 0.0) : easeInOut(v.base);
            f.shadows = outlinePair();
            const qsizetype n = std::min(c.from.size(), c.to.size());
            for (qsizetype i = 0; i < n; ++i) {
                const PfxShadow& a = c.from.at(i);
                const PfxShadow& b = c.to.at(i);
                f.shadows.append(PfxShadow{lerpColor(a.color, b.color, k), a.blur * (1 - k) + b.blur * k,
                                           a.offset + (b.offset - a.offset) * k});
            }
            break;
        }
    }
    // Multiplies rather than sets, so a blinking neon name keeps its flicker: 0.5 at the deepest
    // dip times 0.35 gives 0.175.
    if (plan.blink) f.opacity *= 1.0 + (0.35 - 1.0) * easeInOut(v.blink);
    // Swings from -7 to 7, centred on the resting place at the middle of the phase.
    if (plan.marquee) f.dx = 14 * easeInOut(v.marquee) - 7;
    return f;
}

// The state moves by an odd constant and wraps, so it passes through all 2^64 values before
// repeating, and a start at 0 works as well as any other. Equal starting states give equal
// sequences.
quint64 PfxRandom::next() {
    // splitmix64
    quint64 z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double PfxRandom::nextDouble() {
    // The upper 53 bits fill a double's precision exactly, so the result needs no rounding and
    // stays below 1.
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

bool PfxRandom::nextBool() {
    return (next() >> 63) != 0;
}
