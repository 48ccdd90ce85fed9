/*
 * Turns the active game or the Reference tab's choice into an EditionReferenceSource, and a source
 * into its provider, its missing-data test or its remote check. The latter three switch on the
 * source's kind, so a new kind needs a case in providerOf, downloadedReference and fetchRemote
 * alike. Nothing is cached here: the game data service is looked up in the registry on each call.
 */
#include "app/reference/reference_source_resolver.h"

#include "app/gamedata/game_data_loading.h"
#include "app/reference/catalogue_reference_provider.h"
#include "app/reference/reference_game_selection.h"
#include "app/reference/stratagem_service.h"
#include "app/reference/vuvi40v_reference_service.h"
#include "core/gamedata/game_data_ids.h"
#include "app/base/service_registry.h"

#include <QtCore/QFile>

namespace tallyhorn {

EditionReferenceSource ReferenceSourceResolver::forActiveEdition() {
    if (GameDataLoading* gameData = ServiceRegistry::shared().find<GameDataLoading>())
        return EditionReferenceSource::forSystemId(gameData->activeSystemId().toStdString());
    // Without a registered game data service the default edition stands in.
    return EditionReferenceSource::forEdition(EditionUtils::defaultEdition());
}

EditionReferenceSource ReferenceSourceResolver::forReferenceTab() {
    ReferenceTabInputs inputs;
    inputs.pickedId = ReferenceGameSelection::picked().value().toStdString();
    inputs.active = forActiveEdition();
    if (GameDataLoading* gameData = ServiceRegistry::shared().find<GameDataLoading>()) {
        for (const QString& id : gameData->installedSystemNames()) inputs.installedIds.push_back(id.toStdString());
    } else {
        // Tells the chooser that the installed games are unknown, which an empty list alone could
        // not express.
        inputs.installedKnown = false;
    }
    return chooseReferenceTabSource(inputs);
}

std::shared_ptr<ReferenceDataProvider> ReferenceSourceResolver::providerOf(const EditionReferenceSource& source) {
    switch (source.kind()) {
        case ReferenceKind::thirtyNineK: return StratagemService::shared();
        case ReferenceKind::vuvi40v: return Vuvi40vReferenceService::shared();
        case ReferenceKind::catalogueDerived:
            // A source without a system id names no catalogues to read, so it falls through to the
            // empty provider.
            if (source.systemId && !source.systemId->empty()) return CatalogueReferenceProvider::forSystem(*source.systemId);
            break;
        case ReferenceKind::none: break;
    }
    return EmptyReferenceProvider::shared();
}

namespace {

// Both services are handled through the StratagemService type; null means that the kind has no
// downloaded data of its own.
StratagemService* downloadedReference(const EditionReferenceSource& source) {
    switch (source.kind()) {
        case ReferenceKind::thirtyNineK: return StratagemService::shared().get();
        case ReferenceKind::vuvi40v: return Vuvi40vReferenceService::shared().get();
        case ReferenceKind::catalogueDerived:
        case ReferenceKind::none: break;
    }
    return nullptr;
}

}  // namespace

bool ReferenceSourceResolver::remoteDataMissing(const EditionReferenceSource& source) {
    const StratagemService* service = downloadedReference(source);
    // Data counts as missing only when it is neither in memory nor in the cache file. Memory is
    // tested first, which spares the file check once the data is loaded.
    return service && !service->cachedData() && !QFile::exists(service->cacheFile());
}

Future<bool> ReferenceSourceResolver::fetchRemote(const EditionReferenceSource& source) {
    // Each edition's check is its own (the 11th edition's hides the 10th's).
    switch (source.kind()) {
        case ReferenceKind::thirtyNineK: return StratagemService::shared()->checkForRemoteVersionUpdate();
        case ReferenceKind::vuvi40v: return Vuvi40vReferenceService::shared()->checkForRemoteVersionUpdate();
        case ReferenceKind::catalogueDerived:
        case ReferenceKind::none: break;
    }
    // Kinds with nothing to download answer false at once, without a request.
    return Future<bool>::ready(false);
}

}  // namespace tallyhorn
