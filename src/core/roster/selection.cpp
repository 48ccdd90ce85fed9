/*
 * Copies selection subtrees and applies edits to single selections. A clone is made in three
 * steps: fields and children are copied recursively, both trees are walked side by side to map old
 * ids to new ones, and the associations in the copy are rewritten through that map. The map has to
 * be complete before the rewriting starts, since an association may point to a selection anywhere
 * in the subtree. Counter, note and name edits rely on CountersNotes for the accepted form of
 * their text.
 */
#include "core/roster/selection.h"

#include <unordered_map>

#include "core/roster/entry_path.h"
#include "core/roster/unique_id.h"

namespace tallyhorn {
namespace {

void recordCopies(const Selection& source, const Selection& copy,
                  std::unordered_map<std::string, std::string>& copyIds) {
    // A root that keeps its id is mapped to itself, which leaves associations to it unchanged.
    copyIds[source.id] = copy.id;
    const auto& a = source.children();
    const auto& b = copy.children();
    // The copy holds its children in the source's order, so equal indexes belong together.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) recordCopies(*a[i], *b[i], copyIds);
}

void remapAssociations(Selection& selection, const std::unordered_map<std::string, std::string>& copyIds) {
    if (selection.associatedTo && !selection.associatedTo->empty()) {
        auto ids = selection.associatedToIds();
        for (auto& id : ids) {
            auto it = copyIds.find(id);
            // Ids missing from the map belong to selections outside the subtree and stay. With "a"
            // copied as "b", "a::x" becomes "b::x".
            if (it != copyIds.end()) id = it->second;
        }
        selection.setAssociatedToIds(ids);
    }
    // The list is const here, but its pointers lead to selections that can be changed.
    for (auto& child : selection.children()) remapAssociations(*child, copyIds);
}

}  // namespace

Selection::Selection(std::string id, std::string name, std::string entryId, std::int64_t number)
    : id(std::move(id)), name(std::move(name)), entryId(std::move(entryId)), number(number) {}

const SelectionList& Selection::children() const {
    // One shared empty list lets the getter return a reference without creating a child list in
    // the selection.
    static const SelectionList none;
    return selections ? *selections : none;
}

SelectionList& Selection::ensureChildren() {
    if (!selections) selections.emplace();
    return *selections;
}

Selection& Selection::addChild(std::unique_ptr<Selection> child) {
    auto& list = ensureChildren();
    list.push_back(std::move(child));
    // The reference is to the selection itself, not to its slot in the list, so later additions do
    // not invalidate it.
    return *list.back();
}

std::unique_ptr<Selection> Selection::copyFields(bool preserveId) const {
    auto copy = std::make_unique<Selection>(preserveId ? id : generateUniqueId(), name, entryId, number);
    copy->type = type;
    // Deep copies keep in-place changes to one tree out of the other. An absent list stays absent,
    // unlike the child list below.
    if (categories) {
        copy->categories.emplace();
        copy->categories->reserve(categories->size());
        for (const auto& c : *categories) copy->categories->push_back(c.deepCopy());
    }
    if (profiles) {
        copy->profiles.emplace();
        copy->profiles->reserve(profiles->size());
        for (const auto& p : *profiles) copy->profiles->push_back(p.deepCopy());
    }
    // An absent child list becomes an empty one in the copy.
    auto& childCopies = copy->selections.emplace();
    childCopies.reserve(children().size());
    // Descendants get new ids even when the root keeps its own; otherwise both trees would hold
    // the same ids.
    for (const auto& child : children()) childCopies.push_back(child->copyFields(false));
    copy->costs = costs;
    copy->publicationId = publicationId;
    copy->page = page;
    copy->infoLinks = infoLinks;
    copy->constraints = constraints;
    copy->rules = rules;
    copy->entryGroupId = entryGroupId;
    copy->hidden = hidden;
    copy->notes = notes;
    copy->attached = attached;
    copy->counters = counters;
    copy->deployed = deployed;
    copy->associatedTo = associatedTo;
    copy->loadout = loadout;
    return copy;
}

std::unique_ptr<Selection> Selection::clone(bool preserveId) const {
    auto copy = copyFields(preserveId);
    std::unordered_map<std::string, std::string> copyIds;
    recordCopies(*this, *copy, copyIds);
    remapAssociations(*copy, copyIds);
    return copy;
}

std::vector<std::string> Selection::associatedToIds() const {
    if (!associatedTo) return {};
    return EntryPath::nonEmptySegmentsOf(*associatedTo);
}

void Selection::setAssociatedToIds(const std::vector<std::string>& ids) {
    if (ids.empty()) {
        associatedTo.reset();
        return;
    }
    associatedTo = EntryPath::joinAll(ids);
}

void Selection::setCounter(std::string_view counterName, std::int64_t value) {
    std::string key = CountersNotes::counterNameForm(counterName);
    // Checked before the map is created, so a rejected name does not turn an absent map into an
    // empty one.
    if (key.empty()) return;
    if (!counters) counters.emplace();
    counters->set(std::move(key), value);
}

void Selection::incrementCounter(std::string_view counterName) {
    std::string key = CountersNotes::counterNameForm(counterName);
    if (key.empty()) return;
    if (!counters) counters.emplace();
    CountersNotes::incrementBy(*counters, std::move(key), 1);
}

void Selection::decrementCounter(std::string_view counterName) {
    std::string key = CountersNotes::counterNameForm(counterName);
    if (key.empty()) return;
    if (!counters) counters.emplace();
    CountersNotes::incrementBy(*counters, std::move(key), -1);
}

void Selection::removeCounter(std::string_view counterName) { CountersNotes::removeEntry(counters, counterName); }

void Selection::duplicateCounter(std::string_view counterName) {
    CountersNotes::duplicateCounter(counters, counterName);
}

void Selection::setNotes(std::string_view text) { notes = CountersNotes::noteForm(text, /*trim=*/true); }

void Selection::rename(std::string_view newName) { name = CountersNotes::nameForm(newName); }

}  // namespace tallyhorn
