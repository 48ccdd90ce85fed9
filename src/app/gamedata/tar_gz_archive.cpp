#include "app/gamedata/tar_gz_archive.h"

#include "app/gamedata/game_data_error.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>

namespace tallyhorn {

namespace {

constexpr std::int64_t kHeaderBytes = 512;  // one tar header block, so that empty members count too
// The most set aside for one member before its data is read; a larger member grows as it is read.
constexpr std::int64_t kMaxReservedMemberBytes = std::int64_t(32) * 1024 * 1024;

[[noreturn]] void tooLargeUnpacked(std::int64_t limit) {
    throw GameDataError("Could not read archive: it unpacks to more than " + std::to_string(limit / (1024 * 1024)) +
                        " MB");
}

[[noreturn]] void tooLargeKept(std::int64_t limit) {
    throw GameDataError("Archive is too large: its game-data files exceed " + std::to_string(limit / (1024 * 1024)) +
                        " MB");
}

// libarchive's message, which it does not always set (a gzip stream that ends inside its header).
std::string why(archive* reader) {
    const char* text = archive_error_string(reader);
    return text ? text : "unknown error";
}

}  // namespace

std::vector<ArchiveMember> readTarGz(const QByteArray& bytes, std::int64_t maxUnpackedBytes) {
    TarGzReadOptions options;
    options.maxUnpackedBytes = maxUnpackedBytes;
    options.maxKeptBytes = maxUnpackedBytes;
    return readTarGz(bytes, options);
}

std::vector<ArchiveMember> readTarGz(const QByteArray& bytes, const TarGzReadOptions& options) {
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.constData(), static_cast<size_t>(bytes.size())) != ARCHIVE_OK)
        throw GameDataError("Could not read archive: " + why(reader.get()));

    const std::int64_t maxUnpacked = options.maxUnpackedBytes;
    std::vector<ArchiveMember> members;
    std::int64_t kept = 0;
    std::int64_t unpacked = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) throw GameDataError("Could not read archive: " + why(reader.get()));
        unpacked += kHeaderBytes;
        if (unpacked > maxUnpacked) tooLargeUnpacked(maxUnpacked);
        if (static_cast<std::int64_t>(members.size()) >= options.maxMembers)
            throw GameDataError("Could not read archive: it holds more than " + std::to_string(options.maxMembers) + " members");
        ArchiveMember member;
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* raw = utf8 ? utf8 : archive_entry_pathname(entry);
        member.name = QString::fromUtf8(raw ? raw : "");
        member.regularFile = archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
        const bool sizeKnown = archive_entry_size_is_set(entry);
        const std::int64_t declared = sizeKnown ? archive_entry_size(entry) : 0;
        // A declared size past a bound fails at once, before any of it is unpacked.
        if (member.regularFile && declared > maxUnpacked - unpacked) tooLargeUnpacked(maxUnpacked);
        const bool wanted = member.regularFile && (!options.wanted || options.wanted(member.name));
        if (wanted && declared > options.maxKeptBytes - kept) tooLargeKept(options.maxKeptBytes);
        if (wanted) {
            // Sized once from the header: growing by appends leaves each member up to twice its
            // size, and the whole archive is held unpacked at once. A header may lie, so only a
            // bounded amount is set aside ahead of the data.
            if (sizeKnown && declared > 0) member.data.reserve(static_cast<qsizetype>(std::min(declared, kMaxReservedMemberBytes)));
            char buffer[65536];
            for (;;) {
                const la_ssize_t read = archive_read_data(reader.get(), buffer, sizeof buffer);
                if (read == 0) break;
                if (read < 0) throw GameDataError("Could not read archive member: " + why(reader.get()));
                kept += read;
                unpacked += read;
                if (unpacked > maxUnpacked) tooLargeUnpacked(maxUnpacked);
                if (kept > options.maxKeptBytes) tooLargeKept(options.maxKeptBytes);
                member.data.append(buffer, static_cast<qsizetype>(read));
            }
        } else {
            // Skipped members still cost the time of inflating them: count what they declare.
            if (member.regularFile) unpacked += declared;
            archive_read_data_skip(reader.get());
        }
        members.push_back(std::move(member));
    }
    return members;
}

}  // namespace tallyhorn
