#pragma once

// What the GStreamer engine takes from the system it runs on: where GStreamer finds its plug-ins
// and the elements of the sound devices. The microphone's element is gstMicrophoneSource
// (gst_media_engine.h).

#include <QStringList>
#include <memory>

class MediaEngine;

namespace gst_platform {

// Runs once, before GStreamer starts.
void prepare();

// The playback sinks to try, best first (gst-launch descriptions).
QStringList speakerSinks();

// The engine that stands in when GStreamer cannot start or lacks an element the engine needs; null
// where the engine is made all the same. Where GStreamer comes with the program that is a broken
// installation, and the room says that voice does not work instead of failing at each link.
std::unique_ptr<MediaEngine> createStandInEngine();

}  // namespace gst_platform
