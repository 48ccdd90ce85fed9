#pragma once

#include "app/util/future.h"
#include "app/util/lifetime.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

class AuthSessionState;
class Clock;
class HttpClient;
class IdTokenSource;

// One answer of the maker's API server: the status and the whole body as text.
struct ApiResponse {
    int status = 0;
    std::string body;
};

using ApiHeaders = std::vector<std::pair<std::string, std::string>>;

// The base of every client of the maker's API server: one HTTP client per service (created at
// the first request, dropped after any failure so the next request opens a new connection),
// bearer headers from the identity client, no redirects, strict UTF-8 bodies.
class AuthenticatedApiService {
public:
    struct Dependencies {
        IdTokenSource* tokens = nullptr;      // else the registered one
        AuthSessionState* session = nullptr;  // else the registered one, if any
        Clock* clock = nullptr;               // else Clock::system()
    };

    AuthenticatedApiService();
    explicit AuthenticatedApiService(Dependencies deps);
    virtual ~AuthenticatedApiService();
    AuthenticatedApiService(const AuthenticatedApiService&) = delete;
    AuthenticatedApiService& operator=(const AuthenticatedApiService&) = delete;

    // The client's bracketed log tag, such as "[ListSyncApi]".
    virtual std::string logTag() const = 0;

    // Sends one request; any status is an answer. Fails on a connection, time-out or decoding
    // error, after closing the client.
    Future<ApiResponse> request(std::string method, std::string url, ApiHeaders headers = {},
                                std::optional<std::string> body = std::nullopt,
                                std::chrono::milliseconds responseTimeout = std::chrono::seconds(30));
    // JSON content type and the bearer token, or nothing (signed out, expired, no token in time).
    Future<std::optional<ApiHeaders>> authHeaders();
    // Closes the current client at once (requests on it fail) and forgets it.
    void onClose();

    // An error's text, cut to 200 characters and "..." for log lines.
    static std::string truncErr(const std::exception_ptr& error);
    static std::string truncErr(const std::string& text);

    // How long `authHeaders` waits for the token.
    static constexpr std::chrono::seconds kTokenLimit{10};

protected:
    // The client's own coroutines await through it: a request that ends (aborted) after the
    // client went must not resume code that reaches the client again (its log tag, its fields).
    const Lifetime& lifetime() const { return lifetime_; }

private:
    HttpClient& client();

    Dependencies deps_;
    std::unique_ptr<HttpClient> client_;
    // Last: a request or token wait that finishes after the client went is not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
