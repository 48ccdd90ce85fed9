// Reading repository archives member by member: members as stored, skipped members take no
// memory, and size caps end the read with a clear error.
#include "app/gamedata/tar_gz_archive.h"

#include "support/servers/github_stand_in.h"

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

using test::GitHubStandIn;
// Packs the files into a gzipped pax tar in a fixed 16 MB buffer, which the packed result has to
// fit. libarchive wants the filter and format chosen before the open, and `used` counts the bytes
// written so far.
QByteArray tarGz(const std::vector<std::pair<std::string, QByteArray>>& files) {
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    std::vector<char> buffer(16 * 1024 * 1024);
    size_t used = 0;
    EXPECT_EQ(archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used), ARCHIVE_OK);
    for (const auto& [name, data] : files) {
        // A tar header stores the size ahead of the data, so name, size and type are set before
        // the header is written, and the data follows it.
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), name.c_str());
        archive_entry_set_size(entry.get(), data.size());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_write_header(writer.get(), entry.get());
        archive_write_data(writer.get(), data.constData(), static_cast<size_t>(data.size()));
    }
    // Closing writes out the buffered gzip data and the end of the tar. The copy below must come
    // after it, or `used` would be short.
    archive_write_close(writer.get());
    return QByteArray(buffer.data(), static_cast<qsizetype>(used));
}

// The filtered read keeps 12 + 5 bytes of the two text members, far under the 1 MB cap, and still
// lists the skipped image.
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

    // With no filter set the 3 MB image counts too, so the same bytes under the same cap now end
    // in an error.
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


TEST(TarGzArchiveTest, ReadsMembersInOrderWithTheirData) {
    const QByteArray archive = GitHubStandIn::makeTarGz({{"repo-main/a.cat", "<catalogue/>"}, {"repo-main/b.gst", ""}});
    const auto members = readTarGz(archive);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, "repo-main/a.cat");
    EXPECT_TRUE(members[0].regularFile);
    EXPECT_EQ(members[0].data, "<catalogue/>");
    EXPECT_EQ(members[1].name, "repo-main/b.gst");
    EXPECT_TRUE(members[1].data.isEmpty());
}

// The bound is on the unpacked size, headers included, not on the size of the archive: 1025 KB of
// zeros pack down to very little and are still refused.
TEST(TarGzArchiveTest, RefusesAnArchiveThatUnpacksPastTheBound) {
    constexpr std::int64_t limit = 1024 * 1024;
    constexpr qsizetype kb = 1024;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, QByteArray>> members;
        bool refused;
    };
    std::vector<std::pair<std::string, QByteArray>> manyEmpty;
    // A tar header takes 512 bytes, so 2100 empty members come to 1,075,200 bytes, past the limit
    // of 1,048,576.
    for (int i = 0; i < 2100; ++i) manyEmpty.emplace_back("top/" + std::to_string(i) + ".cat", QByteArray());
    // A 600 KB member stays under the bound alone, but two reach 1200 KB, so the size has to be
    // added up across members.
    const Case cases[] = {
        {"one member within the bound", {{"top/a.cat", QByteArray(1000 * kb, 'x')}}, false},
        {"one member past the bound", {{"top/a.cat", QByteArray(1025 * kb, '\0')}}, true},
        {"members that pass it together", {{"top/a.cat", QByteArray(600 * kb, 'x')}, {"top/b.cat", QByteArray(600 * kb, 'y')}}, true},
        {"many empty members (their headers count)", manyEmpty, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray archive = GitHubStandIn::makeTarGz(c.members);
        if (!c.refused) {
            EXPECT_EQ(readTarGz(archive, limit).size(), c.members.size());
            continue;
        }
        try {
            readTarGz(archive, limit);
            ADD_FAILURE() << "read past the bound";
        } catch (const GameDataError& e) {
            // The message is the same whichever way the bound is passed, and gives the limit in
            // megabytes.
            EXPECT_EQ(e.message(), "Could not read archive: it unpacks to more than 1 MB");
        }
    }
}

// The cap is inclusive: 30 members pass and the 31st is refused though it is empty, so the count
// decides and not the bytes.
TEST(TarGzArchiveTest, RefusesMoreMembersThanTheCap) {
    std::vector<std::pair<std::string, QByteArray>> members;
    for (int i = 0; i < 30; ++i) members.emplace_back("top/" + std::to_string(i) + ".cat", QByteArray("x"));
    TarGzReadOptions options;
    options.maxMembers = 30;
    EXPECT_EQ(readTarGz(GitHubStandIn::makeTarGz(members), options).size(), 30u);
    members.emplace_back("top/one-more.cat", QByteArray());
    try {
        readTarGz(GitHubStandIn::makeTarGz(members), options);
        ADD_FAILURE() << "read past the cap";
    } catch (const GameDataError& e) {
        EXPECT_EQ(e.message(), "Could not read archive: it holds more than 30 members");
    }
}

TEST(TarGzArchiveTest, BytesThatAreNoArchiveFailWithAMessage) {
    // The first (a gzip stream whose tar header is cut short) once made libarchive fail without a
    // message, and reading that null message crashed.
    const QByteArray cases[] = {
        QByteArray::fromBase64("H4sIAJAcIWsC/+3BAQ0AAADCoPdPbQ43oAcAAAAAAAAAAIA3A5reHScAKAAA"),
        QByteArray("PK\x03\x04 not a tar"),
        QByteArray(),
    };
    for (const QByteArray& bytes : cases) {
        // Base64 keeps the trace printable, as the raw bytes may hold zeros and control
        // characters.
        SCOPED_TRACE(bytes.toBase64().toStdString());
        try {
            readTarGz(bytes);
            ADD_FAILURE() << "read as an archive";
        } catch (const GameDataError& e) {
            // Searching backwards from position 0 can match only at the start, so this is a
            // starts-with check; the rest of the text may differ between cases.
            EXPECT_EQ(e.message().rfind("Could not read archive", 0), 0u) << e.message();
        }
    }
}

}  // namespace
}  // namespace tallyhorn
