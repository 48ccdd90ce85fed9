/*
 * Converts between a list's tree of selections and a payload of keys. payloadFor walks the tree
 * and looks up the last part of each entry id in the inverse tables. apply goes the other way: it
 * replaces retired keys, turns them into entry ids, finds the matching catalogue entries through
 * the host and adds them, with an update after each change. It sets the subfaction first, then
 * adds the units one at a time, each with its loadout before its upgrade. Whatever cannot be
 * resolved becomes a note and the work goes on.
 */
#include "core/drumvale/force/force_list_codec.h"

#include <algorithm>
#include <unordered_set>

#include "core/building/update_passes.h"
#include "core/gamedata/game_profiles.h"
#include "core/rules/rules_host.h"
#include "core/roster/army_list.h"
#include "core/building/child_selection_builder.h"
#include "core/roster/entry_path.h"
#include "core/roster/points_limit.h"
#include "core/building/unit_builder.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/force_unique_use.h"
#include "core/rules/rules_engine.h"
#include "core/building/entry_candidate_finder.h"
#include "core/util/format_error.h"

namespace tallyhorn {

namespace {

std::string leafOf(std::string_view entryId) { return std::string(EntryPath::lastOf(entryId)); }

// Tells selections that may hold the subfaction from those that are units. Anything that is
// neither "unit" nor "model" qualifies, and so does a unit or model whose name contains the term.
// The test for an empty term matters: an empty string is found in every name, and no unit would be
// left to export.
bool carriesOptions(const Selection& selection, std::string_view optionsTerm) {
    if (selection.type != "unit" && selection.type != "model") return true;
    return !optionsTerm.empty() && selection.name.find(optionsTerm) != std::string::npos;
}

// Looks at direct children only and takes the first loadout and the first upgrade that match; both
// stay empty when none does.
std::optional<DruForceUnit> unitOf(const Selection& selection, const DruForceKeys& keys) {
    const auto unitKey = keys.unitKeyForId(leafOf(selection.entryId));
    if (!unitKey) return std::nullopt;
    DruForceUnit unit{*unitKey, std::nullopt, std::nullopt};
    const std::string prefix = *unitKey + "/";
    for (const auto& child : selection.children()) {
        const std::string leaf = leafOf(child->entryId);
        if (!unit.loadout) {
            // The prefix ties a loadout to its own unit: for unit "iron-guard", the key
            // "iron-guard/heavy" gives "heavy", while a key such as "scouts/heavy" is passed over.
            if (const std::string* loadout = keys.loadoutById.find(leaf); loadout && loadout->starts_with(prefix))
                unit.loadout = loadout->substr(prefix.size());
        }
        if (!unit.upgrade) unit.upgrade = keys.upgradeById.get(leaf);
    }
    return unit;
}

// The first selectable child of the catalogue entry behind the selection whose id is wanted.
std::optional<EntryCandidate> candidateFor(RulesHost& host, const Selection& selection, std::string_view entryId) {
    const SelectionEntry& entry = host.getSharedEntryForSelection(selection);
    // An empty id is taken to mean that no catalogue entry stands behind the selection.
    if (entry.id.empty()) return std::nullopt;
    for (EntryCandidate& candidate : EntryCandidateFinder::childCandidates(host, entry))
        if (candidate.entry.id == entryId) return std::move(candidate);
    return std::nullopt;
}

// Adds the candidate under the selection; in a single-choice group it replaces the earlier choice.
void pick(RulesHost& host, Selection& selection, const EntryCandidate& candidate, const Selection& topLevel) {
    SelectionList& children = selection.ensureChildren();
    // Only a named group with a maximum of one drops its earlier choice; in other groups the new
    // choice joins those already there. Pointers to the erased children are dead after this.
    if (candidate.groupMax == 1 && !candidate.group.empty()) {
        const std::string_view groupLeaf = EntryPath::lastOf(candidate.group);
        std::erase_if(children, [&](const std::unique_ptr<Selection>& child) {
            // Groups are compared by the last part of their paths, so differing leading parts do
            // not matter. Children without a group are kept.
            return !child->entryGroupId.empty() && EntryPath::lastOf(child->entryGroupId) == groupLeaf;
        });
    }
    AddSelectionOptions options;
    if (!candidate.link.empty()) options.entryLinkId = candidate.link;
    // The choice is added as many times as the selection counts: under a selection of 5, the
    // number to add is 5.
    options.numberToAdd = selection.number;
    options.selectionEntryGroupId = candidate.group;
    options.topLevelSection = &topLevel;
    options.warlordAllowed = true;
    addSelectionToSelection(host, selection, candidate.entry, options);
}

// A hidden entry is treated like an absent one, so apply reports both as not available. The
// pointer leads into the host's shared data.
const SelectionEntry* rootEntry(RulesHost& host, std::string_view entryId) {
    for (const SelectionEntry& entry : host.sharedData().selectionEntriesFromLinks)
        if (entry.id == entryId && !host.isEntryHidden(entry)) return &entry;
    return nullptr;
}

}  // namespace

std::optional<DruForcePayload> DruForceListCodec::payloadFor(const ArmyList& list, const DruForceKeys& keys,
                                                             const std::optional<std::string>& dataVersion) {
    const auto faction = keys.factionKeyForName(list.catalogue);
    if (!faction) return std::nullopt;
    const GameProfile profile = GameProfiles::forSystemId(list.gameSystemId);
    const std::string optionsTerm(profile.subfactionHostName);

    DruForcePayload payload;
    payload.faction = *faction;
    payload.dataVersion = druShortDataVersion(dataVersion);
    payload.name = cleanDruForceName(list.name, list.catalogue + " Force");
    // Selections of all the list's forces go into one payload, while apply fills just the first
    // force.
    for (const auto& force : list.forces()) {
        for (const auto& selection : force->selections) {
            if (carriesOptions(*selection, optionsTerm)) {
                // The first subfaction found is kept. A selection that carries options never
                // reaches the unit step below, whether or not it yields a subfaction.
                if (payload.subfaction) continue;
                for (const auto& child : selection->children()) {
                    if (auto key = keys.subfactionById.get(leafOf(child->entryId))) {
                        payload.subfaction = std::move(key);
                        break;
                    }
                }
                continue;
            }
            // Skips rather than breaks at the limit, because a selection holding the subfaction
            // may still follow the last unit kept.
            if (payload.units.size() >= maxUnits) continue;
            if (auto unit = unitOf(*selection, keys)) payload.units.push_back(std::move(*unit));
        }
    }
    return payload;
}

DruForceImportReport DruForceListCodec::apply(ArmyList& list, const DruForcePayload& payload, const DruForceKeys& keys,
                                              RulesHost& host, const std::function<void()>& update) {
    if (list.forces().empty()) throw StateError("The list has no force to fill.");
    Force& force = *list.forces().front();
    // Both ways of updating may remove selections, so a pointer to a selection must not be used
    // after this without a new lookup.
    const auto runUpdate = [&] {
        if (update) {
            update();
            return;
        }
        UpdatePassOptions options;
        options.reassessHidden = true;
        options.recalculate = true;
        runUpdatePasses(host.rules(), list, nullptr, options);
    };
    const GameProfile profile = GameProfiles::forSystemId(list.gameSystemId);
    const std::string optionsTerm(profile.subfactionHostName);
    DruForceImportReport report;

    // This comes before the units so that their hidden state is judged with the subfaction already
    // in place.
    if (payload.subfaction) {
        const auto entryId = keys.subfactions.get(keys.current(*payload.subfaction));
        Selection* options = nullptr;
        if (!optionsTerm.empty())
            for (const auto& s : force.selections)
                if (s->name.find(optionsTerm) != std::string::npos) {
                    options = s.get();
                    break;
                }
        std::optional<EntryCandidate> candidate;
        // An unknown key, a list without an options selection and an entry missing under that
        // selection all leave the candidate empty and share one note.
        if (entryId && options) candidate = candidateFor(host, *options, *entryId);
        if (candidate) {
            pick(host, *options, *candidate, *options);
            runUpdate();
        } else {
            report.notes.push_back(std::string(profile.subfactionTerm) + " " + titleOf(*payload.subfaction) +
                                   " is not in this version, so none is set.");
        }
    }

    // The text spells out the number, so it has to change together with maxUnits. With 65 units in
    // the payload, the note is added and the loop stops after 60.
    if (payload.units.size() > maxUnits) report.notes.emplace_back("Only the first 60 units were kept.");
    const std::size_t count = std::min(payload.units.size(), maxUnits);
    for (std::size_t i = 0; i < count; ++i) {
        const DruForceUnit& unit = payload.units[i];
        // The replaced key is used for the loadout prefix further down as well, while notes about
        // a missing unit show the key as the payload gave it.
        const std::string unitKey = keys.current(unit.unit);
        const auto entryId = keys.units.get(unitKey);
        const SelectionEntry* entry = entryId ? rootEntry(host, *entryId) : nullptr;
        if (!entry) {
            report.notes.push_back(titleOf(unit.unit) + " is not available in this version and was left out.");
            continue;
        }
        // Checked before anything is added, so a refused copy leaves the force untouched. Units
        // placed earlier in this loop count too.
        if (ForceUniqueUse::alreadyInForce(*entry, list)) {
            report.notes.push_back("A force may hold one " + entry->name + ". The extra copy was left out.");
            continue;
        }
        // The new selection is found by comparing addresses with those held before the call.
        // Comparing entry ids would not do, since the force may already hold the same unit.
        std::unordered_set<const Selection*> before;
        for (const auto& s : force.selections) before.insert(s.get());
        addSelectionFromEntry(host, force, *entry);
        Selection* added = nullptr;
        for (const auto& s : force.selections)
            if (!before.contains(s.get())) {
                added = s.get();
                break;
            }
        if (!added) {
            report.notes.push_back(entry->name + " could not be added and was left out.");
            continue;
        }
        ++report.units;
        // Copied because the update may destroy the selection that added points to.
        const std::string addedId = added->id;
        // The update may prune what became hidden: the unit is looked up again after each one.
        const auto updateAndFind = [&]() -> Selection* {
            runUpdate();
            for (const auto& s : force.selections)
                if (s->id == addedId) return s.get();
            return nullptr;
        };
        added = updateAndFind();
        // A unit that the update removed has nothing left to carry a loadout or upgrade.
        if (!added) continue;

        if (unit.loadout) {
            const std::string unitPrefix = unitKey + "/";
            // Aliases are looked up for the whole "unit/loadout" key, built on the unit's current
            // key. If "old-guard" became "iron-guard", its loadout "heavy" is sought as
            // "iron-guard/heavy", which may have an alias of its own.
            const auto loadoutId = keys.loadouts.get(keys.current(unitPrefix + *unit.loadout));
            std::optional<EntryCandidate> candidate;
            if (loadoutId) candidate = candidateFor(host, *added, *loadoutId);
            if (!candidate) {
                // A unit without any loadout keys in the tables has no choice to lose, so nothing
                // is reported for it.
                if (keys.loadouts.anyKeyStartsWith(unitPrefix))
                    report.notes.push_back(added->name + ": loadout " + titleOf(*unit.loadout) +
                                           " is not in this version, so it has its default.");
            } else {
                // A newly added unit may already have this loadout, and picking it again could add
                // a second one or swap it needlessly.
                const bool present = std::any_of(added->children().begin(), added->children().end(), [&](const auto& child) {
                    return EntryPath::lastOf(child->entryId) == *loadoutId;
                });
                if (!present) {
                    pick(host, *added, *candidate, *added);
                    added = updateAndFind();
                    if (!added) continue;
                }
            }
        }

        if (unit.upgrade) {
            const auto upgradeId = keys.upgrades.get(keys.current(*unit.upgrade));
            if (!upgradeId) {
                report.notes.push_back(added->name + ": upgrade " + titleOf(*unit.upgrade) + " is not available in this version.");
                continue;
            }
            const auto candidate = candidateFor(host, *added, *upgradeId);
            // The first reason that applies is the one reported. The test for a missing candidate
            // has to come first, since the later ones read its entry.
            std::optional<std::string> reason;
            if (!candidate) {
                reason = "not available to this unit";
            } else if (host.isEntryHidden(candidate->entry, added)) {
                reason = "not available to this force";
            } else if (auto holder = ForceUniqueUse::heldByOther(candidate->entry, list, added)) {
                reason = "in use by " + *holder;
            }
            if (!reason) {
                pick(host, *added, *candidate, *added);
                // The unit is not looked up again here because nothing uses it after its upgrade.
                runUpdate();
            } else {
                report.notes.push_back(added->name + ": " + (candidate ? candidate->entry.name : titleOf(*unit.upgrade)) +
                                       " was left off (" + *reason + ").");
            }
        }
    }

    // Runs even when nothing was placed, so the total below is taken from an updated list.
    runUpdate();
    if (const auto limit = PointsLimit::storedOn(list)) {
        const std::int64_t total = CostService::calculateTotalPoints(list, CostNames::of(host.gameSystem()));
        // A total equal to the limit passes: at a limit of 2000, 2000 gives no note and 2005 does.
        if (total > *limit)
            report.notes.push_back("This force is " + std::to_string(total) + " points, over the " + std::to_string(*limit) +
                                   " limit. Trim it before taking it into a match.");
    }
    return report;
}

std::string DruForceListCodec::titleOf(std::string_view key) {
    // The cut comes before the filter, so dropped characters count towards the 48. With the
    // filter, it keeps a note short and plain whatever text the payload holds as a key.
    const std::string_view cut = key.substr(0, std::min<std::size_t>(key.size(), 48));
    std::string kept;
    for (char c : cut)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') kept.push_back(c);
    std::string out;
    std::size_t start = 0;
    // Empty parts add nothing, so extra hyphens do no harm: "iron--guard-" has the parts "iron",
    // "", "guard" and "", and gives "Iron Guard". Since start moves past each end found, the loop
    // finishes even for empty text.
    while (start <= kept.size()) {
        std::size_t end = kept.find('-', start);
        if (end == std::string::npos) end = kept.size();
        if (end > start) {
            std::string part = kept.substr(start, end - start);
            // Only a lower-case letter is changed, so "7th-guard" becomes "7th Guard".
            if (part[0] >= 'a' && part[0] <= 'z') part[0] = static_cast<char>(part[0] - 'a' + 'A');
            if (!out.empty()) out.push_back(' ');
            out += part;
        }
        start = end + 1;
    }
    return out.empty() ? "An unknown entry" : out;
}

}  // namespace tallyhorn
