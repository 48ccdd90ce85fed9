// Keyword tokens, hidden marker categories, shared and per-unit keyword groups, and the rule
// that explains a keyword.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "core/gamedata/profile.h"
#include "core/roster/selection.h"
#include "core/structure/keyword_display.h"

namespace tallyhorn {
namespace {

using Strings = std::vector<std::string>;

// The id, the entry id and the category entry ids are derived from the names, so a test needs to
// give nothing but names. An empty list of categories is still assigned, so the selection then has
// a list with nothing in it.
std::unique_ptr<Selection> unit(const std::string& name, Strings categories, const std::string& type = "unit") {
    auto s = std::make_unique<Selection>(name + "-id", name, "e::" + name, 1);
    s->type = type;
    std::vector<Category> cats;
    for (auto& c : categories) {
        Category category;
        category.name = c;
        category.entryId = "cat-" + c;
        cats.push_back(category);
    }
    s->categories = std::move(cats);
    return s;
}

// The parent owns the new node; the returned reference is for nesting further nodes below it, as
// the wargear case does.
Selection& child(Selection& parent, const std::string& name, Strings categories, const std::string& type) {
    return parent.addChild(unit(name, std::move(categories), type));
}

// The second characteristic's name ends in a blank. Its tokens must not turn up in a grouping,
// which shows that the name "Keywords" is matched exactly, without trimming.
Profile unitProfile(const std::string& typeName, const std::string& keywords) {
    Profile p;
    p.name = "Stats";
    p.typeName = typeName;
    p.characteristics.emplace_back("Keywords", "kw", keywords);
    p.characteristics.emplace_back("Keywords ", "kw2", "Not, Read");
    return p;
}

// A token is dropped when nothing or a lone dash is left after trimming, so "-A" stays while " - "
// goes. Trimming covers the no-break space too.
TEST(KeywordDisplaySplit, TokensAreTrimmedAndBlanksAndDashesDropped) {
    struct Case {
        const char* text;
        Strings tokens;
    };
    const Case cases[] = {
        {"A, -, , B", {"A", "B"}},
        {"", {}},
        {" , ,", {}},
        {"Infantry,Character ,  Imperium\u00a0", {"Infantry", "Character", "Imperium"}},
        {"-A, - ,Grenades", {"-A", "Grenades"}},
    };
    for (const auto& c : cases) EXPECT_EQ(KeywordDisplay::split(c.text), c.tokens) << c.text;
}

TEST(KeywordDisplayMark, ModifiedTokensCarryAStar) {
    Characteristic keywords("Keywords", "kw", "A,B, C", false, {"B"});
    // The value is split and joined again with ", ", so "A,B, C" also gets even spacing; B is
    // starred because the characteristic lists it as modified.
    EXPECT_EQ(KeywordDisplay::markValue(keywords), "A, B*, C");
    // The star is ignored for the comparison but not removed from the output, so marking twice
    // adds a second star. Mark a token once.
    EXPECT_EQ(KeywordDisplay::markToken("B*", keywords), "B**") << "a marked token is still the modified one";
    EXPECT_EQ(KeywordDisplay::markToken("C", keywords), "C");
    EXPECT_EQ(KeywordDisplay::markValue(Characteristic("Keywords", "kw", " - ")), "");
}

// The type matters for the weapon ending alone, which hides a category on an upgrade but not on a
// unit. "Dx" is matched with its case and as a whole word; the "non-" and weapon tests ignore
// case.
TEST(KeywordDisplayHidden, MarkerAndConstraintCategories) {
    struct Case {
        const char* name;
        const char* type;
        bool hidden;
    };
    // One literal below is written as "\xff" "Dx" in two parts because a hex escape takes in all
    // hex digits that follow, and D is one.
    const Case cases[] = {
        {"Dx", "unit", true},
        {"Has Dx Upgrade", "unit", true},
        {"Dx-1", "unit", true},            // "-" is no word character
        {"Dxx", "unit", false},
        {"ADx", "unit", false},
        {"Dx_1", "unit", false},           // "_" is a word character
        {"dx", "unit", false},
        {"DX", "unit", false},
        {"Non-Character", "unit", true},
        {"NON-VEHICLE", "model", true},
        {"Faction: non-Psyker", "unit", true},
        {"Faction:\u3000non-Psyker", "unit", true},   // any Unicode white space
        {"Faction:non-Psyker", "unit", false},
        {"Broken \xff non-Psyker", "unit", true},        // bad UTF-8 elsewhere does not stop the test
        {"\xff" "Dx", "unit", true},
        {"Nonsense", "unit", false},
        {"Heavy Weapon", "upgrade", true},
        {"Heavy WEAPON", "upgrade", true},
        {"Heavy Weapon", "unit", false},
        {"Heavy Weapons", "upgrade", false},
        {"HeavyWeapon", "upgrade", false},
        {"Heavy Weapon\n", "upgrade", false},          // only the very end counts
        {"Weapon", "upgrade", false},
        {"Infantry", "upgrade", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeywordDisplay::isHiddenCategory(c.name, c.type), c.hidden) << c.name << " / " << c.type;
}

TEST(KeywordDisplayGroup, NoUnitsGiveNothing) {
    EXPECT_TRUE(KeywordDisplay::group({}).isEmpty());
    auto lone = unit("Lone", {});
    EXPECT_TRUE(KeywordDisplay::group({lone.get()}).isEmpty());
}

// A is on both units and moves to the shared list, which leaves B and C to their owners. The two
// named housekeeping categories, the empty name and the "Non-" marker appear nowhere.
TEST(KeywordDisplayGroup, SharedKeywordsAndOneGroupPerUnit) {
    auto leader = unit("Captain", {"A", "B", "Configuration", "Order of Battle", "", "Non-Vehicle"});
    auto bodyguard = unit("Intercessors", {"C", "A"});
    const auto grouped = KeywordDisplay::group({leader.get(), bodyguard.get()});
    EXPECT_EQ(grouped.keywords, Strings{"A"});
    ASSERT_EQ(grouped.groups.size(), 2u);
    EXPECT_EQ(grouped.groups[0].label, "Captain");
    EXPECT_EQ(grouped.groups[0].keywords, Strings{"B"});
    EXPECT_EQ(grouped.groups[1].label, "Intercessors");
    EXPECT_EQ(grouped.groups[1].keywords, Strings{"C"});
    // A plain nlohmann::json sorts its keys and would print "keywords" first, so this text holds
    // only while toJson keeps insertion order.
    EXPECT_EQ(grouped.groups[1].toJson().dump(), R"({"label":"Intercessors","keywords":["C"]})");
}

// A model's group holds what its unit lacks: the first Sergeant has Infantry, Sergeant and
// Grenades, and loses Infantry to the squad. The second adds nothing, since Sergeant is already
// there and "Leader Dx" is a hidden marker.
TEST(KeywordDisplayGroup, ModelsFoundBelowUpgradesAddOnlyTheirOwnKeywords) {
    auto squad = unit("Squad", {"Infantry", "Imperium"});
    child(*squad, "Trooper", {"Infantry", "Imperium"}, "model");          // nothing of its own
    auto& wargear = child(*squad, "Jump Packs", {"Fly", "Heavy Weapon"}, "upgrade");
    child(wargear, "Sergeant", {"Infantry", "Sergeant", "Grenades"}, "model");
    child(*squad, "Sergeant", {"Sergeant", "Leader Dx"}, "model");         // same name: one group

    // The search for models goes down through the upgrade, although the upgrade's own "Fly" is
    // left out here.
    const auto plain = KeywordDisplay::group({squad.get()});
    EXPECT_EQ(plain.keywords, (Strings{"Infantry", "Imperium"}));
    ASSERT_EQ(plain.groups.size(), 1u) << "upgrades add nothing; Trooper has nothing extra";
    EXPECT_EQ(plain.groups[0].label, "Sergeant");
    EXPECT_EQ(plain.groups[0].keywords, (Strings{"Sergeant", "Grenades"}));

    // With nested keywords included, the upgrade's "Fly" counts as the squad's own and joins the
    // shared list instead of forming a group.
    const auto nested = KeywordDisplay::group({squad.get()}, true);
    EXPECT_EQ(nested.keywords, (Strings{"Infantry", "Imperium", "Fly"})) << "the upgrade's weapon marker stays hidden";
    ASSERT_EQ(nested.groups.size(), 1u);
    EXPECT_EQ(nested.groups[0].keywords, (Strings{"Sergeant", "Grenades"}));
}

TEST(KeywordDisplayGroup, NestedGroupingReadsKeywordsOfUnitProfiles) {
    auto a = unit("Warriors", {"Infantry"});
    a->profiles = std::vector<Profile>{unitProfile("Unit", "Necrons, Infantry, -"),
                                       unitProfile("Abilities", "Ignored")};
    auto b = unit("Warriors", {"Infantry"});
    b->profiles = std::vector<Profile>{unitProfile("Subunit Stats", "Necrons, Battleline")};

    const auto plain = KeywordDisplay::group({a.get(), b.get()});
    EXPECT_EQ(plain.keywords, Strings{"Infantry"});
    EXPECT_TRUE(plain.groups.empty()) << "profiles count only with includeNested";

    // The first unit now has Infantry and Necrons, the second Infantry, Necrons and Battleline.
    // The first two are shared, and Battleline remains for the group. Both "Unit" and "Subunit
    // Stats" profiles are read, "Abilities" is not.
    const auto nested = KeywordDisplay::group({a.get(), b.get()}, true);
    EXPECT_EQ(nested.keywords, (Strings{"Infantry", "Necrons"}));
    ASSERT_EQ(nested.groups.size(), 1u) << "two units of one name share their group";
    EXPECT_EQ(nested.groups[0].label, "Warriors");
    EXPECT_EQ(nested.groups[0].keywords, Strings{"Battleline"});
}

// Rules of one name also share an id, so the tables tell the winner by its description.
Rule rule(const std::string& name, const std::string& description) { return Rule("r-" + name, name, description, false); }

// An exact name beats a prefix and a prefix beats a name found inside, after case, dashes and
// white space are evened out. The winner's description comes back untouched, as " exact " with its
// blanks shows.
TEST(KeywordDisplayDescribe, BestMatchingRule) {
    struct Case {
        const char* what;
        const char* keyword;
        std::vector<Rule> rules;
        std::optional<std::string> description;
    };
    // In "Leadership 6" the name "Lead" is followed by a letter and so is no prefix. Both names
    // are then merely found inside, and "ship 6" with six characters answers over "Lead" with
    // four.
    const Case cases[] = {
        {"exact match wins at once over an earlier prefix", "Deadly Demise",
         {rule("Deadly", "prefix"), rule("deadly-demise", " exact ")}, " exact "},
        {"a word prefix beats a longer name found inside", "Deadly Demise D3",
         {rule("Demise D3", "inside"), rule("Deadly Demise", "prefix")}, "prefix"},
        {"of two prefixes the longer wins", "Feel No Pain 5+",
         {rule("Feel", "short"), rule("Feel No Pain", "long")}, "long"},
        {"equal prefixes: the first wins", "Scouts 6\"",
         {rule("Scouts", "first"), rule("SCOUTS", "second")}, "first"},
        {"a prefix must end at a blank", "Leadership 6", {rule("Lead", "lead"), rule("ship 6", "ship")}, "ship"},
        {"a name inside the keyword", "Anti-Infantry 4+", {rule("infantry", "inside")}, "inside"},
        {"placeholder descriptions never answer", "Stealth", {rule("Stealth", "..."), rule("Stealth", "  ")},
         std::nullopt},
        {"blank names are skipped", "Lone", {rule(" - ", "dash")}, std::nullopt},
        {"white space and dashes normalise alike", "  LONE\t-\u00a0operative ", {rule("Lone Operative", "lone")},
         "lone"},
        {"an empty keyword finds nothing", " - ", {rule("X", "x")}, std::nullopt},
        {"nothing related", "Fly", {rule("Infiltrators", "i")}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(KeywordDisplay::describe(c.keyword, c.rules), c.description) << c.what;
}

}  // namespace
}  // namespace tallyhorn
