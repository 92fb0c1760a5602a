#pragma once

// Boxes that hold a text take their size from it at the text scale in use. A column of scores or
// ranks keeps a width of its own so that rows line up, but that width is a floor, never a cap: a
// box cut to a fixed number of pixels lost the first digit of "8.00" at a large scale, and a
// number that loses a digit reads as another number.

#include <QSize>
#include <functional>

class QString;
class QWidget;

namespace kitfit {

// `w` (a label of a column) is at least `px` logical pixels wide at the text scale in use and as
// wide as its text needs, never narrower: its width follows the scale and what it shows.
void columnWidth(QWidget* w, double px);

// `w` (a badge around a short text) is a square of at least `px` logical pixels at the text scale
// in use, larger when its text needs it.
void square(QWidget* w, double px);

// `w` is at least `px` logical pixels high at the text scale in use and as high as its text needs.
void height(QWidget* w, double px);

// `w` (a painted badge) is at least `floor` logical pixels at the text scale in use and as large
// as `need` says its text wants in the fonts of that scale.
void painted(QWidget* w, QSize floor, std::function<QSize()> need);

// `w` (a button, a field, a row) is at least `px` logical pixels high and as high as a line of its
// font at the text scale in use with `pad` pixels around it.
void lineHeight(QWidget* w, int px, int pad);

// `field` (a score's field) is at least `w`×`h` logical pixels at the text scale in use and wide
// enough for `widest` (the longest value it shows) in its font, with its frame; `h` 0 leaves its
// height to the style.
void field(QWidget* field, double w, double h, const QString& widest);

}  // namespace kitfit
