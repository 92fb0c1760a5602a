#pragma once

#include <QCoro/QCoroTask>

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "state/live_board.h"

class QAbstractItemView;
class QAbstractItemModel;
class RoomDetailPane;

// Pane 0 of the shell: the live status of every community of the server. On the left the
// communities with their live counts and subscription switches; in the middle the connection
// state, three counts and the tables of recruiting rooms and running games; on the right the
// details of one room or game with the alert filter. It calls no server itself and owns no timer:
// it redraws whenever the live board says something changed.
class DashboardScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCommunityWidth = 232;
    static constexpr int kDetailWidth = 300;
    // In a narrow window the community list yields first, down to this width, so that the tables
    // keep what a room's whole name needs (kTablesWidth) as long as they can.
    static constexpr int kCommunityMinWidth = 160;
    static constexpr int kTablesWidth = 420;

    // What the rows of the two tables carry beside their name (Qt::DisplayRole).
    enum Role {
        RowKeyRole = Qt::UserRole + 1,  // "<slug>||R||<id>" or "<slug>||G||<id>"
        PlayersRole,                    // the player labels (QStringList)
        StatusRole,                     // the status text
        StatusColorRole,
        AverageRole,     // the average score, invalid without one
        CountColorRole,  // the colour of "<count>/<max>"
        SelectedRole,
        MutedRole,
        CommunityRole,  // the community name, empty when not shown
    };

    explicit DashboardScreen(QWidget* parent = nullptr);
    ~DashboardScreen() override;

    const std::optional<QString>& selectedSlug() const { return selectedSlug_; }
    const std::optional<QString>& selectedKey() const { return selectedKey_; }
    bool detailClosed() const { return detailClosed_; }
    // The user's row, else (while the details are open) the first recruiting room in view.
    std::optional<QString> effectiveKey() const;

    // The actions of the screen's parts.
    void setCommunityFilter(const std::optional<QString>& slug);
    void selectRow(const QString& key);
    void closeDetail();

    QAbstractItemView* roomTable() const;
    QAbstractItemView* gameTable() const;
    RoomDetailPane* detailPane() const { return detail_; }
    // How many table rows were built from their rooms since the page was made: a refresh builds
    // only those whose room (or whose scores, theme or filter) changed.
    quint64 rowsBuilt() const { return rowsBuilt_; }
    // From this many rooms and games the tables' rows are built on the pool.
    static constexpr qsizetype kRowsAwayFrom = 2000;
    // Called on the thread each build of the tables' rows runs on (tests check where).
    static void setRowBuildObserver(std::function<void()> observer);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Parts;
    // What of the board the tables were last built from (copies share the board's lists).
    struct BoardSeen {
        bool valid = false;
        bool hasStatus = false;
        QList<CommunityLive> communities;
        std::optional<QString> pollError;
        QList<LiveMatch> matches;
        QHash<QString, ScorePair> nameScores;
        QHash<qint64, ScorePair> idScores;
        static BoardSeen of(const LiveBoard& board);
        bool sameAs(const LiveBoard& board) const;
    };
    void refresh();
    // The tables' rows, built at once for a small lobby and on the pool for a large one.
    struct RowJob;
    struct RowResult;
    static RowResult rowsFor(RowJob job, const std::function<void()>& observe);
    void buildRows();
    QCoro::Task<> buildRowsAway(RowJob job);
    void showRows(RowResult result);
    void onBoardChanged();
    void showLoading(bool loading);

    std::optional<QString> selectedSlug_;
    std::optional<QString> selectedKey_;
    bool detailClosed_ = false;
    bool roomsShown_ = false;
    quint64 rowsBuilt_ = 0;
    bool rowsAway_ = false;   // a build runs on the pool
    bool rowsAgain_ = false;  // something changed while it ran
    BoardSeen seen_;
    Parts* parts_ = nullptr;
    QWidget* communityPane_ = nullptr;
    RoomDetailPane* detail_ = nullptr;
};
