#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace tallyhorn {

struct ArchiveMember {
    QString name;            // as stored, UTF-8
    bool regularFile = false;
    QByteArray data;         // regular files only
};

// The most an archive may unpack to, counting each member's data and its header block, skipped
// members included. A repository of game data unpacks to well under a tenth of this; a small
// download that claims more (a compression bomb, a sparse member full of holes) is refused before
// it fills memory or keeps the reader busy.
inline constexpr std::int64_t kMaxUnpackedArchiveBytes = 256LL * 1024 * 1024;

// How a streaming read treats the members of an archive.
struct TarGzReadOptions {
    // Whether a regular file's data is wanted (by its stored name); others are skipped unread.
    // Empty: every file is wanted.
    std::function<bool(const QString& name)> wanted;
    // The most data kept, summed over the wanted files; past it the read fails.
    std::int64_t maxKeptBytes = std::int64_t(512) * 1024 * 1024;
    // The most the whole archive may unpack to (see kMaxUnpackedArchiveBytes).
    std::int64_t maxUnpackedBytes = kMaxUnpackedArchiveBytes;
    // The most members (files, folders, links) an archive may hold: game data is a few hundred
    // files, and each member costs its header's time however small it is.
    std::int64_t maxMembers = 10000;
};

// Reads a gzip-compressed tar archive held in memory member by member, decompressing only what
// `options.wanted` keeps: skipped members (images, documents) never take memory. Throws
// GameDataError when the bytes are not such an archive, or past either size cap.
std::vector<ArchiveMember> readTarGz(const QByteArray& bytes, const TarGzReadOptions& options);
// Every member, files with their data, under the given unpacked-size cap.
std::vector<ArchiveMember> readTarGz(const QByteArray& bytes, std::int64_t maxUnpackedBytes = kMaxUnpackedArchiveBytes);

}  // namespace tallyhorn
