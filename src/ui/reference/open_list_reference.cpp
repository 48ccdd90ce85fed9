#include "ui/reference/open_list_reference.h"

#include "app/reference/catalogue_reference_provider.h"
#include "app/shell/game_data_service.h"
#include "app/util/qt_text.h"
#include "core/roster/army_list.h"
#include "app/reference/reference_service.h"
#include "app/reference/reference_source_resolver.h"
#include "core/reference/edition_reference_source.h"
#include "core/roster/installed_system_key.h"
#include "ui/reference/catalogue_unit_detail_screen.h"

namespace tallyhorn {

std::shared_ptr<CatalogueReferenceProvider> openListReference(const GameDataService* gameData, const ArmyList& list) {
    const std::string& key = installedSystemKey(list);
    auto provider = CatalogueReferenceProvider::forSystem(key);
    // A faction taken before is not taken again (asking the game data whether it holds the
    // catalogue costs more than the rest of a tile's click for its unit).
    if (gameData && !list.catalogue.empty() && !provider->hasFaction(list.catalogue) &&
        gameData->holdsCatalogue(toQString(key), toQString(list.catalogue)))
        provider->adopt(gameData->gameSystemCell.value(), list.catalogue, gameData->catalogueCell.value(), gameData->librariesCell.value());
    return provider;
}

namespace {

// What the lookup needs of the list, read before it waits (the list may change or go meanwhile).
struct ListReferenceKey {
    std::string catalogue;
    std::string installedId;
    std::string gameSystemId;
    EditionReferenceSource source;
    std::shared_ptr<CatalogueReferenceProvider> catalogues;  // the installed catalogues' reference
};

Future<std::optional<QVariant>> findUnitArgument(ListReferenceKey key, std::string name, std::string entryId, std::vector<std::string> libraries,
                                                 std::shared_ptr<ReferenceService> service) {
    const EditionReferenceSource& source = key.source;
    const bool catalogueDerived = source.kind() == ReferenceKind::catalogueDerived;
    // The unit is looked up in its own list's edition: a list shown in another tab may have made
    // another game the active one, and a search there finds that game's units of the name.
    const std::shared_ptr<ReferenceDataProvider> own = ReferenceSourceResolver::providerOf(source);
    if (service->activeProvider() != own &&
        service->activeProvider() == ReferenceSourceResolver::providerOf(ReferenceSourceResolver::forActiveEdition()))
        service = std::make_shared<ReferenceService>(own);
    // A game whose reference is made from its catalogues has it in its own installed folder,
    // whichever game the Reference tab shows; the list's catalogue is the one in memory.
    if (catalogueDerived && key.catalogues) {
        Future<std::optional<Unit>> own = key.catalogues->getUnitById(entryId, key.catalogue);
        if (const std::optional<Unit> unit = co_await own) co_return installedCataloguesUnitArgument(*unit, key.installedId, QString());
    }
    // A lookup in the list's own edition's reference while it is not on this device would only try
    // to read its files again, and fail: the catalogues stand in below.
    const bool editionMissing = !catalogueDerived && ReferenceSourceResolver::remoteDataMissing(source);
    if (!(editionMissing && service->activeProvider() == ReferenceSourceResolver::providerOf(source))) {
        Future<std::optional<Unit>> lookup = service->findMatchingUnit(name, key.catalogue, entryId, libraries);
        if (const std::optional<Unit> unit = co_await lookup) {
            // Its page reads the datasheet's details in the same edition, not in the Reference
            // tab's when that shows another game.
            if (service->activeProvider() == own && !key.gameSystemId.empty() &&
                ReferenceSourceResolver::providerOf(ReferenceSourceResolver::forReferenceTab()) != own)
                co_return QVariantMap{{QStringLiteral("unit"), QVariant::fromValue(*unit)}, {QStringLiteral("gameSystemId"), toQString(key.gameSystemId)}};
            co_return QVariant::fromValue(*unit);
        }
    }
    if (!catalogueDerived && key.catalogues) {
        // The edition's reference is not on this device (offline) or lacks the unit: the catalogues
        // installed for the list hold its profiles, so their reference stands in, and the page says so.
        Future<std::optional<Unit>> fromCatalogues = key.catalogues->getUnitById(entryId, key.catalogue);
        if (const std::optional<Unit> unit = co_await fromCatalogues) {
            const QString edition = toQString(std::string(source.profile().displayName));
            const QString why = editionMissing ? QStringLiteral("is not on this device.") : QStringLiteral("has no datasheet for this unit.");
            co_return installedCataloguesUnitArgument(*unit, key.installedId,
                                                      QStringLiteral("From the installed catalogues: the %1 reference %2").arg(edition, why));
        }
    }
    co_return std::nullopt;
}

}  // namespace

Future<std::optional<QVariant>> listUnitReferenceArgument(GameDataService* gameData, const ArmyList& list, std::string name,
                                                         std::string entryId, std::shared_ptr<ReferenceService> service) {
    if (!service) service = std::make_shared<ReferenceService>();
    std::vector<std::string> libraries;
    if (gameData) libraries = ReferenceService::extractLibraryNames(gameData->librariesCell.value().get());
    // The installed folder is named by the key with its data branch ("wh40k-10e_main"), which the
    // list keeps as its game-system name.
    ListReferenceKey key{list.catalogue, installedSystemKey(list), list.gameSystemId, EditionReferenceSource::forSystemId(list.gameSystemId), nullptr};
    if (!key.installedId.empty() && !entryId.empty()) key.catalogues = openListReference(gameData, list);
    return findUnitArgument(std::move(key), std::move(name), std::move(entryId), std::move(libraries), std::move(service));
}

}  // namespace tallyhorn
