#pragma once

#include "core/reference/reference_tables.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

// The synchronous queries of the 10th-edition reference over one loaded table object: factions,
// units, the keyword index, detachments and their stratagems. The caches derived from the
// tables (units by faction, phases by stratagem) are tied to the table object's identity and
// are rebuilt when a different object is handed in, even one of equal content. Queries throw on
// broken data; the service around them turns failures into empty answers.
class ReferenceQueries {
public:
    // Factions that at least one detachment links to, by display name, distinct and sorted.
    std::vector<std::string> getAllFactions(const ReferenceTablesPtr& tables) const;
    // The units of a faction found by name or common name in any letter case; legends units
    // only when asked. Sorted by name, one unit per lower-cased name, current before legends.
    std::vector<Unit> getUnitsByFaction(const ReferenceTablesPtr& tables, const std::string& factionName,
                                        bool includeLegends = false);
    std::vector<Unit> getAllUnits(const ReferenceTablesPtr& tables) const;
    // Each unit with its one faction display name, in datasheet order.
    std::vector<std::pair<Unit, std::vector<std::string>>> getUnitsWithFactions(const ReferenceTablesPtr& tables) const;
    // Datasheet id to its keyword names, in datasheet order.
    std::vector<std::pair<std::string, std::vector<std::string>>> getUnitKeywordsIndex(const ReferenceTablesPtr& tables) const;
    // The id of the first faction keyword whose name or common name is exactly this one.
    static std::optional<std::string> factionKeywordIdByName(const ReferenceTables& tables, const std::string& name);

    // The first detachment row whose name has the same order-free key (or the same key once
    // accents are dropped); null for none.
    static const ReferenceJson* findDetachmentByName(const ReferenceTables& tables, const std::optional<std::string>& name);
    std::vector<std::string> getDetachmentsByFaction(const ReferenceTablesPtr& tables, const std::string& factionName) const;
    std::vector<std::string> getAllDetachments(const ReferenceTablesPtr& tables) const;
    std::vector<std::pair<std::string, std::string>> getDetachmentsWithFactions(const ReferenceTablesPtr& tables) const;
    std::vector<DetachmentRule> getDetachmentRules(const ReferenceTablesPtr& tables, const std::string& detachmentName) const;
    std::vector<std::string> getDetachmentUniqueKeywords(const ReferenceTablesPtr& tables,
                                                         const std::string& detachmentName) const;
    std::vector<std::string> getDispositionsForDetachmentName(const ReferenceTablesPtr& tables,
                                                              const std::string& detachmentName) const;

    Stratagem stratagemFromRaw(const ReferenceTablesPtr& tables, const ReferenceJson& row);
    std::vector<Stratagem> getStratagemsByDetachment(const ReferenceTablesPtr& tables, const std::string& detachmentName);

    // The plain letter for each accented Latin letter of the reference's table; others unchanged.
    static std::string normalizeDiacritics(const std::string& text);
    // "Codex Supplement:", "Codex:" and "Index:" prefixes removed (any case), then trimmed.
    static std::string stripPublicationPrefix(const std::string& name);
    // An all-capitals title in capitalised words.
    static std::string titleCaseIfAllCaps(const std::string& title);

private:
    const std::vector<std::string>& phasesForStratagem(const ReferenceTablesPtr& tables, const std::string& id);

    ReferenceTablesPtr unitsByFactionSource_;
    std::map<std::string, std::vector<Unit>> unitsByFaction_;  // by lower-cased faction name
    ReferenceTablesPtr phasesSource_;
    std::map<std::string, std::vector<std::string>> phasesByStratagemId_;
};

}  // namespace tallyhorn
