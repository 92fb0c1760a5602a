#include "entry.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "api/api_client.h"
#include "api/apis.h"
#include "base/app_logger.h"
#include "base/zone.h"
#include "platform/preferences_store.h"
#include "services/audio_service.h"
#include "services/desktop_service_gui.h"
#include "services/notification_service.h"
#include "skarn_app.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "widgets/kit_style.h"

std::optional<QString> updateSelftestArg;

std::optional<QString> parseUpdateSelftestArg(const QStringList& args) {
    std::optional<QString> value;
    const QLatin1String bare("--update-selftest");
    const QLatin1String withValue("--update-selftest=");
    for (const QString& a : args) {
        // The switch itself or the switch with "=": a longer word that merely begins with it is
        // another argument.
        if (a == bare)
            value = QString();
        else if (a.startsWith(withValue))
            value = a.mid(withValue.size());
    }
    return value;
}

namespace {
WId hostWindowHandle = 0;
HostMessageFilter hostMessageFilter;

// For the benchmarks (VELKARO_STALL_PROBE=<file>): how long the window's thread takes to answer,
// asked from another thread as a window manager asks with its pings. Every 10 ms a call is queued
// to the event loop, the next only once that one ran; each answer that took 20 ms or more is
// written to the file as "<ms since the start> <ms it waited>".
std::atomic<bool> stallProbeStop{false};

void startStallProbe(QApplication* app) {
    const QByteArray path = qgetenv("VELKARO_STALL_PROBE");
    if (path.isEmpty()) return;
    std::FILE* out = std::fopen(path.constData(), "a");
    if (!out) return;
    using Clock = std::chrono::steady_clock;
    std::thread([app, out, start = Clock::now()] {
        auto answered = std::make_shared<std::atomic<bool>>(true);
        while (!stallProbeStop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!answered->load() || stallProbeStop.load()) continue;
            answered->store(false);
            const Clock::time_point asked = Clock::now();
            QMetaObject::invokeMethod(
                app,
                [answered, asked, start, out] {
                    const auto now = Clock::now();
                    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - asked).count();
                    if (waited >= 20) {
                        const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
                        std::fprintf(out, "%lld %lld\n", static_cast<long long>(at), static_cast<long long>(waited));
                        std::fflush(out);
                    }
                    answered->store(true);
                },
                Qt::QueuedConnection);
        }
    }).detach();
}
}  // namespace

void useOneFontForEveryWindow() {
    // The platform gives some widget classes fonts of their own (on Windows the tooltips', the
    // menus', the message boxes' and the item views' from the system settings), and the toolkit
    // gives them again whenever a style is installed, as the first style sheet does. They take
    // precedence over the application font, which would draw the tray menu and tooltips in the
    // system's face without the kit's Chinese faces (boxes where that face has no CJK glyphs, as
    // under Wine). The application font set through QApplication drops them all.
    // clang-format off
    static const char* const kClassesWithFontsOfTheirOwn[] = {
        "QMenu", "QMenuBar", "QMenuItem", "QMessageBox", "QLabel", "QTipLabel", "QStatusBar",
        "QMdiSubWindowTitleBar", "QDockWidgetTitle", "QPushButton", "QCheckBox", "QRadioButton",
        "QToolButton", "QAbstractItemView", "QListView", "QHeaderView", "QListBox", "QComboMenuItem",
        "QComboLineEdit", "QSmallFont", "QMiniFont"};
    // clang-format on
    const QFont font = QApplication::font();
    const bool own = std::any_of(std::begin(kClassesWithFontsOfTheirOwn), std::end(kClassesWithFontsOfTheirOwn),
                                 [&font](const char* name) { return QApplication::font(name) != font; });
    if (!own) return;
    QApplication::setFont(font);
    // The application font itself is the same, so no widget hears of the change by itself.
    QEvent change(QEvent::ApplicationFontChange);
    for (QWidget* w : QApplication::allWidgets()) QCoreApplication::sendEvent(w, &change);
}

WId hostWindow() {
    return hostWindowHandle;
}

void setHostMessageFilter(HostMessageFilter filter) {
    hostMessageFilter = std::move(filter);
}

bool filterHostMessage(quint32 message, quintptr wparam, qintptr lparam, qintptr* result) {
    return hostMessageFilter && hostMessageFilter(message, wparam, lparam, result);
}

AppSession::AppSession(int& argc, char** argv, bool startedHidden) {
#ifdef Q_OS_WIN
    // The regular expressions' JIT keeps a stack per thread in a thread-local object; with the
    // mingw runtime such an object of a DLL is destroyed after its storage is gone, so every pool
    // or socket thread that ends at quit crashed the program. The interpreter needs no such stack.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
#endif
    // The toolkit first: every platform service below needs it.
    app_ = std::make_unique<zone::GuardedApp<QApplication>>(argc, argv);
    QApplication* app = app_.get();
    QApplication::setApplicationName(QStringLiteral("Velkaro"));
    QApplication::setOrganizationName(QStringLiteral("Velkaro"));
    useOneFontForEveryWindow();
    Kit::onThemeChange(app, useOneFontForEveryWindow);
    const QStringList args = QApplication::arguments().mid(1);
    startStallProbe(app);

    // Read before anything else may look at it: the shell decides its start by it.
    updateSelftestArg = parseUpdateSelftestArg(args);
    // From here on every part may log.
    AppLogger::instance().init();
    // The toolkit's own warnings and errors go to the log too, instead of to the console.
    qInstallMessageHandler(AppLogger::toolkitMessage);
    // The settings before the services that read them; the first run stores the server address.
    PreferencesStore& store = PreferencesStore::instance();
    AppSettings* settings = AppSettings::load(store, app);
    // The window and tray integration, told whether to start hidden: the program decided, and keeps
    // its own window hidden by the same decision.
    DesktopService::instance().init([settings] { return settings->closeToTray; }, startedHidden);
    // Desktop notifications: set up in the background, tried again at each notification. Not
    // before the window is on screen: connecting to the session bus waits for it (and without a
    // running bus, for one to be started).
    QTimer::singleShot(0, app, [] { zone::launch(NotificationService::init()); });
    // The one HTTP client, for the saved server, and the catalogue of calls over it.
    auto* api = new ApiClient(settings->baseUrl, ApiClient::defaultCookieFolder(), {}, app);
    auto* apis = new Apis(*api, app);
    auto* audio = new AudioService(app);
    // The shared objects every page reads, then the root view; exceptions out of the event loop
    // are caught by the guarded application, errors out of detached work by zone::launch.
    scope_ = new AppScope(*settings, *api, *apis, *audio, app);
}

void AppSession::createView(QSize physicalSize, WId host) {
    delete root_;
    root_ = new SkarnApp();
    root_->setAttribute(Qt::WA_DeleteOnClose, false);
    if (host) {
        // The program's window is the top level and takes the view as its child; the view only
        // fills it.
        host_.reset(QWindow::fromWinId(host));
        hostWindowHandle = host;
        root_->setWindowFlags(Qt::FramelessWindowHint);
        root_->winId();
        root_->windowHandle()->setParent(host_.get());
        const qreal dpr = root_->devicePixelRatioF();
        root_->setGeometry(QRect(QPoint(0, 0), (QSizeF(physicalSize) / dpr).toSize()));
    } else {
        const qreal dpr = 1.0;  // Qt applies the monitor's scale itself.
        root_->setGeometry(QRect(QPoint(30, 30) * dpr, QSize(1180, 780) * dpr));
    }
    DesktopService::instance().attachWindow(root_);
}

QWidget* AppSession::view() const {
    return root_;
}

int AppSession::exec() {
    return QApplication::exec();
}

AppSession::~AppSession() {
    stallProbeStop.store(true);
    delete root_;
    delete scope_;
    hostWindowHandle = 0;
    hostMessageFilter = nullptr;
    host_.reset();
    app_.reset();
}
