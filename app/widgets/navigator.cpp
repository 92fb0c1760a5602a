#include "widgets/navigator.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Whether `w` is a field with text the user typed, which Esc must not throw away with its page.
bool holdsTypedText(const QWidget* w) {
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly() && !e->text().isEmpty();
    if (const auto* e = qobject_cast<const QTextEdit*>(w)) return !e->isReadOnly() && !e->document()->isEmpty();
    if (const auto* e = qobject_cast<const QPlainTextEdit*>(w)) return !e->isReadOnly() && !e->document()->isEmpty();
    if (const auto* c = qobject_cast<const QComboBox*>(w)) return c->isEditable() && !c->currentText().isEmpty();
    if (const auto* s = qobject_cast<const QAbstractSpinBox*>(w)) return !s->isReadOnly() && !s->text().isEmpty();
    return false;
}

}  // namespace

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {}

void Navigator::setHome(QWidget* home) {
    while (count() > 0) {
        QWidget* w = widget(0);
        removeWidget(w);
        w->deleteLater();
    }
    addWidget(home);
    setCurrentWidget(home);
    emit pageChanged(home);
}

bool Navigator::pushNamed(const QString& route) {
    const auto it = routes_.constFind(route);
    const Factory& build = it != routes_.constEnd() ? *it : fallback_;
    if (!build) return false;
    QWidget* page = build();
    page->setProperty("routeName", route);
    push(page);
    return true;
}

void Navigator::push(QWidget* page) {
    addWidget(page);
    setCurrentWidget(page);
    emit pageChanged(page);
}

void Navigator::pop() {
    if (!canPop()) return;
    QWidget* w = widget(count() - 1);
    removeWidget(w);
    w->deleteLater();
    setCurrentIndex(count() - 1);
    emit pageChanged(currentWidget());
}

bool Navigator::takeEscape() {
    if (QWidget* page = currentWidget()) {
        const QList<QWidget*> children = page->findChildren<QWidget*>();
        for (const QWidget* d : children) {
            // The dialog closes itself when it may; the page stays either way.
            if (d->isVisible() && d->property("inPageDialog").toBool()) return true;
        }
        QWidget* focus = QApplication::focusWidget();
        if (focus && page->isAncestorOf(focus) && holdsTypedText(focus)) {
            // The keys go to the page from now on, so the next Esc closes it.
            page->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    }
    if (!canPop()) return false;
    pop();
    return true;
}

namespace {

Navigator* enclosingNavigator(QWidget* w) {
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* nav = qobject_cast<Navigator*>(p)) return nav;
    return nullptr;
}

// The navigator on screen that holds no other one on screen.
Navigator* innermostShown(Navigator* nav) {
    while (nav && nav->currentWidget()) {
        Navigator* inner = nullptr;
        const QList<Navigator*> navs = nav->currentWidget()->findChildren<Navigator*>();
        for (Navigator* n : navs)
            if (n->isVisible() && enclosingNavigator(n) == nav) inner = n;
        if (!inner) break;
        nav = inner;
    }
    return nav;
}

}  // namespace

bool Navigator::escape(QWidget* start) {
    Navigator* nav = start ? qobject_cast<Navigator*>(start) : innermostShown(root_);
    if (!nav) nav = enclosingNavigator(start);
    for (; nav; nav = enclosingNavigator(nav))
        if (nav->takeEscape()) return true;
    return false;
}

bool Navigator::isEscape(const QKeyEvent* event) {
    return event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void Navigator::keyPressEvent(QKeyEvent* event) {
    // The navigators of the page below see the key first; one that passes it on ignores it.
    if (isEscape(event) &&
        takeEscape()) {
        event->accept();
        return;
    }
    QStackedWidget::keyPressEvent(event);
}

Navigator* Navigator::of(QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* nav = qobject_cast<Navigator*>(w)) return nav;
    }
    return root_;
}
