#pragma once

// The GStreamer engine: one pipeline per engine (capture with echo cancellation, noise
// suppression and gain control, a level meter, the mute and a tee; one mixer with the echo
// probe before the sink) and one webrtcbin per link with its Opus send and receive branches.

#include <QString>
#include <functional>
#include <memory>

#include "services/voice/media_engine.h"

struct GstEngineOptions {
    // gst-launch descriptions of the capture source and the playback sink.
    QString source;   // empty: the platform's microphone (gstMicrophoneSource)
    QString sink;     // empty: the platform's speakers
    bool dsp = true;  // echo cancellation, noise suppression and gain control
    // How often a link checks that the other side is still there (and how old a reading of its
    // statistics getStats() may answer with), how long the received packets may stand still
    // before the link counts as disconnected, and how long after that it counts as failed.
    int statsPollMs = 1000;
    int stallMs = 2500;
    int failMs = 5000;
    // How long the capture may deliver nothing before it counts as failed (a source the sound
    // server suspended, a device that hangs without an error), and how long it must deliver again
    // before it counts as back. Well under stallMs: the others' links must hear that we stopped
    // sending before their watchdogs take the silence for a broken link.
    int captureStallMs = 1500;
    // How often the level meters report, and (benchmarks) a tap that hears each report on
    // GStreamer's thread: the meter's name, its linear level and the monotonic time in ns.
    int levelIntervalMs = 100;
    std::function<void(const QString& meter, double level, qint64 monotonicNs)> levelTap;
};

// The capture the program opens: the sound server's microphone, `device` when one is named (else
// the default one). Tests and benchmarks that stand in a microphone of their own capture it alike.
QString gstMicrophoneSource(const QString& device = {});

// Whether the GStreamer elements the engine needs are installed; the text says which is missing.
bool gstMediaAvailable(QString* missing = nullptr);
std::unique_ptr<MediaEngine> createGstMediaEngine(GstEngineOptions options = {});

// Tests: the link's media stops at once, without a word to the other side (a peer that vanished).
void gstKillLinkMedia(MediaLink* link);
// Tests: the level of what the engine plays (after the mixer), 0..1.
double gstPlaybackLevel(MediaEngine* engine);
// Tests: how many of the engine's WebRTC links exist still, closed or not (a closed one is freed
// once its teardown has run).
int gstLinksAlive(MediaEngine* engine);
// Tests: sets a 64-bit unsigned property of the element of that name inside the running capture
// (a source made late, then in time again). False without such an element.
bool gstSetCaptureProperty(MediaEngine* engine, const char* element, const char* property, qint64 value);
