// Freshness of saved unit defaults: the fingerprint of a unit's option tree (pinned on a small
// fixture, sensitive to what the unit offers, blind to everything else), the catalogue revisions,
// and the verdict on saved defaults.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "core/gamedata/catalogue.h"
#include "core/structure/unit_default_freshness.h"

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// Builds an option entry that is not hidden: the third argument shows up as the `false` in records
// such as `e:a,Bolter,upgrade,false(`.
SelectionEntry upgrade(std::string id, std::string name) { return SelectionEntry(std::move(id), std::move(name), false, "upgrade"); }

// Builds a constraint whose field and scope are fixed to `selections` and `parent`, so a test
// varies only the parts it names. An empty childId leaves the fifth part of the record blank, as
// in `c:max,selections,parent,1,;`, while `s1` gives `c:max,selections,parent,2,s1;`.
Constraint constraint(std::string type, std::int64_t value, std::string childId = "") {
    // The id is built from childId here, before the next statement moves that string away;
    // swapping the two would leave the id with an unspecified suffix.
    Constraint c(std::move(type), value, "selections", "parent", false, "c-" + childId);
    c.childId = std::move(childId);
    return c;
}

// The type says where the target is looked up: the default reaches a shared entry through the
// resolver, while `selectionEntryGroup` reaches a group in the shared group list.
EntryLink entryLink(std::string id, std::string name, std::string targetId, std::string type = "selectionEntry") {
    EntryLink l;
    l.id = std::move(id);
    l.name = std::move(name);
    l.targetId = std::move(targetId);
    l.type = std::move(type);
    return l;
}

// A unit with an entry, a group holding an entry and a link, a second link to the same shared
// entry, and a link to a shared group; plus the shared entry and group the links reach.
struct OptionWorld {
    // The root of the walk. Its own id, name and flags appear neither in the option text nor among
    // the offered ids.
    SelectionEntry unit{"u", "Squad", false, "unit"};
    // A plain vector that the resolver searches on each lookup, so a test can edit or extend it
    // after construction and the next call to text() or options() sees the change.
    std::vector<SelectionEntry> shared;
    SharedList<SelectionEntryGroup> sharedGroups;

    // The children are built as locals and copied into the unit at the end, so each one must be
    // complete before it goes into a list; a later edit to `a` or `g` would not reach the unit.
    OptionWorld() {
        SelectionEntry a = upgrade("a", "Bolter");
        a.constraints = SharedList<Constraint>({constraint("max", 1)});
        SelectionEntryGroup g;
        g.id = "g";
        g.name = "Weapons";
        // Names the entry `b` added just below. The group record carries this id as its last
        // field, giving `g:g,Weapons,false,b(`.
        g.defaultSelectionEntryId = "b";
        g.selectionEntries = SharedList<SelectionEntry>({upgrade("b", "Knife")});
        EntryLink l1 = entryLink("l1", "Shared Gun", "s1");
        l1.constraints = SharedList<Constraint>({constraint("min", 0)});
        g.entryLinks = SharedList<EntryLink>({l1});
        EntryLink l2 = entryLink("l2", "Gun again", "s1");
        // The constraint names s1 as its child, which covers a filled childId in the pinned text;
        // the other constraints leave it blank.
        l2.constraints = SharedList<Constraint>({constraint("max", 2, "s1")});
        unit.selectionEntries = SharedList<SelectionEntry>({a});
        unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({g});
        // The group's link l1 is written before l2, so it is the first link to s1.
        unit.entryLinks = SharedList<EntryLink>({l2, entryLink("l3", "Group link", "sg", "selectionEntryGroup")});

        SelectionEntry s1 = upgrade("s1", "Shared Gun");
        // Gives the link target a child of its own, so the text shows whether the walk descends
        // into a linked entry and whether it does so again for the second link.
        s1.selectionEntries = SharedList<SelectionEntry>({upgrade("s1c", "Scope")});
        shared = {s1};
        SelectionEntryGroup sg;
        sg.id = "sg";
        sg.name = "Shared Group";
        sg.selectionEntries = SharedList<SelectionEntry>({upgrade("sge", "Banner")});
        sharedGroups = SharedList<SelectionEntryGroup>({sg});
    }

    // The returned function captures `this` and hands out pointers into `shared`, so it is valid
    // only while this object stays in place and the vector is not resized. text() and options()
    // build a new one per call, which keeps edits between calls harmless.
    UnitDefaultFreshness::EntryResolver resolver() const {
        return [this](std::string_view id) -> const SelectionEntry* {
            for (const auto& e : shared)
                if (e.id == id) return &e;
            // Null marks an unknown id. The link's own record is still written then, with nothing
            // between its brackets.
            return nullptr;
        };
    }
    std::string text() const { return UnitDefaultFreshness::optionTreeText(unit, resolver(), sharedGroups); }
    UnitOptions options() const { return UnitDefaultFreshness::optionsOf(unit, resolver(), sharedGroups); }
};

// One record per option, in the order entries, groups, links at each level. Brackets hold a node's
// constraints first and then its children or link target. In the third line the closing run
// `())))` ends s1c, s1, l1 and the group g in turn.
constexpr const char* goldenText =
    "e:a,Bolter,upgrade,false(c:max,selections,parent,1,;)"
    "g:g,Weapons,false,b(e:b,Knife,upgrade,false()"
    "l:l1,Shared Gun,selectionEntry,s1,false(c:min,selections,parent,0,;e:s1,Shared Gun,upgrade,false(e:s1c,Scope,upgrade,false())))"
    "l:l2,Gun again,selectionEntry,s1,false(c:max,selections,parent,2,s1;)"
    "l:l3,Group link,selectionEntryGroup,sg,false(g:sg,Shared Group,false,(e:sge,Banner,upgrade,false()))";
// Saved defaults carry a fingerprint that check() compares with a newly computed one. If the text
// form or the digest changes, this value changes too, and defaults stamped earlier stop matching
// although the unit offers the same options.
constexpr const char* goldenFingerprint = "23e6bd8450b95be8d5287b0c9e4f179a0c07fdbf";

TEST(UnitDefaultFingerprint, PinnedTextAndDigest) {
    OptionWorld w;
    // The second link to s1 writes its own record but not s1's tree again.
    EXPECT_EQ(w.text(), goldenText);
    // One call yields both the fingerprint and the offered ids, which are the two halves the
    // verdict needs.
    const UnitOptions options = w.options();
    EXPECT_EQ(options.dataFingerprint, goldenFingerprint);
    // A link contributes its own id and the ids it reaches: l1 adds l1, s1 and s1c. The second
    // link l2 adds just itself, since s1 is in the set already. The unit's id `u` is absent.
    EXPECT_EQ(options.offeredIds, (std::set<std::string>{"a", "g", "b", "l1", "s1", "s1c", "l2", "l3", "sg", "sge"}));
    // Stable across computations (the expanded-target memory is per computation).
    EXPECT_EQ(w.options().dataFingerprint, goldenFingerprint);
}

// Each case applies one edit to a new world and expects the fingerprint to move away from the
// pinned one. The pinned test shows that an unedited world yields that value, so no unedited world
// is needed for comparison here.
TEST(UnitDefaultFingerprint, ChangesWithWhatTheUnitOffers) {
    struct Case {
        const char* what;
        std::function<void(OptionWorld&)> change;
    } cases[] = {
        {"rename an option", [](OptionWorld& w) {
             // Copies the entry out, edits the copy and puts it in a new list, the pattern used by
             // most cases below. The new list holds everything the unit should keep, because
             // assignment replaces the old one.
             SelectionEntry a = w.unit.selectionEntries[0];
             a.name = "Boltgun";
             w.unit.selectionEntries = SharedList<SelectionEntry>({a});
         }},
        {"change a constraint value", [](OptionWorld& w) {
             SelectionEntry a = w.unit.selectionEntries[0];
             a.constraints = SharedList<Constraint>({constraint("max", 2)});
             w.unit.selectionEntries = SharedList<SelectionEntry>({a});
         }},
        {"hide an entry", [](OptionWorld& w) {
             SelectionEntry a = w.unit.selectionEntries[0];
             // Turns the last field of the entry's record from `false` to `true`; the constraint
             // inside the brackets stays.
             a.hidden = true;
             w.unit.selectionEntries = SharedList<SelectionEntry>({a});
         }},
        {"change a group's default", [](OptionWorld& w) {
             SelectionEntryGroup g = w.unit.selectionEntryGroups[0];
             // The field stays in place but becomes blank, so the record changes from
             // `g:g,Weapons,false,b(` to `g:g,Weapons,false,(`.
             g.defaultSelectionEntryId = "";
             w.unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({g});
         }},
        {"add an option", [](OptionWorld& w) {
             // The old first entry is read while the new list is being built, before the
             // assignment replaces it. The addition puts `e:z,Zed,upgrade,false()` after Bolter
             // and before the group.
             w.unit.selectionEntries = SharedList<SelectionEntry>({w.unit.selectionEntries[0], upgrade("z", "Zed")});
         }},
        {"change a link target's tree", [](OptionWorld& w) {
             // The id s1c stays and only its name differs, and the unit itself is untouched. The
             // change is visible because the walk expands s1 under l1.
             w.shared[0].selectionEntries = SharedList<SelectionEntry>({upgrade("s1c", "Red Dot")});
         }},
        {"change a shared group reached by a link", [](OptionWorld& w) {
             SelectionEntryGroup sg = w.sharedGroups[0];
             sg.hidden = true;
             w.sharedGroups = SharedList<SelectionEntryGroup>({sg});
         }},
        {"retarget a link", [](OptionWorld& w) {
             // The new l2 points at an id the resolver does not know and carries no constraint, so
             // its record becomes `l:l2,Gun again,selectionEntry,missing,false()`. The second
             // element keeps l3 as it was.
             w.unit.entryLinks = SharedList<EntryLink>({entryLink("l2", "Gun again", "missing"), w.unit.entryLinks[1]});
         }},
    };
    for (const auto& c : cases) {
        OptionWorld w;
        c.change(w);
        // The case text goes into the failure message, because the line alone would not tell which
        // row failed.
        EXPECT_NE(w.options().dataFingerprint, goldenFingerprint) << c.what;
    }

    // Reordering two existing entries changes it too.
    OptionWorld a, b;
    // Both worlds drop Bolter, so each would differ from the pinned value anyway. Comparing them
    // with each other isolates the order of x and y as the sole difference.
    a.unit.selectionEntries = SharedList<SelectionEntry>({upgrade("x", "X"), upgrade("y", "Y")});
    b.unit.selectionEntries = SharedList<SelectionEntry>({upgrade("y", "Y"), upgrade("x", "X")});
    EXPECT_NE(a.options().dataFingerprint, b.options().dataFingerprint);
}

// The counterpart of the previous test: these edits must leave the pinned value unchanged, so that
// saved defaults are not judged outdated by data that does not alter the choices.
TEST(UnitDefaultFingerprint, BlindToWhatIsNotAnOption) {
    struct Case {
        const char* what;
        std::function<void(OptionWorld&)> change;
    } cases[] = {
        {"the unit entry's own name, flags and constraints", [](OptionWorld& w) {
             // The text starts at the unit's first child, so nothing set directly on the unit
             // itself is written, including its constraints.
             w.unit.name = "Renamed Squad";
             w.unit.hidden = true;
             w.unit.constraints = SharedList<Constraint>({constraint("max", 3)});
         }},
        {"costs, profiles, rules and modifiers of an option", [](OptionWorld& w) {
             SelectionEntry a = w.unit.selectionEntries[0];
             // The entry gets a cost, a profile, a rule and a modifier at once. Its record still
             // reads `e:a,Bolter,upgrade,false(c:max,selections,parent,1,;)`.
             a.costs = SharedList<Cost>({Cost{"pts", "51b2-306e-1021-d207", "15"}});
             Profile p;
             p.id = "p";
             p.name = "Bolter";
             a.profiles = SharedList<Profile>({p});
             Rule r;
             r.id = "r";
             r.name = "Rapid Fire";
             a.rules = SharedList<Rule>({r});
             a.modifiers = SharedList<Modifier>({Modifier("set", "20", "51b2-306e-1021-d207")});
             w.unit.selectionEntries = SharedList<SelectionEntry>({a});
         }},
        {"fields of a constraint that are not written", [](OptionWorld& w) {
             SelectionEntry a = w.unit.selectionEntries[0];
             // Type, value, field, scope and childId match the fixture's constraint. Only the id,
             // the shared flag and the message differ, and none of these has a place in the `c:`
             // record.
             Constraint c = constraint("max", 1);
             c.id = "another-id";
             c.shared = true;
             c.message = "Too many";
             a.constraints = SharedList<Constraint>({c});
             w.unit.selectionEntries = SharedList<SelectionEntry>({a});
         }},
        {"a shared entry no link reaches", [](OptionWorld& w) { w.shared.push_back(upgrade("other", "Other")); }},
    };
    for (const auto& c : cases) {
        OptionWorld w;
        c.change(w);
        EXPECT_EQ(w.options().dataFingerprint, goldenFingerprint) << c.what;
    }
}

// The memory of expanded targets that keeps s1 from being written twice is also what ends the
// recursion on a cycle.
TEST(UnitDefaultFingerprint, LinkCyclesEndAtTheFirstExpansion) {
    // A shared entry whose link leads back to itself is written once.
    OptionWorld w;
    SelectionEntry loop = upgrade("s1", "Loop");
    loop.entryLinks = SharedList<EntryLink>({entryLink("back", "Back", "s1")});
    w.shared = {loop};
    // Replaces the whole unit, dropping the fixture's entries, groups and links, so the expected
    // texts below contain a single link each. The shared groups stay and are used further down.
    w.unit = SelectionEntry("u", "Squad", false, "unit");
    w.unit.entryLinks = SharedList<EntryLink>({entryLink("in", "In", "s1")});
    // `in` expands s1, whose link `back` finds s1 already expanded and writes its record with
    // empty brackets.
    EXPECT_EQ(w.text(), "l:in,In,selectionEntry,s1,false(e:s1,Loop,upgrade,false(l:back,Back,selectionEntry,s1,false()))");
    // Duplicate shared group ids: the first group wins.
    SelectionEntryGroup second = w.sharedGroups[0];
    // Same id `sg` but another name, so the text reveals which of the two was picked.
    second.name = "Second";
    w.sharedGroups = SharedList<SelectionEntryGroup>({w.sharedGroups[0], second});
    w.unit.entryLinks = SharedList<EntryLink>({entryLink("gl", "G", "sg", "selectionEntryGroup")});
    EXPECT_EQ(w.text(), "l:gl,G,selectionEntryGroup,sg,false(g:sg,Shared Group,false,(e:sge,Banner,upgrade,false()))");
    // Unknown targets write nothing but are still offered ids.
    w.unit.entryLinks = SharedList<EntryLink>({entryLink("x", "X", "nowhere")});
    EXPECT_EQ(w.text(), "l:x,X,selectionEntry,nowhere,false()");
    // A link's target id counts as offered even when it does not resolve, so a saved pick of that
    // id is not judged as gone.
    EXPECT_TRUE(w.options().offeredIds.count("nowhere"));
}

// Revisions are strings in the catalogue and integers in the result. `1.5` and the empty string
// are not integers, so cat-b and cat-c have no entry at all instead of a zero. The repeated id
// cat-a ends up with 14, not 12.
TEST(UnitDefaultRevisions, IntegerRevisionsByCatalogue) {
    Catalogue a, b, c, d;
    a.id = "cat-a";
    a.revision = "12";
    b.id = "cat-b";
    b.revision = "1.5";
    c.id = "cat-c";
    c.revision = "";
    d.id = "cat-a";
    d.revision = "14";
    const auto revisions = UnitDefaultFreshness::revisionsOf({&a, &b, &c, &d});
    EXPECT_EQ(revisions, (std::map<std::string, std::int64_t>{{"cat-a", 14}}));
}

// A matching fingerprint settles the verdict at once. A different one leads to the revisions: one
// loaded catalogue with a higher saved integer means dataBehind, otherwise stale. Without a
// fingerprint the picks decide: one that is not offered means stale, otherwise unstamped.
TEST(UnitDefaultVerdicts, Table) {
    UnitOptions options;
    options.dataFingerprint = goldenFingerprint;
    // Picks are compared by the part after the last `::`, so `a::l1::s1` is looked up as `s1`,
    // while `a::gone` is looked up as `gone` and fails.
    options.offeredIds = {"a", "b", "l1", "s1"};
    // The saved revisions are measured against these. 12 for cat is newer than 11, 11 and 10 are
    // not, and `gone` has nothing to be compared with. The string `"12"` is not read as a number,
    // otherwise that row would be dataBehind.
    const std::map<std::string, std::int64_t> loaded{{"cat", 11}, {"lib", 3}};
    struct Case {
        const char* what;
        // In nlohmann::json a braced list made up of pairs that start with a string becomes an
        // object, and other lists become arrays. So `{12}` is an array, and the extra braces
        // around a pick make a list holding one object.
        Json saved;
        UnitDefaultVerdict expected;
    } cases[] = {
        {"matching fingerprint, whatever the revisions",
         {{"dataFingerprint", goldenFingerprint}, {"dataRevisions", {{"cat", 99}}}}, UnitDefaultVerdict::current},
        {"other fingerprint, saved on newer data",
         {{"dataFingerprint", "old"}, {"dataRevisions", {{"cat", 12}}}}, UnitDefaultVerdict::dataBehind},
        {"other fingerprint, same revision", {{"dataFingerprint", "old"}, {"dataRevisions", {{"cat", 11}}}},
         UnitDefaultVerdict::stale},
        {"other fingerprint, older revision", {{"dataFingerprint", "old"}, {"dataRevisions", {{"cat", 10}}}},
         UnitDefaultVerdict::stale},
        {"other fingerprint, catalogue not loaded", {{"dataFingerprint", "old"}, {"dataRevisions", {{"gone", 50}}}},
         UnitDefaultVerdict::stale},
        {"other fingerprint, revision not an integer",
         {{"dataFingerprint", "old"}, {"dataRevisions", {{"cat", "12"}, {"lib", 2.5}}}}, UnitDefaultVerdict::stale},
        {"other fingerprint, revisions not a map", {{"dataFingerprint", "old"}, {"dataRevisions", {12}}},
         UnitDefaultVerdict::stale},
        {"unstamped, picks offered at any depth",
         {{"childSelections",
           {{{"entryId", "x::a"}, {"childSelections", {{{"entryId", "a::l1::s1"}}}}}, {{"entryId", "b"}}}}},
         UnitDefaultVerdict::unstamped},
        {"unstamped, a nested pick no longer offered",
         {{"childSelections", {{{"entryId", "a"}, {"childSelections", {{{"entryId", "a::gone"}}}}}}}},
         UnitDefaultVerdict::stale},
        {"unstamped, only the last segment counts", {{"childSelections", {{{"entryId", "gone::a"}}}}},
         UnitDefaultVerdict::unstamped},
        {"unstamped, no picks at all", Json::object(), UnitDefaultVerdict::unstamped},
        {"unstamped, picks not a list", {{"childSelections", "a"}}, UnitDefaultVerdict::unstamped},
        {"unstamped, elements without a usable entry id are skipped",
         {{"childSelections", {1, {{"entryId", ""}}, {{"entryId", 5}}, {{"number", 2}}}}}, UnitDefaultVerdict::unstamped},
        {"an empty fingerprint counts as no stamp", {{"dataFingerprint", ""}, {"childSelections", {{{"entryId", "zz"}}}}},
         UnitDefaultVerdict::stale},
        {"an empty fingerprint with offered picks", {{"dataFingerprint", ""}}, UnitDefaultVerdict::unstamped},
    };
    // Comparing the text forms makes a failure print the verdict names instead of raw enum values.
    for (const auto& c : cases)
        EXPECT_EQ(toString(UnitDefaultFreshness::check(c.saved, options, loaded)), toString(c.expected)) << c.what;
}

TEST(UnitDefaultVerdicts, TextForm) {
    // The text form includes the type name before the dot, not just the value's name.
    EXPECT_EQ(toString(UnitDefaultVerdict::current), "UnitDefaultVerdict.current");
    EXPECT_EQ(toString(UnitDefaultVerdict::dataBehind), "UnitDefaultVerdict.dataBehind");
}

}  // namespace
}  // namespace tallyhorn
