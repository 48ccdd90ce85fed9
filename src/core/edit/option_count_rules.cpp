/*
 * Applies the unit editor's count changes to a unit's tree of selections. Path helpers compare the
 * "::"-joined ids that a child stores, constraint tests tell whether an option is a single choice,
 * and four handlers add, remove, tick or swap the children of one parent. Each handler settles
 * `changed_`, edits the children and ends in `handOff`, which gives the caller the parent and
 * whether the option sets the unit's size. Copies of one option are matched by their path key,
 * made of entry id and group id, so a removal by that key takes them out together.
 */
#include "core/edit/option_count_rules.h"

#include "core/rules/rules_host.h"
#include "core/building/child_selection_builder.h"
#include "core/roster/child_selection_ops.h"
#include "core/rules/constraints_service.h"
#include "core/rules/rules_engine.h"
#include "core/rules/unit_size_options.h"
#include "core/util/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace tallyhorn {

namespace unit_editor_paths {

// Splits at "::" and drops empty parts: "a::::b" gives a and b, and an empty path gives nothing.
// The parts are views into `path`, so its text must outlive the result.
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t at = path.find("::", start);
        const std::size_t end = at == std::string_view::npos ? path.size() : at;
        if (end > start) out.push_back(path.substr(start, end - start));
        if (at == std::string_view::npos) break;
        start = at + 2;
    }
    return out;
}

std::string_view lastSegment(std::string_view path) {
    const std::size_t at = path.rfind("::");
    return at == std::string_view::npos ? path : path.substr(at + 2);
}

bool segEq(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) { return a == b; }

// The shorter path must be the tail of the longer one, whichever side is shorter. "a::g" and "g"
// match; "a::g::x" and "a::g" do not, because a deeper path belongs to a subgroup. An empty path
// matches nothing.
bool storageInExactGroup(std::string_view stored, std::string_view groupPath) {
    if (stored.empty() || groupPath.empty()) return false;
    const auto s = segments(stored);
    const auto g = segments(groupPath);
    // A path made of separators alone is not empty but has no segments; without this test an empty
    // tail would match every group.
    if (s.empty() || g.empty()) return false;
    const auto& longer = s.size() >= g.size() ? s : g;
    const auto& shorter = s.size() >= g.size() ? g : s;
    return std::equal(shorter.begin(), shorter.end(), longer.end() - static_cast<std::ptrdiff_t>(shorter.size()));
}

// Looser than `storageInExactGroup`: the group may sit anywhere in the stored path as an unbroken
// run, so "a::g::x" is within "g". That takes in selections stored deeper than the group itself.
bool qualifierInStoragePath(std::string_view stored, std::string_view groupPath) {
    if (stored.empty() || groupPath.empty()) return false;
    const auto s = segments(stored);
    const auto g = segments(groupPath);
    if (s.empty() || g.empty()) return false;
    // A stored path shorter than the group's can't contain it, so it has to be the group's tail
    // instead: stored "g" matches group "a::g", stored "a" does not.
    if (s.size() < g.size()) return std::equal(s.begin(), s.end(), g.end() - static_cast<std::ptrdiff_t>(s.size()));
    return std::search(s.begin(), s.end(), g.begin(), g.end()) != s.end();
}

// Two children have the same key when both entry id and group id agree in full; the selection's
// own id plays no part. The same option taken in two groups therefore has two keys.
std::string selectionPathKey(const Selection& selection) { return selection.entryId + "|" + selection.entryGroupId; }

namespace {
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}
// Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as letters, so an accented
// letter beside a match is no word boundary. The cast is needed because isalnum is undefined for
// negative values.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || static_cast<unsigned char>(c) >= 0x80; }
}  // namespace

bool isUiSuppressedName(std::string_view name) {
    const auto t = trimmed(name);
    return t == "Override points limit?" || t == "Override points limit";
}

// The tests run in order and the first hit wins, so a name holding both "Enhancements" and
// "Crusade" ranks 2. Matching is case-sensitive.
int optionRank(std::string_view name) {
    if (name.find("Warlord") != std::string_view::npos) return 1;
    if (name.find("Enhancements") != std::string_view::npos) return 2;
    if (name.find("Crusade") != std::string_view::npos) return 3;
    return 0;
}

// In "Sandy and Bob" the "and" at 1 fails because S stands before it; the search goes on from 2
// and accepts the one at 6, between spaces. An empty word is found nowhere.
bool containsWord(std::string_view text, std::string_view word) {
    if (word.empty()) return false;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool startOk = at == 0 || !isWordChar(text[at - 1]);
        const std::size_t end = at + word.size();
        const bool endOk = end >= text.size() || !isWordChar(text[end]);
        if (startOk && endOk) return true;
    }
    return false;
}

}  // namespace unit_editor_paths

using namespace unit_editor_paths;

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A maximum of 0 counts as single too. Field and scope are not looked at, so callers pass the
// constraints of the one entry or group in question, with modifiers already applied.
bool hasSingleMax(const std::vector<Constraint>& constraints) {
    return std::any_of(constraints.begin(), constraints.end(),
                       [](const Constraint& c) { return c.type == "max" && (c.value == 0 || c.value == 1); });
}

// The minimum and the maximum may come from two constraints, but both must be automatic and on
// selections; one alone leaves the count to the user.
bool hasAutomaticPair(const SharedList<Constraint>& constraints) {
    bool min = false;
    bool max = false;
    for (const auto& c : constraints) {
        if (!c.automatic || c.field != "selections") continue;
        if (c.type == "min") min = true;
        if (c.type == "max") max = true;
    }
    return min && max;
}

// A "max" on selections of 0 or more in scope "unit" or "roster".
bool hasAbsoluteMax(const Selection& child) {
    return std::any_of(child.constraints.begin(), child.constraints.end(), [](const Constraint& c) {
        return c.type == "max" && c.field == "selections" && c.value >= 0 && (c.scope == "unit" || c.scope == "roster");
    });
}

// The parent owns its children through unique pointers, so erasing destroys them with everything
// below. Pointers and views into an erased child are dead afterwards; the order of the rest is
// kept.
void eraseIf(Selection& parent, const std::function<bool(const Selection&)>& test) {
    if (!parent.selections) return;
    auto& kids = *parent.selections;
    kids.erase(std::remove_if(kids.begin(), kids.end(), [&](const std::unique_ptr<Selection>& c) { return test(*c); }),
               kids.end());
}

}  // namespace

UnitOptionEdits::UnitOptionEdits(RulesHost& host, Selection& unit, HandOff handOff)
    : host_(host), unit_(unit), handOff_(std::move(handOff)) {}

// Stands in for an option not yet chosen, so that constraints can be processed against a
// reference. Being static, it outlives the call.
const Selection& UnitOptionEdits::placeholder() {
    static const Selection none("", "Default Selection", "", 0);
    return none;
}

// Returns the first match in child order. Ids are compared by last segment, so `entryId` must be a
// bare id without "::". An empty group id accepts a child from any group.
Selection* UnitOptionEdits::getExistingSelection(Selection& parent, std::string_view entryId, std::string_view entryGroupId) {
    if (!parent.selections) return nullptr;
    const std::string_view wantedGroup = lastSegment(entryGroupId);
    for (auto& child : *parent.selections) {
        if (lastSegment(child->entryId) != entryId) continue;
        if (!entryGroupId.empty() && lastSegment(child->entryGroupId) != wantedGroup) continue;
        return child.get();
    }
    return nullptr;
}

// Sums the copies that share the path key: two children of 2 and 1 give 3. Null, or a selection
// without an entry id, gives 0.
std::int64_t UnitOptionEdits::getAggregateCount(const Selection& parent, const Selection* existing) {
    if (!existing || existing->entryId.empty()) return 0;
    const std::string key = selectionPathKey(*existing);
    std::int64_t total = 0;
    for (const auto& child : parent.children())
        if (selectionPathKey(*child) == key) total += child->number;
    return total;
}

std::int64_t UnitOptionEdits::optionStep(const SelectionEntry& entry) { return entry.name == "Supply Limit" ? 50 : 1; }

// The pointers stay owned by the parent and hold only until its children are next removed.
std::vector<Selection*> UnitOptionEdits::childrenInGroup(Selection& parent, std::string_view groupPath) {
    std::vector<Selection*> out;
    for (auto& child : parent.children())
        if (storageInExactGroup(child->entryGroupId, groupPath)) out.push_back(child.get());
    return out;
}

// With `modelsOnly`, a pick of the group that is not a model is not counted but is still searched,
// so models below it are found. Numbers are added as stored, not multiplied by the count of the
// selection above.
std::int64_t UnitOptionEdits::countSelectionsInGroupRecursively(const Selection& selection, std::string_view groupPath,
                                                                bool modelsOnly) {
    std::int64_t total = 0;
    for (const auto& child : selection.children()) {
        // A pick of the group counts once: its own sub-picks inherit the group's path but are
        // the pick's options, not more picks of the group.
        if (qualifierInStoragePath(child->entryGroupId, groupPath) && (!modelsOnly || child->type == "model")) {
            total += child->number;
            continue;
        }
        total += countSelectionsInGroupRecursively(*child, groupPath, modelsOnly);
    }
    return total;
}

// Decides whether `handleRemove` passes a lower count on to the children; for other options they
// keep their numbers.
bool UnitOptionEdits::lowersChildren(const SelectionEntry& entry) {
    // "and" names a bundle ("Sergeant and 4 Marines"); as a bare substring it would also catch
    // "Commander" or "Standard", which are single items whose children must not shrink.
    return entry.type == "model" || entry.name.find("Drone") != std::string::npos || containsWord(entry.name, "and") ||
           entry.name.find('&') != std::string::npos;
}

// The Warlord option is single whatever its constraints say. A count above 1 on the option or its
// parent rules out a tick before any constraint is processed.
bool UnitOptionEdits::hasSingleSelectionConstraint(const SelectionEntry& entry, const Selection* existing,
                                                   const Selection& parent) {
    if (entry.name == "Warlord") return true;
    const Selection& child = existing ? *existing : placeholder();
    if (child.number > 1 || parent.number > 1) return false;
    const auto constraints = ConstraintsService(host_).processConstraintModifiers(entry.constraints, child, entry, unit_);
    return hasSingleMax(constraints);
}

// The entry's own constraints are tried first, then those on the link it came through, found by id
// among the links of the parent's entry.
bool UnitOptionEdits::isAutomaticCount(const SelectionEntry& entry, const Selection& parent,
                                       const std::optional<std::string>& entryLinkId) {
    if (hasAutomaticPair(entry.constraints)) return true;
    if (!entryLinkId || entryLinkId->empty()) return false;
    const SelectionEntry& parentEntry = host_.getSharedEntryForSelection(parent);
    for (const auto& link : parentEntry.entryLinks)
        if (link.id == *entryLinkId) return hasAutomaticPair(link.constraints);
    return false;
}

// A parent standing for two or more is not held to one choice, so the group is not treated as
// single there.
bool UnitOptionEdits::isSingleChoiceGroup(const SelectionEntryGroup& group, const Selection& parent) {
    if (parent.number >= 2) return false;
    return hasSingleMax(ConstraintsService(host_).processConstraintModifiers(group.constraints, parent, group, parent));
}

bool UnitOptionEdits::isSingleSelectionOption(const SelectionEntry& option, const Selection& parent) {
    return hasSingleMax(ConstraintsService(host_).processConstraintModifiers(option.constraints, parent, option, parent));
}

bool UnitOptionEdits::isUnitSizeOption(const SelectionEntry& entry) {
    return UnitSizeOptions::isUnitSizeOption(host_.rules(), entry, unit_);
}

// Runs after the handler's edit, so the size test sees the unit as it now is. It is also reached
// when nothing changed; `changed_` tells the two apart.
void UnitOptionEdits::handOff(Selection& parent, const SelectionEntry& entry) {
    const bool sizeChanged = isUnitSizeOption(entry);
    if (handOff_) handOff_(parent, sizeChanged);
}

// Adds 1 to the children and goes on down the tree. Only numbers change, so the child pointers
// stay valid throughout the loop.
void UnitOptionEdits::raiseChildren(Selection& selection) {
    if (!selection.selections || selection.selections->empty()) return;
    for (auto& [groupId, children] : ChildSelectionOps::childrenByEntryGroup(selection)) {
        for (Selection* child : children) {
            if (!groupId.empty()) {
                // A grouped upgrade keeps its count, and so does everything below it, since the
                // recursion is skipped as well.
                if (lower(child->name).find("upgrade") != std::string::npos) continue;
                child->number += 1;
                raiseChildren(*child);
                continue;
            }
            std::optional<std::int64_t> cap = ChildSelectionOps::absoluteChildMax(*child);
            // The required minimum outranks the maximum: with a maximum of 1 and a minimum of 2, a
            // child at 1 still rises to 2 and then stops. A child at its cap is not raised, but
            // its own children are.
            if (cap) cap = std::max(*cap, ChildSelectionOps::requiredChildMin(selection, *child));
            if (!cap || child->number < *cap) child->number += 1;
            raiseChildren(*child);
        }
    }
}

void UnitOptionEdits::removeWithPathKey(Selection& parent, const std::string& key) {
    eraseIf(parent, [&](const Selection& c) { return selectionPathKey(c) == key; });
}

// Expects `existing.number` to be lowered already, as the tests below compare against the new
// count. It works on direct children and does not descend.
void UnitOptionEdits::lowerChildren(Selection& existing, std::int64_t step) {
    // Removal waits until the loop is over, because erasing earlier would leave dead pointers in
    // the grouped lists. The segments are copied into strings, as views would die with the
    // children.
    std::vector<std::string> removeLastSegments;
    for (auto& [groupId, children] : ChildSelectionOps::childrenByEntryGroup(existing)) {
        for (Selection* child : children) {
            if (!groupId.empty() && lower(child->name).find("upgrade") != std::string::npos) {
                // Upgrades are clamped, not stepped: when the selection goes from 5 to 4, an
                // upgrade at 5 drops to 4 and one at 3 stays.
                if (child->number > existing.number) child->number = existing.number;
                continue;
            }
            // An ungrouped child with a fixed maximum, such as a single leader, stays while the
            // new count still covers it.
            if (groupId.empty() && hasAbsoluteMax(*child) && child->number <= existing.number) continue;
            // With a step of 1, a child at 3 goes to 2, while a child at 1 is removed instead of
            // being left at 0.
            if (child->number > step) {
                child->number -= step;
                continue;
            }
            removeLastSegments.emplace_back(lastSegment(child->entryId));
        }
    }
    for (const auto& segment : removeLastSegments)
        eraseIf(existing, [&](const Selection& c) { return lastSegment(c.entryId) == segment; });
}

// Without a given selection, one is looked up by entry and group. One with a count of 0 is treated
// as absent, so a new selection is built.
void UnitOptionEdits::handleAdd(const SelectionEntry& entry, Selection& parent, Selection* existing,
                                const std::string& selectionEntryGroupId) {
    if (!existing) existing = getExistingSelection(parent, entry.id, selectionEntryGroupId);
    changed_ = true;
    if (existing && existing->number != 0) {
        existing->number += optionStep(entry);
        raiseChildren(*existing);
    } else {
        AddSelectionOptions options;
        options.selectionEntryGroupId = selectionEntryGroupId;
        options.warlordAllowed = true;
        addSelectionToSelection(parent, entry, options);
    }
    handOff(parent, entry);
}

void UnitOptionEdits::handleRemove(const SelectionEntry& entry, Selection& parent, Selection* existing) {
    if (!existing) existing = getExistingSelection(parent, entry.id);
    const std::int64_t step = optionStep(entry);
    // Mirrors the two branches below and has to be worked out first: they alter the total or
    // destroy `existing`.
    changed_ = existing && (step < getAggregateCount(parent, existing) || !existing->id.empty());
    // For a single copy at 3 and a step of 1, 1 < 3 lowers it to 2; at 1 the test fails and the
    // selection is removed. "Supply Limit" at 100 goes to 50, then is removed.
    if (existing && step < getAggregateCount(parent, existing)) {
        existing->number -= step;
        if (lowersChildren(entry) && existing->selections) lowerChildren(*existing, step);
    } else if (existing && !existing->id.empty()) {
        removeWithPathKey(parent, selectionPathKey(*existing));
    }
    handOff(parent, entry);
}

void UnitOptionEdits::handleSingleSelection(const SelectionEntry& entry, Selection& parent, bool ticked,
                                            const std::optional<std::string>& entryLinkId, Selection* existing) {
    changed_ = ticked || (existing && !existing->id.empty());
    if (ticked) {
        Log::debug(fmt::format("Adding selection entry {} to selection {}", entry.name, parent.name));
        if (parent.selections && !parent.selections->empty() && !parent.entryGroupId.empty()) {
            auto describe = [&parent] {
                std::string out;
                for (const auto& c : parent.children())
                    out += fmt::format("{}{} (groupId: {})", out.empty() ? "" : ", ", c->name, c->entryGroupId);
                return out;
            };
            Log::debug("Clearing selections for group: " + parent.entryGroupId);
            Log::debug("Current selections before clearing: " + describe());
            // Clears by the parent's own group path, and before the add, so that the new pick is
            // not cleared too. `existing` may be gone after this and is not used again in this
            // branch.
            ChildSelectionOps::clearSelections(parent, parent.entryGroupId);
            Log::debug("Selections after clearing: " + describe());
        }
        AddSelectionOptions options;
        options.entryLinkId = entryLinkId;
        options.warlordAllowed = true;
        addSelectionToSelection(parent, entry, options);
        std::string names;
        for (const auto& c : parent.children()) names += (names.empty() ? "" : ", ") + c->name;
        Log::debug(fmt::format("Final selections after adding {}: {}", entry.name, names));
    } else {
        // Unticking an option that has no chosen selection removes nothing, and `changed_` is
        // already false for it.
        if (existing && !existing->id.empty()) removeWithPathKey(parent, selectionPathKey(*existing));
        Log::debug(fmt::format("Removing selection entry {} from selection {}", entry.name, parent.name));
    }
    handOff(parent, entry);
}

void UnitOptionEdits::swapGroupChoice(const SelectionEntry& entry, Selection& parent, bool ticked,
                                      const std::string& groupPath, const std::optional<std::string>& entryLinkId,
                                      Selection* existing) {
    changed_ = true;
    if (ticked) {
        // The old choice goes before the new one is added under the same path, or the new one
        // would be erased with it. An empty `groupPath` matches no child. The string must not live
        // inside a child of the parent, since it is read again after the erase.
        eraseIf(parent, [&](const Selection& c) { return storageInExactGroup(c.entryGroupId, groupPath); });
        AddSelectionOptions options;
        options.selectionEntryGroupId = groupPath;
        options.entryLinkId = entryLinkId;
        options.warlordAllowed = true;
        addSelectionToSelection(parent, entry, options);
    } else if (existing && !existing->id.empty()) {
        removeWithPathKey(parent, selectionPathKey(*existing));
    } else {
        // With no chosen selection to go by, removal is by entry id and may find nothing, so the
        // number of children before and after decides whether anything changed.
        const std::size_t before = parent.children().size();
        ChildSelectionOps::removeSelectionFromSelection(parent, entry.id);
        changed_ = parent.children().size() != before;
    }
    handOff(parent, entry);
}

}  // namespace tallyhorn
