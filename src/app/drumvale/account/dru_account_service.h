#pragma once

#include "app/account/authenticated_api_service.h"
#include "app/drumvale/account/dru_link_api.h"
#include "app/drumvale/account/dru_link_status.h"
#include "app/base/rx_value_cell.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tallyhorn {

class Clock;
class SecureStorageService;

// The link of the signed-in Tallyhorn account to a Drumvale account, for the whole process. It is
// the only holder of the link token (in memory and in secure storage, never in a log line or a
// message): every Drumvale call of the other services goes through `authorizedSend`, and a 401
// answer to any of them ends the link for all.
class DruAccountService : public AuthenticatedApiService {
public:
    using Sleep = std::function<Future<void>(std::chrono::milliseconds)>;

    struct Dependencies {
        AuthenticatedApiService::Dependencies api;  // the maker's server: tokens, session, clock
        SecureStorageService* storage = nullptr;    // else the registered one
        std::optional<std::string> server;          // else DruEndpoints::serverBase()
        std::optional<std::string> makerApi;        // else the maker's API base address
        Sleep sleep;                                // the wait between polls; else the clock's
    };

    DruAccountService();
    explicit DruAccountService(Dependencies deps);
    ~DruAccountService() override;

    std::string logTag() const override { return "[DruAccount]"; }
    static constexpr const char* deviceLabel = "Windows PC";
    static constexpr const char* audience = "drumvale";

    RxValueCell<DruLinkStatus> status{DruUnlinked{}};
    RxValueCell<bool> busy{false};  // a connect or disconnect runs
    RxValueCell<std::string> message;  // the last outcome or error for the user
    // The Drumvale server's base address.
    const std::string& server() const { return server_; }

    // Service start: restores a stored link.
    void onInit();
    Future<void> load();
    // Re-checks the link with the server; a 401 ends it, no answer keeps it.
    Future<void> verify();
    // Restores a link the server holds for this account, else starts an approval.
    Future<void> connect();
    // Disconnects, then connects again (a link without the force-writing scope).
    Future<void> relink();
    // Abandons a pending approval; sends nothing.
    void cancel();
    // Ends the link on the server (every device) and here.
    Future<void> disconnect();
    // The Tallyhorn sign-out: ends any pending attempt and drops the link here only.
    Future<void> clearOnSignOut();

    // A Drumvale call with the link's bearer token: nothing without a link (nothing is sent) or
    // on a 401 (which ends the link); any other answer as it came. Throws DruLinkException
    // (unreachable) when the server was not reached.
    Future<std::optional<ApiResponse>> authorizedSend(std::string method, std::string path,
                                                      std::optional<nlohmann::json> body = std::nullopt);
    Future<std::optional<ApiResponse>> authorizedGet(std::string path);

    // The generation of link attempts (for the poll loop and tests).
    std::int64_t attempt() const { return attempt_; }
    bool hasToken() const { return token_.has_value(); }

private:
    Clock& clock() const;
    SecureStorageService* storage() const;
    Future<std::string> assertion();
    Future<void> pollUntilAnswered(DruLinkStart start, std::int64_t generation);
    void endPending(std::int64_t generation, std::string text);
    Future<void> remember(DruLinkGrant grant);
    Future<void> forget(std::string text);

    Dependencies deps_;
    std::string server_;
    std::string makerApi_;
    DruLinkApi api_;
    std::optional<std::string> token_;
    std::int64_t attempt_ = 0;
    Lifetime lifetime_;  // last
};

}  // namespace tallyhorn
