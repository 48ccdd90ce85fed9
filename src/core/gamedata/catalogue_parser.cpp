/*
 * Builds a Catalogue from a catalogue file's root element, and the large shared lists on their own
 * for a game system. The readers recurse through entries, groups and links, gathering each
 * element's children in one pass and resolving association links on the way when they are given an
 * index. Five root lists are big enough to have several ways of being read: whole, on threads,
 * slice by slice or from a JSON tape. Each way fills the same builders, which are then moved into
 * the record in one step. Shared associations have to be read before any entry, because the index
 * the entries use points into them. The smaller root lists are read last, straight from the root
 * element.
 */
#include "core/gamedata/catalogue_parser.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/gamedata/game_system_parser.h"
#include "core/gamedata/json_tape_node.h"
#include "core/gamedata/record_text.h"
#include "core/gamedata/rule_reading.h"
#include "core/gamedata/sliced_document.h"
#include "core/gamedata/xml_reading.h"
#include "core/util/list_pool.h"
#include "core/util/parallel_tasks.h"
#include "core/util/catalog_text_utils.h"

namespace tallyhorn {
namespace {

// Reads the entry tree. With an association index it also resolves association links as each
// holder is read: the shared associations come before the entries in reading order, so the
// result equals a resolution pass over the finished tree, without copying it again.
class EntryTreeReader {
public:
    // The index is borrowed, not copied, so it and the associations it points to must outlive the
    // reader. With the default null index the association links are still read and kept, but
    // nothing is added to the holders' associations.
    explicit EntryTreeReader(const std::unordered_map<std::string, const Association*>* index = nullptr)
        : index_(index) {}

    // Entries, groups and links are the bulk of a catalogue, so their children are read in one
    // pass that dispatches on the wrapper's name instead of searching the children once per list.
    template <class Node>
    SelectionEntry entry(const Node& e) const {
        SelectionEntry s;
        xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
            switch (n.first()) {
            case 'i': if (n.restIs("id")) xml::setText(s.id, v); break;
            case 'n': if (n.restIs("name")) xml::setText(s.name, v); break;
            case 'h': if (n.restIs("hidden")) s.hidden = xml::flagValue(v); break;
            case 't': if (n.restIs("type")) xml::setText(s.type, v); break;
            case 'd': if (n.restIs("defaultAmount")) xml::setText(s.defaultAmount, v); break;
            case 'p':
                if (n.restIs("publicationId")) s.publicationId = v;
                else if (n.restIs("page")) s.page = v;
                break;
            }
        });
        // The attributes fill the record directly, while the child lists gather in builders first,
        // since a wrapper may occur more than once and its items are joined. Each builder is moved
        // out once, so nothing below may read a list from c after its line.
        Children c;
        readChildren(e, c, kEntryLists);
        s.categoryLinks = c.takeCategoryLinks(false);
        s.selectionEntries = std::move(c.entries);
        s.selectionEntryGroups = std::move(c.groups);
        s.entryLinks = std::move(c.links);
        s.costs = std::move(c.costs);
        s.profiles = std::move(c.profiles);
        s.rules = std::move(c.rules);
        s.infoLinks = std::move(c.infoLinks);
        s.infoGroups = std::move(c.infoGroups);
        s.constraints = std::move(c.constraints);
        s.modifiers = std::move(c.modifiers);
        s.modifierGroups = std::move(c.modifierGroups);
        s.associations = c.takeAssociations();
        s.associationLinks = c.takeAssociationLinks();
        // This has to follow the two assignments above, because it reads the links from the record
        // and extends the record's own associations. The links stay in the record after they are
        // resolved.
        resolveInto(s.associations, s.associationLinks);
        return s;
    }

    // A group keeps fewer lists than an entry: kGroupLists leaves out costs, profiles, rules, info
    // lists and both association lists, so there is nothing to resolve here. Its category links
    // are absent, not empty, when the element has no such wrapper.
    template <class Node>
    SelectionEntryGroup group(const Node& e) const {
        SelectionEntryGroup g;
        xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
            if (n == "id") xml::setText(g.id, v);
            else if (n == "name") xml::setText(g.name, v);
            else if (n == "hidden") g.hidden = xml::flagValue(v);
            else if (n == "defaultSelectionEntryId") xml::setText(g.defaultSelectionEntryId, v);
        });
        Children c;
        readChildren(e, c, kGroupLists);
        g.selectionEntries = std::move(c.entries);
        g.selectionEntryGroups = std::move(c.groups);
        g.entryLinks = std::move(c.links);
        g.constraints = std::move(c.constraints);
        g.modifiers = std::move(c.modifiers);
        g.modifierGroups = std::move(c.modifierGroups);
        g.categoryLinks = c.takeCategoryLinks(false);
        return g;
    }

    // Works as entry does, with three differences: missing category links become an empty list,
    // the first cost is also kept as a single value, and rules, info links and info groups are
    // skipped because kLinkLists leaves them out.
    template <class Node>
    EntryLink link(const Node& e) const {
        EntryLink l;
        xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
            switch (n.first()) {
            case 'i':
                if (n.restIs("id")) {
                    xml::setText(l.id, v);
                } else if (n.restIs("import")) {
                    l.import = xml::flagValue(v);
                    // This keeps a written "false" apart from an attribute that is not there at
                    // all: without the attribute neither field is touched and both hold their
                    // defaults.
                    l.importDeclined = xml::valueIs(v, "false");
                }
                break;
            case 'n':
                if (n.restIs("name")) xml::setText(l.name, v);
                else if (n.restIs("number")) l.number = xml::integerValue(v, 0);
                break;
            case 'h': if (n.restIs("hidden")) l.hidden = xml::flagValue(v); break;
            case 'c': if (n.restIs("collective")) l.collective = xml::flagValue(v); break;
            case 'd': if (n.restIs("defaultAmount")) xml::setText(l.defaultAmount, v); break;
            case 't':
                if (n.restIs("targetId")) xml::setText(l.targetId, v);
                else if (n.restIs("type")) xml::setText(l.type, v);
                break;
            }
        });
        Children c;
        readChildren(e, c, kLinkLists);
        l.categoryLinks = c.takeCategoryLinks(true);
        l.modifiers = std::move(c.modifiers);
        l.modifierGroups = std::move(c.modifierGroups);
        l.constraints = std::move(c.constraints);
        // The copy must be taken before c.costs is moved out two lines below, since firstCost is
        // just a position in that builder. A link without a first cost leaves l.cost as it was
        // made.
        if (c.firstCost) l.cost = c.costs[*c.firstCost];
        l.entryLinks = std::move(c.links);
        l.costs = std::move(c.costs);
        l.profiles = std::move(c.profiles);
        l.selectionEntryGroups = std::move(c.groups);
        l.selectionEntries = std::move(c.entries);
        l.associations = c.takeAssociations();
        l.associationLinks = c.takeAssociationLinks();
        resolveInto(l.associations, l.associationLinks);
        return l;
    }

    // The wrapper's name is a parameter because the same items occur under different wrappers,
    // such as the root's own "selectionEntries". Nested entries do not come through here;
    // readChildren reads those.
    SharedList<SelectionEntry> entries(const pugi::xml_node& e, const char* wrapper) const {
        return xml::collectList(e, wrapper, "selectionEntry", [this](const pugi::xml_node& n) { return entry(n); });
    }
    SharedList<SelectionEntryGroup> groups(const pugi::xml_node& e, const char* wrapper) const {
        return xml::collectList(e, wrapper, "selectionEntryGroup", [this](const pugi::xml_node& n) { return group(n); });
    }
    SharedList<EntryLink> links(const pugi::xml_node& e) const {
        return xml::collectList(e, "entryLinks", "entryLink", [this](const pugi::xml_node& n) { return link(n); });
    }

private:
    // The lists found among an element's children, each joined over every wrapper of its name.
    struct Children {
        SharedList<SelectionEntry>::Builder entries;
        SharedList<SelectionEntryGroup>::Builder groups;
        SharedList<EntryLink>::Builder links;
        SharedList<Cost>::Builder costs;
        // The first cost of the first `costs` wrapper, as its place in `costs`: only a link keeps
        // a copy of it, so it is not read a second time for every entry.
        std::optional<std::size_t> firstCost;
        // Set by the first costs wrapper even if that wrapper is empty, so a later wrapper can no
        // longer supply firstCost.
        bool sawCosts = false;
        SharedList<Profile>::Builder profiles;
        SharedList<Rule>::Builder rules;
        SharedList<InfoLink>::Builder infoLinks;
        SharedList<InfoGroup>::Builder infoGroups;
        SharedList<Constraint>::Builder constraints;
        SharedList<Modifier>::Builder modifiers;
        SharedList<ModifierGroup>::Builder modifierGroups;
        SharedList<Association>::Builder associations;
        SharedList<AssociationLink>::Builder associationLinks;
        // The optional tells an element without the wrapper (no value) from one whose wrapper is
        // empty (a builder with no items), and it also marks that the first wrapper has been
        // taken.
        std::optional<SharedList<CategoryLink>::Builder> categoryLinks;  // the first wrapper only

        // Absent without a wrapper; an entry link has an empty list instead.
        SharedList<CategoryLink> takeCategoryLinks(bool emptyWhenMissing) {
            if (!categoryLinks) return emptyWhenMissing ? SharedList<CategoryLink>::empty_list() : SharedList<CategoryLink>();
            return SharedList<CategoryLink>(std::move(*categoryLinks));
        }
        // Unlike category links, an empty wrapper counts here as no wrapper: the list is absent
        // whenever no association was read.
        SharedList<Association> takeAssociations() {
            if (associations.empty()) return {};
            return SharedList<Association>(std::move(associations));
        }
        SharedList<AssociationLink> takeAssociationLinks() {
            if (associationLinks.empty()) return {};
            return SharedList<AssociationLink>(std::move(associationLinks));
        }
    };

    // The lists each kind of record keeps; the others are passed over unread.
    enum List : unsigned {
        kEntries = 1u << 0,
        kGroups = 1u << 1,
        kLinks = 1u << 2,
        kCosts = 1u << 3,
        kProfiles = 1u << 4,
        kRules = 1u << 5,
        kInfoLinks = 1u << 6,
        kInfoGroups = 1u << 7,
        kConstraints = 1u << 8,
        kModifiers = 1u << 9,
        kModifierGroups = 1u << 10,
        kAssociations = 1u << 11,
        kAssociationLinks = 1u << 12,
        kCategoryLinks = 1u << 13,
    };
    // Sets all 14 bits, 0 to 13, which is 16383. A new value in List needs the shift raised with
    // it, or entries would pass over the new list wherever readChildren tests for it.
    static constexpr unsigned kEntryLists = (1u << 14) - 1;
    static constexpr unsigned kGroupLists =
        kEntries | kGroups | kLinks | kConstraints | kModifiers | kModifierGroups | kCategoryLinks;
    // Everything an entry keeps but bits 5, 6 and 7: 16383 less 224 is 16159.
    static constexpr unsigned kLinkLists = kEntryLists & ~(kRules | kInfoLinks | kInfoGroups);

    template <typename Node, typename Out, std::size_t N, typename Read>
    static void readItems(const Node& wrapper, const char (&item)[N], Out& out, Read read) {
        xml::appendItems(wrapper, item, out, read);
    }

    // Tests `wanted` just for the lists that some kind of record leaves out. Entries, groups,
    // links, constraints, modifiers, modifier groups and category links are in all three masks and
    // are read without a test, so a new mask without one of them needs a test added at its branch.
    // Reading entries, groups and links calls back into entry, group and link, so the recursion
    // goes as deep as the elements are nested.
    template <class Node>
    void readChildren(const Node& e, Children& c, unsigned wanted) const {
        xml::forEachChildElement(e, [&](xml::Name n, const auto& w) {
            const auto wants = [wanted](List list) { return (wanted & list) != 0; };
            switch (n.first()) {
            case 's':
                if (n.restIs("selectionEntries"))
                    readItems(w, "selectionEntry", c.entries, [this](const auto& x) { return entry(x); });
                else if (n.restIs("selectionEntryGroups"))
                    readItems(w, "selectionEntryGroup", c.groups, [this](const auto& x) { return group(x); });
                break;
            case 'e':
                if (n.restIs("entryLinks"))
                    readItems(w, "entryLink", c.links, [this](const auto& x) { return link(x); });
                break;
            case 'c':
                if (n.restIs("costs")) {
                    // The break leaves the switch, so for a group the costs are skipped and
                    // neither firstCost nor sawCosts changes.
                    if (!wants(kCosts)) break;
                    const std::size_t start = c.costs.size();
                    readItems(w, "cost", c.costs, xml::readAs<Cost>);
                    // The size before reading shows whether this wrapper added anything. A first
                    // wrapper with two costs takes the size from 0 to 2 and firstCost becomes 0.
                    // If the first wrapper is empty and the second holds a cost, sawCosts is
                    // already true, so firstCost stays unset although the list has an item.
                    if (!c.sawCosts && c.costs.size() > start) c.firstCost = start;
                    c.sawCosts = true;
                } else if (n.restIs("constraints")) {
                    readItems(w, "constraint", c.constraints, xml::readAs<Constraint>);
                } else if (n.restIs("categoryLinks")) {
                    // Later categoryLinks wrappers are ignored, not joined as the other lists are.
                    if (!c.categoryLinks) {
                        c.categoryLinks.emplace();
                        readItems(w, "categoryLink", *c.categoryLinks, xml::readAs<CategoryLink>);
                    }
                }
                break;
            case 'p':
                if (wants(kProfiles) && n.restIs("profiles")) readItems(w, "profile", c.profiles, xml::readAs<Profile>);
                break;
            case 'r':
                if (wants(kRules) && n.restIs("rules")) readItems(w, "rule", c.rules, xml::readAs<Rule>);
                break;
            case 'i':
                if (wants(kInfoLinks) && n.restIs("infoLinks"))
                    readItems(w, "infoLink", c.infoLinks, xml::readAs<InfoLink>);
                else if (wants(kInfoGroups) && n.restIs("infoGroups"))
                    readItems(w, "infoGroup", c.infoGroups, xml::readAs<InfoGroup>);
                break;
            case 'm':
                if (n.restIs("modifiers")) readItems(w, "modifier", c.modifiers, xml::readAs<Modifier>);
                else if (n.restIs("modifierGroups"))
                    readItems(w, "modifierGroup", c.modifierGroups, xml::readAs<ModifierGroup>);
                break;
            case 'a':
                if (wants(kAssociations) && n.restIs("associations"))
                    readItems(w, "association", c.associations, xml::readAs<Association>);
                else if (wants(kAssociationLinks) && n.restIs("associationLinks"))
                    readItems(w, "associationLink", c.associationLinks, xml::readAs<AssociationLink>);
                break;
            }
        });
    }

    // Appends the linked shared associations the holder does not have yet, in link order, after
    // its own. A link whose target is not in the index is passed over. For example, a holder with
    // A and links to A, B and B ends with A, B, B, because the check looks at the ids from before
    // the step and not at what the step itself adds.
    void resolveInto(SharedList<Association>& associations, const SharedList<AssociationLink>& links) const {
        if (!index_ || links.empty()) return;
        std::vector<const Association*> found;
        for (const auto& link : links) {
            auto it = index_->find(link.targetId);
            if (it != index_->end()) found.push_back(it->second);
        }
        // Returning here leaves the list as it was, so an absent list stays absent when no link
        // leads to a known association.
        if (found.empty()) return;
        // The ids the holder had before this step; two links to one association append it twice.
        std::unordered_set<std::string> had;
        for (const auto& a : associations) had.insert(a.id);
        // The additions go into a separate vector and the holder then gets a new list made from
        // it, so the list it had before is not changed in place.
        std::vector<Association> merged = associations.toVector();
        for (const auto* a : found)
            if (!had.count(a->id)) merged.push_back(*a);
        associations = SharedList<Association>(std::move(merged));
    }

    // Not owned; null turns the resolving off. The threads share it and only look things up in it.
    const std::unordered_map<std::string, const Association*>* index_;
};

// Reads the large root lists of one document on several threads. Every item is read into its
// own slot, so the lists come out in document order whatever thread read which item; the readers
// only read the element trees, which the threads share unchanged.
class ParallelRootLists {
public:
    // Every node of `nodes`, read with `read` into `out`.
    template <typename Node, typename T, typename Read>
    void add(std::vector<Node> found, std::vector<T>& out, Read read) {
        // The tasks run later, in run(), when this call's arguments are gone. Each task holds a
        // share of the node list, which keeps it alive until the last of them is destroyed.
        auto nodes = std::make_shared<std::vector<Node>>(std::move(found));
        const std::size_t count = nodes->size();
        // All slots exist before any task runs, so the threads assign to separate elements without
        // a lock and the vector never moves under them. The tasks keep a reference to `out`: it
        // must outlive run() and must not be resized in between.
        out.resize(count);
        // Cuts the list into runs of kChunk items, the last one shorter: 20 items give the ranges
        // 0 to 8, 8 to 16 and 16 to 20, the end not included. An empty list adds no task.
        for (std::size_t first = 0; first < count; first += kChunk) {
            const std::size_t last = std::min(count, first + kChunk);
            chunks_.push_back([nodes, first, last, &out, read] {
                for (std::size_t i = first; i < last; ++i) out[i] = read((*nodes)[i]);
            });
        }
    }

    // Reads every chunk on up to `threads` threads (this one among them); the first failure in
    // list order is thrown once all have stopped.
    void run(unsigned threads) { runTasks(chunks_, threads); }

private:
    // Items per task: small enough to even out entries of very different sizes.
    static constexpr std::size_t kChunk = 8;
    std::vector<std::function<void()>> chunks_;
};

using xml::kEntryLinks, xml::kSharedRules, xml::kSharedProfiles, xml::kSharedEntries, xml::kSharedGroups;

// Every item of the list: from the slices when the file was parsed in slices.
std::vector<pugi::xml_node> rootItems(const pugi::xml_node& root, const xml::SlicedDocument* slices,
                                      const xml::RootList& list) {
    // The slices are asked in place of the root, because the root of a sliced file is a skeleton
    // whose large lists lie in the slices. Without slices the items of every wrapper of that name
    // are joined in document order.
    if (slices) return slices->items(list);
    std::vector<pugi::xml_node> out;
    for (auto w : root.children(list.wrapper))
        for (auto i : w.children(list.item)) out.push_back(i);
    return out;
}

// Shared profiles keep their values as written (glyphs normalised only) and are never marked
// modified.
template <class Node>
Characteristic readSharedCharacteristic(const Node& e) {
    Characteristic c;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "name") xml::setText(c.name, v);
        else if (n == "typeId") xml::setText(c.typeId, v);
    });
    xml::setInnerText(c.value, e);
    // Text that cannot hold a glyph keeps the string just read; the conversion, which builds a new
    // string, runs for the rest.
    if (recordtext::mayHoldGlyphs(c.value)) c.value = CatalogTextUtils::normalizeGlyphs(c.value);
    return c;
}

template <class Node>
Profile readSharedProfile(const Node& e) {
    Profile p;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "name") xml::setText(p.name, v);
        else if (n == "typeId") xml::setText(p.typeId, v);
        else if (n == "typeName") xml::setText(p.typeName, v);
        else if (n == "hidden") p.hidden = xml::flagValue(v);
        else if (n == "id") xml::setText(p.id, v);
    });
    // Characteristics are appended straight to the profile, whereas modifiers and modifier groups
    // are kept in shared lists and so need builders that are handed over once the children are
    // done.
    SharedList<Modifier>::Builder modifiers;
    SharedList<ModifierGroup>::Builder modifierGroups;
    xml::forEachChildElement(e, [&](xml::Name n, const auto& w) {
        if (n == "characteristics") xml::appendItems(w, "characteristic", p.characteristics, [](const auto& x) { return readSharedCharacteristic(x); });
        else if (n == "modifiers") xml::appendItems(w, "modifier", modifiers, xml::readAs<Modifier>);
        else if (n == "modifierGroups") xml::appendItems(w, "modifierGroup", modifierGroups, xml::readAs<ModifierGroup>);
    });
    p.modifiers = std::move(modifiers);
    p.modifierGroups = std::move(modifierGroups);
    return p;
}

template <class Node>
Rule readSharedRule(const Node& e) {
    // Attributes may come in any order and the Rule is made in one go at the end, so the id and
    // name are held as pointers into the element's own text until then. They stay null when the
    // attribute is missing and are passed on like that.
    const char *id = nullptr, *name = nullptr;
    bool hidden = false;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "id") id = v;
        else if (n == "name") name = v;
        else if (n == "hidden") hidden = xml::flagValue(v);
    });
    std::string description;
    SharedList<Modifier>::Builder modifiers;
    // The rule gets an empty list of modifier groups below whatever its children hold; just the
    // description and the modifiers are taken from them.
    readRuleChildren(e, description, modifiers, nullptr);
    return Rule(xml::idOf(id), xml::textOf(name), std::move(description), hidden,
                SharedList<Modifier>(std::move(modifiers)), SharedList<ModifierGroup>::empty_list());
}

CategoryEntry readCategoryEntry(const pugi::xml_node& e) {
    CategoryEntry c;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "id") xml::setText(c.id, v);
        else if (n == "name") xml::setText(c.name, v);
        else if (n == "hidden") c.hidden = xml::flagValue(v);
    });
    // Constraints and modifiers are the child lists kept here; other children of a category entry
    // are passed over.
    SharedList<Constraint>::Builder constraints;
    SharedList<Modifier>::Builder modifiers;
    xml::forEachChildElement(e, [&](xml::Name n, const auto& w) {
        if (n == "constraints") xml::appendItems(w, "constraint", constraints, xml::readAs<Constraint>);
        else if (n == "modifiers") xml::appendItems(w, "modifier", modifiers, xml::readAs<Modifier>);
    });
    c.constraints = std::move(constraints);
    c.modifiers = std::move(modifiers);
    return c;
}

CatalogueLink readCatalogueLink(const pugi::xml_node& e) {
    CatalogueLink l;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "id") xml::setText(l.id, v);
        else if (n == "name") xml::setText(l.name, v);
        else if (n == "targetId") xml::setText(l.targetId, v);
        else if (n == "type") xml::setText(l.type, v);
        else if (n == "importRootEntries") l.importRootEntries = xml::flagValue(v);
    });
    return l;
}

}  // namespace

namespace {
// Every item of one of the root's large lists, read as its slice is parsed; false when a slice
// does not parse cleanly.
template <typename List, typename Read>
bool readStreamedList(xml::StreamedDocument& doc, const xml::RootList& list, List& out, Read read) {
    // Each record is built directly in its place in `out` while its slice is being read. Nothing
    // here removes the records already added when a later slice fails, so the caller has to drop
    // the whole list on false.
    return doc.forEachItem(
        list,
        [&out](std::size_t n) {
            // Grown by half again at least: a reserve of exactly each slice's items would move
            // every record read so far once per slice.
            if (out.capacity() - out.size() < n) out.reserve(std::max(out.size() + n, out.capacity() * 3 / 2));
        },
        [&](const pugi::xml_node& n) { out.emplace_back(xml::ReadInPlace<Read>{read, n}); });
}

// The readers of the entry tree's records, as the list readers take them.
auto readLink(const EntryTreeReader& reader) {
    // The returned function refers to the reader without owning it, so the reader must live until
    // the last item has been read, on whichever thread that is. The same holds for the two
    // functions below.
    return [&reader](const auto& n) { return reader.link(n); };
}
auto readEntry(const EntryTreeReader& reader) {
    return [&reader](const auto& n) { return reader.entry(n); };
}
auto readGroup(const EntryTreeReader& reader) {
    return [&reader](const auto& n) { return reader.group(n); };
}

// The five large lists among the root's children of a catalogue or game system, read whole, on
// several threads or one slice after another, then moved into the record that keeps them.
struct RootLists {
    // These five are filled by one of readWhole, readOnThreads or readStreamed and emptied by
    // moveInto, so an object serves for one document.
    SharedList<EntryLink>::Builder links;
    SharedList<Rule>::Builder sharedRules;
    SharedList<Profile>::Builder sharedProfiles;
    SharedList<SelectionEntry>::Builder entries;
    SharedList<SelectionEntryGroup>::Builder groups;

    // With `tape`, the lists left out of the element tree, which then holds none of them.
    void readWhole(const pugi::xml_node& root, const EntryTreeReader& reader, const xml::TapeLists* tape) {
        // The item's name is taken as const auto& so that it stays a character array with its
        // length known and does not turn into a plain pointer.
        if (tape)
            readEach(reader, [&](const char* wrapper, const auto& item, auto& out, auto read) {
                tape->forEach(wrapper, [&](const xml::TapeNode& w) { xml::appendItems(w, item, out, read); });
            });
        else
            readEach(reader, [&](const char* wrapper, const auto& item, auto& out, auto read) {
                xml::collectInto(root, wrapper, item, out, read);
            });
    }

    // With `slices`, from the slices of a file parsed in slices whose skeleton `root` is. The
    // threads fill slots of their own, so the items are read into vectors and moved over after.
    void readOnThreads(const pugi::xml_node& root, const xml::SlicedDocument* slices, const EntryTreeReader& reader,
                       unsigned threads, const xml::TapeLists* tape = nullptr) {
        // A tape comes before slices: when it is given, neither the root nor the slices are asked
        // for these lists.
        if (tape)
            readSideBySide(reader, threads, [&](const char* wrapper, const auto& item) { return tape->items(wrapper, item); });
        else
            readSideBySide(reader, threads, [&](const char* wrapper, const char* item) {
                return rootItems(root, slices, xml::RootList{wrapper, item});
            });
    }

    // The five lists, each collected by `collect(wrapper, item, into, read)`.
    template <typename Collect>
    void readEach(const EntryTreeReader& reader, Collect collect) {
        // The same five lists are named again in readSideBySide and readStreamed and handed over
        // in moveInto. A list added to one must be added to the others, or it would be filled or
        // left empty depending on the size of the file and the number of threads.
        collect("entryLinks", "entryLink", links, readLink(reader));
        collect("sharedRules", "rule", sharedRules, [](const auto& x) { return readSharedRule(x); });
        collect("sharedProfiles", "profile", sharedProfiles, [](const auto& x) { return readSharedProfile(x); });
        collect("sharedSelectionEntries", "selectionEntry", entries, readEntry(reader));
        collect("sharedSelectionEntryGroups", "selectionEntryGroup", groups, readGroup(reader));
    }

    // The five lists read side by side, the items of each as `items(wrapper, item)` finds them.
    template <typename Items>
    void readSideBySide(const EntryTreeReader& reader, unsigned threads, Items items) {
        std::vector<EntryLink> readLinks;
        std::vector<Rule> readRules;
        std::vector<Profile> readProfiles;
        std::vector<SelectionEntry> readEntries;
        std::vector<SelectionEntryGroup> readGroups;
        // All five lists are added before the single run, so the threads can work on chunks of
        // different lists at once and do not wait at the end of each list.
        ParallelRootLists lists;
        lists.add(items("entryLinks", "entryLink"), readLinks, readLink(reader));
        lists.add(items("sharedRules", "rule"), readRules, [](const auto& x) { return readSharedRule(x); });
        lists.add(items("sharedProfiles", "profile"), readProfiles, [](const auto& x) { return readSharedProfile(x); });
        lists.add(items("sharedSelectionEntries", "selectionEntry"), readEntries, readEntry(reader));
        lists.add(items("sharedSelectionEntryGroups", "selectionEntryGroup"), readGroups, readGroup(reader));
        // Nothing may be moved over before this returns, since the tasks write into the local
        // vectors above. If it throws, the builders have received nothing from this call.
        lists.run(threads);
        moveOver(readLinks, links);
        moveOver(readRules, sharedRules);
        moveOver(readProfiles, sharedProfiles);
        moveOver(readEntries, entries);
        moveOver(readGroups, groups);
    }
    template <typename T>
    static void moveOver(std::vector<T>& from, typename SharedList<T>::Builder& to) {
        // Adds to what the builder already holds and reserves once for both parts. The source
        // vector keeps its size but its items are moved from.
        to.reserve(to.size() + from.size());
        for (auto& item : from) to.emplace_back(std::move(item));
    }

    // False when a slice does not parse cleanly: what was read is then of no use.
    bool readStreamed(xml::StreamedDocument& doc, const EntryTreeReader& reader) {
        // The && stops at the first list that fails, so the lists after it are not read at all.
        return readStreamedList(doc, kEntryLinks, links, readLink(reader)) &&
               readStreamedList(doc, kSharedRules, sharedRules, [](const auto& x) { return readSharedRule(x); }) &&
               readStreamedList(doc, kSharedProfiles, sharedProfiles, [](const auto& x) { return readSharedProfile(x); }) &&
               readStreamedList(doc, kSharedEntries, entries, readEntry(reader)) &&
               readStreamedList(doc, kSharedGroups, groups, readGroup(reader));
    }

    // Into a Catalogue or the game system's SharedLists, which name them alike; the groups are
    // absent without a wrapper.
    template <typename Record>
    void moveInto(Record& r, const pugi::xml_node& root, const xml::TapeLists* tape = nullptr) {
        r.entryLinks = std::move(links);
        r.sharedRules = std::move(sharedRules);
        r.sharedProfiles = std::move(sharedProfiles);
        r.sharedSelectionEntries = std::move(entries);
        // An empty wrapper gives an empty list and no wrapper gives an absent one, so the number
        // of groups read cannot decide it. The root is asked first, which for a sliced file relies
        // on the skeleton still having the wrapper; for a JSON file the wrapper is on the tape and
        // not in the root.
        r.sharedSelectionEntryGroups = root.child("sharedSelectionEntryGroups") ||
                                               (tape && tape->has("sharedSelectionEntryGroups"))
                                           ? SharedList<SelectionEntryGroup>(std::move(groups))
                                           : SharedList<SelectionEntryGroup>();
    }
};

// A catalogue from its root element, the large root lists read by `readLists(lists, reader)`;
// nothing when that fails.
template <typename ReadLists>
std::optional<Catalogue> readCatalogueWith(const pugi::xml_node& root, ReadLists readLists,
                                           const xml::TapeLists* tape = nullptr) {
    Catalogue c;
    xml::forEachAttribute(root, [&](xml::Name n, const char* v) {
        if (n == "id") xml::setText(c.id, v);
        else if (n == "name") xml::setText(c.name, v);
        else if (n == "revision") xml::setText(c.revision, v);
        else if (n == "type") xml::setText(c.type, v);
        else if (n == "library") c.library = xml::flagValue(v);
    });

    // Shared associations first: entries resolve their association links against them as they
    // are read.
    c.sharedAssociations = xml::collectOrAbsentWithoutWrapper(root, "sharedAssociations", "association",
                                                              xml::readAs<Association>);
    // The pointers lead into c.sharedAssociations, so that list must not be replaced while the
    // reader is in use. When two associations have the same id, the later one is found.
    std::unordered_map<std::string, const Association*> index;
    for (const auto& a : c.sharedAssociations) index[a.id] = &a;
    // Without shared associations the reader gets null, so each entry skips the resolving at once
    // instead of searching an empty map.
    const EntryTreeReader reader(index.empty() ? nullptr : &index);

    RootLists lists;
    // On failure the half-filled lists and the record are dropped together, as nothing has been
    // moved into c or handed out yet.
    if (!readLists(lists, reader)) return std::nullopt;
    lists.moveInto(c, root, tape);

    // The root's other lists, which are never cut out of the skeleton.
    using P = CatalogueParser;
    c.catalogueLinks = P::parseCatalogueLinks(root);
    // Uses the same reader as the shared lists, so the association links of the file's own root
    // entries are resolved too.
    c.selectionEntries = reader.entries(root, "selectionEntries");
    c.forceEntries = GameSystemParser::parseForceEntries(root, std::string());
    c.categoryEntries = P::parseCategoryEntries(root);
    c.rules = P::parseRules(root);
    c.sharedInfoGroups = P::parseSharedInfoGroups(root);
    return c;
}

// The root element, its nesting already checked; with `slices`, the skeleton of a file parsed in
// slices, whose large lists are read from the slices.
// With `tape`, the large lists left out of the element tree of a JSON file.
Catalogue readCatalogue(const pugi::xml_node& root, unsigned threads, const xml::SlicedDocument* slices = nullptr,
                        const xml::TapeLists* tape = nullptr) {
    // Taking the value unchecked holds because the function passed in returns true in both cases.
    // The streamed reading, which can fail, goes to readCatalogueWith directly.
    return *readCatalogueWith(
        root,
        [&](RootLists& lists, const EntryTreeReader& reader) {
            // The slices are used in the threaded branch alone. A caller that passes a skeleton
            // must therefore ask for more than one thread, or the large lists would be looked for
            // in a root that does not hold them; parseCatalogue keeps to this.
            if (threads > 1) lists.readOnThreads(root, slices, reader, threads, tape);
            else lists.readWhole(root, reader, tape);
            return true;
        },
        tape);
}
}  // namespace

// Chooses the way of reading by size and thread count: slices for a large text with several
// threads, streaming for a large text with one, and a whole parse otherwise. Both faster ways may
// give nothing, and the text is then parsed whole from the start, so they need not deal with every
// file.
Catalogue CatalogueParser::parseCatalogue(std::string_view xmlText, unsigned threads) {
    // The lists read on this thread lie together, in reading order.
    ListPool::Scope pool;
    if (threads > 1 && xmlText.size() >= xml::SlicedDocument::kWorthFrom) {
        // The slices own the elements being read, so they have to stay alive until readCatalogue
        // returns, which the scope of this if ensures.
        if (auto slices = xml::SlicedDocument::parse(xmlText, xml::kLargeRootLists, threads))
            return readCatalogue(slices->root(), threads, slices.get());
    }
    if (threads <= 1 && xmlText.size() >= xml::StreamedDocument::kWorthFrom) {
        if (auto c = readSliceBySlice(xmlText)) return std::move(*c);
    }
    pugi::xml_document doc;
    xml::parseGameDataDocument(doc, xmlText, "catalogue file");
    return readCatalogue(doc.document_element(), threads);
}

// Gives nothing both when the text cannot be opened as a stream and when a slice fails later on.
// No partial catalogue comes out, so the caller can simply start again with another way of
// reading.
std::optional<Catalogue> CatalogueParser::readSliceBySlice(std::string_view xmlText) {
    auto streamed = xml::StreamedDocument::parse(xmlText, xml::kLargeRootLists);
    if (!streamed) return std::nullopt;
    return readCatalogueWith(streamed->root(), [&](RootLists& lists, const EntryTreeReader& reader) {
        return lists.readStreamed(*streamed, reader);
    });
}

Catalogue CatalogueParser::parseCatalogueElement(const pugi::xml_node& root, unsigned threads) {
    ListPool::Scope pool;
    // Checked before any reading, because entry, group and link call each other once per level of
    // nesting and a very deep tree would use up the stack.
    xml::checkNestingDepth(root, "catalogue file");
    return readCatalogue(root, threads);
}

// Does not check the nesting depth, so the caller must already know that the tree is shallow
// enough for the recursive readers.
Catalogue CatalogueParser::parseShallowCatalogueElement(const pugi::xml_node& root, unsigned threads) {
    ListPool::Scope pool;
    return readCatalogue(root, threads);
}

// For a JSON file whose large lists were left on the tape: those come from `lists`, and the
// attributes and smaller lists from `root`. As above, the depth is the caller's to check.
Catalogue CatalogueParser::parseShallowCatalogueElement(const pugi::xml_node& root, const xml::TapeLists& lists,
                                                        unsigned threads) {
    ListPool::Scope pool;
    return readCatalogue(root, threads, nullptr, &lists);
}

CatalogueParser::SharedLists CatalogueParser::parseSharedLists(const pugi::xml_node& root,
                                                              const xml::SlicedDocument* slices, unsigned threads) {
    RootLists lists;
    // The reader has no index, so association links in these lists are kept but not resolved. It
    // is a temporary, which is enough because it lives until the call ends and all tasks have
    // finished by then. This path goes through the task runner even for one thread, so the slices
    // are used whatever the thread count.
    lists.readOnThreads(root, slices, EntryTreeReader(), threads);
    SharedLists out;
    lists.moveInto(out, root);
    return out;
}

CatalogueParser::SharedLists CatalogueParser::parseSharedLists(const pugi::xml_node& root, const xml::TapeLists& tape,
                                                              unsigned threads) {
    RootLists lists;
    if (threads > 1) lists.readOnThreads(root, nullptr, EntryTreeReader(), threads, &tape);
    else lists.readWhole(root, EntryTreeReader(), &tape);
    SharedLists out;
    // The tape has to be passed here as well, or the groups would come out absent although they
    // were read.
    lists.moveInto(out, root, &tape);
    return out;
}

// This and the other single-list functions below make a reader without an index, so associations
// reached through links are not added to the entries. parseCatalogue does add them.
SharedList<SelectionEntry> CatalogueParser::parseSelectionEntries(const pugi::xml_node& e, const char* wrapper) {
    return EntryTreeReader().entries(e, wrapper);
}

SelectionEntry CatalogueParser::parseSelectionEntry(const pugi::xml_node& e) { return EntryTreeReader().entry(e); }

SharedList<SelectionEntryGroup> CatalogueParser::parseSelectionEntryGroups(const pugi::xml_node& e) {
    return EntryTreeReader().groups(e, "selectionEntryGroups");
}

SharedList<SelectionEntryGroup> CatalogueParser::parseSharedSelectionEntryGroups(const pugi::xml_node& e) {
    // Without this check a missing wrapper would be read as a list with no items, and callers
    // could not tell the two apart.
    if (!e.child("sharedSelectionEntryGroups")) return {};
    return EntryTreeReader().groups(e, "sharedSelectionEntryGroups");
}

SelectionEntryGroup CatalogueParser::parseSelectionEntryGroup(const pugi::xml_node& e) {
    return EntryTreeReader().group(e);
}

SharedList<CategoryEntry> CatalogueParser::parseCategoryEntries(const pugi::xml_node& e) {
    return xml::collectList(e, "categoryEntries", "categoryEntry", readCategoryEntry);
}

// Reads with readSharedProfile, which leaves the values as written, whereas parseProfiles below
// uses the general Profile reader. The two are not interchangeable, and the same goes for
// parseSharedRules and parseRules.
SharedList<Profile> CatalogueParser::parseSharedProfiles(const pugi::xml_node& e) {
    return xml::collectList(e, "sharedProfiles", "profile", [](const auto& x) { return readSharedProfile(x); });
}

std::vector<Characteristic> CatalogueParser::parseCharacteristics(const pugi::xml_node& e) {
    return xml::collect(e, "characteristics", "characteristic", [](const auto& x) { return readSharedCharacteristic(x); });
}

SharedList<Rule> CatalogueParser::parseSharedRules(const pugi::xml_node& e) {
    return xml::collectList(e, "sharedRules", "rule", [](const auto& x) { return readSharedRule(x); });
}

SharedList<Rule> CatalogueParser::parseRules(const pugi::xml_node& e) {
    return xml::collectList(e, "rules", "rule", xml::readAs<Rule>);
}

SharedList<Profile> CatalogueParser::parseProfiles(const pugi::xml_node& e) {
    return xml::collectList(e, "profiles", "profile", xml::readAs<Profile>);
}

SharedList<Cost> CatalogueParser::parseCosts(const pugi::xml_node& e) { return tallyhorn::parseCosts(e); }

SharedList<InfoGroup> CatalogueParser::parseInfoGroups(const pugi::xml_node& e) {
    return xml::collectList(e, "infoGroups", "infoGroup", xml::readAs<InfoGroup>);
}

// Absent when the wrapper is missing, which matches how Catalogue holds its shared info groups.
SharedList<InfoGroup> CatalogueParser::parseSharedInfoGroups(const pugi::xml_node& e) {
    return xml::collectOrAbsentWithoutWrapper(e, "sharedInfoGroups", "infoGroup", xml::readAs<InfoGroup>);
}

SharedList<CatalogueLink> CatalogueParser::parseCatalogueLinks(const pugi::xml_node& e) {
    return xml::collectList(e, "catalogueLinks", "catalogueLink", readCatalogueLink);
}

SharedList<EntryLink> parseEntryLinks(const pugi::xml_node& e) { return EntryTreeReader().links(e); }

EntryLink parseEntryLink(const pugi::xml_node& e) { return EntryTreeReader().link(e); }

// Either pointer may be null and then adds nothing. The entries are copied, so the result does not
// depend on the two records staying alive, and an id that occurs in both appears twice.
std::vector<ForceEntry> forceEntriesFor(const GameSystem* system, const Catalogue* catalogue) {
    std::vector<ForceEntry> out;
    if (system) out.insert(out.end(), system->forceEntries.begin(), system->forceEntries.end());
    if (catalogue) out.insert(out.end(), catalogue->forceEntries.begin(), catalogue->forceEntries.end());
    return out;
}

// The id is tried over both records before the name is tried at all: an entry of the catalogue
// with the right id wins over an entry of the game system that just has the right name. The result
// points into one of the two records and holds as long as its list of force entries does.
const ForceEntry* findForceEntry(const GameSystem* system, const Catalogue* catalogue, std::string_view id,
                                 std::string_view name) {
    // Looks through the game system first and then the catalogue, the order forceEntriesFor lists
    // them in, so the game system's entry wins when both match.
    const auto find = [&](auto matches) -> const ForceEntry* {
        if (system)
            for (const auto& e : system->forceEntries)
                if (matches(e)) return &e;
        if (catalogue)
            for (const auto& e : catalogue->forceEntries)
                if (matches(e)) return &e;
        return nullptr;
    };
    if (!id.empty())
        if (const ForceEntry* e = find([&](const ForceEntry& f) { return f.id == id; })) return e;
    // An empty name means that no name was given; without this line it would match the first entry
    // that has no name.
    if (name.empty()) return nullptr;
    return find([&](const ForceEntry& f) { return f.name == name; });
}

Catalogue Catalogue::emptyLibrary() {
    Catalogue c;
    c.library = true;
    // These four get a default-made list, the form used elsewhere for an absent one, while the
    // other lists keep what the Catalogue's own initialisers gave them. The id and name stay
    // empty.
    c.categoryEntries = {};
    c.sharedRules = {};
    c.rules = {};
    c.sharedProfiles = {};
    return c;
}

}  // namespace tallyhorn
