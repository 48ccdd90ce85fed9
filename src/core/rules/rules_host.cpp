#include "core/rules/rules_host.h"

#include <atomic>

#include "core/rules/rules_engine.h"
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

ScopedRulesHost::~ScopedRulesHost() { installRulesHost(previous_); }

bool RulesHost::isEntryHidden(const SelectionEntry& entry, const Selection* top, bool ignoreVisibilityToggles) {
    return rules().conditions().isEntryHidden(entry, top, ignoreVisibilityToggles);
}

bool RulesHost::isEntryHidden(const SelectionEntryGroup& group, const Selection* top, bool ignoreVisibilityToggles) {
    return rules().conditions().isEntryHidden(group, top, ignoreVisibilityToggles);
}

bool RulesHost::evaluateModifier(const Modifier& modifier, const RuleSubject& subject, const Selection& top,
                                 const ConditionOptions& options) {
    return rules().conditions().evaluateModifier(modifier, subject, top, options);
}

const SelectionEntry& RulesHost::getSharedEntryForSelection(const Selection& selection) {
    return rules().index().getSharedEntryForSelection(selection);
}

std::optional<SelectionEntry> RulesHost::findChildEntryRecursively(const SelectionEntry& entry, std::string_view id) {
    return rules().index().findChildEntryRecursively(entry, id);
}

void RulesHost::resetSelectionToCatalogState(Selection& selection) {
    rules().catalogueReset().resetSelectionToCatalogState(selection);
}

void RulesHost::populateSharedSelectionEntries() { rules().index().populateSharedSelectionEntries(true); }

}  // namespace tallyhorn
