#pragma once

#include "app/util/future.h"

#include <string>
#include <vector>

namespace tallyhorn {

// What the disposition rules of 11th-edition lists ask of the reference data: the dispositions
// each detachment allows. This base knows no reference data and allows none, so no disposition
// is ever chosen for the user; the reference service derives from it.
class DetachmentDispositions {
public:
    virtual ~DetachmentDispositions() = default;

    // The dispositions the detachment allows, in the reference data's order; empty for an empty
    // name or an unknown detachment. May fail when the reference data cannot be read.
    virtual Future<std::vector<std::string>> dispositionsForDetachment(std::string detachmentName) {
        (void)detachmentName;
        return Future<std::vector<std::string>>::ready({});
    }
};

}  // namespace tallyhorn
