#include "core/homebrew/decompile/homebrew_decompiler.h"

#include "core/homebrew/compile/hb_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

// A context over the small game system and a base catalogue holding the given shared entries,
// with a root link to a unit named "Captain" and the categories Captain and Lords.
class DecompilerFixture {
public:
    // Takes an array of entries and adds them after two fixed ones. Tests rely on the fixed ids:
    // links to "bolter" resolve to a shared weapon, and "captain" is the target of the root link.
    // The ids a test brings should therefore differ from these two.
    explicit DecompilerFixture(const HbJson& sharedEntries) {
        HbJson entries = HbJson::parse(R"([{"id": "captain", "name": "Captain", "type": "model"},
            {"id": "bolter", "name": "Bolt rifle", "type": "upgrade",
             "profiles": [{"name": "Bolt rifle", "typeName": "Ranged Weapons"}]}])");
        for (const HbJson& e : sharedEntries) entries.push_back(e);
        // In nlohmann's brace form, a list whose items are all pairs starting with a string
        // becomes an object, so this nests objects without parsing text. The arrays inside come
        // from parsed text and stay arrays.
        HbJson base = {{"catalogue",
                        {{"id", "base-1"},
                         {"name", "Base"},
                         {"categoryEntries", HbJson::parse(R"([{"id": "cat-capt", "name": "Captain"}, {"id": "cat-l", "name": "Lords"}])")},
                         {"entryLinks", HbJson::parse(R"([{"id": "root-c", "type": "selectionEntry", "targetId": "captain"}])")},
                         {"sharedSelectionEntries", entries}}}};
        // Ids that the tests use but the base catalogue does not define, such as "cat-inf" for
        // Infantry or "c-t" for the T characteristic, can only resolve through this game system
        // file.
        test::writeJson(dir_.path() / "System.json", test::fixtureGameSystem());
        test::writeJson(dir_.path() / "Base.json", base);
        // Must come after both writes, since the context is built from the folder's contents. The
        // name "Base" matches both the file stem and the catalogue's own name, so renaming one
        // means renaming all three.
        context_ = HomebrewCompileContext::build(dir_.path(), "Base");
    }
    DecompileResult decompile(const std::string& id) { return HomebrewDecompiler(*context_).decompile(id); }

private:
    // Declared before the context, so it exists before the constructor body writes into it and is
    // destroyed after the context has been released.
    test::HbTempDir dir_;
    std::shared_ptr<const HomebrewCompileContext> context_;
};

// Wraps a single entry in an array. The fixture loops over what it is given, and looping over a
// bare JSON object would visit its values, adding the id, name and so on as separate entries.
HbJson one(const char* entry) { return HbJson::array({HbJson::parse(entry)}); }

// Category links go three ways. The primary one leads the categories and the other known roles
// follow in link order; a name that is no known role becomes a keyword; "Epic Hero" becomes a
// flag. The faction link, "Leader" and the link repeating the unit's own name end up in neither
// list.
TEST(HomebrewDecompilerUnit, UnknownIdsFailAndCategoriesSplitIntoRolesAndKeywords) {
    DecompilerFixture f(one(R"({"id": "u", "name": "Squad", "type": "model", "categoryLinks": [
        {"name": "Infantry"}, {"name": "Character", "primary": true}, {"name": "Faction: Test"},
        {"name": "Leader"}, {"name": "Epic Hero"}, {"name": "Grenades"}, {"targetId": "cat-inf"},
        {"name": "Squad"}, {"name": "Veteran"}]})"));
    // Caught by hand because the message is checked too, not just the type. An exception of
    // another type would leave the test body and be reported by the test framework as a failure.
    try {
        f.decompile("nope");
        // Returns from the test at once, so a lookup that wrongly succeeds does not run on into
        // the checks below.
        FAIL() << "expected an error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Base entry nope not found");
    }
    const DecompileResult r = f.decompile("u");
    // "Character" is second among the links but comes first here because it is primary. Infantry
    // appears twice: once from the link by name, once from the link that has just the target id
    // "cat-inf". Repeats are kept, not merged.
    EXPECT_EQ(r.unit.categories, (std::vector<std::string>{"Character", "Infantry", "Grenades", "Infantry"}));
    EXPECT_EQ(r.unit.keywords, std::vector<std::string>{"Veteran"});
    EXPECT_TRUE(r.unit.epicHero);
    EXPECT_EQ(r.unit.replacesEntryId, "u");
    EXPECT_EQ(r.unit.replacesName, "Squad");
    EXPECT_EQ(r.unit.maxPerArmy, 0) << "no per-force limit means unlimited";
    // An assertion rather than an expectation, since the next lines index the first model and
    // reading an empty vector would be undefined. The other size assertions before an index serve
    // the same purpose.
    ASSERT_EQ(r.unit.models.size(), 1u);
    EXPECT_EQ(r.unit.models[0].name, "Squad");
    EXPECT_TRUE(r.unit.models[0].isDefault);
    EXPECT_TRUE(r.warnings.empty());
}

// Price modifiers are told apart by their shape. A "set" on the points under a model count becomes
// a size tier, and an "increment" whose local condition group counts earlier copies becomes the
// duplicate tax. The three entries also cover the Warlord link with a fixed minimum, a conditional
// one and none.
TEST(HomebrewDecompilerUnit, PointsTiersTaxLimitAndWarlord) {
    DecompilerFixture f(HbJson::parse(R"([
      {"id": "u", "name": "Hero", "type": "model",
       "costs": [{"name": "pts", "typeId": "pts-id", "value": 90.0}],
       "constraints": [{"id": "k", "type": "max", "field": "selections", "scope": "force", "value": 3}],
       "modifiers": [{"type": "set", "field": "pts-id", "value": 180,
                      "conditions": [{"childId": "model", "type": "greaterThan", "value": 5}]}],
       "modifierGroups": [{"modifiers": [{"type": "increment", "field": "pts-id", "value": 20,
           "conditionGroups": [{"localConditionGroups": [{"value": 2, "conditions": [{"type": "before"}]}]}]}]}],
       "entryLinks": [{"name": "Warlord", "constraints": [{"id": "w", "type": "min", "value": 1}]}]},
      {"id": "v", "name": "Cond", "type": "model",
       "entryLinks": [{"name": "Warlord", "constraints": [{"id": "w", "type": "min", "value": 0}],
           "modifiers": [{"type": "set", "field": "w", "value": 1,
                          "conditions": [{"type": "atLeast", "value": 1}]}]}]},
      {"id": "w", "name": "Plain", "type": "model",
       "entryLinks": [{"name": "Warlord", "constraints": [{"id": "w", "type": "min", "value": 0}]}]}])"));
    const DecompileResult hero = f.decompile("u");
    EXPECT_EQ(hero.unit.basePoints, 90);
    EXPECT_EQ(hero.unit.maxPerArmy, 3);
    ASSERT_EQ(hero.unit.pointsTiers.size(), 1u);
    // The condition is "greater than 5", while a tier stores the smallest count it applies to, so
    // 5 becomes 6.
    EXPECT_EQ(hero.unit.pointsTiers[0].minModels, 6);
    EXPECT_EQ(hero.unit.pointsTiers[0].pts, 180);
    EXPECT_EQ(hero.unit.duplicateTaxPts, 20);
    // The group's value of 2 counts copies that come before this one, so the first copy to pay the
    // extra 20 points is the third: 2 + 1 = 3.
    EXPECT_EQ(hero.unit.duplicateTaxFromCopy, 3);
    EXPECT_TRUE(hero.unit.mustBeWarlord);
    EXPECT_TRUE(hero.warnings.empty());

    // The link's minimum is 0, but a modifier whose field is that constraint's id sets it to 1
    // under a condition. The unit has a plain yes or no for this, so it takes yes, and the warning
    // tells the user that the condition was lost.
    const DecompileResult conditional = f.decompile("v");
    EXPECT_TRUE(conditional.unit.mustBeWarlord);
    EXPECT_EQ(conditional.warnings, std::vector<std::string>{"\"Must be your Warlord\" only applies under a condition "
                                                             "that cannot be imported; it is now unconditional."});
    // A link named "Warlord" is not enough by itself: with a minimum of 0 and no modifier to raise
    // it, the flag stays off.
    EXPECT_FALSE(f.decompile("w").unit.mustBeWarlord);
}

// Three ways a price can differ from the plain base cost: modifiers that depend on the army's main
// catalogue, a priced part that the default build must contain, and a priced choice that the
// default build takes because its group names no other default.
TEST(HomebrewDecompilerUnit, PriceChangesItCannotCarryAreNamedInAWarning) {
    DecompilerFixture f(HbJson::parse(R"([
      {"id": "a", "name": "Assassin", "type": "model",
       "costs": [{"name": "pts", "typeId": "pts-id", "value": 110}],
       "modifiers": [{"type": "increment", "field": "pts-id", "value": 10,
                      "conditions": [{"type": "notInstanceOf", "scope": "primary-catalogue", "childId": "agents"}]},
                     {"type": "decrement", "field": "pts-id", "value": 5,
                      "conditions": [{"type": "instanceOf", "scope": "primary-catalogue", "childId": "agents"}]},
                     {"type": "increment", "field": "pts-id", "value": 15,
                      "conditions": [{"type": "atLeast", "scope": "roster", "childId": "x", "value": 1}]}]},
      {"id": "s", "name": "Shieldline", "type": "model",
       "costs": [{"name": "pts", "typeId": "pts-id", "value": 85}],
       "selectionEntries": [{"id": "p", "name": "Defence Platform", "type": "upgrade",
                             "costs": [{"name": "pts", "typeId": "pts-id", "value": 20}],
                             "constraints": [{"type": "min", "field": "selections", "scope": "parent", "value": 1}]},
                            {"id": "o", "name": "Optional Extra", "type": "upgrade",
                             "costs": [{"name": "pts", "typeId": "pts-id", "value": 5}]}]},
      {"id": "t", "name": "Tidewall", "type": "model",
       "costs": [{"name": "pts", "typeId": "pts-id", "value": 85}],
       "selectionEntryGroups": [
         {"id": "g1", "name": "Platform",
          "selectionEntries": [{"id": "tp", "name": "Platform", "type": "upgrade",
              "costs": [{"name": "pts", "typeId": "pts-id", "value": 20}],
              "constraints": [{"type": "max", "field": "selections", "scope": "parent", "value": 1}],
              "profiles": [{"name": "Wall", "typeName": "Abilities", "characteristics": [{"name": "D", "$text": "Cover"}]}]}]},
         {"id": "g2", "name": "Decoy", "defaultSelectionEntryId": "none",
          "selectionEntries": [{"id": "dc", "name": "Decoy", "type": "upgrade",
              "costs": [{"name": "pts", "typeId": "pts-id", "value": 5}],
              "profiles": [{"name": "Lure", "typeName": "Abilities", "characteristics": [{"name": "D", "$text": "Bait"}]}]}]}]}])"));
    // The surcharge outside its own army and the discount in it are held by the pack unit; a
    // change beside some other unit is not.
    const DecompileResult assassin = f.decompile("a");
    // The base price stays at 110 and the changes are kept beside it, so the surcharge makes 120
    // in another army and the discount 105 in its own; neither is folded into this number.
    EXPECT_EQ(assassin.unit.basePoints, 110);
    // "notInstanceOf" maps to otherMainCatalogue true and "instanceOf" to false, and a decrement
    // of 5 is stored as -5. The third modifier depends on another unit in the roster and so
    // appears in the warning instead.
    EXPECT_EQ(assassin.unit.pointsChanges,
              (std::vector<HbPointsChange>{{.pts = 10, .catalogueId = "agents", .otherMainCatalogue = true},
                                           {.pts = -5, .catalogueId = "agents", .otherMainCatalogue = false}}));
    EXPECT_EQ(assassin.warnings, std::vector<std::string>{"The points change \"increment 15\" of \"Assassin\" applies under "
                                                          "a condition that cannot be imported; left out, the unit costs "
                                                          "110 points."});
    const DecompileResult shieldline = f.decompile("s");
    // The official default build costs 85 + 20 = 105, because the platform has a minimum of 1. The
    // pack unit keeps 85, and the warning names the 20 points that are gone. The extra for 5
    // points has no minimum, so it causes no warning.
    EXPECT_EQ(shieldline.warnings, std::vector<std::string>{"\"Defence Platform\" (20 points) is part of every "
                                                            "\"Shieldline\" but cannot be held by a pack unit; left out, "
                                                            "the unit costs 20 points less."})
        << "an optional priced choice is no part of the default build";

    // A group without limits gives its one priced choice to every default build: the pack unit
    // holds it as required, and says so; one whose default is none keeps it optional.
    const DecompileResult tidewall = f.decompile("t");
    ASSERT_EQ(tidewall.unit.models.size(), 1u);
    // Pairs each slot's name with its optional flag, so one comparison checks number, order and
    // flags together. "Decoy" is optional because its group's default id, "none", matches no entry
    // in the group.
    std::vector<std::pair<std::string, bool>> slots;
    for (const HbWargearSlot& slot : tidewall.unit.models[0].wargear) slots.emplace_back(slot.name, slot.optional);
    EXPECT_EQ(slots, (std::vector<std::pair<std::string, bool>>{{"Platform", false}, {"Decoy", true}}));
    // The price is kept here, yet there is still a warning: a choice the player could drop has
    // become fixed wargear.
    EXPECT_EQ(tidewall.warnings, std::vector<std::string>{"\"Platform\" (20 points) is taken by every default \"Tidewall\"; "
                                                          "the pack unit holds it as required wargear, which cannot be "
                                                          "left out."});
}

// Shows where rule text ends up. Profiles and inline rules become abilities, rule links become
// core or conditional rules, and leader targets come from the associations. The "Leader" profile
// and rule link are left out of both ability lists, and the unit "X" in that profile's text does
// not become a target.
TEST(HomebrewDecompilerUnit, RuleLinksAbilitiesAndLeaderTargets) {
    DecompilerFixture f(one(R"({"id": "u", "name": "Hero", "type": "model",
       "profiles": [
         {"name": "Leader", "typeName": "Abilities",
          "characteristics": [{"name": "Description", "$text": "This model can be attached to the following units:\n- X"}]},
         {"name": "Aura", "typeName": "Abilities", "characteristics": [{"name": "Description", "$text": "Glows"}]},
         {"name": "Hold", "typeName": "Transport", "characteristics": [{"name": "Capacity", "$text": "old"}]},
         {"name": "Hold", "typeName": "Transport", "characteristics": [{"name": "a", "$text": "6"}, {"name": "b", "$text": "models"}]}],
       "infoLinks": [
         {"type": "rule", "name": "Leader"},
         {"type": "rule", "name": "Deadly Demise", "modifiers": [{"type": "append", "field": "name", "value": 3}]},
         {"type": "rule", "name": "Lone", "modifiers": [{"type": "set", "field": "hidden", "value": true,
             "conditions": [{"type": "lessThan", "field": "associations", "childId": "cat-capt"}]}]},
         {"type": "rule", "name": "Odd", "modifiers": [{"type": "set", "field": "hidden", "value": true,
             "conditions": [{"type": "lessThan", "field": "associations", "childId": "cat-l"}]}]}],
       "rules": [{"name": "Inline", "description": "Text"}],
       "associations": [{"action": "group", "conditions": [{"type": "instanceOf", "childId": "cat-l"}],
           "conditionGroups": [{"conditions": [{"type": "instanceOf", "childName": "Bikers"},
               {"type": "instanceOf", "childId": "cat-l"}, {"type": "x", "queryFromSelf": true, "childName": "Gun"}]}]}]})"));
    const DecompileResult r = f.decompile("u");
    std::vector<std::string> abilities;
    for (const HbAbility& a : r.unit.abilities) abilities.push_back(a.name + ":" + a.description);
    EXPECT_EQ(abilities, (std::vector<std::string>{"Aura:Glows", "Inline:Text"}));
    // Two transport profiles share a name and the later one wins, so "old" is gone. Its
    // characteristic texts "6" and "models" are joined with a space.
    EXPECT_EQ(r.unit.transportCapacity, "6 models");
    // The append modifier on the name adds the JSON number 3 as text after a space: "Deadly
    // Demise" becomes "Deadly Demise 3".
    EXPECT_EQ(r.unit.coreAbilities, std::vector<std::string>{"Deadly Demise 3"});
    // A rule hidden while fewer than some number of associated units are of a category is read as
    // granted when led by such a unit. "Lone" points to the Captain category, which has a root
    // unit of the same name. "Odd" points to Lords, which has none, and ends up as a warning.
    ASSERT_EQ(r.unit.conditionalRules.size(), 1u);
    EXPECT_EQ(r.unit.conditionalRules[0].rule, "Lone");
    EXPECT_EQ(r.unit.conditionalRules[0].whenLedBy, "Captain");
    // Targets are gathered from the association's direct conditions first and then from its nested
    // groups. "Lords" is resolved from its category id, "Bikers" is given by name, and the second
    // mention of Lords adds nothing.
    EXPECT_EQ(r.unit.leaderTargets, (std::vector<std::string>{"Lords", "Bikers"}));
    EXPECT_EQ(r.warnings, (std::vector<std::string>{
                              "\"Odd\" is only granted under a condition that cannot be imported; left out.",
                              "Leader condition on own wargear (\"Gun\") not carried over."}));
}

// Covers the sources of a unit's models: none at all, direct model entries together with a model
// group, and a group of size options that each hold their own models.
TEST(HomebrewDecompilerModels, CompositionFromDirectModelsGroupsAndSizeOptions) {
    DecompilerFixture f(HbJson::parse(R"([
      {"id": "empty", "name": "Empty", "type": "unit"},
      {"id": "mixed", "name": "Mixed", "type": "unit",
       "selectionEntries": [{"id": "s", "name": "Sarge", "type": "model",
           "constraints": [{"type": "min", "scope": "parent", "field": "selections", "value": 1},
                           {"type": "max", "scope": "parent", "field": "selections", "value": 1}],
           "profiles": [{"name": "Sarge", "typeName": "Unit", "characteristics": [{"name": "T", "$text": 4},
                        {"name": "Extra", "$text": "x"}]}]}],
       "selectionEntryGroups": [{"name": "Troops", "defaultSelectionEntryId": "t",
           "constraints": [{"type": "min", "scope": "parent", "field": "selections", "value": 4},
                           {"type": "max", "scope": "parent", "field": "selections", "value": 9}],
           "selectionEntries": [{"id": "t", "name": "Trooper", "type": "model",
               "categoryLinks": [{"name": "Mixed"}, {"name": "Faction: X"}, {"name": "Leader"}]}]}]},
      {"id": "sized", "name": "Sized", "type": "unit",
       "selectionEntryGroups": [{"name": "Size", "selectionEntries": [
           {"name": "5 models", "type": "upgrade", "costs": [{"name": "pts", "value": 10}],
            "entryLinks": [{"id": "l5", "name": "Gaunt", "type": "selectionEntry", "targetId": "gaunt",
                "constraints": [{"type": "min", "scope": "parent", "field": "selections", "value": 5},
                                {"type": "max", "scope": "parent", "field": "selections", "value": 5}],
                "costs": [{"name": "pts", "value": 7}]}]},
           {"name": "10 models", "type": "upgrade",
            "selectionEntries": [{"id": "g10", "name": "Gaunt", "type": "model",
                "constraints": [{"type": "min", "scope": "parent", "field": "selections", "value": 10}]}]},
           {"name": "20 models", "type": "upgrade", "hidden": true,
            "selectionEntries": [{"id": "g20", "name": "Gaunt", "type": "model"}]}]}]},
      {"id": "gaunt", "name": "Gaunt", "type": "model", "costs": [{"name": "pts", "value": 3}]}])"));

    // A unit without any model entry still gets one model, so later steps have something to attach
    // to, and the warning says it was made up.
    const DecompileResult empty = f.decompile("empty");
    EXPECT_EQ(empty.unit.models.size(), 1u);
    EXPECT_EQ(empty.warnings, std::vector<std::string>{"No model group found; treated as a single-model unit."});

    const HbUnit mixed = f.decompile("mixed").unit;
    ASSERT_EQ(mixed.models.size(), 2u);
    EXPECT_EQ(mixed.models[0].name, "Sarge");
    EXPECT_EQ(mixed.models[1].name, "Trooper");
    // The group names "t" as its default, so the trooper is the default model although the
    // sergeant comes first in the list.
    EXPECT_TRUE(mixed.models[1].isDefault);
    EXPECT_FALSE(mixed.models[0].isDefault);
    // The limits add up across sources: the sergeant is exactly 1 and the group is 4 to 9, so the
    // unit runs from 1 + 4 = 5 to 1 + 9 = 10.
    EXPECT_EQ(mixed.minModels, 5);
    EXPECT_EQ(mixed.maxModels, 10);
    EXPECT_EQ(*mixed.models[0].stats.find("T"), "4");
    EXPECT_EQ(*mixed.models[0].stats.find("Extra"), "x");
    // The profile has no M, yet the stat can be found and is empty. That is why these lines can
    // dereference the result; a number such as T 4 arrives as text.
    EXPECT_EQ(*mixed.models[0].stats.find("M"), "");
    // The unit's own name and the faction link are dropped, as they are for a unit. "Leader",
    // however, stays as a keyword on a model.
    EXPECT_EQ(mixed.models[1].keywords, std::vector<std::string>{"Leader"});

    const HbUnit sized = f.decompile("sized").unit;
    // The third option is hidden, so it is skipped, and its 20 models do not count towards the
    // unit's limits below either.
    ASSERT_EQ(sized.sizeOptions.size(), 2u);
    EXPECT_EQ(sized.sizeOptions[0].name, "5 models");
    EXPECT_EQ(sized.sizeOptions[0].pts, 10);
    ASSERT_EQ(sized.sizeOptions[0].counts.size(), 1u);
    EXPECT_EQ(sized.sizeOptions[0].counts[0].min, 5);
    EXPECT_EQ(sized.sizeOptions[0].counts[0].max, 5);
    // The option's own 10 points and the 7 points per model on its link are kept apart. The target
    // entry's price of 3 is used in neither place.
    EXPECT_EQ(sized.sizeOptions[0].counts[0].pts, 7);
    ASSERT_EQ(sized.models.size(), 1u) << "a known model name makes no second model type";
    EXPECT_EQ(sized.models[0].pts, 7) << "points from the link first";
    // The model itself carries no limits here, because its numbers differ by option and sit in the
    // counts of the size options.
    EXPECT_EQ(sized.models[0].min, 0);
    EXPECT_EQ(sized.models[0].max, 0);
    // With size options, the unit's range spans the options instead of adding them up: the
    // smallest has 5 models and the largest visible one 10.
    EXPECT_EQ(sized.minModels, 5);
    EXPECT_EQ(sized.maxModels, 10);
}

// Follows one model's wargear from each kind of source to a slot, in the order links, entries,
// groups. The hidden entry, the entry without profiles and the "Enhancements" group make no slot
// and give no warning.
TEST(HomebrewDecompilerWargear, SlotsFromLinksEntriesChoiceGroupsAndPackages) {
    DecompilerFixture f(HbJson::parse(R"([
      {"id": "u", "name": "Gunner", "type": "model",
       "entryLinks": [{"id": "lb", "name": "Rifle", "type": "selectionEntry", "targetId": "bolter",
                       "constraints": [{"type": "min", "scope": "parent", "value": 1}],
                       "costs": [{"name": "pts", "value": 5}]},
                      {"id": "lb2", "type": "selectionEntry", "targetId": "bolter"}],
       "selectionEntries": [
         {"id": "k1", "name": "Knife", "type": "upgrade",
          "profiles": [{"name": "➤ Knife - Stab", "typeName": "Melee Weapons",
                        "characteristics": [{"name": "Range", "$text": "Melee"}, {"name": "A", "$text": 2},
                                            {"name": "WS", "$text": "3+"}]},
                       {"name": "Knife", "typeName": "Melee Weapons", "characteristics": []}]},
         {"id": "hid", "name": "Hidden", "type": "upgrade", "hidden": true,
          "profiles": [{"name": "Hidden", "typeName": "Ranged Weapons"}]},
         {"id": "plain", "name": "Nothing", "type": "upgrade"},
         {"id": "up", "name": "Plate", "type": "upgrade",
          "profiles": [{"name": "Plate", "typeName": "Abilities", "characteristics": [{"name": "D", "$text": "Tough"}]}],
          "modifiers": [{"type": "increment", "field": "c-t", "value": 1}]}],
       "selectionEntryGroups": [
         {"name": "Choice", "defaultSelectionEntryId": "c3",
          "constraints": [{"type": "max", "scope": "parent", "value": 1}, {"type": "min", "scope": "parent", "value": 1}],
          "entryLinks": [{"id": "c1", "type": "selectionEntry", "targetId": "bolter"},
                         {"id": "c2", "type": "selectionEntry", "targetId": "k2"},
                         {"id": "c3", "type": "selectionEntry", "targetId": "k3"}]},
         {"name": "Enhancements", "constraints": [{"type": "max", "scope": "parent", "value": 1}],
          "entryLinks": [{"id": "e1", "type": "selectionEntry", "targetId": "bolter"}]},
         {"name": "Loose", "selectionEntries": [
             {"id": "k4", "name": "Knife", "type": "upgrade",
              "profiles": [{"name": "Knife", "typeName": "Melee Weapons"}]}]},
         {"constraints": [{"type": "max", "scope": "parent", "value": 1}],
          "selectionEntries": [{"id": "pkg", "name": "Package", "type": "upgrade",
              "costs": [{"name": "pts", "value": 15}],
              "entryLinks": [{"type": "selectionEntry", "targetId": "bolter"}],
              "selectionEntryGroups": [
                 {"name": "A", "constraints": [{"type": "max", "scope": "parent", "value": 1}],
                  "entryLinks": [{"type": "selectionEntry", "targetId": "k2"}, {"type": "selectionEntry", "targetId": "k3"}]},
                 {"name": "B", "constraints": [{"type": "max", "scope": "parent", "value": 1}],
                  "entryLinks": [{"type": "selectionEntry", "targetId": "k2"}, {"type": "selectionEntry", "targetId": "k3"},
                                 {"type": "selectionEntry", "targetId": "bolter"}]}]}]}]},
      {"id": "k2", "name": "Axe", "type": "upgrade", "profiles": [{"name": "Axe", "typeName": "Melee Weapons"}]},
      {"id": "k3", "name": "Maul", "type": "upgrade", "profiles": [{"name": "Maul", "typeName": "Melee Weapons"}]}])"));
    const DecompileResult r = f.decompile("u");
    const HbUnit& u = r.unit;
    ASSERT_EQ(u.models.size(), 1u);
    const auto& slots = u.models[0].wargear;
    std::vector<std::string> names;
    for (const HbWargearSlot& s : slots) names.push_back(s.name);
    // A link without a name takes its target's. The "Loose" group has no limit, so its knife
    // becomes a slot under the entry's own name, while the choice group with no name is called
    // "Wargear".
    EXPECT_EQ(names, (std::vector<std::string>{"Rifle", "Bolt rifle", "Knife", "Plate", "Choice", "Knife", "Wargear"}));

    // A link to a shared weapon: referenced by name and id, with the link's points.
    EXPECT_FALSE(slots[0].optional);
    EXPECT_TRUE(slots[1].optional);
    ASSERT_EQ(slots[0].options.size(), 1u);
    EXPECT_EQ(slots[0].options[0].pts, 5);
    // The weapon reference keeps the shared entry's name and id, even though the link, and so the
    // slot, is called "Rifle".
    EXPECT_EQ(slots[0].options[0].weapons[0].baseWeaponName, "Bolt rifle");
    EXPECT_EQ(slots[0].options[0].weapons[0].baseWeaponId, "bolter");

    // Inline weapons are copied once per name, with their profile names undone.
    ASSERT_EQ(u.weapons.size(), 1u);
    const HbWeapon& knife = u.weapons[0];
    EXPECT_EQ(knife.name, "Knife");
    EXPECT_TRUE(knife.selectOne);
    ASSERT_EQ(knife.profiles.size(), 2u);
    // The marker, the weapon's name and the dash are stripped from "➤ Knife - Stab". The other
    // profile is named exactly like the weapon, so nothing is left of its name.
    EXPECT_EQ(knife.profiles[0].name, "Stab");
    EXPECT_EQ(knife.profiles[0].range, "") << "a melee profile has no range";
    EXPECT_EQ(knife.profiles[0].attacks, "2");
    EXPECT_EQ(knife.profiles[0].skill, "3+");
    EXPECT_EQ(knife.profiles[1].name, "");
    // Both knife entries point to the one copied weapon, whose profiles come from the first. The
    // second entry's bare profile adds no weapon of its own.
    EXPECT_EQ(slots[2].options[0].weapons[0].weaponId, knife.id);
    EXPECT_EQ(slots[5].options[0].weapons[0].weaponId, knife.id);

    // An upgrade entry: its text and stat change.
    ASSERT_EQ(slots[3].options.size(), 1u);
    EXPECT_EQ(slots[3].options[0].upgradeName, "Plate");
    EXPECT_EQ(slots[3].options[0].upgradeText, "Tough");
    ASSERT_EQ(slots[3].options[0].statMods.size(), 1u);
    // The modifier names the characteristic by its id "c-t", which is turned into the short name
    // T; the number 1 is stored as text.
    EXPECT_EQ(slots[3].options[0].statMods[0].characteristic, "T");
    EXPECT_EQ(slots[3].options[0].statMods[0].type, "increment");
    EXPECT_EQ(slots[3].options[0].statMods[0].value, "1");

    // The choice group puts its default first and is required.
    EXPECT_FALSE(slots[4].optional);
    std::vector<std::string> choice;
    // Dereferencing the base name relies on these options being shared weapons. Inline ones are
    // referenced through weaponId instead.
    for (const HbWeaponOption& o : slots[4].options) choice.push_back(*o.weapons[0].baseWeaponName);
    // The default is matched by the link's id, "c3", which leads to the maul. It moves to the
    // front and the other two keep their order.
    EXPECT_EQ(choice, (std::vector<std::string>{"Maul", "Bolt rifle", "Axe"}));

    // The package gives the product of its groups after its base weapon, each at its points.
    const auto& package = slots[6].options;
    // One base weapon, two choices in group A and three in group B give 1 x 2 x 3 = 6 loadouts.
    // That is below the limit of twelve, so nothing is cut and no warning follows.
    ASSERT_EQ(package.size(), 6u);
    std::vector<std::string> loadouts;
    for (const HbWeaponOption& o : package) {
        std::string text;
        for (const HbWeaponRef& w : o.weapons) text += *w.baseWeaponName + ";";
        loadouts.push_back(text);
        EXPECT_EQ(o.pts, 15);
    }
    // The last group varies fastest, and the same weapon may be picked in both groups, as in
    // "Axe;Axe;".
    EXPECT_EQ(loadouts, (std::vector<std::string>{"Bolt rifle;Axe;Axe;", "Bolt rifle;Axe;Maul;", "Bolt rifle;Axe;Bolt rifle;",
                                                  "Bolt rifle;Maul;Axe;", "Bolt rifle;Maul;Maul;", "Bolt rifle;Maul;Bolt rifle;"}));
    EXPECT_TRUE(r.warnings.empty());
}

// Two groups of four choices give 4 x 4 = 16 combinations, over the limit of twelve, with a third
// group still to come. The result has to be cut without leaving loadouts of different depth.
TEST(HomebrewDecompilerWargear, PackagesStopAtTwelveLoadouts) {
    HbJson fours = HbJson::array();
    // The axe is listed twice on purpose. Repeated links count as separate choices; with three
    // distinct weapons per group there would be just 3 x 3 = 9 combinations, and two groups would
    // not reach the limit.
    for (const char* target : {"k2", "k3", "bolter", "k2"}) fours.push_back({{"type", "selectionEntry"}, {"targetId", target}});
    HbJson unit = HbJson::parse(R"({"id": "u", "name": "Big", "type": "model", "selectionEntryGroups": [
        {"name": "Pick", "constraints": [{"type": "max", "scope": "parent", "value": 1}],
         "selectionEntries": [{"id": "pkg", "name": "Package", "type": "upgrade", "selectionEntryGroups": []}]}]})");
    // A reference into the unit, so the groups pushed below land in it directly. They have to be
    // added before the unit is put into the entries array, which takes a copy.
    HbJson& groups = unit["selectionEntryGroups"][0]["selectionEntries"][0]["selectionEntryGroups"];
    for (int i = 0; i < 2; ++i) groups.push_back({{"name", "G"}, {"entryLinks", fours}});
    groups.push_back({{"name", "G3"}, {"entryLinks", HbJson::array({fours[0], fours[1]})}});
    HbJson entries = HbJson::array({unit});
    entries.push_back(HbJson::parse(R"({"id": "k2", "name": "Axe", "type": "upgrade", "profiles": [{"name": "Axe", "typeName": "Melee Weapons"}]})"));
    entries.push_back(HbJson::parse(R"({"id": "k3", "name": "Maul", "type": "upgrade", "profiles": [{"name": "Maul", "typeName": "Melee Weapons"}]})"));
    DecompilerFixture f(entries);
    const DecompileResult r = f.decompile("u");
    ASSERT_EQ(r.unit.models[0].wargear.size(), 1u);
    const auto& options = r.unit.models[0].wargear[0].options;
    ASSERT_EQ(options.size(), 12u);
    // Two weapons each, one per applied group, since this package has no base weapon. A third
    // would mean that the group after the cut had still been combined.
    for (const HbWeaponOption& o : options) EXPECT_EQ(o.weapons.size(), 2u) << "the third group is not applied";
    // One warning for the whole package, not one per loadout dropped.
    EXPECT_EQ(r.warnings,
              std::vector<std::string>{"\"Package\": more than 12 loadout combinations; kept the first 12."});
}

}  // namespace
}  // namespace tallyhorn
