/*
 * Looks a name up without building a string; a miss alone copies the name and normalises it.
 */
#include "core/textimport/normalized_names.h"

#include "core/textimport/import_name_matcher.h"

namespace tallyhorn {

const std::string& NormalizedNames::of(std::string_view name) {
    auto it = keys_.find(name);
    if (it == keys_.end()) it = keys_.emplace(std::string(name), ImportNameMatcher::normalize(name)).first;
    return it->second;
}

}  // namespace tallyhorn
