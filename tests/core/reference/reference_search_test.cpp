/*
 * Exercises the search over reference items and the list of recently opened results. An index is
 * filled with items of several kinds and prepared, then queried by free text or by exact kind and
 * name. Text search normalises the query, scores the hits, orders them and cuts them off per kind
 * and overall. The recent list is handled separately as plain values: each push returns a new
 * list, and stored JSON is read back with unusable entries left out.
 */
#include "core/reference/reference_recent.h"
#include "core/reference/reference_search.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

Stratagem stratagemNamed(std::string id, std::string name) {
    Stratagem s;
    s.id = std::move(id);
    s.name = std::move(name);
    return s;
}

PrimaryMission missionNamed(std::string id, std::string name) {
    PrimaryMission m;
    m.id = std::move(id);
    m.name = std::move(name);
    return m;
}

// The Legends mark goes into the JSON row, as Unit is built from just an id, a name and that row.
Unit referenceSearchUnit(const std::string& id, const std::string& name, bool legends = false) {
    auto row = std::make_shared<const ReferenceJson>(ReferenceJson{{"id", id}, {"isLegends", legends}});
    return Unit{id, name, row};
}

// Flattens each hit to "kind:name@faction", with "-" for no faction, so one comparison covers
// kind, name, faction and order.
std::vector<std::string> referenceSearchNames(const std::vector<ReferenceSearchResult>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(std::string(referenceItemTypeName(h.type)) + ":" + h.name + "@" + h.factionName.value_or("-"));
    return out;
}

TEST(ReferenceSearch, NormalisedForms) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"T'au Empire", "tau empire"}, {"Ork_Boyz", "ork boyz"}, {"ork-boyz", "ork boyz"}, {"  A.  B ", "a b"},
        {"Les Éclaireurs Ôrks", "les eclaireurs orks"}, {"Straße", "strasse"}, {"!!'", ""}, {"a - ! b", "a  b"},
        {"it\u2019s-\u2018x\u2019", "its x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalizeForMatching(in), out) << in;
}

struct Fixture {
    ReferenceSearchIndex index;
    Fixture() {
        index.factions = {"T'au Empire", "Orks", "Space Marines"};
        index.detachments = {{"Gladius Task Force", "Space Marines"}, {"Core Rules", "Core Rules"}};
        // "Terminators" exists twice, as a current unit of three factions and as a Legends unit of
        // one, to test the order of hits and the lookup by kind.
        index.units = {{referenceSearchUnit("u1", "Ork_Boyz"), {"Orks"}},
                       {referenceSearchUnit("u2", "Terminators"), {"Space Marines", "Dark Angels", "Blood Angels"}},
                       {referenceSearchUnit("u3", "Terminators", true), {"Space Marines"}}};
        index.unitKeywords = {{"u2", {"Infantry", "Terminator"}}};
        index.stratagems = {{stratagemNamed("s1", "Orks"), "Core Rules"}};
        Enhancement e;
        e.name = "Orkish Luck";
        // The pair below has an empty second part, so the "Orks" shown for this enhancement can
        // only come from its raw row.
        e.raw = std::make_shared<const ReferenceJson>(ReferenceJson{{"factionName", "Orks"}});
        index.enhancements = {{e, ""}};
        index.weaponAbilities = {{"Lethal Hits", "Critical hits wound."}};
        SecondaryMission fixed;
        fixed.id = "m1";
        fixed.name = "Assassination";
        // This flag selects the "Fixed Mission" label shown in the faction's place; the other
        // mission leaves it unset and gets "Tactical Mission".
        fixed.isFixedSecondary = true;
        SecondaryMission tactical;
        tactical.id = "m2";
        tactical.name = "Area Denial";
        index.secondaryMissions = {fixed, tactical};
        index.coreRules = {{"Deep Strike", "deep strike arrive from reserves", "s1", "Deployment", "Core"}};
        // Prepares the index once all lists are filled; the caps test keeps the same order.
        index.prepare();
    }
};

// Names are not the only text searched: "infantry" hits through the unit's keywords and "reserves"
// through the rule's body. The faction or group shown with a hit is not searched, so "core" finds
// the detachment but not the stratagem listed under "Core Rules". A query of blanks gives no hits.
TEST(ReferenceSearch, EdgeCasesOfMatchingAndOrdering) {
    Fixture f;
    struct Case {
        const char* query;
        std::optional<std::string> priority;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"   ", std::nullopt, {}},
        {"tau", std::nullopt, {"faction:T'au Empire@-"}},
        {"ork boyz", std::nullopt, {"unit:Ork_Boyz@Orks"}},
        {"ork-boyz", std::nullopt, {"unit:Ork_Boyz@Orks"}},
        // Exact (stratagem "Orks") before prefix before inside, whatever the kind.
        {"orks", std::nullopt, {"faction:Orks@-", "stratagem:Orks@Core Rules"}},
        // Equal scores: raw names in code-unit order ("_" before "i" before "s").
        {"ork", std::nullopt, {"unit:Ork_Boyz@Orks", "enhancement:Orkish Luck@Orks", "faction:Orks@-", "stratagem:Orks@Core Rules"}},
        {"orkish luck", std::nullopt, {"enhancement:Orkish Luck@Orks"}},
        // One hit per fielding faction; the priority faction first among equal scores; Legends last.
        {"terminator", std::string("Dark Angels"),
         {"unit:Terminators@Dark Angels", "unit:Terminators@Space Marines", "unit:Terminators@Blood Angels",
          "legendsUnit:Terminators@Space Marines"}},
        {"infantry", std::nullopt, {"unit:Terminators@Space Marines", "unit:Terminators@Dark Angels", "unit:Terminators@Blood Angels"}},
        {"assassination", std::nullopt, {"secondaryMission:Assassination@Fixed Mission"}},
        {"denial", std::nullopt, {"secondaryMission:Area Denial@Tactical Mission"}},
        {"lethal", std::nullopt, {"weaponAbility:Lethal Hits@-"}},
        {"reserves", std::nullopt, {"coreRule:Deep Strike@Core"}},
        {"core", std::nullopt, {"detachment:Core Rules@Core Rules"}},
    };
    for (const auto& c : cases) EXPECT_EQ(referenceSearchNames(searchReferenceIndex(f.index, c.query, c.priority)), c.expected) << c.query;
}

TEST(ReferenceSearch, CapsPerKindAndOverall) {
    ReferenceSearchIndex index;
    for (int i = 0; i < 30; ++i) index.units.push_back({referenceSearchUnit("r" + std::to_string(i), "Squad " + std::to_string(i)), {"F"}});
    for (int i = 0; i < 15; ++i) index.units.push_back({referenceSearchUnit("l" + std::to_string(i), "Old Squad " + std::to_string(i), true), {"F"}});
    for (int i = 0; i < 20; ++i) index.factions.push_back("Faction " + std::to_string(i));
    index.prepare();
    const auto squads = searchReferenceIndex(index, "squad", std::nullopt);
    // Each kind has its own limit: 20 of the 30 units plus 10 of the 15 Legends units make 30,
    // with the Legends units at the end.
    ASSERT_EQ(squads.size(), 30u);
    EXPECT_EQ(std::count_if(squads.begin(), squads.end(), [](auto& h) { return h.type == ReferenceItemType::unit; }), 20);
    for (std::size_t i = 20; i < 30; ++i) EXPECT_EQ(squads[i].type, ReferenceItemType::legendsUnit);
    // Only punctuation normalises to nothing and matches everything, cut to 40.
    const auto all = searchReferenceIndex(index, "''", std::nullopt);
    // The 40 hits are 20 units, 10 Legends units and 10 factions.
    EXPECT_EQ(all.size(), 40u);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](auto& h) { return h.type == ReferenceItemType::faction; }), 10);
}

TEST(ReferenceSearch, LookupPrefersTheAskedFaction) {
    Fixture f;
    const auto second = lookupReferenceIndex(f.index, ReferenceItemType::unit, "Terminators", std::string("Blood Angels"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->factionName, "Blood Angels");
    // A faction that does not field the unit is no failure: the lookup falls back to the first
    // faction listed for it.
    const auto neither = lookupReferenceIndex(f.index, ReferenceItemType::unit, "Terminators", std::string("Orks"));
    ASSERT_TRUE(neither);
    EXPECT_EQ(neither->factionName, "Space Marines");
    // The kind alone separates the two units of this name.
    EXPECT_EQ(lookupReferenceIndex(f.index, ReferenceItemType::legendsUnit, "Terminators", std::nullopt)->type,
              ReferenceItemType::legendsUnit);
    // Unlike the search, the lookup compares the name as written, so "orks" does not find "Orks".
    EXPECT_FALSE(lookupReferenceIndex(f.index, ReferenceItemType::faction, "orks", std::nullopt));
    // A weapon ability carries its description as the string alternative of the payload; std::get
    // would throw for another type.
    EXPECT_EQ(std::get<std::string>(lookupReferenceIndex(f.index, ReferenceItemType::weaponAbility, "Lethal Hits", std::nullopt)->payload),
              "Critical hits wound.");
}

// The mission without a name is dropped, and of the two called "Take and Hold" the first id, p1,
// is kept. Sorting by name then puts p3 with "Burden" in front of it.
TEST(ReferenceSearch, PrimaryMissionPairsKeepTheFirstIdPerNameSortedByName) {
    PrimaryMissionData data;
    data.missionsById = {{"p1", missionNamed("p1", "Take and Hold")}, {"p2", missionNamed("p2", "")}, {"p3", missionNamed("p3", "Burden")}, {"p4", missionNamed("p4", "Take and Hold")}};
    EXPECT_EQ(primaryMissionPairs(data), (std::vector<std::pair<std::string, std::string>>{{"p3", "Burden"}, {"p1", "Take and Hold"}}));
}

// An entry is identified by name, kind and faction together. A push puts it at the front and
// removes an equal older one.
TEST(ReferenceRecent, PushReadAndStoredForm) {
    using R = RecentReferenceResult;
    const R a{"Terminators", ReferenceItemType::unit, std::string("Space Marines")};
    const R b{"Terminators", ReferenceItemType::unit, std::string("Dark Angels")};
    const R c{"Terminators", ReferenceItemType::stratagem, std::string("Space Marines")};
    std::vector<R> list = pushedRecent({}, a);
    list = pushedRecent(list, b);
    list = pushedRecent(list, c);
    ASSERT_EQ(list.size(), 3u);  // another faction or kind is another entry
    list = pushedRecent(list, a);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].sameItem(a));
    // Ten pushes onto three entries go past the limit of 8. The newest stay, n9 down to n2, so n2
    // is last and the three earlier entries are gone.
    for (int i = 0; i < 10; ++i) list = pushedRecent(list, R{"n" + std::to_string(i), ReferenceItemType::faction, std::nullopt});
    EXPECT_EQ(list.size(), 8u);
    EXPECT_EQ(list.back().name, "n2");

    const R plain{"Orks", ReferenceItemType::faction, std::nullopt};
    // A missing faction leaves its key out instead of writing null.
    EXPECT_EQ(plain.toJson().dump(), R"({"name":"Orks","type":"faction"})");
    // A faction of the wrong type costs only the faction, so "A" is kept without one. An empty
    // name, an unknown kind or an entry that is no object drops the whole entry, which leaves two
    // of five.
    const auto read = recentFromJson(nlohmann::ordered_json::parse(
        R"([{"name":"A","type":"legendsUnit","faction":3},{"name":"","type":"unit"},{"name":"B","type":"nope"},7,{"name":"C","type":"coreRule","faction":"Core"}])"));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].faction, std::nullopt);
    EXPECT_EQ(read[0].type, ReferenceItemType::legendsUnit);
    EXPECT_EQ(read[1].faction, "Core");
    // Stored data that is not an array reads as an empty list.
    EXPECT_TRUE(recentFromJson(nlohmann::ordered_json::object()).empty());
}

}  // namespace
}  // namespace tallyhorn
