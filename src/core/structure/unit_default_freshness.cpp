/*
 * Judges whether a saved unit default still fits the loaded game data. optionsOf writes the unit's
 * option tree as text, hashes it and gathers the ids met on the way. check compares that hash with
 * the saved one, uses catalogue revisions to tell older loaded data from changed data, and falls
 * back on the ids when no hash was saved. Saved hashes depend on the exact text, so altering the
 * writer's fields, separators or order makes existing defaults stop matching.
 */
#include "core/structure/unit_default_freshness.h"

#include <charconv>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/gamedata/catalogue.h"
#include "core/roster/entry_path.h"
#include "core/util/sha1.h"

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// Writes the option tree. A link's target is expanded only at the first link to it, which also
// ends cycles of links that lead back to an entry being written.
class OptionTreeWriter {
public:
    OptionTreeWriter(const UnitDefaultFreshness::EntryResolver& resolve,
                     const SharedList<SelectionEntryGroup>& sharedGroups, std::set<std::string>& offered)
        : resolve_(resolve), sharedGroups_(sharedGroups), offered_(offered) {}

    // The order is part of the fingerprint: the same options listed in another order in the data
    // give another hash.
    void children(const SharedList<SelectionEntry>& entries, const SharedList<SelectionEntryGroup>& groups,
                  const SharedList<EntryLink>& links) {
        for (const auto& e : entries) entry(e);
        for (const auto& g : groups) group(g);
        for (const auto& l : links) link(l);
    }

    std::string text;

private:
    static const char* flag(bool value) { return value ? "true" : "false"; }

    void constraints(const SharedList<Constraint>& list) {
        for (const auto& c : list) {
            text += "c:";
            text += c.type;
            text += ',';
            text += c.field;
            text += ',';
            text += c.scope;
            text += ',';
            text += std::to_string(c.value);
            text += ',';
            text += c.childId;
            text += ';';
        }
    }

    // The brackets record nesting. With b inside a the text runs "e:a…(e:b…())", with b after a
    // "e:a…()e:b…()"; without them both trees would read the same.
    void entry(const SelectionEntry& e) {
        text += "e:" + e.id + "," + e.name + "," + e.type + "," + flag(e.hidden) + "(";
        offered_.insert(e.id);
        constraints(e.constraints);
        children(e.selectionEntries, e.selectionEntryGroups, e.entryLinks);
        text += ')';
    }

    void group(const SelectionEntryGroup& g) {
        // The default choice is written too, so a group that changes only its default also changes
        // the fingerprint.
        text += "g:" + g.id + "," + g.name + "," + flag(g.hidden) + "," + g.defaultSelectionEntryId + "(";
        offered_.insert(g.id);
        constraints(g.constraints);
        children(g.selectionEntries, g.selectionEntryGroups, g.entryLinks);
        text += ')';
    }

    void link(const EntryLink& l) {
        text += "l:" + l.id + "," + l.name + "," + l.type + "," + l.targetId + "," + flag(l.hidden) + "(";
        // Both ids count as offered, so a saved pick may end in the link's id or the target's. The
        // target is noted even when it is not expanded below.
        offered_.insert(l.id);
        offered_.insert(l.targetId);
        constraints(l.constraints);
        children(l.selectionEntries, l.selectionEntryGroups, l.entryLinks);
        // The target is marked before it is expanded, which is what stops a cycle. If unit A links
        // to B and B links back to A, then B is written, A once inside it, and A's inner link to B
        // stays a bare link.
        if (expandedTargets_.insert(l.targetId).second) {
            if (l.type == "selectionEntryGroup") {
                if (const SelectionEntryGroup* g = sharedGroup(l.targetId)) group(*g);
            } else if (resolve_) {
                if (const SelectionEntry* e = resolve_(l.targetId)) entry(*e);
            }
        }
        text += ')';
    }

    // The index is built at the first group link, so trees without one never pay for it. It holds
    // pointers into the shared list, which must not change while the writer is in use.
    const SelectionEntryGroup* sharedGroup(std::string_view id) {
        if (!groupIndex_) {
            groupIndex_.emplace();
            for (const auto& g : sharedGroups_) groupIndex_->emplace(g.id, &g);  // the first id wins
        }
        const auto found = groupIndex_->find(id);
        return found == groupIndex_->end() ? nullptr : found->second;
    }

    // These are references, so the caller's resolver, group list and id set must outlive the
    // writer.
    const UnitDefaultFreshness::EntryResolver& resolve_;
    const SharedList<SelectionEntryGroup>& sharedGroups_;
    std::set<std::string>& offered_;
    std::unordered_set<std::string> expandedTargets_;
    std::optional<std::unordered_map<std::string, const SelectionEntryGroup*, TextHash, std::equal_to<>>> groupIndex_;
};

// The whole trimmed text must be a number that fits: " +12 " gives 12, while "12a", an empty text
// or an overflow gives none. The plus is removed by hand because std::from_chars does not accept
// it.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> integerOf(const Json& value) {
    if (value.is_number_integer()) {
        // Unsigned values count as integers in the JSON library, and one above INT64_MAX would
        // come out negative if converted.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

// Null stands for both a missing key and a value that is not an object, so callers can pass the
// result on unchecked. The pointer is valid only while the JSON object lives unchanged.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Whether the installed data is older than the data the default was saved on.
bool isOlder(const std::map<std::string, std::int64_t>& loaded, const Json* saved) {
    // One lower revision is enough. Saved x 5, y 3 against loaded x 6, y 2 is older because of y.
    // Catalogues not loaded and values that are not integers have no say.
    if (!saved || !saved->is_object()) return false;
    for (const auto& [id, value] : saved->items()) {
        const auto revision = integerOf(value);
        if (!revision) continue;
        const auto have = loaded.find(id);
        if (have != loaded.end() && have->second < *revision) return true;
    }
    return false;
}

// Whether every saved pick, at any depth, names an entry the unit still offers.
bool picksOffered(const Json* picks, const std::set<std::string>& offered) {
    // A missing list holds nothing that could be refused, which also ends the recursion at picks
    // without children.
    if (!picks || !picks->is_array()) return true;
    for (const auto& pick : *picks) {
        const Json* entryId = member(pick, "entryId");
        if (!entryId || !entryId->is_string()) continue;
        const auto& id = entryId->get_ref<const std::string&>();
        if (id.empty()) continue;
        // Only the last segment of the saved path is looked up, since the offered set holds single
        // ids rather than paths.
        if (!offered.count(std::string(EntryPath::lastOf(id)))) return false;
        if (!picksOffered(member(pick, "childSelections"), offered)) return false;
    }
    return true;
}

}  // namespace

std::string toString(UnitDefaultVerdict verdict) {
    switch (verdict) {
    case UnitDefaultVerdict::current: return "UnitDefaultVerdict.current";
    case UnitDefaultVerdict::unstamped: return "UnitDefaultVerdict.unstamped";
    case UnitDefaultVerdict::stale: return "UnitDefaultVerdict.stale";
    case UnitDefaultVerdict::dataBehind: return "UnitDefaultVerdict.dataBehind";
    }
    // Reached only by a value outside the enumerators, which is reported as stale.
    return "UnitDefaultVerdict.stale";
}

std::string UnitDefaultFreshness::optionTreeText(const SelectionEntry& unit, const EntryResolver& resolve,
                                                 const SharedList<SelectionEntryGroup>& sharedGroups,
                                                 std::set<std::string>* offeredIds) {
    // The writer needs a set to fill, so a caller that passes null gets one that is thrown away.
    std::set<std::string> scratch;
    OptionTreeWriter writer(resolve, sharedGroups, offeredIds ? *offeredIds : scratch);
    // Writing starts below the unit, so its own id, name and constraints stay out of the text
    // unless a link leads back to it.
    writer.children(unit.selectionEntries, unit.selectionEntryGroups, unit.entryLinks);
    // A member of a local object is not moved on return by itself; the explicit move spares a copy
    // of a possibly long text.
    return std::move(writer.text);
}

UnitOptions UnitDefaultFreshness::optionsOf(const SelectionEntry& unit, const EntryResolver& resolve,
                                            const SharedList<SelectionEntryGroup>& sharedGroups) {
    UnitOptions options;
    // The same walk fills offeredIds, so the hash and the ids describe the same tree.
    options.dataFingerprint = Sha1::hexOf(optionTreeText(unit, resolve, sharedGroups, &options.offeredIds));
    return options;
}

std::map<std::string, std::int64_t> UnitDefaultFreshness::revisionsOf(const std::vector<const Catalogue*>& catalogues) {
    std::map<std::string, std::int64_t> out;
    for (const Catalogue* catalogue : catalogues) {
        if (!catalogue) continue;
        // A revision that is not a number is left out, and isOlder then ignores that catalogue.
        // For a repeated id the last readable revision counts.
        if (const auto revision = parseInteger(catalogue->revision)) out[catalogue->id] = *revision;
    }
    return out;
}

// A matching hash settles the verdict whatever the revisions say; they matter only after a
// mismatch, where lacking revisions lead to stale. An empty or non-text hash counts as none, and
// then the picks alone decide, so such a default is never reported as current.
UnitDefaultVerdict UnitDefaultFreshness::check(const nlohmann::ordered_json& saved, const UnitOptions& options,
                                               const std::map<std::string, std::int64_t>& loaded) {
    const Json* fingerprint = member(saved, "dataFingerprint");
    if (fingerprint && fingerprint->is_string() && !fingerprint->get_ref<const std::string&>().empty()) {
        if (fingerprint->get_ref<const std::string&>() == options.dataFingerprint) return UnitDefaultVerdict::current;
        return isOlder(loaded, member(saved, "dataRevisions")) ? UnitDefaultVerdict::dataBehind
                                                                : UnitDefaultVerdict::stale;
    }
    return picksOffered(member(saved, "childSelections"), options.offeredIds) ? UnitDefaultVerdict::unstamped
                                                                              : UnitDefaultVerdict::stale;
}

}  // namespace tallyhorn
