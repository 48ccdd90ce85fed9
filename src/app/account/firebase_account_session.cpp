/*
 * Fits the Firebase REST service to the AccountSession interface. Users arrive as JSON and go
 * through accountUserOf; other results are passed on or copied field by field. The coroutines wait
 * through lifetime_, so they don't resume once this session is gone, while methods that just hand
 * on the service's future have nothing left to run here and need no guard.
 */
#include "app/account/firebase_account_session.h"

#include "app/account/firebase_rest_service.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

std::optional<AccountUser> accountUserOf(const std::optional<FirebaseRestService::User>& user) {
    if (!user || !user->is_object()) return std::nullopt;
    AccountUser out;
    const auto id = user->find("localId");
    // Without a string id, uid stays empty, and isReal() is then false whatever the anonymous flag
    // says.
    if (id != user->end() && id->is_string()) out.uid = id->get<std::string>();
    const auto anonymous = user->find("isAnonymous");
    // A missing or non-boolean flag reads as not anonymous, the reverse of AccountUser's default.
    out.isAnonymous = anonymous != user->end() && anonymous->is_boolean() && anonymous->get<bool>();
    return out;
}

}  // namespace

FirebaseAccountSession::FirebaseAccountSession(std::shared_ptr<FirebaseRestService> service) : service_(std::move(service)) {}

// Answers from the service's last known user without waiting, where restoreSession asks the
// service and waits.
std::optional<AccountUser> FirebaseAccountSession::currentUser() const { return accountUserOf(service_->lastKnownUser()); }

Future<std::optional<AccountUser>> FirebaseAccountSession::restoreSession() {
    const std::optional<FirebaseRestService::User> user = co_await lifetime_.guard(service_->getCurrentUser());
    co_return accountUserOf(user);
}

Future<void> FirebaseAccountSession::refreshIdToken() { (void)co_await lifetime_.guard(service_->refreshIdToken()); }

bool FirebaseAccountSession::isOffline() const { return service_->isOffline(); }

void FirebaseAccountSession::resetOfflineFlag() { service_->resetOfflineFlag(); }

bool FirebaseAccountSession::hasStoredToken() const { return service_->hasStoredToken(); }

Future<std::optional<std::string>> FirebaseAccountSession::getSharedList(std::string shareId) {
    auto pendingList = service_->getSharedList(std::move(shareId));
    const std::optional<SharedArmyList> list = co_await lifetime_.guard(pendingList);
    if (!list) co_return std::nullopt;
    co_return list->rosterData;
}

Future<std::optional<SharedArmyList>> FirebaseAccountSession::getSharedArmyList(std::string shareId) {
    return service_->getSharedList(std::move(shareId));
}

Future<std::string> FirebaseAccountSession::createSharedList(SharedArmyList list) { return service_->createSharedList(std::move(list)); }

Future<AccountSession::IntegrationConfig> FirebaseAccountSession::getIntegrationConfig(std::string key, std::string label) {
    auto pendingConfig = service_->getIntegrationConfig(std::move(key), std::move(label));
    const FirebaseRestService::IntegrationConfig config = co_await lifetime_.guard(pendingConfig);
    // This is AccountSession's own type, distinct from the service's type of the same name, hence
    // the copy by field.
    IntegrationConfig out;
    out.eleventh = config.eleventh;
    out.visible = config.visible;
    co_return out;
}

}  // namespace tallyhorn
