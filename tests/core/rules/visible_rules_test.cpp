// The rules the roster panel lists under a unit: own rules, linked rules, then model rules.

#include <gtest/gtest.h>

#include <set>

#include "core/rules/visible_rules.h"
#include "rules_fixture.h"
#include "rules_real_data.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

// Each link is named "Link", so a listed name can only have come from the target rule. The hidden
// argument sets just the flag on the link; whether the link counts as hidden is up to the
// visibility test that is passed in.
InfoLink ruleLink(std::string id, std::string targetId, std::vector<Modifier> modifiers = {}, bool hidden = false) {
    InfoLink l;
    l.id = std::move(id);
    l.name = "Link";
    l.type = "rule";
    l.targetId = std::move(targetId);
    l.hidden = hidden;
    l.modifiers = SharedList<Modifier>(std::move(modifiers));
    return l;
}

Rule rule(std::string id, std::string name, std::string description = "text") {
    return Rule(std::move(id), std::move(name), std::move(description), false);
}

// Hidden are the rules and links whose ids are listed.
VisibleRulesService::VisibilityTest hiding(std::set<std::string> ids) {
    // The set is moved into the lambda because the returned test outlives this function's
    // parameter.
    return [ids = std::move(ids)](const VisibleRulesService::RuleOrLink& item) {
        // The item is either a rule or a link, held by reference, and both have an id. The
        // explicit return type keeps the result a reference to that id instead of a copy.
        const CompactString& id = std::visit([](const auto& ref) -> const CompactString& { return ref.get().id; }, item);
        return ids.contains(id.str());
    };
}

// Keeps the order of the rules, so comparing the names also checks the order in which they are
// listed.
std::vector<std::string> namesOf(const std::vector<Rule>& rules) {
    std::vector<std::string> out;
    for (const auto& r : rules) out.push_back(r.name);
    return out;
}

TEST(RulesVisibleRulesUnit, OwnAndLinkedRulesAreListedOnceByName) {
    // This is the pool in which links look up their target id. A rule in it is not listed unless a
    // link leads to it.
    const std::vector<Rule> all = {rule("r-explodes", "Explodes"), rule("r-stealth", "Stealth"),
                                   rule("r-leader", "Leader (Captain)"), rule("r-secret", "Secret"),
                                   rule("r-deep", "Deep Strike")};
    const auto conditional = condition("selections", "self", "x", "atLeast", 1);
    struct Case {
        const char* what;
        std::vector<Rule> own;
        std::vector<InfoLink> links;
        std::set<std::string> hidden;
        std::vector<std::string> expected;
    };
    // Duplicates are judged by the final name, not by the rule id: "Explodes" and "Explodes 3"
    // come from one rule and both stay. An appended value is joined with a space, so "D6" gives
    // "Explodes D6", while an empty value adds nothing. A hidden link also removes an own rule
    // whose id equals the link's id or its target's. Leader and Support are dropped even with a
    // suffix in parentheses or spaces around the name.
    const Case cases[] = {
        {"own rule also linked is listed once", {rule("r-stealth", "Stealth")}, {ruleLink("l1", "r-stealth")}, {},
         {"Stealth"}},
        {"unconditional append extends the name",
         {rule("r-explodes", "Explodes")}, {ruleLink("l1", "r-explodes", {modifier("append", "name", "3")})}, {},
         {"Explodes", "Explodes 3"}},
        {"conditional append is ignored for the name", {},
         {ruleLink("l1", "r-explodes", {modifier("append", "name", "3", {conditional}),
                                        modifier("append", "name", "D6")})}, {},
         {"Explodes D6"}},
        {"append of another field or an empty value leaves the name", {},
         {ruleLink("l1", "r-explodes", {modifier("append", "description", "x"), modifier("append", "name", "")})},
         {}, {"Explodes"}},
        {"hidden link hides own rule by target id", {rule("r-stealth", "Stealth"), rule("r-deep", "Deep Strike")},
         {ruleLink("l1", "r-stealth", {}, true)}, {"l1"}, {"Deep Strike"}},
        {"hidden link hides own rule by link id", {rule("l1", "Stealth copy")},
         {ruleLink("l1", "r-stealth", {modifier("set", "hidden", "true")})}, {"l1"}, {}},
        {"a link the test does not hide keeps the own rule", {rule("r-stealth", "Stealth")},
         {ruleLink("l1", "r-stealth", {}, true)}, {}, {"Stealth"}},
        {"attachment markers never listed", {rule("r-own-leader", "Leader"), rule("r-sup", " Support (x) ")},
         {ruleLink("l1", "r-leader")}, {}, {}},
        {"rule hidden by the test, missing target, other link type skipped", {},
         {ruleLink("l1", "r-secret"), ruleLink("l2", "nowhere"),
          [] { auto l = ruleLink("l3", "r-deep"); l.type = "profile"; return l; }()},
         {"r-secret"}, {}},
    };
    for (const auto& c : cases) {
        auto unit = sel("u", "unit", 1, "unit");
        // Own rules are read from the selection, while links are read from the catalogue entry, so
        // each row has to fill both objects.
        unit->rules = SharedList<Rule>(c.own);
        auto e = entry("unit", "Unit", "unit");
        e.infoLinks = SharedList<InfoLink>(c.links);
        EXPECT_EQ(namesOf(VisibleRulesService::visibleRulesFor(hiding(c.hidden), *unit, e, all)), c.expected)
            << c.what;
    }
}

TEST(RulesVisibleRulesUnit, LinkedRulesAreNewRecordsWithCleanDescriptions) {
    // The constructor takes type, value, field, whereas the modifier() helper takes type, field,
    // value. Swapping the two would still compile, as they are all strings.
    Modifier hide("set", "true", "hidden");
    Rule target("r1", "Stealth", "", false, SharedList<Modifier>({hide}));
    // The description is set after construction so that the raw bytes are in the rule when it is
    // listed.
    target.description = "A\xEF\xB8\x8F rule";  // as if read without clean-up: U+FE0F inside
    auto unit = sel("u", "unit", 1, "unit");
    auto e = entry("unit", "Unit", "unit");
    e.infoLinks = SharedList<InfoLink>({ruleLink("l1", "r1")});
    // A null visibility test is allowed and hides nothing.
    const auto rules = VisibleRulesService::visibleRulesFor(nullptr, *unit, e, {target});
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].id, "r1");
    EXPECT_EQ(rules[0].description, "A rule");
    // The new record drops the modifiers of its target, unlike a model's own rule, which keeps
    // them.
    EXPECT_TRUE(rules[0].modifiers.empty());
}

TEST(RulesVisibleRulesModels, ModelRulesAreMarkedWithTheModelName) {
    const std::vector<Rule> all = {rule("r-scouts", "Scouts"), rule("r-fnp", "Feel No Pain")};
    auto unit = sel("u", "unit", 1, "unit");
    unit->rules = SharedList<Rule>({rule("r-unit", "Oath")});
    auto e = entry("unit", "Unit", "unit");

    auto sergeant = sel("s", "unit::sgt", 1, "model");
    sergeant->name = "Sergeant";
    Modifier m("append", "x", "description");
    // "Sergeant Drill" already contains the model's name and is listed without a mark. "Leader" is
    // an attachment marker and "Oath" is already listed for the unit, so neither appears for the
    // sergeant.
    sergeant->rules = SharedList<Rule>({Rule("r-drill", "Sergeant Drill", "d", false, SharedList<Modifier>({m})),
                                        rule("r-scouts", "Scouts"), rule("r-leader", "Leader"),
                                        rule("r-unit", "Oath")});
    // The link's append comes before the model's name, which gives "Feel No Pain 5+ (Sergeant)".
    // The second link is hidden by the test, yet the sergeant's own Scouts rule stays: here a
    // hidden link adds nothing but does not remove an own rule, as it does on the unit. The third
    // has no target and is skipped.
    sergeant->infoLinks = SharedList<InfoLink>({ruleLink("l-fnp", "r-fnp", {modifier("append", "name", "5+")}),
                                                ruleLink("l-gone", "r-scouts"), ruleLink("l-none", "nowhere")});
    addChild(*unit, std::move(sergeant));

    // Two models of one name share their rules; a model of another name, found below a
    // non-model selection, lists them again.
    for (const char* id : {"m1", "m2"}) {
        auto marine = sel(id, "unit::marine", 1, "model");
        marine->name = "Marine";
        marine->rules = SharedList<Rule>({rule("r-scouts", "Scouts")});
        addChild(*unit, std::move(marine));
    }
    auto wrapper = sel("w", "unit::wrap", 1, "upgrade");
    auto gunner = sel("g", "unit::gunner", 1, "model");
    gunner->name = "Gunner";
    gunner->rules = SharedList<Rule>({rule("r-scouts", "Scouts")});
    // The gunner goes into the wrapper first, because the wrapper is moved into the unit on the
    // next line and its pointer is empty afterwards.
    addChild(*wrapper, std::move(gunner));
    addChild(*unit, std::move(wrapper));

    const auto rules = VisibleRulesService::visibleRulesFor(hiding({"l-gone"}), *unit, e, all);
    // Unit rules come first, then the models in the order they were added. Scouts appears three
    // times because the mark makes each name different.
    EXPECT_EQ(namesOf(rules), (std::vector<std::string>{"Oath", "Sergeant Drill", "Scouts (Sergeant)",
                                                        "Feel No Pain 5+ (Sergeant)", "Scouts (Marine)",
                                                        "Scouts (Gunner)"}));
    ASSERT_GE(rules.size(), 3u);
    EXPECT_EQ(rules[1].modifiers.size(), 1u) << "a model's own rule keeps its modifiers";
    EXPECT_TRUE(rules[3].modifiers.empty());
}

TEST(RulesVisibleRulesReal, IntercessorSquadListsOathOfMomentButNotTemplarVows) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    const auto& data = realGameData(dir);
    auto catalogue = data.byFileName("Imperium - Space Marines.cat");
    ASSERT_TRUE(catalogue);
    RulesState state;
    std::set<std::string> missing;
    state.setGameData(data.gameSystem, catalogue, data.librariesOf(*catalogue, missing));
    auto list = std::make_shared<ArmyList>("l", "L", "wh40k-10e");
    state.setArmyList(list);
    // The force carries the catalogue's id and name, tying the squad added to it below to this
    // catalogue. It goes into the same shared list that the state was given.
    Force& force = list->addForce(std::make_shared<Force>("f", "Army", catalogue->id, catalogue->name, "1"));
    auto& engine = state.rules();
    engine.index().populateSharedSelectionEntries(true);

    // The part after "::" is the id of the shared Intercessor entry itself.
    Selection& unit = force.addSelection(sel("squad", "85b1-eb9a-17a6-e5be::8da0-4570-c3c-819f", 1, "unit"));
    const SelectionEntry entry = engine.index().getSharedEntryForSelection(unit);
    ASSERT_EQ(entry.name, "Intercessor Squad");
    // Unlike the tests above, this one uses the engine's own conditions, evaluated for this unit.
    // Templar Vows must drop out through the data's conditions and not through a prepared list of
    // ids.
    const auto rules = VisibleRulesService::visibleRulesFor(VisibleRulesService::engineVisibilityTest(engine.conditions(), unit),
                                                            unit, entry, state.sharedData().sharedRules);
    const auto names = namesOf(rules);
    // Only single names are checked, not the whole list, so other rules in the real data do not
    // matter here.
    EXPECT_NE(std::find(names.begin(), names.end(), "Oath of Moment"), names.end()) << ::testing::PrintToString(names);
    EXPECT_EQ(std::find(names.begin(), names.end(), "Templar Vows"), names.end()) << "Black Templars only";
    for (const auto& r : rules) EXPECT_FALSE(r.description.empty()) << r.name;
}

}  // namespace
}  // namespace tallyhorn::test
