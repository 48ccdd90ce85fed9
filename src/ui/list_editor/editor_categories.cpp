/*
 * Works out which categories a force shows and which root entries each one offers, by judging
 * hidden state and primary category links against the list's rules state. Both questions take the
 * same path over the root entries: hidden ones are dropped, modifyCategory refiles the rest, and a
 * primary link to the category's id decides the match. Refiling works on copies, so the shared
 * game data stays as it was loaded. A HiddenCache passed in by the caller carries the hidden
 * answers from one call to the next.
 */
#include "ui/list_editor/editor_categories.h"

#include "app/shell/edit_pipeline.h"
#include "app/shell/list_document.h"
#include "core/rules/rules_placeholders.h"
#include "core/rules/rules_state.h"
#include "core/roster/army_list.h"
#include "core/rules/rules_host.h"
#include "core/gamedata/game_profiles.h"
#include "core/roster/unique_id.h"
#include "core/rules/rules_engine.h"
#include "core/util/log.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

namespace tallyhorn {
namespace {

const CategoryEntry* categoryById(const std::vector<CategoryEntry>& all, const std::string& id) {
    for (const auto& c : all)
        if (c.id == id) return &c;
    return nullptr;
}

bool hasPrimaryLinkTo(const SelectionEntry& entry, const std::string& categoryId) {
    for (const auto& link : entry.categoryLinks)
        if (link.primary && link.targetId == categoryId) return true;
    return false;
}

// Each root entry as its category modifiers file it, worked out when first asked for.
class FiledRoots {
public:
    // Keeps references to the state and the list, so both must outlive this object. The slots are
    // sized once and never grow, because an entry pointer may point into the holder of its own
    // slot and would dangle if the slots moved.
    FiledRoots(RulesState& state, const SharedList<SelectionEntry>& roots) : state_(state), roots_(roots), filed_(roots.size()) {}
    const SelectionEntry& of(std::size_t i) {
        Filed& f = filed_[i];
        if (!f.entry) f.entry = &EditorCategories::modifyCategory(state_, roots_[i], f.holder);
        return *f.entry;
    }

private:
    struct Filed {
        std::optional<SelectionEntry> holder;
        const SelectionEntry* entry = nullptr;
    };
    RulesState& state_;
    const SharedList<SelectionEntry>& roots_;
    std::vector<Filed> filed_;
};

}  // namespace

const std::vector<std::string>& EditorCategories::fixedCategoryNames() {
    static const std::vector<std::string> names = {
        "Configuration", "Order of Battle", "Epic Hero", "Character", "Battleline", "Infantry", "Dedicated Transport",
        "Mounted", "Beast", "Swarm", "Drone", "Monster", "Vehicle", "Fortification", "Allied Units"};
    return names;
}

std::vector<CategoryEntry> EditorCategories::displayCategories(EditPipeline& pipeline, const ArmyList& list) {
    return pipeline.displayCategoriesFor(&list);
}

// The cache is keyed by the entry's address and its answers are not checked again here. The caller
// must keep the entries alive and drop answers that a roster change has made stale.
bool EditorCategories::entryHidden(RulesState& state, const SelectionEntry& entry, HiddenCache* cache) {
    if (!cache) return state.rules().conditions().isEntryHidden(entry, nullptr, false);
    auto it = cache->find(&entry);
    if (it != cache->end()) return it->second;
    const bool hidden = state.rules().conditions().isEntryHidden(entry, nullptr, false);
    cache->emplace(&entry, hidden);
    return hidden;
}

std::vector<CategoryEntry> EditorCategories::visibleCategoriesForForce(EditPipeline& pipeline, const ArmyList& list,
                                                                       const Force& force, HiddenCache* cache) {
    // Without a caller's cache a local one still serves the whole walk, so a root tested for many
    // categories has its hidden conditions judged once.
    HiddenCache own;
    if (!cache) cache = &own;
    const bool fixed = GameProfiles::forSystemId(list.gameSystemId).isWh40k();
    RulesState& state = pipeline.documents().stateOf(list);
    RulesEngine& rules = state.rules();
    return rules.counts().forceCountMemo.run([&] {
        std::vector<CategoryEntry> out;
        const auto roots = state.sharedData().selectionEntriesFromLinks;
        FiledRoots filed(state, roots);
        for (const CategoryEntry& category : displayCategories(pipeline, list)) {
            // Skipped before the force's own units are looked at, so even a unit filed there does
            // not bring the category up in another force.
            if (fixed && category.name == "Order of Battle" && force.name != "Crusade Force") continue;
            // Shown even when it is empty or hidden: neither the offered entries nor the units are
            // consulted.
            if (fixed && category.name == "Battleline") {
                out.push_back(category);
                continue;
            }
            bool shown = false;
            if (!rules.conditions().isEntryHidden(category)) {
                for (std::size_t i = 0; i < roots.size(); ++i) {
                    // Tested before filing, so a hidden root never has its category modifiers
                    // evaluated.
                    if (entryHidden(state, roots[i], cache)) continue;
                    if (hasPrimaryLinkTo(filed.of(i), category.id)) {
                        shown = true;
                        break;
                    }
                }
            }
            // A category that is hidden or offers nothing still shows while a unit directly in the
            // force has it as primary; otherwise that unit would have no card to stand in.
            if (!shown)
                for (const auto& unit : force.selections) {
                    if (!unit->categories) continue;
                    for (const auto& c : *unit->categories)
                        if (c.primary && c.entryId == category.id) shown = true;
                    if (shown) break;
                }
            if (shown) out.push_back(category);
        }
        return out;
    });
}

std::vector<SelectionEntry> EditorCategories::selectionEntriesForCategory(RulesState& state, const CategoryEntry& category,
                                                                          HiddenCache* cache) {
    // One category in gives exactly one list back, empty if the category is hidden, so front() is
    // valid.
    return std::move(selectionEntriesForCategories(state, {&category}, cache).front());
}

std::vector<std::vector<SelectionEntry>> EditorCategories::selectionEntriesForCategories(
    RulesState& state, const std::vector<const CategoryEntry*>& categories, HiddenCache* cache) {
    RulesEngine& rules = state.rules();
    // One slot per requested category, in the order given. Hidden categories keep an empty slot,
    // so callers can match results by index.
    std::vector<std::vector<SelectionEntry>> kept(categories.size());
    std::vector<std::size_t> open;
    for (std::size_t c = 0; c < categories.size(); ++c)
        if (!rules.conditions().isEntryHidden(*categories[c])) open.push_back(c);
    if (open.empty()) return kept;
    const auto roots = state.sharedData().selectionEntriesFromLinks;
    // Each root is filed once for all the categories: its category modifiers are judged once.
    rules.counts().forceCountMemo.run([&] {
        for (const auto& root : roots) {
            const bool hidden = cache ? entryHidden(state, root, cache) : rules.conditions().isEntryHidden(root, nullptr, false);
            if (hidden) continue;
            std::optional<SelectionEntry> holder;
            // May refer to the holder, which lasts only for this pass of the loop, so the entries
            // kept below are copies.
            const SelectionEntry& modified = modifyCategory(state, root, holder);
            // One entry per name (the later replaces the earlier in its place), one detachment.
            if (modified.name.empty() || modified.name == "Show Legends") continue;
            const bool isDetachment = modified.name.find("Detachment") != std::string::npos;
            for (const std::size_t c : open) {
                if (!hasPrimaryLinkTo(modified, categories[c]->id)) continue;
                std::vector<SelectionEntry>& into = kept[c];
                // The first detachment in root order wins. This test runs before the name match,
                // so a later one is skipped even when its name is the same.
                if (isDetachment && std::any_of(into.begin(), into.end(), [](const SelectionEntry& e) {
                        return e.name.find("Detachment") != std::string::npos;
                    }))
                    continue;
                auto same = std::find_if(into.begin(), into.end(), [&](const SelectionEntry& e) { return e.name == modified.name; });
                if (same != into.end())
                    *same = modified;
                else
                    into.push_back(modified);
            }
        }
        return 0;
    });
    for (const std::size_t c : open) {
        std::vector<SelectionEntry>& into = kept[c];
        // Logged before sorting, so the names appear in root order.
        if (Log::debugEnabled()) {
            std::string names;
            for (const auto& e : into) names += (names.empty() ? "" : ", ") + e.name;
            Log::debug(fmt::format("Found {} entries for category \"{}\" of {} root entries: [{}]", into.size(),
                                   categories[c]->name, roots.size(), names));
        }
        std::stable_sort(into.begin(), into.end(), [](const SelectionEntry& a, const SelectionEntry& b) { return a.name < b.name; });
    }
    return kept;
}

// Modifiers apply in order, each on the result of the one before, so the last applicable one
// decides. With links A (primary) and B, setting B and then C leaves A and B demoted and C added
// as primary. The result refers to the entry or to the holder, so both must outlive its use.
const SelectionEntry& EditorCategories::modifyCategory(RulesState& state, const SelectionEntry& entry,
                                                       std::optional<SelectionEntry>& holder) {
    // These point into the original entry's modifiers, so they stay valid when the holder is
    // overwritten below.
    std::vector<const Modifier*> setPrimary;
    for (const auto& m : entry.modifiers)
        if (m.type == "set-primary" && m.field == "category") setPrimary.push_back(&m);
    if (setPrimary.empty()) return entry;
    RulesEngine& rules = state.rules();
    const Selection* selected = state.selectedSelection();
    // Conditions are evaluated from the selected unit, or from an empty selection when none is
    // selected.
    const Selection& anchor = selected ? *selected : emptySelection();
    const SelectionEntry* current = &entry;
    for (const Modifier* modifier : setPrimary) {
        if (!rules.conditions().evaluateModifier(*modifier, RuleSubject(*current), anchor)) continue;
        // Nothing is rewritten when the target is already primary, so any other primary links stay
        // primary too.
        if (hasPrimaryLinkTo(*current, modifier->value)) continue;
        std::vector<CategoryLink> links;
        for (const auto& link : current->categoryLinks) {
            CategoryLink demoted = link;
            demoted.primary = false;
            links.push_back(std::move(demoted));
        }
        auto existing = std::find_if(links.begin(), links.end(), [&](const CategoryLink& l) { return l.targetId == modifier->value; });
        if (existing != links.end()) {
            existing->primary = true;
            Log::debug(fmt::format("Made existing category primary for {}: {}", current->name, modifier->value));
        } else {
            // An unknown id still gets its link under this placeholder name; filing compares ids,
            // so the entry moves there all the same.
            std::string name = "Unknown Category";
            if (const CategoryEntry* known = categoryById(state.sharedData().sharedCategoryEntries, modifier->value))
                name = known->name;
            else
                Log::warning(fmt::format("Category entry not found for id: {}", modifier->value));
            CategoryLink added;
            added.targetId = modifier->value;
            added.id = generateUniqueId();
            added.primary = true;
            added.name = name;
            links.push_back(std::move(added));
        }
        // The current entry may already be the one in the holder, so the copy is finished before
        // the holder is assigned.
        SelectionEntry copy = *current;
        copy.categoryLinks = SharedList<CategoryLink>(std::move(links));
        holder = std::move(copy);
        current = &*holder;
    }
    return *current;
}

}  // namespace tallyhorn
