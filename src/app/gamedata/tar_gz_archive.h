#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <vector>

namespace tallyhorn {

// One member of an archive. Only regular files carry data; links, devices and folders are
// reported so that callers can skip them.
struct ArchiveMember {
    QString name;            // as stored, UTF-8
    bool regularFile = false;
    QByteArray data;         // regular files only
};

// Reads a whole gzip-compressed tar archive held in memory. Throws GameDataError when the bytes
// are not such an archive.
std::vector<ArchiveMember> readTarGz(const QByteArray& bytes);

}  // namespace tallyhorn
