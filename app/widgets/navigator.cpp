#include "widgets/navigator.h"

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

Navigator* Navigator::of(QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* nav = qobject_cast<Navigator*>(w)) return nav;
    }
    return root_;
}
