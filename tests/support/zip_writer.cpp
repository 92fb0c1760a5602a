/*
 * Packs a list of entries into a deflated zip held wholly in memory. One buffer is sized up front
 * from the entries, libarchive writes each header and any file data into it in list order, and the
 * part in use is returned as a copy.
 */
#include "zip_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <vector>

QByteArray makeZip(const QList<ZipEntry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_zip_set_compression_deflate(a);
    // Room for the archive: the entries and their headers.
    qsizetype room = 4096;
    // The buffer can't grow once opened, so this errs high: a 5-byte name with 100 bytes of data
    // adds 100 + 15 + 256 = 371.
    for (const ZipEntry& e : entries) room += e.data.size() + e.name.size() * 3 + e.linkTarget.size() + 256;
    std::vector<char> buffer(static_cast<size_t>(room));
    size_t used = 0;
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const ZipEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.constData());
        // A fixed time keeps the output independent of when it is made.
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (e.kind) {
            case ZipEntry::Kind::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_perm(entry, 0644);
                archive_entry_set_size(entry, e.data.size());
                break;
            case ZipEntry::Kind::Folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                archive_entry_set_perm(entry, 0755);
                break;
            case ZipEntry::Kind::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_perm(entry, 0777);
                archive_entry_set_symlink(entry, e.linkTarget.constData());
                break;
            case ZipEntry::Kind::Hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_perm(entry, 0644);
                archive_entry_set_hardlink(entry, e.linkTarget.constData());
                break;
        }
        archive_write_header(a, entry);
        // Data given for a folder or link is ignored.
        if (e.kind == ZipEntry::Kind::File && !e.data.isEmpty())
            archive_write_data(a, e.data.constData(), size_t(e.data.size()));
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory, so the count in used is final only after it.
    archive_write_close(a);
    archive_write_free(a);
    return QByteArray(buffer.data(), qsizetype(used));
}
