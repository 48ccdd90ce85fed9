// Reading repository archives: members as stored, and the bound on what an archive unpacks to.
#include "app/gamedata/game_data_error.h"
#include "app/gamedata/tar_gz_archive.h"

#include "support/servers/github_stand_in.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::GitHubStandIn;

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

TEST(TarGzArchiveTest, RefusesAnArchiveThatUnpacksPastTheBound) {
    constexpr std::int64_t limit = 1024 * 1024;
    constexpr qsizetype kb = 1024;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, QByteArray>> members;
        bool refused;
    };
    std::vector<std::pair<std::string, QByteArray>> manyEmpty;
    for (int i = 0; i < 2100; ++i) manyEmpty.emplace_back("top/" + std::to_string(i) + ".cat", QByteArray());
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
            EXPECT_EQ(e.message(), "Could not read archive: it unpacks to more than 1 MB");
        }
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
        SCOPED_TRACE(bytes.toBase64().toStdString());
        try {
            readTarGz(bytes);
            ADD_FAILURE() << "read as an archive";
        } catch (const GameDataError& e) {
            EXPECT_EQ(e.message().rfind("Could not read archive", 0), 0u) << e.message();
        }
    }
}

}  // namespace
}  // namespace tallyhorn
