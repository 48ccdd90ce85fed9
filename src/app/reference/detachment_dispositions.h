#pragma once

#include "app/util/future.h"

#include <string>
#include <vector>

namespace tallyhorn {

// What the disposition rules of 11th-edition lists ask of the reference data: the dispositions
// each detachment allows. This base answers through the core detachment functions with the
// active reference provider, so homebrew detachments are honoured the same way everywhere;
// where the reference names none or cannot be read, the loaded game data answers for the list
// being worked on.
class DetachmentDispositions {
public:
    virtual ~DetachmentDispositions() = default;

    // The dispositions the detachment allows, in the reference data's order; empty for an empty
    // name or an unknown detachment. Fails when the reference data cannot be read and the game
    // data names none either.
    virtual Future<std::vector<std::string>> dispositionsForDetachment(std::string detachmentName);
};

}  // namespace tallyhorn
