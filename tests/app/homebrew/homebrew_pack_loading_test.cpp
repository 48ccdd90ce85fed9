/*
 * Takes a homebrew pack from saving to loading on top of real faction data, then searches the
 * loaded libraries for its traces. What the pack replaces is picked from the faction's compile
 * context, so no official unit or detachment is named here. The order counts: the context comes
 * before the pack, the save before the load, and the plain faction is loaded last through the same
 * service to show that the overlay doesn't stay behind.
 */
#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/game_data_test_support.h"
#include "app/homebrew/homebrew_context_loader.h"
#include "app/homebrew/homebrew_pack_catalogues.h"
#include "app/homebrew/homebrew_pack_store.h"
#include "core/homebrew/compile/homebrew_ids.h"
#include "support/test_data.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <functional>

namespace tallyhorn {
namespace {

// Only a modifier's argument is compared, not its kind or target; an empty list gives false.
bool hasMarker(const SharedList<Modifier>& modifiers, const std::string& marker) {
    return std::any_of(modifiers.begin(), modifiers.end(), [&](const Modifier& m) { return m.arg == marker; });
}

// Whether some group of the catalogues, at any depth, holds an entry of that id.
bool anyGroupHolds(const std::vector<Catalogue>& catalogues, const std::string& id) {
    // A std::function, because the lambda calls itself for nested groups. It looks at the entries
    // directly in a group but not at groups inside those entries.
    std::function<bool(const SelectionEntryGroup&)> holds = [&](const SelectionEntryGroup& group) {
        for (const SelectionEntry& e : group.selectionEntries)
            if (e.id == id) return true;
        for (const SelectionEntryGroup& g : group.selectionEntryGroups)
            if (holds(g)) return true;
        return false;
    };
    for (const Catalogue& c : catalogues) {
        for (const SelectionEntryGroup& g : c.sharedSelectionEntryGroups)
            if (holds(g)) return true;
        // Groups can also sit inside a shared entry, so these are searched as well as the shared
        // groups above.
        for (const SelectionEntry& e : c.sharedSelectionEntries)
            for (const SelectionEntryGroup& g : e.selectionEntryGroups)
                if (holds(g)) return true;
    }
    return false;
}

// A pack saved on an installed faction is offered beside the official catalogues, loads from the
// homebrew folder, and lays its overlay over the official libraries: the replaced official unit
// is hidden and the pack's detachment joins the official detachment choice.
TEST(HomebrewPackLoadingTest, ASavedPackLoadsWithItsOverlayOverTheRealFaction) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    test::ScopedDataDirectory data;
    QDir().mkpath(data.filePath("BSData"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(dir.string()), data.filePath("BSData/wh40k-11e_main")));
    const auto context = test::awaitFuture(HomebrewContextLoader::load("wh40k-11e_main", "Tyranids"));
    ASSERT_FALSE(context->baseEntries.empty());
    ASSERT_FALSE(context->detachmentNames.empty());

    auto pack = std::make_shared<HomebrewPack>();
    pack->id = "loadtest";
    pack->name = "Hive Raiders";
    pack->gameSystemId = "wh40k-11e_main";
    pack->baseCatalogueName = "Tyranids";
    // A copy, since its id and name are needed again once the libraries are loaded.
    const HbBaseEntry replaced = context->baseEntries.front();
    HbUnit unit;
    unit.id = "swarm";
    unit.name = "Acid Swarm";
    unit.replacesEntryId = replaced.id;
    unit.replacesName = replaced.name;
    unit.basePoints = 75;
    unit.models = {HbModelType{}};
    pack->units = {unit};
    HbDetachment host;
    host.id = "host";
    host.name = "Acid Host";
    // A detachment is replaced by name, whereas the unit above gives both an id and a name.
    host.replacesName = context->detachmentNames.front();
    pack->detachments = {host};
    const HomebrewCompileResult result = test::awaitFuture(HomebrewPackStore::save(pack, true));
    // The error text is read only if the assertion fails, so an empty error list does no harm on
    // success.
    ASSERT_TRUE(result.ok()) << result.errors.front();
    // Saving updates the revision in the caller's pack object; the loaded catalogue must later
    // carry the same number, as the text "2".
    EXPECT_EQ(pack->revision, 2);

    CatalogueService catalogues(std::make_shared<HomebrewPackCatalogues>());
    EXPECT_TRUE(test::awaitFuture(catalogues.loadCatalogues("wh40k-11e_main")).contains("Tyranids - Hive Raiders [Homebrew]"));
    const Catalogue loaded =
        test::awaitFuture(catalogues.loadCatalogue("wh40k-11e_main", "Tyranids - Hive Raiders [Homebrew]"));
    EXPECT_EQ(loaded.id, HomebrewIds::catalogue("loadtest"));
    EXPECT_EQ(loaded.revision, "2");
    EXPECT_EQ(loaded.baseCatalogueId, context->baseCatalogueId);

    const std::vector<Catalogue>& libraries = catalogues.loadedLibraries();
    ASSERT_FALSE(libraries.empty());
    // Stays false if no library holds the replaced unit, so the expectation also proves that the
    // unit was found.
    bool hidden = false;
    for (const Catalogue& library : libraries) {
        for (const SelectionEntry& entry : library.sharedSelectionEntries) {
            if (entry.id == replaced.id) hidden = hasMarker(entry.modifiers, "hb-replaced");
        }
    }
    EXPECT_TRUE(hidden) << replaced.name;
    EXPECT_TRUE(anyGroupHolds(libraries, HomebrewIds::detachment("loadtest", "host")));

    // The compiled catalogue is also found by its id, and an official load gets no overlay.
    EXPECT_TRUE(test::awaitFuture(HomebrewPackStore::findCompiledByTargetId("wh40k-11e_main", loaded.id)));
    const Catalogue official = test::awaitFuture(catalogues.loadCatalogue("wh40k-11e_main", "Tyranids"));
    EXPECT_EQ(official.baseCatalogueId, std::nullopt);
    // The libraries are fetched again after the official load, and the pack's detachment found a
    // moment ago must be gone.
    EXPECT_FALSE(anyGroupHolds(catalogues.loadedLibraries(), HomebrewIds::detachment("loadtest", "host")));
}

}  // namespace
}  // namespace tallyhorn
