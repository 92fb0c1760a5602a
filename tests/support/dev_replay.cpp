// The development server's replays: matches to download, the history of analysed replays, the
// upload (a multipart form read apart here), download jobs that move through their states one
// step per progress request, and analyses made up from the replay id.

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>
#include <memory>

#include "dev_fixtures.h"
#include "dev_util.h"
#include "fake_server.h"
#include "replay_sample.h"

namespace {

using namespace devutil;

struct DevReplayState {
    QHash<QString, int> steps;  // progress requests answered per job
    QHash<QString, QString> uploadedNames;
    int uploads = 0;
};

struct DevFormPart {
    QByteArray name;
    QByteArray fileName;
    QByteArray data;
};

QByteArray devDispositionValue(const QByteArray& headers, const QByteArray& key) {
    const QRegularExpression re(QStringLiteral("(?:^|;)\\s*%1=\"([^\"]*)\"").arg(QString::fromLatin1(key)),
                                QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QString::fromUtf8(headers));
    if (!m.hasMatch()) return {};
    QByteArray v = m.captured(1).toUtf8();
    return v.replace("%22", "\"").replace("%0D", "\r").replace("%0A", "\n");
}

// The parts of a multipart/form-data body.
QList<DevFormPart> devSplitForm(const FakeRequest& r) {
    const QByteArray type = r.header("content-type");
    const qsizetype at = type.indexOf("boundary=");
    if (at < 0) return {};
    QByteArray boundary = type.mid(at + 9).trimmed();
    if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    QList<DevFormPart> parts;
    qsizetype pos = r.body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (r.body.mid(pos, 2) == "--") break;
        pos += 2;  // CRLF after the delimiter
        const qsizetype headerEnd = r.body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0) break;
        const qsizetype next = r.body.indexOf("\r\n" + delimiter, headerEnd + 4);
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
        pos = next + 2;
    }
    return parts;
}

quint64 devSeedOf(const QString& id) {
    return qHash(id, 7) | 1;
}

}  // namespace

void DevFixtures::addReplayRoutes() {
    auto state = std::make_shared<DevReplayState>();

    server_.route("GET", "/api/replay/matches", [this](const FakeRequest& r) {
        return ok(QJsonObject{{"matches", matchesFor(r.q("profileId").toLongLong(), false)}});
    });
    server_.route("GET", "/api/replay/history", [this](const FakeRequest&) {
        return ok(QJsonObject{{"history", replays_.value("history")}});
    });
    server_.route("GET", "/api/replay/analysis/:id", [this, state](const FakeRequest& r) {
        const QString id = r.params.value("id");
        bool known = id.startsWith(QLatin1String("dl-")) || state->uploadedNames.contains(id);
        for (const QJsonValue& h : replays_.value("history").toArray())
            known = known || h.toObject().value("gameId").toString() == id;
        if (!known) return refuse(QStringLiteral("录像不存在"), 404);
        ReplaySampleOptions o;
        o.seed = devSeedOf(id);
        o.players = 2 + static_cast<int>(o.seed % 3) * 2;
        o.mapSide = o.players > 2 ? 200 : 120;
        o.buildings = 60 * o.players;
        o.duration = 900 + static_cast<double>(o.seed % 1800);
        QJsonObject analysis = sampleReplayAnalysis(o);
        analysis.insert("gameId", id);
        return FakeReply::json(QJsonObject{{"success", true}, {"replayId", id}, {"analysis", analysis}});
    });
    server_.route("POST", "/api/replay/download-from-url", [state](const FakeRequest& r) {
        const QJsonObject b = r.json().toObject();
        const QString game = b.value("gameId").toString();
        if (game.isEmpty()) return FakeReply::json(QJsonObject{{"success", false}, {"message", "缺少对局 ID"}});
        const QString id = QStringLiteral("dl-") + game;
        state->steps.insert(id, 0);
        return FakeReply::json(QJsonObject{{"success", true}, {"replayId", id}});
    });
    // A download job takes one step for each time it is asked about.
    server_.route("GET", "/api/replay/progress/:id", [state](const FakeRequest& r) {
        const QString id = r.params.value("id");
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
        const int step = std::min(state->steps.value(id), int(std::size(kSteps)) - 1);
        state->steps[id] = step + 1;
        const Step& s = kSteps[step];
        return FakeReply::json(QJsonObject{{"status", s.status}, {"progress", s.progress}, {"message", s.message}});
    });
    server_.route("POST", "/api/replay/upload", [state](const FakeRequest& r) {
        for (const DevFormPart& part : devSplitForm(r)) {
            if (part.name != "replay") continue;
            const QString name = QString::fromUtf8(part.fileName);
            if (part.data.isEmpty()) return refuse(QStringLiteral("录像文件为空"));
            if (!name.endsWith(QLatin1String(".skarn2record"), Qt::CaseInsensitive))
                return refuse(QStringLiteral("仅支持 .skarn2record 文件"));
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
        return refuse(QStringLiteral("缺少录像文件"));
    });
    server_.route("GET", "/api/replay/search-profile", [this](const FakeRequest& r) {
        const QString name = r.q("name").trimmed();
        QJsonArray profiles;
        for (const QJsonArray& list : players_)
            for (const QJsonValue& p : list)
                if (!name.isEmpty() && p.toObject().value("name").toString().contains(name, Qt::CaseInsensitive))
                    profiles.append(QJsonObject{{"profileId", profileOf(p.toObject())},
                                                {"name", p.toObject().value("name")},
                                                {"rating", 1400 + profileOf(p.toObject()) % 400}});
        return ok(QJsonObject{{"profiles", profiles}});
    });
}
