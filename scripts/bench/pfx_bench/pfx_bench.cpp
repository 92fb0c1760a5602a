// Shows a page of 30 animated player names for a while and reports the CPU time the process
// used, then hides the page and checks that no animation timer is left running.
//   pfx_bench [seconds] [limit-percent]

#include <sys/resource.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QMap>
#include <QPaintEvent>
#include <QScrollArea>
#include <QTimer>
#include <cstdio>

#include "theme/app_theme.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/pfx_text.h"

namespace {

// Repainted area by class of widget (with PFX_BENCH_STATS set), to see where painting goes.
struct PaintStats : QObject {
    QMap<QString, qint64> area;
    QMap<QString, int> count;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            qint64 a = 0;
            for (const QRect& r : static_cast<QPaintEvent*>(e)->region()) a += qint64(r.width()) * r.height();
            area[QString::fromLatin1(o->metaObject()->className())] += a;
            count[QString::fromLatin1(o->metaObject()->className())]++;
        }
        return false;
    }
};

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QWidget* page(const QStringList& only) {
    QStringList animated = {QStringLiteral("rainbow"), QStringLiteral("sun"),     QStringLiteral("neon"),
                            QStringLiteral("aurora"),  QStringLiteral("diamond"), QStringLiteral("lightning"),
                            QStringLiteral("flame"),   QStringLiteral("frost"),   QStringLiteral("galaxy"),
                            QStringLiteral("sakura"),  QStringLiteral("void"),    QStringLiteral("oceanwave"),
                            QStringLiteral("sunset"),  QStringLiteral("candy"),   QStringLiteral("gold")};
    if (!only.isEmpty()) animated = only;
    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(12);
    for (int i = 0; i < 30; ++i) {
        PlayerFx fx;
        fx.color = animated.at(i % animated.size());
        fx.blink = fx.color == QLatin1String("gold");
        fx.marquee = i % 7 == 3;
        PfxStyle style;
        style.size = 14;
        style.weight = 700;
        // Half the names with their particle layers, as the statistics pages show them.
        QWidget* name = i < 15 ? static_cast<QWidget*>(new PfxText(QStringLiteral("玩家%1号Skarn").arg(i), fx, style, 1,
                                                                   PfxOverflow::Ellipsis, true))
                               : static_cast<QWidget*>(new PfxName(QStringLiteral("玩家%1号Skarn").arg(i), fx, style));
        AppCardOptions options;
        options.padding = QMargins(12, 10, 12, 10);
        grid->addWidget(new AppCard(name, options), i / 3, i % 3);
    }
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(body);
    return new GradientScaffold(new KitAppBar(QStringLiteral("排行榜")), scroll);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const double limit = argc > 2 ? std::atof(argv[2]) : 15.0;
    // A dark theme by default; PFX_BENCH_THEME names another (22 is a light one, whose cards
    // give glowing names their rim).
    const int theme =
        qEnvironmentVariableIsSet("PFX_BENCH_THEME") ? qEnvironmentVariableIntValue("PFX_BENCH_THEME") : 2;
    Kit::applyTheme(themeById(theme));
    // For looking into the cost: PFX_BENCH_IDS (the effect ids to show), PFX_BENCH_TICK_MS (the
    // tick interval), PFX_BENCH_FRAMES (that many frames on a hand-set clock, then exit: run
    // under callgrind to count the work of a frame), PFX_BENCH_STATS (repainted area by widget).
    const QStringList only = qEnvironmentVariable("PFX_BENCH_IDS").split(u',', Qt::SkipEmptyParts);
    if (qEnvironmentVariableIsSet("PFX_BENCH_TICK_MS"))
        PfxTicker::instance().setInterval(qEnvironmentVariableIntValue("PFX_BENCH_TICK_MS"));
    // On the hand-set clock from the start: the names' animations start at the time they are
    // shown, which on the real clock would differ from run to run.
    const bool counted = qEnvironmentVariableIsSet("PFX_BENCH_FRAMES");
    if (counted) PfxTicker::setManualClock(0);
    QWidget* window = page(only);
    window->resize(1180, 780);
    window->show();
    if (counted) {
        // Fixed frames on a hand-set clock, for counting the work of one frame (callgrind).
        const int frames = qEnvironmentVariableIntValue("PFX_BENCH_FRAMES");
        // Only the ticks below: the ticker's own timer, which would also fire while a slow frame
        // (under callgrind) takes longer than its interval, would add frames as the machine's
        // load has it.
        PfxTicker::instance().setInterval(3600 * 1000);
        qint64 t = 0;
        for (int i = 0; i < frames + 60; ++i) {
            PfxTicker::setManualClock(t += PfxTicker::kDefaultIntervalMs);
            PfxTicker::instance().tick();
            QApplication::processEvents();
        }
        std::printf("frames=%d\n", frames);
        delete window;
        return 0;
    }
    runFor(1500);  // first frames fill the glow caches

    PaintStats stats;
    const bool withStats = qEnvironmentVariableIsSet("PFX_BENCH_STATS");
    if (withStats) qApp->installEventFilter(&stats);
    const double c0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    const double shown = 100.0 * (cpuSeconds() - c0) / (static_cast<double>(wall.elapsed()) / 1000.0);

    qApp->removeEventFilter(&stats);
    for (auto it = stats.area.cbegin(); it != stats.area.cend(); ++it) {
        std::printf("%s: %d paints, %.1f Mpx/s\n", qPrintable(it.key()), stats.count.value(it.key()),
                    static_cast<double>(it.value()) / 1e6 / seconds);
    }
    window->hide();
    runFor(200);
    const bool timerStopped = !PfxTicker::instance().isRunning();
    const double c1 = cpuSeconds();
    wall.restart();
    runFor(2000);
    const double hidden = 100.0 * (cpuSeconds() - c1) / (static_cast<double>(wall.elapsed()) / 1000.0);

    std::printf("names=30 seconds=%d cpu_shown=%.1f%% cpu_hidden=%.1f%% timer_after_hide=%s limit=%.0f%%\n", seconds,
                shown, hidden, timerStopped ? "stopped" : "RUNNING", limit);
    delete window;
    return (shown <= limit && timerStopped) ? 0 : 1;
}
