#pragma once

// The frame of a page inside the wide desktop window: the centred body, the scrolled column in
// it, the page frame with its title and the refresh action of its title bar.

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

class AdaptivePageScaffold;
class KitIconButton;
class QVBoxLayout;

// The body of a page inside the wide shell: centred at `maxWidth` once the window is wider than
// `maxWidth` + 48, otherwise the child takes the whole width.
class DesktopBody : public QWidget {
    Q_OBJECT
public:
    DesktopBody(QWidget* child, double maxWidth, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    double maxWidth() const { return maxWidth_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The child's height at the width it is given at `width`: a scroll area holding this widget
    // asks it, and wrapped lines (larger at a larger text scale) would otherwise be squeezed.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();
    void place();

    QWidget* child_;
    double maxWidth_;
    QPointer<QWidget> watched_;
};

// The refresh action of a page's title bar.
KitIconButton* kitRefreshButton(QWidget* parent = nullptr);

// Fills `page` with the desktop page frame titled `title` around `body`; returns the frame.
AdaptivePageScaffold* installDesktopPage(QWidget* page, const QString& title, QWidget* body,
                                         QList<QWidget*> actions = {});

// A column that scrolls, with its content at most `maxWidth` wide and centred; returns the
// column's layout through `column`.
QWidget* scrolledDesktopColumn(double maxWidth, QVBoxLayout** column, QMargins margins = {20, 16, 20, 24});
