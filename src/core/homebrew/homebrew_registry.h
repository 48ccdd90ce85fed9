#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/homebrew/homebrew_pack.h"
#include "core/structure/detachment_reference.h"

namespace tallyhorn {

// The homebrew packs this run has saved or loaded, found by name without reading files: the
// compiled catalogue's name leads to the pack, a detachment name tells whether a pack brought
// it, and a homebrew detachment's name leads to its force dispositions. Process-wide and never
// cleared: a pack or detachment that was renamed or deleted keeps answering under its former
// name until the program restarts. Names are compared exactly (case, blanks and the marks
// " [HB]" and " [Homebrew]" all count). Runs on the event loop only; there is no lock.
class HomebrewRegistry {
public:
    HomebrewRegistry() = delete;

    // Records the pack under its compiled catalogue name (replacing the pack held there) and
    // its detachments under their names, marked " [HB]" when the pack marks entry names. The
    // pack record is shared, so later edits to it are seen through packForCatalogue; the
    // detachment names and dispositions are copies taken now. A null pack is ignored.
    static void registerPack(std::shared_ptr<HomebrewPack> pack);

    // The pack registered last under exactly this compiled catalogue name; null for none.
    static std::shared_ptr<HomebrewPack> packForCatalogue(const std::string& catalogueName);
    // Whether exactly this detachment name was ever registered.
    static bool isHomebrewDetachment(const std::string& detachmentName);
    // The non-empty dispositions registered for exactly this name, in order; empty for none.
    // The caller gets its own copy: changing it changes nothing here.
    static std::vector<std::string> dispositionsFor(const std::string& detachmentName);

    // The compiled catalogue name of a pack: its catalogue name followed by " [Homebrew]".
    static std::string compiledCatalogueName(const HomebrewPack& pack);
    // A detachment's name as the compiled catalogue and rosters carry it.
    static std::string registeredDetachmentName(const HomebrewPack& pack, const HbDetachment& detachment);
};

// The registry and the reference stamps as the detachment functions reach them.
class HomebrewRegistrySource : public DetachmentHomebrewSource {
public:
    bool isHomebrewDetachment(const std::string& detachmentName) override;
    std::vector<std::string> dispositionsFor(const std::string& detachmentName) override;
    std::shared_ptr<const HomebrewReferencePack> packForCatalogueName(const std::string& catalogueName) override;
    std::string armyStamp(const std::vector<ArmyRule>& rules) override;
    std::string detachmentStamp(const std::vector<DetachmentRule>& rules,
                                const std::vector<Stratagem>& stratagems) override;
};

// Installs HomebrewRegistrySource as the detachment functions' homebrew source.
void installHomebrewRegistrySource();

}  // namespace tallyhorn
