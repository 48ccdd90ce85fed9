#pragma once

#include "app/util/future.h"

#include <string>
#include <vector>

namespace tallyhorn {

// What the disposition rules of 11th-edition lists ask of the reference data: the dispositions
// each detachment allows. This base answers through the core detachment functions with the
// active reference provider, so homebrew detachments are honoured the same way everywhere;
// while no provider is installed it allows none, so no disposition is ever chosen for the user.
class DetachmentDispositions {
public:
    virtual ~DetachmentDispositions() = default;

    // The dispositions the detachment allows, in the reference data's order; empty for an empty
    // name or an unknown detachment. Fails when the reference data cannot be read.
    virtual Future<std::vector<std::string>> dispositionsForDetachment(std::string detachmentName);
};

}  // namespace tallyhorn
