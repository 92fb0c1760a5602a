/*
 * Passes each request for a sound to the one platform backend made in the constructor, and keeps
 * in lastFailed_ whether the latest play request could start. The coroutines never suspend, so the
 * backend has answered by the time a call returns its task.
 */
#include "services/audio_service.h"

#include <QFileInfo>

#include "services/win_layout.h"

// One list of the sounds' names: the Windows program's folder holds them under the same names.
const QString AudioService::kAlertAsset = QLatin1String(win_layout::kAlertSound);
const QString AudioService::kRecruitingAsset = QLatin1String(win_layout::kRecruitingSound);
const QString AudioService::kSubscribedRecruitingAsset = QLatin1String(win_layout::kSubscribedRecruitingSound);

AudioService::AudioService(QObject* parent) : AudioService(QStringLiteral(":/"), parent) {}

AudioService::AudioService(const QString& assetRoot, QObject* parent)
    : QObject(parent), assetRoot_(assetRoot), backend_(makeAudioBackend(this)) {
    // Closes the root with a slash because assetFile joins by plain concatenation: "/tmp/t"
    // becomes "/tmp/t/". An empty root stays empty, which leaves asset paths relative.
    if (!assetRoot_.isEmpty() && !assetRoot_.endsWith(u'/')) assetRoot_ += u'/';
}

AudioService::~AudioService() = default;

QString AudioService::assetFile(const QString& assetPath) const {
    const QString path = assetRoot_ + assetPath;
    return QFileInfo(path).isFile() ? path : QString();
}

bool AudioService::isPlaying() const {
    return backend_ && backend_->isPlaying();
}

QCoro::Task<> AudioService::init() {
    co_return;
}

QCoro::Task<> AudioService::playAlert() {
    // Written on success too, so a sound that starts clears an earlier failure.
    lastFailed_ = !backend_ || !backend_->playWav(kAlertAsset);
    co_return;
}

QCoro::Task<> AudioService::playRecruiting() {
    lastFailed_ = !backend_ || !backend_->playMp3(kRecruitingAsset);
    co_return;
}

QCoro::Task<> AudioService::playSubscribedRecruiting() {
    lastFailed_ = !backend_ || !backend_->playWav(kSubscribedRecruitingAsset);
    co_return;
}

QCoro::Task<> AudioService::stopAlerts() {
    if (backend_) backend_->stop();
    co_return;
}
