#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

// Window and tray integration, one per process. The desktop-shell work gives it the tray and
// the saved bounds; for now it shows the main window, or keeps it hidden when started hidden.
class DesktopService {
public:
    static DesktopService& instance();

    void init(std::function<bool()> closeToTray, bool startHidden);
    void attachWindow(QWidget* window);
    bool startHidden() const { return startHidden_; }
    bool closeToTray() const { return closeToTray_ ? closeToTray_() : false; }

private:
    std::function<bool()> closeToTray_;
    bool startHidden_ = false;
    QPointer<QWidget> window_;
};
