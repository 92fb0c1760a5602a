// The voice module of the Windows program until it has a WebRTC implementation of its own: an
// engine that refuses the microphone and every link with a text that says so, so that a voice
// room explains itself instead of failing to load its module. The GStreamer engine takes this
// file's place once GStreamer is built for Windows.
#include <QJsonArray>
#include <QString>

#include "services/voice/media_engine.h"

namespace {

const QString kUnavailable = QStringLiteral("此 Windows 版本暂不支持语音");

class UnavailableMediaEngine : public MediaEngine {
public:
    QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(AudioConstraints) override {
        throw MediaError(kUnavailable);
        co_return std::shared_ptr<MediaStream>();
    }
    std::unique_ptr<MediaLink> createLink(const QJsonArray&) override { throw MediaError(kUnavailable); }
};

}  // namespace

extern "C" Q_DECL_EXPORT MediaEngine* velkaro_create_media_engine() {
    return new UnavailableMediaEngine();
}
