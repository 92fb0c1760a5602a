// The development server's replays: matches to download, the history of analysed replays, the
// upload (a multipart form read apart here), download jobs that move through their states one
// step per progress request, and analyses made up from the replay id.

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <memory>

#include "dev_fixtures.h"
#include "dev_util.h"
#include "fake_server.h"
#include "replay_sample.h"

namespace {

using namespace devutil;

// One instance is shared by all the replay routes. It links the requests: starting a download or
// an upload leaves an entry here that later progress, analysis and history requests look up. It is
// held in memory, so a restarted server begins with no jobs and no uploads.
struct DevReplayState {
    // Keyed by the replay id ("dl-" and the game id). The presence of the key is what makes a job
    // known, so a job that has not been asked about yet must still be inserted with 0.
    QHash<QString, int> steps;  // progress requests answered per job
    // Keyed by the "up-<n>" id. The analysis route accepts an uploaded replay only if its id is a
    // key here.
    QHash<QString, QString> uploadedNames;
    int uploads = 0;
    QJsonArray analysed;  // the history entries of replays analysed since the start, newest first
};

// A form field that is not a file leaves fileName empty. The data is the raw bytes between the
// part's headers and the next delimiter.
struct DevFormPart {
    QByteArray name;
    QByteArray fileName;
    QByteArray data;
};

// Reads one quoted parameter of a Content-Disposition line, or gives an empty array if it is
// absent. The key must follow a semicolon or the start of the text, otherwise looking for "name"
// would also match the end of "filename".
QByteArray devDispositionValue(const QByteArray& headers, const QByteArray& key) {
    const QRegularExpression re(QStringLiteral("(?:^|;)\\s*%1=\"([^\"]*)\"").arg(QString::fromLatin1(key)),
                                QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QString::fromUtf8(headers));
    if (!m.hasMatch()) return {};
    QByteArray v = m.captured(1).toUtf8();
    // Form encoders write a quote, CR or LF inside a name as these three escapes, since a bare
    // quote would end the value. Other percent sequences stay as they are.
    return v.replace("%22", "\"").replace("%0D", "\r").replace("%0A", "\n");
}

// The parts of a multipart/form-data body.
QList<DevFormPart> devSplitForm(const FakeRequest& r) {
    const QByteArray type = r.header("content-type");
    const qsizetype at = type.indexOf("boundary=");
    if (at < 0) return {};
    QByteArray boundary = type.mid(at + 9).trimmed();
    // The boundary may be sent in quotes, which are not part of the delimiter in the body.
    if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    QList<DevFormPart> parts;
    qsizetype pos = r.body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // The last delimiter is followed by two dashes instead of a line break and ends the form.
        if (r.body.mid(pos, 2) == "--") break;
        pos += 2;  // CRLF after the delimiter
        const qsizetype headerEnd = r.body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0) break;
        // The CRLF before a delimiter belongs to the delimiter, so it is part of the search and
        // stays out of the data. Starting right after the blank line lets an empty part match at
        // once, with a length of 0.
        const qsizetype next = r.body.indexOf("\r\n" + delimiter, headerEnd + 4);
        // A part with no delimiter after it was cut off and is dropped; the complete parts before
        // it are still returned.
        if (next < 0) break;
        const QByteArray headers = r.body.mid(pos, headerEnd - pos);
        DevFormPart part;
        for (const QByteArray& line : headers.split('\n')) {
            if (!line.trimmed().toLower().startsWith("content-disposition:")) continue;
            part.name = devDispositionValue(line, "name");
            part.fileName = devDispositionValue(line, "filename");
        }
        part.data = r.body.mid(headerEnd + 4, next - headerEnd - 4);
        parts.append(part);
        // Skips only the CRLF, so that pos stands on the delimiter again, as the top of the loop
        // expects.
        pos = next + 2;
    }
    return parts;
}

quint64 devSeedOf(const QString& id) {
    // The hash seed is given explicitly so that an id keeps its number between requests, and the
    // set low bit keeps the result from being 0.
    return qHash(id, 7) | 1;
}

// "mm:ss" or "h:mm:ss" in seconds; 0 for anything else.
qint64 devClockSeconds(const QString& text) {
    qint64 seconds = 0;
    const QStringList parts = text.split(u':');
    if (parts.size() < 2 || parts.size() > 3) return 0;
    for (const QString& part : parts) {
        bool okay = false;
        const qint64 n = part.toLongLong(&okay);
        if (!okay || n < 0) return 0;
        // Each further part shifts the earlier ones up by 60: "1:02:03" goes 1, 62, 3723. Parts
        // are not limited to 59, so "62:03" also gives 3723.
        seconds = seconds * 60 + n;
    }
    return seconds;
}

// Minutes are not carried into hours: 3723 seconds become "62:03", which devClockSeconds reads
// back to the same number.
QString devClockText(qint64 seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A game's start as the analyses write it: local time to the minute.
QString devDateText(qint64 epochSeconds) {
    return QDateTime::fromSecsSinceEpoch(epochSeconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The players of a match in the order of their colours: the teams' first players, then their
// second ones, and so on, as the game numbers them.
QList<ReplaySamplePlayer> devRosterOf(const QJsonArray& teams, int* winningTeam) {
    QList<ReplaySamplePlayer> roster;
    // Round j takes the j-th player of each team, so teams A, B and C, D give A, C, B, D. Teams
    // may differ in size: a shorter one is skipped, and the first round that finds nobody ends the
    // loop.
    for (int j = 0;; ++j) {
        bool any = false;
        for (const QJsonValue& t : teams) {
            const QJsonArray players = t.toObject().value("players").toArray();
            if (j >= players.size()) continue;
            any = true;
            const QJsonObject p = players.at(j).toObject();
            const int team = static_cast<int>(wholeOf(t.toObject().value("teamId"), 1));
            roster.append({p.value("name").toString(), team});
            // Written only when a player is marked as a winner; otherwise the caller's value
            // stands.
            if (p.value("won").toBool()) *winningTeam = team;
        }
        if (!any) break;
    }
    return roster;
}

// The history's form of an analysis: what its card shows.
QJsonObject devHistoryEntry(const QString& id, const QJsonObject& analysis) {
    QJsonArray players;
    // Indexed directly by team number, so slot 0 stays unused. Players of a team other than 1 or 2
    // are still listed but not counted.
    int perTeam[3] = {0, 0, 0};
    const QJsonObject stats = analysis.value("playerStats").toObject();
    for (const QJsonValue& h : analysis.value("humanPlayers").toArray()) {
        const QJsonObject o = h.toObject();
        const int team = static_cast<int>(wholeOf(o.value("team")));
        if (team >= 1 && team <= 2) ++perTeam[team];
        // The result is not in the player's own entry: it is looked up in playerStats, whose keys
        // are the player numbers as text.
        players.append(QJsonObject{
            {"name", o.value("name")},
            {"teamId", team},
            {"won", stats.value(QString::number(wholeOf(o.value("playerNumber")))).toObject().value("won").toBool()}});
    }
    const qint64 seconds = wholeOf(analysis.value("result").toObject().value("duration"));
    // The mapSize field carries the team sizes, such as "2v2", not the dimensions of the map.
    return {{"gameId", id},
            {"durationFormatted", devClockText(seconds)},
            {"mapSize", QStringLiteral("%1v%2").arg(perTeam[1]).arg(perTeam[2])},
            {"players", players}};
}

}  // namespace

void DevFixtures::addReplayRoutes() {
    auto state = std::make_shared<DevReplayState>();

    server_.route("GET", "/api/replay/matches", [this](const FakeRequest& r) {
        return ok(QJsonObject{{"matches", matchesFor(r.q("profileId").toLongLong(), false)}});
    });
    server_.route("GET", "/api/replay/history", [this, state](const FakeRequest&) {
        // Replays analysed in this run come before those of the fixtures.
        QJsonArray history = state->analysed;
        for (const QJsonValue& h : replays_.value("history").toArray()) history.append(h);
        return ok(QJsonObject{{"history", history}});
    });
    // An analysis tells the match it was made of: a cached replay its entry's players, result and
    // length, a downloaded one the players, result and length of the official match. Only an
    // uploaded file, which the server knows nothing about, is made up from its id.
    server_.route("GET", "/api/replay/analysis/:id", [this, state](const FakeRequest& r) {
        const QString id = r.params.value("id");
        ReplaySampleOptions o;
        // These values made from the id are defaults, replaced below where a match is found: 2, 4
        // or 6 players and 900 to 2699 seconds.
        o.seed = devSeedOf(id);
        o.players = 2 + static_cast<int>(o.seed % 3) * 2;
        o.duration = 900 + static_cast<double>(o.seed % 1800);
        bool known = state->uploadedNames.contains(id);
        // Set for a replay of the fixtures' history, which must not be added to the analysed list
        // as well or it would show twice.
        bool cached = false;
        for (const QJsonValue& h : replays_.value("history").toArray()) {
            const QJsonObject entry = h.toObject();
            if (entry.value("gameId").toString() != id) continue;
            known = cached = true;
            for (const QJsonValue& p : entry.value("players").toArray()) {
                const QJsonObject player = p.toObject();
                const int team = static_cast<int>(wholeOf(player.value("teamId"), 1));
                o.roster.append({player.value("name").toString(), team});
                if (player.value("won").toBool()) o.winningTeam = team;
            }
            // A length that can't be read counts as 0 and leaves the default. This has to come
            // before the date, which is the caching time less the duration.
            if (const qint64 seconds = devClockSeconds(entry.value("durationFormatted").toString()); seconds > 0)
                o.duration = static_cast<double>(seconds);
            // Played before it was cached.
            if (const qint64 cachedAt = wholeOf(entry.value("cachedAt")); cachedAt > 0)
                o.date = devDateText(cachedAt / 1000 - static_cast<qint64>(o.duration));
        }
        // "dl-" and the match id "m-<profile>-<number>" of the replay match list.
        const QStringList parts = id.split(u'-');
        // Four pieces are "dl", "m", the profile and the number; dropping the first three
        // characters gives back the match id. If the profile's list has no such match, the replay
        // stays unknown and gets a 404.
        if (id.startsWith(QLatin1String("dl-m-")) && parts.size() == 4) {
            const QString matchId = id.mid(3);
            for (const QJsonValue& m : matchesFor(parts.at(2).toLongLong(), false)) {
                const QJsonObject match = m.toObject();
                if (match.value("matchId").toString() != matchId) continue;
                known = true;
                o.roster = devRosterOf(match.value("teams").toArray(), &o.winningTeam);
                o.duration = static_cast<double>(wholeOf(match.value("finished")) - wholeOf(match.value("started")));
                o.date = devDateText(wholeOf(match.value("started")));
            }
        } else if (id.startsWith(QLatin1String("dl-"))) {
            // Other download ids are accepted as they are and keep the values made from the id.
            // Whether the job has finished, or was ever started, is not checked here.
            known = true;
        }
        if (!known) return refuse(QStringLiteral("录像不存在"), 404);
        // A roster decides the player count; the default counts only without one. Four players
        // give a map side of 200 and 240 buildings.
        const int players = o.roster.isEmpty() ? o.players : static_cast<int>(o.roster.size());
        o.mapSide = players > 2 ? 200 : 120;
        o.buildings = 60 * players;
        QJsonObject analysis = sampleReplayAnalysis(o);
        analysis.insert("gameId", id);
        if (!cached) {
            QJsonArray analysed;
            analysed.append(devHistoryEntry(id, analysis));
            // The older entry of the same id is left out, so asking again moves the replay to the
            // front instead of listing it twice.
            for (const QJsonValue& h : state->analysed)
                if (h.toObject().value("gameId").toString() != id) analysed.append(h);
            state->analysed = analysed;
        }
        return FakeReply::json(QJsonObject{{"success", true}, {"replayId", id}, {"analysis", analysis}});
    });
    server_.route("POST", "/api/replay/download-from-url", [state](const FakeRequest& r) {
        const QJsonObject b = r.json().toObject();
        const QString game = b.value("gameId").toString();
        if (game.isEmpty()) return FakeReply::json(QJsonObject{{"success", false}, {"message", "缺少对局 ID"}});
        const QString id = QStringLiteral("dl-") + game;
        // Asking for the same game again sets its job back to the first step.
        state->steps.insert(id, 0);
        return FakeReply::json(QJsonObject{{"success", true}, {"replayId", id}});
    });
    // A download job takes one step for each time it is asked about.
    server_.route("GET", "/api/replay/progress/:id", [state](const FakeRequest& r) {
        const QString id = r.params.value("id");
        // An unknown job is reported through the status field, in the same form as a running one.
        if (!state->steps.contains(id))
            return FakeReply::json(QJsonObject{{"status", "not_found"}, {"progress", 0}, {"message", "任务不存在"}});
        struct Step {
            const char* status;
            int progress;
            const char* message;
        };
        static const Step kSteps[] = {{"queued", 5, "排队中…"},
                                      {"downloading", 25, "正在从官网下载录像…"},
                                      {"parsing", 55, "正在解析录像…"},
                                      {"analyzing", 85, "正在计算统计数据…"},
                                      {"complete", 100, "分析完成"}};
        // The index stops at the last entry: the first request answers "queued", the fifth
        // "complete", and so does every later one, as the stored count stays at 5.
        const int step = std::min(state->steps.value(id), int(std::size(kSteps)) - 1);
        state->steps[id] = step + 1;
        const Step& s = kSteps[step];
        return FakeReply::json(QJsonObject{{"status", s.status}, {"progress", s.progress}, {"message", s.message}});
    });
    server_.route("POST", "/api/replay/upload", [state](const FakeRequest& r) {
        // The first part named "replay" settles the answer, whether accepted or refused; parts
        // with other names are passed over.
        for (const DevFormPart& part : devSplitForm(r)) {
            if (part.name != "replay") continue;
            const QString name = QString::fromUtf8(part.fileName);
            if (part.data.isEmpty()) return refuse(QStringLiteral("录像文件为空"));
            if (!name.endsWith(QLatin1String(".skarn2record"), Qt::CaseInsensitive))
                return refuse(QStringLiteral("仅支持 .skarn2record 文件"));
            // Counted only after the checks, so refused files use up no number and the first
            // accepted one is "up-1".
            const QString id = QStringLiteral("up-%1").arg(++state->uploads);
            state->uploadedNames.insert(id, name);
            // Size and digest of what arrived, so that a test can tell the file came through whole.
            const QByteArray digest = QCryptographicHash::hash(part.data, QCryptographicHash::Sha256).toHex();
            return FakeReply::json(QJsonObject{{"success", true},
                                               {"replayId", id},
                                               {"fileName", name},
                                               {"size", part.data.size()},
                                               {"sha256", QString::fromLatin1(digest)}});
        }
        // Reached when no part has that name, which includes a body that is not a multipart form.
        return refuse(QStringLiteral("缺少录像文件"));
    });
    server_.route("GET", "/api/replay/search-profile", [this](const FakeRequest& r) {
        const QString name = r.q("name").trimmed();
        QJsonArray profiles;
        // An empty name has to be ruled out, because every string contains it and all players
        // would be returned. The rating follows from the profile id alone: 2000297 gives 1400 +
        // 297 = 1697.
        for (const QJsonArray& list : players_)
            for (const QJsonValue& p : list)
                if (!name.isEmpty() && p.toObject().value("name").toString().contains(name, Qt::CaseInsensitive))
                    profiles.append(QJsonObject{{"profileId", profileOf(p.toObject())},
                                                {"name", p.toObject().value("name")},
                                                {"rating", 1400 + profileOf(p.toObject()) % 400}});
        return ok(QJsonObject{{"profiles", profiles}});
    });
}
