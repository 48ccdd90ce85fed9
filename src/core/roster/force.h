#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/roster/category.h"
#include "core/roster/selection.h"

namespace tallyhorn {

// One force of a roster: a detachment of units from one catalogue.
struct Force {
    std::string id;                            // a force made from a force entry takes its id
    std::string name;
    std::string catalogueId;
    std::string catalogueName;
    std::string catalogueRevision;
    // The force entry's id as a roster file of another builder states it; empty when the force
    // was made here (its id is then the entry's).
    std::string entryId;
    SelectionList selections;                  // top-level selections, in the order added
    std::vector<Category> categories;

    Force() = default;
    Force(std::string id, std::string name, std::string catalogueId, std::string catalogueName,
          std::string catalogueRevision)
        : id(std::move(id)), name(std::move(name)), catalogueId(std::move(catalogueId)),
          catalogueName(std::move(catalogueName)), catalogueRevision(std::move(catalogueRevision)) {}
    // A force owns its selections; it is never copied (lists share forces by pointer).
    Force(const Force&) = delete;
    Force& operator=(const Force&) = delete;
    Force(Force&&) = default;
    Force& operator=(Force&&) = default;

    // A copy with every field of the force and deep copies of its top-level selections, which
    // keep their ids: the one way to copy a force, so that no copy drops a field.
    std::shared_ptr<Force> clone() const;

    // Appends a top-level selection and returns it.
    Selection& addSelection(std::unique_ptr<Selection> selection);
    // Removes this very selection object (compared by identity); false when it is not a
    // top-level selection of the force.
    bool removeSelection(const Selection* selection);
};

}  // namespace tallyhorn
