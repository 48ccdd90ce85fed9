#pragma once

#include "app/util/future.h"
#include "core/account/shared_army_list.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace tallyhorn {

// The signed-in user as the cloud identity client describes it.
struct AccountUser {
    std::string uid;
    bool isAnonymous = true;

    // A real user: one that is not anonymous.
    bool isReal() const { return !isAnonymous && !uid.empty(); }
};

// What the application controller needs of the cloud identity client. The default does nothing:
// nobody is ever signed in, and nothing is refreshed.
class AccountSession {
public:
    virtual ~AccountSession() = default;

    virtual std::optional<AccountUser> currentUser() const { return std::nullopt; }
    // Restores a stored session; the user afterwards, if any.
    virtual Future<std::optional<AccountUser>> restoreSession() { return Future<std::optional<AccountUser>>::ready(std::nullopt); }
    // Refreshes the identity token of a signed-in user.
    virtual Future<void> refreshIdToken() { return Future<void>::ready(); }
    virtual bool isOffline() const { return false; }
    // Clears the mark left by a request that found the identity service out of reach.
    virtual void resetOfflineFlag() {}
    // Whether an authentication token is kept in secure storage (a session that may come back
    // when the service is reachable again).
    virtual bool hasStoredToken() const { return false; }
    // The roster XML of a list shared through the server; nothing when the server does not know
    // the id. May fail when the server cannot be reached.
    virtual Future<std::optional<std::string>> getSharedList(std::string shareId) {
        (void)shareId;
        return Future<std::optional<std::string>>::ready(std::nullopt);
    }

    // ---- The share and configuration calls of the export side. The default has no cloud: it
    // shares nothing and every remote flag reads false.
    // Whether these calls reach a cloud client at all.
    virtual bool hasCloudClient() const { return false; }
    // The whole shared list record, with the owner the server reports; nothing when the
    // server does not know the id. Fails with "Failed to fetch ..." texts otherwise.
    virtual Future<std::optional<SharedArmyList>> getSharedArmyList(std::string shareId) {
        (void)shareId;
        return Future<std::optional<SharedArmyList>>::ready(std::nullopt);
    }
    // Uploads a share under a fresh anonymous account; the share link. Fails with
    // "Error creating shared list: " and the cause.
    virtual Future<std::string> createSharedList(SharedArmyList list) {
        (void)list;
        return Future<std::string>::failed(std::make_exception_ptr(std::runtime_error("Error creating shared list: no cloud client")));
    }
    // A remote integration switch: its "visible" and "11th" flags, false on any doubt.
    struct IntegrationConfig {
        bool eleventh = false;
        bool visible = false;
    };
    virtual Future<IntegrationConfig> getIntegrationConfig(std::string key, std::string label) {
        (void)key;
        (void)label;
        return Future<IntegrationConfig>::ready(IntegrationConfig{});
    }
};

}  // namespace tallyhorn
