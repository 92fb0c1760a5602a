/*
 * Converts ICE candidates to and from JSON, selects and stops a stream's tracks, and obtains the
 * voice engine. A factory stored through setMediaEngineFactory is shared by later
 * createMediaEngine calls and takes precedence over the loadable module. Callers must be ready for
 * a null engine.
 */
#include "services/voice/media_engine.h"

#include "base/safe_number.h"
#include "json/json_readers.h"
#include "platform/optional_module.h"
#include "base/app_logger.h"

namespace {
MediaEngineFactory& engineFactory() {
    static MediaEngineFactory factory;
    return factory;
}
}  // namespace

QJsonObject IceCandidate::toJson() const {
    // Both optional keys are written even when unset, as JSON null, which fromJson reads back as
    // unset for sdpMid.
    return QJsonObject{{QStringLiteral("candidate"), candidate},
                       {QStringLiteral("sdpMid"), sdpMid ? QJsonValue(*sdpMid) : QJsonValue()},
                       {QStringLiteral("sdpMLineIndex"), sdpMLineIndex ? QJsonValue(*sdpMLineIndex) : QJsonValue()}};
}

IceCandidate IceCandidate::fromJson(const QJsonObject& map) {
    IceCandidate c;
    c.candidate = map.value(QStringLiteral("candidate")).toString();
    const QJsonValue mid = map.value(QStringLiteral("sdpMid"));
    if (mid.isString()) c.sdpMid = mid.toString();
    const QJsonValue index = map.value(QStringLiteral("sdpMLineIndex"));
    // An index of 0 is a real value, so a missing one stays nullopt instead of becoming 0.
    if (const std::optional<qint64> line = J::intOf(index)) c.sdpMLineIndex = safe::clampInt(*line);
    return c;
}

QList<std::shared_ptr<MediaTrack>> MediaStream::audioTracks() const {
    QList<std::shared_ptr<MediaTrack>> out;
    for (const auto& t : tracks_)
        if (t && t->kind() == QLatin1String("audio")) out.append(t);
    return out;
}

void MediaStream::dispose() {
    // Stopping comes before clearing because other holders of the shared pointers would keep a
    // merely dropped track running.
    for (const auto& t : tracks_)
        if (t) t->stop();
    tracks_.clear();
}

void setMediaEngineFactory(MediaEngineFactory factory) {
    engineFactory() = std::move(factory);
}

std::unique_ptr<MediaEngine> createMediaEngine() {
    // Storing an empty factory brings the module back into use.
    if (engineFactory()) return engineFactory()();
    // The GStreamer engine is a module of its own (platform/optional_module.h).
    QString error;
    using Create = MediaEngine* (*)();
    const auto create =
        reinterpret_cast<Create>(optional_module::resolve("velkaro_voice", "velkaro_create_media_engine", &error));
    if (!create) {
        AppLogger::error(QStringLiteral("VoiceSignaling"), QStringLiteral("语音引擎无法加载：") + error);
        return nullptr;
    }
    // The module hands over a raw pointer, which the caller owns from here.
    return std::unique_ptr<MediaEngine>(create());
}
