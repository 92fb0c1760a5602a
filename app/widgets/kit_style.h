#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <type_traits>

#include "theme/theme_gradient_ext.h"

struct AppThemeDef;
class QPainter;
class QRectF;
class QEvent;
class QPixmap;
class QObject;
class QWidget;

// A colour an element keeps and reads each time it draws: a fixed one, or a function of the theme
// in use (Kit::themed(&ThemeGradientExt::subText)), so that what was built in one theme draws in
// the colours of the next. The kit's labels, badges and cells keep their colours as this.
class KitColor {
public:
    KitColor(const QColor& fixed) : fixed_(fixed) {}
    KitColor(Qt::GlobalColor fixed) : fixed_(fixed) {}
    template <typename F>
    requires std::is_invocable_r_v<QColor, const F&> KitColor(F fn) : fn_(std::move(fn)) {}
    // The colour now.
    QColor get() const { return fn_ ? fn_() : fixed_; }
    bool followsTheme() const { return static_cast<bool>(fn_); }

private:
    QColor fixed_;
    std::function<QColor()> fn_;
};

// What every kit element shares: the colours of the theme in use, the text scale, fonts and the
// icon font.
struct Kit {
    // The colours of the theme in use; null until a theme has been applied.
    static const ThemeGradientExt* ext();
    // The colours every page draws with: the theme in use, or the default theme's before one is
    // applied (tests, previews), so that no page keeps fallbacks of its own.
    static const ThemeGradientExt& colors();
    // One colour of colors(), read each time it is asked for: for elements that take a colour
    // function and repaint with the theme (Kit::themed(&ThemeGradientExt::titleOnBg)).
    static std::function<QColor()> themed(QColor ThemeGradientExt::*role);
    // The status tones: a good figure or state, a middling one, a bad one.
    static QColor green() { return argb(0xFF4CAF50); }
    static QColor orange() { return argb(0xFFFF9800); }
    static QColor red() { return argb(0xFFF44336); }
    // Makes `def` the theme in use: its colours for the kit, its palette for the whole
    // application, its style sheet for the application while no window is shown and afterwards
    // for what is shown (the rest takes it as it is shown). Re-applying the theme already in use
    // does nothing.
    static void applyTheme(const AppThemeDef& def);
    // Registers the icon font and puts the CJK families first in the application font (once).
    static void installFonts();
    // The CJK sans-serif faces tried in order for all text (the platforms' own; none ships).
    static QStringList uiFamilies();
    // The icon font, built into the program's resources (app/assets/fonts).
    static inline const QString kIconFontResource = QStringLiteral(":/assets/fonts/MaterialIcons-Regular.ttf");
    // Forgets the theme (the kit's fallback colours apply again); for tests and previews.
    static void clearTheme();

    // The factor every text size is multiplied with: what the root view set, else 1.
    static double textScale();
    // A length of `px` logical pixels at the text scale in use, rounded.
    static int scaled(double px);
    // The same, never below `px`: a box around a text that keeps its own size at small scales.
    static int scaledUp(double px);
    // The root view hands its text scale down here whenever it changes; the application font
    // (14 logical pixels times the scale) follows, which tells every widget.
    static void setTextScale(double scale);
    // A scale that wins over the root view's, for tests and previews; none gives it back.
    static void setTextScaleOverride(std::optional<double> scale);

    // A font of `px` logical pixels (times the text scale) in the app's family.
    static QFont font(double px, int weight = 400, double letterSpacing = 0);
    // The same without the text scale, for sizes that are not text.
    static QFont unscaledFont(double px, int weight = 400);

    // Material Icons: the code point of an icon name (0 when unknown), its text and its font.
    // Icon sizes are not text and are not scaled.
    static char32_t iconCode(const char* name);
    static QString iconText(const char* name);
    static QFont iconFont(double px);
    static QString iconFamily();
    // Draws an icon centred in `box`.
    static void drawIcon(QPainter& p, const QRectF& box, const char* name, double px, const QColor& color);

    // `c` with its alpha replaced by `opacity` (0..1).
    static QColor withOpacity(QColor c, double opacity);
    // `c` with its alpha multiplied by `opacity`.
    static QColor faded(QColor c, double opacity);
    static QString iconText(const QString& name) { return iconText(name.toLatin1().constData()); }
    // An icon as a picture, for widgets that take a QIcon.
    static QPixmap iconPixmap(const QString& name, double px, const QColor& color, double dpr = 1.0);
    // True for the events after which an element re-reads theme colours, fonts or the text scale.
    static bool isRestyleEvent(const QEvent* e);
    // True for the events after which an element re-reads the text scale: a font event, or the
    // element is about to be shown.
    static bool isScaleEvent(const QEvent* e);
    // Runs `refresh` (in `owner`'s context) whenever the application font changes, which is how
    // the root view announces a new text scale. Widgets alone would not always hear of it: under
    // an application style sheet a new application font does not reach every widget.
    static void onTextScaleChange(QObject* owner, std::function<void()> refresh);
    // Runs `refresh` after every new theme is applied, while `owner` lives: for what keeps the
    // colours of the theme it was built in (a model's rows, a painted cache). A widget kept out of
    // view in a shown window (a page under another) runs it when it is next shown instead.
    static void onThemeChange(QObject* owner, std::function<void()> refresh);
    // The one rule for anything that takes theme colours once instead of when it paints (a style
    // sheet, a palette, an icon's picture): `apply` runs now, after every new theme (when `w` is
    // on screen or its window is not) and whenever `w` is shown (what it lies on is known once it
    // is placed), while `w` lives.
    static void followTheme(QWidget* w, std::function<void()> apply);
    // Gives `w` the style sheet `sheet` makes of the theme in use, and makes it again after every
    // new theme and when `w` is shown; a later call replaces the function.
    static void setThemedStyleSheet(QWidget* w, std::function<QString()> sheet);
    // Gives `w` the kit's font of `px` pixels and keeps it at the text scale in use; a later call
    // for the same widget replaces the size and weight it keeps.
    static void setFont(QWidget* w, double px, int weight = 400, double letterSpacing = 0);
    // The usual refresh: `w` receives an application font event (its own handler re-reads the
    // scale) and is laid out and painted again.
    static void followTextScale(QWidget* w);
    static QColor argb(QRgb v) { return QColor::fromRgba(v); }

    // What an element is drawn on decides its title and muted colours: the theme's title colours
    // are made for the bare background gradient, a card needs the text colours. Cards, the shell's
    // page frame and dialogs mark themselves; anything else with a surface of its own (a sheet's
    // panel) marks itself with `markSurface`, a gradient page with `markSurface(w, false)`.
    static void markSurface(QWidget* w, bool surface = true);
    // Marks `w` as painting `fill` behind its children (a tinted box, a translucent panel): their
    // text is made to read against it, blended over whatever lies under `w`. A fill of half
    // opacity or more is a surface (titles take the text colours); a fainter one is a tint of what
    // lies under it.
    static void markFilled(QWidget* w, const QColor& fill);
    // The same for a fill that follows the theme in use, asked whenever a text needs it.
    static void markFilled(QWidget* w, std::function<QColor()> fill);
    // Marks `w` as painting a gradient of `stops` (the theme's button gradient): its texts are held
    // to every stop, which takes black text on a gradient that runs into a light colour.
    static void markGradient(QWidget* w, std::function<QList<QColor>()> stops);
    // The nearest mark among `w` and its ancestors; unmarked means the background gradient.
    static bool onSurface(const QWidget* w);
    // What a text in `w` is drawn on, as the colours it must read against: the gradient's stops,
    // a card's colour, a translucent fill blended over each of those under it. Empty without a
    // theme.
    static QList<QColor> groundsOf(const QWidget* w);
    // `c` moved just far enough to reach `ratio` against what `w` lies on (legibleOnAll); `c`
    // itself without a theme. Every kit text with a colour of its own passes through this, so a
    // status green stays green where it reads and darkens on a white card where it would not.
    static QColor legible(const QWidget* w, const QColor& c, double ratio = 3.0);
    // The rule for a text or mark of its own colour (a grey, a status, a team, the primary): held
    // to 4.5:1 on every part of what it lies on, a coloured tone large text (isLargeText) to 3:1,
    // moving only as far as that needs so that a green stays as green as it can.
    static QColor readable(const QWidget* w, const QColor& c);
    // The same rule against `grounds` (what Kit::groundsOf answered), for an element that asks
    // for many colours on the same ground.
    static QColor readableOn(const QList<QColor>& grounds, const QColor& c, bool large = false);
    // What `w` lies on (groundsOf) with `tint`, a translucent fill `w` paints under its own text
    // (a chip's wash of its colour), blended over each part of it.
    static QList<QColor> groundsUnder(const QWidget* w, const QColor& tint);
    // `c` held to the kit's rule on that, for a text in `font` that `w` paints itself.
    static QColor inkOn(const QWidget* w, const QColor& c, const QColor& tint, const QFont& font);
    // Whether text in `font` counts as large, which reads at 3:1: 24 px, or 18.66 px bold, at a
    // text scale of 1.
    static bool isLargeText(const QFont& font);
    // The title and muted colours of what `w` lies on (the theme's text colours on surfaces, the
    // gradient's own on the gradient), held to 4.5:1 against it as far as that can go.
    static QColor titleColor(const QWidget* w);
    static QColor mutedColor(const QWidget* w);
    // A veil for bars laid over the gradient (the shell's top and status bars): the bar colour of
    // the theme where it deepens the contrast of the gradient's title colour, else black or white
    // that does.
    static QColor veil(double opacity);
    // The card colour made opaque: the fill of panels the page must not show through.
    static QColor surface();
    // `top` blended over `bottom`, which is taken as opaque.
    static QColor over(const QColor& top, QColor bottom);
    // Gives a frameless, translucent top-level `window` rounded corners also where no compositor
    // blends it (an X11 desktop without one shows the transparent corners black): there the
    // window is cut to its rounded shape. Elsewhere the painting alone makes the corners.
    static void roundWindowCorners(QWidget* window, double radius);
    // Text and icons on a fill of the primary colour: black in a dark theme (whose primary is
    // light, a cyan), white otherwise, as the style sheet's raised buttons.
    static QColor onPrimary();
    // The red of destructive actions and failures.
    static QColor danger() { return argb(0xFFE53935); }
};
