/*
 * Runs the whole start-up sequence against a temporary directory, a recording program runner and
 * an in-memory credential store, then checks what it registered, logged and showed. The fixture's
 * start() builds the options from fields such as isOnline_ and secureStorage_, so a test sets
 * those before calling it. It runs the sequence, turns the event loop for a moment and keeps the
 * returned future in done_; what is still pending then has to be waited for. Services are read
 * back through the shared registry. Because the registry, the data-patch instance and the
 * environment variables outlive a single test, tear-down resets them.
 */
#include "ui/support/ui_async.h"

#include "app/account/auth_session_state.h"
#include "app/account/connectivity_utils.h"
#include "app/support/fake_clock.h"
#include "core/util/log.h"
#include "app/shell/ad_mob_service.h"
#include "app/account/firebase_account_session.h"
#include "app/account/firebase_rest_service.h"
#include "app/sync/sync_lifecycle.h"
#include "app/account/secure_storage_backend.h"
#include "app/account/secure_storage_service.h"
#include "app/gamedata/data_patch_service.h"
#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/reference/layout_image_service.h"
#include "app/reference/vuvi40v_reference_service.h"
#include "app/shell/app_controller.h"
#include "app/shell/list_document.h"
#include "app/shell/list_library.h"
#include "app/util/idle_memory_hand_back.h"
#include "app/account/account_session.h"
#include "core/gamedata/game_system.h"
#include "app/shell/deep_link_service.h"
#include "app/shell/single_instance.h"
#include "app/sync/preference_api_service.h"
#include "app/sync/preference_sync_service.h"
#include "app/social/public_profile_api_service.h"
#include "ui/settings/username_repair.h"
#include "app/settings/preference_store.h"
#include "ui/base/platform_service.h"
#include "ui/shell/startup_sequence.h"
#include "app/lists/list_store.h"
#include "app/shell/edit_session.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"
#include "support/test_data.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/screens.h"
#include "ui/support/installed_game_data.h"
#include "ui/unit_editor/edit_selection_screen.h"
#include "support/add_unit.h"
#include <QtWidgets/QRadioButton>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLabel>

#include <atomic>
#include <chrono>
#include <functional>

namespace tallyhorn::test {
namespace {

// A credential store whose answers wait until the test releases them, as a slow key store does.
class HeldSecureStorage : public SecureStorageBackend {
public:
    // While held, the caller gets a pending future and the key is looked up only when release()
    // runs the closure. The answer therefore shows the store as it is at that moment, including
    // writes that were queued earlier.
    Future<std::optional<std::string>> read(std::string key) override {
        if (released_) return inner_.read(key);
        Promise<std::optional<std::string>> p;
        // The closure keeps its own copy of the promise, which answers the future returned below.
        // It is mutable because setValue() is called on that captured copy.
        held_.push_back([this, p, key]() mutable { p.setValue(inner_.read(key).result()); });
        return p.future();
    }
    Future<void> write(std::string key, std::string value) override {
        if (released_) return inner_.write(key, value);
        Promise<void> p;
        held_.push_back([this, p, key, value]() mutable {
            // The value goes to the inner store before the promise is fulfilled, so whoever waits
            // on the write does not hear of success ahead of the store.
            inner_.write(key, value).detach();
            p.setValue();
        });
        return p.future();
    }
    Future<void> remove(std::string key) override {
        if (released_) return inner_.remove(key);
        Promise<void> p;
        held_.push_back([this, p, key]() mutable {
            inner_.remove(key).detach();
            p.setValue();
        });
        return p.future();
    }
    // Reports persistence although the values sit in memory, so that the service on top can be
    // seen to change to a persistent store after the release.
    bool isPersistent() const override { return true; }
    // Looks past the hold straight into the inner store, which lets a test prove that a write has
    // not arrived yet.
    std::optional<std::string> stored(const std::string& key) { return inner_.read(key).result(); }
    void release() {
        released_ = true;
        // The flag is set and the queue moved out before any answer runs. An answer may wake code
        // that calls the store again; that call then goes straight to the inner store instead of
        // growing the vector being walked. Answers run in the order of the requests, so a write
        // followed by a read of the same key gives the written value.
        auto held = std::move(held_);
        for (auto& answer : held) answer();
    }

private:
    MemorySecureStorageBackend inner_;
    // Each closure holds a plain pointer to this object, so the object has to be alive when
    // release() runs them.
    std::vector<std::function<void()>> held_;
    bool released_ = false;
};

// With TALLYHORN_SCREENSHOT_DIR set, saves a picture of the widget there.
void shootStartup(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    // mkpath() also succeeds when the folder is already there, so repeated runs overwrite the
    // picture of the same name.
    if (!folder.isEmpty() && QDir().mkpath(folder)) widget->grab().save(folder + "/" + name + ".png");
}

class StartupSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetUiState();
        // The hotfix refresh of the data-patch service must not leave the machine.
        qputenv("TALLYHORN_GITHUB_RAW_BASE", "http://127.0.0.1:9");
        // Nor the remote integration flags that the controller's start reads.
        qputenv("TALLYHORN_DOCSTORE_BASE", "http://127.0.0.1:9");
    }
    void TearDown() override {
        // The sequence is destroyed first, and the turn of the event loop lets work queued by that
        // run before the shared UI state is reset under it.
        startup_.reset();
        processEvents();
        resetUiState();
        // This static pointer leads to the service the sequence registered; left in place it would
        // carry over into the next test.
        DataPatchService::setInstance(nullptr);
        qunsetenv("TALLYHORN_GITHUB_RAW_BASE");
        qunsetenv("TALLYHORN_DOCSTORE_BASE");
    }
    // Null and empty text differ here: the default argument is null and leaves the environment
    // file missing, while any non-null text, even an empty one, creates it. The returned reference
    // is good until startup_ is reset or start() is called again.
    StartupSequence& start(const QString& envText = {}) {
        StartupSequence::Options options;
        // Records the command as one line and reports exit code 0 at once, so the sequence goes on
        // as after a success without a process being launched. It captures the fixture, which
        // outlives the sequence.
        options.runner = [this](const QString& program, const QStringList& args) {
            programs_ << program + QLatin1Char(' ') + args.join(QLatin1Char(' '));
            return Future<int>::ready(0);
        };
        options.applicationsDirectory = dir_.path() + "/applications";
        options.preferencesFile = dir_.path() + "/preferences.json";
        options.environmentFile = dir_.path() + "/.env";
        if (!envText.isNull()) {
            // The file object lives only in this block; its destructor flushes and closes it
            // before the sequence gets to read it.
            QFile env(options.environmentFile);
            EXPECT_TRUE(env.open(QIODevice::WriteOnly));
            env.write(envText.toUtf8());
        }
        options.initialLinks = initialLinks_;
        options.startLogging = false;
        // A test that sets no store gets a new empty one, so secrets neither come from the
        // machine's key store nor pass from one test to another.
        options.secureStorageBackend = secureStorage_ ? secureStorage_ : std::make_shared<MemorySecureStorageBackend>();
        // Left alone when the test gives no check, so the default in the options stays in force
        // instead of being replaced by an empty function.
        if (isOnline_) options.isOnline = isOnline_;
        options.reconnectDelay = reconnectDelay_;
        startup_ = std::make_unique<StartupSequence>(std::move(options));
        // The run may still be going on after the 50 ms below. start() does not check that it
        // finished; tests that depend on the end look at done_ themselves.
        done_ = startup_->run();
        processEvents(50);
        return *startup_;
    }

    // Declared first and so destroyed last: the directory is removed only after the sequence and
    // the store that may use files in it.
    QTemporaryDir dir_;
    QStringList programs_;
    QStringList initialLinks_;
    std::function<Future<bool>()> isOnline_;
    // A test that waits for the reconnect shortens this, as 3000 ms would make each wait that
    // long.
    std::chrono::milliseconds reconnectDelay_{3000};
    std::unique_ptr<StartupSequence> startup_;
    Future<void> done_;
    std::shared_ptr<SecureStorageBackend> secureStorage_;
};

TEST_F(StartupSequenceTest, RunsItsStepsAndRegistersServicesInTheFixedOrder) {
    LogCapture log;
    StartupSequence& s = start("FIREBASE_PROJECT_ID=demo\n");
    ASSERT_TRUE(done_.isReady());
    EXPECT_FALSE(done_.hasError());
    // The whole list is compared, so an added, dropped or moved step fails the test and has to be
    // entered here at its exact place. The names starting with "core." are the parts of
    // initializeCoreServices and follow it directly.
    const std::vector<std::string> steps = {
        "bindToolkit", "registerFontLicence", "installAppDataResolver", "holdSplash", "initializeLogging", "readSystemProxy",
        "configureDesktopWindow", "awaitSystemProxy", "installHttpOverrides", "loadEnvironment", "initializeCoreServices",
        "core.ConstraintsService", "core.AssociationService", "core.PlatformService", "core.GitHubService", "core.GameSystemService",
        "core.SecureStorageService", "core.PreferenceStore", "core.AuthSessionState", "core.AppController", "core.AdMobService",
        "core.GameTrackingController", "core.LiveGameApiService", "core.LiveGameService", "core.restoreStoredGame",
        "core.LayoutImageService", "core.layoutUpdateHook", "core.DataPatchService", "core.DeepLinkService",
        "core.HomebrewFileIntakeService", "loadSavedTheme", "loadWideLayoutPreference", "showApplicationRoot",
        "cleanupAfterUpdate", "initializeNetworkServicesInBackground", "startConnectivityReconnectListener"};
    EXPECT_EQ(s.stepsRun(), steps);
    // The game-data services come in their fixed order: the game-system service needs the GitHub
    // service, the controller the game-system service and the preferences, the data-patch
    // service's hooks the controller.
    // Secure storage before the preferences, the session state before the controller, and the
    // identity client before the controller so that its account seam finds the client.
    const std::vector<std::string> services = {"DataUpdateGate", "PlatformService", "GitHubService", "GameSystemService",
                                               "SecureStorageService", "PreferenceStore", "KeyValueStore", "AuthSessionState",
                                               "DetachmentDispositions", "FirebaseRestService", "AppController", "AdMobService", "GameTrackingController", "LiveGameApiService",
                                               "LiveGameService", "LayoutImageService",
                                               "DataPatchService", "DeepLinkService",
                                               "PreferenceApiService", "PreferenceSyncService",
                                               "MatchHistoryApiService", "MatchHistoryService", "TournamentApiService",
                                               "HobbyCollectionApiService", "HobbyCollectionService",
                                               "PublicProfileApiService", "PostAutoRepublishService", "DruAccountService", "DruArtService",
                                               "DruMatchHistoryService",
                                               "DruForceSyncService", "DruListRecordService"};
    // Steps and registrations are not one to one: DataUpdateGate is registered without a step of
    // its own, and core.ConstraintsService is a step without an entry here. A new service may
    // therefore need a change in one list or in both.
    EXPECT_EQ(s.servicesRegistered(), services);
    auto& registry = ServiceRegistry::shared();
    EXPECT_NE(registry.find<GitHubService>(), nullptr);
    EXPECT_NE(registry.find<GameSystemService>(), nullptr);
    EXPECT_NE(registry.find<LayoutImageService>(), nullptr);
    ASSERT_NE(registry.find<AdMobService>(), nullptr) << "the advertising placeholder is registered";
    EXPECT_TRUE(registry.find<AdMobService>()->isInitialized.value());
    EXPECT_TRUE(static_cast<bool>(Vuvi40vReferenceService::versionCheckHook())) << "dump checks start a layout update";
    ASSERT_NE(registry.find<AppController>(), nullptr);
    EXPECT_EQ(DataPatchService::instance(), registry.find<DataPatchService>());
    // Loading goes on after the sequence itself is done, so readiness is waited for rather than
    // read once.
    EXPECT_TRUE(waitUntil([&] { return registry.find<AppController>()->isDataReady.value(); }))
        << "the controller's start hook ran at registration";
    EXPECT_NE(registry.find<DataUpdateGate>(), nullptr);
    EXPECT_NE(registry.find<PlatformService>(), nullptr);
    EXPECT_NE(registry.find<PreferenceStore>(), nullptr);
    EXPECT_NE(registry.find<PreferenceApiService>(), nullptr);
    ASSERT_NE(registry.find<PreferenceSyncService>(), nullptr);
    EXPECT_TRUE(static_cast<bool>(registry.find<PreferenceStore>()->pushHook())) << "the preference sync started at registration";
    EXPECT_NE(registry.find<DeepLinkService>(), nullptr);
    EXPECT_NE(registry.find<PublicProfileApiService>(), nullptr);
    EXPECT_NE(registry.find<UsernameDirectory>(), nullptr) << "the username repair asks the profile client";
    ASSERT_NE(registry.find<SecureStorageService>(), nullptr);
    EXPECT_FALSE(registry.find<SecureStorageService>()->isPersistent()) << "the test's store keeps values in memory";
    EXPECT_NE(registry.find<AuthSessionState>(), nullptr);
    auto* identity = registry.find<FirebaseRestService>();
    ASSERT_NE(identity, nullptr);
    // One object has to be found under both its own type and the interface; the cast brings both
    // sides to the same pointer type for the comparison.
    EXPECT_EQ(registry.find<IdTokenSource>(), static_cast<IdTokenSource*>(identity)) << "the API clients' tokens come from it";
    // The cast gives null if the controller was built with another kind of account session. The
    // address check after it then rules out a session that wraps a second client instead of the
    // registered one.
    auto* account = dynamic_cast<FirebaseAccountSession*>(&registry.find<AppController>()->syncLifecycle().account());
    ASSERT_NE(account, nullptr) << "the controller's account seam is the identity client";
    EXPECT_EQ(&account->service(), identity);
    EXPECT_NE(registry.find<MainTabShellController>(), nullptr) << "the shell's first build registers its controller";

    EXPECT_LT(log.indexOf("App starting - "), log.indexOf("Core services initialized: Constraints, Platform, GitHub, GameSystem, SecureStorage, AppController, AdMob, GameTracking"));
    EXPECT_EQ(qEnvironmentVariable("FIREBASE_PROJECT_ID"), "demo");
    // The size is asserted before the first entry is read. Since the runner only records, the link
    // handler of the machine running the test stays as it was.
    ASSERT_EQ(programs_.size(), 1);
    EXPECT_EQ(programs_[0], "xdg-mime default tallyhorn-url-handler.desktop x-scheme-handler/tallyhorn");
    EXPECT_TRUE(QFile::exists(dir_.path() + "/applications/tallyhorn-url-handler.desktop"));
}

// A monitor the test tells of connection changes.
class ManualMonitor : public ConnectivityMonitor {
public:
    void listen(Listener listener) override { listener_ = std::move(listener); }
    // Calls the listener directly, before returning; without a listener the report is dropped.
    void notify(std::vector<ConnectionKind> kinds) {
        if (listener_) listener_(std::move(kinds));
    }

private:
    Listener listener_;
};

TEST_F(StartupSequenceTest, AReturningConnectionReRunsTheNetworkStartUpOnceAfterItsDelay) {
    auto owned = std::make_unique<ManualMonitor>();
    // Taken before ownership moves into OnlineChanges below. The pointer is good only as long as
    // that object is, so it is not used after the hook is cleared at the end.
    ManualMonitor* monitor = owned.get();
    // Handed to OnlineChanges with a lookup that answers false at once, so the test makes no real
    // name lookup.
    FakeClock lookupClock;
    ConnectivityUtils::setOnlineChanges(
        std::make_unique<OnlineChanges>(std::move(owned), lookupClock, [](std::string) { return Future<bool>::ready(false); }));
    // The re-run is counted by its log line, so a change to that message has to be made here as
    // well. The counter is atomic because a line may be logged from another thread.
    std::atomic<int> reruns{0};
    ScopedLogSink sink([&](LogLevel, std::string_view line) {
        if (line.find("Connectivity restored \u2014 re-running network warm-up") != std::string_view::npos) ++reruns;
    });
    isOnline_ = [] { return Future<bool>::ready(false); };  // offline at start
    reconnectDelay_ = std::chrono::milliseconds(100);
    start();
    ASSERT_TRUE(waitUntil([&] { return done_.isReady(); }, std::chrono::seconds(30)));
    processEvents(20);

    // Back, then lost again within the delay: nothing runs.
    monitor->notify({ConnectionKind::wifi});
    // Well within the delay of 100 ms, so the loss below arrives while the re-run is still
    // pending.
    processEvents(10);
    monitor->notify({ConnectionKind::none});
    // Three times the delay: a re-run that the loss had not called off would have shown itself by
    // now.
    processEvents(300);
    EXPECT_EQ(reruns.load(), 0);
    // Back for good: one re-run; further online reports change nothing.
    monitor->notify({ConnectionKind::ethernet});
    ASSERT_TRUE(waitUntil([&] { return reruns.load() == 1; }, std::chrono::seconds(5)));
    monitor->notify({ConnectionKind::wifi});
    // Again longer than the delay, so a second re-run started by the extra report would be counted
    // before the check.
    processEvents(300);
    EXPECT_EQ(reruns.load(), 1);
    // The sequence goes first, while the connection source it listens to still exists; the static
    // hook is then cleared so that it keeps nothing of this test's locals.
    startup_.reset();
    ConnectivityUtils::setOnlineChanges(nullptr);
}

// On the services the program registers at start-up, the detachment of an 11th-edition list
// offers its dispositions in the unit editor, and a click on one chooses it and clears the
// missing-disposition violation.
TEST_F(StartupSequenceTest, TheDetachmentTileOffersItsDispositionsAndAClickChoosesOne) {
    TALLYHORN_REQUIRE_GAME_DATA(data, "wh40k-11e");
    // A local of the test, and so removed before TearDown() runs; that is why the sequence is
    // reset by hand at the end.
    TemporaryDataDirectory dataDir;
    registerScreens();
    StartupSequence& s = start("");
    ASSERT_TRUE(waitUntil([&] { return done_.isReady(); }, std::chrono::seconds(30)));
    AppController* controller = ServiceRegistry::shared().find<AppController>();
    ASSERT_NE(controller, nullptr);
    installGameSystem(data, QStringLiteral("wh40k-11e_main"));
    // The order matters: the system is loaded before its catalogue, and createRoster() below takes
    // the first force entry from the loaded system.
    awaitValue(controller->gameData().loadGameSystem(QStringLiteral("wh40k-11e_main")));
    awaitValue(controller->gameData().loadCatalogue(QStringLiteral("wh40k-11e_main"), QStringLiteral("Imperium - Adepta Sororitas")));
    auto created = controller->library().createRoster("Dispositions", "wh40k-11e", "Imperium - Adepta Sororitas",
                                            controller->pipeline().rulesState().gameSystem()->forceEntries.front());
    const std::shared_ptr<ArmyList> list = awaitValue(created);
    controller->pipeline().loadArmyList(list);
    // Fills the shared entries that the loop below searches for the detachment.
    controller->pipeline().rulesState().populateSharedSelectionEntries();
    std::optional<SelectionEntry> detachmentEntry;
    for (const auto& e : controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks)
        if (e.name == "Detachment") detachmentEntry = e;
    ASSERT_TRUE(detachmentEntry);
    // Points at the selection inside the list's first force; the editing session selects this same
    // object later.
    Selection* detachment = &test::addUnit(*controller, *list->forces().front(), *detachmentEntry);
    // Cleared after the detachment is added and before the list is opened, so the check starts
    // from a list that has none chosen.
    list->disposition.reset();
    awaitValue(controller->pipeline().openForEdit(list));
    const std::string missing = "A disposition must be selected (exactly one per army).";
    // Compares the full message text and reads the current violations on every call, so it serves
    // both for the state before the click and for the wait after it.
    auto violated = [&] {
        for (const auto& v : controller->pipeline().constraintViolations.value())
            if (v.message == missing) return true;
        return false;
    };
    EXPECT_TRUE(violated());

    // Selected before navigating, so the editor screen finds the detachment as the current
    // selection when it opens.
    controller->pipeline().documents().editorSession().select(detachment);
    NavigationService::toNamed(QStringLiteral("/edit-selection"), armyListArgument(list));
    processEvents(20);
    EditSelectionScreen* editor = nullptr;
    // The window may hold more than one such screen, so only a visible one is taken.
    for (auto* e : s.window()->findChildren<EditSelectionScreen*>())
        if (e->isVisible()) editor = e;
    ASSERT_NE(editor, nullptr);
    awaitValue(editor->loaded());
    QRadioButton* offered = nullptr;
    // Looks for a visible line that is not chosen yet, since a click on a checked radio button
    // would change nothing. The search is repeated because the tile may be filled after the screen
    // has loaded.
    EXPECT_TRUE(waitUntil([&] {
        for (auto* r : editor->findChildren<QRadioButton*>())
            if (r->isVisible() && r->objectName().startsWith(QStringLiteral("dispositionLine:")) && !r->isChecked()) offered = r;
        return offered != nullptr;
    }, std::chrono::seconds(10))) << "the detachment tile offers no disposition";
    ASSERT_NE(offered, nullptr);
    // Copied before the click, because choosing may rebuild the tile and delete the button.
    const std::string chosen = offered->text().toStdString();
    clickWhereShown(offered);
    // Both conditions are awaited together, as the list may take the choice before the violations
    // are worked out again.
    EXPECT_TRUE(waitUntil([&] { return list->disposition == std::optional<std::string>(chosen) && !violated(); }))
        << "the click did not choose " << chosen;
    startup_.reset();  // before its data directory goes
    processEvents();
}

TEST_F(StartupSequenceTest, OpensTheWindowAtItsSizeAndTitleWithTheShell) {
    StartupSequence& s = start("");
    QWidget* w = s.window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Tallyhorn");
    EXPECT_EQ(w->size(), QSize(1280, 720));
    EXPECT_EQ(w->minimumSize(), QSize(200, 300));
    EXPECT_TRUE(w->isVisible());
    ASSERT_NE(s.root(), nullptr);
    EXPECT_NE(s.root()->findChild<MainTabShell*>(), nullptr);
}

// What start-up let go is handed back to the system once the window is idle, with no list opened
// or closed: home held it for as long as the program ran before.
TEST_F(StartupSequenceTest, StartUpsFreedMemoryIsHandedBackOnceTheWindowIsIdle) {
    start("");
    // Asserted before use: it is null unless start-up installed one.
    IdleMemoryHandBack* handBack = IdleMemoryHandBack::installed();
    ASSERT_NE(handBack, nullptr);
    // Turns the event loop in steps of 20 ms, without which the window's idle work could not run,
    // and stops at the first hand-back or after ten seconds. The steady clock keeps the limit
    // right if the system time changes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (handBack->handedBack() == 0 && std::chrono::steady_clock::now() < deadline) processEvents(20);
    EXPECT_GE(handBack->handedBack(), 1) << "nothing handed back after start-up";
}

// The key store never holds the window: with one that keeps its answers back (a prompt nobody
// answers yet), the root is shown at once; a secret saved meanwhile waits in memory and reaches
// the store once it answers.
TEST_F(StartupSequenceTest, AKeyStoreThatKeepsItsAnswersBackNeverHoldsTheWindow) {
    // Kept under its own type, since the fixture's field knows only the backend interface and the
    // test needs stored() and release().
    auto store = std::make_shared<HeldSecureStorage>();
    secureStorage_ = store;
    StartupSequence& s = start("");
    QWidget* w = s.window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // The store stays held throughout: a cold first start may take longer than the fixture's
    // first turn of the event loop, but the root must come without the store answering.
    ASSERT_TRUE(waitUntil([&] { return done_.isReady() && s.root() && s.root()->isVisible(); }, std::chrono::seconds(5)))
        << "the window waits for nothing the key store says";
    // With the root on show, the placeholder must be gone from the window and not merely covered.
    EXPECT_EQ(w->findChild<QWidget*>(QStringLiteral("startingPlaceholder")), nullptr);
    shootStartup(w, "startup_key_store_held");
    auto* storage = ServiceRegistry::shared().find<SecureStorageService>();
    ASSERT_NE(storage, nullptr);
    EXPECT_TRUE(storage->isWaitingForStore());
    // The save has to complete while the store is still held, so its future cannot depend on the
    // store's answer; the next check shows that nothing has been written there.
    awaitValue(storage->saveRefreshToken("saved-while-waiting"), std::chrono::seconds(5));
    EXPECT_FALSE(store->stored("refresh_token"));

    store->release();
    // The release answers the queued requests, but the service takes over the store in its own
    // time. Only after that are persistence and the stored token checked.
    ASSERT_TRUE(waitUntil([&] { return !storage->isWaitingForStore(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(storage->isPersistent());
    EXPECT_EQ(store->stored("refresh_token"), std::optional<std::string>("saved-while-waiting"));
}

TEST_F(StartupSequenceTest, AMissingEnvironmentFileIsLoggedAndStartUpGoesOn) {
    LogCapture log;
    // Called without text, so no environment file is written and the load fails.
    start();
    EXPECT_TRUE(done_.isReady());
    EXPECT_TRUE(log.contains("Failed to load environment variables"));
    EXPECT_NE(startup_->root(), nullptr);
}

TEST_F(StartupSequenceTest, TheSavedThemeAndWideLayoutSwitchApplyBeforeTheRootIsShown) {
    QFile prefs(dir_.path() + "/preferences.json");
    {
        // Stored through a store of its own so the file has the store's format.
        PreferenceStore store(dir_.path() + "/preferences.json");
        auto loaded = store.load();
        // Lets the load finish before the values are set, so that it cannot replace them with what
        // the file held.
        processEvents(20);
        store.set(Prefs::theme, QStringLiteral("cream")).detach();
        store.set(Prefs::wideLayoutsEnabled, false).detach();
        auto committed = store.commit();
        // Gives the commit time to reach the disk before the store is destroyed.
        processEvents(200);
    }
    start("");
    EXPECT_EQ(AppColors::currentThemeName(), "cream");
    EXPECT_FALSE(WideLayoutPreference::enabled());
    EXPECT_FALSE(ServiceRegistry::shared().find<MainTabShellController>()->wideLayout) << "a 1280 window is narrow with the switch off";
}

TEST_F(StartupSequenceTest, ACommandLineLinkIsStagedOnceTheLinkServiceListens) {
    const QByteArray text = "Imported list";
    // A payload made the way the share-link writer makes it (zlib, base64url).
    const QByteArray compressed = qCompress(text).mid(4);  // qCompress puts a length before the zlib stream
    // The URL-safe alphabet without padding has no "+", "/" or "=", so the payload fits into the
    // query unescaped. In the list name the "+" stands for a space, which is why "From+Link" is
    // expected back as "From Link". The link is added before start(), which copies the list into
    // the options.
    initialLinks_ << QStringLiteral("tallyhorn://import?d=") +
                         QString::fromLatin1(compressed.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
                         QStringLiteral("&listname=From+Link");
    start("");
    auto* links = ServiceRegistry::shared().find<DeepLinkService>();
    ASSERT_NE(links, nullptr);
    // Staged once the service listens, which a loaded machine reaches after the first 50 ms.
    ASSERT_TRUE(waitUntil([&] { return links->pendingImportText.value().has_value(); }));
    EXPECT_EQ(*links->pendingImportText.value(), "Imported list");
    EXPECT_EQ(links->pendingImportListName.value(), QStringLiteral("From Link"));
}

}  // namespace
}  // namespace tallyhorn::test
