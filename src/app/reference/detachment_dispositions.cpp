#include "app/reference/detachment_dispositions.h"

#include "core/rules/rules_host.h"
#include "core/gamedata/catalogue.h"
#include "core/structure/detachment_reference.h"
#include "core/structure/detachments.h"
#include "core/util/log.h"

#include <exception>

namespace tallyhorn {
namespace {

// The loaded game data's answer; empty without any.
std::vector<std::string> dispositionsOfLoadedData(const std::string& detachmentName) {
    if (!hasRulesHost()) return {};
    RulesHost& host = rulesHost();
    const GameSystem* system = host.gameSystem();
    if (!system) return {};
    std::vector<const Catalogue*> catalogues{host.catalogue()};
    if (const auto* libraries = host.libraries())
        for (const auto& library : *libraries) catalogues.push_back(&library);
    return detachment_utils::dispositionsFromGameData(detachmentName, *system, catalogues);
}

}  // namespace

Future<std::vector<std::string>> DetachmentDispositions::dispositionsForDetachment(std::string detachmentName) {
    // Without the reference (offline, never downloaded) the game data still says which
    // dispositions a detachment grants, so a list can always be given one.
    std::exception_ptr failure;
    if (const std::shared_ptr<DetachmentReferenceProvider> reference = activeReferenceProvider()) {
        try {
            auto answer = detachment_utils::dispositionsForDetachment(detachmentName, *reference);
            if (!answer.empty()) return Future<std::vector<std::string>>::ready(std::move(answer));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    auto fromData = dispositionsOfLoadedData(detachmentName);
    if (!fromData.empty()) {
        if (failure) Log::info("Dispositions of " + detachmentName + " taken from the game data: the reference could not be read");
        return Future<std::vector<std::string>>::ready(std::move(fromData));
    }
    // A reference whose cache is missing throws; callers see a failed answer, not a crash.
    if (failure) return Future<std::vector<std::string>>::failed(failure);
    return Future<std::vector<std::string>>::ready({});
}

}  // namespace tallyhorn
