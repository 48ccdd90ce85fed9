/*
 * Pins down how a homebrew pack is read from JSON, written back, and queried. The document tests
 * feed text through parse() and HomebrewPack::fromJson and compare either the fields or the key
 * order of toJson(). They separate what is read leniently, such as a list of the wrong shape, from
 * what fails the whole read with FormatError, and cover the move of older top-level weapons into
 * units. The rule tests fill a pack in memory and check the values derived from it: catalogue
 * name, removed rules, rival keywords, hidden detachments and weapon lookups.
 */
#include "core/homebrew/homebrew_pack.h"
#include "core/util/format_error.h"

#include "pack_test_support.h"

#include <gtest/gtest.h>

#include <utility>

namespace tallyhorn {
namespace {

using test::Json;
using test::keysOf;
using test::parse;
using Texts = std::vector<std::string>;

HbWeapon weaponWithId(const std::string& id, const std::string& name) {
    HbWeapon w;
    w.id = id;
    w.name = name;
    return w;
}

// A unit whose only model type has one option referring to each of the weapon ids.
HbUnit unitReferring(const std::string& name, const Texts& weaponIds) {
    // Gives the unit references only. Its own weapon list stays empty, so a caller that wants them
    // to resolve has to add the weapons itself, as fullPack() does.
    HbUnit u;
    u.name = name;
    HbModelType model;
    HbWargearSlot slot;
    for (const std::string& id : weaponIds)
        slot.options.push_back(HbWeaponOption{.weapons = {HbWeaponRef{id, std::nullopt, std::nullopt}}});
    model.wargear = {slot};
    u.models = {model};
    return u;
}

// A pack with every field set and every nested record present once.
HomebrewPack fullPack() {
    // The id is left to the one generated on construction. Values differ from the defaults where a
    // default is known, such as revision 7 against 1, so a field lost in writing or reading shows
    // up as a difference. A new field belongs here too, or the round trip would not cover it.
    HomebrewPack p;
    p.name = "Raiders";
    p.description = "Speed freaks";
    p.author = "Grot";
    p.gameSystemId = "wh40k-10e";
    p.baseCatalogueName = "Orks";
    p.revision = 7;
    p.origin = "imported";
    p.upstreamPackId = "0123456789ab";
    p.markEntryNames = true;
    p.localEdits = true;
    p.aheadOfReference = true;
    p.referenceStamps.set("army", "00ff00ff00ff00ff");
    p.referenceStamps.set("detachment:green tide", "1234");
    p.armyRules = {HbRule{.name = "Waaagh!", .description = "Once per battle."}};
    p.armyRuleChanges = {HbArmyRuleChange{"Old Rule", "remove", ""}};
    HbUnit unit = unitReferring("Warbikers", {"w1"});
    unit.weapons = {weaponWithId("w1", "Dakkagun")};
    unit.sizeOptions = {HbSizeOption{.counts = {HbSizeCount{"Warbiker", 3, 0, 0}}}};
    p.units = {unit};
    HbDetachment d;
    d.name = "Speed Mob";
    d.stratagems = {HbStratagem{.name = "Full Throttle"}};
    d.enhancements = {HbEnhancement{.name = "Squig"}};
    p.detachments = {d};
    p.removedDetachments = {"Kult of Speed"};
    p.removedUnits = {"Deffkilla Wartrike"};
    p.keywords = {"Evil Sunz"};
    // The empty second group checks that a group without members keeps its place through a round
    // trip.
    p.exclusiveKeywordGroups = {{"Evil Sunz", "Goffs"}, {}};
    return p;
}

TEST(HomebrewPackDocument, EmptyDocumentGivesTheDefaults) {
    const HomebrewPack p = HomebrewPack::fromJson(parse("{}"));
    // A document without an id gets a generated one of 12 lower-case hex digits.
    EXPECT_EQ(p.id.size(), 12u);
    EXPECT_EQ(p.id.find_first_not_of("0123456789abcdef"), std::string::npos);
    HomebrewPack expected;
    // The two ids are generated separately and equality includes them, so the id has to be copied
    // before the rest can be compared with the defaults.
    expected.id = p.id;
    EXPECT_EQ(p, expected);
    EXPECT_EQ(p.revision, 1);
    EXPECT_EQ(p.origin, "local");
    EXPECT_FALSE(p.upstreamPackId);
    // Each read of a document without an id produces another one, so reading the same text twice
    // gives two different packs.
    EXPECT_NE(HomebrewPack::fromJson(parse("{}")).id, p.id);
}

TEST(HomebrewPackDocument, FullPackRoundTripsInDocumentOrder) {
    const HomebrewPack pack = fullPack();
    const Json j = pack.toJson();
    // The order of the keys is part of the format, not just their presence. A field written at
    // another position fails here.
    EXPECT_EQ(keysOf(j), (Texts{"schemaVersion", "id", "name", "description", "author", "gameSystemId",
                                "baseCatalogueName", "revision", "origin", "upstreamPackId", "markEntryNames",
                                "localEdits", "aheadOfReference", "referenceStamps", "armyRules", "armyRuleChanges",
                                "units", "detachments", "removedDetachments", "removedUnits", "keywords",
                                "exclusiveKeywordGroups"}));
    EXPECT_EQ(j["schemaVersion"], 3);
    EXPECT_EQ(keysOf(j["referenceStamps"]), (Texts{"army", "detachment:green tide"}));
    EXPECT_EQ(j["exclusiveKeywordGroups"].dump(), R"([["Evil Sunz","Goffs"],[]])");

    // Through text, as the store writes and reads it.
    const HomebrewPack back = HomebrewPack::fromJson(Json::parse(j.dump(2)));
    EXPECT_EQ(back, pack);
    // Compares the text as well, since equal packs alone would not show a change in key order or
    // in how a value is written.
    EXPECT_EQ(back.toJson().dump(), j.dump());
}

TEST(HomebrewPackDocument, MinimalPackLeavesOptionalKeysOut) {
    HomebrewPack pack;
    pack.name = "Raiders";
    const Json j = pack.toJson();
    // Left out when empty or unset are the upstream id, aheadOfReference, the reference stamps and
    // the exclusive groups. The flags markEntryNames and localEdits are written even when false,
    // and the plain lists even when empty.
    EXPECT_EQ(keysOf(j), (Texts{"schemaVersion", "id", "name", "description", "author", "gameSystemId",
                                "baseCatalogueName", "revision", "origin", "markEntryNames", "localEdits",
                                "armyRules", "armyRuleChanges", "units", "detachments", "removedDetachments",
                                "removedUnits", "keywords"}));
    for (const char* key : {"removedDetachments", "removedUnits", "keywords"}) EXPECT_EQ(j[key], Json::array()) << key;
    EXPECT_FALSE(j.contains("weapons"));
    EXPECT_EQ(HomebrewPack::fromJson(j), pack);
}

TEST(HomebrewPackDocument, EntryNameMarkNeedsSchemaThree) {
    struct Case {
        const char* document;
        bool markEntryNames;
    };
    // Below schema 3, or without a usable version, the mark is not even looked at, so the text
    // "anything" does no harm under schema 2. From 3 on it is read and must be a boolean. A null
    // version counts as absent.
    const Case cases[] = {
        {R"({"markEntryNames": true})", false},
        {R"({"schemaVersion": 2, "markEntryNames": true})", false},
        {R"({"schemaVersion": 2, "markEntryNames": "anything"})", false},
        {R"({"schemaVersion": 3, "markEntryNames": true})", true},
        {R"({"schemaVersion": 4, "markEntryNames": true})", true},
        {R"({"schemaVersion": 3})", false},
        {R"({"schemaVersion": null, "markEntryNames": true})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(HomebrewPack::fromJson(parse(c.document)).markEntryNames, c.markEntryNames);
    }
}

TEST(HomebrewPackDocument, ListsStampsAndGroupsReadLeniently) {
    const HomebrewPack p = HomebrewPack::fromJson(parse(R"({
        "units": [1, "Boyz", {"name": "Nobz"}],
        "detachments": {"name": "not a list"},
        "removedUnits": "Gretchin",
        "referenceStamps": {"army": 5, "detachment:x": "ab", "flag": true},
        "exclusiveKeywordGroups": [["Goffs", "Evil Sunz"], "Snakebites"]})"));
    // The number and the bare string in "units" are skipped, leaving the one object. A value that
    // is not a list at all, as for "detachments" and "removedUnits", gives an empty list.
    ASSERT_EQ(p.units.size(), 1u);
    EXPECT_EQ(p.units[0].name, "Nobz");
    EXPECT_TRUE(p.detachments.empty());
    EXPECT_TRUE(p.removedUnits.empty());
    // Stamps that are not strings are kept as their JSON text: 5 becomes "5" and true becomes
    // "true".
    EXPECT_EQ(*p.referenceStamps.find("army"), "5");
    EXPECT_EQ(*p.referenceStamps.find("flag"), "true");
    // The string "Snakebites" is not a group, but it still takes a place as an empty one instead
    // of being skipped like a bad unit.
    EXPECT_EQ(p.exclusiveKeywordGroups, (std::vector<Texts>{{"Goffs", "Evil Sunz"}, {}}));

    EXPECT_TRUE(HomebrewPack::fromJson(parse(R"({"referenceStamps": ["army"]})")).referenceStamps.empty());
    EXPECT_TRUE(HomebrewPack::fromJson(parse(R"({"exclusiveKeywordGroups": {"a": ["b"]}})")).exclusiveKeywordGroups.empty());
    // Group members are kept as written, untrimmed and with repeats.
    EXPECT_EQ(HomebrewPack::fromJson(parse(R"({"exclusiveKeywordGroups": [[" Goffs", "Goffs", "Goffs"]]})"))
                  .exclusiveKeywordGroups[0],
              (Texts{" Goffs", "Goffs", "Goffs"}));
}

TEST(HomebrewPackDocument, WrongTypesFailTheWholeRead) {
    // Each document is well-formed JSON with one value of the wrong type, or a root that is not an
    // object. A bad scalar is neither converted ("2" is no revision, 2.5 is not rounded) nor
    // replaced by its default, however deep it lies. The old top-level weapons are checked too,
    // even when there are no units to take them.
    const char* documents[] = {
        R"({"name": 5})",
        R"({"upstreamPackId": 5})",
        R"({"revision": "2"})",
        R"({"revision": 2.5})",
        R"({"schemaVersion": "3"})",
        R"({"schemaVersion": 3, "markEntryNames": "yes"})",
        R"({"localEdits": 0})",
        R"({"origin": false})",
        R"({"exclusiveKeywordGroups": [["Goffs", 3]]})",
        R"({"keywords": [null]})",
        R"({"units": [{"minModels": "5"}]})",
        R"({"units": [{"models": [{"wargear": [{"options": [{"pts": "1"}]}]}]}]})",
        R"({"detachments": [{"enhancements": [{"pts": "15"}]}]})",
        R"({"weapons": [{"profiles": [{"attacks": 2}]}]})",
        R"([])",
        R"("pack")",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        EXPECT_THROW(HomebrewPack::fromJson(parse(text)), FormatError);
    }
}

TEST(HomebrewPackDocument, OlderTopLevelWeaponsMoveIntoTheUnits) {
    // Options refer to weapons in two forms, a "weapons" list of references or a "weaponId"
    // directly on the option, and both count when deciding where a weapon goes.
    const Json older = parse(R"({
        "weapons": [{"id": "shared", "name": "Slugga"}, {"id": "loose", "name": "Stikkbomb"},
                    {"id": "held", "name": "Choppa"}, {"id": "mixed", "name": "Burna"},
                    {"id": "nobz", "name": "Kombi"}],
        "units": [{"name": "Boyz", "models": [{"wargear": [{"options": [
                       {"weapons": [{"weaponId": "shared"}]}, {"weaponId": "mixed"}]}]}]},
                  {"name": "Nobz", "weapons": [{"id": "held", "name": "Own choppa"}],
                   "models": [{"wargear": [{"options": [{"weapons": [{"weaponId": "shared"}, {"weaponId": "held"}]},
                                                         {"weaponId": "nobz"}]}]}]},
                  {"name": "Grots", "weapons": [{"id": "mixed", "name": "Own burna"}],
                   "models": [{"wargear": [{"options": [{"weaponId": "mixed"}]}]}]}]})");
    const HomebrewPack p = HomebrewPack::fromJson(older);
    auto names = [](const HbUnit& u) {
        Texts out;
        for (const HbWeapon& w : u.weapons) out.push_back(w.name);
        return out;
    };
    // "shared" goes to both referring units; "loose" (no option) to the first unit; "held" is
    // referred to only by a unit that has it, so the first unit gets it; "mixed" joins Boyz only;
    // "nobz" stays with the one unit that refers to it.
    EXPECT_EQ(names(p.units[0]), (Texts{"Slugga", "Stikkbomb", "Choppa", "Burna"}));
    // A unit's own weapons come first and win over a top-level one with the same id: "held" keeps
    // the name "Own choppa", and the moved weapons follow.
    EXPECT_EQ(names(p.units[1]), (Texts{"Own choppa", "Slugga", "Kombi"}));
    EXPECT_EQ(names(p.units[2]), (Texts{"Own burna"}));
    // After one read the pack is in the newer form, and writing it does not bring the top-level
    // list back.
    EXPECT_FALSE(p.toJson().contains("weapons"));

    // The first unit holding the weapon already gets no second copy.
    const HomebrewPack held = HomebrewPack::fromJson(parse(R"({"weapons": [{"id": "w", "name": "Top"}],
        "units": [{"weapons": [{"id": "w", "name": "Own"}]}, {}]})"));
    EXPECT_EQ(names(held.units[0]), (Texts{"Own"}));
    EXPECT_TRUE(held.units[1].weapons.empty());

    const HomebrewPack noUnits = HomebrewPack::fromJson(parse(R"({"weapons": [{"id": "w"}]})"));
    // With no unit to take it, the weapon is dropped without an error.
    EXPECT_TRUE(noUnits.allWeapons().empty());
}

TEST(HomebrewPackRules, CatalogueNameAndRemovedArmyRules) {
    struct Case {
        const char* base;
        const char* name;
        const char* catalogueName;
    };
    for (const Case& c : {Case{"Orks", "Raiders", "Orks - Raiders"}, Case{"", "Raiders", "- Raiders"},
                          Case{" Orks ", " Raiders ", "Orks  -  Raiders"}, Case{"Orks", "", "Orks -"}}) {
        HomebrewPack p;
        p.baseCatalogueName = c.base;
        p.name = c.name;
        // The parts are joined with " - " and only the ends of the result are trimmed. " Orks "
        // and " Raiders " thus keep two spaces on either side of the dash, and an empty part
        // leaves the dash at the edge.
        EXPECT_EQ(p.catalogueName(), c.catalogueName) << '"' << c.base << "\" / \"" << c.name << '"';
    }

    HomebrewPack p;
    p.armyRuleChanges = {HbArmyRuleChange{"A", "remove", ""}, HbArmyRuleChange{"", "remove", ""},
                         HbArmyRuleChange{"B", "modify", "new"}, HbArmyRuleChange{"A", "remove", ""},
                         HbArmyRuleChange{"C", "Remove", ""}, HbArmyRuleChange{" D ", "remove", ""}};
    // The action must be exactly "remove", so "Remove" and "modify" do not count. Empty names are
    // skipped, a repeated "A" is listed once, and " D " keeps its spaces.
    EXPECT_EQ(p.removedArmyRules(), (Texts{"A", " D "}));
}

TEST(HomebrewPackRules, ExclusiveGroupsSplitIntoRivalsAndClashes) {
    HomebrewPack p;
    // Members are compared without regard to case or outer spaces, and blank ones are ignored. The
    // first group therefore has two members, and the second has just one, which can neither rival
    // nor clash with anything.
    p.exclusiveKeywordGroups = {{"Ultramarines", "Blood Angels", "ULTRAMARINES", "  "}, {"Solo", "solo "}};
    struct Case {
        Texts carried;
        Texts rivals;
        std::vector<Texts> clashes;
    };
    // A group with one carried member makes the others rivals; with two or more carried it is a
    // clash, reported in the group's spelling and order, not that of the carried keywords.
    const Case cases[] = {
        {{"ultramarines"}, {"Blood Angels"}, {}},
        {{" Blood Angels", "Ultramarines"}, {}, {{"Ultramarines", "Blood Angels"}}},
        {{"Space Wolves"}, {}, {}},
        {{"SOLO"}, {}, {}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.carried));
        EXPECT_EQ(p.exclusiveRivalsOf(c.carried), c.rivals);
        EXPECT_EQ(p.exclusiveClashesOf(c.carried), c.clashes);
    }

    // A rival written the same way in two groups is listed once; other spellings are distinct.
    p.exclusiveKeywordGroups = {{"Goffs", "Evil Sunz"}, {"Goffs", "Evil Sunz", "Deathskulls"}, {"Goffs", "evil sunz"}};
    // Carrying is matched loosely, so "goffs" hits all three groups, but repeats among the rivals
    // are dropped only on identical spelling. "Evil Sunz" appears once and "evil sunz" stays
    // beside it.
    EXPECT_EQ(p.exclusiveRivalsOf({"goffs"}), (Texts{"Evil Sunz", "Deathskulls", "evil sunz"}));
}

TEST(HomebrewPackRules, HiddenOfficialDetachments) {
    HomebrewPack p;
    p.removedDetachments = {"  X  ", "", "   ", "Y"};
    p.detachments = {HbDetachment{.replacesName = "X"}, HbDetachment{.replacesName = " "},
                     HbDetachment{.replacesName = "x"}};
    // Removed names come first, then those replaced by a pack detachment. Names are trimmed and
    // blanks dropped: "  X  " and the replaced "X" merge into one, while "x" stays separate
    // because case matters here.
    EXPECT_EQ(p.hiddenOfficialDetachments(), (Texts{"X", "Y", "x"}));
}

TEST(HomebrewPackRules, WeaponLookupsFindTheUnitsOwnWeapons) {
    HomebrewPack p;
    HbUnit first;
    first.weapons = {weaponWithId("a", "First a"), weaponWithId("b", "First b")};
    HbUnit second;
    second.weapons = {weaponWithId("a", "Second a"), weaponWithId("c", "Second c")};
    p.units = {first, second, HbUnit{}};

    Texts names;
    for (const HbWeapon* w : std::as_const(p).allWeapons()) names.push_back(w->name);
    // Units are walked in order and the first weapon with an id wins, so "Second a" is hidden
    // behind "First a".
    EXPECT_EQ(names, (Texts{"First a", "First b", "Second c"}));

    // Goes through the const overload. The addresses are compared, not the values, to show that a
    // lookup returns the unit's own weapon and not a copy.
    const HomebrewPack& view = p;
    EXPECT_EQ(view.weaponById("a"), &p.units[0].weapons[0]);
    EXPECT_EQ(view.weaponById("c"), &p.units[1].weapons[1]);
    // Ids are matched with case, unlike the keywords of the exclusive groups; an absent or empty
    // id finds nothing.
    EXPECT_EQ(view.weaponById("A"), nullptr);
    EXPECT_EQ(view.weaponById(std::nullopt), nullptr);
    EXPECT_EQ(view.weaponById(""), nullptr);

    // Edits through the lookup reach the unit's weapon.
    p.weaponById("b")->name = "Renamed";
    EXPECT_EQ(p.units[0].weapons[1].name, "Renamed");
    // Erasing shifts the remaining weapons of the unit, so pointers from earlier lookups must not
    // be used afterwards. The next line looks the id up afresh.
    p.units[0].weapons.erase(p.units[0].weapons.begin());
    EXPECT_EQ(p.weaponById("a")->name, "Second a") << "a deleted weapon's id falls to the next unit";
}

}  // namespace
}  // namespace tallyhorn
