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

void addQuestionButtons(QDialog* d, QVBoxLayout* col, const QString& yes, bool destructive) {
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* no = new KitButton(KitButton::Variant::Text, QStringLiteral("取消"), {}, d);
    no->setObjectName(QStringLiteral("dialogNo"));
    auto* ok = new KitButton(destructive ? KitButton::Variant::Danger : KitButton::Variant::Raised, yes, {}, d);
    ok->setObjectName(QStringLiteral("dialogYes"));
    QObject::connect(no, &QPushButton::clicked, d, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
    row->addWidget(no);
    row->addWidget(ok);
    col->addLayout(row);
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
