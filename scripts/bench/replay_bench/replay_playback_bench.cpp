// CPU share of the minimap card: playing at the card's default 8x from the middle of the game,
// playing at 1x from the start, paused, and hidden while playing, each for SECONDS seconds, on a
// 250 x 250 map with 2,000 buildings. Run under an X server (xvfb-run), so that painting reaches a
// real window system.
//
//   replay_playback_bench 20
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "replay_sample.h"
#include "screens/replay/minimap_replay.h"

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU share of one core over `ms` of the event loop.
double shareOver(int ms) {
    const double cpu = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return 100.0 * (cpuSeconds() - cpu) / (static_cast<double>(wall.elapsed()) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    MinimapReplay card(
        sampleReplayAnalysis({.seed = 7, .mapSide = 250, .players = 8, .buildings = 2000, .duration = 7200}));
    card.resize(520, 640);
    card.show();
    // The terrain image is built right after the card is first shown.
    QEventLoop settle;
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();

    // Mid-game at 8x, where buildings appear nearly every frame.
    for (int i = 0; i < 8 && card.playback().speed() < 8; ++i) card.changeSpeed(1);
    for (int i = 0; i < 8 && card.playback().speed() > 8; ++i) card.changeSpeed(-1);
    const int fastSpeed = int(card.playback().speed());
    card.seek(card.data().length / 2);
    card.toggle();
    const double fast = shareOver(seconds * 1000);
    card.toggle();

    card.seek(0);
    while (card.playback().speed() > 1) card.changeSpeed(-1);
    card.toggle();
    const double playing = shareOver(seconds * 1000);
    card.toggle();
    const double paused = shareOver(seconds * 1000);
    card.toggle();
    card.hide();
    const double hidden = shareOver(seconds * 1000);
    std::printf("playing%dx=%.2f%% playing=%.2f%% paused=%.2f%% hidden=%.2f%% seconds=%d shown=%lld\n", fastSpeed, fast,
                playing, paused, hidden, seconds, static_cast<long long>(card.visibleBuildings()));
    return 0;
}
