#pragma once

// The two tables of the monitoring dashboard as a model and a view that paints its rows: the
// board's 2-second notifications change rows in place, so the scroll position, the selection and
// the keyboard focus stay where they were.

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRegion>
#include <QStringList>
#include <QTreeView>
#include <functional>
#include <optional>

class QTimer;

// One row as drawn.
struct DashboardRow {
    QString key;
    QString communitySlug;
    QString communityName;  // empty when the column is not shown
    QString name;
    QString map;
    qint64 count = 0;
    qint64 maxPlayers = 0;
    QStringList players;  // labels, "<alias>(<score>)" or the alias
    QString status;
    QColor statusColor;
    qint64 startedAt = 0;  // a game's start (ms since the epoch): its status is the time since
    std::optional<double> average;
    bool selected = false;
    bool muted = false;
    friend bool operator==(const DashboardRow&, const DashboardRow&) = default;
};

class DashboardTableModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Makes the rows these, moving, inserting, removing and changing rows by their keys rather
    // than starting over. At most kRowsPerTurn rows are inserted or changed at once (the view
    // measures each before the window answers again); the rest follow in the next turns of the
    // event loop, unless newer rows replace them first.
    void setRows(const QList<DashboardRow>& rows);
    static constexpr int kRowsPerTurn = 600;
    // A row whose height changes costs one of the turn's rows per this many rows the table holds.
    static constexpr int kRowsPerHeightChange = 1024;
    // Whether rows given to setRows are still to come.
    bool settling() const { return stepPending_; }
    // Brings the running times of the started games to `nowMs`; what changes is the status alone,
    // so the views repaint those texts without measuring the rows again.
    void refreshRunningTimes(qint64 nowMs);
    const QList<DashboardRow>& rows() const { return rows_; }
    const DashboardRow* rowAt(int row) const;
    int rowOf(const QString& key) const;

    // Asked, when a row changes, whether its new content keeps its height; such a change is
    // announced with kSameHeightRole alone, and the view repaints without measuring or placing
    // the row again.
    std::function<bool(const DashboardRow& was, const DashboardRow& now)> keepsHeight;
    static constexpr int kSameHeightRole = Qt::UserRole + 900;

private:
    // What the row's change costs of a turn's budget: nothing for its status alone, one for a row
    // repainted in place, more for a row the view measures and places again.
    int replaceRow(int i, const DashboardRow& want);
    bool applyTarget(int budget);

    QList<DashboardRow> rows_;
    QList<DashboardRow> target_;  // what setRows was given, while it is being applied
    bool stepPending_ = false;
};

// The view: one painted line per row (the player chips wrap), three buttons at its end, a
// context menu on the right button.
class DashboardTableView : public QTreeView {
    Q_OBJECT
public:
    enum class Button { None, Voice, Copy, Mute };

    explicit DashboardTableView(DashboardTableModel* model, QWidget* parent = nullptr);

    // Where the parts of a row lie, for a row of that width.
    // On a narrow row the players (and, narrower still, the map and the community) move to a
    // second line under the name, where `meta` holds the community and the map.
    struct Geometry {
        QRect community, name, map, count, block, average, status, voice, copy, mute, meta;
        QList<QRect> chips;
        bool twoLines = false;
        bool mapBelow = false;
        bool communityBelow = false;
        int height = 0;
    };
    static Geometry layoutRow(const DashboardRow& row, int width);
    // The room's name as the row draws it in `g.name`: cut in the middle when it does not fit,
    // so that the end that tells rooms of one series apart ("… #3") stays.
    static QString shownName(const DashboardRow& row, const Geometry& g);
    // layoutRow of a row of the model, kept while the parts it measures and the width stay.
    Geometry geometryOf(const DashboardRow& row, int width) const;
    int heightOf(const DashboardRow& row, int width) const;
    // The part of the viewport a paint in progress covers; empty outside one.
    const QRegion& repaintRegion() const { return repainting_; }

    DashboardTableModel* tableModel() const { return model_; }
    // The part of the row under a point of the viewport.
    Button buttonAt(const QPoint& viewportPos, const QModelIndex& index) const;

    // Runs the row's actions as its buttons and menu do.
    void actVoice(const DashboardRow& row);
    void actCopyName(const DashboardRow& row);
    void actCopyPlayers(const DashboardRow& row);
    void actToggleMute(const DashboardRow& row);
    // The context menu of a row, opened at its fixed place near the window's right edge.
    void openContextMenu(const DashboardRow& row);

    // Called with the key of a row the user selected (tap, double tap, arrow keys).
    std::function<void(const QString&)> onSelect;

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // The kept layout of the row (valid until the next measure).
    const Geometry& measure(const DashboardRow& row, int width) const;
    void trackHover(const QPoint& pos);
    QRect rowRect(const QModelIndex& index) const;

    struct MeasuredRow {
        int width = 0;
        double textScale = 0;
        QString communityName;
        QString map;
        QStringList players;
        bool average = false;
        Geometry geometry;
    };

    DashboardTableModel* model_;
    mutable QHash<QString, MeasuredRow> measured_;  // by row key
    QRegion repainting_;
    QPersistentModelIndex pressed_;
    Button pressedButton_ = Button::None;
    QPersistentModelIndex hovered_;
    QTimer* tipTimer_ = nullptr;
    QString tipText_;
    QRect tipRect_;
};
