// Alert sounds through the Windows sound layer (win_audio): the files of the program's asset folder. Each
// sound that starts is logged, so a user (and the Wine test) can tell a silent device from a silent
// program.
#include <QString>

#include "base/app_logger.h"
#include "services/audio_service.h"
#include "services/win_audio.h"

namespace {

class WinAudioBackend : public AudioService::Backend {
public:
    // An MP3 device left open keeps its playback graph and the sound driver's threads running;
    // when the process ends under them they fault in code already unloaded, so the program's exit
    // ended in a crash instead of its exit code.
    ~WinAudioBackend() override { win_audio::stopAlerts(); }
    bool playWav(const QString& assetPath) override {
        std::wstring refused;
        const bool ok = win_audio::playWavAsset(assetPath.toStdWString(), &refused);
        if (!refused.empty())
            AppLogger::error(QStringLiteral("WinAudio"),
                             QStringLiteral("WAV 播放失败：") + QString::fromStdWString(refused));
        if (ok) AppLogger::info(QStringLiteral("WinAudio"), QStringLiteral("播放提示音：") + assetPath);
        return ok;
    }
    bool playMp3(const QString& assetPath) override {
        const bool ok = win_audio::playMp3Asset(assetPath.toStdWString());
        if (ok)
            AppLogger::info(QStringLiteral("WinAudio"), QStringLiteral("播放提示音：") + assetPath);
        else
            AppLogger::error(QStringLiteral("WinAudio"), QStringLiteral("MP3 播放失败：") + assetPath);
        return ok;
    }
    void stop() override { win_audio::stopAlerts(); }
    bool isPlaying() const override { return false; }  // PlaySound and MCI play on their own
};

}  // namespace

std::unique_ptr<AudioService::Backend> makeAudioBackend(AudioService*) {
    return std::make_unique<WinAudioBackend>();
}
