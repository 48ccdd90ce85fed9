#include "app/hobby/hobby_collection_service.h"

#include "app/sync/bounded_wait.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"
#include "app/util/error_text.h"
#include "app/util/json.h"
#include "core/games/match_record.h"
#include "core/roster/lower_case.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace tallyhorn {
namespace {

std::string textOf(const Json& v) { return v.is_string() ? v.get<std::string>() : v.is_null() ? "" : v.dump(); }

std::string trimmed(std::string_view text) { return std::string(TextUtils::trim(text)); }

}  // namespace

HobbyCollectionService::HobbyCollectionService(Dependencies deps)
    : deps_(std::move(deps)),
      cursor_([clock = deps_.clock ? deps_.clock : &Clock::system()] { return clock->now().micros; }) {
    if (!deps_.clock) deps_.clock = &Clock::system();
}

HobbyCollectionService::~HobbyCollectionService() { onClose(); }

DateTime HobbyCollectionService::nowUtc() const { return DateTime{deps_.clock->now().micros, true}; }

QString HobbyCollectionService::directory() const {
    if (!deps_.directory.isEmpty()) return deps_.directory;
    return AppDataDirectory::shared().filePath(QStringLiteral("hobby_collection"));
}

QString HobbyCollectionService::filePath() const {
    const QString dir = directory();
    QDir().mkpath(dir);
    return dir + QStringLiteral("/index.json");
}

void HobbyCollectionService::start() {
    load();
    timer_ = deps_.clock->schedule(kFirstSync, [this] {
        timer_.reset();
        tick();
        armPeriodic();
    });
}

void HobbyCollectionService::armPeriodic() {
    timer_ = deps_.clock->schedule(kPeriod, [this] {
        timer_.reset();
        tick();
        armPeriodic();
    });
}

void HobbyCollectionService::onClose() {
    if (timer_) deps_.clock->cancel(*timer_);
    timer_.reset();
}

void HobbyCollectionService::tick() {
    if (running_) return;  // the next tick comes 300 s later
    sync().detach();
}

// ---- store ----

const HobbyCollectionEntry* HobbyCollectionService::entryFor(std::string_view unitId) const {
    auto it = index_.find(std::string(unitId));
    return it == index_.end() ? nullptr : &entries_[it->second];
}

HobbyCollectionEntry* HobbyCollectionService::find(std::string_view id) {
    auto it = index_.find(std::string(id));
    return it == index_.end() ? nullptr : &entries_[it->second];
}

void HobbyCollectionService::store(HobbyCollectionEntry entry) {
    removeTombstone(entry.unitId);
    if (HobbyCollectionEntry* existing = find(entry.unitId)) {
        *existing = std::move(entry);
        return;
    }
    index_.emplace(entry.unitId, entries_.size());
    entries_.push_back(std::move(entry));
}

bool HobbyCollectionService::removeEntry(const std::string& id) {
    auto it = index_.find(id);
    if (it == index_.end()) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
    index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].unitId, i);
    return true;
}

const DateTime* HobbyCollectionService::tombstoneOf(const std::string& id) const {
    for (const auto& [tid, at] : tombstones_)
        if (tid == id) return &at;
    return nullptr;
}

void HobbyCollectionService::setTombstone(const std::string& id, DateTime at) {
    for (auto& [tid, when] : tombstones_)
        if (tid == id) {
            when = at;
            return;
        }
    tombstones_.emplace_back(id, at);
}

bool HobbyCollectionService::removeTombstone(const std::string& id) {
    return std::erase_if(tombstones_, [&](const auto& t) { return t.first == id; }) > 0;
}

std::string HobbyCollectionService::armyNoteFor(std::string_view faction) const {
    const HobbyCollectionEntry* e = entryFor(hobbyArmyNoteUnitId(faction));
    return e ? e->notes : std::string();
}

std::int64_t HobbyCollectionService::modelsInStage(std::string_view stageId) const {
    std::int64_t sum = 0;
    for (const auto& e : entries_) {
        if (e.unitId == kHobbyStageConfigId) continue;
        for (const auto& [key, n] : e.stageCounts)
            if (n > 0 && hobbyStageIdOfKey(key) == stageId) sum += n;
    }
    return sum;
}

void HobbyCollectionService::refresh() {
    std::vector<HobbyCollectionEntry> listed;
    for (const auto& e : entries_)
        if (!isReservedHobbyUnitId(e.unitId)) listed.push_back(e);
    std::stable_sort(listed.begin(), listed.end(), [](const HobbyCollectionEntry& a, const HobbyCollectionEntry& b) {
        const std::string fa = lowerCased(a.faction), fb = lowerCased(b.faction);
        if (fa != fb) return fa < fb;
        return lowerCased(a.name) < lowerCased(b.name);
    });
    entryList.assign(std::move(listed));
    revision.set(revision.value() + 1);
    const HobbyCollectionEntry* config = entryFor(kHobbyStageConfigId);
    applyHobbyStageConfig(config ? std::optional<std::string>(config->name) : std::nullopt);
}

void HobbyCollectionService::load() {
    try {
        QFile file(filePath());
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open " + file.fileName().toStdString());
            const QByteArray bytes = file.readAll();
            const Json j = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
            if (j.is_object()) {
                // What is read before a damaged part stays.
                if (auto list = j.find("entries"); list != j.end() && !list->is_null()) {
                    if (!list->is_array()) throw std::runtime_error("\"entries\" is not a list");
                    for (const auto& item : *list) {
                        if (!item.is_object()) continue;
                        try {
                            HobbyCollectionEntry e = HobbyCollectionEntry::fromJson(item);
                            if (!e.unitId.empty()) store(std::move(e));
                        } catch (const std::exception& e) {
                            Log::debug("HobbyCollection: entry skipped: " + std::string(e.what()));
                        }
                    }
                }
                if (auto at = j.find("deletedAt"); at != j.end() && at->is_object())
                    for (auto it = at->begin(); it != at->end(); ++it)
                        if (const auto when = DateTime::parseIso8601(textOf(*it))) setTombstone(it.key(), toUtc(*when));
                if (auto ids = j.find("deletedIds"); ids != j.end() && !ids->is_null()) {
                    if (!ids->is_array()) throw std::runtime_error("\"deletedIds\" is not a list");
                    for (const auto& id : *ids)
                        if (!tombstoneOf(textOf(id))) setTombstone(textOf(id), DateTime{0, true});
                }
                if (auto o = j.find("ownerUid"); o != j.end() && o->is_string() && !o->get<std::string>().empty())
                    owner_ = o->get<std::string>();
            }
        }
    } catch (...) {
        Log::error("HobbyCollection: load failed: " + describeError(std::current_exception()));
    }
    loaded_ = true;
    refresh();
}

void HobbyCollectionService::persist() {
    try {
        Json out = Json::object();
        Json list = Json::array();
        for (const auto& e : entries_) list.push_back(e.toJson());
        out["entries"] = std::move(list);
        Json ids = Json::array();
        Json at = Json::object();
        for (const auto& [id, when] : tombstones_) {
            ids.push_back(id);
            at[id] = toUtc(when).toIso8601();
        }
        out["deletedIds"] = std::move(ids);
        out["deletedAt"] = std::move(at);
        if (owner_) out["ownerUid"] = *owner_;
        const std::string text = compactJson(out);
        writeStringAtomic(filePath(), std::string_view(text), deps_.fileOps ? *deps_.fileOps : FileOps::standard());
    } catch (...) {
        Log::error("HobbyCollection: persist failed: " + describeError(std::current_exception()));
    }
}

// ---- edits ----

void HobbyCollectionService::applyInstanceEdit(const std::string& faction, const std::string& gameSystemId,
                                               const std::string& name, const HobbyCounts& counts, const HobbyCounts& previous,
                                               const std::string& unitId, const InsertionOrderedMap<std::string>& groupLabels,
                                               std::int64_t pointsPerModel) {
    if (unitId.empty()) return;
    const HobbyCollectionEntry* existing = entryFor(unitId);
    HobbyCounts result = existing ? existing->stageCounts : HobbyCounts{};
    InsertionOrderedMap<std::string> labels = existing ? existing->groupNames : InsertionOrderedMap<std::string>{};
    for (const auto& [group, label] : groupLabels) labels.set(group, label);
    // Only this instance's share leaves the entry: what other units of the id hold stays.
    for (const auto& [key, n] : previous) addHobbyCount(result, key, -n);
    for (const auto& [key, n] : counts) addHobbyCount(result, key, n);
    result = prunedHobbyCounts(result);
    const std::string notes = existing ? existing->notes : std::string();
    if (!result.empty() || !notes.empty()) {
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
    removeEntry(unitId);
    const DateTime at = nowUtc();
    setTombstone(unitId, at);
    refresh();
    persist();
    pushDelete(unitId, at);
}

void HobbyCollectionService::saveUnitNote(const std::string& faction, const std::string& gameSystemId, const std::string& name,
                                          std::string_view note, const std::string& unitId) {
    if (unitId.empty() || isReservedHobbyUnitId(unitId)) return;
    const std::string text = trimmed(note);
    const HobbyCollectionEntry* existing = entryFor(unitId);
    if (!existing && text.empty()) return;
    if (existing && existing->notes == text) return;
    if (existing && text.empty() && existing->stageCounts.empty()) {
        deleteEntry(unitId);
        return;
    }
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
    HobbyCollectionEntry entry(id, faction, "", "", {}, nowUtc(), {}, 0, text);
    store(entry);
    refresh();
    persist();
    pushUpsert(entry);
}

void HobbyCollectionService::clearCounts(const std::vector<std::string>& unitIds, bool clearNotes) {
    const DateTime now = nowUtc();
    std::vector<HobbyCollectionEntry> upserts;
    std::vector<std::string> deletions;
    for (const auto& id : unitIds) {
        HobbyCollectionEntry* e = find(id);
        if (!e || isReservedHobbyUnitId(id)) continue;
        if (!e->notes.empty() && !clearNotes) {
            if (e->stageCounts.empty()) continue;
            e->stageCounts = {};
            e->updatedAt = now;
            upserts.push_back(*e);
        } else {
            removeEntry(id);
            setTombstone(id, now);
            deletions.push_back(id);
        }
    }
    if (upserts.empty() && deletions.empty()) return;
    refresh();
    persist();
    for (const auto& e : upserts) pushUpsert(e);
    for (const auto& id : deletions) pushDelete(id, now);
}

void HobbyCollectionService::saveStageConfig(const std::vector<HobbyStage>& stages) {
    HobbyCollectionEntry entry(std::string(kHobbyStageConfigId), encodeHobbyStageConfig(stages), "", "", {}, nowUtc());
    store(entry);
    refresh();
    persist();
    pushUpsert(entry);
}

void HobbyCollectionService::migrateStage(const std::string& from, const std::string& to) {
    const DateTime now = nowUtc();
    std::vector<HobbyCollectionEntry> changed;
    for (auto& e : entries_) {
        if (e.unitId == kHobbyStageConfigId) continue;
        std::vector<std::pair<std::string, std::int64_t>> moving;
        for (const auto& [key, n] : e.stageCounts)
            if (n > 0 && hobbyStageIdOfKey(key) == from) moving.emplace_back(key, n);
        if (moving.empty()) continue;
        for (const auto& [key, n] : moving) {
            e.stageCounts.erase(key);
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
        if (!e || e->pointsPerModel >= 1) continue;
        e->pointsPerModel = points;
        changed = true;
    }
    if (!changed) return;
    refresh();
    persist();
}

Future<void> HobbyCollectionService::clearLocalStore() {
    entries_.clear();
    index_.clear();
    tombstones_.clear();
    cursor_.reset();
    owner_.reset();
    refresh();
    persist();
    return Future<void>::ready();
}

// ---- pushes ----

Future<bool> HobbyCollectionService::online() {
    if (!deps_.isOnline) co_return true;
    auto asked = deps_.isOnline();
    auto bounded = boundedWait(*deps_.clock, asked, kOnlineLimit);
    const std::optional<bool> answer = co_await lifetime_.guard(bounded);
    co_return answer && *answer;
}

void HobbyCollectionService::pushUpsert(const HobbyCollectionEntry& entry) {
    [](HobbyCollectionService* self, HobbyCollectionEntry e) -> Future<void> {
        ++self->backgroundWork_;
        auto asking = self->online();
        const bool on = co_await self->lifetime_.guard(asking);
        --self->backgroundWork_;
        if (!on) {
            self->cursor_.upsertResult(e.unitId, false);
            co_return;
        }
        auto sending = self->trackedUpsert(std::move(e));
        co_await self->lifetime_.guard(sending);
    }(this, entry).detach();
}

void HobbyCollectionService::pushDelete(const std::string& unitId, DateTime at) {
    [](HobbyCollectionService* self, std::string id, DateTime when) -> Future<void> {
        ++self->backgroundWork_;
        auto asking = self->online();
        const bool on = co_await self->lifetime_.guard(asking);
        --self->backgroundWork_;
        if (!on) {
            self->cursor_.deleteResult(id, false);
            co_return;
        }
        auto sending = self->trackedDelete(std::move(id), when);
        co_await self->lifetime_.guard(sending);
    }(this, unitId, at).detach();
}

Future<void> HobbyCollectionService::trackedUpsert(HobbyCollectionEntry entry) {
    const std::string id = entry.unitId;
    ++backgroundWork_;
    auto sending = deps_.api->upsert(std::move(entry));
    const bool ok = co_await lifetime_.guard(sending);
    --backgroundWork_;
    cursor_.upsertResult(id, ok);
}

Future<void> HobbyCollectionService::trackedDelete(std::string unitId, DateTime at) {
    ++backgroundWork_;
    auto sending = deps_.api->deleteRemote(unitId, at);
    const bool ok = co_await lifetime_.guard(sending);
    --backgroundWork_;
    cursor_.deleteResult(unitId, ok);
}

// ---- sync ----

Future<void> HobbyCollectionService::sync() {
    if (running_) return *running_;
    Future<void> run = runSync();
    if (!run.isReady()) running_ = run;
    return run;
}

Future<void> HobbyCollectionService::runSync() {
    try {
        auto asking = online();
        const bool on = co_await lifetime_.guard(asking);
        if (on && deps_.accountId) {
            auto who = deps_.accountId();
            const std::optional<std::string> uid = co_await lifetime_.guard(who);
            if (uid && !uid->empty()) {
                if (owner_ != *uid) {
                    if (owner_) {
                        Log::info("HobbyCollection: signed-in account changed, clearing local store");
                        auto clearing = clearLocalStore();
                        co_await lifetime_.guard(clearing);
                    }
                    // A store without an owner (first sign-in, edits made signed out) is adopted
                    // as it is; the full pull that follows uploads what the server lacks.
                    cursor_.reset();
                    owner_ = *uid;
                    persist();
                }
                auto fetch = deps_.api->getAll(cursor_.since());
                const std::optional<RemoteHobbyCollection> answer = co_await lifetime_.guard(fetch);
                if (answer) reconcile(*answer);
            }
        }
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        Log::warning("HobbyCollection: sync failed: " + describeError(std::current_exception()));
    }
    running_.reset();
}

void HobbyCollectionService::reconcile(const RemoteHobbyCollection& answer) {
    const DateTime now = nowUtc();
    bool changed = false;
    std::unordered_map<std::string, const HobbyCollectionEntry*> remote;
    for (const auto& e : answer.entries) remote[e.unitId] = &e;  // the later one wins
    const std::set<std::string> deleted(answer.deletedIds.begin(), answer.deletedIds.end());
    const auto deletionTime = [&](const std::string& id) -> const DateTime* {
        auto it = answer.deletedAt.find(id);
        return it == answer.deletedAt.end() ? nullptr : &it->second;
    };

    // 1. Deletions from the server, unless a local change came after them.
    for (const auto& id : answer.deletedIds) {
        const DateTime* at = deletionTime(id);
        if (const HobbyCollectionEntry* mine = entryFor(id); mine && at && *at < mine->updatedAt) continue;
        if (removeEntry(id)) changed = true;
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
        if (mine && !(mine->updatedAt < theirs.updatedAt)) continue;
        HobbyCollectionEntry taken = theirs;
        if (mine && !answer.notesIncluded) taken.notes = mine->notes;  // an answer without notes keeps ours
        store(std::move(taken));
        changed = true;
    }

    // 3. Notes the server lost: dated anew so that the uploads below send them again.
    if (answer.notesIncluded)
        for (auto& mine : entries_) {
            auto it = remote.find(mine.unitId);
            if (mine.notes.empty() || it == remote.end() || !it->second->notes.empty()) continue;
            const std::int64_t ahead = mine.updatedAt.micros - it->second->updatedAt.micros;
            if (ahead >= 0 && ahead < 1000) {
                mine.updatedAt = now;
                changed = true;
            }
        }

    // 4. Uploads of what the server lacks or holds older.
    const std::vector<HobbyCollectionEntry> local = entries_;
    for (const auto& mine : local) {
        const bool listedDeleted = deleted.count(mine.unitId) > 0;
        const DateTime* at = deletionTime(mine.unitId);
        if (listedDeleted && !(at && *at < mine.updatedAt)) continue;
        auto it = remote.find(mine.unitId);
        const bool send = it != remote.end()
                              ? it->second->updatedAt < mine.updatedAt
                              : (!answer.delta || listedDeleted || cursor_.pendingUpserts().count(mine.unitId) > 0);
        if (send) trackedUpsert(mine).detach();
    }

    // 5. Deletions the server lacks.
    const auto tombs = tombstones_;
    for (const auto& [id, at] : tombs) {
        if (deleted.count(id)) continue;
        auto it = remote.find(id);
        if (it != remote.end() && it->second->updatedAt >= at) continue;
        if (answer.delta) {
            if (cursor_.pendingDeletes().count(id)) trackedDelete(id, at).detach();
            continue;
        }
        if (it == remote.end() && now.micros - at.micros > kTombstoneMicros) {
            removeTombstone(id);
            cursor_.deleteResult(id, true);
            changed = true;
            continue;
        }
        trackedDelete(id, at).detach();
    }

    cursor_.recordResponse(answer.delta, answer.serverTime);
    if (changed) {
        refresh();
        persist();
    }
}

}  // namespace tallyhorn
