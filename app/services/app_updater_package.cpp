// The update package reader: the one user of libarchive, a module of its own (see
// platform/optional_module.h) so that the program loads libarchive and its formats only when an
// update is installed. Entry: velkaro_extract_package, which throws PlatformError.
//
// A package is outside input: a few hundred kilobytes of zip can unpack to gigabytes. What it
// unpacks to is counted as it is written, on the bytes that come out rather than the sizes the
// package states, and held to a cap on the whole, on the number of entries and on how far it
// expands beyond the package bytes that held it: each file, and the package as a whole (the
// files' allowance is per file, and a thousand small bombs are a large one).
#include <archive.h>
#include <archive_entry.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>

#include "base/safe_number.h"
#include "json/reply_text.h"
#include "platform/platform_error.h"

namespace {

// What a message quotes of a file name or an error stays a short piece of it.
constexpr qsizetype kPackageQuoteChars = 200;

// The entry's name as a path inside the target folder, or a refusal. Only "/" separates: a "\"
// is a separator on Windows, so a name holding one is refused rather than read two ways.
QString packageEntryPath(const QString& name) {
    auto refuse = [&name](const QString& why) {
        return PlatformError(QStringLiteral("更新包内的文件名不安全（") + why + QStringLiteral("）：") +
                             cutReplyText(name, kPackageQuoteChars));
    };
    if (name.isEmpty()) throw refuse(QStringLiteral("空文件名"));
    if (name.contains(u'\\')) throw refuse(QStringLiteral("含有反斜杠"));
    if (name.startsWith(u'/')) throw refuse(QStringLiteral("绝对路径"));
    if (name.contains(u':')) throw refuse(QStringLiteral("含有盘符或冒号"));
    QStringList parts;
    for (const QString& part : name.split(u'/')) {
        if (part == QLatin1String("..")) throw refuse(QStringLiteral("指向上级目录"));
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        parts.append(part);
    }
    return parts.join(u'/');
}

// What the package reader keeps open; released on every way out.
struct PackageArchives {
    archive* reader = archive_read_new();
    archive* writer = archive_write_disk_new();
    ~PackageArchives() {
        archive_read_free(reader);
        archive_write_free(writer);
    }
};

// Stops the unpacking for a limit: what was unpacked is removed, so that a package that was too
// large does not stay behind in the temporary folder at the size of the limit.
[[noreturn]] void refuseOverLimit(const QString& root, const QString& text) {
    QDir(root).removeRecursively();
    throw PlatformError(text);
}

QString archiveError(archive* a) {
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("未知错误");
}

QString unpackFailure(const QString& name, archive* a) {
    return QStringLiteral("无法解压 ") + cutReplyText(name, kPackageQuoteChars) + QStringLiteral("：") +
           archiveError(a);
}

// Empties `target` and answers its real path, so that the extraction's own link checks see no
// link on the way there.
QString freshTarget(const QString& target) {
    const QFileInfo targetInfo(target);
    if (targetInfo.isSymLink())
        QFile::remove(target);  // the link itself, never what it points to
    else if (targetInfo.exists())
        QDir(target).removeRecursively();
    if (!QDir().mkpath(target))
        throw PlatformError(QStringLiteral("无法创建解压目录 ") + QDir::toNativeSeparators(target));
    const QString root = QFileInfo(target).canonicalFilePath();
    if (root.isEmpty()) throw PlatformError(QStringLiteral("无法创建解压目录 ") + QDir::toNativeSeparators(target));
    return root;
}

// Where a file entry goes under `root`; empty for a folder, which is made with its files. Links,
// other kinds of entry and paths that leave `root` are refused.
QString destinationOf(archive_entry* entry, const QString& name, const QString& root) {
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || archive_entry_filetype(entry) == AE_IFLNK)
        throw PlatformError(QStringLiteral("更新包内含有链接，已拒绝：") + cutReplyText(name, kPackageQuoteChars));
    const QString relative = packageEntryPath(name);
    if (archive_entry_filetype(entry) == AE_IFDIR) return {};
    if (archive_entry_filetype(entry) != AE_IFREG || relative.isEmpty())
        throw PlatformError(QStringLiteral("更新包内含有不支持的条目：") + cutReplyText(name, kPackageQuoteChars));
    const QString path = QDir::cleanPath(root + u'/' + relative);
    if (!path.startsWith(root + u'/'))
        throw PlatformError(QStringLiteral("更新包内的文件会写到解压目录之外：") +
                            cutReplyText(name, kPackageQuoteChars));
    return path;
}

// What a file may unpack to before its expansion is measured: small files of one repeated byte
// (a blank table, a zeroed buffer) pack far tighter than any ratio a program's files reach.
constexpr qint64 kExpansionAllowance = qint64(1) << 20;

// The files of one package as they are written, held together to `maxBytes`, each to `ratio`
// times the package bytes its data took (past kExpansionAllowance), and all of them to `ratio`
// times the package bytes read so far (past one kExpansionAllowance for the package).
struct Unpacking {
    PackageArchives& ar;
    QString root;
    qint64 maxBytes = 0;
    qint64 ratio = 0;
    QString tooLargeText;
    QString expansionText;
    QString packageExpansionText;
    qint64 unpacked = 0;

    // The package bytes read so far. The reader only counts what it has taken from the file (a
    // read ahead is not taken), and an entry's data is read at once after its header, so what
    // this grows by while an entry is read is what that entry's data took.
    qint64 packedSoFar() const { return archive_filter_bytes(ar.reader, -1); }

    void writeFile(archive_entry* entry, const QString& name, const QString& path) {
        // A stated size over what is left stops the package before a byte of it is written.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > maxBytes - unpacked)
            refuseOverLimit(root, tooLargeText);
        const qint64 packedAtStart = packedSoFar();

        QDir().mkpath(QFileInfo(path).absolutePath());
#ifdef Q_OS_WIN
        // Windows writes by the wide name; a UTF-8 one would pass through the ANSI code page, which
        // cannot spell every user's profile path (the temporary folder lies in it).
        archive_entry_copy_pathname_w(entry, path.toStdWString().c_str());
#else
        archive_entry_set_pathname_utf8(entry, path.toUtf8().constData());
#endif
        if (archive_write_header(ar.writer, entry) < ARCHIVE_WARN) throw PlatformError(unpackFailure(name, ar.writer));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int rd = ARCHIVE_OK;
        qint64 entryEnd = 0;  // an offset past the end would make a file of that length too
        while ((rd = archive_read_data_block(ar.reader, &block, &size, &offset)) == ARCHIVE_OK) {
            entryEnd = std::max(entryEnd, safe::add(offset, qint64(size)));
            if (offset < 0 || entryEnd > maxBytes - unpacked) {
                archive_write_finish_entry(ar.writer);
                refuseOverLimit(root, tooLargeText);
            }
            // Counted on the bytes that come out, whatever the entry says of its sizes.
            const qint64 packed = std::max<qint64>(0, packedSoFar() - packedAtStart);
            if (entryEnd > safe::add(kExpansionAllowance, safe::mul(ratio, packed))) {
                archive_write_finish_entry(ar.writer);
                refuseOverLimit(root, expansionText.arg(cutReplyText(name, kPackageQuoteChars)));
            }
            if (safe::add(unpacked, entryEnd) > safe::add(kExpansionAllowance, safe::mul(ratio, packedSoFar()))) {
                archive_write_finish_entry(ar.writer);
                refuseOverLimit(root, packageExpansionText);
            }
            if (archive_write_data_block(ar.writer, block, size, offset) < ARCHIVE_WARN)
                throw PlatformError(unpackFailure(name, ar.writer));
        }
        if (rd != ARCHIVE_EOF) throw PlatformError(QStringLiteral("更新包已损坏：") + archiveError(ar.reader));
        unpacked += entryEnd;
        if (archive_write_finish_entry(ar.writer) < ARCHIVE_WARN) throw PlatformError(unpackFailure(name, ar.writer));
    }
};

}  // namespace

extern "C" Q_DECL_EXPORT void velkaro_extract_package(const QString& zipPath, const QString& target,
                                                      const QString& exeName, qint64 maxBytes, qint64 maxEntries,
                                                      qint64 expansionRatio) {
    const QString root = freshTarget(target);
    // Whatever stops the unpacking (a damaged archive, a refused name, a limit) leaves nothing of
    // it in the temporary folder.
    auto removeUnpacked = qScopeGuard([&root] { QDir(root).removeRecursively(); });
    QFile zip(zipPath);
    if (!zip.open(QIODevice::ReadOnly)) throw PlatformError(QStringLiteral("无法读取更新包：") + zip.errorString());
    PackageArchives ar;
    archive_read_support_format_zip(ar.reader);
    // Plain files only, no owners or permissions from the package, and libarchive's own refusal of
    // ".." and of writing through links. The paths handed to it are absolute by construction, so
    // its refusal of absolute paths is left off; the names were checked before.
    archive_write_disk_set_options(ar.writer, ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_fd(ar.reader, zip.handle(), 64 * 1024) != ARCHIVE_OK)
        throw PlatformError(QStringLiteral("更新包不是有效的 zip 文件：") + archiveError(ar.reader));

    Unpacking unpacking{
        ar,
        root,
        maxBytes,
        expansionRatio,
        QStringLiteral("更新包解压后超过 ") + QString::number(maxBytes) + QStringLiteral(" 字节的上限，已停止解压"),
        QStringLiteral("更新包内的文件 %1 解压后超过其压缩大小的 ") + QString::number(expansionRatio) +
            QStringLiteral(" 倍，已停止解压"),
        QStringLiteral("更新包解压后超过其大小的 ") + QString::number(expansionRatio) +
            QStringLiteral(" 倍，已停止解压")};
    qint64 entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(ar.reader, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) throw PlatformError(QStringLiteral("更新包已损坏：") + archiveError(ar.reader));
        if (++entries > maxEntries)
            refuseOverLimit(root, QStringLiteral("更新包内的条目超过 ") + QString::number(maxEntries) +
                                      QStringLiteral(" 个，已停止解压"));
        const char* rawName = archive_entry_pathname_utf8(entry);
        if (!rawName) throw PlatformError(QStringLiteral("更新包内有无法识别的文件名"));
        const QString name = QString::fromUtf8(rawName);
        const QString path = destinationOf(entry, name, root);
        if (!path.isEmpty()) unpacking.writeFile(entry, name, path);
    }

    // A whole package without the program stays for a look at what it held; the install refuses it.
    removeUnpacked.dismiss();
    if (!QFileInfo(root + u'/' + exeName).isFile()) throw PlatformError(QStringLiteral("更新包内未找到 ") + exeName);
}
