#include "ui/unit_editor/unit_reference_hooks.h"

#include "app/reference/reference_service.h"
#include "app/reference/reference_source_resolver.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/game_data_service.h"
#include "app/shell/list_document.h"
#include "core/rules/rules_state.h"
#include "core/roster/army_list.h"
#include "core/gamedata/catalogue.h"
#include "app/base/service_registry.h"
#include "core/homebrew/homebrew_registry.h"
#include "core/reference/edition_reference_source.h"
#include "core/util/log.h"
#include "ui/base/app_snackbar.h"
#include "ui/base/navigation_service.h"
#include "ui/reference/open_list_reference.h"
#include "ui/unit_editor/edit_selection_screen.h"

namespace tallyhorn {

namespace {

std::vector<std::string> linkedLibraryNames() {
    GameDataService* gameData = ServiceRegistry::shared().find<GameDataService>();
    if (!gameData) return {};
    const auto libraries = gameData->librariesCell.value();
    return ReferenceService::extractLibraryNames(libraries.get());
}

Future<QVariant> findUnit(std::string name, std::string catalogueName, std::string entryId) {
    // A unit of the list under edit's catalogue is found as the list's view finds it: in the
    // catalogue the edit pipeline holds where the game's reference is made from its catalogues (no
    // catalogue file is read for it), and from the installed catalogues where the edition's
    // reference is not on this device.
    EditPipeline* pipeline = ServiceRegistry::shared().find<EditPipeline>();
    if (GameDataService* gameData = ServiceRegistry::shared().find<GameDataService>(); pipeline && gameData)
        if (const auto open = pipeline->documents().editorDocument())
            if (const auto list = open->list(); list && list->catalogue == catalogueName) {
                Future<std::optional<QVariant>> finding = listUnitReferenceArgument(gameData, *list, name, entryId, nullptr);
                const std::optional<QVariant> found = co_await finding;
                co_return found.value_or(QVariant());
            }
    ReferenceService service;
    const std::optional<Unit> unit = co_await service.findMatchingUnit(name, catalogueName, entryId, linkedLibraryNames());
    co_return unit ? QVariant::fromValue(*unit) : QVariant();
}

}  // namespace

void installUnitReferenceHooks() {
    EditSelectionScreen::ReferenceHooks hooks;
    hooks.available = [](const ArmyList& list) { return EditionReferenceSource::forSystemId(list.gameSystemId).isAvailable(); };
    hooks.findMatchingUnit = [](std::string name, std::string catalogueName, std::string entryId) {
        return findUnit(std::move(name), std::move(catalogueName), std::move(entryId));
    };
    hooks.openReferenceFor = [](const ArmyList& list, const Selection& unit) {
        EditPipeline* pipeline = ServiceRegistry::shared().find<EditPipeline>();
        std::string entryId = unit.entryId;
        if (const auto at = entryId.rfind("::"); at != std::string::npos) entryId = entryId.substr(at + 2);
        // The catalogue's name of the entry, not a name the user gave the unit.
        std::string name = unit.name;
        try {
            // The list's own document reads it (the list shown is open in the editor or a view).
            if (const auto document = pipeline ? pipeline->documents().find(list.id) : nullptr)
                name = document->rulesState().getSharedEntryForSelection(unit).name;
        } catch (const std::exception&) {
        }
        auto found = findUnit(name, list.catalogue, entryId);
        found.onFinished([found, name] {
            try {
                const QVariant value = found.result();
                if (!value.isValid()) {
                    AppSnackbar::error(QString(), QStringLiteral("No reference found for ") + QString::fromStdString(name));
                    return;
                }
                NavigationService::toNamed(QStringLiteral("/reference-unit"), value);
            } catch (const std::exception& e) {
                Log::error(std::string("[Reference] Error opening the datasheet: ") + e.what());
            }
        });
    };
    hooks.findMatchingDetachmentName = [](std::string name, std::string gameSystemId) -> Future<QString> {
        ReferenceService service(gameSystemId.empty() ? nullptr
                                                      : ReferenceSourceResolver::providerOf(EditionReferenceSource::forSystemId(gameSystemId)));
        const std::optional<std::string> found = co_await service.findMatchingDetachmentName(name);
        co_return found ? QString::fromStdString(*found) : QString();
    };
    hooks.isHomebrewDetachment = [](const std::string& name) { return HomebrewRegistry::isHomebrewDetachment(name); };
    EditSelectionScreen::setReferenceHooks(std::move(hooks));
}

}  // namespace tallyhorn
