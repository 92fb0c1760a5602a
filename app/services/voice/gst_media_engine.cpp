#include "services/voice/gst_media_engine.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "base/app_logger.h"
#include "base/zone.h"
#include "services/gst_ref.h"
#include "services/voice/gst_media_platform.h"
#include "services/voice/voice_meters.h"
#include "services/voice/voice_peer_policy.h"

namespace {

const QString kGstTag = QStringLiteral("VoiceSignaling");
// How long received audio may wait for late packets. The mix waits as long for links that join
// while it plays, so the whole delay from mouth to ear stays near this plus two Opus frames. With the
// capture's echo canceller and noise suppression (about 10 ms together) and both ends going through
// the sound server, 40 ms here came to 160-167 ms from mouth to ear; 30 ms keeps it under 150.
constexpr int kJitterMs = 30;
// One Opus packet carries 20 ms. Every packet costs each link a few thread wake-ups on both sides
// (the sending, libnice's receiving thread, webrtcbin's receive queue, the jitter buffer), so 40 ms
// packets cost a talking link less, but they add 20 ms to the delay: with four people, each with a
// sound server of their own, on a loaded machine, that came to 160 ms from mouth to ear. A quiet
// microphone sends almost no packets at all (the capture's silence gate and DTX), so the packet rate
// costs only while someone talks.
constexpr int kOpusFrameMs = 20;
// The mix's output blocks: the sink waits one block beyond the links' own latency. Every block wakes
// the mixer, the echo canceller's probe and the sink, whether anyone talks or not: 5 ms blocks cost a
// quiet room about a point of a core more than 10 ms ones for no delay that could be measured.
constexpr int kMixBlockMs = 10;

// Relay credentials travel inside URIs: whatever text of GStreamer's reaches the log loses them.
QString scrubCredentials(QString text) {
    static const QRegularExpression re(QStringLiteral("(turns?://)[^@\\s/]*@"));
    return text.replace(re, QStringLiteral("\\1***@"));
}

void gstWarn(const QString& m) {
    AppLogger::warning(kGstTag, scrubCredentials(m));
}

std::atomic<int> gstSerial{0};

// False when GStreamer could not start (its error is logged): gst_init would end the program.
bool ensureGstInit() {
    static bool started = false;
    static std::once_flag once;
    std::call_once(once, [] {
        gst_platform::prepare();
        GErrorOwned err;
        started = gst_init_check(nullptr, nullptr, err.out());
        if (!started)
            gstWarn(QStringLiteral("GStreamer 无法启动: ") + (err ? QString::fromUtf8(err->message) : QString()));
    });
    return started;
}

bool hasElement(const char* factory) {
    return static_cast<bool>(GstRef<GstElementFactory>::adopt(gst_element_factory_find(factory)));
}

// Echo cancellation, noise suppression and gain control are one plug-in, which a build may lack;
// without it the room still works, with the speakers' sound in the microphone.
bool hasVoiceProcessing() {
    static const bool found = hasElement("webrtcdsp") && hasElement("webrtcechoprobe");
    return found;
}

// Runs `f` on the Qt thread later; GStreamer's threads never touch Qt objects themselves.
template <typename F>
void toQtThread(F&& f) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::forward<F>(f), Qt::QueuedConnection);
}

using SdpMessageOwned = GstOwned<GstSDPMessage, gst_sdp_message_free>;
using SessionDescriptionOwned = GstOwned<GstWebRTCSessionDescription, gst_webrtc_session_description_free>;

// A reply is read on the Qt thread, long after the promise that held it is gone, and a reading of
// the statistics is kept for the next caller: a copy of its own, shared.
using StructPtr = std::shared_ptr<GstStructure>;
StructPtr structCopy(const GstStructure* s) {
    if (!s) return nullptr;
    auto owned = std::make_shared<GstStructureOwned>(GstStructureOwned::adopt(gst_structure_copy(s)));
    return StructPtr(owned, owned->get());
}

// A GstPromise whose reply reaches the awaiting coroutine on the Qt thread.
struct PromiseBox {
    MediaCompletion<StructPtr> done;
};
void promiseChanged(GstPromise* promise, gpointer data) {
    auto* box = static_cast<PromiseBox*>(data);
    MediaCompletion<StructPtr> done = box->done;
    const StructPtr reply = structCopy(gst_promise_get_reply(promise));  // the promise keeps its reply
    toQtThread([done, reply]() mutable { done.resolve(reply); });
}
GstPromiseRef newPromise(const MediaCompletion<StructPtr>& done) {
    auto* box = new PromiseBox{done};
    return GstPromiseRef::adopt(
        gst_promise_new_with_change_func(promiseChanged, box, [](gpointer p) { delete static_cast<PromiseBox*>(p); }));
}
void throwIfError(const StructPtr& reply, const char* what) {
    if (!reply) return;
    if (gst_structure_has_field(reply.get(), "error")) {
        GErrorOwned err;
        gst_structure_get(reply.get(), "error", G_TYPE_ERROR, err.out(), nullptr);
        const QString text = err ? QString::fromUtf8(err->message) : QStringLiteral("unknown");
        throw MediaError(QLatin1String(what) + QStringLiteral(": ") + text);
    }
}

QString descriptionText(const GstWebRTCSessionDescription* d) {
    if (!d || !d->sdp) return {};
    const GCharOwned text = GCharOwned::adopt(gst_sdp_message_as_text(d->sdp));
    return QString::fromUtf8(text.get());
}

QStringList midsOf(const QString& sdp) {
    QStringList mids;
    int section = -1;
    for (const QString& raw : sdp.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("m="))) {
            ++section;
            mids.append(QString());
        } else if (section >= 0 && line.startsWith(QLatin1String("a=mid:"))) {
            mids[section] = line.mid(6);
        }
    }
    return mids;
}

int opusPayloadOf(const QString& sdp) {
    static const QRegularExpression re(QStringLiteral("a=rtpmap:(\\d+) opus/48000"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(sdp);
    return m.hasMatch() ? m.captured(1).toInt() : 111;
}

QString iceStateName(GstWebRTCICEConnectionState s) {
    switch (s) {
        case GST_WEBRTC_ICE_CONNECTION_STATE_NEW:
            return QStringLiteral("new");
        case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
            return QStringLiteral("checking");
        case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
            return QStringLiteral("connected");
        case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
            return QStringLiteral("completed");
        case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
            return QStringLiteral("failed");
        case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
            return QStringLiteral("disconnected");
        case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
            return QStringLiteral("closed");
    }
    return QStringLiteral("new");
}

QString camelOf(const char* dashed) {
    QString out;
    bool up = false;
    for (const char* c = dashed; *c; ++c) {
        if (*c == '-') {
            up = true;
            continue;
        }
        out += up ? QChar(*c).toUpper() : QChar(*c);
        up = false;
    }
    return out;
}

double linearFromDb(double db) {
    return std::isfinite(db) ? std::clamp(std::pow(10.0, db / 20.0), 0.0, 1.0) : 0.0;
}

class GstEngine;

qint64 monotonicNs() {
    return static_cast<qint64>(g_get_monotonic_time()) * 1000;
}

// What the Qt side and GStreamer's threads share for one engine: the last level of each meter
// (by element name) with the time it came, the capture that is running, and the count of link
// tear-downs still running.
struct GstShared {
    std::function<void(const QString&, double, qint64)> tap;  // set once, before the pipeline runs
    GstElement* pipeline = nullptr;                           // Qt thread only; null once it is torn down
    GstEngine* engine = nullptr;                              // Qt thread only; null once it is gone
    qint64 staleNs = 300000000;                               // set once, before the pipeline runs
    std::mutex mutex;
    struct Level {
        double value = 0;
        qint64 atNs = 0;
    };
    QHash<QString, Level> levels;
    GstElementRef capture;  // held, so that the bus can tell the capture's errors
    int captureSerial = 0;
    int teardowns = 0;
    std::condition_variable idle;
    std::atomic<int> webrtcAlive{0};  // webrtcbins of this engine not yet freed (tests)

    // A meter only reports while buffers pass it: once a stream stops (a peer that vanished
    // mid-word, a capture that died) its last level would stay for ever, so an old one reads as
    // silence.
    double level(const QString& name) {
        std::lock_guard lock(mutex);
        const auto it = levels.constFind(name);
        if (it == levels.cend() || monotonicNs() - it->atNs > staleNs) return 0.0;
        return it->value;
    }
    void setCapture(GstElement* bin, int serial) {
        GstElementRef held = GstElementRef::ref(bin);
        std::lock_guard lock(mutex);
        std::swap(capture, held);  // the one replaced goes after the lock
        captureSerial = serial;
    }
    // The serial of the running capture when `object` is part of it, else 0.
    int captureOf(GstObject* object) {
        std::lock_guard lock(mutex);
        return capture && object && gst_object_has_as_ancestor(object, GST_OBJECT(capture.get())) ? captureSerial : 0;
    }
};

void captureErrorOnQtThread(const std::shared_ptr<GstShared>& shared, int serial, const QString& text);

// When the running capture last delivered a buffer, and when it started to deliver again after a
// stall, stamped on the capture's thread and read by the engine's watch on the Qt thread.
struct CaptureBeat {
    qint64 stallNs = 0;
    std::atomic<qint64> lastNs{0};
    std::atomic<qint64> resumedNs{0};
    // The audio the capture passed on and the audio it lost (skipped by the source, or dropped
    // as stale here), in ns of sound, added on the capture's thread.
    std::atomic<qint64> deliveredNs{0};
    std::atomic<qint64> lostNs{0};
    qint64 nextPts = -1;       // the capture's thread only
    bool markDiscont = false;  // the capture's thread only
    // The least a buffer was behind the clock so far (timestamps start where a source's own
    // count starts): how far one is behind beyond that is how far the capture fell behind.
    std::optional<qint64> leastLag;  // the capture's thread only
    qint64 droppedRunNs = 0;         // the capture's thread only: dropped since the last passed
};

// Audio older than this when it leaves the source is dropped at once: a capture thread that fell
// behind (a busy machine) catches up instead of staying behind for the rest of the room.
constexpr qint64 kStaleCaptureNs = 80'000'000;
// The most dropped in one run before the capture goes on at the pace it has.
constexpr qint64 kStaleRunNs = 200'000'000;

// A sync handler that drops a message owns it. Kept, every meter report (ten a second per meter)
// and every state change stayed in memory with a reference to the element that posted it, so no
// link that was closed was ever freed: its ICE agent, threads and sockets lived on.
GstBusSyncReply busSync(GstBus*, GstMessage* msg, gpointer data) {
    const GstMessageRef dropped = GstMessageRef::adopt(msg);  // read below, freed on the way out
    auto* shared = static_cast<std::shared_ptr<GstShared>*>(data);
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ELEMENT) {
        const GstStructure* s = gst_message_get_structure(msg);
        if (s && gst_structure_has_name(s, "level")) {
            const GValue* rms = gst_structure_get_value(s, "rms");
            double db = -700;
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            if (rms && G_VALUE_HOLDS(rms, g_value_array_get_type())) {
                auto* arr = static_cast<GValueArray*>(g_value_get_boxed(rms));
                if (arr && arr->n_values > 0) db = g_value_get_double(g_value_array_get_nth(arr, 0));
            }
            G_GNUC_END_IGNORE_DEPRECATIONS
            const QString name = QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(msg)));
            const double linear = linearFromDb(db);
            const qint64 now = monotonicNs();
            if ((*shared)->tap) (*shared)->tap(name, linear, now);
            std::lock_guard lock((*shared)->mutex);
            (*shared)->levels.insert(name, GstShared::Level{linear, now});
        }
    } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_LATENCY) {
        // A link added or removed changes what the sink must wait for; nobody else recomputes it.
        const std::shared_ptr<GstShared> s = *shared;
        toQtThread([s] {
            if (s->pipeline) gst_bin_recalculate_latency(GST_BIN(s->pipeline));
        });
    } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR || GST_MESSAGE_TYPE(msg) == GST_MESSAGE_WARNING) {
        GErrorOwned err;
        GCharOwned dbg;
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR)
            gst_message_parse_error(msg, err.out(), dbg.out());
        else
            gst_message_parse_warning(msg, err.out(), dbg.out());
        const QString text = QStringLiteral("GStreamer ") + QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(msg))) +
                             QStringLiteral(": ") + (err ? QString::fromUtf8(err->message) : QString());
        // An error inside the capture ends it, whenever it comes: a device may fail only once it
        // streams ("Failed to connect stream"), after the capture had been handed out.
        const int capture = GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR ? (*shared)->captureOf(GST_MESSAGE_SRC(msg)) : 0;
        const std::shared_ptr<GstShared> s = *shared;
        toQtThread([s, capture, text] {
            gstWarn(text);
            if (capture) captureErrorOnQtThread(s, capture, text);
        });
    }
    return GST_BUS_DROP;
}

// A track of the capture: enabling it opens the mute of the capture chain.
class GstCaptureTrack : public MediaTrack {
public:
    GstCaptureTrack(GstElementRef mute, std::function<void()> stop) : mute_(std::move(mute)), stop_(std::move(stop)) {}
    QString id() const override { return QStringLiteral("capture"); }
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override {
        enabled_ = enabled;
        g_object_set(mute_.get(), "mute", enabled ? FALSE : TRUE, nullptr);
    }
    void setVolume(double) override {}
    void stop() override {
        if (stop_) std::exchange(stop_, {})();
    }

private:
    GstElementRef mute_;
    std::function<void()> stop_;
    bool enabled_ = true;
};

// A received track: its volume element before the mixer.
class GstReceivedTrack : public MediaTrack {
public:
    GstReceivedTrack(GstElementRef volume, QString id) : volume_(std::move(volume)), id_(std::move(id)) {}
    QString id() const override { return id_; }
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override {
        enabled_ = enabled;
        g_object_set(volume_.get(), "mute", enabled ? FALSE : TRUE, nullptr);
    }
    void setVolume(double volume) override {
        g_object_set(volume_.get(), "volume", std::clamp(volume, 0.0, 1.0), nullptr);
    }

private:
    GstElementRef volume_;
    QString id_;
    bool enabled_ = true;
};

// What GStreamer's callbacks of one link may read: the Qt-side link (only dereferenced on the
// Qt thread), whether it is closed, and the fixed elements the receive branch is built against.
struct LinkBridge {
    QPointer<MediaLink> link;
    std::atomic<bool> closed{false};
    GstElementRef pipeline;
    GstElementRef mixer;
    QString prefix;
    std::atomic<int> branches{0};
    qint64 levelNs = 50000000;
    // RTP packets that came out of the link, counted as they pass: the health poll sees from it
    // that the other side still sends, without webrtcbin's statistics.
    std::atomic<qint64> received{0};
};

// The decode branch of one received stream: a bin between webrtcbin's pad and a request pad of
// the mixer.
struct ReceiveBranch {
    GstElementRef bin;
    GstPadRef mixerPad;
    QString levelName;
};

class GstLink : public MediaLink {
public:
    GstLink(GstEngine* engine, QJsonArray iceServers);
    ~GstLink() override;

    void addTrack(std::shared_ptr<MediaTrack> track, std::shared_ptr<MediaStream>) override {
        if (closed_) throw MediaError(QStringLiteral("link closed"));
        if (!std::dynamic_pointer_cast<GstCaptureTrack>(track)) throw MediaError(QStringLiteral("not a capture track"));
        sendTrack_ = std::move(track);
    }
    bool hasAudioSender() const override { return static_cast<bool>(sendTrack_); }
    QCoro::Task<SessionDescription> createOffer(bool offerToReceiveAudio) override;
    QCoro::Task<SessionDescription> createAnswer() override;
    QCoro::Task<> setLocalDescription(SessionDescription description) override;
    QCoro::Task<> setRemoteDescription(SessionDescription description) override;
    std::optional<SessionDescription> localDescription() const override { return local_; }
    std::optional<SessionDescription> remoteDescription() const override { return remote_; }
    QCoro::Task<> addIceCandidate(IceCandidate candidate) override;
    QCoro::Task<StatsList> getStats() override;
    QCoro::Task<StatsList> getLevelStats() override;
    QString iceConnectionState() const override { return derived_.isEmpty() ? raw_ : derived_; }
    void close() override;

    // Called on the Qt thread with GStreamer's events.
    void onRawIceState(const QString& state);
    void onLocalCandidate(int mline, const QString& candidate);
    void onBranch(ReceiveBranch branch, GstElementRef volume);
    void killMedia();  // tests: the media stops without a word to the other side

private:
    void ensureWebrtc();
    void addIceServers();
    void buildSend(int payload);
    QCoro::Task<StructPtr> emitPromise(const char* signal, gpointer arg);
    // `maxAgeMs`: a reading of webrtcbin's that young is good enough.
    QCoro::Task<StatsList> readStats(qint64 maxAgeMs);
    std::optional<StatsReport> captureReport() const;
    StatsList levelReports() const;
    StatsList reportsOf(const StructPtr& reply) const;
    void pollHealth();
    // The health poll's verdict from a reading of the statistics.
    void judgeHealth(const StatsList& stats, bool theySend);
    // Whether packets came from the other side since the last call.
    bool receivedSinceLastPoll();
    void setEffective(const QString& before);
    void teardown();

    QPointer<GstEngine> engine_;
    QJsonArray iceServers_;
    std::shared_ptr<LinkBridge> bridge_;
    GstElementRef webrtc_;
    GstElementRef sendBin_;
    GstPadRef teePad_;  // the capture's ghost pad that feeds sendBin_
    std::shared_ptr<MediaTrack> sendTrack_;
    bool sendBuilt_ = false;
    bool recvOnlyAdded_ = false;
    std::vector<ReceiveBranch> branches_;
    std::optional<SessionDescription> local_;
    std::optional<SessionDescription> remote_;
    QString raw_ = QStringLiteral("new");
    QString derived_;
    bool closed_ = false;
    QTimer* health_ = nullptr;
    QElapsedTimer sinceProgress_;
    qint64 lastReceived_ = -1;
    bool sawReports_ = false;
    bool healthBusy_ = false;
    StructPtr lastReply_;
    QElapsedTimer lastReplyAge_;
};

class GstEngine : public MediaEngine {
public:
    explicit GstEngine(GstEngineOptions options);
    ~GstEngine() override;

    QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(AudioConstraints constraints) override;
    std::unique_ptr<MediaLink> createLink(const QJsonArray& iceServers) override {
        if (!pipeline_) throw MediaError(QStringLiteral("no pipeline"));
        return std::make_unique<GstLink>(this, iceServers);
    }

    const GstEngineOptions& options() const { return options_; }
    // Lent: the engine holds them as long as it has them.
    GstElement* pipeline() const { return pipeline_.get(); }
    GstElement* mixer() const { return mixer_.get(); }
    GstElement* tee() const { return tee_.get(); }
    GstElement* captureBin() const { return capture_.get(); }
    // A new output of the capture's tee, reachable from outside the capture bin (a ghost pad).
    GstPadRef requestCapturePad() {
        // The tee keeps its pad, the ghost targets it; the capture bin and the caller hold the ghost.
        const GstPadRef teePad = GstPadRef::adopt(gst_element_request_pad_simple(tee_.get(), "src_%u"));
        GstPadRef ghost = gstSink(gst_ghost_pad_new(nullptr, teePad.get()));
        gst_pad_set_active(ghost.get(), TRUE);
        gst_element_add_pad(capture_.get(), ghost.get());
        return ghost;
    }
    const std::shared_ptr<GstShared>& shared() const { return shared_; }
    const QString& micLevelName() const { return micLevel_; }
    int serial() const { return serial_; }
    void stopCapture();
    // The capture `serial` passed its first buffer, or failed (on the Qt thread).
    void onCaptureStarted(int serial);
    void onCaptureError(int serial, const QString& text);
    // Removes elements from the running pipeline on one of GStreamer's threads, so that neither
    // the other links nor the Qt thread wait for it. It takes references of its own to them.
    void removeAsync(QList<GstElement*> elements, QList<std::pair<GstElement*, GstPad*>> requestPads);

private:
    bool buildPlayback(const QString& sink);
    void dropPipeline();
    QString captureDescription(const AudioConstraints& constraints) const;
    void reportFirstBuffer(GstElement* mute, int serial);
    // Stamps every buffer that reaches the mute, so that a capture that stops delivering shows.
    void stampBuffers(GstElement* mute);
    void startCapture(GstElementRef bin, int serial);
    void finishStart(int serial, std::optional<QString> failure);
    // Runs while a capture streams: a capture that delivered nothing for captureStallMs has failed,
    // one that delivers again for as long is back.
    void watchCapture();

    GstEngineOptions options_;
    int serial_;
    int captureSerial_ = 0;
    // The capture that getUserMedia waits for: its first buffer or its first error.
    struct Starting {
        int serial = 0;
        MediaCompletion<std::optional<QString>> done;
    };
    std::optional<Starting> starting_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<GstShared> shared_ = std::make_shared<GstShared>();
    GstElementRef pipeline_;
    GstElementRef mixer_;
    GstElementRef capture_;
    GstElementRef tee_;
    QString micLevel_;
    std::shared_ptr<CaptureBeat> beat_;
    QTimer* captureWatch_ = nullptr;
    bool stalled_ = false;
    // Whether the capture keeps losing audio, judged over the last seconds of it.
    void watchLoss(qint64 now);
    void keepInTime(GstElement* bin, GstElement* convert);
    bool degraded_ = false;
    qint64 lossWindowStart_ = 0;
    qint64 lossDelivered_ = 0;
    qint64 lossLost_ = 0;
    int lossyWindows_ = 0;
    int cleanWindows_ = 0;
};

// ---------------------------------------------------------------- engine

GstEngine::GstEngine(GstEngineOptions options) : options_(std::move(options)), serial_(++gstSerial) {
    ensureGstInit();
    shared_->tap = options_.levelTap;
    shared_->engine = this;
    // Three reports missed: a stream that stopped, not one report that came late on a busy thread.
    shared_->staleNs = 3LL * std::max(options_.levelIntervalMs, 1) * 1000000LL;
    bool played = false;
    if (options_.sink.isEmpty()) {
        for (const QString& sink : gst_platform::speakerSinks())
            if ((played = buildPlayback(sink))) break;
    } else {
        played = buildPlayback(options_.sink);
    }
    if (!played && !buildPlayback(QStringLiteral("fakesink sync=true")))
        gstWarn(QStringLiteral("GStreamer: 无法启动播放管线"));
}

void GstEngine::dropPipeline() {
    shared_->pipeline = nullptr;
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    mixer_.reset();
    pipeline_.reset();
}

bool GstEngine::buildPlayback(const QString& sink) {
    if (pipeline_) dropPipeline();
    const QString desc =
        QStringLiteral(
            "audiomixer name=mix%1 latency=0 min-upstream-latency=%JITTERNS% output-buffer-duration=%BLOCKNS% ! "
            "audioconvert ! audioresample ! "
            "audio/x-raw,format=S16LE,rate=48000,channels=1 ! %3"
            "level name=mixlevel%1 interval=%LEVELNS% post-messages=true ! %2 "
            "audiotestsrc is-live=true wave=silence ! audio/x-raw,rate=48000,channels=1 ! mix%1.")
            .arg(serial_)
            .arg(sink)
            .arg(hasVoiceProcessing() ? QStringLiteral("webrtcechoprobe name=probe%1 ! ").arg(serial_) : QString())
            .replace(QStringLiteral("%LEVELNS%"), QString::number(options_.levelIntervalMs * 1000000LL))
            .replace(QStringLiteral("%JITTERNS%"), QString::number(kJitterMs * 1000000LL))
            .replace(QStringLiteral("%BLOCKNS%"), QString::number(kMixBlockMs * 1000000LL));
    GErrorOwned err;
    GstElementRef p = gstSink(gst_parse_launch(desc.toUtf8().constData(), err.out()));
    if (err) {
        gstWarn(QStringLiteral("GStreamer: ") + QString::fromUtf8(err->message));
        return false;
    }
    pipeline_ = std::move(p);
    shared_->pipeline = pipeline_.get();
    mixer_ = GstElementRef::adopt(
        gst_bin_get_by_name(GST_BIN(pipeline_.get()), QStringLiteral("mix%1").arg(serial_).toUtf8().constData()));
    const GstRef<GstBus> bus = GstRef<GstBus>::adopt(gst_element_get_bus(pipeline_.get()));
    gst_bus_set_sync_handler(bus.get(), busSync, new std::shared_ptr<GstShared>(shared_),
                             [](gpointer d) { delete static_cast<std::shared_ptr<GstShared>*>(d); });
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        dropPipeline();
        return false;
    }
    return true;
}

GstEngine::~GstEngine() {
    *alive_ = false;
    shared_->engine = nullptr;
    // A getUserMedia still waiting learns of it in the next turn: resumed right here, it and its
    // callers would run on inside the destructors of their owners.
    if (starting_) {
        MediaCompletion<std::optional<QString>> done = std::exchange(starting_, std::nullopt)->done;
        toQtThread([done]() mutable { done.resolve(QStringLiteral("engine gone")); });
    }
    shared_->setCapture(nullptr, 0);
    {
        std::unique_lock lock(shared_->mutex);
        shared_->idle.wait_for(lock, std::chrono::seconds(3), [this] { return shared_->teardowns == 0; });
    }
    tee_.reset();
    capture_.reset();
    dropPipeline();
}

// How long a capture may take to deliver its first buffer. A device that fails while it starts
// says so within this time; one that says nothing for this long gives no audio either.
constexpr int kCaptureStartMs = 5000;

QString GstEngine::captureDescription(const AudioConstraints& constraints) const {
    const QString source = options_.source.isEmpty() ? gstMicrophoneSource() : options_.source;
    const bool dsp = options_.dsp && hasVoiceProcessing() &&
                     (constraints.echoCancellation || constraints.noiseSuppression || constraints.autoGainControl);
    const QString dspDesc =
        dsp ? QStringLiteral(
                  "webrtcdsp name=dsp%1 probe=probe%1 echo-cancel=%2 noise-suppression=%3 gain-control=%4 ! ")
                  .arg(serial_)
                  .arg(constraints.echoCancellation ? "true" : "false")
                  .arg(constraints.noiseSuppression ? "true" : "false")
                  .arg(constraints.autoGainControl ? "true" : "false")
            : QString();
    return QStringLiteral(
               "%1 ! audioconvert name=micconv%4 ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
               "%2level name=%3 interval=%LEVELNS% post-messages=true ! volume name=micmute%4 ! "
               "opusenc name=micenc%4 bitrate=32000 frame-size=%FRAMEMS% audio-type=voice dtx=true ! "
               "tee name=mictee%4 allow-not-linked=true")
        .arg(source, dspDesc, micLevel_)
        .arg(serial_)
        .replace(QStringLiteral("%LEVELNS%"), QString::number(options_.levelIntervalMs * 1000000LL))
        .replace(QStringLiteral("%FRAMEMS%"), QString::number(kOpusFrameMs));
}

// The first buffer that reaches the mute says the device streams.
void GstEngine::reportFirstBuffer(GstElement* mute, int serial) {
    struct Probe {
        std::shared_ptr<GstShared> shared;
        int serial;
    };
    const GstPadRef pad = GstPadRef::adopt(gst_element_get_static_pad(mute, "sink"));
    gst_pad_add_probe(
        pad.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            const auto* p = static_cast<Probe*>(data);
            toQtThread([s = p->shared, serial = p->serial] {
                if (s->engine) s->engine->onCaptureStarted(serial);
            });
            return GST_PAD_PROBE_REMOVE;
        },
        new Probe{shared_, serial}, [](gpointer data) { delete static_cast<Probe*>(data); });
}

void GstEngine::stampBuffers(GstElement* mute) {
    beat_ = std::make_shared<CaptureBeat>();
    beat_->stallNs = std::max(options_.captureStallMs, 1) * 1000000LL;
    const GstPadRef pad = GstPadRef::adopt(gst_element_get_static_pad(mute, "sink"));
    gst_pad_add_probe(
        pad.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            CaptureBeat& beat = **static_cast<std::shared_ptr<CaptureBeat>*>(data);
            const qint64 now = monotonicNs();
            const qint64 before = beat.lastNs.exchange(now);
            if (before > 0 && now - before > beat.stallNs) beat.resumedNs.store(now);
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<CaptureBeat>(beat_),
        [](gpointer d) { delete static_cast<std::shared_ptr<CaptureBeat>*>(d); });
}

// Between the source and the processing (echo canceller, encoder): audio that reaches it more than
// kStaleCaptureNs later than the capture's best so far is dropped, so that a capture that fell
// behind catches up at once; every gap (audio the source skipped because nobody read it in time,
// audio dropped here) counts as lost.
void GstEngine::keepInTime(GstElement* bin, GstElement* convert) {
    struct Keep {
        std::shared_ptr<CaptureBeat> beat;
        GstElement* bin;  // the capture bin, which outlives the probe on its own element
    };
    const GstPadRef pad = GstPadRef::adopt(gst_element_get_static_pad(convert, "sink"));
    gst_pad_add_probe(
        pad.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* keep = static_cast<Keep*>(data);
            CaptureBeat& beat = *keep->beat;
            GstBuffer* buf = GST_PAD_PROBE_INFO_BUFFER(info);
            if (!buf || !GST_BUFFER_PTS_IS_VALID(buf)) return GST_PAD_PROBE_OK;
            const qint64 pts = static_cast<qint64>(GST_BUFFER_PTS(buf));
            const qint64 dur = GST_BUFFER_DURATION_IS_VALID(buf) ? static_cast<qint64>(GST_BUFFER_DURATION(buf)) : 0;
            if (beat.nextPts >= 0 && pts > beat.nextPts + 2'000'000) beat.lostNs += pts - beat.nextPts;
            beat.nextPts = pts + dur;
            GstClock* clock = gst_element_get_clock(keep->bin);
            if (clock) {
                const qint64 now = static_cast<qint64>(gst_clock_get_time(clock)) -
                                   static_cast<qint64>(gst_element_get_base_time(keep->bin));
                gst_object_unref(clock);
                const qint64 lag = now - (pts + dur);
                if (!beat.leastLag || lag < *beat.leastLag) beat.leastLag = lag;
                if (lag - *beat.leastLag > kStaleCaptureNs) {
                    beat.lostNs += dur;
                    beat.markDiscont = true;
                    // A source that is itself late (not one that waits to be read) does not get
                    // back in time by dropping: after a while what it delivers is the capture's
                    // new pace, and it goes on from there.
                    beat.droppedRunNs += dur;
                    if (beat.droppedRunNs < kStaleRunNs) return GST_PAD_PROBE_DROP;
                    beat.leastLag = lag;
                }
                beat.droppedRunNs = 0;
            }
            beat.deliveredNs += dur;
            if (beat.markDiscont) {
                beat.markDiscont = false;
                buf = gst_buffer_make_writable(buf);
                GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_DISCONT);
                GST_PAD_PROBE_INFO_DATA(info) = buf;
            }
            return GST_PAD_PROBE_OK;
        },
        new Keep{beat_, bin}, [](gpointer d) { delete static_cast<Keep*>(d); });
}

// Each second of capture is lossy when more than a tenth of its audio was lost. Three lossy
// seconds in a row make the microphone degraded (its listeners hear it break up); five clean ones
// make it well again.
void GstEngine::watchLoss(qint64 now) {
    if (lossWindowStart_ == 0) lossWindowStart_ = now;
    if (now - lossWindowStart_ < 1'000'000'000) return;
    const qint64 delivered = beat_->deliveredNs.load() - lossDelivered_;
    const qint64 lost = beat_->lostNs.load() - lossLost_;
    lossDelivered_ += delivered;
    lossLost_ += lost;
    lossWindowStart_ = now;
    if (delivered + lost <= 0) return;  // a stall: the stall watch speaks for it
    const double share = static_cast<double>(lost) / static_cast<double>(delivered + lost);
    if (share > 0.10) {
        ++lossyWindows_;
        cleanWindows_ = 0;
    } else if (share < 0.02) {
        ++cleanWindows_;
        lossyWindows_ = 0;
    }
    if (!degraded_ && lossyWindows_ >= 3) {
        degraded_ = true;
        gstWarn(QStringLiteral("GStreamer capture: losing %1 % of the audio").arg(qRound(share * 100)));
        emit captureDegraded(true);
    } else if (degraded_ && cleanWindows_ >= 5) {
        degraded_ = false;
        AppLogger::info(kGstTag, QStringLiteral("GStreamer capture: in time again"));
        emit captureDegraded(false);
    }
}

void GstEngine::watchCapture() {
    if (!capture_ || !beat_) return;
    const qint64 now = monotonicNs();
    watchLoss(now);
    const qint64 last = beat_->lastNs.load();
    if (last <= 0) return;
    const qint64 silentNs = now - last;
    if (!stalled_ && silentNs > beat_->stallNs) {
        stalled_ = true;
        const QString text = QStringLiteral("capture delivered nothing for %1 ms").arg(silentNs / 1000000);
        gstWarn(QStringLiteral("GStreamer capture: ") + text);
        // The capture stays: a source that was only suspended delivers again.
        emit captureFailed(text);
    } else if (stalled_ && silentNs <= beat_->stallNs && now - beat_->resumedNs.load() >= beat_->stallNs) {
        stalled_ = false;
        AppLogger::info(kGstTag, QStringLiteral("GStreamer capture: delivering again"));
        emit captureRecovered();
    }
}

// The capture joins the pipeline; its first buffer, its first error or the time limit ends the wait.
void GstEngine::startCapture(GstElementRef bin, int serial) {
    gst_bin_add(GST_BIN(pipeline_.get()), bin.get());
    tee_ = GstElementRef::adopt(
        gst_bin_get_by_name(GST_BIN(bin.get()), QStringLiteral("mictee%1").arg(serial_).toUtf8().constData()));
    capture_ = std::move(bin);
    shared_->setCapture(capture_.get(), serial);
    if (gst_element_sync_state_with_parent(capture_.get()) == FALSE ||
        gst_element_get_state(capture_.get(), nullptr, nullptr, 0) == GST_STATE_CHANGE_FAILURE) {
        finishStart(serial, QStringLiteral("state change failed"));
    } else {
        QTimer::singleShot(kCaptureStartMs, this, [this, serial] {
            finishStart(serial, QStringLiteral("no audio within %1 s").arg(kCaptureStartMs / 1000));
        });
    }
}

namespace {

// Before the encoder: a block the gate holds back goes on as digital silence, which the encoder
// (with DTX) and every link's payloader (with `dtx`) leave out. A muted microphone is silence too.
// While the gate is shut the encoder runs at its lowest complexity: it only has silence to code,
// and at its highest that silence cost as much as the echo canceller and the noise suppression.
struct Gate {
    voicemeter::SilenceGate gate;
    GstElement* encoder;  // owns the pad of the probe, so it outlives the probe
    bool shut = false;
};
constexpr int kEncoderComplexity = 10;
constexpr int kShutComplexity = 0;

void gateSilence(GstElement* encoder) {
    const GstPadRef pad = GstPadRef::adopt(gst_element_get_static_pad(encoder, "sink"));
    gst_pad_add_probe(
        pad.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* g = static_cast<Gate*>(data);
            GstBuffer* buf = GST_PAD_PROBE_INFO_BUFFER(info);
            GstMapInfo map;
            if (!buf || !gst_buffer_map(buf, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
            // The capture's caps: S16LE, mono.
            const auto* samples = reinterpret_cast<const gint16*>(map.data);
            const gsize n = map.size / sizeof(gint16);
            double sum = 0;
            for (gsize i = 0; i < n; ++i) sum += double(samples[i]) * double(samples[i]);
            gst_buffer_unmap(buf, &map);
            const double level = n > 0 ? std::sqrt(sum / double(n)) / 32768.0 : 0.0;
            const qint64 ns = GST_BUFFER_PTS_IS_VALID(buf) ? static_cast<qint64>(GST_BUFFER_PTS(buf)) : monotonicNs();
            const bool pass = level > 0.0 && g->gate.pass(level, ns);
            if (pass == g->shut) {
                g->shut = !pass;
                g_object_set(g->encoder, "complexity", g->shut ? kShutComplexity : kEncoderComplexity, nullptr);
            }
            if (pass || level == 0.0) return GST_PAD_PROBE_OK;
            buf = gst_buffer_make_writable(buf);
            gst_buffer_memset(buf, 0, 0, gst_buffer_get_size(buf));
            GST_PAD_PROBE_INFO_DATA(info) = buf;
            return GST_PAD_PROBE_OK;
        },
        new Gate{{}, encoder}, [](gpointer d) { delete static_cast<Gate*>(d); });
}

}  // namespace

QCoro::Task<std::shared_ptr<MediaStream>> GstEngine::getUserMedia(AudioConstraints constraints) {
    if (!pipeline_) throw MediaError(QStringLiteral("no pipeline"));
    if (capture_) stopCapture();
    micLevel_ = QStringLiteral("miclevel%1").arg(serial_);
    GErrorOwned err;
    GstElementRef bin =
        gstSink(gst_parse_bin_from_description(captureDescription(constraints).toUtf8().constData(), FALSE, err.out()));
    if (err) throw MediaError(QStringLiteral("capture: ") + QString::fromUtf8(err->message));
    const int serial = ++captureSerial_;
    GstElementRef mute = GstElementRef::adopt(
        gst_bin_get_by_name(GST_BIN(bin.get()), QStringLiteral("micmute%1").arg(serial_).toUtf8().constData()));
    reportFirstBuffer(mute.get(), serial);
    stampBuffers(mute.get());
    const GstElementRef convert = GstElementRef::adopt(
        gst_bin_get_by_name(GST_BIN(bin.get()), QStringLiteral("micconv%1").arg(serial_).toUtf8().constData()));
    if (convert) keepInTime(bin.get(), convert.get());
    if (const GstElementRef encoder = GstElementRef::adopt(
            gst_bin_get_by_name(GST_BIN(bin.get()), QStringLiteral("micenc%1").arg(serial_).toUtf8().constData())))
        gateSilence(encoder.get());
    if (starting_) std::exchange(starting_, std::nullopt)->done.resolve(QStringLiteral("replaced"));
    starting_ = Starting{serial, {}};
    const MediaCompletion<std::optional<QString>> started = starting_->done;
    startCapture(std::move(bin), serial);
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<QString> failure = co_await started;
    if (!*alive) throw MediaError(QStringLiteral("engine gone"));
    if (failure) {
        if (captureSerial_ == serial) stopCapture();
        gstWarn(QStringLiteral("GStreamer capture: ") + *failure);
        throw MediaError(QStringLiteral("NotReadableError: 无法打开录音设备"));
    }
    QPointer<GstEngine> self(this);
    // A track stops its own capture only: one kept after it failed must not stop a newer one.
    auto track = std::make_shared<GstCaptureTrack>(std::move(mute), [self, serial] {
        if (self && self->captureSerial_ == serial) self->stopCapture();
    });
    auto stream = std::make_shared<MediaStream>(QStringLiteral("microphone"));
    stream->addTrack(track);
    co_return stream;
}

void GstEngine::finishStart(int serial, std::optional<QString> failure) {
    if (!starting_ || starting_->serial != serial) return;
    std::exchange(starting_, std::nullopt)->done.resolve(std::move(failure));
}

void GstEngine::onCaptureStarted(int serial) {
    const bool waited = starting_ && starting_->serial == serial;
    finishStart(serial, std::nullopt);
    if (!waited || serial != captureSerial_ || !capture_) return;
    stalled_ = false;
    if (!captureWatch_) {
        captureWatch_ = new QTimer(this);
        connect(captureWatch_, &QTimer::timeout, this, &GstEngine::watchCapture);
    }
    captureWatch_->start(std::clamp(options_.captureStallMs / 4, 20, 250));
}

void GstEngine::onCaptureError(int serial, const QString& text) {
    if (serial != captureSerial_ || !capture_) return;
    if (starting_ && starting_->serial == serial) {
        finishStart(serial, text);  // getUserMedia fails with it
        return;
    }
    stopCapture();
    emit captureFailed(text);
}

void captureErrorOnQtThread(const std::shared_ptr<GstShared>& shared, int serial, const QString& text) {
    if (shared->engine) shared->engine->onCaptureError(serial, text);
}

void GstEngine::stopCapture() {
    if (captureWatch_) captureWatch_->stop();
    stalled_ = false;
    if (std::exchange(degraded_, false)) emit captureDegraded(false);
    lossWindowStart_ = lossDelivered_ = lossLost_ = 0;
    lossyWindows_ = cleanWindows_ = 0;
    beat_.reset();
    if (!capture_) return;
    const GstElementRef bin = std::move(capture_);
    tee_.reset();
    shared_->setCapture(nullptr, 0);
    removeAsync({bin.get()}, {});
}

namespace {
// What one teardown holds until it has run. The pipeline comes first, so that it goes last.
struct Teardown {
    GstElementRef pipeline;
    std::vector<GstElementRef> elements;
    std::vector<std::pair<GstElementRef, GstPadRef>> pads;  // a request pad with its owner
    std::shared_ptr<GstShared> shared;
};
void runTeardown(GstElement*, gpointer data) {
    auto* t = static_cast<Teardown*>(data);
    for (const auto& [owner, pad] : t->pads) {
        if (const GstPadRef peer = GstPadRef::adopt(gst_pad_get_peer(pad.get()))) {
            if (GST_PAD_IS_SRC(pad.get()))
                gst_pad_unlink(pad.get(), peer.get());
            else
                gst_pad_unlink(peer.get(), pad.get());
        }
        if (GST_IS_GHOST_PAD(pad.get())) {
            // A branch of the capture: the ghost on the capture bin over a pad of its tee.
            const GstPadRef target = GstPadRef::adopt(gst_ghost_pad_get_target(GST_GHOST_PAD(pad.get())));
            gst_element_remove_pad(owner.get(), pad.get());
            if (target) {
                if (const GstElementRef tee = GstElementRef::adopt(gst_pad_get_parent_element(target.get())))
                    gst_element_release_request_pad(tee.get(), target.get());
            }
        } else {
            gst_element_release_request_pad(owner.get(), pad.get());
        }
    }
    for (const GstElementRef& e : t->elements) {
        gst_element_set_locked_state(e.get(), TRUE);
        gst_element_set_state(e.get(), GST_STATE_NULL);
        if (GST_OBJECT_PARENT(e.get()) == GST_OBJECT(t->pipeline.get()))
            gst_bin_remove(GST_BIN(t->pipeline.get()), e.get());
    }
}
void endTeardown(gpointer data) {
    auto* t = static_cast<Teardown*>(data);
    const std::shared_ptr<GstShared> shared = t->shared;
    delete t;  // its references go before the engine hears that it is done
    {
        std::lock_guard lock(shared->mutex);
        --shared->teardowns;
    }
    shared->idle.notify_all();
}
}  // namespace

void GstEngine::removeAsync(QList<GstElement*> elements, QList<std::pair<GstElement*, GstPad*>> requestPads) {
    auto* t = new Teardown{GstElementRef::ref(pipeline_.get()), {}, {}, shared_};
    for (GstElement* e : elements) t->elements.push_back(GstElementRef::ref(e));
    for (auto& [owner, pad] : requestPads) t->pads.emplace_back(GstElementRef::ref(owner), GstPadRef::ref(pad));
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->teardowns;
    }
    gst_element_call_async(pipeline_.get(), runTeardown, t, endTeardown);
}

// ---------------------------------------------------------------- link

void onIceCandidateGst(GstElement*, guint mline, gchar* candidate, gpointer data) {
    const auto bridge = *static_cast<std::shared_ptr<LinkBridge>*>(data);
    if (bridge->closed) return;
    const QString text = QString::fromUtf8(candidate);
    toQtThread([bridge, mline, text] {
        if (bridge->closed || !bridge->link) return;
        static_cast<GstLink*>(bridge->link.data())->onLocalCandidate(static_cast<int>(mline), text);
    });
}

void onIceStateGst(GObject* webrtc, GParamSpec*, gpointer data) {
    const auto bridge = *static_cast<std::shared_ptr<LinkBridge>*>(data);
    if (bridge->closed) return;
    GstWebRTCICEConnectionState s = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "ice-connection-state", &s, nullptr);
    const QString name = iceStateName(s);
    toQtThread([bridge, name] {
        if (bridge->closed || !bridge->link) return;
        static_cast<GstLink*>(bridge->link.data())->onRawIceState(name);
    });
}

// A branch just built, with the volume element its track will hold.
struct NewBranch {
    ReceiveBranch branch;
    GstElementRef volume;
};

// Builds the decode branch from webrtcbin's new pad `pad` into the mixer; nothing when the
// branch's description does not parse.
std::optional<NewBranch> buildReceiveBranch(const std::shared_ptr<LinkBridge>& bridge, GstPad* pad) {
    const int n = ++bridge->branches;
    const QString levelName = bridge->prefix + QStringLiteral("rlevel%1").arg(n);
    // The decoder gives the mixer's format itself (a stereo stream is mixed down inside it): no
    // converter on a path that every packet of every link takes.
    const QString desc = QStringLiteral(
                             "rtpopusdepay ! opusdec plc=true ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
                             "level name=%1 interval=%LEVELNS% post-messages=true ! volume name=%2rvol%3")
                             .arg(levelName, bridge->prefix)
                             .arg(n)
                             .replace(QStringLiteral("%LEVELNS%"), QString::number(bridge->levelNs));
    GErrorOwned err;
    GstElementRef bin = gstSink(gst_parse_bin_from_description(desc.toUtf8().constData(), TRUE, err.out()));
    if (err) {
        const QString text = QString::fromUtf8(err->message);
        toQtThread([text] { gstWarn(QStringLiteral("GStreamer receive branch: ") + text); });
        return std::nullopt;
    }
    gst_bin_add(GST_BIN(bridge->pipeline.get()), bin.get());
    const GstPadRef sink = GstPadRef::adopt(gst_element_get_static_pad(bin.get(), "sink"));
    const GstPadRef src = GstPadRef::adopt(gst_element_get_static_pad(bin.get(), "src"));
    GstPadRef mixPad = GstPadRef::adopt(gst_element_request_pad_simple(bridge->mixer.get(), "sink_%u"));
    gst_pad_link(src.get(), mixPad.get());
    gst_element_sync_state_with_parent(bin.get());
    gst_pad_link(pad, sink.get());
    gst_pad_add_probe(
        pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            ++(*static_cast<std::shared_ptr<LinkBridge>*>(data))->received;
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<LinkBridge>(bridge),
        [](gpointer d) { delete static_cast<std::shared_ptr<LinkBridge>*>(d); });
    GstElementRef volume = GstElementRef::adopt(gst_bin_get_by_name(
        GST_BIN(bin.get()), (bridge->prefix + QStringLiteral("rvol%1").arg(n)).toUtf8().constData()));
    return NewBranch{ReceiveBranch{std::move(bin), std::move(mixPad), levelName}, std::move(volume)};
}

// The link went before its stream was announced: the branch comes out again, here on the Qt thread.
void dropOrphanBranch(const LinkBridge& bridge, const ReceiveBranch& branch) {
    if (const GstPadRef peer = GstPadRef::adopt(gst_pad_get_peer(branch.mixerPad.get())))
        gst_pad_unlink(peer.get(), branch.mixerPad.get());
    gst_element_release_request_pad(bridge.mixer.get(), branch.mixerPad.get());
    gst_element_set_locked_state(branch.bin.get(), TRUE);
    gst_element_set_state(branch.bin.get(), GST_STATE_NULL);
    gst_bin_remove(GST_BIN(bridge.pipeline.get()), branch.bin.get());
}

// A stream arrived: its decode branch is built right here, on the streaming thread, so that no
// packet finds the pad unlinked; the Qt side hears of it afterwards.
void onPadAddedGst(GstElement*, GstPad* pad, gpointer data) {
    const auto bridge = *static_cast<std::shared_ptr<LinkBridge>*>(data);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC || bridge->closed) return;
    std::optional<NewBranch> built = buildReceiveBranch(bridge, pad);
    if (!built) return;
    toQtThread([bridge, built = std::move(*built)]() mutable {
        if (auto* link = static_cast<GstLink*>(bridge->link.data()))
            link->onBranch(std::move(built.branch), std::move(built.volume));
        else
            dropOrphanBranch(*bridge, built.branch);
    });
}

namespace {

// webrtcbin holds back the first packet of a link until its DTLS is connected, and the receiver
// takes that stale packet for the start of the stream: every later packet would then be played as
// much later as the handshake took. So nothing is sent before the link is secure.
GstPadProbeReturn dropUntilSecure(GstPad*, GstPadProbeInfo*, gpointer transceiver) {
    GObjectRef<GObject> sender;
    GObjectRef<GObject> transport;
    int state = GST_WEBRTC_DTLS_TRANSPORT_STATE_NEW;
    g_object_get(transceiver, "sender", sender.out(), nullptr);
    if (sender && g_object_class_find_property(G_OBJECT_GET_CLASS(sender.get()), "transport"))
        g_object_get(sender.get(), "transport", transport.out(), nullptr);
    else if (sender)
        state = GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTED;  // no way to know: send as before
    if (transport) g_object_get(transport.get(), "state", &state, nullptr);
    return state == GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTED ? GST_PAD_PROBE_REMOVE : GST_PAD_PROBE_DROP;
}

}  // namespace

GstLink::GstLink(GstEngine* engine, QJsonArray iceServers)
    : engine_(engine), iceServers_(std::move(iceServers)), bridge_(std::make_shared<LinkBridge>()) {
    bridge_->link = this;
    bridge_->pipeline = GstElementRef::ref(engine->pipeline());
    bridge_->mixer = GstElementRef::ref(engine->mixer());
    bridge_->prefix = QStringLiteral("e%1l%2").arg(engine->serial()).arg(++gstSerial);
    bridge_->levelNs = engine->options().levelIntervalMs * 1000000LL;
}

GstLink::~GstLink() {
    bridge_->closed = true;
    teardown();
}

void GstLink::ensureWebrtc() {
    if (webrtc_) return;
    if (!engine_) throw MediaError(QStringLiteral("engine gone"));
    webrtc_ =
        gstSink(gst_element_factory_make("webrtcbin", (bridge_->prefix + QStringLiteral("wrtc")).toUtf8().constData()));
    if (!webrtc_) throw MediaError(QStringLiteral("webrtcbin missing"));
    GstElement* webrtc = webrtc_.get();
    ++engine_->shared()->webrtcAlive;
    g_object_weak_ref(
        G_OBJECT(webrtc),
        [](gpointer data, GObject*) {
            auto* shared = static_cast<std::shared_ptr<GstShared>*>(data);
            --(*shared)->webrtcAlive;
            delete shared;
        },
        new std::shared_ptr<GstShared>(engine_->shared()));
    gst_util_set_object_arg(G_OBJECT(webrtc), "bundle-policy", "max-bundle");
    g_object_set(webrtc, "latency", static_cast<guint>(kJitterMs), nullptr);
    addIceServers();
    auto connectBridge = [this, webrtc](const char* signal, GCallback cb) {
        g_signal_connect_data(
            webrtc, signal, cb, new std::shared_ptr<LinkBridge>(bridge_),
            [](gpointer d, GClosure*) { delete static_cast<std::shared_ptr<LinkBridge>*>(d); }, GConnectFlags(0));
    };
    connectBridge("on-ice-candidate", G_CALLBACK(onIceCandidateGst));
    connectBridge("notify::ice-connection-state", G_CALLBACK(onIceStateGst));
    connectBridge("pad-added", G_CALLBACK(onPadAddedGst));
    gst_bin_add(GST_BIN(engine_->pipeline()), webrtc);
    gst_element_sync_state_with_parent(webrtc);
    health_ = new QTimer(this);
    connect(health_, &QTimer::timeout, this, &GstLink::pollHealth);
    health_->start(engine_->options().statsPollMs);
}

// Only one STUN server can be set: the first one listed. Every TURN server is added.
void GstLink::addIceServers() {
    bool stunSet = false;
    for (const QJsonValue& server : iceServers_) {
        const QJsonObject s = server.toObject();
        QStringList urls;
        if (s.value(QStringLiteral("urls")).isArray())
            for (const QJsonValue& u : s.value(QStringLiteral("urls")).toArray()) urls.append(u.toString());
        else
            urls.append(s.value(QStringLiteral("urls")).toString());
        for (const QString& url : urls) {
            if (url.startsWith(QLatin1String("stun:")) && !stunSet) {
                g_object_set(webrtc_.get(), "stun-server",
                             (QStringLiteral("stun://") + url.mid(5)).toUtf8().constData(), nullptr);
                stunSet = true;
            } else if (url.startsWith(QLatin1String("turn:")) || url.startsWith(QLatin1String("turns:"))) {
                const bool secure = url.startsWith(QLatin1String("turns:"));
                const QString hostPart = url.mid(secure ? 6 : 5);
                const QString user =
                    QString::fromLatin1(QUrl::toPercentEncoding(s.value(QStringLiteral("username")).toString()));
                const QString pass =
                    QString::fromLatin1(QUrl::toPercentEncoding(s.value(QStringLiteral("credential")).toString()));
                // The URI carries the credentials: it is handed over and never written anywhere.
                const QByteArray uri = ((secure ? QStringLiteral("turns://") : QStringLiteral("turn://")) + user +
                                        u':' + pass + u'@' + hostPart)
                                           .toUtf8();
                gboolean added = FALSE;
                g_signal_emit_by_name(webrtc_.get(), "add-turn-server", uri.constData(), &added);
            }
        }
    }
}

void GstLink::buildSend(int payload) {
    if (sendBuilt_ || !sendTrack_ || !engine_ || !engine_->tee()) return;
    const QString caps =
        QStringLiteral("application/x-rtp,media=audio,encoding-name=OPUS,payload=%1,clock-rate=48000").arg(payload);
    // No queue: the capture's thread sends every link's packets itself. A thread hand-off per packet
    // and link cost more than the sending, and a link that is not secure yet never reaches webrtcbin
    // (dropUntilSecure), so it cannot hold up the others; nothing waits, so no link starts with a
    // backlog either.
    const QString desc = QStringLiteral("rtpopuspay pt=%1 dtx=true ! capsfilter caps=\"%2\"").arg(payload).arg(caps);
    GErrorOwned err;
    GstElementRef bin = gstSink(gst_parse_bin_from_description(desc.toUtf8().constData(), TRUE, err.out()));
    if (err) throw MediaError(QStringLiteral("send branch: ") + QString::fromUtf8(err->message));
    gst_bin_add(GST_BIN(engine_->pipeline()), bin.get());
    GObjectRef<GObject> trans;
    {
        const GstCapsRef padCaps = GstCapsRef::adopt(gst_caps_from_string(caps.toUtf8().constData()));
        // The pad template is lent by the element's class.
        const GstPadRef sinkPad = GstPadRef::adopt(gst_element_request_pad(
            webrtc_.get(), gst_element_get_pad_template(webrtc_.get(), "sink_%u"), nullptr, padCaps.get()));
        const GstPadRef binSrc = GstPadRef::adopt(gst_element_get_static_pad(bin.get(), "src"));
        gst_pad_link(binSrc.get(), sinkPad.get());
        g_object_get(sinkPad.get(), "transceiver", trans.out(), nullptr);
    }
    if (trans) g_object_set(trans.get(), "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
    gst_element_sync_state_with_parent(bin.get());
    teePad_ = engine_->requestCapturePad();
    if (trans)  // the probe keeps the transceiver's reference
        gst_pad_add_probe(teePad_.get(), GST_PAD_PROBE_TYPE_BUFFER, dropUntilSecure, trans.release(), g_object_unref);
    const GstPadRef binSink = GstPadRef::adopt(gst_element_get_static_pad(bin.get(), "sink"));
    gst_pad_link(teePad_.get(), binSink.get());
    sendBin_ = std::move(bin);
    sendBuilt_ = true;
}

QCoro::Task<StructPtr> GstLink::emitPromise(const char* signal, gpointer arg) {
    MediaCompletion<StructPtr> done;
    {
        // webrtcbin holds the promise until it replies; ours goes before the wait.
        const GstPromiseRef promise = newPromise(done);
        if (arg)
            g_signal_emit_by_name(webrtc_.get(), signal, arg, promise.get());
        else
            g_signal_emit_by_name(webrtc_.get(), signal, nullptr, promise.get());
    }
    co_return co_await done;
}

// The description an offer's or answer's reply carries in `field`.
SessionDescription descriptionOf(const StructPtr& reply, const char* field, const char* what) {
    SessionDescriptionOwned d;
    if (!reply || !gst_structure_get(reply.get(), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, d.out(), nullptr))
        throw MediaError(QLatin1String(what) + QStringLiteral(": no ") + QLatin1String(field));
    return SessionDescription{descriptionText(d.get()), QLatin1String(field)};
}

QCoro::Task<SessionDescription> GstLink::createOffer(bool offerToReceiveAudio) {
    if (closed_) throw MediaError(QStringLiteral("link closed"));
    ensureWebrtc();
    if (sendTrack_) {
        buildSend(111);
    } else if (offerToReceiveAudio && !recvOnlyAdded_) {
        const GstCapsRef caps = GstCapsRef::adopt(
            gst_caps_from_string("application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000"));
        GstRef<GstWebRTCRTPTransceiver> trans;  // webrtcbin keeps it: ours is not needed
        g_signal_emit_by_name(webrtc_.get(), "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY,
                              caps.get(), trans.out());
        recvOnlyAdded_ = true;
    }
    QPointer<GstLink> self(this);
    const StructPtr reply = co_await emitPromise("create-offer", nullptr);
    if (!self || closed_) throw MediaError(QStringLiteral("link closed"));
    throwIfError(reply, "create-offer");
    co_return descriptionOf(reply, "offer", "create-offer");
}

QCoro::Task<SessionDescription> GstLink::createAnswer() {
    if (closed_) throw MediaError(QStringLiteral("link closed"));
    ensureWebrtc();
    if (!remote_) throw MediaError(QStringLiteral("no remote offer"));
    if (sendTrack_) buildSend(opusPayloadOf(remote_->sdp));
    QPointer<GstLink> self(this);
    const StructPtr reply = co_await emitPromise("create-answer", nullptr);
    if (!self || closed_) throw MediaError(QStringLiteral("link closed"));
    throwIfError(reply, "create-answer");
    co_return descriptionOf(reply, "answer", "create-answer");
}

namespace {
SessionDescriptionOwned parseDescription(const SessionDescription& d) {
    SdpMessageOwned msg;
    gst_sdp_message_new_from_text(d.sdp.toUtf8().constData(), msg.out());
    if (!msg) throw MediaError(QStringLiteral("bad description"));
    const GstWebRTCSDPType type =
        d.type == QLatin1String("answer") ? GST_WEBRTC_SDP_TYPE_ANSWER : GST_WEBRTC_SDP_TYPE_OFFER;
    return SessionDescriptionOwned::adopt(gst_webrtc_session_description_new(type, msg.release()));
}
}  // namespace

QCoro::Task<> GstLink::setLocalDescription(SessionDescription description) {
    if (closed_) throw MediaError(QStringLiteral("link closed"));
    ensureWebrtc();
    const SessionDescriptionOwned d = parseDescription(description);  // webrtcbin takes a copy
    QPointer<GstLink> self(this);
    const StructPtr reply = co_await emitPromise("set-local-description", d.get());
    if (!self || closed_) throw MediaError(QStringLiteral("link closed"));
    throwIfError(reply, "set-local-description");
    local_ = description;
}

QCoro::Task<> GstLink::setRemoteDescription(SessionDescription description) {
    if (closed_) throw MediaError(QStringLiteral("link closed"));
    if (description.sdp.isEmpty()) throw MediaError(QStringLiteral("empty description"));
    ensureWebrtc();
    const SessionDescriptionOwned d = parseDescription(description);  // webrtcbin takes a copy
    QPointer<GstLink> self(this);
    const StructPtr reply = co_await emitPromise("set-remote-description", d.get());
    if (!self || closed_) throw MediaError(QStringLiteral("link closed"));
    throwIfError(reply, "set-remote-description");
    remote_ = description;
}

QCoro::Task<> GstLink::addIceCandidate(IceCandidate candidate) {
    if (closed_) throw MediaError(QStringLiteral("link closed"));
    // webrtcbin says nothing when a candidate comes too early: refuse it here so that it waits.
    if (!remote_ || !webrtc_) throw MediaError(QStringLiteral("remote description not set"));
    if (candidate.candidate.isEmpty()) co_return;
    int mline = candidate.sdpMLineIndex.value_or(-1);
    if (mline < 0 && candidate.sdpMid) mline = static_cast<int>(midsOf(remote_->sdp).indexOf(*candidate.sdpMid));
    if (mline < 0) mline = 0;
    g_signal_emit_by_name(webrtc_.get(), "add-ice-candidate", static_cast<guint>(mline),
                          candidate.candidate.toUtf8().constData());
    co_return;
}

void GstLink::onLocalCandidate(int mline, const QString& candidate) {
    if (closed_ || candidate.isEmpty()) return;
    // webrtcbin names only the line index: the media id comes from the local description.
    QString sdp = local_ ? local_->sdp : QString();
    if (sdp.isEmpty() && webrtc_) {
        SessionDescriptionOwned d;
        g_object_get(webrtc_.get(), "local-description", d.out(), nullptr);
        sdp = descriptionText(d.get());
    }
    const QStringList mids = midsOf(sdp);
    IceCandidate c{
        candidate,
        mline < mids.size() && !mids.at(mline).isEmpty() ? std::optional<QString>(mids.at(mline)) : std::nullopt,
        mline};
    emit iceCandidate(c);
}

void GstLink::onRawIceState(const QString& state) {
    if (closed_) return;
    const QString before = iceConnectionState();
    raw_ = state;
    if (state == QLatin1String("connected") || state == QLatin1String("completed")) {
        sinceProgress_.start();
        lastReceived_ = -1;
    }
    setEffective(before);
}

void GstLink::setEffective(const QString& before) {
    const QString now = iceConnectionState();
    if (now != before) emit iceConnectionStateChanged(now);
}

void GstLink::onBranch(ReceiveBranch branch, GstElementRef volume) {
    if (closed_) {
        if (engine_) engine_->removeAsync({branch.bin.get()}, {{engine_->mixer(), branch.mixerPad.get()}});
        return;
    }
    const QString levelName = branch.levelName;
    branches_.push_back(std::move(branch));
    auto track = std::make_shared<GstReceivedTrack>(std::move(volume), levelName);
    auto stream = std::make_shared<MediaStream>(bridge_->prefix + QStringLiteral("-stream%1").arg(branches_.size()));
    stream->addTrack(track);
    emit this->track(RemoteTrackEvent{track, {stream}});
}

QCoro::Task<StatsList> GstLink::getStats() {
    if (closed_) throw MediaError(QStringLiteral("link closed"));
    co_return co_await readStats(engine_ ? engine_->options().statsPollMs : 0);
}

QCoro::Task<StatsList> GstLink::getLevelStats() {
    if (closed_) throw MediaError(QStringLiteral("link closed"));
    co_return levelReports();
}

// The levels come from the engine's own meters, so they are read fresh even for an older reading.
std::optional<StatsReport> GstLink::captureReport() const {
    if (!engine_ || !sendTrack_ || !engine_->tee()) return std::nullopt;
    return StatsReport{QStringLiteral("media-source"),
                       QJsonObject{{QStringLiteral("kind"), QStringLiteral("audio")},
                                   {QStringLiteral("audioLevel"), engine_->shared()->level(engine_->micLevelName())}}};
}

StatsList GstLink::levelReports() const {
    StatsList out;
    if (const auto capture = captureReport()) out.append(*capture);
    const std::shared_ptr<GstShared> shared = engine_ ? engine_->shared() : nullptr;
    if (shared && !branches_.empty())
        out.append(StatsReport{QStringLiteral("inbound-rtp"),
                               QJsonObject{{QStringLiteral("kind"), QStringLiteral("audio")},
                                           {QStringLiteral("audioLevel"), shared->level(branches_.back().levelName)}}});
    return out;
}

QCoro::Task<StatsList> GstLink::readStats(qint64 maxAgeMs) {
    if (!webrtc_) co_return reportsOf(nullptr);
    if (!lastReply_ || !lastReplyAge_.isValid() || lastReplyAge_.elapsed() > maxAgeMs) {
        QPointer<GstLink> self(this);
        const StructPtr reply = co_await emitPromise("get-stats", nullptr);
        if (!self) co_return StatsList{};
        if (reply) {
            lastReply_ = reply;
            lastReplyAge_.start();
        }
    }
    co_return reportsOf(lastReply_);
}

StatsList GstLink::reportsOf(const StructPtr& reply) const {
    StatsList out;
    if (const auto capture = captureReport()) out.append(*capture);
    const std::shared_ptr<GstShared> shared = engine_ ? engine_->shared() : nullptr;
    if (!reply) return out;
    const int n = gst_structure_n_fields(reply.get());
    for (int i = 0; i < n; ++i) {
        const char* field = gst_structure_nth_field_name(reply.get(), i);
        const GValue* v = gst_structure_get_value(reply.get(), field);
        if (!v || !GST_VALUE_HOLDS_STRUCTURE(v)) continue;
        const GstStructure* s = gst_value_get_structure(v);
        StatsReport r{QString::fromUtf8(gst_structure_get_name(s)), {}};
        const int m = gst_structure_n_fields(s);
        for (int j = 0; j < m; ++j) {
            const char* key = gst_structure_nth_field_name(s, j);
            const GValue* x = gst_structure_get_value(s, key);
            QJsonValue jv;
            if (G_VALUE_HOLDS_DOUBLE(x))
                jv = g_value_get_double(x);
            else if (G_VALUE_HOLDS_UINT64(x))
                jv = static_cast<double>(g_value_get_uint64(x));
            else if (G_VALUE_HOLDS_INT64(x))
                jv = static_cast<double>(g_value_get_int64(x));
            else if (G_VALUE_HOLDS_UINT(x))
                jv = static_cast<double>(g_value_get_uint(x));
            else if (G_VALUE_HOLDS_INT(x))
                jv = g_value_get_int(x);
            else if (G_VALUE_HOLDS_STRING(x))
                jv = QString::fromUtf8(g_value_get_string(x));
            else
                continue;
            r.values.insert(camelOf(key), jv);
        }
        if (r.type == QLatin1String("inbound-rtp") || r.type == QLatin1String("remote-inbound-rtp")) {
            // Every stream of these links is audio, and GStreamer names no kind.
            r.values.insert(QStringLiteral("kind"), QStringLiteral("audio"));
        }
        if (r.type == QLatin1String("inbound-rtp") && shared && !branches_.empty())
            r.values.insert(QStringLiteral("audioLevel"), shared->level(branches_.back().levelName));
        out.append(r);
    }
    return out;
}

// GStreamer keeps a link "connected" after the other side has vanished: the packets that stop
// coming tell, and the statistics. A get-stats costs webrtcbin's thread and the Qt thread about a
// millisecond each, so it is read only when the count of received packets does not answer: the
// other side sent nothing since the last poll, or only we send (then the other side's receiver
// reports are what counts).
void GstLink::pollHealth() {
    if (closed_ || healthBusy_ || !webrtc_) return;
    if (raw_ != QLatin1String("connected") && raw_ != QLatin1String("completed")) return;
    const bool theySend = remote_ && descriptionSendsAudio(remote_->sdp);
    const bool weSend = sendBuilt_ && local_ && descriptionSendsAudio(local_->sdp);
    if (!theySend && !weSend) {
        // Two listeners: no packet and no report ever flows, so nothing could count as progress.
        // Their link is what its connection state says.
        const QString before = iceConnectionState();
        derived_.clear();
        setEffective(before);
        return;
    }
    if (theySend && receivedSinceLastPoll()) {
        const QString before = iceConnectionState();
        sinceProgress_.start();
        sawReports_ = true;  // packets flow, so their reports exist
        derived_.clear();
        setEffective(before);
        return;
    }
    healthBusy_ = true;
    zone::launch([](QPointer<GstLink> self, bool theySend) -> QCoro::Task<> {
        StatsList stats;
        try {
            stats = co_await self->readStats(0);
        } catch (...) {
        }
        if (!self) co_return;
        self->healthBusy_ = false;
        if (!self->closed_) self->judgeHealth(stats, theySend);
    }(QPointer<GstLink>(this), theySend));
}

void GstLink::judgeHealth(const StatsList& stats, bool theySend) {
    bool inbound = false;
    bool remoteInbound = false;
    for (const StatsReport& r : stats) {
        if (r.type == QLatin1String("inbound-rtp") && r.values.contains(QStringLiteral("packetsReceived")))
            inbound = true;
        if (r.type == QLatin1String("remote-inbound-rtp")) remoteInbound = true;
    }
    const QString before = iceConnectionState();
    const bool anyReport = inbound || remoteInbound;
    const bool progress = theySend ? receivedSinceLastPoll() : remoteInbound;
    if (progress) sinceProgress_.start();
    sawReports_ = sawReports_ || anyReport;
    const qint64 still = sinceProgress_.isValid() ? sinceProgress_.elapsed() : 0;
    const GstEngineOptions& o = engine_ ? engine_->options() : GstEngineOptions{};
    if (sawReports_ && !anyReport)
        derived_ = QStringLiteral("failed");
    else if (still > o.stallMs + o.failMs)
        derived_ = QStringLiteral("failed");
    else if (still > o.stallMs)
        derived_ = QStringLiteral("disconnected");
    else
        derived_.clear();
    setEffective(before);
}

bool GstLink::receivedSinceLastPoll() {
    const qint64 now = bridge_->received.load();
    const bool more = now > 0 && now > lastReceived_;
    lastReceived_ = now;
    return more;
}

void GstLink::killMedia() {
    // Nothing more leaves this end; the local pipeline runs on as before.
    if (teePad_)
        gst_pad_add_probe(
            teePad_.get(), GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr, nullptr);
}

void GstLink::close() {
    if (closed_) return;
    closed_ = true;
    bridge_->closed = true;
    raw_ = QStringLiteral("closed");
    derived_.clear();
    if (health_) health_->stop();
    teardown();
}

// The pipeline's part of the link goes on one of GStreamer's threads (removeAsync holds it until
// then); the link lets go of its own references at once. Once the engine is gone its pipeline
// was stopped and freed, and what the link still holds stands alone.
void GstLink::teardown() {
    if (engine_) {
        QList<GstElement*> elements;
        QList<std::pair<GstElement*, GstPad*>> pads;
        if (sendBin_) elements.append(sendBin_.get());
        if (teePad_ && engine_->captureBin()) pads.append({engine_->captureBin(), teePad_.get()});
        for (const ReceiveBranch& b : branches_) {
            elements.append(b.bin.get());
            pads.append({engine_->mixer(), b.mixerPad.get()});
        }
        if (webrtc_) elements.append(webrtc_.get());
        if (!elements.isEmpty() || !pads.isEmpty()) engine_->removeAsync(elements, pads);
    }
    sendBin_.reset();
    teePad_.reset();
    branches_.clear();
    webrtc_.reset();
}

}  // namespace

bool gstMediaAvailable(QString* missing) {
    if (!ensureGstInit()) {
        if (missing) *missing = QStringLiteral("GStreamer");
        return false;
    }
    for (const char* f : {"webrtcbin", "opusenc", "opusdec", "rtpopuspay", "rtpopusdepay", "level", "volume",
                          "audiomixer", "audiotestsrc", "nicesrc"}) {
        if (!hasElement(f)) {
            if (missing) *missing = QString::fromLatin1(f);
            return false;
        }
    }
    return true;
}

double gstPlaybackLevel(MediaEngine* engine) {
    auto* e = dynamic_cast<GstEngine*>(engine);
    return e ? e->shared()->level(QStringLiteral("mixlevel%1").arg(e->serial())) : 0.0;
}

int gstLinksAlive(MediaEngine* engine) {
    auto* e = dynamic_cast<GstEngine*>(engine);
    return e ? e->shared()->webrtcAlive.load() : 0;
}

bool gstSetCaptureProperty(MediaEngine* engine, const char* element, const char* property, qint64 value) {
    auto* e = dynamic_cast<GstEngine*>(engine);
    if (!e || !e->captureBin()) return false;
    const GstElementRef found = GstElementRef::adopt(gst_bin_get_by_name(GST_BIN(e->captureBin()), element));
    if (!found) return false;
    g_object_set(found.get(), property, static_cast<guint64>(value), nullptr);
    return true;
}

void gstKillLinkMedia(MediaLink* link) {
    if (auto* l = dynamic_cast<GstLink*>(link)) l->killMedia();
}

std::unique_ptr<MediaEngine> createGstMediaEngine(GstEngineOptions options) {
    return std::make_unique<GstEngine>(std::move(options));
}

// The module's entry: the program loads the engine the first time a voice room needs it.
extern "C" Q_DECL_EXPORT MediaEngine* velkaro_create_media_engine() {
    QString missing;
    if (!gstMediaAvailable(&missing)) {
        gstWarn(QStringLiteral("GStreamer 缺少元件: ") + missing);
        if (std::unique_ptr<MediaEngine> standIn = gst_platform::createStandInEngine()) return standIn.release();
    }
    return createGstMediaEngine().release();
}
