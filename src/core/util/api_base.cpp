/*
 * Builds the server address from the environment afresh on each call, caching nothing.
 */
#include "core/util/api_base.h"

#include <cstdlib>

namespace tallyhorn {

std::string makerApiBaseUrl() {
    const char* env = std::getenv("TALLYHORN_API_BASE");
    std::string base = (env && *env) ? std::string(env) : std::string("https://api.tallyhorn.app");
    // Drops one slash only: "a//" becomes "a/".
    if (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

}  // namespace tallyhorn
