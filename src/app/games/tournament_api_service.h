#pragma once

#include "app/games/tournament_client.h"
#include "app/lists/list_deletion_observer.h"
#include "app/util/clock.h"
#include "app/util/lifetime.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

class AuthSessionState;
class HttpClient;
class IdTokenSource;

// A refused tournament request: the status and the server's "error" text (or "HTTP <status>").
class TournamentApiException : public std::runtime_error {
public:
    TournamentApiException(int status, std::string message);
    int status() const { return status_; }
    const std::string& message() const { return message_; }

private:
    int status_;
    std::string message_;
};

// Reads the user's tournament submissions from the maker's API server and tells it when a
// submitted list is deleted here. Nothing is sent while the platform's visibility flag is off.
// Concurrent fetches share one request, and fetches come at most once per 5 seconds.
class TournamentApiService : public TournamentClient, public ListDeletionObserver {
public:
    struct Dependencies {
        IdTokenSource* tokens = nullptr;      // else the registered one
        AuthSessionState* session = nullptr;  // else the registered one, if any
        Clock* clock = nullptr;               // else Clock::system()
    };

    static constexpr std::chrono::seconds kMinGap{5};
    // A request gives up after this long, so a silent server cannot hold the fetch forever.
    static constexpr std::chrono::seconds kRequestLimit{30};

    TournamentApiService();
    explicit TournamentApiService(Dependencies deps);
    ~TournamentApiService() override;

    Future<void> fetchMySubmissions() override;
    // Never fails; a refused or failed notice is only logged.
    Future<void> notifyListDeleted(QString sourceListId);
    // A saved list was deleted: while the platform is shown and submissions came from that
    // list, tells the server without waiting and drops them from `submissions`. Never throws.
    void listDeleted(const QString& listId) override;

private:
    bool isEnabled() const { return platformVisible.value(); }
    using Headers = std::vector<std::pair<std::string, std::string>>;
    Future<std::optional<Headers>> authHeaders();
    Future<void> runFetch();
    Future<void> doFetchMySubmissions();
    HttpClient& client();

    Dependencies deps_;
    std::unique_ptr<HttpClient> client_;
    std::optional<Future<void>> inFlight_;
    std::optional<UtcTime> lastFetch_;
    Lifetime lifetime_;
};

}  // namespace tallyhorn
