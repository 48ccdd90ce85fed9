// The calculator opened as a player opens it: from the calculator icon of an Intercessor Squad
// tile in the roster panel, on a real 10th-edition list built here (five Intercessor Squads and
// a Rhino), with the route arguments exactly as the panel sends them.
#include "ui/support/installed_game_data.h"
#include "app/shell/list_library.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include "app/account/secure_storage_service.h"
#include "app/settings/key_value_store.h"
#include "app/settings/preference_store.h"
#include "app/util/app_data_directory.h"
#include "app/view/roster_view_state.h"
#include "core/dice/dice_format.h"
#include "core/dice/mathhammer_calculation.h"
#include "core/dice/mathhammer_engine.h"
#include "core/dice/mathhammer_targets.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "support/test_data.h"
#include "ui/dice/mathhammer_results_section.h"
#include "ui/dice/mathhammer_screen.h"
#include "ui/base/route_tables.h"
#include "ui/view/roster_panel.h"
#include "core/gamedata/game_system.h"
#include "core/rules/rules_host.h"
#include "core/rules/rules_state.h"
#include "support/add_unit.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace tallyhorn::test {
namespace {

// Expected damage and kills of a target as the engine gives them for the calculation's inputs:
// the counted weapons (first variant of each group, nothing excluded), one breakdown each, the
// single-use heuristic, totalled.
std::pair<double, double> engineSums(const MathhammerCalculation& calc, const nlohmann::json& target) {
    // Recomputes the totals straight from the engine, without the screen's widgets, so that the
    // shown figures have something independent of the display to be compared with.
    const MathhammerEngine engine(calc.engineConfig());
    const WeaponGrouping grouping = groupWeaponProfiles(calc.weaponProfiles, calc.isRanged);
    const std::map<int, int> variants;
    const std::set<std::string> excluded;
    // The callback lets the engine's own settings decide which weapons fire under indirect fire,
    // so the counted set follows the same configuration as the calculation.
    const std::vector<Profile> counted = countedWeapons(
        {&grouping, &variants, &excluded}, [&](const Profile& p) { return engine.weaponFiresUnderIndirect(p); });
    TargetValues values = TargetValues::fromJson(target);
    // The target's own value, 0 when it has none, is combined with the calculation's global
    // setting before the engine sees it.
    values.feelNoPain = effectiveFeelNoPain(calc.settings.globalFeelNoPain, targetInt(target, "feelNoPain", 0));
    // The weapons fire in order at the same unit.
    std::vector<int> counts;
    // Counts run parallel to the counted weapons: entry i belongs to weapon i, so both lists must
    // keep the same order.
    for (const Profile& p : counted) counts.push_back(weaponCount(calc.profileCounts, p));
    const std::vector<WeaponBreakdown> breakdowns = engine.calculateUnitBreakdowns(counted, counts, values);
    // The heuristic needs the breakdowns of all weapons together, so it comes after they are
    // computed and before they are added up.
    return breakdownTotals(engine.applySingleUseHeuristic(breakdowns, counted, values.keywords, values.wounds,
                                                         values.damageModifier, values.feelNoPain),
                           target);
}

// Brings up the application's controller, an installed game system and a roster panel, so the
// calculator gets its arguments from the panel's own code. The order in a test is buildList(),
// then openPanel(), then a click on a tile.
class MathhammerRealDataTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        AppDataDirectory::shared().installPlatformResolver();
        // The stores are registered before the controller is created, so that they can be found
        // from its construction on. Preferences live in memory and leave nothing on disk.
        ServiceRegistry::shared().put<PreferenceStore>(prefs);
        ServiceRegistry::shared().put<SecureStorageService>(std::make_shared<SecureStorageService>());
        controller = std::make_shared<AppController>(services.dependencies());
        ServiceRegistry::shared().put<AppController>(controller);
        kv = KeyValueStore::memory();
        // The view state is given a bare pointer to the store, so kv is declared before state and
        // is destroyed after it.
        state = std::make_unique<RosterViewState>(kv.get());
        // The real screen on the route, noting what it was given.
        RouteTables::setScreen(QStringLiteral("/mathhammer"), [this](const QString&, const QVariant& arguments) -> QWidget* {
            // Keeps the arguments as the route received them, so the test can compare the screen's
            // content with what the panel sent.
            sent = arguments;
            auto* screen = new MathHammerScreen(arguments);
            // Held through a QPointer, which becomes null by itself when the screen is deleted, so
            // waiting code can test it safely.
            opened = screen;
            return screen;
        });
    }

    void TearDown() override {
        // The panel goes first, while the list, the view state and the controller still exist.
        // Deleting it by hand also takes it out of its parent, so the base fixture does not delete
        // it again.
        delete panel;
        panel = nullptr;
        processEvents();
        ServiceRegistry::shared().remove<AppController>();
        controller.reset();
        ShellFixture::TearDown();
    }

    // Loads the game system, then the catalogue, and only then creates the roster from them.
    // Returns false when either unit is not in the data, before any unit has been added.
    bool buildList(const std::filesystem::path& data) {
        installGameSystem(data);
        waitFor(controller->gameData().loadGameSystem("wh40k-10e_main"));
        waitFor(controller->gameData().loadCatalogue("wh40k-10e_main", "Imperium - Space Marines"));
        auto created = controller->library().createRoster("Calculator test", "wh40k-10e", "Imperium - Space Marines",
                                                controller->pipeline().rulesState().gameSystem()->forceEntries.front());
        waitFor(created);
        list = created.result();
        controller->pipeline().loadArmyList(list);
        // Fills the shared entries that the search below reads.
        controller->pipeline().rulesState().populateSharedSelectionEntries();
        const SelectionEntry* intercessors = nullptr;
        const SelectionEntry* rhino = nullptr;
        // The first entry with the name wins, and upgrades are passed over because they can bear
        // the same name as a unit. The pointers refer into the shared data, so it must not be
        // filled again before the units are added.
        for (const auto& e : controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks) {
            if (e.type == "upgrade") continue;
            if (e.name == "Intercessor Squad" && !intercessors) intercessors = &e;
            if (e.name == "Rhino" && !rhino) rhino = &e;
        }
        if (!intercessors || !rhino) return false;
        Force& force = *list->forces().front();
        // Five squads leave enough over for the picker: one is opened from its tile and three more
        // are added later.
        for (int i = 0; i < 5; ++i) squads.push_back(test::addUnit(*controller, force, *intercessors).id);
        test::addUnit(*controller, force, *rhino);
        // Opened for editing only once all six units are in, so the live roster offers every one
        // of them.
        waitFor(controller->pipeline().openForEdit(list));
        return true;
    }

    void openPanel() {
        RosterPanel::Inputs in;
        in.armyList = list;
        in.state = state.get();
        in.listId = list->id;
        in.sideKey = "player";
        panel = new RosterPanel(in, root_);
        panel->resize(900, 700);
        panel->show();
        processEvents();
    }

    // Visibility is asked relative to the panel, so a tile counts even if something above the
    // panel is hidden. Returns null when no tile matches.
    QWidget* firstTile(const QString& name) const {
        for (auto* t : panel->findChildren<QWidget*>(QStringLiteral("unitTile")))
            if (t->isVisibleTo(panel) && t->property("unitName").toString() == name) return t;
        return nullptr;
    }

    // Avg Damage and Avg Kills as shown, table or card alike.
    static std::pair<std::string, std::string> shownTotals(MathhammerTargetEntry* entry) {
        // In the card layout each figure shares a label with its caption, and the 9 and 11
        // characters cut off here are those captions. Changing a caption's length means changing
        // these numbers.
        if (auto* d = entry->findChild<QLabel*>(QStringLiteral("mathhammer.avgDamage")))
            return {d->text().mid(9).toStdString(), entry->findChild<QLabel*>(QStringLiteral("mathhammer.avgKills"))->text().mid(11).toStdString()};
        std::string damage, kills;
        for (QLabel* l : entry->findChildren<QLabel*>()) {
            // In the table layout the cells are told apart by their column property, 6 for damage
            // and 7 for kills. If no label matches, the strings stay empty and the comparison with
            // the engine fails.
            if (l->property("column").toInt() == 6 && l->property("column").isValid()) damage = l->text().toStdString();
            if (l->property("column").toInt() == 7) kills = l->text().toStdString();
        }
        return {damage, kills};
    }

    // Compares the figures as text with two decimals, the way they are shown, so differences
    // beyond the second decimal do not count.
    void expectEngineTotals(MathHammerScreen& screen) {
        MathhammerCalculation& calc = screen.calculation();
        const auto targets = calc.targetDefinitions();
        const auto entries = screen.resultsSection()->entries();
        // Entries and targets are matched by index below, so a difference in size has to stop the
        // helper here.
        ASSERT_EQ(entries.size(), targets.size());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const auto [damage, kills] = engineSums(calc, targets[i]);
            const auto [shownDamage, shownKills] = shownTotals(entries[i]);
            EXPECT_EQ(shownDamage, formatFixed(damage, 2)) << targets[i]["name"];
            EXPECT_EQ(shownKills, formatFixed(kills, 2)) << targets[i]["name"];
        }
    }

    std::shared_ptr<PreferenceStore> prefs{PreferenceStore::memory()};
    GameDataServices services;
    std::shared_ptr<AppController> controller;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<RosterViewState> state;
    std::shared_ptr<ArmyList> list;
    RosterPanel* panel = nullptr;
    std::vector<std::string> squads;
    QVariant sent;
    QPointer<MathHammerScreen> opened;
};

TEST_F(MathhammerRealDataTest, AnIntercessorSquadFromTheRosterPanelAgainstTheBuiltInTargets) {
    TALLYHORN_REQUIRE_GAME_DATA(data, "wh40k-10e");
    ASSERT_TRUE(buildList(data)) << "Intercessor Squad or Rhino not found in the data";
    openPanel();
    QWidget* tile = firstTile(QStringLiteral("Intercessor Squad"));
    ASSERT_NE(tile, nullptr);
    auto* icon = tile->findChild<QAbstractButton*>(QStringLiteral("calculatorButton"));
    ASSERT_NE(icon, nullptr);
    icon->click();
    // The screen is created by the click but loads afterwards, so both conditions are needed
    // before its content is read.
    ASSERT_TRUE(waitUntil([&] { return opened && !opened->isLoading(); }, std::chrono::seconds(10)));
    MathHammerScreen& screen = *opened;
    MathhammerCalculation& calc = screen.calculation();

    // The screen took the panel's arguments as sent.
    const QVariantMap args = sent.toMap();
    const auto selection = args.value(QStringLiteral("selection")).value<MathhammerSelectionArgument>();
    const auto weapons = args.value(QStringLiteral("weaponProfiles")).value<MathhammerProfilesArgument>();
    const auto counts = args.value(QStringLiteral("profileCounts")).value<MathhammerCountsArgument>();
    // A QVariant that holds another type gives a default value without complaint, so an empty list
    // here would also mean that the panel sent something else.
    ASSERT_FALSE(weapons.empty());
    ASSERT_EQ(calc.attackers.units().size(), 1u);
    EXPECT_EQ(calc.attackers.units()[0].id(), selection.id);
    EXPECT_EQ(calc.attackers.title(), "Intercessor Squad");
    ASSERT_EQ(calc.weaponProfiles.size(), weapons.size());
    // Compares in order, so a reordering on the way from the panel to the screen would be noticed
    // too.
    for (std::size_t i = 0; i < weapons.size(); ++i) EXPECT_EQ(profileKey(calc.weaponProfiles[i]), profileKey(weapons[i]));
    EXPECT_EQ(calc.profileCounts.size(), counts.size());
    EXPECT_GT(selection.points, 0);
    EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("mathhammer.points"))->text(), QString::number(selection.points) + " pts");

    // Six built-in targets, each as the engine sums it; melee recomputes.
    ASSERT_EQ(screen.resultsSection()->entries().size(), 6u);
    expectEngineTotals(screen);
    const auto ranged = shownTotals(screen.resultsSection()->entries()[0]);
    EXPECT_NE(ranged.first, "0.00");
    screen.findChild<QPushButton*>(QStringLiteral("mathhammer.melee"))->click();
    processEvents();
    // Different figures show that the switch recomputed the results; the engine check after it
    // shows that they are right.
    EXPECT_NE(shownTotals(screen.resultsSection()->entries()[0]), ranged);
    expectEngineTotals(screen);
    // Back to ranged, so the additions that follow start from the same mode as the arguments did.
    screen.findChild<QPushButton*>(QStringLiteral("mathhammer.ranged"))->click();
    processEvents();

    // "Add unit": the picker offers the other squads and the Rhino from the live roster; a second
    // squad adds its counts to the same profiles.
    const std::string firstKey = counts.begin()->first;
    const int firstCount = counts.begin()->second;
    auto pick = [&](const QString& name) {
        screen.findChild<QPushButton*>(QStringLiteral("mathhammer.addUnit"))->click();
        processEvents();
        QPushButton* row = nullptr;
        // Searches every widget of the application, so the picker is found whether or not it is a
        // child of the screen.
        for (QWidget* w : QApplication::allWidgets())
            if (auto* b = qobject_cast<QPushButton*>(w);
                b && b->isVisible() && b->objectName() == QLatin1String("mathhammer.candidate") && b->accessibleName() == name)
                row = b;
        // Returns from the lambda only; the test itself goes on, and the later unit counts fail as
        // well.
        ASSERT_NE(row, nullptr) << name.toStdString();
        row->click();
        processEvents();
    };
    pick(QStringLiteral("Intercessor Squad"));
    ASSERT_EQ(calc.attackers.units().size(), 2u);
    EXPECT_EQ(calc.weaponProfiles.size(), weapons.size()) << "identical profiles are listed once";
    // The same profile of a second squad adds to the existing count instead of making a new row: a
    // count of 5 would become 10.
    EXPECT_EQ(*calc.profileCounts.find(firstKey), 2 * firstCount);
    expectEngineTotals(screen);

    pick(QStringLiteral("Intercessor Squad"));
    pick(QStringLiteral("Intercessor Squad"));
    // The fifth attacker: two squads so far, two more, and the Rhino. From then on the button for
    // adding units is gone.
    pick(QStringLiteral("Rhino"));
    EXPECT_EQ(calc.attackers.units().size(), 5u);
    EXPECT_EQ(screen.findChild<QPushButton*>(QStringLiteral("mathhammer.addUnit")), nullptr);
    expectEngineTotals(screen);
}

}  // namespace
}  // namespace tallyhorn::test
