#pragma once

#include "core/reference/reference_queries.h"
#include "core/structure/detachment_reference.h"

#include <functional>
#include <memory>

namespace tallyhorn {

// Answers the roster structure's detachment questions from loaded reference tables. The
// tables come from a source that may throw (a missing cache file): the dispositions let that
// through, as their callers expect; the other answers log it and are empty.
class TablesDetachmentReference : public DetachmentReferenceProvider {
public:
    using TablesSource = std::function<ReferenceTablesPtr()>;

    explicit TablesDetachmentReference(TablesSource source) : source_(std::move(source)) {}

    std::vector<ArmyRule> getArmyRules(const std::string& detachmentName, const std::vector<std::string>& factionCandidates,
                                       const std::vector<std::string>& chosenDetachments,
                                       const std::optional<std::string>& rosterCatalogue) override;
    std::vector<ArmyRule> getArmyRulesByFaction(const std::string& factionName) override;
    std::vector<DetachmentRule> getDetachmentRules(const std::string& detachmentName) override;
    std::vector<Stratagem> getStratagemsByDetachment(const std::string& detachmentName) override;
    std::vector<std::string> getDispositionsForDetachmentName(const std::string& detachmentName) override;

private:
    TablesSource source_;
    ReferenceQueries queries_;
};

}  // namespace tallyhorn
