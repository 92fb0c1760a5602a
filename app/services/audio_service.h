#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>

// The three alert sounds. Each play call returns as soon as the sound has started; a missing
// file or a missing sound device plays nothing (lastFailed tells, for a caller that says so).
class AudioService : public QObject {
    Q_OBJECT
public:
    static const QString kAlertAsset;                 // "assets/sounds/alert.wav"
    static const QString kRecruitingAsset;            // "assets/sounds/recruiting.mp3"
    static const QString kSubscribedRecruitingAsset;  // "assets/sounds/subscribed_recruiting.wav"

    // Sounds from the app's own assets.
    explicit AudioService(QObject* parent = nullptr);
    // Sounds from the folder `assetRoot` (holding "assets/sounds/..."), e.g. ":/" or a test folder.
    explicit AudioService(const QString& assetRoot, QObject* parent = nullptr);
    ~AudioService() override;

    QCoro::Task<> init();
    QCoro::Task<> playAlert();
    QCoro::Task<> playRecruiting();
    QCoro::Task<> playSubscribedRecruiting();
    // Stops the WAV that plays and closes the MP3.
    QCoro::Task<> stopAlerts();

    // The file of an asset path, or empty when there is none.
    QString assetFile(const QString& assetPath) const;

    // The platform's player; one per service. It is handed asset paths.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual bool playWav(const QString& assetPath) = 0;
        virtual bool playMp3(const QString& assetPath) = 0;
        virtual void stop() = 0;
        virtual bool isPlaying() const = 0;
    };
    // Whether a sound of this service is playing now.
    bool isPlaying() const;
    // Whether the last sound asked for could not start: no sound device, no file.
    bool lastFailed() const { return lastFailed_; }

private:
    bool lastFailed_ = false;
    QString assetRoot_;
    std::unique_ptr<Backend> backend_;
};

// Defined once per platform (audio_service_linux.cpp, audio_service_win.cpp). `service` resolves
// asset paths where the platform does not do it itself.
std::unique_ptr<AudioService::Backend> makeAudioBackend(AudioService* service);
