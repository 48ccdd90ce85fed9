#pragma once

#include "support/servers/scripted_http_server.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>

namespace tallyhorn::test {

class IdentityStandIn;

// A stand-in for the cloud document store on 127.0.0.1: documents read by GET, written by
// PATCH with update masks (a PATCH of a missing document answers 404), created by POST with
// "?documentId=". "users/<uid>" and "sync_metadata/<uid>" answer only their owner's bearer
// token; "config/..." is readable by anyone and writable only by an admin (403 otherwise).
// Tokens are checked with the identity stand-in. `installEnvironment` points
// TALLYHORN_DOCSTORE_BASE at it.
class DocumentStoreStandIn {
public:
    explicit DocumentStoreStandIn(const IdentityStandIn& identity);
    void installEnvironment() const;

    // A document's fields (typed values) by path ("users/u1").
    void setDocument(const std::string& path, nlohmann::json fields) { documents_[path] = std::move(fields); }
    std::optional<nlohmann::json> document(const std::string& path) const;
    void removeDocument(const std::string& path) { documents_.erase(path); }

    std::set<std::string> admins;  // user ids that may write configuration
    // Every request whose document path begins with the prefix has its answer held back.
    void holdPath(std::string prefix) { heldPrefixes_.insert(std::move(prefix)); }
    void stopHolding() { heldPrefixes_.clear(); }

    ScriptedHttpServer& server() { return server_; }
    QString baseUrl() const { return server_.baseUrl(); }

private:
    StandInResponse handle(const StandInRequest& request);
    StandInResponse answer(const StandInRequest& request, const std::string& path);
    bool mayRead(const std::string& path, const StandInRequest& request) const;
    bool mayWrite(const std::string& path, const StandInRequest& request) const;
    std::optional<std::string> userOf(const StandInRequest& request) const;

    const IdentityStandIn& identity_;
    std::map<std::string, nlohmann::json> documents_;
    std::set<std::string> heldPrefixes_;
    ScriptedHttpServer server_;
};

}  // namespace tallyhorn::test
