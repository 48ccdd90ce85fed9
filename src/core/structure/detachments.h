#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/roster/insertion_ordered_map.h"
#include "core/structure/detachment_reference.h"

namespace tallyhorn {

class ArmyList;
struct Catalogue;
struct GameSystem;

// The reference texts of one chosen detachment.
struct DetachmentBundle {
    std::string name;                        // as the roster has it, " [HB]" mark included
    std::vector<DetachmentRule> rules;
    std::vector<Stratagem> stratagems;
};

// The reference texts of a roster's chosen detachments and of its army.
struct DetachmentReferenceData {
    std::vector<DetachmentBundle> bundles;   // one per non-empty detachment name, in order
    std::vector<ArmyRule> armyRules;         // the army (faction) rules, each once

    // The rules, and the stratagems, of all bundles in bundle order.
    std::vector<DetachmentRule> allRules() const;
    std::vector<Stratagem> allStratagems() const;
};

// A roster's chosen detachments, the dispositions they allow and their reference texts. In
// Warhammer 40,000 a roster chooses detachments as the children of a top-level "Detachment"
// selection; in the 11th edition each detachment allows one or more dispositions, of which the
// roster records one. Reference data comes from the active provider (activeReferenceProvider);
// homebrew packs (detachmentHomebrewSource) take its place where they are newer than it.
namespace detachment_utils {

// The mark that homebrew packs put on the entry names they compile.
inline constexpr std::string_view kHomebrewDetachmentMark = " [HB]";

// The names of the chosen detachments: with the force-options term of the roster's game
// profile ("Detachment", "Force Options"), the non-empty names of the children of every
// top-level selection whose name contains the term (case-sensitive), over all forces in order,
// each once. Empty when the profile has no such term.
std::vector<std::string> selectedDetachmentNames(const ArmyList& list);

// The dispositions a detachment allows: from the reference unless the name is a homebrew
// detachment; the homebrew registry's when that is so or the reference names none.
std::vector<std::string> dispositionsForDetachment(const std::string& name, DetachmentReferenceProvider& reference);
// The dispositions a detachment allows by the game data alone, for when the reference cannot
// answer: the entries of the game system's "Force Disposition" group (in their order) whose
// names are categories of the catalogues' entries of that name. Empty when none match.
std::vector<std::string> dispositionsFromGameData(const std::string& name, const GameSystem& system,
                                                  const std::vector<const Catalogue*>& catalogues);
// The detachment's disposition when it allows exactly one, else none.
std::optional<std::string> dispositionForDetachment(const std::string& name, DetachmentReferenceProvider& reference);
// The roster's disposition when it has chosen exactly one detachment that allows exactly one;
// else none (without asking the reference when the count of detachments is not one).
std::optional<std::string> resolveListDisposition(const ArmyList& list, DetachmentReferenceProvider& reference);

// The faction names a catalogue name stands for, most particular first: its " - " parts in
// reverse order, " [Homebrew]" removed, and a homebrew catalogue's last part (the pack's own
// name) dropped when more parts remain.
std::vector<std::string> factionCandidatesForCatalogue(std::string_view catalogueName);
// The name without its homebrew mark.
std::string withoutHomebrewMark(std::string_view detachmentName);

// The rules and stratagems of each named detachment and the army rules, from the reference of
// the list's game (`gameSystemId`; the active game's when empty): a list shown beside another
// game's reads its own edition's. Empty without a provider or with a catalogue-derived one. The
// catalogue name is the roster's (for the faction candidates and the homebrew pack).
DetachmentReferenceData loadDetachmentReferenceData(const std::vector<std::string>& detachmentNames,
                                                    const std::optional<std::string>& catalogueName,
                                                    const std::string& gameSystemId = {});

// The stamps of the reference texts a pack builds on: "army" and "detachment:" with the
// trimmed, lower-cased name of each named pack detachment. None without a provider or when the
// faction has no army rules in the reference.
std::optional<InsertionOrderedMap<std::string>> computeHomebrewReferenceStamps(const HomebrewReferencePack& pack);

}  // namespace detachment_utils

}  // namespace tallyhorn
