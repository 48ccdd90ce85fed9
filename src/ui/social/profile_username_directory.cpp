#include "ui/social/profile_username_directory.h"

#include "app/social/public_profile_api_service.h"

namespace tallyhorn {

ProfileUsernameDirectory::ProfileUsernameDirectory(std::shared_ptr<PublicProfileApiService> client) : client_(std::move(client)) {}

Future<bool> ProfileUsernameDirectory::checkUsername(std::string candidate) {
    // The client is shared: it outlives the wait even when the registry lets go of it.
    const std::shared_ptr<PublicProfileApiService> client = client_;
    auto checking = client->checkUsername(std::move(candidate));
    const CheckUsernameResponse answer = co_await checking;
    co_return answer.available;
}

Future<void> ProfileUsernameDirectory::updateUsername(std::string candidate) {
    return client_->updateUsername(std::move(candidate));
}

}  // namespace tallyhorn
