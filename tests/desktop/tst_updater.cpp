// The self-update against the fake server: the check's typing and offer rules, the download with
// its progress, size check, stall limit, deadline and address checks, transfers that end early, the
// unpacking of crafted packages, the install script's text, the interactive flow with its dialogs and
// toasts, and the self-test.
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkReply>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "api/api_client.h"
#include "api/apis.h"
#include "base/app_logger.h"
#include "base/zone.h"
#include "dev_fixtures.h"
#include "fake_server.h"
#include "flood_server.h"
#include "platform/platform_error.h"
#include "platform/preferences_store.h"
#include "screens/desktop/update_dialogs.h"
#include "services/app_updater.h"
#include "services/audio_service.h"
#include "services/win_layout.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "test_util.h"
#include "widgets/toast.h"
#include "zip_writer.h"

Q_DECLARE_METATYPE(ZipEntry)

namespace {

const QString kCheckPath = QStringLiteral("/api/app-update/check");
const QString kZipPath = QStringLiteral("/pkg/velkaro.zip");

QString errorOf(std::function<void()> step) {
    try {
        step();
    } catch (const PlatformError& e) {
        return e.message();
    }
    return {};
}

template <typename T>
QString taskErrorOf(QCoro::Task<T>&& task) {
    try {
        awaitTask(std::move(task));
    } catch (const PlatformError& e) {
        return e.message();
    }
    return {};
}

QByteArray noise(qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator rng(3);
    for (char& c : b) c = char(rng.bounded(256));
    return b;
}

QJsonObject offerJson(qint64 version, qint64 size = 0, const QString& url = kZipPath) {
    return QJsonObject{{"latest", QJsonObject{{"version", double(version)},
                                              {"versionName", QStringLiteral("2026.11.02")},
                                              {"size", double(size)},
                                              {"downloadUrl", url},
                                              {"releaseNote", QStringLiteral("修复")}}}};
}

// Every file under `root`, relative to it.
QStringList filesUnder(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// The zip with the uncompressed size it states for the entry `name` (in its local header and in
// the central directory) set to `stated`: the data inside still unpacks to what it is.
QByteArray withStatedSize(QByteArray zip, const QByteArray& name, quint32 stated) {
    const auto u16At = [&zip](qsizetype at) {
        return qsizetype(quint8(zip[at])) | (qsizetype(quint8(zip[at + 1])) << 8);
    };
    const auto patch = [&](const QByteArray& signature, qsizetype sizeAt, qsizetype nameLengthAt, qsizetype nameAt) {
        for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4)) {
            if (at + nameAt > zip.size() || u16At(at + nameLengthAt) != name.size() ||
                zip.mid(at + nameAt, name.size()) != name)
                continue;
            for (int i = 0; i < 4; ++i) zip[at + sizeAt + i] = char((stated >> (8 * i)) & 0xFF);
        }
    };
    patch(QByteArray("PK\x03\x04", 4), 22, 26, 30);
    patch(QByteArray("PK\x01\x02", 4), 24, 28, 46);
    return zip;
}

bool logged(const QString& text) {
    for (const LogEntry& e : AppLogger::instance().entries())
        if (e.message.contains(text)) return true;
    return false;
}

// Reads `$name = '…'` back by PowerShell's rules for single-quoted strings: any of the single
// quote characters ends the string unless it is doubled.
std::optional<QString> psVariable(const QString& script, const QString& name) {
    static const QString quotes = QStringLiteral("'\u2018\u2019\u201A\u201B");
    const QString head = u'$' + name + QStringLiteral(" = ");
    const qsizetype at = script.indexOf(u'\n' + head);
    if (at < 0) return std::nullopt;
    qsizetype i = at + 1 + head.size();
    if (i >= script.size() || !quotes.contains(script[i])) return std::nullopt;
    QString value;
    for (++i; i < script.size(); ++i) {
        if (quotes.contains(script[i])) {
            if (i + 1 < script.size() && quotes.contains(script[i + 1])) {
                value += script[i];
                ++i;
                continue;
            }
            return script.mid(i + 1, 1) == QLatin1String("\n") ? std::optional<QString>(value) : std::nullopt;
        }
        value += script[i];
    }
    return std::nullopt;
}

}  // namespace

class TestDesktopUpdater : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QTemporaryDir state_;
    std::unique_ptr<PreferencesStore> store_;
    std::unique_ptr<FakeServer> server_;
    qint64 next_ = AppUpdater::currentVersion() + 1;

    QString base() const { return server_->baseUrl(); }
    QByteArray package(const QList<ZipEntry>& extra = {}) const {
        QList<ZipEntry> entries{{AppUpdater::exeName().toUtf8(), "new program"}, {"lib/app.so", noise(300 * 1024)}};
        entries += extra;
        return makeZip(entries);
    }
    void serve(const QByteArray& zip, std::optional<qint64> declared = std::nullopt) {
        server_->reply("GET", kCheckPath, FakeReply::json(offerJson(next_, declared.value_or(zip.size()))));
        FakeReply r;
        r.body = zip;
        r.contentType = "application/zip";
        server_->reply("GET", kZipPath, r);
    }
    AppUpdateInfo info(qint64 size, const QString& url = kZipPath) const {
        return {next_, QStringLiteral("2026.11.02"), size, url};
    }

private slots:
    void initTestCase() {
        qputenv("TMPDIR", tmp_.path().toUtf8());
        QCOMPARE(QDir::tempPath(), QDir(tmp_.path()).canonicalPath());
        store_ = std::make_unique<PreferencesStore>(state_.filePath(QStringLiteral("prefs.ini")));
        PreferencesStore::setInstance(store_.get());
    }
    void init() {
        server_ = std::make_unique<FakeServer>();
        QVERIFY(server_->listen());
        AppUpdater::setTimeouts({});
        AppUpdater::setLimits({});
        store_->remove(QStringLiteral("skipped_update_version"));
    }

    void checkReplyRules_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("skipped");
        QTest::addColumn<qint64>("offered");  // 0: no offer
        const qint64 cur = AppUpdater::currentVersion();
        auto json = [](const QJsonObject& latest) {
            return QJsonDocument(QJsonObject{{"latest", latest}}).toJson(QJsonDocument::Compact);
        };
        QTest::newRow("newer by one") << json({{"version", double(cur + 1)}}) << qint64(0) << cur + 1;
        QTest::newRow("the running build") << json({{"version", double(cur)}}) << qint64(0) << qint64(0);
        QTest::newRow("skipped") << json({{"version", double(cur + 1)}}) << cur + 1 << qint64(0);
        QTest::newRow("another one skipped") << json({{"version", double(cur + 2)}}) << cur + 1 << cur + 2;
        QTest::newRow("version as text") << json({{"version", QString::number(cur + 5)}}) << qint64(0) << cur + 5;
        QTest::newRow("version with a fraction") << json({{"version", double(cur) + 1.5}}) << qint64(0) << qint64(0);
        QTest::newRow("version text not a number")
            << json({{"version", QStringLiteral("next")}}) << qint64(0) << qint64(0);
        QTest::newRow("versionName a number")
            << json({{"version", double(cur + 1)}, {"versionName", 3}}) << qint64(0) << qint64(0);
        // Numbers by the readers' rule: a size as numeric text is that size, a word is no size.
        QTest::newRow("size as text") << json({{"version", double(cur + 1)}, {"size", QStringLiteral("10")}})
                                      << qint64(0) << cur + 1;
        QTest::newRow("size as a word") << json({{"version", double(cur + 1)}, {"size", QStringLiteral("十")}})
                                        << qint64(0) << qint64(0);
        QTest::newRow("size a truth value")
            << json({{"version", double(cur + 1)}, {"size", true}}) << qint64(0) << qint64(0);
        QTest::newRow("downloadUrl a list")
            << json({{"version", double(cur + 1)}, {"downloadUrl", QJsonArray{}}}) << qint64(0) << qint64(0);
        QTest::newRow("no latest") << QByteArray("{}") << qint64(0) << qint64(0);
        QTest::newRow("latest null") << QByteArray("{\"latest\":null}") << qint64(0) << qint64(0);
        QTest::newRow("not an object") << QByteArray("[1,2]") << qint64(0) << qint64(0);
        QTest::newRow("not JSON") << QByteArray("<html>") << qint64(0) << qint64(0);
    }
    void checkReplyRules() {
        QFETCH(QByteArray, body);
        QFETCH(qint64, skipped);
        QFETCH(qint64, offered);
        if (skipped) store_->setValue(QStringLiteral("skipped_update_version"), skipped);
        server_->reply("GET", kCheckPath, FakeReply::text(body, 200, "application/json"));
        const auto offer = awaitTask(AppUpdater::check(base()));
        QCOMPARE(offer ? offer->version : 0, offered);
        QCOMPARE(server_->last().q(QStringLiteral("platform")), QStringLiteral("windows"));
    }

    void offerFields() {
        const auto offer = AppUpdater::parseOffer(
            R"({"latest":{"version":"12","versionName":"2026.1","size":1234.9,"downloadUrl":"/d/p.zip"}})");
        QVERIFY(offer);
        QCOMPARE(offer->version, 12);
        QCOMPARE(offer->versionName, QStringLiteral("2026.1"));
        QCOMPARE(offer->size, 1234);  // the fraction is cut off
        QCOMPARE(offer->downloadUrl, QStringLiteral("/d/p.zip"));
        const auto bare = AppUpdater::parseOffer(R"({"latest":{"version":7}})");
        QVERIFY(bare && bare->size == 0 && bare->versionName.isEmpty() && bare->downloadUrl.isEmpty());
    }

    // check() says nothing on failure; checkOrThrow() says why, so that the page that asked never
    // reads a failure as "up to date".
    void checkFailures() {
        server_->reply("GET", kCheckPath, FakeReply::json(QJsonObject{}, 500));
        QVERIFY(!awaitTask(AppUpdater::check(base())));
        QCOMPARE(taskErrorOf(AppUpdater::checkOrThrow(base())), QStringLiteral("检查更新失败（HTTP 500）"));

        AppUpdater::setTimeouts({.checkMs = 150});
        server_->reply("GET", kCheckPath, FakeReply::fail(FakeReply::Fault::HangAfterHeaders));
        QCOMPARE(taskErrorOf(AppUpdater::checkOrThrow(base())), QStringLiteral("检查更新超时"));
        QVERIFY(!awaitTask(AppUpdater::check(base())));
    }

    void onlyHttpsOrLoopback_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://community.example/x" << true;
        QTest::newRow("loopback v4") << "http://127.0.0.1:8080/x" << true;
        QTest::newRow("loopback range") << "http://127.4.5.6/x" << true;
        QTest::newRow("loopback v6") << "http://[::1]:9/x" << true;
        QTest::newRow("localhost") << "http://localhost:9/x" << true;
        QTest::newRow("http elsewhere") << "http://community.example/x" << false;
        QTest::newRow("http private network") << "http://192.168.1.10/x" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1/x" << false;
    }
    void onlyHttpsOrLoopback() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        const QString error = errorOf([&] { AppUpdater::requireSecureAddress(QUrl(url)); });
        QCOMPARE(error.isEmpty(), allowed);
        if (!allowed) QVERIFY(error.startsWith(QStringLiteral("更新只能通过 https 进行")));
    }

    void httpServerIsRefusedBeforeAnyRequest() {
        const QString plain = QStringLiteral("http://community.example");
        QVERIFY(taskErrorOf(AppUpdater::checkOrThrow(plain)).contains(QStringLiteral("https")));
        QVERIFY(taskErrorOf(AppUpdater::downloadAndExtract(plain, info(10))).contains(QStringLiteral("https")));
    }

    void downloadStaysOnTheServer_data() {
        QTest::addColumn<QString>("downloadUrl");
        QTest::newRow("user info") << "@evil.example/x.zip";
        QTest::newRow("host suffix") << ".evil.example/x.zip";
        QTest::newRow("full address") << "http://evil.example/x.zip";
        QTest::newRow("other port") << ":1/x.zip";
        QTest::newRow("backslash authority") << "\\@evil.example/x.zip";
    }
    void downloadStaysOnTheServer() {
        QFETCH(QString, downloadUrl);
        const QString error = taskErrorOf(AppUpdater::downloadAndExtract(base(), info(10, downloadUrl)));
        QVERIFY2(error.startsWith(QStringLiteral("更新包地址不在更新服务器上")), qPrintable(error));
        QVERIFY(server_->requests.isEmpty());
        // A server without a port is fooled the same way by a name that continues its host.
        QVERIFY(!errorOf([&] {
                     AppUpdater::downloadAddress(QStringLiteral("https://updates.example"), downloadUrl);
                 }).isEmpty());
        QCOMPARE(
            AppUpdater::downloadAddress(QStringLiteral("https://updates.example/base"), QStringLiteral("/d/p.zip?v=2")),
            QUrl(QStringLiteral("https://updates.example/base/d/p.zip?v=2")));
    }

    void downloadReportsProgressAndUnpacks() {
        const QByteArray zip = package({{"lib/", {}, ZipEntry::Kind::Folder}, {"data/a b.txt", "a b"}});
        serve(zip);
        const QString stale = QDir::tempPath() + QStringLiteral("/update_") + QString::number(next_);
        QDir().mkpath(stale);
        QFile(stale + QStringLiteral("/left-over")).open(QIODevice::WriteOnly);

        QList<QPair<qint64, qint64>> reports;
        // The download's reply is held to a small read buffer over HTTP/1.1 once it is out, as any
        // call's: it is drained into the file as it arrives.
        QList<qint64> buffers;
        ApiClient::setSentProbe([&buffers](QNetworkReply* reply) {
            const bool http2 = reply->request().attribute(QNetworkRequest::Http2AllowedAttribute, true).toBool();
            buffers.append(http2 ? -1 : reply->readBufferSize());
        });
        const auto forget = qScopeGuard([] { ApiClient::setSentProbe({}); });
        const QString folder =
            awaitTask(AppUpdater::downloadAndExtract(base(), info(zip.size()), [&reports](qint64 r, qint64 t) {
                reports.append({r, t});
            }));
        QVERIFY(!buffers.isEmpty());
        for (const qint64 buffer : buffers) QCOMPARE(buffer, qint64(256 * 1024));
        QCOMPARE(folder, stale);
        QStringList expected{AppUpdater::exeName(), QStringLiteral("data/a b.txt"), QStringLiteral("lib/app.so")};
        expected.sort();
        QCOMPARE(filesUnder(folder), expected);
        QFile exe(folder + u'/' + AppUpdater::exeName());
        QVERIFY(exe.open(QIODevice::ReadOnly));
        QCOMPARE(exe.readAll(), QByteArray("new program"));
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.last(), (QPair<qint64, qint64>(zip.size(), zip.size())));
        for (qsizetype i = 1; i < reports.size(); ++i) QVERIFY(reports[i].first >= reports[i - 1].first);
        QCOMPARE(QFileInfo(folder + QStringLiteral(".zip")).size(), zip.size());  // the package stays
    }

    void sizeMismatchUnpacksNothing_data() {
        QTest::addColumn<qint64>("delta");
        QTest::newRow("server sends less") << qint64(+1);
        QTest::newRow("server sends more") << qint64(-1000);
    }
    void sizeMismatchUnpacksNothing() {
        QFETCH(qint64, delta);
        const QByteArray zip = package();
        serve(zip, zip.size() + delta);
        QDir(QDir::tempPath() + QStringLiteral("/update_") + QString::number(next_)).removeRecursively();
        const QString error = taskErrorOf(AppUpdater::downloadAndExtract(base(), info(zip.size() + delta)));
        QVERIFY2(error.startsWith(QStringLiteral("更新包大小不符")), qPrintable(error));
        QVERIFY(!QFileInfo::exists(QDir::tempPath() + QStringLiteral("/update_") + QString::number(next_)));
    }

    // The download stops at the cap whatever the server says or leaves unsaid, and leaves no
    // package behind.
    void downloadStopsAtTheCap_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("a body without a length that never ends") << 0;
        QTest::newRow("a length over the cap, no size offered") << 1;
        QTest::newRow("a size offered over the cap") << 2;
    }
    void downloadStopsAtTheCap() {
        QFETCH(int, kind);
        AppUpdater::setLimits({.packageBytes = 64 * 1024});
        const QByteArray zip = package();
        if (kind == 0)
            server_->reply("GET", kZipPath, FakeReply::endlessBody(16 * 1024, 1));
        else
            serve(zip);
        const QString error = taskErrorOf(AppUpdater::downloadAndExtract(base(), info(kind == 2 ? zip.size() : 0)));
        QCOMPARE(error, QStringLiteral("更新包过大：超过 65536 字节的上限"));
        if (kind == 2) QCOMPARE(server_->count(kZipPath), 0);
        const QString folder = QDir::tempPath() + QStringLiteral("/update_") + QString::number(next_);
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral(".zip")));
        QVERIFY(!QFileInfo::exists(folder));
    }

    void stalledDownloadFails() {
        AppUpdater::setTimeouts({.downloadIdleMs = 200});
        server_->reply("GET", kZipPath, FakeReply::fail(FakeReply::Fault::HangAfterHeaders));
        QCOMPARE(taskErrorOf(AppUpdater::downloadAndExtract(base(), info(0))),
                 QStringLiteral("下载超时：1 秒内没有收到数据"));
        server_->reply("GET", kZipPath, FakeReply::json(QJsonObject{}, 404));
        QCOMPARE(taskErrorOf(AppUpdater::downloadAndExtract(base(), info(0))),
                 QStringLiteral("下载更新包失败（HTTP 404）"));
    }

    // A download answered with an error and a body that never ends: the body is read only as far
    // as a refusal can be long (not up to the package's cap) and the failure names the status.
    void errorStatusWithAnEndlessBody() {
        FloodServer flood(404);
        QVERIFY(flood.listening());
        QCOMPARE(taskErrorOf(AppUpdater::downloadAndExtract(flood.baseUrl(), info(0, QStringLiteral("/flood")))),
                 QStringLiteral("下载更新包失败（HTTP 404）"));
        // Stopped at a refusal's small limit (the sockets' buffers add a few MiB), not at the
        // package's 512 MiB.
        QVERIFY2(flood.sent() < qint64(64) << 20, qPrintable(QString::number(flood.sent())));
        QVERIFY(!QFileInfo::exists(QDir::tempPath() + QStringLiteral("/update_") + QString::number(next_) +
                                   QStringLiteral(".zip")));
    }

    // The same download without end at full loopback speed from a server that waits for nobody:
    // it stops at the package's cap with the cap's text while memory stays at the toolkit's read
    // buffer (it went into the file), and a check made meanwhile is answered.
    void fastEndlessDownloadStopsAtTheCap() {
        FloodServer flood;
        QVERIFY(flood.listening());
        AppUpdater::setLimits({.packageBytes = 16 << 20});
        const bool peakReset = resetResidentPeak();
        const qint64 before = residentBytes();
        bool done = false;
        QString error;
        const auto download = [](QString server, AppUpdateInfo offer, bool* done, QString* error) -> QCoro::Task<> {
            try {
                co_await AppUpdater::downloadAndExtract(server, offer, {});
            } catch (const PlatformError& e) {
                *error = e.message();
            }
            *done = true;
        };
        zone::launch(download(flood.baseUrl(), info(0, QStringLiteral("/flood")), &done, &error));
        QTRY_VERIFY_WITH_TIMEOUT(flood.sent() > 0 || done, 10000);
        QCOMPARE(taskErrorOf(AppUpdater::checkOrThrow(flood.baseUrl())), QString());
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        QCOMPARE(error, QStringLiteral("更新包过大：超过 16777216 字节的上限"));
        QVERIFY(!QFileInfo::exists(QDir::tempPath() + QStringLiteral("/update_") + QString::number(next_) +
                                   QStringLiteral(".zip")));
        // The server stopped near the cap: what it sent beyond that waited in the reply's read
        // buffer and the sockets' buffers.
        const qint64 readBuffer = 256 * 1024;
        QVERIFY2(flood.sent() < (16 << 20) + readBuffer + (16 << 20), qPrintable(QString::number(flood.sent())));
        if (!peakReset) QSKIP("the kernel keeps the peak resident size from being reset");
        // What went through memory on its way to the file, at most the reply's read buffer at a
        // time; the sanitizer keeps freed blocks for a while, so they count up to the cap. An
        // unbounded reply reaches the flood's own end (256 MiB).
        const qint64 grew = residentPeakBytes() - before;
        QVERIFY2(grew < (16 << 20) + readBuffer + (48 << 20), qPrintable(QStringLiteral("grew by %1 bytes").arg(grew)));
    }

    // A status of 200 proves nothing of the body after it, and a body that keeps moving still
    // ends at the download's deadline: each is a failure with its reason, never "no update" and
    // never a package that goes on to be unpacked.
    void unfinishedTransfersFail_data() {
        QTest::addColumn<bool>("download");
        QTest::addColumn<int>("trickleMs");  // 0: the connection drops halfway through the body
        QTest::addColumn<QString>("error");
        QTest::newRow("check: 200, then the connection drops")
            << false << 0 << QStringLiteral("检查更新失败：无法连接服务器，或连接在传输中断开");
        QTest::newRow("download without an offered size: 200, then the connection drops")
            << true << 0 << QStringLiteral("下载更新包失败：无法连接服务器，或连接在传输中断开");
        QTest::newRow("download trickling past its deadline")
            << true << 10 << QStringLiteral("下载超时：1 秒内没有下载完成");
    }
    void unfinishedTransfersFail() {
        QFETCH(bool, download);
        QFETCH(int, trickleMs);
        QFETCH(QString, error);
        // Idle limits far above the pace of the trickle: only the deadline can end it.
        AppUpdater::setTimeouts({.downloadIdleMs = 30000, .downloadTotalMs = 400});
        FakeReply reply;
        reply.body = download ? package() : QJsonDocument(offerJson(next_)).toJson();
        if (trickleMs)
            reply.trickled(4096, trickleMs);  // some 800 ms for the whole package
        else
            reply.fault = FakeReply::Fault::DropAfterPart;
        server_->reply("GET", download ? kZipPath : kCheckPath, reply);

        QElapsedTimer clock;
        clock.start();
        const QString message = download ? taskErrorOf(AppUpdater::downloadAndExtract(base(), info(0)))
                                         : taskErrorOf(AppUpdater::checkOrThrow(base()));
        QCOMPARE(message, error);
        if (trickleMs) QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        const QString folder = QDir::tempPath() + QStringLiteral("/update_") + QString::number(next_);
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral(".zip")));
        QVERIFY(!QFileInfo::exists(folder));
    }

    // None of these writes a byte outside the target folder.
    void craftedPackages_data() {
        QTest::addColumn<QList<ZipEntry>>("entries");
        QTest::addColumn<QString>("error");
        const QByteArray outside = (tmp_.path() + QStringLiteral("/sandbox/outside.txt")).toUtf8();
        QTest::newRow("dot dot") << QList<ZipEntry>{{"../outside.txt", "x"}}
                                 << "更新包内的文件名不安全（指向上级目录）";
        QTest::newRow("deep dot dot") << QList<ZipEntry>{{"a/b/../../../outside.txt", "x"}} << "指向上级目录";
        QTest::newRow("sibling with the same prefix") << QList<ZipEntry>{{"../update_50/x", "x"}} << "指向上级目录";
        QTest::newRow("absolute") << QList<ZipEntry>{{outside, "x"}} << "绝对路径";
        QTest::newRow("drive letter") << QList<ZipEntry>{{"C:/outside.txt", "x"}} << "盘符";
        QTest::newRow("drive relative") << QList<ZipEntry>{{"C:outside.txt", "x"}} << "盘符";
        // The zip reader may already have turned a "\" into "/"; either way it stays inside.
        QTest::newRow("backslash") << QList<ZipEntry>{{"..\\outside.txt", "x"}} << "不安全";
        QTest::newRow("symlink") << QList<ZipEntry>{{"link", {}, ZipEntry::Kind::Symlink, "/tmp"},
                                                    {"link/outside.txt", "x"}}
                                 << "链接";
        // Zip has no hard links: written as one, it reads back as an empty file of its own name.
        QTest::newRow("hardlink") << QList<ZipEntry>{{"hl", {}, ZipEntry::Kind::Hardlink, outside}} << "";
    }
    void craftedPackages() {
        QFETCH(QList<ZipEntry>, entries);
        QFETCH(QString, error);
        const QString sandbox = tmp_.path() + QStringLiteral("/sandbox");
        QDir(sandbox).removeRecursively();
        QDir().mkpath(sandbox + QStringLiteral("/update_50"));
        const QString zipPath = tmp_.path() + QStringLiteral("/crafted.zip");
        QFile zip(zipPath);
        QVERIFY(zip.open(QIODevice::WriteOnly));
        zip.write(package(entries));
        zip.close();

        const QString message = errorOf(
            [&] { AppUpdater::extractPackage(zipPath, sandbox + QStringLiteral("/update_5"), AppUpdater::exeName()); });
        if (!error.isEmpty()) QVERIFY2(message.contains(error), qPrintable(message));
        for (const QString& f : filesUnder(sandbox)) QVERIFY2(f.startsWith(QStringLiteral("update_5/")), qPrintable(f));
    }

    // Packages of a few hundred kilobytes that unpack far beyond the cap: the unpacking stops at the
    // cap whether the package states its sizes or lies about them, and what was unpacked is gone.
    void zipBombsStopAtTheCap_data() {
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<QString>("error");
        const QByteArray zeros(16 << 20, '\0');
        const QString tooLarge = QStringLiteral("更新包解压后超过 1048576 字节的上限，已停止解压");
        QTest::newRow("one large entry") << package({{"big.bin", zeros}}) << tooLarge;
        QList<ZipEntry> many;
        for (int i = 0; i < 15; ++i) many.append(ZipEntry("part" + QByteArray::number(i), zeros.left(128 * 1024)));
        QTest::newRow("small entries, too large together") << package(many) << tooLarge;
        QTest::newRow("a size that lies") << withStatedSize(package({{"big.bin", zeros}}), "big.bin", 1000) << tooLarge;
        QList<ZipEntry> crowd;
        for (int i = 0; i < 30; ++i) crowd.append(ZipEntry("f" + QByteArray::number(i), "x"));
        QTest::newRow("too many entries") << package(crowd) << QStringLiteral("更新包内的条目超过 20 个，已停止解压");
    }
    void zipBombsStopAtTheCap() {
        QFETCH(QByteArray, zip);
        QFETCH(QString, error);
        AppUpdater::setLimits({.unpackedBytes = 1 << 20, .entries = 20});
        QVERIFY(zip.size() < 512 * 1024);
        const QString zipPath = tmp_.path() + QStringLiteral("/bomb.zip");
        QFile file(zipPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(zip);
        file.close();
        const QString target = tmp_.path() + QStringLiteral("/bomb");
        const QString message = errorOf([&] { AppUpdater::extractPackage(zipPath, target, AppUpdater::exeName()); });
        QCOMPARE(message, error);
        QVERIFY(!QFileInfo::exists(target));
    }

    // A package far below the unpacking cap whose file expands a thousandfold (306 KB that made
    // 300 MB) stops at its expansion, and leaves nothing; so does one split into many files, each
    // within its own allowance; files that pack as a program's do, and a small file of one
    // repeated byte, pass.
    void expansionBeyondTheRatioStops() {
        const QString zipPath = tmp_.path() + QStringLiteral("/expands.zip");
        const QString target = tmp_.path() + QStringLiteral("/expands");
        const auto unpack = [&](const QByteArray& zip) {
            QFile file(zipPath);
            if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("unwritable");
            file.write(zip);
            file.close();
            return errorOf([&] { AppUpdater::extractPackage(zipPath, target, AppUpdater::exeName()); });
        };
        const QByteArray bomb = package({{"data/blank.bin", QByteArray(40 << 20, '\0')}});
        QVERIFY(bomb.size() < 512 * 1024);
        QCOMPARE(unpack(bomb),
                 QStringLiteral("更新包内的文件 data/blank.bin 解压后超过其压缩大小的 100 倍，已停止解压"));
        QVERIFY(!QFileInfo::exists(target));
        QList<ZipEntry> split;
        for (int i = 0; i < 60; ++i)
            split.append(ZipEntry("data/blank" + QByteArray::number(i), QByteArray(1 << 20, '\0')));
        QCOMPARE(unpack(package(split)), QStringLiteral("更新包解压后超过其大小的 100 倍，已停止解压"));
        QVERIFY(!QFileInfo::exists(target));
        QByteArray text;
        for (int i = 0; text.size() < (4 << 20); ++i) text += "line " + QByteArray::number(i) + " of a log\n";
        QCOMPARE(unpack(package({{"small.bin", QByteArray(900 * 1024, '\0')}, {"notes.txt", text}})), QString());
        QVERIFY(QFileInfo::exists(target + QStringLiteral("/small.bin")));
    }

    // A package cut off halfway (a download that ended early and was taken for whole) stops the
    // unpacking partway through: nothing of it stays behind.
    void damagedPackageLeavesNothing() {
        const QString zipPath = tmp_.path() + QStringLiteral("/cut.zip");
        QFile zip(zipPath);
        QVERIFY(zip.open(QIODevice::WriteOnly));
        const QByteArray whole = package();
        zip.write(whole.left(whole.size() / 2));
        zip.close();
        const QString target = tmp_.path() + QStringLiteral("/cut");
        const QString message = errorOf([&] { AppUpdater::extractPackage(zipPath, target, AppUpdater::exeName()); });
        QVERIFY2(message.startsWith(QStringLiteral("更新包已损坏")), qPrintable(message));
        QVERIFY(!QFileInfo::exists(target));
    }

    void packageWithoutTheProgram() {
        const QString zipPath = tmp_.path() + QStringLiteral("/noexe.zip");
        QFile zip(zipPath);
        QVERIFY(zip.open(QIODevice::WriteOnly));
        zip.write(makeZip({{"readme.txt", "r"}, {"lib/app.so", "so"}}));
        zip.close();
        const QString target = tmp_.path() + QStringLiteral("/noexe");
        QCOMPARE(errorOf([&] { AppUpdater::extractPackage(zipPath, target, QStringLiteral("velkaro.exe")); }),
                 QStringLiteral("更新包内未找到 velkaro.exe"));
        QCOMPARE(filesUnder(target), (QStringList{QStringLiteral("lib/app.so"), QStringLiteral("readme.txt")}));
    }

    void installScriptQuotesItsValues() {
        AppUpdater::ScriptParams p;
        p.exePath = QStringLiteral("C:\\Users\\O'Brien\\App\u2019s $env:x\\velkaro.exe");
        p.installDir = QStringLiteral("C:\\Users\\O'Brien\\App\u2019s $env:x");
        p.sourceDir = QStringLiteral("C:\\Temp\\update_2026110201");
        p.backupDir = QStringLiteral("C:\\Temp\\''\\update_2026110201_backup");
        p.processName = QStringLiteral("velkaro");
        p.requiredFiles = AppUpdater::scriptParams(p.sourceDir, 1).requiredFiles;
        p.version = 2026110201;
        p.pid = 4242;
        const QString script = AppUpdater::installScript(p);
        QCOMPARE(psVariable(script, QStringLiteral("exePath")), p.exePath);
        QCOMPARE(psVariable(script, QStringLiteral("installDir")), p.installDir);
        QCOMPARE(psVariable(script, QStringLiteral("backupDir")), p.backupDir);
        QCOMPARE(psVariable(script, QStringLiteral("processName")), p.processName);
        QVERIFY(script.contains(QStringLiteral("\n$version = 2026110201\n")));
        // A package without the program's own files is never copied over the installation.
        QVERIFY(script.contains(QStringLiteral("\n$requiredFiles = @('velkaro.exe', 'data\\app.so')\n")));
        QVERIFY(script.contains(QStringLiteral("\n$logPath = [System.IO.Path]::Combine($installDir, 'update.log')\n")));
        const qsizetype check = script.indexOf(QStringLiteral("if ($missing.Count -gt 0) {"));
        QVERIFY(check > 0 && check < script.indexOf(QStringLiteral("        Copy-UpdateFiles\n")));
        QVERIFY(script.contains(QStringLiteral("\n$targetPid = 4242\n")));
        // Only the process being replaced is stopped, never every process of that name.
        QVERIFY(!script.contains(QStringLiteral("-Name")));
        QVERIFY(script.contains(QStringLiteral("Get-TargetProcess | Stop-Process -Force")));
        // A failed copy puts the backup back before the next attempt and before the restart.
        static const QRegularExpression restoreOnFailure(
            QStringLiteral(R"(catch \{\s+Write-UpdateLog \('第 ' \+ \$attempt \+ ' 次复制失败: '.*\s+Restore-Backup)"));
        QVERIFY(restoreOnFailure.match(script).hasMatch());
        QVERIFY(
            script.contains(QStringLiteral("'更新失败：无法写入程序目录（可能被杀毒占用，或目录需要管理员权限）'")));

        const QString path = AppUpdater::writeInstallScript(script);
        QVERIFY(
            QFileInfo(path).fileName().contains(QRegularExpression(QStringLiteral("^skarn2_update_\\d{13}\\.ps1$"))));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("\xEF\xBB\xBF") + script.toUtf8());
    }

    void installIsWindowsOnly() {
        const QString error = taskErrorOf(AppUpdater::installApk(tmp_.path(), next_));
        QVERIFY(error.startsWith(QStringLiteral("自动安装仅支持 Windows")));
    }

    void progressText_data() {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("determinate");
        QTest::newRow("nothing known") << qint64(0) << qint64(0) << "下载中" << false;
        QTest::newRow("bytes without a total") << qint64(5000) << qint64(0) << "下载中" << false;
        QTest::newRow("total before the first byte")
            << qint64(0) << qint64(1048576) << "下载中 0.0 / 1.0 MB（0%）" << false;
        QTest::newRow("half") << qint64(524288) << qint64(1048576) << "下载中 0.5 / 1.0 MB（50%）" << true;
        QTest::newRow("more than the total")
            << qint64(3 << 20) << qint64(1 << 20) << "下载中 3.0 / 1.0 MB（100%）" << true;
    }
    void progressText() {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QFETCH(bool, determinate);
        UpdateProgressDialog dialog(nullptr);
        dialog.setProgress(received, total, QStringLiteral("下载中"));
        QCOMPARE(dialog.statusText(), text);
        QCOMPARE(dialog.isDeterminate(), determinate);
    }

    void interactiveFlow() {
        PreferencesStore settingsStore(state_.filePath(QStringLiteral("flow.ini")));
        std::unique_ptr<AppSettings> settings(AppSettings::load(settingsStore));
        settings->baseUrl = base();
        ApiClient api(base(), state_.filePath(QStringLiteral("cookies")));
        Apis apis(api);
        AudioService audio;
        AppScope scope(*settings, api, apis, audio);
        QWidget window;
        window.resize(1000, 700);
        auto* page = new QWidget(&window);
        window.show();
        auto toastText = [&window]() -> QString {
            Toast* t = Toast::current(&window);
            return t ? t->message() : QString();
        };
        auto offerDialog = [&window] { return window.findChild<UpdateOfferDialog*>(); };

        // Nothing newer: said only when asked.
        server_->reply("GET", kCheckPath, FakeReply::json(QJsonObject{}));
        zone::launch(checkAndRunWindowsUpdate(page, true));
        QTRY_COMPARE(server_->count(kCheckPath), 1);
        QTest::qWait(50);
        QCOMPARE(toastText(), QString());
        zone::launch(checkAndRunWindowsUpdate(page));
        QCOMPARE(toastText(), QStringLiteral("正在检查更新…"));
        QTRY_COMPARE(toastText(), QStringLiteral("已是最新版本"));

        // A check that failed is a failure, not "up to date".
        server_->reply("GET", kCheckPath, FakeReply::json(QJsonObject{}, 502));
        zone::launch(checkAndRunWindowsUpdate(page));
        QTRY_COMPARE(toastText(), QStringLiteral("更新失败：检查更新失败（HTTP 502）"));

        // An offer answered "稍后再说": nothing is downloaded.
        const QByteArray zip = package();
        serve(zip);
        zone::launch(checkAndRunWindowsUpdate(page, true));
        QTRY_VERIFY(offerDialog());
        QCOMPARE(offerDialog()->windowTitle(), QStringLiteral("发现新版本"));
        QList<QLabel*> labels = offerDialog()->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [&zip](QLabel* l) {
            return l->text() == QStringLiteral("版本 2026.11.02 · %1 MB\n\n下载后将自动完成更新并重启。")
                                    .arg(QString::number(zip.size() / 1048576.0, 'f', 1));
        }));
        offerDialog()->findChild<QPushButton*>(QStringLiteral("later"))->click();
        QTRY_VERIFY(!offerDialog());
        QTest::qWait(50);
        QCOMPARE(server_->count(kZipPath), 0);

        // "立即更新" over a server that stalls: the progress dialog shows the offer's size and closes
        // after the stall limit with the failure toast.
        AppUpdater::setTimeouts({.downloadIdleMs = 300});
        server_->reply("GET", kZipPath, FakeReply::fail(FakeReply::Fault::HangAfterHeaders));
        zone::launch(checkAndRunWindowsUpdate(page));
        QTRY_VERIFY(offerDialog());
        offerDialog()->findChild<QPushButton*>(QStringLiteral("updateNow"))->click();
        QTRY_VERIFY(window.findChild<UpdateProgressDialog*>());
        auto* progress = window.findChild<UpdateProgressDialog*>();
        QCOMPARE(progress->windowTitle(), QStringLiteral("正在更新"));
        QVERIFY(progress->statusText().startsWith(QStringLiteral("下载中 0.0 / ")));
        progress->reject();  // Esc does not close it
        QVERIFY(progress->isVisible());
        QTRY_COMPARE(toastText(), QStringLiteral("更新失败：下载超时：1 秒内没有收到数据"));
        QTRY_VERIFY(!window.findChild<UpdateProgressDialog*>());

        // Through to the install step, which only Windows has.
        serve(zip);
        zone::launch(runWindowsUpdateDownload(page, info(zip.size())));
        // A 300 KB download and its unpacking, slow under the sanitizers on a loaded machine.
        QTRY_VERIFY2_WITH_TIMEOUT(toastText().startsWith(QStringLiteral("更新失败：自动安装仅支持 Windows")),
                                  qPrintable(toastText()), 30000);
        QTRY_VERIFY(!window.findChild<UpdateProgressDialog*>());

        // The page is gone before the answer: nothing is shown.
        serve(zip);
        zone::launch(checkAndRunWindowsUpdate(page));
        delete page;
        QTest::qWait(100);
        QVERIFY(!offerDialog());
    }

    void selftest() {
        serve(package());
        awaitTask(AppUpdater::runSelftest(base()));
        QVERIFY(logged(QStringLiteral("更新自测开始 → ") + base()));
        QVERIFY(logged(QStringLiteral("发现新版 2026.11.02，开始下载…")));
        QVERIFY(logged(QStringLiteral("下载解压完成: ") + QDir::toNativeSeparators(QDir::tempPath())));
        QVERIFY(logged(QStringLiteral("更新自测失败: 自动安装仅支持 Windows")));

        server_->reply("GET", kCheckPath, FakeReply::json(QJsonObject{{"latest", QJsonValue::Null}}));
        awaitTask(AppUpdater::runSelftest(base()));
        QVERIFY(logged(QStringLiteral("服务器无更新版本（检查目录/版本号）")));
    }

    // The whole self-test against the development server, from the saved server address (the
    // switch without a value), through to the step only Windows has.
    void selftestAgainstTheDevelopmentServer() {
        FakeServer server;
        QVERIFY(server.listen());
        DevFixtures dev(server);
        store_->setValue(QStringLiteral("baseUrl"), server.baseUrl());
        AppLogger::instance().clear();
        awaitTask(AppUpdater::runSelftest(QString()));
        store_->remove(QStringLiteral("baseUrl"));

        const QString folder = QDir::tempPath() + QStringLiteral("/update_") + QString::number(next_);
        QVERIFY(logged(QStringLiteral("更新自测开始 → ") + server.baseUrl()));
        QVERIFY(logged(QStringLiteral("下载解压完成: ") + QDir::toNativeSeparators(folder)));
        QVERIFY(logged(QStringLiteral("更新自测失败: 自动安装仅支持 Windows")));
        const QStringList unpacked = filesUnder(folder);
        for (const QString& name :
             {AppUpdater::exeName(), QString::fromLatin1(win_layout::kAppLibrary), QStringLiteral("data/version.json")})
            QVERIFY2(unpacked.contains(name), qPrintable(unpacked.join(u' ')));
        QCOMPARE(server.count(QStringLiteral("/api/app-update/check")), 1);
    }
};

QTEST_MAIN(TestDesktopUpdater)
#include "tst_updater.moc"
