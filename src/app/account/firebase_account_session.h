#pragma once

#include "app/account/account_session.h"
#include "app/util/lifetime.h"

#include <memory>

namespace tallyhorn {

class FirebaseRestService;

// The application controller's view of the cloud identity client.
class FirebaseAccountSession : public AccountSession {
public:
    explicit FirebaseAccountSession(std::shared_ptr<FirebaseRestService> service);

    std::optional<AccountUser> currentUser() const override;
    Future<std::optional<AccountUser>> restoreSession() override;
    Future<void> refreshIdToken() override;
    bool isOffline() const override;
    void resetOfflineFlag() override;
    bool hasStoredToken() const override;
    Future<std::optional<std::string>> getSharedList(std::string shareId) override;
    bool hasCloudClient() const override { return true; }
    Future<std::optional<SharedArmyList>> getSharedArmyList(std::string shareId) override;
    Future<std::string> createSharedList(SharedArmyList list) override;
    Future<IntegrationConfig> getIntegrationConfig(std::string key, std::string label) override;

    FirebaseRestService& service() const { return *service_; }

private:
    std::shared_ptr<FirebaseRestService> service_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
