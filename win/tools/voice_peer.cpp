// One person of a voice room, without the window: the program's voice service and engine joined to
// a room of a server, driven by lines appended to a command file and reporting what it sees as lines
// of its own. The Wine room test (win/voice-room-test) runs it on both sides, built for each system.
//
//   velkaro_voice_peer --server URL --room KEY --nick NAME --commands FILE --out FILE
//                      [--source DESC] [--sink DESC]
//
// Without --source and --sink (always on Windows) the engine is the program's own: the voice
// module, loaded as the program loads it, on the system's default sound devices. Commands: mute, deafen, volume V,
// mute-person NICK, leave, quit. Reports: joined, occupants, listen-only, error.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "platform/preferences_store.h"
#include "services/voice/gst_media_engine.h"
#include "services/voice/voice_signaling_service.h"

namespace {

FILE* out = stdout;

void report(const QString& line) {
    std::fputs((line + u'\n').toUtf8().constData(), out);
    std::fflush(out);
}

QString occupantsLine(const VoiceSignalingService& voice) {
    QStringList names;
    for (const VoiceParticipant& p : voice.occupants())
        names.append(p.nickname + (voice.isPeerConnected(p.peerId) ? QStringLiteral("+") : QString()));
    return QStringLiteral("occupants %1 %2").arg(names.size()).arg(names.join(u','));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("base URL"), QStringLiteral("url"));
    const QCommandLineOption room(QStringLiteral("room"), QStringLiteral("room key"), QStringLiteral("key"));
    const QCommandLineOption nick(QStringLiteral("nick"), QStringLiteral("nickname"), QStringLiteral("name"));
    const QCommandLineOption commands(QStringLiteral("commands"), QStringLiteral("command file"),
                                      QStringLiteral("file"));
    const QCommandLineOption outFile(QStringLiteral("out"), QStringLiteral("report file"), QStringLiteral("file"));
    const QCommandLineOption source(QStringLiteral("source"), QStringLiteral("capture"), QStringLiteral("desc"));
    const QCommandLineOption sink(QStringLiteral("sink"), QStringLiteral("playback"), QStringLiteral("desc"));
    parser.addOptions({server, room, nick, commands, outFile, source, sink});
    parser.process(app);
    // Wine hands a pipe's text on late or not at all: the reports go to a file of their own.
    if (parser.isSet(outFile)) {
        out = std::fopen(QFile::encodeName(parser.value(outFile)).constData(), "w");
        if (!out) return 2;
    }

    QTemporaryDir profile;
    PreferencesStore store(profile.filePath(QStringLiteral("prefs.ini")));
    PreferencesStore::setInstance(&store);

    std::unique_ptr<MediaEngine> engine;
#ifndef Q_OS_WIN
    // The Windows module exports its entry alone: there the peer is always the program's engine.
    if (parser.isSet(source) || parser.isSet(sink)) {
        GstEngineOptions options;
        options.source = parser.value(source);
        options.sink = parser.value(sink);
        // A click is what the room test listens for: the voice processing would smooth it away.
        options.dsp = false;
        engine = createGstMediaEngine(options);
    }
#endif
    if (!engine) engine = createMediaEngine();
    if (!engine) {
        report(QStringLiteral("error no voice engine"));
        return 1;
    }
    VoiceSignalingService voice(parser.value(server), std::move(engine));
    const auto occupants = [&voice] { report(occupantsLine(voice)); };
    voice.onJoined = [&voice, occupants] {
        report(QStringLiteral("joined ") + voice.peerId().value_or(QString()));
        occupants();
    };
    voice.onPeerJoined = occupants;
    voice.onPeerLeft = occupants;
    voice.onStateChanged = occupants;
    voice.onError = [](const QString& e) { report(QStringLiteral("error ") + e); };
    voice.onMicrophoneLost = [] { report(QStringLiteral("listen-only 1")); };

    // Each new line of the command file, in order: the file is read whole each time, so that what
    // another process appended is seen whatever this one buffered.
    const QString commandPath = parser.value(commands);
    qsizetype done = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        QFile commandFile(commandPath);
        if (!commandFile.open(QIODevice::ReadOnly)) return;
        const QByteArray text = commandFile.readAll();
        QList<QByteArray> lines = text.split('\n');
        lines.removeLast();  // what follows the last newline is not a whole line yet
        while (done < lines.size()) {
            const QByteArray raw = lines[done++];
            const QStringList words = QString::fromUtf8(raw).trimmed().split(u' ', Qt::SkipEmptyParts);
            if (words.isEmpty()) continue;
            const QString& what = words.first();
            if (what == QLatin1String("mute")) {
                voice.toggleMute();
            } else if (what == QLatin1String("deafen")) {
                voice.toggleDeafen();
            } else if (what == QLatin1String("volume") && words.size() == 2) {
                voice.setSpeakerVolume(words[1].toDouble());
            } else if (what == QLatin1String("mute-person") && words.size() == 2) {
                for (const VoiceParticipant& p : voice.occupants())
                    if (p.nickname == words[1]) voice.mutePerson(p.peerId);
            } else if (what == QLatin1String("leave")) {
                voice.leave();
            } else if (what == QLatin1String("quit")) {
                voice.cleanup();
                QCoreApplication::quit();
                return;
            }
            report(QStringLiteral("done ") + what +
                   QStringLiteral(" muted=%1 deafened=%2 volume=%3")
                       .arg(voice.muted())
                       .arg(voice.deafened())
                       .arg(voice.speakerVolume()));
        }
    });
    poll.start(50);

    // Kept until the end: the join goes on inside the event loop.
    QCoro::Task<> session = [](VoiceSignalingService& v, QString name, QString key) -> QCoro::Task<> {
        co_await v.init();
        const bool microphone = co_await v.initMicrophone();
        report(QStringLiteral("listen-only %1").arg(microphone ? 0 : 1));
        co_await v.joinRoom(name, key);
    }(voice, parser.value(nick), parser.value(room));
    const int code = QCoreApplication::exec();
    PreferencesStore::setInstance(nullptr);
    return code;
}
