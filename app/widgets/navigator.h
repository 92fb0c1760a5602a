#pragma once

#include <QHash>
#include <QStackedWidget>
#include <QString>
#include <functional>

class QKeyEvent;

// A stack of pages with a table of named routes. The root view and the shell's pane navigators
// are each one of these; a page finds the navigator it lives in with Navigator::of(this).
// Esc that no widget of the page took closes the top page, unless the page still needs it: a
// dialog drawn over the page (marked with markInPageDialog) keeps Esc for itself, and a field
// that holds typed text is left first, so that nothing typed is lost.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*()>;

    explicit Navigator(QWidget* parent = nullptr);

    void setRoutes(QHash<QString, Factory> routes) { routes_ = std::move(routes); }
    const QHash<QString, Factory>& routes() const { return routes_; }
    // Builds the page of every name that is not in the table (a pane's home, for example).
    void setFallbackRoute(Factory fallback) { fallback_ = std::move(fallback); }
    void setHome(QWidget* home);

    // False for a name that is not in the table and without a fallback: nothing is shown then.
    // The page carries the name in its "routeName" property.
    bool pushNamed(const QString& route);
    void push(QWidget* page);
    // Closes the top page; the home page stays.
    void pop();
    bool canPop() const { return count() > 1; }
    QWidget* top() const { return currentWidget(); }

    static Navigator* of(QWidget* widget);
    // Marks `dialog`, a widget drawn over its page, as that page's dialog (see above).
    static void markInPageDialog(QWidget* dialog) { dialog->setProperty("inPageDialog", true); }
    // Esc for the page on top: whether this navigator took it (left a field, kept it for a dialog,
    // or closed the page).
    bool takeEscape();
    // Esc from `start` (a widget, or a navigator) outwards: each navigator it lies in, innermost
    // first, until one takes it. With `start` null, from the innermost navigator on screen.
    static bool escape(QWidget* start);
    // Esc alone (the keypad's flag aside).
    static bool isEscape(const QKeyEvent* event);
    static Navigator* root() { return root_; }
    static void setRoot(Navigator* nav) { root_ = nav; }

signals:
    void pageChanged(QWidget* page);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QHash<QString, Factory> routes_;
    Factory fallback_;
    static inline Navigator* root_ = nullptr;
};
