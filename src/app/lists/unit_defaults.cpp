/*
 * Turns a configured unit into a JSON record and replays that record onto new units of the same
 * entry. Saving cuts the entry id down to its last segment, serializes the selection tree and
 * stamps it with the options' fingerprint and the loaded data revisions. Applying reads the record
 * back, lets the freshness check decide whether to replay, keep or clear it, and then adds the
 * saved children level by level. Storage keys are built from the army list the host holds at the
 * time of the call, so saving and applying meet only under the same game system and catalogue.
 */
#include "app/lists/unit_defaults.h"

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/base/snackbar_requests.h"
#include "core/rules/profile_resolution.h"
#include "core/roster/army_list.h"
#include "core/building/child_selection_builder.h"
#include "core/rules/rules_engine.h"
#include "core/util/log.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tallyhorn {
namespace {

// Recurses depth first, so the record mirrors the selection tree. The key "childSelections" is
// left out for a leaf, and applyUnitDefaultConfig relies on that to tell a nested record from a
// flat one. The entry id is stored as it stands, path included; applyChildren reduces it again.
Json serializeChild(const Selection& child) {
    Json record = Json::object();
    record["entryId"] = child.entryId;
    record["number"] = child.number;
    record["entryGroupId"] = child.entryGroupId;
    if (!child.children().empty()) {
        Json children = Json::array();
        for (const auto& c : child.children()) children.push_back(serializeChild(*c));
        record["childSelections"] = std::move(children);
    }
    return record;
}

}  // namespace

// Keeps references and a plain pointer without taking ownership, so the preferences, the host and
// any snackbars must outlive this object.
UnitDefaults::UnitDefaults(PreferenceStore& preferences, RulesHost& host, SnackbarRequests* snackbars)
    : preferences_(preferences), host_(host), snackbars_(snackbars) {}

std::string UnitDefaults::catalogContext() const {
    const ArmyList* list = host_.armyList();
    // One missing name is enough to drop both: a list with a game system but no catalogue still
    // yields "unknown::unknown". Defaults saved in that state share one key prefix.
    if (!list || list->gameSystemName.empty() || list->catalogue.empty()) {
        Log::warning("Missing catalog context for unit defaults");
        return "unknown::unknown";
    }
    return list->gameSystemName + "::" + list->catalogue;
}

// With game system "Sys", catalogue "Cat" and id "abc" the key is "Sys::Cat::abc". The id is not
// shortened here, so callers pass one that has already been through baseEntryId or has no path.
std::string UnitDefaults::storageKey(std::string_view baseEntryId) const {
    return catalogContext() + "::" + std::string(baseEntryId);
}

// Takes what follows the last "::": "a::b::c" gives "c", and "c" stays "c". An id that ends in
// "::" gives an empty string, which saveUnitDefaultConfig refuses.
std::string UnitDefaults::baseEntryId(std::string_view entryId) {
    const auto at = entryId.rfind("::");
    return std::string(at == std::string_view::npos ? entryId : entryId.substr(at + 2));
}

Json UnitDefaults::serializeSelectionConfig(const Selection& selection) {
    Json record = Json::object();
    if (!selection.children().empty()) {
        Json children = Json::array();
        for (const auto& c : selection.children()) children.push_back(serializeChild(*c));
        record["childSelections"] = std::move(children);
    }
    // Only a number other than 1 is written, so a record without "number" leaves the new unit's
    // own number untouched when it is applied. A single unit with no notes and no children
    // serializes to an empty object.
    if (selection.number != 1) record["number"] = selection.number;
    if (selection.notes && !selection.notes->empty()) record["notes"] = *selection.notes;
    return record;
}

// The map's keys are views into the ids of the shared entries, so those entries must stay
// unchanged until the call returns. Unknown ids and entries with an empty id both resolve to null.
UnitOptions UnitDefaults::optionsOf(const SelectionEntry& entry, const SharedGameData& shared) {
    // Indexed once per call: a unit's links may name many shared entries.
    std::unordered_map<std::string_view, const SelectionEntry*> byId;
    for (const auto& e : shared.sharedSelectionEntries) byId.emplace(e.id, &e);  // the first id wins
    const auto resolve = [&byId](std::string_view id) -> const SelectionEntry* {
        const auto found = byId.find(id);
        return found == byId.end() || found->second->id.empty() ? nullptr : found->second;
    };
    return UnitDefaultFreshness::optionsOf(entry, resolve, shared.sharedSelectionEntryGroups);
}

// Collects pointers to the loaded catalogue, if there is one, and then to its libraries. They
// point into the host's own data and are used only within this call.
std::map<std::string, std::int64_t> UnitDefaults::loadedDataRevisions() const {
    std::vector<const Catalogue*> catalogues;
    if (const Catalogue* c = host_.catalogue()) catalogues.push_back(c);
    if (const auto* libraries = host_.libraries())
        for (const auto& l : *libraries) catalogues.push_back(&l);
    return UnitDefaultFreshness::revisionsOf(catalogues);
}

UnitDefaultVerdict UnitDefaults::check(const Json& record, const UnitOptions& options,
                                       const std::map<std::string, std::int64_t>& revisions) {
    return UnitDefaultFreshness::check(record, options, revisions);
}

// A shared entry with this id wins over the entry passed in, so saving and applying take the
// fingerprint from the same source whenever the unit is shared. Saving passes null and may get
// nothing back; applying passes its entry and always gets options.
std::optional<UnitOptions> UnitDefaults::unitOptionsOf(std::string_view baseId, const SelectionEntry* entry) const {
    const std::string id(baseId);
    for (const auto& shared : host_.sharedData().sharedSelectionEntries)
        if (shared.id == id) return optionsOf(shared, host_.sharedData());
    if (entry) return optionsOf(*entry, host_.sharedData());
    return std::nullopt;
}

// Replaces both stamp fields completely. Old revisions are not merged in, so a catalogue that is
// no longer loaded disappears from the record.
void UnitDefaults::stamp(Json& record, const UnitOptions& options) const {
    record["dataFingerprint"] = options.dataFingerprint;
    Json revisions = Json::object();
    for (const auto& [id, revision] : loadedDataRevisions()) revisions[id] = revision;
    record["dataRevisions"] = std::move(revisions);
}

// Everything needed from the selection is copied into the key and the record before the co_await,
// so the caller's object is not read after a suspension. Standard exceptions are logged here and
// do not reach the caller through the future.
Future<void> UnitDefaults::saveUnitDefaultConfig(const Selection& selection) {
    try {
        const std::string base = baseEntryId(selection.entryId);
        if (base.empty()) {
            Log::warning("Cannot save default config: empty entryId");
            co_return;
        }
        const std::string key = storageKey(base);
        Log::info(fmt::format("Saving default config for unit: {} (entryId: {}, storageKey: {})", selection.name, base, key));
        Json record = serializeSelectionConfig(selection);
        // A unit that is not among the shared entries has no options here and is saved without a
        // stamp. The stamp can be added later, when applying finds the record unstamped.
        if (const auto options = unitOptionsOf(base, nullptr)) stamp(record, *options);
        co_await preferences_.setEntry(Prefs::unitDefaults, key, record);
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error saving unit default config: {}", e.what()));
    }
}

// A stored value that is not a JSON object counts as no default, so callers may look up fields by
// name without testing the type again.
std::optional<Json> UnitDefaults::getUnitDefaultConfig(std::string_view baseEntryId) const {
    auto value = preferences_.entryOf(Prefs::unitDefaults, storageKey(baseEntryId));
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

// An empty object counts as no default, the same test that applyUnitDefaultConfig makes before it
// replays anything.
bool UnitDefaults::hasUnitDefaultConfig(std::string_view baseEntryId) const {
    const auto record = getUnitDefaultConfig(baseEntryId);
    return record && !record->empty();
}

// Takes the id by value so that the coroutine holds its own copy across the co_await. The id is
// used for the key unchanged, without removing a path.
Future<void> UnitDefaults::clearUnitDefaultConfig(std::string baseEntryId) {
    try {
        const std::string key = storageKey(baseEntryId);
        Log::info(fmt::format("Clearing default config for entryId: {} (storageKey: {})", baseEntryId, key));
        co_await preferences_.removeEntry(Prefs::unitDefaults, key);
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error clearing unit default config: {}", e.what()));
    }
}

// Returns true only when the replay ran to its end; a missing, newer or stale record and a
// standard exception all give false. Children that can't be found or added are skipped with a
// warning and don't change the result. The preference writes are detached because this call is
// synchronous and can't wait for them.
bool UnitDefaults::applyUnitDefaultConfig(const SelectionEntry& entry, Selection& selection) {
    try {
        auto record = getUnitDefaultConfig(entry.id);
        if (!record || record->empty()) return false;
        const auto options = unitOptionsOf(entry.id, &entry);
        // The options can be dereferenced without a test because unitOptionsOf was given an entry
        // to fall back on.
        const UnitDefaultVerdict verdict = check(*record, *options, loadedDataRevisions());
        // The record stays stored, so it can apply once this device has loaded data that is new
        // enough.
        if (verdict == UnitDefaultVerdict::dataBehind) {
            Log::info(fmt::format("Saved default for {} was made on newer data than this device has; not applied", entry.name));
            return false;
        }
        if (verdict == UnitDefaultVerdict::stale) {
            Log::info(fmt::format("Saved default for {} no longer matches its options; cleared", entry.name));
            preferences_.removeEntry(Prefs::unitDefaults, storageKey(entry.id)).detach();
            if (snackbars_)
                snackbars_->show("Default Cleared",
                                 QString::fromStdString(entry.name +
                                                        " changed in a data update, so its saved default configuration was cleared."));
            return false;
        }
        // A record without a usable stamp is accepted as it is and tied to the current options and
        // revisions, so later data updates can be judged against it.
        if (verdict == UnitDefaultVerdict::unstamped) {
            stamp(*record, *options);
            preferences_.setEntry(Prefs::unitDefaults, storageKey(entry.id), *record).detach();
        }
        Log::info(fmt::format("Applying saved default config for {} (entryId: {})", entry.name, entry.id));
        // Fields of the wrong type are ignored one by one, and the selection keeps the value it
        // already had.
        if (record->contains("number") && (*record)["number"].is_number_integer()) selection.number = (*record)["number"].get<std::int64_t>();
        if (record->contains("notes") && (*record)["notes"].is_string()) selection.notes = (*record)["notes"].get<std::string>();
        if (record->contains("childSelections") && (*record)["childSelections"].is_array()) {
            const Json& children = (*record)["childSelections"];
            // One child with its own "childSelections" makes the whole record nested, and the flag
            // then holds for every level. If A has a saved grandchild and B has none, both are
            // added with skipDefaults, so B gets only what was recorded. A flat record leaves
            // skipDefaults off.
            bool nested = false;
            for (const auto& c : children)
                if (c.is_object() && c.contains("childSelections") && c["childSelections"].is_array()) nested = true;
            const SharedGameData& shared = host_.sharedData();
            const ProfileResolver resolver(host_, shared.sharedProfiles, shared.sharedInfoGroups, shared.sharedRules);
            applyChildren(entry, selection, children, selection, nested, resolver);
        }
        return true;
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error applying unit default config: {}", e.what()));
        return false;
    }
}

// Searches the shared entries first, then the targets of the parent's links, and last the entries
// nested below the parent. The result is a copy, so it does not depend on the lifetime of a link
// target. A link that throws is passed over and the next one is tried.
std::optional<SelectionEntry> UnitDefaults::resolveChildEntry(const SelectionEntry& parent, std::string_view childId) {
    for (const auto& shared : host_.sharedData().sharedSelectionEntries)
        if (shared.id == childId) return shared;
    for (const auto& link : parent.entryLinks) {
        try {
            const LinkTarget target = host_.rules().index().getSelectionEntryFromEntryLink(link);
            if (const auto* e = std::get_if<SelectionEntry>(&target); e && e->id == childId) return *e;
        } catch (...) {
        }
    }
    return host_.rules().index().findChildEntryRecursively(parent, childId);
}

// Adds one level of saved children to the parent and calls itself for the level below. A record
// that can't be used is skipped alone, together with its subtree, and its siblings are still
// applied.
void UnitDefaults::applyChildren(const SelectionEntry& parentEntry, Selection& parent, const Json& records,
                                 const Selection& top, bool skipDefaults, const ProfileResolver& resolver) {
    for (const auto& r : records) {
        if (!r.is_object() || !r.contains("entryId") || !r["entryId"].is_string()) continue;
        const std::string entryId = r["entryId"].get<std::string>();
        if (entryId.empty()) continue;
        const std::int64_t number = r.contains("number") && r["number"].is_number_integer() ? r["number"].get<std::int64_t>() : 1;
        // The parent's part is cut off further down. With parent group "g1" a saved "g1::g2" first
        // becomes "::g2" and then "g2"; a saved "g1" becomes empty.
        std::string groupId = r.contains("entryGroupId") && r["entryGroupId"].is_string() ? r["entryGroupId"].get<std::string>() : "";
        const std::string childId = baseEntryId(entryId);
        const auto found = resolveChildEntry(parentEntry, childId);
        if (!found || found->id.empty()) {
            Log::warning(fmt::format("Could not find SelectionEntry for saved child: {} (full path: {}) under {}. Catalog may have changed.",
                                     childId, entryId, parentEntry.name));
            continue;
        }
        // The replayed option carries the profiles and rules its links name, as a picked one does.
        const SelectionEntry resolvedChild = resolver.resolve(*found);
        const SelectionEntry* const child = &resolvedChild;
        // Adding prefixes the parent's group path, so hand over only the child's own part.
        if (!parent.entryGroupId.empty() && groupId.rfind(parent.entryGroupId, 0) == 0) groupId.erase(0, parent.entryGroupId.size());
        while (groupId.rfind("::", 0) == 0) groupId.erase(0, 2);
        parent.ensureChildren();  // the model adds children only to a selection with a child list
        // Marks where new children begin, so that the search below can't take an older child with
        // the same id for the one just added.
        const std::size_t before = parent.children().size();
        try {
            AddSelectionOptions options;
            options.numberToAdd = number;
            options.selectionEntryGroupId = groupId;
            options.topLevelSection = &top;
            options.skipDefaults = skipDefaults;
            addSelectionToSelection(host_, parent, *child, options);
            Log::info(fmt::format("Applied saved child selection: {} (number: {})", child->name, number));
        } catch (const std::exception& e) {
            Log::warning(fmt::format("Error applying saved child selection {}: {}", child->name, e.what()));
            continue;
        }
        if (r.contains("childSelections") && r["childSelections"].is_array() && !r["childSelections"].empty()) {
            Selection* added = nullptr;
            const auto& kids = parent.children();
            // Walks from the newest child back to the mark: with 2 children before and 4 now it
            // looks at indexes 3 and 2. If several match, the last one receives the nested
            // records.
            for (std::size_t i = kids.size(); i > before; --i)
                if (baseEntryId(kids[i - 1]->entryId) == child->id) {
                    added = kids[i - 1].get();
                    break;
                }
            if (!added) {
                Log::warning(fmt::format("Saved default: could not locate freshly-added child {} to recurse into.", child->name));
                continue;
            }
            // The child becomes the parent entry for the next level, so its own links and nested
            // entries are searched there, while the top-level section stays the unit itself.
            applyChildren(*child, *added, r["childSelections"], top, skipDefaults, resolver);
        }
    }
}

}  // namespace tallyhorn
