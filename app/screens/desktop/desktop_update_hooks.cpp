#include "screens/desktop/desktop_update_hooks.h"

#include "services/app_updater.h"
#include "screens/desktop/update_dialogs.h"
#include "base/zone.h"

QString shellVersionName() {
    return AppUpdater::currentVersionName();
}

void runSilentUpdateCheck(QWidget* context) {
    zone::launch(checkAndRunWindowsUpdate(context, true));
}

// The self-test logs its steps and shows nothing, so the window it was started from is not needed.
void runUpdateSelfTest(QWidget*, const QString& baseUrl) {
    zone::launch(AppUpdater::runSelftest(baseUrl));
}
