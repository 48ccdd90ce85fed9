/*
 * Compiles a fuller pack against installed game data, writes the document to disk and reads it
 * back through the catalogue reader, so that writer and reader are checked against each other. The
 * pack is built from the compile context, because its base catalogue and its official weapon must
 * exist in the installed data. A recursive walk over the raw JSON then confirms that the links
 * lead to something known. The test first asks for the game data directory, on which everything
 * after it depends.
 */
#include "core/homebrew/compile/homebrew_compiler.h"

#include "core/gamedata/game_data_file.h"
#include "core/homebrew/compile/homebrew_ids.h"
#include "compiler_fixture.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>

namespace tallyhorn {
namespace {

// A pack of one squad with a pack weapon and an official one, a character that leads it, and a
// detachment with an enhancement and an upgrade, written against an installed faction.
HomebrewPack realPack(const HomebrewCompileContext& context) {
    HomebrewPack pack;
    // The derived ids depend on this value, and the test recomputes some of them from the same
    // string, so both must change together.
    pack.id = "acceptance";
    pack.name = "Hive Raiders";
    pack.author = "Tester";
    pack.gameSystemId = "wh40k-11e_main";
    pack.baseCatalogueName = context.baseCatalogueName;

    HbWeapon spitter;
    spitter.id = "spitter";
    spitter.name = "Acid spitter";
    // Relies on a newly made weapon already holding one profile.
    spitter.profiles.front().keywords = "Lethal Hits, Assault";
    HbUnit swarm;
    swarm.id = "swarm";
    swarm.name = "Acid Swarm";
    swarm.minModels = 5;
    swarm.maxModels = 10;
    swarm.basePoints = 80;
    swarm.weapons = {spitter};
    HbModelType beast;
    beast.id = "beast";
    beast.name = "Acid Beast";
    beast.stats.set("T", "4");
    HbWargearSlot guns;
    guns.id = "guns";
    HbWeaponOption own, official;
    own.weapons = {test::packRef("spitter")};
    // Takes whichever weapon the context lists first, so no id from the installed data is fixed
    // here. The map must not be empty.
    official.weapons = {test::officialRef(context.weaponIds.begin()->first)};
    guns.options = {own, official};
    beast.wargear = {guns};
    swarm.models = {beast};

    HbUnit prime;
    prime.id = "prime";
    prime.name = "Acid Prime";
    prime.categories = {"Character", "Infantry"};
    // Refers by name to the other unit of this same pack, not to one from the game data.
    prime.leaderTargets = {"Acid Swarm"};
    prime.coreAbilities = {"Deadly Demise D3"};
    prime.basePoints = 60;
    pack.units = {swarm, prime};

    HbDetachment host;
    host.id = "host";
    host.name = "Acid Host";
    host.ruleName = "Corrosion";
    host.ruleText = "Everything melts.";
    HbEnhancement gland;
    gland.id = "gland";
    gland.name = "Acid Gland";
    gland.pts = 15;
    HbEnhancement carapace;
    carapace.id = "carapace";
    carapace.name = "Etched Carapace";
    carapace.isUpgrade = true;
    host.enhancements = {gland, carapace};
    pack.detachments = {host};
    return pack;
}

// Every "targetId" below the node, with the key it sits under.
void collectTargets(const HbJson& node, const std::function<void(const std::string&, const HbJson&)>& visit) {
    // Links are reported as elements of an array, under that array's key; an object held directly
    // by a key is only descended into.
    if (node.is_object()) {
        for (const auto& item : node.items()) {
            if (item.value().is_array()) {
                for (const HbJson& child : item.value()) {
                    if (child.is_object() && child.contains("targetId")) visit(item.key(), child);
                    // Goes on below a link that was just reported, since a link can contain
                    // further links.
                    collectTargets(child, visit);
                }
            } else if (item.value().is_object()) {
                collectTargets(item.value(), visit);
            }
        }
    }
}

TEST(HomebrewCompilerRealDataTest, CompiledPackReadsAsACatalogueWhoseLinksResolve) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const auto context = HomebrewCompileContext::build(dir, "Tyranids");
    const HomebrewPack pack = realPack(*context);
    const auto result = HomebrewCompiler(pack, *context).compile();
    ASSERT_TRUE(result.ok()) << result.errors.front();
    EXPECT_EQ(result.catalogueName, "Tyranids - Hive Raiders [Homebrew]");

    test::HbTempDir out;
    const auto file = out.path() / (result.catalogueName + ".json");
    test::writeJson(file, result.catalogue);
    const Catalogue catalogue = GameDataFile::readCatalogue(file);
    EXPECT_EQ(catalogue.id, HomebrewIds::catalogue("acceptance"));
    EXPECT_EQ(catalogue.name, result.catalogueName);
    // The compiler writes the revision as a number, while the reader hands it back as text.
    EXPECT_EQ(catalogue.revision, "1");
    ASSERT_GE(catalogue.catalogueLinks.size(), 1u);
    // The base catalogue's link comes first and the links that catalogue has itself follow, which
    // is why only a minimum count is required above.
    EXPECT_EQ(catalogue.catalogueLinks[0].targetId, context->baseCatalogueId);
    // One weapon, two units, one detachment; two root links; the enhancement and upgrade groups.
    EXPECT_EQ(catalogue.sharedSelectionEntries.size(), 4u);
    EXPECT_EQ(catalogue.entryLinks.size(), 2u);
    EXPECT_EQ(catalogue.sharedSelectionEntryGroups.size(), 2u);

    std::set<std::string> compiled;
    for (const SelectionEntry& entry : catalogue.sharedSelectionEntries) compiled.insert(entry.id);
    // A root link is only useful if its target is a shared entry of this same document.
    for (const EntryLink& link : catalogue.entryLinks) EXPECT_TRUE(compiled.count(link.targetId)) << link.name;
    EXPECT_TRUE(compiled.count(HomebrewIds::unit("acceptance", "swarm")));

    // Every link of the document reaches the compiled entries, the pack's categories and rules,
    // or the installed game data.
    std::set<std::string> categories;
    // Holds the game data's categories as well as those the pack created, so links to either kind
    // are covered.
    for (const auto& [name, id] : result.categoryIds) categories.insert(id);
    std::set<std::string> rules;
    for (const auto& [name, id] : context->ruleIds) rules.insert(id);
    int links = 0;
    collectTargets(result.catalogue["catalogue"], [&](const std::string& key, const HbJson& link) {
        // These point at whole catalogues, which none of the lookups below would find.
        if (key == "catalogueLinks") return;
        ++links;
        const std::string target = link["targetId"];
        const bool found = compiled.count(target) || categories.count(target) || rules.count(target) ||
                           context->rawEntry(target) != nullptr;
        EXPECT_TRUE(found) << key << " " << link.dump();
    });
    // Without a minimum, a walk that found no links would pass as well.
    EXPECT_GT(links, 10);

    // The same pack compiled against a context built afresh gives the same document.
    const auto again = HomebrewCompileContext::build(dir, "Tyranids");
    // Comparing the dumped text makes the order of keys and arrays count. The new context would
    // expose output that depends on the state of one particular context.
    EXPECT_EQ(HomebrewCompiler(pack, *again).compile().catalogue.dump(), result.catalogue.dump());
}

}  // namespace
}  // namespace tallyhorn
