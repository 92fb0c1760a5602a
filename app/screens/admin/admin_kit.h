#pragma once

// What the administration pages share: the colours they fall back to, the grid of cards, the
// spinner, the dialogs that ask before a write, the bottom sheet, and a body that swaps between
// loading, error, empty and content views.

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "json/reply_text.h"
#include "widgets/kit_parts.h"

class QVBoxLayout;
class QVariantAnimation;
class QLineEdit;
class QScrollArea;
class KitLabel;
class KitIconButton;

namespace admin {

inline constexpr QRgb kGreen = 0xFF22A05A;
inline constexpr QRgb kRed = 0xFFE53935;

// Text from a server reply, cut to a length a line can hold.
QString shown(const QString& text, int max = 200);

// Cards of at most `maxWidth` and exactly `height`, as many columns as fit, in order.
class CardGrid : public QWidget {
    Q_OBJECT
public:
    CardGrid(int maxWidth, int height, int rowGap, int columnGap, QWidget* parent = nullptr);
    void setCards(const QList<QWidget*>& cards);
    const QList<QWidget*>& cards() const { return cards_; }
    int columns() const { return columnsFor(width()); }
    int columnsFor(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* e) override;

private:
    void place();
    int cardHeightAt(int width) const;
    QList<QWidget*> cards_;
    int maxWidth_;
    int height_;
    int rowGap_;
    int columnGap_;
};

// A pill-shaped tab: bold in the primary colour on a tint of it when selected, plain otherwise.
class Chip : public QAbstractButton {
    Q_OBJECT
public:
    Chip(const QString& label, bool selected, QWidget* parent = nullptr);
    bool selected() const { return selected_; }
    void setSelected(bool on);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_;
};

// The body of a page that loads: one of a spinner, an error view, an empty view or content,
// rebuilt by the page whenever its state changes.
class StateBody : public QWidget {
    Q_OBJECT
public:
    explicit StateBody(QWidget* parent = nullptr);
    void showLoading();
    void showError(const QString& message, std::function<void()> retry);
    void showEmpty(const QString& message, const QString& icon);
    // Takes ownership; `scroll` puts it in a vertical scroll area.
    void showContent(QWidget* content, bool scroll = true);
    // `cards` in `grid`, scrolling; takes ownership of both.
    void showCards(CardGrid* grid, const QList<QWidget*>& cards);
    QWidget* current() const { return current_; }

private:
    void replace(QWidget* w);
    QVBoxLayout* layout_;
    QPointer<QWidget> current_;
};

// A modal sheet rising from the bottom of the window of `context`, its content scrolling when it
// is taller than the window. run() shows it and deletes it once closed.
class Sheet : public QDialog {
    Q_OBJECT
public:
    explicit Sheet(QWidget* context, const QString& objectName);
    QVBoxLayout* content() const { return content_; }
    // Shows the sheet and waits until it has closed by any means.
    QCoro::Task<> run();
    static Sheet* open(const QString& objectName);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QVBoxLayout* content_;
};

// A toast over `context` with the failure's text; nothing when `context` has gone.
void toastFailure(const QPointer<QWidget>& context, std::exception_ptr error);

// Waits for one write; a failure is toasted over `context`, while it is still there, with its
// text. True when the server took the write.
template <typename T>
QCoro::Task<bool> attempt(QWidget* context, QCoro::Task<T> call) {
    QPointer<QWidget> alive(context);
    try {
        co_await std::move(call);
    } catch (...) {
        toastFailure(alive, std::current_exception());
        co_return false;
    }
    co_return true;
}

// A page that loads once when it is first shown, and again on its refresh action. It holds the
// state every page's load shares: whether a load runs, and the text of its last failure.
class AdminPage : public QWidget {
    Q_OBJECT
public:
    explicit AdminPage(QWidget* parent = nullptr) : QWidget(parent) {}
    virtual QCoro::Task<> load() = 0;
    // Starts a load nobody waits for (refresh, retry).
    void reload();
    bool loading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }

protected:
    // Redraws the page from its state.
    virtual void render() = 0;
    void showEvent(QShowEvent* event) override;

    // The start of a load: loading on, the last failure forgotten, one redraw.
    void beginLoad();
    // The end of a load, on a page still shown: loading off, one redraw.
    void endLoad();
    // Waits for one read of a load. Empty when it failed, its text then being the page's error,
    // or when the page has closed meanwhile: the caller checks the page before touching it.
    template <typename T>
    QCoro::Task<std::optional<T>> fetch(QCoro::Task<T> call);
    // One write the administrator asked for: on success the toast `done`, then, when `thenReload`,
    // a load; on failure a toast with its text. True when the server took it.
    QCoro::Task<bool> write(QCoro::Task<> call, QString done, bool thenReload);
    // The spinner while loading, the error view (retry: a reload) after a failure. False when
    // neither is due and the page shows its content.
    bool showLoadState(StateBody* body);
    // For a page whose form stays built: `state` shows in the form's place with the spinner (when
    // `spinner`) or the error view after a failure; else the form shows.
    void showFormOrState(StateBody* state, QWidget* form, bool spinner);

    bool loading_ = true;
    std::optional<QString> error_;

private:
    bool started_ = false;
};

template <typename T>
QCoro::Task<std::optional<T>> AdminPage::fetch(QCoro::Task<T> call) {
    QPointer<AdminPage> self(this);
    std::optional<T> result;
    try {
        result = co_await std::move(call);
    } catch (...) {
        const QString message = shownErrorText(std::current_exception());
        if (self) self->error_ = message;
    }
    co_return result;
}

// The refresh action of a page's frame.
KitIconButton* refreshButton(QWidget* page, std::function<void()> action, bool tooltip = true);

// Asks for one line of text: none unless the confirming button was pressed.
QCoro::Task<std::optional<QString>> askText(QWidget* context, QString title, QString label, QString prefill,
                                            QString yes);

// The dialog with that title shown now, for tests and for closing.
QDialog* openDialog(const QString& title);

// A text field of the pages: label above, the kit's font.
QLineEdit* field(QWidget* parent, const QString& objectName, const QString& placeholder = {});
// A column of a small caption over `input`.
QWidget* labelled(const QString& label, QWidget* input, QWidget* parent = nullptr);

}  // namespace admin
