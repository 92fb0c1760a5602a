// Cost of a subscription poll of a large live status, against parsing the same bytes with
// QJsonDocument alone; both over ten polls, a minute at the shortest period. Prints the CPU time
// of the measured step (the process's, in microseconds) and brackets it for callgrind:
//
//   live_poll_bench poll 30 40 8 [some|all|new] [ROUNDS]
//   valgrind --tool=callgrind --instr-atstart=no live_poll_bench json 30 40 8
//
// "poll" is what a poll does after the reply has arrived, in a steady state where every room and
// game is already known: read the reply against the one read before (as the catalogue does: the
// rooms whose text did not change are not read again), pick the
// subscribed communities, the busy rule, the three checks, and save the seen-state. As in a real
// lobby, seats change between polls: with "some" (the default) every tenth room has one player
// less at every other poll, with "all" every room does; with "new" every room and every player of
// a poll is one the poll before did not have (other ids), as when a lobby turns over.
// "json" only parses the same documents.
// ROUNDS repeats the ten polls (default 1), so that a CPU time is long enough to read.
#include <valgrind/callgrind.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "api/api_client.h"
#include "api/apis.h"
#include "helpers/subscription_alert_policy.h"
#include "models/live_status.h"
#include "platform/preferences_store.h"
#include "services/seen_state_codec.h"

namespace {

qint64 cpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

constexpr qint64 kNow = 1'750'000'000'000;
// A minute of steady polling at the shortest period, so that the once-a-minute write of the
// last-seen times is counted at its real share.
constexpr int kPolls = 10;
constexpr qint64 kPollMs = 6000;

// `variant` 1: every tenth room has one player less; 2: every room has; 3: other rooms and players.
QByteArray makeReply(int communities, int rooms, int seats, int variant) {
    const char* names[] = {"风之子", "Aurora", "夜枭", "KnightRider", "小白兔", "ShadowFox", "龙骑士", "Mochi"};
    QJsonArray list;
    qint64 profile = 2'000'000;
    for (int c = 0; c < communities; ++c) {
        QJsonArray roomList;
        for (int r = 0; r < rooms; ++r) {
            QJsonArray players;
            const int seated = (variant == 1 && r % 10 == 0) || variant == 2 ? seats - 1 : seats;
            // The same seat has the same player in both variants.
            const qint64 turnover = variant == 3 ? 500'000 : 0;
            profile = 2'000'000 + turnover * 10 + (qint64(c) * rooms + r) * seats;
            for (int s = 0; s < seated; ++s, ++profile)
                players.append(QJsonObject{{"profileId", profile},
                                           {"alias", QString::fromUtf8(names[s]) + QString::number(profile % 1000)},
                                           {"teamId", s % 2 + 1},
                                           {"isReady", s % 3 != 0},
                                           {"slot", s}});
            roomList.append(QJsonObject{{"id", 100000 + turnover + c * 1000 + r},
                                        {"description", QStringLiteral("天梯开黑 #%1 四对四来人").arg(r)},
                                        {"mapname", "Arabia"},
                                        {"maxplayers", 8},
                                        {"playerCount", seated},
                                        {"hostProfileId", players.first().toObject().value("profileId")},
                                        {"players", players}});
        }
        QJsonArray games;
        for (int g = 0; g < 4; ++g)
            games.append(QJsonObject{{"id", 900000 + c * 10 + g},
                                     {"matchId", QStringLiteral("m-%1-%2").arg(c).arg(g)},
                                     {"description", QStringLiteral("对局 %1").arg(g)},
                                     {"startedAt", kNow - (g + 1) * 300'000},
                                     {"playerCount", 0},
                                     {"players", QJsonArray{}}});
        list.append(QJsonObject{{"communityName", QStringLiteral("社区%1").arg(c)},
                                {"communitySlug", QStringLiteral("slug-%1").arg(c)},
                                {"rooms", roomList},
                                {"games", games}});
    }
    const QJsonObject data{{"communities", list}, {"updatedAt", kNow}, {"pollError", QJsonValue::Null}};
    return QJsonDocument(QJsonObject{{"success", true}, {"data", data}}).toJson(QJsonDocument::Compact);
}

struct Poller {
    AlertState state;
    QSet<QString> subscribed;
    PreferencesStore& store;
    seenstate::RecruitingWriter writer;

    LiveSnapshot held;  // what the catalogue read last

    void poll(const QByteArray& reply, qint64 now) {
        held = Apis::readLiveStatus(reply, held).snapshot;
        const LiveStatus& status = held.status;
        QList<CommunityLive> live;
        for (const CommunityLive& c : status.communities)
            if (subscribed.contains(c.communitySlug)) live.append(c);
        const AlertContext ctx{SubscriptionAlertPolicy(), SubscriptionAlertPolicy::playerIsBusy(status, 12345), now};
        const alerts::GameCheck games = alerts::detectNewGames(state, live, ctx);
        if (games.changed) seenstate::writeTimes(store, QStringLiteral("seenGameKeys"), state.seenGameKeys);
        alerts::checkRecruitingRooms(state, live, ctx);
        writer.write(store, state.recruitingRoomPlayers, state.recruitingRoomFirstSeen, state.recruitingWatchMatches,
                     now);
        alerts::checkLiveMatches(state, {}, live, ctx, std::nullopt);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 5 || (std::strcmp(argv[1], "poll") != 0 && std::strcmp(argv[1], "json") != 0)) {
        std::fprintf(stderr, "usage: %s poll|json COMMUNITIES ROOMS SEATS [some|all|new] [ROUNDS]\n", argv[0]);
        return 2;
    }
    const bool poll = std::strcmp(argv[1], "poll") == 0;
    const int variant = argc > 5 && std::strcmp(argv[5], "all") == 0   ? 2
                        : argc > 5 && std::strcmp(argv[5], "new") == 0 ? 3
                                                                       : 1;
    const int rounds = argc > 6 ? std::max(1, std::atoi(argv[6])) : 1;
    const QByteArray replies[2] = {makeReply(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), 0),
                                   makeReply(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), variant)};
    const QByteArray& reply = replies[0];

    QTemporaryDir dir;
    PreferencesStore store(dir.path() + QStringLiteral("/prefs.ini"));
    Poller poller{{}, {}, store, {}, {}};
    for (int c = 0; c < std::atoi(argv[2]); ++c) poller.subscribed.insert(QStringLiteral("slug-%1").arg(c));
    if (poll) poller.poll(reply, kNow);  // the first sight: from now on every room is known

    qsizetype size = 0;
    const qint64 cpuFrom = cpuMicros();
    CALLGRIND_START_INSTRUMENTATION;
    if (poll) {
        for (int i = 1; i <= kPolls * rounds; ++i) poller.poll(replies[i % 2], kNow + i * kPollMs);
        size = poller.state.recruitingRoomPlayers.size();
    } else {
        for (int i = 1; i <= kPolls * rounds; ++i) {
            const QJsonDocument doc = QJsonDocument::fromJson(replies[i % 2]);
            size = doc.object()
                       .value(QLatin1String("data"))
                       .toObject()
                       .value(QLatin1String("communities"))
                       .toArray()
                       .size();
        }
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    const qint64 cpu = cpuMicros() - cpuFrom;
    std::printf("%s: %lld bytes, %lld items, cpu_us=%lld\n", argv[1], static_cast<long long>(reply.size()),
                static_cast<long long>(size), static_cast<long long>(cpu));
    return 0;
}
