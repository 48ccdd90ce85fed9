/*
 * Turns force codes and links into saved lists, and lists back into codes. An import runs in a
 * fixed order: fetch the text, decode it, find an installed Drumvale system, load its keys, name
 * the faction, build, save; the first step that fails ends it. `buildList` is the shared core,
 * also used without the messages by the force sync. It loads data into the shared rules state but
 * prices the new list in a state of its own, and leaves saving to its caller.
 */
#include "app/drumvale/force/force_code_actions.h"

#include "app/drumvale/force/installed_force_data.h"
#include "app/gamedata/data_version_reconcile.h"
#include "app/gamedata/game_system_service.h"
#include "app/base/snackbar_requests.h"
#include "app/gamedata/game_data_loading.h"
#include "app/lists/list_editing.h"
#include "app/lists/list_lifecycle.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"
#include "core/rules/shared_entry_index.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "app/base/service_registry.h"
#include "app/util/error_text.h"
#include "core/gamedata/game_profiles.h"
#include "core/roster/army_list.h"
#include "core/building/force_builder.h"
#include "core/roster/points_limit.h"
#include "core/roster/unique_id.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/util/format_error.h"
#include "core/util/log.h"

namespace tallyhorn {

namespace {

const QString kImportFailed = QStringLiteral("Import Failed");

// Without a snackbar service the message goes to the log, so the failure still leaves a trace.
void errorSnackbar(SnackbarRequests* notices, const QString& title, const QString& message) {
    if (notices) notices->error(title, message);
    else Log::warning(title.toStdString() + ": " + message.toStdString());
}

}  // namespace

// Fills only the gaps: a service the caller supplied wins over the registered one. One that is not
// registered either stays null, so users of the result must check. Resolving twice changes nothing
// that was already filled.
DruForceCodeActions::Services DruForceCodeActions::resolved(Services services) {
    auto& registry = ServiceRegistry::shared();
    if (!services.gameData) services.gameData = registry.find<GameDataLoading>();
    if (!services.editing) services.editing = registry.find<ListEditing>();
    if (!services.lists) services.lists = registry.find<ListLifecycle>();
    if (!services.notices) services.notices = registry.find<SnackbarRequests>();
    if (!services.gameSystems) services.gameSystems = registry.find<GameSystemService>();
    return services;
}

Future<QStringList> DruForceCodeActions::installedSystemNames(Services services) {
    services = resolved(services);
    // The game-system service is asked first; the names the game data holds are the fallback, and
    // without either the list is empty.
    if (services.gameSystems) {
        Future<std::shared_ptr<const QStringList>> listing = services.gameSystems->getDownloadedGameSystems();
        const std::shared_ptr<const QStringList> names = co_await listing;
        co_return names ? *names : QStringList();
    }
    co_return services.gameData ? services.gameData->installedSystemNames() : QStringList();
}

// A name ending in "_main" wins wherever it stands; otherwise the first Drumvale name is taken.
// With "abc_test" before "abc_main", both Drumvale, the answer is "abc_main".
std::optional<QString> DruForceCodeActions::installedSystem(const QStringList& names) {
    std::optional<QString> first;
    for (const QString& name : names) {
        if (!GameProfiles::forSystemId(name.toStdString()).isDrumvale()) continue;
        if (name.endsWith(QStringLiteral("_main"))) return name;
        if (!first) first = name;
    }
    return first;
}

Future<DruForceBuilt> DruForceCodeActions::buildList(GameDataLoading& gameData, ListEditing& editing, DruForcePayload payload,
                                                     std::string factionName, DruForceKeys keys, QString systemDir,
                                                     std::optional<std::string> id, std::optional<std::string> name) {
    // The system is loaded before its catalogue, and both must finish before the pointers below
    // are taken, since those read the shared rules state the loads fill.
    co_await gameData.loadGameSystem(systemDir);
    co_await gameData.loadCatalogue(systemDir, QString::fromStdString(factionName));
    // Built once over the data in use: a second code of the faction reuses it.
    gameData.rulesState().rules().index().populateSharedSelectionEntries();
    const GameSystem* system = gameData.rulesState().gameSystem();
    const Catalogue* catalogue = gameData.rulesState().catalogue();
    // The name is compared because the rules state is shared: a catalogue of another faction could
    // be in use there. The check on the force entries also makes the `front()` further down valid.
    if (!system || system->forceEntries.empty() || !catalogue || catalogue->name != factionName)
        throw StateError("faction data did not load");

    const std::string dir = systemDir.toStdString();
    // An id is passed when an existing list is rebuilt; otherwise a new one is made. A name given
    // by the caller is used as it is, ahead of the name in the payload.
    auto list = std::make_shared<ArmyList>(id.value_or(generateUniqueId()),
                                           name.value_or(cleanDruForceName(payload.name, factionName + " Force")), dir,
                                           ForceList{}, PointsLimit::rosterLimitsFor(dir, system));
    list->gameSystemName = dir;
    list->catalogue = factionName;
    // Priced in a state of its own over the same data (its index taken over, not built again): the
    // list under edit, its document and its state are not touched.
    std::unique_ptr<RulesState> own = editing.asideState(list);
    Force& force = addForceFromEntry(*own, *list, system->forceEntries.front(), factionName);
    force.catalogueId = catalogue->id;

    ListEditing::UpdateOptions update;
    // Nothing is written while the list is being put together; the caller decides when to save.
    update.persist = false;
    update.reassessHidden = true;
    update.recalculate = true;
    // The codec gets a callback with which it can have the half-built list recomputed in the aside
    // state while it applies the payload.
    DruForceImportReport report =
        DruForceListCodec::apply(*list, payload, keys, *own, [&editing, &own, &list, update] { editing.recomputeAside(own, list, update); });
    // Totalled only after the payload is applied, as the units it brings in are what cost points.
    list->points = CostService::calculateTotalPoints(*list, CostNames::of(system));
    // Marks the list with the installed data's version, so it counts as built with the present
    // data.
    DataVersionReconcile::stamp(*list, InstalledDruForceData::dataVersion(systemDir));
    co_return DruForceBuilt{list, std::move(report)};
}

QString DruForceCodeActions::readErrorMessage(DruForceCodeError error) {
    switch (error) {
        case DruForceCodeError::notACode: return QStringLiteral("No force code found. A force code starts with DRU1.");
        case DruForceCodeError::newerVersion:
            return QStringLiteral("This code was made by a newer version of Drumvale. Update Tallyhorn to import it.");
        case DruForceCodeError::corrupt:
        // Both kinds of damage leave the switch and share the message below. With no default case,
        // the compiler can warn when a new error value is not handled.
        case DruForceCodeError::badShape: break;
    }
    return QStringLiteral("This force code is damaged. Copy it again from where it was shared.");
}

// Answers nothing on every failure. The user gets a message that fits the step that failed, except
// when required services are missing, which is only logged.
Future<std::optional<DruForceImported>> DruForceCodeActions::importFromText(std::string text, std::string customName,
                                                                            std::shared_ptr<DruForceLinkApi> links, Services services) {
    services = resolved(services);
    SnackbarRequests* notices = services.notices;
    if (!links) links = std::make_shared<DruForceLinkApi>();
    Future<DruForceImportText> reading = links->importText(text);
    const DruForceImportText read = co_await reading;
    // Only a link that was not found gets its own wording; any other failure to get the text is
    // put down to the connection.
    if (!read.text) {
        errorSnackbar(notices, kImportFailed,
                      read.failure == DruForceLinkFailure::notFound
                          ? QStringLiteral("No force is shared at this link. Check the link, or paste the force code instead.")
                          : QStringLiteral("Could not reach Drumvale to open this link. Check your connection and try again, or "
                                           "paste the force code instead."));
        co_return std::nullopt;
    }
    const DruForceCodeRead decoded = decodeDruForceCode(*read.text);
    if (!decoded.payload) {
        // Relies on the decoder setting an error whenever it gives no payload.
        errorSnackbar(notices, kImportFailed, readErrorMessage(*decoded.error));
        co_return std::nullopt;
    }
    Future<QStringList> listing = installedSystemNames(services);
    const std::optional<QString> system = installedSystem(co_await listing);
    if (!system) {
        // Shown as a plain notice, not an error, because the code itself is fine and can be
        // imported once the system is added.
        if (notices)
            notices->show(QStringLiteral("Game System Required"),
                          QStringLiteral("Add Drumvale in Add Game System first, then import the code again."));
        co_return std::nullopt;
    }
    const std::optional<DruForceKeys> keys = InstalledDruForceData::keys(*system);
    if (!keys) {
        errorSnackbar(notices, kImportFailed, QStringLiteral("Drumvale data is incomplete. Check for game data updates and try again."));
        co_return std::nullopt;
    }
    const std::optional<std::string> faction = keys->factions.get(keys->current(decoded.payload->faction));
    if (!faction) {
        errorSnackbar(notices, kImportFailed, QStringLiteral("This code is for a faction this version of the game data does not have."));
        co_return std::nullopt;
    }
    // Checked this late because the steps above do not need these three, so a damaged code or an
    // unknown faction is still explained to the user.
    if (!services.gameData || !services.editing || !services.lists) {
        Log::error("Force code import failed: no application controller");
        co_return std::nullopt;
    }
    // A name of spaces only counts as none, so `buildList` falls back to the name in the payload.
    const QString trimmed = QString::fromStdString(customName).trimmed();
    const std::optional<std::string> name = trimmed.isEmpty() ? std::nullopt : std::optional<std::string>(trimmed.toStdString());
    std::optional<DruForceImported> imported;
    try {
        Future<DruForceBuilt> building =
            buildList(*services.gameData, *services.editing, *decoded.payload, *faction, *keys, *system, std::nullopt, name);
        DruForceBuilt built = co_await building;
        Future<std::shared_ptr<ArmyList>> saving = services.lists->importArmyList(built.list);
        std::shared_ptr<ArmyList> saved = co_await saving;
        // Logged before the next statement moves the notes out of the report.
        Log::info("Force code imported: " + std::to_string(built.report.units) + " unit(s), " +
                  std::to_string(built.report.notes.size()) + " note(s)");
        imported = DruForceImported{std::move(saved), std::move(built.report.notes)};
    } catch (...) {
        Log::error("Force code import failed: " + describeCurrentError());
    }
    // One general message covers whatever was thrown while building or saving; the cause is in the
    // log.
    if (!imported) errorSnackbar(notices, kImportFailed, QStringLiteral("The force could not be built from this code."));
    co_return imported;
}

// For a request made by the user: a list that gives no payload is answered with a message. The
// version written into the code is that of the installed data, not the one recorded in the list.
std::optional<std::string> DruForceCodeActions::codeFor(const ArmyList& list, Services services) {
    services = resolved(services);
    const QString dir = InstalledDruForceData::systemDirOf(list);
    std::optional<DruForcePayload> payload;
    if (const auto keys = InstalledDruForceData::keys(dir))
        payload = DruForceListCodec::payloadFor(list, *keys, InstalledDruForceData::dataVersion(dir));
    if (!payload) {
        errorSnackbar(services.notices, QStringLiteral("Force Code"),
                      QStringLiteral("This list cannot be turned into a force code. Check for game data updates and try again."));
        return std::nullopt;
    }
    return encodeDruForceCode(*payload);
}

// The quiet counterpart of `codeFor`: it shows no message, returns early for lists of other games,
// and turns an exception into a log line, so a caller can go on without a code.
std::optional<std::string> DruForceCodeActions::sharedCodeFor(const ArmyList& list) {
    if (!GameProfiles::forSystemId(list.gameSystemId).isDrumvale()) return std::nullopt;
    try {
        const QString dir = InstalledDruForceData::systemDirOf(list);
        const auto keys = InstalledDruForceData::keys(dir);
        if (!keys) return std::nullopt;
        const auto payload = DruForceListCodec::payloadFor(list, *keys, InstalledDruForceData::dataVersion(dir));
        if (!payload) return std::nullopt;
        return encodeDruForceCode(*payload);
    } catch (...) {
        Log::warning("No force code for \"" + list.name + "\": " + describeCurrentError());
        return std::nullopt;
    }
}

}  // namespace tallyhorn
