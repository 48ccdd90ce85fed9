// Constraint validation: the exact messages of each kind of broken rule, the merging of force-wide
// reports, constraint modifiers and the roster rules beside the data constraints.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/attached_leader_limit.h"
#include "core/rules/constraints_service.h"
#include "rules_fixture.h"

namespace tallyhorn::test {
namespace {

Constraint limit(std::string type, std::int64_t value, std::string scope, std::string id,
                 std::string field = "selections") {
    return Constraint(std::move(type), value, std::move(field), std::move(scope), false, std::move(id));
}

std::vector<std::string> rulesValidationMessages(const std::vector<ConstraintViolation>& violations) {
    std::vector<std::string> out;
    for (const auto& v : violations) out.push_back(v.message);
    return out;
}

// A unit "U" named "Unit" with a child entry "C" ("Child") and a group "G" ("Weapons") of "W".
struct ValidationWorld {
    RulesWorld w;
    SelectionEntry unit = entry("U", "Unit", "unit");
    SelectionEntry child = entry("C", "Child");
    SelectionEntryGroup weapons = group("G", "Weapons");
    Force* force = nullptr;

    explicit ValidationWorld(std::string gameSystemId) { w.list->gameSystemId = std::move(gameSystemId); }

    void load() {
        weapons.selectionEntries = SharedList<SelectionEntry>({entry("W", "Bolter")});
        unit.selectionEntries = SharedList<SelectionEntry>({child});
        unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({weapons});
        w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({unit, entry("H", "Captain", "model")});
        w.load();
        force = &w.addForce();
        force->name = "Army";
    }
    Selection& addUnit(std::string id, std::string entryId = "U", std::string name = "Unit") {
        auto s = sel(std::move(id), std::move(entryId), 1, "unit");
        s->name = std::move(name);
        return force->addSelection(std::move(s));
    }
    std::vector<std::string> validate() { return rulesValidationMessages(ConstraintsService(w.state).validateArmyList(*w.list)); }
};

TEST(RulesValidation, WarlordCountOfA40kForce) {
    ValidationWorld v("wh40k-10e");
    v.load();
    EXPECT_EQ(v.validate(), std::vector<std::string>{"Force must have exactly one Warlord, but has none"});
    auto& a = v.addUnit("a");
    addChild(a, sel("w1", "X::warlord")).name = "Warlord";
    EXPECT_TRUE(v.validate().empty());
    auto& b = v.addUnit("b");
    auto& w2 = addChild(b, sel("w2", "X::warlord"));
    w2.name = "WARLORD";
    addChild(w2, sel("w3", "X::warlord")).name = "warlord";  // below a Warlord: not counted
    EXPECT_EQ(v.validate(), std::vector<std::string>{"Force must have exactly one Warlord, but has 2"});
    // Other game systems have no Warlord rule.
    v.w.list->gameSystemId = "generic";
    EXPECT_TRUE(v.validate().empty());
}

TEST(RulesValidation, OncePerForceUnitTakenTwiceIsReportedOnce) {
    struct Case {
        const char* system;
        const char* expected;
    } cases[] = {{"generic", "Unit: one per force, but 2 taken."},
                 {"wh40k-10e", "Unit (in force): requires max of 1, but has 2"}};
    for (const auto& c : cases) {
        ValidationWorld v(c.system);
        v.unit.constraints = SharedList<Constraint>({limit("max", 1, "force", "once")});
        v.load();
        auto& a = v.addUnit("a");
        v.addUnit("b");
        addChild(a, sel("wl", "X::warlord")).name = "Warlord";
        EXPECT_EQ(v.validate(), std::vector<std::string>{c.expected}) << c.system;
    }
}

TEST(RulesValidation, ChildAndGroupLimits) {
    struct Case {
        const char* system;
        std::vector<std::string> expected;
    } cases[] = {
        {"generic", {"Unit > Child: at most 1, but 2 taken.", "Unit: Weapons needs a choice."}},
        {"wh40k-10e", {"Unit > Child: requires max of 1, but has 2", "Unit > Weapons: requires min of 1, but has 0"}},
    };
    for (const auto& c : cases) {
        ValidationWorld v(c.system);
        v.child.constraints = SharedList<Constraint>({limit("max", 1, "parent", "cmax")});
        v.weapons.constraints = SharedList<Constraint>({limit("min", 1, "parent", "gmin")});
        v.load();
        auto& a = v.addUnit("a");
        addChild(a, sel("c", "U::C", 2)).name = "Child";
        addChild(a, sel("wl", "X::warlord")).name = "Warlord";
        EXPECT_EQ(v.validate(), c.expected) << c.system;
        // A unit of 2 allows 2 of the child ("parent" limits scale with the parent's number).
        a.number = 2;
        a.children()[0]->number = 2;
        auto got = v.validate();
        EXPECT_EQ(got.size(), 1u) << c.system;
    }
}

TEST(RulesValidation, ConstraintModifiersChangeTheLimit) {
    ValidationWorld v("generic");
    v.child.constraints = SharedList<Constraint>({limit("max", 1, "parent", "cmax")});
    // "set" comes before the arithmetic whatever the order: max = 3 + 1.
    v.child.modifiers = SharedList<Modifier>({modifier("increment", "cmax", "1"), modifier("set", "cmax", "3")});
    v.load();
    auto& a = v.addUnit("a");
    auto& c = addChild(a, sel("c", "U::C", 4));
    c.name = "Child";
    addChild(a, sel("w", "U::W")).entryGroupId = "G";
    EXPECT_TRUE(v.validate().empty());
    c.number = 5;
    EXPECT_EQ(v.validate(), std::vector<std::string>{"Unit > Child: at most 4, but 5 taken."});
}

TEST(RulesValidation, ModifiersWrittenAsDecimalsChangeTheLimit) {
    // Data often writes whole numbers as decimals: a group without a limit ("-1.0" reads as -1)
    // that its modifiers set to two, then raise by one.
    struct Case {
        std::vector<Modifier> modifiers;
        std::int64_t allowed;
    } cases[] = {
        {{modifier("set", "gmax", "2.0")}, 2},
        {{modifier("set", "gmax", "2.0"), modifier("increment", "gmax", "1.0")}, 3},
        {{modifier("set", "gmax", "4.00"), modifier("decrement", "gmax", "1.0")}, 3},
        {{modifier("set", "gmax", "1"), modifier("multiply", "gmax", "2.0")}, 2},
    };
    for (const auto& c : cases) {
        ValidationWorld v("generic");
        v.weapons.constraints = SharedList<Constraint>({limit("max", -1, "parent", "gmax")});
        v.weapons.modifiers = SharedList<Modifier>(c.modifiers);
        v.load();
        auto& a = v.addUnit("a");
        auto& w = addChild(a, sel("w", "U::W", c.allowed));
        w.entryGroupId = "G";
        EXPECT_TRUE(v.validate().empty()) << c.allowed;
        w.number = c.allowed + 1;
        EXPECT_EQ(v.validate(), std::vector<std::string>{fmt::format("Unit: at most {} Weapons allowed, but {} chosen.",
                                                                     c.allowed, c.allowed + 1)});
    }
    // The force entry limits read the same numbers.
    std::vector<Modifier> ms{modifier("set", "c", "3.0"), modifier("increment", "c", "1.0")};
    EXPECT_EQ(ForceEntryLimit::effective(1, "c", ms, [](const Modifier&) { return true; }), 4);
}

TEST(RulesValidation, ConstraintValueMathAndForceEntryLimits) {
    EXPECT_EQ(ConstraintValueMath::apply(5, "increment", 2, 3), 11);
    EXPECT_EQ(ConstraintValueMath::apply(2, "multiply", 2, 3), 16);
    EXPECT_EQ(ConstraintValueMath::apply(7, "divide", 2, 2), 1);
    EXPECT_EQ(ConstraintValueMath::apply(-7, "divide", 2), -4);
    EXPECT_EQ(ConstraintValueMath::apply(7, "divide", 0), 7);
    EXPECT_EQ(ConstraintValueMath::apply(7, "increment", 2, 0), 7);
    // In list order: the later "set" wins over the earlier increment.
    std::vector<Modifier> ms{modifier("increment", "c", "1"), modifier("set", "c", "3")};
    EXPECT_EQ(ForceEntryLimit::effective(1, "c", ms, [](const Modifier&) { return true; }), 3);
}

TEST(RulesValidation, UnattachedLeaderWithARequiredAttachment) {
    ValidationWorld v("generic");
    v.load();
    Association leads;
    leads.id = "lead";
    leads.name = "Leader";
    leads.action = "group";
    leads.min = 1;
    auto captain = entry("H", "Captain", "model");
    captain.associations = SharedList<Association>({leads});
    v.w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({v.unit, captain});
    v.w.load();
    auto& c = v.addUnit("cap", "H", "Captain");
    auto& unit = v.addUnit("u");
    addChild(unit, sel("w", "U::W")).entryGroupId = "G";
    EXPECT_EQ(v.validate(), std::vector<std::string>{"Captain must be attached to a unit (Leader)."});
    c.attached = "u";
    EXPECT_TRUE(v.validate().empty());
}

// A bodyguard takes one Leader, a second only when a Leader's own rule lets it join "even if"
// another leads the unit; the excess is the bodyguard's problem (its row is marked).
TEST(RulesValidation, ABodyguardLedByMoreLeadersThanTheirRulesAllow) {
    const std::string plain = "This model can be attached to the following units:\n\n\u25A0 Unit";
    const std::string oneOther = plain + "\n\nYou can attach this model to one of the above units even if\u00A0one Captain model has already been attached to it.";
    const std::string anyNumber = "You must attach this model to a Unit, even if one or more other Datasmith models have already been attached to it.";
    const std::string problem =
        "Unit: An Attached Unit can only have one Leader, unless a Leader's own rule allows another (this attached unit has {}).";
    const struct {
        const char* name;
        std::vector<std::optional<std::string>> leaders;  // Leader texts; none: a unit without a Leader profile
        std::optional<int> reported;                    // the Leaders counted in the problem
    } cases[] = {
        {"one Leader", {plain}, std::nullopt},
        {"two ordinary Leaders", {plain, plain}, 2},
        {"six ordinary Leaders (five copies of one)", {plain, plain, plain, plain, plain, plain}, 6},
        {"a Leader and one that may join another", {plain, oneOther}, std::nullopt},
        {"a Leader and two that may join another", {plain, oneOther, oneOther}, 3},
        {"any number of Leaders that may join any number", {plain, anyNumber, anyNumber, anyNumber}, std::nullopt},
        {"a Leader and a unit attached without a Leader profile", {plain, std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ValidationWorld v("generic");
        v.load();
        auto& body = v.addUnit("u");
        addChild(body, sel("w", "U::W")).entryGroupId = "G";
        for (std::size_t i = 0; i < c.leaders.size(); ++i) {
            auto& leader = v.addUnit("l" + std::to_string(i), "H", "Captain");
            leader.attached = "u";
            if (!c.leaders[i]) continue;
            Profile profile;
            profile.name = "Leader";
            profile.characteristics.emplace_back("Description", "d", *c.leaders[i]);
            leader.profiles = std::vector<Profile>{profile};
        }
        const auto violations = ConstraintsService(v.w.state).validateArmyList(*v.w.list);
        std::vector<std::string> expected;
        if (c.reported) expected.push_back(fmt::format(fmt::runtime(problem), *c.reported));
        EXPECT_EQ(rulesValidationMessages(violations), expected);
        if (c.reported) {
            ASSERT_EQ(violations.size(), 1u);
            EXPECT_EQ(violations.front().selectionId, "u");
        }
    }
}

// The whole list's leader problems, found with one look per force, are what asking of each unit
// alone finds: a bodyguard is led only from its own force, an attached unit has no problem of
// its own, and bodyguards in another force under the same id are told apart.
TEST(RulesValidation, LeaderProblemsOfTheWholeListAreThoseOfEachUnit) {
    auto leader = [](std::string id, std::optional<std::string> attachedTo) {
        auto s = std::make_unique<Selection>(std::move(id), "Captain", "H", 1);
        s->attached = std::move(attachedTo);
        Profile profile;
        profile.name = "Leader";
        profile.characteristics.emplace_back("Description", "d", "This model can be attached to a Unit.");
        s->profiles = std::vector<Profile>{profile};
        return s;
    };
    ArmyList list("l", "L", "generic");
    Force& first = list.addForce(std::make_shared<Force>());
    Force& second = list.addForce(std::make_shared<Force>());
    first.addSelection(std::make_unique<Selection>("u", "Unit", "U", 1));  // led twice: a problem
    first.addSelection(leader("a", "u"));
    first.addSelection(std::make_unique<Selection>("v", "Other", "U", 1));  // led once, the other from afar
    first.addSelection(leader("b", "u"));
    first.addSelection(leader("c", "v"));
    second.addSelection(leader("d", "v"));
    second.addSelection(std::make_unique<Selection>("u", "Unit", "U", 1));  // the same id, led once here
    second.addSelection(leader("e", "u"));
    second.addSelection(leader("f", "a"));  // names a leader of the first force
    second.addSelection(leader("g", "a"));

    std::vector<std::pair<const Selection*, std::string>> oneByOne;
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections)
            if (auto message = AttachedLeaderLimit::excessMessage(list, *unit)) oneByOne.emplace_back(unit.get(), *message);
    const auto whole = AttachedLeaderLimit::excessMessages(list);
    EXPECT_EQ(whole, oneByOne);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole.front().first, first.selections.front().get());
    EXPECT_EQ(whole.front().second,
              "Unit: An Attached Unit can only have one Leader, unless a Leader's own rule allows another (this attached unit has 2).");
}

TEST(RulesValidation, DetachmentPointsLimitOfTheForceEntry) {
    ValidationWorld v("generic");
    v.w.gameSystem->costTypes = SharedList<CostType>(
        {CostType{"51b2-306e-1021-d207", "pts", std::nullopt}, CostType{"dp", "DP", std::nullopt}});
    ForceEntry fe;
    fe.id = "force";
    fe.name = "Army";
    fe.constraints = SharedList<Constraint>({limit("max", 2, "force", "dpmax", "dp"),
                                             limit("max", 10, "force", "ptsmax", "51b2-306e-1021-d207")});
    fe.modifiers = SharedList<Modifier>({modifier("set", "dpmax", "3", {condition("selections", "force", "U", "atLeast", 1)})});
    v.w.gameSystem->forceEntries = SharedList<ForceEntry>({fe});
    v.load();
    auto& a = v.addUnit("a");
    addChild(a, sel("w", "U::W")).entryGroupId = "G";
    a.costs = std::vector<Cost>{Cost{"DP", "dp", "2"}, Cost{"pts", "51b2-306e-1021-d207", "500"}};
    a.number = 2;  // 4 detachment points against a limit raised to 3; the points limit is not checked here
    EXPECT_EQ(v.validate(), std::vector<std::string>{"DP total (4) exceeds the limit of 3 for Army"});
    a.number = 1;
    EXPECT_TRUE(v.validate().empty());
}

// Force-wide limits on a cost field count that cost over the force's units of the limit's own
// entry and cost type, each limit apart however many units ask for the same totals.
TEST(RulesValidation, CostFieldLimitsCountTheirOwnEntryAndCostType) {
    ValidationWorld v("generic");
    v.w.gameSystem->costTypes = SharedList<CostType>(
        {CostType{"51b2-306e-1021-d207", "pts", std::nullopt}, CostType{"dp", "DP", std::nullopt}});
    v.unit.constraints = SharedList<Constraint>({limit("max", 50, "force", "unit-pts", "51b2-306e-1021-d207"),
                                                 limit("max", 1, "force", "unit-dp", "dp")});
    v.load();
    SelectionEntry captain = entry("H", "Captain", "model");
    captain.constraints = SharedList<Constraint>({limit("max", 55, "force", "captain-pts", "51b2-306e-1021-d207")});
    v.w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({v.w.catalogue->sharedSelectionEntries.items()[0], captain});
    v.w.load();
    const auto costs = [](const char* pts, const char* dp) {
        return std::vector<Cost>{Cost{"pts", "51b2-306e-1021-d207", pts}, Cost{"DP", "dp", dp}};
    };
    v.addUnit("a").costs = costs("30", "1");
    v.addUnit("c", "H", "Captain").costs = costs("50", "0");
    v.addUnit("b").costs = costs("30", "1");
    EXPECT_EQ(v.validate(), (std::vector<std::string>{"Unit: at most 50 per force, but 60 taken.",
                                                      "Unit: one per force, but 2 taken."}));
    v.force->selections.back()->costs = costs("20", "0");
    EXPECT_TRUE(v.validate().empty());
}

// An attached unit (a bodyguard and the leaders attached to it) takes one enhancement at most;
// each unit is reported once, under the unit the others are attached to.
TEST(RulesValidation, OneEnhancementPerAttachedUnit) {
    ValidationWorld v("wh40k-10e");
    v.load();
    const auto enhanced = [&](const char* id, const char* name, const char* enhancements, const char* attachedTo) {
        Selection& s = v.addUnit(id, "U", name);
        s.costs = std::vector<Cost>{Cost{"Enhancements", "enh", enhancements}};
        if (*attachedTo) s.attached = attachedTo;
    };
    enhanced("guard", "Guard", "1", "");
    enhanced("lead", "Leader", "1", "guard");
    enhanced("lone", "Lone Hero", "2", "");  // attached to nobody: not an attached unit
    enhanced("pair", "Pair Guard", "0", "");
    enhanced("first", "First", "1", "pair");
    enhanced("second", "Second", "0", "pair");
    enhanced("trio", "Trio Guard", "0", "");
    enhanced("one", "One", "1", "trio");
    enhanced("two", "Two", "1", "trio");
    ConstraintsService service(v.w.state);
    const auto messages = [&](bool enabled, const std::function<bool(const Selection&)>& skip) {
        return rulesValidationMessages(service.attachedGroupEnhancementViolations(*v.w.list, skip, enabled));
    };
    const auto none = [](const Selection&) { return false; };
    EXPECT_EQ(messages(true, none),
              (std::vector<std::string>{"Guard: An Attached Unit can only take 1 Enhancement (this attached unit has 2).",
                                        "Trio Guard: An Attached Unit can only take 1 Enhancement (this attached unit has 2)."}));
    EXPECT_TRUE(messages(false, none).empty()) << "without an Enhancements cost type nothing is checked";
    const auto skipTwo = [](const Selection& s) { return s.id == "two"; };
    EXPECT_EQ(messages(true, skipTwo),
              std::vector<std::string>{"Guard: An Attached Unit can only take 1 Enhancement (this attached unit has 2)."});
}

// A list over the limit of its battle size is reported with its total and the limit; at or
// under the limit, or without a battle size, nothing is said.
TEST(RulesValidation, TotalOverThePointsLimitOfTheBattleSize) {
    struct Case {
        const char* battleSize;
        const char* points;
        std::vector<std::string> expected;
    } cases[] = {
        {"Strike Force (2000 Point limit)", "1990", {}},
        {"Strike Force (2000 Point limit)", "2000", {}},
        {"Strike Force (2000 Point limit)", "2035", {"Points limit exceeded: 2035 / 2000 pts (35 pts over)."}},
        {"Incursion (1000 Point limit)", "1010", {"Points limit exceeded: 1010 / 1000 pts (10 pts over)."}},
        {nullptr, "2035", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.battleSize ? c.battleSize : "no battle size") + ", " + c.points);
        ValidationWorld v("wh40k-10e");
        v.w.gameSystem->costTypes = SharedList<CostType>({CostType{"51b2-306e-1021-d207", "pts", std::nullopt}});
        v.load();
        if (c.battleSize) {
            auto& size = v.addUnit("bs", "BS", "Battle Size");
            size.type = "upgrade";
            addChild(size, sel("bs1", "BS::SF")).name = c.battleSize;
        }
        auto& a = v.addUnit("a");
        addChild(a, sel("wl", "X::warlord")).name = "Warlord";
        a.costs = std::vector<Cost>{Cost{"pts", "51b2-306e-1021-d207", c.points}};
        EXPECT_EQ(v.validate(), c.expected);
    }
}

TEST(RulesValidation, ErrorModifiersAndHiddenOrUntakenEntries) {
    ValidationWorld v("generic");
    auto err = modifier("add", "error", "{this} needs a friend", {condition("selections", "parent", "C", "lessThan", 1)});
    v.unit.modifiers = SharedList<Modifier>({err, modifier("add", "error", "never shown")});
    v.child.constraints = SharedList<Constraint>({limit("min", 2, "parent", "cmin")});  // not taken: still required
    v.load();
    auto& a = v.addUnit("a");
    addChild(a, sel("w", "U::W")).entryGroupId = "G";
    EXPECT_EQ(v.validate(), (std::vector<std::string>{"Unit > Unit needs a friend",
                                                      "Unit > Child: at least 2 needed, but 0 taken."}));
}

TEST(RulesValidation, RequiredOptionsThatAreMissing) {
    // The unit "U" holds the child "C" directly, "L" through a link to the shared "T", and "W" in
    // its group; each is required (min 1 per parent) in one case and missing from the unit.
    struct Case {
        const char* label;
        std::string system;
        const char* required;        // which option carries the minimum
        std::int64_t unitNumber;
        std::vector<std::string> expected;
    } cases[] = {
        {"child entry, plain form", "generic", "C", 1, {"Unit > Child: at least 1 needed, but 0 taken."}},
        {"child entry, terse form", "wh40k-10e", "C", 1, {"Unit > Child: requires min of 1, but has 0"}},
        {"through an entry link", "generic", "T", 1, {"Unit > Linked: at least 1 needed, but 0 taken."}},
        {"inside the unit's group", "generic", "W", 1, {"Unit > Bolter: at least 1 needed, but 0 taken."}},
        {"scaled by the parent's number", "generic", "C", 3, {"Unit > Child: at least 3 needed, but 0 taken."}},
        {"parent of number 0 needs none", "generic", "C", 0, {}},
    };
    for (const auto& c : cases) {
        ValidationWorld v(c.system);
        const auto minOne = SharedList<Constraint>({limit("min", 1, "parent", "need")});
        SelectionEntry linked = entry("T", "Linked");
        if (std::string(c.required) == "C") v.child.constraints = minOne;
        if (std::string(c.required) == "T") linked.constraints = minOne;
        SelectionEntry bolter = entry("W", "Bolter");
        if (std::string(c.required) == "W") bolter.constraints = minOne;
        v.unit.entryLinks = SharedList<EntryLink>({link("L", "T")});
        v.load();
        v.weapons.selectionEntries = SharedList<SelectionEntry>({bolter});
        v.unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({v.weapons});
        v.w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({v.unit, linked});
        v.w.load();
        auto& a = v.addUnit("a");
        a.number = c.unitNumber;
        if (c.system == "wh40k-10e") addChild(a, sel("wl", "X::warlord")).name = "Warlord";
        EXPECT_EQ(v.validate(), c.expected) << c.label;
    }
}

TEST(RulesValidation, MissingOptionsThatAreNotRequiredStaySilent) {
    ValidationWorld v("generic");
    SelectionEntry hidden = entry("H1", "Hidden");
    hidden.hidden = true;
    hidden.constraints = SharedList<Constraint>({limit("min", 1, "parent", "h")});
    SelectionEntry hiddenByModifier = entry("H2", "Hidden Later");
    hiddenByModifier.constraints = SharedList<Constraint>({limit("min", 1, "parent", "h2")});
    hiddenByModifier.modifiers = SharedList<Modifier>({modifier("set", "hidden", "true")});
    SelectionEntry lifted = entry("M", "Lifted");
    lifted.constraints = SharedList<Constraint>({limit("min", 1, "parent", "m")});
    lifted.modifiers = SharedList<Modifier>({modifier("set", "m", "0")});  // the data lifts the minimum
    SelectionEntry forceWide = entry("F", "Force Wide");
    forceWide.constraints = SharedList<Constraint>({limit("min", 1, "force", "f")});
    v.child.constraints = SharedList<Constraint>({limit("min", 2, "parent", "cmin")});
    v.load();
    v.unit.selectionEntries = SharedList<SelectionEntry>({v.child, hidden, hiddenByModifier, lifted, forceWide});
    v.w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({v.unit});
    v.w.load();
    auto& a = v.addUnit("a");
    auto& child = addChild(a, sel("c", "U::C", 1));
    child.name = "Child";
    // Taken once of two: the entry walk reports it, and only once.
    EXPECT_EQ(v.validate(), std::vector<std::string>{"Unit > Child: at least 2 needed, but 1 taken."});
    child.number = 2;
    EXPECT_TRUE(v.validate().empty());
}

TEST(RulesValidation, ParentOfATopLevelSelectionIsItsForce) {
    struct Case {
        const char* system;
        const char* expected;
    } cases[] = {{"generic", "Unit: at most 1, but 2 taken."}, {"wh40k-10e", "Unit: requires max of 1, but has 2"}};
    for (const auto& c : cases) {
        ValidationWorld v(c.system);
        v.unit.constraints = SharedList<Constraint>({limit("max", 1, "parent", "once")});
        v.load();
        auto& a = v.addUnit("a");
        addChild(a, sel("w", "U::W")).entryGroupId = "G";
        if (std::string(c.system) == "wh40k-10e") addChild(a, sel("wl", "X::warlord")).name = "Warlord";
        EXPECT_TRUE(v.validate().empty()) << c.system;
        auto& b = v.addUnit("b");
        addChild(b, sel("w2", "U::W")).entryGroupId = "G";
        // Both units break the same limit: one message for the force.
        EXPECT_EQ(v.validate(), std::vector<std::string>{c.expected}) << c.system;
        // A second force counts on its own.
        Force& other = v.w.addForce("other");
        for (const char* id : {"c", "d"}) {
            auto s = sel(id, "U", 1, "unit");
            s->name = "Unit";
            addChild(*s, sel(std::string(id) + "w", "U::W")).entryGroupId = "G";
            if (std::string(c.system) == "wh40k-10e" && std::string(id) == "c")
                addChild(*s, sel("wl2", "X::warlord")).name = "Warlord";
            other.addSelection(std::move(s));
        }
        EXPECT_EQ(v.validate(), (std::vector<std::string>{c.expected, c.expected})) << c.system;
    }
}

// Two lists, each checked against the game data of its own state with no host installed: the
// same two children break the one catalogue's limit and keep the other's, and a constraint
// modifier is judged in the state that is asked.
TEST(RulesValidation, EachListIsCheckedInTheStateItIsGiven) {
    ValidationWorld strict("generic");
    strict.child.constraints = SharedList<Constraint>({limit("max", 1, "parent", "cmax")});
    strict.load();
    ValidationWorld lenient("generic");
    lenient.child.constraints = SharedList<Constraint>({limit("max", 1, "parent", "cmax")});
    lenient.child.modifiers = SharedList<Modifier>({modifier("set", "cmax", "3")});
    lenient.load();
    for (ValidationWorld* v : {&strict, &lenient}) {
        auto& a = v->addUnit("a");
        addChild(a, sel("c", "U::C", 2)).name = "Child";
        addChild(a, sel("w", "U::W")).entryGroupId = "G";
    }
    EXPECT_EQ(strict.validate(), std::vector<std::string>{"Unit > Child: at most 1, but 2 taken."});
    EXPECT_TRUE(lenient.validate().empty());

    const Selection& strictUnit = *strict.force->selections.front();
    const Selection& lenientUnit = *lenient.force->selections.front();
    const auto limitIn = [](ValidationWorld& v, const Selection& unit) {
        return ConstraintsService(v.w.state)
            .processConstraintModifiers(v.child.constraints, *unit.children().front(), v.child, unit)
            .front()
            .value;
    };
    EXPECT_EQ(limitIn(strict, strictUnit), 1);
    EXPECT_EQ(limitIn(lenient, lenientUnit), 3);
}

}  // namespace
}  // namespace tallyhorn::test

namespace tallyhorn::test {
namespace {

// A part of a unit that its data hides reports nothing of what breaks inside it, and only that
// part's reports go: the unit's own entry, a taken option, an option reached through a link, each
// hidden while the force holds a Captain, beside an option that nothing hides.
TEST(RulesValidation, WhatBreaksInsideAHiddenPartIsNotReported) {
    struct Case {
        const char* hides;
        std::vector<std::string> hidden;  // reports while a Captain is in the force
    };
    const std::string child = "Unit > Child: at most 1, but 2 taken.";
    const std::string other = "Unit > Other: at most 1, but 2 taken.";
    const std::string linked = "Unit > Linked: at most 1, but 2 taken.";
    const std::vector<Case> cases = {
        {"unit", {}},
        {"option", {other, linked}},
        {"linked option", {child, other}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hides);
        ValidationWorld v("generic");
        const Modifier hide = modifier("set", "hidden", "true", {condition("selections", "force", "H", "atLeast", 1)});
        const auto maxOne = SharedList<Constraint>({limit("max", 1, "parent", "one")});
        v.child.constraints = maxOne;
        SelectionEntry plain = entry("D", "Other");
        plain.constraints = SharedList<Constraint>({limit("max", 1, "parent", "two")});
        SelectionEntry target = entry("T", "Linked");
        target.constraints = SharedList<Constraint>({limit("max", 1, "parent", "three")});
        if (std::string(c.hides) == "option") v.child.modifiers = SharedList<Modifier>({hide});
        if (std::string(c.hides) == "linked option") target.modifiers = SharedList<Modifier>({hide});
        v.load();
        if (std::string(c.hides) == "unit") v.unit.modifiers = SharedList<Modifier>({hide});
        v.unit.selectionEntries = SharedList<SelectionEntry>({v.child, plain});
        v.unit.entryLinks = SharedList<EntryLink>({link("L", "T")});
        v.w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({v.unit, target, entry("H", "Captain", "model")});
        v.w.load();
        auto& a = v.addUnit("a");
        addChild(a, sel("c", "U::C", 2)).name = "Child";
        addChild(a, sel("d", "U::D", 2)).name = "Other";
        addChild(a, sel("t", "U::L::T", 2)).name = "Linked";
        const std::vector<std::string> all{child, other, linked};
        EXPECT_EQ(v.validate(), all);
        v.addUnit("cap", "H", "Captain");
        EXPECT_EQ(v.validate(), c.hidden);
        v.force->selections.pop_back();
        EXPECT_EQ(v.validate(), all);
    }
}

}  // namespace
}  // namespace tallyhorn::test

namespace tallyhorn::test {
namespace {

// A group of options is passed over only while nothing of the unit is in it: every way a pick
// reaches into the group (an option of it, a selection that names it or a path through it, an
// option of a group inside it, an option reached through its link) still has its limit checked,
// and a group whose limit an empty pick breaks is checked with nothing taken.
TEST(RulesValidation, AGroupIsPassedOverOnlyWhileNothingOfTheUnitIsInIt) {
    struct Case {
        const char* label;
        std::function<void(Selection&)> take;
        std::vector<std::string> expected;
    };
    const std::string groupOver = "Unit: only one Weapons allowed, but 2 chosen.";
    auto picked = [](const char* id, const char* entryId, const char* groupId) {
        return [=](Selection& unit) {
            for (int i = 0; i < 2; ++i) {
                auto& s = addChild(unit, sel(std::string(id) + std::to_string(i), entryId));
                s.entryGroupId = groupId;
                s.name = "Picked";
            }
        };
    };
    const std::vector<Case> cases = {
        {"nothing taken", [](Selection&) {}, {}},
        {"two options of the group", picked("w", "U::W", "G"), {groupOver}},
        {"a selection naming the group, of another entry", picked("z", "U::Z", "G"), {groupOver}},
        {"a path through the group", picked("p", "U::Z", "X::G"), {groupOver}},
        {"an option of a group inside it",
         [](Selection& unit) { addChild(unit, sel("i", "U::I", 2)).name = "Inner Option"; },
         {"Unit > Inner Option: at most 1, but 2 taken."}},
        {"an option through its link",
         [](Selection& unit) { addChild(unit, sel("t", "U::L::T", 2)).name = "Linked"; },
         {"Unit > Linked: at most 1, but 2 taken."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ValidationWorld v("generic");
        v.weapons.constraints = SharedList<Constraint>({limit("max", 1, "parent", "gmax")});
        v.load();
        SelectionEntry inner = entry("I", "Inner Option");
        inner.constraints = SharedList<Constraint>({limit("max", 1, "parent", "imax")});
        SelectionEntryGroup nested = group("N", "Nested");
        nested.selectionEntries = SharedList<SelectionEntry>({inner});
        SelectionEntry target = entry("T", "Linked");
        target.constraints = SharedList<Constraint>({limit("max", 1, "parent", "tmax")});
        v.weapons.selectionEntryGroups = SharedList<SelectionEntryGroup>({nested});
        v.weapons.entryLinks = SharedList<EntryLink>({link("L", "T")});
        v.unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({v.weapons});
        v.w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({v.unit, target});
        v.w.load();
        auto& a = v.addUnit("a");
        c.take(a);
        EXPECT_EQ(v.validate(), c.expected);
    }
    // The same group asked again after its data changed: a minimum that nothing meets.
    ValidationWorld v("generic");
    v.weapons.constraints = SharedList<Constraint>({limit("max", 1, "parent", "gmax")});
    v.load();
    v.addUnit("a");
    EXPECT_TRUE(v.validate().empty());
    v.weapons.constraints = SharedList<Constraint>({limit("min", 1, "parent", "gmin")});
    v.unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({v.weapons});
    v.w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({v.unit});
    v.w.load();
    EXPECT_EQ(v.validate(), std::vector<std::string>{"Unit: Weapons needs a choice."});
}

}  // namespace
}  // namespace tallyhorn::test
