#pragma once

// Esc in a dialog as the user presses it, for the tests of any dialog or overlay with a field.

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

// Types `text` as the user does: ASCII on the keys, anything else committed by an input method.
inline void typeText(QWidget* field, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(field, QString(c));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(field, &commit);
        }
    }
}

// Types `typed` into `field` of `dialog` (a QDialog, or a widget drawn over its page) and presses
// Esc twice: the first must leave the field with its text and keep the dialog, the second close
// it. Empty when that holds, else what went wrong.
inline QString escapeKeepsTypedText(QWidget* dialog, QLineEdit* field, const QString& typed = QStringLiteral("x")) {
    QPointer<QWidget> shown(dialog);
    QWidget* window = dialog->window();
    QApplication::setActiveWindow(window);
    if (!QTest::qWaitForWindowActive(window)) return QStringLiteral("the dialog's window is not active");
    // Widgets added to a shown dialog show in the next turn of the loop: the user types into a shown one.
    if (!QTest::qWaitFor([field] { return field->isVisible(); })) return QStringLiteral("the field never showed");
    field->setFocus(Qt::OtherFocusReason);
    typeText(field, typed);
    const QString text = field->text();
    QTest::keyClick(field, Qt::Key_Escape);
    if (!shown || !shown->isVisible()) return QStringLiteral("the first Esc closed it");
    if (field->text() != text) return QStringLiteral("the first Esc changed the text to \"%1\"").arg(field->text());
    if (field->hasFocus()) return QStringLiteral("the first Esc left the focus in the field");
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : dialog, Qt::Key_Escape);
    if (shown && shown->isVisible()) return QStringLiteral("the second Esc did not close it");
    return {};
}
