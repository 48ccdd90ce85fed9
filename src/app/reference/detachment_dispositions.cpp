#include "app/reference/detachment_dispositions.h"

#include "core/gamedata/rules_host.h"
#include "core/roster/army_list.h"
#include "core/structure/detachment_reference.h"
#include "core/structure/detachments.h"
#include "core/util/log.h"

#include <exception>

namespace tallyhorn {
namespace {

// The game data's answer for the list being worked on; empty without one.
std::vector<std::string> dispositionsOfLoadedData(const std::string& detachmentName) {
    if (!hasRulesHost()) return {};
    RulesHost& host = rulesHost();
    const ArmyList* list = host.armyList();
    const GameSystem* system = host.gameSystem();
    if (!list || !system) return {};
    return detachment_utils::dispositionsFromGameData(detachmentName, *list, *system);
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
