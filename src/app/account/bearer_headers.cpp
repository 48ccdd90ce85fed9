/*
 * Builds the request headers in one pass: session check, token source, token. An expired session
 * ends it before the token source is even looked up, and a missing session object counts as not
 * expired.
 */
#include "app/account/bearer_headers.h"

#include "app/account/auth_session_state.h"
#include "app/account/id_token_source.h"
#include "app/base/service_registry.h"

namespace tallyhorn {

Future<std::optional<std::vector<std::pair<std::string, std::string>>>> bearerJsonHeaders(IdTokenSource* tokens, AuthSessionState* session) {
    if (!session) session = ServiceRegistry::shared().find<AuthSessionState>();
    if (session && session->expired()) co_return std::nullopt;
    if (!tokens) tokens = ServiceRegistry::shared().find<IdTokenSource>();
    if (!tokens) co_return std::nullopt;
    auto asking = tokens->getIdToken();
    const std::optional<std::string> token = co_await asking;
    // An empty token would give a header with no credential, so it counts as none.
    if (!token || token->empty()) co_return std::nullopt;
    co_return std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}, {"Authorization", "Bearer " + *token}};
}

}  // namespace tallyhorn
