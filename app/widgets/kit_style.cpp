#include "widgets/kit_style.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegion>
#include <QResource>
#include <QSet>
#include <QStackedLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "base/app_logger.h"
#include "theme/app_theme.h"

namespace {

std::optional<ThemeGradientExt> g_ext;
int g_appliedTheme = 0;
double g_scale = 1.0;
std::optional<double> g_scaleOverride;

const QString& iconFamilyName() {
    static const QString family = [] {
        // Built into the program: no platform has it, and without it every icon is a box. Read in
        // place when the resource is stored whole, rather than copied to the heap for good.
        const QResource resource(Kit::kIconFontResource);
        const QByteArray data =
            resource.compressionAlgorithm() == QResource::NoCompression
                ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size())
                : resource.uncompressedData();
        const int id = data.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(data);
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
        if (!families.isEmpty()) return families.first();
        AppLogger::error(QStringLiteral("Kit"), QStringLiteral("icon font missing: ") + Kit::kIconFontResource);
        return QStringLiteral("Material Icons");
    }();
    return family;
}

// Hears the application font change that the application object itself receives.
class FontWatcher : public QObject {
    Q_OBJECT
public:
    static FontWatcher& instance() {
        static auto* watcher = [] {
            auto* w = new FontWatcher(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(w);
            return w;
        }();
        return *watcher;
    }

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ApplicationFontChange && watched == QCoreApplication::instance()) emit changed();
        return false;
    }

private:
    using QObject::QObject;
};

// Tells who keeps colours of the theme it was built in that a new one is in use. The palette's
// own change events reach only top-level widgets as an application change; children see a
// palette change that many other things cause as well.
class ThemeWatcher : public QObject {
    Q_OBJECT
public:
    static ThemeWatcher& instance() {
        static auto* watcher = new ThemeWatcher(QCoreApplication::instance());
        return *watcher;
    }

signals:
    void changed();

private:
    using QObject::QObject;
};

}  // namespace

namespace {

// A widget in a shown window that is not shown itself (a page kept under another, a note hidden
// until it has something to say): it takes a new theme as it is shown, so that a switch costs what
// is on screen.
bool keptOutOfView(const QWidget* w) {
    return !w->isVisible() && w->window()->isVisible();
}

// A widget's theme rule, run at once or, out of view, when the widget is next shown.
class WidgetThemeRule : public QObject {
public:
    WidgetThemeRule(QWidget* w, std::function<void()> refresh) : QObject(w), w_(w), refresh_(std::move(refresh)) {
        QObject::connect(&ThemeWatcher::instance(), &ThemeWatcher::changed, this, [this] { themeChanged(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show && pending_) {
            pending_ = false;
            w_->removeEventFilter(this);
            refresh_();
        }
        return false;
    }

private:
    void themeChanged() {
        if (!keptOutOfView(w_)) {
            refresh_();
        } else if (!pending_) {
            pending_ = true;
            w_->installEventFilter(this);
        }
    }

    QWidget* w_;
    std::function<void()> refresh_;
    bool pending_ = false;
};

}  // namespace

void Kit::onThemeChange(QObject* owner, std::function<void()> refresh) {
    if (!QCoreApplication::instance()) return;
    if (auto* w = qobject_cast<QWidget*>(owner)) {
        new WidgetThemeRule(w, std::move(refresh));
        return;
    }
    QObject::connect(&ThemeWatcher::instance(), &ThemeWatcher::changed, owner, std::move(refresh));
}

namespace {

// Runs a widget's theme rule when it is shown.
class ThemeFollower : public QObject {
public:
    ThemeFollower(QWidget* w, std::function<void()> apply) : QObject(w), apply_(std::move(apply)) {
        w->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show) apply_();
        return false;
    }

private:
    std::function<void()> apply_;
};

}  // namespace

void Kit::followTheme(QWidget* w, std::function<void()> apply) {
    apply();
    new ThemeFollower(w, apply);
    if (!QCoreApplication::instance()) return;
    // Out of view the follower runs it as the widget is shown.
    QObject::connect(&ThemeWatcher::instance(), &ThemeWatcher::changed, w, [w, apply = std::move(apply)] {
        if (!keptOutOfView(w)) apply();
    });
}

void Kit::setThemedStyleSheet(QWidget* w, std::function<QString()> sheet) {
    static const char* const kKept = "kitSheet";
    const bool follows = w->property(kKept).isValid();
    w->setProperty(kKept, QVariant::fromValue(std::move(sheet)));
    auto apply = [w] {
        const auto make = w->property(kKept).value<std::function<QString()>>();
        const QString s = make ? make() : QString();
        if (w->styleSheet() != s) w->setStyleSheet(s);
    };
    if (follows) {
        apply();
        return;
    }
    followTheme(w, apply);
}

void Kit::onTextScaleChange(QObject* owner, std::function<void()> refresh) {
    if (!QCoreApplication::instance()) return;
    QObject::connect(&FontWatcher::instance(), &FontWatcher::changed, owner, std::move(refresh));
}

void Kit::setFont(QWidget* w, double px, int weight, double letterSpacing) {
    static const char* const kKept = "kitFont";
    const bool follows = w->property(kKept).isValid();
    w->setProperty(kKept, QVariantList{px, weight, letterSpacing});
    w->setFont(font(px, weight, letterSpacing));
    if (follows) return;
    onTextScaleChange(w, [w] {
        const QVariantList kept = w->property(kKept).toList();
        w->setFont(font(kept.value(0).toDouble(), kept.value(1).toInt(), kept.value(2).toDouble()));
    });
}

void Kit::followTextScale(QWidget* w) {
    onTextScaleChange(w, [w] {
        QEvent e(QEvent::ApplicationFontChange);
        QCoreApplication::sendEvent(w, &e);
        w->updateGeometry();
        w->update();
    });
}

const ThemeGradientExt* Kit::ext() {
    return g_ext ? &*g_ext : nullptr;
}

const ThemeGradientExt& Kit::colors() {
    if (g_ext) return *g_ext;
    static const ThemeGradientExt fallback = ThemeGradientExt::fromDef(themeById(1));
    return fallback;
}

std::function<QColor()> Kit::themed(QColor ThemeGradientExt::*role) {
    return [role] { return colors().*role; };
}

QStringList Kit::uiFamilies() {
    // Chinese text in a CJK sans-serif on every platform rather than a fallback chosen per glyph;
    // none ships with the program, each platform has one of these.
    return {QStringLiteral("Noto Sans CJK SC"),    // Linux
            QStringLiteral("Microsoft YaHei UI"),  // Windows
            QStringLiteral("Microsoft YaHei"),     // Windows, older
            QStringLiteral("PingFang SC"),         // macOS
            QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi Micro Hei")};
}

void Kit::installFonts() {
    static bool done = false;
    if (done || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    done = true;
    iconFamilyName();
    QFont f = QGuiApplication::font();
    QStringList families = uiFamilies();
    families.append(f.families().isEmpty() ? QStringList{f.family()} : f.families());
    f.setFamilies(families);
    QGuiApplication::setFont(f);
}

namespace {

// The theme's style sheet on the parts of the program that are shown, instead of on the
// application. A new application sheet polishes every widget of the program again, the pages kept
// under the one in view too (over a second with every page open); a sheet on a widget polishes
// that widget's subtree alone. So once a window is on screen the application keeps the sheet it
// has, and a new theme's sheet goes on each shown part: a widget that holds no stack of pages,
// reached from the windows through the shown children of those that do. A widget's own sheet
// wins over its ancestors' and the application's whatever the rules' specificity, and every
// theme's sheet has the same rules, so a part reads the new sheet alone. A part or a window not
// shown takes it as it is shown; a widget made inside a part inherits it.
class ThemeParts : public QObject {
public:
    static ThemeParts& instance() {
        static auto* parts = new ThemeParts(QCoreApplication::instance());
        return *parts;
    }

    // Makes `def` the theme of the whole program: the application's palette, and its sheet too
    // while no window is shown (and never a part has taken one).
    void apply(QApplication* app, const AppThemeDef& def) {
        const ThemeData data = def.toThemeData();
        theme_ = def.id;
        sheet_ = data.styleSheet;
        // The palette reaches every widget without matching a rule; windows made later take it
        // from the application.
        app->setPalette(data.palette);
        if (!active_ && !anyWindowShown()) {
            app->setStyleSheet(sheet_);
            base_ = def.id;
            return;
        }
        if (!active_) {
            active_ = true;
            app->installEventFilter(this);
        }
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible()) dressShown(top);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Sent to the widget that was shown (a page raised in its stack, a dialog, a menu, a
        // tooltip), after its subtree became visible and before any of it is painted.
        if (event->type() == QEvent::ShowToParent && watched->isWidgetType()) shown(static_cast<QWidget*>(watched));
        // Sent to a widget before it is first polished (its children after it).
        if (event->type() == QEvent::Polish && watched->isWidgetType()) polishing(static_cast<QWidget*>(watched));
        return false;
    }

private:
    using QObject::QObject;
    static constexpr const char* kSheet = "kitPartSheet";
    static constexpr qsizetype kFewWidgets = 32;

    static bool anyWindowShown() {
        const QWidgetList tops = QApplication::topLevelWidgets();
        return std::any_of(tops.cbegin(), tops.cend(), [](const QWidget* w) { return w->isVisible(); });
    }

    // A widget given a theme's sheet here that holds it still (a widget's own code may have set
    // another since).
    static bool isPart(const QWidget* w) {
        const QVariant given = w->property(kSheet);
        return given.isValid() && given.toString() == w->styleSheet();
    }
    // Whether `w` reads the theme in use: as a part, or from the application.
    bool current(const QWidget* w) const { return isPart(w) ? w->styleSheet() == sheet_ : theme_ == base_; }

    void shown(QWidget* w) {
        if (!w->isVisible()) return;  // under a hidden parent, whose own showing brings it
        // Inside a part the part's sheet reaches it; a window (whose palette is the
        // application's, not its parent's) is a part of its own.
        for (const QWidget* p = w; p && !p->isWindow(); p = p->parentWidget()) {
            if (p != w && isPart(p) && current(p)) return;
        }
        dressShown(w);
    }

    // A page made after a switch would be polished in the application's sheet and again in the
    // theme's as it is shown: a page of a stack or a window that will be a part takes the sheet
    // before it is polished.
    void polishing(QWidget* w) {
        if (theme_ == base_ || !w->styleSheet().isEmpty()) return;
        if (!w->isWindow()) {
            const auto* stack =
                w->parentWidget() ? qobject_cast<QStackedLayout*>(w->parentWidget()->layout()) : nullptr;
            if (!stack || stack->indexOf(w) < 0) return;
            for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
                if (p->property(kSheet).isValid()) return;  // a part's sheet reaches it, or its own showing
        }
        for (const QStackedLayout* stack : w->findChildren<QStackedLayout*>())
            if (hiddenWidgets(stack) > kFewWidgets) return;
        w->setStyleSheet(sheet_);
        w->setProperty(kSheet, sheet_);
    }

    // Gives the new sheet to every shown part in `w`'s subtree.
    void dressShown(QWidget* w) {
        QSet<const QWidget*> holding;
        // Every stack of pages (a QStackedWidget lays its pages out with one too) whose pages not
        // shown are more than a few widgets: a small one (a list or its empty note) is polished
        // with the part it lies in.
        for (const QStackedLayout* stack : w->findChildren<QStackedLayout*>()) {
            if (!stack->parentWidget() || hiddenWidgets(stack) <= kFewWidgets) continue;
            for (const QWidget* p = stack->parentWidget(); p; p = p->parentWidget()) {
                if (holding.contains(p)) break;
                holding.insert(p);
                if (p == w) break;
            }
        }
        dress(w, holding);
    }

    // The widgets of a stack's pages but the current one.
    static qsizetype hiddenWidgets(const QStackedLayout* stack) {
        qsizetype n = 0;
        for (int i = 0; i < stack->count(); ++i)
            if (const QWidget* page = stack->widget(i); page && page != stack->currentWidget())
                n += 1 + page->findChildren<QWidget*>().size();
        return n;
    }

    void dress(QWidget* w, const QSet<const QWidget*>& holding) {
        // A widget with a sheet of its own keeps it: its children take the theme's instead. A
        // part that came to hold a stack stays one (its pages not shown are polished with it).
        if (isPart(w) || (!holding.contains(w) && w->styleSheet().isEmpty())) {
            if (isPart(w) && current(w)) return;
            undressInside(w);
            if (current(w)) return;  // the application's sheet is the theme in use
            w->setStyleSheet(sheet_);
            w->setProperty(kSheet, sheet_);
            return;
        }
        for (QObject* o : w->children()) {
            auto* c = qobject_cast<QWidget*>(o);
            if (c && !c->isWindow() && c->isVisible()) dress(c, holding);
        }
    }

    // A part inside a new one (the new one held a stack when the inner one was dressed) would keep
    // its older sheet, which wins over the new one's.
    static void undressInside(QWidget* w) {
        for (QObject* o : w->children()) {
            auto* c = qobject_cast<QWidget*>(o);
            if (!c || c->isWindow()) continue;
            if (isPart(c)) {
                c->setProperty(kSheet, QVariant());
                c->setStyleSheet(QString());
            }
            undressInside(c);
        }
    }

    int theme_ = 0;  // the theme in use
    int base_ = 0;   // the theme of the application's sheet
    QString sheet_;
    bool active_ = false;
};

}  // namespace

void Kit::applyTheme(const AppThemeDef& def) {
    installFonts();
    if (g_ext && g_appliedTheme == def.id) return;
    g_ext = ThemeGradientExt::fromDef(def);
    g_appliedTheme = def.id;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) ThemeParts::instance().apply(app, def);
    if (QCoreApplication::instance()) emit ThemeWatcher::instance().changed();
}

void Kit::clearTheme() {
    g_ext.reset();
    g_appliedTheme = 0;
}

double Kit::textScale() {
    return g_scaleOverride.value_or(g_scale);
}

int Kit::scaled(double px) {
    return static_cast<int>(std::lround(px * textScale()));
}

int Kit::scaledUp(double px) {
    return static_cast<int>(std::lround(px * std::max(1.0, textScale())));
}

namespace {

// The application font carries the scale too: its change is what tells every widget (labels,
// views that measure their rows, layouts) that texts have a new size.
void applyScaleToFont() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QFont f = QApplication::font();
    const int px = Kit::scaled(14);
    if (f.pixelSize() == px) return;
    f.setPixelSize(px);
    QApplication::setFont(f);
    // Under the application style sheet the new font reaches no widget by itself: fields and
    // views that take the application font would keep the size they were built at. The watcher
    // hears only the application's own event, so this announces nothing twice.
    QEvent e(QEvent::ApplicationFontChange);
    for (QWidget* w : QApplication::allWidgets()) QCoreApplication::sendEvent(w, &e);
}

}  // namespace

void Kit::setTextScale(double scale) {
    g_scale = scale;
    applyScaleToFont();
}

void Kit::setTextScaleOverride(std::optional<double> scale) {
    g_scaleOverride = scale;
    applyScaleToFont();
}

QFont Kit::font(double px, int weight, double letterSpacing) {
    QFont f = unscaledFont(px * textScale(), weight);
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing * textScale());
    return f;
}

QFont Kit::unscaledFont(double px, int weight) {
    installFonts();
    QFont f = QApplication::font();
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
    f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    return f;
}

QString Kit::iconText(const char* name) {
    const char32_t code = iconCode(name);
    if (code == 0) return {};
    return QString::fromUcs4(&code, 1);
}

QString Kit::iconFamily() {
    return iconFamilyName();
}

QFont Kit::iconFont(double px) {
    QFont f(iconFamilyName());
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
    // Set, not left to the painter: a weight left open is taken from the widget drawn on, whose
    // font the application style sheet sets anew with every theme (an app bar's bold back arrow
    // came out regular after a new theme).
    f.setWeight(QFont::Normal);
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

void Kit::drawIcon(QPainter& p, const QRectF& box, const char* name, double px, const QColor& color) {
    p.save();
    p.setFont(iconFont(px));
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, iconText(name));
    p.restore();
}

QColor Kit::withOpacity(QColor c, double opacity) {
    c.setAlphaF(std::clamp(opacity, 0.0, 1.0));
    return c;
}

QColor Kit::faded(QColor c, double opacity) {
    c.setAlphaF(std::clamp(c.alphaF() * opacity, 0.0, 1.0));
    return c;
}

QPixmap Kit::iconPixmap(const QString& name, double px, const QColor& color, double dpr) {
    const int edge = static_cast<int>(std::ceil(px * dpr));
    QPixmap pm(edge, edge);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(iconFont(px));
    p.setPen(color);
    p.drawText(QRectF(0, 0, px, px), Qt::AlignCenter, iconText(name));
    return pm;
}

namespace {

// Keeps a window cut to its rounded rectangle as it changes size.
class CornerMask : public QObject {
public:
    CornerMask(QWidget* window, double radius) : QObject(window), radius_(radius) {
        window->installEventFilter(this);
        apply(window);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) apply(static_cast<QWidget*>(watched));
        return false;
    }

private:
    void apply(QWidget* w) const {
        QPainterPath path;
        path.addRoundedRect(QRectF(w->rect()), radius_, radius_);
        w->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    double radius_;
};

}  // namespace

void Kit::roundWindowCorners(QWidget* window, double radius) {
    // Only X11 may run without a compositor; a mask elsewhere would only cost the smooth edge.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    new CornerMask(window, radius);
}

void Kit::markSurface(QWidget* w, bool surface) {
    w->setProperty("kitOn", surface ? QStringLiteral("surface") : QStringLiteral("gradient"));
}

using FillFn = std::function<QColor()>;

void Kit::markFilled(QWidget* w, const QColor& fill) {
    markFilled(w, FillFn([fill] { return fill; }));
}

void Kit::markFilled(QWidget* w, FillFn fill) {
    w->setProperty("kitOn", QStringLiteral("tint"));
    w->setProperty("kitFill", QVariant::fromValue(std::move(fill)));
}

void Kit::markGradient(QWidget* w, std::function<QList<QColor>()> stops) {
    w->setProperty("kitOn", QStringLiteral("gradient-fill"));
    w->setProperty("kitFillStops", QVariant::fromValue(std::move(stops)));
}

namespace {

QList<QColor> stopsOf(const QWidget* w) {
    const QVariant stops = w->property("kitFillStops");
    const auto fn = stops.isValid() ? stops.value<std::function<QList<QColor>()>>() : std::function<QList<QColor>()>();
    QList<QColor> out = fn ? fn() : QList<QColor>{};
    for (QColor& c : out) c.setAlpha(255);
    return out;
}

QColor fillOf(const QWidget* w) {
    const QVariant fill = w->property("kitFill");
    const auto fn = fill.isValid() ? fill.value<std::function<QColor()>>() : std::function<QColor()>();
    if (fn) return fn();
    const ThemeGradientExt* t = Kit::ext();
    return t ? t->card : QColor(Qt::white);
}

}  // namespace

QList<QColor> Kit::groundsOf(const QWidget* w) {
    const ThemeGradientExt* t = ext();
    if (!t) return {};
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        const QVariant mark = p->property("kitOn");
        if (mark.isValid()) {
            if (mark.toString() == QLatin1String("gradient")) break;
            if (mark.toString() == QLatin1String("gradient-fill")) {
                const QList<QColor> stops = stopsOf(p);
                if (!stops.isEmpty()) return gradientSamples(stops);
                continue;
            }
            const QColor top = fillOf(p);
            if (top.alpha() == 255 || !p->parentWidget()) return {over(top, top)};  // made opaque
            QList<QColor> under = groundsOf(p->parentWidget());
            for (QColor& g : under) g = over(top, g);
            return under;
        }
        if (p->inherits("QDialog")) return {surface()};
    }
    return t->bgGradient.isEmpty() ? QList<QColor>{surface()} : gradientSamples(t->bgGradient);
}

QList<QColor> Kit::groundsUnder(const QWidget* w, const QColor& tint) {
    QList<QColor> grounds = groundsOf(w);
    if (tint.alpha() > 0)
        for (QColor& g : grounds) g = over(tint, g);
    return grounds;
}

QColor Kit::inkOn(const QWidget* w, const QColor& c, const QColor& tint, const QFont& font) {
    if (!ext()) return c;
    return readableOn(groundsUnder(w, tint), c, isLargeText(font));
}

QColor Kit::legible(const QWidget* w, const QColor& c, double ratio) {
    if (!ext()) return c;
    return legibleOnAll(c, groundsOf(w), ratio);
}

QColor Kit::readable(const QWidget* w, const QColor& c) {
    if (!ext()) return c;
    return readableOn(groundsOf(w), c, isLargeText(w->font()));
}

QColor Kit::readableOn(const QList<QColor>& grounds, const QColor& c, bool large) {
    if (grounds.isEmpty()) return c;
    // A grey is the text itself, whatever its size; a coloured tone of large text keeps more of
    // its hue at 3:1. The theme's gradients are deep enough that white holds on every stop.
    return legibleOnAll(c, grounds, large && c.hslSaturationF() >= 0.3 ? 3.0 : 4.5);
}

bool Kit::isLargeText(const QFont& font) {
    const double px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    const double base = px / std::max(0.5, textScale());
    return base >= 24 || (font.weight() >= QFont::Bold && base >= 18.66);
}

QColor Kit::onPrimary() {
    const ThemeGradientExt* t = ext();
    return t && t->isDark ? QColor(Qt::black) : QColor(Qt::white);
}

QColor Kit::veil(double opacity) {
    const ThemeGradientExt* t = ext();
    if (!t) return withOpacity(Qt::black, opacity);
    const bool lightTitle = relativeLuminance(t->titleOnBg) > 0.5;
    const bool lightBar = relativeLuminance(t->navBar) > 0.5;
    if (lightTitle != lightBar) return withOpacity(t->navBar, opacity);
    return withOpacity(lightTitle ? QColor(Qt::black) : QColor(Qt::white), opacity);
}

bool Kit::onSurface(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        const QVariant mark = p->property("kitOn");
        if (mark.isValid() && mark.toString() == QLatin1String("gradient-fill")) return false;
        if (mark.isValid() && mark.toString() == QLatin1String("tint")) {
            if (fillOf(p).alphaF() >= 0.5) return true;
            continue;  // a faint tint: what lies under it decides
        }
        if (mark.isValid()) return mark.toString() == QLatin1String("surface");
        // The style sheet fills every dialog with the card colour.
        if (p->inherits("QDialog")) return true;
    }
    return false;
}

QColor Kit::titleColor(const QWidget* w) {
    const ThemeGradientExt* t = ext();
    if (!t) return argb(0xFF6750A4);
    return legible(w, onSurface(w) ? t->text : t->titleOnBg, 4.5);
}

QColor Kit::mutedColor(const QWidget* w) {
    const ThemeGradientExt* t = ext();
    if (!t) return argb(0xFF757575);
    return legible(w, onSurface(w) ? t->subText : t->mutedOnBg, 4.5);
}

QColor Kit::surface() {
    const ThemeGradientExt* t = ext();
    QColor c = t ? t->card : QColor(Qt::white);
    c.setAlpha(255);
    return c;
}

QColor Kit::over(const QColor& top, QColor bottom) {
    return blendOver(top, bottom);
}

bool Kit::isScaleEvent(const QEvent* e) {
    switch (e->type()) {
        case QEvent::ApplicationFontChange:
        case QEvent::FontChange:
        case QEvent::Polish:
        case QEvent::Show:
            return true;
        default:
            return false;
    }
}

bool Kit::isRestyleEvent(const QEvent* e) {
    switch (e->type()) {
        case QEvent::ApplicationFontChange:
        case QEvent::ApplicationPaletteChange:
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
            return true;
        default:
            return false;
    }
}

#include "kit_style.moc"
