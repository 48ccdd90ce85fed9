/*
 * Each lookup calls source_() anew and passes the resulting tables and the caller's arguments to
 * queries_, which does the matching. No result is kept between calls, so the methods can be called
 * in any order.
 */
#include "core/reference/tables_detachment_reference.h"

#include "core/util/log.h"

#include <exception>

namespace tallyhorn {

std::vector<DetachmentRule> TablesDetachmentReference::getDetachmentRules(const std::string& detachmentName) {
    try {
        // source_() has to run inside the try, so that a failed load is handled like a failed
        // query; an unset source throws std::bad_function_call, which is caught here too.
        return queries_.getDetachmentRules(source_(), detachmentName);
    } catch (const std::exception& e) {
        Log::error(std::string("Error loading detachment rules: ") + e.what());
        return {};
    }
}

std::vector<ArmyRule> TablesDetachmentReference::getArmyRules(const std::string& detachmentName,
                                                             const std::vector<std::string>& factionCandidates,
                                                             const std::vector<std::string>& chosenDetachments,
                                                             const std::optional<std::string>& rosterCatalogue) {
    try {
        return queries_.getArmyRules(source_(), detachmentName, factionCandidates, chosenDetachments, rosterCatalogue);
    } catch (const std::exception& e) {
        Log::error(std::string("Error loading army rules: ") + e.what());
        // The caller can't tell this from a query that found nothing; only the log shows the
        // difference.
        return {};
    }
}

std::vector<ArmyRule> TablesDetachmentReference::getArmyRulesByFaction(const std::string& factionName) {
    try {
        return queries_.getArmyRulesByFaction(source_(), factionName);
    } catch (const std::exception& e) {
        Log::error(std::string("[StratagemService] Error loading army rules by faction: ") + e.what());
        return {};
    }
}

std::vector<Stratagem> TablesDetachmentReference::getStratagemsByDetachment(const std::string& detachmentName) {
    try {
        return queries_.getStratagemsByDetachment(source_(), detachmentName);
    } catch (const std::exception& e) {
        Log::error(std::string("[StratagemService] Error loading stratagems: ") + e.what());
        return {};
    }
}

std::vector<std::string> TablesDetachmentReference::getDispositionsForDetachmentName(const std::string& detachmentName) {
    // Returns before source_() runs, so an empty name gives an empty list even when the tables
    // can't be loaded.
    if (detachmentName.empty()) return {};
    return queries_.getDispositionsForDetachmentName(source_(), detachmentName);
}

}  // namespace tallyhorn
