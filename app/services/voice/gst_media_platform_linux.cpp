#include "services/voice/gst_media_engine.h"
#include "services/voice/gst_media_platform.h"
#include "services/voice/media_engine.h"

// The distribution's GStreamer finds its own plug-ins; one that lacks an element makes the links
// fail with GStreamer's own words.
void gst_platform::prepare() {}
std::unique_ptr<MediaEngine> gst_platform::createStandInEngine() {
    return nullptr;
}

// The sound server's default buffer would hold 200 ms of the mix: more than the rest of the path
// from mouth to ear together. 30 ms (six of the mixer's blocks) are enough: the mix is made on time
// by the pipeline's clock, so the buffer only covers the sound server's wake-ups.
QStringList gst_platform::speakerSinks() {
    return {QStringLiteral("pulsesink buffer-time=30000 latency-time=10000"), QStringLiteral("autoaudiosink")};
}

// The capture keeps at most 40 ms: with the source's default 200 ms, a capture thread that fell
// behind once on a busy machine (a moment of load) stayed behind by up to that much for the rest
// of the room, and the whole delay from mouth to ear grew by as much (300 ms and more were seen).
// Falling behind now drops a few milliseconds of sound instead.
QString gstMicrophoneSource(const QString& device) {
    const QString source = QStringLiteral("pulsesrc buffer-time=40000 latency-time=10000");
    return device.isEmpty() ? source : source + QStringLiteral(" device=") + device;
}
