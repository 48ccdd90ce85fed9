/*
 * Tests how a Drumvale roster is read: the line naming a unit's picks, the pick ids, the list's
 * faction, whether a profile comes from an upgrade, and which pick supplies it. The helpers build
 * selection trees by hand: pick makes a node, list gathers up to three of them, and unit hangs
 * them below a Captain. Ownership moves upward at each step, so a pick must receive its own
 * children before it is handed on.
 */
#include "core/drumvale/roster/dru_roster_reading.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

Profile named(std::string name) {
    Profile p;
    p.name = std::move(name);
    return p;
}

// Without profile names the optional profiles member stays unset instead of holding an empty
// vector, so such picks also cover the case of no profiles.
std::unique_ptr<Selection> pick(std::string name, std::string entryId, std::int64_t number = 1,
                                std::vector<std::string> profiles = {}, std::string group = {}) {
    auto s = std::make_unique<Selection>();
    s->name = std::move(name);
    s->entryId = std::move(entryId);
    s->number = number;
    s->entryGroupId = std::move(group);
    if (!profiles.empty()) {
        s->profiles.emplace();
        for (std::string& p : profiles) s->profiles->push_back(named(std::move(p)));
    }
    return s;
}

// The selections are engaged even when no children are given, so unit(1, {}) stands for an empty
// list of picks, not an absent one.
Selection unit(std::int64_t number, std::vector<std::unique_ptr<Selection>> children) {
    Selection u;
    u.name = "Captain";
    u.entryId = "link1::captain";
    u.number = number;
    u.selections.emplace();
    for (auto& c : children) u.selections->push_back(std::move(c));
    return u;
}

std::vector<std::unique_ptr<Selection>> list(std::unique_ptr<Selection> a, std::unique_ptr<Selection> b = nullptr,
                                             std::unique_ptr<Selection> c = nullptr) {
    std::vector<std::unique_ptr<Selection>> out;
    // Looping over addresses lets each pointer be moved out; an initializer list of the pointers
    // themselves would need copies, which unique_ptr forbids. Null arguments are skipped and the
    // order is kept.
    for (auto* p : {&a, &b, &c})
        if (*p) out.push_back(std::move(*p));
    return out;
}

TEST(DruRosterReading, PicksLine) {
    // A count is written only when it is above 1 and differs from the unit's. Shield at 2 shows
    // "2x" in a unit of 1 but not in a unit of 2, where Blade at 1 stays bare as well.
    EXPECT_EQ(druPicksLine(unit(1, list(pick("Blade", "x::blade", 1), pick("Shield", "shield", 2)))), "Blade \u00B7 2x Shield");
    EXPECT_EQ(druPicksLine(unit(2, list(pick("Blade", "blade", 1), pick("Shield", "shield", 2)))), "Blade \u00B7 Shield")
        << "a count equal to the unit's is not repeated";
    EXPECT_EQ(druPicksLine(unit(1, list(pick("  ", "blank"), pick(" Blade ", "blade")))), "Blade") << "blank names add nothing";
    EXPECT_EQ(druPicksLine(unit(1, {})), "");
    // Ids keep only what follows the last "::", and a pick with an empty name still yields its id,
    // although a blank name adds nothing to the picks line.
    EXPECT_EQ(druPickIds(unit(1, list(pick("Blade", "a::b::blade"), pick("", "shield")))),
              (std::vector<std::string>{"blade", "shield"}));
    EXPECT_EQ(druEntryLeaf("a::b::c"), "c");
    EXPECT_EQ(druEntryLeaf("plain"), "plain");
}

TEST(DruRosterReading, ListFaction) {
    ArmyList l("id", "List", "drumvale");
    l.catalogue = "Reef Clans";
    EXPECT_EQ(druListFaction(l), "Reef Clans") << "no forces";
    l.addForce(std::make_shared<Force>("f1", "Main", "c1", "", "1"));
    EXPECT_EQ(druListFaction(l), "Reef Clans") << "forces without catalogue names";
    // The first force has an empty catalogue name and is passed over, so the name from this second
    // one replaces the list's own catalogue, which is just the fallback.
    l.addForce(std::make_shared<Force>("f2", "Allies", "c2", "Ash Court", "1"));
    EXPECT_EQ(druListFaction(l), "Ash Court");
}

TEST(DruRosterReading, FromUpgrade) {
    const GameProfile profile = GameProfiles::forSystemId("drumvale");
    SelectionEntry entry;
    SelectionEntryGroup weapons;
    weapons.id = "g-weapons";
    weapons.name = "Weapons";
    SelectionEntryGroup upgrades;
    upgrades.id = "g-upgrade";
    upgrades.name = "  upgrade ";
    weapons.selectionEntryGroups = SharedList<SelectionEntryGroup>({upgrades});  // nested groups count
    entry.selectionEntryGroups = SharedList<SelectionEntryGroup>({weapons});

    // The group reference is a path whose last part, "g-upgrade", has to match the id of the
    // option group.
    auto banner = pick("Banner", "banner", 1, {"Rally"}, "outer::g-upgrade");
    banner->selections.emplace();
    banner->selections->push_back(pick("Pole", "pole", 1, {"Reach"}));  // below an upgrade counts too
    // Axe belongs to the outer Weapons group, which merely contains the upgrade group, so Cleave
    // must not count as coming from an upgrade.
    Selection u = unit(1, list(std::move(banner), pick("Axe", "axe", 1, {"Cleave"}, "g-weapons")));
    u.profiles.emplace();
    u.profiles->push_back(named("Captain"));

    const auto fromUpgrade = druFromUpgrade(u, &entry, profile);
    EXPECT_TRUE(fromUpgrade("Rally"));
    EXPECT_TRUE(fromUpgrade("Reach"));
    EXPECT_FALSE(fromUpgrade("Cleave"));
    EXPECT_FALSE(fromUpgrade("Captain"));

    // Only a group named like the term counts, even when it holds the very pick.
    for (const char* name : {"Upgrades", "Weapons", "Upgrade Options"}) {
        SelectionEntry plain;
        SelectionEntryGroup other;
        // Keeping the id that Banner refers to leaves the group's name as the only reason for
        // refusal; "Upgrades" and "Upgrade Options" show that containing the word is not enough.
        other.id = "g-upgrade";
        other.name = name;
        plain.selectionEntryGroups = SharedList<SelectionEntryGroup>({other});
        EXPECT_FALSE(druFromUpgrade(u, &plain, profile)("Rally")) << name;
    }
    SelectionEntry noGroups;
    EXPECT_FALSE(druFromUpgrade(u, &noGroups, profile)("Rally")) << "an entry without option groups";
    EXPECT_FALSE(druFromUpgrade(u, nullptr, profile)("Rally")) << "no entry";
}

TEST(DruRosterReading, PickOfProfilesFirstPickWins) {
    // Rally is repeated on Horn and Shared sits on both Pole and Horn, so each repeat tests that
    // the earlier pick is kept. The id "a::banner" is reported by its last part, "banner".
    auto first = pick("Banner", "a::banner", 1, {"Rally"});
    first->selections.emplace();
    first->selections->push_back(pick("Pole", "pole", 1, {"Reach", "Shared"}));
    Selection u = unit(1, list(std::move(first), pick("Horn", "horn", 1, {"Shared", "Rally"})));
    u.profiles.emplace();
    u.profiles->push_back(named("Captain"));
    const std::map<std::string, std::string> picks = druPickOfProfiles(u);
    EXPECT_EQ(picks, (std::map<std::string, std::string>{{"Rally", "banner"}, {"Reach", "pole"}, {"Shared", "pole"}}))
        << "depth first: the pole is met before the horn; the unit's own profiles are left out";
}

}  // namespace
}  // namespace tallyhorn
