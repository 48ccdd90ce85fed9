// What the calculator reads of the reference of the small Drumvale fixture system: example
// targets, the attacker's faction and picked targets.

#include "ui/drumvale/calc/dru_calc_loader.h"

#include "app/gamedata/system_dir_utils.h"
#include "app/reference/reference_data_provider.h"
#include "core/roster/selection.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "support/test_data.h"

namespace tallyhorn {
namespace {

// The fixture is copied into the directory for this id and the providers are created with the same
// id, so both uses have to share one value for the copied files to be read.
const std::string systemId = "drumvale_calc";

// Waits for the future through the test helper before asking for its result, which lets the tests
// write the loader's asynchronous calls as plain expressions.
template <class T>
T await(Future<T> future) {
    test::waitFor(future);
    return future.result();
}

class DruCalcLoaderTest : public ::testing::Test {
protected:
    // The temporary data directory is created before systemDirPath is called, so that the copy's
    // destination is worked out while that directory is in place.
    void SetUp() override {
        test::resetUiState();
        dataDir = std::make_unique<test::TemporaryDataDirectory>();
        const QString source = QString::fromUtf8(TALLYHORN_TEST_FIXTURES) + QStringLiteral("/drumvale/drumvale");
        const QString target = systemDirPath(QString::fromStdString(systemId));
        QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // Both paths start with source, so mid() leaves the part below it with its leading
            // slash: source + "/units/a.json" becomes target + "/units/a.json", and the folder
            // layout is kept.
            const QString to = target + file.mid(source.size());
            // QFile::copy does not create folders, so the parent has to exist first; mkpath also
            // succeeds when it is already there.
            QDir().mkpath(QFileInfo(to).path());
            // A failed copy is fatal here: the assertion leaves SetUp and GoogleTest skips the
            // test body, so no test runs on half a fixture.
            ASSERT_TRUE(QFile::copy(file, to)) << to.toStdString();
        }
    }
    void TearDown() override {
        dataDir.reset();
        test::resetUiState();
    }
    std::unique_ptr<test::TemporaryDataDirectory> dataDir;
};

TEST_F(DruCalcLoaderTest, ExampleTargetsAndTheAttackersFaction) {
    auto provider = druCalcProvider(systemId);
    std::vector<std::string> names;
    for (const auto& t : await(druLoadExampleTargets(provider))) names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Pike Line", "Old Knight", "Rat Tide", "Sky Hunter"}));

    // The selection is called "My Pikes" while the reference unit is "Pike Line", so the faction
    // has to be found by the entry id and not by the name.
    auto unit = std::make_shared<Selection>("s1", "My Pikes", "force::dv-u-pike-link::dv-u-pike", 1);
    EXPECT_EQ(await(druAttackerFaction(provider, unit)), std::optional<std::string>("Wilds"));
    auto stranger = std::make_shared<Selection>("s2", "Stranger", "force::nobody", 1);
    // An entry id without a matching unit and a null selection both give an empty optional, not a
    // failed future.
    EXPECT_FALSE(await(druAttackerFaction(provider, stranger)));
    EXPECT_FALSE(await(druAttackerFaction(provider, nullptr)));
}

TEST_F(DruCalcLoaderTest, APickedUnitBecomesATarget) {
    auto provider = druCalcProvider(systemId);
    const std::vector<Unit> units = await(druListReferenceUnits(provider));
    // The assertion stops the test before units[0] is read from a list of the wrong size. The
    // checks below also rely on Pike Line being listed first.
    ASSERT_EQ(units.size(), 5u);
    const auto target = await(druPickedTarget(provider, units[0]));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->id, "unit:" + units[0].id);
    EXPECT_EQ(target->name, "Pike Line");
    EXPECT_EQ(target->kind, DruCalcTargetKind::picked);
    EXPECT_EQ(target->faction, std::optional<std::string>("Wilds"));
    EXPECT_EQ(target->category, std::optional<std::string>("Infantry"));
    EXPECT_EQ(target->points, std::optional<int>(10));
    EXPECT_EQ(target->meleeWeaponKeywords, std::vector<std::string>{"Offensive"});

    Unit ghost{"ghost", "Ghost", std::make_shared<const ReferenceJson>(ReferenceJson::object())};
    EXPECT_FALSE(await(druPickedTarget(provider, ghost)));  // no details: nothing added
}

// A provider whose every answer fails.
class FailingProvider : public ReferenceDataProvider {
public:
    // The error travels inside the returned future and is not thrown from the call, so the loader
    // meets it where it handles the asynchronous answer.
    Future<std::vector<Unit>> getAllUnits() override {
        return Future<std::vector<Unit>>::failed(std::make_exception_ptr(std::runtime_error("catalogue gone")));
    }
    Future<UnitDetails> getUnitDetails(std::string) override {
        return Future<UnitDetails>::failed(std::make_exception_ptr(std::runtime_error("details gone")));
    }
};

TEST_F(DruCalcLoaderTest, FailuresAreLoggedAndGiveNothing) {
    auto provider = std::make_shared<FailingProvider>();
    // The capture has to exist before the first loader call, or the messages checked below would
    // be logged without being recorded.
    test::LogCapture log;
    auto unit = std::make_shared<Selection>("s1", "My Pikes", "dv-u-pike", 1);
    EXPECT_FALSE(await(druAttackerFaction(provider, unit)));
    EXPECT_TRUE(log.contains("[DruCalculator] could not find the attacker's faction: std::runtime_error"));
    // For the faction lookup the log names the exception's type but leaves out its message; the
    // two other failures below are logged with their message text.
    EXPECT_FALSE(log.contains("catalogue gone"));
    EXPECT_TRUE(await(druListReferenceUnits(provider)).empty());
    EXPECT_TRUE(log.contains("[DruCalculator] could not list targets: catalogue gone"));
    EXPECT_FALSE(await(druPickedTarget(provider, Unit{"u", "U", nullptr})));
    EXPECT_TRUE(log.contains("[DruCalculator] could not read the target: details gone"));
}

}  // namespace
}  // namespace tallyhorn

namespace tallyhorn {
namespace {

TEST(DruCalcRouteTest, ReadsTheUnitAndTheGameSystem) {
    auto unit = std::make_shared<const Selection>("s1", "Pikes", "dv-u-pike", 1);
    QVariantMap full{{"selection", QVariant::fromValue(unit)}, {"gameSystemId", "drumvale_main"}};
    DruCalcRoute route = druCalcRoute(full);
    EXPECT_EQ(route.selection, unit);
    EXPECT_EQ(route.gameSystemId, "drumvale_main");

    route = druCalcRoute(QVariantMap{{"selection", QString("not a unit")}});
    EXPECT_FALSE(route.selection);
    EXPECT_EQ(route.gameSystemId, "");
    // A QVariant holding 7 could be converted to the string "7", so this pins that a game system
    // id of another type is dropped and not converted.
    route = druCalcRoute(QVariantMap{{"gameSystemId", 7}});
    EXPECT_EQ(route.gameSystemId, "");
    route = druCalcRoute(QVariant::fromValue(unit));  // not a map
    EXPECT_FALSE(route.selection);
    EXPECT_FALSE(druCalcRoute(QVariant()).selection);
}

}  // namespace
}  // namespace tallyhorn
