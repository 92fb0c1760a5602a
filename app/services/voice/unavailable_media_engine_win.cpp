// The voice engine of a Windows program whose GStreamer cannot run (a plug-in missing from its
// folder, a DLL that does not load): it refuses the microphone and every link with a text that says
// so, so that a voice room explains itself instead of failing at each link.
#include <QJsonArray>
#include <QString>

#include "services/voice/gst_media_platform.h"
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

std::unique_ptr<MediaEngine> gst_platform::createStandInEngine() {
    return std::make_unique<UnavailableMediaEngine>();
}
