// The steps of a sync pass that bring each list and its force into step: settling tied lists,
// the writes and what each outcome means, refused writes, and tying what is untied.
#include "app/drumvale/force/force_sync_service.h"

#include "core/drumvale/force/force_sync_rules.h"
#include "core/util/log.h"

#include <algorithm>

namespace tallyhorn {

namespace {

constexpr const char* kForceSyncStepsTag = "[DruForceSync]";

// Either outcome says nothing about the list itself, so the steps below answer it by throwing
// Stop, which ends the whole pass and not just this list's turn.
bool cannotReach(const DruForceWrite& outcome) {
    return std::holds_alternative<DruForceUnreachable>(outcome) || std::holds_alternative<DruForceUnlinked>(outcome);
}

bool isGone(const DruForceWrite& outcome) {
    return std::holds_alternative<DruForceMissing>(outcome) || std::holds_alternative<DruForceDeleted>(outcome);
}

}  // namespace

// The base of the tie is the force's own payload, so a list that holds something else differs from
// its base and the difference counts as made here.
DruForceTie DruForceSyncService::tieOf(const DruRemoteForce& force) const { return DruForceTie{force.id, force.version, force.payload, accountId_}; }

// Keeps one refusal per list, and a newer one replaces the older. The payload is stored with it
// because wasRefused compares content.
void DruForceSyncService::refuse(const std::string& listId, const DruForcePayload& payload, const DruForceRefused& refused) {
    refused_[listId] = Refusal{refused.code, payload, refused.reason, refused.retry()};
}

// True only while the list still holds the content that was refused: any edit makes sameContent
// fail and the write is tried again. A refusal marked retry never holds a list back.
bool DruForceSyncService::wasRefused(const std::string& listId, const DruForcePayload& payload) const {
    const auto it = refused_.find(listId);
    return it != refused_.end() && !it->second.retry && it->second.payload.sameContent(payload);
}

// Adopts a force the server already holds for this list. The mirror takes it before the stamp,
// because settle looks the tie's force up there and would untie the list and create another if it
// were absent.
Future<void> DruForceSyncService::tieTo(std::string listId, DruRemoteForce force) {
    mirror_.put(force);
    auto stamping = store().stamp(listId, tieOf(force));
    co_await lifetime_.guard(stamping);
    again_ = true;  // the next pass compares the list with the force
}

// Settles one list that has a tie; list.payload must be set, as it is read unchecked. The
// parameters are taken by value, here and in the other steps, so that they outlive each
// suspension.
Future<void> DruForceSyncService::settle(DruSyncList list, DruForceTie tie, std::vector<std::string> listIds) {
    const DruRemoteForce* held = mirror_.find(tie.id);
    if (!held) {
        // The force is no longer in the mirror, so the list starts over with a new one. Untying
        // comes first: if create is refused or throws Stop, the list is left untied and a later
        // tieUntied picks it up.
        auto untying = store().stamp(list.id, std::nullopt);
        co_await lifetime_.guard(untying);
        auto making = create(list.id, *list.payload);
        co_await lifetime_.guard(making);
        co_return;
    }
    // A copy, not the pointer: the steps awaited below put and erase mirror entries while the
    // force is still needed.
    const DruRemoteForce force = *held;
    // A copy of a tied list carries the original's tie: it gets a force of its own later.
    if (force.externalId && *force.externalId != list.id &&
        std::find(listIds.begin(), listIds.end(), *force.externalId) != listIds.end()) {
        // Say list B was copied from A and both carry the tie to a force that names A. While A is
        // among listIds, B loses its tie here; if A is gone, B passes this test and goes on with
        // the force.
        auto untying = store().stamp(list.id, std::nullopt);
        co_await lifetime_.guard(untying);
        again_ = true;
        co_return;
    }
    switch (DruForceSyncRules::decide(*list.payload, tie, force.forRules())) {
    case DruSyncAction::push: {
        auto pushing = push(list.id, *list.payload, tie);
        co_await lifetime_.guard(pushing);
        break;
    }
    case DruSyncAction::pull: {
        // The result can be ignored: when the list cannot be replaced now, its tie keeps the old
        // version and the next pass reaches the same decision.
        auto pulling = bringIn(list.id, force, tie);
        (void)co_await lifetime_.guard(pulling);
        break;
    }
    case DruSyncAction::both: {
        auto merging = both(list.id, *list.payload, tie, force);
        co_await lifetime_.guard(merging);
        break;
    }
    case DruSyncAction::none:
        break;
    }
}

// Sends the list's content over the force, naming tie.version as the version it builds on. If the
// server holds a newer one it answers with a conflict, and the step turns into a merge.
Future<void> DruForceSyncService::push(std::string listId, DruForcePayload payload, DruForceTie tie) {
    if (wasRefused(listId, payload)) co_return;
    auto saving = api().save(tie.id, payload, tie.version, listId);
    const DruForceWrite outcome = co_await lifetime_.guard(saving);
    auto common = overwritten(listId, payload, tie.id, outcome);
    const bool handled = co_await lifetime_.guard(common);
    if (handled) co_return;
    if (const auto* conflict = std::get_if<DruForceConflict>(&outcome)) {
        mirror_.put(conflict->force);
        // The old tie goes along, not one made from the newer force, because its base is the
        // common ancestor the merge needs.
        auto merging = both(listId, payload, tie, conflict->force);
        co_await lifetime_.guard(merging);
    } else if (const auto* written = std::get_if<DruForceWritten>(&outcome)) {
        mirror_.put(written->force);
        refused_.erase(listId);
        // The base is the payload that was sent, not the list's content at this moment, so an edit
        // made while the write was under way still shows as a change at the next pass.
        auto stamping = store().stamp(listId, DruForceTie{tie.id, written->force.version, payload, accountId_});
        co_await lifetime_.guard(stamping);
    }
}

Future<bool> DruForceSyncService::overwritten(std::string listId, DruForcePayload payload, std::string forceId, DruForceWrite outcome) {
    // Thrown before the list or its tie is touched, so the next pass finds the same situation and
    // tries again.
    if (cannotReach(outcome)) throw Stop{};
    if (const auto* refused = std::get_if<DruForceRefused>(&outcome)) {
        refuse(listId, payload, *refused);
    } else if (isGone(outcome)) {
        // The force went: the list gets a new one.
        mirror_.erase(forceId);
        // The old tie must go before create: should the new write fail, the list would otherwise
        // still point at a force that no longer exists.
        auto untying = store().stamp(listId, std::nullopt);
        co_await lifetime_.guard(untying);
        auto making = create(listId, payload);
        co_await lifetime_.guard(making);
    } else if (const auto* taken = std::get_if<DruForceTaken>(&outcome)) {
        auto tying = tieTo(listId, taken->force);
        co_await lifetime_.guard(tying);
    } else {
        co_return false;
    }
    co_return true;
}

// Makes a force for a list that has none. On success the list is tied to the id and version the
// server gave; when the server already has a force for it, that one is adopted through tieTo
// instead.
Future<void> DruForceSyncService::create(std::string listId, DruForcePayload payload) {
    if (wasRefused(listId, payload)) co_return;
    auto making = api().create(payload, listId);
    const DruForceWrite outcome = co_await lifetime_.guard(making);
    if (cannotReach(outcome)) throw Stop{};
    if (const auto* refused = std::get_if<DruForceRefused>(&outcome)) {
        refuse(listId, payload, *refused);
    } else if (const auto* taken = std::get_if<DruForceTaken>(&outcome)) {
        auto tying = tieTo(listId, taken->force);
        co_await lifetime_.guard(tying);
    } else if (const auto* conflict = std::get_if<DruForceConflict>(&outcome)) {
        // There is no earlier tie here and so no base to merge from. The list is tied to the force
        // in the answer, and the next pass compares the two.
        auto tying = tieTo(listId, conflict->force);
        co_await lifetime_.guard(tying);
    } else if (const auto* written = std::get_if<DruForceWritten>(&outcome)) {
        mirror_.put(written->force);
        refused_.erase(listId);
        auto stamping = store().stamp(listId, DruForceTie{written->force.id, written->force.version, payload, accountId_});
        co_await lifetime_.guard(stamping);
    }
}

// Rebuilds the list from the force. False means that the list could not be replaced, either now or
// when tried. The new tie is built by the callback from what was really made: if the force has ten
// entries and the list yields nine, the base has nine, and the missing one is not taken for a
// deletion made here.
Future<bool> DruForceSyncService::bringIn(std::string listId, DruRemoteForce force, DruForceTie tie) {
    if (!store().canReplace(listId)) co_return false;
    // The tie takes what the rebuilt list yields, which may hold less than the force.
    auto rebuilding = store().replace(listId, force.payload,
                                      [tie, version = force.version](const DruForcePayload& made) { return tie.copyWith(version, made); });
    const std::optional<DruForcePayload> made = co_await lifetime_.guard(rebuilding);
    co_return made.has_value();
}

// Handles a list and a force that both moved on from tie.base. A merge is tried first; only when
// there is none are the two versions kept apart. Nothing happens while the list cannot be
// replaced, since either way may rewrite it.
Future<void> DruForceSyncService::both(std::string listId, DruForcePayload payload, DruForceTie tie, DruRemoteForce force) {
    if (!store().canReplace(listId)) co_return;
    const std::optional<DruForcePayload> merged = DruForceSyncRules::merge(tie.base, payload, force.payload);
    if (!merged) {
        // No merge: the list takes the game's version and a copy keeps the one made here.
        const std::string copyName = DruForceSyncRules::conflictedCopyName(payload.name);
        // The copy is made before the list is overwritten, for after that it is the only place the
        // local changes exist. Without a copy the list stays as it is.
        auto copying = store().copy(listId, copyName);
        const std::optional<std::string> copyId = co_await lifetime_.guard(copying);
        if (!copyId) co_return;
        auto rebuilding = store().replace(listId, force.payload,
                                          [tie, version = force.version](const DruForcePayload& made) { return tie.copyWith(version, made); });
        const std::optional<DruForcePayload> made = co_await lifetime_.guard(rebuilding);
        if (!made) {
            // The list was not rebuilt and still holds the local changes, so the copy would only
            // double it, and each further try would add another.
            auto removing = deleteOwn(*copyId);
            co_await lifetime_.guard(removing);
            co_return;
        }
        notice("Changed in both apps", "\"" + force.payload.name + "\" was changed in Drumvale and here. Your changes are in \"" + copyName + "\".");
        Log::info(std::string(kForceSyncStepsTag) + " kept both versions of a force changed on both sides");
        // The copy is a list of its own by now and needs a further pass to get its force.
        again_ = true;
        co_return;
    }
    // The game's version already contains everything changed here, so there is nothing to send and
    // only the list has to follow.
    if (merged->sameContent(force.payload)) {
        auto pulling = bringIn(listId, force, tie);
        (void)co_await lifetime_.guard(pulling);
        co_return;
    }
    // The write names force.version, not tie.version, because the merge already includes the
    // force's changes. With the tie at 3 and the force at 5, it builds on 5.
    auto saving = api().save(force.id, *merged, force.version, listId);
    const DruForceWrite outcome = co_await lifetime_.guard(saving);
    // The list still holds payload, as the merge has not been written into it. If the force is
    // gone, the new one is therefore made from payload and matches the list.
    auto common = overwritten(listId, payload, force.id, outcome);
    const bool handled = co_await lifetime_.guard(common);
    if (handled) co_return;
    if (const auto* conflict = std::get_if<DruForceConflict>(&outcome)) {
        mirror_.put(conflict->force);
        again_ = true;  // the next pass merges against the newer force
    } else if (const auto* written = std::get_if<DruForceWritten>(&outcome)) {
        const DruRemoteForce stored = written->force;
        mirror_.put(stored);
        // When the merge adds nothing to the list, a new tie is enough and the list is not
        // rebuilt. Otherwise the list takes the merged content, and its base is again what the
        // rebuild yields.
        if (merged->sameContent(payload)) {
            auto stamping = store().stamp(listId, DruForceTie{force.id, stored.version, *merged, accountId_});
            co_await lifetime_.guard(stamping);
        } else {
            auto rebuilding = store().replace(listId, *merged, [id = force.id, version = stored.version, account = accountId_](const DruForcePayload& made) {
                return DruForceTie{id, version, made, account};
            });
            (void)co_await lifetime_.guard(rebuilding);
        }
        Log::info(std::string(kForceSyncStepsTag) + " merged changes made on both sides");
    }
}

// Pairs what has no tie in three rounds: by the list id a force names, then by matchUntied on
// content, and last by creating the missing half on either side. Each round works only on what the
// earlier ones left over.
Future<void> DruForceSyncService::tieUntied(std::vector<DruSyncList> lists) {
    std::set<std::string> tiedForces;
    // A tie to another account counts as none, so after a change of account those lists are paired
    // anew. A tied list without a payload still keeps its force out of the pairing.
    for (const DruSyncList& list : lists)
        if (list.tie && list.tie->account == accountId_) tiedForces.insert(list.tie->id);
    // These pointers stay valid across the awaits because lists is a parameter by value and is not
    // changed below.
    std::vector<const DruSyncList*> untied;
    for (const DruSyncList& list : lists)
        if (list.payload && (!list.tie || list.tie->account != accountId_)) untied.push_back(&list);

    // Forces that name their list here, made by this program on another day or device.
    std::map<std::string, DruRemoteForce> named;
    for (const DruRemoteForce& force : mirror_.forces())
        if (force.externalId && !tiedForces.count(force.id)) named.insert_or_assign(*force.externalId, force);
    std::vector<const DruSyncList*> stillUntied;
    for (const DruSyncList* list : untied) {
        const auto it = named.find(list->id);
        if (it == named.end() || tiedForces.count(it->second.id)) {
            stillUntied.push_back(list);
            continue;
        }
        auto stamping = store().stamp(list->id, tieOf(it->second));
        co_await lifetime_.guard(stamping);
        tiedForces.insert(it->second.id);
        again_ = true;
    }

    std::vector<DruRemoteForce> free;
    for (const DruRemoteForce& force : mirror_.forces()) {
        if (tiedForces.count(force.id)) continue;
        const auto released = mirror_.released.find(force.id);
        // A force that names a list not found here may belong to another device, so it is not free
        // for pairing unless it was released under this account.
        if (!force.externalId || (released != mirror_.released.end() && released->second == accountId_)) free.push_back(force);
    }
    std::vector<DruForceSyncRules::UntiedList> records;
    for (const DruSyncList* list : stillUntied) records.push_back({list->changed, list->id, *list->payload});
    std::vector<DruForceSyncRules::Force> candidates;
    for (const DruRemoteForce& force : free) candidates.push_back(force.forRules());
    const auto pairs = DruForceSyncRules::matchUntied(records, candidates);

    std::set<std::string> pairedLists;
    std::set<std::string> pairedForces;
    for (const auto& pair : pairs) {
        const std::string& listId = pair.first;
        const std::string& forceId = pair.second;
        const auto force = std::find_if(free.begin(), free.end(), [&](const DruRemoteForce& f) { return f.id == forceId; });
        const auto list = std::find_if(stillUntied.begin(), stillUntied.end(), [&](const DruSyncList* l) { return l->id == listId; });
        if (force == free.end() || list == stillUntied.end()) continue;
        pairedLists.insert(listId);
        pairedForces.insert(forceId);
        const DruForceTie tie = tieOf(*force);
        // Stamped before the push, so that a Stop thrown there leaves the list tied and the pair
        // is not worked out again.
        auto stamping = store().stamp(listId, tie);
        co_await lifetime_.guard(stamping);
        // The write gives the force the list's name and claims it for the list.
        auto pushing = push(listId, *(*list)->payload, tie);
        co_await lifetime_.guard(pushing);
        mirror_.released.erase(forceId);
    }
    for (const DruSyncList* list : stillUntied) {
        if (pairedLists.count(list->id)) continue;
        auto making = create(list->id, *list->payload);
        co_await lifetime_.guard(making);
    }
    for (const DruRemoteForce& force : free) {
        if (pairedForces.count(force.id)) continue;
        if (!store().canReplace("")) break;  // the rest waits for a later pass
        auto creating = store().create(force.payload);
        const std::optional<DruForceListMade> made = co_await lifetime_.guard(creating);
        if (!made) continue;
        // The base is what the new list really holds, which may be less than the force.
        DruForceTie tie{force.id, force.version, made->payload, accountId_};
        // This write only claims the force for the new list. It sends the force's own payload
        // back, not the list's, so nothing the list could not take is lost in the game.
        auto claiming = api().save(force.id, force.payload, force.version, made->id);
        const DruForceWrite outcome = co_await lifetime_.guard(claiming);
        if (cannotReach(outcome)) {
            // The list exists already, so it is tied before the pass ends. Left untied, it and its
            // force would both count as unpaired next time.
            auto stamping = store().stamp(made->id, tie);
            co_await lifetime_.guard(stamping);
            throw Stop{};
        }
        if (const auto* written = std::get_if<DruForceWritten>(&outcome)) {
            mirror_.put(written->force);
            mirror_.released.erase(force.id);
            // The claim itself makes a new version. If it went from 4 to 5 and the tie stayed at
            // 4, the next pass would take this program's own write for a change made in the game.
            tie.version = written->force.version;
        }
        auto stamping = store().stamp(made->id, tie);
        co_await lifetime_.guard(stamping);
        Log::info(std::string(kForceSyncStepsTag) + " a force made in the game is now a list");
    }
}

}  // namespace tallyhorn
