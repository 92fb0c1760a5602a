// Alert sounds through Qt Multimedia: the WAVs on one sound effect (a new one replaces the one that
// plays), the MP3 on a media player of its own. Both are made at the first sound, not at start.
// This file is the sound module (see platform/optional_module.h): Qt Multimedia and the sound
// server's client are loaded with the first alert, not with the program.
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>

#include "services/audio_service.h"

namespace {

QUrl soundUrl(const QString& file) {
    if (file.startsWith(u':')) return QUrl(QStringLiteral("qrc") + file);
    return QUrl::fromLocalFile(file);
}

class QtAudioBackend : public AudioService::Backend {
public:
    explicit QtAudioBackend(AudioService* service) : service_(service) {}

    bool playWav(const QString& assetPath) override {
        const QString file = service_->assetFile(assetPath);
        if (file.isEmpty()) return false;
        if (!effect_) effect_ = new QSoundEffect(service_);
        const QUrl url = soundUrl(file);
        if (effect_->source() == url) {
            effect_->stop();
        } else {
            effect_->setSource(url);
        }
        effect_->play();  // starts once loaded when the file is new
        return true;
    }

    bool playMp3(const QString& assetPath) override {
        const QString file = service_->assetFile(assetPath);
        if (file.isEmpty()) return false;
        if (!player_) {
            player_ = new QMediaPlayer(service_);
            output_ = new QAudioOutput(player_);
            player_->setAudioOutput(output_);
        }
        player_->stop();
        player_->setSource(soundUrl(file));
        player_->play();
        return true;
    }

    void stop() override {
        if (effect_) effect_->stop();
        if (player_) player_->stop();
    }

    bool isPlaying() const override {
        return (effect_ && effect_->isPlaying()) || (player_ && player_->playbackState() == QMediaPlayer::PlayingState);
    }

private:
    AudioService* service_;
    QSoundEffect* effect_ = nullptr;
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* output_ = nullptr;
};

}  // namespace

extern "C" Q_DECL_EXPORT AudioService::Backend* velkaro_create_audio_backend(AudioService* service) {
    return new QtAudioBackend(service);
}
