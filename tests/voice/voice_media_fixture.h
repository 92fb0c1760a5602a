#pragma once

// Real media in a private network namespace: services with the GStreamer engine and a test tone,
// joined through the room server. The test program re-runs itself inside the namespace
// (scripts/netns-run); where namespaces are not permitted it says so and skips.

#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <functional>
#include <memory>
#include <optional>

#include "dev_voice.h"
#include "services/voice/gst_media_engine.h"
#include "voice_fixture.h"

#ifndef VELKARO_SOURCE_DIR
#error "the media tests find their scripts through VELKARO_SOURCE_DIR"
#endif

namespace voicemedia {

// Re-executes the program inside the namespace unless it already runs there. Returns the skip
// reason when that cannot be done (the caller runs on and skips its tests).
inline QString enterNamespace(int argc, char** argv) {
    if (qEnvironmentVariable("VELKARO_NETNS") == QLatin1String("1")) return {};
    const QString script = QStringLiteral(VELKARO_SOURCE_DIR "/scripts/netns-run");
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("true")}) != 0)
        return QStringLiteral("network namespaces are not permitted here (needs root or user namespaces)");
    QString missing;
    if (!gstMediaAvailable(&missing)) return QStringLiteral("GStreamer element missing: ") + missing;
    std::vector<char*> args;
    QByteArray path = script.toLocal8Bit();
    args.push_back(path.data());
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(path.constData(), args.data());
    return QStringLiteral("cannot run ") + script;
}

inline GstEngineOptions toneOptions(int hz) {
    GstEngineOptions o;
    o.source = QStringLiteral("audiotestsrc is-live=true wave=sine freq=%1 volume=0.4").arg(hz);
    o.sink = QStringLiteral("fakesink sync=true");
    // Every link of every service in the room reads its statistics on the test's one thread: polled
    // faster, they leave that thread too little for the links being set up.
    o.statsPollMs = 500;
    // Lenient enough that a machine busy with other work does not take slowness for a dead link.
    o.stallMs = 2500;
    o.failMs = 2500;
    return o;
}

inline VoiceTimings mediaTimings() {
    VoiceTimings t;
    t.reconnectMs = 200;
    // The meters' own pace: each of their rounds reads the statistics of every link.
    t.remoteActivityMs = 500;
    t.activityMs = 1000;
    t.reofferMs = 100;
    // Well past what setting up a link took on a loaded machine: sooner, the watchdog rebuilt links
    // that were still coming up, and the rebuilt ones again, and a room of four never settled.
    t.negotiationMs = 45000;
    t.disconnectMs = 3000;
    return t;
}

// pactl on the sound server of scripts/with-keyring: its output, or nothing when it failed.
inline std::optional<QString> pactl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline bool haveSoundServer() {
    return qEnvironmentVariable("VELKARO_SOUND_SERVER") == QLatin1String("1");
}

// A microphone of the sound server, as the program's capture meets one: a null sink that a sound
// plays into, recorded from its monitor. A sink suspended stops its monitor without an error, as a
// source does that the sound server suspends.
struct ServerMicrophone {
    QString sink;
    QString module;
    QProcess player;

    explicit ServerMicrophone(const QString& name)
        : sink(QStringLiteral("%1_%2").arg(name).arg(QCoreApplication::applicationPid())) {}
    // `sound`: a gst-launch description of what plays into it, before the sound server's sink.
    bool start(const QString& sound) {
        const auto id = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                               QStringLiteral("sink_name=") + sink, QStringLiteral("rate=48000"),
                               QStringLiteral("channels=1")});
        if (!id) return false;
        module = *id;
        QStringList args{QStringLiteral("-q")};
        args += QProcess::splitCommand(sound);
        args += {QStringLiteral("!"), QStringLiteral("pulsesink"), QStringLiteral("device=") + sink};
        player.start(QStringLiteral("gst-launch-1.0"), args);
        return player.waitForStarted(10000);
    }
    // The capture's description: the program's source, on this microphone.
    QString source() const { return gstMicrophoneSource(sink + QStringLiteral(".monitor")); }
    bool suspend(bool on) {
        return pactl({QStringLiteral("suspend-sink"), sink, on ? QStringLiteral("1") : QStringLiteral("0")}).has_value();
    }
    ~ServerMicrophone() {
        player.kill();
        player.waitForFinished(5000);
        if (!module.isEmpty()) pactl({QStringLiteral("unload-module"), module});
    }
};

struct Room {
    QTemporaryDir dir;
    PreferencesStore store{dir.path() + QStringLiteral("/prefs.ini")};
    FakeServer server;
    VoiceRoomServer rooms{server};
    std::vector<std::unique_ptr<VoiceSignalingService>> people;
    // What the next add() uses; tests change them first.
    VoiceTimings timings = mediaTimings();
    std::function<void(GstEngineOptions&)> tuneEngine;

    Room() {
        PreferencesStore::setInstance(&store);
        server.listen();
        // A STUN server inside the namespace: nothing answers, and nothing is looked up outside.
        rooms.iceServers = QJsonArray{QJsonObject{{"urls", "stun:10.201.0.2:3478"}}};
        rooms.addHttpRoutes();
        rooms.ensureRoom("c", "1", "房间");
    }
    ~Room() {
        people.clear();
        PreferencesStore::setInstance(nullptr);
    }
    // `source`: a capture of the test's own instead of the tone; one that fails while it starts
    // joins all the same, listening only.
    VoiceSignalingService* add(const QString& nick, int hz, bool microphone = true, const QString& source = {}) {
        GstEngineOptions options = toneOptions(hz);
        if (!source.isEmpty()) options.source = source;
        if (tuneEngine) tuneEngine(options);
        auto v = std::make_unique<VoiceSignalingService>(server.baseUrl(), createGstMediaEngine(options));
        v->setTimings(timings);
        store.remove("voice_client_id");
        awaitTask(v->init());
        if (microphone && !awaitTask(v->initMicrophone()) && source.isEmpty()) return nullptr;
        awaitTask(v->joinRoom(nick, "c:1"));
        people.push_back(std::move(v));
        return people.back().get();
    }
    // What `listener` receives from `speaker` now (the level of its link's inbound audio).
    static double heard(VoiceSignalingService* listener, VoiceSignalingService* speaker) {
        if (!speaker->peerId()) return 0;
        MediaLink* link = listener->linkOf(*speaker->peerId());
        if (!link) return 0;
        const StatsList stats = awaitTask(link->getStats());
        for (const StatsReport& r : stats)
            if (r.type == QLatin1String("inbound-rtp")) return r.values.value("audioLevel").toDouble();
        return 0;
    }
};

}  // namespace voicemedia
