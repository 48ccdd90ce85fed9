#include "app/reference/reference_hooks.h"

#include "app/reference/catalogue_reference_provider.h"
#include "app/reference/layout_image_service.h"
#include "app/reference/reference_source_resolver.h"
#include "app/reference/stratagem_service.h"
#include "app/reference/vuvi40v_reference_service.h"
#include "app/base/service_registry.h"
#include "core/homebrew/homebrew_registry.h"
#include "core/structure/detachment_reference.h"

namespace tallyhorn {

namespace {

// Catalogues hold no detachment rules, stratagems or army rules of their own.
class CatalogueDetachmentReference : public EmptyDetachmentReferenceProvider {
public:
    bool isCatalogueDerived() const override { return true; }
};

// One seam per edition, so that the queries' caches live on between calls.
std::shared_ptr<DetachmentReferenceProvider> detachmentReferenceOf(const EditionReferenceSource& source) {
    static const std::shared_ptr<DetachmentReferenceProvider> tenth = StratagemService::shared()->detachmentReference();
    static const std::shared_ptr<DetachmentReferenceProvider> eleventh = Vuvi40vReferenceService::shared()->detachmentReference();
    static const std::shared_ptr<DetachmentReferenceProvider> catalogue = std::make_shared<CatalogueDetachmentReference>();
    switch (source.kind()) {
        case ReferenceKind::thirtyNineK: return tenth;
        case ReferenceKind::vuvi40v: return eleventh;
        case ReferenceKind::catalogueDerived: return catalogue;
        case ReferenceKind::none: break;
    }
    return nullptr;
}

}  // namespace

Future<bool> StratagemReferenceHooks::check11thEditionRemoteVersion() {
    return Vuvi40vReferenceService::shared()->checkForRemoteVersionUpdate();
}

void StratagemReferenceHooks::invalidateCatalogueReference(const std::optional<std::string>& systemDir) {
    CatalogueReferenceProvider::invalidate(systemDir);
}

void installDetachmentReferenceSeam() {
    // Homebrew detachments and packs reach the detachment functions through the registry.
    installHomebrewRegistrySource();
    setActiveReferenceProvider([] { return detachmentReferenceOf(ReferenceSourceResolver::forActiveEdition()); });
    // A list's own edition, which need not be the active game's (an import, a saved list).
    setEditionReferenceProvider([](const std::string& gameSystemId) {
        return detachmentReferenceOf(EditionReferenceSource::forSystemId(gameSystemId));
    });
}

void installLayoutUpdateHook() {
    Vuvi40vReferenceService::versionCheckHook() = [] {
        if (LayoutImageService* layouts = ServiceRegistry::shared().find<LayoutImageService>()) layouts->checkForUpdate().detach();
    };
}

}  // namespace tallyhorn
