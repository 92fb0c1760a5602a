/*
 * Checks the player-name effects stage by stage, from the JSON record to the pixels on screen.
 * PlayerFx::fromJson gives a record, Pfx::planFor turns it and a caller's style into a plan, and
 * Pfx::frameAt turns the plan and a set of controller values into the shadows, opacity and shift
 * of one moment. PfxText and PfxName are then tested as widgets, either by rendering a frame for a
 * given time or by showing them and ticking. The ticker and its clock are shared by the whole
 * process, so every test starts with the clock pinned at 0. Painted results are judged by alpha
 * bounds, single pixels and contrast rather than by stored images.
 */
#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "models/player_fx.h"
#include "theme/app_theme.h"
#include "widget_checks.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/pfx_effects.h"
#include "widgets/pfx_paint.h"
#include "widgets/pfx_text.h"
#include "widgets/plain_text.h"

namespace {

// The badge fields stay unset; a test that needs a badge adds it to the returned record.
PlayerFx fxOf(const QString& id, bool blink = false, bool bold = false, bool marquee = false) {
    PlayerFx fx;
    fx.color = id;
    fx.blink = blink;
    fx.bold = bold;
    fx.marquee = marquee;
    return fx;
}

// Weight 500 is one that no effect in effectChoice_data uses, so a test can tell whether the
// effect or the caller set the weight of a plan.
PfxStyle style13() {
    PfxStyle s;
    s.size = 13;
    s.weight = 500;
    s.color = QColor(Qt::white);
    return s;
}

// Goes through fromRgba because the QColor constructor that takes a QRgb ignores its alpha byte.
QColor c(QRgb v) {
    return QColor::fromRgba(v);
}

// The bounding box of the pixels with some alpha.
QRect inkBounds(const QImage& img, int minAlpha = 8) {
    // A null rectangle united with a pixel gives just that pixel, so the box needs no special
    // first step. An image without ink returns the null rectangle, which callers test with
    // isEmpty().
    QRect r;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (qAlpha(img.pixel(x, y)) >= minAlpha) r |= QRect(x, y, 1, 1);
        }
    }
    return r;
}

// The area must lie inside the image, since QImage::pixel has no valid result outside it. An empty
// area gives 0.
int maxAlpha(const QImage& img, const QRect& area) {
    int m = 0;
    // QRect::bottom() and right() name the last pixel inside the rectangle, hence <= in both
    // loops.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) m = std::max(m, qAlpha(img.pixel(x, y)));
    }
    return m;
}

// QImage leaves new memory uninitialised, so the fill is what makes later alpha checks see the
// painted ink and nothing else.
QImage canvas(QSize size = QSize(300, 160)) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

}  // namespace

// Qt Test runs the private slots in order; a slot ending in _data fills the rows for the slot of
// the same name without that ending, which then runs once per row.
class TestPfx : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so a clock moved on by one row does not carry over
    // into the next.
    void init() { PfxTicker::setManualClock(0); }
    // Qt Test calls this after a failed test too, so a failure cannot leave a set time behind.
    void cleanup() { PfxTicker::setManualClock(std::nullopt); }

    // --- the record ------------------------------------------------------------------------

    void recordReading_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("blink");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("marquee");
        QTest::addColumn<std::optional<QString>>("badge");
        QTest::newRow("empty") << "{}"
                               << "gold" << false << false << false << std::optional<QString>();
        // The text "1" and the number 1 switch an option on, while "yes" leaves it off: not every
        // non-empty value counts as true.
        QTest::newRow("switches as text and numbers") << R"({"color":"neon","blink":"1","bold":1,"marquee":"yes"})"
                                                      << "neon" << true << true << false << std::optional<QString>();
        // Empty badge text has to read as no badge at all, not as a badge without letters. The
        // missing colour falls back to gold, as it does for an empty record and for a null colour.
        QTest::newRow("empty badge is none") << R"({"badgeText":"","badgeColor":""})"
                                             << "gold" << false << false << false << std::optional<QString>();
        QTest::newRow("badge") << R"({"color":"#ff0000","badgeText":"MVP"})"
                               << "#ff0000" << false << false << false << std::optional<QString>(QStringLiteral("MVP"));
        QTest::newRow("null colour") << R"({"color":null})"
                                     << "gold" << false << false << false << std::optional<QString>();
    }
    void recordReading() {
        QFETCH(QString, json);
        // object() gives an empty object when the text does not parse, so a mistyped row would be
        // read as a record with all defaults.
        const QJsonValue v = QJsonDocument::fromJson(json.toUtf8()).object();
        const std::optional<PlayerFx> fx = PlayerFx::fromJson(v);
        // QVERIFY returns from the test on failure, which keeps the dereferences below from
        // touching an empty optional.
        QVERIFY(fx);
        QTEST(fx->color, "color");
        QTEST(fx->blink, "blink");
        QTEST(fx->bold, "bold");
        QTEST(fx->marquee, "marquee");
        QTEST(fx->badgeText, "badge");
    }

    // An empty object still makes a record, filled with defaults. A bare string, even one that
    // names a colour, and a null value make none.
    void onlyAnObjectIsAnEffect() {
        QVERIFY(!PlayerFx::fromJson(QJsonValue(QStringLiteral("gold"))));
        QVERIFY(!PlayerFx::fromJson(QJsonValue()));
        QVERIFY(PlayerFx::fromJson(QJsonValue(QJsonObject())));
    }

    // Ids are matched by exact case: "gold" can be drawn here but "Gold" cannot. Hex colours and
    // unknown ids are refused as well, although a record may carry them.
    void nativeColours_data() {
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("native");
        QTest::newRow("none") << "none" << true;
        QTest::newRow("void") << "void" << true;
        QTest::newRow("gold") << "gold" << true;
        QTest::newRow("hex") << "#ff0000" << false;
        QTest::newRow("capital") << "Gold" << false;
        QTest::newRow("web only") << "phoenix" << false;
    }
    void nativeColours() {
        QFETCH(QString, color);
        QTEST(fxOf(color).nativeColorOk(), "native");
        // Adding or removing an id changes this count. effectChoice_data has the same number of
        // rows apart from none and phoenix: 13 plain colours and 14 effects with a base of their
        // own.
        QCOMPARE(PlayerFx::builtInIds().size(), 27);
    }

    // --- which elements a name gets --------------------------------------------------------

    void effectChoice_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("weight");
        QTest::addColumn<QColor>("color");  // invalid: the effect paints its own colours
        QTest::addColumn<int>("overlay");   // with particles on
        QTest::addColumn<int>("periodMs");  // 0: no animation of the text itself
        const QColor none;
        // The enums are stored as int, matching the int columns above and the casts in
        // effectChoice, so a failed comparison prints plain numbers.
        auto row = [](const char* id, PfxBase b, int w, QColor col, PfxOverlay o, int period) {
            QTest::newRow(id) << QString::fromLatin1(id) << int(b) << w << col << int(o) << period;
        };
        for (const char* id : {"gold", "fire", "ice", "purple", "green", "rose", "ocean", "amber", "mint", "cherry",
                               "silver", "blood", "teal"}) {
            // The expected colour comes from staticColorOf itself, so these rows check that the
            // plan agrees with that table, not which colour the table holds.
            row(id, PfxBase::Plain, 700, Pfx::staticColorOf(QString::fromLatin1(id)), PfxOverlay::None, 0);
        }
        row("rainbow", PfxBase::RainbowShift, 700, none, PfxOverlay::None, 4000);
        row("oceanwave", PfxBase::RainbowShift, 800, none, PfxOverlay::None, 3800);
        row("sunset", PfxBase::RainbowShift, 800, none, PfxOverlay::None, 4200);
        row("candy", PfxBase::RainbowShift, 800, none, PfxOverlay::None, 4000);
        row("sun", PfxBase::SunGlow, 800, c(0xFFFFF6D8), PfxOverlay::None, 1800);
        row("neon", PfxBase::NeonFlicker, 700, c(0xFFFF9DF2), PfxOverlay::None, 3400);
        row("aurora", PfxBase::AuroraShift, 700, none, PfxOverlay::None, 5000);
        row("diamond", PfxBase::DiamondPulse, 800, c(0xFFFFFFFF), PfxOverlay::None, 2200);
        row("lightning", PfxBase::BoltFlash, 800, c(0xFFF2FFFF), PfxOverlay::Arc, 950);
        row("flame", PfxBase::ShadowPulse, 800, c(0xFFFFE2B8), PfxOverlay::FlameAura, 700);
        row("frost", PfxBase::ShadowPulse, 700, c(0xFFE8F9FF), PfxOverlay::Snow, 3500);
        row("galaxy", PfxBase::ShadowPulse, 800, c(0xFFCDD6FF), PfxOverlay::None, 3200);
        row("sakura", PfxBase::ShadowPulse, 800, c(0xFFFFD7E6), PfxOverlay::Petal, 4000);
        row("void", PfxBase::ShadowPulse, 800, c(0xFFB39DFF), PfxOverlay::Void, 2800);
        // No case of its own: the gold fallback.
        row("none", PfxBase::Plain, 700, c(0xFFFFD700), PfxOverlay::None, 0);
        row("phoenix", PfxBase::Plain, 700, c(0xFFFFD700), PfxOverlay::None, 0);
    }
    void effectChoice() {
        QFETCH(QString, id);
        QFETCH(int, periodMs);
        QFETCH(QColor, color);
        const PfxPlan plan = Pfx::planFor(fxOf(id), style13(), true, QStringLiteral("玩家"));
        QVERIFY(plan.hasFx);
        QTEST(int(plan.base), "base");
        // value_or(0) lets a plan without a weight fail as a mismatch instead of reading an empty
        // optional.
        QTEST(plan.style.weight.value_or(0), "weight");
        if (color.isValid()) QCOMPARE(plan.style.color, std::optional<QColor>(color));
        QTEST(int(plan.overlay), "overlay");
        // A plan without a base animation compares as 0, the value the rows use for a text that
        // does not move.
        QCOMPARE(plan.baseAnim ? plan.baseAnim->periodMs : 0, periodMs);
        // Without bold the caller's size passes through unchanged; boldEnlarges covers the other
        // case.
        QCOMPARE(plan.style.size, std::optional<double>(13));
        // Without particles no effect has an overlay.
        QCOMPARE(int(Pfx::planFor(fxOf(id), style13(), false, QStringLiteral("玩家")).overlay), int(PfxOverlay::None));
    }

    void plainColoursHaveAFixedGlow() {
        const PfxPlan plan = Pfx::planFor(fxOf(QStringLiteral("teal")), style13(), false, QString());
        QVERIFY(!plan.animated());
        // The whole list is compared, so order counts: the two outline shadows come first and the
        // coloured glow follows. The frame tests rely on the same order when they skip two
        // entries.
        const QList<PfxShadow> expected =
            Pfx::outlinePair() + QList<PfxShadow>{PfxShadow{Kit::withOpacity(c(0xFF39D0C3), 0.9), 9, {}}};
        QCOMPARE(plan.style.shadows, std::optional<QList<PfxShadow>>(expected));
    }

    // Bold multiplies the size by 1.14, and a missing size counts as 13: 12 * 1.14 = 13.68 and 13
    // * 1.14 = 14.82.
    void boldEnlarges_data() {
        QTest::addColumn<std::optional<double>>("size");
        QTest::addColumn<double>("expected");
        QTest::newRow("size 12") << std::optional<double>(12) << 13.68;
        QTest::newRow("no size") << std::optional<double>() << 14.82;
    }
    void boldEnlarges() {
        QFETCH(std::optional<double>, size);
        QFETCH(double, expected);
        PfxStyle s;
        s.size = size;
        // The four ids have four different bases (plain, sliding gradient, bolt and shadow pulse),
        // so bold is checked on each of those paths. Its weight of 900 wins over the 700 or 800 of
        // the effect.
        for (const char* id : {"gold", "rainbow", "lightning", "frost"}) {
            const PfxPlan plan = Pfx::planFor(fxOf(QString::fromLatin1(id), false, true), s, false, QString());
            QCOMPARE(plan.style.weight, std::optional<int>(900));
            // The size is the result of a multiplication, so it is compared with a relative
            // tolerance rather than bit for bit.
            QVERIFY(qFuzzyCompare(*plan.style.size, expected));
        }
    }

    // Particles are asked for here, yet without a record the plan has to hand back the style
    // untouched, shadows included, and stay still.
    void noRecordKeepsTheCallersStyle() {
        PfxStyle s = style13();
        s.shadows = QList<PfxShadow>{PfxShadow{Qt::red, 3, {}}};
        const PfxPlan plan = Pfx::planFor(std::nullopt, s, true, QStringLiteral("x"));
        QVERIFY(!plan.hasFx);
        QVERIFY(!plan.animated());
        QCOMPARE(plan.style, s);
    }

    // With no caller shadows the sun frame brings six of its own. One caller shadow replaces the
    // whole set: the frame then holds that shadow alone, with neither glow nor outline added.
    void sunGlowGivesWayToCallerShadows() {
        PfxStyle s = style13();
        QCOMPARE(Pfx::frameAt(Pfx::planFor(fxOf(QStringLiteral("sun")), s, false, {}), {}).shadows.size(), 6);
        s.shadows = QList<PfxShadow>{PfxShadow{Qt::red, 3, {}}};
        QCOMPARE(Pfx::frameAt(Pfx::planFor(fxOf(QStringLiteral("sun")), s, false, {}), {}).shadows, *s.shadows);
    }

    // The seed depends on the text alone, so the same name gets the same arcs wherever it is
    // drawn, and one more character is enough to change it.
    void seedIsStablePerText() {
        QCOMPARE(Pfx::seedOf(QStringLiteral("暗夜")), Pfx::seedOf(QStringLiteral("暗夜")));
        QVERIFY(Pfx::seedOf(QStringLiteral("暗夜")) != Pfx::seedOf(QStringLiteral("暗夜2")));
        // The twenty-letter text checks that a longer input still leaves the top bit of the seed
        // clear.
        QVERIFY(Pfx::seedOf(QStringLiteral("zzzzzzzzzzzzzzzzzzzz")) <= 0x7FFFFFFFu);
        // Same arcs on every platform: the generator is our own.
        PfxRandom r(42);
        // Pinning the first output for seed 42 catches a change to the generator, which would
        // otherwise show only as differently shaped arcs.
        QCOMPARE(r.next(), 0xBDD732262FEB6E95ull);
    }

    // --- what the elements show over time --------------------------------------------------

    void controllerValues_data() {
        // With a period of 1000 a plain controller wraps, so 1000 ms gives 0 again. A reversing
        // one climbs for one period and falls for the next: 1000 ms gives 1, 1500 ms gives 0.5,
        // and a full cycle takes 2000 ms.
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<double>("value");
        QTest::newRow("start") << qint64(0) << false << 0.0;
        QTest::newRow("middle") << qint64(500) << false << 0.5;
        QTest::newRow("restarts") << qint64(1000) << false << 0.0;
        QTest::newRow("reverse top") << qint64(1000) << true << 1.0;
        QTest::newRow("reverse back") << qint64(1500) << true << 0.5;
        QTest::newRow("reverse cycle") << qint64(2000) << true << 0.0;
    }
    void controllerValues() {
        QFETCH(qint64, elapsed);
        QFETCH(bool, reverse);
        QFETCH(double, value);
        QCOMPARE(Pfx::controllerValue(elapsed, PfxAnimTiming{1000, reverse}), value);
    }

    void elementCurves_data() {
        QTest::addColumn<QString>("curve");
        QTest::addColumn<double>("v");
        QTest::addColumn<double>("expected");
        QTest::newRow("ease start") << "ease" << 0.0 << 0.0;
        QTest::newRow("ease middle") << "ease" << 0.5 << 0.5;
        // A linear curve would pass the start and middle rows too; this one, far below 0.1, proves
        // the slow start.
        QTest::newRow("ease slow start") << "ease" << 0.1 << 0.01972;
        QTest::newRow("neon deep dip") << "neon" << 0.07 << 0.5;
        // Just after the dip the opacity is halfway back from 0.5 to 1, which shows that the curve
        // ramps between its points instead of jumping.
        QTest::newRow("neon between") << "neon" << 0.08 << 0.75;
        QTest::newRow("neon faint dip") << "neon" << 0.64 << 0.85;
        QTest::newRow("neon rest") << "neon" << 0.9 << 1.0;
        QTest::newRow("bolt start") << "bolt" << 0.0 << 1.0;
        QTest::newRow("bolt flash") << "bolt" << 0.08 << 3.0;
        // The boost climbs from 1 to 3 by 0.08. Halfway there it is already at about 2.62, where a
        // straight line would be at 2.
        QTest::newRow("bolt fast rise") << "bolt" << 0.04 << 1 + 2 * std::pow(0.5, 0.3);
        // By 0.13 just an eighth of the drop of 2 has happened, so the boost is still 2.75.
        QTest::newRow("bolt slow fall") << "bolt" << 0.13 << 3 - 2 * 0.125;
        QTest::newRow("bolt strongest") << "bolt" << 0.4 << 3.5;
        QTest::newRow("bolt third") << "bolt" << 0.6 << 2.5;
        QTest::newRow("flash rise") << "flash" << 0.05 << 0.225;
        QTest::newRow("flash full") << "flash" << 0.3 << 1.0;
        QTest::newRow("flash fade") << "flash" << 0.48 << 0.5;
        QTest::newRow("flash dark") << "flash" << 0.58 << 0.0;
        // The gradient travels from one full width left of the text to one full width right of it:
        // for a width of 100, -100 at the start, 0 at the middle and 100 at the end.
        QTest::newRow("slide start") << "slide" << 0.0 << -100.0;
        QTest::newRow("slide over") << "slide" << 0.5 << 0.0;
        QTest::newRow("slide end") << "slide" << 1.0 << 100.0;
    }
    void elementCurves() {
        QFETCH(QString, curve);
        QFETCH(double, v);
        QFETCH(double, expected);
        // The curve names below must match those in the rows; a name that matches none leaves 0 as
        // the result.
        double got = 0;
        if (curve == QLatin1String("ease")) got = Pfx::easeInOut(v);
        if (curve == QLatin1String("neon")) got = Pfx::neonOpacity(v);
        if (curve == QLatin1String("bolt")) got = Pfx::boltBoostAt(v);
        if (curve == QLatin1String("flash")) got = Pfx::flashOpacity(v);
        if (curve == QLatin1String("slide")) got = Pfx::slidingGradientDx(100, v);
        // The tolerance covers expected values written with few decimals, such as 0.01972.
        QVERIFY2(std::abs(got - expected) < 1e-3, qPrintable(QString::number(got)));
    }

    // The colour at 1 equals the colour at 0, so the cycle restarts without a visible jump.
    void auroraCyclesThroughItsStops() {
        QCOMPARE(Pfx::auroraColor(0).rgba(), 0xFFA8FFE8u);
        QCOMPARE(Pfx::auroraColor(0.25).rgba(), 0xFF9AD1FFu);
        QCOMPARE(Pfx::auroraColor(0.75).rgba(), 0xFF7CFFB2u);
        QCOMPARE(Pfx::auroraColor(1).rgba(), 0xFFA8FFE8u);
        const QColor mid = Pfx::auroraColor(0.125);
        // 0.125 is halfway between the stops at 0 and 0.25, so red is the mean of 0xA8 (168) and
        // 0x9A (154), which is 161. The added 1 rounds a half up.
        QCOMPARE(mid.red(), (0xA8 + 0x9A + 1) / 2);
    }

    void framesFollowTheirControllers() {
        // flame: a hard flicker between its two shadow sets.
        const PfxPlan flame = Pfx::planFor(fxOf(QStringLiteral("flame")), style13(), false, {});
        // The first frame value drives the base effect and the middle two drive blink and sway. At
        // 0.49 flame shows its first shadow set whole and at 0.5 its second, with no blend between
        // them.
        const PfxFrame f0 = Pfx::frameAt(flame, PfxFrameValues{0.49, 0, 0, 0});
        const PfxFrame f1 = Pfx::frameAt(flame, PfxFrameValues{0.5, 0, 0, 0});
        // mid(2) skips the outline pair, which stands in front of the changing shadows and is the
        // same in both states.
        QCOMPARE(f0.shadows.mid(2), flame.pulse.from);
        QCOMPARE(f1.shadows.mid(2), flame.pulse.to);
        QCOMPARE(f1.shadows.mid(0, 2), Pfx::outlinePair());
        // galaxy: blended halfway at the eased middle.
        const PfxPlan galaxy = Pfx::planFor(fxOf(QStringLiteral("galaxy")), style13(), false, {});
        // Easing leaves 0.5 at 0.5, so each blur here is the plain mean of its two ends. Entries 2
        // and 3 are the first ones after the outline pair.
        const PfxFrame g = Pfx::frameAt(galaxy, PfxFrameValues{0.5, 0, 0, 0});
        QCOMPARE(g.shadows.at(2).blur, 9.0);
        QCOMPARE(g.shadows.at(3).blur, 19.0);
        // lightning: the glow widens with the flash.
        const PfxPlan bolt = Pfx::planFor(fxOf(QStringLiteral("lightning")), style13(), false, {});
        // The last shadow's blur of 28 is multiplied by the bolt boost: 3.5 at 0.4 gives 98, and
        // at 0.25 the boost is back at 1.
        QCOMPARE(Pfx::frameAt(bolt, PfxFrameValues{0.4, 0, 0, 0}).shadows.last().blur, 28 * 3.5);
        QCOMPARE(Pfx::frameAt(bolt, PfxFrameValues{0.25, 0, 0, 0}).shadows.last().blur, 28.0);
        // blink and sway together.
        const PfxPlan both = Pfx::planFor(fxOf(QStringLiteral("gold"), true, false, true), style13(), false, {});
        QVERIFY(both.blink && both.marquee);
        // At rest the name is fully opaque and shifted 7 pixels left. At the far end it has faded
        // to 0.35 and sits 7 pixels right, so the two movements do not disturb each other.
        const PfxFrame rest = Pfx::frameAt(both, PfxFrameValues{0, 0, 0, 0});
        const PfxFrame far = Pfx::frameAt(both, PfxFrameValues{0, 1, 1, 0});
        QCOMPARE(rest.opacity, 1.0);
        QCOMPARE(rest.dx, -7.0);
        QVERIFY(std::abs(far.opacity - 0.35) < 1e-9);
        QCOMPARE(far.dx, 7.0);
    }

    // --- painted frames ----------------------------------------------------------------------

    void swayMovesThePaintedName() {
        PfxText text(QStringLiteral("Skarn"), fxOf(QStringLiteral("gold"), false, false, true), style13());
        text.resize(text.sizeHint());
        // The high alpha threshold drops the faint edge of the glow, so the box follows the
        // letters.
        const QRect left = inkBounds(text.renderFrame(0), 128);
        const QRect right = inkBounds(text.renderFrame(2400), 128);
        QVERIFY(!left.isEmpty());
        // Time 0 is the left end of the sway at -7 and 2400 ms the right end at +7, hence 14
        // pixels.
        QCOMPARE(right.left() - left.left(), 14);
        QCOMPARE(text.sizeHint(), text.size());  // the layout never changes
    }

    void blinkDimsTheName() {
        PfxText text(QStringLiteral("Skarn"), fxOf(QStringLiteral("gold"), true), style13());
        text.resize(text.sizeHint());
        QPointF origin;
        // The rendered image is larger than the widget because it includes the glow around it;
        // origin tells where the widget's own box begins inside it.
        const QImage bright = text.renderFrame(0, &origin);
        const QImage dim = text.renderFrame(1100);
        const QRect box(origin.toPoint(), text.size());
        const int a = maxAlpha(bright, box);
        const int b = maxAlpha(dim, box);
        // With a full alpha of 255 the dimmed name should peak near 0.35 * 255 = 89, and the
        // margin of 12 accepts 78 to 101.
        QVERIFY2(a > 240 && std::abs(b - 0.35 * a) < 12, qPrintable(QStringLiteral("%1 %2").arg(a).arg(b)));
    }

    void rainbowSlidesItsColours() {
        // Wide letters without gaps make it likely that some pixel is fully covered, which the
        // search below needs.
        PfxText text(QStringLiteral("WWWWWWWW"), fxOf(QStringLiteral("rainbow")), style13());
        text.resize(text.sizeHint());
        QPointF origin;
        // The two times are a quarter and a half of the 4000 ms period, so the gradient has moved
        // between them.
        const QImage a = text.renderFrame(1000, &origin);
        const QImage b = text.renderFrame(2000);
        // The same glyph pixel takes another colour as the gradient slides.
        const QRect box(origin.toPoint(), text.size());
        QPoint solid;
        // Finds the first fully opaque pixel, column by column. The break leaves just the inner
        // loop, so the outer one also stops once solid is set; a null point means that nothing was
        // found.
        for (int x = box.left(); x < box.right() && solid.isNull(); ++x) {
            for (int y = box.top(); y < box.bottom(); ++y) {
                if (qAlpha(a.pixel(x, y)) == 255) {
                    solid = QPoint(x, y);
                    break;
                }
            }
        }
        QVERIFY(!solid.isNull());
        QVERIFY(a.pixel(solid) != b.pixel(solid));
        // The pixel stays opaque, so it was the colour that changed and not the position of the
        // letter.
        QCOMPARE(qAlpha(b.pixel(solid)), 255);
    }

    void glowsReachBeyondTheBox() {
        PfxText text(QStringLiteral("Skarn"), fxOf(QStringLiteral("sun")), style13());
        text.resize(text.sizeHint());
        const QMargins m = text.overflowMargins();
        QVERIFY(m.left() > 20 && m.top() > 20);
        QPointF origin;
        // 900 ms is the middle of sun's 1800 ms period. The low threshold of 4 below counts the
        // thin outer glow as ink.
        const QImage img = text.renderFrame(900, &origin);
        const QRect ink = inkBounds(img, 4);
        QVERIFY(ink.left() < origin.x() - 10);
        QVERIFY(ink.top() < origin.y() - 10);
    }

    // --- arcs, aura and particles --------------------------------------------------------------

    void arcsAreDeterministicPerSeed() {
        const QRectF box(100, 60, 100, 20);
        auto paint = [&](double t, quint32 seed) {
            QImage img = canvas();
            QPainter p(&img);
            PfxLayers::paintArcs(p, box, t, seed);
            return img;
        };
        // One run of t from 0 to 1 holds seven flashes, so (n + f) / 7 is fraction f of flash n.
        // Flash opacity is 1 at f = 0.3 and 0 from 0.58 on, which is why this value is lit and the
        // later ones with n = 3 are dark.
        const double lit = 0.3 / 7;  // full strength of the first flash
        QCOMPARE(paint(lit, 7), paint(lit, 7));
        QVERIFY(paint(lit, 7) != paint(lit, 8));
        // The dark part of every flash paints nothing.
        for (double f : {0.58, 0.7, 0.99}) QVERIFY(inkBounds(paint((3 + f) / 7, 7), 1).isEmpty());
        // Arcs run across and beyond the name's box.
        QRect ink;
        // The arcs of a single seed might stay within the box, so the ink of eleven seeds is
        // joined before its reach is checked.
        for (quint32 seed = 1; seed < 12; ++seed) ink |= inkBounds(paint(lit, seed), 1);
        QVERIFY(!box.toRect().contains(ink));
        QVERIFY(ink.left() < box.left() || ink.right() > box.right());
    }

    void zeroSizedBoxesPaintNothing() {
        QImage img = canvas();
        QPainter p(&img);
        PfxLayers::paintArcs(p, QRectF(50, 50, 0, 20), 0.3 / 7, 1);
        PfxLayers::paintAura(p, QRectF(50, 50, 100, 0), 0.2, 1);
        // The box is a normal one here; nothing is drawn because Arc belongs to paintArcs and is
        // not a particle kind.
        PfxLayers::paintParticles(p, QRectF(50, 50, 100, 20), PfxOverlay::Arc, 0.5);
        p.end();
        QVERIFY(inkBounds(img, 1).isEmpty());
    }

    void auraGlowsBehindTheMiddle() {
        QImage img = canvas();
        QPainter p(&img);
        const QRectF box(100, 70, 100, 20);
        PfxLayers::paintAura(p, box, 0.25, 3);
        p.end();
        const QRect ink = inkBounds(img, 2);
        // The box spans y 70 to 90, so the aura has to reach above 60 and below 100.
        QVERIFY(ink.top() < box.top() - 10 && ink.bottom() > box.bottom() + 10);
        const QColor centre = img.pixelColor(box.center().toPoint());
        QVERIFY(centre.red() > centre.blue());
    }

    void particlesSitAtBothEnds_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("snow") << int(PfxOverlay::Snow);
        QTest::newRow("petal") << int(PfxOverlay::Petal);
        QTest::newRow("void") << int(PfxOverlay::Void);
    }
    void particlesSitAtBothEnds() {
        QFETCH(int, kind);
        QImage img = canvas();
        QPainter p(&img);
        const QRectF box(100, 60, 100, 20);
        PfxLayers::paintParticles(p, box, PfxOverlay(kind), 0.3);
        p.end();
        // The image is cut at x = 150, the middle of the box, so each half is searched for its own
        // group of particles. Coordinates in a copy start at 0, so the right half is moved back by
        // 150 before it is compared with the box.
        const QRect left = inkBounds(img.copy(0, 0, 150, 160), 16);
        const QRect right = inkBounds(img.copy(150, 0, 150, 160), 16).translated(150, 0);
        QVERIFY(!left.isEmpty() && !right.isEmpty());
        QVERIFY(left.left() < box.left() + 5);
        QVERIFY(right.right() > box.right() - 5);
        // Nothing in the middle of the name.
        QVERIFY(inkBounds(img.copy(130, 0, 40, 160), 16).isEmpty());
    }

    // --- the name element -----------------------------------------------------------------------

    void nameElement_data() {
        QTest::addColumn<std::optional<PlayerFx>>("fx");
        QTest::addColumn<bool>("effect");  // the name part draws the effect
        QTest::addColumn<int>("weight");   // of the name part
        QTest::addColumn<bool>("badge");
        QTest::addColumn<bool>("marker");
        using F = std::optional<PlayerFx>;
        QTest::newRow("no record") << F() << false << 500 << false << false;
        // Every switch is on, yet blink and marquee must have no effect. Bold still counts, but
        // with weight 800 instead of the 900 that a drawn effect gets.
        PlayerFx none = fxOf(QStringLiteral("none"), true, true, true);
        none.badgeText = QStringLiteral("管理");
        QTest::newRow("none with badge") << F(none) << false << 800 << true << false;
        // An effect that cannot be drawn here leaves the caller's weight of 500 and adds the
        // marker. The none row gets no marker, because having no effect loses nothing.
        QTest::newRow("web only") << F(fxOf(QStringLiteral("phoenix"), true, false, true)) << false << 500 << false
                                  << true;
        QTest::newRow("drawable") << F(fxOf(QStringLiteral("neon"), true)) << true << 700 << false << false;
    }
    void nameElement() {
        QFETCH(std::optional<PlayerFx>, fx);
        PfxName name(QStringLiteral("玩家甲"), fx, style13());
        QTEST(name.namePart()->plan().hasFx, "effect");
        QTEST(name.namePart()->plan().style.weight.value_or(0), "weight");
        QTEST(name.badge() != nullptr, "badge");
        QTEST(name.marker() != nullptr, "marker");
        // Only drawable effects blink or sway.
        if (!name.isDrawable()) QVERIFY(!name.namePart()->plan().animated());
        // The rows expect a marker just where a record is given, and the check above has already
        // compared the two, so fx can be dereferenced inside.
        if (name.marker()) {
            QCOMPARE(name.marker()->text(), Kit::iconText("auto_awesome"));
            // The effect's name comes from the server: the tooltip shows it as plain text.
            QCOMPARE(name.marker()->toolTip(),
                     plaintext::toolTip(
                         QStringLiteral("网页专属特效[%1]，原生端降级显示，完整效果见网页版").arg(fx->color)));
        }
        // Lists never get particles.
        QCOMPARE(int(name.namePart()->plan().overlay), int(PfxOverlay::None));
    }

    // When space runs out the name gives way first: the badge keeps its full width and the name is
    // cut with an ellipsis.
    void longNameShrinksBeforeTheBadge() {
        PlayerFx fx = fxOf(QStringLiteral("gold"));
        fx.badgeText = QStringLiteral("MVP");
        PfxName name(QStringLiteral("一个非常非常非常长的玩家名字"), fx, style13());
        name.resize(90, name.sizeHint().height());
        name.show();
        // Lets the layout settle, so the widths below are those the widgets were really given.
        QApplication::processEvents();
        QCOMPARE(name.badge()->width(), name.badge()->sizeHint().width());
        QVERIFY(name.namePart()->width() < name.namePart()->sizeHint().width());
        QVERIFY(name.namePart()->shownText().endsWith(QStringLiteral("…")));
    }

    void badgeColours_data() {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("ink");
        using T = std::optional<QString>;
        // Six hex digits, with or without the #, are accepted. Other lengths and a leading space
        // fall back to this grey.
        const QColor grey = c(0xFF4B5563);
        // Text on the bright yellow fill is nearly black, while on the dark blue and the grey it
        // is white.
        const QColor black87 = Kit::withOpacity(Qt::black, 0.87);
        QTest::newRow("none") << T() << grey << QColor(Qt::white);
        QTest::newRow("five digits") << T(QStringLiteral("#12345")) << grey << QColor(Qt::white);
        QTest::newRow("eight digits") << T(QStringLiteral("FF123456")) << grey << QColor(Qt::white);
        QTest::newRow("not trimmed") << T(QStringLiteral(" FFEB3B")) << grey << QColor(Qt::white);
        QTest::newRow("bright yellow") << T(QStringLiteral("#FFEB3B")) << c(0xFFFFEB3B) << black87;
        QTest::newRow("dark blue") << T(QStringLiteral("1E3A8A")) << c(0xFF1E3A8A) << QColor(Qt::white);
    }
    void badgeColours() {
        QFETCH(std::optional<QString>, text);
        PfxBadge badge(QStringLiteral("MVP"), PfxName::parseBadgeColor(text));
        QTEST(badge.fillColor(), "fill");
        QTEST(badge.textColor(), "ink");
    }

    // --- ticking only while shown ---------------------------------------------------------------

    void animatesOnlyWhileShown() {
        PfxTicker& ticker = PfxTicker::instance();
        QWidget page;
        auto* col = new QVBoxLayout(&page);
        auto* animated = new PfxText(QStringLiteral("闪电"), fxOf(QStringLiteral("lightning")), style13(), 1,
                                     PfxOverflow::Ellipsis, true);
        auto* still = new PfxText(QStringLiteral("金色"), fxOf(QStringLiteral("gold")), style13());
        col->addWidget(animated);
        col->addWidget(still);
        QVERIFY(!animated->isAnimating());
        page.show();
        QVERIFY(animated->isAnimating());
        QVERIFY(!still->isAnimating());
        QVERIFY(ticker.isRunning());
        page.hide();
        QVERIFY(!animated->isAnimating());
        QVERIFY(!ticker.isRunning());
        page.show();
        QVERIFY(ticker.isRunning());
        // The widget is deleted while still visible, so its destructor, not a hide, has to release
        // the ticker.
        delete animated;
        QVERIFY(!ticker.isRunning());
    }

    // Falling, turning and breathing particles move on every frame: a petal turning 8° per step
    // stutters.
    void particlesMoveOnEveryTick_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("periodMs");
        // These are the periods of the overlay, not of the text: frost's own shadows pulse at 3500
        // ms while its snow runs at 3200.
        QTest::newRow("snow") << "frost" << 3200;
        QTest::newRow("petal") << "sakura" << 2800;
        QTest::newRow("void star") << "void" << 2100;
        QTest::newRow("arcs") << "lightning" << 3170;
    }
    void particlesMoveOnEveryTick() {
        QFETCH(QString, id);
        QFETCH(int, periodMs);
        PfxText text(QStringLiteral("名字"), fxOf(id), style13(), 1, PfxOverflow::Ellipsis, true);
        // The clock stands at 0 when the animation starts, so the set time below equals the
        // elapsed time.
        text.show();
        QVERIFY(text.isAnimating());
        for (int tick = 1; tick <= 3; ++tick) {
            const qint64 now = tick * PfxTicker::kDefaultIntervalMs;
            // The time must be set before tick(), which takes the values for the new moment.
            PfxTicker::setManualClock(now);
            PfxTicker::instance().tick();
            // The value must be the exact share of the period after every tick; one rounded to
            // coarser steps would fail here.
            QCOMPARE(text.shownValues().overlay, double(now) / periodMs);
        }
    }

    // The plan is replaced while the widget stays visible, so setFx itself has to switch the
    // timing over and, for an effect without animation, stop it. No show or hide event comes to do
    // that.
    void changingTheEffectKeepsTheAnimationRunning() {
        QWidget page;
        auto* col = new QVBoxLayout(&page);
        auto* text = new PfxText(QStringLiteral("x"), fxOf(QStringLiteral("galaxy")), style13());
        col->addWidget(text);
        page.show();
        text->setFx(fxOf(QStringLiteral("void")));
        QCOMPARE(text->plan().baseAnim, std::optional<PfxAnimTiming>(PfxAnimTiming{2800, true}));
        QVERIFY(text->isAnimating());
        text->setFx(fxOf(QStringLiteral("gold")));
        QVERIFY(!text->isAnimating());
    }

    void glowPaintsOutsideItsRowWithoutChangingTheLayout() {
        QWidget window;
        window.resize(300, 160);
        auto* row = new QWidget(&window);
        auto* layout = new QVBoxLayout(row);
        // Without margins the row is exactly as tall as the text, so a pixel above the row cannot
        // come from inside it.
        layout->setContentsMargins(0, 0, 0, 0);
        auto* text = new PfxText(QStringLiteral("Skarn"), fxOf(QStringLiteral("frost")), style13());
        layout->addWidget(text);
        row->setGeometry(100, 60, 100, text->sizeHint().height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(row->height(), text->sizeHint().height());
        const QImage img = window.grab().toImage();
        // The frost glow shows above the row, where the row itself cannot paint.
        const QColor above = img.pixelColor(120, 60 - 6);
        const QColor far = img.pixelColor(5, 5);
        QVERIFY2(above != far, qPrintable(above.name(QColor::HexArgb)));
    }

    // --- what the name lies on -------------------------------------------------------------

    // Every effect keeps its glow, and its glyphs read on the card under them: a pale sun, gold or
    // diamond name darkens on a white card, and a name built in one theme reads in the next.
    void effectNamesReadOnTheirCard_data() {
        QTest::addColumn<QString>("effect");
        QTest::addColumn<int>("builtIn");
        QTest::addColumn<int>("shownIn");
        // Every built-in effect, no effect, and three at the faintest of their blink.
        QStringList effects = PlayerFx::builtInIds();
        // The empty id stands for a name without a record, and the "+blink" ending is taken apart
        // again by the test. With three grounds each, the 27 ids and these four give 93 rows.
        effects << QString() << QStringLiteral("fire+blink") << QStringLiteral("gold+blink")
                << QStringLiteral("void+blink");
        // A light theme (white cards), a dark one, and a name built in the light one shown in the
        // dark one (a community switch under an open page).
        const QList<std::tuple<const char*, int, int>> grounds = {
            {"light", 22, 22}, {"dark", 2, 2}, {"switched", 22, 2}};
        for (const QString& e : effects)
            for (const auto& [name, built, shown] : grounds)
                QTest::newRow(qPrintable((e.isEmpty() ? QStringLiteral("plain") : e) + u'-' + QLatin1String(name)))
                    << e << built << shown;
    }
    void effectNamesReadOnTheirCard() {
        QFETCH(QString, effect);
        QFETCH(int, builtIn);
        QFETCH(int, shownIn);
        // The theme must be in place before the widgets are built, so that the switched rows
        // really start from the light one.
        Kit::applyTheme(themeById(builtIn));
        QWidget window;
        window.resize(360, 120);
        auto* col = new QVBoxLayout(&window);
        auto* card = new AppCard;
        col->addWidget(card);
        PfxStyle style;
        style.size = 14;
        style.weight = 700;
        const bool blink = effect.endsWith(QLatin1String("+blink"));
        // Takes the part before the plus sign: "fire+blink" gives "fire", and an id without one
        // comes back whole.
        const QString id = effect.section(u'+', 0, 0);
        auto* name =
            new PfxName(QStringLiteral("玩家名Skarn"), id.isEmpty() ? std::nullopt : std::optional(fxOf(id, blink)),
                        style, 1, PfxOverflow::Ellipsis, card);
        card->contentLayout()->addWidget(name);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Applied after the window is visible, as in a switch under an open page. In the light and
        // dark rows it is the same theme again.
        Kit::applyTheme(themeById(shownIn));
        if (blink) {
            // Moves the clock to the end of one blink, where the name is faintest and hardest to
            // read. The check on the blink value makes sure that the tick reached the widget.
            PfxTicker::setManualClock(Pfx::kBlinkMs);
            PfxTicker::instance().tick();
            QVERIFY(name->namePart()->shownValues().blink > 0.9);
        }
        QApplication::processEvents();
        int measured = 0;
        const QList<FaintText> faint = faintNames(&window, window.grab().toImage(), &measured);
        // An empty list of faint names would also result if no name had been found, so the count
        // has to show that this one was measured.
        QCOMPARE(measured, 1);
        // value(0) returns a default entry for an empty list, so building the message stays within
        // range when nothing is faint.
        QVERIFY2(faint.isEmpty(), qPrintable(QStringLiteral("%1:1").arg(faint.value(0).contrast, 0, 'f', 2)));
    }
};

// Supplies a main() with the application object the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestPfx)
#include "tst_pfx.moc"
