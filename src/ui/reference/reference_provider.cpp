/*
 * Picks the provider for a source, asking a replaceable function first and the resolver only when
 * none is set.
 */
#include "ui/reference/reference_provider.h"

#include "app/reference/reference_source_resolver.h"

namespace tallyhorn {
namespace {

// Returned by reference, so the setter replaces the one instance that lookups read.
std::function<std::shared_ptr<ReferenceDataProvider>(const EditionReferenceSource&)>& hook() {
    static std::function<std::shared_ptr<ReferenceDataProvider>(const EditionReferenceSource&)> h;
    return h;
}

}  // namespace

std::shared_ptr<ReferenceDataProvider> referenceProviderOf(const EditionReferenceSource& source) {
    if (hook()) return hook()(source);
    return ReferenceSourceResolver::providerOf(source);
}

void setReferenceProviderHookForTests(std::function<std::shared_ptr<ReferenceDataProvider>(const EditionReferenceSource&)> h) {
    hook() = std::move(h);
}

}  // namespace tallyhorn
