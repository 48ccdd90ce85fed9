/*
 * Keeps the collection in memory as entries and tombstones by unit id and merges it with the
 * server's. Local edits end in refresh(), which republishes the sorted list and the stage
 * configuration, then in persist(), and then in a push where the server must hear of it. pull()
 * feeds an answer to reconcile(), which compares updatedAt and tombstone times to choose what to
 * take, drop or send. An edit that has to win a merge must therefore set a new updatedAt. The
 * stage configuration and the army notes are entries too and travel the same way.
 */
#include "app/hobby/hobby_collection_service.h"

#include "app/util/json.h"
#include "core/roster/lower_case.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

namespace tallyhorn {
namespace {

std::string trimmed(std::string_view text) { return std::string(TextUtils::trim(text)); }

}  // namespace

HobbyCollectionService::HobbyCollectionService(Dependencies deps)
    : SyncedCollection({"HobbyCollection", "the hobby collection", "entries", QStringLiteral("hobby_collection")},
                       deps),
      deps_(std::move(deps)) {}

HobbyCollectionService::~HobbyCollectionService() = default;

void HobbyCollectionService::start() {
    // The store is filled before syncs are scheduled, so that a merge compares the answer with the
    // saved entries and not with an empty store.
    load();
    scheduleSyncs();
}

// ---- store ----

const HobbyCollectionEntry* HobbyCollectionService::entryFor(std::string_view unitId) const {
    return store_.find(std::string(unitId));
}

HobbyCollectionEntry* HobbyCollectionService::find(std::string_view id) { return store_.find(std::string(id)); }

void HobbyCollectionService::store(HobbyCollectionEntry entry) {
    // The id is read here, before the entry is moved away. A tombstone left beside a live entry
    // could make a later reconcile() send a deletion for it.
    removeTombstone(entry.unitId);
    store_.put(std::move(entry));
}

std::string HobbyCollectionService::armyNoteFor(std::string_view faction) const {
    const HobbyCollectionEntry* e = entryFor(hobbyArmyNoteUnitId(faction));
    return e ? e->notes : std::string();
}

std::int64_t HobbyCollectionService::modelsInStage(std::string_view stageId) const {
    std::int64_t sum = 0;
    for (const auto& e : store_.values()) {
        // The configuration entry describes the stages and holds no models of its own.
        if (e.unitId == kHobbyStageConfigId) continue;
        for (const auto& [key, n] : e.stageCounts)
            if (n > 0 && hobbyStageIdOfKey(key) == stageId) sum += n;
    }
    return sum;
}

void HobbyCollectionService::refresh() {
    std::vector<HobbyCollectionEntry> listed;
    for (const auto& e : store_.values())
        if (!isReservedHobbyUnitId(e.unitId)) listed.push_back(e);
    // Entries equal in faction and name keep their store order, so the list does not shuffle
    // between refreshes.
    std::stable_sort(listed.begin(), listed.end(), [](const HobbyCollectionEntry& a, const HobbyCollectionEntry& b) {
        const std::string fa = lowerCased(a.faction), fb = lowerCased(b.faction);
        if (fa != fb) return fa < fb;
        return lowerCased(a.name) < lowerCased(b.name);
    });
    entryList.assign(std::move(listed));
    // Raised after the list is assigned, so code that reacts to the revision finds the new list.
    revision.set(revision.value() + 1);
    // The encoded stages sit in the entry's name field. Without such an entry nullopt is applied,
    // which brings the built-in stages back, as after clearLocalStore().
    const HobbyCollectionEntry* config = entryFor(kHobbyStageConfigId);
    applyHobbyStageConfig(config ? std::optional<std::string>(config->name) : std::nullopt);
}

void HobbyCollectionService::load() {
    loadStore([this](const Json& item) {
        if (!item.is_object()) return false;
        try {
            HobbyCollectionEntry e = HobbyCollectionEntry::fromJson(item);
            // The id is the key of the store, the tombstones and the server path, so an element
            // without one is refused.
            if (e.unitId.empty()) return false;
            store(std::move(e));  // a later element with the same id replaces the earlier one
            return true;
        } catch (const std::exception& e) {
            Log::debug("HobbyCollection: entry skipped: " + std::string(e.what()));
            return false;
        }
    });
    refresh();
}

void HobbyCollectionService::persist() {
    Json list = Json::array();
    for (const auto& e : store_.values()) list.push_back(e.toJson());
    persistStore(std::move(list));
}

// ---- edits ----

void HobbyCollectionService::applyInstanceEdit(const std::string& faction, const std::string& gameSystemId,
                                               const std::string& name, const HobbyCounts& counts, const HobbyCounts& previous,
                                               const std::string& unitId, const InsertionOrderedMap<std::string>& groupLabels,
                                               std::int64_t pointsPerModel) {
    if (unitId.empty()) return;
    const HobbyCollectionEntry* existing = entryFor(unitId);
    // The work is done on copies, so the stored entry stays as it was until store() replaces it
    // whole.
    HobbyCounts result = existing ? existing->stageCounts : HobbyCounts{};
    InsertionOrderedMap<std::string> labels = existing ? existing->groupNames : InsertionOrderedMap<std::string>{};
    for (const auto& [group, label] : groupLabels) labels.set(group, label);
    // Only this instance's share leaves the entry: what other units of the id hold stays.
    for (const auto& [key, n] : previous) addHobbyCount(result, key, -n);
    // With 5 models stored under a key, 3 in previous and 4 in counts, the entry goes from 5 to 2
    // and then to 6; the 2 belong to other instances.
    for (const auto& [key, n] : counts) addHobbyCount(result, key, n);
    result = prunedHobbyCounts(result);
    const std::string notes = existing ? existing->notes : std::string();
    // An entry lives on while it has a count or a note. When both are gone it is deleted, and if
    // there was none before, nothing is written or sent.
    if (!result.empty() || !notes.empty()) {
        // A value below 1 means no estimate was given, so the stored one is kept, or 0 for a new
        // entry.
        const std::int64_t points = pointsPerModel >= 1 ? pointsPerModel : existing ? existing->pointsPerModel : 0;
        HobbyCollectionEntry entry(unitId, name, faction, gameSystemId, result, nowUtc(), std::move(labels), points, notes);
        store(entry);
        refresh();
        persist();
        pushUpsert(entry);
    } else if (existing) {
        deleteEntry(unitId);
    }
}

void HobbyCollectionService::deleteEntry(const std::string& unitId) {
    store_.remove(unitId);
    // One time serves both the tombstone and the push, so this device and the server date the
    // deletion alike.
    const DateTime at = nowUtc();
    setTombstone(unitId, at);
    refresh();
    persist();
    pushDelete(unitId, at);
}

void HobbyCollectionService::saveUnitNote(const std::string& faction, const std::string& gameSystemId, const std::string& name,
                                          std::string_view note, const std::string& unitId) {
    if (unitId.empty() || isReservedHobbyUnitId(unitId)) return;
    // A note of blanks alone becomes empty here and is treated as removing the note.
    const std::string text = trimmed(note);
    const HobbyCollectionEntry* existing = entryFor(unitId);
    if (!existing && text.empty()) return;
    // Saving the same text again must not set a new updatedAt, which could beat a real change made
    // on another device.
    if (existing && existing->notes == text) return;
    // Without counts the note was all that kept the entry, so the entry goes with it.
    if (existing && text.empty() && existing->stageCounts.empty()) {
        deleteEntry(unitId);
        return;
    }
    // For an existing entry the stored name, faction and counts stay; the arguments serve only a
    // new one.
    HobbyCollectionEntry entry = existing ? *existing : HobbyCollectionEntry(unitId, name, faction, gameSystemId, {}, nowUtc());
    entry.notes = text;
    entry.updatedAt = nowUtc();
    store(entry);
    refresh();
    persist();
    pushUpsert(entry);
}

void HobbyCollectionService::saveArmyNote(const std::string& faction, std::string_view note) {
    const std::string id = hobbyArmyNoteUnitId(faction);
    const std::string text = trimmed(note);
    if (text.empty()) {
        if (entryFor(id)) deleteEntry(id);
        return;
    }
    // The faction goes into the name field and the faction field stays empty; armyNoteFor() finds
    // the entry by its id and reads only the notes.
    HobbyCollectionEntry entry(id, faction, "", "", {}, nowUtc(), {}, 0, text);
    store(entry);
    refresh();
    persist();
    pushUpsert(entry);
}

void HobbyCollectionService::clearCounts(const std::vector<std::string>& unitIds, bool clearNotes) {
    // The whole batch carries one time, for the changed entries and the tombstones alike.
    const DateTime now = nowUtc();
    std::vector<HobbyCollectionEntry> upserts;
    std::vector<std::string> deletions;
    for (const auto& id : unitIds) {
        HobbyCollectionEntry* e = find(id);
        // An id given twice is handled once: the second time its entry is either gone or already
        // without counts.
        if (!e || isReservedHobbyUnitId(id)) continue;
        if (!e->notes.empty() && !clearNotes) {
            if (e->stageCounts.empty()) continue;
            e->stageCounts = {};
            e->updatedAt = now;
            upserts.push_back(*e);
        } else {
            store_.remove(id);
            setTombstone(id, now);
            deletions.push_back(id);
        }
    }
    if (upserts.empty() && deletions.empty()) return;
    // The batch is published and written once, and the pushes follow from the copies gathered
    // above.
    refresh();
    persist();
    for (const auto& e : upserts) pushUpsert(e);
    for (const auto& id : deletions) pushDelete(id, now);
}

void HobbyCollectionService::saveStageConfig(const std::vector<HobbyStage>& stages) {
    // The entry has a fixed id, so a new configuration replaces the old one, and the refresh()
    // below makes it active at once.
    HobbyCollectionEntry entry(std::string(kHobbyStageConfigId), encodeHobbyStageConfig(stages), "", "", {}, nowUtc());
    store(entry);
    refresh();
    persist();
    pushUpsert(entry);
}

void HobbyCollectionService::migrateStage(const std::string& from, const std::string& to) {
    const DateTime now = nowUtc();
    std::vector<HobbyCollectionEntry> changed;
    for (auto& e : store_.mutableValues()) {
        if (e.unitId == kHobbyStageConfigId) continue;
        // The keys are gathered first because erasing from stageCounts while looping over it would
        // disturb the loop.
        std::vector<std::pair<std::string, std::int64_t>> moving;
        for (const auto& [key, n] : e.stageCounts)
            if (n > 0 && hobbyStageIdOfKey(key) == from) moving.emplace_back(key, n);
        if (moving.empty()) continue;
        for (const auto& [key, n] : moving) {
            e.stageCounts.erase(key);
            // The models join those already at the target: 3 at the old stage and 2 at the new one
            // in the same group give 5.
            addHobbyCount(e.stageCounts, hobbyStageKey(hobbyGroupIdOfKey(key), to), n);
        }
        e.updatedAt = now;
        changed.push_back(e);
    }
    if (changed.empty()) return;
    refresh();
    persist();
    for (const auto& e : changed) pushUpsert(e);
}

void HobbyCollectionService::quietPointsBackfill(const std::vector<std::pair<std::string, std::int64_t>>& pointsById) {
    bool changed = false;
    for (const auto& [id, points] : pointsById) {
        if (isReservedHobbyUnitId(id) || points <= 0) continue;
        HobbyCollectionEntry* e = find(id);
        // An entry that already has points keeps them, so of two estimates for one id the first is
        // used.
        if (!e || e->pointsPerModel >= 1) continue;
        // updatedAt is left alone on purpose: with a new time, a mere estimate would count as the
        // later change in reconcile() and could override a real edit from elsewhere.
        e->pointsPerModel = points;
        changed = true;
    }
    if (!changed) return;
    refresh();
    persist();
}

Future<void> HobbyCollectionService::clearLocalStore() {
    store_.clear();
    // No deletion is pushed here, so emptying the device does not empty the server. Tombstones
    // left behind would hold back server entries no newer than they are and could send deletions
    // for them at the next merge.
    tombstones_.clear();
    cursor_.reset();
    owner_.reset();
    refresh();
    persist();
    return Future<void>::ready();
}

// ---- pushes ----

void HobbyCollectionService::pushUpsert(const HobbyCollectionEntry& entry) {
    // The entry is captured by value, so the request carries the state of this edit even if the
    // store changes before it runs.
    SyncedCollection::pushUpsert(entry.unitId, [api = deps_.api, entry] { return api->upsert(entry); });
}

void HobbyCollectionService::pushDelete(const std::string& unitId, DateTime at) {
    SyncedCollection::pushDelete(unitId, [api = deps_.api, unitId, at] { return api->deleteRemote(unitId, at); });
}

Future<void> HobbyCollectionService::trackedUpsert(HobbyCollectionEntry entry) {
    // The id is copied in its own statement because the entry is moved into the lambda below, and
    // the order in which call arguments are evaluated is not fixed.
    std::string id = entry.unitId;
    return SyncedCollection::trackedUpsert(std::move(id), [api = deps_.api, e = std::move(entry)] { return api->upsert(e); });
}

Future<void> HobbyCollectionService::trackedDelete(std::string unitId, DateTime at) {
    return SyncedCollection::trackedDelete(unitId, [api = deps_.api, unitId, at] { return api->deleteRemote(unitId, at); });
}

// ---- sync ----

Future<void> HobbyCollectionService::pull() {
    auto fetch = deps_.api->getAll(cursor_.since());
    const std::optional<RemoteHobbyCollection> answer = co_await lifetime_.guard(fetch);
    // A failed fetch gives no answer; store, tombstones and cursor then stay as they are.
    if (answer) reconcile(*answer);
}

void HobbyCollectionService::reconcile(const RemoteHobbyCollection& answer) {
    const DateTime now = nowUtc();
    bool changed = false;
    std::unordered_map<std::string, const HobbyCollectionEntry*> remote;
    // The pointers lead into the answer, not into store_, so they stay valid while the steps below
    // change the store.
    for (const auto& e : answer.entries) remote[e.unitId] = &e;  // the later one wins
    const std::set<std::string> deleted(answer.deletedIds.begin(), answer.deletedIds.end());
    const auto deletionTime = [&](const std::string& id) -> const DateTime* {
        auto it = answer.deletedAt.find(id);
        return it == answer.deletedAt.end() ? nullptr : &it->second;
    };

    // 1. Deletions from the server, unless a local change came after them.
    for (const auto& id : answer.deletedIds) {
        const DateTime* at = deletionTime(id);
        // A deletion dated 10:00 does not remove an entry edited at 10:05, which is left for step
        // 4. On equal times, or when the server gave no time, the deletion wins.
        if (const HobbyCollectionEntry* mine = entryFor(id); mine && at && *at < mine->updatedAt) continue;
        if (store_.remove(id)) changed = true;
        // A tombstone already here keeps its own time; otherwise the server's time is used, or the
        // present one if it gave none.
        if (!tombstoneOf(id)) {
            setTombstone(id, at ? *at : now);
            changed = true;
        }
        cursor_.deleteResult(id, true);
    }

    // 2. Entries from the server: the later time wins; a local deletion wins ties.
    for (const auto& theirs : answer.entries) {
        if (const DateTime* tomb = tombstoneOf(theirs.unitId)) {
            if (*tomb >= theirs.updatedAt) continue;
            removeTombstone(theirs.unitId);
            changed = true;
        }
        const HobbyCollectionEntry* mine = entryFor(theirs.unitId);
        // On equal times ours stays, so an entry that comes again unchanged causes no write.
        if (mine && !(mine->updatedAt < theirs.updatedAt)) continue;
        HobbyCollectionEntry taken = theirs;
        if (mine && !answer.notesIncluded) taken.notes = mine->notes;  // an answer without notes keeps ours
        store(std::move(taken));
        changed = true;
    }

    // 3. Notes the server lost: dated anew so that the uploads below send them again.
    if (answer.notesIncluded)
        for (auto& mine : store_.mutableValues()) {
            auto it = remote.find(mine.unitId);
            if (mine.notes.empty() || it == remote.end() || !it->second->notes.empty()) continue;
            // A lead under 1000 microseconds counts as the same version: 678 microseconds ahead
            // gets a new time, without which a lead of 0 would not be sent in step 4. A larger
            // lead is sent there anyway, and a negative one means the server's entry is newer.
            const std::int64_t ahead = mine.updatedAt.micros - it->second->updatedAt.micros;
            if (ahead >= 0 && ahead < 1000) {
                mine.updatedAt = now;
                changed = true;
            }
        }

    // 4. Uploads of what the server lacks or holds older.
    const std::vector<HobbyCollectionEntry> local = store_.values();
    for (const auto& mine : local) {
        const bool listedDeleted = deleted.count(mine.unitId) > 0;
        const DateTime* at = deletionTime(mine.unitId);
        // An id the server lists as deleted is sent again only when the local change is dated
        // after that deletion.
        if (listedDeleted && !(at && *at < mine.updatedAt)) continue;
        auto it = remote.find(mine.unitId);
        // When both sides have the entry, the later time decides. Absence from a full answer means
        // the server lacks it, so it is sent. Absence from a delta may only mean that nothing
        // changed, so it is sent just when the id is listed as deleted or an earlier upload is
        // still pending.
        const bool send = it != remote.end()
                              ? it->second->updatedAt < mine.updatedAt
                              : (!answer.delta || listedDeleted || cursor_.pendingUpserts().count(mine.unitId) > 0);
        if (send) trackedUpsert(mine).detach();
    }

    // 5. Deletions the server lacks.
    const auto tombs = tombstones_;
    // The loop runs over a copy because removeTombstone() below takes ids out of tombstones_.
    for (const auto& [id, at] : tombs) {
        if (deleted.count(id)) continue;
        auto it = remote.find(id);
        if (it != remote.end() && it->second->updatedAt >= at) continue;
        // A delta that does not name the id does not show whether the server knows of the
        // deletion, so only those still pending are sent again.
        if (answer.delta) {
            if (cursor_.pendingDeletes().count(id)) trackedDelete(id, at).detach();
            continue;
        }
        // Once a full answer lacks the id and the tombstone is older than kTombstoneMicros, it is
        // dropped, which keeps the set from growing without end. A younger one is sent again
        // below.
        if (it == remote.end() && now.micros - at.micros > kTombstoneMicros) {
            removeTombstone(id);
            cursor_.deleteResult(id, true);
            changed = true;
            continue;
        }
        trackedDelete(id, at).detach();
    }

    // Recorded last, because steps 4 and 5 read the cursor's pending uploads and deletions as they
    // stood before this answer.
    cursor_.recordResponse(answer.delta, answer.serverTime);
    // An answer that changed nothing raises no revision and rewrites no entries.
    if (changed) {
        refresh();
        persist();
    }
}

}  // namespace tallyhorn
