#pragma once

// The small parts pages are built of beside the page kit: labels for server texts, fields, the
// chip, the switch, the date picker, the tinted box, the busy ring, value cells, the rate bar, a
// grid of equal tiles, a holder whose content is replaced and the match-count choice.

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "widgets/kit_style.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;
class QVariantAnimation;

// A text field in the page's font, with an optional hint and text.
QLineEdit* kitField(const QString& hint, const QString& text = {}, QWidget* parent = nullptr);
// A field with its caption above it.
QWidget* kitCaptioned(const QString& caption, QWidget* field);

// A label of `px` logical pixels that shows its text as it is (never as markup), in `color` or the
// theme's text colour.
QLabel* kitLabel(const QString& text, double px, int weight = 400, std::optional<KitColor> color = std::nullopt,
                 QWidget* parent = nullptr);
void setLabelColor(QLabel* label, KitColor color);
// An icon at the start of `field` (a search field's magnifier) in the theme's muted text colour,
// drawn again with every new theme.
void addFieldIcon(QLineEdit* field, const QString& icon);

// One line of text cut with an ellipsis at its width (names, maps, rooms), shown as it is.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, double px, int weight = 400, std::optional<KitColor> color = std::nullopt,
                QWidget* parent = nullptr);
    QString text() const { return text_; }
    // The text as drawn at the present width: cut with an ellipsis when it does not fit.
    QString shownText() const;
    void setText(const QString& text);
    void setColor(KitColor color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    double px_;
    int weight_;
    std::optional<KitColor> color_;
};

// The pill-shaped toggle of the win-rate and ranking pages.
class Chip : public QAbstractButton {
    Q_OBJECT
public:
    explicit Chip(const QString& label, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_ = false;
};

// An on/off switch.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(bool on, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// What a date picker asks for; `help` is the line over the calendar.
struct DateRequest {
    QDate first;
    QDate last;
    QDate initial;
    QString help;
};
// Asks the user for a date; none when the picker is cancelled. The page may be gone when it
// answers.
using DatePicker = std::function<QCoro::Task<std::optional<QDate>>(QPointer<QWidget> parent, DateRequest request)>;
// The app's picker: a small calendar dialog.
QCoro::Task<std::optional<QDate>> pickDate(QPointer<QWidget> parent, DateRequest request);

// A box painted in a faint fill with an optional border (summary cells, banners).
class TintBox : public QWidget {
    Q_OBJECT
public:
    TintBox(std::function<QColor()> fill, std::function<std::optional<QColor>()> border = {}, double radius = 12,
            QWidget* parent = nullptr);
    // Fixed colours; a border that does not show is none.
    TintBox(QColor fill, std::optional<QColor> border, double radius = 12, QWidget* parent = nullptr);
    void setBorderWidth(double width);
    double borderWidth() const { return borderWidth_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QColor()> fill_;
    std::function<std::optional<QColor>()> border_;
    double radius_;
    double borderWidth_ = 1;
};

// The busy ring; it turns only while shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size = 32, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    QVariantAnimation* turn_;
};

// The busy ring over an optional line and a smaller line under it, centred.
QWidget* kitLoadingView(const QString& line = {}, const QString& subLine = {});

// A value in large bold type over a small caption, centred.
QWidget* kitValueCell(const QString& value, const QString& caption, KitColor color, double valuePx = 20,
                      double captionPx = 10, QWidget* parent = nullptr);

// A thin bar filled to `fraction` in `color` over a faint track of the same colour.
class RateBar : public QWidget {
    Q_OBJECT
public:
    RateBar(double fraction, KitColor color, int height = 4, QWidget* parent = nullptr);
    double fraction() const { return fraction_; }
    QColor color() const { return color_.get(); }
    QSize sizeHint() const override { return {50, height_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
    KitColor color_;
    int height_;
};

// Equal tiles in rows: as many columns as fit tiles of at most `maxTileWidth` (or as many as
// `columnsFor` says for the window's width), each `tileHeight` high or as high as the tallest
// tile's texts need at the text scale in use.
class TileGrid : public QWidget {
    Q_OBJECT
public:
    TileGrid(int maxTileWidth, int tileHeight, int hSpacing, int vSpacing, QWidget* parent = nullptr);
    void setColumnsFor(std::function<int(int windowWidth)> columnsFor) { columnsFor_ = std::move(columnsFor); }
    void addTile(QWidget* tile);
    const QList<QWidget*>& tiles() const { return tiles_; }
    int columnsAt(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* e) override;

private:
    void arrange();
    int tileHeightAt(int width) const;
    QList<QWidget*> tiles_;
    int maxTileWidth_;
    int tileHeight_;
    int hSpacing_;
    int vSpacing_;
    std::function<int(int)> columnsFor_;
};

// A row of widgets that scrolls sideways when it is wider than its place.
QWidget* kitSidewaysRow(const QList<QWidget*>& items, int spacing = 6);

// The number of recent matches the dynamic score counts: 10, 20, 30 or 50.
class MatchCountBox : public QComboBox {
    Q_OBJECT
public:
    static inline const QList<int> kCounts = {10, 20, 30, 50};
    explicit MatchCountBox(int count, QWidget* parent = nullptr);
    int count() const;
    void setCount(int count);

signals:
    void countChosen(int count);
};

// A holder whose content is replaced as a whole.
class PartHolder : public QWidget {
    Q_OBJECT
public:
    explicit PartHolder(QWidget* parent = nullptr);
    // Removes what is there (deleted later: this may run inside one of its signals) and shows
    // `content`, or nothing.
    void set(QWidget* content);
    QWidget* content() const { return content_; }

private:
    QVBoxLayout* box_;
    QWidget* content_ = nullptr;
};

// A pill with an optional icon and its text, in `color` on a tint of it; it can be tapped.
class ColorChip : public QAbstractButton {
public:
    ColorChip(const QString& icon, const QString& text, KitColor color, QWidget* parent = nullptr);
    void setColor(KitColor color);
    void setIcon(const QString& icon);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
    KitColor color_;
};
