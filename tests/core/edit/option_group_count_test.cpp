// The count in a unit-editor group's header: the picks made in the group, wherever the unit keeps
// them (on the unit or on its models), each pick once, whatever options it carries itself.
#include "core/edit/option_count_rules.h"
#include "core/roster/selection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tallyhorn {
namespace {

// Returns the child as stored in its parent, so calls can be nested: the result of the inner call
// becomes the parent of the outer one. Both ids come from the name, so a child named like its
// parent also shares its entry id.
Selection& add(Selection& parent, const std::string& name, const std::string& group, std::int64_t number, const std::string& type = "upgrade") {
    auto child = std::make_unique<Selection>("id-" + name, name, "e-" + name, number);
    child->entryGroupId = group;
    child->type = type;
    return parent.addChild(std::move(child));
}

TEST(OptionGroupCount, EachPickOfTheGroupCountsOnceWhereverTheUnitKeepsIt) {
    struct Case {
        const char* name;
        void (*build)(Selection& unit);
        bool modelsOnly;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"one pick whose own option inherits the group's path",
         [](Selection& u) { add(add(u, "Combi-weapon", "wargear", 1), "Flamer mode", "wargear::mode", 1); }, false, 1},
        {"a pick with an auto-included child in the same group",
         [](Selection& u) { add(add(u, "Storm shield", "wargear", 1), "Storm shield", "wargear", 1); }, false, 1},
        {"a pick of a sub-group of the group", [](Selection& u) { add(u, "Plasma pistol", "wargear::pistols", 1); }, false, 1},
        {"a pick taken three times", [](Selection& u) { add(u, "Grenade", "wargear", 3); }, false, 3},
        {"picks carried by two models",
         [](Selection& u) {
             // The models belong to no group themselves, so the count has to pass through them to
             // reach the weapons: 1 from each model gives 2.
             add(add(u, "Marine A", "", 1, "model"), "Flamer", "wargear", 1);
             add(add(u, "Marine B", "", 1, "model"), "Melta", "wargear", 1);
         },
         false, 2},
        {"models of a model group, not the wargear they carry",
         [](Selection& u) { add(add(u, "Sergeant", "models", 1, "model"), "Chainsword", "models::weapons", 1); }, true, 1},
        {"nothing picked from the group", [](Selection& u) { add(u, "Other", "other", 2); }, false, 0},
    };
    for (const Case& c : cases) {
        // The trace puts the row's name into a failure message, since all rows share one
        // expectation.
        SCOPED_TRACE(c.name);
        Selection unit("u", "Squad", "squad", 1);
        unit.type = "unit";
        c.build(unit);
        // The flag also chooses the path. In the models row the Sergeant matches "models" and
        // gives 1; the Chainsword below him, in "models::weapons", must not raise that to 2.
        const std::string path = c.modelsOnly ? "models" : "wargear";
        EXPECT_EQ(UnitOptionEdits::countSelectionsInGroupRecursively(unit, path, c.modelsOnly), c.expected);
    }
}

}  // namespace
}  // namespace tallyhorn
