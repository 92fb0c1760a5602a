#pragma once

// Small parts shared by the login panel, the log viewer and the settings page: the theme's
// colours with their fallbacks, a spinner, a status dot, a tappable label, the red error box and
// the icon-decorated text field.

#include <QAbstractButton>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QObject>
#include <QWidget>
#include <functional>

#include "widgets/kit_parts.h"
#include "widgets/page_kit.h"

class QDialog;
class QLineEdit;

inline constexpr QRgb kLoginGreen = 0xFF43A047;
inline constexpr QRgb kLoginRed = 0xFFE53935;
inline constexpr QRgb kLoginOrange = 0xFFFB8C00;


// A round dot of one colour.
class LoginDot : public QWidget {
public:
    explicit LoginDot(QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return color_; }
    QSize sizeHint() const override { return {10, 10}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

// A label that runs onTap when clicked.
class LoginTapLabel : public KitLabel {
public:
    LoginTapLabel(const QString& text, QWidget* parent = nullptr);
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A box tinted red with an error icon and the text.
class LoginErrorBox : public TintBox {
public:
    explicit LoginErrorBox(QWidget* parent = nullptr);
    KitLabel* label() const { return label_; }

private:
    KitLabel* label_;
};

// A one-line text field with an icon in front and `label` as its hint.
QLineEdit* loginField(QWidget* parent, const QString& icon, const QString& label);
