#include "ui/shell/startup_sequence.h"

#include "ui/screens.h"

#include "app/homebrew/homebrew_pack_catalogues.h"
#include "app/reference/detachment_dispositions.h"
#include "app/reference/layout_image_service.h"
#include "app/reference/reference_hooks.h"
#include "app/reference/stratagem_service.h"

#include "app/gamedata/data_patch_service.h"
#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/data_update_mode.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/games/game_tracking_controller.h"
#include "app/games/live_game_api_service.h"
#include "app/games/live_game_service.h"
#include "ui/drumvale/reference/dru_reference_accord.h"
#include "ui/export/export_dialog.h"
#include "ui/export/export_service.h"
#include "ui/games/live_game_end_dialog.h"
#include "ui/shell/game_start_hooks.h"
#include "app/settings/preference_effects.h"
#include "app/settings/key_value_store.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/shell/ad_mob_service.h"
#include "app/account/connectivity_utils.h"
#include "app/shell/app_controller.h"
#include "app/export/integration_visibility_service.h"
#include "app/shell/list_library.h"
#include "app/sync/sync_lifecycle.h"
#include "app/shell/controller_jobs.h"
#include "app/social/public_list_ids.h"
#include "app/lists/list_store.h"
#include "app/account/account_session.h"
#include "app/base/lifecycle_service.h"
#include "core/roster/army_list.h"
#include "core/gamedata/game_system.h"
#include "app/shell/deep_link_service.h"
#include "app/account/auth_session_state.h"
#include "app/account/firebase_account_session.h"
#include "app/account/firebase_rest_service.h"
#include "app/account/keychain_secure_storage_backend.h"
#include "app/account/secure_storage_service.h"
#include "app/account/system_proxy_factory.h"
#include "app/base/logging_service.h"
#include "app/base/service_registry.h"
#include "app/shell/single_instance.h"
#include "app/shell/list_sync_factory.h"
#include "app/shell/preference_sync_setup.h"
#include "app/games/match_history_setup.h"
#include "app/drumvale/account/dru_account_service.h"
#include "app/drumvale/art/dru_art_service.h"
#include "app/drumvale/match/dru_match_history_service.h"
#include "app/drumvale/match/dru_list_record_service.h"
#include "app/drumvale/force/force_sync_service.h"
#include "ui/drumvale/force/dru_force_delete_dialog.h"
#include "ui/library/home/home_hooks.h"
#include "ui/settings/delete_lists_section.h"
#include "ui/base/main_tab_shell_controller.h"
#include "ui/base/navigation_service.h"
#include "app/games/match_history_service.h"
#include "app/social/public_profile_api_service.h"
#include "core/util/memory_return.h"
#include "app/social/post_auto_republish_service.h"
#include "ui/social/profile_username_directory.h"
#include "app/hobby/hobby_collection_service.h"
#include "app/hobby/hobby_collection_setup.h"
#include "app/util/app_data_directory.h"
#include "core/util/log.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_fonts.h"
#include "ui/base/app_root.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/lifecycle_observer.h"
#include "ui/base/live_join_handoff.h"
#include "ui/base/platform_service.h"
#include "app/update/update_service.h"
#include "app/util/idle_memory_hand_back.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QSysInfo>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QScreen>
#include <QtNetwork/QNetworkProxyFactory>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// Game-data installation reaches the reference services (version checks, invalidation) here.
GameDataHooks referenceGameDataHooks() {
    GameDataHooks hooks;
    hooks.reference = std::make_shared<StratagemReferenceHooks>(StratagemService::shared());
    hooks.homebrew = std::make_shared<HomebrewPackCatalogues>();
    return hooks;
}

// The main window: it shows the program's name and that it is starting from its first paint,
// while the services start, and holds the application root in its place once that is shown.
class MainWindow : public QWidget {
public:
    MainWindow() {
        setObjectName(QStringLiteral("mainWindow"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, AppColors::primaryBackground());
        p.setColor(QPalette::WindowText, AppColors::primaryText());
        p.setColor(QPalette::Highlight, AppColors::accentColor());
        setPalette(p);

        starting_ = new QWidget(this);
        starting_->setObjectName(QStringLiteral("startingPlaceholder"));
        auto* column = new QVBoxLayout(starting_);
        column->setSpacing(12);
        column->addStretch(1);
        auto* name = new QLabel(QStringLiteral("Tallyhorn"), starting_);
        name->setObjectName(QStringLiteral("startingTitle"));
        name->setAlignment(Qt::AlignCenter);
        QFont heading = name->font();
        if (const QString family = QString::fromLatin1(AppFonts::headingFamily()); !family.isEmpty()) heading.setFamily(family);
        heading.setPixelSize(32);
        heading.setWeight(QFont::DemiBold);
        name->setFont(heading);
        column->addWidget(name);
        auto* note = new QLabel(QStringLiteral("Starting\u2026"), starting_);
        note->setObjectName(QStringLiteral("startingNote"));
        note->setAlignment(Qt::AlignCenter);
        QPalette muted = note->palette();
        muted.setColor(QPalette::WindowText, AppColors::mutedText());
        note->setPalette(muted);
        column->addWidget(note);
        auto* busy = new QProgressBar(starting_);
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(160, 4);
        column->addWidget(busy, 0, Qt::AlignHCenter);
        column->addStretch(2);
        layout->addWidget(starting_);
    }
    void setRoot(QWidget* root) {
        delete starting_;
        starting_ = nullptr;
        layout()->addWidget(root);
    }

private:
    QWidget* starting_ = nullptr;
};

// Finishes once the application controller's saved lists are loaded (at once when they are, or
// when there is no controller); the worker goes with the first change to true.
Future<void> waitForListsLoaded() {
    ListLibrary* library = ServiceRegistry::shared().find<ListLibrary>();
    if (!library || library->store().listsLoaded().value()) return Future<void>::ready();
    Promise<void> done;
    auto connection = std::make_shared<QMetaObject::Connection>();
    RxValueCell<bool>& loaded = library->store().listsLoaded();
    *connection = QObject::connect(&loaded, &RxValueCellBase::changed, &loaded, [&loaded, done, connection]() mutable {
        if (!loaded.value()) return;
        QObject::disconnect(*connection);
        done.setValue();
    });
    return done.future();
}

}  // namespace

StartupSequence::StartupSequence(Options options) : options_(std::move(options)) {}

StartupSequence::~StartupSequence() {
    preferenceEffects_.reset();
    lifecycleObserver_.reset();
    // The screens first: they reach the services as they go.
    window_.reset();
    // Then the services, newest first, each finding the ones it was built on: the controller
    // lands its saves while sync and the store recovery are still here. Nothing is left for
    // static destruction.
    DataPatchService::setInstance(nullptr);
    ServiceRegistry::shared().reset();
    // The helpers the services were given (the scheme registration) go after them.
    reconnectContext_.reset();
    schemeRegistration_.reset();
}

void StartupSequence::step(const std::string& name) { steps_.push_back(name); }

template <class T>
T& StartupSequence::registerService(const std::string& name, std::shared_ptr<T> service) {
    services_.push_back(name);
    return ServiceRegistry::shared().put(std::move(service));
}

Future<void> StartupSequence::run() {
    // 1. The toolkit is bound: the QApplication exists before the sequence starts.
    step("bindToolkit");
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) throw std::logic_error("a QApplication must exist before start-up");
    memoryHandBack_ = std::make_unique<IdleMemoryHandBack>();
    // 2. The application font and its licence text come from the bundled resources.
    step("registerFontLicence");
    AppFonts::install();
    // 3. The application-data directory answers with the platform's location unless a resolver
    //    is installed already.
    step("installAppDataResolver");
    AppDataDirectory::shared().installPlatformResolver();
    // 4. There is no splash to hold on the desktop: the window says it is starting until step 14.
    step("holdSplash");
    // 5. Logging, then the first line.
    step("initializeLogging");
    if (options_.startLogging) LoggingService::initialize();
    Log::info("App starting - " + QSysInfo::kernelType().toStdString() + " " + QSysInfo::prettyProductName().toStdString());
    // 6. The proxy comes from the environment on Linux (https_proxy, http_proxy, no_proxy).
    step("readSystemProxy");
    std::optional<SystemProxy> systemProxy = readSystemProxy();
    step("configureDesktopWindow");
    co_await configureDesktopWindow();
    step("awaitSystemProxy");
    // 9. Every HTTP client of the process uses the system proxy settings.
    step("installHttpOverrides");
    installSystemProxy(std::move(systemProxy));
    step("loadEnvironment");
    co_await loadEnvironment();
    step("initializeCoreServices");
    co_await initializeCoreServices();
    step("loadSavedTheme");
    AppColors::loadSavedTheme();
    step("loadWideLayoutPreference");
    WideLayoutPreference::load();
    step("showApplicationRoot");
    AppRoot::setFontSizeSource([]() -> RxValueCell<double>* {
        PreferenceSource* settings = ServiceRegistry::shared().find<PreferenceSource>();
        return settings ? &settings->preferences().doubleRx(Prefs::fontSizeMultiplier) : nullptr;
    });
    root_ = new AppRoot();
    static_cast<MainWindow*>(window_.get())->setRoot(root_);
    // 15. Clean-up after a self-update: started by the update service when it exists.
    step("cleanupAfterUpdate");
    UpdateService::cleanupAfterUpdate().detach();
    step("initializeNetworkServicesInBackground");
    initializeNetworkServices().detach();
    step("startConnectivityReconnectListener");
    startConnectivityReconnectListener().detach();
    // What start-up read and let go (settings, fonts, the saved lists' summaries) is handed back
    // once the window is idle: nothing else asks before the first list closes, and home held it.
    IdleMemoryHandBack::request();
}

Future<void> StartupSequence::startConnectivityReconnectListener() {
    if (reconnectContext_) co_return;
    reconnectContext_ = std::make_unique<QObject>();
    const QPointer<QObject> context(reconnectContext_.get());
    Future<bool> asking = options_.isOnline ? options_.isOnline() : ConnectivityUtils::isOnline();
    const bool online = co_await asking;
    if (!context) co_return;  // the sequence is gone
    lastOnline_ = online;
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setInterval(options_.reconnectDelay);
    QObject::connect(timer, &QTimer::timeout, context, [this] {
        Log::info("Connectivity restored \u2014 re-running network warm-up");
        initializeNetworkServices().detach();
        if (SyncLifecycle* sync = ServiceRegistry::shared().find<SyncLifecycle>()) sync->onConnectivityRestored().detach();
    });
    QObject::connect(&ConnectivityUtils::onlineChanges(), &OnlineChanges::changed, context, [this, timer](bool nowOnline) {
        const bool wasOnline = lastOnline_;
        lastOnline_ = nowOnline;
        if (!nowOnline) timer->stop();
        else if (!wasOnline) timer->start();  // a pending re-run starts its wait again
    });
}

Future<void> StartupSequence::configureDesktopWindow() {
    window_ = std::make_unique<MainWindow>();
    QWidget* w = window_.get();
    w->setWindowState(Qt::WindowNoState);  // neither maximised, minimised nor full screen
    w->resize(1280, 720);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        w->move(area.center() - QPoint(640, 360));
    }
    w->setMinimumSize(200, 300);
    w->setWindowTitle(QStringLiteral("Tallyhorn"));
    lifecycleObserver_ = std::make_unique<LifecycleObserver>(w);
    w->show();
    w->raise();
    w->activateWindow();
    co_return;
}

Future<void> StartupSequence::loadEnvironment() {
    const QString path = options_.environmentFile.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/.env")
                                                            : options_.environmentFile;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) {
        Log::error("Failed to load environment variables\nError: " +
                   (file.exists() ? std::string("the environment file is empty") : "no environment file at " + path.toStdString()));
        co_return;
    }
    // KEY=VALUE lines; values already set in the process environment win.
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) continue;
        const QByteArray key = line.left(eq).trimmed();
        QByteArray value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        if (!qEnvironmentVariableIsSet(key.constData())) qputenv(key.constData(), value);
    }
}

Future<void> StartupSequence::initializeCoreServices() {
    // The data-update gate that list saves, catalogue loads and navigation share.
    DataUpdateGate& gate = registerService("DataUpdateGate", std::make_shared<DataUpdateGate>());
    // 1, 2. Registered when the constraints and association services exist.
    step("core.ConstraintsService");
    step("core.AssociationService");
    step("core.PlatformService");
    registerService("PlatformService", std::make_shared<PlatformService>());
    step("core.GitHubService");
    // One set for both: an install or update through either renews the same index of the files.
    const GameDataHooks gameDataHooks = referenceGameDataHooks();
    GitHubService& gitHub =
        registerService("GitHubService", std::make_shared<GitHubService>(gate, gameDataHooks, qEnvironmentVariable("GITHUB_TOKEN").toStdString()));
    step("core.GameSystemService");
    registerService("GameSystemService",
                    std::make_shared<GameSystemService>(*ServiceRegistry::shared().find<GitHubService>(), gate, gameDataHooks));
    // 6. Secure storage. Its self-test runs on its own: a key store that asks the user, or never
    //    answers, must not hold the window; until it answers, secrets wait in memory.
    step("core.SecureStorageService");
    {
        std::shared_ptr<SecureStorageBackend> backend = options_.secureStorageBackend;
        if (!backend) backend = std::make_shared<KeychainSecureStorageBackend>();
        auto storage = std::make_shared<SecureStorageService>(std::move(backend));
        registerService("SecureStorageService", storage);
        storage->init().detach();
    }
    step("core.PreferenceStore");
    {
        auto store = std::make_shared<PreferenceStore>(options_.preferencesFile.isEmpty() ? PreferenceStore::defaultFilePath()
                                                                                          : options_.preferencesFile);
        co_await store->load();
        // A setting changed by a click (the side pane's tab) is written without the window
        // waiting on the disk.
        store->writeOffTheLoop();
        PreferenceStore& registered = registerService("PreferenceStore", store);
        preferenceEffects_ = std::make_unique<PreferenceEffects>();
        preferenceEffects_->install(registered, PreferenceEffects::Targets{
                                                    [] { return AppColors::currentThemeName(); },
                                                    [](const QString& name) { AppColors::applyTheme(name); },
                                                    [] {
                                                        if (DataPatchService* patches = DataPatchService::instance())
                                                            patches->refreshPatchedArmyLists().detach();
                                                    },
                                                });
    }
    // The shared small values (list-view markers, usage counts, opponent, game in progress).
    registerService("KeyValueStore", std::shared_ptr<KeyValueStore>(KeyValueStore::inDirectory(KeyValueStore::defaultDirectory())));
    step("core.AuthSessionState");
    AuthSessionState& sessionState = registerService("AuthSessionState", std::make_shared<AuthSessionState>());
    // The dispositions 11th-edition detachments allow, asked by the controller, the unit editor
    // and the text import; registered before the controller so that it takes this one.
    registerService("DetachmentDispositions", std::make_shared<DetachmentDispositions>());
    step("core.AppController");
    AppController* controller = nullptr;
    {
        // The one cloud identity client, registered before the controller so that the
        // controller's account seam finds it; the network phase initialises it.
        if (!ServiceRegistry::shared().find<FirebaseRestService>()) {
            auto identity = std::make_shared<FirebaseRestService>();
            ServiceRegistry::shared().put<IdTokenSource>(std::shared_ptr<IdTokenSource>(identity, identity.get()));
            ServiceRegistry::shared().put<AccountSession>(std::make_shared<FirebaseAccountSession>(identity));
            registerService("FirebaseRestService", identity);
        }
        AppController::Dependencies deps;
        deps.preferences = ServiceRegistry::shared().find<PreferenceStore>();
        deps.syncFactory = makeListSyncFactory();
        controller = &registerService("AppController", std::make_shared<AppController>(std::move(deps)));
        // The jobs that are services of their own, beside the controller whose narrow services
        // they use: the public-profile lists and the saved lists' game-data updates.
        ServiceRegistry::shared().put(std::make_shared<PublicListIds>());
        SavedListDataUpdates::Dependencies updateDeps;
        updateDeps.gitHub = &gitHub;
        ServiceRegistry::shared().put(makeSavedListDataUpdates(*controller, std::move(updateDeps)));
        sessionState.setNotices(&controller->snackbars);
        // The window's states reach the controller's resume handling.
        if (lifecycleObserver_) lifecycleObserver_->setService(&controller->syncLifecycle().lifecycle());
        // The start hook runs on; the interface waits for its data-ready flag.
        controller->onInit();
    }
    // 10 to 16. Registered when the advertising placeholder, the game-tracking controller, the
    // live-game services and the layout-image service exist.
    step("core.AdMobService");
    registerService("AdMobService", std::make_shared<AdMobService>()).onInit();
    step("core.GameTrackingController");
    GameTrackingController& games = registerService("GameTrackingController", std::make_shared<GameTrackingController>());
    step("core.LiveGameApiService");
    registerService("LiveGameApiService", std::make_shared<LiveGameApiService>());
    step("core.LiveGameService");
    LiveGameService::Dependencies liveDeps;
    liveDeps.confirmRemoteEnd = [](LiveEndPrompt prompt) { return showLiveGameEndDialog(std::move(prompt), QApplication::activeWindow()); };
    LiveGameService& live = registerService("LiveGameService", std::make_shared<LiveGameService>(std::move(liveDeps)));
    live.onInit();
    // The list view's game actions, the set-opponent dialog and links' join codes.
    installGameStartHooks(&live);
    // Back in the foreground, a live game reconnects at once instead of waiting out its back-off.
    // Connected once per process (start-up runs again in tests); it reaches whichever service is
    // registered then.
    static const bool resumeConnected = [] {
        QObject::connect(LifecycleObserver::states(), &LifecycleObserver::stateReported, LifecycleObserver::states(),
                         [](AppLifecycleState state) {
                             if (state != AppLifecycleState::resumed) return;
                             if (auto* service = ServiceRegistry::shared().find<LiveGameService>()) service->onResumed();
                         });
        return true;
    }();
    (void)resumeConnected;
    step("core.restoreStoredGame");
    // Not awaited; the live-game service's restore follows its completion, whatever the outcome.
    {
        const Future<void> loaded = games.load();
        loaded.onFinished([&live] { live.restore().detach(); });
    }
    step("core.LayoutImageService");
    registerService("LayoutImageService", std::make_shared<LayoutImageService>());
    step("core.layoutUpdateHook");
    installLayoutUpdateHook();
    installDetachmentReferenceSeam();
    registerExportDialogEntry();
    installDruReferenceLook();
    step("core.DataPatchService");
    {
        DataPatchService::Probes probes;
        probes.enabled = [] { return PreferenceStore::to().get(Prefs::enableDataHotfixes); };
        probes.autoMode = [] {
            return Future<bool>::ready(DataUpdateMode::normalize(PreferenceStore::to().get(Prefs::dataUpdateMode.record())) ==
                                       DataUpdateMode::autoApply);
        };
        probes.installedSystems = []() -> Future<std::vector<std::string>> {
            std::vector<std::string> out;
            if (GameSystemService* systems = ServiceRegistry::shared().find<GameSystemService>()) {
                auto installed = co_await systems->getDownloadedGameSystems();
                if (installed)
                    for (const QString& key : *installed) out.push_back(key.toStdString());
            }
            co_return out;
        };
        probes.waitUntilReady = [] { return waitForListsLoaded(); };
        probes.refreshGameSystemArmyLists = [](std::string systemDir) -> Future<void> {
            if (auto* updates = ServiceRegistry::shared().find<SavedListDataUpdates>())
                return updates->refreshGameSystemArmyLists(std::move(systemDir));
            return Future<void>::ready();
        };
        DataPatchService& patches = registerService("DataPatchService", std::make_shared<DataPatchService>(std::move(probes)));
        DataPatchService::setInstance(&patches);
        patches.initialize().detach();
    }
    step("core.DeepLinkService");
    {
        auto links = std::make_shared<DeepLinkService>();
        DeepLinkService& service = registerService("DeepLinkService", links);
        service.setErrorNotice([](const QString& title, const QString& message) { AppSnackbar::error(title, message); });
        service.setJoinCodeSink([](const QString& code) { LiveJoinHandoff::stage(code); });
        schemeRegistration_ = std::make_unique<UrlSchemeRegistration>(QCoreApplication::applicationFilePath(), options_.runner,
                                                                      options_.applicationsDirectory);
        service.onInit(schemeRegistration_.get(), options_.delivery);
        // Links of the command line arrive like any other, after the service listens.
        for (const QString& link : options_.initialLinks)
            QTimer::singleShot(0, &service, [&service, link] { service.receiveLink(link); });
        if (options_.delivery) {
            QObject::connect(options_.delivery, &SingleInstance::activationRequested, window_.get(), [w = window_.get()] {
                if (w->isMinimized()) w->showNormal();
                w->raise();
                w->activateWindow();
            });
        }
    }
    // 19. Registered when the homebrew file intake exists.
    step("core.HomebrewFileIntakeService");
    Log::info("Core services initialized: Constraints, Platform, GitHub, GameSystem, SecureStorage, AppController, AdMob, GameTracking");
}

void StartupSequence::registerForceSync() {
    DruForceSyncService::Dependencies deps;
    // The lists, game data and edit pipeline the sync works on (the controller's), all or none.
    DruForceServices services;
    {
        const ServiceRegistry& registry = ServiceRegistry::shared();
        DruForceServices found{registry.find<GameDataLoading>(), registry.find<ListEditing>(), registry.find<ListLifecycle>(),
                               registry.find<SnackbarRequests>(), nullptr};
        if (found.gameData && found.editing && found.lists && found.notices) services = found;
    }
    deps.store = std::make_shared<AppDruForceListStore>(
        AppDruForceListStore::Dependencies{services, [] { return NavigationService::isSafeForDataApply(); }});
    deps.confirmDeletes = [](int count) { return askDruForceDeletes(count, QApplication::activeWindow()); };
    deps.tabIndex = []() -> RxValueCell<int>* {
        auto* shell = ServiceRegistry::shared().find<MainTabShellController>();
        return shell ? &shell->currentIndex : nullptr;
    };
    registerService("DruForceSyncService", std::make_shared<DruForceSyncService>(std::move(deps))).onInit();
    // The delete questions of the home screen and the settings screen name the forces that go too.
    HomeHooks::shared().deleteNote = [](const std::string& listId) {
        return QString::fromStdString(DruForceSyncService::deleteNote({listId}));
    };
    ListDeletionHooks::shared().deleteNote = [](const std::vector<std::string>& listIds) {
        return QString::fromStdString(DruForceSyncService::deleteNote(listIds));
    };
    // A resume or a pause syncs the forces at once. Connected once per process; it reaches
    // whichever service is registered then.
    static const bool forcesFollowLifecycle = [] {
        QObject::connect(LifecycleObserver::states(), &LifecycleObserver::stateReported, LifecycleObserver::states(),
                         [](AppLifecycleState state) {
                             if (auto* service = ServiceRegistry::shared().find<DruForceSyncService>()) service->didChangeAppLifecycleState(state);
                         });
        return true;
    }();
    (void)forcesFollowLifecycle;
}

Future<void> StartupSequence::initializeNetworkServices() {
    try {
        // Each run registers only what is missing, so reconnect re-runs stay harmless. The API
        // services register here once they exist.
        auto& registry = ServiceRegistry::shared();
        // The preference sync and its client (the client first), started at registration; it
        // asks the identity client for the account at every cycle.
        if (!registry.find<PreferenceSyncService>()) {
            registerPreferenceSync();
            services_.push_back("PreferenceApiService");
            services_.push_back("PreferenceSyncService");
        }
        // The match history and its client, then the tournament client.
        if (!registry.find<MatchHistoryService>()) {
            registerMatchHistory(registry.find<IntegrationVisibilityService>());
            services_.push_back("MatchHistoryApiService");
            services_.push_back("MatchHistoryService");
            services_.push_back("TournamentApiService");
        }
        // The hobby collection client, then the hobby collection (load, then its sync schedule).
        if (!registry.find<HobbyCollectionService>()) {
            registerHobbyCollection();
            services_.push_back("HobbyCollectionApiService");
            services_.push_back("HobbyCollectionService");
        }
        // Back in the foreground, the preferences sync at once. Connected once per process; it
        // reaches whichever service is registered then.
        static const bool preferencesResume = [] {
            QObject::connect(LifecycleObserver::states(), &LifecycleObserver::stateReported, LifecycleObserver::states(),
                             [](AppLifecycleState state) {
                                 if (state != AppLifecycleState::resumed) return;
                                 if (auto* service = ServiceRegistry::shared().find<PreferenceSyncService>()) service->onResumed();
                             });
            return true;
        }();
        (void)preferencesResume;
        FirebaseRestService* identity = registry.find<FirebaseRestService>();
        if (!identity) {
            auto created = std::make_shared<FirebaseRestService>();
            co_await created->init();
            registry.put<IdTokenSource>(std::shared_ptr<IdTokenSource>(created, created.get()));
            registry.put<AccountSession>(std::make_shared<FirebaseAccountSession>(created));
            identity = &registerService("FirebaseRestService", created);
        } else if (!identityInitialised_) {
            co_await identity->init();
        }
        identityInitialised_ = true;
        // The public profile client, and the username repair of the settings answered by it.
        if (!registry.find<PublicProfileApiService>()) {
            auto profiles = std::make_shared<PublicProfileApiService>();
            registerService("PublicProfileApiService", profiles);
            registry.put<UsernameDirectory>(std::make_shared<ProfileUsernameDirectory>(profiles));
        }
        // Posted lists that list sync changed are shared again; the share record is the export service's.
        if (!registry.find<PostAutoRepublishService>()) {
            auto shareOf = [](const ArmyList& list, const std::string& xml) {
                SharedArmyList share = ExportService().sharedArmyListFor(list);
                share.rosterData = xml;
                return share;
            };
            registerService("PostAutoRepublishService",
                            std::make_shared<PostAutoRepublishService>(PostAutoRepublishService::Hooks::fromRegistry(shareOf)))
                .onInit();
        }
        // After the profile client: the companion game's account link (its start restores a stored link), then the match
        // history that follows the link's status.
        if (!registry.find<DruAccountService>()) registerService("DruAccountService", std::make_shared<DruAccountService>()).onInit();
        // Right after the link: the companion game's art; its views draw their art-free form until then.
        if (!registry.find<DruArtService>()) registerService("DruArtService", std::make_shared<DruArtService>());
        if (!registry.find<DruMatchHistoryService>())
            registerService("DruMatchHistoryService", std::make_shared<DruMatchHistoryService>()).start();
        // Then the two-way force sync, which follows the link and the saved Drumvale lists.
        if (!registry.find<DruForceSyncService>()) registerForceSync();
        // The list records follow the link, the history and the lists.
        if (!registry.find<DruListRecordService>())
            registerService("DruListRecordService", std::make_shared<DruListRecordService>()).start();
        // The signed-in user, at most 10 seconds; a user found is kept for the cache's callers.
        Promise<std::optional<FirebaseRestService::User>> limited;
        const Future<std::optional<FirebaseRestService::User>> lookup = identity->getCurrentUser();
        lookup.onFinished([limited, lookup]() mutable {
            if (lookup.hasError())
                limited.setValue(std::nullopt);
            else
                limited.setValue(lookup.result());
        });
        QTimer::singleShot(10'000, window_.get(), [limited]() mutable { limited.setValue(std::nullopt); });
        const std::optional<FirebaseRestService::User> user = co_await limited.future();
        if (user && !user->empty()) identity->cacheCurrentUser(*user);
    } catch (const std::exception& e) {
        Log::error(std::string("Error initializing network services: ") + e.what());
    }
}

StartedProgram startProgram(StartupSequence::Options options) {
    setUpAllocator();
    registerScreens();
    StartedProgram program;
    program.startup = std::make_unique<StartupSequence>(std::move(options));
    program.started = program.startup->run();
    return program;
}

}  // namespace tallyhorn
