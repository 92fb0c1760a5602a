// The longest stall of the event loop while a community's largest snapshots arrive: the push of
// the server at BASE_URL (its whole lobby) together with the board's first poll of the same
// lobby, a later push of it, a refresh of the board, and a GET through the client of a reply
// just under the 16 MB cap. A timer that should fire every millisecond measures the gaps: the
// window's thread's own work between two turns (its CPU time, the figure held to the limit) and
// the wall-clock gap, which on a loaded machine also holds the time the thread waited for a core.
//
//   live_stall_bench http://127.0.0.1:PORT
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>

#include "api/api_client.h"
#include "api/apis.h"
#include "base/zone.h"
#include "services/live_push.h"
#include "state/live_board.h"
#include "test_util.h"

namespace {

qint64 threadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

// The longest gaps between two turns of the event loop since the last reset.
class StallMeter : public QObject {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            longest_ = std::max(longest_, clock_.restart());
            const qint64 cpu = threadCpuMicros();
            longestCpu_ = std::max(longestCpu_, cpu - lastCpu_);
            lastCpu_ = cpu;
        });
        clock_.start();
        timer_.start();
    }
    void reset() {
        clock_.restart();
        lastCpu_ = threadCpuMicros();
        longest_ = 0;
        longestCpu_ = 0;
    }
    qint64 longest() const { return longest_; }
    qint64 longestCpuMs() const { return longestCpu_ / 1000; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastCpu_ = 0;
    qint64 longest_ = 0;
    qint64 longestCpu_ = 0;
};

qsizetype roomsOf(const LiveBoard& board) {
    qsizetype n = 0;
    if (board.status())
        for (const CommunityLive& c : board.status()->communities) n += c.rooms.size();
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BASE_URL\n", argv[0]);
        return 2;
    }
    const QString base = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir dir;
    ApiClient client(base, dir.path() + QStringLiteral("/.cookies/"));
    Apis apis(client);
    StallMeter meter;

    // The push at connect and the board's first poll, both of the whole lobby.
    const QByteArray lobby = awaitTask(client.getRaw(QStringLiteral("/api/live-status"), {}, false));
    meter.reset();
    LivePush push;
    LiveBoardOptions options;
    options.push = &push;
    options.tickMs = 3'600'000;  // no refreshes but those asked for here
    LiveBoard board(apis, [] { return 6; }, nullptr, options);
    push.connect(base);
    QElapsedTimer waited;
    waited.start();
    while ((push.acceptedCount() < 1 || board.loading()) && waited.elapsed() < 120'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 firstStall = meter.longestCpuMs();
    const qint64 firstWall = meter.longest();
    const qsizetype rooms = roomsOf(board);

    // The next push: the same lobby at a new time.
    meter.reset();
    while (push.acceptedCount() < 2 && waited.elapsed() < 240'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 pushStall = meter.longestCpuMs();
    const qint64 pushWall = meter.longest();

    // A refresh of the board: the same lobby polled again.
    meter.reset();
    awaitTask(board.refresh());
    const qint64 refreshStall = meter.longestCpuMs();
    const qint64 refreshWall = meter.longest();
    const QString refreshed = board.pollError() ? QStringLiteral("failed: ") + *board.pollError() : QStringLiteral("read");

    // A reply just under the cap through the client's decoding.
    const QByteArray sample = awaitTask(client.getRaw(QStringLiteral("/api/crowd"), {{"rooms", "1000"}}, false));
    const qint64 replyRooms = (ApiClient::kDefaultReplyLimit - 256 * 1024) * 1000 / std::max<qint64>(1, sample.size());
    meter.reset();
    QJsonValue big = awaitTask(client.get(QStringLiteral("/api/crowd"), {{"rooms", QString::number(replyRooms)}}, false));
    const qint64 replyStall = meter.longestCpuMs();
    const qint64 replyWall = meter.longest();
    const QByteArray bigBytes =
        awaitTask(client.getRaw(QStringLiteral("/api/crowd"), {{"rooms", QString::number(replyRooms)}}, false));

    std::printf("lobby: %lld rooms, %.1f MB; longest stall (the thread's own work / wall clock): push and first "
                "poll %lld / %lld ms; next push %lld / %lld ms; refresh %lld / %lld ms (%s)\n",
                static_cast<long long>(rooms), double(lobby.size()) / (1024 * 1024), static_cast<long long>(firstStall),
                static_cast<long long>(firstWall), static_cast<long long>(pushStall), static_cast<long long>(pushWall),
                static_cast<long long>(refreshStall), static_cast<long long>(refreshWall), qPrintable(refreshed));
    std::printf("reply of %.1f MB (%lld rooms) through the client's GET: longest stall %lld / %lld ms (%s)\n",
                double(bigBytes.size()) / (1024 * 1024), static_cast<long long>(replyRooms),
                static_cast<long long>(replyStall), static_cast<long long>(replyWall), big.isObject() ? "read" : "not read");
    std::printf("worst=%lld\n", static_cast<long long>(std::max({firstStall, pushStall, refreshStall, replyStall})));
    return 0;
}
