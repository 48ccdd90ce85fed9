// The roster panel driven as a player would, on a real 10th-edition list built here: a Captain
// attached to one of two Intercessor Squads, a Rhino with its one-shot missile. Kills, the kill
// menu, counters (and which squad they change), usage marks and their stored form, keyboard
// movement between tiles, the calculator entry and the stratagem use sheet.
#include "ui/support/installed_game_data.h"
#include "app/shell/list_document.h"
#include "app/shell/list_library.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include "app/account/account_session.h"
#include "app/reference/reference_data_provider.h"
#include "app/settings/key_value_store.h"
#include "app/support/fake_clock.h"
#include "app/sync/list_sync_service.h"
#include "app/sync/sync_lifecycle.h"
#include "app/util/app_data_directory.h"
#include "app/view/in_game_usage_store.h"
#include "app/view/roster_view_state.h"
#include "core/edit/option_count_edit.h"
#include "core/edit/unit_edits.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/view/in_game_usage.h"
#include "support/test_data.h"
#include "ui/dice/mathhammer_arguments.h"
#include "app/gamedata/system_dir_utils.h"
#include "ui/drumvale/calc/dru_calculator_screen.h"
#include "ui/drumvale/dru_list_accord.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/style/dru_game_screen.h"
#include "core/gamedata/reference_records.h"
#include "core/reference/reference_unit.h"
#include "ui/base/route_tables.h"
#include "ui/unit_editor/unit_reference_hooks.h"
#include "ui/widgets/generic_profile_list.h"
#include "ui/view/roster_panel.h"
#include "ui/view/selection_argument.h"
#include "ui/widgets/arrow_nav.h"
#include "ui/widgets/collapsible_card.h"
#include "app/lists/list_sync.h"
#include "core/gamedata/game_system.h"
#include "core/rules/rules_host.h"
#include "core/rules/rules_state.h"
#include "app/shell/edit_session.h"
#include "support/add_unit.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QFile>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A card's title without the open or closed mark before it.
QString title(const CollapsibleCard* c) { return c->headerButton()->text().mid(3); }

// Runs the event loop while it polls, because work that finishes by way of queued events would
// otherwise never complete the future. Gives up after ms milliseconds.
template <class T>
void waitFor(const Future<T>& future, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isReady() && timer.elapsed() < ms) processEvents(5);
    // ASSERT returns from this helper alone. The calling test is marked failed but runs on, so a
    // caller that needs the result must still expect an unfinished future.
    ASSERT_TRUE(future.isReady()) << "future did not finish";
}

// A tracked game as the panel sees it: what it was told, and how many CP each side holds.
struct FakeTracking : GameTrackingHooks {
    // What the panel gets when it asks whether the game is tracked; a test sets it before it opens
    // the panel.
    bool active = true;
    // Index 0 is the player and 1 the opponent, as cpOf maps them.
    std::int64_t cp[2] = {5, 3};
    // One line per call in the order they came, so a test compares the whole history at once.
    // Single kills carry name and id; the calls for several units record just how many there were.
    std::vector<std::string> log;
    bool advancedCaptureActiveFor(const std::string&, const std::string&) override { return active; }
    void logUnitKilled(bool, const std::string& name, const std::string& id) override { log.push_back("kill " + name + " " + id); }
    void logUnitsKilled(bool, const std::vector<std::pair<std::string, std::string>>& idNames) override {
        log.push_back("kill all " + std::to_string(idNames.size()));
    }
    void unlogUnitKilled(bool, const std::string& id) override { log.push_back("revive " + id); }
    void unlogUnitsKilled(bool, const std::vector<std::string>& ids) override {
        log.push_back("revive all " + std::to_string(ids.size()));
    }
    // The kind of usage, the side and the id are dropped; the line holds the name alone.
    void logUsage(bool, UsageEvent, const std::string& name, const std::string&) override { log.push_back("use " + name); }
    void removeLatestUsage(bool, UsageEvent, const std::string&) override { log.push_back("unuse"); }
    std::int64_t cpOf(bool isOpponent) override { return cp[isOpponent ? 1 : 0]; }
    void recordStratagemUse(std::int64_t cost, bool, const std::string& name, const std::string&) override {
        log.push_back("stratagem " + name + " " + std::to_string(cost));
    }
    // No kills from earlier in the game: a panel opened on this tracker is told of none.
    std::vector<std::pair<bool, std::string>> unitKilledEvents() override { return {}; }
};

// Drives the panel with a real controller and real game data. A test builds the list with
// BUILD_REAL_LIST, opens the panel with open() and then finds widgets by object name and property.
// The view state lives in the fixture and not in the panel, so what a test opened or killed is
// still known to the next panel.
class RosterPanelTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        AppDataDirectory::shared().installPlatformResolver();
        controller = std::make_shared<AppController>(services.dependencies());
        // open() sets no services in the panel's inputs, so the registry is the one place where
        // this fixture offers the controller.
        ServiceRegistry::shared().put<AppController>(controller);
        kv = KeyValueStore::memory();
        state = std::make_unique<RosterViewState>(kv.get());
        // Stands in for the calculator screen: it keeps the arguments of the route for the test to
        // read and returns a plain label as the page.
        RouteTables::setScreen(QStringLiteral("/mathhammer"), [this](const QString&, const QVariant& arguments) -> QWidget* {
            calculatorArguments = arguments;
            return new QLabel(QStringLiteral("calculator"));
        });
    }

    // The panel goes first, while the view state and the controller it was given to work with
    // still exist. Events then run once more before the controller leaves the registry and the
    // fixture drops its own reference.
    void TearDown() override {
        delete panel;
        panel = nullptr;
        processEvents();
        ServiceRegistry::shared().remove<AppController>();
        controller.reset();
        ShellFixture::TearDown();
    }

    // Two Intercessor Squads (the second the Captain's bodyguard), the Captain and a Rhino with
    // its hunter-killer missile. False when a unit is missing from the data.
    bool buildList(const std::filesystem::path& data) {
        installGameSystem(data);
        // The catalogue is asked for under the same system id, after the system itself has loaded.
        // waitFor does not stop this function when a load fails; the missing units are then
        // noticed below.
        waitFor(controller->gameData().loadGameSystem("wh40k-10e_main"));
        waitFor(controller->gameData().loadCatalogue("wh40k-10e_main", "Imperium - Space Marines"));
        auto created = controller->library().createRoster("Panel test", "wh40k-10e", "Imperium - Space Marines",
                                                controller->pipeline().rulesState().gameSystem()->forceEntries.front());
        waitFor(created);
        list = created.result();
        controller->pipeline().loadArmyList(list);
        // Fills the shared entries that the lookup below searches, so it has to run before the
        // first entry() call.
        controller->pipeline().rulesState().populateSharedSelectionEntries();
        // Finds a unit by its exact name and skips upgrades, which may bear the same name. The
        // pointer goes into the shared entries themselves and holds as long as these are not
        // filled again.
        auto entry = [&](const std::string& name) -> const SelectionEntry* {
            for (const auto& e : controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks)
                if (e.name == name && e.type != "upgrade") return &e;
            ADD_FAILURE() << "no unit entry " << name;
            return nullptr;
        };
        const SelectionEntry* intercessors = entry("Intercessor Squad");
        const SelectionEntry* captain = entry("Captain");
        const SelectionEntry* rhino = entry("Rhino");
        if (!intercessors || !captain || !rhino) return false;
        Force& force = *list->forces().front();
        // The id is copied at once and later code looks the unit up by it, so nothing here depends
        // on a reference staying good while more units are added.
        squadA = test::addUnit(*controller, force, *intercessors).id;
        squadB = test::addUnit(*controller, force, *intercessors).id;
        captainId = test::addUnit(*controller, force, *captain).id;
        Selection& rhinoSel = test::addUnit(*controller, force, *rhino);
        rhinoId = rhinoSel.id;
        // An attachment is the bodyguard's id stored on the leader. Squad B gets the Captain and
        // squad A stays alone, although both have the same name.
        selection(captainId).attached = squadB;
        // 4 and 7 differ on purpose: with two squads of one name, the number alone tells which of
        // them a counter row shows or changes.
        selection(squadA).setCounter("Wounds", 4);
        selection(squadB).setCounter("Wounds", 7);
        list->setCounter("Command", 2);
        // Opened for editing after the attachment and the counters are set, so the document under
        // edit starts from the complete list.
        waitFor(controller->pipeline().openForEdit(list));
        // The Rhino carries a hunter-killer missile, a one-shot weapon, by default.
        missileOwner = findOwner(selection(rhinoId), "Hunter-killer missile");
        if (!missileOwner) ADD_FAILURE() << "the Rhino has no hunter-killer missile";
        return missileOwner != nullptr;
    }

    // Depth first: a selection's own profiles are looked at before its children, and the first
    // match wins. Null when the name is nowhere in the tree.
    static Selection* findOwner(Selection& s, const std::string& profileName) {
        if (s.profiles)
            for (const auto& p : *s.profiles)
                if (p.name == profileName) return &s;
        for (auto& c : s.children())
            if (Selection* found = findOwner(*c, profileName)) return found;
        return nullptr;
    }

    // Looks through the top level of the first force alone, which is where buildList puts its
    // units. It searches anew on each call, so it also finds a unit that was replaced under the
    // same id.
    Selection& selection(const std::string& id) {
        for (auto& s : list->forces().front()->selections)
            if (s->id == id) return *s;
        // Throws because a reference cannot say "not found"; the test then fails here instead of
        // reading a missing unit.
        throw std::runtime_error("no selection " + id);
    }

    // Replaces the panel of an earlier call, so a test can look at the same list and state from
    // another side or as another user's profile. The new panel is a child of root_ and has been
    // shown and given its events when this returns.
    RosterPanel* open(bool isOpponent = false, bool isProfileView = false) {
        delete panel;
        RosterPanel::Inputs in;
        in.armyList = list;
        in.isOpponent = isOpponent;
        in.state = state.get();
        in.listId = list ? list->id : "list";
        in.isProfileView = isProfileView;
        in.sideKey = isOpponent ? "opp" : "player";
        // Counts how often the panel asks for the overlay to be updated.
        in.onOverlayUpdate = [this] { ++overlayPushes; };
        panel = new RosterPanel(in, root_);
        panel->resize(900, 700);
        panel->show();
        processEvents();
        return panel;
    }

    // Takes just the tiles that would be visible if the panel were. A card inside a collapsed one
    // is still a child widget, but it is left out here.
    std::vector<CollapsibleCard*> categories() const {
        std::vector<CollapsibleCard*> out;
        for (auto* c : panel->findChildren<CollapsibleCard*>(QStringLiteral("categoryTile")))
            if (c->isVisibleTo(panel)) out.push_back(c);
        return out;
    }
    QStringList categoryNames() const {
        QStringList out;
        for (auto* c : categories()) out << title(c);
        return out;
    }
    // The first visible tile with that unit name. within narrows the search to one card, which is
    // needed when a name could stand in more than one section; visibility is still judged from the
    // panel.
    QWidget* tile(const QString& name, QWidget* within = nullptr) const {
        for (auto* t : (within ? within : panel)->findChildren<QWidget*>(QStringLiteral("unitTile")))
            if (t->isVisibleTo(panel) && t->property("unitName").toString() == name) return t;
        return nullptr;
    }
    QStringList tileNames(QWidget* within) const {
        QStringList out;
        for (auto* t : within->findChildren<QWidget*>(QStringLiteral("unitTile")))
            if (t->isVisibleTo(panel)) out << t->property("unitName").toString();
        return out;
    }
    // Null means that the section is absent or hidden, and some tests expect just that.
    CollapsibleCard* section(const QString& objectName) const {
        for (auto* c : panel->findChildren<CollapsibleCard*>(objectName))
            if (c->isVisibleTo(panel)) return c;
        return nullptr;
    }
    // The asserts leave this helper and not the test, so a missing button is reported here while
    // the test goes on with its next line.
    void click(QWidget* tileWidget, const char* button) {
        ASSERT_NE(tileWidget, nullptr);
        auto* b = tileWidget->findChild<QAbstractButton*>(QLatin1String(button));
        ASSERT_NE(b, nullptr) << button;
        b->click();
        processEvents();
    }
    // Clicks the toggle only when the tile is closed, so calling it on an open tile does not close
    // it.
    void expand(QWidget* tileWidget) {
        auto* toggle = tileWidget->findChild<QToolButton*>(QStringLiteral("unitTileToggle"));
        if (!toggle->isChecked()) toggle->click();
        processEvents();
    }
    // Compares the end of the text, so something in front of the label does not matter. Null when
    // no sheet is open or no button fits.
    QAbstractButton* sheetButton(const QString& text) const {
        QWidget* sheet = panel->openSheet();
        if (!sheet) return nullptr;
        for (auto* b : sheet->findChildren<QAbstractButton*>())
            if (b->text().endsWith(text)) return b;
        return nullptr;
    }
    // Reads the saved list straight from disk, past all the program's objects. A file that cannot
    // be opened gives an empty string, so a test that compares contents first checks that it has
    // some.
    QString readListFile() const {
        QFile f(AppDataDirectory::shared().filePath(QStringLiteral("army_lists/") + q(list->id) + QStringLiteral(".xml")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    GameDataServices services;
    std::shared_ptr<AppController> controller;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<RosterViewState> state;
    std::shared_ptr<ArmyList> list;
    RosterPanel* panel = nullptr;
    QVariant calculatorArguments;
    int overlayPushes = 0;
    std::string squadA, squadB, captainId, rhinoId;
    // Points into the list's own tree, at the selection that carries the missile profile. It is
    // set at the end of buildList and becomes stale if that selection is removed.
    Selection* missileOwner = nullptr;
};

// A macro and not a function, because ASSERT_TRUE must return from the test body itself. It also
// leaves the name data in the test's scope, so it can stand once in a test.
#define BUILD_REAL_LIST()                                               \
    TALLYHORN_REQUIRE_GAME_DATA(data, "wh40k-10e");                     \
    ASSERT_TRUE(buildList(data)) << "units of the test list not found"

// Follows the combined tile from its place at the top of the list to its profiles, then checks
// what has to outlive a rebuild: the open tile, the scroll position and the groupings already
// worked out.
TEST_F(RosterPanelTest, AttachedUnitsComeFirstAsOneCombinedTileWithTheLeadersAbilitiesMarked) {
    BUILD_REAL_LIST();
    open();
    const QStringList names = categoryNames();
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.front(), QStringLiteral("Attached Units"));
    EXPECT_EQ(tileNames(categories().front()), QStringList{QStringLiteral("Intercessor Squad + Captain")});
    // The other squad and the Rhino keep their own categories; the Captain is in none.
    EXPECT_EQ(panel->findChildren<QWidget*>(QStringLiteral("unitTile")).size(), 3);
    // Together with the count of three this accounts for all four units: the combined tile, squad
    // A and the Rhino.
    EXPECT_EQ(tile(QStringLiteral("Captain")), nullptr);

    QWidget* combined = tile(QStringLiteral("Intercessor Squad + Captain"));
    expand(combined);
    QStringList other;
    for (auto* table : combined->findChildren<QWidget*>(QStringLiteral("profileTable")))
        if (table->property("title") == QStringLiteral("Other Profiles"))
            for (auto* block : table->findChildren<QWidget*>(QStringLiteral("profileBlock"))) other << block->property("profileName").toString();
    EXPECT_TRUE(std::any_of(other.begin(), other.end(), [](const QString& n) { return n.endsWith(QStringLiteral(" (Captain)")); }))
        << other.join(QStringLiteral(" | ")).toStdString();
    // A combined tile is remembered under the bodyguard's id, not under the leader's or one made
    // of both.
    EXPECT_TRUE(state->expandedUnits[squadB]);

    // A rebuild keeps the tile open and the list where it was scrolled to.
    panel->resize(900, 300);
    // At 300 pixels the content is higher than the view. The assert below makes sure there is
    // something to scroll, since a position of 0 would be kept by any rebuild.
    processEvents();
    auto* bar = panel->findChild<QScrollArea*>(QStringLiteral("rosterPanelScroll"))->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    panel->rebuild();
    // Read after one rebuild, so the difference covers exactly the second. That one draws three
    // tiles but works out one grouping; the others are taken from the view state.
    const auto grouped = state->grouping.computedCount();
    panel->rebuild();
    EXPECT_EQ(state->grouping.computedCount() - grouped, 1) << "only the new combined selection is grouped again";
    processEvents();
    // The scroll bar fetched earlier is still in use here: a rebuild replaces the content, not the
    // scroll area around it.
    EXPECT_EQ(bar->value(), scrolled);
    // The tile must be looked up again after a rebuild, as the old pointer may belong to a widget
    // that is gone.
    combined = tile(QStringLiteral("Intercessor Squad + Captain"));
    EXPECT_TRUE(combined->findChild<QToolButton*>(QStringLiteral("unitTileToggle"))->isChecked());
    EXPECT_TRUE(combined->findChild<QWidget*>(QStringLiteral("unitTileBody"))->isVisibleTo(panel));

    // Under Xvfb the test leaves a picture of the panel where the variable says.
    if (const QByteArray shot = qgetenv("TALLYHORN_PANEL_SCREENSHOT"); !shot.isEmpty()) {
        // A taller panel scrolled to the top gets more of the list into the picture. This comes
        // last, so the new size disturbs no check above.
        panel->resize(900, 1400);
        bar->setValue(0);
        processEvents(100);
        EXPECT_TRUE(panel->grab().save(QString::fromLocal8Bit(shot)));
    }
}

// Goes through the ways in and out of the killed section with one group: the bodyguard alone, then
// the leader, both revived together, and both killed together. The tracker's log at the end shows
// which of these steps were sent as one call for two units.
TEST_F(RosterPanelTest, KillingTheBodyguardReturnsTheLeaderAndKillAllAndReviveRoundTrip) {
    BUILD_REAL_LIST();
    FakeTracking tracking;
    state->tracking = &tracking;
    open();
    // With two living units in the tile the button does not kill at once but opens the menu, from
    // which the test picks.
    click(tile(QStringLiteral("Intercessor Squad + Captain")), "killButton");
    ASSERT_NE(panel->openSheet(), nullptr) << "the kill menu opens for a tile of two living units";
    ASSERT_NE(sheetButton(QStringLiteral("Kill Captain")), nullptr);
    ASSERT_NE(sheetButton(QStringLiteral("Kill all")), nullptr);
    sheetButton(QStringLiteral("Kill Intercessor Squad"))->click();
    processEvents();

    EXPECT_FALSE(categoryNames().contains(QStringLiteral("Attached Units")));
    EXPECT_NE(tile(QStringLiteral("Captain")), nullptr) << "the leader is back in its category";
    CollapsibleCard* killed = section(QStringLiteral("killedUnitsSection"));
    ASSERT_NE(killed, nullptr);
    EXPECT_FALSE(killed->isExpanded()) << "the killed units start collapsed";
    killed->setExpanded(true);  // and stay open across rebuilds from now on
    EXPECT_EQ(tileNames(killed), QStringList{QStringLiteral("Intercessor Squad")});
    // The expected points are worked out from squad B alone. A badge that still counted the living
    // Captain would show more.
    const std::int64_t squadPoints = CostService::calculateSelectionPoints(selection(squadB), CostNames::of(controller->pipeline().rulesState().gameSystem()));
    auto* badge = killed->findChild<QLabel*>(QStringLiteral("pointsBadge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), QString::number(squadPoints) + QStringLiteral(" pts"));

    // The Captain alone is killed at once; the fully killed group is one combined entry.
    click(tile(QStringLiteral("Captain")), "killButton");
    // Looked up again after each step, since a kill or revival may have drawn the section anew.
    killed = section(QStringLiteral("killedUnitsSection"));
    ASSERT_NE(killed, nullptr);
    EXPECT_EQ(tileNames(killed), QStringList{QStringLiteral("Intercessor Squad + Captain")});

    // Revive on the combined entry brings both back.
    click(tile(QStringLiteral("Intercessor Squad + Captain"), killed), "killButton");
    // Both ids must be gone. If just one of the two were revived, the group would not come back as
    // an attached tile either.
    EXPECT_TRUE(state->player.killedUnitIds.empty());
    EXPECT_EQ(categoryNames().front(), QStringLiteral("Attached Units"));
    EXPECT_EQ(section(QStringLiteral("killedUnitsSection")), nullptr);

    // "Kill all" from the menu gives one combined entry at once.
    click(tile(QStringLiteral("Intercessor Squad + Captain")), "killButton");
    sheetButton(QStringLiteral("Kill all"))->click();
    processEvents();
    killed = section(QStringLiteral("killedUnitsSection"));
    ASSERT_NE(killed, nullptr);
    EXPECT_EQ(tileNames(killed), QStringList{QStringLiteral("Intercessor Squad + Captain")});
    // The two kills made one by one are logged with name and id, bodyguard first. The revival and
    // the later "Kill all" come as single calls for 2 units, not as two calls each.
    EXPECT_EQ(tracking.log, (std::vector<std::string>{"kill Intercessor Squad " + squadB, "kill Captain " + captainId,
                                                       "revive all 2", "kill all 2"}));
    // Four actions, so at least four updates. The check is a lower bound because an action may
    // push more than once.
    EXPECT_GE(overlayPushes, 4);
}

// Both squads are called Intercessor Squad, so a tap that found its unit by name could land on
// squad A. The starting values of 7 and 4 show which one was read and which one was written.
TEST_F(RosterPanelTest, ACombinedTilesCounterChangesItsOwnSquadNotTheOtherOfThatName) {
    BUILD_REAL_LIST();
    open();
    QWidget* combined = tile(QStringLiteral("Intercessor Squad + Captain"));
    expand(combined);
    QWidget* row = nullptr;
    for (auto* r : combined->findChildren<QWidget*>(QStringLiteral("counterRow")))
        if (r->property("counterName") == QStringLiteral("Wounds")) row = r;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("counterValue"))->text(), QStringLiteral("7"));
    // The combined tile names the unit a counter comes from, without its leader's name.
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("counterFrom"))->text(), QStringLiteral("From: Intercessor Squad"));
    row->findChild<QToolButton*>(QStringLiteral("counterPlus"))->click();
    processEvents();
    // 7 + 1 on the bodyguard of the group.
    EXPECT_EQ(*selection(squadB).counters->find("Wounds"), 8);
    EXPECT_EQ(*selection(squadA).counters->find("Wounds"), 4) << "the squad outside the group keeps its counter";
}

// A counter tap on the list under edit redraws the row it names and nothing else: the other
// units' tiles are the same widgets afterwards, and the panel is not built again.
TEST_F(RosterPanelTest, ACounterTapRedrawsOnlyTheRowItChanges) {
    BUILD_REAL_LIST();
    open();
    expand(tile(QStringLiteral("Intercessor Squad + Captain")));
    // Finds the visible row of a counter in a tile or, with a leading "#", in the card of that
    // object name: "#listCountersCard" looks in the widget listCountersCard. Null when either the
    // holder or the row is missing.
    auto counterRowIn = [this](const QString& within, const QString& name) -> QWidget* {
        QWidget* holder = within.startsWith(QLatin1Char('#')) ? panel->findChild<QWidget*>(within.mid(1)) : tile(within);
        if (!holder) return nullptr;
        for (auto* r : holder->findChildren<QWidget*>(QStringLiteral("counterRow")))
            if (r->isVisibleTo(panel) && r->property("counterName") == name) return r;
        return nullptr;
    };
    const struct {
        const char* name;
        QString within;  // a tile's name, or "#" and a card's object name
        QString counter;
        QString after;
    } taps[] = {
        {"a unit's counter on a combined tile", QStringLiteral("Intercessor Squad + Captain"), QStringLiteral("Wounds"), QStringLiteral("8")},
        {"the list's own counter", QStringLiteral("#listCountersCard"), QStringLiteral("Command"), QStringLiteral("3")},
    };
    for (const auto& t : taps) {
        SCOPED_TRACE(t.name);
        // A QPointer turns null when its widget is deleted. A plain pointer would not show that,
        // and a new tile could even get the old address.
        QPointer<QWidget> rhino = tile(QStringLiteral("Rhino"));
        QPointer<QWidget> squad = tile(QStringLiteral("Intercessor Squad"));
        ASSERT_TRUE(rhino && squad);
        // Taken anew for each tap, so opening the tile before the loop does not count.
        const int builds = panel->buildCount();
        QWidget* row = counterRowIn(t.within, t.counter);
        ASSERT_NE(row, nullptr);
        row->findChild<QToolButton*>(QStringLiteral("counterPlus"))->click();
        processEvents();
        EXPECT_EQ(panel->buildCount(), builds) << "the panel was built again";
        // Two things are needed: the old widget still lives, and it is still the one shown under
        // that name.
        EXPECT_TRUE(rhino && rhino == tile(QStringLiteral("Rhino")));
        EXPECT_TRUE(squad && squad == tile(QStringLiteral("Intercessor Squad")));
        // The row that was tapped belongs to the part that is redrawn, so its new value is read
        // from a fresh lookup.
        row = counterRowIn(t.within, t.counter);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("counterValue"))->text(), t.after);
    }
    // One tap went to the squad and one to the list's own counter, so squad B rose by 1 in all and
    // not by 2.
    EXPECT_EQ(*selection(squadB).counters->find("Wounds"), 8);
    EXPECT_EQ(*selection(squadA).counters->find("Wounds"), 4);
    EXPECT_TRUE(tile(QStringLiteral("Intercessor Squad + Captain"))->findChild<QWidget*>(QStringLiteral("unitTileBody"))->isVisibleTo(panel))
        << "the redrawn tile stays open";

    // A change that moves a row still draws the whole panel: the Captain now leads the other
    // squad, whose counter the combined tile shows.
    const int builds = panel->buildCount();
    // The result of the edit is not waited for; the events below give the panel the chance to hear
    // of it.
    controller->pipeline().documents().editorSession().apply(AttachUnitEdit(captainId, squadA)).detach();
    processEvents();
    EXPECT_GT(panel->buildCount(), builds);
    // The new group is led by another bodyguard and so is remembered under squad A's id, which has
    // not been opened in this test.
    expand(tile(QStringLiteral("Intercessor Squad + Captain")));
    QWidget* row = counterRowIn(QStringLiteral("Intercessor Squad + Captain"), QStringLiteral("Wounds"));
    ASSERT_NE(row, nullptr);
    // Squad A's counter, still at 4. An 8 here would mean that the tile still shows the former
    // bodyguard.
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("counterValue"))->text(), QStringLiteral("4"));
}

// One model more in a squad changes its points, not where any row stands: the panel is not built
// again; the squad's row and the points badges of the categories are drawn again in place.
TEST_F(RosterPanelTest, APointsChangeRedrawsTheRowAndTheCategoryBadgesInPlace) {
    BUILD_REAL_LIST();
    open();
    QPointer<QWidget> rhino = tile(QStringLiteral("Rhino"));
    QPointer<QWidget> combined = tile(QStringLiteral("Intercessor Squad + Captain"));
    QPointer<QWidget> squad = tile(QStringLiteral("Intercessor Squad"));
    ASSERT_TRUE(rhino && combined && squad);
    CollapsibleCard* category = nullptr;
    // The category is found by asking which card contains the squad's tile, so the test does not
    // depend on the category's name.
    for (CollapsibleCard* c : categories())
        if (c->isAncestorOf(squad)) category = c;
    ASSERT_NE(category, nullptr);
    // The category's own badge, in its header, not a row's.
    auto badgeNumber = [](QWidget* card) -> std::int64_t {
        // Climbs from each badge towards the card and passes over those that sit in a unit tile.
        // The number is the text before the first space, so "160 pts" gives 160; -1 means that the
        // header has no badge.
        for (auto* badge : card->findChildren<QLabel*>(QStringLiteral("pointsBadge"))) {
            bool inRow = false;
            for (QWidget* w = badge; w && w != card; w = w->parentWidget()) inRow = inRow || w->objectName() == QStringLiteral("unitTile");
            if (!inRow) return badge->text().section(QLatin1Char(' '), 0, 0).toLongLong();
        }
        return -1;
    };
    const std::int64_t badgeBefore = badgeNumber(category);
    Selection* models = nullptr;
    // Needs a model entry that stands for more than one model, as its number can be raised without
    // adding another row to the squad.
    for (const auto& child : selection(squadA).children())
        if (child->type == "model" && child->number > 1) models = child.get();
    ASSERT_NE(models, nullptr);
    const std::int64_t pointsBefore = controller->pipeline().totalPoints.value();
    const int builds = panel->buildCount();

    OptionCountEdit more(controller->pipeline().rulesState(), OptionCountEdit::Kind::plus, {squadA, squadA, models->id},
                         controller->pipeline().rulesState().getSharedEntryForSelection(*models));
    // The edit is finished before the events run, so the checks below see a panel that could
    // already have drawn the new points.
    waitFor(controller->pipeline().documents().editorSession().apply(more));
    processEvents();
    const std::int64_t delta = controller->pipeline().totalPoints.value() - pointsBefore;
    // Without a real difference the badge check below would pass on a panel that had not drawn
    // anything.
    ASSERT_NE(delta, 0) << "one model more did not change the points";
    EXPECT_EQ(panel->buildCount(), builds) << "the panel was built again";
    EXPECT_TRUE(rhino && rhino == tile(QStringLiteral("Rhino")));
    EXPECT_TRUE(combined && combined == tile(QStringLiteral("Intercessor Squad + Captain")));
    // Squad A is the one unit that changed, so its category must rise by exactly as much as the
    // whole list did.
    EXPECT_EQ(badgeNumber(category), badgeBefore + delta);
    // The squad's tile may be a new widget, so it is fetched again, while the two others above
    // must be the same as before.
    QWidget* redrawn = tile(QStringLiteral("Intercessor Squad"));
    ASSERT_NE(redrawn, nullptr);
    EXPECT_TRUE(category->isAncestorOf(redrawn));
    auto* cost = redrawn->findChild<QLabel*>(QStringLiteral("pointsBadge"));
    ASSERT_NE(cost, nullptr);
    // The expected text comes from the cost service, so the check follows the game data's points
    // and not a number written down here.
    EXPECT_EQ(cost->text().toStdString(), CostService::getSelectionCostText(selection(squadA), *list, CostNames::of(controller->pipeline().rulesState().gameSystem())));
}

// A row's buttons name their unit by id: pressed after the unit was taken out of the tree and
// another put in, a counter button changes nothing; once the unit is back under its id (a list
// read again), the same button reaches it.
TEST_F(RosterPanelTest, AButtonOfARemovedUnitChangesNoOtherUnitAndReachesItWhenBack) {
    BUILD_REAL_LIST();
    open();
    expand(tile(QStringLiteral("Intercessor Squad")));
    // A QPointer, because the test has to know that the button itself survives while the unit
    // behind it is exchanged.
    QPointer<QToolButton> stalePlus;
    for (auto* r : tile(QStringLiteral("Intercessor Squad"))->findChildren<QWidget*>(QStringLiteral("counterRow")))
        if (r->property("counterName") == QStringLiteral("Wounds")) stalePlus = r->findChild<QToolButton*>(QStringLiteral("counterPlus"));
    ASSERT_TRUE(stalePlus);

    // Changed in place, before the panel hears of it.
    Force& force = *list->forces().front();
    // The force is changed directly and not by an edit, so the panel still shows the row of a unit
    // that is no longer in the tree.
    force.removeSelection(&selection(squadA));
    // Same name but another id, so a button that looked for its unit by name would change this
    // one.
    Selection& fresh = force.addSelection(std::make_unique<Selection>("fresh", "Intercessor Squad", "fresh-entry", 1));
    ASSERT_TRUE(stalePlus);
    stalePlus->click();
    processEvents();
    EXPECT_FALSE(fresh.counters && fresh.counters->contains("Wounds")) << "the new unit got the removed unit's tap";
    EXPECT_EQ(*selection(squadB).counters->find("Wounds"), 7);

    // Back under squad A's id but with another entry id and a new object: the id alone has to be
    // enough to find it.
    auto back = std::make_unique<Selection>(squadA, "Intercessor Squad", "back-entry", 1);
    back->setCounter("Wounds", 4);
    Selection& readded = force.addSelection(std::move(back));
    ASSERT_TRUE(stalePlus);
    stalePlus->click();
    processEvents();
    // 4 + 1. The tap made while the unit was away is not made up for, or this would be 6.
    EXPECT_EQ(*readded.counters->find("Wounds"), 5);
    EXPECT_FALSE(fresh.counters && fresh.counters->contains("Wounds"));
    EXPECT_EQ(*selection(squadB).counters->find("Wounds"), 7);
}

TEST_F(RosterPanelTest, ACounterTapOnAnotherUsersListNeverReachesTheFile) {
    BUILD_REAL_LIST();
    // Saved once first, so there is a file to compare with; the wait lets a write that is still
    // under way end before the contents are read.
    waitFor(controller->saveArmyList(list));
    processEvents(50);
    const QString before = readListFile();
    ASSERT_FALSE(before.isEmpty());

    // A profile view shows somebody else's list: counters can be tapped, but nothing may be
    // written.
    open(false, /*isProfileView=*/true);
    auto* counters = section(QStringLiteral("listCountersCard"));
    ASSERT_NE(counters, nullptr);
    counters->findChild<QToolButton*>(QStringLiteral("counterPlus"))->click();
    // Longer than the other waits, since the test looks for something that must not happen and a
    // late write has to have its chance to show up.
    processEvents(200);
    // 2 from buildList plus this tap. The next tap, from the owner's view, goes on from here.
    EXPECT_EQ(*list->counters->find("Command"), 3) << "the change is kept in memory";
    EXPECT_EQ(readListFile(), before);

    // The owner's own view writes it.
    open();
    section(QStringLiteral("listCountersCard"))->findChild<QToolButton*>(QStringLiteral("counterPlus"))->click();
    // The write comes some time after the tap, so the file is read again and again until it
    // differs, for 5 seconds at most.
    QElapsedTimer timer;
    timer.start();
    while (readListFile() == before && timer.elapsed() < 5000) processEvents(20);
    EXPECT_NE(readListFile(), before);
}

// Follows one use of the missile through its outputs: the stored string, the redrawn tile and a
// second store that reads the string back.
TEST_F(RosterPanelTest, AOneShotUseIsMarkedAndStoredUnderThePlayersKey) {
    BUILD_REAL_LIST();
    open();
    QWidget* rhino = tile(QStringLiteral("Rhino"));
    ASSERT_NE(rhino, nullptr);
    expand(rhino);
    // Takes the usage row by the start of its label, since a mark such as "(used)" may follow the
    // weapon's name.
    QWidget* usage = nullptr;
    for (auto* r : rhino->findChildren<QWidget*>(QStringLiteral("usageRow")))
        if (r->findChild<QLabel*>(QStringLiteral("profileName"))->text().startsWith(QStringLiteral("Hunter-killer missile"))) usage = r;
    ASSERT_NE(usage, nullptr) << "the one-shot weapon has a counter";
    usage->findChild<QToolButton*>(QStringLiteral("usageMark"))->click();
    processEvents();

    // The search cannot come up empty: buildList chose this owner because it has a profile of that
    // name, and fails without one.
    const Profile& missile = *std::find_if(missileOwner->profiles->begin(), missileOwner->profiles->end(),
                                           [](const Profile& p) { return p.name == "Hunter-killer missile"; });
    // A weapon is named by three parts joined with "::": the unit's id, the entry id of the
    // selection that carries it, and the profile's id. The stored value adds ":1" for one use.
    const std::string id = rhinoId + "::" + missileOwner->entryId + "::" + missile.id;
    EXPECT_EQ(kv->getString("used_weapons_player1_" + list->id).value_or(""), id + ":1");
    // The mark changes the label, so tile and label are looked up again.
    rhino = tile(QStringLiteral("Rhino"));
    QLabel* label = nullptr;
    for (auto* l : rhino->findChildren<QLabel*>(QStringLiteral("profileName")))
        if (l->text().startsWith(QStringLiteral("Hunter-killer missile"))) label = l;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Hunter-killer missile (used)"));
    EXPECT_NE(rhino->findChild<QToolButton*>(QStringLiteral("usageUnmark")), nullptr);
    EXPECT_EQ(rhino->findChild<QToolButton*>(QStringLiteral("usageMark")), nullptr) << "at the limit only take-back remains";

    // A second store over the same key-value data, which knows nothing of the tap. What it returns
    // can only have come from the stored string.
    InGameUsageStore fresh(kv.get());
    const auto loaded = fresh.loadUsedWeaponCounts(list->id, false);
    ASSERT_NE(loaded.find(id), nullptr);
    EXPECT_EQ(*loaded.find(id), 1);
}

// The keys are sent to whatever has the focus and the result is read back as a row number, so the
// test also covers that the focus is not lost when a tile is drawn again.
TEST_F(RosterPanelTest, ArrowKeysMoveBetweenUnitTilesAndEnterTogglesOne) {
    BUILD_REAL_LIST();
    open();
    const auto rows = panel->navList()->rows();
    // One row for each tile: the combined unit, the other squad and the Rhino. Category headers
    // are not rows.
    ASSERT_EQ(rows.size(), 3u);
    // Asks for the rows on each call and does not keep them, because opening a tile may replace
    // its widget. -1 when the focus is in none of them.
    auto focusedRow = [&]() -> int {
        const auto now = panel->navList()->rows();
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i]->containsFocus()) return static_cast<int>(i);
        return -1;
    };
    rows.front()->focusRow(true);
    processEvents();
    EXPECT_EQ(focusedRow(), 0);
    pressKey(Qt::Key_Down);
    EXPECT_EQ(focusedRow(), 1);
    pressKey(Qt::Key_End);
    // End goes to the last of the three rows, index 2, and Home below returns to index 0.
    EXPECT_EQ(focusedRow(), 2);
    pressKey(Qt::Key_Home);
    EXPECT_EQ(focusedRow(), 0);

    // Read before the first toggle, so both toggles are checked against the same unit.
    const std::string id = panel->navList()->rows().front()->property("selectionId").toString().toStdString();
    pressKey(Qt::Key_Return);
    EXPECT_TRUE(state->expandedUnits[id]);
    auto* body = panel->navList()->rows().front()->findChild<QWidget*>(QStringLiteral("unitTileBody"));
    EXPECT_TRUE(body->isVisibleTo(panel));
    // An open tile must have its tables and not just a visible, empty body.
    EXPECT_FALSE(body->findChildren<QWidget*>(QStringLiteral("profileTable")).isEmpty());
    pressKey(Qt::Key_Return);
    EXPECT_FALSE(state->expandedUnits[id]);
    EXPECT_EQ(focusedRow(), 0) << "the focus stays on the toggled tile";
}

TEST_F(RosterPanelTest, TheCalculatorOpensWithTheTilesWeaponsAndTheOtherUnitsAsCandidates) {
    BUILD_REAL_LIST();
    open();
    click(tile(QStringLiteral("Intercessor Squad + Captain")), "calculatorButton");
    processEvents(50);
    const QVariantMap args = calculatorArguments.toMap();
    ASSERT_TRUE(args.contains(QStringLiteral("selection")));
    const auto sel = args.value(QStringLiteral("selection")).value<MathhammerSelectionArgument>();
    // The combined tile goes by the bodyguard's id but carries the name of both units.
    EXPECT_EQ(sel.id, squadB);
    EXPECT_EQ(sel.name, "Intercessor Squad + Captain");
    const auto weapons = args.value(QStringLiteral("weaponProfiles")).value<MathhammerProfilesArgument>();
    ASSERT_FALSE(weapons.empty());
    std::set<std::string> keys;
    // insert reports false for a key that is already there, so each weapon must have a key of its
    // own, also when several models carry the same weapon.
    for (const auto& w : weapons) EXPECT_TRUE(keys.insert(profileKey(w)).second) << "weapon listed twice: " << w.name;
    const auto counts = args.value(QStringLiteral("profileCounts")).value<MathhammerCountsArgument>();
    // One count for each weapon profile: duplicates are merged into a number and not listed again.
    EXPECT_EQ(counts.size(), weapons.size());
    const auto candidates = args.value(QStringLiteral("attackerCandidates")).value<MathhammerCandidatesArgument>();
    // The candidates come as a function, which the test calls for the units; an empty function
    // would be false here.
    ASSERT_TRUE(candidates);
    std::vector<std::string> ids;
    for (const auto& a : candidates()) ids.push_back(a.id());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), squadB), 0) << "the calculator's own unit is no candidate";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), squadA), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), rhinoId), 1);
}

// Stratagem cards and the use sheet, without game data: the texts and the tracker's record.
class StratagemPanelTest : public ShellFixture {
protected:
    // Prepares the same four stratagems for both sides, so a test may open either panel. The list
    // is left out: the panel must show its stratagems without one.
    void SetUp() override {
        ShellFixture::SetUp();
        kv = KeyValueStore::memory();
        state = std::make_unique<RosterViewState>(kv.get());
        state->tracking = &tracking;
        auto strat = [](std::string id, std::string name, std::int64_t cp, std::string key, std::string phase) {
            Stratagem s;
            s.id = std::move(id);
            s.name = std::move(name);
            s.cpCost = cp;
            s.key = std::move(key);
            s.effectRules = "Effect text";
            s.phases = {std::move(phase)};
            return s;
        };
        auto& ref = state->side(true).reference;
        ref.detachmentName = "Gladius Task Force";
        // The spellings are mixed, with "yourturn" beside "EitherPlayer" and one name in small
        // letters, so the order checked below cannot come from a plain comparison of the texts.
        ref.stratagems = {strat("s1", "Storm of Fire", 1, "yourturn", "Shooting phase"),
                          strat("s2", "armour of contempt", 2, "EitherPlayer", "Any phase"),
                          strat("s3", "Honour the Chapter", 2, "opponentsturn", "Fight phase"),
                          strat("s4", "Adaptive Strategy", 0, "other", "Command phase")};
        state->side(false).reference = ref;
    }
    // Does not delete an earlier panel. A test that opens a second one deletes the first itself.
    RosterPanel* open(bool isOpponent) {
        RosterPanel::Inputs in;
        in.isOpponent = isOpponent;
        in.state = state.get();
        in.listId = "list";
        in.sideKey = isOpponent ? "opp" : "player";
        panel = new RosterPanel(in, root_);
        panel->resize(800, 600);
        panel->show();
        processEvents();
        return panel;
    }
    QStringList cardNames() const {
        QStringList out;
        for (auto* c : panel->findChildren<CollapsibleCard*>(QStringLiteral("stratagemCard")))
            if (c->isVisibleTo(panel)) out << title(c);
        return out;
    }
    // Null when the phase filter hides the card or there is none of that name.
    CollapsibleCard* card(const QString& name) const {
        for (auto* c : panel->findChildren<CollapsibleCard*>(QStringLiteral("stratagemCard")))
            if (c->isVisibleTo(panel) && title(c) == name) return c;
        return nullptr;
    }
    // Gives an empty string when no sheet is open or the sheet has no such label, so a missing
    // warning can be tested by its empty text.
    QString sheetText(const char* name) const {
        auto* l = panel->openSheet() ? panel->openSheet()->findChild<QLabel*>(QLatin1String(name)) : nullptr;
        return l ? l->text() : QString();
    }

    // Declared before the view state, which keeps a pointer to it, and therefore destroyed after
    // it. The same holds for the key-value store.
    FakeTracking tracking;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<RosterViewState> state;
    RosterPanel* panel = nullptr;
};

TEST_F(StratagemPanelTest, CardsAreOrderedByTurnThenNameAndThePhaseFilterKeepsAnyPhase) {
    open(true);
    // By name alone Adaptive Strategy would be first; its key "other" puts it last. Within the
    // first two, "armour" comes before "Storm" although small letters sort after capitals in a
    // plain comparison.
    EXPECT_EQ(cardNames(), (QStringList{"armour of contempt", "Storm of Fire", "Honour the Chapter", "Adaptive Strategy"}));
    QToolButton* shooting = nullptr;
    // The chip says "Shooting" while the stratagem's phase is "Shooting phase", so the panel has
    // to match the two.
    for (auto* chip : panel->findChildren<QToolButton*>(QStringLiteral("phaseChip")))
        if (chip->text() == QStringLiteral("Shooting")) shooting = chip;
    ASSERT_NE(shooting, nullptr);
    shooting->click();
    processEvents();
    // Storm of Fire has the chosen phase and armour of contempt has "Any phase"; the Fight and
    // Command cards go. The order of the rest stays as it was.
    EXPECT_EQ(cardNames(), (QStringList{"armour of contempt", "Storm of Fire"}));

    // An opened card is remembered by the view state, so the overlay and the next build see it.
    card(QStringLiteral("Storm of Fire"))->setExpanded(true);
    // Kept under the stratagem's id, not its name or its place, which the filter can change.
    EXPECT_TRUE(state->expandedStratagems["s1"]);
    panel->rebuild();
    // The rebuilt panel makes its cards from the state. The second check shows that one card was
    // remembered and not all opened.
    EXPECT_TRUE(card(QStringLiteral("Storm of Fire"))->isExpanded());
    EXPECT_FALSE(card(QStringLiteral("armour of contempt"))->isExpanded());
}

// Honour the Chapter costs 2 CP. With 3 CP the opponent can pay and the sheet asks to confirm;
// with 1 CP it warns but still lets the use be logged.
TEST_F(StratagemPanelTest, TheUseSheetWarnsOfTooFewCpAndLogsAnyway) {
    struct Case {
        std::int64_t cp;
        QString costLine;
        bool warns;
        QString confirm;
    };
    for (const Case& c : {Case{3, QStringLiteral("2 CP   (opponent has 3 CP)"), false, QStringLiteral("Confirm")},
                          Case{1, QStringLiteral("2 CP   (opponent has 1 CP)"), true, QStringLiteral("Log anyway")}}) {
        SCOPED_TRACE(c.costLine.toStdString());
        // Index 1 is the opponent, whose panel is opened below. It is set before that, so the new
        // panel cannot have read the other value.
        tracking.cp[1] = c.cp;
        tracking.log.clear();
        // Null in the first round, where delete does nothing; in the second it removes the panel
        // of the first case.
        delete panel;
        open(true);
        auto* use = card(QStringLiteral("Honour the Chapter"))->findChild<QPushButton*>(QStringLiteral("stratagemUse"));
        ASSERT_NE(use, nullptr);
        use->click();
        processEvents();
        EXPECT_EQ(sheetText("stratagemCostLine"), c.costLine);
        // The warning label must be missing or empty when there is CP enough, and present when
        // there is not.
        EXPECT_EQ(!sheetText("notEnoughCp").isEmpty(), c.warns);
        if (c.warns) {
            EXPECT_EQ(sheetText("notEnoughCp"), QStringLiteral("Not enough CP"));
        }
        auto* confirm = panel->openSheet()->findChild<QPushButton*>(QStringLiteral("stratagemConfirm"));
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->text(), c.confirm);
        confirm->click();
        processEvents(20);
        // The same record in both cases: too few CP changes the wording on the sheet, not what is
        // logged or the cost of 2.
        EXPECT_EQ(tracking.log, std::vector<std::string>{"stratagem Honour the Chapter 2"});
        bool snack = false;
        // Searched in the whole window, not just in the panel.
        for (auto* l : window_->findChildren<QLabel*>())
            if (l->text() == QStringLiteral("Stratagem used")) snack = true;
        EXPECT_TRUE(snack) << "the snackbar says the stratagem was used";
    }
}

TEST_F(StratagemPanelTest, NoUseButtonWithoutTrackingAndCancelLogsNothing) {
    tracking.active = false;
    open(false);
    // Without a tracked game there is nowhere to record a use, so the cards are shown without the
    // button.
    EXPECT_EQ(panel->findChildren<QPushButton*>(QStringLiteral("stratagemUse")).size(), 0);
    // open() leaves the old panel standing, and the next card lookup must find the new one.
    delete panel;
    tracking.active = true;
    open(false);
    card(QStringLiteral("Storm of Fire"))->findChild<QPushButton*>(QStringLiteral("stratagemUse"))->click();
    processEvents();
    auto* cancel = panel->openSheet()->findChild<QPushButton*>(QStringLiteral("stratagemCancel"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    processEvents(20);
    // Opening the sheet and leaving it by Cancel must not reach the tracker at all.
    EXPECT_TRUE(tracking.log.empty());
}

}  // namespace
}  // namespace tallyhorn::test

namespace tallyhorn::test {
namespace {

// Datasheet tables on small hand-made units: the columns, the fallbacks and the labels.
class ProfileTableTest : public ShellFixture {
protected:
    // Builds a profile from name and value pairs and keeps their order, which the column tests
    // depend on.
    static Profile profile(std::string name, std::string type, std::vector<std::pair<std::string, std::string>> values) {
        Profile p;
        // The id is copied from the name before the name is moved away in the next line; the other
        // way round it could be empty.
        p.id = name;
        p.name = std::move(name);
        p.typeName = std::move(type);
        for (auto& [n, v] : values) p.characteristics.emplace_back(n, "", v);
        return p;
    }
    // Adds a unit with one model entry of the given count and marks it as open in the view state.
    // It has to be called before open() for the tables to be there when a test looks for them.
    Selection& addUnit(const std::string& id, std::vector<Profile> profiles, std::int64_t models = 1) {
        auto unit = std::make_unique<Selection>(id, "Unit " + id, "entry-" + id, 1);
        unit->type = "unit";
        unit->categories = std::vector<Category>{Category{true, "battleline", "link", "Battleline", {}, {}}};
        unit->profiles = std::move(profiles);
        auto model = std::make_unique<Selection>(id + "-m", "Trooper", "entry-" + id + "-m", models);
        model->type = "model";
        unit->addChild(std::move(model));
        state->expandedUnits[id] = true;
        return list->forces().front()->addSelection(std::move(unit));
    }
    void SetUp() override {
        ShellFixture::SetUp();
        kv = KeyValueStore::memory();
        state = std::make_unique<RosterViewState>(kv.get());
        // The system id decides on the layout: this one gets the datasheet tables, and a test that
        // wants the generic one puts another list in its place before open().
        list = std::make_shared<ArmyList>("list", "Tables", "wh40k-10e");
        list->addForce(std::make_shared<Force>("f", "Army Roster", "cat", "Test Faction", "1"));
    }
    void open() {
        RosterPanel::Inputs in;
        in.armyList = list;
        in.state = state.get();
        in.listId = "list";
        panel = new RosterPanel(in, root_);
        panel->resize(900, 700);
        panel->show();
        processEvents();
    }
    // Looks for the unit by its id and then for the table by its title, since several units can
    // have a table with the same title.
    QWidget* table(const std::string& unitId, const QString& title) const {
        for (auto* t : panel->findChildren<QWidget*>(QStringLiteral("unitTile")))
            if (t->property("selectionId").toString() == q(unitId))
                for (auto* tab : t->findChildren<QWidget*>(QStringLiteral("profileTable")))
                    if (tab->property("title") == title) return tab;
        return nullptr;
    }
    // Reads the column names from left to right and passes over empty grid cells. A table without
    // a header row gives an empty list.
    static QStringList header(QWidget* table) {
        QStringList out;
        auto* row = table->findChild<QWidget*>(QStringLiteral("profileHeader"));
        if (!row) return out;
        auto* grid = static_cast<QGridLayout*>(row->layout());
        for (int c = 0; c < grid->columnCount(); ++c)
            if (auto* item = grid->itemAtPosition(0, c)) out << static_cast<QLabel*>(item->widget())->text();
        return out;
    }

    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<RosterViewState> state;
    std::shared_ptr<ArmyList> list;
    RosterPanel* panel = nullptr;
};

// A keyword chip tapped after the unit's tree was rebuilt (its selections freed and made anew,
// as a reload does) describes the keyword from the unit as it is now.
TEST_F(ProfileTableTest, AKeywordChipReadsTheUnitAsItIsWhenTapped) {
    // Used twice with the same unit id and rule name, so the two units differ in the rule's text
    // alone.
    auto withRule = [&](const std::string& text) {
        Selection& unit = addUnit("u", {profile("Marine", "Unit", {{"M", "6\""}, {"Keywords", "Deep Strike"}})});
        unit.rules = std::vector<Rule>{Rule("r1", "Deep Strike", text, false)};
    };
    withRule("Arrives from reserves.");
    open();
    // The tile of "u" is already open, so its keyword chips can be found right after the panel is
    // shown.
    QPushButton* chip = nullptr;
    for (auto* c : panel->findChildren<QPushButton*>(QStringLiteral("keywordChip")))
        if (c->isVisibleTo(panel) && c->text() == QStringLiteral("Deep Strike")) chip = c;
    ASSERT_NE(chip, nullptr);

    Force& force = *list->forces().front();
    // Takes out the unit that the chip was drawn for. The panel is not told, so the chip on screen
    // is still the old one when it is clicked.
    force.removeSelection(force.selections.front().get());
    withRule("Arrives late.");
    clickWhereShown(chip);
    processEvents();
    // The dialog may hang under any top-level window, so all of them are searched for a visible
    // one.
    QLabel* body = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        for (auto* d : w->findChildren<QDialog*>(QStringLiteral("ruleDialog")))
            if (d->isVisible()) body = d->findChild<QLabel*>(QStringLiteral("ruleDialogBody"));
    ASSERT_NE(body, nullptr);
    // The new text and not "Arrives from reserves.": the rule is looked up at the moment of the
    // tap.
    EXPECT_TRUE(body->text().contains(QStringLiteral("Arrives late."))) << body->text().toStdString();
    // Closed by the test, so no dialog stays open into the next one.
    body->window()->close();
}

TEST_F(ProfileTableTest, TheInvulnerableSaveColumnFollowsSvOrIsAppendedOrDropped) {
    struct Case {
        std::string id;
        std::vector<Profile> profiles;
        QStringList expected;
    };
    // In the first case one of two profiles has a save, and the column appears right after SV. In
    // the second the single value is a blank, so the column goes, although it is spelt "insv". In
    // the third there is no SV to follow, so the column comes last.
    const std::vector<Case> cases = {
        {"after-sv",
         {profile("Marine", "Unit", {{"M", "6\""}, {"T", "4"}, {"SV", "3+"}, {"W", "2"}}),
          profile("Sergeant", "Unit", {{"M", "6\""}, {"T", "4"}, {"SV", "3+"}, {"W", "2"}, {"InSv", "4+"}})},
         {"M", "T", "SV", "InSv", "W"}},
        {"dropped", {profile("Marine", "Unit", {{"M", "6\""}, {"Sv", "3+"}, {"insv", " "}, {"W", "2"}})}, {"M", "Sv", "W"}},
        {"appended",
         {profile("Drone", "Unit", {{"M", "10\""}, {"T", "4"}, {"W", "1"}}),
          profile("Shield Drone", "Unit", {{"M", "10\""}, {"T", "4"}, {"W", "1"}, {"InSv", "5+"}})},
         {"M", "T", "W", "InSv"}},
    };
    // All units go into one list and one panel, so a column found in one unit's table must not
    // show up in another's.
    for (const auto& c : cases) addUnit(c.id, c.profiles);
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        QWidget* t = table(c.id, QStringLiteral("Unit Profiles"));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(header(t), c.expected);
    }
}

TEST_F(ProfileTableTest, MeleeRowsShowTheirWsUnderBsAfterOneDividerAndOneProfileUnitsCountModels) {
    // One ranged weapon and two melee weapons, the second with an empty WS, for a unit of five
    // models with a single unit profile.
    addUnit("u",
            {profile("Assault Squad", "Unit", {{"M", "6\""}, {"T", "4"}}),
             profile("Bolt pistol", "Ranged Weapons", {{"Range", "12\""}, {"A", "1"}, {"BS", "3+"}, {"S", "4"}}),
             profile("Chainsword", "Melee Weapons", {{"Range", "Melee"}, {"A", "3"}, {"WS", "3+"}, {"S", "4"}}),
             profile("Power fist", "Melee Weapons", {{"Range", "Melee"}, {"A", "2"}, {"WS", ""}, {"S", "8"}})},
            5);
    open();
    QWidget* weapons = table("u", QStringLiteral("Weapon Profiles"));
    ASSERT_NE(weapons, nullptr);
    // There is no WS column of its own; the header has the ranged weapons' columns.
    EXPECT_EQ(header(weapons), (QStringList{"Range", "A", "BS", "S"}));
    // Two melee weapons but one divider: it stands between the two kinds and not before each row.
    EXPECT_EQ(weapons->findChildren<QFrame*>(QStringLiteral("meleeDivider")).size(), 1);
    std::map<QString, QString> bsColumn;
    for (auto* block : weapons->findChildren<QWidget*>(QStringLiteral("profileBlock"))) {
        auto* grid = static_cast<QGridLayout*>(block->findChild<QWidget*>(QStringLiteral("profileValues"))->layout());
        // Column 2 is BS, counted from 0 in the header Range, A, BS, S that was checked above.
        bsColumn[block->property("profileName").toString()] = grid->itemAtPosition(0, 2)->widget()->findChild<QLabel*>()->text();
    }
    EXPECT_EQ(bsColumn[QStringLiteral("Bolt pistol")], QStringLiteral("3+"));
    EXPECT_EQ(bsColumn[QStringLiteral("Chainsword")], QStringLiteral("3+")) << "WS stands in for a missing BS";
    // An empty WS is not carried over as a blank cell but shown as a dash.
    EXPECT_EQ(bsColumn[QStringLiteral("Power fist")], QStringLiteral("-"));

    QWidget* unit = table("u", QStringLiteral("Unit Profiles"));
    ASSERT_NE(unit, nullptr);
    // The number comes from the five models of the child entry; the unit's own selection has the
    // number 1.
    EXPECT_EQ(unit->findChild<QLabel*>(QStringLiteral("profileName"))->text(), QStringLiteral("Assault Squad (x5)"));
}

TEST_F(ProfileTableTest, OtherGameSystemsGetTheGenericLayoutInsideTheSameTable) {
    // Takes the place of the list from SetUp. It must happen before addUnit, which adds to the
    // list that is current then.
    list = std::make_shared<ArmyList>("list", "Cars", "gaslands");
    list->addForce(std::make_shared<Force>("f", "Team", "cat", "Team", "1"));
    addUnit("car", {profile("Buggy", "Vehicle", {{"Hull", "6"}, {"Handling", "4"}, {"Special Rules", "Roll Cage: a long text"}}),
                    profile("Ram", "Abilities", {{"Description", "Once per battle, ram."}})});
    open();
    QWidget* t = table("car", QStringLiteral("Other Profiles"));
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->findChild<GenericProfileList*>(), nullptr);
    // The datasheet header must be missing, or both layouts would have been drawn into the table.
    EXPECT_EQ(t->findChild<QWidget*>(QStringLiteral("profileHeader")), nullptr);
    EXPECT_NE(t->findChild<QWidget*>(QStringLiteral("otherProfilesFooter")), nullptr) << "the footer follows both layouts";
}

}  // namespace
}  // namespace tallyhorn::test

namespace tallyhorn::test {
namespace {

// Which sections the panel shows, in which order, for small hand-made lists and references.
class PanelSectionsTest : public ShellFixture {
protected:
    // One switch for each condition that can bring or remove a section. The cases name just the
    // members they change, and designated initialisers have to follow the order of declaration, so
    // a new member belongs where the cases can still list it in order.
    struct Setup {
        bool isOpponent = false;
        bool withClear = false;
        bool isLocked = false;
        bool isProfileView = false;
        bool notes = false;
        bool counters = false;
        bool frozen = false;
        int forces = 1;
        std::string detachment{};
        int bundles = 0;
        bool generic = false;
        std::string system = "wh40k-10e";
        bool hostEntry = false;  // a "Force Options" selection whose subfaction has an ability
        bool missions = false;   // both dispositions, and a mission for the pair
    };

    // Builds a list, a state and a panel from the switches and returns the object names of the
    // sections from top to bottom. Nothing is kept between calls, so one case cannot affect the
    // next.
    QStringList sections(const Setup& s) {
        // Store, state and list are declared before the panel, so the panel on this function's
        // stack is destroyed before the things it points to.
        auto kv = KeyValueStore::memory();
        RosterViewState state(kv.get());
        auto list = std::make_shared<ArmyList>("list", "Sections", s.system);
        for (int f = 0; f < s.forces; ++f) {
            auto& force = list->addForce(std::make_shared<Force>("f" + std::to_string(f), "Force", "cat", "Faction", "1"));
            auto unit = std::make_unique<Selection>("u" + std::to_string(f), "Unit", "e", 1);
            unit->categories = std::vector<Category>{Category{true, "hq", "l", "HQ", {}, {}}};
            force.addSelection(std::move(unit));
        }
        // The ability sits on the child, not on "Force Options" itself, so the rules are found
        // only by looking into the host's choices.
        if (s.hostEntry) {
            auto host = std::make_unique<Selection>("host", "Force Options", "e-host", 1);
            auto choice = std::make_unique<Selection>("sub", "Iron Hand", "e-sub", 1);
            Profile ability;
            ability.id = "p-sub";
            ability.name = "Unyielding";
            ability.typeName = "Abilities";
            ability.characteristics.emplace_back("Description", "", "Shrug off a wound.");
            choice->profiles = std::vector<Profile>{ability};
            host->addChild(std::move(choice));
            list->forces().front()->addSelection(std::move(host));
        }
        if (s.notes) list->notes = NoteMap{{{"Plan", "Hold the middle"}}};
        if (s.counters) list->setCounter("Command", 1);
        if (s.frozen) list->frozenAt = "2026-12-01T10:00:00Z";
        auto& ref = state.side(s.isOpponent).reference;
        if (!s.detachment.empty()) ref.detachmentName = s.detachment;
        // Rules and stratagems are set for all cases, also without a detachment. A case that does
        // not list their sections therefore shows that the panel held them back, not that there
        // was nothing to show.
        ref.armyRules = {ArmyRule{"ar1", "Oath of Moment", "Re-roll **hits**."}};
        ref.detachmentRules = {DetachmentRule{"dr1", "Combat Doctrines", "Pick one."}};
        Stratagem st;
        st.id = "s1";
        st.name = "Armour of Contempt";
        ref.stratagems = {st};
        // The first bundle has rules and stratagems and any later one is empty, so two bundles
        // show what remains of a detachment with nothing in it: its header.
        for (int b = 0; b < s.bundles; ++b)
            ref.detachmentBundles.push_back(
                b == 0 ? DetachmentBundle{"Gladius", ref.detachmentRules, ref.stratagems} : DetachmentBundle{"Empty", {}, {}});
        if (s.generic) ref.genericStratagems = {st};
        RosterPanel::Inputs in;
        in.armyList = list;
        in.isOpponent = s.isOpponent;
        in.state = &state;
        in.isLocked = s.isLocked;
        in.isProfileView = s.isProfileView;
        // The callback is the panel's sign that a list can be cleared. It is set for the player
        // too in one case, where the button must still not appear.
        if (s.withClear) in.onClearOpponentList = [] { return Future<void>::ready(); };
        if (s.missions) {
            in.playerDisposition = "Assault";
            in.opponentDisposition = "Hold";
            in.primaryMissions = [] {
                PrimaryMissionData data;
                // The two matchups are the same pair seen from either side, so a mission is found
                // whichever side the panel stands for. Both futures are ready at once, so no
                // events are needed before the layout is read.
                data.dispositions = {{"a", "Assault"}, {"h", "Hold"}};
                data.matchups = {{"a", "h", "m1"}, {"h", "a", "m2"}};
                data.missionsById = {{"m1", PrimaryMission{"m1", "Storm", std::nullopt, {}, {}}},
                                     {"m2", PrimaryMission{"m2", "Stand", std::nullopt, {}, {}}}};
                return Future<PrimaryMissionData>::ready(data);
            };
        }
        RosterPanel panel(in, root_);
        QStringList out;
        // Reads just the direct items of the content's layout, so what lies inside a section does
        // not appear in the result. The panel is never shown: the sections exist once its
        // constructor is done.
        QLayout* layout = panel.findChild<QWidget*>(QStringLiteral("rosterPanelContent"))->layout();
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget* w = layout->itemAt(i)->widget()) {
                QString name = w->objectName();
                // The disabled mark goes on push buttons alone, which is enough to tell a locked
                // clear button from one that can be used.
                if (auto* b = qobject_cast<QPushButton*>(w); b && !b->isEnabled()) name += QStringLiteral("(disabled)");
                out << name;
            }
        return out;
    }
};

TEST_F(PanelSectionsTest, SectionsFollowTheirConditionsInOrder) {
    struct Case {
        const char* name;
        Setup setup;
        QStringList expected;
    };
    // The names are compared as whole lists, so a section too many, one missing or two exchanged
    // all fail. With two forces the category tiles disappear from the top level and one
    // forcesSection stands for both.
    const std::vector<Case> cases = {
        {"opponent with clear, locked", {.isOpponent = true, .withClear = true, .isLocked = true},
         {"clearOpponentButton(disabled)", "categoryTile"}},
        {"player never offers clear", {.withClear = true}, {"categoryTile"}},
        {"notes, counters, frozen", {.notes = true, .counters = true, .frozen = true},
         {"listNotesCard", "listCountersCard", "frozenNotice", "categoryTile"}},
        {"frozen from a profile", {.isProfileView = true, .frozen = true}, {"categoryTile"}},
        {"no detachment: only generic stratagems", {.generic = true}, {"genericStratagemsSection", "categoryTile"}},
        {"one detachment", {.detachment = "Gladius", .bundles = 1},
         {"armyRulesSection", "detachmentRulesSection", "stratagemsSection", "categoryTile"}},
        {"two detachments", {.detachment = "Gladius", .bundles = 2, .generic = true},
         {"armyRulesSection", "detachmentGroupHeader", "detachmentRulesSection", "stratagemsSection", "detachmentGroupHeader",
          "genericStratagemsSection", "categoryTile"}},
        {"two forces", {.forces = 2}, {"forcesSection"}},
        {"the primary mission follows the clear button",
         {.isOpponent = true, .withClear = true, .notes = true, .system = "wh40k-11e", .missions = true},
         {"clearOpponentButton", "primaryMissionSection", "listNotesCard", "categoryTile"}},
        {"a host entry's rules after the frozen notice, before the detachment's",
         {.frozen = true, .detachment = "Gladius", .bundles = 1, .system = "drumvale", .hostEntry = true},
         {"frozenNotice", "druForceRules", "armyRulesSection", "detachmentRulesSection", "stratagemsSection",
          "categoryTile"}},
        {"a game whose profile names no host entry", {.system = "gaslands", .hostEntry = true}, {"categoryTile"}},
        {"Warhammer 40,000 shows no host-entry rules", {.hostEntry = true}, {"categoryTile"}},
    };
    // The trace prints the case's name, as the lists of names alone would not say which conditions
    // were set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sections(c.setup), c.expected);
    }
}

}  // namespace
}  // namespace tallyhorn::test

namespace tallyhorn::test {
namespace {

// A reference that knows a few datasheets by name, in every faction.
struct NamedUnitsReference : ReferenceDataProvider {
    // Read on each request, so a test can fill it after the fixture has handed the provider out.
    std::vector<std::string> known;
    Future<std::vector<Unit>> getUnitsByFaction(std::string, bool) override {
        std::vector<Unit> out;
        // An empty JSON object is enough, because the tests look at the name of the datasheet that
        // was opened and not at its contents.
        for (const auto& name : known) out.push_back(Unit{"ref-" + name, name, std::make_shared<const ReferenceJson>(ReferenceJson::object())});
        return Future<std::vector<Unit>>::ready(out);
    }
};

// The real sync service on a clock the test holds, with no server behind it: only its timers
// are looked at, and they never run.
struct IdleSync : ListSyncService {
    explicit IdleSync(Clock& clock) : ListSyncService(onClock(clock)) {}
    // The base class takes its dependencies in its constructor, so they have to be put together
    // before the object exists; a static function can do that in the initialiser list.
    static Dependencies onClock(Clock& clock) {
        Dependencies deps;
        deps.clock = &clock;
        return deps;
    }
    Future<void> init() override { return Future<void>::ready(); }
    // Does nothing, so no timer of the service's own is mixed up with the upload timers that the
    // test counts on the clock.
    void startSyncTimer() override {}
    // The save's own mark would reach the missing store; the panel's scheduling is what is tested.
    Future<void> markListModified(std::string, std::optional<UtcTime>, bool) override { return Future<void>::ready(); }
    // It has no API client: the controller's sync on close must not reach one.
    Future<void> syncAll() override { return Future<void>::ready(); }
    Future<void> syncPendingUploads() override { return Future<void>::ready(); }
};

// The same user from both calls and at once, so the controller finds somebody signed in without
// any login.
struct SignedIn : AccountSession {
    std::optional<AccountUser> currentUser() const override { return AccountUser{"uid-1", false}; }
    Future<std::optional<AccountUser>> restoreSession() override {
        return Future<std::optional<AccountUser>>::ready(AccountUser{"uid-1", false});
    }
    Future<void> refreshIdToken() override { return Future<void>::ready(); }
};

// The panel's roads to its neighbours on small hand-made lists: reference datasheets, primary
// missions, game-term descriptions and the list's upload after a counter change.
class PanelNeighboursTest : public ShellFixture {
protected:
    // Makes no controller: the tests with hand-made lists run without one, and the upload test
    // builds its own with a special sync service.
    void SetUp() override {
        ShellFixture::SetUp();
        AppDataDirectory::shared().installPlatformResolver();
        kv = KeyValueStore::memory();
        state = std::make_unique<RosterViewState>(kv.get());
        reference = std::make_shared<NamedUnitsReference>();
        RouteTables::setScreen(QStringLiteral("/reference-unit"), [this](const QString&, const QVariant& arguments) -> QWidget* {
            // Names are collected in the order the screens were opened, so one comparison covers
            // several taps.
            opened.push_back(arguments.value<Unit>().name);
            return new QLabel(QStringLiteral("datasheet"));
        });
    }
    // The panel is deleted before the controller it may have been given. One test alone registers
    // a controller; for the others the removal and the reset have nothing to take away.
    void TearDown() override {
        delete panel;
        panel = nullptr;
        processEvents();
        ServiceRegistry::shared().remove<AppController>();
        controller.reset();
        ShellFixture::TearDown();
    }

    // B (bodyguard) with leader L attached, and a lone tank.
    void attachedList(const std::string& system = "wh40k-10e") {
        list = std::make_shared<ArmyList>("list", "Neighbours", system);
        list->catalogue = "Imperium - Space Marines";
        auto& force = list->addForce(std::make_shared<Force>("f", "Army Roster", "cat", "Space Marines", "1"));
        // The category is also used as its own name, and the entry id is made from the unit's id,
        // so no two units share an entry.
        auto unit = [&](std::string id, std::string name, std::string category) -> Selection& {
            auto s = std::make_unique<Selection>(id, name, "cat::" + id + "-entry", 1);
            s->type = "unit";
            s->categories = std::vector<Category>{Category{true, category, "l", category, {}, {}}};
            return force.addSelection(std::move(s));
        };
        unit("b", "Bladeguard Veteran Squad", "Infantry");
        unit("l", "Lieutenant", "Character").attached = "b";
        unit("t", "Gladiator Lancer", "Vehicle");
    }

    // Deletes the earlier panel and fills the usual inputs. adjust runs last, so a test can
    // override any of them.
    RosterPanel* open(bool isOpponent = false, std::function<void(RosterPanel::Inputs&)> adjust = {}) {
        delete panel;
        RosterPanel::Inputs in;
        in.armyList = list;
        in.isOpponent = isOpponent;
        in.state = state.get();
        in.listId = list ? list->id : "list";
        in.sideKey = isOpponent ? "opp" : "player";
        in.referenceProvider = reference;
        // Without a controller the services stay at their defaults; the upload test is the one
        // that has a controller here.
        if (controller) in.services = {&controller->pipeline(), &controller->gameData(), controller.get()};
        if (adjust) adjust(in);
        panel = new RosterPanel(in, root_);
        panel->resize(900, 700);
        panel->show();
        processEvents();
        return panel;
    }
    QWidget* tile(const QString& name) const {
        for (auto* t : panel->findChildren<QWidget*>(QStringLiteral("unitTile")))
            if (t->isVisibleTo(panel) && t->property("unitName").toString() == name) return t;
        return nullptr;
    }
    // Presses the reference button and lets events run for a while, as the datasheet is found
    // through a future and not within the click.
    void tapBook(const QString& tileName) {
        QWidget* t = tile(tileName);
        ASSERT_NE(t, nullptr) << tileName.toStdString();
        auto* book = t->findChild<QToolButton*>(QStringLiteral("referenceButton"));
        ASSERT_NE(book, nullptr) << "no reference button on " << tileName.toStdString();
        book->click();
        processEvents(50);
    }
    // Compares the text of all labels in the program, hidden ones included: it shows that a
    // message was made, not where it stands.
    static bool labelShown(const QString& text) {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* l = qobject_cast<QLabel*>(w); l && l->text().contains(text)) return true;
        return false;
    }

    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<RosterViewState> state;
    std::shared_ptr<NamedUnitsReference> reference;
    std::shared_ptr<ArmyList> list;
    GameDataServices services;
    // Declared before the controller and so destroyed after it, because the sync service the
    // controller uses holds a pointer to this clock.
    FakeClock clock;
    std::shared_ptr<AppController> controller;
    RosterPanel* panel = nullptr;
    std::vector<std::string> opened;
};

TEST_F(PanelNeighboursTest, TheBookOpensTheBodyguardsDatasheetForTheGroupAndItsLeader) {
    attachedList();
    // The leader is known as well, so opening his own datasheet would be possible and the test can
    // tell a wrong choice from a failed lookup.
    reference->known = {"Bladeguard Veteran Squad", "Lieutenant", "Gladiator Lancer"};
    open();
    tapBook(QStringLiteral("Bladeguard Veteran Squad + Lieutenant"));
    tapBook(QStringLiteral("Gladiator Lancer"));
    // The bodyguard killed: the leader's own tile still opens the bodyguard's datasheet.
    panel->killUnit("b", "Bladeguard Veteran Squad");
    tapBook(QStringLiteral("Lieutenant"));
    // Three taps, three names. The last tap was on the Lieutenant's tile, yet the third name is
    // the bodyguard's.
    EXPECT_EQ(opened, (std::vector<std::string>{"Bladeguard Veteran Squad", "Gladiator Lancer", "Bladeguard Veteran Squad"}));
}

TEST_F(PanelNeighboursTest, AnUnknownUnitOpensNothingAndSaysSo) {
    attachedList();
    // The tank is missing from the reference on purpose. Its button is there all the same; that
    // there is no datasheet turns out after the tap.
    reference->known = {"Lieutenant"};
    open();
    tapBook(QStringLiteral("Gladiator Lancer"));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(labelShown(QStringLiteral("No reference found for Gladiator Lancer")));
}

TEST_F(PanelNeighboursTest, GamesWithoutAReferenceShowNoBook) {
    attachedList("gaslands");
    open();
    // Makes sure that the tile is on screen, since a missing tile would have no button either and
    // the next check would prove nothing.
    ASSERT_NE(tile(QStringLiteral("Gladiator Lancer")), nullptr);
    EXPECT_EQ(panel->findChild<QToolButton*>(QStringLiteral("referenceButton")), nullptr);
}

// The pair Assault and Hold in both directions, each with a mission of its own: Assault against
// Hold is "Storm the Lines", Hold against Assault "Stand Fast". No disposition is matched with
// itself, which one case below needs.
PrimaryMissionData missions() {
    PrimaryMissionData data;
    data.dispositions = {{"d-assault", "Assault"}, {"d-hold", "Hold"}};
    data.matchups = {{"d-assault", "d-hold", "m-storm"}, {"d-hold", "d-assault", "m-stand"}};
    PrimaryMission storm{"m-storm", "Storm the Lines", std::nullopt, {}, {}};
    storm.objectives.push_back(MissionObjective{"Take ground", "End of your turn", {{"Each objective you control", 5, false}}, std::nullopt, false});
    PrimaryMission stand{"m-stand", "Stand Fast", std::nullopt, {}, {}};
    data.missionsById = {{"m-storm", storm}, {"m-stand", stand}};
    return data;
}

TEST_F(PanelNeighboursTest, ThePrimaryMissionCardShowsEachSidesOwnMissionOnceLoaded) {
    attachedList("wh40k-11e");
    // Stays open until the test gives it a value, so the state before the missions arrive can be
    // looked at.
    Promise<PrimaryMissionData> load;
    int asked = 0;
    // The dispositions are copied into the returned function, which runs after this call has
    // ended; the promise and the counter are shared by reference so that all panels use the same
    // ones.
    auto withMissions = [&](std::optional<std::string> mine, std::optional<std::string> theirs) {
        return [&, mine, theirs](RosterPanel::Inputs& in) {
            in.playerDisposition = mine;
            in.opponentDisposition = theirs;
            in.primaryMissions = [&] {
                ++asked;
                return load.future();
            };
        };
    };
    auto card = [&] { return panel->findChild<QWidget*>(QStringLiteral("primaryMissionSection")); };
    auto shown = [&](const char* name) { return card()->findChild<QLabel*>(QLatin1String(name))->text(); };

    open(false, withMissions("Assault", "Hold"));
    EXPECT_EQ(card(), nullptr) << "nothing while the missions load";
    load.setValue(missions());
    processEvents(50);
    ASSERT_NE(card(), nullptr);
    EXPECT_EQ(shown("matchupTitle"), QStringLiteral("YOUR PRIMARY MISSION (ASSAULT)"));
    EXPECT_EQ(shown("matchupMissionName"), QStringLiteral("Storm the Lines"));
    {
        QWidget* row = card()->findChild<QWidget*>(QStringLiteral("matchupScoringRow"));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("missionVpBadgeText"))->text(), QStringLiteral("5 VP"));
        EXPECT_TRUE(row->findChild<QLabel*>(QStringLiteral("missionRichText"))->text().contains(QStringLiteral("Each objective you control")));
    }
    EXPECT_EQ(card()->findChildren<QWidget*>(QStringLiteral("matchupCard")).size(), 1) << "only this side's mission";
    // Each rebuild draws the card again. The count of 1 shows that the loaded missions are kept by
    // the panel.
    panel->rebuild();
    panel->rebuild();
    EXPECT_EQ(asked, 1) << "loaded once per panel, not per build";

    open(true, withMissions("Assault", "Hold"));
    ASSERT_NE(card(), nullptr);
    // The inputs are the same as for the player; isOpponent alone turns the pair round, so Hold is
    // looked up against Assault.
    EXPECT_EQ(shown("matchupTitle"), QStringLiteral("OPPONENT'S PRIMARY MISSION (HOLD)"));
    EXPECT_EQ(shown("matchupMissionName"), QStringLiteral("Stand Fast"));

    struct Case {
        const char* what;
        std::optional<std::string> mine, theirs;
    };
    // The promise has its value by now, so a missing card in these cases cannot be put down to
    // missions still loading.
    for (const Case& c : std::vector<Case>{{"no disposition of the player (a 10th-edition list)", std::nullopt, "Hold"},
                                           {"no opponent's disposition", "Assault", std::nullopt},
                                           {"a disposition the data does not know", "Assault", "Purge"},
                                           {"a pair without a mission", "Assault", "Assault"}}) {
        SCOPED_TRACE(c.what);
        open(false, withMissions(c.mine, c.theirs));
        EXPECT_EQ(card(), nullptr);
    }
}

TEST_F(PanelNeighboursTest, ATappedGameTermShowsItsDescriptionFromTheGamesData) {
    list = std::make_shared<ArmyList>("list", "Cars", "gaslands");
    list->addForce(std::make_shared<Force>("f", "Team", "cat", "Team", "1"));
    auto car = std::make_unique<Selection>("car", "Buggy", "e-car", 1);
    car->categories = std::vector<Category>{Category{true, "car", "l", "Cars", {}, {}}};
    Profile hull;
    hull.id = "p";
    hull.name = "Buggy";
    hull.typeName = "Vehicle";
    hull.characteristics.emplace_back("Hull", "", "6");
    car->profiles = std::vector<Profile>{hull};
    list->forces().front()->addSelection(std::move(car));
    // Opened in the state beforehand, so the profile cells are there as soon as the panel is
    // shown.
    state->expandedUnits["car"] = true;
    std::vector<std::string> looked;
    // Records each term that is looked up and has a description for "Hull" alone; any other term
    // gets an empty answer.
    open(false, [&](RosterPanel::Inputs& in) {
        in.termDescriptions = [&](std::string term) {
            looked.push_back(term);
            std::optional<RuleContainer> rule;
            if (term == "Hull") rule = RuleContainer{"hull", "Hull", "", "How much damage a vehicle takes before it is wrecked."};
            return Future<std::optional<RuleContainer>>::ready(rule);
        };
    });
    QWidget* cell = nullptr;
    for (auto* c : panel->findChildren<QWidget*>(QStringLiteral("profileCell")))
        if (c->findChild<QLabel*>(QStringLiteral("profileCellName"))->text() == QStringLiteral("Hull")) cell = c;
    ASSERT_NE(cell, nullptr);
    // A press and a release at the same point make up the tap. The release names the left button
    // but has none held down, as in a real one.
    sendMouse(cell, QEvent::MouseButtonPress, QPoint(2, 2), Qt::LeftButton, Qt::LeftButton);
    sendMouse(cell, QEvent::MouseButtonRelease, QPoint(2, 2), Qt::LeftButton, Qt::NoButton);
    processEvents(50);
    // Exactly one lookup, with the plain name of the cell: drawing the profile must not ask for
    // descriptions in advance.
    EXPECT_EQ(looked, std::vector<std::string>{"Hull"});
    QDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("termDescriptionDialog") && w->isVisible()) dialog = qobject_cast<QDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(labelShown(QStringLiteral("How much damage a vehicle takes")));
    dialog->close();
}

// Four taps on one list tell apart who may cause an upload. The clock's pending timers show it:
// none for the opponent's list or another user's profile, and one for the player's own, however
// often it is tapped.
TEST_F(PanelNeighboursTest, ACounterTapSchedulesTheListsUploadButNeverAnotherUsersOrTheOpponents) {
    auto sync = std::make_shared<IdleSync>(clock);
    AppController::Dependencies deps = services.dependencies();
    deps.account = std::make_shared<SignedIn>();
    // Returns the service made above, so the test can check that the controller really uses it.
    deps.syncFactory = [sync](const AccountUser&) { return sync; };
    controller = std::make_shared<AppController>(deps);
    ServiceRegistry::shared().put<AppController>(controller);
    // Sync has to be running before the first tap; otherwise no timer would be set for anybody and
    // the first two taps would pass for the wrong reason.
    Future<void> started = controller->syncLifecycle().initializeSyncServiceIfNeeded();
    while (!started.isReady()) processEvents(5);
    ASSERT_EQ(controller->syncLifecycle().syncService(), sync.get());

    attachedList();
    list->setCounter("Command", 1);
    // Opens a new panel for each tap on the same list, so the counter goes on from the value the
    // last tap left.
    auto tap = [&](bool isOpponent, bool profileView) {
        open(isOpponent, [&](RosterPanel::Inputs& in) { in.isProfileView = profileView; });
        panel->findChild<QWidget*>(QStringLiteral("listCountersCard"))->findChild<QToolButton*>(QStringLiteral("counterPlus"))->click();
        processEvents(20);
    };
    tap(true, false);
    tap(false, true);
    EXPECT_EQ(clock.pendingTimers(), 0u) << "the opponent's and another user's lists stay in memory";
    tap(false, false);
    EXPECT_EQ(clock.pendingTimers(), 1u) << "the list's upload is scheduled";
    tap(false, false);
    EXPECT_EQ(clock.pendingTimers(), 1u) << "a second tap restarts the one timer";
    // 1 at the start and four taps: those that scheduled no upload still changed the list in
    // memory.
    EXPECT_EQ(*list->counters->find("Command"), 5);
}

}  // namespace
}  // namespace tallyhorn::test

namespace tallyhorn::test {
namespace {

// The companion game's unit tile on a small Drumvale list: its actions in order, the picks
// line, the datasheet with the pick that brings each profile, kills and the game's calculator.
class DrumvaleTileTest : public ShellFixture {
protected:
    // Like the helper for datasheet tables, but with "p-" in front of the id, so that id and name
    // differ.
    static Profile profile(std::string name, std::string type, std::vector<std::pair<std::string, std::string>> values) {
        Profile p;
        p.id = "p-" + name;
        p.name = std::move(name);
        p.typeName = std::move(type);
        for (auto& [n, v] : values) p.characteristics.emplace_back(n, "", v);
        return p;
    }
    // The two units differ in what the tile depends on: Raider has points and a child that brings
    // a weapon, Scout has neither.
    void SetUp() override {
        ShellFixture::SetUp();
        kv = KeyValueStore::memory();
        state = std::make_unique<RosterViewState>(kv.get());
        list = std::make_shared<ArmyList>("list", "Raiders", "drumvale");
        auto& force = list->addForce(std::make_shared<Force>("f", "Warband", "cat", "Reavers", "1"));
        auto unit = [&](std::string id, std::string name) -> Selection& {
            auto s = std::make_unique<Selection>(id, name, "cat::" + id, 1);
            s->type = "unit";
            s->categories = std::vector<Category>{Category{true, "troops", "l", "Troops", {}, {}}};
            s->profiles = std::vector<Profile>{profile(name, "Unit", {{"Move", "6"}, {"Defence", "3"}})};
            return force.addSelection(std::move(s));
        };
        Selection& raider = unit("raider", "Raider");
        raider.costs = std::vector<Cost>{Cost{"pts", "pts", "25"}};
        auto mount = std::make_unique<Selection>("mount", "Cannon Mount", "cat::mount", 1);
        mount->profiles = std::vector<Profile>{profile("Twin Cannons", "Weapon", {{"Range", "24"}, {"Hits", "2"}})};
        raider.addChild(std::move(mount));
        unit("scout", "Scout");
        // Keeps the calculator's arguments for the test to read. A test that wants the real screen
        // sets this route again.
        RouteTables::setScreen(QStringLiteral("/dru-calculator"), [this](const QString&, const QVariant& arguments) -> QWidget* {
            calculator = arguments.toMap();
            return new QLabel(QStringLiteral("calculator"));
        });
    }
    void TearDown() override {
        delete panel;
        processEvents();
        ShellFixture::TearDown();
    }
    void open() {
        delete panel;
        RosterPanel::Inputs in;
        in.armyList = list;
        in.state = state.get();
        in.listId = "list";
        panel = new RosterPanel(in, root_);
        panel->resize(900, 700);
        panel->show();
        processEvents();
    }
    QWidget* tile(const QString& name) const {
        for (auto* t : panel->findChildren<QWidget*>(QStringLiteral("unitTile")))
            if (t->isVisibleTo(panel) && t->property("unitName").toString() == name) return t;
        return nullptr;
    }
    // Reads the actions by their tooltips, in the order of the buttons. An empty list can also
    // mean that the tile is not visible.
    QStringList actions(const QString& name) const {
        QStringList out;
        if (QWidget* t = tile(name))
            for (auto* b : t->findChildren<QToolButton*>(QStringLiteral("druAction"))) out << b->toolTip();
        return out;
    }
    // Finds the visible widget of a given type and object name and passes over hidden ones with
    // the same name. Null when none is shown.
    template <class W>
    W* shown(const QString& objectName) const {
        for (auto* w : panel->findChildren<W*>(objectName))
            if (w->isVisibleTo(panel)) return w;
        return nullptr;
    }
    // Sends press and release straight to the widget, so it works wherever the widget stands; the
    // same event to a real position would depend on what lies on top.
    static void tap(QWidget* w) {
        const QPointF at(3, 3);
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
    // The tile must be on screen, as it is used without a check; null means that the tile has no
    // action of that label.
    QToolButton* action(const QString& name, const QString& label) const {
        for (auto* b : tile(name)->findChildren<QToolButton*>(QStringLiteral("druAction")))
            if (b->toolTip() == label) return b;
        return nullptr;
    }

    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<RosterViewState> state;
    std::shared_ptr<ArmyList> list;
    RosterPanel* panel = nullptr;
    QVariantMap calculator;
};

TEST_F(DrumvaleTileTest, ActionsPicksDatasheetKillsAndTheGamesCalculator) {
    open();
    EXPECT_TRUE(panel->findChild<QWidget*>(QStringLiteral("rosterPanelContent"))->property("drumvalePage").toBool());
    ASSERT_NE(tile(QStringLiteral("Raider")), nullptr);
    EXPECT_TRUE(tile(QStringLiteral("Raider"))->property("drumvale").toBool());
    EXPECT_EQ(actions(QStringLiteral("Raider")), (QStringList{"Reference", "Damage calculator", "Mark destroyed"}));
    EXPECT_EQ(actions(QStringLiteral("Scout")), (QStringList{"Reference", "Mark destroyed"})) << "no calculator without weapons";
    // The line shows the name of the picked child in capitals and not that of the weapon it
    // brings.
    EXPECT_EQ(tile(QStringLiteral("Raider"))->findChild<QLabel*>(QStringLiteral("druPicks"))->text(), QStringLiteral("CANNON MOUNT"));
    // The body does not exist until the tile is opened; it is not just hidden.
    EXPECT_EQ(tile(QStringLiteral("Raider"))->findChild<QWidget*>(QStringLiteral("unitTileBody")), nullptr) << "closed at first";

    // Opened: the Drumvale profile block, the unit's own profile without a name (the tile shows it).
    tile(QStringLiteral("Raider"))->findChild<QToolButton*>(QStringLiteral("unitTileToggle"))->click();
    processEvents();
    EXPECT_TRUE(state->expandedUnits["raider"]);
    QStringList headings;
    for (auto* h : tile(QStringLiteral("Raider"))->findChildren<QLabel*>(QStringLiteral("druProfileName"))) headings << h->text();
    // One heading for two profiles: the weapon from the mount has its name, and the unit's own
    // profile is left without.
    EXPECT_EQ(headings, QStringList{QStringLiteral("Twin Cannons")});

    action(QStringLiteral("Raider"), QStringLiteral("Damage calculator"))->click();
    processEvents(50);
    EXPECT_EQ(calculator.value(QStringLiteral("gameSystemId")).toString(), QStringLiteral("drumvale"));
    // The unit travels in the arguments as a shared pointer, so value() must be asked for exactly
    // this type; with another it would come back null.
    const auto unit = calculator.value(QStringLiteral("selection")).value<std::shared_ptr<const Selection>>();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->name, "Raider");

    action(QStringLiteral("Scout"), QStringLiteral("Mark destroyed"))->click();
    processEvents();
    EXPECT_TRUE(state->player.killedUnitIds.count("scout"));
    auto* killed = panel->findChild<CollapsibleCard*>(QStringLiteral("killedUnitsSection"));
    ASSERT_NE(killed, nullptr);
    EXPECT_FALSE(killed->isExpanded()) << "the killed section starts closed";
    // tile() passes over hidden widgets, so Scout cannot be found until the section is open.
    killed->setExpanded(true);
    processEvents();
    // The action for the destroyed unit changes from "Mark destroyed" to "Bring back", and the
    // rest stays.
    EXPECT_EQ(actions(QStringLiteral("Scout")), (QStringList{"Reference", "Bring back"}));
    ASSERT_NE(tile(QStringLiteral("Scout")), nullptr);
    action(QStringLiteral("Scout"), QStringLiteral("Bring back"))->click();
    processEvents();
    EXPECT_FALSE(state->player.killedUnitIds.count("scout"));
}

// The list as the program keeps it: the game system's id apart from its installed folder. The
// calculator opened from the tile reads that folder, so "Pick a unit" offers the game's units.
TEST_F(DrumvaleTileTest, TheCalculatorsPickOffersTheInstalledGamesUnits) {
    TemporaryDataDirectory data;
    // Copies the fixture into a folder named drumvale_main while the list's system id is
    // "drumvale", so reading the folder by the id would find nothing.
    const QString source = QString::fromUtf8(TALLYHORN_TEST_FIXTURES) + QStringLiteral("/drumvale/drumvale");
    const QString target = systemDirPath(QStringLiteral("drumvale_main"));
    QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        // Cuts the source folder off and puts the target in its place, so a file in a subfolder
        // lands in the same subfolder. The folder is made first, as QFile::copy does not create
        // one.
        const QString to = target + file.mid(source.size());
        QDir().mkpath(QFileInfo(to).path());
        ASSERT_TRUE(QFile::copy(file, to)) << to.toStdString();
    }
    list->gameSystemName = "drumvale_main";
    // The screen belongs to the page that shows it, so the test keeps a pointer that turns null if
    // it is deleted.
    QPointer<DruCalculatorScreen> screen;
    RouteTables::setScreen(QStringLiteral("/dru-calculator"), [&](const QString&, const QVariant& arguments) -> QWidget* {
        screen = new DruCalculatorScreen(arguments);
        return screen.data();
    });
    // Empty until the picker is called, which keeps "never asked" apart from "asked with 0 units".
    std::optional<std::size_t> offered;
    DruCalculatorScreen::Pickers pickers;
    pickers.pickUnit = [&](QWidget*, std::vector<Unit> units, std::string) {
        offered = units.size();
        // Answers as if the player had chosen nothing; the number of units on offer is all the
        // test wants.
        return Future<std::optional<Unit>>::ready(std::nullopt);
    };
    DruCalculatorScreen::setPickers(pickers);
    // The pickers are shared by all calculator screens, and this one refers to variables of the
    // test. The destructor puts the defaults back on each way out, also when an ASSERT returns
    // early.
    struct Restore {
        ~Restore() { DruCalculatorScreen::setPickers({}); }
    } restore;

    open();
    clickWhereShown(action(QStringLiteral("Raider"), QStringLiteral("Damage calculator")));
    // The screen has to exist and to have finished loading before its pick button is used.
    ASSERT_TRUE(waitUntil([&] { return screen && !screen->isLoading(); }));
    panel->hide();  // the calculator's page is what the window shows now
    screen->window()->resize(1000, 1000);
    screen->show();
    processEvents(50);
    QWidget* pick = screen->findChild<QWidget*>(QStringLiteral("dru-calc-add-reference"));
    ASSERT_NE(pick, nullptr);
    clickWhereShown(pick);
    ASSERT_TRUE(waitUntil([&] { return offered.has_value(); }));
    EXPECT_GT(*offered, 0u) << "the calculator read another folder than the installed game's";
}

TEST_F(DrumvaleTileTest, CategoryShowsItsPointsCollapsesAndStaysClosedAcrossRebuilds) {
    open();
    auto* category = shown<DruRosterCategory>(QStringLiteral("categoryTile"));
    ASSERT_NE(category, nullptr);
    EXPECT_TRUE(DruGameScreen::isIn(category)) << "the Drumvale content sits under the game's marker";
    EXPECT_EQ(category->label()->text(), QStringLiteral("Troops"));
    ASSERT_NE(category->pointsLabel(), nullptr);
    // The sum of the category: Raider's 25, as Scout has no costs.
    EXPECT_EQ(category->pointsLabel()->text(), QStringLiteral("25 PTS"));
    EXPECT_EQ(tile(QStringLiteral("Raider"))->findChild<QLabel*>(QStringLiteral("druCost"))->text(), QStringLiteral("25 PTS"));

    // The header takes the tap, not the category as a whole.
    tap(category->header());
    processEvents();
    EXPECT_FALSE(category->isOpen());
    EXPECT_EQ(tile(QStringLiteral("Raider")), nullptr) << "a closed category hides its units";
    EXPECT_TRUE(category->header()->isVisibleTo(panel));

    panel->rebuild();
    processEvents();
    // The rebuild may have made a new category widget, so the old pointer is not used again.
    category = shown<DruRosterCategory>(QStringLiteral("categoryTile"));
    ASSERT_NE(category, nullptr);
    EXPECT_FALSE(category->isOpen()) << "remembered under its category key";
    tap(category->header());
    processEvents();
    EXPECT_NE(tile(QStringLiteral("Raider")), nullptr);
}

TEST_F(DrumvaleTileTest, UndescribedKeywordOpensTheReferenceAndForceOptionsSayNoneChosen) {
    // A host without any child, so there is neither a subfaction nor a rule to show.
    list->forces().front()->addSelection(std::make_unique<Selection>("host", "Force Options", "cat::options", 1));
    QVariantMap reference;
    RouteTables::setScreen(QStringLiteral("/reference"), [&reference](const QString&, const QVariant& arguments) -> QWidget* {
        reference = arguments.toMap();
        return new QLabel(QStringLiteral("reference"));
    });
    open();
    auto* rules = shown<DruForceRules>(QStringLiteral("druForceRules"));
    ASSERT_NE(rules, nullptr) << "a host without rules still shows what was chosen";
    EXPECT_EQ(rules->findChild<QLabel*>(QStringLiteral("druBannerSubtitle"))->text(), QStringLiteral("SUBFACTION \u00B7 NONE CHOSEN"));
    EXPECT_EQ(rules->findChild<QLabel*>(QStringLiteral("druBannerName"))->text(), QStringLiteral("Reavers"));
    // The banner alone, with no section beneath it.
    EXPECT_TRUE(rules->findChildren<DruSection*>().isEmpty());

    tile(QStringLiteral("Raider"))->findChild<QToolButton*>(QStringLiteral("unitTileToggle"))->click();
    processEvents();
    auto* chips = tile(QStringLiteral("Raider"))->findChild<DruKeywordChips*>();
    ASSERT_NE(chips, nullptr);
    // The unit has no keywords of its own in its profile, so the single chip comes from its
    // category.
    ASSERT_EQ(chips->chips().size(), 1u);
    EXPECT_EQ(chips->chips().front()->label(), QStringLiteral("Troops"));
    // The game has a reference, but it knows no such keyword: the reference opens filtered by it.
    tap(chips->chips().front());
    // The lookup of the keyword ends before the reference opens, so the test waits for the route's
    // arguments and not for a fixed time.
    ASSERT_TRUE(waitUntil([&] { return !reference.isEmpty(); }));
    EXPECT_EQ(reference.value(QStringLiteral("initialQuery")).toString(), QStringLiteral("Troops"));
    // The force's faction goes along with the query, and it is the same name that the banner
    // showed.
    EXPECT_EQ(reference.value(QStringLiteral("priorityFaction")).toString(), QStringLiteral("Reavers"));
}

}  // namespace
}  // namespace tallyhorn::test
