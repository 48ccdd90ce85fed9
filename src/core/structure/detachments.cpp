/*
 * Turns a roster's detachment choices into dispositions and reference texts, and stamps those
 * texts so that a homebrew pack can tell whether they have changed. loadDetachmentReferenceData
 * cleans the names, splits the catalogue name into factions, asks the provider for each
 * detachment, then lets a matching pack add to or replace the answer.
 * computeHomebrewReferenceStamps writes the stamps which that replacement step later compares, so
 * both must build keys, faction lists and stamps in the same way. The disposition functions form a
 * separate chain, from the list to its single detachment to that detachment's single disposition.
 * Nothing is kept between calls here.
 */
#include "core/structure/detachments.h"

#include "core/roster/detachment_names.h"

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_set>

#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_data_ids.h"
#include "core/gamedata/game_profiles.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/roster/lower_case.h"
#include "core/util/text_utils.h"

namespace tallyhorn {

// Copies, so the bundles stay intact. Equal rules in two bundles are not merged: bundles with two
// and one rules give three.
std::vector<DetachmentRule> DetachmentReferenceData::allRules() const {
    std::vector<DetachmentRule> rules;
    for (const auto& bundle : bundles) rules.insert(rules.end(), bundle.rules.begin(), bundle.rules.end());
    return rules;
}

std::vector<Stratagem> DetachmentReferenceData::allStratagems() const {
    std::vector<Stratagem> stratagems;
    for (const auto& bundle : bundles)
        stratagems.insert(stratagems.end(), bundle.stratagems.begin(), bundle.stratagems.end());
    return stratagems;
}

namespace detachment_utils {

namespace {

// The leading blank belongs to the mark, so cutting it out leaves no blank behind the name.
constexpr std::string_view kHomebrewCatalogueMark = " [Homebrew]";

// Both the writing and the looking up of stamps go through this key, so a change here makes stored
// stamps unfindable. " Iron Wall " gives "detachment:iron wall".
std::string detachmentStampKey(std::string_view name) {
    return "detachment:" + lowerCased(TextUtils::trim(name));
}

// The first non-empty answer of the faction candidates of the catalogue name.
std::vector<ArmyRule> armyRulesByFaction(DetachmentReferenceProvider& provider, std::string_view catalogueName) {
    // Candidates come most particular first, so a subfaction's own rules win and the wider faction
    // is asked only when the narrower one has none.
    for (const auto& faction : factionCandidatesForCatalogue(catalogueName)) {
        auto rules = provider.getArmyRulesByFaction(faction);
        if (!rules.empty()) return rules;
    }
    return {};
}

// Whether the pack's texts stand in for the reference's: the pack is ahead and either the
// reference gave nothing or its texts are still those the pack was stamped against.
bool packTextsStand(const HomebrewReferencePack& pack, const std::string& key, const std::string& stamp,
                    bool referenceEmpty) {
    if (!pack.aheadOfReference()) return false;
    if (referenceEmpty) return true;
    // A pack without a stamp for this key does not stand in: with nothing to compare, the
    // reference texts are kept.
    const auto stored = pack.referenceStamp(key);
    return stored && *stored == stamp;
}

// Compares exactly, case included, unlike the lower-cased stamp keys.
bool hasDetachmentNamed(const HomebrewReferencePack& pack, const std::string& name) {
    const auto names = pack.detachmentNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<std::string> selectedDetachmentNames(const ArmyList& list) {
    // The qualified name picks the function of the outer namespace; an unqualified call would
    // bring this function itself into the lookup.
    return tallyhorn::selectedDetachmentNames(list);
}

std::vector<std::string> dispositionsForDetachment(const std::string& name, DetachmentReferenceProvider& reference) {
    if (name.empty()) return {};
    const auto homebrew = detachmentHomebrewSource();
    // A homebrew name skips the reference altogether, so an official detachment of the same name
    // cannot answer for it. For other names an empty reference answer falls through to the
    // registry.
    if (!homebrew->isHomebrewDetachment(name)) {
        auto answer = reference.getDispositionsForDetachmentName(name);
        if (!answer.empty()) return answer;
    }
    return homebrew->dispositionsFor(name);
}

std::vector<std::string> dispositionsFromGameData(const std::string& name, const GameSystem& system,
                                                  const std::vector<const Catalogue*>& catalogues) {
    if (name.empty()) return {};
    std::vector<std::string> offered;
    // Held in a std::function captured by reference so that the lambda can call itself. Once a
    // "Force Disposition" group is entered, `inside` stays true for all groups nested in it, and
    // their entries are offered too.
    std::function<void(const SharedList<SelectionEntryGroup>&, bool)> collect = [&](const SharedList<SelectionEntryGroup>& groups,
                                                                                    bool inside) {
        for (const auto& g : groups) {
            const bool here = inside || g.name == "Force Disposition";
            if (here)
                for (const auto& e : g.selectionEntries)
                    if (std::find(offered.begin(), offered.end(), e.name) == offered.end()) offered.push_back(e.name);
            collect(g.selectionEntryGroups, here);
        }
    };
    collect(system.sharedSelectionEntryGroups, false);
    // Without offered dispositions nothing could pass the final filter, so the walk through the
    // catalogues is spared.
    if (offered.empty()) return {};
    // The detachment's entries (wherever they sit) name the dispositions they grant as categories.
    std::set<std::string> granted;
    // Declared before it has a body because entries and groups call each other. It must be
    // assigned before the first call, since an empty std::function throws when called.
    std::function<void(const SharedList<SelectionEntry>&)> entries;
    std::function<void(const SharedList<SelectionEntryGroup>&)> groups = [&](const SharedList<SelectionEntryGroup>& list) {
        for (const auto& g : list) {
            entries(g.selectionEntries);
            groups(g.selectionEntryGroups);
        }
    };
    entries = [&](const SharedList<SelectionEntry>& list) {
        for (const auto& e : list) {
            if (e.name == name)
                for (const auto& link : e.categoryLinks) granted.insert(link.name);
            // Goes down whether or not the name matched, so several entries of that name pool
            // their categories.
            entries(e.selectionEntries);
            groups(e.selectionEntryGroups);
        }
    };
    for (const Catalogue* c : catalogues) {
        if (!c) continue;
        entries(c->sharedSelectionEntries);
        groups(c->sharedSelectionEntryGroups);
    }
    std::vector<std::string> out;
    // Walking `offered` rather than `granted` keeps the game system's order, not the set's
    // alphabetical one. With A, B, C offered and C, A granted the result is A, C. Categories that
    // are no disposition drop out here.
    for (const auto& d : offered)
        if (granted.count(d)) out.push_back(d);
    return out;
}

std::optional<std::string> dispositionForDetachment(const std::string& name, DetachmentReferenceProvider& reference) {
    auto dispositions = dispositionsForDetachment(name, reference);
    // Both no disposition and several give none: with several the choice is the player's.
    if (dispositions.size() != 1) return std::nullopt;
    return std::move(dispositions.front());
}

std::optional<std::string> resolveListDisposition(const ArmyList& list, DetachmentReferenceProvider& reference) {
    const auto names = tallyhorn::selectedDetachmentNames(list);
    if (names.size() != 1) return std::nullopt;
    return dispositionForDetachment(names.front(), reference);
}

std::vector<std::string> factionCandidatesForCatalogue(std::string_view catalogueName) {
    std::string rest;
    // Copies the stretches between marks and resumes behind each mark, so a mark in the middle of
    // the name goes as well as one at the end.
    for (std::size_t pos = 0; pos < catalogueName.size();) {
        const std::size_t found = catalogueName.find(kHomebrewCatalogueMark, pos);
        if (found == std::string_view::npos) {
            rest.append(catalogueName.substr(pos));
            break;
        }
        rest.append(catalogueName.substr(pos, found - pos));
        pos = found + kHomebrewCatalogueMark.size();
    }
    std::vector<std::string> parts;
    constexpr std::string_view separator = " - ";
    std::size_t start = 0;
    while (true) {
        const std::size_t end = rest.find(separator, start);
        // Without a further separator the rest of the text is the last part. Parts that are blank
        // after trimming are dropped, so an empty name gives no candidates.
        const std::string_view part = TextUtils::trim(std::string_view(rest).substr(
            start, end == std::string::npos ? std::string::npos : end - start));
        if (!part.empty()) parts.emplace_back(part);
        if (end == std::string::npos) break;
        start = end + separator.size();
    }
    // The check reads the original name, since the mark is already gone from `rest`. "Alpha - Beta
    // - Pack [Homebrew]" becomes Alpha, Beta, Pack, loses Pack and is returned as Beta, Alpha. A
    // name with one part keeps it, so the list does not become empty.
    if (isHomebrewCatalogueName(catalogueName) && parts.size() > 1) parts.pop_back();
    std::reverse(parts.begin(), parts.end());
    return parts;
}

std::string withoutHomebrewMark(std::string_view detachmentName) {
    // Cuts one mark, and only at the very end: "Iron Wall [HB]" gives "Iron Wall", while a mark
    // followed by a blank stays.
    if (detachmentName.ends_with(kHomebrewDetachmentMark))
        detachmentName.remove_suffix(kHomebrewDetachmentMark.size());
    return std::string(detachmentName);
}

DetachmentReferenceData loadDetachmentReferenceData(const std::vector<std::string>& detachmentNames,
                                                    const std::optional<std::string>& catalogueName, const std::string& gameSystemId) {
    DetachmentReferenceData data;
    const auto provider = referenceProviderFor(gameSystemId);
    if (!provider || provider->isCatalogueDerived()) return data;

    std::vector<std::string> cleanNames;
    // All chosen names are cleaned before the main loop because each army rule query is given the
    // whole set, not just its own detachment.
    for (const auto& name : detachmentNames)
        if (!name.empty()) cleanNames.push_back(withoutHomebrewMark(name));
    const std::vector<std::string> factions =
        catalogueName ? factionCandidatesForCatalogue(*catalogueName) : std::vector<std::string>{};
    const auto homebrew = detachmentHomebrewSource();
    std::shared_ptr<const HomebrewReferencePack> pack;
    // Without a homebrew catalogue name `pack` stays null and the reference texts pass through
    // unchanged.
    if (catalogueName && isHomebrewCatalogueName(*catalogueName)) pack = homebrew->packForCatalogueName(*catalogueName);
    const bool packAhead = pack && pack->aheadOfReference();

    std::unordered_set<std::string> seenIds;
    std::unordered_set<std::string> seenNames;
    for (const auto& name : detachmentNames) {
        if (name.empty()) continue;
        const std::string clean = withoutHomebrewMark(name);
        auto stratagems = provider->getStratagemsByDetachment(clean);
        auto rules = provider->getDetachmentRules(clean);
        const auto armyRules = provider->getArmyRules(clean, factions, cleanNames, catalogueName);

        if (pack && hasDetachmentNamed(*pack, clean)) {
            if (!packAhead) {
                // A pack that is not ahead may only add: it is shown the reference's stratagems
                // and returns those it has beyond them. The rules remain the reference's.
                auto extra = pack->packOnlyStratagems(clean, stratagems);
                stratagems.insert(stratagems.end(), extra.begin(), extra.end());
            } else {
                // Stamped before the two assignments below, because the comparison concerns the
                // reference's texts and not the pack's.
                const std::string stamp = homebrew->detachmentStamp(rules, stratagems);
                if (packTextsStand(*pack, detachmentStampKey(clean), stamp, rules.empty() && stratagems.empty())) {
                    rules = pack->detachmentRules(clean);
                    stratagems = pack->detachmentStratagems(clean);
                }
            }
        }
        // The bundle carries the roster's own name with its mark, although the lookups used the
        // clean one. The texts are moved, so they must not be read after this line.
        data.bundles.push_back(DetachmentBundle{name, std::move(rules), std::move(stratagems)});

        for (const auto& rule : armyRules) {
            // A rule is dropped when either its id or its name has been seen, so one rule listed
            // under two ids appears once. The first detachment to bring it decides its place.
            if (!seenIds.insert(rule.id).second) continue;
            if (!seenNames.insert(rule.name).second) continue;
            data.armyRules.push_back(rule);
        }
    }

    // Covers a roster without detachments, and detachments that yielded no army rules.
    if (data.armyRules.empty() && catalogueName) data.armyRules = armyRulesByFaction(*provider, *catalogueName);

    if (packAhead && catalogueName) {
        // Asked afresh by faction instead of stamping data.armyRules, which may come from the
        // detachment queries. The stored "army" stamp is made from this same faction query, so
        // other input would not match it.
        const auto reference = armyRulesByFaction(*provider, *catalogueName);
        const std::string stamp = homebrew->armyStamp(reference);
        if (packTextsStand(*pack, "army", stamp, reference.empty())) data.armyRules = pack->packArmyRules(data.armyRules);
    }
    return data;
}

std::optional<InsertionOrderedMap<std::string>> computeHomebrewReferenceStamps(const HomebrewReferencePack& pack) {
    const auto provider = activeReferenceProvider();
    if (!provider) return std::nullopt;
    // With the mark appended the name is split like that of a homebrew roster, so the faction
    // candidates agree with those used on loading.
    const auto armyRules = armyRulesByFaction(*provider, pack.catalogueName() + std::string(kHomebrewCatalogueMark));
    if (armyRules.empty()) return std::nullopt;
    const auto homebrew = detachmentHomebrewSource();
    InsertionOrderedMap<std::string> stamps;
    stamps.set("army", homebrew->armyStamp(armyRules));
    for (const auto& name : pack.detachmentNames()) {
        // A blank name would produce a bare "detachment:" key that belongs to no detachment.
        if (TextUtils::trim(name).empty()) continue;
        const auto rules = provider->getDetachmentRules(name);
        const auto stratagems = provider->getStratagemsByDetachment(name);
        // A detachment the reference does not know is stamped too, from empty rules and
        // stratagems.
        stamps.set(detachmentStampKey(name), homebrew->detachmentStamp(rules, stratagems));
    }
    return stamps;
}

}  // namespace detachment_utils

}  // namespace tallyhorn
