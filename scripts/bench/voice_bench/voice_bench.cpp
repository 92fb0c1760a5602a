// Voice benchmark, inside a private network namespace (scripts/bench/voice-bench):
//  0. a room of instances as users run it (VOICE_BENCH_ROOM people, 4 unless told): each a process of
//     its own with the program's engine, capture and playback as made for the user, and a sound server
//     of its own. Nobody talking (silence, then a faint noise at the microphones), the CPU of each
//     instance; then the first one's microphone clicks, and
//     the delay from its sound server's microphone to each other's null sink (the median over all);
//  1. mouth-to-ear delay of one link: a click played into a microphone of the sound server, captured
//     as the program captures, and recorded where the other side's sink played it into the sound
//     server's null sink, with the stretches between (the capture, the link up to the mix, the
//     playback); the median over ten seconds of settled clicks. Without a sound server the click is
//     a tick of a test source at the capture, heard at the mix and after the sink's wait;
//  2. CPU per added link: one user (microphone with echo cancellation, joined) with 0, 1, 3 and 5
//     others in the room. The others run in a child process, so the process CPU time of this one
//     (user and system time, which other load on the machine does not inflate) is the user's alone.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <mutex>
#include <numeric>

#include "voice_media_fixture.h"

namespace {

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readLine()) : QStringLiteral("?\n");
}

// Busy and total jiffies of the whole machine: how much else ran beside a round.
std::pair<qint64, qint64> machineJiffies() {
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly)) return {0, 0};
    const QList<QByteArray> v = f.readLine().simplified().split(' ');  // "cpu user nice system idle iowait ..."
    qint64 total = 0, idle = 0;
    for (int i = 1; i < v.size(); ++i) {
        total += v.at(i).toLongLong();
        if (i == 4 || i == 5) idle += v.at(i).toLongLong();
    }
    return {total - idle, total};
}

// CPU ticks and voluntary switches of this process's threads, by thread name without its numbers
// ("queue3:src" counts as "queue:src"), for VOICE_BENCH_THREADS=1.
struct ThreadUse {
    qint64 ticks = 0;
    qint64 switches = 0;
    int threads = 0;
};
QMap<QString, ThreadUse> threadUse(const QString& process = QStringLiteral("self")) {
    QMap<QString, ThreadUse> out;
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    const QString tasks = QStringLiteral("/proc/%1/task").arg(process);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = tasks + u'/' + tid;
        QFile comm(dir + QStringLiteral("/comm")), stat(dir + QStringLiteral("/stat")),
            status(dir + QStringLiteral("/status"));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed().replace(digits, QString());
        // Fields after the name in parentheses: utime and stime are the 12th and 13th.
        const QByteArray st = stat.readAll();
        const QList<QByteArray> f = st.mid(st.lastIndexOf(')') + 2).split(' ');
        ThreadUse& u = out[name];
        if (f.size() > 12) u.ticks += f.at(11).toLongLong() + f.at(12).toLongLong();
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:")) u.switches += line.mid(24).trimmed().toLongLong();
        ++u.threads;
    }
    return out;
}

void printThreadUse(const QMap<QString, ThreadUse>& before, const QMap<QString, ThreadUse>& after, int seconds) {
    const double hz = double(sysconf(_SC_CLK_TCK));
    QList<std::pair<double, QString>> lines;
    for (auto it = after.begin(); it != after.end(); ++it) {
        const ThreadUse b = before.value(it.key());
        const double cpu = double(it->ticks - b.ticks) / hz / seconds * 100.0;
        const double sw = double(it->switches - b.switches) / seconds;
        if (cpu < 0.05 && sw < 1) continue;
        lines.append({cpu, QStringLiteral("    %1 %2 threads: %3 % of a core, %4 switches/s")
                               .arg(it.key(), -18)
                               .arg(it->threads)
                               .arg(cpu, 0, 'f', 2)
                               .arg(sw, 0, 'f', 0)});
    }
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& l : lines) std::printf("%s\n", qPrintable(l.second));
}

long voluntarySwitches() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The clicks come every 500 ms; a click's level can dip under the threshold and rise again
// within a few meter periods (more so after the codec), and each such rise would count as a
// click of its own. So a rise within this time of the last one belongs to the same click.
constexpr qint64 kSameClickNs = 200'000'000;
// Nothing can be heard sooner than 40 ms after it was said (the encoder waits for a whole packet, the
// jitter buffer longer still): an edge that soon after a click is some other click's.
constexpr qint64 kOnePacketNs = 40'000'000;
constexpr qint64 kLongestNs = 400'000'000;

struct Edges {
    std::mutex mutex;
    QString meter;
    bool high = false;
    QList<qint64> rises;  // ns
    void feed(const QString& m, double level, qint64 ns) {
        if (!m.startsWith(meter)) return;
        std::lock_guard lock(mutex);
        const bool now = level > 0.05;
        if (now && !high && (rises.isEmpty() || ns - rises.last() > kSameClickNs)) rises.append(ns);
        high = now;
    }
    void clear() {
        std::lock_guard lock(mutex);
        rises.clear();
    }
};

// Each click is paired with the first edge heard at least `soonestNs` after it (one packet when a
// link lies between), each edge with one click at most, in order: an edge that was matched once
// cannot be matched to a later click.
QList<double> delaysBetween(Edges& mouth, Edges& ear, qint64 soonestNs = kOnePacketNs) {
    QList<double> delays;
    std::lock_guard a(mouth.mutex), b(ear.mutex);
    qsizetype next = 0;
    int unmatched = 0;
    for (qint64 click : mouth.rises) {
        while (next < ear.rises.size() && ear.rises.at(next) - click < soonestNs) ++next;
        if (next == ear.rises.size()) break;  // the last clicks, heard after the measurement ended
        if (ear.rises.at(next) - click < kLongestNs) {
            delays.append((ear.rises.at(next) - click) / 1e6);
            ++next;
        } else {
            ++unmatched;
        }
    }
    if (unmatched > 0) std::printf("  (%d clicks were not heard within %lld ms)\n", unmatched, kLongestNs / 1000000);
    if (qEnvironmentVariableIntValue("VOICE_BENCH_DELAYS") == 1) {  // each click's, in order: how it settles
        for (double d : delays) std::printf(" %.0f", d);
        std::printf(" ms\n");
    }
    std::sort(delays.begin(), delays.end());
    return delays;
}

void printDelays(const char* where, const QList<double>& delays) {
    if (delays.isEmpty()) {
        std::printf("mouth-to-ear (%s): no click was heard\n", where);
        return;
    }
    std::printf(
        "mouth-to-ear delay of one link (%s): median %.1f ms, min %.1f, max %.1f over %lld clicks "
        "(target < 150 ms)\n",
        where, delays.at(delays.size() / 2), delays.first(), delays.last(), static_cast<long long>(delays.size()));
}

void waitFor(const std::function<bool()>& done, int ms) {
    (void)QTest::qWaitFor(done, ms);
}

// What the delay round prints: the median and range of each stretch, then the whole.
void printStretch(const char* what, const QList<double>& delays) {
    if (delays.isEmpty()) {
        std::printf("  %s: nothing matched\n", what);
        return;
    }
    std::printf("  %s: median %.1f ms (min %.1f, max %.1f)\n", what, delays.at(delays.size() / 2), delays.first(),
                delays.last());
}

// A recorder of a sound server's monitor: its capture meter hears what the server plays there.
// `server`: another sound server than this process's.
std::unique_ptr<MediaEngine> recorderOf(const QString& monitor, Edges& edges, const QString& server = {}) {
    GstEngineOptions o = voicemedia::toneOptions(0);
    o.source = QStringLiteral("pulsesrc device=%1 latency-time=5000").arg(monitor);
    if (!server.isEmpty()) o.source += QStringLiteral(" server=") + server;
    o.sink = QStringLiteral("fakesink sync=false");
    o.dsp = false;
    o.levelIntervalMs = 5;
    o.levelTap = [&edges](const QString& m, double l, qint64 ns) { edges.feed(m, l, ns); };
    auto engine = createGstMediaEngine(o);
    awaitTask(engine->getUserMedia({}));
    return engine;
}

constexpr const char* kClicks =
    "audiotestsrc is-live=true wave=ticks tick-interval=500000000 volume=0.8 samplesperbuffer=240";

void runDelay() {
    voicemedia::Room room;
    // With a sound server (scripts/with-keyring starts one with a null sink) both ends go through it
    // as the program does: the clicks play into a microphone of the server's, which the talker
    // captures with the program's own source, and the listener plays into the server's null sink.
    // A recorder on each of the two monitors says when a click was made and when it was played;
    // the two recorders are alike, so their own delay cancels out.
    const bool soundServer = voicemedia::haveSoundServer();
    std::unique_ptr<voicemedia::ServerMicrophone> mic;
    if (soundServer) {
        mic = std::make_unique<voicemedia::ServerMicrophone>(QStringLiteral("bench_mic"));
        if (!mic->start(QString::fromLatin1(kClicks) + QStringLiteral(" ! audio/x-raw,rate=48000,channels=1"))) {
            std::printf("mouth-to-ear: the sound server's microphone could not be made\n");
            return;
        }
        voicemedia::pactl({QStringLiteral("set-default-sink"), QStringLiteral("velkaro_null")});
    }
    Edges said, captured, mix, speaker, played;
    said.meter = QStringLiteral("miclevel");
    captured.meter = QStringLiteral("miclevel");
    mix.meter = QStringLiteral("mixlevel");
    speaker.meter = QStringLiteral("benchear");
    played.meter = QStringLiteral("miclevel");
    GstEngineOptions talking = voicemedia::toneOptions(0);
    talking.source = soundServer ? mic->source() : QString::fromLatin1(kClicks);
    // With the echo canceller, noise suppression and gain control, as the program captures (together
    // they hold the sound about 10 ms); VOICE_BENCH_DSP=0 leaves them out.
    talking.dsp = qEnvironmentVariable("VOICE_BENCH_DSP") != QLatin1String("0");
    talking.levelIntervalMs = 5;
    talking.levelTap = [&captured](const QString& m, double l, qint64 ns) { captured.feed(m, l, ns); };
    GstEngineOptions quiet = voicemedia::toneOptions(0);
    quiet.source = QStringLiteral("audiotestsrc is-live=true wave=silence");
    // clocksync holds each buffer until the clock reaches it, as the sink does; the meter behind it
    // reports when the listener would hear the click.
    quiet.sink = QStringLiteral(
        "clocksync ! level name=benchear interval=5000000 post-messages=true ! fakesink sync=false async=false");
    if (soundServer) quiet.sink.clear();  // the program's own sink
    quiet.levelIntervalMs = 5;
    quiet.dsp = false;
    quiet.levelTap = [&mix, &speaker](const QString& m, double l, qint64 ns) {
        mix.feed(m, l, ns);
        speaker.feed(m, l, ns);
    };
    std::unique_ptr<MediaEngine> mouthRecorder, earRecorder;
    if (soundServer) {
        mouthRecorder = recorderOf(mic->sink + QStringLiteral(".monitor"), said);
        earRecorder = recorderOf(QStringLiteral("velkaro_null.monitor"), played);
    }
    auto talker = std::make_unique<VoiceSignalingService>(room.server.baseUrl(), createGstMediaEngine(talking));
    auto listener = std::make_unique<VoiceSignalingService>(room.server.baseUrl(), createGstMediaEngine(quiet));
    for (auto* v : {talker.get(), listener.get()}) {
        v->setTimings(voicemedia::mediaTimings());
        room.store.remove("voice_client_id");
        awaitTask(v->init());
        awaitTask(v->initMicrophone());
        awaitTask(v->joinRoom("bench", "c:1"));
    }
    waitFor([&] { return listener->peerId() && talker->peerId() && listener->isPeerConnected(*talker->peerId()); },
            30000);
    // The first clicks of a link are heard later than the rest, while the jitter buffer and the
    // sink find their delay: only settled clicks count.
    QTest::qWait(3000);
    for (Edges* e : {&said, &captured, &mix, &speaker, &played}) e->clear();
    const int seconds = qEnvironmentVariableIntValue("VOICE_BENCH_DELAY_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("VOICE_BENCH_DELAY_SECONDS")
                            : 10;
    QTest::qWait(seconds * 1000);
    if (!soundServer) {
        printDelays("at the mix", delaysBetween(captured, mix));
        printDelays("played by the sink", delaysBetween(captured, speaker));
        return;
    }
    printDelays("through the sound server at both ends, from its microphone to its null sink",
                delaysBetween(said, played));
    std::printf("  where the time goes:\n");
    printStretch("the talker's capture (sound server to the capture's meter)",
                 delaysBetween(said, captured, -10'000'000));
    printStretch("coding, network, jitter buffer and mix (to the listener's mix)", delaysBetween(captured, mix));
    printStretch("playback (the mix to the sound server's null sink)", delaysBetween(mix, played, 0));
}

// The others of the CPU round, in a child process: `count` speakers joined to the room at `server`.
int runOthers(int count, const QString& server) {
    QTemporaryDir dir;
    PreferencesStore store{dir.path() + QStringLiteral("/prefs.ini")};
    PreferencesStore::setInstance(&store);
    std::vector<std::unique_ptr<VoiceSignalingService>> people;
    for (int i = 0; i < count; ++i) {
        auto v = std::make_unique<VoiceSignalingService>(server,
                                                         createGstMediaEngine(voicemedia::toneOptions(300 + 100 * i)));
        v->setTimings(voicemedia::mediaTimings());
        store.remove("voice_client_id");
        awaitTask(v->init());
        awaitTask(v->initMicrophone());
        awaitTask(v->joinRoom(QStringLiteral("说话者%1").arg(i), "c:1"));
        people.push_back(std::move(v));
    }
    const int rc = QCoreApplication::exec();  // until the benchmark kills it
    people.clear();
    PreferencesStore::setInstance(nullptr);
    return rc;
}

// One person of the room round, in a process of its own on the sound server of PULSE_SERVER: the
// program's engine with its own capture, playback, meters and timings. Says "linked" once every
// other one of `people` is connected.
int runInstance(const QString& server, int people) {
    QTemporaryDir dir;
    PreferencesStore store{dir.path() + QStringLiteral("/prefs.ini")};
    PreferencesStore::setInstance(&store);
    auto v = std::make_unique<VoiceSignalingService>(server, createGstMediaEngine(GstEngineOptions{}));
    awaitTask(v->init());
    if (!awaitTask(v->initMicrophone())) std::fprintf(stderr, "instance: no capture, listening only\n");
    awaitTask(v->joinRoom(QStringLiteral("用户%1").arg(QCoreApplication::applicationPid()), "c:1"));
    QTimer watch;
    bool said = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (said || !v->peerId()) return;
        int n = 0;
        for (const VoiceParticipant& p : v->occupants())
            if (p.peerId != *v->peerId() && v->isPeerConnected(p.peerId)) ++n;
        if (n == people - 1) {
            said = true;
            watch.stop();
            std::printf("linked\n");
        }
    });
    watch.start(200);
    const int rc = QCoreApplication::exec();
    v.reset();
    PreferencesStore::setInstance(nullptr);
    return rc;
}

// A sound server of one instance: a null sink it plays into and a microphone (a null sink whose
// monitor is the default source), on a socket of its own.
struct InstanceSound {
    QTemporaryDir dir;
    QProcess daemon;
    QString address;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    bool start() {
        const QString run = dir.path() + QStringLiteral("/run");
        QDir().mkpath(run + QStringLiteral("/pulse"));
        address = QStringLiteral("unix:%1/pulse/native").arg(run);
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        env.insert(QStringLiteral("PULSE_SERVER"), address);
        // Each user's sound server has a session bus of its own; on the calling one the bus name is taken.
        QProcessEnvironment daemonEnv = env;
        daemonEnv.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        daemon.setProcessEnvironment(daemonEnv);
        daemon.setStandardErrorFile(dir.path() + QStringLiteral("/pulse.log"));
        daemon.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
             QStringLiteral("-n"), QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=false"),
             QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=error"),
             QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=%1/pulse/native").arg(run),
             QStringLiteral("--load=module-null-sink sink_name=velkaro_null"),
             QStringLiteral("--load=module-null-sink sink_name=bench_mic rate=48000 channels=1")});
        if (!daemon.waitForStarted(5000)) return false;
        for (int i = 0; i < 50 && !QFile::exists(run + QStringLiteral("/pulse/native")); ++i) QThread::msleep(100);
        return ctl({QStringLiteral("set-default-sink"), QStringLiteral("velkaro_null")}) &&
               ctl({QStringLiteral("set-default-source"), QStringLiteral("bench_mic.monitor")});
    }
    bool ctl(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("pactl"), args);
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }
    ~InstanceSound() {
        daemon.kill();
        daemon.waitForFinished(5000);
    }
};

// utime + stime of a process, in clock ticks.
qint64 processTicks(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray st = f.readAll();
    const QList<QByteArray> v = st.mid(st.lastIndexOf(')') + 2).split(' ');
    return v.size() > 12 ? v.at(11).toLongLong() + v.at(12).toLongLong() : 0;
}

QString spread(QList<double> v, const char* unit) {
    std::sort(v.begin(), v.end());
    if (v.isEmpty()) return QStringLiteral("nothing measured");
    return QStringLiteral("min %1, median %2, max %3 %4")
        .arg(v.first(), 0, 'f', 1)
        .arg(v.at(v.size() / 2), 0, 'f', 1)
        .arg(v.last(), 0, 'f', 1)
        .arg(QLatin1String(unit));
}

// Other work on a shared machine: busy half of the time, in steps of a few milliseconds, as a build
// or a game does, until killed.
int runBusy() {
    for (;;) {
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (timespec now = start; (now.tv_sec - start.tv_sec) * 1000000000L + now.tv_nsec - start.tv_nsec < 4000000;)
            clock_gettime(CLOCK_MONOTONIC, &now);
        const timespec rest{0, 4000000};
        nanosleep(&rest, nullptr);
    }
}

// VOICE_BENCH_ROOM: the people in the room; VOICE_BENCH_QUIET_SECONDS how long the CPU of the quiet
// room is measured; VOICE_BENCH_CLICKS how many clicks each listener hears (two a second);
// VOICE_BENCH_BUSY=N: N processes beside the room, each busy half the time (with
// taskset on two cores, a shared machine).
void runRoom(const QString& self) {
    const int people = std::max(
        2, qEnvironmentVariableIntValue("VOICE_BENCH_ROOM") > 0 ? qEnvironmentVariableIntValue("VOICE_BENCH_ROOM") : 4);
    const int quietSeconds = qEnvironmentVariableIntValue("VOICE_BENCH_QUIET_SECONDS") > 0
                                 ? qEnvironmentVariableIntValue("VOICE_BENCH_QUIET_SECONDS")
                                 : 10;
    const int clicks = qEnvironmentVariableIntValue("VOICE_BENCH_CLICKS") > 0
                           ? qEnvironmentVariableIntValue("VOICE_BENCH_CLICKS")
                           : 40;
    std::printf("room of %d instances, each with its own sound server; load average before: %s", people,
                qPrintable(loadAverage()));
    voicemedia::Room room;
    std::vector<std::unique_ptr<QProcess>> busy;
    for (int i = 0; i < qEnvironmentVariableIntValue("VOICE_BENCH_BUSY"); ++i) {
        busy.push_back(std::make_unique<QProcess>());
        busy.back()->start(self, {QStringLiteral("--busy")});
    }
    const auto stopBusy = qScopeGuard([&] {
        for (auto& b : busy) b->kill();
        for (auto& b : busy) b->waitForFinished(5000);
    });
    std::vector<std::unique_ptr<InstanceSound>> sounds;
    std::vector<std::unique_ptr<QProcess>> instances;
    std::vector<std::unique_ptr<QProcess>> players;
    auto play = [&](int i, const QString& sound) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(sounds[i]->env);
        QStringList args{QStringLiteral("-q")};
        args += QProcess::splitCommand(sound);
        args += {QStringLiteral("!"), QStringLiteral("pulsesink"), QStringLiteral("device=bench_mic")};
        p->start(QStringLiteral("gst-launch-1.0"), args);
        p->waitForStarted(10000);
        players.push_back(std::move(p));
    };
    for (int i = 0; i < people; ++i) {
        sounds.push_back(std::make_unique<InstanceSound>());
        if (!sounds.back()->start()) {
            QFile log(sounds.back()->dir.path() + QStringLiteral("/pulse.log"));
            log.open(QIODevice::ReadOnly);
            std::printf("room: sound server %d did not start: %s\n", i, log.readAll().constData());
            return;
        }
    }
    int linked = 0;
    for (int i = 0; i < people; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(sounds[i]->env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(p.get(), &QProcess::readyReadStandardOutput, [&linked, raw = p.get()] {
            while (raw->canReadLine())
                if (raw->readLine().trimmed() == "linked") ++linked;
        });
        p->start(self, {QStringLiteral("--instance"), room.server.baseUrl(), QString::number(people)});
        instances.push_back(std::move(p));
    }
    if (!QTest::qWaitFor([&] { return linked == people; }, 90000)) {
        std::printf("room: only %d of %d instances linked to everyone\n", linked, people);
        return;
    }
    QTest::qWait(3000);  // past the start of every link
    // Nobody talking: first every microphone hears digital silence, then a faint noise, as a real
    // microphone does in a quiet room.
    const double hz = double(sysconf(_SC_CLK_TCK));
    const bool perThread = qEnvironmentVariableIntValue("VOICE_BENCH_THREADS") == 1;
    auto measureQuiet = [&](const char* what) {
        QList<qint64> ticks, soundTicks;
        for (int i = 0; i < people; ++i) {
            ticks.append(processTicks(instances[i]->processId()));
            soundTicks.append(processTicks(sounds[i]->daemon.processId()));
        }
        // VOICE_BENCH_THREADS=1: where the first listener's time goes.
        const QString watched = QString::number(instances[1]->processId());
        const QMap<QString, ThreadUse> threadsBefore = perThread ? threadUse(watched) : QMap<QString, ThreadUse>();
        const auto machineBefore = machineJiffies();
        {
            QEventLoop loop;
            QTimer::singleShot(quietSeconds * 1000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        const auto machineAfter = machineJiffies();
        if (perThread) printThreadUse(threadsBefore, threadUse(watched), quietSeconds);
        QList<double> quiet, quietSound;
        for (int i = 0; i < people; ++i) {
            quiet.append(double(processTicks(instances[i]->processId()) - ticks.at(i)) / hz / quietSeconds * 100.0);
            quietSound.append(double(processTicks(sounds[i]->daemon.processId()) - soundTicks.at(i)) / hz /
                              quietSeconds * 100.0);
        }
        const double machineBusy = machineAfter.second > machineBefore.second
                                       ? double(machineAfter.first - machineBefore.first) /
                                             double(machineAfter.second - machineBefore.second) *
                                             double(sysconf(_SC_NPROCESSORS_ONLN))
                                       : 0.0;
        QStringList each;
        for (double q : quiet) each << QString::number(q, 'f', 2);
        std::printf(
            "quiet room of %d (%s): %s of a core per instance (%s; target <= 6 %%); their sound servers %s; "
            "the machine ran %.1f cores\n",
            people, what, qPrintable(spread(quiet, "%")), qPrintable(each.join(u", ")),
            qPrintable(spread(quietSound, "%")), machineBusy);
    };
    measureQuiet("silence at every microphone");
    for (int i = 0; i < people; ++i)
        play(i, QStringLiteral(
                    "audiotestsrc is-live=true wave=pink-noise volume=0.002 ! audio/x-raw,rate=48000,channels=1"));
    QTest::qWait(2000);
    measureQuiet("a faint noise at every microphone");
    for (auto& p : players) p->kill();
    for (auto& p : players) p->waitForFinished(5000);
    players.clear();

    // The first one talks: clicks into its microphone; every other one's null sink is recorded.
    Edges said;
    said.meter = QStringLiteral("miclevel");
    std::vector<std::unique_ptr<Edges>> heard;
    std::vector<std::unique_ptr<MediaEngine>> recorders;
    recorders.push_back(recorderOf(QStringLiteral("bench_mic.monitor"), said, sounds[0]->address));
    for (int i = 1; i < people; ++i) {
        heard.push_back(std::make_unique<Edges>());
        heard.back()->meter = QStringLiteral("miclevel");
        recorders.push_back(recorderOf(QStringLiteral("velkaro_null.monitor"), *heard.back(), sounds[i]->address));
    }
    play(0, QString::fromLatin1(kClicks) + QStringLiteral(" ! audio/x-raw,rate=48000,channels=1"));
    QTest::qWait(3000);  // the first clicks, while the jitter buffers and sinks find their delay
    said.clear();
    for (auto& h : heard) h->clear();
    QTest::qWait(clicks * 500 + 1000);
    QList<double> all;
    for (int i = 1; i < people; ++i) {
        const QList<double> d = delaysBetween(said, *heard[i - 1]);
        std::printf("  listener %d: %s over %lld clicks\n", i, qPrintable(spread(d, "ms")),
                    static_cast<long long>(d.size()));
        all += d;
    }
    std::printf(
        "mouth-to-ear in the room (talker's microphone to each listener's null sink): %s over %lld clicks "
        "(target <= 150 ms)\n",
        qPrintable(spread(all, "ms")), static_cast<long long>(all.size()));
    std::printf("load average after: %s", qPrintable(loadAverage()));
    recorders.clear();
    for (auto& p : players) p->kill();
    for (auto& p : instances) p->kill();
    for (auto& p : players) p->waitForFinished(5000);
    for (auto& p : instances) p->waitForFinished(5000);
}

// VOICE_BENCH_SECONDS: how long each round measures; VOICE_BENCH_LINKS: which rounds ("0,1,3,5");
// VOICE_BENCH_PERF: a folder where `perf record -g` writes a profile of each measured round
// (VOICE_BENCH_PERF_GRAPH: perf's options instead of -g, e.g. "--call-graph=dwarf" for call chains
// through libraries without frame pointers, "-e sched:sched_switch --call-graph=dwarf" for where
// threads wait).
void runCpu(const QString& self) {
    const int seconds = qEnvironmentVariableIntValue("VOICE_BENCH_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("VOICE_BENCH_SECONDS")
                            : 8;
    QList<int> rounds;
    for (const QString& n : qEnvironmentVariable("VOICE_BENCH_LINKS", QStringLiteral("0,1,3,5")).split(u','))
        rounds.append(n.toInt());
    rounds.removeAll(0);
    // The user alone is measured before and after every round with links: its figure drifts with the
    // machine's state more than the rounds with links do, and each per-link figure leans on the two
    // next to it (with only a first and a last one, a drift over the run went into every figure).
    QList<int> order{0};
    for (int others : rounds) order += {others, 0};
    const QString perfDir = qEnvironmentVariable("VOICE_BENCH_PERF");
    QList<double> alone;
    QList<std::pair<int, double>> withLinks;
    std::printf("load average before: %s", qPrintable(loadAverage()));
    for (int others : order) {
        voicemedia::Room room;
        // The user runs as the program does: its own statistics and meter intervals, not the
        // tests' quick ones.
        GstEngineOptions options;
        options.source = voicemedia::toneOptions(440).source;
        options.sink = QStringLiteral("fakesink sync=true");
        // VOICE_BENCH_DSP=0: without echo cancellation, whose work grows once anything is played (and
        // in the delay round without the whole of the capture's processing).
        options.dsp = qEnvironmentVariable("VOICE_BENCH_DSP") != QLatin1String("0");
        auto owned = std::make_unique<VoiceSignalingService>(room.server.baseUrl(), createGstMediaEngine(options));
        VoiceSignalingService* user = owned.get();
        room.store.remove("voice_client_id");
        awaitTask(user->init());
        if (!awaitTask(user->initMicrophone())) {
            std::printf("no capture for the user\n");
            return;
        }
        awaitTask(user->joinRoom(QStringLiteral("用户"), "c:1"));
        room.people.push_back(std::move(owned));
        QProcess peers;
        peers.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peers.setStandardOutputFile(QProcess::nullDevice());
        if (others > 0) peers.start(self, {QStringLiteral("--others"), QString::number(others), room.server.baseUrl()});
        const bool linked = QTest::qWaitFor(
            [&] {
                if (!user->peerId()) return false;
                const QList<VoiceParticipant> all = user->occupants();
                int n = 0;
                for (const VoiceParticipant& p : all)
                    if (p.peerId != *user->peerId() && user->isPeerConnected(p.peerId)) ++n;
                return n == others;
            },
            60000);
        if (!linked) std::printf("%d others: not every link came up in time\n", others);
        QTest::qWait(2000);  // past the start of every link
        QProcess perf;
        if (!perfDir.isEmpty() && others > 0) {
            perf.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QStringList args{QStringLiteral("record")};
            args +=
                qEnvironmentVariable("VOICE_BENCH_PERF_GRAPH", QStringLiteral("-g")).split(u' ', Qt::SkipEmptyParts);
            args += {QStringLiteral("-o"),    QStringLiteral("%1/links-%2.data").arg(perfDir).arg(others),
                     QStringLiteral("-p"),    QString::number(QCoreApplication::applicationPid()),
                     QStringLiteral("--"),    QStringLiteral("sleep"),
                     QString::number(seconds)};
            perf.start(QStringLiteral("perf"), args);
            perf.waitForStarted();
        }
        const bool perThread = qEnvironmentVariableIntValue("VOICE_BENCH_THREADS") == 1;
        const QMap<QString, ThreadUse> threadsBefore = perThread ? threadUse() : QMap<QString, ThreadUse>();
        const double before = cpuSeconds();
        const long switchesBefore = voluntarySwitches();
        const auto machineBefore = machineJiffies();
        {
            // A plain event loop, as the program runs (QTest::qWait would poll in 10 ms naps).
            QEventLoop loop;
            QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        const double used = (cpuSeconds() - before) / seconds * 100.0;  // % of one core
        const auto machineAfter = machineJiffies();
        const double machineBusy = machineAfter.second > machineBefore.second
                                       ? double(machineAfter.first - machineBefore.first) /
                                             double(machineAfter.second - machineBefore.second) *
                                             QThread::idealThreadCount()
                                       : 0.0;
        if (others == 0)
            alone.append(used);
        else
            withLinks.append({others, used});
        // Hand-offs between threads cost more than the work on this kind of machine: the switches
        // per second show whether a change saved any.
        std::printf("  measured: %d links, %.2f %% of a core, %.0f thread switches/s; the machine ran %.1f cores\n",
                    others, used, double(voluntarySwitches() - switchesBefore) / seconds, machineBusy);
        if (perThread) printThreadUse(threadsBefore, threadUse(), seconds);
        if (perf.state() != QProcess::NotRunning) perf.waitForFinished(10000);
        peers.kill();
        peers.waitForFinished(5000);
    }
    QStringList aloneText;
    for (double a : alone) aloneText << QString::number(a, 'f', 2);
    std::printf("the user alone in the room (capture, echo cancellation, meters): %.2f %% of a core (%s)\n",
                std::accumulate(alone.begin(), alone.end(), 0.0) / alone.size(), qPrintable(aloneText.join(u", ")));
    for (qsizetype i = 0; i < withLinks.size(); ++i) {
        const auto& [others, used] = withLinks.at(i);
        const double base = (alone.at(i) + alone.at(i + 1)) / 2;  // the rounds alone just before and after
        std::printf("%d links: %.2f %% of a core, %.2f %% per added link (target < 3 %%)\n", others, used,
                    (used - base) / others);
    }
    // On an idle virtual machine every thread wake-up costs most, so the first link costs more than
    // each further one; this figure leaves the user alone out.
    if (withLinks.size() >= 2 && withLinks.last().first > withLinks.first().first)
        std::printf(
            "from %d to %d links: %.2f %% per added link\n", withLinks.first().first, withLinks.last().first,
            (withLinks.last().second - withLinks.first().second) / (withLinks.last().first - withLinks.first().first));
    std::printf("load average after: %s", qPrintable(loadAverage()));
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure shows as soon as it is measured
    if (argc == 4 && qstrcmp(argv[1], "--others") == 0) {
        QCoreApplication app(argc, argv);
        return runOthers(QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]));
    }
    if (argc == 2 && qstrcmp(argv[1], "--busy") == 0) return runBusy();
    if (argc == 4 && qstrcmp(argv[1], "--instance") == 0) {
        QCoreApplication app(argc, argv);
        return runInstance(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]).toInt());
    }
    const QString skip = voicemedia::enterNamespace(argc, argv);
    QCoreApplication app(argc, argv);
    if (!skip.isEmpty()) {
        std::fprintf(stderr, "skipped: %s\n", qPrintable(skip));
        return 77;
    }
    const QString only = qEnvironmentVariable("VOICE_BENCH_ONLY");  // "room", "delay" or "cpu"
    if (only.isEmpty() || only == QLatin1String("room")) runRoom(QCoreApplication::applicationFilePath());
    if (only.isEmpty() || only == QLatin1String("delay")) runDelay();
    if (only.isEmpty() || only == QLatin1String("cpu")) runCpu(QCoreApplication::applicationFilePath());
    return 0;
}
