#include "widgets/navigator.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <algorithm>

namespace {

// Whether `w` is a field holding text the user typed, which Esc must not throw away with what it
// closes. The fields of spin boxes and editable combo boxes are line edits of their own.
bool holdsTypedText(const QWidget* w) {
    if (const auto* e = qobject_cast<const QLineEdit*>(w))
        return !e->isReadOnly() && e->isModified() && !e->text().isEmpty();
    if (const auto* e = qobject_cast<const QTextEdit*>(w))
        return !e->isReadOnly() && e->document()->isModified() && !e->document()->isEmpty();
    if (const auto* e = qobject_cast<const QPlainTextEdit*>(w))
        return !e->isReadOnly() && e->document()->isModified() && !e->document()->isEmpty();
    return false;
}

bool anyTypedText(const QWidget* scope) {
    const QList<QWidget*> widgets = scope->findChildren<QWidget*>();
    return std::any_of(widgets.cbegin(), widgets.cend(),
                       [](const QWidget* w) { return w->isVisible() && holdsTypedText(w); });
}

// Sees Esc before any dialog does (see the header).
class DialogEscapeRule : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        if (!Navigator::isEscape(static_cast<QKeyEvent*>(event))) return false;
        QWidget* dialog = Navigator::dialogOf(static_cast<QWidget*>(watched));
        return dialog && Navigator::leaveTypedText(dialog);
    }
};

void installDialogEscapeRule() {
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new DialogEscapeRule(app));
}

}  // namespace

// Every program that links the kit has the rule from its application's start: no dialog can be
// built without it.
Q_COREAPP_STARTUP_FUNCTION(installDialogEscapeRule)

bool Navigator::leaveTypedText(QWidget* scope) {
    QWidget* focus = QApplication::focusWidget();
    if (!scope || !focus || focus == scope || !scope->isAncestorOf(focus) || !anyTypedText(scope)) return false;
    // The keys go to `scope` from now on, so the next Esc closes it.
    scope->setFocus(Qt::ShortcutFocusReason);
    return true;
}

QWidget* Navigator::dialogOf(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->property("inPageDialog").toBool()) return w;
        if (w->isWindow()) return qobject_cast<QDialog*>(w);
    }
    return nullptr;
}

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
        if (leaveTypedText(page)) return true;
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
