#pragma once

#include "app/account/account_session.h"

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

    FirebaseRestService& service() const { return *service_; }

private:
    std::shared_ptr<FirebaseRestService> service_;
};

}  // namespace tallyhorn
