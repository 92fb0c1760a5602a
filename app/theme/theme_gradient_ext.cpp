#include "theme/theme_gradient_ext.h"

#include "theme/app_theme.h"

ThemeGradientExt ThemeGradientExt::fromDef(const AppThemeDef& def) {
    ThemeGradientExt e;
    e.bgGradient = def.bgGradient;
    e.buttonGradient = def.buttonGradient;
    e.accent = def.accent;
    e.primary = def.primary;
    e.card = def.card;
    e.navBar = def.navBar;
    e.text = def.text;
    e.subText = def.subText;
    e.isDark = def.isDark;
    // A light theme may still sit on a dark gradient (theme 1): the background decides.
    const bool dark = isDarkGradient(def.bgGradient);
    // Text on the gradient must read at both ends of it, not only on its average: the lightest
    // stop of a dark gradient (theme 1's blue corner) is where a grey title fades first. Where the
    // gradient allows no grey at all, the muted line is white too and differs by its size alone.
    e.titleOnBg = legibleOnAll(QColor::fromRgba(dark ? 0xFFF3F4F6 : 0xFF1F2937), def.bgGradient, 4.5);
    e.mutedOnBg = legibleOnAll(QColor::fromRgba(dark ? 0xFFCBD5E1 : 0xFF4B5563), def.bgGradient, 4.5);
    return e;
}
