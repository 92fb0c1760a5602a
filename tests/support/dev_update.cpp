// The update server: when it offers one, always one build newer than the running program, with a
// small package that holds the program's file at its root, so that the update self-test runs
// through to the Windows-only install step.
#include <QCoreApplication>
#include <QFileInfo>
#include <QRandomGenerator>

#include "build_config.h"
#include "services/win_layout.h"
#include "dev_fixtures.h"
#include "dev_util.h"
#include "zip_writer.h"

void DevFixtures::addUpdateRoutes() {
    const qint64 build = QByteArray(VELKARO_BUILD_NUMBER).toLongLong() + 1;
    const QString path = QStringLiteral("/downloads/velkaro-") + QString::number(build) + QStringLiteral(".zip");
    QByteArray filler(256 * 1024, Qt::Uninitialized);
    QRandomGenerator rng(7);  // not compressible, so the download shows progress
    for (char& c : filler) c = char(rng.bounded(256));
    QList<ZipEntry> entries{
        {"velkaro", "#!/bin/sh\necho velkaro\n"},
        {"velkaro.exe", "MZ"},
        {"data/", {}, ZipEntry::Kind::Folder},
        {win_layout::kAppLibrary, filler},
        {"data/version.json", "{\"build\": " + QByteArray::number(build) + "}"},
    };
    // A test that serves these routes in its own process updates itself: its program is in the
    // package too.
    const QByteArray self = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
    if (!self.isEmpty() && self != "velkaro" && self != "velkaro.exe" && self != "velkaro-devserver")
        entries.append({self, "test program"});
    const QByteArray package = makeZip(entries);

    server().route(
        "GET", QStringLiteral("/api/app-update/check"), [this, build, path, size = package.size()](const FakeRequest&) {
            if (!offersUpdate_) return FakeReply::json(QJsonObject{{"latest", QJsonValue::Null}});
            return FakeReply::json(
                QJsonObject{{"latest", QJsonObject{{"version", build},
                                                   {"versionName", QStringLiteral("2026.11.02")},
                                                   {"size", double(size)},
                                                   {"downloadUrl", path},
                                                   {"releaseNote", QStringLiteral("开发服务器的测试更新")}}}});
        });
    server().route("GET", path, [package](const FakeRequest&) {
        FakeReply reply;
        reply.body = package;
        reply.contentType = "application/zip";
        return reply;
    });
}
