/*
 * Loads compile contexts from game-system folders written or linked into a scoped data directory,
 * and checks when two loads share one context. The cache belongs to the process, so the fixture
 * empties it around each test. Two tests use a tiny handwritten system whose ids are known; the
 * last uses real faction data and checks little more than that the context is filled.
 */
#include "app/homebrew/homebrew_context_loader.h"

#include "app/gamedata/game_system_service.h"
#include "core/homebrew/compile/homebrew_compile_context.h"
#include "app/gamedata/game_data_test_support.h"
#include "support/test_data.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

// Creates missing parent folders and replaces an existing file. It returns void because a fatal
// assertion needs that, and a failure leaves only this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

class HomebrewContextLoaderTest : public ::testing::Test {
protected:
    // Tests here reuse the same system and catalogue names in different folders, so a context left
    // in the cache could answer for files that are gone.
    void SetUp() override { HomebrewCompileContext::invalidateCache(); }
    void TearDown() override { HomebrewCompileContext::invalidateCache(); }

    void installSmallSystem() {
        writeFile(data_.filePath("BSData/sys_main/System.json"),
                  R"({"gameSystem": {"id": "sys", "costTypes": [{"id": "p", "name": "pts"}],
                      "profileTypes": [{"id": "u", "name": "Unit", "characteristicTypes": []}]}})");
        writeFile(data_.filePath("BSData/sys_main/Base.json"),
                  R"({"catalogue": {"id": "base", "categoryEntries": [{"id": "c1", "name": "Faction: Mine"}]}})");
    }

    test::ScopedDataDirectory data_;
};

TEST_F(HomebrewContextLoaderTest, LoadsFromTheInstalledDataAndForgetsWhenSystemsChange) {
    installSmallSystem();
    const auto first = test::awaitFuture(HomebrewContextLoader::load("sys_main", "Base"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->baseCatalogueId, "base");
    EXPECT_EQ(first->costTypeId(), "p");
    // The same handle comes back, not just an equal context.
    EXPECT_EQ(test::awaitFuture(HomebrewContextLoader::load("sys_main", "Base")), first);

    // Installing or deleting a game system empties the cache.
    GameSystemService::invalidateDownloadedGameSystems();
    const auto second = test::awaitFuture(HomebrewContextLoader::load("sys_main", "Base"));
    // The files haven't changed, so the inequality can only mean that the context was built anew.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->baseCatalogueId, "base");
}

TEST_F(HomebrewContextLoaderTest, FailuresReachTheCallerAndAreNotCached) {
    EXPECT_EQ(test::errorText(HomebrewContextLoader::load("absent_main", "Base")), "Game system directory not found");
    installSmallSystem();
    EXPECT_EQ(test::errorText(HomebrewContextLoader::load("sys_main", "Other")),
              "Base catalogue \"Other\" not found as a JSON catalogue");
    // Neither the missing folder nor the missing catalogue left an entry, and the valid load after
    // them still succeeds.
    EXPECT_EQ(HomebrewContextCache::shared().size(), 0u);
    EXPECT_TRUE(test::awaitFuture(HomebrewContextLoader::load("sys_main", "Base")));
}

TEST_F(HomebrewContextLoaderTest, LoadsAnInstalledRealFaction) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    QDir().mkpath(data_.filePath("BSData"));
    // The link's name is the folder name that the load below asks for; the data itself isn't
    // copied.
    ASSERT_TRUE(QFile::link(QString::fromStdString(dir.string()), data_.filePath("BSData/wh40k-11e_main")));
    const auto context = test::awaitFuture(HomebrewContextLoader::load("wh40k-11e_main", "Imperium - Ultramarines"));
    EXPECT_EQ(context->baseCatalogueName, "Imperium - Ultramarines");
    EXPECT_FALSE(context->rootUnitIds.empty());
    EXPECT_FALSE(context->factionCategoryName.empty());
}

}  // namespace
}  // namespace tallyhorn
