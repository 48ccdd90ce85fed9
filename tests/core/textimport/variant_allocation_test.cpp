// Units whose models come as variants (each with wargear of its own) or as bundles: the text's
// model count and wargear counts decide how many of each, on a small hand-made catalogue. Also
// the word-token tests, model families, model-count groups, gear runs and folded leader lines
// that prepare a unit's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../rules/rules_fixture.h"
#include "core/textimport/name_tokens.h"
#include "core/textimport/unit_convergence.h"

namespace tallyhorn {
namespace {

using namespace tallyhorn::test;
using VariantAllocationLines = std::vector<std::string>;

// A limit on the number of selections, counted within the parent unless another scope is given.
Constraint variantAllocationLimit(std::string type, std::int64_t value, std::string scope = "parent") {
    Constraint c;
    c.type = std::move(type);
    c.value = value;
    c.field = "selections";
    c.scope = std::move(scope);
    // The id is put together from the fields of c because type and scope have been moved from by
    // now. It tells a min from a max on one entry ("c-min1parent", "c-max1parent"), but equal
    // limits on different entries share one id.
    c.id = "c-" + c.type + std::to_string(value) + c.scope;
    return c;
}

// A piece of wargear that costs nothing; without limits it may be taken or left out in any number.
SelectionEntry item(std::string id, std::string name, std::vector<Constraint> limits = {}) {
    SelectionEntry e = entry(std::move(id), std::move(name), "upgrade");
    e.costs = SharedList<Cost>({pts("0")});
    e.constraints = SharedList<Constraint>(std::move(limits));
    return e;
}

// A model of 10 points. Its gear hangs directly below it, while a choice between weapons comes in
// through groups that carry limits of their own.
SelectionEntry model(std::string id, std::string name, std::vector<Constraint> limits,
                     std::vector<SelectionEntry> gear = {}, std::vector<SelectionEntryGroup> groups = {}) {
    SelectionEntry e = entry(std::move(id), std::move(name), "model");
    e.costs = SharedList<Cost>({pts("10")});
    e.constraints = SharedList<Constraint>(std::move(limits));
    e.selectionEntries = SharedList<SelectionEntry>(std::move(gear));
    e.selectionEntryGroups = SharedList<SelectionEntryGroup>(std::move(groups));
    return e;
}

// Wargear a model cannot be without: min 1 and max 1 per parent. It shows up in the built tree
// even where the text never mentions it, as the sergeant's Bolt pistol does, and its count follows
// the models, so four marines carry "4x Bolt rifle".
SelectionEntry required(std::string id, std::string name) {
    return item(std::move(id), std::move(name), {variantAllocationLimit("min", 1), variantAllocationLimit("max", 1)});
}

// A tactical squad: a sergeant, and troopers in three variants of one group (a rifle, a plasma
// incinerator at most two, a heavy weapon chosen from two at most one) that may add a grenade
// launcher; a squad of bundles of five; and a unit whose leader a text names by title.
struct AllocationWorld : RulesWorld {
    // Filled while a unit is converged and read by the cases afterwards. It is declared before
    // convergence so that it outlives it: members are destroyed in reverse order.
    std::vector<ImportWarning> warnings;
    std::unique_ptr<UnitConvergence> convergence;
    // Points at the force added at the end of the constructor; the world does not own it through
    // this pointer.
    Force* force = nullptr;

    // The order matters: the list is handed to the state first, the catalogue is completed before
    // load() runs, and the force and the convergence come last, when the state they work on is
    // ready.
    AllocationWorld() {
        list = std::make_shared<ArmyList>("list", "List", "wh40k-11e");
        list->catalogue = "Adeptus Astartes";
        state.setArmyList(list);

        // Exactly one sergeant belongs to the squad, outside the troopers' group, so he never
        // counts towards the number of marines a text states.
        SelectionEntry sergeant = model("sgt", "Sergeant", {variantAllocationLimit("min", 1), variantAllocationLimit("max", 1)},
                                        {required("sgt-pistol", "Bolt pistol")});
        const auto launcher = [](std::string id) { return item(std::move(id), "Grenade launcher", {variantAllocationLimit("max", 1)}); };
        SelectionEntryGroup heavy = group("heavy", "Heavy weapon");
        // Min 1 and max 1 sit on the group, not on the two weapons: a marine of this variant
        // carries one of them, and the text's wargear line decides which.
        heavy.constraints = SharedList<Constraint>({variantAllocationLimit("min", 1), variantAllocationLimit("max", 1)});
        heavy.selectionEntries =
            SharedList<SelectionEntry>({item("hb", "Heavy bolter"), item("ml", "Missile launcher")});
        SelectionEntryGroup troopers = group("troopers", "Troopers");
        // The variants have a maximum but no minimum, so each of them can end at zero. Only the
        // rifle variant offers the launcher, which makes its place unambiguous. The low maximums
        // of 2 and 1 let a case ask for more than a variant allows.
        troopers.selectionEntries = SharedList<SelectionEntry>({
            model("m-rifle", "Marine w/ Bolt rifle", {variantAllocationLimit("max", 9)}, {required("rifle", "Bolt rifle"), launcher("gl1")}),
            model("m-plasma", "Marine w/ Plasma incinerator", {variantAllocationLimit("max", 2)}, {required("plasma", "Plasma incinerator")}),
            model("m-heavy", "Marine w/ Heavy weapon", {variantAllocationLimit("max", 1)}, {}, {heavy}),
        });
        SelectionEntry squad = entry("tactical", "Tactical Squad", "unit");
        squad.selectionEntries = SharedList<SelectionEntry>({sergeant});
        squad.selectionEntryGroups = SharedList<SelectionEntryGroup>({troopers});

        // Bundles: each option brings five scouts with their gear.
        const auto bundle = [](std::string id, std::string name, std::string weaponId, std::string weapon) {
            SelectionEntry b = entry(std::move(id), std::move(name), "upgrade");
            b.costs = SharedList<Cost>({pts("50")});
            // The scout's id is built from b.id because the parameter id was moved into the entry
            // above. Min 5 and max 5 fix the models per bundle, so two bundles hold ten scouts.
            b.selectionEntries = SharedList<SelectionEntry>(
                {model(b.id + "-scout", "Scout", {variantAllocationLimit("min", 5), variantAllocationLimit("max", 5)}, {required(weaponId, weapon)})});
            return b;
        };
        SelectionEntryGroup bundles = group("bundles", "Squads");
        bundles.selectionEntries = SharedList<SelectionEntry>({bundle("b-sniper", "Sniper squad", "sniper", "Sniper rifle"),
                                                               bundle("b-shotgun", "Shotgun squad", "shotgun", "Shotgun")});
        SelectionEntry scouts = entry("scouts", "Scout Squad", "unit");
        // The sergeant stands beside the bundles and is not one of the scouts they bring, so a
        // text of ten scouts still means two bundles of five.
        scouts.selectionEntries = SharedList<SelectionEntry>(
            {model("scout-sgt", "Sergeant", {variantAllocationLimit("min", 1), variantAllocationLimit("max", 1)}, {required("scout-knife", "Combat knife")})});
        scouts.selectionEntryGroups = SharedList<SelectionEntryGroup>({bundles});

        // Min 0 makes this leader optional: a text that lists only veterans builds a squad without
        // him. Neither weapon is required, so what he carries comes from the text alone, and those
        // two weapons are also what ties a leader with an unknown name to this model.
        SelectionEntry veteran = model("vet-sgt", "Veteran Sergeant", {variantAllocationLimit("min", 0), variantAllocationLimit("max", 1)},
                                       {item("sword", "Power sword"), item("pp", "Plasma pistol")});
        SelectionEntry veteranTrooper = model("vet", "Veteran", {variantAllocationLimit("min", 4), variantAllocationLimit("max", 9)}, {required("vet-rifle", "Bolt rifle")});
        SelectionEntry vets = entry("vets", "Vanguard Squad", "unit");
        vets.selectionEntries = SharedList<SelectionEntry>({veteran, veteranTrooper});

        // Gear planning: a sergeant's pistol slot with an option that names a count, his melee
        // slot with a combined option, an upgrade that grants a keyword, a renamed option and a
        // profile of the unit's own.
        SelectionEntryGroup pistol = group("pistol", "Pistol");
        // One choice at most and no minimum, so the slot may stay empty. Two pistols cannot be met
        // by taking the plain option twice; only the option with the count in its name fits.
        pistol.constraints = SharedList<Constraint>({variantAllocationLimit("max", 1)});
        pistol.selectionEntries = SharedList<SelectionEntry>({item("pp1", "Plasma pistol"), item("pp2", "Two plasma pistols")});
        SelectionEntryGroup melee = group("melee", "Melee");
        melee.constraints = SharedList<Constraint>({variantAllocationLimit("max", 1)});
        melee.selectionEntries =
            SharedList<SelectionEntry>({item("psw", "Power sword"), item("bpcs", "Bolt pistol and chainsword")});
        SelectionEntry assaultSergeant = model("a-sgt", "Sergeant", {variantAllocationLimit("min", 1), variantAllocationLimit("max", 1)}, {}, {pistol, melee});
        // The marines' Chainsword is required, while the sergeant's comes only as part of his
        // combined melee option, so the same weapon name is reached in two different ways within
        // one unit.
        SelectionEntry assaultMarine =
            model("a-marine", "Assault Marine", {variantAllocationLimit("min", 4), variantAllocationLimit("max", 9)}, {required("a-chainsword", "Chainsword")});
        SelectionEntry hood = item("hood", "Psychic hood", {variantAllocationLimit("max", 1)});
        // The modifier adds a category by its id, and the category entry with that id, further
        // down, bears the name "Psyker". That chain is the one link between the keyword in a text
        // and this upgrade, whose own name shares no word with it.
        hood.modifiers = SharedList<Modifier>({modifier("add", "category", "cat-psyker")});
        SelectionEntry assault = entry("assault", "Assault Squad", "unit");
        assault.selectionEntries = SharedList<SelectionEntry>(
            {assaultSergeant, assaultMarine, hood, item("wheels", "Goliath Wheels", {variantAllocationLimit("max", 1)})});
        // This profile belongs to the unit itself and not to an option, so a line that names it
        // must neither add a selection nor raise a warning.
        Profile hammer;
        hammer.id = "hammer";
        hammer.name = "Hammer of Wrath";
        hammer.typeName = "Abilities";
        assault.profiles = SharedList<Profile>({hammer});
        CategoryEntry psyker;
        psyker.id = "cat-psyker";
        psyker.name = "Psyker";
        catalogue->categoryEntries = SharedList<CategoryEntry>({psyker});

        // The entries are copied into the list here, so each unit has to be complete by this
        // point; a later change to squad or assault would not reach the catalogue.
        catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({squad, scouts, vets, assault});
        catalogue->entryLinks = SharedList<EntryLink>({link("l-tactical", "tactical"), link("l-scouts", "scouts"),
                                                        link("l-vets", "vets"), link("l-assault", "assault")});
        load();
        force = &addForce();
        convergence = std::make_unique<UnitConvergence>(state, list, warnings);
    }
};

// Builds one group of a unit's lines. The optional model count is the number of models the group's
// heading states, and item counts are totals for the group: four rifles for a group of 4 mean one
// each.
ItemGroupRecipe lines(std::vector<ItemRecipe> items, std::optional<int> modelCount = std::nullopt) {
    ItemGroupRecipe g;
    g.items = std::move(items);
    g.modelCount = modelCount;
    return g;
}

// Every selection under a unit with its count, depth first, sorted at each level.
VariantAllocationLines variantAllocationTree(const Selection& s, const std::string& indent = "") {
    // Each child forms a block with its whole subtree below it, so that sorting moves the children
    // along with their parent.
    std::vector<VariantAllocationLines> blocks;
    for (const auto& c : s.children()) {
        VariantAllocationLines block{indent + std::to_string(c->number) + "x " + c->name};
        for (auto& line : variantAllocationTree(*c, indent + "  ")) block.push_back(std::move(line));
        blocks.push_back(std::move(block));
    }
    // The order is that of text, not of numbers: "10x" comes before "1x", since '0' sorts before
    // 'x', and "1x" before "4x". Expected trees have to be written in this order.
    std::sort(blocks.begin(), blocks.end());
    VariantAllocationLines out;
    for (auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Warnings are compared as their full text, which starts with the unit's name: "Assault Squad:
// Option ...".
VariantAllocationLines variantAllocationMessages(const std::vector<ImportWarning>& warnings) {
    VariantAllocationLines out;
    for (const auto& w : warnings) out.push_back(toString(w));
    return out;
}

struct UnitCase {
    std::string what;
    std::string unit;
    std::vector<ItemGroupRecipe> groups;
    // Starts at the unit's children; the unit itself is not a line. Counts are totals for the
    // whole stack, not per model.
    VariantAllocationLines tree;
    // Left out, it stays empty, and the case then demands that no warning at all was raised.
    VariantAllocationLines warnings = {};
};

void runCases(const std::vector<UnitCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh world for every case keeps the units and warnings of one out of the next.
        AllocationWorld world;
        UnitRecipe recipe;
        recipe.name = c.unit;
        recipe.itemGroups = c.groups;
        Selection* built = world.convergence->addAndConverge(*world.force, recipe);
        // The unit is dereferenced below, so a null ends runCases here, and with it the cases that
        // follow.
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(variantAllocationTree(*built), c.tree);
        EXPECT_EQ(variantAllocationMessages(world.warnings), c.warnings);
        // What converged plans nothing more.
        EXPECT_TRUE(world.convergence->planActions(*built, recipe, true).actions.empty());
    }
}

// The model line and the wargear lines have to agree. With r, p and h for the rifle, plasma and
// heavy variants, five marines with four rifles and one incinerator mean r + p + h = 5, r = 4 and
// p = 1, which leaves h = 0; in the heavy weapon case 2 + 1 + 1 make up the four.
TEST(VariantAllocation, ModelVariantsAreCountedFromTheirWargear) {
    // The two launcher lines, singular and plural, add up to 2 and sit on the stack of four
    // riflemen, where one per model is allowed. In the last case the maximum of 2 gives way to the
    // three incinerators the text states, and no warning is expected for it.
    runCases({
        {"four rifles and a plasma incinerator for five marines",
         "Tactical Squad",
         {lines({{"Sergeant", 1}}), lines({{"Marine", 5}, {"Bolt rifle", 4}, {"Plasma incinerator", 1}})},
         {"1x Marine w/ Plasma incinerator", "  1x Plasma incinerator", "1x Sergeant", "  1x Bolt pistol",
          "4x Marine w/ Bolt rifle", "  4x Bolt rifle"}},
        {"a text that names only rifles gives every marine a rifle",
         "Tactical Squad",
         {lines({{"Sergeant", 1}}), lines({{"Marine", 5}, {"Bolt rifle", 5}})},
         {"1x Sergeant", "  1x Bolt pistol", "5x Marine w/ Bolt rifle", "  5x Bolt rifle"}},
        {"a heavy weapon is chosen in the variant's own group",
         "Tactical Squad",
         {lines({{"Sergeant", 1}}),
          lines({{"Marine", 4}, {"Bolt rifle", 2}, {"Plasma incinerator", 1}, {"Missile launcher", 1}})},
         {"1x Marine w/ Heavy weapon", "  1x Missile launcher", "1x Marine w/ Plasma incinerator",
          "  1x Plasma incinerator", "1x Sergeant", "  1x Bolt pistol", "2x Marine w/ Bolt rifle", "  2x Bolt rifle"}},
        {"optional wargear lands on the one variant that offers it; two lines of it add up",
         "Tactical Squad",
         {lines({{"Sergeant", 1}}),
          lines({{"Marine", 4}, {"Bolt rifle", 4}, {"Grenade launcher", 1}, {"Grenade launchers", 1}})},
         {"1x Sergeant", "  1x Bolt pistol", "4x Marine w/ Bolt rifle", "  2x Grenade launcher", "  4x Bolt rifle"}},
        {"three plasma incinerators exceed the variant's maximum: the unbounded solution is used",
         "Tactical Squad",
         {lines({{"Sergeant", 1}}), lines({{"Marine", 3}, {"Plasma incinerator", 3}})},
         {"1x Sergeant", "  1x Bolt pistol", "3x Marine w/ Plasma incinerator", "  3x Plasma incinerator"}},
    });
}

// Every bundle counts as five models and five weapons. Ten scouts with five of each weapon give 5a
// + 5b = 10, 5a = 5 and 5b = 5, so one of each; ten sniper rifles give a = 2, and the counts below
// the option grow with it to 10.
TEST(VariantAllocation, BundlesAreCountedByTheModelsTheyBring) {
    runCases({
        {"ten scouts with five sniper rifles and five shotguns are one bundle of each",
         "Scout Squad",
         {lines({{"Sergeant", 1}}), lines({{"Scouts", 10}, {"Sniper rifle", 5}, {"Shotgun", 5}})},
         {"1x Sergeant", "  1x Combat knife", "1x Shotgun squad", "  5x Scout", "    5x Shotgun", "1x Sniper squad",
          "  5x Scout", "    5x Sniper rifle"}},
        {"ten scouts with sniper rifles are two sniper bundles",
         "Scout Squad",
         {lines({{"Sergeant", 1}}), lines({{"Scouts", 10}, {"Sniper rifle", 10}})},
         {"1x Sergeant", "  1x Combat knife", "2x Sniper squad", "  10x Scout", "    10x Sniper rifle"}},
    });
}

// In the first case the heading line of 5 equals the sum of the groups of 4 and 1, so it counts
// the same marines and adds none. In the last, 2 and 3 veterans become one stack of 5, and no
// sergeant appears because none is required.
TEST(VariantAllocation, LinesArePreparedBeforePlanning) {
    runCases({
        {"groups of models with their gear under a heading resolve to the variants",
         "Tactical Squad",
         {lines({{"Sergeant", 1}}), lines({{"Tactical Squad", 5}}), lines({{"Bolt rifle", 4}}, 4),
          lines({{"Plasma incinerator", 1}}, 1)},
         {"1x Marine w/ Plasma incinerator", "  1x Plasma incinerator", "1x Sergeant", "  1x Bolt pistol",
          "4x Marine w/ Bolt rifle", "  4x Bolt rifle"}},
        {"a leader named by title becomes the model that carries his gear",
         "Vanguard Squad",
         {lines({{"Brother-Captain Castor", 1}, {"Power sword", 1}, {"Plasma pistol", 1}}), lines({{"Veteran", 4}})},
         {"1x Veteran Sergeant", "  1x Plasma pistol", "  1x Power sword", "4x Veteran", "  4x Bolt rifle"}},
        {"a model written twice is one line of the sum, its gear too",
         "Vanguard Squad",
         {lines({{"Veteran", 2}, {"Bolt rifle", 2}}), lines({{"Veteran", 3}, {"Bolt rifle", 3}})},
         {"5x Veteran", "  5x Bolt rifle"}},
    });
}

TEST(GearPlanning, OptionsAreChosenByTheirNamesAndTheFallbacks) {
    // The same four marines end every case of this test; their chainswords are there without a
    // line in the text because they are required.
    const VariantAllocationLines marines = {"4x Assault Marine", "  4x Chainsword"};
    // Appending the marines keeps the sorted order only while everything in first begins with a
    // lower count, as the "1x" lines do.
    const auto with = [&](VariantAllocationLines first) {
        first.insert(first.end(), marines.begin(), marines.end());
        return first;
    };
    // Most cases leave the sergeant's slots empty unless a line fills them. The laser sword shares
    // the word "sword" with an option of his melee slot, yet one common word is not enough:
    // nothing is chosen and the line ends as a warning.
    runCases({
        {"a count written into an option's name: two pistols are one option",
         "Assault Squad",
         {lines({{"Sergeant", 1}, {"Plasma pistol", 2}}), lines({{"Assault Marine", 4}})},
         with({"1x Sergeant", "  1x Two plasma pistols"})},
        {"one pistol is the plain option",
         "Assault Squad",
         {lines({{"Sergeant", 1}, {"Plasma pistol", 1}}), lines({{"Assault Marine", 4}})},
         with({"1x Sergeant", "  1x Plasma pistol"})},
        {"an option that names two lines takes both",
         "Assault Squad",
         {lines({{"Sergeant", 1}, {"Bolt pistol", 1}, {"Chainsword", 1}}), lines({{"Assault Marine", 4}})},
         with({"1x Sergeant", "  1x Bolt pistol and chainsword"})},
        {"a keyword the text lists is granted by the upgrade that adds it",
         "Assault Squad",
         {lines({{"Psyker", 1}}), lines({{"Sergeant", 1}}), lines({{"Assault Marine", 4}})},
         {"1x Psychic hood", "1x Sergeant", "4x Assault Marine", "  4x Chainsword"}},
        {"a renamed option is found under its catalogue name",
         "Assault Squad",
         {lines({{"Armored hull", 1}}), lines({{"Sergeant", 1}}), lines({{"Assault Marine", 4}})},
         {"1x Goliath Wheels", "1x Sergeant", "4x Assault Marine", "  4x Chainsword"}},
        {"a line naming one of the unit's own profiles needs nothing",
         "Assault Squad",
         {lines({{"Hammer of Wrath", 1}}), lines({{"Sergeant", 1}}), lines({{"Assault Marine", 4}})},
         {"1x Sergeant", "4x Assault Marine", "  4x Chainsword"}},
        {"a line nothing explains is reported once the rounds are over",
         "Assault Squad",
         {lines({{"Sergeant", 1}, {"Laser sword", 1}}), lines({{"Assault Marine", 4}})},
         {"1x Sergeant", "4x Assault Marine", "  4x Chainsword"},
         {"Assault Squad: Option \"Laser sword\" not found"}},
    });
}

TEST(NameTokens, TokensAndTheirComparisons) {
    // The hyphen splits a word in two, while the lone "w", the "&" and the "2" yield no token.
    EXPECT_EQ(NameTokens::orderedTokens("Sergeant w/ Bolt-Pistol & 2 Chainswords"),
              (VariantAllocationLines{"sergeant", "bolt", "pistol", "chainswords"}));
    EXPECT_EQ(NameTokens::orderedTokens("Heavy weapon with Heavy bolter"), (VariantAllocationLines{"heavy", "weapon", "heavy", "bolter"}));
    // Unlike orderedTokens, tokens keeps a repeated word once, at its first place: the second
    // "heavy" is gone.
    EXPECT_EQ(NameTokens::tokens("Heavy weapon with Heavy bolter"), (VariantAllocationLines{"heavy", "weapon", "bolter"}));
    // The two UTF-8 bytes of the accented letter are not part of a token, so the word ends before
    // them.
    EXPECT_EQ(NameTokens::orderedTokens("Caf\xC3\xA9 Ork"), (VariantAllocationLines{"caf", "ork"}));

    struct Eq {
        std::string a, b;
        bool same;
    };
    // Two words are equal when one is the other with a plural ending: "es", "z" or "s". "boys" and
    // "boyz" each have an ending of their own, so neither extends the other, and "er" is not a
    // plural. Both directions are checked, as the order of the names must not matter.
    for (const auto& c : std::vector<Eq>{{"torch", "torches", true}, {"nob", "nobz", true}, {"rifles", "rifle", true},
                                         {"boys", "boyz", false}, {"bolt", "bolter", false}}) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(NameTokens::tokenEq(c.a, c.b), c.same);
        EXPECT_EQ(NameTokens::tokenEq(c.b, c.a), c.same);
    }

    // A name without a single token is a subset of nothing; otherwise a line of mere signs would
    // match every option.
    EXPECT_FALSE(NameTokens::tokenSubset("- / x", "anything at all"));
    EXPECT_TRUE(NameTokens::tokenSubset("Bolt rifle", "Bolt rifles and grenades"));
    EXPECT_TRUE(NameTokens::tokenSubset("Bolt rifles", "Bolt rifle"));

    const auto faction = NameTokens::tokens("Imperium - Space Marines");
    // "space" and "marine" are dropped as faction words, the latter through its plural, and
    // "captain" remains. Without the faction's words the two extra tokens stand in the way, and a
    // name made up of faction words alone leaves nothing to compare, so it does not match.
    EXPECT_TRUE(NameTokens::tokenSubsetIgnoringFaction("Space Marine Captain", "Captain", faction));
    EXPECT_FALSE(NameTokens::tokenSubsetIgnoringFaction("Space Marine Captain", "Captain", {}));
    EXPECT_FALSE(NameTokens::tokenSubsetIgnoringFaction("Space Marines", "Captain", faction));

    const auto unitWords = NameTokens::tokens("Intercessor Squad");
    // "intercessor" is a word of the unit's name and may decorate the weapon. A name that consists
    // only of such words does not match, nor does one that lacks "auto", which is not a word of
    // the unit.
    EXPECT_TRUE(NameTokens::decoratedTokenMatch("Intercessor bolt rifle", "Bolt rifle", unitWords));
    EXPECT_FALSE(NameTokens::decoratedTokenMatch("Intercessor", "Intercessor squad", unitWords));
    EXPECT_FALSE(NameTokens::decoratedTokenMatch("Bolt rifle", "Auto bolt rifle", unitWords));
}

}  // namespace
}  // namespace tallyhorn
