// A fixed-seed fuzzing loop over the readers of outside input: the replay analysis and its
// minimap, the tournament records, the voice frames, the update check's reply, the stored
// seen-state, the server models, the live board's scores and the statistics computations.
// Each input is a small seed changed at a few random places (kinds swapped, keys dropped, lists
// cut or doubled, numbers pushed to the ends of their range) or, for the readers of raw text,
// cut and scrambled bytes. The readers may refuse an input with their own error type; anything
// else, and every report of the sanitizers, is a fault.

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>
#include <QTimeZone>
#include <functional>

#include "api/api_client.h"
#include "api/api_exception.h"
#include "helpers/minimap_data.h"
#include "json/json_readers.h"
#include "helpers/replay_analysis.h"
#include "helpers/tournament_rules.h"
#include "models/community.h"
#include "models/live_status.h"
#include "models/match.h"
#include "models/player.h"
#include "models/replay.h"
#include "models/reply_format_error.h"
#include "models/room.h"
#include "models/tournament.h"
#include "services/analytics_compute.h"
#include "services/analytics_format.h"
#include "services/analytics_ranking.h"
#include "services/analytics_winrate.h"
#include "services/app_updater.h"
#include "services/seen_state_codec.h"
#include "services/voice/media_engine.h"
#include "services/voice/voice_participant.h"
#include "state/live_board.h"
#include "json_mutate.h"

namespace {

QJsonValue parsed(const char* json) {
    const QJsonDocument d = QJsonDocument::fromJson(json);
    if (d.isNull()) qFatal("seed is not JSON: %s", json);
    return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
}

QByteArray bytesOf(const QJsonValue& v) {
    if (v.isObject()) return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    if (v.isArray()) return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
}

QList<QJsonObject> objectsIn(const QJsonValue& v) {
    QList<QJsonObject> out;
    for (const QJsonValue& e : v.toArray())
        if (e.isObject()) out.append(e.toObject());
    return out;
}

// Raw text cut, scrambled or doubled in a few places.
QByteArray scramble(QByteArray b, QRandomGenerator& rng) {
    const int changes = 1 + static_cast<int>(rng.bounded(3));
    for (int c = 0; c < changes && !b.isEmpty(); ++c) {
        const qsizetype at = rng.bounded(static_cast<int>(b.size()));
        switch (rng.bounded(4)) {
            case 0:
                b.truncate(at);
                break;
            case 1:
                b[at] = static_cast<char>(rng.bounded(256));
                break;
            case 2:
                b.insert(at, "9223372036854775807");
                break;
            default:
                b.insert(at, b.mid(at, 16));
                break;
        }
    }
    return b;
}

// The readers of one area, with a few seeds that hold the keys they look at.
struct Group {
    const char* name;
    QList<QJsonValue> seeds;
    std::function<void(const QJsonValue&, QRandomGenerator&)> read;
};

// A played match as the catalogue reads one, from the model's own team player reader.
MatchHistoryItem historyItemOf(const QJsonObject& o) {
    MatchHistoryItem m;
    m.name = J::s(o, QStringLiteral("name")).value_or(QString());
    m.mapName = J::s(o, QStringLiteral("mapName"));
    m.started = J::i(o, QStringLiteral("started"));
    m.finished = J::i(o, QStringLiteral("finished"));
    for (const QJsonObject& t : objectsIn(o.value(QStringLiteral("teams")))) {
        MatchTeam team;
        team.teamId = J::i(t, QStringLiteral("teamId")).value_or(0);
        for (const QJsonObject& p : objectsIn(t.value(QStringLiteral("players"))))
            team.players.append(MatchTeamPlayer::fromJson(p));
        m.teams.append(team);
    }
    return m;
}

const QDateTime kNow = QDateTime(QDate(2025, 3, 7), QTime(12, 0), Qt::UTC);

void readAnalysis(const QJsonValue& v, QRandomGenerator&) {
    const QJsonObject a = v.toObject();
    const MinimapData d = MinimapData::decode(a);
    if (d.hasMap) QVERIFY(d.terrain.size() == static_cast<std::size_t>(d.mapWidth * d.mapHeight));
    (void)d.visibleCount(d.length / 2);
    (void)replay::gameInfoChips(a);
    (void)replay::resignationLines(a);
    (void)replay::ageRows(a);
    (void)replay::chatLines(a);
    const QJsonObject allStats = replay::objectAt(a, QStringLiteral("playerStats")).value_or(QJsonObject());
    for (const QJsonObject& p : replayHumanPlayers(a)) {
        const QJsonObject s = replayStatsFor(p, allStats);
        (void)replay::playerColor(p);
        (void)replay::statChips(s);
        if (const auto apm = replay::apmSeries(s)) QVERIFY(apm->yMax >= 1 && apm->interval >= 1);
        for (const ReplayAction& act : replay::topActions(s)) (void)replay::actionFraction(act.count, 1);
        if (const auto radar = replay::objectAt(s, QStringLiteral("radarData"))) (void)replay::radarValues(*radar);
    }
}

void readTournament(const QJsonValue& v, QRandomGenerator&) {
    try {
        const TournamentDetail d = TournamentDetail::fromJson(v);
        for (const TGroup& g : d.groups) {
            (void)tournament::roundStatus(g);
            for (const TMember& m : g.members) (void)tournament::resultOf(g, m.teamNo);
        }
        for (const QJsonObject& o : objectsIn(v.toObject().value(QStringLiteral("live"))))
            (void)LiveMatch::fromJson(o);
    } catch (const ReplyFormatError&) {
    }
}

void readVoiceFrame(const QJsonValue& v, QRandomGenerator&) {
    const QJsonObject frame = v.toObject();
    try {
        for (const QJsonValue& p : frame.value(QStringLiteral("participants")).toArray())
            (void)VoiceParticipant::fromJson(p);
        (void)VoiceQuality::fromJson(frame.value(QStringLiteral("quality")));
    } catch (const VoiceFormatError&) {
    }
    (void)IceCandidate::fromJson(frame.value(QStringLiteral("candidate")).toObject());
}

void readUpdateReply(const QJsonValue& v, QRandomGenerator& rng) {
    const QByteArray body = bytesOf(v);
    (void)AppUpdater::parseOffer(body);
    (void)AppUpdater::parseOffer(scramble(body, rng));
}

void readSeenState(const QJsonValue& v, QRandomGenerator& rng) {
    const QByteArray text = bytesOf(v);
    (void)seenstate::parseTimes(QString::fromUtf8(text));
    (void)seenstate::parseTimes(QString::fromUtf8(scramble(text, rng)));
    for (const QJsonValue& e : v.toObject()) (void)seenstate::wholeFromJson(e);
}

void readModels(const QJsonValue& v, QRandomGenerator& rng) {
    const QJsonObject o = v.toObject();
    (void)Player::fromJson(o);
    (void)LeaderboardPlayer::fromJson(o);
    (void)Community::fromJson(o);
    (void)Room::fromJson(o);
    (void)SimpleRoom::fromJson(o);
    (void)ActiveGame::fromJson(o);
    (void)historyItemOf(o);
    (void)ReplayHistoryItem::fromJson(o);
    (void)ReplayProgress::fromJson(o);
    (void)LiveStatus::fromJson(o);
    // The client's own reading of a body comes first for every model.
    (void)ApiClient::parseJson(scramble(bytesOf(v), rng));
    try {
        (void)ApiClient::unwrap(v);
    } catch (const ApiException&) {
    }
}

void readLiveBoard(const QJsonValue& v, QRandomGenerator&) {
    if (const auto maps = PlayerScoreMaps::parse(v)) QVERIFY(maps->byName.size() <= 64);
}

void readAnalytics(const QJsonValue& v, QRandomGenerator& rng) {
    const QJsonObject o = v.toObject();
    const QList<QJsonObject> matches = objectsIn(o.value(QStringLiteral("matches")));
    try {
        (void)computeAnalytics(analyticsInput(matches, 50), 7);
    } catch (const AnalyticsTypeError&) {
    }
    const QList<QJsonObject> rows = objectsIn(o.value(QStringLiteral("winrates")));
    QList<ranking::RankRow> ranked(2);
    ranked[0].player.id = 1;
    ranked[1].player.id = 2;
    try {
        ranking::joinWinrates(ranked, rows);
        for (const ranking::RankRow& r : ranked) {
            (void)r.invalidRate();
            if (r.lastMatch) (void)ranking::fmtLastMatch(*r.lastMatch, kNow);
        }
        (void)ranking::summaryOf(ranked);
        const QList<ranking::SortMode>& modes = ranking::sortModes();
        (void)ranking::applySort(ranked, modes.at(rng.bounded(static_cast<int>(modes.size()))));
    } catch (const ReplyFormatError&) {
    }
    QList<levels::Row> levelRows = levels::rowsOf(rows);
    levels::applyWinrates(levelRows, levels::indexByKey(rows));
    for (const levels::Row& r : levelRows) (void)levels::rateText(r), (void)levels::levelOf(r.score);
    QList<Player> players;
    for (const QJsonObject& r : rows) players.append(Player::fromJson(r));
    (void)dynscore::rowsOf(players, levels::indexByKey(rows));
    const QJsonObject official = o.value(QStringLiteral("official")).toObject();
    (void)ladder::ladderLines(official);
    const ladder::Totals t = ladder::totalsOf(official);
    (void)t.rate();
    QList<LeaderboardPlayer> ladderPlayers;
    for (const QJsonObject& r : rows) ladderPlayers.append(LeaderboardPlayer::fromJson(r));
    (void)ladder::summaryOf(ladder::split(ladderPlayers));
    (void)analytics::headToHeadOf(o.value(QStringLiteral("h2h")).toObject());

    QList<MatchHistoryItem> history;
    for (const QJsonObject& m : matches) history.append(historyItemOf(m));
    winrate::Filters f;
    f.minMinutesText = o.value(QStringLiteral("minutes")).toString(QStringLiteral("5"));
    const winrate::Who who{7, QStringLiteral("我")};
    const winrate::MatchRefs refs = winrate::allFiltered(history, f, kNow);
    (void)winrate::statsOf(refs, who).rate();
    (void)winrate::seriesOf(refs, who, kNow);
    for (const MatchHistoryItem& m : history) (void)winrate::matchCardOf(m, who);
}

QList<Group> groups() {
    return {
        {"analysis",
         {parsed(R"({"gameInfo":{"mapSize":120,"speed":"1.5","date":"2024-06-01"},
            "result":{"duration":300,"resignations":[{"player":"甲","timeFormatted":"4:10"},{"playerNumber":2}]},
            "mapReplay":{"mapWidth":6,"mapHeight":5,"terrainRLE":[[2,7],[11,9],[255,3],[60,40]]},
            "humanPlayers":[{"name":"甲","colorHex":"#3366FF","playerNumber":1},{"name":"乙","playerNumber":2}],
            "playerStats":{"1":{"won":true,"apm":"55","radarData":{"apm":70,"eco":"40"},
              "apmBy5Min":{"0":100,"5":"300","10":1e300},"actionDistribution":{"move":{"count":9}},
              "buildPositions":[{"x":3,"y":2,"time":0,"buildingCategory":"tc"}]},
              "2":{"buildPositions":[{"x":0,"y":3,"time":5}]}},
            "chatLog":[{"timeFormatted":"0:01","message":"gl"}]})")},
         readAnalysis},
        {"tournament",
         {parsed(R"({"tournament":{"id":3,"name":"春季赛","status":"running","mode":"team"},
            "standings":{"teams":[{"team_no":1,"points":3,"wins":1,"losses":0,"draws":0,"played":1,
              "members":[{"name":"甲","rating_snapshot":5.5}]}]},
            "groups":[{"id":1,"label":"A","round":1,"format":"bo3","best_of":3,"status":"done",
              "members":[{"team_index":0,"name":"甲","team_no":1},{"team_index":1,"name":"乙","team_no":2}],
              "games":[{"game_number":1,"winner_team_index":0,"status":"done"}]}],
            "live":[{"tournamentId":3,"tournamentName":"春季赛","round":1,"kind":"group",
              "sideA":{"no":1,"names":["甲"]},"sideB":{"no":2,"names":["乙"]},"room_name":"房"}]})")},
         readTournament},
        {"voice frames",
         {parsed(R"({"type":"joined","participants":[{"peerId":"p1","nickname":"甲","muted":false,
              "quality":{"level":"good","rtt":40,"loss":0.01}},{"peerId":"p2","nickname":"乙"}],
            "quality":{"level":"poor","rtt":1e19,"loss":2},
            "candidate":{"candidate":"candidate:1 1 udp 1 127.0.0.1 9 typ host","sdpMid":"0","sdpMLineIndex":0}})")},
         readVoiceFrame},
        {"update reply",
         {parsed(R"({"success":true,"data":{"latest":{"version":20260101,"versionName":"2.0.0",
              "downloadUrl":"/downloads/velkaro.zip","releaseNote":"说明","size":306000},
              "skipped_update_version":0}})"),
          parsed(R"({"version":3,"versionName":"1.0","downloadUrl":"/d.zip","size":1e300})")},
         readUpdateReply},
        {"seen-state",
         {parsed(R"({"a::1::1700000000000":1700000000000,"b::2::0":"1700000000001","c":1e300,"d":-9e18})")},
         readSeenState},
        {"models",
         {parsed(R"({"id":12,"name":"甲","alias":"A","profileId":"2000109","score":5.5,"groupScore":6,
            "markColor":"#FF0000","markExpiresAt":1700000000000,"topRating":1600,"hasOfficialData":true,
            "slug":"cn","displayName":"中文社区","description":"四对四","maxPlayers":8,"playerCount":3,
            "players":[{"name":"乙","profileId":3,"teamId":1,"won":true,"rating":1500,"ratingDiff":-12,
              "slot":1,"isReady":true}],"startedAt":1700000000,"started":1700000000,"finished":1700001800,
            "mapName":"Arabia","teams":[{"teamId":1,"players":[{"name":"我","profileId":7,"won":true}]}],
            "communities":[{"communitySlug":"cn","communityName":"中文","games":[],"rooms":[]}],
            "updatedAt":1700000000000,"status":"done","progress":50,"gameId":"g1"})")},
         readModels},
        {"live board",
         {parsed(R"({"success":true,"data":[{"id":1,"name":"甲","score":5.5,"elo":1500},
              {"id":"2","name":"乙","score":"6","elo":"1400"},{"profileId":3,"name":"丙","score":4}]})"),
          parsed(R"([{"id":2e24,"name":"丁","score":5,"elo":1.5e43}])")},
         readLiveBoard},
        {"analytics",
         {parsed(R"({"matches":[{"started":1700000000,"finished":1700001800,"mapName":"Arabia","name":"天梯",
              "teams":[{"teamId":1,"players":[{"profileId":7,"name":"我","won":true,"rating":1500,"ratingDiff":12,
                "civilization_name":"法兰克"},{"profileId":8,"name":"友"}]},
                {"teamId":2,"players":[{"profileId":9,"name":"敌","rating":1490}]}]},
              {"started":"1700003600","teams":[{"type":1,"players":[{"profile_id":7,"result":1,"rating":9100000000000000000}]}]}],
            "winrates":[{"id":1,"profileId":1,"name":"甲","score":5,"wins":9100000000000000000,"losses":9100000000000000000,
              "invalidMatches":1,"lastMatch":-9100000000000000000,"topRating":9100000000000000000,"hasOfficialData":true},
              {"id":2,"wins":3,"losses":1,"winrate":75}],
            "official":{"ratings":{"rm":{"rating":1500,"wins":9100000000000000000,"losses":9100000000000000000}}},
            "h2h":{"games":4,"wins1":3,"wins2":1},"minutes":"5"})")},
         readAnalytics},
    };
}

}  // namespace

class TestReaderFuzz : public QObject {
    Q_OBJECT
private slots:
    void readersUnderMutation() {
        const QList<Group> all = groups();
        QRandomGenerator rng(20261217);
        // At least this many inputs in all, each group an equal share; the analysis and
        // analytics groups, which do the most per input, set the pace.
        constexpr int kInputs = 108000;
        QElapsedTimer clock;
        clock.start();
        QList<qint64> spent(all.size());
        for (int i = 0; i < kInputs; ++i) {
            const qsizetype which = i % all.size();
            const Group& g = all[which];
            const qint64 from = clock.nsecsElapsed();
            QJsonValue v = g.seeds[(i / all.size()) % g.seeds.size()];
            const int changes = 1 + static_cast<int>(rng.bounded(4));
            for (int c = 0; c < changes; ++c) v = mutateJson(v, rng);
            g.read(v, rng);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("%1 input %2: %3").arg(QLatin1String(g.name)).arg(i).arg(
                    QString::fromUtf8(bytesOf(v)))));
            spent[which] += clock.nsecsElapsed() - from;
        }
        QStringList shares;
        for (qsizetype k = 0; k < all.size(); ++k)
            shares << QStringLiteral("%1 %2 ms").arg(QLatin1String(all[k].name)).arg(spent[k] / 1'000'000);
        qInfo("%d inputs in %lld ms: %s", kInputs, static_cast<long long>(clock.elapsed()),
              qPrintable(shares.join(QStringLiteral(", "))));
    }
};

QTEST_GUILESS_MAIN(TestReaderFuzz)
#include "tst_readers.moc"
