// A new theme under an open window reaches what is shown at once and the rest as it is shown: a
// page kept under another in its stack, a page made after the switch, a dialog opened after it.
// Each is held to the colours it is drawn in (a raised button's fill, a dialog's surface), not to
// what a widget was told.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/kit_style.h"

namespace {

constexpr int kLight = 22;
constexpr int kDark = 2;

// A page as the program builds one: a raised button without a label, so that its middle is fill.
QWidget* page(QWidget* parent, const QString& name) {
    auto* p = new QWidget(parent);
    p->setObjectName(name);
    auto* col = new QVBoxLayout(p);
    auto* b = new QPushButton(p);
    b->setFixedSize(120, 48);
    col->addWidget(b);
    col->addWidget(new QCheckBox(QStringLiteral("记住密码"), p));
    return p;
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

QString fault(const QWidget* w, const char* what, QColor seen, QColor wanted) {
    return QStringLiteral("%1: %2 drawn %3, the theme's is %4")
        .arg(w->window()->objectName() + QLatin1Char('/') + w->objectName(), QLatin1String(what), seen.name(),
             wanted.name());
}

// The faults of `p`'s button and check box against theme `id`.
QStringList drawnIn(QWidget* p, int id) {
    const AppThemeDef& t = themeById(id);
    QStringList out;
    auto* b = p->findChild<QPushButton*>();
    const QImage face = b->grab().toImage();
    const QColor fill = face.pixelColor(face.rect().center());
    if (!near(fill, heldPrimary(t))) out << fault(p, "button", fill, heldPrimary(t));
    auto* box = p->findChild<QCheckBox*>();
    const QColor ink = box->palette().color(box->foregroundRole());
    if (!near(ink, t.text)) out << fault(p, "check box", ink, t.text);
    return out;
}

}  // namespace

class TestThemeShown : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Kit::installFonts(); }

    void reachesWhatIsShownLater() {
        Kit::applyTheme(themeById(kLight));
        QWidget window;
        window.setObjectName(QStringLiteral("window"));
        auto* col = new QVBoxLayout(&window);
        QWidget* bar = page(&window, QStringLiteral("bar"));
        col->addWidget(bar);
        auto* stack = new QStackedWidget(&window);
        col->addWidget(stack);
        QWidget* shown = page(stack, QStringLiteral("shown"));
        QWidget* kept = page(stack, QStringLiteral("kept"));
        stack->addWidget(shown);
        stack->addWidget(kept);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QStringList faults = drawnIn(bar, kLight) + drawnIn(shown, kLight);
        Kit::applyTheme(themeById(kDark));
        faults << drawnIn(bar, kDark) << drawnIn(shown, kDark);
        // A page kept under the one in view, then raised.
        stack->setCurrentWidget(kept);
        faults << drawnIn(kept, kDark);
        // A page made after the switch.
        QWidget* later = page(stack, QStringLiteral("later"));
        stack->addWidget(later);
        stack->setCurrentWidget(later);
        faults << drawnIn(later, kDark);
        // A dialog opened after the switch: a window of its own, not of the page it is opened from.
        auto* dialog = new QDialog(later);
        dialog->setObjectName(QStringLiteral("dialog"));
        auto* body = page(dialog, QStringLiteral("body"));
        (new QVBoxLayout(dialog))->addWidget(body);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        faults << drawnIn(body, kDark);
        const QColor surface = dialog->grab().toImage().pixelColor(3, 3);
        QColor card = themeById(kDark).card;
        card.setAlpha(255);
        if (!near(surface, card)) faults << fault(dialog, "surface", surface, card);
        dialog->close();

        // Back to the first theme: a page that took the second while shown and was then kept
        // under another takes the first when it is raised again.
        stack->setCurrentWidget(shown);
        Kit::applyTheme(themeById(kLight));
        faults << drawnIn(bar, kLight) << drawnIn(shown, kLight);
        stack->setCurrentWidget(kept);
        faults << drawnIn(kept, kLight);
        stack->setCurrentWidget(later);
        faults << drawnIn(later, kLight);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestThemeShown)
#include "tst_theme_shown.moc"
