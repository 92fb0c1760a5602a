// The Windows install step: the script is started through the system's own PowerShell, then the
// program quits so that the script can replace its files.
#include <QCoro/QCoroTimer>
#include <QDir>
#include <chrono>

#include "platform/platform_error.h"
#include "platform/process_launch_win.h"
#include "base/app_logger.h"
#include "services/app_updater.h"

QCoro::Task<> AppUpdater::installApk(QString folder, qint64 version) {
    const QString path = writeInstallScript(installScript(scriptParams(folder, version)));
    AppLogger::info(QStringLiteral("Updater"), QStringLiteral("启动更新脚本: ") + QDir::toNativeSeparators(path));
    const std::vector<std::wstring> args{L"-NoProfile",
                                         L"-ExecutionPolicy",
                                         L"Bypass",
                                         L"-WindowStyle",
                                         L"Hidden",
                                         L"-File",
                                         QDir::toNativeSeparators(path).toStdWString()};
    std::wstring error;
    if (!process_launch::startDetached(process_launch::systemPowerShell(), args, {}, &error))
        throw PlatformError(QStringLiteral("无法启动更新脚本(powershell)：") + QString::fromStdWString(error));
    co_await QCoro::sleepFor(std::chrono::milliseconds(timeouts().quitDelayMs));
    quitAfterInstall();
}
