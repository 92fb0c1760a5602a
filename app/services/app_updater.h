#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

// The offer of one build by the update server.
struct AppUpdateInfo {
    qint64 version = 0;  // the build number, compared with the running one
    QString versionName;
    qint64 size = 0;      // bytes of the package; 0 when not given
    QString downloadUrl;  // the package's path on the server
};

// Self-update from a zip package the community server offers: the check, the download with
// progress and its unpacking into the temporary folder, and the hand-over to an install script
// that replaces the program once it has ended (Windows only). Stateless: every request is an
// ApiClient::exchange under the client's rules, with no cookies. Failures throw PlatformError with a text fit for
// "更新失败：".
class AppUpdater {
public:
    struct Timeouts {
        int checkMs = 10000;            // the whole check
        int downloadIdleMs = 30000;     // the download, without a byte
        int downloadTotalMs = 1800000;  // the whole download, however steadily it moves
        int quitDelayMs = 300;          // between starting the script and quitting
    };
    static Timeouts timeouts();
    static void setTimeouts(Timeouts t);  // tests

    // What a package may take, whatever the server says: a full installation is a few hundred MB.
    struct Limits {
        qint64 packageBytes = qint64(512) << 20;  // the download, with or without a declared size
        qint64 unpackedBytes = qint64(1) << 30;   // everything the package unpacks to, together
        qint64 entries = 20000;                   // its files and folders
        // What one file may unpack to, as a multiple of the bytes it takes in the package (its
        // first MiB aside, so that small files of one repeated byte pass): a program's files
        // pack to a third or so, a zip bomb's to a thousandth.
        qint64 expansionRatio = 100;
    };
    static Limits limits();
    static void setLimits(Limits l);  // tests

    // A newer build that is offered and not skipped, else nothing. Never fails.
    static QCoro::Task<std::optional<AppUpdateInfo>> check(QString baseUrl);
    // The same, but a check that could not be made (network, status, refused address) throws
    // instead of reading as "no newer build".
    static QCoro::Task<std::optional<AppUpdateInfo>> checkOrThrow(QString baseUrl);
    // The offer in a check reply, by its typing rules, before comparing versions; nothing when
    // the reply offers none or has a field of the wrong type.
    static std::optional<AppUpdateInfo> parseOffer(const QByteArray& body);

    // The running build: the product version is "<name>+<build number>".
    static qint64 currentVersion();
    static QString currentVersionName();
    // The file name of the running executable.
    static QString exeName();

    using Progress = std::function<void(qint64 received, qint64 total)>;
    // Downloads the package to "update_<version>.zip" and unpacks it into "update_<version>" of the
    // temporary folder; returns that folder. The executable must be at the package's root.
    static QCoro::Task<QString> downloadAndExtract(QString baseUrl, AppUpdateInfo info, Progress onProgress = {});
    // Writes and starts the install script, then quits the program (Windows). Returns only when it
    // fails; elsewhere it always fails, saying the install is Windows-only.
    static QCoro::Task<> installApk(QString folder, qint64 version);

    // The update self-test: the same steps without a dialog, logged under "Selftest". An empty
    // server means the saved server address.
    static QCoro::Task<> runSelftest(QString server);

    // What ends the program after the script has started (the desktop service's quit).
    static void setQuitHandler(std::function<void()> quit);

    // The parts, for the flow and the tests.
    // Refuses plain http except to a loopback address.
    static void requireSecureAddress(const QUrl& url);
    // The server address followed by `downloadUrl`, refused when it would leave the server's
    // scheme, host and port or carries user info.
    static QUrl downloadAddress(const QString& baseUrl, const QString& downloadUrl);
    // Unpacks the zip at `zipPath` into `target` (emptied first); every entry must stay inside it
    // and be a plain file or folder, each file within limits().expansionRatio of its packed bytes
    // and the whole within limits() (else `target` is removed).
    // Throws when `exeName` is not at the root afterwards.
    static void extractPackage(const QString& zipPath, const QString& target, const QString& exeName);

    struct ScriptParams {
        QString exePath;            // the running executable, native separators
        QString installDir;         // its folder
        QString sourceDir;          // the unpacked package
        QString backupDir;          // where replaced files are kept until the copy has succeeded
        QString processName;        // the executable's name without ".exe"
        QStringList requiredFiles;  // relative to the package, with backslashes: not copied without them
        qint64 version = 0;
        qint64 pid = 0;
    };
    // The PowerShell install script.
    static QString installScript(const ScriptParams& p);
    // A PowerShell single-quoted string of `text`.
    static QString psQuote(const QString& text);
    // Writes `text` as UTF-8 with a byte-order mark to "skarn2_update_<ms>.ps1" of the temporary
    // folder; returns its path. The names of the update's files are the program folder's layout
    // (services/win_layout.h).
    static QString writeInstallScript(const QString& text);
    static ScriptParams scriptParams(const QString& folder, qint64 version);

private:
    static void quitAfterInstall();
};
