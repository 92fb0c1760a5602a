#pragma once

// The rules of the player-name effects, apart from any widget: which elements a name gets for an
// effect record (the plan), and what each element shows at a given animation value (the frame).
// Widgets (pfx_text.h) and painters (pfx_paint.h) only carry these out.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <optional>

#include "models/player_fx.h"

struct PfxShadow {
    QColor color;
    double blur = 0;  // blur radius in logical pixels
    QPointF offset;
    friend bool operator==(const PfxShadow&, const PfxShadow&) = default;
};

enum class PfxOverflow { Ellipsis, Clip };

// The caller's text style. Absent fields fall back to the surrounding defaults.
struct PfxStyle {
    std::optional<double> size;  // logical pixels, before the text scale
    std::optional<int> weight;   // 100..900
    std::optional<QColor> color;
    std::optional<QList<PfxShadow>> shadows;
    double letterSpacing = 0;
    friend bool operator==(const PfxStyle&, const PfxStyle&) = default;
};

// The element that draws the text itself.
enum class PfxBase { Plain, RainbowShift, SunGlow, NeonFlicker, AuroraShift, DiamondPulse, BoltFlash, ShadowPulse };
// The layer around the text (only with particles switched on).
enum class PfxOverlay { None, Arc, Snow, Petal, Void, FlameAura };

struct PfxShadowPulseCfg {
    QList<PfxShadow> from;
    QList<PfxShadow> to;
    int periodMs = 0;
    bool reverse = false;
    bool step = false;
    friend bool operator==(const PfxShadowPulseCfg&, const PfxShadowPulseCfg&) = default;
};

// One repeating animation: 0 to 1 over the period, and back again when it reverses.
struct PfxAnimTiming {
    int periodMs = 0;
    bool reverse = false;
    friend bool operator==(const PfxAnimTiming&, const PfxAnimTiming&) = default;
};

// The arrangement of elements for one text and one effect record.
struct PfxPlan {
    bool hasFx = false;
    QString effectId;
    PfxBase base = PfxBase::Plain;
    // The style the text is drawn with: caller's style with the effect's weight, size and colour.
    // Its shadows are the fixed ones; animated elements compute theirs per frame.
    PfxStyle style;
    QList<QColor> gradient;   // RainbowShift
    PfxShadowPulseCfg pulse;  // ShadowPulse
    std::optional<PfxAnimTiming> baseAnim;
    bool blink = false;
    bool marquee = false;
    PfxOverlay overlay = PfxOverlay::None;
    quint32 seed = 0;

    std::optional<PfxAnimTiming> overlayAnim() const;
    bool animated() const { return baseAnim || blink || marquee || overlay != PfxOverlay::None; }
};

// What the elements show at their controllers' values.
struct PfxFrameValues {
    double base = 0;
    double blink = 0;
    double marquee = 0;
    double overlay = 0;
};
struct PfxFrame {
    QList<PfxShadow> shadows;
    QColor textColor;
    // RainbowShift: horizontal shift of the gradient as a fraction of the text width (-1..1).
    double gradientShift = 0;
    double opacity = 1;  // flicker and blink together
    double dx = 0;       // marquee sway in logical pixels
};

struct Pfx {
    static constexpr int kBlinkMs = 1100;
    static constexpr int kMarqueeMs = 2400;

    // The plan of PfxText: `fx` absent gives plain text in the caller's style.
    static PfxPlan planFor(const std::optional<PlayerFx>& fx, const PfxStyle& style, bool particles,
                           const QString& text);
    // The text colour of a plain coloured id (gold for ids without one).
    static QColor staticColorOf(const QString& id);
    static bool hasStaticColor(const QString& id);
    // A stable, non-negative hash of the displayed text (the seed of the particle layers).
    static quint32 seedOf(const QString& text);

    static PfxFrame frameAt(const PfxPlan& plan, const PfxFrameValues& v);

    // A controller's value after `elapsedMs` of running.
    static double controllerValue(qint64 elapsedMs, const PfxAnimTiming& timing);
    // The toolkit's standard ease-in-out curve (cubic Bézier 0.42, 0, 0.58, 1).
    static double easeInOut(double t);
    // Piecewise-linear keyframes (position, value), positions ascending.
    static double keyframes(const QList<QPointF>& frames, double v);

    // Element rules exposed for their tests.
    static double neonOpacity(double v);
    static double boltBoostAt(double v);
    static QColor auroraColor(double v);
    static double flashOpacity(double f);
    // The sliding-gradient translation for a text of `width` at `slide` (0..1).
    static double slidingGradientDx(double width, double slide);
    static QColor lerpColor(const QColor& a, const QColor& b, double t);
    // The outline pair in front of most glows.
    static QList<PfxShadow> outlinePair();
};

// A small deterministic generator, the same on every platform and standard library.
class PfxRandom {
public:
    explicit PfxRandom(quint64 seed) : state_(seed) {}
    quint64 next();
    // A real number from 0 (inclusive) to 1 (exclusive).
    double nextDouble();
    bool nextBool();

private:
    quint64 state_;
};
