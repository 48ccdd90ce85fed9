#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/overlay/overlay_http_server.h"
#include "app/overlay/overlay_model.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"


namespace tallyhorn {

// The stream overlay's server: a small HTTP server on 127.0.0.1 that serves the overlay pages,
// the state of both lists and the overlay's look to the browser sources of streaming software.
// It only reads. Started and stopped by the settings screen; fed by the list view.
class OverlayService : public QObject {
    Q_OBJECT
public:
    using StateProvider = std::function<OverlayState()>;

    OverlayService();
    ~OverlayService() override;

    // The registered service; created, registered and initialised (settings loaded) when missing.
    static OverlayService& registered();
    // Loads the stored settings (the registry's start hook).
    void onInit();

    // Listens on 127.0.0.1 at the port; true on success or when already running (the port
    // then stays as it was), false when binding fails.
    Future<bool> startServer(int port);
    Future<void> stopServer();
    // New settings, stored in the preference "overlaySettings"; a failed store is logged.
    Future<void> updateSettings(OverlaySettings settings);

    bool isRunning() const { return running_; }
    int port() const { return port_; }
    const std::string& logoVersion() const { return logoVersion_; }
    const OverlaySettings& settings() const { return settings_; }
    // "http://127.0.0.1:<port>": the address the server listens on (a "localhost" may first
    // resolve to the IPv6 loopback, where nothing listens).
    std::string serverUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    const std::optional<OverlayState>& currentState() const { return currentState_; }
    void setCurrentState(OverlayState state) { currentState_ = std::move(state); }
    void setStateProvider(StateProvider provider) { stateProvider_ = std::move(provider); }
    bool hasStateProvider() const { return static_cast<bool>(stateProvider_); }
    // Keeps what the provider reads alive while it stays registered (the view may close).
    void keepProviderSources(std::shared_ptr<void> sources) { providerSources_ = std::move(sources); }

    // The state a request gets now: the provider's, else the pushed one, else an empty one.
    OverlayState stateForRequest() const;

    // The answer to one request, apart from the socket (what the handler writes).
    struct Reply {
        int status = 200;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };
    Reply answer(const QByteArray& method, const QString& path, const QString& query, const QByteArray& host,
                 const QByteArray& origin) const;
    // The Host header names this server ("localhost" or "127.0.0.1" with its port).
    bool isOwnHost(const QByteArray& host) const;

private:
    void loadSettings();
    OverlayHttpServer::Response handle(const OverlayHttpServer::Request& request) const;

    std::unique_ptr<OverlayHttpServer> server_;
    bool running_ = false;
    int port_ = 8080;
    std::string logoVersion_;
    std::optional<OverlayState> currentState_;
    StateProvider stateProvider_;
    std::shared_ptr<void> providerSources_;
    OverlaySettings settings_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
