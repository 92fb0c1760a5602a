#include "widgets/kit_dialogs.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "widgets/page_kit.h"

namespace {

// Hands the dialog's end to the waiting coroutine once: its result when it finishes, a refusal
// when it goes first. The coroutine waits on this object's signal, not on the dialog's, because
// QCoro never resumes a wait whose sender has been destroyed.
class DialogEnd : public QObject {
    Q_OBJECT
public:
    explicit DialogEnd(QDialog* dialog) {
        connect(dialog, &QDialog::finished, this, &DialogEnd::end);
        connect(dialog, &QObject::destroyed, this, [this] { end(QDialog::Rejected); });
    }

signals:
    void ended(int result);

private:
    void end(int result) {
        if (done_) return;
        done_ = true;
        emit ended(result);
        // The waiting side resumes from inside this signal: released by the event loop.
        deleteLater();
    }
    bool done_ = false;
};

}  // namespace

QCoro::Task<int> awaitDialog(QDialog* dialog) {
    auto* end = new DialogEnd(dialog);
    dialog->open();
    const int result = co_await qCoro(end, &DialogEnd::ended);
    co_return result;
}

QDialog* questionDialog(QWidget* context, const QString& title, QVBoxLayout** body) {
    auto* d = new QDialog(context ? context->window() : nullptr);
    d->setWindowTitle(title);
    d->setObjectName(QStringLiteral("questionDialog"));
    d->setWindowModality(Qt::WindowModal);
    auto* col = new QVBoxLayout(d);
    col->setContentsMargins(22, 18, 22, 14);
    col->setSpacing(12);
    col->addWidget(new KitLabel(title, 17, 700, std::nullopt, d));
    *body = col;
    return d;
}

DialogAnswers addDialogAnswers(QDialog* d, QBoxLayout* body, const QString& yes, bool destructive, bool enterConfirms) {
    // Made as kit buttons, which take their look with them: a style asked of a button after the
    // application's style sheet has styled it is never seen.
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    DialogAnswers a;
    a.no = new KitButton(KitButton::Variant::Text, QStringLiteral("取消"), {}, d);
    a.no->setObjectName(QStringLiteral("dialogNo"));
    a.yes = new KitButton(destructive ? KitButton::Variant::Danger : KitButton::Variant::Raised, yes, {}, d);
    a.yes->setObjectName(QStringLiteral("dialogYes"));
    if (enterConfirms) {
        a.no->setAutoDefault(false);
        a.yes->setDefault(true);
    }
    QObject::connect(a.no, &QPushButton::clicked, d, &QDialog::reject);
    QObject::connect(a.yes, &QPushButton::clicked, d, &QDialog::accept);
    row->addWidget(a.no);
    row->addWidget(a.yes);
    body->addLayout(row);
    return a;
}

void addQuestionButtons(QDialog* d, QVBoxLayout* col, const QString& yes, bool destructive) {
    addDialogAnswers(d, col, yes, destructive, false);
    d->resize(std::max(380, d->sizeHint().width()), d->sizeHint().height());
}

QCoro::Task<bool> askConfirm(QWidget* context, QString title, QString text, QString yes, bool destructive) {
    QVBoxLayout* col = nullptr;
    QPointer<QDialog> d = questionDialog(context, title, &col);
    auto* message = new KitLabel(text, 14, 400, std::nullopt, d);
    message->setWordWrap(true);
    col->addWidget(message);
    addQuestionButtons(d, col, yes, destructive);
    const int result = co_await awaitDialog(d);
    if (d) d->deleteLater();
    co_return result == QDialog::Accepted;
}

#include "kit_dialogs.moc"
