#include "services/desktop_service_gui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>

#include "base/app_logger.h"
#include "base/zone.h"
#include "platform/autostart.h"
#include "platform/host_window.h"
#include "platform/package_info.h"
#include "platform/platform_error.h"
#include "platform/preferences_store.h"
#include "platform/toolkit_language.h"
#include "services/app_updater.h"
#include "services/notification_service.h"

namespace {

const QString kTag = QStringLiteral("Desktop");
const QLatin1String kBoundsX("winBounds.x");
const QLatin1String kBoundsY("winBounds.y");
const QLatin1String kBoundsW("winBounds.w");
const QLatin1String kBoundsH("winBounds.h");

std::optional<double> storedReal(const PreferencesStore& store, QLatin1String key) {
    if (!store.contains(key)) return std::nullopt;
    bool ok = false;
    const double v = store.value(key).toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

}  // namespace

const QString DesktopService::kTrayToolTip = QStringLiteral("Velkaro · 后台监控运行中");

// The program's own top-level window when the view is hosted in it (Windows), else 0: the native
// parent of the main window's own native window.
std::uintptr_t DesktopService::hosted() const {
    if (!window_ || !window_->windowHandle()) return 0;
    const QWindow* parent = window_->windowHandle()->parent();
    return parent ? std::uintptr_t(parent->winId()) : 0;
}

DesktopService& DesktopService::instance() {
    static DesktopService* service = new DesktopService(qApp);
    return *service;
}

DesktopService::DesktopService(QObject* parent)
    : QObject(parent), exit_([](int code) { QCoreApplication::exit(code); }) {
    boundsTimer_ = new QTimer(this);
    boundsTimer_->setSingleShot(true);
    connect(boundsTimer_, &QTimer::timeout, this, &DesktopService::saveWindowBounds);
}

DesktopService::~DesktopService() {
    if (watchingHost_) host_window::watch(watchingHost_, {});
    if (window_) window_->removeEventFilter(this);
    delete tray_;
    delete menu_;
}

void DesktopService::init(std::function<bool()> closeToTray, bool startHidden) {
    if (initialised_) return;
    initialised_ = true;
    closeToTray_ = std::move(closeToTray);
    startHidden_ = startHidden;
    // The tray keeps the program alive with no window shown: a dialog closing over a hidden main
    // window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Before any window: the toolkit's own dialogs and menus in the app's language.
    toolkit_language::install();
    AppUpdater::setQuitHandler([this] { quit(); });
    // The tray asks the session bus and the X server whether there is a tray at all, with calls
    // that wait for their answers: that happens once the window is on screen, not before it.
    QTimer::singleShot(0, this, &DesktopService::setupTray);
    if (window_) attachWindow(window_);
}

void DesktopService::attachWindow(QWidget* window) {
    if (!window) return;
    if (window_ && window_ != window) window_->removeEventFilter(this);
    window_ = window;
    if (!initialised_) return;  // init() attaches it
    try {
        // Close requests arrive here instead of closing the window.
        window->installEventFilter(this);
        window->setMinimumSize(kMinWidth, kMinHeight);
        if (hosted()) attachHostWindow();
        restoreWindowBounds();
        if (hosted())
            window->show();  // inside the program's window, which shows itself after the first frame
        else if (!startHidden_)
            window->show();
        else if (trayChecked_)
            hideWindow();
        // else: the tray check, once it has run, decides between the tray and the task bar
        AppLogger::info(kTag, QStringLiteral("桌面集成初始化完成（托盘+关闭最小化，startHidden=") +
                                  (startHidden_ ? QStringLiteral("true") : QStringLiteral("false")) +
                                  QStringLiteral("）"));
    } catch (...) {
        AppLogger::error(kTag, QStringLiteral("桌面集成初始化失败: ") + zone::describe(std::current_exception()));
    }
}

void DesktopService::attachHostWindow() {
    // The program's window has the frame, the close button and the bounds: its messages come here
    // first. Moves and sizes are only watched; the program lays out its child on them.
    watchingHost_ = hosted();
    host_window::watch(
        watchingHost_, [this](std::uint32_t message, std::uintptr_t, std::intptr_t lparam, std::intptr_t* result) {
            switch (message) {
                case host_window::kClose:
                    if (!quitting_) onWindowClose();
                    *result = 0;
                    return true;
                case host_window::kGetMinMaxInfo:
                    host_window::setMinimumTrackSize(lparam, kMinWidth, kMinHeight, host_window::dpi(hosted()));
                    *result = 0;
                    return true;
                case host_window::kMove:
                case host_window::kSize:
                    scheduleBoundsSave();
                    return false;
                default:
                    return false;
            }
        });
}

QString DesktopService::trayIconPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/app_icon.ico");
}

void DesktopService::setupTray() {
    try {
        const QString path = trayIconPath();
        if (!QFileInfo::exists(path)) {
            QFile asset(QStringLiteral(":/assets/images/app_icon.ico"));
            if (!asset.open(QIODevice::ReadOnly)) throw PlatformError(QStringLiteral("缺少图标资源"));
            const QByteArray bytes = asset.readAll();
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
                throw PlatformError(QStringLiteral("无法写入托盘图标 ") + QDir::toNativeSeparators(path) +
                                    QStringLiteral("：") + file.errorString());
        }
        if (!QSystemTrayIcon::isSystemTrayAvailable()) throw PlatformError(QStringLiteral("系统托盘不可用"));

        auto* tray = new QSystemTrayIcon(QIcon(path), this);
        tray->setToolTip(kTrayToolTip);
        auto* menu = new QMenu();
        QAction* show = menu->addAction(QStringLiteral("显示主界面"));
        show->setData(QStringLiteral("show"));
        menu->addSeparator()->setEnabled(false);
        QAction* exit = menu->addAction(QStringLiteral("退出"));
        exit->setData(QStringLiteral("exit"));
        connect(menu, &QMenu::triggered, this, [this](QAction* a) { onTrayMenuItemClick(a->data().toString()); });
        tray->setContextMenu(menu);
        connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // A left click opens the window; the right button's menu is shown by the tray itself.
            if (reason == QSystemTrayIcon::Trigger) showWindow();
        });
        tray->show();
        tray_ = tray;
        menu_ = menu;
        // Where the system's own notifications are missing (the toast facility under Wine, say),
        // the tray's balloon shows them, so an alert is never silent.
        NotificationService::setFallback([this](const QString& title, const QString& body) {
            if (!tray_ || quitting_) return false;
            tray_->showMessage(title, body, QSystemTrayIcon::Information, 10000);
            AppLogger::info(kTag, QStringLiteral("托盘气泡提示：") + title + QStringLiteral(" | ") + body);
            return true;
        });
    } catch (...) {
        AppLogger::error(kTag, QStringLiteral("托盘初始化失败: ") + zone::describe(std::current_exception()));
    }
    trayChecked_ = true;
    // A hidden start goes to the tray, or minimised to the task bar when there is none.
    const bool shown = hosted() ? host_window::isVisible(hosted()) : window_ && window_->isVisible();
    if (startHidden_ && window_ && !shown) hideWindow();
}

void DesktopService::onTrayMenuItemClick(const QString& key) {
    if (key == QLatin1String("show"))
        showWindow();
    else if (key == QLatin1String("exit"))
        quit();
}

void DesktopService::restoreWindowBounds() {
    const PreferencesStore& store = PreferencesStore::instance();
    const auto x = storedReal(store, kBoundsX);
    const auto y = storedReal(store, kBoundsY);
    const auto w = storedReal(store, kBoundsW);
    const auto h = storedReal(store, kBoundsH);
    if (!x || !y || !w || !h) return;
    if (const std::uintptr_t host = hosted()) {
        // The program's window, in the physical pixels it was saved in; a size under the minimum
        // or a place off every screen is a record of something else.
        const unsigned dpi = host_window::dpi(host);
        if (*w < kMinWidth * dpi / 96.0 || *h < kMinHeight * dpi / 96.0) return;
        const QRect saved = QRectF(*x, *y, *w, *h).toRect();
        bool onScreen = false;
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect area(screen->geometry().topLeft(), screen->geometry().size() * screen->devicePixelRatio());
            if (area.intersects(saved)) onScreen = true;
        }
        if (onScreen) host_window::setBounds(host, {saved.x(), saved.y(), saved.width(), saved.height()});
        return;
    }
    if (*w < kMinWidth || *h < kMinHeight) return;
    // Against the size of the window's content as it is now, not the screen's.
    const QSize view = window_->size();
    if (*x < -200 || *y < -200 || *x > view.width() || *y > view.height()) return;
    // The same geometry that is saved (the content, without the frame), so that a restart puts the
    // window exactly where it was instead of moving it by the frame's size each time.
    window_->setGeometry(QRectF(*x, *y, *w, *h).toRect());
}

void DesktopService::scheduleBoundsSave() {
    boundsTimer_->start(boundsSaveDelayMs_);
}

void DesktopService::saveWindowBounds() {
    if (!window_ || quitting_) return;
    QRect r = window_->geometry();
    if (const std::uintptr_t host = hosted()) {
        const std::optional<host_window::Bounds> b = host_window::bounds(host);
        if (!b) return;
        r = QRect(b->x, b->y, b->width, b->height);
    }
    PreferencesStore& store = PreferencesStore::instance();
    store.setValue(kBoundsX, double(r.left()));
    store.setValue(kBoundsY, double(r.top()));
    store.setValue(kBoundsW, double(r.width()));
    store.setValue(kBoundsH, double(r.height()));
}

bool DesktopService::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
            case QEvent::Close:
                event->ignore();
                onWindowClose();
                return true;
            case QEvent::Move:
            case QEvent::Resize:
                scheduleBoundsSave();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void DesktopService::onWindowClose() {
    if (quitting_) return;
    // Without a tray, 退出 lives nowhere the user can reach, so a window closed to a minimised
    // task-bar entry could never end the program: closing quits there.
    if (closeToTray() && (tray_ || !trayChecked_)) {
        hideWindow();
        return;
    }
    if (closeToTray()) AppLogger::info(kTag, QStringLiteral("没有系统托盘，关闭窗口即退出"));
    quit();
}

void DesktopService::hideWindow() {
    if (!window_) return;
    if (const std::uintptr_t host = hosted()) {
        if (tray_)
            host_window::hide(host);
        else
            host_window::minimise(host);
        return;
    }
    if (tray_)
        window_->hide();
    else
        window_->showMinimized();
}

void DesktopService::showWindow() {
    if (!window_ || quitting_) return;
    if (const std::uintptr_t host = hosted()) {
        host_window::show(host);
        window_->activateWindow();
        return;
    }
    if (window_->isMinimized())
        window_->showNormal();
    else
        window_->show();
    window_->raise();
    window_->activateWindow();
}

void DesktopService::quit() {
    if (quitting_) return;
    quitting_ = true;
    boundsTimer_->stop();
    // Released by the event loop: quit is called from inside the menu's and the window's own
    // handlers.
    if (tray_) {
        tray_->disconnect(this);
        tray_->hide();
        tray_->deleteLater();
        tray_ = nullptr;
    }
    if (menu_) {
        menu_->disconnect(this);
        menu_->deleteLater();
        menu_ = nullptr;
    }
    NotificationService::setFallback(nullptr);
    if (window_) {
        window_->removeEventFilter(this);
        window_->hide();
        window_->deleteLater();
    }
    // The program's window stays until the program closes it; its filter, still ours, sees quitting_.
    if (const std::uintptr_t host = hosted()) host_window::hide(host);
    exit_(0);
}

AutostartEntry DesktopService::autostartEntry() {
    QString name = package_info::productName();
    if (name.isEmpty()) name = QStringLiteral("velkaro");
    return AutostartEntry{
        name, QDir::toNativeSeparators(QCoreApplication::applicationFilePath()), {QStringLiteral("--hidden")}};
}

QCoro::Task<> DesktopService::setLaunchAtStartup(bool launch) {
    try {
        if (launch)
            autostart::enable(autostartEntry());
        else
            autostart::disable(autostartEntry());
    } catch (const PlatformError& e) {
        AppLogger::warning(kTag, QStringLiteral("设置开机自启失败: ") + e.message());
        throw;
    }
    co_return;
}

QCoro::Task<bool> DesktopService::isLaunchAtStartupEnabled() {
    try {
        co_return autostart::isEnabled(autostartEntry());
    } catch (...) {
        AppLogger::warning(kTag, QStringLiteral("读取开机自启状态失败: ") + zone::describe(std::current_exception()));
        co_return false;
    }
}
