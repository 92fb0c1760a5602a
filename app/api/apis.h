#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "models/community.h"
#include "models/live_status.h"
#include "models/match.h"
#include "models/player.h"
#include "models/replay.h"
#include "models/room.h"
#include "models/tournament.h"
#include "models/auth_state.h"

class ApiClient;
class TournamentApis;

// The shortest match a win-rate query counts: whole minutes, or the server's own choice.
struct MinDuration {
    MinDuration(qint64 minutes = 0) : minutes(minutes) {}  // NOLINT: a plain number reads as minutes
    static MinDuration automatic() {
        MinDuration d;
        d.isAuto = true;
        return d;
    }
    bool isAuto = false;
    qint64 minutes = 0;

    QString text() const { return isAuto ? QStringLiteral("auto") : QString::number(minutes); }
};

// The named values of Apis::communityWinrate.
struct WinrateQuery {
    QString roomName{};
    qint64 maxMatches = 0;
    MinDuration minDuration{};
    QString dateFrom{};  // yyyy-MM-dd
    QString dateTo{};
    bool filterMode = true;
    bool only4v4 = true;
    bool cutSinceScore = false;
    bool forceRefresh = false;
};

// The named values of Apis::players.
struct PlayersQuery {
    std::optional<QString> communitySlug{};  // instead of the selected community
    bool forceRefresh = false;
};

// The result of a search by lobby room name.
struct RoomSearch {
    QList<AvatarInfo> avatars{};
    QList<SimpleRoom> rooms{};
};

// The optional values of Apis::batchAdjustScores.
struct BatchAdjustOptions {
    std::optional<double> highAdjustment{};
    std::optional<double> highThreshold{};
    std::optional<double> lowAdjustment{};
    std::optional<double> lowThreshold{};
};

// The optional values of Apis::voiceRoomEnsure.
struct VoiceRoomRequest {
    std::optional<QString> nickname{};
    std::optional<QString> roomId{};
    std::optional<QString> roomName{};
};

// The catalogue of the app's calls to the community server, one method per endpoint. Failures of
// the transport and error envelopes arrive as ApiException; a reply of the wrong shape where a
// call needs a particular one arrives as ReplyFormatError. It holds the win-rate cache (180 s per
// full parameter set) and reads the process-wide group-banner cache (60 s per community). Calls
// still running when it is destroyed end without touching it (a walk over pages fails with
// "请求已取消").
class Apis : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;  // epoch milliseconds

    static constexpr qint64 kWinrateLifetimeMs = 180'000;
    static constexpr qint64 kBannerLifetimeMs = 60'000;

    explicit Apis(ApiClient& client, QObject* parent = nullptr);
    ~Apis() override;

    ApiClient& client() const { return client_; }

    // Both caches read this clock; tests move it instead of waiting.
    void setClock(Clock clock);
    qint64 now() const { return clock_(); }
    // Empties the process-wide banner cache (a fresh start for tests).
    static void clearBannerCache();
    // Empties the win-rate and banner caches, and keeps out what requests already on the way
    // bring back: after a change of server nothing the previous one said may answer.
    void clearCaches();

    // ---- players, rooms, win rates, live status

    QCoro::Task<QList<Player>> players(PlayersQuery query = {});
    // One row per player ("id", "profileId", "name", "score", "wins", "losses", "winrate", ...).
    QCoro::Task<QList<QJsonObject>> communityWinrate(qint64 communityId, WinrateQuery query = {});
    QCoro::Task<QJsonObject> crossCommunityRefs(QList<qint64> playerIds);
    QCoro::Task<QList<SimpleRoom>> roomsAll();
    QCoro::Task<RoomSearch> roomsSimple(QString roomName);
    // Never throws: any failure is an absent banner (and is not cached).
    QCoro::Task<std::optional<QJsonObject>> groupBanner(QString communitySlug);
    QCoro::Task<QList<Community>> communities();
    // Read against the status read last (the unchanged parts are that one's).
    QCoro::Task<LiveStatus> liveStatus();
    // How a reply of "/api/live-status" holds its status, and the reading of such a body against
    // a held snapshot (safe on any thread; throws what liveStatus throws).
    static const LiveStatusRules& liveStatusRules();
    static LiveRead readLiveStatus(const QByteArray& body, const LiveSnapshot& held);

    TournamentApis tournaments();  // defined below the class

    // ---- login

    QCoro::Task<AuthState> checkAuth();
    QCoro::Task<AuthState> communityLogin(QString username, QString password, QString communitySlug);
    QCoro::Task<AuthState> superLogin(QString username, QString password);
    // Deletes every stored cookie at once, then tells the server with the cookies it held
    // (ApiClient::endSession); a failure of the request still reaches the caller afterwards.
    QCoro::Task<> logout();

    // ---- replays

    QCoro::Task<QList<MatchHistoryItem>> replayMatches(qint64 profileId);
    QCoro::Task<QList<ReplayHistoryItem>> replayHistory();
    QCoro::Task<QJsonObject> replayAnalysis(QString replayId);
    // The replay id to follow.
    QCoro::Task<QString> downloadFromUrl(QString gameId, qint64 profileId);
    QCoro::Task<ReplayProgress> replayProgress(QString replayId);
    // The replay id the server assigned.
    QCoro::Task<QString> uploadReplay(QString filePath);

    // ---- official ladder, analytics, score submission

    QCoro::Task<QList<QJsonObject>> leaderboardAchievements(qint64 profileId);
    QCoro::Task<QList<MatchHistoryItem>> leaderboardMatchHistory(qint64 profileId);
    QCoro::Task<QJsonObject> leaderboardPlayer(qint64 profileId);
    // The same, with the order in which the reply lists the player's ladders ("ratings"): a
    // parsed object keeps its keys sorted.
    struct LadderPlayer {
        QJsonObject player;
        QStringList ladders;
    };
    QCoro::Task<LadderPlayer> leaderboardPlayerInOrder(qint64 profileId);
    QCoro::Task<QList<LeaderboardPlayer>> communityPlayers();
    // Walks the pages until `count` matches are collected (the last page may overshoot).
    QCoro::Task<QList<MatchHistoryItem>> companionStyleMatches(qint64 profileId, qint64 count, bool only4v4);
    QCoro::Task<QList<QJsonObject>> playerAnalyticsMatches(qint64 profileId, qint64 pageLimit);
    QCoro::Task<QJsonObject> headToHead(qint64 profileId1, qint64 profileId2);
    QCoro::Task<QList<QJsonObject>> searchProfile(QString name);
    QCoro::Task<QJsonObject> checkScoreSubmit(qint64 profileId, qint64 communityId);

    // ---- voice

    QCoro::Task<QJsonObject> voiceRoomEnsure(QString communitySlug, VoiceRoomRequest request = {});

    // ---- administration

    QCoro::Task<QList<QJsonObject>> batchAdjustScores(QJsonArray adjustments, BatchAdjustOptions options = {});
    QCoro::Task<QList<QJsonObject>> scoreHistory(qint64 limit, std::optional<qint64> playerId = std::nullopt);
    QCoro::Task<QJsonObject> adminSettings();
    QCoro::Task<> setAdminSettings(QJsonObject settings);
    QCoro::Task<QString> adminAnnouncement();
    QCoro::Task<> setAdminAnnouncement(QString text);
    QCoro::Task<QList<QJsonObject>> reportSummary();
    QCoro::Task<> applyReportScore(qint64 playerId);
    QCoro::Task<QList<QJsonObject>> voiceUsageStats(QString communitySlug);
    QCoro::Task<QJsonObject> autoWinrateProgress();
    QCoro::Task<> resetAutoWinrateProgress();
    QCoro::Task<QList<QJsonObject>> scoreSubmissions(QString status);
    QCoro::Task<> approveSubmission(qint64 submissionId);
    QCoro::Task<> rejectSubmission(qint64 submissionId, QString reason);
    QCoro::Task<> deletePlayer(qint64 playerId);
    QCoro::Task<> setLinkedAccounts(qint64 playerId, QList<qint64> profileIds);
    QCoro::Task<Player> markPlayer(qint64 playerId, QString markColor, QString note);
    QCoro::Task<Player> updatePlayerRating(qint64 playerId, double score);
    QCoro::Task<Player> addPlayer(qint64 playerId, QString name, double score);
    QCoro::Task<QList<QJsonObject>> searchProfiles(QString name);

    // The cache key of a win-rate query: its nine values joined by "|".
    static QString winrateKey(qint64 communityId, const WinrateQuery& query);

private:
    friend class TournamentApis;

    struct WinrateEntry {
        qint64 fetchedAt = 0;
        QList<QJsonObject> rows;
    };

    QCoro::Task<AuthState> login(QString path, QJsonObject credentials);
    QCoro::Task<QList<TournamentSummary>> tournamentList();
    QCoro::Task<TournamentDetail> tournamentDetail(qint64 tournamentId);
    QCoro::Task<QList<LiveMatch>> liveMatches();

    // The two match formats and the team parser they share.
    static MatchHistoryItem _companionMatchFromJson(const QJsonObject& map);
    static MatchHistoryItem _companionStyleMatchFromJson(const QJsonObject& map);
    static MatchTeam _matchTeamFromJson(const QJsonObject& map);
    // A room of the lobby's own format, its seats named from the search's avatars.
    static SimpleRoom _roomFromUpstream(const QJsonObject& room, const QHash<qint64, QString>& names);

    ApiClient& client_;
    Clock clock_;
    QHash<QString, WinrateEntry> winrateCache_;
    quint64 winrateGeneration_ = 0;
    // The live status last read: the next one is compared with it, so that a poll of an unchanged
    // lobby builds nothing and a changed one reads only what changed.
    LiveSnapshot lastLive_;
};

// The public tournament calls. A light handle (apis.tournaments().liveMatches()): the tasks run
// on the Apis itself, so they may outlive the handle.
class TournamentApis {
public:
    explicit TournamentApis(Apis& apis) : apis_(apis) {}

    QCoro::Task<QList<TournamentSummary>> tournamentList() { return apis_.tournamentList(); }
    QCoro::Task<TournamentDetail> tournamentDetail(qint64 tournamentId) { return apis_.tournamentDetail(tournamentId); }
    QCoro::Task<QList<LiveMatch>> liveMatches() { return apis_.liveMatches(); }

private:
    Apis& apis_;
};

inline TournamentApis Apis::tournaments() {
    return TournamentApis(*this);
}
