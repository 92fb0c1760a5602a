#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class FakeServer;
struct DevWorld;
struct FakeRequest;
struct FakeReply;

// A small, believable community server on top of FakeServer: three communities with players,
// lobby rooms full enough to group, win rates, banners, live status, tournaments, match
// histories, replays and the administration data, all from the JSON files under ":/fixtures/".
// It keeps a cookie session like the real server: log in as "admin" / "admin" (super
// administrator) or "cn_admin" / "admin" (administrator of "skarn-cn"); the administrative calls
// answer "请先登录" without one. Writes (marks, scores, announcements, ...) change the data in
// memory for as long as the server runs.
class DevFixtures : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDefaultSlug = "skarn-cn";
    static constexpr const char* kSessionCookie = "velkaro_sid";

    explicit DevFixtures(FakeServer& server);

    // Whether the update check finds a newer build (yes unless told otherwise; the development
    // server program offers one only when started with --offer-update, so that a first run shows
    // the dashboard rather than the update dialog).
    void setOffersUpdate(bool offers) { offersUpdate_ = offers; }

    // Times of the live status and the match histories; tests may fix it. A new clock starts the
    // histories again from its moment.
    void setClock(std::function<qint64()> clock) {
        clock_ = std::move(clock);
        historiesEnd_ = 0;
    }

    // The players of a community as they stand now.
    QJsonArray players(const QString& slug) const { return players_.value(slug); }

    // What the route files of the feature areas (dev_<area>.cpp) share. Each area keeps its own
    // state in its file, captured by its route handlers.
    struct Session {
        QString role;
        QString username;
        QString slug;  // the community of a community administrator
    };
    using Handler = std::function<FakeReply(const FakeRequest&)>;

    FakeServer& server() const { return server_; }
    qint64 now() const { return clock_(); }
    Handler adminOnly(Handler handler);
    std::optional<Session> sessionOf(const FakeRequest& r) const;
    QString scopeOf(const FakeRequest& r) const;
    const QJsonArray& communities() const { return communities_; }
    std::optional<QJsonObject> community(const QString& slug) const;
    std::optional<QJsonObject> communityById(qint64 id) const;
    // The player with that community id, and the community it is in.
    std::optional<std::pair<QString, qsizetype>> findPlayer(qint64 id) const;
    std::optional<std::pair<QString, QJsonObject>> findProfile(qint64 profileId) const;
    static qint64 profileOf(const QJsonObject& player);
    // The newest finished games of statsHistory(), as the replay and ladder match lists show them.
    QJsonArray matchesFor(qint64 profileId, bool only4v4) const;
    // dev_stats.cpp: the matches of one profile, newest first, in one neutral form that every
    // match format of the catalogue can be cut from: 4v4 games (3v3 when few are free) in its
    // communities' numbered rooms and elsewhere, with duels among them and, for the players of the
    // live status's games, that game still running. The matches are generated once for all the
    // players, so a game is the same game in the history of everyone who played it. The
    // statistics, the win rates and the match lists all count these.
    QJsonArray statsHistory(qint64 profileId) const;
    // The profile's team rating after its newest game and the best it reached, from those games
    // (the ladder shows what the analytics count); none without a rated game.
    std::optional<std::pair<qint64, qint64>> ladderRating(qint64 profileId) const;
    QJsonObject winrateRow(const QJsonObject& player, const FakeRequest& r) const;
    void recordScoreChange(const QJsonObject& player, double oldScore, double newScore, const QString& reason,
                           const QString& operatorName);

private:
    void addPublicRoutes();
    void addLoginRoutes();
    void addReplayRoutes();  // dev_replay.cpp
    void addLadderRoutes();
    void addAdminRoutes();
    // One file each, so that the feature areas grow apart.
    void addLiveRoutes();  // dev_live.cpp
    // dev_live.cpp: the fixtures' rooms and games; the games started their given minutes before
    // `gamesSeenFrom`.
    QJsonObject liveStatusBase(qint64 gamesSeenFrom) const;
    void addStatsRoutes();       // dev_stats.cpp
    void addTournamentRoutes();  // dev_tournament.cpp
    void addVoiceRoutes();       // dev_voice.cpp
    void addUpdateRoutes();      // dev_update.cpp
    // dev_stats.cpp: every community's generated games, made again when the players change.
    const DevWorld& world() const;

    FakeServer& server_;
    std::function<qint64()> clock_;
    // The moment the match histories end at, fixed when they are first asked for: a game keeps its
    // start from one page to the next, however long the program has been running.
    mutable qint64 historiesEnd_ = 0;
    bool offersUpdate_ = true;
    QJsonArray communities_;
    QHash<QString, QJsonArray> players_;
    QJsonObject lobby_;
    QJsonObject liveGames_;
    QJsonObject banners_;
    QJsonObject tournaments_;
    QJsonObject admin_;
    QJsonObject replays_;
    QHash<QString, QString> announcements_;
    QHash<QString, QJsonObject> settings_;
    QJsonArray scoreHistory_;
    QHash<QByteArray, Session> sessions_;
    // dev_live.cpp: the tournament matches being played now, which the tournament details show
    // in progress.
    std::function<QJsonArray()> liveMatches_ = [] { return QJsonArray{}; };
    mutable std::shared_ptr<const DevWorld> world_;
};
