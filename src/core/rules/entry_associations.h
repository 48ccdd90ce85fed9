#pragma once

#include <string_view>
#include <vector>

#include "core/gamedata/association.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/selection_entry.h"

namespace tallyhorn {

class RulesHost;

// Where association links are looked up that the catalogue reader left unresolved: such a link
// names a shared association of another loaded file (usually a library). Either part may be null.
struct SharedAssociationSource {
    const Catalogue* catalogue = nullptr;
    const std::vector<Catalogue>* libraries = nullptr;

    // The loaded catalogue and libraries of the host.
    static SharedAssociationSource of(const RulesHost& host);
};

// The shared association with the id: the catalogue's first, else the first library's that has
// one (libraries in load order); null when none has it.
const Association* findSharedAssociation(std::string_view id, const SharedAssociationSource& source);

// The associations an entry declares: its own, in order, then for each association link (in
// order) that none of its own answers by id, the shared association the link names, when found.
// The pointers are into the entry and the source's catalogues and live as long as they do.
std::vector<const Association*> entryAssociations(const SelectionEntry& entry, const SharedAssociationSource& source);

// Only those whose action is "group": the leader and support attachments the entry declares.
std::vector<const Association*> entryGroupAssociations(const SelectionEntry& entry,
                                                       const SharedAssociationSource& source);

}  // namespace tallyhorn
