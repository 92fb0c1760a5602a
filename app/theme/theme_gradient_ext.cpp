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
    e.titleOnBg = QColor::fromRgba(dark ? 0xFFF3F4F6 : 0xFF1F2937);
    e.mutedOnBg = QColor::fromRgba(dark ? 0xFFCBD5E1 : 0xFF4B5563);
    return e;
}
