// Alert sounds through the Windows sound layer (win_audio): the files of the program's asset folder. The Qt
// half: it needs Qt for Windows and is not built here.
#include <QString>

#include "base/app_logger.h"
#include "services/audio_service.h"
#include "services/win_audio.h"

namespace {

class WinAudioBackend : public AudioService::Backend {
public:
    bool playWav(const QString& assetPath) override {
        std::wstring refused;
        const bool ok = win_audio::playWavAsset(assetPath.toStdWString(), &refused);
        if (!refused.empty())
            AppLogger::error(QStringLiteral("WinAudio"),
                             QStringLiteral("WAV 播放失败：") + QString::fromStdWString(refused));
        return ok;
    }
    bool playMp3(const QString& assetPath) override { return win_audio::playMp3Asset(assetPath.toStdWString()); }
    void stop() override { win_audio::stopAlerts(); }
    bool isPlaying() const override { return false; }  // PlaySound and MCI play on their own
};

}  // namespace

std::unique_ptr<AudioService::Backend> makeAudioBackend(AudioService*) {
    return std::make_unique<WinAudioBackend>();
}
