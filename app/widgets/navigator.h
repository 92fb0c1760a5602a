#pragma once

#include <QHash>
#include <QStackedWidget>
#include <QString>
#include <functional>

class QKeyEvent;

// A stack of pages with a table of named routes. The root view and the shell's pane navigators
// are each one of these; a page finds the navigator it lives in with Navigator::of(this).
// Esc that no widget of the page took closes the top page, unless the page still needs it: a
// dialog drawn over the page (marked with markInPageDialog) keeps Esc for itself, and a page that
// holds typed text first only loses the focus (leaveTypedText), so that nothing typed is lost.
//
// The same rule holds for every dialog of the program, whoever built it: a QDialog, and a widget
// drawn over its page and marked with markInPageDialog. A filter on the application, installed as
// the application starts, sees Esc before the dialog's own handler (QDialog::reject, an overlay's
// dismiss) and keeps it while the dialog holds typed text and the focus is still in one of its
// widgets; the next Esc then closes the dialog as before.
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
    // Esc inside `scope` (a page or a dialog): when one of its shown fields holds text the user
    // typed and the focus is on one of its widgets, the focus goes to `scope` itself and the
    // answer is true: this Esc closes nothing. Text the program put in a field is not typed.
    static bool leaveTypedText(QWidget* scope);
    // The dialog that Esc on `widget` would close: the in-page dialog or QDialog it lies in.
    static QWidget* dialogOf(QWidget* widget);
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
