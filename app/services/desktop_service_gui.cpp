#include "services/desktop_service_gui.h"

#include "services/app_logger.h"

DesktopService& DesktopService::instance() {
    static DesktopService service;
    return service;
}

void DesktopService::init(std::function<bool()> closeToTray, bool startHidden) {
    closeToTray_ = std::move(closeToTray);
    startHidden_ = startHidden;
}

void DesktopService::attachWindow(QWidget* window) {
    window_ = window;
    if (!window) return;
    if (startHidden_) {
        window->hide();
        AppLogger::info(QStringLiteral("Desktop"), QStringLiteral("以隐藏方式启动"));
    } else {
        window->show();
    }
}
