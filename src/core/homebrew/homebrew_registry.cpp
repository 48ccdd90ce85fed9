/*
 * Keeps program-wide tables of registered homebrew packs, their detachment names and the
 * dispositions of those detachments. registerPack fills all three, and the lookups read them by
 * exact name. HomebrewRegistrySource exposes the same tables and the stamp functions through
 * objects that the detachment code can hold, once installHomebrewRegistrySource has handed it
 * over.
 */
#include "core/homebrew/homebrew_registry.h"

#include <map>
#include <set>
#include <utility>

#include "core/homebrew/homebrew_reference_stamps.h"
#include "core/structure/detachments.h"

namespace tallyhorn {

namespace {

constexpr std::string_view kCompiledCatalogueMark = " [Homebrew]";

// The three tables live until the program ends; nothing is removed from the first two.
struct RegistryTables {
    std::map<std::string, std::shared_ptr<HomebrewPack>, std::less<>> packsByCatalogue;
    std::set<std::string, std::less<>> detachmentNames;
    std::map<std::string, std::vector<std::string>, std::less<>> dispositionsByDetachment;
};

RegistryTables& tables() {
    static RegistryTables registry;
    return registry;
}

}  // namespace

std::string HomebrewRegistry::compiledCatalogueName(const HomebrewPack& pack) {
    return pack.catalogueName() + std::string(kCompiledCatalogueMark);
}

std::string HomebrewRegistry::registeredDetachmentName(const HomebrewPack& pack, const HbDetachment& detachment) {
    // As stored, not trimmed: the compiler names the entry from the same text.
    return pack.markEntryNames ? detachment.name + std::string(detachment_utils::kHomebrewDetachmentMark) : detachment.name;
}

// Registering again under the same catalogue name replaces the pack. After a rename, the old
// catalogue and detachment names still resolve beside the new ones, so a pack must be registered
// again for its new names to be found.
void HomebrewRegistry::registerPack(std::shared_ptr<HomebrewPack> pack) {
    if (!pack) return;
    RegistryTables& registry = tables();
    // Refers to the pack itself rather than the pointer, so it stays usable for building the key
    // in the statement that moves the pointer away.
    const HomebrewPack& record = *pack;
    for (const HbDetachment& detachment : record.detachments) {
        std::string name = registeredDetachmentName(record, detachment);
        std::vector<std::string> dispositions;
        for (const std::string& disposition : detachment.dispositions)
            if (!disposition.empty()) dispositions.push_back(disposition);
        // Erasing clears dispositions left by an earlier registration. The table is keyed by
        // detachment name alone, so of two packs sharing a name the later one decides.
        if (dispositions.empty())
            registry.dispositionsByDetachment.erase(name);
        else
            registry.dispositionsByDetachment[name] = std::move(dispositions);
        registry.detachmentNames.insert(std::move(name));
    }
    registry.packsByCatalogue[compiledCatalogueName(record)] = std::move(pack);
}

std::shared_ptr<HomebrewPack> HomebrewRegistry::packForCatalogue(const std::string& catalogueName) {
    const auto& packs = tables().packsByCatalogue;
    const auto found = packs.find(catalogueName);
    return found == packs.end() ? nullptr : found->second;
}

bool HomebrewRegistry::isHomebrewDetachment(const std::string& detachmentName) {
    return tables().detachmentNames.count(detachmentName) > 0;
}

std::vector<std::string> HomebrewRegistry::dispositionsFor(const std::string& detachmentName) {
    // An empty result covers both an unknown detachment and one without dispositions;
    // isHomebrewDetachment tells them apart.
    const auto& dispositions = tables().dispositionsByDetachment;
    const auto found = dispositions.find(detachmentName);
    return found == dispositions.end() ? std::vector<std::string>{} : found->second;
}

bool HomebrewRegistrySource::isHomebrewDetachment(const std::string& detachmentName) {
    return HomebrewRegistry::isHomebrewDetachment(detachmentName);
}

std::vector<std::string> HomebrewRegistrySource::dispositionsFor(const std::string& detachmentName) {
    return HomebrewRegistry::dispositionsFor(detachmentName);
}

std::shared_ptr<const HomebrewReferencePack> HomebrewRegistrySource::packForCatalogueName(const std::string& catalogueName) {
    auto pack = HomebrewRegistry::packForCatalogue(catalogueName);
    if (!pack) return nullptr;
    // The wrapper shares ownership, so it keeps serving this pack even if a later registration
    // replaces the table entry.
    return std::make_shared<HomebrewPackReference>(std::move(pack));
}

std::string HomebrewRegistrySource::armyStamp(const std::vector<ArmyRule>& rules) {
    return HomebrewReferenceStamps::army(rules);
}

std::string HomebrewRegistrySource::detachmentStamp(const std::vector<DetachmentRule>& rules,
                                                    const std::vector<Stratagem>& stratagems) {
    return HomebrewReferenceStamps::detachment(rules, stratagems);
}

// The source holds no tables of its own and reads the registry on each call, so packs registered
// after this call are found too.
void installHomebrewRegistrySource() { setDetachmentHomebrewSource(std::make_shared<HomebrewRegistrySource>()); }

}  // namespace tallyhorn
