/*
 * Asks a server for a newer build, downloads its package to the temp folder, has it unpacked, and
 * supplies the parameters and script file for the install. checkOrThrow yields an offer through
 * parseOffer, and downloadAndExtract takes that offer, checks its address, stores the package and
 * passes it to extractPackage. check wraps checkOrThrow for callers that want failures logged
 * instead of thrown, while runSelftest goes through the whole chain up to installApk. Failures are
 * raised as PlatformError with a text for the user. Time limits, size limits and the quit handler
 * are shared by the whole process.
 */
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
#include <QScopeGuard>
#include <algorithm>
#include <cmath>

#include "api/api_client.h"
#include "base/app_logger.h"
#include "base/zone.h"
#include "json/json_readers.h"
#include "json/reply_text.h"
#include "platform/optional_module.h"
#include "platform/package_info.h"
#include "platform/platform_error.h"
#include "platform/preferences_store.h"
#include "services/win_layout.h"

namespace {

// Read through timeouts() and limits() at the moment of use, so a change made during a download
// can still show up in its later messages and in the unpacking limits.
AppUpdater::Timeouts g_updaterTimeouts;
AppUpdater::Limits g_updaterLimits;
std::function<void()> g_updaterQuit;

// A check reply is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxCheckReplyBytes = 1024 * 1024;

const QString kSelftestTag = QStringLiteral("Selftest");

// What a message quotes of an address, a file name or an error stays a short piece of it.
constexpr qsizetype kUpdaterQuoteChars = 200;

// No name lookup happens: QHostAddress only parses numeric addresses, so any host name other than
// localhost gives a null address and is refused.
bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Seconds of a limit for a message: a part of a second reads as one.
QString secondsOf(int ms) {
    // Adding 999 rounds up: 1500 ms reads as 2 seconds, and 0 is raised to 1.
    return QString::number(std::max(1, (ms + 999) / 1000));
}

// What failed of a request of the updater, which goes under the client's rules (same-origin
// redirects only, a cap on the reply, idle limits and a deadline, a status followed by a broken
// transfer is a failure), worded as the updater says it: `what` names the step ("检查更新失败").
PlatformError updateFailure(const QString& what, const ApiException& e) {
    // The status is tested before the cause, so a failure that carries both is reported by its
    // HTTP number.
    if (e.status()) return PlatformError(what + QStringLiteral("（HTTP ") + QString::number(*e.status()) + u'）');
    if (e.cause() == ApiException::Cause::Transfer)
        return PlatformError(what + QStringLiteral("：无法连接服务器，或连接在传输中断开"));
    return PlatformError(what + QStringLiteral("：") + e.message());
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

// Without a handler the application's event loop is told to end with code 0.
void AppUpdater::quitAfterInstall() {
    if (g_updaterQuit)
        g_updaterQuit();
    else
        QCoreApplication::exit(0);
}

// The build number is what follows the plus sign: "1.4.2+57" gives 57. Without a plus sign or a
// readable number the result is 0, so every offer with a positive version counts as newer.
qint64 AppUpdater::currentVersion() {
    const QString version = package_info::productVersion();
    const qsizetype plus = version.indexOf(u'+');
    if (plus < 0) return 0;
    bool ok = false;
    const qint64 n = version.mid(plus + 1).toLongLong(&ok);
    return ok ? n : 0;
}

// The part before the plus sign, "1.4.2" of "1.4.2+57", or empty text when there is none.
QString AppUpdater::currentVersionName() {
    const QString version = package_info::productVersion();
    const qsizetype plus = version.indexOf(u'+');
    return plus < 0 ? QString() : version.left(plus);
}

QString AppUpdater::exeName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// An empty result means there is no usable offer. Broken JSON ends up there too, since it becomes
// an empty object without "latest". An unreadable version does not: it becomes 0, which
// checkOrThrow then drops as not newer.
std::optional<AppUpdateInfo> AppUpdater::parseOffer(const QByteArray& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonObject root = doc.isObject() ? doc.object() : QJsonObject();
    const QJsonValue latest = root.value(QLatin1String("latest"));
    if (!latest.isObject()) return std::nullopt;
    const QJsonObject o = latest.toObject();

    AppUpdateInfo info;
    // Numbers by the readers' whole-number rule (numeric text is its number); a version with a
    // fraction names no build.
    const QJsonValue version = o.value(QLatin1String("version"));
    // Comparing with the truncated value tells 57.5, which becomes 0, from 57.0, which is still
    // read as 57.
    const bool fraction = version.isDouble() && version.toDouble() != std::trunc(version.toDouble());
    info.version = fraction ? 0 : J::intOf(version).value_or(0);
    QString releaseNote;
    if (!readOfferText(o, "versionName", &info.versionName) || !readOfferText(o, "downloadUrl", &info.downloadUrl) ||
        !readOfferText(o, "releaseNote", &releaseNote))
        return std::nullopt;
    const QJsonValue size = o.value(QLatin1String("size"));
    // A missing size leaves info.size as it was, and the download then treats 0 as not announced.
    // A size that is present but unreadable rejects the whole offer.
    if (!size.isUndefined() && !size.isNull()) {
        const std::optional<qint64> bytes = J::countOf(size);
        if (!bytes) return std::nullopt;
        info.size = *bytes;
    }
    return info;
}

// Call it before sending anything to the address. Plain http passes only for this same machine.
// The error text leaves out user info, path and query, so nothing private in them reaches a
// message.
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
    // The two parts are joined as text, so downloadUrl could change the host itself: a base host
    // "updates" followed by ".other/x" becomes "updates.other". That is why the joined address is
    // parsed again and its scheme, host, port and user info are compared with the base.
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

// Empty when there is nothing to offer, an exception when the check failed. The address is taken
// by value because a coroutine's reference parameter could dangle once it suspends.
QCoro::Task<std::optional<AppUpdateInfo>> AppUpdater::checkOrThrow(QString baseUrl) {
    const QUrl url(baseUrl + QStringLiteral("/api/app-update/check?platform=windows"));
    if (!url.isValid() || url.host().isEmpty())
        throw PlatformError(QStringLiteral("服务器地址无效：") + cutReplyText(baseUrl, kUpdaterQuoteChars));
    requireSecureAddress(url);

    HttpExchange call;
    call.url = url;
    // One figure serves all three limits, so the complete check, connecting included, has to fit
    // in checkMs.
    call.timeouts = {.connectMs = timeouts().checkMs, .receiveMs = timeouts().checkMs, .totalMs = timeouts().checkMs};
    call.replyLimit = kMaxCheckReplyBytes;
    HttpAnswer answer;
    try {
        answer = co_await ApiClient::exchange(std::move(call));
    } catch (const ApiException& e) {
        using Cause = ApiException::Cause;
        // These causes are picked out before updateFailure, which has no wording of its own for a
        // timeout or an oversized reply.
        if (e.cause() == Cause::Stalled || e.cause() == Cause::Deadline)
            throw PlatformError(QStringLiteral("检查更新超时"));
        if (e.cause() == Cause::TooLarge) throw PlatformError(QStringLiteral("检查更新的回复过大"));
        throw updateFailure(QStringLiteral("检查更新失败"), e);
    }

    std::optional<AppUpdateInfo> offer = parseOffer(answer.body);
    if (!offer) co_return std::nullopt;
    // Only a higher number goes on: with build 57 running, 57 is dropped and 58 is kept.
    if (offer->version <= currentVersion()) co_return std::nullopt;
    const qint64 skipped = PreferencesStore::instance().value(QStringLiteral("skipped_update_version"), 0).toLongLong();
    // Only the exact skipped version is held back: after skipping 58, an offer of 59 is returned
    // again.
    if (offer->version == skipped) co_return std::nullopt;
    co_return offer;
}

// An empty result covers both "no update" and "the check failed"; only the log tells them apart.
// Use checkOrThrow where the user has to see the reason.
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
    // NewOnly makes the open fail if something exists at the name again after the removal, instead
    // of writing into it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw PlatformError(QStringLiteral("无法创建更新包文件 ") + QDir::toNativeSeparators(file.fileName()) +
                            QStringLiteral("：") + file.errorString());
}

}  // namespace

// Returns the folder with the unpacked update. Both address checks and the announced size come
// before the file is created, so a refused offer touches nothing on disk. From then until the size
// on disk is confirmed, the guard removes the package on every exit.
QCoro::Task<QString> AppUpdater::downloadAndExtract(QString baseUrl, AppUpdateInfo info, Progress onProgress) {
    const QUrl url = downloadAddress(baseUrl, info.downloadUrl);
    requireSecureAddress(url);

    const qint64 cap = limits().packageBytes;
    const QString tooLargeText =
        QStringLiteral("更新包过大：超过 ") + QString::number(cap) + QStringLiteral(" 字节的上限");
    // Refuses early on the announced size alone. An unannounced size, 0, passes here and is held
    // to the cap while the data arrives.
    if (info.size > cap) throw PlatformError(tooLargeText);
    const QString version = QString::number(info.version);
    QFile file(updatePath(version, win_layout::kUpdatePackageSuffix));
    createPackageFile(file);

    // A package never leaves a file behind when it fails, whatever ended it.
    auto removePackage = qScopeGuard([&file] {
        // Closed first, because Windows does not remove a file that QFile still holds open.
        file.close();
        QFile::remove(file.fileName());
    });
    // The cap is held on what arrives (the client's limit), not on what the server announced: a
    // reply without a length, or with a false one, stops at the cap too.
    QString refusal;
    HttpExchange call;
    call.url = url;
    call.accept = "*/*";
    call.timeouts = {.connectMs = timeouts().downloadIdleMs,
                     .receiveMs = timeouts().downloadIdleMs,
                     .totalMs = timeouts().downloadTotalMs};
    call.replyLimit = cap;
    // Counts each piece before writing it: with 1000 bytes announced, pieces of 600 and 500 reach
    // 1100, and the second is refused unwritten. The reason is stored outside the lambda so that
    // the catch below can report it. file and refusal are captured by reference, which holds
    // because both live in this coroutine until the exchange has ended.
    call.sink = [&file, &refusal, announced = info.size, written = qint64(0)](const QByteArray& piece) mutable {
        written += piece.size();
        if (announced > 0 && written > announced)
            refusal =
                QStringLiteral("更新包大小不符：超过声明的 ") + QString::number(announced) + QStringLiteral(" 字节");
        else if (file.write(piece) != piece.size())
            refusal = QStringLiteral("无法写入更新包：") + file.errorString();
        return refusal;
    };
    if (onProgress) call.progress = onProgress;
    try {
        co_await ApiClient::exchange(std::move(call));
    } catch (const ApiException& e) {
        using Cause = ApiException::Cause;
        // Checked first, since a refusal by the sink is the real reason and the client's exception
        // would only describe its result.
        if (!refusal.isEmpty()) throw PlatformError(refusal);
        if (e.cause() == Cause::TooLarge) throw PlatformError(tooLargeText);
        if (e.cause() == Cause::Stalled)
            throw PlatformError(QStringLiteral("下载超时：") + secondsOf(timeouts().downloadIdleMs) +
                                QStringLiteral(" 秒内没有收到数据"));
        if (e.cause() == Cause::Deadline)
            throw PlatformError(QStringLiteral("下载超时：") + secondsOf(timeouts().downloadTotalMs) +
                                QStringLiteral(" 秒内没有下载完成"));
        throw updateFailure(QStringLiteral("下载更新包失败"), e);
    }
    // QFile buffers its writes, so a full disk may show only here; close() reports no result.
    if (!file.flush()) throw PlatformError(QStringLiteral("无法写入更新包：") + file.errorString());
    file.close();
    // Measured on disk, so a transfer that ended short is caught as well as one that ran over.
    const qint64 length = QFileInfo(file.fileName()).size();
    if (info.size > 0 && length != info.size)
        throw PlatformError(QStringLiteral("更新包大小不符：应为 ") + QString::number(info.size) +
                            QStringLiteral(" 字节，实际 ") + QString::number(length) + QStringLiteral(" 字节"));
    // From here on the package stays on disk, because extractPackage reads it by its path.
    removePackage.dismiss();

    const QString target = updatePath(version);
    extractPackage(file.fileName(), target, exeName());
    co_return target;
}

void AppUpdater::extractPackage(const QString& zipPath, const QString& target, const QString& exeName) {
    // libarchive and the formats it links are a module of their own (platform/optional_module.h),
    // loaded only when an update is installed.
    QString error;
    using Extract = void (*)(const QString&, const QString&, const QString&, qint64, qint64, qint64);
    // The cast is unchecked: the exported function must take exactly these six parameters, in this
    // order and with the same calling convention, or the call below is undefined behaviour.
    const auto extract =
        reinterpret_cast<Extract>(optional_module::resolve("velkaro_package", "velkaro_extract_package", &error));
    if (!extract) throw PlatformError(QStringLiteral("无法加载解压模块：") + cutReplyText(error, kUpdaterQuoteChars));
    // Three limits go along, because the cap on the download says nothing about how large the
    // contents become when unpacked.
    extract(zipPath, target, exeName, limits().unpackedBytes, limits().entries, limits().expansionRatio);
}

// Makes a single-quoted PowerShell literal in which nothing is expanded: it's becomes 'it''s', and
// a $ stays a plain character.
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

// Collects what the install script needs to know about the running program. Paths get Windows
// separators, and the backup folder shares the update's stem and version and differs by its
// suffix.
AppUpdater::ScriptParams AppUpdater::scriptParams(const QString& folder, qint64 version) {
    ScriptParams p;
    p.exePath = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    p.installDir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    p.sourceDir = QDir::toNativeSeparators(folder);
    p.backupDir = QDir::toNativeSeparators(updatePath(QString::number(version), win_layout::kUpdateBackupSuffix));
    p.processName = exeName();
    // "app.exe" becomes "app"; a name with another ending is kept whole.
    if (p.processName.endsWith(QLatin1String(".exe"))) p.processName.chop(4);
    for (const char* file : win_layout::kRequired)
        p.requiredFiles << QString::fromStdWString(win_layout::windowsRelative(file));
    p.version = version;
    // This very process, so the value is of use only to a script started while the program is
    // running.
    p.pid = QCoreApplication::applicationPid();
    return p;
}

QString AppUpdater::writeInstallScript(const QString& text) {
    // The time in milliseconds gives each script its own name, and NewOnly below refuses to reuse
    // an existing one.
    const QString path = QDir::tempPath() + u'/' + QLatin1String(win_layout::kUpdateScriptStem) +
                         QString::number(QDateTime::currentMSecsSinceEpoch()) +
                         QLatin1String(win_layout::kUpdateScriptSuffix);
    QFile file(path);
    // Starts with the UTF-8 byte order mark, without which Windows PowerShell reads a script in
    // the system's code page and garbles paths with other characters.
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    // The conditions run from left to right, so nothing is written after a failed open, and the
    // flush brings out write errors before the path is returned.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() || !file.flush())
        throw PlatformError(QStringLiteral("无法写入更新脚本 ") + QDir::toNativeSeparators(path) +
                            QStringLiteral("：") + file.errorString());
    return path;
}

// Runs the update without a user and reports only through the log, since no exception leaves it.
// An empty server means the saved base address.
QCoro::Task<> AppUpdater::runSelftest(QString server) {
    if (server.isEmpty()) server = PreferencesStore::instance().value(QStringLiteral("baseUrl")).toString();
    AppLogger::info(kSelftestTag, QStringLiteral("更新自测开始 → ") + server);
    try {
        // Uses checkOrThrow rather than check, so a failed check reaches the catch below with its
        // reason instead of looking like "no update". A skipped version still counts as no offer.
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
