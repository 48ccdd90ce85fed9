#include "core/building/force_builder.h"

#include <fmt/format.h>
#include <functional>
#include <memory>

#include "core/gamedata/game_data_ids.h"
#include "core/rules/rules_host.h"
#include "core/building/building_seams.h"
#include "core/roster/entry_path.h"
#include "core/building/unit_builder.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_placeholders.h"
#include "core/util/log.h"

namespace tallyhorn {

namespace {

// The first shared entry that matches, else the hidden placeholder.
SelectionEntry findConfigEntry(const SharedList<SelectionEntry>& entries,
                               const std::function<bool(const std::string&)>& matches) {
    for (const auto& e : entries)
        if (matches(e.name)) return e;
    return defaultEntry();
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The first "min" above 0 on "selections" that makes a root entry compulsory for a new force.
const Constraint* forceBuilderCompulsoryConstraint(const SelectionEntry& entry) {
    for (const auto& c : entry.constraints)
        if (c.type == "min" && c.field == "selections" && c.value > 0 &&
            (c.scope == "force" || c.scope == "roster" || c.scope == "parent"))
            return &c;
    return nullptr;
}

// The number of the entry already taken at the top of the force.
std::int64_t forceBuilderTakenAtTop(const SelectionEntry& entry, const Force& force) {
    std::int64_t n = 0;
    for (const auto& s : force.selections)
        if (EntryPath::lastOf(s->entryId) == entry.id) n += s->number;
    return n;
}

// Adds the root entries that the data makes compulsory, up to their minimum, counting what the
// force already holds. An entry the data hides as soon as the force holds it (a notice hidden
// once the force holds anything, itself included) is taken out again: a list never shows it,
// and its costs would count in every total.
void addRequiredForceEntries(RulesHost& host, Force& force) {
    const std::vector<SelectionEntry> roots = host.sharedData().selectionEntriesFromLinks.toVector();
    for (const auto& entry : roots) {
        if (host.rules().conditions().isEntryHidden(entry, nullptr, false)) continue;
        const Constraint* compulsory = forceBuilderCompulsoryConstraint(entry);
        if (!compulsory) continue;
        const std::int64_t missing = compulsory->value - forceBuilderTakenAtTop(entry, force);
        for (std::int64_t i = 0; i < missing; ++i) {
            Selection& added = addSelectionFromEntry(host, force, entry);
            if (!host.rules().conditions().isEntryHidden(entry, &added, false)) continue;
            Log::debug("Compulsory entry " + entry.name + " is hidden once taken, leaving it out");
            const bool selected = host.selectedSelection() == &added;
            force.removeSelection(&added);
            if (selected) host.setSelectedSelection(nullptr);
            break;
        }
    }
}

std::string categoryLinksText(const ForceEntry& entry) {
    std::string out = "[";
    for (const auto& l : entry.categoryLinks) out += (out.size() > 1 ? ", " : "") + l.name + " (" + l.targetId + ")";
    return out + "]";
}

}  // namespace

Force forceFromEntry(const ForceEntry& entry, const std::string& catalogueName) {
    Log::debug("Force Entry: " + entry.name);
    if (Log::debugEnabled()) Log::debug("Force Entry Category Links: " + categoryLinksText(entry));
    Force force(entry.id, entry.name, "", catalogueName, "");
    for (const auto& link : entry.categoryLinks) force.categories.push_back(Category::fromCategoryLink(link));
    return force;
}

Force& addForceFromEntry(RulesHost& host, ArmyList& list, const ForceEntry& entry, const std::string& catalogueName) {
    Force& force = list.addForce(std::make_shared<Force>(forceFromEntry(entry, catalogueName)));
    if (!building::usesWh40kDefaultHeuristics(host.gameSystem())) {
        addRequiredForceEntries(host, force);
        return force;
    }
    const bool crusade = contains(entry.name, "Crusade");
    if (!contains(entry.name, "Army Roster") && !crusade) return force;
    if (Log::debugEnabled()) {
        const GameSystem* system = host.gameSystem();
        Log::debug("Adding default config entries for force \"" + entry.name +
                   "\" (gameSystem: " + (system ? system->name : std::string("null")) + ")");
    }
    const SharedList<SelectionEntry> shared = host.sharedData().sharedSelectionEntries;
    const SelectionEntry toggle = findConfigEntry(shared, [](const std::string& n) { return n == "Show/Hide Options"; });
    const bool imperialFists = catalogueName.find("Imperial Fists") != std::string::npos;
    const SelectionEntry detachment = findConfigEntry(shared, [imperialFists](const std::string& n) {
        return imperialFists ? n == "Detachment" : n.find("Detachment") != std::string::npos;
    });
    const SelectionEntry third = crusade
                                     ? findConfigEntry(shared, [](const std::string& n) { return n == "Order of Battle"; })
                                     : findConfigEntry(shared, [](const std::string& n) { return contains(n, "Battle Size"); });
    const std::vector<const SelectionEntry*> order =
        crusade ? std::vector<const SelectionEntry*>{&toggle, &third, &detachment}
                : std::vector<const SelectionEntry*>{&toggle, &detachment, &third};
    for (const SelectionEntry* e : order) {
        if (e->id.empty()) continue;
        Log::debug("Default Selection Entry: " + e->name);
        addSelectionFromEntry(host, force, *e);
    }
    // A compulsory root entry that none of the configuration entries is (a detachment entry of
    // another name, a faction's own required rule) is added too, so a new list starts legal.
    addRequiredForceEntries(host, force);
    const Edition edition = EditionUtils::editionFor(list.gameSystemId);
    if (catalogueName.find("Chaos Daemons") != std::string::npos && !(edition == Edition::eleventh())) {
        for (const char* god : {"Khorne", "Nurgle", "Slaanesh", "Tzeentch"}) {
            const std::string wanted = std::string("Show ") + god + " Daemons";
            const SelectionEntry toggleEntry = findConfigEntry(shared, [&](const std::string& n) { return n == wanted; });
            // A missing toggle is the hidden placeholder: adding it would put an empty unit into
            // every such list, so it is passed over like the other configuration entries.
            if (toggleEntry.id.empty()) continue;
            addSelectionFromEntry(host, force, toggleEntry);
        }
    }
    return force;
}

void stampForceCatalogue(Force& force, const Catalogue* loaded, std::string_view catalogueName, bool loadedUnderThatName) {
    if (!loaded) return;
    if (!loadedUnderThatName && loaded->name != catalogueName && loaded->id != catalogueName) return;
    if (force.catalogueId.empty()) force.catalogueId = loaded->id;
    if (force.catalogueRevision.empty()) force.catalogueRevision = loaded->revision;
}

}  // namespace tallyhorn
