#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Zip archives made on the spot with libarchive, for the update package of the development
// server and for the tests' crafted packages (names that leave the folder, links).
struct ZipEntry {
    enum class Kind { File, Folder, Symlink, Hardlink };
    QByteArray name;  // written as given, unchecked
    QByteArray data;
    Kind kind = Kind::File;
    QByteArray linkTarget;  // links only
};

QByteArray makeZip(const QList<ZipEntry>& entries);
