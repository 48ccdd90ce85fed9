/*
 * Checks the helpers that decide how a roster is shown and found: classification of selections,
 * the order and nesting of bullets, the sorting and searching of list metadata, and the reading of
 * a list id from a link. Each test builds its own small tree or metadata and shares no state with
 * the others. The bullet tests compare selection addresses as well as values, because the results
 * point into the tree that was passed in, which therefore has to outlive them.
 */
#include "core/roster/roster_utils.h"

#include <gtest/gtest.h>

#include "core/roster/army_list_sort.h"
#include "core/roster/list_links.h"
#include "roster_test_lists.h"

namespace tallyhorn {
namespace {

using test::makeSelection;
using test::points;

// Outer blanks and bracketed suffixes, even several, are ignored before the name is compared. What
// remains has to match as a whole, so "Leader Options" is no marker although it starts with one.
TEST(RosterUtils, AttachmentMarkers) {
    EXPECT_TRUE(RosterUtils::isAttachmentMarkerName("  Leader (1) "));
    EXPECT_TRUE(RosterUtils::isAttachmentMarkerName(" Attached Unit (x) (y) "));
    EXPECT_TRUE(RosterUtils::isAttachmentMarkerName("support"));
    EXPECT_FALSE(RosterUtils::isAttachmentMarkerName("Leader Options"));
    EXPECT_FALSE(RosterUtils::isAttachmentMarkerName(std::nullopt));
}

TEST(RosterUtils, EnhancementsAndCharacters) {
    auto item = makeSelection("e", "Relic");
    EXPECT_FALSE(RosterUtils::isEnhancementSelection(*item, true));
    // An Enhancements cost of 0 is not enough by itself. The flag decides whether this item, which
    // also costs 15 points, is accepted, while the 1.5 further down passes without the flag. An
    // item with no costs at all fails even with it.
    item->costs = std::vector<Cost>{Cost{"Enhancements", "enh", "0"}, points("15")};
    EXPECT_FALSE(RosterUtils::isEnhancementSelection(*item, false));
    EXPECT_TRUE(RosterUtils::isEnhancementSelection(*item, true));
    item->costs = std::vector<Cost>{Cost{"Enhancements", "enh", "1.5"}};
    EXPECT_TRUE(RosterUtils::isEnhancementSelection(*item, false));

    auto unit = makeSelection("u", "Captain", "model");
    EXPECT_FALSE(RosterUtils::isCharacterUnit(*unit));
    unit->categories = std::vector<Category>{Category{false, "c", "l", "Character", {}, {}}};
    EXPECT_TRUE(RosterUtils::isCharacterUnit(*unit));
    // The second way to qualify: no category is set here, and a child selection named Character is
    // enough.
    auto other = makeSelection("o", "Squad", "unit");
    other->addChild(makeSelection("c", "Character"));
    EXPECT_TRUE(RosterUtils::isCharacterUnit(*other));
}

// The unit's own number of 10 is not a model count, and "Model" with a capital is not the type
// "model", so 9 remains from the Marines. Bullet sorting is more lenient and does accept the
// capital.
TEST(RosterUtils, ModelCountUsesTheExactType) {
    auto unit = makeSelection("u", "Squad", "unit", 10);
    unit->addChild(makeSelection("m", "Marine", "model", 9));
    unit->addChild(makeSelection("s", "Sergeant", "Model", 1));
    EXPECT_EQ(RosterUtils::getTotalModelCount(*unit), 9);
}

// A trailing asterisk marks the save as conditional, so "4+*" does not count, and neither does a
// blank value. The characteristic name matches in either case, and blanks around the value do no
// harm.
TEST(RosterUtils, UnconditionalInvulnerableSave) {
    auto withSave = [](const char* name, const char* value) {
        return std::vector<Profile>{test::makeProfile("p", "Unit", {{"M", "6\""}, {name, value}})};
    };
    EXPECT_FALSE(RosterUtils::unitProfilesCarryUnconditionalInvuln(withSave("InSv", "4+*")));
    EXPECT_FALSE(RosterUtils::unitProfilesCarryUnconditionalInvuln(withSave("InSv", "  ")));
    EXPECT_TRUE(RosterUtils::unitProfilesCarryUnconditionalInvuln(withSave("InSv", "4+")));
    EXPECT_TRUE(RosterUtils::unitProfilesCarryUnconditionalInvuln(withSave("INSV", " 5+ ")));
}

TEST(RosterUtils, BulletOrderModelsFirstEnhancementsLast) {
    SelectionList list;
    list.push_back(makeSelection("z", "relic"));
    list.back()->costs = std::vector<Cost>{Cost{"Enhancements", "e", "20"}};
    // Both names are equal apart from case, so the id decides. They are added as b2, then b1, so a
    // sort that merely kept ties in place would fail.
    list.push_back(makeSelection("b2", "Bolter"));
    list.push_back(makeSelection("b1", "bolter"));
    // By name alone Zealot would come last; its type is what puts it first.
    list.push_back(makeSelection("m", "Zealot", "Model"));
    // Taken before the sort: moving a unique_ptr leaves the selection at its address, so pointers
    // held elsewhere stay valid.
    const Selection* relic = list[0].get();
    RosterUtils::sortForBullets(list, false);
    std::vector<std::string> ids;
    for (auto& s : list) ids.push_back(s->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"m", "b1", "b2", "z"}));
    EXPECT_EQ(list[3].get(), relic);  // the same objects, moved
}

TEST(RosterUtils, SubBulletsGiveAssociatedItemsToTheirModels) {
    auto unit = makeSelection("u", "Squad", "unit");
    auto& model = unit->addChild(makeSelection("m1", "Marine", "model", 1));
    model.addChild(makeSelection("h", "Helmet"));
    auto& item = unit->addChild(makeSelection("i", "Plasma gun", "upgrade", 4));
    // Each time the model's id is repeated, one copy of the item belongs to it. Two of the four
    // plasma guns therefore go under m1, and the other two keep a line at unit level.
    item.associatedTo = "m1::m1";
    auto lines = RosterUtils::buildSubBullets(*unit, [](const Selection&) { return true; });
    ASSERT_EQ(lines.size(), 4u);
    // Order matters here: the model, its own children, the items associated with it, then what is
    // left for the unit. The two plasma lines point at the same selection and their numbers add up
    // to its 4.
    EXPECT_EQ(lines[0], (SubBullet{&model, 1, false, false}));
    EXPECT_EQ(lines[1].selection->id, "h");
    EXPECT_TRUE(lines[1].isNested);
    EXPECT_EQ(lines[2], (SubBullet{&item, 2, true, false}));
    EXPECT_EQ(lines[3], (SubBullet{&item, 2, false, false}));
}

TEST(RosterUtils, SubBulletsSkipExcludedAndFoldOptionsNamedLikeTheirParent) {
    auto unit = makeSelection("u", "Intercessor Squad", "unit");
    auto& model = unit->addChild(makeSelection("m", "Intercessor", "model", 4));
    // Matches its parent's name apart from case, so it gets no line of its own. Its child is not
    // lost with it: the bolt rifle moves up and is nested under the model.
    auto& same = model.addChild(makeSelection("x", "intercessor"));
    same.addChild(makeSelection("g", "Bolt rifle"));
    model.addChild(makeSelection("free", "Frag grenades"));
    auto include = [](const Selection& s) { return s.id != "free"; };
    auto lines = RosterUtils::buildSubBullets(*unit, include);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].selection->id, "m");
    EXPECT_EQ(lines[1].selection->id, "g");
    EXPECT_TRUE(lines[1].isNested);

    // The optional second predicate overrules the first: the grenades that include rejects come
    // back as a third line.
    auto used = [](const Selection& s) { return s.id == "free"; };
    EXPECT_EQ(RosterUtils::buildSubBullets(*unit, include, used).size(), 3u);

    auto empty = makeSelection("e", "Empty", "unit");
    EXPECT_TRUE(RosterUtils::buildSubBullets(*empty, include).empty());
}

// Whatever is not passed in stays at its default, so two of these differ just in the key under
// test and the name.
ArmyListMetadata meta(std::string name, std::int64_t pointsValue, std::string catalogue = "") {
    ArmyListMetadata m;
    m.name = std::move(name);
    m.points = pointsValue;
    m.catalogue = std::move(catalogue);
    return m;
}

// A negative result puts the first argument in front, as with a three-way string comparison. The
// direction flag turns the chosen key around but not the tie-break; with name as the key, it is
// the name itself that turns.
TEST(ArmyListSortCompare, OrdersByKeyAndBreaksTiesByNameAscending) {
    auto a = meta("Alpha", 1000), b = meta("beta", 1000), c = meta("Gamma", 2000);
    EXPECT_LT(ArmyListSort::compare(a, b, true, "name"), 0);
    EXPECT_GT(ArmyListSort::compare(a, b, false, "name"), 0);
    EXPECT_LT(ArmyListSort::compare(c, a, false, "points"), 0);
    // Descending by points: the highest first, equal points still A to Z.
    std::vector<ArmyListMetadata> lists = {b, c, a};
    // Testing for less than zero makes the three-way result a strict ordering, which std::sort
    // requires; accepting zero would break that.
    std::sort(lists.begin(), lists.end(),
              [](const auto& x, const auto& y) { return ArmyListSort::compare(x, y, false, "points") < 0; });
    EXPECT_EQ(lists[0].name, "Gamma");
    EXPECT_EQ(lists[1].name, "Alpha");
    EXPECT_EQ(lists[2].name, "beta");

    auto x = meta("x", 0, "Imperium - Space Marines"), y = meta("y", 0, "Chaos - Death Guard");
    EXPECT_GT(ArmyListSort::compare(x, y, true, "faction"), 0);  // "space marines" after "death guard"

    // A list without a modification time sorts as older than a dated one, so it comes first in
    // ascending order.
    auto old = meta("b", 0), none = meta("a", 0), recent = meta("c", 0);
    old.lastModified = std::chrono::system_clock::time_point(std::chrono::seconds(100));
    recent.lastModified = std::chrono::system_clock::time_point(std::chrono::seconds(200));
    EXPECT_LT(ArmyListSort::compare(none, old, true, "lastModified"), 0);
    EXPECT_LT(ArmyListSort::compare(old, recent, true, "lastModified"), 0);
    EXPECT_GT(ArmyListSort::compare(old, recent, false, "lastModified"), 0);
}

// Matching ignores case and accepts part of a word. The catalogue's first segment is left out, so
// "imperium" finds nothing while "space" does. An empty query matches, which leaves an unfiltered
// list complete.
TEST(ArmyListSortSearch, MatchesNameFactionAndDetachments) {
    auto m = meta("My Army", 0, "Imperium - Space Marines - Extra");
    m.detachment = "Gladius Task Force";
    EXPECT_TRUE(ArmyListSort::matchesQuery(m, ""));
    EXPECT_TRUE(ArmyListSort::matchesQuery(m, "my a"));
    EXPECT_TRUE(ArmyListSort::matchesQuery(m, "space"));
    EXPECT_FALSE(ArmyListSort::matchesQuery(m, "imperium"));
    EXPECT_TRUE(ArmyListSort::matchesQuery(m, "gladius"));
    // Once the plural field is filled it takes the place of the single one, so the old detachment
    // is no longer found.
    m.detachments = "Ironstorm, Firestorm";
    EXPECT_FALSE(ArmyListSort::matchesQuery(m, "gladius"));
    EXPECT_TRUE(ArmyListSort::matchesQuery(m, "firestorm"));
}

// Surrounding blanks go, and a list link loses its query and fragment and has its percent codes
// decoded. Other text with slashes yields what follows the last one, unchanged, which is why "y?z"
// keeps its question mark. A link that ends after the slash gives an empty id, so callers have to
// be ready for one.
TEST(RosterListLinks, ExtractsTheListId) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  abc123  ", "abc123"},
        {"https://tallyhorn.app/list/abc123", "abc123"},
        {"https://tallyhorn.app/list/abc123?ref=qr#top", "abc123"},
        {"https://tallyhorn.app/list/", ""},
        {"https://tallyhorn.app/list/a%20b", "a b"},
        {"https://elsewhere.example/x/y?z", "y?z"},
        {"some/path/id9", "id9"},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(extractListIdFromUrl(text), id) << text;
}

}  // namespace
}  // namespace tallyhorn
