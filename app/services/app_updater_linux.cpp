// Elsewhere than on Windows the package is checked, downloaded and unpacked like there, but
// nothing installs it.
#include <QDir>

#include "platform/platform_error.h"
#include "services/app_updater.h"

QCoro::Task<> AppUpdater::installApk(QString folder, qint64 version) {
    Q_UNUSED(version);
    throw PlatformError(QStringLiteral("自动安装仅支持 Windows，更新包已解压到 ") + QDir::toNativeSeparators(folder));
    co_return;
}
