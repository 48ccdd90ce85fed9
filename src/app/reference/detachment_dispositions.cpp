#include "app/reference/detachment_dispositions.h"

#include "app/reference/reference_source_resolver.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "core/reference/edition_reference_source.h"
#include "core/rules/rules_host.h"
#include "core/structure/detachment_reference.h"
#include "core/structure/detachments.h"
#include "core/util/log.h"

#include <exception>
#include <stdexcept>

namespace tallyhorn {
namespace {

// The game data's answer, from the given state; empty without one.
std::vector<std::string> dispositionsOfGameData(const std::string& detachmentName, RulesHost* given) {
    if (!given) return {};
    RulesHost& host = *given;
    const GameSystem* system = host.gameSystem();
    if (!system) return {};
    std::vector<const Catalogue*> catalogues;
    if (const Catalogue* catalogue = host.catalogue()) catalogues.push_back(catalogue);
    if (const auto* libraries = host.libraries())
        for (const auto& library : *libraries) catalogues.push_back(&library);
    return detachment_utils::dispositionsFromGameData(detachmentName, *system, catalogues);
}

// The reference's failure in words a player can act on: a reference never downloaded says so.
std::exception_ptr explained(std::exception_ptr failure, const DispositionQuery& query) {
    const EditionReferenceSource source = query.gameSystemId.empty() ? ReferenceSourceResolver::forActiveEdition()
                                                                     : EditionReferenceSource::forSystemId(query.gameSystemId);
    try {
        if (!ReferenceSourceResolver::remoteDataMissing(source)) return failure;
    } catch (const std::exception&) {
        return failure;  // no data directory to look in: the reference's own words stand
    }
    const std::string edition = source.edition.label.empty() ? std::string() : std::string(source.edition.label) + " edition ";
    return std::make_exception_ptr(std::runtime_error("the " + edition + "reference data is not on this device yet"));
}

}  // namespace

Future<std::vector<std::string>> DetachmentDispositions::dispositionsForDetachment(std::string detachmentName, DispositionQuery query) {
    // Without the reference (offline, never downloaded) the game data still says which
    // dispositions a detachment grants, so a list can always be given one.
    std::exception_ptr failure;
    if (const std::shared_ptr<DetachmentReferenceProvider> reference = referenceProviderFor(query.gameSystemId)) {
        try {
            auto answer = detachment_utils::dispositionsForDetachment(detachmentName, *reference);
            if (!answer.empty()) return Future<std::vector<std::string>>::ready(std::move(answer));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    auto fromData = dispositionsOfGameData(detachmentName, query.gameData);
    if (!fromData.empty()) {
        if (failure) Log::info("Dispositions of " + detachmentName + " taken from the game data: the reference could not be read");
        return Future<std::vector<std::string>>::ready(std::move(fromData));
    }
    // A reference whose cache is missing throws; callers see a failed answer, not a crash.
    if (failure) return Future<std::vector<std::string>>::failed(explained(failure, query));
    return Future<std::vector<std::string>>::ready({});
}

}  // namespace tallyhorn
