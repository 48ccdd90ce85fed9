// The application controller without a window: installing game data, creating a list, adding
// units and editing through the controller, the atomic save that skips identical text, a second
// controller scanning the same directory, start-up, the update queue and the background jobs.
#include "app/shell/app_controller.h"
#include "app/shell/list_document.h"
#include "app/shell/list_library.h"
#include "app/account/scripted_account_session.h"
#include "app/sync/sync_lifecycle.h"
#include "app/lists/list_store.h"
#include "core/rules/rules_state.h"
#include "app/shell/edit_session.h"
#include "app/lists/folder_repository.h"
#include "app/account/account_session.h"
#include "app/lists/list_sync.h"
#include "app/shell/rules_passes.h"
#include "core/rules/constraint_violation.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "core/rules/rules_host.h"

#include "app/shell/controller_fixture.h"

#include "app/base/service_registry.h"
#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/game_data_test_support.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/gamedata/github_service.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "core/roster/army_list_parser.h"
#include "core/rules/rules_engine.h"
#include "core/rules/unit_validation_memo.h"
#include "core/util/background_release.h"
#include "app/support/fake_clock.h"
#include "support/servers/github_stand_in.h"
#include "support/test_data.h"
#include "support/add_unit.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::awaitFuture;

class AppControllerTest : public test::ControllerFixture {
protected:
    // The real 10th-edition data of `dir` installed through the stand-in, and a controller that
    // reads its catalogues through `catalogues`, with the game system loaded.
    std::unique_ptr<AppController> controllerOver10e(const std::filesystem::path& dir, std::shared_ptr<CatalogueService> catalogues,
                                                     Clock* clock = nullptr) {
        standIn.setBranch("BSData", "wh40k-10e", "main", {test::GitHubStandIn::filesOf(dir), "801555bb361c7b144be35a6b7f183dedde103546"});
        awaitFuture(github.downloadAndCacheRepository(GateContext(), "BSData", "wh40k-10e", [](const std::string&) {}, "main"));
        AppController::Dependencies deps;
        deps.catalogueService = std::move(catalogues);
        deps.clock = clock;
        auto controller = makeController(std::move(deps));
        awaitFuture(controller->gameData().loadGameSystems());
        awaitFuture(controller->gameData().loadGameSystem("wh40k-10e_main"));
        return controller;
    }
};

// The root entries a force can take that are units with a points cost.
std::vector<SelectionEntry> unitsWithPoints(AppController& controller, std::size_t count) {
    std::vector<SelectionEntry> out;
    for (const auto& entry : controller.pipeline().rulesState().sharedData().selectionEntriesFromLinks) {
        if (entry.type != "unit" || entry.costs.empty()) continue;
        bool priced = false;
        for (const auto& cost : entry.costs) priced = priced || (cost.name == "pts" && cost.value != "0");
        if (priced) out.push_back(entry);
        if (out.size() == count) break;
    }
    return out;
}

TEST_F(AppControllerTest, EndToEndWithoutAWindow) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    standIn.setBranch("BSData", "wh40k-10e", "main", {test::GitHubStandIn::filesOf(dir), "801555bb361c7b144be35a6b7f183dedde103546"});
    awaitFuture(github.downloadAndCacheRepository(GateContext(), "BSData", "wh40k-10e", [](const std::string&) {}, "main"));

    auto controller = makeController();
    awaitFuture(controller->gameData().loadGameSystems());
    ASSERT_TRUE(controller->gameData().gameSystems.value().contains("wh40k-10e_main"));
    awaitFuture(controller->gameData().loadGameSystem("wh40k-10e_main"));
    awaitFuture(controller->gameData().loadCatalogue("wh40k-10e_main", "Imperium - Blood Angels"));
    ASSERT_NE(controller->pipeline().rulesState().catalogue(), nullptr);
    ASSERT_FALSE(controller->pipeline().rulesState().gameSystem()->forceEntries.empty());

    auto list = awaitFuture(controller->library().createRoster("Sons of Sanguinius", "wh40k-10e", "Imperium - Blood Angels",
                                                     controller->pipeline().rulesState().gameSystem()->forceEntries.front()));
    EXPECT_EQ(list->gameSystemId, "wh40k-10e");
    EXPECT_EQ(list->gameSystemName, "wh40k-10e_main");
    const QString path = listDir() + "/" + QString::fromStdString(list->id) + ".xml";
    ASSERT_TRUE(QFileInfo::exists(path));
    ASSERT_EQ(controller->listStore().armyListMetadata().value().size(), 1u);

    controller->pipeline().loadArmyList(list);
    controller->pipeline().rulesState().rules().index().populateSharedSelectionEntries(true);
    const auto units = unitsWithPoints(*controller, 3);
    ASSERT_EQ(units.size(), 3u);
    Force& force = *list->forces().front();
    for (const auto& unit : units) test::addUnit(*controller, force, unit);
    force.selections.back()->number = 2;
    awaitFuture(controller->pipeline().openForEdit(list));

    // Written atomically: the whole new text and no temporary file beside it.
    EXPECT_EQ(QDir(listDir()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    EXPECT_EQ(written.toStdString(), ArmyListParser::generateXml(*list));
    EXPECT_GT(controller->pipeline().totalPoints.value(), 0);
    EXPECT_EQ(list->points, controller->pipeline().totalPoints.value());
    EXPECT_EQ(controller->listStore().armyListMetadata().value()[0].points, list->points);

    // The same list saved again does not touch the file.
    const QDateTime before = QFileInfo(path).lastModified();
    QThread::msleep(20);
    awaitFuture(controller->pipeline().openForEdit(list));
    EXPECT_EQ(QFileInfo(path).lastModified(), before);

    // A new controller scanning the directory sees the same summary; reopening gives the same roster.
    const auto summary = controller->listStore().armyListMetadata().value()[0];
    controller.reset();
    auto second = makeController();
    awaitFuture(second->listStore().loadArmyLists());
    ASSERT_EQ(second->listStore().armyListMetadata().value().size(), 1u);
    const auto& scanned = second->listStore().armyListMetadata().value()[0];
    EXPECT_EQ(scanned.id, summary.id);
    EXPECT_EQ(scanned.name, summary.name);
    EXPECT_EQ(scanned.points, summary.points);
    EXPECT_EQ(scanned.gameSystemName, summary.gameSystemName);
    EXPECT_EQ(scanned.catalogue, summary.catalogue);
    auto reopened = awaitFuture(second->listStore().loadFullArmyList(list->id));
    EXPECT_EQ(ArmyListParser::generateXml(*reopened), ArmyListParser::generateXml(*list));
    EXPECT_EQ(second->pipeline().totalPoints.value(), list->points);
}

// The names of the root selections of a list's forces, in order.
std::vector<std::string> rootSelectionNames(const ArmyList& list) {
    std::vector<std::string> names;
    for (const auto& force : list.forces())
        for (const auto& selection : force->selections) names.push_back(selection->name);
    return names;
}

// A list made right after its data is loaded, before anything built the shared-entry index, has
// the same root selections as the one the create dialog makes (which builds the index first).
TEST_F(AppControllerTest, ARosterCreatedRightAfterLoadingHasWhatTheCreateDialogsListHas) {
    struct Case {
        const char* repository;
        const char* catalogue;
    };
    int ran = 0;
    for (const Case& c : {Case{"wh40k-10e", "Imperium - Adepta Sororitas"}, Case{"wh40k-11e", "Imperium - Adepta Sororitas"}}) {
        SCOPED_TRACE(c.repository);
        const auto source = test::gameDataDir(c.repository);
        if (!source) continue;
        ++ran;
        // Installed as the add-game-system dialog leaves it: the repository's files in its directory.
        const QString key = QString::fromStdString(std::string(c.repository) + "_main");
        const QString target = systemDirPath(key);
        QDir().mkpath(target);
        for (const auto& file : std::filesystem::directory_iterator(*source))
            QFile::link(QString::fromStdString(file.path().string()), target + "/" + QString::fromStdString(file.path().filename().string()));
        GameSystemService::invalidateDownloadedGameSystems();
        auto controller = makeController();
        awaitFuture(controller->gameData().loadGameSystems());
        awaitFuture(controller->gameData().loadGameSystem(key));
        awaitFuture(controller->gameData().loadCatalogue(key, c.catalogue));
        ASSERT_NE(controller->pipeline().rulesState().catalogue(), nullptr);
        const ForceEntry entry = controller->pipeline().rulesState().gameSystem()->forceEntries.front();

        const auto straight = awaitFuture(controller->library().createRoster("Straight after loading", c.repository, c.catalogue, entry));
        controller->pipeline().rulesState().populateSharedSelectionEntries();
        const auto dialogs = awaitFuture(controller->library().createRoster("As the dialog makes it", c.repository, c.catalogue, entry));

        const std::vector<std::string> names = rootSelectionNames(*straight);
        EXPECT_EQ(names, rootSelectionNames(*dialogs));
        for (const char* expected : {"Battle Size", "Show/Hide Options"})
            EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
        EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.find("Detachment") != std::string::npos; }))
            << "no detachment entry";
    }
    if (ran == 0) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-10e' and 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
}

std::shared_ptr<ArmyList> simpleList(const std::string& id) {
    auto list = std::make_shared<ArmyList>(id, "List " + id, "wh40k-10e");
    list->gameSystemName = "wh40k-10e_main";
    list->addForce(std::make_shared<Force>("f", "Force", "c", "Cat", "1"));
    auto unit = std::make_unique<Selection>("s1", "Unit", "u1", 1);
    unit->costs = std::vector<Cost>{Cost{"pts", "points", "85"}};
    list->forces().front()->addSelection(std::move(unit));
    return list;
}

TEST_F(AppControllerTest, UpdateWithoutPersistPublishesButWritesNothing) {
    auto controller = makeController();
    auto list = simpleList("l1");
    awaitFuture(controller->pipeline().openForEdit(list, {.persist = false}));
    EXPECT_EQ(controller->pipeline().totalPoints.value(), 85);
    EXPECT_EQ(controller->pipeline().rulesState().armyList(), list.get());
    EXPECT_EQ(controller->gameData().activeGameSystemId.value(), "wh40k-10e");
    EXPECT_FALSE(QFileInfo::exists(listDir() + "/l1.xml"));
    // No summary for it: the update added none.
    EXPECT_TRUE(controller->listStore().armyListMetadata().value().empty());
    awaitFuture(controller->pipeline().openForEdit(list));
    EXPECT_TRUE(QFileInfo::exists(listDir() + "/l1.xml"));
}

struct NameCase {
    const char* name;
    const char* error;  // empty: acceptable
};

TEST_F(AppControllerTest, ListNameValidation) {
    const NameCase cases[] = {{"   ", "List name cannot be empty"},
                              {"My List", ""},
                              {"a/b", "List name cannot contain: < > : \" / \\ | ? *"},
                              {"why?", "List name cannot contain: < > : \" / \\ | ? *"}};
    for (const auto& c : cases) {
        const auto error = ListLibrary::getListNameValidationError(c.name);
        EXPECT_EQ(error.value_or(QString()).toStdString(), c.error) << c.name;
    }
}

TEST_F(AppControllerTest, FormatGameSystemName) {
    EXPECT_EQ(GameDataService::formatGameSystemName(""), "");
    const QString plain = GameDataService::formatGameSystemName("wh40k-10e");
    EXPECT_FALSE(plain.isEmpty());
    EXPECT_EQ(GameDataService::formatGameSystemName("WH40K-10e_main"), plain);
    EXPECT_EQ(GameDataService::formatGameSystemName("wh40k-10e_dev"), plain + " (dev)");
}

// The other folders reach the controller only through the narrow services it is registered
// under: each is the controller itself (or its messages), and each goes when the controller goes.
TEST_F(AppControllerTest, ARegisteredControllerIsFoundUnderEachNarrowService) {
    auto controller = makeController();
    auto& registry = ServiceRegistry::shared();
    registry.put<AppController>(std::shared_ptr<AppController>(controller.get(), [](AppController*) {}));
    AppController* c = controller.get();
    EXPECT_EQ(registry.find<ListLifecycle>(), static_cast<ListLifecycle*>(c));
    EXPECT_EQ(registry.find<ListEditing>(), static_cast<ListEditing*>(&c->pipeline()));
    EXPECT_EQ(registry.find<EditPipeline>(), &c->pipeline());
    EXPECT_EQ(registry.find<GameDataLoading>(), static_cast<GameDataLoading*>(c));
    EXPECT_EQ(registry.find<PreferenceSource>(), static_cast<PreferenceSource*>(c));
    EXPECT_EQ(registry.find<SnackbarRequests>(), &c->snackbars);
    EXPECT_EQ(registry.find<ListLibrary>(), &c->library());

    // What the narrow services read and do is the controller's own state.
    GameDataLoading& gameData = *registry.find<GameDataLoading>();
    c->gameData().setActiveGameSystem("wh40k-11e");
    c->gameData().gameSystems.set({"wh40k-11e_main", "drumvale_main"});
    EXPECT_EQ(gameData.activeSystemId(), "wh40k-11e");
    EXPECT_EQ(gameData.installedSystemNames(), QStringList({"wh40k-11e_main", "drumvale_main"}));
    ListEditing& editing = *registry.find<ListEditing>();
    auto list = std::make_shared<ArmyList>("l1", "List", "wh40k-11e");
    editing.putUnderEdit(list);
    EXPECT_EQ(c->pipeline().documents().editorListCell().value(), list);
    EXPECT_EQ(editing.listUnderEdit(), list);
    EXPECT_EQ(editing.openList("l1"), list);
    EXPECT_EQ(editing.openList("other"), nullptr);

    registry.remove<AppController>();
    EXPECT_EQ(registry.find<ListLifecycle>(), nullptr);
    EXPECT_EQ(registry.find<ListEditing>(), nullptr);
    EXPECT_EQ(registry.find<GameDataLoading>(), nullptr);
    EXPECT_EQ(registry.find<PreferenceSource>(), nullptr);
    EXPECT_EQ(registry.find<SnackbarRequests>(), nullptr);
    EXPECT_EQ(registry.find<ListLibrary>(), nullptr);
}

TEST_F(AppControllerTest, StartShowsTheUiLoadsListsAndTheStoredGameSystem) {
    awaitFuture(prefs->set(Prefs::activeGameSystemId, QString("wh40k-11e")));
    {
        auto writer = makeController();
        awaitFuture(writer->saveArmyList(simpleList("l1")));
    }
    auto controller = makeController();
    controller->onInit();
    awaitFuture(controller->initialized());
    EXPECT_TRUE(controller->isDataReady.value());
    EXPECT_EQ(controller->gameData().activeGameSystemId.value(), "wh40k-11e");
    for (int i = 0; i < 50 && !controller->listStore().listsLoaded().value(); ++i) QThread::msleep(10);
    EXPECT_TRUE(controller->listStore().listsLoaded().value());
    EXPECT_EQ(controller->listStore().armyListMetadata().value().size(), 1u);
}

TEST_F(AppControllerTest, GameDataRefreshesRunOneAfterAnotherAndSkipFrozenLists) {
    auto controller = makeController();
    auto frozen = simpleList("frozen");
    frozen->frozenAt = "2026-01-01T00:00:00Z";
    awaitFuture(controller->saveArmyList(frozen));
    awaitFuture(controller->listStore().loadArmyLists());
    test::CapturedLog log;
    // No saved list of this game system: nothing is loaded.
    auto updates = makeDataUpdates(*controller);
    auto first = updates->refreshGameSystemArmyLists("wh40k-11e");
    auto second = updates->refreshGameSystemArmyLists("wh40k-10e");
    awaitFuture(first);
    awaitFuture(second);
    EXPECT_TRUE(log.contains("No army lists found for game system ID: wh40k-11e_main"));
    EXPECT_TRUE(log.contains("No army lists found for game system ID: wh40k-10e_main"));
    const auto lines = log.lines();
    auto at = [&](const std::string& part) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_LT(at("No army lists found for game system ID: wh40k-11e_main"), at("Refreshing army lists for game system ID: wh40k-10e"));
}

class AppControllerCountingSync : public ListSync {
public:
    int uploads = 0;
    int timerStarts = 0;
    bool stopped = false;
    bool syncing = false;
    Future<void> syncPendingUploads() override {
        ++uploads;
        return Future<void>::ready();
    }
    void startSyncTimer() override { ++timerStarts; }
    void stopSyncTimer() override { stopped = true; }
    bool isSyncing() const override { return syncing; }
};

TEST_F(AppControllerTest, SignInStartsSyncAndTheTimerRefreshesTheTokenEverySixthTick) {
    test::FakeClock clock;
    auto account = std::make_shared<test::ScriptedAccountSession>();
    account->user = AccountUser{"uid-1", false};
    auto sync = std::make_shared<AppControllerCountingSync>();
    AppController::Dependencies deps;
    deps.clock = &clock;
    deps.account = account;
    deps.syncFactory = [sync](const AccountUser&) { return sync; };
    auto controller = makeController(deps);
    controller->onInit();
    awaitFuture(controller->initialized());
    EXPECT_EQ(controller->syncLifecycle().syncService(), sync.get());
    EXPECT_TRUE(controller->syncLifecycle().isSyncInitialized.value());
    EXPECT_EQ(sync->timerStarts, 1);

    clock.advance(std::chrono::seconds(300) * 5);
    EXPECT_EQ(account->refreshes, 0);
    clock.advance(std::chrono::seconds(300));
    EXPECT_EQ(account->refreshes, 1);
    EXPECT_EQ(controller->syncLifecycle().periodicTicks(), 6);

    // Signed out: the sync service goes; the next refresh finds nobody and asks for no token.
    controller->syncLifecycle().cleanupSyncService();
    EXPECT_TRUE(sync->stopped);
    EXPECT_EQ(controller->syncLifecycle().syncService(), nullptr);
    account->user.reset();
    test::CapturedLog log;
    clock.advance(std::chrono::seconds(300) * 6);
    EXPECT_EQ(account->refreshes, 1);
    EXPECT_TRUE(log.contains("No user logged in, skipping periodic token refresh"));
}

TEST_F(AppControllerTest, TheTimerStartsSyncForAUserWhoSignedInMeanwhile) {
    test::FakeClock clock;
    auto account = std::make_shared<test::ScriptedAccountSession>();
    auto sync = std::make_shared<AppControllerCountingSync>();
    AppController::Dependencies deps;
    deps.clock = &clock;
    deps.account = account;
    deps.syncFactory = [sync](const AccountUser&) { return sync; };
    auto controller = makeController(deps);
    controller->onInit();
    awaitFuture(controller->initialized());
    ASSERT_EQ(controller->syncLifecycle().syncService(), nullptr);
    account->user = AccountUser{"uid-1", false};
    // The reconciliation runs at most once in 30 minutes, the first time at start.
    clock.advance(std::chrono::seconds(300) * 5);
    EXPECT_EQ(controller->syncLifecycle().syncService(), nullptr);
    clock.advance(std::chrono::seconds(300));
    EXPECT_EQ(controller->syncLifecycle().syncService(), sync.get());
}

// Passes that report a fixed set of violations, to watch what the controller publishes.
class ScriptedPasses : public RulesPasses {
public:
    std::vector<ConstraintViolation> violations;
    RulesPassResult run(RulesHost&, ArmyList& list, Selection* scope, const UpdatePassOptions&) override {
        list.points = 10;
        return {10, scope ? std::nullopt : std::optional(violations), {}};
    }
};

TEST_F(AppControllerTest, ScopedUpdatesLeaveViolationsAndMessagesAreDistinct) {
    auto passes = std::make_shared<ScriptedPasses>();
    passes->violations = {{Constraint{}, "Too many HQ"}, {Constraint{}, "Too many HQ"}, {Constraint{}, "Needs a Warlord"}};
    AppController::Dependencies deps;
    deps.rulesPasses = passes;
    auto controller = makeController(deps);
    auto list = simpleList("l1");
    awaitFuture(controller->pipeline().openForEdit(list, {.persist = false}));
    EXPECT_EQ(controller->pipeline().getViolationMessages(), (std::vector<std::string>{"Too many HQ", "Needs a Warlord"}));
    passes->violations.clear();
    Selection* unit = list->forces().front()->selections.front().get();
    awaitFuture(controller->pipeline().openForEdit(list, {.modifierScope = unit, .persist = false}));
    EXPECT_TRUE(controller->pipeline().hasConstraintViolations());
    awaitFuture(controller->pipeline().openForEdit(list, {.persist = false}));
    EXPECT_FALSE(controller->pipeline().hasConstraintViolations());
}

TEST_F(AppControllerTest, DeletingAListTakesItOutOfItsFolders) {
    auto controller = makeController();
    awaitFuture(controller->saveArmyList(simpleList("l1")));
    awaitFuture(controller->listStore().loadArmyLists());
    awaitFuture(controller->library().folders().addFolder("Tournament"));
    ASSERT_FALSE(controller->library().folders().folders().value().empty());
    Folder folder = controller->library().folders().folders().value().back();
    awaitFuture(controller->library().folders().moveArmyListToFolder("l1", "List l1", folder));
    auto holds = [&] {
        for (const auto& f : controller->library().folders().folders().value())
            if (f.listIds().contains("l1")) return true;
        return false;
    };
    ASSERT_TRUE(holds());
    EXPECT_TRUE(awaitFuture(controller->library().deleteArmyList("l1")));
    EXPECT_FALSE(holds());
    EXPECT_TRUE(controller->listStore().armyListMetadata().value().empty());
    EXPECT_FALSE(QFileInfo::exists(listDir() + "/l1.xml"));
}

TEST_F(AppControllerTest, ADeletedListOpenInTheEditorIsClosedThereOthersStayOpen) {
    auto controller = makeController();
    awaitFuture(controller->saveArmyList(simpleList("l1")));
    awaitFuture(controller->saveArmyList(simpleList("l2")));
    awaitFuture(controller->listStore().loadArmyLists());
    controller->pipeline().documents().editorSession().setList(simpleList("l1"));
    EXPECT_TRUE(awaitFuture(controller->library().deleteArmyList("l2")));
    ASSERT_NE(controller->pipeline().documents().editorSession().list(), nullptr) << "another list's deletion leaves the open one";
    EXPECT_EQ(controller->pipeline().documents().editorSession().list()->id, "l1");
    EXPECT_TRUE(awaitFuture(controller->library().deleteArmyList("l1")));
    EXPECT_EQ(controller->pipeline().documents().editorSession().list(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(listDir() + "/l1.xml"));
}

TEST_F(AppControllerTest, AnUpdatedRepositoryRefreshesItsSavedListsButNotFrozenOnes) {
    const std::map<QString, QByteArray> v1 = {{"Army.gst", R"(<gameSystem id="gs" name="Army" revision="1"/>)"},
                                              {"Army Cat.cat", R"(<catalogue id="c1" name="Army Cat" revision="1" gameSystemId="gs"/>)"}};
    standIn.setBranch("BSData", "army", "main", {v1, "801555bb361c7b144be35a6b7f183dedde103546"});
    awaitFuture(github.downloadAndCacheRepository(GateContext(), "BSData", "army", [](const std::string&) {}, "main"));

    auto controller = makeController();
    awaitFuture(controller->gameData().loadGameSystems());
    auto list = simpleList("l1");
    list->gameSystemId = "army";
    list->gameSystemName = "army_main";
    list->catalogue = "Army Cat";
    auto frozen = simpleList("l2");
    frozen->gameSystemId = "army";
    frozen->gameSystemName = "army_main";
    frozen->catalogue = "Army Cat";
    frozen->frozenAt = "2026-01-01T00:00:00Z";
    awaitFuture(controller->saveArmyList(list));
    awaitFuture(controller->saveArmyList(frozen));
    awaitFuture(controller->listStore().loadArmyLists());
    const QDateTime frozenTime = QFileInfo(listDir() + "/l2.xml").lastModified();

    auto v2 = v1;
    v2["Army Cat.cat"] = R"(<catalogue id="c1" name="Army Cat" revision="2" gameSystemId="gs"/>)";
    standIn.setBranch("BSData", "army", "main", {v2, "9a0f00000000000000000000000000000000beef"});
    test::CapturedLog log;
    std::vector<std::string> progress;
    QThread::msleep(20);
    const auto results = awaitFuture(makeDataUpdates(*controller)->checkAllGameSystemsForUpdates([&](const std::string& p) { progress.push_back(p); }));
    EXPECT_EQ(results.updated, std::vector<std::string>{"army"});
    EXPECT_TRUE(log.contains("Found 1 army lists matching game system ID: army_main"));
    EXPECT_TRUE(log.contains("Completed refreshing 1 army lists for army_main"));
    EXPECT_EQ(QFileInfo(listDir() + "/l2.xml").lastModified(), frozenTime);
    EXPECT_NE(std::find(progress.begin(), progress.end(), "Cleaning up duplicate game systems..."), progress.end());
    EXPECT_FALSE(controller->isLoading.value());
    ASSERT_NE(controller->pipeline().rulesState().catalogue(), nullptr);
    EXPECT_EQ(controller->pipeline().rulesState().catalogue()->revision, "2");
}

// Loading one catalogue after another hands the replaced models to the background release; a
// load that starts while the one before is still being freed reads and indexes its own model.
TEST_F(AppControllerTest, ReplacedGameDataIsFreedInTheBackgroundAcrossQuickReloads) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    auto catalogues = std::make_shared<CatalogueService>();
    auto controller = controllerOver10e(dir, catalogues);
    std::weak_ptr<const GameSystem> firstSystem = controller->gameData().gameSystemCell.value();
    awaitFuture(controller->gameData().loadGameSystem("wh40k-10e_main"));

    std::vector<std::weak_ptr<const void>> replaced{firstSystem};
    // File names and the names the catalogues give themselves.
    const std::pair<const char*, const char*> loads[] = {{"Imperium - Blood Angels", "Imperium - Adeptus Astartes - Blood Angels"},
                                                         {"T'au Empire", "Xenos - T'au Empire"}};
    for (int i = 0; i < 4; ++i) {
        const auto [name, ownName] = loads[i % 2];
        if (controller->gameData().catalogueCell.value()) {
            replaced.push_back(controller->gameData().catalogueCell.value());
            replaced.push_back(controller->gameData().librariesCell.value());
        }
        awaitFuture(controller->gameData().loadCatalogue("wh40k-10e_main", name));
        ASSERT_NE(controller->pipeline().rulesState().catalogue(), nullptr);
        EXPECT_EQ(controller->pipeline().rulesState().catalogue()->name, ownName);
        controller->pipeline().rulesState().rules().index().populateSharedSelectionEntries(true);
        EXPECT_FALSE(controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks.empty()) << name;
    }
    catalogues->modelRelease().waitIdle();
    for (const auto& model : replaced) EXPECT_TRUE(model.expired());
    // Each was its last reference, so each went to the worker rather than being freed here; so
    // did the lists and index caches that each rebuild of the engine's index replaced (one
    // bundle per rebuild, and every rebuild raises the generation once).
    EXPECT_GE(controller->pipeline().rulesState().sharedData().generation, 4u);
    EXPECT_EQ(catalogues->modelRelease().handedOver(), replaced.size() + controller->pipeline().rulesState().sharedData().generation);
    EXPECT_FALSE(controller->pipeline().rulesState().libraries()->empty()) << "the current model stays";
}

// Closing the list under edit lets go of its catalogue and libraries: the catalogue service
// keeps no copy of the libraries it loaded, and once the background release has run nothing of
// the closed list's models is left. Opening the list again reads them again.
TEST_F(AppControllerTest, ClosingTheListUnderEditLeavesNoCopyOfItsCatalogueData) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    auto catalogues = std::make_shared<CatalogueService>();
    auto controller = controllerOver10e(dir, catalogues);
    awaitFuture(controller->gameData().loadCatalogue("wh40k-10e_main", "Imperium - Space Marines"));
    auto list = awaitFuture(controller->library().createRoster("Closed", "wh40k-10e", "Imperium - Space Marines",
                                                     controller->pipeline().rulesState().gameSystem()->forceEntries.front()));
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        if (open > 0) awaitFuture(controller->gameData().loadCatalogue("wh40k-10e_main", "Imperium - Space Marines"));
        ASSERT_NE(controller->pipeline().rulesState().libraries(), nullptr);
        EXPECT_FALSE(controller->pipeline().rulesState().libraries()->empty());
        EXPECT_TRUE(catalogues->loadedLibraries().empty()) << "handed to the controller, not copied";
        controller->pipeline().loadArmyList(list);
        controller->pipeline().rulesState().rules().index().populateSharedSelectionEntries(true);
        const auto units = unitsWithPoints(*controller, 2);
        ASSERT_EQ(units.size(), 2u);
        for (const auto& unit : units) test::addUnit(*controller, *list->forces().front(), unit);
        awaitFuture(controller->pipeline().openForEdit(list));
        EXPECT_GT(list->points, 0);

        const std::weak_ptr<const void> catalogue = controller->gameData().catalogueCell.value();
        const std::weak_ptr<const void> libraries = controller->gameData().librariesCell.value();
        controller->gameData().releaseEditedList(list);
        catalogues->modelRelease().waitIdle();
        EXPECT_TRUE(catalogue.expired());
        EXPECT_TRUE(libraries.expired());
        EXPECT_TRUE(catalogues->loadedLibraries().empty());
        EXPECT_EQ(controller->pipeline().rulesState().armyList(), nullptr);
    }
}

// With reuse on, a load of the catalogue in use reads nothing and keeps its index; closing the
// list still lets go of the catalogue and its index, but the service keeps the model, so the
// next open of the same catalogue reads nothing again. A changed file of the system (an update)
// makes both loads read their files again and the index follow the new model.
TEST_F(AppControllerTest, AnUnchangedModelServesTheNextOpenAndAChangedFileIsReadAgain) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    auto catalogues = std::make_shared<CatalogueService>();
    catalogues->setReusesUnchangedModel(true);
    auto controller = controllerOver10e(dir, catalogues);
    const QString system = QStringLiteral("wh40k-10e_main"), name = QStringLiteral("Imperium - Space Marines");
    awaitFuture(controller->gameData().loadCatalogue(system, name));
    ASSERT_TRUE(controller->gameData().holdsCatalogue(system, name));
    EXPECT_FALSE(controller->gameData().holdsCatalogue(system, QStringLiteral("Imperium - Blood Angels")));
    RulesEngine& engine = controller->pipeline().rulesState().rules();
    engine.index().populateSharedSelectionEntries();
    auto list = awaitFuture(controller->library().createRoster("Kept", "wh40k-10e", "Imperium - Space Marines",
                                                     controller->pipeline().rulesState().gameSystem()->forceEntries.front()));
    controller->pipeline().loadArmyList(list);
    const auto catalogue = controller->gameData().catalogueCell.value();
    const auto libraries = controller->gameData().librariesCell.value();
    const auto gameSystem = controller->gameData().gameSystemCell.value();
    const auto indexed = controller->pipeline().rulesState().sharedData().generation;
    awaitFuture(controller->gameData().loadGameSystem(system));
    awaitFuture(controller->gameData().loadCatalogue(system, name));
    engine.index().populateSharedSelectionEntries();
    EXPECT_EQ(controller->gameData().gameSystemCell.value(), gameSystem);
    EXPECT_EQ(controller->gameData().catalogueCell.value(), catalogue);
    EXPECT_EQ(controller->pipeline().rulesState().sharedData().generation, indexed) << "the index of the model in use stands";

    controller->gameData().releaseEditedList(list);
    EXPECT_EQ(controller->pipeline().rulesState().armyList(), nullptr);
    EXPECT_EQ(controller->pipeline().rulesState().catalogue(), nullptr);
    EXPECT_TRUE(controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks.empty());
    ASSERT_TRUE(controller->gameData().holdsCatalogue(system, name));
    awaitFuture(controller->gameData().loadGameSystem(system));
    awaitFuture(controller->gameData().loadCatalogue(system, name));
    engine.index().populateSharedSelectionEntries();
    EXPECT_EQ(controller->gameData().gameSystemCell.value(), gameSystem);
    EXPECT_EQ(controller->gameData().catalogueCell.value(), catalogue);
    EXPECT_EQ(controller->gameData().librariesCell.value(), libraries);
    EXPECT_FALSE(controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks.empty()) << "indexed again";
    const auto reindexed = controller->pipeline().rulesState().sharedData().generation;

    // An update rewrote a file of the system.
    const QFileInfoList files = QDir(systemDirPath(system)).entryInfoList({QStringLiteral("*.cat")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    QFile touched(files.front().absoluteFilePath());
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(files.front().lastModified().addSecs(-3600), QFileDevice::FileModificationTime));
    touched.close();
    EXPECT_FALSE(controller->gameData().holdsCatalogue(system, name));
    awaitFuture(controller->gameData().loadGameSystem(system));
    awaitFuture(controller->gameData().loadCatalogue(system, name));
    engine.index().populateSharedSelectionEntries();
    EXPECT_NE(controller->gameData().gameSystemCell.value(), gameSystem);
    EXPECT_NE(controller->gameData().catalogueCell.value(), catalogue);
    EXPECT_NE(controller->gameData().librariesCell.value(), libraries);
    EXPECT_GT(controller->pipeline().rulesState().sharedData().generation, reindexed) << "the index follows the model read again";
    EXPECT_TRUE(controller->gameData().holdsCatalogue(system, name));
}

// The index built over a kept catalogue is kept with it: reopening the list over the same model
// builds no index and finds the same lists, while opening another catalogue, or the same one after
// an update rewrote a file of the system, builds it from the model read then.
TEST_F(AppControllerTest, AReopenOverTheKeptCatalogueBuildsNoIndex) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    auto catalogues = std::make_shared<CatalogueService>();
    catalogues->setReusesUnchangedModel(true);
    auto controller = controllerOver10e(dir, catalogues);
    const QString system = QStringLiteral("wh40k-10e_main"), name = QStringLiteral("Imperium - Space Marines");
    awaitFuture(controller->gameData().loadCatalogue(system, name));
    SharedEntryIndex& index = controller->pipeline().rulesState().rules().index();
    index.populateSharedSelectionEntries();
    auto list = awaitFuture(controller->library().createRoster("Reopened", "wh40k-10e", "Imperium - Space Marines",
                                                     controller->pipeline().rulesState().gameSystem()->forceEntries.front()));
    controller->pipeline().loadArmyList(list);
    index.populateSharedSelectionEntries();
    // Held, not only its address: a list let go may be followed by a new one at the same place.
    SharedList<SelectionEntry> entries = controller->pipeline().rulesState().sharedData().sharedSelectionEntries;
    const std::size_t roots = controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks.size();
    ASSERT_GT(roots, 0u);

    // Closed and opened again twice: the index of the first open serves both.
    std::uint64_t built = 0;
    for (int reopen = 0; reopen < 2; ++reopen) {
        SCOPED_TRACE(reopen);
        controller->gameData().releaseEditedList(list);
        EXPECT_TRUE(controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks.empty());
        ASSERT_TRUE(catalogues->hasKeptCatalogue());
        built = index.buildCount();
        awaitFuture(controller->gameData().loadGameSystem(system));
        awaitFuture(controller->gameData().loadCatalogue(system, name));
        controller->pipeline().loadArmyList(list);
        index.populateSharedSelectionEntries();
        EXPECT_EQ(index.buildCount(), built) << "the reopen built the index again";
        EXPECT_EQ(controller->pipeline().rulesState().sharedData().sharedSelectionEntries.identity(), entries.identity());
        EXPECT_EQ(controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks.size(), roots);
        EXPECT_TRUE(index.firstIndexedEntry(
            controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks.front().id) != nullptr);
    }

    // Another catalogue: built from it.
    controller->gameData().releaseEditedList(list);
    built = index.buildCount();
    const QString other = QStringLiteral("Imperium - Blood Angels");
    awaitFuture(controller->gameData().loadCatalogue(system, other));
    index.populateSharedSelectionEntries();
    EXPECT_EQ(index.buildCount(), built + 1);
    EXPECT_NE(controller->pipeline().rulesState().sharedData().sharedSelectionEntries.identity(), entries.identity());
    ASSERT_NE(controller->pipeline().rulesState().catalogue(), nullptr);
    EXPECT_NE(controller->pipeline().rulesState().catalogue()->name, "Imperium - Space Marines");

    // Back to the first, then an update rewrites a file of the system while it is kept.
    awaitFuture(controller->gameData().loadCatalogue(system, name));
    controller->pipeline().loadArmyList(list);
    index.populateSharedSelectionEntries();
    entries = controller->pipeline().rulesState().sharedData().sharedSelectionEntries;
    controller->gameData().releaseEditedList(list);
    ASSERT_TRUE(catalogues->hasKeptCatalogue());
    const QFileInfoList files = QDir(systemDirPath(system)).entryInfoList({QStringLiteral("*.cat")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    QFile touched(files.front().absoluteFilePath());
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(files.front().lastModified().addSecs(-3600), QFileDevice::FileModificationTime));
    touched.close();
    built = index.buildCount();
    awaitFuture(controller->gameData().loadGameSystem(system));
    awaitFuture(controller->gameData().loadCatalogue(system, name));
    controller->pipeline().loadArmyList(list);
    index.populateSharedSelectionEntries();
    EXPECT_GT(index.buildCount(), built) << "an update's model is indexed anew";
    EXPECT_NE(controller->pipeline().rulesState().sharedData().sharedSelectionEntries.identity(), entries.identity());
    EXPECT_EQ(controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks.size(), roots);
}

// A closed list's catalogue is kept for its next open, but not for ever: after a while with no
// list open it is let go and the next open reads the files; an open within that while takes it
// back, and a later close starts the while again.
TEST_F(AppControllerTest, AKeptCatalogueIsLetGoAfterAWhileWithNoListOpen) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    test::FakeClock clock;
    auto catalogues = std::make_shared<CatalogueService>();
    catalogues->setReusesUnchangedModel(true);
    auto controller = controllerOver10e(dir, catalogues, &clock);
    const QString system = QStringLiteral("wh40k-10e_main"), name = QStringLiteral("Imperium - Space Marines");
    awaitFuture(controller->gameData().loadCatalogue(system, name));
    auto list = awaitFuture(controller->library().createRoster("Idle", "wh40k-10e", "Imperium - Space Marines",
                                                     controller->pipeline().rulesState().gameSystem()->forceEntries.front()));
    controller->pipeline().loadArmyList(list);
    const auto catalogue = controller->gameData().catalogueCell.value();
    ASSERT_NE(catalogue, nullptr);

    // Closed, then opened again before the while is over: the same model, kept past its old timer.
    controller->gameData().releaseEditedList(list);
    clock.advance(GameDataService::kKeptCatalogueIdle / 2);
    awaitFuture(controller->gameData().loadCatalogue(system, name));
    EXPECT_EQ(controller->gameData().catalogueCell.value(), catalogue);
    controller->pipeline().loadArmyList(list);
    controller->gameData().releaseEditedList(list);
    clock.advance(GameDataService::kKeptCatalogueIdle / 2 + std::chrono::seconds(1));
    EXPECT_TRUE(catalogues->hasKeptCatalogue()) << "the first close's timer let go of the second close's model";

    // The whole while at the home screen: let go, and the next open reads the files.
    clock.advance(GameDataService::kKeptCatalogueIdle);
    EXPECT_FALSE(catalogues->hasKeptCatalogue());
    EXPECT_FALSE(controller->gameData().holdsCatalogue(system, name));
    awaitFuture(controller->gameData().loadCatalogue(system, name));
    EXPECT_NE(controller->gameData().catalogueCell.value(), catalogue);
    EXPECT_EQ(controller->gameData().catalogueCell.value()->name, catalogue->name);
}

// What the passes derive from the loaded data (resolved links, settled options, walk facts) holds
// copies of the catalogue's entries, which share its lists: it stays with the kept catalogue, so
// a reopen in the while finds it filled, and goes when the catalogue is let go, though nothing
// derives anything while no list is open.
TEST_F(AppControllerTest, WhatThePassesDeriveFromAKeptCatalogueGoesWithIt) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    struct Derived {
        std::shared_ptr<int> alive = std::make_shared<int>(0);
    };
    test::FakeClock clock;
    auto catalogues = std::make_shared<CatalogueService>();
    catalogues->setReusesUnchangedModel(true);
    auto controller = controllerOver10e(dir, catalogues, &clock);
    const QString system = QStringLiteral("wh40k-10e_main"), name = QStringLiteral("Imperium - Space Marines");
    awaitFuture(controller->gameData().loadCatalogue(system, name));
    auto list = awaitFuture(controller->library().createRoster("Derived", "wh40k-10e", "Imperium - Space Marines",
                                                     controller->pipeline().rulesState().gameSystem()->forceEntries.front()));
    controller->pipeline().loadArmyList(list);
    SharedEntryIndex& index = controller->pipeline().rulesState().rules().index();
    index.populateSharedSelectionEntries();
    std::weak_ptr<int> derived = index.derivedStore<Derived>().alive;

    // Closed and opened again within the while: the same store.
    controller->gameData().releaseEditedList(list);
    EXPECT_FALSE(derived.expired()) << "the close dropped what the kept catalogue still serves";
    awaitFuture(controller->gameData().loadCatalogue(system, name));
    controller->pipeline().loadArmyList(list);
    index.populateSharedSelectionEntries();
    EXPECT_EQ(index.derivedStore<Derived>().alive, derived.lock()) << "the reopen derives again what it kept";
    derived = index.derivedStore<Derived>().alive;

    // Closed, and the whole while at the home screen: gone with the catalogue.
    controller->gameData().releaseEditedList(list);
    clock.advance(GameDataService::kKeptCatalogueIdle + std::chrono::seconds(1));
    ASSERT_FALSE(catalogues->hasKeptCatalogue());
    catalogues->modelRelease().waitIdle();
    EXPECT_TRUE(derived.expired()) << "what was derived from the let-go catalogue is still held";
}

// The passes' memos of a list (each unit's validation and what it read) point into its tree: the
// close forgets them, so that the kept engine holds nothing of a list that is gone.
TEST_F(AppControllerTest, TheClosedListsMemosGoAtItsClose) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    auto catalogues = std::make_shared<CatalogueService>();
    catalogues->setReusesUnchangedModel(true);
    auto controller = controllerOver10e(dir, catalogues);
    const QString system = QStringLiteral("wh40k-10e_main"), name = QStringLiteral("Imperium - Space Marines");
    awaitFuture(controller->gameData().loadCatalogue(system, name));
    auto list = awaitFuture(controller->library().createRoster("Memos", "wh40k-10e", "Imperium - Space Marines",
                                                     controller->pipeline().rulesState().gameSystem()->forceEntries.front()));
    controller->pipeline().loadArmyList(list);
    awaitFuture(static_cast<ListEditing&>(controller->pipeline()).recomputeOpenList({}));
    const std::shared_ptr<ArmyList> open = controller->pipeline().documents().editorSession().list();
    ASSERT_NE(open, nullptr);
    UnitValidationMemo& validations = controller->pipeline().rulesState().rules().modifierPass().unitValidations;
    const auto held = [&] {
        std::size_t n = 0;
        for (const auto& force : open->forces())
            for (const auto& unit : force->selections) n += validations.find(unit.get()) != nullptr;
        return n;
    };
    ASSERT_GT(held(), 0u) << "the open list's validation kept no unit";
    controller->gameData().releaseEditedList(open);
    EXPECT_EQ(held(), 0u) << "the closed list's unit validations are still held";
}

// An account whose shared-list reads wait until the test answers them.
class HeldShareAccount : public test::ScriptedAccountSession {
public:
    std::optional<Promise<std::optional<std::string>>> pendingShare;
    Future<std::optional<std::string>> getSharedList(std::string) override {
        pendingShare.emplace();
        return pendingShare->future();
    }
};

// Work of the controller still waiting when the controller goes (for the data-update gate to
// open, for the account to answer) is given up once the wait ends: it fails with OwnerGone
// instead of running on in the freed controller.
TEST_F(AppControllerTest, WorkStillWaitingWhenTheControllerGoesIsGivenUp) {
    struct Watched {
        std::function<bool()> ready;
        std::function<std::exception_ptr()> error;
    };
    const auto watch = [](auto future) {
        return Watched{[future] { return future.isReady(); }, [future] { return future.hasError() ? future.error() : nullptr; }};
    };
    struct Case {
        const char* name;
        std::function<Watched(AppController&)> start;
    };
    const std::vector<Case> cases = {
        {"a game system's load let in by the gate", [&](AppController& c) { return watch(c.gameData().loadGameSystem("wh40k-10e_main")); }},
        {"a catalogue's load let in by the gate",
         [&](AppController& c) { return watch(c.gameData().loadCatalogue("wh40k-10e_main", "Imperium - Space Marines")); }},
        {"an import whose save waits for the gate",
         [&](AppController& c) { return watch(c.library().importArmyList(std::make_shared<ArmyList>("src", "Imported", "wh40k-10e"))); }},
        {"a shared list the account is still reading", [&](AppController& c) { return watch(c.library().loadSharedList("share-1")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A data update holding the gate in its apply phase.
        test::FakeClock gateClock;
        DataUpdateGate updating(gateClock);
        Promise<void> applyDone;
        Future<void> sweep = updating.runBackground<void>(
            [&](GateContext context) { return updating.applyPhase<void>(context, [&] { return applyDone.future(); }); },
            [] { return true; });
        gateClock.advance(std::chrono::seconds(1));
        ASSERT_TRUE(updating.isApplying());
        auto account = std::make_shared<HeldShareAccount>();
        AppController::Dependencies deps;
        deps.gameSystemService = gameSystems;
        deps.gate = &updating;
        deps.preferences = prefs.get();
        deps.account = account;
        auto controller = std::make_unique<AppController>(std::move(deps));

        const Watched work = c.start(*controller);
        runDueResumptions();
        ASSERT_FALSE(work.ready());
        controller.reset();
        if (account->pendingShare) account->pendingShare->setValue(std::nullopt);
        applyDone.setValue();
        gateClock.advance(std::chrono::seconds(1));
        runDueResumptions();
        awaitFuture(sweep);
        runDueResumptions();
        ASSERT_TRUE(work.ready());
        ASSERT_TRUE(work.error());
        EXPECT_THROW(std::rethrow_exception(work.error()), OwnerGone);
    }
}

// ---- The game data and the list library as services of their own -----------------------------
// What a screen handed one of them through the registry sees and does is what the controller's
// edit pipeline works on.
class ControllerServicesTest : public test::ControllerFixture {
protected:
    ~ControllerServicesTest() override { ServiceRegistry::shared().remove<AppController>(); }

    // The controller registered the way the program registers it (the test keeps it alive).
    AppController& registered(std::unique_ptr<AppController> made) {
        controller = std::move(made);
        ServiceRegistry::shared().put<AppController>(std::shared_ptr<AppController>(controller.get(), [](AppController*) {}));
        return *controller;
    }

    void install10e(const std::filesystem::path& dir) {
        standIn.setBranch("BSData", "wh40k-10e", "main", {test::GitHubStandIn::filesOf(dir), "801555bb361c7b144be35a6b7f183dedde103546"});
        awaitFuture(github.downloadAndCacheRepository(GateContext(), "BSData", "wh40k-10e", [](const std::string&) {}, "main"));
    }

    std::unique_ptr<AppController> controller;
};

std::shared_ptr<ArmyList> savedListOf(const std::string& id, const std::string& catalogue) {
    auto list = std::make_shared<ArmyList>(id, "List " + id, "wh40k-10e");
    list->gameSystemName = "wh40k-10e_main";
    list->catalogue = catalogue;
    return list;
}

// A screen finds the game data in the registry: loads made through the narrow loading service
// (as the saved lists' updates make them) land in the cells the screen reads, and those are the
// data the list under edit's rules state and a view's borrowed document are built over.
TEST_F(ControllerServicesTest, TheRegisteredGameDataIsWhatTheEditPipelineReads) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    install10e(dir);
    AppController& c = registered(makeController());
    auto& registry = ServiceRegistry::shared();
    GameDataService* data = registry.find<GameDataService>();
    ASSERT_EQ(data, &c.gameData());

    awaitFuture(data->loadGameSystems());
    EXPECT_TRUE(data->gameSystems.value().contains("wh40k-10e_main"));
    EXPECT_EQ(registry.find<GameDataLoading>()->installedSystemNames(), data->gameSystems.value());
    GameDataLoading& loading = *registry.find<GameDataLoading>();
    awaitFuture(loading.loadGameSystem("wh40k-10e_main"));
    awaitFuture(loading.loadCatalogue("wh40k-10e_main", "Imperium - Space Marines"));
    ASSERT_NE(data->catalogueCell.value(), nullptr);
    EXPECT_TRUE(data->holdsCatalogue("wh40k-10e_main", "Imperium - Space Marines"));

    const auto list = savedListOf("l1", "Imperium - Space Marines");
    list->gameSystemId = "wh40k-11e";
    c.pipeline().loadArmyList(list);
    EXPECT_EQ(c.pipeline().rulesState().catalogue(), data->catalogueCell.value().get());
    EXPECT_EQ(c.pipeline().rulesState().gameSystem(), data->gameSystemCell.value().get());
    EXPECT_EQ(data->activeGameSystemId.value(), "wh40k-11e") << "the list put under edit sets the game the tabs show";
    EXPECT_EQ(loading.activeSystemId(), "wh40k-11e");
    const auto viewed = c.pipeline().documents().borrow(savedListOf("l2", "Imperium - Space Marines"));
    EXPECT_EQ(viewed->rulesState().catalogue(), data->catalogueCell.value().get());

    // Closing the editor's list through the game data keeps the catalogue for its next open.
    data->releaseEditedList(list);
    EXPECT_EQ(c.pipeline().documents().editorSession().list(), nullptr);
    EXPECT_EQ(data->catalogueCell.value(), nullptr);
    EXPECT_TRUE(data->holdsCatalogue("wh40k-10e_main", "Imperium - Space Marines"));

    registry.remove<AppController>();
    EXPECT_EQ(registry.find<GameDataService>(), nullptr) << "the game data goes with the controller that owns it";
    EXPECT_EQ(registry.find<ListLibrary>(), nullptr);
}

// A catalogue that cannot be loaded leaves the loaded data as it was: the list of the loaded
// catalogue stays editable, only the failed catalogue's lists are refused, with the reason the
// player reads; loading the good catalogue again clears the refusal.
TEST_F(ControllerServicesTest, AFailedCatalogueLoadKeepsTheLoadedDataAndRefusesOnlyItsOwnLists) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    install10e(dir);
    AppController& c = registered(makeController());
    GameDataService& data = *ServiceRegistry::shared().find<GameDataService>();
    const QString system = QStringLiteral("wh40k-10e_main"), good = QStringLiteral("Imperium - Space Marines");
    awaitFuture(data.loadGameSystem(system));
    awaitFuture(data.loadCatalogue(system, good));
    const auto loaded = data.catalogueCell.value();
    ASSERT_NE(loaded, nullptr);
    const auto goodList = savedListOf("good", good.toStdString());

    struct Case {
        const char* what;
        QString catalogue;
        const char* refusalHas;  // a part of the reason the player reads
    };
    const Case cases[] = {
        {"a catalogue that is not installed", QStringLiteral("Imperium - Nowhere"), "Imperium - Nowhere"},
        {"a homebrew pack that is not installed", QStringLiteral("Nowhere [Homebrew]"), "homebrew pack that is not installed"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        awaitFuture(data.loadCatalogue(system, k.catalogue));
        EXPECT_TRUE(data.lastCatalogueLoadFailed());
        EXPECT_TRUE(ServiceRegistry::shared().find<GameDataLoading>()->catalogueLoadFailed());
        EXPECT_EQ(data.catalogueCell.value(), loaded) << "the data in memory stays the loaded catalogue's";
        ASSERT_TRUE(c.errorMessage.value().has_value());
        const auto refusal = c.pipeline().editRefusalFor(*savedListOf("failed", k.catalogue.toStdString()));
        ASSERT_TRUE(refusal.has_value());
        EXPECT_TRUE(refusal->contains(QString::fromLatin1(k.refusalHas))) << refusal->toStdString();
        EXPECT_FALSE(c.pipeline().editRefusalFor(*goodList).has_value());

        awaitFuture(data.loadCatalogue(system, good));
        EXPECT_FALSE(data.lastCatalogueLoadFailed());
        EXPECT_FALSE(c.pipeline().editRefusalFor(*savedListOf("failed", k.catalogue.toStdString())).has_value());
        EXPECT_EQ(data.catalogueCell.value(), loaded) << "the kept model serves the reload";
    }
}

// A screen deletes through the library it finds in the registry: the file, the summary and every
// open copy go (the editor's, a view's), and a list that is not open goes the same way; the other
// saved list stays.
TEST_F(ControllerServicesTest, DeletingThroughTheLibraryClosesEveryOpenCopy) {
    enum class Open { inTheEditor, inAView, notOpen };
    struct Case {
        const char* what;
        Open open;
    };
    const Case cases[] = {{"open in the editor", Open::inTheEditor}, {"borrowed by a view", Open::inAView}, {"not open", Open::notOpen}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        AppController& c = registered(makeController());
        ListLibrary& library = *ServiceRegistry::shared().find<ListLibrary>();
        ASSERT_EQ(&library, &c.library());
        awaitFuture(c.saveArmyList(savedListOf("gone", "")));
        awaitFuture(c.saveArmyList(savedListOf("kept", "")));
        awaitFuture(library.store().loadArmyLists());
        ASSERT_EQ(library.store().armyListMetadata().value().size(), 2u);
        const auto open = savedListOf("gone", "");
        std::shared_ptr<ListDocument> view;
        if (k.open == Open::inTheEditor) c.pipeline().documents().editorSession().setList(open);
        if (k.open == Open::inAView) view = c.pipeline().documents().borrow(open);
        ASSERT_EQ(c.pipeline().documents().find("gone") != nullptr, k.open != Open::notOpen);

        EXPECT_TRUE(awaitFuture(library.deleteArmyList("gone")));
        EXPECT_FALSE(QFileInfo::exists(listDir() + "/gone.xml"));
        EXPECT_TRUE(QFileInfo::exists(listDir() + "/kept.xml"));
        EXPECT_EQ(c.pipeline().documents().find("gone"), nullptr);
        EXPECT_EQ(c.pipeline().documents().editorSession().list(), nullptr);
        const auto summaries = library.store().armyListMetadata().value();
        ASSERT_EQ(summaries.size(), 1u);
        EXPECT_EQ(summaries.front().id, "kept");

        view.reset();
        ServiceRegistry::shared().remove<AppController>();
        controller.reset();
    }
}

}  // namespace
}  // namespace tallyhorn
