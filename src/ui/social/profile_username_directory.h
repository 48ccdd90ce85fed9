#pragma once

#include "ui/settings/username_repair.h"

#include <memory>

namespace tallyhorn {

class PublicProfileApiService;

// The username calls of the username repair, answered by the public profile client.
class ProfileUsernameDirectory final : public UsernameDirectory {
public:
    explicit ProfileUsernameDirectory(std::shared_ptr<PublicProfileApiService> client);

    Future<bool> checkUsername(std::string candidate) override;
    Future<void> updateUsername(std::string candidate) override;

private:
    std::shared_ptr<PublicProfileApiService> client_;
};

}  // namespace tallyhorn
