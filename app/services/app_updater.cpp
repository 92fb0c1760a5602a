#include "services/app_updater.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <cmath>

#include "json/reply_text.h"
#include "platform/optional_module.h"
#include "platform/package_info.h"
#include "platform/platform_error.h"
#include "platform/preferences_store.h"
#include "base/app_logger.h"
#include "services/win_layout.h"
#include "base/zone.h"

namespace {

AppUpdater::Timeouts g_updaterTimeouts;
AppUpdater::Limits g_updaterLimits;
std::function<void()> g_updaterQuit;

// A check reply is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxCheckReplyBytes = 1024 * 1024;

const QString kSelftestTag = QStringLiteral("Selftest");

// What a message quotes of an address, a file name or an error stays a short piece of it.
constexpr qsizetype kUpdaterQuoteChars = 200;

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

int httpStatusOf(QNetworkReply* reply) {
    const QVariant v = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return v.isValid() ? v.toInt() : 0;
}

// A network reply that failed without a success status, as a text for "更新失败：".
QString transferFailure(const QString& what, QNetworkReply* reply) {
    const int status = httpStatusOf(reply);
    if (status) return what + QStringLiteral("（HTTP ") + QString::number(status) + QStringLiteral("）");
    return what + QStringLiteral("：无法连接服务器（") + cutReplyText(reply->errorString(), kUpdaterQuoteChars) +
           QStringLiteral("）");
}

// Deleted by the event loop: a reply resumes its coroutine from inside its own signals (abort()
// emits finished at once), so the coroutine's end must not destroy the reply under them.
struct UpdateHttpDeleter {
    void operator()(QObject* o) const { o->deleteLater(); }
};
using UpdateHttp = std::unique_ptr<QNetworkAccessManager, UpdateHttpDeleter>;

UpdateHttp makeUpdateHttp() {
    UpdateHttp http(new QNetworkAccessManager());
    // A redirect must not carry the download somewhere the address checks never saw.
    http->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    return http;
}

// "<temp>/update_<version><suffix>": where the update keeps its package and folders.
QString updatePath(const QString& version, const char* suffix = "") {
    return QDir::tempPath() + u'/' + QLatin1String(win_layout::kUpdateStem) + version + QLatin1String(suffix);
}

// Reads a text field: absent or null reads as empty; any other type makes the reply unusable.
bool readOfferText(const QJsonObject& o, const char* key, QString* out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        out->clear();
        return true;
    }
    if (!v.isString()) return false;
    *out = v.toString();
    return true;
}

}  // namespace

AppUpdater::Timeouts AppUpdater::timeouts() {
    return g_updaterTimeouts;
}
void AppUpdater::setTimeouts(Timeouts t) {
    g_updaterTimeouts = t;
}
AppUpdater::Limits AppUpdater::limits() {
    return g_updaterLimits;
}
void AppUpdater::setLimits(Limits l) {
    g_updaterLimits = l;
}
void AppUpdater::setQuitHandler(std::function<void()> quit) {
    g_updaterQuit = std::move(quit);
}

void AppUpdater::quitAfterInstall() {
    if (g_updaterQuit)
        g_updaterQuit();
    else
        QCoreApplication::exit(0);
}

qint64 AppUpdater::currentVersion() {
    const QString version = package_info::productVersion();
    const qsizetype plus = version.indexOf(u'+');
    if (plus < 0) return 0;
    bool ok = false;
    const qint64 n = version.mid(plus + 1).toLongLong(&ok);
    return ok ? n : 0;
}

QString AppUpdater::currentVersionName() {
    const QString version = package_info::productVersion();
    const qsizetype plus = version.indexOf(u'+');
    return plus < 0 ? QString() : version.left(plus);
}

QString AppUpdater::exeName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

std::optional<AppUpdateInfo> AppUpdater::parseOffer(const QByteArray& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonObject root = doc.isObject() ? doc.object() : QJsonObject();
    const QJsonValue latest = root.value(QLatin1String("latest"));
    if (!latest.isObject()) return std::nullopt;
    const QJsonObject o = latest.toObject();

    AppUpdateInfo info;
    const QJsonValue version = o.value(QLatin1String("version"));
    if (version.isDouble()) {
        const double d = version.toDouble();
        info.version = std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15 ? qint64(d) : 0;
    } else if (version.isString()) {
        bool ok = false;
        const qint64 n = version.toString().toLongLong(&ok);
        info.version = ok ? n : 0;
    }
    QString releaseNote;
    if (!readOfferText(o, "versionName", &info.versionName) || !readOfferText(o, "downloadUrl", &info.downloadUrl) ||
        !readOfferText(o, "releaseNote", &releaseNote))
        return std::nullopt;
    const QJsonValue size = o.value(QLatin1String("size"));
    if (size.isDouble()) {
        const double d = std::trunc(size.toDouble());
        info.size = std::isfinite(d) && d > 0 && d < 9e15 ? qint64(d) : 0;
    } else if (!size.isUndefined() && !size.isNull()) {
        return std::nullopt;
    }
    return info;
}

void AppUpdater::requireSecureAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return;
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host())) return;
    // The package is code that will run; over plain http anyone on the way could replace it and
    // the size the same server gives proves nothing.
    throw PlatformError(QStringLiteral("更新只能通过 https 进行，已拒绝不安全的地址 ") +
                        cutReplyText(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery),
                                     kUpdaterQuoteChars));
}

QUrl AppUpdater::downloadAddress(const QString& baseUrl, const QString& downloadUrl) {
    const QUrl base(baseUrl, QUrl::StrictMode);
    const QUrl url(baseUrl + downloadUrl, QUrl::StrictMode);
    const bool sameServer = base.isValid() && url.isValid() &&
                            url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0 && !url.host().isEmpty() &&
                            url.host().compare(base.host(), Qt::CaseInsensitive) == 0 &&
                            url.port(-1) == base.port(-1) && url.userInfo().isEmpty();
    if (!sameServer)
        throw PlatformError(QStringLiteral("更新包地址不在更新服务器上：") +
                            cutReplyText(downloadUrl, kUpdaterQuoteChars));
    return url;
}

QCoro::Task<std::optional<AppUpdateInfo>> AppUpdater::checkOrThrow(QString baseUrl) {
    const QUrl url(baseUrl + QStringLiteral("/api/app-update/check?platform=windows"));
    if (!url.isValid() || url.host().isEmpty())
        throw PlatformError(QStringLiteral("服务器地址无效：") + cutReplyText(baseUrl, kUpdaterQuoteChars));
    requireSecureAddress(url);

    auto http = makeUpdateHttp();
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    QNetworkReply* reply = http->get(request);
    bool timedOut = false;
    bool tooLarge = false;
    auto* deadline = new QTimer(http.get());
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooLarge](qint64 received, qint64) {
        if (received <= kMaxCheckReplyBytes) return;
        tooLarge = true;
        reply->abort();
    });
    deadline->start(timeouts().checkMs);
    co_await reply;
    deadline->stop();

    if (timedOut) throw PlatformError(QStringLiteral("检查更新超时"));
    if (tooLarge) throw PlatformError(QStringLiteral("检查更新的回复过大"));
    const int status = httpStatusOf(reply);
    if (status < 200 || status >= 300) throw PlatformError(transferFailure(QStringLiteral("检查更新失败"), reply));

    std::optional<AppUpdateInfo> offer = parseOffer(reply->readAll());
    if (!offer) co_return std::nullopt;
    if (offer->version <= currentVersion()) co_return std::nullopt;
    const qint64 skipped = PreferencesStore::instance().value(QStringLiteral("skipped_update_version"), 0).toLongLong();
    if (offer->version == skipped) co_return std::nullopt;
    co_return offer;
}

QCoro::Task<std::optional<AppUpdateInfo>> AppUpdater::check(QString baseUrl) {
    try {
        const std::optional<AppUpdateInfo> offer = co_await checkOrThrow(baseUrl);
        co_return offer;
    } catch (const PlatformError& e) {
        AppLogger::warning(QStringLiteral("Updater"), QStringLiteral("检查更新失败: ") + e.message());
    } catch (...) {
        AppLogger::warning(QStringLiteral("Updater"),
                           QStringLiteral("检查更新失败: ") + zone::describe(std::current_exception()));
    }
    co_return std::nullopt;
}

namespace {

// Removed and made anew rather than truncated: a link left at this name must not redirect the
// write.
void createPackageFile(QFile& file) {
    QFile::remove(file.fileName());
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw PlatformError(QStringLiteral("无法创建更新包文件 ") + QDir::toNativeSeparators(file.fileName()) +
                            QStringLiteral("：") + file.errorString());
}

// One package download on its way into its file, and what cut it short, if anything.
struct PackageDownload {
    QNetworkReply* reply = nullptr;
    QFile& file;
    QTimer* idle = nullptr;
    qint64 cap = 0;
    qint64 announced = 0;  // the offer's size; 0 when it names none
    qint64 written = 0;
    bool stalled = false;
    bool oversize = false;
    bool tooLarge = false;
    bool writeFailed = false;

    bool cut() const { return stalled || oversize || writeFailed || tooLarge; }

    void stall() {
        stalled = true;
        reply->abort();
    }

    // The cap is held on what arrives, not on what the server announced: a reply without a length,
    // or with a false one, stops at the cap too.
    void drain() {
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || writeFailed || tooLarge) return;
        idle->start();
        if (chunk.size() > cap - written) {
            tooLarge = true;
            reply->abort();
            return;
        }
        written += chunk.size();
        if (file.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
        }
    }

    // Whether the download goes on after this much has arrived.
    bool progressed(qint64 received, qint64 total) {
        if (announced > 0 && received > announced) {
            oversize = true;
        } else if (total > cap) {
            tooLarge = true;
        } else {
            return true;
        }
        reply->abort();
        return false;
    }

    // Throws what went wrong with the finished download; a package over the cap is removed.
    void check(const QString& tooLargeText) const {
        if (tooLarge) {
            QFile::remove(file.fileName());
            throw PlatformError(tooLargeText);
        }
        if (stalled)
            throw PlatformError(QStringLiteral("下载超时：") +
                                QString::number(AppUpdater::timeouts().downloadIdleMs / 1000) +
                                QStringLiteral(" 秒内没有收到数据"));
        if (writeFailed) throw PlatformError(QStringLiteral("无法写入更新包：") + file.errorString());
        if (oversize)
            throw PlatformError(QStringLiteral("更新包大小不符：超过声明的 ") + QString::number(announced) +
                                QStringLiteral(" 字节"));
        const int status = httpStatusOf(reply);
        if (status < 200 || status >= 300)
            throw PlatformError(transferFailure(QStringLiteral("下载更新包失败"), reply));
        const qint64 length = QFileInfo(file.fileName()).size();
        if (announced > 0 && length != announced)
            throw PlatformError(QStringLiteral("更新包大小不符：应为 ") + QString::number(announced) +
                                QStringLiteral(" 字节，实际 ") + QString::number(length) + QStringLiteral(" 字节"));
    }
};

}  // namespace

QCoro::Task<QString> AppUpdater::downloadAndExtract(QString baseUrl, AppUpdateInfo info, Progress onProgress) {
    const QUrl url = downloadAddress(baseUrl, info.downloadUrl);
    requireSecureAddress(url);

    const qint64 cap = limits().packageBytes;
    const QString tooLargeText =
        QStringLiteral("更新包过大：超过 ") + QString::number(cap) + QStringLiteral(" 字节的上限");
    if (info.size > cap) throw PlatformError(tooLargeText);
    const QString version = QString::number(info.version);
    QFile file(updatePath(version, win_layout::kUpdatePackageSuffix));
    createPackageFile(file);

    auto http = makeUpdateHttp();
    QNetworkRequest request(url);
    QNetworkReply* reply = http->get(request);
    auto* idle = new QTimer(http.get());
    idle->setSingleShot(true);
    PackageDownload download{reply, file, idle, cap, info.size};
    QObject::connect(idle, &QTimer::timeout, reply, [&download] { download.stall(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&download] { download.drain(); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [&download, &onProgress](qint64 received, qint64 total) {
                         if (download.progressed(received, total) && onProgress) onProgress(received, total);
                     });
    idle->start(timeouts().downloadIdleMs);
    co_await reply;
    idle->stop();
    if (!download.cut()) download.drain();
    file.close();
    download.check(tooLargeText);

    const QString target = updatePath(version);
    extractPackage(file.fileName(), target, exeName());
    co_return target;
}

void AppUpdater::extractPackage(const QString& zipPath, const QString& target, const QString& exeName) {
    // libarchive and the formats it links are a module of their own (platform/optional_module.h),
    // loaded only when an update is installed.
    QString error;
    using Extract = void (*)(const QString&, const QString&, const QString&, qint64, qint64);
    const auto extract =
        reinterpret_cast<Extract>(optional_module::resolve("velkaro_package", "velkaro_extract_package", &error));
    if (!extract) throw PlatformError(QStringLiteral("无法加载解压模块：") + cutReplyText(error, kUpdaterQuoteChars));
    extract(zipPath, target, exeName, limits().unpackedBytes, limits().entries);
}

QString AppUpdater::psQuote(const QString& text) {
    // PowerShell ends a single-quoted string at any of the typographic single quotes too; each is
    // written twice to stand for itself.
    static const QString quotes = QStringLiteral("'\u2018\u2019\u201A\u201B");
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        out += c;
        if (quotes.contains(c)) out += c;
    }
    return out + u'\'';
}

AppUpdater::ScriptParams AppUpdater::scriptParams(const QString& folder, qint64 version) {
    ScriptParams p;
    p.exePath = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    p.installDir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    p.sourceDir = QDir::toNativeSeparators(folder);
    p.backupDir = QDir::toNativeSeparators(updatePath(QString::number(version), win_layout::kUpdateBackupSuffix));
    p.processName = exeName();
    if (p.processName.endsWith(QLatin1String(".exe"))) p.processName.chop(4);
    for (const char* file : win_layout::kRequired)
        p.requiredFiles << QString::fromStdWString(win_layout::windowsRelative(file));
    p.version = version;
    p.pid = QCoreApplication::applicationPid();
    return p;
}

QString AppUpdater::writeInstallScript(const QString& text) {
    const QString path = QDir::tempPath() + u'/' + QLatin1String(win_layout::kUpdateScriptStem) +
                         QString::number(QDateTime::currentMSecsSinceEpoch()) +
                         QLatin1String(win_layout::kUpdateScriptSuffix);
    QFile file(path);
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() || !file.flush())
        throw PlatformError(QStringLiteral("无法写入更新脚本 ") + QDir::toNativeSeparators(path) +
                            QStringLiteral("：") + file.errorString());
    return path;
}

QCoro::Task<> AppUpdater::runSelftest(QString server) {
    if (server.isEmpty()) server = PreferencesStore::instance().value(QStringLiteral("baseUrl")).toString();
    AppLogger::info(kSelftestTag, QStringLiteral("更新自测开始 → ") + server);
    try {
        const std::optional<AppUpdateInfo> offer = co_await checkOrThrow(server);
        if (!offer) {
            AppLogger::error(kSelftestTag, QStringLiteral("服务器无更新版本（检查目录/版本号）"));
            co_return;
        }
        AppLogger::info(kSelftestTag, QStringLiteral("发现新版 ") + offer->versionName + QStringLiteral("，开始下载…"));
        const AppUpdateInfo chosen = *offer;
        const Progress noReports;
        const QString folder = co_await downloadAndExtract(server, chosen, noReports);
        AppLogger::info(kSelftestTag, QStringLiteral("下载解压完成: ") + QDir::toNativeSeparators(folder) +
                                          QStringLiteral("，启动更新脚本并退出"));
        co_await installApk(folder, offer->version);
    } catch (...) {
        AppLogger::error(kSelftestTag, QStringLiteral("更新自测失败: ") + zone::describe(std::current_exception()));
    }
}
