#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace tallyhorn {

// One member of an archive. Only regular files carry data; links, devices and folders are
// reported so that callers can skip them.
struct ArchiveMember {
    QString name;            // as stored, UTF-8
    bool regularFile = false;
    QByteArray data;         // regular files only
};

// How a streaming read treats the members of an archive.
struct TarGzReadOptions {
    // Whether a regular file's data is wanted (by its stored name); others are skipped unread.
    // Empty: every file is wanted.
    std::function<bool(const QString& name)> wanted;
    // The most data kept, summed over the wanted files; past it the read fails.
    std::int64_t maxKeptBytes = std::int64_t(512) * 1024 * 1024;
};

// Reads a gzip-compressed tar archive held in memory member by member, decompressing only what
// `options.wanted` keeps: skipped members (images, documents) never take memory. Throws
// GameDataError when the bytes are not such an archive, or "Archive is too large: ..." past the
// size cap.
std::vector<ArchiveMember> readTarGz(const QByteArray& bytes, const TarGzReadOptions& options);
// Every member, files with their data (the default cap applies).
std::vector<ArchiveMember> readTarGz(const QByteArray& bytes);

}  // namespace tallyhorn
