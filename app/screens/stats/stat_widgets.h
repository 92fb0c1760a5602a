#pragma once

// Pieces the statistics pages share: the chip, labels for server texts, a holder whose content is
// replaced, the busy ring, value-over-caption cells, the thin rate bar, a grid of equal tiles and
// the page frame.

#include <QAbstractButton>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>

#include "api/api_client.h"
#include "models/player_fx.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class PartHolder;
class QVBoxLayout;
class QVariantAnimation;
class AdaptivePageScaffold;
class KitIconButton;

namespace stats {

QColor primary();
QColor accent();
QColor text();
QColor subText();
QColor card();
QColor green();
QColor orange();
QColor red();

// A text from the server, cut to a length a line can show.
QString cut(const QString& text, int max = 60);

// A Material icon as a label.
QLabel* iconLabel(const char* icon, double px, const QColor& color, QWidget* parent = nullptr);
// A text field in the page's font, with an optional hint and text.
QLineEdit* field(const QString& hint, const QString& text = {}, QWidget* parent = nullptr);
// A field with its caption above it.
QWidget* captioned(const QString& caption, QWidget* field);

// What a page shows instead of its content: the busy ring while loading, "加载失败：" and the error
// after a failure, else nothing.
QWidget* stateView(bool loading, const std::optional<QString>& error);

// The name of a player with its effect over a smaller line (the score, the base score, ...).
QWidget* nameColumn(const QString& name, const std::optional<PlayerFx>& fx, const QColor& color, const QString& line,
                    QLabel** lineLabel = nullptr);

// A reply read through the client directly (no catalogue call): the object it holds, or the text
// of its failure. Never throws.
struct Fetched {
    QJsonObject object;
    QList<QJsonObject> list;
    std::optional<QString> error;
};
enum class FetchShape { Object, List };
QCoro::Task<Fetched> fetch(QString path, Query query, QString call, FetchShape shape);

// A label of `px` logical pixels that shows its text as it is (never as markup).
QLabel* label(const QString& text, double px, int weight = 400, std::optional<QColor> color = std::nullopt,
              QWidget* parent = nullptr);
void setLabelColor(QLabel* label, const QColor& color);

// One line of text cut with an ellipsis at its width (names, maps, rooms), shown as it is.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, double px, int weight = 400, std::optional<QColor> color = std::nullopt,
                QWidget* parent = nullptr);
    QString text() const { return text_; }
    // The text as drawn at the present width: cut with an ellipsis when it does not fit.
    QString shownText() const;
    void setText(const QString& text);
    void setColor(const QColor& color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    double px_;
    int weight_;
    std::optional<QColor> color_;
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
QWidget* loadingView(const QString& line = {}, const QString& subLine = {});

// A value in large bold type over a small caption, centred.
QWidget* valueCell(const QString& value, const QString& caption, const QColor& color, double valuePx = 20,
                   double captionPx = 10, QWidget* parent = nullptr);

// A thin bar filled to `fraction` in `color` over a faint track of the same colour.
class RateBar : public QWidget {
    Q_OBJECT
public:
    RateBar(double fraction, QColor color, int height = 4, QWidget* parent = nullptr);
    double fraction() const { return fraction_; }
    QColor color() const { return color_; }
    QSize sizeHint() const override { return {50, height_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
    QColor color_;
    int height_;
};

// Equal tiles in rows: as many columns as fit tiles of at most `maxTileWidth` (or as many as
// `columnsFor` says for the window's width), each `tileHeight` high.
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
    QList<QWidget*> tiles_;
    int maxTileWidth_;
    int tileHeight_;
    int hSpacing_;
    int vSpacing_;
    std::function<int(int)> columnsFor_;
};

// A row of widgets that scrolls sideways when it is wider than its place.
// Puts `content` into `scroll` so that the page's own background shows through it.
void setClearContent(QScrollArea* scroll, QWidget* content);

QWidget* sidewaysRow(const QList<QWidget*>& items, int spacing = 6);

// A page that follows the selected community: it loads when first shown and again whenever the
// selected community's slug changes; each load has a generation, and only the newest one may
// touch the page.
class CommunityPage : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    explicit CommunityPage(QWidget* parent = nullptr);
    ~CommunityPage() override;

    void setClock(Clock clock) { clock_ = std::move(clock); }
    QDateTime now() const { return clock_(); }
    const QString& lastSlug() const { return lastSlug_; }
    // Starts a load of the page's data unless no community is selected (the refresh action).
    void reload();

signals:
    // After every change of what the page shows.
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    // Begins a load; `generation` is the one to hand back to isCurrent().
    virtual void startLoad(int generation) = 0;
    bool isCurrent(int generation) const { return generation == generation_; }

private:
    void followCommunity();

    Clock clock_;
    QString lastSlug_;
    int generation_ = 0;
    bool following_ = false;
};

// The refresh action of a page's title bar.
KitIconButton* refreshButton(QWidget* parent = nullptr);

// Fills `page` with the desktop page frame titled `title` around `body`; returns the frame.
AdaptivePageScaffold* installPage(QWidget* page, const QString& title, QWidget* body, QList<QWidget*> actions = {});

// A column that scrolls, with its content at most `maxWidth` wide and centred; returns the
// column's layout through `column`.
QWidget* scrolledColumn(double maxWidth, QVBoxLayout** column, QMargins margins = {20, 16, 20, 24});

}  // namespace stats
