#include "screens/desktop/desktop_update_hooks.h"

#include "services/app_logger.h"

// Until the updater is part of the program there is no version to show and nothing to check.
QString shellVersionName() {
    return {};
}

void runSilentUpdateCheck(QWidget*) {}

void runUpdateSelfTest(QWidget*, const QString& baseUrl) {
    AppLogger::warning(QStringLiteral("Selftest"), QStringLiteral("no updater in this build: ") + baseUrl);
}
