// Alert sounds through GStreamer: the WAVs on one player (a new one replaces the one that plays),
// the MP3 on a player of its own. Both are made at the first sound, not at start.
// This file is the sound module (see platform/optional_module.h): GStreamer and the sound server's
// client are loaded with the first alert, not with the program.
//
// Not Qt Multimedia: its sound-server engine (Qt 6.4) is a process-wide object that disconnects
// from the server at exit without holding its main loop's lock, so a program that ever played a
// sound could abort while exiting when the server had news for it at that moment. A playbin of
// our own is torn down with its player, by the program, before exit.
#include <gst/gst.h>

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <atomic>
#include <memory>

#include "base/app_logger.h"
#include "services/audio_service.h"
#include "services/gst_ref.h"

namespace {

// Whether a sound can be heard at all: a sound server to connect to, or a sound card. Without
// either, the player's search for an output probes the sound cards' library, which writes its
// failures (nine lines an alert) straight to the terminal; then no sound is tried at all.
bool soundOutputPresent() {
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER")) return true;
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) runtime = QStringLiteral("/run/user/%1").arg(getuid());
    for (const char* socket : {"/pulse/native", "/pipewire-0"})
        if (QFileInfo::exists(runtime + QLatin1String(socket))) return true;
    QFile cards(QStringLiteral("/proc/asound/cards"));
    if (!cards.open(QIODevice::ReadOnly)) return false;
    const QByteArray listed = cards.readAll().trimmed();
    return !listed.isEmpty() && !listed.contains("no soundcards");
}

// playbin's flags (GstPlayFlags is not in a public header): audio only, volume in software.
constexpr int kPlayAudio = 0x02;
constexpr int kPlaySoftVolume = 0x10;

// The part of a player that GStreamer's threads may reach: they read the sound's number and hand
// an end of stream or an error with it to the Qt thread, where `player` is looked at.
class SoundPlayer;
struct BusBridge {
    SoundPlayer* player = nullptr;  // read and cleared on the Qt thread only
    std::atomic<quint64> sound{0};  // the sound that plays; a message of an earlier one is dropped
};

// One playbin. The sound's bytes go in through an appsrc, so files built into the program and
// files on disk play the same way.
class SoundPlayer {
public:
    explicit SoundPlayer(QObject* context) : context_(context) {}

    ~SoundPlayer() {
        if (!playbin_) return;
        bridge_->player = nullptr;
        gst_element_set_state(playbin_.get(), GST_STATE_NULL);
        gst_bus_set_sync_handler(bus().get(), nullptr, nullptr, nullptr);
        playbin_.reset();  // before data_, which its source reads
    }

    bool play(const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const QByteArray data = f.readAll();
        if (data.isEmpty() || !ensurePlaybin()) return false;
        // The source reads data_ while the pipeline leaves the null state, so it is set only here,
        // where the pipeline stands still.
        gst_element_set_state(playbin_.get(), GST_STATE_NULL);
        data_ = data;
        // Set after the pipeline stopped: every message posted from here on is this sound's.
        bridge_->sound.fetch_add(1);
        playing_ = gst_element_set_state(playbin_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
        if (!playing_) gst_element_set_state(playbin_.get(), GST_STATE_NULL);
        return playing_;
    }

    void stop() {
        playing_ = false;
        if (playbin_) gst_element_set_state(playbin_.get(), GST_STATE_NULL);
    }

    bool isPlaying() const { return playing_; }

private:
    GstRef<GstBus> bus() const { return GstRef<GstBus>::adopt(gst_element_get_bus(playbin_.get())); }

    bool ensurePlaybin() {
        if (playbin_) return true;
        if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)) return false;
        GstElementRef p = gstSink(gst_element_factory_make("playbin", nullptr));
        if (!p) return false;
        playbin_ = std::move(p);
        g_object_set(playbin_.get(), "uri", "appsrc://", "flags", kPlayAudio | kPlaySoftVolume, nullptr);
        g_signal_connect(playbin_.get(), "source-setup", G_CALLBACK(&SoundPlayer::onSourceSetup), this);
        bridge_ = std::make_shared<BusBridge>();
        bridge_->player = this;
        gst_bus_set_sync_handler(bus().get(), &SoundPlayer::onBusMessage, new Hook{bridge_, context_},
                                 [](gpointer hook) { delete static_cast<Hook*>(hook); });
        return true;
    }

    // On the thread that moves the pipeline out of the null state: the whole sound at once. The
    // source is lent for the call.
    static void onSourceSetup(GstElement*, GstElement* source, gpointer self) {
        const QByteArray& data = static_cast<SoundPlayer*>(self)->data_;
        g_object_set(source, "size", gint64(data.size()), "format", GST_FORMAT_BYTES, nullptr);
        // The signal copies nothing and takes nothing: the buffer stays ours.
        const GstBufferRef buffer = GstBufferRef::adopt(gst_buffer_new_memdup(data.constData(), gsize(data.size())));
        GstFlowReturn ret = GST_FLOW_OK;
        g_signal_emit_by_name(source, "push-buffer", buffer.get(), &ret);
        g_signal_emit_by_name(source, "end-of-stream", &ret);
    }

    // The context outlives the player, and the player removes the hook before it goes.
    struct Hook {
        std::shared_ptr<BusBridge> bridge;
        QObject* context;
    };

    // A sync handler that drops a message owns it: kept, every message of every sound stayed in
    // memory with a reference to the element that posted it.
    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        const GstMessageRef dropped = GstMessageRef::adopt(message);
        const auto type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) {
            const Hook* hook = static_cast<const Hook*>(data);
            std::shared_ptr<BusBridge> bridge = hook->bridge;
            const quint64 sound = bridge->sound.load();
            QMetaObject::invokeMethod(
                hook->context,
                [bridge, sound] {
                    if (bridge->player && bridge->sound.load() == sound) bridge->player->ended();
                },
                Qt::QueuedConnection);
        }
        return GST_BUS_DROP;
    }

    // An end of stream or an error of the current sound. The stream is closed at once, so that
    // the sound server no longer holds a stream for a sound that is over.
    void ended() {
        if (!playing_) return;
        playing_ = false;
        gst_element_set_state(playbin_.get(), GST_STATE_NULL);
    }

    QObject* context_;
    GstElementRef playbin_;
    std::shared_ptr<BusBridge> bridge_;
    QByteArray data_;
    bool playing_ = false;
};

class GstAudioBackend : public AudioService::Backend {
public:
    explicit GstAudioBackend(AudioService* service) : service_(service) {}

    bool playWav(const QString& assetPath) override { return play(wav_, assetPath); }
    bool playMp3(const QString& assetPath) override { return play(mp3_, assetPath); }

    void stop() override {
        if (wav_) wav_->stop();
        if (mp3_) mp3_->stop();
    }

    bool isPlaying() const override { return (wav_ && wav_->isPlaying()) || (mp3_ && mp3_->isPlaying()); }

private:
    bool play(std::unique_ptr<SoundPlayer>& player, const QString& assetPath) {
        const QString file = service_->assetFile(assetPath);
        if (file.isEmpty()) return false;
        if (!soundOutputPresent()) {
            // Once until a device comes: every later alert would say the same.
            if (!silent_)
                AppLogger::warning(QStringLiteral("Audio"), QStringLiteral("没有可用的声音设备，提示音不播放"));
            silent_ = true;
            return false;
        }
        silent_ = false;
        if (!player) player = std::make_unique<SoundPlayer>(service_);
        return player->play(file);
    }

    AudioService* service_;
    std::unique_ptr<SoundPlayer> wav_;
    std::unique_ptr<SoundPlayer> mp3_;
    bool silent_ = false;
};

}  // namespace

extern "C" Q_DECL_EXPORT AudioService::Backend* velkaro_create_audio_backend(AudioService* service) {
    return new GstAudioBackend(service);
}
