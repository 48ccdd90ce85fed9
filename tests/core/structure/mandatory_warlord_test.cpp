// The compulsory Warlord: which Warlord entries a unit must hold, and how a new unit that must
// hold one takes it from the force's other units.

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "../rules/rules_fixture.h"
#include "core/structure/mandatory_warlord.h"
#include "core/util/format_error.h"
#include "core/util/log.h"

namespace tallyhorn::test {
namespace {

// The defaults describe the one kind of constraint that can make a Warlord compulsory, a count of
// selections under the parent. A case overrides scope or field to show that the constraint then
// stops counting.
Constraint cons(std::string type, std::int64_t value, std::string id, std::string scope = "parent",
                std::string field = "selections") {
    return Constraint(std::move(type), value, std::move(field), std::move(scope), false, std::move(id));
}

// The constraint ids matter to modifiers, which name the constraint they change by its id.
SelectionEntry warlordEntry(std::string id, std::vector<Constraint> constraints, std::vector<Modifier> modifiers = {}) {
    SelectionEntry e = entry(std::move(id), "Warlord");
    e.constraints = SharedList<Constraint>(std::move(constraints));
    if (!modifiers.empty()) e.modifiers = SharedList<Modifier>(std::move(modifiers));
    return e;
}

// The name is set on the link itself, since the rules look at the link's name and not just at the
// entry it leads to.
EntryLink namedLink(std::string id, std::string target, std::string name) {
    EntryLink l = link(std::move(id), std::move(target));
    l.name = std::move(name);
    return l;
}

// The name is set after construction, so a selection can be called something other than its entry
// id suggests.
std::unique_ptr<Selection> named(std::string id, std::string name, std::string entryId, std::string type = "upgrade") {
    auto s = sel(std::move(id), std::move(entryId), 1, std::move(type));
    s->name = std::move(name);
    return s;
}

// Units whose Warlord is optional ("Captain"), compulsory ("Supreme Commander"), or compulsory but
// behind a link whose name lacks the exact-case "Warlord" ("Lieutenant").
struct WarlordWorld : RulesWorld {
    // Commander and lieutenant link to the same compulsory entry, wReq, and differ in the link's
    // name alone. Any difference in their results therefore comes from that name.
    WarlordWorld() {
        auto captain = entry("uOpt", "Captain", "unit");
        captain.entryLinks = SharedList<EntryLink>({namedLink("lwOpt", "wOpt", "Warlord")});
        auto commander = entry("uReq", "Supreme Commander", "unit");
        commander.entryLinks = SharedList<EntryLink>({namedLink("lwReq", "wReq", "Warlord")});
        auto lieutenant = entry("uLow", "Lieutenant", "unit");
        lieutenant.entryLinks = SharedList<EntryLink>({namedLink("lwLow", "wReq", "warlord")});
        catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({
            captain, commander, lieutenant,
            warlordEntry("wOpt", {cons("max", 1, "cOptMax")}),
            warlordEntry("wReq", {cons("min", 1, "cReqMin"), cons("max", 1, "cReqMax")}),
        });
        // A selection's path joins the link id and the entry id, so "lReq::uReq" in the tests
        // leads through this link to the commander's entry.
        catalogue->entryLinks = SharedList<EntryLink>(
            {link("lOpt", "uOpt"), link("lReq", "uReq"), link("lLow", "uLow")});
        // The catalogue is complete before this call, so further entries or links for this world
        // belong above it.
        load();
    }

    // A unit selection with a Warlord child named `warlordName` (none when empty).
    static std::unique_ptr<Selection> unit(const std::string& id, const std::string& name, const std::string& path,
                                           const std::string& warlordName = "Warlord") {
        auto u = named(id, name, path, "unit");
        // The child's path ends in ids that the catalogue does not define. Whether the Warlord is
        // compulsory thus has to come from the unit's own entry, while the child is recognised by
        // its name.
        if (!warlordName.empty()) addChild(*u, named(id + "w", warlordName, path + "::lw::w"));
        return u;
    }
};

// Only direct children are listed, in their order, so a Warlord on a squad's model has to be
// looked for on that model.
std::vector<std::string> childNames(const Selection& s) {
    std::vector<std::string> out;
    for (const auto& c : s.children()) out.push_back(c->name);
    return out;
}

// The minimum is judged after modifiers. In case "f" a minimum of 0 is set to 1 and the Warlord
// becomes compulsory; in case "g" a minimum of 1 is lowered by 1 to 0 and it no longer is.
TEST(StructureWarlordRequired, MinimumOnParentSelectionsAfterModifiers) {
    WarlordWorld w;
    // The parent holds no Warlord child, which shows that the answer depends on the constraints
    // and not on what is selected.
    auto parent = named("p", "Unit", "lOpt::uOpt", "unit");
    struct Case {
        SelectionEntry entry;
        bool expected;
        const char* why;
    } cases[] = {
        {warlordEntry("a", {cons("min", 1, "m")}), true, "a plain minimum"},
        {warlordEntry("b", {cons("max", 1, "m")}), false, "only a maximum"},
        {warlordEntry("c", {cons("min", 0, "m")}), false, "a minimum of 0"},
        {warlordEntry("d", {cons("min", 1, "m", "force")}), false, "scope other than parent"},
        {warlordEntry("e", {cons("min", 1, "m", "parent", "points")}), false, "field other than selections"},
        {warlordEntry("f", {cons("min", 0, "m")}, {modifier("set", "m", "1")}), true, "a modifier raises it to 1"},
        {warlordEntry("g", {cons("min", 1, "m")}, {modifier("decrement", "m", "1")}), false,
         "a modifier lowers it to 0"},
        {entry("h", "Warlord"), false, "no constraints at all"},
    };
    for (const auto& c : cases) EXPECT_EQ(MandatoryWarlord(w.state).requiredUnder(*parent, c.entry), c.expected) << c.why;
}

// All three units hold a child named "Warlord", so holding one does not by itself make it
// compulsory.
TEST(StructureWarlordRequired, MustHoldFollowsTheUnitsOwnWarlordLink) {
    WarlordWorld w;
    EXPECT_TRUE(MandatoryWarlord(w.state).mustHold(*WarlordWorld::unit("a", "Supreme Commander", "lReq::uReq")));
    EXPECT_FALSE(MandatoryWarlord(w.state).mustHold(*WarlordWorld::unit("b", "Captain", "lOpt::uOpt")));
    EXPECT_FALSE(MandatoryWarlord(w.state).mustHold(*WarlordWorld::unit("c", "Lieutenant", "lLow::uLow")))
        << "the link's name must contain \"Warlord\" in that case";
    // A selection is matched by its whole name with letter case ignored, which is a different rule
    // from the one for link names: "WARLORD" counts, "Warlord Trait" does not.
    EXPECT_TRUE(MandatoryWarlord::isWarlord(*named("x", "WARLORD", "x")));
    EXPECT_FALSE(MandatoryWarlord::isWarlord(*named("y", "Warlord Trait", "y")));
}

// The Warlord rules are read from the game data of the host they are made with; there are none
// without one.
TEST(StructureWarlordRequired, NeedsARulesHost) {
    // These are checked at compile time. The second one also turns a literal nullptr passed as the
    // host into a build error.
    static_assert(!std::is_default_constructible_v<MandatoryWarlord>);
    static_assert(!std::is_constructible_v<MandatoryWarlord, std::nullptr_t>);
}

// The raw pointers only observe; the forces own the selections. They stay usable as long as a test
// does not remove the unit they point to.
struct ClaimWorld : WarlordWorld {
    Force* force = nullptr;
    Force* other = nullptr;
    Selection* captain = nullptr;
    Selection* squad = nullptr;
    Selection* commander = nullptr;
    Selection* otherCaptain = nullptr;
    std::vector<std::string> lines;

    ClaimWorld() {
        force = &addForce("f1");
        other = &addForce("f2");
        // The child is named "warlord" in lower case on purpose, so that taking it away proves the
        // comparison ignores case.
        captain = &force->addSelection(unit("c1", "Captain", "lOpt::uOpt", "warlord"));
        // A squad whose Warlord sits on one of its models.
        auto s = named("s1", "Squad", "lS::uS", "unit");
        auto& model = addChild(*s, named("s1m", "Sergeant", "lS::uS::m", "model"));
        // The Warlord lies two levels below the unit, so a claim that looked only at the unit's
        // direct children would miss it. The pistol beside it shows that siblings survive.
        addChild(model, named("s1w", "Warlord", "lS::uS::m::w"));
        addChild(model, named("s1g", "Bolt pistol", "lS::uS::m::g"));
        squad = &force->addSelection(std::move(s));
        commander = &force->addSelection(unit("r1", "Supreme Commander", "lReq::uReq"));
        // The empty name leaves out the Warlord child, so this unit has nothing to give up and
        // must not be reported.
        force->addSelection(unit("n1", "Intercessors", "lN::uN", ""));
        otherCaptain = &other->addSelection(unit("c2", "Captain", "lOpt::uOpt"));
    }

    // The sink is in place only while the claim runs, so log lines from building the world are not
    // collected. Lines add up over several calls on one world.
    std::vector<std::string> claim(const Selection& added) {
        ScopedLogSink sink([&](LogLevel level, std::string_view line) {
            if (level == LogLevel::info) lines.emplace_back(line);
        });
        return MandatoryWarlord(state).claim(*force, added);
    }
};

TEST(StructureWarlordClaim, CompulsoryWarlordTakesOptionalOnesInThisForceOnly) {
    ClaimWorld w;
    // The new unit is already in the force when the claim runs, so the claim has to pass over the
    // unit's own Warlord.
    Selection& added = w.force->addSelection(WarlordWorld::unit("r2", "Supreme Commander", "lReq::uReq"));
    // The result names the units in force order, not the models that held the Warlord: "Squad"
    // appears, "Sergeant" does not.
    EXPECT_EQ(w.claim(added), (std::vector<std::string>{"Captain", "Squad"}));
    // One log line covers the whole claim, however many units lose their Warlord.
    EXPECT_EQ(w.lines, (std::vector<std::string>{"Warlord moved to Supreme Commander from Captain, Squad"}));
    EXPECT_TRUE(w.captain->children().empty()) << "removal ignores the name's letter case";
    EXPECT_EQ(childNames(*w.squad->children()[0]), (std::vector<std::string>{"Bolt pistol"}));
    EXPECT_EQ(childNames(*w.commander), (std::vector<std::string>{"Warlord"})) << "another compulsory one stays";
    EXPECT_EQ(childNames(added), (std::vector<std::string>{"Warlord"}));
    EXPECT_EQ(childNames(*w.otherCaptain), (std::vector<std::string>{"Warlord"})) << "other forces are left alone";
}

TEST(StructureWarlordClaim, OptionalOrNoWarlordChangesNothing) {
    // Three ways to claim nothing: an optional Warlord, a link name that does not match, and a
    // compulsory unit added without its Warlord child.
    struct Case {
        const char* name;
        const char* path;
        const char* warlord;
    } cases[] = {
        {"Captain", "lOpt::uOpt", "Warlord"},
        {"Lieutenant", "lLow::uLow", "Warlord"},
        {"Supreme Commander", "lReq::uReq", ""},
    };
    for (const auto& c : cases) {
        // A fresh world for each case keeps units and log lines of one case out of the next.
        ClaimWorld w;
        Selection& added = w.force->addSelection(WarlordWorld::unit("z", c.name, c.path, c.warlord));
        EXPECT_TRUE(w.claim(added).empty()) << c.name;
        EXPECT_TRUE(w.lines.empty()) << c.name;
        EXPECT_EQ(childNames(*w.captain), (std::vector<std::string>{"warlord"})) << c.name;
        EXPECT_EQ(childNames(*w.squad->children()[0]), (std::vector<std::string>{"Warlord", "Bolt pistol"})) << c.name;
    }
}

}  // namespace
}  // namespace tallyhorn::test
