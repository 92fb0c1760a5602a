// The live monitoring's cost while the app sits idle: the push channel connected, the live board
// ticking and refreshing, the subscriptions (SLUGS, separated by commas; "skarn-cn" when absent)
// polling, for SECONDS seconds against the server at BASE_URL. Prints the CPU time this process
// used as a share of one core, and the peak of its resident memory over those seconds.
//
//   live_idle_bench http://127.0.0.1:PORT 60 [SLUGS]
#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "api/api_client.h"
#include "api/apis.h"
#include "base/zone.h"
#include "platform/preferences_store.h"
#include "services/audio_service.h"
#include "services/live_push.h"
#include "services/subscription_service.h"
#include "state/live_board.h"

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Starts the peak of the resident memory again from what is resident now.
void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

long statusKib(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BASE_URL SECONDS\n", argv[0]);
        return 2;
    }
    const QString base = QString::fromLocal8Bit(argv[1]);
    const int seconds = std::atoi(argv[2]);
    QTemporaryDir dir;
    PreferencesStore store(dir.path() + QStringLiteral("/prefs.ini"));
    PreferencesStore::setInstance(&store);
    ApiClient client(base, dir.path() + QStringLiteral("/.cookies/"));
    Apis apis(client);
    AudioService audio{QString()};  // silent: the cost of sounds is not the monitoring's
    LivePush::instance().connect(base);
    LiveBoard board(apis, [] { return 6; });
    SubscriptionService::Getters g;
    g.notifyEnabled = [] { return false; };
    g.soundEnabled = [] { return false; };
    g.pollIntervalSec = [] { return 6; };
    SubscriptionService subs(apis, audio, g);
    const QStringList slugs = argc > 3 ? QString::fromLocal8Bit(argv[3]).split(u',', Qt::SkipEmptyParts)
                                       : QStringList{QStringLiteral("skarn-cn")};
    for (const QString& slug : slugs) zone::launch(subs.subscribe(slug));

    // The first seconds connect and load; the measurement starts after them.
    double startCpu = 0;
    QTimer::singleShot(3000, &app, [&] {
        startCpu = cpuSeconds();
        resetPeak();
    });
    QTimer::singleShot(3000 + seconds * 1000, &app, [&] {
        const double used = cpuSeconds() - startCpu;
        qsizetype rooms = 0;
        if (board.status())
            for (const CommunityLive& c : board.status()->communities) rooms += c.rooms.size();
        std::printf(
            "cpu_seconds=%.3f wall_seconds=%d share=%.3f%% peak_rss_kib=%ld push=%s pushes=%d rooms=%lld "
            "subscribed=%lld\n",
            used, seconds, 100.0 * used / seconds, statusKib("VmHWM:"),
            LivePush::instance().connected() ? "up" : "down", LivePush::instance().acceptedCount(),
            static_cast<long long>(rooms), static_cast<long long>(subs.subscribed().size()));
        app.quit();
    });
    return QCoreApplication::exec();
}
