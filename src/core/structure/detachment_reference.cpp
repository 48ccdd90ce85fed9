/*
 * Keeps three process-wide slots: the active provider hook, the edition hook and the homebrew
 * source. Setters replace a slot's content, lookups read it afresh on each call, and the scoped
 * classes swap a slot's content out and put it back when destroyed.
 */
#include "core/structure/detachment_reference.h"

#include <utility>

namespace tallyhorn {

namespace {

// The process-wide seams; set at start-up, replaced by tests through the scoped setters.
ReferenceProviderHook& providerHook() {
    // A static inside the function is built on first use, so a setter may run even while other
    // globals are being initialised.
    static ReferenceProviderHook hook;
    return hook;
}

EditionReferenceHook& editionHook() {
    static EditionReferenceHook hook;
    return hook;
}

std::shared_ptr<DetachmentHomebrewSource>& installedHomebrewSource() {
    static std::shared_ptr<DetachmentHomebrewSource> source;
    return source;
}

const std::shared_ptr<DetachmentHomebrewSource>& emptyHomebrewSource() {
    static const auto none = std::make_shared<DetachmentHomebrewSource>();
    return none;
}

}  // namespace

void setActiveReferenceProvider(ReferenceProviderHook hook) { providerHook() = std::move(hook); }

std::shared_ptr<DetachmentReferenceProvider> activeReferenceProvider() {
    const ReferenceProviderHook& hook = providerHook();
    // The hook is called each time and its answer is not stored, so a change of edition shows at
    // the next lookup.
    return hook ? hook() : nullptr;
}

void setEditionReferenceProvider(EditionReferenceHook hook) { editionHook() = std::move(hook); }

std::shared_ptr<DetachmentReferenceProvider> referenceProviderFor(const std::string& gameSystemId) {
    const EditionReferenceHook& hook = editionHook();
    if (gameSystemId.empty() || !hook) return activeReferenceProvider();
    // A null answer is passed on as it is, without falling back to the active provider.
    return hook(gameSystemId);
}

ScopedReferenceProviderHook::ScopedReferenceProviderHook(ReferenceProviderHook hook)
    : previous_(std::exchange(providerHook(), std::move(hook))), previousEdition_(std::exchange(editionHook(), {})) {}

// Puts back what was installed at construction, so nested scopes must end in reverse order.
ScopedReferenceProviderHook::~ScopedReferenceProviderHook() {
    providerHook() = std::move(previous_);
    editionHook() = std::move(previousEdition_);
}

void setDetachmentHomebrewSource(std::shared_ptr<DetachmentHomebrewSource> source) {
    installedHomebrewSource() = std::move(source);
}

std::shared_ptr<DetachmentHomebrewSource> detachmentHomebrewSource() {
    const auto& source = installedHomebrewSource();
    // The one shared empty source stands in for null, so callers need no null test.
    return source ? source : emptyHomebrewSource();
}

ScopedDetachmentHomebrewSource::ScopedDetachmentHomebrewSource(std::shared_ptr<DetachmentHomebrewSource> source)
    : previous_(std::exchange(installedHomebrewSource(), std::move(source))) {}

ScopedDetachmentHomebrewSource::~ScopedDetachmentHomebrewSource() {
    installedHomebrewSource() = std::move(previous_);
}

}  // namespace tallyhorn
