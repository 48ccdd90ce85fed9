#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <vector>

namespace tallyhorn {

// One member of an archive. Only regular files carry data; links, devices and folders are
// reported so that callers can skip them.
struct ArchiveMember {
    QString name;            // as stored, UTF-8
    bool regularFile = false;
    QByteArray data;         // regular files only
};

// The most an archive may unpack to, counting each member's data and its header block. A
// repository of game data unpacks to well under a tenth of this; a small download that claims
// more (a compression bomb, a sparse member full of holes) is refused before it fills memory.
inline constexpr std::int64_t kMaxUnpackedArchiveBytes = 256LL * 1024 * 1024;

// Reads a whole gzip-compressed tar archive held in memory. Throws GameDataError when the bytes
// are not such an archive, or when it unpacks to more than `maxUnpackedBytes`.
std::vector<ArchiveMember> readTarGz(const QByteArray& bytes, std::int64_t maxUnpackedBytes = kMaxUnpackedArchiveBytes);

}  // namespace tallyhorn
