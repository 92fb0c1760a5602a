#pragma once

#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>

// What the widget toolkit needs of a theme: the application palette and one application style
// sheet. Both are derived once per theme and re-applied only when the theme in use changes.
// Buttons take the variants kitVariant="outlined", "text" and "chip" (a dynamic property);
// labels the text roles kitText="titleLarge", "titleMedium" and "bodySmall".
struct ThemeData {
    QPalette palette;
    QString styleSheet;
};

// One built-in colour theme.
struct AppThemeDef {
    int id = 1;
    QString name;
    QString emoji;
    bool isDark = false;
    QColor primary;
    QColor primaryVariant;
    QColor secondary;
    QColor text;
    QColor subText;
    QColor inputFill;
    QColor card;
    QColor navBar;
    QColor accent;
    QList<QColor> bgGradient;
    QList<QColor> buttonGradient;

    ThemeData toThemeData() const;
    // Colour of a title or icon drawn straight on the page background.
    QColor onBackground() const;
};

// The theme's primary and accent as the program draws them: as text on the theme's card and as a
// fill under Kit::onPrimary's black or white, both of which want 4.5:1 (a rose primary on a white
// card reads at 2.4, and so does the white label of a raised button filled with it).
QColor heldPrimary(const AppThemeDef& t);
QColor heldAccent(const AppThemeDef& t);
// `stops` as a ground for `ink` at `ratio`: unchanged where the ink (or, crossing over, its
// opposite) already reads on every part of the gradient; otherwise the stops move away from the
// ink just far enough (theme 1's blue corner under white titles).
QList<QColor> deepenedFor(const QList<QColor>& stops, const QColor& ink, double ratio = 4.5);
// What a text on a gradient of `stops` must read against: the stops and the blends between them.
QList<QColor> gradientSamples(const QList<QColor>& stops);

// The 54 built-in themes, id 1 first.
const QList<AppThemeDef>& appThemes();
// The theme with that id; theme 1 when no theme has it.
const AppThemeDef& themeById(int id);
bool themeExists(int id);

// `a` moved towards `b` by `t` (0 = a, 1 = b), alpha included.
QColor mixColor(const QColor& a, const QColor& b, double t);
// Relative luminance of an sRGB colour (alpha ignored), 0 (black) to 1 (white).
double relativeLuminance(const QColor& c);
// A text colour that reads on `background`: dark grey on light colours, white otherwise.
QColor readableOn(const QColor& background);
// The contrast ratio of two colours (alpha ignored), 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// `tone` moved just far enough to reach `ratio` against `background`: a status colour that stays
// itself where it already reads (legibleOnAll with one ground).
QColor legibleOn(const QColor& tone, const QColor& background, double ratio = 3.0);
// `tone` moved just far enough to reach `ratio` against every one of `grounds` (the stops of a
// gradient, a tint over each of them): a translucent tone is first made more opaque, then moved
// towards white if it is lighter than the grounds, else towards black, and to the other side only
// where its own cannot get there and the other can. Where no colour reaches `ratio` on all of them
// (white on a mid-bright gradient), the one on its side that comes closest.
QColor legibleOnAll(const QColor& tone, const QList<QColor>& grounds, double ratio = 3.0);
// `top` blended over `bottom`, which is taken as opaque.
QColor blendOver(const QColor& top, const QColor& bottom);
// The colour a gradient reads as behind text: its colours averaged, ends weighing double.
QColor gradientTone(const QList<QColor>& colors);
// Whether text on this gradient needs light colours. The ends weigh double because they fill the
// corners a reader looks at first; an empty gradient counts as dark.
bool isDarkGradient(const QList<QColor>& colors);
