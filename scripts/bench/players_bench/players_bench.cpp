// Cost of turning a players reply into Player records, against parsing the same bytes with
// QJsonDocument alone. Counted by callgrind around the measured step only:
//
//   valgrind --tool=callgrind --instr-atstart=no players_bench players 10000
//   valgrind --tool=callgrind --instr-atstart=no players_bench json 10000
//
// A third argument repeats the measured step, for timing whole runs from outside (a run with 0
// repetitions gives the set-up cost to subtract).
//
// "players" parses the document and then runs the catalogue's own path for the decoded reply
// (open the envelope, take the JSON objects, parse each Player); "json" only parses the document
// and counts the array. The reply mixes what the server sends: numbers as text, both key spellings, marks, name
// effects, missing keys.
#include <valgrind/callgrind.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstring>

#include "api/api_client.h"
#include "models/model_readers.h"
#include "models/player.h"

namespace {

QByteArray makeReply(int n) {
    const char* names[] = {"风之子", "Aurora", "夜枭", "KnightRider", "小白兔", "ShadowFox", "龙骑士", "Mochi"};
    QJsonArray players;
    for (int i = 0; i < n; ++i) {
        QJsonObject p{
            {"id", 100000 + i}, {"name", QString::fromUtf8(names[i % 8]) + QString::number(i)}, {"community_id", 1}};
        if (i % 3 == 0)
            p.insert("score", QString::number(1 + (i % 19) * 0.5));  // as text
        else
            p.insert("score", 1 + (i % 19) * 0.5);
        if (i % 2 == 0)
            p.insert("profile_id", 2000000 + i);
        else
            p.insert("profileId", QString::number(2000000 + i));
        if (i % 4 == 0) p.insert("score_updated_at", "2024-05-01T12:00:00Z");
        if (i % 5 == 0) p.insert("groupScore", 5.5);
        if (i % 7 == 0) p.insert("note", "常用法兰克");
        if (i % 11 == 0) {
            p.insert("mark_color", "red");
            p.insert("mark_expires_at", 0);
        }
        if (i % 13 == 0) p.insert("markColor", "#3399ff");
        if (i % 6 == 0) p.insert("fx", QJsonObject{{"color", "rainbow"}, {"bold", true}, {"badgeText", "冠军"}});
        players.append(p);
    }
    return QJsonDocument(QJsonObject{{"success", true}, {"data", players}}).toJson(QJsonDocument::Compact);
}

qsizetype parseJson(const QByteArray& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    return doc.object().value(QStringLiteral("data")).toArray().size();
}

qsizetype parsePlayers(const QByteArray& body) {
    // The same parse as "json", then what the catalogue does with the decoded body.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonValue result = ApiClient::unwrap(doc.object());
    const QList<Player> players = model::parseAll<Player>(model::objects(result), Player::fromJson);
    return players.size();
}

}  // namespace

int main(int argc, char** argv) {
    const bool players = argc > 1 && std::strcmp(argv[1], "players") == 0;
    const bool json = argc > 1 && std::strcmp(argv[1], "json") == 0;
    const int n = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int repeat = argc > 3 ? std::atoi(argv[3]) : 1;
    if ((!players && !json) || n < 1 || repeat < 0) {
        std::fprintf(stderr, "usage: players_bench players|json [count [repetitions]]\n");
        return 2;
    }
    const QByteArray body = makeReply(n);
    // A first run outside the count: lazy binding and Qt's statics.
    const qsizetype warm = players ? parsePlayers(body) : parseJson(body);

    qsizetype count = n;
    CALLGRIND_START_INSTRUMENTATION;
    for (int i = 0; i < repeat; ++i) count = players ? parsePlayers(body) : parseJson(body);
    CALLGRIND_STOP_INSTRUMENTATION;

    if (count != n || warm != n) {
        std::fprintf(stderr, "parsed %lld of %d\n", static_cast<long long>(count), n);
        return 1;
    }
    std::printf("mode=%s players=%d bytes=%lld\n", players ? "players" : "json", n,
                static_cast<long long>(body.size()));
    return 0;
}
