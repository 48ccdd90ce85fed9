/*
 * Carries out the force sync's work on saved lists. Reads go through the list store and turn a
 * list into a force with the keys of its installed system. Creating and replacing go through the
 * lifecycle's gate: they resolve the system and faction, build a list aside, save it and answer
 * with the force read back from the result. Waits on other services pass through the lifetime
 * guard, so work still pending when the store goes is not resumed on a dead object.
 */
#include "app/drumvale/force/dru_force_list_store.h"

#include "core/edit/detail_edits.h"

#include "app/drumvale/force/force_code_actions.h"
#include "app/drumvale/force/installed_force_data.h"
#include "app/gamedata/game_data_loading.h"
#include "app/gamedata/game_system_service.h"
#include "app/lists/list_editing.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/list_store.h"
#include "core/rules/rules_state.h"
#include "app/base/service_registry.h"
#include "app/sync/list_sync_service.h"
#include "app/util/error_text.h"
#include "core/drumvale/force/force_list_codec.h"
#include "core/gamedata/game_profiles.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"
#include "core/roster/army_list_parser.h"
#include "core/util/format_error.h"
#include "core/util/log.h"

#include <map>

namespace tallyhorn {

namespace {

constexpr const char* kForceListTag = "[DruForceSync]";

// Looks in the summaries held in memory, not at the file, so a list deleted while it was being
// read is already missing here.
bool stillSaved(ListLifecycle& lists, const std::string& id) {
    for (const ArmyListMetadata& m : lists.listStore().armyListMetadata().value())
        if (m.id == id) return true;
    return false;
}

template <class T>
T& required(T* service) {
    // Runs in the constructor's initialisers, so a missing service throws before a reference
    // member could be bound to null.
    if (!service) throw StateError("AppDruForceListStore needs the application controller");
    return *service;
}

}  // namespace

// Members are initialised in the order they are declared: `services_` has to stay ahead of the
// three references, which are taken from its resolved pointers.
AppDruForceListStore::AppDruForceListStore(Dependencies deps)
    : services_(DruForceCodeActions::resolved(deps.services)),
      gameData_(required(services_.gameData)),
      editing_(required(services_.editing)),
      lists_(required(services_.lists)),
      safeToApplyData_(std::move(deps.safeToApplyData)) {}

Future<std::shared_ptr<ArmyList>> AppDruForceListStore::read(std::string id) const {
    Future<std::string> reading = lists_.listStore().getRosterXml(id);
    const std::string xml = co_await lifetime_.guard(reading);
    co_return std::make_shared<ArmyList>(ArmyListParser::parseArmyList(xml));
}

// The data version comes from the list's first force, so it tells what the list was built with
// rather than what is installed now. A list without forces passes no version.
std::optional<DruForcePayload> AppDruForceListStore::payloadOf(const ArmyList& list, const DruForceKeys& keys) {
    std::optional<std::string> version;
    if (!list.forces().empty()) version = list.forces().front()->catalogueRevision;
    return DruForceListCodec::payloadFor(list, keys, version);
}

Future<std::optional<AppDruForceListStore::Resolved>> AppDruForceListStore::resolve(DruForcePayload payload,
                                                                                     std::optional<QString> systemDir) const {
    // Replacing passes the directory of the old list, which keeps the rebuild on that list's own
    // system. Creating passes none and takes whichever Drumvale system is installed.
    if (!systemDir) {
        Future<QStringList> listing = DruForceCodeActions::installedSystemNames(services_);
        systemDir = DruForceCodeActions::installedSystem(co_await lifetime_.guard(listing));
        if (!systemDir) co_return std::nullopt;
    }
    std::optional<DruForceKeys> keys = InstalledDruForceData::keys(*systemDir);
    if (!keys) co_return std::nullopt;
    // The faction key is first brought up to date by `current`, then looked up by name. A key the
    // installed data does not have ends in nothing, not in an exception.
    std::optional<std::string> faction = keys->factions.get(keys->current(payload.faction));
    if (!faction) co_return std::nullopt;
    co_return Resolved{*systemDir, std::move(*faction), std::move(*keys)};
}

Future<std::vector<DruSyncList>> AppDruForceListStore::lists() const {
    // A copy is needed: the loop suspends at each read, and the summaries may be replaced before
    // it resumes.
    const std::vector<ArmyListMetadata> saved = lists_.listStore().armyListMetadata().value();
    // Missing keys are remembered too, as an empty entry, so ten lists of one system look its keys
    // up once whether or not they can be had.
    std::map<QString, std::optional<DruForceKeys>> keysByDir;  // for this call only
    std::vector<DruSyncList> out;
    for (const ArmyListMetadata& meta : saved) {
        if (!GameProfiles::forSystemId(meta.gameSystemId).isDrumvale()) continue;
        std::shared_ptr<ArmyList> list;
        std::string failure;
        try {
            Future<std::shared_ptr<ArmyList>> reading = read(meta.id);
            list = co_await lifetime_.guard(reading);
        } catch (...) {
            failure = describeCurrentError();
        }
        // One unreadable list is left out and the others still go through.
        if (!list) {
            // A list deleted meanwhile is no news.
            if (stillSaved(lists_, meta.id)) Log::warning(std::string(kForceListTag) + " could not read list " + meta.id + ": " + failure);
            continue;
        }
        const QString dir = InstalledDruForceData::systemDirOf(*list);
        auto cached = keysByDir.find(dir);
        if (cached == keysByDir.end()) cached = keysByDir.emplace(dir, InstalledDruForceData::keys(dir)).first;
        std::optional<DruForcePayload> payload;
        // Without keys the list is still reported, with its tie and no force, so the caller can
        // tell it from a deleted one.
        if (cached->second) payload = payloadOf(*list, *cached->second);
        out.push_back({meta.id, std::move(payload), DruForceTie::tryRead(list->druForce), meta.lastModified});
    }
    co_return out;
}

// Both phases count: the sweep that looks for updates and the step that applies them.
bool AppDruForceListStore::busy() const {
    const DataUpdateGate& gate = lists_.gate();
    return gate.isSweepRunning() || gate.isApplying();
}

QMetaObject::Connection AppDruForceListStore::changes(QObject* context, std::function<void()> listener) const {
    return QObject::connect(&lists_.listStore().armyListMetadata(), &RxValueCellBase::changed, context, std::move(listener));
}

// Runs as a consumer of the gate, and the work starts only when the gate calls the action.
// Anything thrown inside is logged and answered with nothing.
Future<std::optional<DruForceListMade>> AppDruForceListStore::create(DruForcePayload payload) const {
    std::function<Future<std::optional<DruForceListMade>>()> action = [this, payload]() -> Future<std::optional<DruForceListMade>> {
        // The coroutine is a lambda without captures that takes its state as parameters.
        // Parameters are copied into the coroutine's frame, while captures would stay in the
        // closure object, which may be gone when the coroutine resumes.
        return [](const AppDruForceListStore* self, DruForcePayload payload) -> Future<std::optional<DruForceListMade>> {
            std::optional<DruForceListMade> made;
            try {
                Future<std::optional<Resolved>> resolving = self->resolve(payload, std::nullopt);
                const std::optional<Resolved> resolved = co_await self->lifetime_.guard(resolving);
                if (!resolved) co_return std::nullopt;
                Future<DruForceBuilt> building = DruForceCodeActions::buildList(self->gameData_, self->editing_, payload, resolved->factionName,
                                                                                resolved->keys, resolved->systemDir);
                DruForceBuilt built = co_await self->lifetime_.guard(building);
                Future<std::shared_ptr<ArmyList>> importing = self->lists_.importArmyList(built.list);
                const std::shared_ptr<ArmyList> imported = co_await self->lifetime_.guard(importing);
                // The answer holds the force as read back from the imported list, not the one
                // asked for, because the build may not have been able to take over everything.
                if (auto back = payloadOf(*imported, resolved->keys)) made = DruForceListMade{imported->id, std::move(*back)};
            } catch (...) {
                Log::error(std::string(kForceListTag) + " could not make a list from a force: " + describeCurrentError());
            }
            co_return made;
        }(this, payload);
    };
    return lists_.gate().consumer<std::optional<DruForceListMade>>(GateContext{}, std::move(action));
}

// Reads the list afresh from the store, renames a copy and imports that. The list that was read is
// not changed, and the id in the answer is the one the import gave.
Future<std::optional<std::string>> AppDruForceListStore::copy(std::string id, std::string name) const {
    std::optional<std::string> copied;
    try {
        Future<std::shared_ptr<ArmyList>> reading = read(id);
        const std::shared_ptr<ArmyList> list = co_await lifetime_.guard(reading);
        ArmyList::Changes changes;
        changes.name = name;
        // The import saves the copy under a new id, which drops the tie.
        auto renamed = std::make_shared<ArmyList>(list->copyWith(changes));
        Future<std::shared_ptr<ArmyList>> importing = lists_.importArmyList(renamed);
        const std::shared_ptr<ArmyList> imported = co_await lifetime_.guard(importing);
        copied = imported->id;
    } catch (...) {
        Log::error(std::string(kForceListTag) + " could not copy list " + id + ": " + describeCurrentError());
    }
    co_return copied;
}

// Rebuilds a list from a force under its old id. Everything that can rule the rebuild out
// (reading, resolving, building, reading back) comes before the save, so giving up in those steps
// leaves the saved list alone. After the save, the open copy and the summary are brought into
// line.
Future<std::optional<DruForcePayload>> AppDruForceListStore::replace(std::string id, DruForcePayload payload,
                                                                     std::function<DruForceTie(const DruForcePayload&)> tieFor) const {
    std::function<Future<std::optional<DruForcePayload>>()> action = [this, id, payload, tieFor]() -> Future<std::optional<DruForcePayload>> {
        // Passed as parameters for the same reason as in `create`: the coroutine may outlive the
        // closure.
        return [](const AppDruForceListStore* self, std::string id, DruForcePayload payload,
                  std::function<DruForceTie(const DruForcePayload&)> tieFor) -> Future<std::optional<DruForcePayload>> {
            std::optional<DruForcePayload> result;
            try {
                Future<std::shared_ptr<ArmyList>> reading = self->read(id);
                const std::shared_ptr<ArmyList> old = co_await self->lifetime_.guard(reading);
                Future<std::optional<Resolved>> resolving = self->resolve(payload, InstalledDruForceData::systemDirOf(*old));
                const std::optional<Resolved> resolved = co_await self->lifetime_.guard(resolving);
                if (!resolved) co_return std::nullopt;
                // Handing over the old id makes the save below replace the list instead of adding
                // a second one.
                Future<DruForceBuilt> building =
                    DruForceCodeActions::buildList(self->gameData_, self->editing_, payload, resolved->factionName, resolved->keys, resolved->systemDir,
                                                   old->id, cleanDruForceName(payload.name, old->name));
                const DruForceBuilt built = co_await self->lifetime_.guard(building);
                // The build starts from an empty list and a force has no place for these in this
                // exchange, so notes and counters must be carried over by hand or the rebuild
                // would lose them.
                built.list->notes = old->notes;
                built.list->counters = old->counters;
                std::optional<DruForcePayload> back = payloadOf(*built.list, resolved->keys);
                if (!back) co_return std::nullopt;  // the old list stays as it was
                // The tie is made from the force read back, so it describes what the list really
                // holds. It is set before the save so that list and tie are written together.
                built.list->druForce = tieFor(*back).toAttribute();

                // Taken before the save, which may put a new time into the summary.
                std::optional<std::chrono::system_clock::time_point> oldTime;
                for (const ArmyListMetadata& m : self->lists_.listStore().armyListMetadata().value())
                    if (m.id == id) oldTime = m.lastModified;
                Future<void> saving = self->lists_.saveArmyList(built.list);
                co_await self->lifetime_.guard(saving);
                // Built apart from its open copy: the editor or the views holding the list take the new one.
                if (const auto underEdit = self->editing_.listUnderEdit(); underEdit && underEdit->id == id)
                    (void)self->editing_.openForEdit(built.list, {.persist = false});
                else
                    self->editing_.showInViews(built.list);
                // The rebuild is the sync's doing, not an edit: the summary keeps its time.
                std::vector<ArmyListMetadata> summaries = self->lists_.listStore().armyListMetadata().value();
                // Fetched again after the save, since the earlier summaries may be out of date.
                // Nothing suspends between this copy and the `set` below, so no other coroutine on
                // this thread can change them in between.
                for (ArmyListMetadata& m : summaries)
                    if (m.id == id) {
                        m = ArmyListMetadata::fromArmyList(*built.list);
                        // `fromArmyList` fills in a time of its own choosing, so the old one has
                        // to be put back after it.
                        m.lastModified = oldTime;
                    }
                self->lists_.listStore().armyListMetadata().set(std::move(summaries));
                // Set last, so a caller that gets a force knows that the views and the summary
                // were updated as well.
                result = std::move(back);
            } catch (...) {
                Log::error(std::string(kForceListTag) + " could not bring a force into list " + id + ": " + describeCurrentError());
            }
            co_return result;
        }(this, id, payload, tieFor);
    };
    return lists_.gate().consumer<std::optional<DruForcePayload>>(GateContext{}, std::move(action));
}

// The outcome the deletion reports is dropped; the caller learns only that it has finished.
Future<void> AppDruForceListStore::remove(std::string id) const {
    Future<bool> deleting = lists_.deleteArmyList(std::move(id));
    (void)co_await lifetime_.guard(deleting);
}

// Each check can only forbid: a running data update, a user interface not at a fitting point, or
// this list being edited. A missing callback or a sync service of another type forbids nothing.
bool AppDruForceListStore::canReplace(const std::string& id) const {
    if (busy()) return false;
    if (safeToApplyData_ && !safeToApplyData_()) return false;
    // The lifecycle's sync service: nothing registers it under its own type.
    if (const auto* sync = dynamic_cast<const ListSyncService*>(lists_.syncService()); sync && sync->isListBeingEdited(id))
        return false;
    return true;
}

// A list that cannot be read and a list without a tie give the same answer, and neither is logged.
Future<std::optional<DruForceTie>> AppDruForceListStore::tieOf(std::string id) const {
    std::optional<DruForceTie> tie;
    try {
        Future<std::shared_ptr<ArmyList>> reading = read(id);
        const std::shared_ptr<ArmyList> list = co_await lifetime_.guard(reading);
        tie = DruForceTie::tryRead(list->druForce);
    } catch (...) {
        tie.reset();
    }
    co_return tie;
}

Future<void> AppDruForceListStore::stamp(std::string id, std::optional<DruForceTie> tie) const {
    // No tie becomes no text, which the edit takes as removing the attribute.
    const std::optional<std::string> text = tie ? std::optional<std::string>(tie->toAttribute()) : std::nullopt;
    // An open list takes it through its document (whose next save keeps it), any other in its file.
    Future<bool> saving = editing_.applyToListById(id, SetCompanionForceEdit(text));
    co_await lifetime_.guard(saving);
}

}  // namespace tallyhorn
