#pragma once

#include <string>
#include <vector>

namespace tallyhorn {

struct Catalogue;

// The names of the libraries a loaded catalogue links to (directly or through a loaded library)
// that are not among the loaded ones, in link order, each once. A library that could not be
// found loads as an empty one, so only this tells that its units are missing.
std::vector<std::string> missingLibraryNames(const Catalogue& catalogue, const std::vector<Catalogue>& libraries);

}  // namespace tallyhorn
