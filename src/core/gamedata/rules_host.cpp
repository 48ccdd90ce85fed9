/*
 * Holds the process-wide host as an atomic, non-owning pointer, so an installed host must outlive
 * its use.
 */
#include "core/gamedata/rules_host.h"

#include <atomic>

#include "core/util/format_error.h"

namespace tallyhorn {
namespace {
std::atomic<RulesHost*> installedHost{nullptr};
}

RulesHost& rulesHost() {
    RulesHost* host = installedHost.load();
    if (!host) throw StateError("rulesHost read before a host was installed");
    return *host;
}

bool hasRulesHost() { return installedHost.load() != nullptr; }

void installRulesHost(RulesHost* host) { installedHost.store(host); }

ScopedRulesHost::ScopedRulesHost(RulesHost* host) : previous_(installedHost.load()) {
    installRulesHost(host);
}

// Nested scopes must end in reverse order, since each restores the pointer it saw, null included.
ScopedRulesHost::~ScopedRulesHost() { installRulesHost(previous_); }

}  // namespace tallyhorn
