#pragma once

#include <QColor>
#include <QList>

struct AppThemeDef;

// The colours every custom-drawn element takes from the theme in use.
struct ThemeGradientExt {
    QList<QColor> bgGradient;
    QList<QColor> buttonGradient;
    QColor accent;
    QColor primary;
    QColor card;
    QColor navBar;
    QColor text;
    QColor subText;
    bool isDark = false;
    // Text drawn straight on the background gradient (titles and muted lines).
    QColor titleOnBg;
    QColor mutedOnBg;

    static ThemeGradientExt fromDef(const AppThemeDef& def);
};
