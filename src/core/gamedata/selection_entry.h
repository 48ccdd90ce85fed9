#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/gamedata/association.h"
#include "core/gamedata/constraint.h"
#include "core/gamedata/modifier.h"
#include "core/gamedata/profile.h"
#include "core/gamedata/rule.h"
#include "core/util/compact_string.h"
#include "core/util/shared_list.h"

namespace pugi { class xml_node; }

namespace tallyhorn {

struct SelectionEntry;
struct SelectionEntryGroup;
struct EntryLink;

// A link from an entry, group or document to a shared entry or group. Links made by the
// system itself may leave lists absent; readers treat an absent list as empty.
struct EntryLink {
    CompactString id;
    std::string name;
    bool hidden = false;
    bool collective = false;
    bool import = false;
    bool importDeclined = false;               // written import="false": a root link that catalogues
                                               // importing this one's root entries leave out
    CompactString targetId;                    // the shared entry's or group's id
    CompactString type;                        // "selectionEntry" or "selectionEntryGroup"
    CompactString defaultAmount;               // as written: "1", or one amount per copy "1,0,0"
    SharedList<CategoryLink> categoryLinks;
    SharedList<Modifier> modifiers;
    SharedList<ModifierGroup> modifierGroups;
    SharedList<Constraint> constraints;
    std::optional<Cost> cost;                  // the first cost of the first `costs` child
    std::int64_t number = 0;
    SharedList<EntryLink> entryLinks;
    SharedList<Cost> costs;
    SharedList<Profile> profiles;
    SharedList<SelectionEntryGroup> selectionEntryGroups;
    SharedList<SelectionEntry> selectionEntries;
    SharedList<Association> associations;      // absent when none; resolution may assign it
    SharedList<AssociationLink> associationLinks;

    bool operator==(const EntryLink&) const = default;
};

// One catalogue entry: a unit, model or upgrade.
struct SelectionEntry {
    CompactString id;
    std::string name;
    bool hidden = false;
    std::string type;                          // "unit", "model", "upgrade" as the data writes it
    SharedList<CategoryLink> categoryLinks;    // absent without a `categoryLinks` child
    SharedList<SelectionEntry> selectionEntries;
    SharedList<SelectionEntryGroup> selectionEntryGroups;
    SharedList<Cost> costs;
    std::optional<std::string> publicationId;
    std::optional<std::string> page;
    SharedList<InfoLink> infoLinks;
    SharedList<InfoGroup> infoGroups;
    SharedList<Profile> profiles;
    SharedList<EntryLink> entryLinks;
    SharedList<Constraint> constraints;
    SharedList<Rule> rules;
    SharedList<Modifier> modifiers;
    SharedList<ModifierGroup> modifierGroups = SharedList<ModifierGroup>::empty_list();
    SharedList<Association> associations;      // absent when none; resolution may assign it
    SharedList<AssociationLink> associationLinks;
    CompactString entryLinkid;                 // on copies resolved through a link: that link's id
    CompactString defaultAmount;               // as written (a link's own replaces it on its copy)

    SelectionEntry() = default;
    SelectionEntry(CompactString id, std::string name, bool hidden, std::string type)
        : id(std::move(id)), name(std::move(name)), hidden(hidden), type(std::move(type)) {}

    bool operator==(const SelectionEntry&) const = default;
};

// A group of alternative entries.
struct SelectionEntryGroup {
    CompactString id;
    std::string name;
    bool hidden = false;
    SharedList<SelectionEntry> selectionEntries = SharedList<SelectionEntry>::empty_list();
    SharedList<SelectionEntryGroup> selectionEntryGroups;
    SharedList<Constraint> constraints;
    SharedList<EntryLink> entryLinks;
    CompactString defaultSelectionEntryId;
    SharedList<Modifier> modifiers;
    SharedList<ModifierGroup> modifierGroups;
    SharedList<CategoryLink> categoryLinks;    // absent without a `categoryLinks` child

    bool operator==(const SelectionEntryGroup&) const = default;
};

// Every `entryLinks`/`entryLink`; empty when none.
SharedList<EntryLink> parseEntryLinks(const pugi::xml_node& element);
EntryLink parseEntryLink(const pugi::xml_node& element);

}  // namespace tallyhorn
