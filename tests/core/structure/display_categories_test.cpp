// The order of the category sections: the fixed Warhammer 40,000 list with its "Allies:"
// categories, the order taken from other game data, and the roster's missing primary categories.

#include <gtest/gtest.h>

#include "core/structure/display_categories.h"

namespace tallyhorn {
namespace {

using Strings = std::vector<std::string>;

CategoryEntry categoryEntry(std::string id, std::string name, bool hidden = false) {
    CategoryEntry e;
    e.id = std::move(id);
    e.name = std::move(name);
    e.hidden = hidden;
    return e;
}

// The link's own id differs from its target, so a result built from the wrong one of the two would
// show up as "link-hq" instead of "hq".
CategoryLink categoryLink(std::string targetId, std::string name, bool primary = false) {
    CategoryLink l;
    // Built before the next line moves targetId away; in the other order the id could lose its
    // target part.
    l.id = "link-" + targetId;
    l.targetId = std::move(targetId);
    l.name = std::move(name);
    l.primary = primary;
    return l;
}

Category category(std::string entryId, std::string name, bool primary) {
    Category c;
    c.entryId = std::move(entryId);
    // Reads the member, not the parameter, which has already been moved from. The "l-" prefix
    // keeps the two ids apart: the expected orders hold entry ids.
    c.id = "l-" + c.entryId;
    c.name = std::move(name);
    c.primary = primary;
    return c;
}

// Reduces a result to its ids in order, so one comparison covers order, gaps and duplicates; names
// and hidden flags need their own checks.
Strings ids(const std::vector<CategoryEntry>& entries) {
    Strings out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
}

// The expected order is built from kSystemCategories itself, so only the checks on index 12 below
// pin a position within the fixed list.
Strings systemIdsThen(Strings more) {
    Strings out;
    for (const auto& c : kSystemCategories) out.emplace_back(c.id);
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

TEST(DisplayCategoriesShared, FixedOrderThenVisibleAlliesCategories) {
    // Only "a1" and "a2" may be added. The others fail one condition each: hidden, an id the fixed
    // list already has, a lower-case prefix, an id seen before, or no "Allies:" at the start.
    // Leading spaces do not stop "a2" from matching.
    const std::vector<CategoryEntry> shared = {
        categoryEntry("cf47-a0d7-7207-29dc", "Infantry"),
        categoryEntry("a1", "Allies: Imperial Knights"),
        categoryEntry("hidden", "Allies: Secret", true),
        categoryEntry("887b-ab87-92a2-20f5", "Allies: Same id as a system category"),
        categoryEntry("lower", "allies: lower case"),
        categoryEntry("a2", "  Allies: Agents of the Imperium"),
        categoryEntry("a1", "Allies: Imperial Knights again"),
        categoryEntry("word", "Allied Units"),
    };
    const auto order = displayCategoriesFromShared(shared);
    EXPECT_EQ(ids(order), systemIdsThen({"a1", "a2"}));
    EXPECT_EQ(order.back().name, "  Allies: Agents of the Imperium") << "entries are taken as they are";
    EXPECT_EQ(order[12].name, "Vehicle");
    EXPECT_EQ(order[12].id, "dbd4-63-af05-998");

    // A shared entry outside the fixed list and without the prefix adds nothing, and the fixed
    // list comes back whole even when no entries are shared.
    const auto plain = displayCategoriesFromShared({categoryEntry("x", "Monster")});
    EXPECT_EQ(ids(plain), systemIdsThen({}));
    EXPECT_EQ(ids(displayCategoriesFromShared({})), systemIdsThen({}));
}

TEST(DisplayCategoriesFromData, ForcesFirstThenForceEntriesThenPrimaryRootCategories) {
    const std::vector<CategoryEntry> known = {categoryEntry("hq", "HQ (data name)", true), categoryEntry("troops", "Troops"),
                                              categoryEntry("hq", "HQ (later)")};
    ForceEntry forceEntry;
    // None of these links is primary, yet the first two count: the primary flag matters only for
    // root entries. The link with an empty target is skipped.
    forceEntry.categoryLinks = {categoryLink("fast", "Fast Attack"), categoryLink("hq", "HQ"), categoryLink("", "No id")};
    SelectionEntry root("e1", "Unit", false, "unit");
    root.categoryLinks = {categoryLink("elite", "Elites", true), categoryLink("side", "Not primary", false),
                          categoryLink("troops", "Troops", true)};
    SelectionEntry bare("e2", "Bare", false, "unit");  // no category links at all

    // Without forces the force entries' links give the order.
    const auto fromEntries = displayCategoriesFromData({forceEntry}, known, {}, {root, bare});
    // "fast" and "hq" come from the force entry, then "elite" and "troops" from the root's primary
    // links; "side" is left out. The parentheses around Strings keep the macro from splitting its
    // argument at the commas in the braces.
    EXPECT_EQ(ids(fromEntries), (Strings{"fast", "hq", "elite", "troops"}));
    EXPECT_EQ(fromEntries[1].name, "HQ (later)") << "a later category entry of one id replaces the earlier";
    EXPECT_FALSE(fromEntries[1].hidden);
    EXPECT_EQ(fromEntries[0].name, "Fast Attack") << "an unknown id becomes a visible entry";

    // Forces with categories replace the force entries' links.
    ForceList forces;
    auto force = std::make_shared<Force>("f", "Force", "c", "Cat", "1");
    // Neither category is primary, and both still count. The root then adds only "elite", because
    // "troops" is already there, and "fast" is gone since the force entry is no longer read.
    force->categories = {category("troops", "Troops", false), category("hq", "HQ", false)};
    forces.push_back(force);
    forces.push_back(std::make_shared<Force>("g", "Empty", "c", "Cat", "1"));
    EXPECT_EQ(ids(displayCategoriesFromData({forceEntry}, known, forces, {root})),
              (Strings{"troops", "hq", "elite"}));

    // Forces without categories fall back to the force entries.
    ForceList bareForces{std::make_shared<Force>("g", "Empty", "c", "Cat", "1")};
    // No root entries are passed here, so nothing follows the force entry's two links.
    EXPECT_EQ(ids(displayCategoriesFromData({forceEntry}, known, bareForces)), (Strings{"fast", "hq"}));
}

// A saved list's force comes back without categories: one made from a force entry shows that
// entry's links, not every entry's, in the order the force held them when it was made.
TEST(DisplayCategoriesFromData, AForceReadBackWithoutCategoriesShowsItsOwnEntrysLinks) {
    // Placed first and sharing "hero" with the other entry, so that reading every entry would give
    // monster, hero, config, terrain, infantry instead of the order expected below.
    ForceEntry other;
    other.id = "other";
    other.categoryLinks = {categoryLink("monster", "Monster"), categoryLink("hero", "Hero")};
    ForceEntry own;
    own.id = "own";
    own.categoryLinks = {categoryLink("config", "Configuration"), categoryLink("terrain", "Terrain"), categoryLink("hero", "Hero")};
    SelectionEntry root("e1", "Unit", false, "unit");
    root.categoryLinks = {categoryLink("infantry", "Infantry", true), categoryLink("monster", "Monster", true)};
    const std::vector<ForceEntry> entries = {other, own};

    auto made = std::make_shared<Force>("own", "Own", "c", "Cat", "1");
    for (const auto& link : own.categoryLinks) made->categories.push_back(Category::fromCategoryLink(link));
    // Serves as the reference for both forces without categories further down.
    const Strings asMade = ids(displayCategoriesFromData(entries, {}, {made}, {root}));
    EXPECT_EQ(asMade, (Strings{"config", "terrain", "hero", "infantry", "monster"}));

    // Read back: no categories, its id the entry's (made here) or its entry id stated (a file of
    // another builder).
    auto readBack = std::make_shared<Force>("own", "Own", "c", "Cat", "1");
    EXPECT_EQ(ids(displayCategoriesFromData(entries, {}, {readBack}, {root})), asMade);
    // The id "f-1" matches no force entry, so the links can be found only through entryId.
    auto foreign = std::make_shared<Force>("f-1", "Own", "c", "Cat", "1");
    foreign->entryId = "own";
    EXPECT_EQ(ids(displayCategoriesFromData(entries, {}, {foreign}, {root})), asMade);
}

TEST(DisplayCategoriesForGame, ProfileChoosesTheSource) {
    const std::vector<CategoryEntry> shared = {categoryEntry("a1", "Allies: Knights"), categoryEntry("hq", "HQ")};
    ForceEntry forceEntry;
    forceEntry.categoryLinks = {categoryLink("hq", "HQ")};
    // The force entry's "hq" is ignored under this profile, and the shared "hq" lacks the prefix,
    // which leaves "a1". The two profiles below do the reverse: they take "hq" from the force
    // entry and ignore the shared entries.
    EXPECT_EQ(ids(displayCategoriesForGame(GameProfiles::wh40k11e(), {forceEntry}, {}, {}, shared)),
              systemIdsThen({"a1"}));
    EXPECT_EQ(ids(displayCategoriesForGame(GameProfiles::forSystemId("gaslands"), {forceEntry}, {}, {}, shared)),
              Strings{"hq"});
    EXPECT_EQ(ids(displayCategoriesForGame(GameProfiles::drumvale(), {forceEntry}, {}, {}, shared)), Strings{"hq"});
}

TEST(DisplayCategoriesForList, AppendsMissingPrimaryCategoriesOfTopLevelUnits) {
    const std::vector<CategoryEntry> base = {categoryEntry("hq", "HQ"), categoryEntry("troops", "Troops")};
    EXPECT_EQ(ids(displayCategoriesForList(base, nullptr)), ids(base));

    ArmyList list("l", "L", "gaslands");
    auto& force = list.addForce(std::make_shared<Force>("f", "F", "c", "Cat", "1"));
    // Returns the address of the selection the force now holds, as the local pointer is empty
    // after the move.
    auto add = [&](std::vector<Category> categories) {
        auto s = std::make_unique<Selection>("s", "Unit", "e", 1);
        s->categories = std::move(categories);
        Selection& unit = force.addSelection(std::move(s));
        return &unit;
    };
    add({category("troops", "Troops", true)});
    add({category("heavy", "Heavy Support", true), category("side", "Side", false)});
    add({category("heavy", "Heavy Support", true)});
    // "other-hq" is a new id, but its name is already in the base order, so it is not appended; a
    // category without an id is skipped too.
    add({category("other-hq", "HQ", true), category("", "No id", true)});
    Selection* withChild = add({});
    // Clears the optional itself, which differs from the empty vector that add stored: a unit with
    // no categories value must be passed over.
    withChild->categories.reset();
    auto nested = std::make_unique<Selection>("n", "Nested", "e::n", 1);
    // A primary category on a child must not reach the order; only top-level units are read.
    nested->categories = std::vector<Category>{category("deep", "Deep", true)};
    withChild->addChild(std::move(nested));

    const auto order = displayCategoriesForList(base, &list);
    // "heavy" is primary on two units and appended once, after the base entries, which keep their
    // places.
    EXPECT_EQ(ids(order), (Strings{"hq", "troops", "heavy"}));
    EXPECT_FALSE(order.back().hidden);
    EXPECT_EQ(order.back().name, "Heavy Support");

    // A list without forces leaves the base order as it is, just as a null list does.
    ArmyList nothingNew("m", "M", "gaslands");
    EXPECT_EQ(ids(displayCategoriesForList(base, &nothingNew)), ids(base));
}

}  // namespace
}  // namespace tallyhorn
