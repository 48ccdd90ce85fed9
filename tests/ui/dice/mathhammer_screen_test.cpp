#include "ui/dice/mathhammer_screen.h"

#include "app/account/secure_storage_service.h"
#include "app/dice/mathhammer_record_storage.h"
#include "app/settings/preference_store.h"
#include "app/shell/service_registry.h"
#include "core/dice/dice_format.h"
#include "core/dice/mathhammer_calculation.h"
#include "core/dice/mathhammer_record.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/selection.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>

namespace tallyhorn::test {
namespace {

Profile weapon(const std::string& name, const std::string& range, const std::string& a, const std::string& s) {
    Profile p;
    p.name = name;
    p.typeName = range == "Melee" ? "Melee Weapons" : "Ranged Weapons";
    for (auto [n, v] : std::vector<std::pair<std::string, std::string>>{
             {"Range", range}, {"A", a}, {range == "Melee" ? "WS" : "BS", "3+"}, {"S", s}, {"AP", "-1"}, {"D", "1"},
             {"Keywords", "-"}})
        p.characteristics.emplace_back(n, "", v);
    return p;
}

MathhammerAttacker unit(const std::string& id, std::vector<Profile> profiles, int count) {
    Selection s;
    s.id = id;
    s.name = "Unit " + id;
    InsertionOrderedMap<int> counts;
    for (const Profile& p : profiles) counts.set(profileKey(p), count);
    return MathhammerAttacker(std::move(counts), s, std::move(profiles));
}

class MathhammerScreenTest : public ::testing::Test {
protected:
    std::shared_ptr<PreferenceStore> prefs{PreferenceStore::memory()};
    std::shared_ptr<SecureStorageService> secure = std::make_shared<SecureStorageService>();
    Profile rifle = weapon("Bolt rifle", "24\"", "2", "4");
    Profile knife = weapon("Close combat weapon", "Melee", "3", "4");

    void SetUp() override {
        resetUiState();
        ServiceRegistry::shared().put<PreferenceStore>(prefs);
        ServiceRegistry::shared().put<SecureStorageService>(secure);
    }
    void TearDown() override { resetUiState(); }

    QVariant arguments(bool withCandidates = true) {
        InsertionOrderedMap<int> counts;
        counts.set(profileKey(rifle), 5);
        counts.set(profileKey(knife), 5);
        MathhammerCandidatesArgument candidates;
        if (withCandidates)
            candidates = [this] {
                std::vector<MathhammerAttacker> out;
                for (int i = 2; i <= 6; ++i) out.push_back(unit("u" + std::to_string(i), {rifle}, 2));
                return out;
            };
        return mathhammerArguments({"u1", "Intercessor Squad", "e1", 1, 90}, {rifle, knife}, counts, candidates);
    }

    std::unique_ptr<MathHammerScreen> open(const QVariant& args) {
        auto screen = std::make_unique<MathHammerScreen>(args);
        screen->show();
        waitUntil([&] { return !screen->isLoading(); }, std::chrono::seconds(5));
        return screen;
    }

    static QString cell(MathHammerScreen& s, int row, int col) {
        return s.findChild<QTableWidget*>("mathhammer.results")->item(row, col)->text();
    }
};

TEST_F(MathhammerScreenTest, ResultsFollowTheEngineTheWeaponTypeAndTheAttackers) {
    auto screen = open(arguments());
    ASSERT_FALSE(screen->isLoading());
    auto* table = screen->findChild<QTableWidget*>("mathhammer.results");
    ASSERT_EQ(table->rowCount(), 6);
    MathhammerCalculation& calc = screen->calculation();
    auto expectTotals = [&] {
        const auto targets = calc.targetDefinitions();
        for (int row = 0; row < 6; ++row) {
            const auto [damage, kills] = calc.totalsFor(targets[static_cast<std::size_t>(row)]);
            EXPECT_EQ(cell(*screen, row, 6).toStdString(), formatFixed(damage, 2));
            EXPECT_EQ(cell(*screen, row, 7).toStdString(), formatFixed(kills, 2));
        }
    };
    expectTotals();
    const QString rangedDamage = cell(*screen, 0, 6);
    screen->findChild<QPushButton*>("mathhammer.melee")->click();
    EXPECT_NE(cell(*screen, 0, 6), rangedDamage);
    EXPECT_EQ(calc.breakdownsFor(calc.targetDefinitions()[0]).front().name, "Close combat weapon");
    expectTotals();

    screen->findChild<QPushButton*>("mathhammer.ranged")->click();
    screen->findChild<QPushButton*>("mathhammer.addUnit")->click();
    EXPECT_EQ(*calc.profileCounts.find(profileKey(rifle)), 7);
    expectTotals();
    for (int i = 0; i < 3; ++i) screen->findChild<QPushButton*>("mathhammer.addUnit")->click();
    EXPECT_EQ(calc.attackers.units().size(), 5u);
    EXPECT_EQ(screen->findChild<QPushButton*>("mathhammer.addUnit"), nullptr);

    // The record follows the attacker set and is gone with the screen.
    const auto record = awaitValue(MathhammerRecordStorage::load(secure));
    ASSERT_TRUE(record.record);
    EXPECT_EQ(record.record->selectionName, "Intercessor Squad + 4 more");
    screen.reset();
    EXPECT_EQ(awaitValue(MathhammerRecordStorage::load(secure)).problem, RecordProblem::missing);
}

TEST_F(MathhammerScreenTest, ClosingRightAfterAChangeStillStoresIt) {
    auto screen = open(arguments(false));
    EXPECT_EQ(screen->findChild<QPushButton*>("mathhammer.addUnit"), nullptr);
    screen->changeSettings([](MathhammerSettings& s) { s.hitModifier = 1; });
    screen.reset();
    processEvents();
    EXPECT_EQ(prefs->get(Prefs::mathhammerModifiers)["mathhammer_hitModifier"], 1);

    screen = open(arguments(false));
    EXPECT_EQ(screen->calculation().settings.hitModifier, 1);
    screen->findChild<QPushButton*>("mathhammer.reset")->click();
    processEvents();
    EXPECT_EQ(prefs->get(Prefs::mathhammerModifiers), Json::object());
}

TEST_F(MathhammerScreenTest, CustomTargetsAddValidateHideReorderAndDelete) {
    auto screen = open(arguments(false));
    screen->findChild<QPushButton*>("mathhammer.addCustomTarget")->click();
    auto& calc = screen->calculation();
    ASSERT_EQ(calc.customTargets.size(), 1u);
    EXPECT_EQ(cell(*screen, 6, 1), "Custom Target 1");
    const std::string id = calc.customTargets[0]["id"];
    EXPECT_FALSE(screen->saveCustomTarget(id, "Boyz", "0", "5", "1", ""));
    EXPECT_EQ(calc.customTargets[0]["name"], "Custom Target 1");
    EXPECT_TRUE(screen->saveCustomTarget(id, "  Boyz  ", "10", "", "1", ""));
    EXPECT_EQ(calc.customTargets[0]["name"], "Boyz");
    EXPECT_EQ(calc.customTargets[0]["toughness"], 1);
    processEvents();
    EXPECT_EQ(prefs->entriesOf(Prefs::mathhammerTargets).size(), 1u);

    screen->toggleHide("Light Infantry", std::nullopt);
    EXPECT_EQ(screen->findChild<QTableWidget*>("mathhammer.results")->rowCount(), 6);
    EXPECT_EQ(prefs->get(Prefs::mathhammerHiddenDefaultTargets), QStringList{"Light Infantry"});
    screen->findChild<QPushButton*>("mathhammer.unhide")->click();
    EXPECT_EQ(screen->findChild<QTableWidget*>("mathhammer.results")->rowCount(), 7);

    const QString second = cell(*screen, 1, 1);
    screen->reorderTargets(0, 7);
    EXPECT_EQ(cell(*screen, 0, 1), second);
    EXPECT_EQ(cell(*screen, 6, 1), "Light Infantry");
    EXPECT_TRUE(calc.cached("Light Infantry"));

    screen->deleteCustomTarget(id);
    processEvents();
    EXPECT_TRUE(calc.customTargets.empty());
    EXPECT_TRUE(prefs->entriesOf(Prefs::mathhammerTargets).empty());
    EXPECT_FALSE(prefs->get(Prefs::mathhammerTargetOrder).contains(QString::fromStdString("custom_" + id)));
}

TEST_F(MathhammerScreenTest, WithoutArgumentsTheScreenRestoresTheRecordOrStaysLoading) {
    {
        auto none = std::make_unique<MathHammerScreen>(QVariant());
        processEvents(50);
        EXPECT_TRUE(none->isLoading());
    }
    MathhammerRecord record;
    record.selectionId = "u9";
    record.selectionName = "Restored";
    record.weaponProfiles = {rifle};
    awaitValue(MathhammerRecordStorage::save(secure, record));
    auto screen = open(QVariant());
    ASSERT_FALSE(screen->isLoading());
    EXPECT_EQ(screen->calculation().attackers.title(), "Restored");
    EXPECT_EQ(screen->calculation().breakdownsFor(screen->calculation().targetDefinitions()[0]).front().count, 1);
}

}  // namespace
}  // namespace tallyhorn::test
