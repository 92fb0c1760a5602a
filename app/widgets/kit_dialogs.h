#pragma once

// Dialogs that a coroutine waits for: the one way to wait for a dialog's answer, the frame and
// buttons of the program's small question dialogs, and the confirming question itself.

#include <QCoro/QCoroTask>
#include <QString>

class KitButton;
class QBoxLayout;
class QDialog;
class QVBoxLayout;
class QWidget;

// Opens `dialog` (modal to its window) and resumes once with its result when it finishes, or with
// QDialog::Rejected when it is destroyed unanswered (its window closed under it), so that a
// coroutine waiting for a dialog never waits for ever. The caller keeps the dialog: read what it
// needs from it, then deleteLater() it (check a QPointer first).
QCoro::Task<int> awaitDialog(QDialog* dialog);

// A question dialog over `context`'s window titled `title`; its column is handed back through
// `body` for the question's own contents.
QDialog* questionDialog(QWidget* context, const QString& title, QVBoxLayout** body);
// The answers of every dialog, at the right end of a row under `body`: the dismissing "取消"
// ("dialogNo", a quiet text button) and then the confirming `yes` ("dialogYes": raised, or the red
// tonal button for a destructive answer). With `enterConfirms`, Enter presses `yes` wherever the
// focus is.
struct DialogAnswers {
    KitButton* no = nullptr;
    KitButton* yes = nullptr;
};
DialogAnswers addDialogAnswers(QDialog* dialog, QBoxLayout* body, const QString& yes, bool destructive = false,
                               bool enterConfirms = true);
// A question's answers (addDialogAnswers; Enter presses the focused button), the dialog made wide
// enough for them.
void addQuestionButtons(QDialog* dialog, QVBoxLayout* body, const QString& yes, bool destructive = false);

// Asks before an action: true only when `yes` was pressed.
QCoro::Task<bool> askConfirm(QWidget* context, QString title, QString text, QString yes, bool destructive = false);
