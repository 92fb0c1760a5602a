// A fixed-seed fuzzing loop over the readers of outside input: the replay analysis and its
// minimap, the tournament records, the voice frames, the update check's reply, the stored
// seen-state and its recruiting journal, the server models, the live board's scores, the
// statistics computations, the headless background check, the administration's batch preview and
// report rows, the score submission's ladder rating and match times, the voice room's lifetime, and
// the order of a reply's keys read from its text.
// Each input is a small seed changed at a few random places (kinds swapped, keys dropped, lists
// cut or doubled, numbers pushed to the ends of their range) or, for the readers of raw text,
// cut and scrambled bytes. The readers may refuse an input with their own error type; anything
// else, and every report of the sanitizers, is a fault.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <algorithm>
#include <functional>

#include "api/api_client.h"
#include "api/api_exception.h"
#include "base/safe_number.h"
#include "helpers/minimap_data.h"
#include "helpers/replay_analysis.h"
#include "helpers/score_submit_rules.h"
#include "helpers/tournament_rules.h"
#include "json/json_readers.h"
#include "json_mutate.h"
#include "models/community.h"
#include "models/live_status.h"
#include "models/match.h"
#include "models/player.h"
#include "models/replay.h"
#include "models/reply_format_error.h"
#include "models/room.h"
#include "models/tournament.h"
#include "platform/preferences_store.h"
#include "screens/admin/admin_rules.h"
#include "screens/voice/voice_room_rules.h"
#include "services/analytics_compute.h"
#include "services/analytics_format.h"
#include "services/analytics_ranking.h"
#include "services/analytics_winrate.h"
#include "services/app_updater.h"
#include "services/background_checks.h"
#include "services/seen_state_codec.h"
#include "services/voice/media_engine.h"
#include "services/voice/voice_participant.h"
#include "state/live_board.h"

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

// The readers of one area, with a few seeds that hold the keys they look at, and the group's share
// of every round of inputs. The groups that write a preferences file several times for each input
// cost five to a hundred times what the others cost per input, and take one slot of a round.
struct Group {
    const char* name;
    QList<QJsonValue> seeds;
    std::function<void(const QJsonValue&, QRandomGenerator&)> read;
    int share = 18;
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
const qint64 kNowMs = kNow.toMSecsSinceEpoch();

// A preferences file of its own for every input: the settings cache keys on the path, so a path
// used before could answer with what the last input left in it.
class ScratchStore {
public:
    ScratchStore() : store(folder().filePath(QStringLiteral("prefs-%1.ini").arg(++count_))) {}
    ~ScratchStore() {
        QFile::remove(seenstate::journalPath(store));
        QFile::remove(store.fileName());
    }
    PreferencesStore store;

private:
    // Every write of the store replaces its file and syncs it to disk. On a file system in memory
    // that costs a fraction, so the inputs' files go there where there is one.
    static QTemporaryDir& folder() {
        static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                     ? QStringLiteral("/dev/shm/velkaro-fuzz-XXXXXX")
                                     : QDir::tempPath() + QStringLiteral("/velkaro-fuzz-XXXXXX"));
        return dir;
    }
    static inline int count_ = 0;
};

// The stored state as the app leaves it (maps as JSON text, sets as lists of texts, numbers as
// they are) after the mutations: a file edited by hand or left by another version holds any kind
// under any key. The journal is one JSON array a line, and a crash may have torn or garbled it.
void fillStore(PreferencesStore& store, const QJsonObject& stored, QRandomGenerator& rng) {
    QList<std::pair<QString, QVariant>> values;
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        if (it.key() == QLatin1String("journal")) continue;
        if (it.value().isObject()) {
            QByteArray text = bytesOf(it.value());
            if (rng.bounded(4) == 0) text = scramble(text, rng);
            values.append({it.key(), QString::fromUtf8(text)});
        } else {
            values.append({it.key(), it.value().toVariant()});
        }
    }
    store.setValues(values);
    QByteArray journal;
    for (const QJsonValue& line : stored.value(QStringLiteral("journal")).toArray()) journal += bytesOf(line) + '\n';
    if (journal.isEmpty()) return;
    if (rng.bounded(4) == 0) journal = scramble(journal, rng);
    QFile file(seenstate::journalPath(store));
    if (file.open(QIODevice::WriteOnly)) file.write(journal);
}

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
        for (const QJsonObject& o : objectsIn(v.toObject().value(QStringLiteral("live")))) (void)LiveMatch::fromJson(o);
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
    // The ladders in the order of the reply's text: every name of the parsed object, once.
    const QStringList order = J::keyOrder(bytesOf(v), {QStringLiteral("official"), QStringLiteral("ratings")});
    const QJsonObject ratings = official.value(QStringLiteral("ratings")).toObject();
    QCOMPARE(ladder::ladderLines(official, order).size(), ratings.size());
    QStringList sortedOrder = order;
    QStringList names = ratings.keys();
    sortedOrder.sort();
    names.sort();
    QCOMPARE(sortedOrder, names);
    // Text that is no JSON at all stops the walk wherever it ends.
    (void)J::keyOrder(scramble(bytesOf(v), rng), {QStringLiteral("official"), QStringLiteral("ratings")});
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

// One headless run over a live status and the live tournament matches, against a mutated stored
// seen-state, with the filter of a stored policy and the scores of a mutated "/api/players" reply.
void readBackgroundCheck(const QJsonValue& v, QRandomGenerator& rng) {
    const QJsonObject o = v.toObject();
    const QStringList slugs = o.value(QStringLiteral("slugs")).toVariant().toStringList();
    QHash<QString, CommunityScores> scores;
    if (const auto maps = BackgroundReminderFilter::scoresFrom(o.value(QStringLiteral("players"))))
        for (const QString& slug : slugs) scores.insert(slug, *maps);
    const QJsonObject policy = o.value(QStringLiteral("policy")).toObject();
    const BackgroundReminderFilter filter(
        SubscriptionAlertPolicy(policy.value(QStringLiteral("watchNames")).toString(),
                                policy.value(QStringLiteral("minAvgScoreAlert")).toDouble()),
        policy.value(QStringLiteral("busy")).toBool(), scores);
    ScratchStore s;
    fillStore(s.store, o.value(QStringLiteral("stored")).toObject(), rng);
    const QJsonObject live = o.value(QStringLiteral("live")).toObject();
    for (const alerts::NotificationRequest& n : background::checkLive(s.store, filter, live, slugs, kNowMs))
        QVERIFY(n.id >= 0 && n.id < 100000);
    // What the first run saw is in the store: the same games at the same time are no news again.
    for (const alerts::NotificationRequest& n : background::checkLive(s.store, filter, live, slugs, kNowMs))
        QVERIFY2(!n.title.endsWith(QStringLiteral("开打了！")), qPrintable(n.title));
    const QJsonArray matches = o.value(QStringLiteral("tournaments")).toArray();
    (void)background::checkTournaments(s.store, filter, matches, kNowMs);
    QVERIFY(background::checkTournaments(s.store, filter, matches, kNowMs).isEmpty());
}

// What the store gives back of the state last handed to it: every room and watch match, and each
// count of a room that has a last-seen time (the app forgets the count of a room it no longer sees).
void expectStored(const seenstate::Recruiting& read, const seenstate::Recruiting& handed, bool withTimes) {
    QCOMPARE(read.watchMatches, handed.watchMatches);
    QCOMPARE(QSet<QString>(read.roomSeen.keyBegin(), read.roomSeen.keyEnd()),
             QSet<QString>(handed.roomSeen.keyBegin(), handed.roomSeen.keyEnd()));
    for (auto it = handed.roomPlayers.cbegin(); it != handed.roomPlayers.cend(); ++it)
        if (handed.roomSeen.contains(it.key()))
            QVERIFY2(read.roomPlayers.contains(it.key()) && read.roomPlayers.value(it.key()) == it.value(),
                     qPrintable(it.key()));
    if (!withTimes) return;
    for (auto it = handed.roomSeen.cbegin(); it != handed.roomSeen.cend(); ++it)
        QCOMPARE(read.roomSeen.value(it.key()), it.value());
}

// The recruiting seen-state read from a mutated snapshot and journal, then written by the writer
// of a program that polls: a snapshot at the first poll, the next poll's changes in the journal,
// and the snapshot again when the program ends.
void readStoredRecruiting(const QJsonValue& v, QRandomGenerator& rng) {
    ScratchStore s;
    fillStore(s.store, v.toObject(), rng);
    seenstate::Recruiting r = seenstate::readRecruiting(s.store);
    seenstate::RecruitingWriter writer;
    writer.write(s.store, r.roomPlayers, r.roomSeen, r.watchMatches, kNowMs);
    expectStored(seenstate::readRecruiting(s.store), r, true);

    // Five seconds on: a room gains a seat, another is gone, a new one comes and holds a watched name.
    const qint64 next = kNowMs + 5000;
    QStringList rooms = r.roomSeen.keys();
    rooms.sort();
    if (!rooms.isEmpty()) {
        const QString gone = rooms.takeLast();
        r.roomSeen.remove(gone);
        r.roomPlayers.remove(gone);
        r.watchMatches.remove(gone);
    }
    if (!rooms.isEmpty()) {
        r.roomPlayers.insert(rooms.first(), safe::add(r.roomPlayers.value(rooms.first()), 1));
        r.roomSeen.insert(rooms.first(), next);
    }
    const QString fresh = QStringLiteral("cn::77::新房间");
    r.roomPlayers.insert(fresh, 1);
    r.roomSeen.insert(fresh, next);
    r.watchMatches.insert(fresh);
    writer.write(s.store, r.roomPlayers, r.roomSeen, r.watchMatches, next);
    expectStored(seenstate::readRecruiting(s.store), r, false);
    writer.flush(s.store);
    expectStored(seenstate::readRecruiting(s.store), r, true);
}

// The batch win-rate preview of a reply's rows and the typed limits, and the report rows, with
// the texts their pages show of them.
void readAdministration(const QJsonValue& v, QRandomGenerator&) {
    const QJsonObject o = v.toObject();
    const QJsonObject typed = o.value(QStringLiteral("fields")).toObject();
    admin::BatchFields fields;
    for (const auto& [key, field] : {std::pair<const char*, QString*>{"high", &fields.high},
                                     {"raise", &fields.raise},
                                     {"low", &fields.low},
                                     {"lower", &fields.lower},
                                     {"minGames", &fields.minGames}})
        if (const auto text = J::textOf(typed.value(QLatin1String(key)))) *field = *text;
    for (const admin::BatchPreviewRow& r : admin::computePreview(objectsIn(o.value(QStringLiteral("rows"))), fields)) {
        // What would be sent: a real player and a score the rules allow.
        QVERIFY(r.pid >= 1);
        QVERIFY2(r.newScore >= 1 && r.newScore <= 10, qPrintable(QString::number(r.newScore)));
        (void)admin::oneDecimal(r.oldScore);
        (void)admin::oneDecimal(r.newScore);
    }
    for (const QJsonObject& row : objectsIn(o.value(QStringLiteral("reports")))) {
        const admin::ReportRow r = admin::ReportRow::fromJson(row);
        if (r.playerId) QVERIFY(*r.playerId >= 1);
        (void)admin::oneDecimal(r.currentScore);
        (void)admin::shortestReal(r.avgScore);
    }
}

// The suggested score of the ladder data and the times of the recent matches.
void readScoreSubmission(const QJsonValue& v, QRandomGenerator&) {
    const QJsonObject o = v.toObject();
    const int tenths =
        scoresubmit::suggestedTenths(scoresubmit::ladderRating(o.value(QStringLiteral("ladder")).toObject()));
    QVERIFY2(tenths >= 30 && tenths <= 85, qPrintable(QString::number(tenths)));
    (void)scoresubmit::suggestedText(scoresubmit::ladderRating(o.value(QStringLiteral("ladder")).toObject()));
    for (const QJsonObject& m : objectsIn(o.value(QStringLiteral("matches")))) {
        const MatchHistoryItem item = historyItemOf(m);
        (void)scoresubmit::matchWhen(item.started, item.finished);
    }
}

// The room's lifetime from a status reply, kept as the signaling service keeps it (by the
// readers' whole-number rule), against a clock that may have been set anywhere since.
void readVoiceLifetime(const QJsonValue& v, QRandomGenerator&) {
    const QJsonObject o = v.toObject();
    const QJsonValue ttl = o.value(QStringLiteral("data")).toObject().value(QStringLiteral("ttlRemainingMs"));
    const std::optional<qint64> remaining = J::intOf(ttl);
    const auto badge = voiceroom::ttlBadge(remaining, J::i(o, QStringLiteral("fetchedAt")).value_or(0),
                                           J::i(o, QStringLiteral("now")).value_or(0));
    QCOMPARE(badge.has_value(), remaining.has_value());
}

QJsonObject withPolicy(QJsonObject seed, const char* policy) {
    seed.insert(QStringLiteral("policy"), parsed(policy));
    return seed;
}

QList<Group> groups() {
    const QJsonObject background = parsed(R"({"policy":{"watchNames":"","minAvgScoreAlert":5,"busy":false},
        "players":{"success":true,"data":[{"id":1,"name":"甲","score":5.5,"profileId":7},
          {"id":2,"name":"乙","groupScore":6,"score":4},{"id":"3","name":"丙","score":"4.5"}]},
        "slugs":["cn","eu"],
        "live":{"communities":[{"communitySlug":"cn","communityName":"中文社区",
            "games":[{"matchId":"m1","startedAt":1741348500000,"players":[{"alias":"甲","profileId":7},{"alias":"乙"}]},
              {"id":42,"startedAt":"1741340000000","players":[{"alias":"丙"}]}],
            "rooms":[{"id":5,"description":"四对四来人","playerCount":3,"players":[{"alias":"甲","profileId":7},{"alias":"乙"}]},
              {"id":"6","description":"","playerCount":"2","players":[{"alias":"丙"}]}]},
          {"communitySlug":"eu","games":[],"rooms":[{"id":1,"description":"1v1","playerCount":1,"players":[{"alias":"X"}]}]}]},
        "tournaments":[{"tournamentId":3,"tournamentName":"春季赛","round":2,"kind":"playing",
            "sideA":{"no":1,"names":["甲","乙"]},"sideB":{"no":2,"names":["丙"]},"present":3,"total":4,"venueName":"房1"},
          {"tournamentId":"3","kind":"gathering","sideA":{"no":3,"names":[]},"sideB":{"no":4}}],
        "stored":{"seenGameKeys":{"cn::m0::1741348000000":1741348000000,"cn::m1::0":"1741348700000"},
          "recruitingRoomPlayers":{"cn::5::四对四来人":2},"recruitingRoomFirstSeen":{"cn::5::四对四来人":1741348790000},
          "recruitingWatchMatches":["cn::9::旧"],"recruitingGeneration":2,"dismissedRooms":["cn::"],
          "seenLiveMatchKeys":{"3::1::1号队 vs 2号队::gathering":1741348000000},
          "journal":[["G",2],["P","cn::6::",1],["S","cn::6::",1741348795000]]}})")
                                       .toObject();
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
        {"background check",
         {background, withPolicy(background, R"({"watchNames":"甲，X","minAvgScoreAlert":0})")},
         readBackgroundCheck,
         1},
        {"recruiting store",
         {parsed(R"({"recruitingRoomPlayers":{"cn::5::来人":3,"cn::6::":2,"eu::1::1v1":1},
            "recruitingRoomFirstSeen":{"cn::5::来人":1741348790000,"cn::6::":1741348700000,"eu::1::1v1":1741348799000},
            "recruitingWatchMatches":["cn::5::来人"],"recruitingGeneration":4,
            "journal":[["G",4],["P","cn::6::",4],["S","cn::7::新",1741348795000],["W",["cn::6::"]],
              ["Q","cn::5::来人"],["D","eu::1::1v1"]]})")},
         readStoredRecruiting,
         1},
        {"administration",
         {parsed(R"({"rows":[{"id":7,"name":"甲","wins":14,"losses":6,"winrate":70,"score":5.5},
              {"id":8,"name":"乙","wins":"5","losses":15,"winrate":"25","score":"3"},
              {"id":9,"name":"丙","wins":10,"losses":10,"winrate":50,"score":4}],
            "fields":{"high":"60","raise":"0.25","low":"40","lower":"0.25","minGames":"20"},
            "reports":[{"avgScore":4.5,"reportCount":3,"currentScore":4,"playerName":"甲","playerId":9},
              {"avg_score":"6.25","report_count":"2","current_score":5,"player_name":"乙","player_id":"12"}]})")},
         readAdministration},
        {"score submission",
         {parsed(R"({"ladder":{"ratings":{"3":{"rating":1650,"wins":30},"4":{"rating":1725}}},
            "matches":[{"matchId":"m1","name":"天梯","mapName":"Arabia","started":1717200000,"finished":1717202700,
                "teams":[{"teamId":1,"players":[{"name":"甲","won":true}]},{"teamId":2,"players":[{"name":"乙"}]}]},
              {"match_id":"m2","map_name":"Arena","started":1717200000000,"finished":1717203903000,"teams":[]}]})")},
         readScoreSubmission},
        {"voice lifetime",
         {parsed(R"({"success":true,"data":{"exists":true,"ttlRemainingMs":600000},
            "fetchedAt":1741348800000,"now":1741348830000})"),
          parsed(R"({"success":true,"data":{"exists":true,"ttlRemainingMs":45000.5},
            "fetchedAt":1741348800000,"now":1741348799000})")},
         readVoiceLifetime},
    };
}

}  // namespace

class TestReaderFuzz : public QObject {
    Q_OBJECT
private slots:
    void readersUnderMutation() {
        const QList<Group> all = groups();
        // A round gives every group its share of inputs, spread over the round.
        int most = 0;
        for (const Group& g : all) most = std::max(most, g.share);
        QList<qsizetype> round;
        for (int slot = 0; slot < most; ++slot)
            for (qsizetype k = 0; k < all.size(); ++k)
                if (slot < all[k].share) round.append(k);
        QRandomGenerator rng(20261217);
        // At least this many inputs in all, 500 rounds. The analysis, analytics and administration
        // groups, which do the most per input, and the ones that write a preferences file set the pace.
        constexpr int kInputs = 100000;
        QElapsedTimer clock;
        clock.start();
        QList<qint64> spent(all.size());
        QList<int> inputs(all.size());
        for (int i = 0; i < kInputs; ++i) {
            const qsizetype which = round[i % round.size()];
            const Group& g = all[which];
            const qint64 from = clock.nsecsElapsed();
            QJsonValue v = g.seeds[inputs[which]++ % g.seeds.size()];
            const int changes = 1 + static_cast<int>(rng.bounded(4));
            for (int c = 0; c < changes; ++c) v = mutateJson(v, rng);
            g.read(v, rng);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("%1 input %2: %3")
                                     .arg(QLatin1String(g.name))
                                     .arg(i)
                                     .arg(QString::fromUtf8(bytesOf(v)))));
            spent[which] += clock.nsecsElapsed() - from;
        }
        QStringList shares;
        for (qsizetype k = 0; k < all.size(); ++k)
            shares << QStringLiteral("%1 %2 in %3 ms")
                          .arg(QLatin1String(all[k].name))
                          .arg(inputs[k])
                          .arg(spent[k] / 1'000'000);
        qInfo("%d inputs in %lld ms: %s", kInputs, static_cast<long long>(clock.elapsed()),
              qPrintable(shares.join(QStringLiteral(", "))));
    }
};

QTEST_GUILESS_MAIN(TestReaderFuzz)
#include "tst_readers.moc"
