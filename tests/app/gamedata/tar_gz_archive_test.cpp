// Reading repository archives member by member: skipped members take no memory, and a size cap
// ends the read with a clear error.
#include "app/gamedata/tar_gz_archive.h"

#include "app/gamedata/game_data_error.h"

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {
namespace {

QByteArray tarGz(const std::vector<std::pair<std::string, QByteArray>>& files) {
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    std::vector<char> buffer(16 * 1024 * 1024);
    size_t used = 0;
    EXPECT_EQ(archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used), ARCHIVE_OK);
    for (const auto& [name, data] : files) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), name.c_str());
        archive_entry_set_size(entry.get(), data.size());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_write_header(writer.get(), entry.get());
        archive_write_data(writer.get(), data.constData(), static_cast<size_t>(data.size()));
    }
    archive_write_close(writer.get());
    return QByteArray(buffer.data(), static_cast<qsizetype>(used));
}

TEST(TarGzArchiveTest, UnwantedMembersAreSkippedAndTheCapEndsTheRead) {
    const QByteArray image(3 * 1024 * 1024, 'x');
    const QByteArray bytes = tarGz({{"repo-main/A.cat", "<catalogue/>"}, {"repo-main/art.png", image}, {"repo-main/B.gst", "<gs/>"}});

    TarGzReadOptions gameData;
    gameData.wanted = [](const QString& name) { return name.endsWith(".cat") || name.endsWith(".gst"); };
    gameData.maxKeptBytes = 1024 * 1024;  // the image alone would pass it
    const auto members = readTarGz(bytes, gameData);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].data, "<catalogue/>");
    EXPECT_TRUE(members[1].data.isEmpty());  // skipped unread
    EXPECT_EQ(members[2].data, "<gs/>");

    TarGzReadOptions everything;
    everything.maxKeptBytes = 1024 * 1024;
    try {
        (void)readTarGz(bytes, everything);
        ADD_FAILURE() << "an archive past the cap was read";
    } catch (const GameDataError& e) {
        EXPECT_NE(std::string(e.what()).find("Archive is too large"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readTarGz(bytes).size(), 3u);  // the default cap is far above this
}

}  // namespace
}  // namespace tallyhorn
