#pragma once

#include <QCoro/QCoroTask>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstdint>
#include <functional>

class QTimer;
struct AutostartEntry;

// What ties the app to the desktop, one per process: the main window's close button, minimum
// size and remembered bounds, the tray icon with its menu, the one orderly quit, and launch at
// login. Every failure of the window or the tray is logged (tag "Desktop") and survived.
class DesktopService : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 940;
    static constexpr int kMinHeight = 640;
    static constexpr int kBoundsSaveDelayMs = 800;
    static const QString kTrayToolTip;

    // The process-wide instance.
    static DesktopService& instance();

    // Tests make their own; the program uses instance().
    explicit DesktopService(QObject* parent = nullptr);
    ~DesktopService() override;

    // Once, by the entry, before the user interface starts: keeps the close-to-tray getter (asked
    // at every close, so the current setting applies) and sets up the tray. A second call does
    // nothing.
    void init(std::function<bool()> closeToTray, bool startHidden);
    // The main window, once it exists: its close button, minimum size and saved bounds become
    // ours; then it is shown, or stays hidden when the program was started hidden.
    void attachWindow(QWidget* window);

    // Removes the tray icon, destroys the window and ends the event loop with exit code 0. Only
    // the first call acts.
    void quit();
    // Shows the main window and gives it the focus.
    void showWindow();

    // Registers or removes the program's start at login. Throws PlatformError (logged as a
    // warning first); after a failure nothing changed.
    QCoro::Task<> setLaunchAtStartup(bool launch);
    // Whether the registration is in place and not switched off by the user; false on any failure.
    QCoro::Task<bool> isLaunchAtStartupEnabled();
    // What the registration names: the product name, this program and "--hidden".
    static AutostartEntry autostartEntry();

    bool isInitialised() const { return initialised_; }
    bool isQuitting() const { return quitting_; }
    bool startHidden() const { return startHidden_; }
    bool closeToTray() const { return closeToTray_ ? closeToTray_() : true; }
    // The tray's set-up has run, whether or not it found a tray.
    bool trayChecked() const { return trayChecked_; }
    QWidget* window() const { return window_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* trayMenu() const { return menu_; }

    // The tray menu's keys: "show" and "exit"; any other key does nothing.
    void onTrayMenuItemClick(const QString& key);

    // Tests: what ends the event loop (default QCoreApplication::exit) and the debounce of the
    // bounds save.
    void setExitHandler(std::function<void(int)> handler) { exit_ = std::move(handler); }
    void setBoundsSaveDelay(int ms) { boundsSaveDelayMs_ = ms; }

    // The file the tray icon is read from: "app_icon.ico" in the application-support folder,
    // written from the app's asset when missing.
    static QString trayIconPath();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupTray();
    // The program's own window (Windows): its close, minimum size and moves come to this service.
    void attachHostWindow();
    // The program's own window the main window lies in (an HWND), or 0 when it is a top level.
    std::uintptr_t hosted() const;
    void restoreWindowBounds();
    void saveWindowBounds();
    void scheduleBoundsSave();
    void onWindowClose();
    // Hides the window into the tray; without a tray it is minimised instead, so that it can
    // still be reached.
    void hideWindow();

    bool initialised_ = false;
    bool quitting_ = false;
    bool startHidden_ = false;
    bool trayChecked_ = false;  // setupTray has run, whether or not there is a tray
    std::function<bool()> closeToTray_;
    std::function<void(int)> exit_;
    QPointer<QWidget> window_;
    QPointer<QSystemTrayIcon> tray_;
    QPointer<QMenu> menu_;
    QTimer* boundsTimer_ = nullptr;
    int boundsSaveDelayMs_ = kBoundsSaveDelayMs;
    std::uintptr_t watchingHost_ = 0;  // the program's window whose messages come here first
};
