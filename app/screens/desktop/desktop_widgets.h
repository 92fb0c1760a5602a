#pragma once

// Small pieces the shell and its panes share: text and icons that take their colour from the
// theme in use when they paint (so a theme change needs no rebuild), hairline dividers and the
// fixed status colours.

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

#include "widgets/kit_style.h"

class QPainter;
class QScrollArea;
class QRectF;

namespace desk {

using ColorFn = std::function<QColor()>;


// The status colours of scores and states.
inline const QColor kGreen = QColor::fromRgba(0xFF4CAF50);
inline const QColor kLightGreen = QColor::fromRgba(0xFFA5D6A7);
inline const QColor kOrange = QColor::fromRgba(0xFFFF9800);
inline const QColor kRed = QColor::fromRgba(0xFFF44336);
inline const QColor kAmber = QColor::fromRgba(0xFFFFC107);
inline const QColor kGrey = QColor::fromRgba(0xFF9E9E9E);

// A status colour for text and marks drawn straight on the background gradient, moved just far
// enough from the gradient to read on it (the green on a purple gradient, for one).
QColor onBg(const QColor& tone);

// Green from 5.5 on, orange from 4.0 on, red below.
QColor scoreColor(double score);

// A small square filled with a theme's button gradient (the colour mark of a community).
void paintSwatch(QPainter& p, const QRectF& box, const QList<QColor>& colors, double radius = 3);

// An icon of the icon font drawn as an outline: the font has filled glyphs only, and the
// navigation shows the panes that are not selected in outline.
void drawOutlinedIcon(QPainter& p, const QRectF& box, const char* name, double px, const QColor& color);

// One line of text in `px` logical pixels (times the text scale), cut with an ellipsis when it
// does not fit. Shown as plain text whatever it holds.
class ShellText : public QWidget {
    Q_OBJECT
public:
    ShellText(const QString& text, double px, int weight, ColorFn color, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setColor(ColorFn color);
    QColor color() const { return color_ ? color_() : QColor(Qt::white); }
    // The colour drawn: color() moved just far enough to read on what the text lies on.
    QColor shownColor() const { return Kit::readable(this, color()); }
    // Up to `lines` lines, wrapped at word or character boundaries; the last one elided.
    void setMaxLines(int lines);
    void setAlignment(Qt::Alignment a);
    // A text that must not be cut (a short title): the layout gives it its whole width.
    void setKeepWhole(bool whole);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList linesFor(int width) const;
    // Layouts ask few widgets for their height at a width: a text of several lines keeps its
    // own minimum height to the lines it needs at its width.
    void fitHeight();

    bool settingFont_ = false;
    QString text_;
    double px_;
    int weight_;
    ColorFn color_;
    int maxLines_ = 1;
    bool whole_ = false;
    Qt::Alignment align_ = Qt::AlignLeft | Qt::AlignVCenter;
};

// One icon of the icon font.
class ShellIcon : public QWidget {
    Q_OBJECT
public:
    ShellIcon(const QString& name, double px, ColorFn color, QWidget* parent = nullptr);
    void setIcon(const QString& name);
    void setColor(ColorFn color);
    void setOutlined(bool outlined);
    QString icon() const { return name_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    double px_;
    ColorFn color_;
    bool outlined_ = false;
};

// A small painted control that answers a click: it repaints as the mouse enters and leaves (its
// paintEvent reads underMouse()) and calls tapped() when the left button is released over it.
class TapArea : public QWidget {
    Q_OBJECT
public:
    explicit TapArea(QWidget* parent = nullptr);

protected:
    // May delete this widget (a list entry that closes its list): nothing runs after it.
    virtual void tapped(QPoint at) = 0;

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A hairline in the muted colour.
class ShellDivider : public QWidget {
    Q_OBJECT
public:
    explicit ShellDivider(Qt::Orientation o, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace desk
