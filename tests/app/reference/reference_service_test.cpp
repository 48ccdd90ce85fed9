/*
 * Matches names as rosters write them with the datasheets and detachments of a rules reference.
 * The service gets a provider with fixed factions; a lookup prefers the factions named by the
 * catalogue and goes on to the others when these give no good match. In the first test, part of
 * the input is also checked against real catalogue files, so the cases stay tied to names that
 * occur in them. Using the service clears the picked game, which is process-wide, so both tests
 * reset it at the end.
 */
#include "app/gamedata/catalogue_service.h"
#include "app/reference/reference_data_provider.h"
#include "app/reference/reference_game_selection.h"
#include "app/reference/reference_service.h"

#include "../gamedata/game_data_test_support.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace tallyhorn::test {
namespace {

// Reference datasheets by faction, named as the rules reference names them.
class FixtureReference : public EmptyReferenceProvider {
public:
    std::vector<std::pair<std::string, std::vector<Unit>>> factions;
    std::vector<std::string> detachments;

    // A Legends datasheet shares its name with the normal one, so the id gets "#L" to tell which
    // of the two was found. The service can see the difference only in the isLegends value of the
    // row.
    static Unit unit(const std::string& name, bool legends = false) {
        return Unit{name + (legends ? "#L" : ""), name, std::make_shared<const ReferenceJson>(ReferenceJson{{"isLegends", legends}})};
    }
    Future<std::vector<std::string>> getAllFactions() override {
        std::vector<std::string> names;
        for (const auto& [name, units] : factions) names.push_back(name);
        return Future<std::vector<std::string>>::ready(names);
    }
    // The flag is ignored. An unknown faction gives an empty list and not an error, so a lookup
    // may ask for a catalogue segment that is no faction.
    Future<std::vector<Unit>> getUnitsByFaction(std::string faction, bool) override {
        for (const auto& [name, units] : factions)
            if (name == faction) return Future<std::vector<Unit>>::ready(units);
        return Future<std::vector<Unit>>::ready({});
    }
    Future<std::vector<std::string>> getAllDetachments() override { return Future<std::vector<std::string>>::ready(detachments); }
};

// The unit and model names of a real catalogue.
std::set<std::string> rosterNames(const std::filesystem::path& file) {
    const Catalogue catalogue = CatalogueService::parseCatalogueFromFile(QString::fromStdString(file.string()));
    // Only the shared entries themselves are looked at, and of these only units and models; one
    // nested inside another entry is not collected.
    std::set<std::string> names;
    for (const auto& e : catalogue.sharedSelectionEntries)
        if (e.type == "unit" || e.type == "model") names.insert(e.name);
    return names;
}

TEST(ReferenceService, RealRosterNamesFindTheirDatasheets) {
    TALLYHORN_REQUIRE_GAME_DATA(data, "wh40k-10e");
    const auto marines = rosterNames(data / "Imperium - Space Marines.cat");
    const auto chaos = rosterNames(data / "Chaos - Chaos Space Marines.cat");
    auto reference = std::make_shared<FixtureReference>();
    using F = FixtureReference;
    // The reference spells Armor and Defense where the rosters write Armour and Defence. Land
    // Raider Helios is there twice, once as Legends.
    reference->factions = {
        {"Space Marines", {F::unit("Land Raider Helios"), F::unit("Land Raider Helios", true), F::unit("Captain in Gravis Armor"),
                           F::unit("Intercessor Squad"), F::unit("Land Raider Crusader")}},
        {"Imperium", {F::unit("Aegis Defense Line with Weapon Emplacement")}},
        {"Chaos Space Marines", {F::unit("Chaos Lord in Terminator Armor"), F::unit("Sorcerer in Terminator Armor")}},
    };
    struct Case {
        std::string rosterName;
        std::string catalogue;
        // Null where the roster name is not checked against a real catalogue.
        const std::set<std::string>* realNames;
        std::optional<std::string> expectedId;
    };
    // "Land Raider Helios [Legends]" must give the id with "#L" and the bare name the one without.
    // The tag is a preference and no condition: the Aegis line is tagged but has only a normal
    // datasheet, which is still found. In "Space Marines - Intercessor Squad" the leading faction
    // is dropped before comparing.
    const std::vector<Case> cases = {
        {"Land Raider Helios [Legends]", "Imperium - Space Marines", &marines, "Land Raider Helios#L"},
        {"Land Raider Helios", "Imperium - Space Marines", nullptr, "Land Raider Helios"},
        {"Captain in Gravis Armour", "Imperium - Space Marines", &marines, "Captain in Gravis Armor"},
        {"Intercessor Squad", "Imperium - Space Marines", &marines, "Intercessor Squad"},
        // The second catalogue segment is a faction too.
        {"Aegis Defence Line with Weapon Emplacement [Legends]", "Imperium - Space Marines", nullptr,
         "Aegis Defense Line with Weapon Emplacement"},
        {"Chaos Lord in Terminator Armour", "Chaos - Chaos Space Marines", &chaos, "Chaos Lord in Terminator Armor"},
        // A faction outside the catalogue's is searched last.
        {"Sorcerer in Terminator Armour", "Imperium - Space Marines", &chaos, "Sorcerer in Terminator Armor"},
        {"Space Marines - Intercessor Squad", "Imperium - Space Marines", nullptr, "Intercessor Squad"},
        {"Totally Unknown Thing", "Imperium - Space Marines", nullptr, std::nullopt},
    };
    // A pick is set first so that the check after the loop can show it was cleared.
    ReferenceGameSelection::pick("something");
    ReferenceService service(reference);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rosterName);
        if (c.realNames) {
            EXPECT_TRUE(c.realNames->count(c.rosterName)) << "not a name of the real data";
        }
        const auto found = awaitFuture(service.findMatchingUnit(c.rosterName, c.catalogue, "", {}));
        EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.expectedId);
    }
    EXPECT_TRUE(ReferenceGameSelection::picked().value().isEmpty());  // the lookup follows the active game
    ReferenceGameSelection::reset();
}

TEST(ReferenceService, LibraryMatchesAndDetachments) {
    auto reference = std::make_shared<FixtureReference>();
    using F = FixtureReference;
    // The library's datasheet contains the whole roster name and adds "Veteran", while the exact
    // name stands in Astra Militarum, which neither the catalogue nor the library mentions. Taking
    // the first match among the candidates would give the wrong unit.
    reference->factions = {{"Agents of the Imperium", {F::unit("Inquisitor Squad Veteran")}},
                           {"Astra Militarum", {F::unit("Inquisitor Squad")}}};
    reference->detachments = {"Gladius Task Force", "Champions of Russ", "Vanguard Spearhead"};
    ReferenceService service(reference);
    // A covering partial match of a library loses to an exact match in a faction outside the candidates.
    const auto found = awaitFuture(
        service.findMatchingUnit("Inquisitor Squad", "Imperium - Grey Knights", "", {"Imperium - Agents of the Imperium Library"}));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "Inquisitor Squad");

    // Case, the hyphen and the trailing apostrophe make no difference, but the order of the words
    // does: "Spearhead Vanguard" is not "Vanguard Spearhead". A blank name matches nothing.
    const std::vector<std::pair<std::string, std::optional<std::string>>> detachments = {
        {"gladius task-force", "Gladius Task Force"}, {"Champions of Russ'", "Champions of Russ"},
        {"Spearhead Vanguard", std::nullopt}, {"  ", std::nullopt}};
    for (const auto& [name, expected] : detachments)
        EXPECT_EQ(awaitFuture(service.findMatchingDetachmentName(name)), expected) << name;
    ReferenceGameSelection::reset();
}

}  // namespace
}  // namespace tallyhorn::test
