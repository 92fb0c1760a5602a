#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Zip archives made on the spot with libarchive, for the update package of the development
// server and for the tests' crafted packages (names that leave the folder, links).
struct ZipEntry {
    enum class Kind { File, Folder, Symlink, Hardlink };
    ZipEntry(QByteArray name = {}, QByteArray data = {}, Kind kind = Kind::File, QByteArray linkTarget = {})
        : name(std::move(name)), data(std::move(data)), kind(kind), linkTarget(std::move(linkTarget)) {}
    QByteArray name;  // written as given, unchecked
    QByteArray data;
    Kind kind;
    QByteArray linkTarget;  // links only
};

QByteArray makeZip(const QList<ZipEntry>& entries);
