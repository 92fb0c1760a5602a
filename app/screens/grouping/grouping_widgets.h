#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QVariantAnimation;
class QVBoxLayout;

// What the two grouping pages share: the header card, the mode chips, the three-step progress
// bar and the seat chips.

// A spinner turning once every 900 ms while it runs; `target` repaints on every step and reads
// the angle (degrees) from the returned animation's current value.
QVariantAnimation* groupingSpinner(QWidget* target);

// The room-name field of both pages: hint "房间名称", a meeting-room icon, Enter runs `onEnter`.
QLineEdit* groupingQueryField(QWidget* parent, std::function<void()> onEnter);

// Fills `page` with its frame titled `title` around `column`, which scrolls in a body at most
// 1080 logical pixels wide.
void installGroupingPage(QWidget* page, const QString& title, QWidget* column);

// The page's banner card on the theme's gradient: icon, title and a line under it.
class GroupingHeaderCard : public QWidget {
    Q_OBJECT
public:
    GroupingHeaderCard(const QString& icon, const QString& title, const QString& line, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A chip of the scoring mode; the selected one is tinted in its colour and bold.
class ModeChip : public QAbstractButton {
    Q_OBJECT
public:
    ModeChip(const QString& label, std::function<QColor()> color, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QColor()> color_;
    bool selected_ = false;
};

// The progress of a one-click grouping: search, match, group. Step 0 hides it.
class StepBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWide = 580;
    explicit StepBar(QWidget* parent = nullptr);
    void setStep(int step);
    int step() const { return step_; }
    bool isRow() const { return row_; }
    // "进行中…", "完成" or the step's own description.
    QString nodeText(int node) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {240, sizeHint().height()}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int step_ = 0;
    bool row_ = true;
    QVariantAnimation* spin_;
};

// A small chip with a seat's slot and name.
class SeatChip : public QWidget {
    Q_OBJECT
public:
    explicit SeatChip(const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};
