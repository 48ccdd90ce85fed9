/*
 * Follows a roster through its preparation for the YellowScribe service, first in parts and then
 * whole. Small selection trees go through the splitter, which turns a stack of models into single
 * models and dissolves bare containers, and through the profile adapter, which turns custom
 * profiles into abilities. The text rewrites and the reading of the service's answer are checked
 * on plain strings. The last test saves a list as XML, runs prepare on it and parses the result
 * again to see the new order. The trees are owned through unique_ptr, so a selection has to be
 * complete before it is moved into its parent.
 */
#include "core/structure/yellow_scribe_model_splitter.h"
#include "core/export/yellow_scribe_profile_adapter.h"
#include "core/export/yellow_scribe_roster.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/roster/force.h"

#include <gtest/gtest.h>

#include <functional>

namespace tallyhorn {
namespace {

// Ids derive from the name alone, so two selections with the same name share an id; tests that
// compare ids rely on knowing the original's.
std::unique_ptr<Selection> yellowScribeRosterSel(const std::string& name, std::int64_t number, const std::string& type = "upgrade",
                               const std::string& group = {}) {
    auto s = std::make_unique<Selection>("id-" + name, name, "e-" + name, number);
    s->type = type;
    s->entryGroupId = group;
    return s;
}

// The "Ranged Weapons" profile is what makes the splitter count a selection as a weapon; the same
// selection without it is just an item.
std::unique_ptr<Selection> weapon(const std::string& name, std::int64_t number, const std::string& group = {}) {
    auto s = yellowScribeRosterSel(name, number, "upgrade", group);
    Profile p;
    p.name = name;
    p.typeName = "Ranged Weapons";
    s->profiles = std::vector<Profile>{p};
    return s;
}

// "name:number" of each child, in order.
std::string shape(const Selection& s) {
    // Looks one level down only, and gives an empty text for a selection without children.
    std::string out;
    for (const auto& c : s.children()) out += (out.empty() ? "" : " ") + c->name + ":" + std::to_string(c->number);
    return out;
}

// Parts are separated by "::" and empty ones at the end are passed over, so "a::b::" still gives
// "b", while "::" has no filled part and gives an empty key.
TEST(YellowScribeSplitter, GroupKeyIsTheLastNonEmptyPart) {
    const std::pair<std::string, std::string> cases[] = {{"", ""}, {"a", "a"}, {"a::b", "b"}, {"a::b::", "b"}, {"::", ""}};
    for (const auto& [id, key] : cases) EXPECT_EQ(YellowScribeModelSplitter::groupKey(id), key) << id;
}

TEST(YellowScribeSplitter, StacksSplitOnlyWhenAWeaponDoesNotDivide) {
    struct Case {
        std::int64_t stack, weaponNumber;
        bool withProfile;
        // Weapon numbers are totals for the stack: 10 over 5 models is 2 each and needs no split,
        // 2 over 5 leaves some models without one. The same 2 without a weapon profile does not
        // count, and a stack of 1 has nothing to split.
        bool split;
    } cases[] = {{5, 5, true, false}, {5, 10, true, false}, {5, 2, true, true}, {5, 2, false, false}, {1, 3, true, false}};
    for (const auto& c : cases) {
        auto stack = yellowScribeRosterSel("Boyz", c.stack, "model");
        stack->addChild(c.withProfile ? weapon("Slugga", c.weaponNumber) : yellowScribeRosterSel("Grot", c.weaponNumber));
        EXPECT_EQ(YellowScribeModelSplitter::needsSplitting(*stack), c.split) << c.stack << " / " << c.weaponNumber;
    }
    // A weapon two levels down counts; one below a model child does not.
    auto deep = yellowScribeRosterSel("Nob", 2, "model");
    // addChild returns the child it added, so the chained call puts the weapon under the kit. One
    // Choppa for two models does not divide, which forces the split.
    deep->addChild(yellowScribeRosterSel("Kit", 1)).addChild(weapon("Choppa", 1));
    EXPECT_TRUE(YellowScribeModelSplitter::needsSplitting(*deep));
    // Same numbers as above, but the Grot model stands between the stack and the weapon and ends
    // the search there.
    auto belowModel = yellowScribeRosterSel("Nob", 2, "model");
    belowModel->addChild(yellowScribeRosterSel("Kit", 1)).addChild(yellowScribeRosterSel("Grot", 1, "model")).addChild(weapon("Choppa", 1));
    EXPECT_FALSE(YellowScribeModelSplitter::needsSplitting(*belowModel));
}

TEST(YellowScribeSplitter, BinsAreDealtInOrderAndLooseItemsShared) {
    // Three models share a bin of four guns, two Shoota then two Slugga. Four over three gives the
    // first model two and the others one, so it takes both Shootas and each of the others a
    // Slugga. Items without a group are shared one by one: the single Bomb goes to the first
    // model, four Stikks go 2, 1, 1.
    auto stack = yellowScribeRosterSel("Boyz", 3, "model");
    stack->addChild(weapon("Shoota", 2, "g::guns"));
    stack->addChild(weapon("Slugga", 2, "x::guns"));  // same key, same bin
    stack->addChild(weapon("Bomb", 1));
    stack->addChild(weapon("Stikk", 4));
    stack->addChild(yellowScribeRosterSel("Grot", 1, "model"));  // reaches no model
    const auto models = YellowScribeModelSplitter::splitStack(*stack);
    ASSERT_EQ(models.size(), 3u);
    EXPECT_EQ(shape(*models[0]), "Shoota:2 Bomb:1 Stikk:2");
    EXPECT_EQ(shape(*models[1]), "Slugga:1 Stikk:1");
    EXPECT_EQ(shape(*models[2]), "Slugga:1 Stikk:1");
    for (const auto& m : models) {
        EXPECT_EQ(m->number, 1);
        // The new models need ids of their own, since several of them take the place of one
        // selection.
        EXPECT_NE(m->id, stack->id);
    }
}

TEST(YellowScribeSplitter, SplittingReplacesStacksInPlaceAndSkipsNestedOnes) {
    // The inner stack would need a split by itself, 1 Blasta for 3 models. It is a model inside
    // another stack, though, so it goes to none of the new models and does not appear among the
    // replaced names.
    SelectionList top;
    auto unit = yellowScribeRosterSel("Mob", 1, "unit");
    auto outer = yellowScribeRosterSel("Boyz", 2, "model");
    auto inner = yellowScribeRosterSel("Gretchin", 3, "model");
    inner->addChild(weapon("Blasta", 1));
    // Ownership passes to the outer stack here, so the inner one had to get its weapon first.
    outer->addChild(std::move(inner));
    outer->addChild(weapon("Big Shoota", 1));
    unit->addChild(yellowScribeRosterSel("Nob", 1, "model"));
    unit->addChild(std::move(outer));
    top.push_back(std::move(unit));
    const auto replaced = YellowScribeModelSplitter::splitModelStacks(top);
    ASSERT_EQ(replaced, std::vector<std::string>{"Boyz x2"});  // the nested stack died with it
    EXPECT_EQ(shape(*top[0]), "Nob:1 Boyz:1 Boyz:1");
    EXPECT_EQ(shape(*top[0]->children()[1]), "Big Shoota:1");
    // One Big Shoota for two models goes to the first, which leaves the second with no children.
    EXPECT_EQ(shape(*top[0]->children()[2]), "");
}

TEST(YellowScribeSplitter, OnlyBareModelContainersBelowTheTopAreDissolved) {
    // Builds a unit holding one container in group "grp" with two models whose group ids lie under
    // it, lets the caller change the container, then flattens. The result shows either the two
    // models or the container still in place.
    const auto containerWith = [](const std::function<void(Selection&)>& extra) {
        SelectionList top;
        auto unit = yellowScribeRosterSel("Squad", 1, "unit");
        auto box = yellowScribeRosterSel("Models", 1, "upgrade", "grp");
        box->addChild(yellowScribeRosterSel("A", 1, "model", "grp::a"));
        box->addChild(yellowScribeRosterSel("B", 1, "model", "grp::b"));
        extra(*box);
        unit->addChild(std::move(box));
        top.push_back(std::move(unit));
        YellowScribeModelSplitter::flattenContainers(top);
        return shape(*top[0]);
    };
    EXPECT_EQ(containerWith([](Selection&) {}), "A:1 B:1");
    // From here on each case adds one thing that makes the container more than a wrapper: a cost,
    // a category, a profile, a child that is not a model, or a model from another group. One of
    // them is enough to keep it.
    EXPECT_EQ(containerWith([](Selection& s) { s.costs = std::vector<Cost>{Cost{}}; }), "Models:1");
    EXPECT_EQ(containerWith([](Selection& s) { s.categories = std::vector<Category>{Category{}}; }), "Models:1");
    EXPECT_EQ(containerWith([](Selection& s) { s.profiles = std::vector<Profile>{Profile{}}; }), "Models:1");
    EXPECT_EQ(containerWith([](Selection& s) { s.addChild(yellowScribeRosterSel("Gun", 1)); }), "Models:1");
    EXPECT_EQ(containerWith([](Selection& s) { s.children()[0]->entryGroupId = "other"; }), "Models:1");

    SelectionList onlyModels;
    auto unit = yellowScribeRosterSel("Squad", 1, "unit");
    unit->addChild(yellowScribeRosterSel("A", 1, "model"));
    onlyModels.push_back(std::move(unit));
    YellowScribeModelSplitter::flattenContainers(onlyModels);
    EXPECT_EQ(onlyModels.size(), 1u);  // a top-level selection stays
}

// Characteristics keep the order given, which the description text built from them depends on.
Profile profile(const std::string& name, const std::string& type, std::vector<std::pair<std::string, std::string>> values) {
    Profile p;
    p.name = name;
    p.typeName = type;
    p.typeId = "t-" + type;
    for (auto& [n, v] : values) p.characteristics.emplace_back(n, "c-" + n, v);
    return p;
}

// The title is the type alone when the profile is named after its owner or its type, otherwise
// "type: name". A single characteristic gives its bare value; several give one "name: value" line
// each, with blank ones left out. If no value is filled there is no ability.
TEST(YellowScribeProfiles, CustomProfilesBecomeAbilities) {
    struct Case {
        Profile in;
        std::optional<std::string> name, description;
    } cases[] = {
        {profile("Warboss", "Transport", {{"Capacity", "12 models"}}), "Transport", "12 models"},
        {profile("Transport", "Transport", {{"Capacity", "6"}}), "Transport", "6"},
        {profile("Extra", "Psychic", {{"Range", "18\""}, {"Blank", "  "}, {"Effect", "d3"}}), "Psychic: Extra",
         "Range: 18\"\nEffect: d3"},
        {profile("Nothing", "Psychic", {{"A", " "}, {"B", ""}}), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto out = YellowScribeProfileAdapter::asAbility(c.in, "Warboss");
        ASSERT_EQ(out.has_value(), c.name.has_value()) << c.in.name;
        if (!out) continue;
        EXPECT_EQ(out->name, *c.name);
        EXPECT_EQ(out->typeName, "Abilities");
        EXPECT_EQ(out->typeId, c.in.typeId);
        ASSERT_EQ(out->characteristics.size(), 1u);
        EXPECT_EQ(out->characteristics[0].name, "Description");
        EXPECT_EQ(out->characteristics[0].value, *c.description);
        // The one Description takes the type id of the first original characteristic.
        EXPECT_EQ(out->characteristics[0].typeId, c.in.characteristics[0].typeId);
    }

    SelectionList top;
    auto unit = yellowScribeRosterSel("Warboss", 1, "unit");
    // Three profiles go in and two come out: the known Unit type stays, the Custom one without a
    // value is dropped, and the other becomes an ability.
    unit->profiles = std::vector<Profile>{profile("Warboss", "Unit", {{"M", "6\""}}), profile("Empty", "Custom", {{"X", ""}}),
                                          profile("Warboss", "Custom", {{"X", "yes"}})};
    unit->addChild(yellowScribeRosterSel("Kit", 1)).profiles = std::vector<Profile>{profile("Gun", "Ranged Weapons", {{"A", "2"}})};
    top.push_back(std::move(unit));
    // Two profiles had the type Custom, yet it is reported once.
    EXPECT_EQ(YellowScribeProfileAdapter::adapt(top), std::vector<std::string>{"Custom"});
    ASSERT_EQ(top[0]->profiles->size(), 2u);
    EXPECT_EQ((*top[0]->profiles)[0].typeName, "Unit");
    EXPECT_EQ((*top[0]->profiles)[1].typeName, "Abilities");
    // The weapon profile on the child keeps its type, so the adapter leaves known weapon types
    // alone.
    EXPECT_EQ((*top[0]->children()[0]->profiles)[0].typeName, "Ranged Weapons");
}

TEST(YellowScribeRoster, TextRewrites) {
    // Only the doubled marks go; single asterisks and the tags stay.
    EXPECT_EQ(YellowScribeRoster::stripMarkers("<rule>**Bold** and ^^Keyword^^ *one*</rule>"), "<rule>Bold and Keyword *one*</rule>");
    // Every replaced character becomes its own underscore, so the colon and the space after it
    // give two.
    EXPECT_EQ(YellowScribeRoster::sanitizeFilename("My List: a/b\\c*d?e\"f<g>h|i"), "My_List__a_b_c_d_e_f_g_h_i");

    const struct {
        // The lookup ignores case and works with or without the "_main" ending; a system the
        // service does not know gives no value.
        std::string systemId;
        std::optional<std::string> serviceId;
    } systems[] = {{"wh40k-11e_main", "sys-352e-adc2-7639-d610"},
                   {"wh40k-11e", "sys-352e-adc2-7639-d610"},
                   {"WH40K-10E_main", "sys-352e-adc2-7639-d6a9"},
                   {"aos-4e_main", std::nullopt}};
    for (const auto& c : systems) {
        const auto system = YellowScribeRoster::serviceSystemFor(c.systemId);
        EXPECT_EQ(system ? std::optional<std::string>(system->id) : std::nullopt, c.serviceId) << c.systemId;
    }
    // Only the roster's own attribute changes. The force's attribute of the same name must keep
    // its value, and a roster without the attribute passes through as it was.
    EXPECT_EQ(YellowScribeRoster::rewriteGameSystemId(R"(<roster gameSystemId="wh40k-11e_main"><force gameSystemId="x"/>)", "N"),
              R"(<roster gameSystemId="N"><force gameSystemId="x"/>)");
    EXPECT_EQ(YellowScribeRoster::rewriteGameSystemId("<roster/>", "N"), "<roster/>");
}

// An error text wins over a code in the same answer, while a null error counts as none. A code
// that is not text is an error as well, and any body that comes with status 500 ends up in the
// message.
TEST(YellowScribeRoster, ServiceAnswers) {
    const struct {
        int status;
        std::string body;
        std::string codeOrError;
        bool ok;
    } cases[] = {
        {200, R"({"code":"ABC123"})", "ABC123", true},
        {200, R"({"code":"ABC123","err":"Bad roster"})", "Bad roster", false},
        {200, R"({"code":"ABC123","err":null})", "ABC123", true},
        {200, R"({"code":42})", "The YellowScribe answer carries no code text", false},
        {500, "busy", "Failed to upload roster: busy", false},
    };
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(YellowScribeRoster::codeFromAnswer(c.status, c.body), c.codeOrError);
            // Reached only when nothing was thrown, so a case that should fail but returns a value
            // is caught here.
            EXPECT_TRUE(c.ok) << c.body;
        } catch (const std::exception& e) {
            EXPECT_FALSE(c.ok) << c.body;
            EXPECT_EQ(e.what(), c.codeOrError);
        }
    }
    EXPECT_THROW(YellowScribeRoster::codeFromAnswer(200, "<html>"), std::exception);
}

TEST(YellowScribeRoster, PrepareOrdersFiltersAndRewritesACopy) {
    ArmyList list("L1", "My List", "wh40k-10e_main");
    list.gameSystemName = "Warhammer 40,000 10th Edition";
    auto force = std::make_shared<Force>("f1", "Army Roster", "cat", "Orks", "1");
    // The child's name carries markers, so the check on "**" further down has something to find if
    // they are left in.
    const auto unit = [](const std::string& name, const std::string& category) {
        auto s = yellowScribeRosterSel(name, 1, "unit");
        Category c;
        c.primary = true;
        c.name = category;
        s->categories = std::vector<Category>{c};
        s->addChild(yellowScribeRosterSel("Rule **text**", 1));
        return s;
    };
    force->addSelection(unit("boyz", "Battleline"));
    force->addSelection(unit("Warboss", "Character"));
    force->addSelection(unit("Boyz", "Battleline"));
    force->addSelection(unit("Stompa", "Titanic"));
    list.addForce(force);
    const std::string saved = ArmyListParser::generateXml(list);
    const std::string xml = YellowScribeRoster::prepare(saved, [](const ArmyList&) {
        return std::vector<std::string>{"Character", "Battleline"};
    }, nullptr);
    EXPECT_NE(xml.find(R"(gameSystemId="sys-352e-adc2-7639-d6a9")"), std::string::npos);
    EXPECT_EQ(xml.find("**"), std::string::npos);
    const ArmyList out = ArmyListParser::parseArmyList(xml);
    std::string order;
    for (const auto& s : out.forces()[0]->selections) order += s->name + ",";
    // Stompa's category is not in the given order and sorts ahead of it. The rest follow that
    // order, Character before Battleline, and "Boyz" comes before "boyz" because capital letters
    // have lower character codes.
    EXPECT_EQ(order, "Stompa,Warboss,Boyz,boyz,");  // unknown category first, then by name, case-sensitive
}

}  // namespace
}  // namespace tallyhorn
