/*
 * Draws a status dot, makes a label clickable, and assembles a tinted error box and a text field
 * with a leading icon. The parts hold no login logic: the caller sets the dot's colour, assigns
 * onTap and writes the message through the error box's label.
 */
#include "screens/login/login_widgets.h"

#include <QAction>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"

LoginDot::LoginDot(QWidget* parent) : QWidget(parent), color_(Kit::argb(kLoginGreen)) {
    setFixedSize(10, 10);
}

void LoginDot::setColor(const QColor& color) {
    color_ = color;
    update();
}

void LoginDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    // One pixel is left free on each side, so the circle is 8 across in the 10 pixel widget and
    // its smoothed edge is not cut off.
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
}

LoginTapLabel::LoginTapLabel(const QString& text, QWidget* parent) : KitLabel(text, 13, 400, std::nullopt, parent) {
    setCursor(Qt::PointingHandCursor);
}

void LoginTapLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Calling an empty std::function throws, hence the test. The base handler still runs on this
    // label afterwards, so onTap must not delete the label directly; deleteLater() is fine.
    if (event->button() == Qt::LeftButton && onTap) onTap();
    KitLabel::mouseReleaseEvent(event);
}

LoginErrorBox::LoginErrorBox(QWidget* parent)
    : TintBox(Kit::withOpacity(Kit::argb(kLoginRed), 0.10), Kit::withOpacity(Kit::argb(kLoginRed), 0.35), 10, parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    auto* icon = KitLabel::icon(QStringLiteral("error_outline"), 18, Kit::argb(kLoginRed), this);
    row->addWidget(icon, 0, Qt::AlignTop);
    label_ = new KitLabel(QString(), 13, 500, Kit::argb(0xFFC62828), this);
    label_->setWordWrap(true);
    row->addWidget(label_, 1);
}

QLineEdit* loginField(QWidget* parent, const QString& icon, const QString& label) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(label);
    field->setMinimumHeight(40);
    field->setClearButtonEnabled(false);
    // Drawn again in the primary colour of every new theme.
    QAction* lead = field->addAction(QIcon(), QLineEdit::LeadingPosition);
    Kit::followTheme(field, [field, lead, icon] {
        lead->setIcon(QIcon(Kit::iconPixmap(icon, 18, Kit::colors().primary, field->devicePixelRatioF())));
    });
    Kit::setFont(field, 14);
    return field;
}
