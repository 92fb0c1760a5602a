// Voice benchmark, inside a private network namespace (scripts/bench/voice-bench):
//  1. mouth-to-ear delay of one link: a click (a tick of the test source) at one capture, detected
//     at the other side's mix; the median over the clicks of a few seconds;
//  2. CPU per added link: the process's CPU time over a few seconds with 1, 3 and 5 peers joined to
//     one listener, less the time with none, divided by the number of links. Every engine of the room
//     runs in this one process, so the figure holds both ends of each link and each peer's own
//     capture: an upper bound of what a link costs one user.
#include <sys/resource.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "voice_media_fixture.h"

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Edges {
    std::mutex mutex;
    QString meter;
    bool high = false;
    QList<qint64> rises;  // ns
    void feed(const QString& m, double level, qint64 ns) {
        if (!m.startsWith(meter)) return;
        std::lock_guard lock(mutex);
        const bool now = level > 0.05;
        if (now && !high) rises.append(ns);
        high = now;
    }
};

GstEngineOptions tickOptions(Edges* edges, const QString& meter) {
    GstEngineOptions o = voicemedia::toneOptions(0);
    o.source =
        QStringLiteral("audiotestsrc is-live=true wave=ticks tick-interval=500000000 volume=0.8 samplesperbuffer=240");
    o.dsp = false;  // the echo canceller would treat the repeated click as echo
    o.levelIntervalMs = 5;
    o.levelTap = [edges, meter](const QString& m, double l, qint64 ns) {
        if (edges && m.startsWith(meter)) edges->feed(m, l, ns);
    };
    return o;
}

void waitFor(const std::function<bool()>& done, int ms) {
    QTest::qWaitFor(done, ms);
}

}  // namespace

int main(int argc, char** argv) {
    const QString skip = voicemedia::enterNamespace(argc, argv);
    QCoreApplication app(argc, argv);
    if (!skip.isEmpty()) {
        std::fprintf(stderr, "skipped: %s\n", qPrintable(skip));
        return 77;
    }
    // 1. delay
    {
        voicemedia::Room room;
        Edges mouth, ear;
        mouth.meter = QStringLiteral("miclevel");
        ear.meter = QStringLiteral("mixlevel");
        auto speakerEngine = createGstMediaEngine(tickOptions(&mouth, QStringLiteral("miclevel")));
        GstEngineOptions quiet = voicemedia::toneOptions(0);
        quiet.source = QStringLiteral("audiotestsrc is-live=true wave=silence");
        quiet.levelIntervalMs = 5;
        quiet.dsp = false;
        quiet.levelTap = [&ear](const QString& m, double l, qint64 ns) { ear.feed(m, l, ns); };
        auto speaker = std::make_unique<VoiceSignalingService>(room.server.baseUrl(), std::move(speakerEngine));
        auto listener = std::make_unique<VoiceSignalingService>(room.server.baseUrl(), createGstMediaEngine(quiet));
        for (auto* v : {speaker.get(), listener.get()}) {
            v->setTimings(voicemedia::mediaTimings());
            room.store.remove("voice_client_id");
            awaitTask(v->init());
            awaitTask(v->initMicrophone());
            awaitTask(v->joinRoom("bench", "c:1"));
        }
        waitFor(
            [&] { return listener->peerId() && speaker->peerId() && listener->isPeerConnected(*speaker->peerId()); },
            15000);
        QTest::qWait(1500);  // let the jitter buffer settle
        {
            std::lock_guard a(mouth.mutex), b(ear.mutex);
            mouth.rises.clear();
            ear.rises.clear();
        }
        QTest::qWait(6000);
        QList<double> delays;
        {
            std::lock_guard a(mouth.mutex), b(ear.mutex);
            for (qint64 click : mouth.rises)
                for (qint64 heard : ear.rises)
                    if (heard > click && heard - click < 400'000'000) {
                        delays.append((heard - click) / 1e6);
                        break;
                    }
        }
        std::sort(delays.begin(), delays.end());
        if (delays.isEmpty()) {
            std::printf("mouth-to-ear: no click was heard\n");
        } else {
            std::printf(
                "mouth-to-ear delay of one link: median %.1f ms, min %.1f, max %.1f over %lld clicks (target < 150 "
                "ms)\n",
                delays.at(delays.size() / 2), delays.first(), delays.last(), static_cast<long long>(delays.size()));
        }
    }
    // 2. CPU per link
    const int seconds = 5;
    double base = 0;
    for (int peers : {0, 1, 3, 5}) {
        voicemedia::Room room;
        auto* listener = room.add("听众", 0, false);
        for (int i = 0; i < peers; ++i) room.add(QStringLiteral("说话者%1").arg(i), 300 + 100 * i);
        waitFor(
            [&] {
                if (!listener || !listener->peerId()) return false;
                int linked = 0;
                for (const auto& p : room.people)
                    if (p.get() != listener && p->peerId() && listener->isPeerConnected(*p->peerId())) ++linked;
                return linked == peers;
            },
            20000);
        QTest::qWait(1000);
        const double before = cpuSeconds();
        QTest::qWait(seconds * 1000);
        const double used = (cpuSeconds() - before) / seconds * 100.0;  // % of one core
        if (peers == 0) {
            base = used;
            std::printf("idle room, one engine: %.2f %% of a core\n", used);
        } else {
            const int links = peers * (peers + 1) / 2;
            std::printf("%d peers (%d links in the room): %.2f %% of a core, %.2f %% per link over the idle room\n",
                        peers, links, used, (used - base) / links);
        }
    }
    return 0;
}
