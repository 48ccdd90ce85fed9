#pragma once

#include "core/account/system_proxy.h"

#include <optional>

namespace tallyhorn {

// The system proxy of this platform: on Linux the https_proxy, http_proxy and no_proxy variables
// (upper-case names when the lower-case ones are unset). Logs what it found; nothing when no
// usable proxy is set.
std::optional<SystemProxy> readSystemProxy();

// Installs the process-wide proxy choice of every HTTP client: `findProxy` of the given proxy,
// or Qt's default behaviour when there is none. Call before any client exists.
void installSystemProxy(std::optional<SystemProxy> proxy);

}  // namespace tallyhorn
