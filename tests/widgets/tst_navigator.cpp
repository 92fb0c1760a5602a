// Esc as the user presses it: from a field, over a page's own dialog, with the focus nowhere, in a
// navigator inside another one (a pane of the shell inside the root view).
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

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
};

QTEST_MAIN(TestNavigator)
#include "tst_navigator.moc"
