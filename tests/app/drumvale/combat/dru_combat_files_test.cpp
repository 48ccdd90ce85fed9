// The ability damage side file and the example targets of the small Drumvale fixture system.

#include "app/drumvale/combat/dru_ability_damage_loader.h"
#include "app/drumvale/combat/dru_target_loader.h"
#include "app/reference/catalogue_reference_provider.h"
#include "app/util/atomic_file.h"

#include "../../gamedata/game_data_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

// Runs the two loaders of the calculator against a copy of the fixture system in a scoped data
// directory: one reads the ability damage side file, the other turns the system's units into
// example targets. Both return futures and report trouble by an empty result, so the tests read
// the captured log to tell a quiet miss from a real failure. The fixture has to be copied in
// before a loader is called, because the loaders find the system by its id under BSData. The last
// test swaps the catalogue for a hand-made provider to reach failures the fixture cannot produce.
const QString systemId = QStringLiteral("drumvale_main");

// Copies the fixture system into BSData of the data directory.
void installFixture(const ScopedDataDirectory& dir) {
    const QString source = QString::fromUtf8(TALLYHORN_TEST_FIXTURES) + QStringLiteral("/drumvale/drumvale");
    const QString target = dir.filePath("BSData/" + systemId);
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Cutting off the source prefix leaves the relative path with its leading slash, so the
        // subfolders of the fixture are kept.
        const QString to = target + file.mid(source.size());
        // QFile::copy does not create folders, so the parent must exist first. It also refuses to
        // overwrite, so installing twice into one directory would fail the assertion below.
        QDir().mkpath(QFileInfo(to).path());
        ASSERT_TRUE(QFile::copy(file, to)) << to.toStdString();
    }
}

QString sideFile(const ScopedDataDirectory& dir) { return dir.filePath("BSData/" + systemId + "/meta/ability-damage.json"); }

// Keeps the order of the list, so comparisons with the result check the order of the entries as
// well as their names.
std::vector<std::string> keysOf(const std::vector<std::pair<std::string, DruDamagingAbility>>& list) {
    std::vector<std::string> keys;
    for (const auto& [key, ability] : list) keys.push_back(key);
    return keys;
}

TEST(DruAbilityDamageLoader, ReadsTheSystemsSideFile) {
    ScopedDataDirectory dir;
    installFixture(dir);
    CapturedLog log;
    const auto file = awaitFuture(loadDruAbilityDamageFile(systemId.toStdString()));
    ASSERT_TRUE(file);
    EXPECT_EQ(keysOf(file->abilities), (std::vector<std::string>{"wilds/pounce", "pounce", "thorn-burst"}));
    EXPECT_EQ(keysOf(file->standardAbilities), std::vector<std::string>{"counter-attack"});
    // With the faction given, the entry "wilds/pounce" wins over the plain "pounce" that the file
    // also holds, and the capital letter in the asked name does not matter.
    EXPECT_EQ(file->abilityNamed("Pounce", std::string("wilds"))->name, "wilds/pounce");
    EXPECT_TRUE(log.lines().empty());
}

TEST(DruAbilityDamageLoader, MissingBrokenOrForeignFilesGiveNothing) {
    ScopedDataDirectory dir;
    installFixture(dir);
    {
        // Each step has a log capture in its own scope, so lines from one step cannot count for
        // another.
        CapturedLog log;
        // No id, an unknown system and an id with a path step in it all give no file, and none of
        // them writes to the log.
        EXPECT_FALSE(awaitFuture(loadDruAbilityDamageFile("")));
        EXPECT_FALSE(awaitFuture(loadDruAbilityDamageFile("elsewhere_main")));
        EXPECT_FALSE(awaitFuture(loadDruAbilityDamageFile("../" + systemId.toStdString())));
        EXPECT_TRUE(log.lines().empty());
    }
    writeStringAtomic(sideFile(dir), R"({"schema":2,"abilities":{"a":[{"type":"fixed","damage":1}]}})");
    {
        CapturedLog log;
        EXPECT_FALSE(awaitFuture(loadDruAbilityDamageFile(systemId.toStdString())));
        EXPECT_TRUE(log.lines().empty());  // readable but unusable: not an error
    }
    // The text breaks off in the middle of the object, so it cannot be parsed at all. Unlike the
    // unknown schema above, this is logged.
    writeStringAtomic(sideFile(dir), "{\"schema\": 1, ");
    CapturedLog log;
    EXPECT_FALSE(awaitFuture(loadDruAbilityDamageFile(systemId.toStdString())));
    EXPECT_TRUE(log.contains("[DruCalculator] could not read meta/ability-damage.json: "));
}

TEST(DruPresetUnitsLoader, FixtureUnitsBecomeExampleTargets) {
    ScopedDataDirectory dir;
    installFixture(dir);
    auto provider = std::make_shared<CatalogueReferenceProvider>(systemId.toStdString());
    const auto units = awaitFuture(loadDruPresetUnits(provider));
    std::vector<std::string> names;
    for (const auto& u : units) names.push_back(u.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Pike Line", "Shield Guard", "Rat Tide", "Sky Hunter", "Old Knight"}));
    // An ASSERT, because the lines below index up to units[3] and must not run on a shorter list.
    ASSERT_EQ(units.size(), 5u);
    EXPECT_EQ(units[0].factionName, "Wilds");
    EXPECT_EQ(units[0].category, "Infantry");
    EXPECT_EQ(units[0].points, 10);
    EXPECT_EQ(units[0].stats, (DruStatLine{2, 1, 1, 3, 1, 4}));
    EXPECT_EQ(units[0].meleeWeaponKeywords, std::vector<std::string>{"Offensive"});
    EXPECT_TRUE(units[2].hasKeyword("swarm"));
    EXPECT_TRUE(units[3].hasKeyword("flying"));

    std::vector<std::string> examples;
    // Joining id and name checks the chosen role, the chosen unit and the order of the roles in
    // one comparison.
    for (const auto& t : druExampleTargets(units)) examples.push_back(t.id + "=" + t.name);
    // Infantry (average 15) before Elite (50); the infantry mean is nearest Pike Line, the elite
    // tie goes to Old Knight by name; then the one swarm and the one flyer.
    EXPECT_EQ(examples, (std::vector<std::string>{"preset:infantry=Pike Line", "preset:elite=Old Knight",
                                                  "preset:swarm=Rat Tide", "preset:flying=Sky Hunter"}));
}

// A provider whose units fail or have no details.
class PatchyProvider : public ReferenceDataProvider {
public:
    bool fail = false;
    // Unit "a" brings JSON with points and "b" a null pointer, the reverse of getUnitDetails,
    // which has details only for "b".
    Future<std::vector<Unit>> getAllUnits() override {
        if (fail) return Future<std::vector<Unit>>::failed(std::make_exception_ptr(std::runtime_error("catalogue gone")));
        return Future<std::vector<Unit>>::ready({Unit{"a", "A", std::make_shared<const ReferenceJson>(ReferenceJson{{"points", 5}})},
                                                 Unit{"b", "B", nullptr}});
    }
    Future<UnitDetails> getUnitDetails(std::string id) override {
        UnitDetails details;
        if (id == "b") details.setOwned("name", "B");
        return Future<UnitDetails>::ready(std::move(details));
    }
};

TEST(DruPresetUnitsLoader, UnitsWithoutDetailsAreSkippedAndFailuresLogged) {
    auto provider = std::make_shared<PatchyProvider>();
    const auto units = awaitFuture(loadDruPresetUnits(provider));
    // Only "b" remains: the details decide whether a unit is used, so the points that "a" brought
    // along do not save it.
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].id, "b");
    // The null JSON of "b" is tolerated and simply leaves the points unset.
    EXPECT_FALSE(units[0].points);

    // The same provider now fails, so this also shows that a second load asks it again. The failed
    // future becomes an empty list, and the exception's text ends up in the log line.
    provider->fail = true;
    CapturedLog log;
    EXPECT_TRUE(awaitFuture(loadDruPresetUnits(provider)).empty());
    EXPECT_TRUE(log.contains("[DruCalculator] could not read the units for the example targets: catalogue gone"));
    EXPECT_TRUE(awaitFuture(loadDruPresetUnits(nullptr)).empty());
}

}  // namespace
}  // namespace tallyhorn::test
