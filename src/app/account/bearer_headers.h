#pragma once

#include "app/util/future.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

class AuthSessionState;
class IdTokenSource;

// The JSON content type and "Authorization: Bearer <id token>", or nothing while the session is
// marked expired or no non-empty token exists. Null arguments mean the registered services; a
// failure of the token source reaches the caller. No time limit of its own.
Future<std::optional<std::vector<std::pair<std::string, std::string>>>> bearerJsonHeaders(IdTokenSource* tokens = nullptr,
                                                                                        AuthSessionState* session = nullptr);

}  // namespace tallyhorn
