#include "entry.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>

#include "api/api_client.h"
#include "api/apis.h"
#include "platform/preferences_store.h"
#include "services/app_logger.h"
#include "services/audio_service.h"
#include "services/desktop_service_gui.h"
#include "services/notification_service.h"
#include "services/zone.h"
#include "skarn_app.h"
#include "state/app_scope.h"
#include "state/app_settings.h"

std::optional<QString> updateSelftestArg;

std::optional<QString> parseUpdateSelftestArg(const QStringList& args) {
    std::optional<QString> value;
    for (const QString& a : args) {
        if (!a.startsWith(QLatin1String("--update-selftest"))) continue;
        const qsizetype eq = a.indexOf(u'=');
        value = eq < 0 ? QString() : a.mid(eq + 1);
    }
    return value;
}

bool isStartedHidden(const QStringList& args) {
    return args.contains(QStringLiteral("--hidden"), Qt::CaseSensitive);
}

int runApp(int argc, char** argv) {
    // The toolkit first: every platform service below needs it.
    zone::GuardedApp<QApplication> app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velkaro"));
    QApplication::setOrganizationName(QStringLiteral("Velkaro"));
    const QStringList args = QApplication::arguments().mid(1);

    // Read before anything else may look at it: the shell decides its start by it.
    updateSelftestArg = parseUpdateSelftestArg(args);
    // From here on every part may log.
    AppLogger::instance().init();
    // The toolkit's own warnings and errors go to the log too, instead of to the console.
    qInstallMessageHandler(AppLogger::toolkitMessage);
    // The settings before the services that read them; the first run stores the server address.
    PreferencesStore& store = PreferencesStore::instance();
    AppSettings* settings = AppSettings::load(store, &app);
    // The window and tray integration, told whether to start hidden.
    DesktopService::instance().init([settings] { return settings->closeToTray; }, isStartedHidden(args));
    // Desktop notifications: set up in the background, tried again at each notification.
    zone::launch(NotificationService::init());
    // The one HTTP client, for the saved server, and the catalogue of calls over it.
    auto* api = new ApiClient(settings->baseUrl, ApiClient::defaultCookieFolder(), {}, &app);
    auto* apis = new Apis(*api, &app);
    auto* audio = new AudioService(&app);
    // The shared objects every page reads, then the root view; exceptions out of the event loop
    // are caught by GuardedApplication, errors out of detached work by zone::launch.
    auto* scope = new AppScope(*settings, *api, *apis, *audio, &app);
    // Guarded: the desktop service's quit deletes the window itself.
    QPointer<SkarnApp> root = new SkarnApp();
    root->setAttribute(Qt::WA_DeleteOnClose, false);
    const qreal dpr = 1.0;  // Qt applies the monitor's scale itself.
    root->setGeometry(QRect(QPoint(30, 30) * dpr, QSize(1180, 780) * dpr));
    DesktopService::instance().attachWindow(root);

    const int code = QApplication::exec();
    delete root;
    delete scope;
    return code;
}
