#pragma once

#include "app/account/authenticated_api_service.h"
#include "app/util/json.h"

#include <functional>
#include <optional>
#include <string>

namespace tallyhorn {

// The client of one synced collection's endpoints on the maker's API server: the fetch of every
// record (or the delta since a cursor) and the single changes sent after edits. Every call gives
// its neutral result (nothing or false) on failure, logged, and sends nothing without
// authorization.
class SyncedCollectionApi : public AuthenticatedApiService {
public:
    using AuthenticatedApiService::AuthenticatedApiService;

    // The answer readers' steps; a malformed answer throws.
    [[noreturn]] static void badAnswer(const std::string& what);
    // A member that is present and not null, or null.
    static const Json* member(const Json& object, const char* key);
    // A value taken as text, as the server may send ids as numbers.
    static std::string asText(const Json& value);
    // A text percent-encoded as one URI component.
    static std::string component(const std::string& text);

protected:
    // GET of `path` under the server's base, with "since" when there is a cursor. A 200 answer's
    // body goes to `read`; another status logs "<tag> getAll failed: HTTP <status>", a fault
    // (network, a body `read` refuses) "<tag> getAll error: <error>". True when `read` took it.
    Future<bool> fetchAll(std::string path, std::optional<std::string> since, std::function<void(const Json&)> read);
    // One change, with the body `body` writes (none when unset); true only for status 200. A
    // fault, also in writing the body, logs "<tag> <operation> error: <error>".
    Future<bool> sendChange(std::string operation, std::string method, std::string pathAndQuery,
                            std::function<std::string()> body);
};

}  // namespace tallyhorn
