#pragma once

// The theme colours that the replay, tournament and submission pages draw their text and marks
// in, with the light look's values while no theme has been applied (tests, previews).

#include <QColor>

#include "widgets/kit_style.h"

namespace pagepalette {

inline QColor text() {
    const ThemeGradientExt* e = Kit::ext();
    return e ? e->text : QColor(0x22, 0x22, 0x22);
}

inline QColor subText() {
    const ThemeGradientExt* e = Kit::ext();
    return e ? e->subText : QColor(0x88, 0x88, 0x88);
}

inline QColor primary() {
    const ThemeGradientExt* e = Kit::ext();
    return e ? e->primary : QColor(0x21, 0x96, 0xF3);
}

}  // namespace pagepalette
