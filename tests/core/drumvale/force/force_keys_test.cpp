// Force keys: the tables read from the system's "ids.json" and "game.json", their inverses and
// lookups, and loading them from the installed data.
#include "core/drumvale/force/force_keys.h"

#include "core/util/log.h"
#include "support/drumvale/force_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

namespace fixture = test::drumvale;

// The ordered JSON type keeps members as the text has them. The plain type sorts them by key, and
// then the tests on file order and on which duplicate wins would prove nothing.
DruForceKeys keysOf(const char* ids, const char* game) {
    return DruForceKeys::fromJson(nlohmann::ordered_json::parse(ids), nlohmann::ordered_json::parse(game));
}

// Flattens a table to "key=value" texts in its own order, so one comparison covers keys, values
// and order.
std::vector<std::string> keysIn(const DruKeyTable& table) {
    std::vector<std::string> out;
    for (const auto& [key, value] : table.entries()) out.push_back(key + "=" + value);
    return out;
}

TEST(DruForceKeysTest, TablesTakeOnlyWellShapedMembersInFileOrder) {
    const DruForceKeys keys = keysOf(fixture::kIdsJson, fixture::kGameJson);
    EXPECT_EQ(keysIn(keys.units), (std::vector<std::string>{"captain=captain", "spearmen=spearmen", "beast=beast", "ghost=ghost"}));
    EXPECT_FALSE(keys.unitById.find("5"));
    EXPECT_EQ(keysIn(keys.aliases), (std::vector<std::string>{"old-north=north", "spear-men=spearmen"}));
    EXPECT_EQ(keysIn(keys.factions), (std::vector<std::string>{"iron=Iron Court", "wild=Wild Kin"}));
    // A loadout id leads to the unit key and the loadout key joined by a slash, so the same
    // loadout name can occur under several units.
    EXPECT_EQ(keys.loadoutById.get("cap-axe"), "captain/axe");
    EXPECT_EQ(keys.subfactionById.get("sf-south"), "south");
    EXPECT_EQ(keys.upgradeKeyForId("up-horn"), "horn");
    EXPECT_EQ(keys.unitKeyForId("spearmen"), "spearmen");
    // An id that is not in the table gives no value, rather than an empty key.
    EXPECT_EQ(keys.unitKeyForId("nobody"), std::nullopt);
}

TEST(DruForceKeysTest, InversesLetTheLaterKeyWinAndFactionsTheFirstName) {
    const DruForceKeys keys = keysOf(
        R"({"units": {"a": "e1", "b": "e2", "c": "e1"}, "upgrades": {"u1": "x", "u2": 3},
            "aliases": {"a": "b", "b": "c"}})",
        R"({"factions": [{"key": "k1", "name": "Same"}, {"key": "k2", "name": "Same"}, {"key": "k3", "name": "same"}, "junk"]})");
    // Both "a" and "c" have the id "e1". The inverse is filled in file order, so "c" overwrites
    // "a".
    EXPECT_EQ(keys.unitKeyForId("e1"), "c");
    EXPECT_EQ(keys.unitKeyForId("e2"), "b");
    // "u2" has a number for its id and is left out; the members beside it are kept.
    EXPECT_EQ(keys.upgrades.size(), 1u);
    // Names work the other way round from ids: "k1" stays when "k2" brings the same name. The
    // match is exact, so "same" is a name of its own and "SAME" finds nothing.
    EXPECT_EQ(keys.factionKeyForName("Same"), "k1");
    EXPECT_EQ(keys.factionKeyForName("same"), "k3");
    EXPECT_EQ(keys.factionKeyForName("SAME"), std::nullopt);
    // One step only.
    EXPECT_EQ(keys.current("a"), "b");
    // A key without an alias comes back unchanged, so callers can pass current keys and old ones
    // alike.
    EXPECT_EQ(keys.current("z"), "z");
}

TEST(DruForceKeysTest, BadShapesGiveEmptyTables) {
    // Absent members and members of the wrong type end the same way, as empty tables and without
    // an exception. Here "factions" is wrong too, an object where a list is expected.
    for (const char* ids : {R"({})", R"({"units": [], "loadouts": "x", "aliases": null})"}) {
        const DruForceKeys keys = keysOf(ids, R"({"factions": {"k": "v"}})");
        EXPECT_TRUE(keys.units.empty());
        EXPECT_TRUE(keys.loadouts.empty());
        EXPECT_TRUE(keys.aliases.empty());
        EXPECT_TRUE(keys.factions.empty());
    }
}

// Gives each test a data root of its own on disk, and collects what loading logs at warning level
// or above.
class DruForceKeysLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() / ("dru-keys-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that ended before TearDown may have left under the same name.
        std::filesystem::remove_all(root);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::optional<DruForceKeys> load() {
        // The sink lives only for this call, so warnings logged elsewhere in a test are not
        // collected. The list itself grows over repeated calls until a test clears it.
        ScopedLogSink sink([this](LogLevel level, std::string_view line) {
            if (level >= LogLevel::warning) warnings.emplace_back(line);
        });
        return DruForceKeys::load(root, fixture::kSystemDir);
    }

    std::filesystem::path root;
    std::vector<std::string> warnings;
};

TEST_F(DruForceKeysLoadTest, ReadsBothFilesOfTheSystem) {
    fixture::writeMeta(root);
    const auto keys = load();
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->units.size(), 4u);
    EXPECT_EQ(keys->factionKeyForName(fixture::kFaction), "iron");
    EXPECT_TRUE(warnings.empty());
    // Nothing is cached: a changed file is read again.
    fixture::writeFile(root / fixture::kSystemDir / "meta" / "game.json", R"({"factions": []})");
    // The file is still well formed, so loading succeeds and only the faction lookup comes back
    // empty. Had load() given nothing, the arrow would have no value to work on.
    EXPECT_EQ(load()->factionKeyForName(fixture::kFaction), std::nullopt);
}

TEST_F(DruForceKeysLoadTest, AMissingFileGivesNothingQuietly) {
    for (bool ids : {true, false}) {
        // The root is emptied for each round; otherwise the file from the round before would
        // complete the pair and loading would succeed.
        std::filesystem::remove_all(root);
        fixture::writeMeta(root, fixture::kSystemDir, ids, !ids);
        EXPECT_FALSE(load());
    }
    EXPECT_TRUE(warnings.empty());
}

TEST_F(DruForceKeysLoadTest, UnreadableFilesAreWarnedAbout) {
    // The first text is valid JSON but not an object, the second does not parse, and the third is
    // an empty file.
    const char* bad[] = {"[1, 2]", "{not json", ""};
    for (const char* text : bad) {
        // Both good files are written first, so the bad "ids.json" is the only reason for loading
        // to fail.
        fixture::writeMeta(root);
        fixture::writeFile(root / fixture::kSystemDir / "meta" / "ids.json", text);
        warnings.clear();
        EXPECT_FALSE(load()) << text;
        // Checking the count first also guards the index below, as an empty list would have no
        // element 0.
        ASSERT_EQ(warnings.size(), 1u) << text;
        EXPECT_TRUE(warnings[0].starts_with("Could not read force keys for \"drumvale_main\": ")) << warnings[0];
    }
}

}  // namespace
}  // namespace tallyhorn
