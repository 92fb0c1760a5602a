#include "theme/theme_gradient_ext.h"

#include "theme/app_theme.h"

ThemeGradientExt ThemeGradientExt::fromDef(const AppThemeDef& def) {
    ThemeGradientExt e;
    e.accent = heldAccent(def);
    e.primary = heldPrimary(def);
    e.card = def.card;
    e.navBar = def.navBar;
    e.text = def.text;
    e.subText = def.subText;
    e.isDark = def.isDark;
    // A light theme may still sit on a dark gradient (theme 1): the background decides.
    const bool dark = isDarkGradient(def.bgGradient);
    // Text on the gradient must read at both ends of it, not only on its average: the lightest
    // stop of a dark gradient (theme 1's blue corner) is where a grey title fades first. Where no
    // text colour reads on every stop, the gradient is drawn deeper there until white (or black)
    // does; where the gradient allows no grey at all, the muted line is white too and differs by
    // its size alone.
    const QColor title = QColor::fromRgba(dark ? 0xFFF3F4F6 : 0xFF1F2937);
    // Deepened with room to spare: a chip's or a chosen row's light wash lies over it too.
    e.bgGradient =
        deepenedFor(def.bgGradient, title) == def.bgGradient ? def.bgGradient : deepenedFor(def.bgGradient, title, 5.5);
    e.titleOnBg = legibleOnAll(title, e.bgGradient, 4.5);
    e.mutedOnBg = legibleOnAll(QColor::fromRgba(dark ? 0xFFCBD5E1 : 0xFF4B5563), e.bgGradient, 4.5);
    // A raised button on the button gradient takes white or black, whichever reads on all of it;
    // where neither does, the gradient moves under the theme's own label (white in a light theme,
    // black in a dark one, as on its primary).
    e.buttonGradient = deepenedFor(def.buttonGradient, def.isDark ? QColor(Qt::black) : QColor(Qt::white));
    return e;
}
