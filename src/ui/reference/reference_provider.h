#pragma once

#include "core/reference/edition_reference_source.h"

#include <functional>
#include <memory>

namespace tallyhorn {

class ReferenceDataProvider;

// The provider the reference screens load from: the resolver's, unless a test put its own in
// place (set an empty hook to go back).
std::shared_ptr<ReferenceDataProvider> referenceProviderOf(const EditionReferenceSource& source);
void setReferenceProviderHookForTests(std::function<std::shared_ptr<ReferenceDataProvider>(const EditionReferenceSource&)> hook);

}  // namespace tallyhorn
