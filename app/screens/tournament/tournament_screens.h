#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "models/tournament.h"
#include "widgets/kit_parts.h"

class QLineEdit;
class KitAppBar;
class PartHolder;

// The tournament centre: the reminder switch, the matches being played or gathered now and all
// public tournaments; a tap opens the detail of one.
class TournamentListScreen : public QWidget {
    Q_OBJECT
public:
    explicit TournamentListScreen(QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    const std::optional<QString>& errorText() const { return error_; }
    const QList<TournamentSummary>& tournaments() const { return tournaments_; }
    const QList<LiveMatch>& liveMatches() const { return live_; }

    void reload();
    // Opens the detail of a tournament in this page's navigator.
    void open(qint64 tournamentId);

private:
    QCoro::Task<> load();
    void refresh();
    QWidget* buildList();
    QWidget* reminderCard();
    QWidget* liveCard(const LiveMatch& m);
    QWidget* tournamentCard(const TournamentSummary& t);

    QList<TournamentSummary> tournaments_;
    QList<LiveMatch> live_;
    bool loading_ = true;
    std::optional<QString> error_;
    PartHolder* body_ = nullptr;
};

// One public tournament: header, standings, the search for one's own team with its schedule, and
// the pairings by round.
class TournamentDetailScreen : public QWidget {
    Q_OBJECT
public:
    explicit TournamentDetailScreen(qint64 tournamentId, QWidget* parent = nullptr);

    qint64 tournamentId() const { return id_; }
    bool loading() const { return loading_; }
    const std::optional<QString>& errorText() const { return error_; }
    const std::optional<TournamentDetail>& detail() const { return detail_; }
    const std::optional<qint64>& myTeam() const { return myTeam_; }
    QLineEdit* searchField() const { return search_; }
    QString title() const;

    void reload();
    void search(const QString& text);
    // A tap on a standings row.
    void tapTeam(qint64 teamNo);

private:
    QCoro::Task<> load();
    void refresh();
    QWidget* buildBody();
    QWidget* header(const TournamentDetail& d);
    QWidget* standings(const Standings& s);
    QWidget* mySchedule(const TournamentDetail& d, qint64 team);
    QWidget* roundsList(const TournamentDetail& d);

    qint64 id_;
    std::optional<TournamentDetail> detail_;
    std::optional<QString> error_;
    bool loading_ = true;
    std::optional<qint64> myTeam_;
    QString query_;  // the search text, kept across reloads
    QLineEdit* search_ = nullptr;
    KitAppBar* bar_ = nullptr;
    PartHolder* body_ = nullptr;
    PartHolder* mine_ = nullptr;       // my team's card, under the search box
    PartHolder* standings_ = nullptr;  // redrawn when my team changes
};
