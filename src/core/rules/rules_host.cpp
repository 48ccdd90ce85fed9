/*
 * Forwards the host's non-virtual calls to the part of the engine that does the work. The engine
 * is reached through rules(), which creates it on first use, so the first of these calls may also
 * be the one that builds it.
 */
#include "core/rules/rules_host.h"

#include "core/rules/rules_engine.h"

namespace tallyhorn {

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

// The argument asks for a rebuild even when the index is current. The lists are replaced by it, so
// pointers into the old ones should not be kept across this call.
void RulesHost::populateSharedSelectionEntries() { rules().index().populateSharedSelectionEntries(true); }

}  // namespace tallyhorn
