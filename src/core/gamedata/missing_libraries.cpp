/*
 * Gathers the ids of the files at hand, then checks the links of the catalogue and of each library
 * against them, matching by target id but reporting by link name.
 */
#include "core/gamedata/missing_libraries.h"

#include <algorithm>
#include <set>

#include "core/gamedata/catalogue.h"

namespace tallyhorn {

std::vector<std::string> missingLibraryNames(const Catalogue& catalogue, const std::vector<Catalogue>& libraries) {
    // The catalogue's own id counts as loaded, so a library linking back to it reports nothing.
    std::set<std::string> loaded{catalogue.id};
    for (const Catalogue& l : libraries) loaded.insert(l.id);
    std::vector<const Catalogue*> files{&catalogue};
    for (const Catalogue& l : libraries) files.push_back(&l);
    std::vector<std::string> missing;
    for (const Catalogue* file : files)
        for (const auto& link : file->catalogueLinks)
            if (!loaded.count(link.targetId) && std::find(missing.begin(), missing.end(), link.name) == missing.end())
                missing.push_back(link.name);
    return missing;
}

}  // namespace tallyhorn
