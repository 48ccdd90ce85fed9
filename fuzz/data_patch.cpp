// The published data-patch file ("data_patches.json"), read and then applied to a small game
// system and catalogue the way a catalogue load applies it, twice. Reading never throws (bad
// files read as nothing); applying never fails.

#include "app/gamedata/data_patch.h"
#include "app/gamedata/data_patch_applier.h"
#include "core/gamedata/game_data_file.h"
#include "fuzz_support.h"

namespace {

// Ids the seed patches name, with costs, cost modifiers and a duplicate tax to patch.
constexpr std::string_view kGameSystem = R"(<?xml version="1.0" encoding="UTF-8"?>
<gameSystem id="gs1" name="Patch System" revision="1" xmlns="http://www.battlescribe.net/schema/gameSystemSchema">
  <costTypes><costType id="pts" name="pts" defaultCostLimit="-1.0"/></costTypes>
  <sharedSelectionEntries>
    <selectionEntry id="sys-e1" name="System Unit" type="unit">
      <costs><cost name="pts" typeId="pts" value="10.0"/></costs>
    </selectionEntry>
  </sharedSelectionEntries>
</gameSystem>)";

// The same 85 pts stands on the entry e1 and on its link l1, so a patch can meet one cost in two
// places. e1 has both a set and an increment modifier on pts; the increment, with its repeat and
// its atLeast 2 on e1 in the parent, is the duplicate tax. gameSystemId and the pts typeId must
// keep matching the game system above.
constexpr std::string_view kCatalogue = R"(<?xml version="1.0" encoding="UTF-8"?>
<catalogue id="cat1" name="Patch Catalogue" revision="1" gameSystemId="gs1" xmlns="http://www.battlescribe.net/schema/catalogueSchema">
  <sharedSelectionEntries>
    <selectionEntry id="e1" name="Unit One" type="unit">
      <costs><cost name="pts" typeId="pts" value="85.0"/></costs>
      <modifiers>
        <modifier type="set" field="pts" value="90.0">
          <conditions><condition type="atLeast" value="1.0" field="selections" scope="force" childId="c1"/></conditions>
        </modifier>
        <modifier type="increment" field="pts" value="20.0">
          <repeats><repeat value="1.0" repeats="1" field="selections" scope="parent" childId="e1" shared="true" roundUp="false"/></repeats>
          <conditions><condition type="atLeast" value="2.0" field="selections" scope="parent" childId="e1" shared="true"/></conditions>
        </modifier>
      </modifiers>
      <selectionEntries>
        <selectionEntry id="e2" name="Wargear" type="upgrade"><costs><cost name="pts" typeId="pts" value="5.0"/></costs></selectionEntry>
      </selectionEntries>
    </selectionEntry>
  </sharedSelectionEntries>
  <entryLinks><entryLink id="l1" name="Unit One" targetId="e1" type="selectionEntry"><costs><cost name="pts" typeId="pts" value="85.0"/></costs></entryLink></entryLinks>
</catalogue>)";

}  // namespace

// Nothing here catches, so an exception from reading or applying ends the run as a failure. The
// patched values themselves are not compared with anything.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    // Both are parsed once, on the first input, and stay const: each repo's patches work on
    // copies, so no change carries over to the next repo or input.
    static const GameSystem gameSystem = GameDataFile::gameSystemFromText(kGameSystem, false);
    static const Catalogue catalogue = GameDataFile::catalogueFromText(kCatalogue, false);

    const auto set = DataPatchSet::fromJsonString(std::string(fuzz::asText(data, size)));
    // Text that does not read as a patch set ends here; returning 0 still lets the fuzzer keep it
    // in its corpus.
    if (!set) return 0;
    (void)set->isEmpty();
    for (const auto& repo : set->repos()) {
        const auto patches = set->patchesForRepo(repo);
        DataPatchApplier applier(patches);
        if (applier.isEmpty()) continue;
        GameSystem system = gameSystem;
        applier.applyToGameSystem(system);
        Catalogue patched = catalogue;
        applier.applyToCatalogue(patched);
        // The second pass has a new applier but the already patched catalogue, so patches meet
        // values they wrote themselves. The game system is patched once.
        DataPatchApplier again(patches);
        again.applyToCatalogue(patched);
    }
    return 0;
}
