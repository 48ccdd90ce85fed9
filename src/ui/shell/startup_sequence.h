#pragma once

#include "app/shell/url_scheme_registration.h"
#include "app/util/future.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace tallyhorn {

class AppRoot;
class IdleMemoryHandBack;
class LifecycleObserver;
class LifecycleService;
class PreferenceEffects;
class SecureStorageBackend;
class SingleInstance;

// Brings the program from nothing to a shown window, in its fixed order: logging, the desktop
// window, the proxy, the environment file, the core services (registered by type in the service
// registry), the theme and layout settings, the application root, then the background work.
class StartupSequence {
public:
    struct Options {
        // Links given on the command line; they reach the program through the link delivery.
        QStringList initialLinks;
        // Where links of later starts arrive (may be null).
        SingleInstance* delivery = nullptr;
        // Runs the scheme registration's programs (tests replace it).
        UrlSchemeRegistration::Runner runner = UrlSchemeRegistration::processRunner();
        QString applicationsDirectory = UrlSchemeRegistration::defaultApplicationsDirectory();
        // The environment file (".env" beside the executable when empty).
        QString environmentFile;
        // Where the preference store keeps its file (the default place when empty).
        QString preferencesFile;
        // Starts the logging service (tests that capture log lines keep their own sink).
        bool startLogging = true;
        // The credential store behind secure storage (the platform's keychain when null).
        std::shared_ptr<SecureStorageBackend> secureStorageBackend;
        // The online test of the reconnect listener (ConnectivityUtils::isOnline when empty).
        std::function<Future<bool>()> isOnline;
        // How long after the connection returns the network start-up runs again.
        std::chrono::milliseconds reconnectDelay{3000};
    };

    explicit StartupSequence(Options options);
    ~StartupSequence();

    // Runs the sequence; completes once the root is shown and the background steps started.
    Future<void> run();

    // The steps in the order they ran, and the services registered, in order.
    const std::vector<std::string>& stepsRun() const { return steps_; }
    const std::vector<std::string>& servicesRegistered() const { return services_; }

    QWidget* window() const { return window_.get(); }
    // Listens to the online-state changes: 3 seconds after the connection returns (an online
    // state after an offline one), the network start-up runs again and the application
    // controller refreshes what depends on the network. Once per sequence.
    Future<void> startConnectivityReconnectListener();
    AppRoot* root() const { return root_; }

private:
    Future<void> configureDesktopWindow();
    Future<void> loadEnvironment();
    Future<void> initializeCoreServices();
    Future<void> initializeNetworkServices();
    void step(const std::string& name);
    // The companion game's force sync with its questions, hooks and lifecycle watch.
    void registerForceSync();
    template <class T>
    T& registerService(const std::string& name, std::shared_ptr<T> service);

    Options options_;
    std::vector<std::string> steps_;
    std::vector<std::string> services_;
    // Made first and gone last: the window's teardown frees most of what it hands back.
    std::unique_ptr<IdleMemoryHandBack> memoryHandBack_;
    std::unique_ptr<QWidget> window_;
    AppRoot* root_ = nullptr;
    std::unique_ptr<PreferenceEffects> preferenceEffects_;
    std::unique_ptr<UrlSchemeRegistration> schemeRegistration_;
    std::unique_ptr<LifecycleObserver> lifecycleObserver_;
    bool identityInitialised_ = false;
    // The reconnect listener's subscription and timer live on this object.
    std::unique_ptr<QObject> reconnectContext_;
    bool lastOnline_ = false;
};

// The program as it ships, started the one way main starts it: every screen on its route, then
// the start-up sequence. Tests of the whole program start it here too, so a service main does not
// register is missing from their world as well.
struct StartedProgram {
    std::unique_ptr<StartupSequence> startup;
    // Completes once the root is shown and the background steps started.
    Future<void> started;
};
StartedProgram startProgram(StartupSequence::Options options);

}  // namespace tallyhorn
