/*
 * Checks how lists and units store named counters and notes, and the deployed flag of a unit.
 * Counters and list notes sit in optional maps that appear with the first entry and vanish with
 * the last, so tests look at the optional itself as well as its contents. Lists and units share
 * the operations but differ on names that clean to nothing and on trimming notes. One test also
 * sends counters through the XML writer and parser.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"

namespace tallyhorn {
namespace {

// Counting starts from zero when the name is absent, so a first decrement gives -1 rather than
// being refused or clamped.
TEST(RosterCounters, ListCountersHaveNoLowerBoundAndKeepEmptyNames) {
    ArmyList list("id", "n", "gs");
    list.decrementCounter("CP");
    EXPECT_EQ(*list.counters->find("CP"), -1);
    list.incrementCounter("CP");
    EXPECT_EQ(*list.counters->find("CP"), 0);
    list.setCounter("\"\"", 4);  // nothing left after cleaning
    EXPECT_EQ(*list.counters->find(""), 4);
    list.setCounter("  Padded  ", 1);
    EXPECT_TRUE(list.counters->contains("Padded"));
}

// The saved counter lines separate name and value with "::"; a name holding it used to vanish
// on the next read, so counter names lose it when they are set.
TEST(RosterCounters, CounterNamesWithTheSeparatorSurviveSaving) {
    ArmyList list("id", "n", "gs");
    list.setCounter("Round::1", 3);
    list.incrementCounter("a:::b");
    auto reread = ArmyListParser::parseArmyList(ArmyListParser::generateXml(list));
    ASSERT_TRUE(reread.counters);
    EXPECT_EQ(*reread.counters->find("Round:1"), 3);
    EXPECT_EQ(*reread.counters->find("a:b"), 1);
}

// Unlike a list, a unit drops a name that is empty after cleaning, and the dropped calls must not
// leave an empty map behind.
TEST(RosterCounters, UnitCountersIgnoreNamesThatCleanToNothing) {
    Selection unit("u", "U", "e", 1);
    unit.setCounter("\"\"", 4);
    unit.incrementCounter("''");
    unit.decrementCounter("");
    EXPECT_FALSE(unit.counters);
    unit.decrementCounter("Wounds");
    EXPECT_EQ(*unit.counters->find("Wounds"), -1);
}

// Removing from an absent map is a harmless no-op, as the repeated call at the end shows.
TEST(RosterCounters, RemovingTheLastMakesTheMapAbsent) {
    ArmyList list("id", "n", "gs");
    list.setCounter("A", 1);
    list.removeCounter("a");  // exact names only
    EXPECT_TRUE(list.counters);
    list.removeCounter("A");
    EXPECT_FALSE(list.counters);
    list.removeCounter("A");
    EXPECT_FALSE(list.counters);
}

TEST(RosterCounters, DuplicateTakesTheFirstFreeCopyName) {
    for (bool onUnit : {false, true}) {
        ArmyList list("id", "n", "gs");
        Selection unit("u", "U", "e", 1);
        auto set = [&](const char* name, int value) {
            onUnit ? unit.setCounter(name, value) : list.setCounter(name, value);
        };
        // A reference to the optional member, not to the map in it, so it can be bound before the
        // first set creates the map.
        auto& counters = onUnit ? unit.counters : list.counters;
        set("Wounds", 3);
        set("Wounds Copy", 1);
        set("Wounds Copy 1", 1);
        onUnit ? unit.duplicateCounter("Wounds") : list.duplicateCounter("Wounds");
        ASSERT_TRUE(counters->contains("Wounds Copy 2"));
        EXPECT_EQ(*counters->find("Wounds Copy 2"), 3);
        // The copy goes to the end instead of beside its source.
        EXPECT_EQ((counters->end() - 1)->first, "Wounds Copy 2");
        // Duplicating an unknown name adds nothing: the four entries are the three set above and
        // the one copy.
        onUnit ? unit.duplicateCounter("Missing") : list.duplicateCounter("Missing");
        EXPECT_EQ(counters->size(), 4u);
    }
}

TEST(RosterNotes, ListNotesKeepTheirBlanksUnitNotesAreTrimmed) {
    ArmyList list("id", "n", "gs");
    list.setNamedNote("  Plan  ", "\n\n  Deploy left\n");
    EXPECT_EQ(*list.notes->find("Plan"), "\n\n  Deploy left\n");
    list.duplicateNamedNote("Plan");
    EXPECT_EQ(*list.notes->find("Plan Copy"), "\n\n  Deploy left\n");
    list.removeNamedNote("Plan");
    list.removeNamedNote("Plan Copy");
    EXPECT_FALSE(list.notes);

    Selection unit("u", "U", "e", 1);
    unit.setNotes("\n  Hold the line  \n");
    EXPECT_EQ(unit.notes, "Hold the line");
}

// Notes are cut to 1000 characters, unit names and note titles to 50. A unit may end up with an
// empty name.
TEST(RosterNotes, LengthLimits) {
    Selection unit("u", "U", "e", 1);
    unit.setNotes(std::string(1200, 'x'));
    EXPECT_EQ(unit.notes->size(), 1000u);
    unit.rename(std::string(60, 'n'));
    EXPECT_EQ(unit.name, std::string(50, 'n'));
    unit.rename("\"\"");
    EXPECT_EQ(unit.name, "");

    ArmyList list("id", "n", "gs");
    list.setNamedNote(std::string(60, 't'), "text");
    EXPECT_TRUE(list.notes->contains(std::string(50, 't')));
    // The copy's key is not shortened again.
    list.duplicateNamedNote(std::string(50, 't'));
    EXPECT_TRUE(list.notes->contains(std::string(50, 't') + " Copy"));
}

TEST(RosterDeployed, TogglesFromAbsent) {
    Selection unit("u", "U", "e", 1);
    EXPECT_FALSE(unit.isDeployed());
    unit.toggleDeployed();
    EXPECT_TRUE(unit.isDeployed());
    unit.toggleDeployed();
    EXPECT_FALSE(unit.isDeployed());
}

}  // namespace
}  // namespace tallyhorn
