// Esc as the user presses it: from a field, over a page's own dialog, with the focus nowhere, in a
// navigator inside another one (a pane of the shell inside the root view), and in a dialog of
// each kind, which closes only once nothing typed would go with it.
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QtTest>

#include "escape_checks.h"
#include "widgets/kit_dialogs.h"
#include "widgets/navigator.h"

namespace {

struct Views {
    QWidget window;
    Navigator* root = new Navigator;
    Navigator* pane = new Navigator;
    QWidget* page = new QWidget;
    QLineEdit* field = new QLineEdit(page);
    QWidget* dialog = new QWidget(page);

    Views() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(root);
        auto* home = new QWidget;
        (new QVBoxLayout(home))->addWidget(pane);
        root->setHome(home);
        pane->setHome(new QWidget);
        (new QVBoxLayout(page))->addWidget(field);
        Navigator::markInPageDialog(dialog);
        dialog->hide();
        pane->push(page);
        Navigator::setRoot(root);
        window.resize(400, 300);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    ~Views() { Navigator::setRoot(nullptr); }
};

void escOn(QWidget* w) {
    QTest::keyClick(w, Qt::Key_Escape);
}

// A dialog drawn over its page, closing itself on Esc as the program's overlays do.
class Overlay : public QWidget {
public:
    explicit Overlay(QWidget* page) : QWidget(page) {
        setFocusPolicy(Qt::StrongFocus);
        Navigator::markInPageDialog(this);
        setGeometry(page->rect());
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) return hide();
        QWidget::keyPressEvent(event);
    }
};

// A dialog of the kind asked for, with two fields in its column. The caller deletes `owner`.
struct DialogUnderTest {
    QWidget* dialog = nullptr;
    QWidget* owner = nullptr;
    QLineEdit* first = nullptr;
    QLineEdit* second = nullptr;
};
DialogUnderTest makeDialog(const QString& kind, QWidget* page) {
    DialogUnderTest d;
    QVBoxLayout* col = nullptr;
    if (kind == QLatin1String("question")) {
        auto* q = questionDialog(page, QStringLiteral("问题"), &col);
        addQuestionButtons(q, col, QStringLiteral("好"));
        d.dialog = d.owner = q;
    } else if (kind == QLatin1String("overlay")) {
        d.dialog = new Overlay(page);
        col = new QVBoxLayout(d.dialog);
    } else {
        d.dialog = d.owner = new QDialog(page->window());
        col = new QVBoxLayout(d.dialog);
    }
    d.first = new QLineEdit(d.dialog);
    d.second = new QLineEdit(d.dialog);
    col->addWidget(d.first);
    col->addWidget(d.second);
    if (auto* q = qobject_cast<QDialog*>(d.dialog))
        q->open();
    else
        d.dialog->show();
    return d;
}

}  // namespace

class TestNavigator : public QObject {
    Q_OBJECT

private slots:
    void typedTextIsLeftBeforeThePageCloses() {
        Views v;
        QVERIFY(QTest::qWaitForWindowActive(&v.window));
        v.field->setFocus();
        QTest::keyClicks(v.field, QStringLiteral("8.5"));
        escOn(v.field);
        QCOMPARE(v.pane->top(), v.page);
        QCOMPARE(v.field->text(), QStringLiteral("8.5"));
        QVERIFY(!v.field->hasFocus());
        // The next one, now from the page, closes it.
        escOn(QApplication::focusWidget());
        QCOMPARE(v.pane->count(), 1);
    }

    void anEmptyFieldClosesAtOnce() {
        Views v;
        QVERIFY(QTest::qWaitForWindowActive(&v.window));
        v.field->setFocus();
        escOn(v.field);
        QCOMPARE(v.pane->count(), 1);
    }

    void aDialogOfThePageKeepsEsc() {
        Views v;
        QVERIFY(QTest::qWaitForWindowActive(&v.window));
        v.dialog->show();
        escOn(v.field);
        escOn(v.page);
        QCOMPARE(v.pane->top(), v.page);
        v.dialog->hide();
        escOn(v.page);
        QCOMPARE(v.pane->count(), 1);
    }

    // Nothing to close in the pane: the page opened over the whole view closes; with the focus on
    // no widget the window hands Esc to the innermost navigator on screen.
    void outwardsFromTheInnermost() {
        Views v;
        QVERIFY(QTest::qWaitForWindowActive(&v.window));
        auto* over = new QWidget;
        v.root->push(over);
        QVERIFY(Navigator::escape(nullptr));  // the pane is hidden under `over`: the root closes it
        QCOMPARE(v.root->count(), 1);
        QVERIFY(Navigator::escape(nullptr));  // now the pane is on screen and closes its page
        QCOMPARE(v.pane->count(), 1);
        QVERIFY(!Navigator::escape(nullptr));  // nothing left to close
        QVERIFY(!Navigator::escape(v.pane));
    }

    // Every kind of dialog: one built anywhere, the kit's question dialog, one drawn over its page.
    void aDialogKeepsTypedText_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("dialog") << QStringLiteral("dialog");
        QTest::newRow("question") << QStringLiteral("question");
        QTest::newRow("overlay") << QStringLiteral("overlay");
    }
    void aDialogKeepsTypedText() {
        QFETCH(QString, kind);
        Views v;
        QVERIFY(QTest::qWaitForWindowActive(&v.window));
        const DialogUnderTest d = makeDialog(kind, v.page);
        const QString failure = escapeKeepsTypedText(d.dialog, d.second, QStringLiteral("10.0.0.7:8787"));
        delete d.owner;
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(v.pane->top(), v.page);  // the page under the dialog stays
    }

    // What the first Esc closes: typed text anywhere in the dialog keeps it, also with the focus in
    // another field; text the program put there, or typed and then wiped, does not.
    void whatTheFirstEscCloses_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("typedInOther");
        QTest::addColumn<bool>("programText");
        QTest::addColumn<bool>("closes");
        for (const char* kind : {"dialog", "overlay"}) {
            QTest::addRow("%s, typed in the other field", kind) << QString::fromLatin1(kind) << true << false << false;
            QTest::addRow("%s, filled by the program", kind) << QString::fromLatin1(kind) << false << true << true;
            QTest::addRow("%s, typed and wiped", kind) << QString::fromLatin1(kind) << false << false << true;
        }
    }
    void whatTheFirstEscCloses() {
        QFETCH(QString, kind);
        QFETCH(bool, typedInOther);
        QFETCH(bool, programText);
        QFETCH(bool, closes);
        Views v;
        QVERIFY(QTest::qWaitForWindowActive(&v.window));
        const DialogUnderTest d = makeDialog(kind, v.page);
        auto cleanup = qScopeGuard([&] { delete d.owner; });
        QApplication::setActiveWindow(d.dialog->window());
        QVERIFY(QTest::qWaitForWindowActive(d.dialog->window()));
        d.first->setFocus();
        if (typedInOther) typeText(d.first, QStringLiteral("甲"));
        d.second->setFocus();
        if (programText) d.second->setText(QStringLiteral("http://127.0.0.1"));
        if (!typedInOther && !programText) {
            QTest::keyClicks(d.second, QStringLiteral("ab"));
            QTest::keyClick(d.second, Qt::Key_Backspace);
            QTest::keyClick(d.second, Qt::Key_Backspace);
        }
        escOn(d.second);
        QCOMPARE(!d.dialog->isVisible(), closes);
    }

    // A page's typed text counts wherever the focus is on the page, as a dialog's does.
    void aPageKeepsTextTypedInAnotherField() {
        Views v;
        QVERIFY(QTest::qWaitForWindowActive(&v.window));
        auto* notes = new QPlainTextEdit(v.page);
        v.page->layout()->addWidget(notes);
        notes->show();
        notes->setFocus();
        typeText(notes, QStringLiteral("备注"));
        v.field->setFocus();
        escOn(v.field);
        QCOMPARE(v.pane->top(), v.page);
        escOn(QApplication::focusWidget());
        QCOMPARE(v.pane->count(), 1);
    }
};

QTEST_MAIN(TestNavigator)
#include "tst_navigator.moc"
