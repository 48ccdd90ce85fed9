/*
 * Matches roster names to reference records by trying ever looser rules and returning the first
 * hit. A unit is sought by entry id, by exact name in the candidate factions, by partial name
 * there, by exact name in the other factions, then among the partial hits set aside, and last by
 * partial name in the other factions. A faction whose units fail to load is logged and counts as
 * no match, so the remaining ones are still tried.
 */
#include "app/reference/reference_service.h"

#include "app/reference/catalogue_reference_provider.h"
#include "app/reference/reference_game_selection.h"
#include "app/reference/reference_source_resolver.h"
#include "app/util/error_text.h"
#include "core/reference/reference_matching.h"
#include "core/util/log.h"

#include <algorithm>

namespace tallyhorn {

namespace {

using namespace reference_matching;

// One faction's units, or none after logging a failure (the search goes on).
Future<std::optional<std::vector<Unit>>> unitsOf(std::shared_ptr<ReferenceDataProvider> provider, std::string faction,
                                                 const char* failureText) {
    std::exception_ptr failure;
    try {
        // The true asks for Legends units too, so a roster that holds one can still be matched.
        co_return co_await provider->getUnitsByFaction(faction, true);
    } catch (...) {
        failure = std::current_exception();
    }
    Log::error(std::string("[ReferenceService] ") + failureText + describeError(failure));
    Log::error("[ReferenceService] Stack trace: (not recorded)");
    // Nullopt marks a failed load; a faction without units gives an empty vector instead.
    co_return std::nullopt;
}

// The arguments are taken by value because the coroutine can be suspended after the caller's
// temporaries are gone.
Future<std::optional<Unit>> exactIn(std::shared_ptr<ReferenceDataProvider> provider, std::string faction, std::string name) {
    auto pendingUnitsOf = unitsOf(provider, faction, "Error in exact match lookup: ");
    const auto units = co_await pendingUnitsOf;
    if (!units) co_return std::nullopt;
    co_return exactMatch(*units, name, faction);
}

Future<std::optional<Unit>> partialIn(std::shared_ptr<ReferenceDataProvider> provider, std::string faction, std::string name) {
    auto pendingUnitsOf = unitsOf(provider, faction, "Error in partial match lookup: ");
    const auto units = co_await pendingUnitsOf;
    if (!units) co_return std::nullopt;
    co_return partialMatch(*units, name, faction);
}

}  // namespace

std::shared_ptr<ReferenceDataProvider> ReferenceService::activeProvider() const {
    return provider_ ? provider_ : ReferenceSourceResolver::providerOf(ReferenceSourceResolver::forActiveEdition());
}

// A null pointer gives an empty list, and catalogues without a name are dropped.
std::vector<std::string> ReferenceService::extractLibraryNames(const std::vector<Catalogue>* libraries) {
    std::vector<std::string> out;
    if (!libraries) return out;
    for (const auto& c : *libraries)
        if (!c.name.empty()) out.push_back(c.name);
    return out;
}

Future<std::optional<Unit>> ReferenceService::findMatchingUnit(std::string unitName, std::string catalogueName,
                                                              std::string entryId, std::vector<std::string> libraryNames) {
    // This affects the Reference tab only: activeProvider goes by the active edition and does not
    // read the pick.
    ReferenceGameSelection::clear();
    const auto provider = activeProvider();
    // An id that is not found is no failure; the search goes on by name.
    if (auto catalogueDerived = std::dynamic_pointer_cast<CatalogueReferenceProvider>(provider); catalogueDerived && !entryId.empty()) {
        if (auto unit = co_await lifetime_.guard(catalogueDerived->getUnitById(entryId, catalogueName))) co_return unit;
    }
    const std::vector<std::string> own = extractCatalogFactions(catalogueName);
    // Order is priority here: own factions come first, then library factions not yet listed. Own
    // A, B with libraries B, C gives A, B, C.
    std::vector<std::string> candidates = own;
    for (const auto& f : libraryFactions(libraryNames))
        if (std::find(candidates.begin(), candidates.end(), f) == candidates.end()) candidates.push_back(f);
    const auto isCandidate = [&](const std::string& f) { return std::find(candidates.begin(), candidates.end(), f) != candidates.end(); };

    // Runs through all candidates before a partial match is tried, so an exact name in a library
    // faction beats a partial one in an own faction.
    for (const auto& faction : candidates)
        if (auto unit = co_await lifetime_.guard(exactIn(provider, faction, unitName))) co_return unit;

    std::optional<Unit> coveringLibrary, shorter;
    for (const auto& faction : candidates) {
        const auto unit = co_await lifetime_.guard(partialIn(provider, faction, unitName));
        if (!unit) continue;
        // Compares normalized lengths: against a target of 9 characters a found name of 12 passes,
        // while one of 6 covers only part of what was asked for.
        const bool notShorter = normalizeName(stripFactionFromUnitName(unit->name, faction)).size() >= matchTarget(unitName, faction).size();
        const bool ownFaction = std::find(own.begin(), own.end(), faction) != own.end();
        // Only a hit that is long enough and from an own faction ends the search. Others are set
        // aside, the first of each sort, because an exact name may still turn up elsewhere.
        if (notShorter && ownFaction) co_return unit;
        if (notShorter && !coveringLibrary) coveringLibrary = unit;
        if (!notShorter && !shorter) shorter = unit;
    }

    // The catalogues' reference looks through the factions that may name the unit, not every
    // faction's file read on the event loop.
    auto catalogueDerived = std::dynamic_pointer_cast<CatalogueReferenceProvider>(provider);
    auto pendingAll = catalogueDerived ? catalogueDerived->factionsThatMayName(unitName) : provider->getAllFactions();
    const std::vector<std::string> all = co_await lifetime_.guard(pendingAll);
    for (const auto& faction : all)
        if (!isCandidate(faction))
            if (auto unit = co_await lifetime_.guard(exactIn(provider, faction, unitName))) co_return unit;
    // Used only now that no faction has the exact name; the hit that covers the whole name goes
    // before the shorter one.
    if (coveringLibrary) co_return coveringLibrary;
    if (shorter) co_return shorter;
    // Reached only when the candidates gave no partial hit either.
    for (const auto& faction : all)
        if (!isCandidate(faction))
            if (auto unit = co_await lifetime_.guard(partialIn(provider, faction, unitName))) co_return unit;
    co_return std::nullopt;
}

Future<std::optional<std::string>> ReferenceService::findMatchingDetachmentName(std::string detachmentName) {
    std::exception_ptr failure;
    try {
        ReferenceGameSelection::clear();
        const auto provider = activeProvider();
        const std::vector<std::string> all = co_await lifetime_.guard(provider->getAllDetachments());
        const std::string wanted = normalizeName(detachmentName);
        // Without this, a blank name would equal a detachment name that also normalizes to
        // nothing.
        if (wanted.empty()) co_return std::nullopt;
        for (const auto& name : all)
            if (normalizeName(name) == wanted) co_return name;
        co_return std::nullopt;
    } catch (...) {
        failure = std::current_exception();
    }
    Log::error("[ReferenceService] Error matching detachment: " + describeError(failure));
    Log::error("[ReferenceService] Stack trace: (not recorded)");
    co_return std::nullopt;
}

}  // namespace tallyhorn
