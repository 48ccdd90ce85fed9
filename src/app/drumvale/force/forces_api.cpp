/*
 * Sends force reads and writes over the linked account's authorized connection and turns the
 * answers into typed results. Reads and writes report failure differently: changes throws
 * DruLinkException when the answer is unusable, while create, save and remove all go through
 * write, which returns each failure as a DruForceWrite value. outcomeOf alone decides what a
 * status and body mean for a write, and the sync steps choose their next move by that outcome.
 */
#include "app/drumvale/force/forces_api.h"

#include "app/drumvale/account/dru_account_service.h"
#include "app/base/service_registry.h"
#include "core/util/log.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

namespace tallyhorn {

namespace {

using ForcesApiJson = nlohmann::json;

constexpr const char* kForcesApiTag = "[DruForces]";
constexpr const char* kDefaultRefusal = "Drumvale would not keep this force.";

// Escapes every reserved character, so an id or a marker stays one component: "a/b" becomes
// "a%2Fb" and adds no path segment.
std::string encoded(const std::string& component) {
    return QUrl::toPercentEncoding(QString::fromStdString(component)).toStdString();
}

ForcesApiJson plain(const nlohmann::ordered_json& body) { return ForcesApiJson::parse(body.dump()); }

}  // namespace

// Looked up on each call when none was given, so a service registered later is still found.
DruAccountService* DruForcesApi::account() const { return account_ ? account_ : ServiceRegistry::shared().find<DruAccountService>(); }

// Empty means there is no usable link; a server that answers badly throws instead. Without since,
// the request carries no starting point.
Future<std::optional<DruForcesPage>> DruForcesApi::changes(std::optional<std::string> since) const {
    DruAccountService* link = account();
    if (!link) co_return std::nullopt;
    std::string path = "/api/forces";
    if (since) path += "?since=" + encoded(*since);
    auto reading = link->authorizedGet(std::move(path));
    const std::optional<ApiResponse> response = co_await reading;
    if (!response) co_return std::nullopt;
    if (response->status != 200) {
        Log::warning(std::string(kForcesApiTag) + " read answered " + std::to_string(response->status));
        throw DruLinkException(DruLinkFailure::unreachable, response->status);
    }
    // Parsing without exceptions yields a discarded value for broken text, which the object test
    // below then rejects together with valid JSON of another shape.
    const ForcesApiJson body = ForcesApiJson::parse(response->body, nullptr, false);
    if (!body.is_object()) throw DruLinkException(DruLinkFailure::unreachable, response->status);
    DruForcesPage page = DruForcesPage::fromJson(body);
    if (page.unreadable > 0) Log::warning(std::string(kForcesApiTag) + " " + std::to_string(page.unreadable) + " force(s) could not be read");
    co_return page;
}

Future<DruForceWrite> DruForcesApi::create(DruForcePayload payload, std::string listId) const {
    return write("POST", "/api/forces", plain(DruRemoteForce::writeBody(payload, listId)));
}

// The base version tells the server which state this write builds on, so that it can answer with a
// conflict instead of overwriting a newer one.
Future<DruForceWrite> DruForcesApi::save(std::string forceId, DruForcePayload payload, std::int64_t baseVersion, std::string listId) const {
    return write("PUT", "/api/forces/" + encoded(forceId), plain(DruRemoteForce::writeBody(payload, listId, baseVersion)));
}

Future<DruForceWrite> DruForcesApi::remove(std::string forceId, std::int64_t baseVersion) const {
    return write("DELETE", "/api/forces/" + encoded(forceId) + "?baseVersion=" + std::to_string(baseVersion), std::nullopt);
}

Future<DruForceWrite> DruForcesApi::write(std::string method, std::string path, std::optional<ForcesApiJson> body) const {
    DruAccountService* link = account();
    if (!link) co_return DruForceUnlinked{};
    std::optional<ApiResponse> response;
    try {
        // The method is passed as a copy because outcomeOf needs it after the answer; path and
        // body are not used again and are moved.
        auto sending = link->authorizedSend(method, std::move(path), std::move(body));
        response = co_await sending;
    } catch (const DruLinkException&) {
        co_return DruForceUnreachable{};
    }
    if (!response) co_return DruForceUnlinked{};
    co_return outcomeOf(method, response->status, response->body);
}

DruForceWrite DruForcesApi::outcomeOf(const std::string& method, int status, const std::string& text) {
    const ForcesApiJson parsed = ForcesApiJson::parse(text, nullptr, false);
    // A body that is not an object, such as an HTML error page, is treated as an empty one: the
    // status still decides and the default reason stands.
    const ForcesApiJson body = parsed.is_object() ? parsed : ForcesApiJson::object();
    std::optional<DruRemoteForce> force;
    if (const auto it = body.find("force"); it != body.end()) force = DruRemoteForce::fromJson(*it);
    std::optional<std::string> code;
    if (const auto it = body.find("reason"); it != body.end() && it->is_string()) code = it->get<std::string>();
    std::string reason = kDefaultRefusal;
    if (const auto it = body.find("error"); it != body.end() && it->is_string() && !it->get<std::string>().empty())
        reason = it->get<std::string>();

    if (status == 200 || status == 201) {
        if (method == "DELETE") return DruForceDeleted{};
        // Without a readable force there is no id or version to tie a list to, so even a success
        // counts as unreachable here.
        if (!force) {
            Log::warning(std::string(kForcesApiTag) + " " + method + " answered a force that could not be read");
            return DruForceUnreachable{};
        }
        return DruForceWritten{std::move(*force)};
    }
    if (status == 404) return DruForceMissing{};
    if (status == 409) {
        // This test must come first: the answer carries a force too, and the next line would take
        // it for a conflict. A 409 with a force and no reason is a conflict, while "force-limit"
        // is a refusal even when a force comes with it.
        if (code == "external-id-exists" && force) return DruForceTaken{std::move(*force)};
        if (force && code != "force-limit") return DruForceConflict{std::move(*force)};
        Log::info(std::string(kForcesApiTag) + " " + method + " refused (409 " + code.value_or("no force") + ")");
        return DruForceRefused{reason, code};
    }
    // A server error is not a verdict on the content. As a refusal it could hold the list back
    // until it is edited; as unreachable it only ends the pass.
    if (status >= 500) {
        Log::warning(std::string(kForcesApiTag) + " " + method + " answered " + std::to_string(status));
        return DruForceUnreachable{};
    }
    Log::info(std::string(kForcesApiTag) + " " + method + " refused (" + std::to_string(status) + " " + code.value_or("") + ")");
    // Here the server's own text and code are replaced, as the way out for the user is to link
    // again.
    if (status == 403) return DruForceRefused{"This link cannot change your forces. Link again in Settings.", std::string("forbidden")};
    return DruForceRefused{reason, code};
}

}  // namespace tallyhorn
