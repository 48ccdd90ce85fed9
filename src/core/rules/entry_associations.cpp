/*
 * Gathers the associations an entry can use, following links into a catalogue and then its
 * libraries. Results are pointers into those objects, so nothing is copied and their owners must
 * outlive them.
 */
#include "core/rules/entry_associations.h"

#include <algorithm>

#include "core/rules/rules_host.h"

namespace tallyhorn {

namespace {

// A linear scan, so the first of several associations with the same id wins.
const Association* findIn(const Catalogue& catalogue, std::string_view id) {
    for (const auto& association : catalogue.sharedAssociations)
        if (association.id == id) return &association;
    return nullptr;
}

}  // namespace

SharedAssociationSource SharedAssociationSource::of(const RulesHost& host) {
    return {host.catalogue(), host.libraries()};
}

// A null catalogue or library list is skipped, so an empty source finds nothing.
const Association* findSharedAssociation(std::string_view id, const SharedAssociationSource& source) {
    if (source.catalogue)
        if (const Association* found = findIn(*source.catalogue, id)) return found;
    if (source.libraries)
        for (const auto& library : *source.libraries)
            if (const Association* found = findIn(library, id)) return found;
    return nullptr;
}

std::vector<const Association*> entryAssociations(const SelectionEntry& entry, const SharedAssociationSource& source) {
    std::vector<const Association*> out;
    for (const auto& association : entry.associations) out.push_back(&association);
    for (const auto& link : entry.associationLinks) {
        const bool resolved = std::any_of(entry.associations.begin(), entry.associations.end(),
                                          [&](const Association& own) { return own.id == link.targetId; });
        // Skipping the link keeps an association the entry already holds from being listed twice.
        // Two links to one shared association still list it twice, and a link found nowhere is
        // dropped silently.
        if (resolved) continue;
        if (const Association* shared = findSharedAssociation(link.targetId, source)) out.push_back(shared);
    }
    return out;
}

std::vector<const Association*> entryGroupAssociations(const SelectionEntry& entry,
                                                       const SharedAssociationSource& source) {
    std::vector<const Association*> out = entryAssociations(entry, source);
    // Order is kept among those that stay.
    std::erase_if(out, [](const Association* association) { return association->action != "group"; });
    return out;
}

}  // namespace tallyhorn
