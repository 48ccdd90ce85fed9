#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/homebrew/homebrew_pack.h"
#include "core/gamedata/reference_records.h"
#include "core/structure/detachment_reference.h"

namespace tallyhorn {

// Fingerprints of official reference texts, by which a pack that is ahead of the reference
// knows whether its own texts still stand, and the pack's rules and stratagems as reference
// records with ids beginning "hb:". A stamp is 16 lower-case hexadecimal digits.
class HomebrewReferenceStamps {
public:
    HomebrewReferenceStamps() = delete;

    // Markup tags become a space, then lower case, then only a-z and 0-9 are kept.
    static std::string normalized(std::string_view text);
    // 64-bit FNV-1a of the lines joined by "\n". Exposed for its tests.
    static std::string hash(const std::vector<std::string>& lines);

    // The stamp of a faction's army rules, independent of their order.
    static std::string army(const std::vector<ArmyRule>& rules);
    // The stamp of one detachment's rules and the names of its stratagems.
    static std::string detachment(const std::vector<DetachmentRule>& rules, const std::vector<Stratagem>& stratagems);

    // Whether the pack's own texts are used for the key: the pack is ahead of the reference and
    // either `force` is set or the stored stamp equals the current one.
    static bool isStale(const HomebrewPack& pack, const std::string& key, const std::string& stamp, bool force);

    // The official army rules less the pack's removals and own names, with its changed texts,
    // followed by the pack's own army rules.
    static std::vector<ArmyRule> packArmyRules(const HomebrewPack& pack, const std::vector<ArmyRule>& official);
    // The detachment's rule; none when its rule text is blank.
    static std::vector<DetachmentRule> packDetachmentRules(const HbDetachment& detachment);
    // The detachment's stratagems with non-blank names.
    static std::vector<Stratagem> packStratagems(const HbDetachment& detachment);
    // Those of `packStratagems` whose normalised names the official list lacks.
    static std::vector<Stratagem> packOnlyStratagems(const HbDetachment& detachment,
                                                     const std::vector<Stratagem>& official);

    // "yourTurn", "opponentsTurn" or "eitherPlayer" from a stratagem's "when" text.
    static std::string turnKeyFor(std::string_view when);
};

// One pack as the detachment reference functions read it.
class HomebrewPackReference : public HomebrewReferencePack {
public:
    explicit HomebrewPackReference(std::shared_ptr<const HomebrewPack> pack);

    bool aheadOfReference() const override;
    std::string catalogueName() const override;
    std::optional<std::string> referenceStamp(const std::string& key) const override;
    std::vector<std::string> detachmentNames() const override;
    std::vector<DetachmentRule> detachmentRules(const std::string& detachmentName) const override;
    std::vector<Stratagem> detachmentStratagems(const std::string& detachmentName) const override;
    std::vector<Stratagem> packOnlyStratagems(const std::string& detachmentName,
                                              const std::vector<Stratagem>& reference) const override;
    std::vector<ArmyRule> packArmyRules(const std::vector<ArmyRule>& reference) const override;

private:
    // The pack's first detachment of exactly this name, or null.
    const HbDetachment* detachmentNamed(const std::string& name) const;

    std::shared_ptr<const HomebrewPack> pack_;
};

}  // namespace tallyhorn
