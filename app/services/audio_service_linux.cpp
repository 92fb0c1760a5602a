// The player of the sound module, loaded with the first sound: until then the program maps
// neither GStreamer nor the sound server's client.
#include "platform/optional_module.h"
#include "base/app_logger.h"
#include "services/audio_service.h"

namespace {

class ModuleAudioBackend : public AudioService::Backend {
public:
    explicit ModuleAudioBackend(AudioService* service) : service_(service) {}

    bool playWav(const QString& assetPath) override {
        AudioService::Backend* b = player();
        return b && b->playWav(assetPath);
    }
    bool playMp3(const QString& assetPath) override {
        AudioService::Backend* b = player();
        return b && b->playMp3(assetPath);
    }
    void stop() override {
        if (player_) player_->stop();
    }
    bool isPlaying() const override { return player_ && player_->isPlaying(); }

private:
    AudioService::Backend* player() {
        if (player_ || failed_) return player_.get();
        QString error;
        using Create = AudioService::Backend* (*)(AudioService*);
        const auto create =
            reinterpret_cast<Create>(optional_module::resolve("velkaro_sound", "velkaro_create_audio_backend", &error));
        if (create) player_.reset(create(service_));
        if (!player_) {
            // Once: every later alert would say the same.
            failed_ = true;
            AppLogger::warning(QStringLiteral("Audio"), QStringLiteral("提示音无法播放：") + error);
        }
        return player_.get();
    }

    AudioService* service_;
    std::unique_ptr<AudioService::Backend> player_;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<AudioService::Backend> makeAudioBackend(AudioService* service) {
    return std::make_unique<ModuleAudioBackend>(service);
}
