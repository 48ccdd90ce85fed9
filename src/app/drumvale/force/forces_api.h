#pragma once

#include "app/util/future.h"
#include "core/drumvale/force/force_code.h"
#include "core/drumvale/force/remote_force.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tallyhorn {

class DruAccountService;

// The forces endpoints of the Drumvale server, reached only through the account link (which
// supplies the address, the token and the transport). Reads raise DruLinkException; writes never
// raise for the server's sake: each ends in one DruForceWrite outcome.
class DruForcesApi {
public:
    // `account`: else the registered one, looked up at every call.
    explicit DruForcesApi(DruAccountService* account = nullptr) : account_(account) {}

    // The forces changed and deleted since the time (all of them without one); none when there
    // is no usable link.
    Future<std::optional<DruForcesPage>> changes(std::optional<std::string> since = std::nullopt) const;
    Future<DruForceWrite> create(DruForcePayload payload, std::string listId) const;
    // Overwrites the force, against the version it was based on.
    Future<DruForceWrite> save(std::string forceId, DruForcePayload payload, std::int64_t baseVersion, std::string listId) const;
    Future<DruForceWrite> remove(std::string forceId, std::int64_t baseVersion) const;

    // The outcome of an answered write.
    static DruForceWrite outcomeOf(const std::string& method, int status, const std::string& body);

private:
    DruAccountService* account() const;
    Future<DruForceWrite> write(std::string method, std::string path, std::optional<nlohmann::json> body) const;

    DruAccountService* account_;
};

}  // namespace tallyhorn
