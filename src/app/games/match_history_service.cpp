#include "app/games/match_history_service.h"

#include "app/sync/bounded_wait.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"
#include "app/util/error_text.h"
#include "app/util/json.h"
#include "core/roster/lower_case.h"
#include "core/util/log.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUrl>

#include <algorithm>
#include <set>
#include <unordered_set>

namespace tallyhorn {
namespace {

DateTime fromUtcTime(UtcTime t) { return DateTime{t.micros, true}; }

Json storeJson(const std::vector<MatchRecord>& records, const std::vector<std::pair<std::string, DateTime>>& tombstones,
               const std::optional<std::string>& owner) {
    Json out;
    Json list = Json::array();
    for (const auto& r : records) list.push_back(r.toJson());
    out["records"] = std::move(list);
    Json ids = Json::array();
    Json at = Json::object();
    for (const auto& [id, when] : tombstones) {
        ids.push_back(id);
        at[id] = when.toIso8601();
    }
    out["deletedIds"] = std::move(ids);
    out["deletedAt"] = std::move(at);
    if (owner) out["ownerUid"] = *owner;
    return out;
}

}  // namespace

MatchHistoryService::MatchHistoryService(Dependencies deps)
    : deps_(std::move(deps)),
      cursor_([clock = deps_.clock ? deps_.clock : &Clock::system()] { return clock->now().micros; }) {
    if (!deps_.clock) deps_.clock = &Clock::system();
}

MatchHistoryService::~MatchHistoryService() { onClose(); }

DateTime MatchHistoryService::nowUtc() const { return fromUtcTime(deps_.clock->now()); }

QString MatchHistoryService::directory() const {
    if (!deps_.directory.isEmpty()) return deps_.directory;
    return AppDataDirectory::shared().filePath(QStringLiteral("match_history"));
}

QString MatchHistoryService::filePath() const { return directory() + QStringLiteral("/index.json"); }

QString MatchHistoryService::asidePath(const std::string& ownerId) const {
    // The id comes from the server: encoded so that it can only ever name a file in this folder.
    const QByteArray safe = QUrl::toPercentEncoding(QString::fromStdString(ownerId), QByteArray(), QByteArray("."));
    return directory() + "/" + QString::fromLatin1(safe) + QStringLiteral(".json");
}

void MatchHistoryService::start() {
    auto loading = load();
    loading.onFinished([this] {
        timer_ = deps_.clock->schedule(kFirstSync, [this] {
            timer_.reset();
            tick();
            armPeriodic();
        });
    });
}

void MatchHistoryService::armPeriodic() {
    timer_ = deps_.clock->schedule(kPeriod, [this] {
        timer_.reset();
        tick();
        armPeriodic();
    });
}

void MatchHistoryService::onClose() {
    if (timer_) deps_.clock->cancel(*timer_);
    timer_.reset();
}

void MatchHistoryService::tick() {
    // A tick while a run is under way is skipped; the next one comes 300 s later.
    if (running_) return;
    sync().detach();
}

// ---- store ----

const MatchRecord* MatchHistoryService::find(const std::string& id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &store_[it->second];
}

void MatchHistoryService::store(MatchRecord record) {
    auto it = index_.find(record.id());
    if (it != index_.end()) {
        store_[it->second] = std::move(record);
        return;
    }
    index_.emplace(record.id(), store_.size());
    store_.push_back(std::move(record));
}

bool MatchHistoryService::removeRecord(const std::string& id) {
    auto it = index_.find(id);
    if (it == index_.end()) return false;
    store_.erase(store_.begin() + static_cast<std::ptrdiff_t>(it->second));
    index_.clear();
    for (std::size_t i = 0; i < store_.size(); ++i) index_.emplace(store_[i].id(), i);
    return true;
}

const DateTime* MatchHistoryService::tombstoneOf(const std::string& id) const {
    for (const auto& [tid, at] : tombstones_)
        if (tid == id) return &at;
    return nullptr;
}

void MatchHistoryService::setTombstone(const std::string& id, DateTime at) {
    for (auto& [tid, when] : tombstones_)
        if (tid == id) {
            when = at;
            return;
        }
    tombstones_.emplace_back(id, at);
}

void MatchHistoryService::removeTombstone(const std::string& id) {
    std::erase_if(tombstones_, [&](const auto& t) { return t.first == id; });
}

void MatchHistoryService::refresh() {
    std::vector<MatchRecord> sorted = store_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MatchRecord& a, const MatchRecord& b) { return a.completedAt().micros > b.completedAt().micros; });
    records.assign(std::move(sorted));
}

bool MatchHistoryService::readStore(const QString& path, std::vector<MatchRecord>& out,
                                    std::vector<std::pair<std::string, DateTime>>& tombstones,
                                    std::optional<std::string>& owner) const {
    QFile file(path);
    if (!file.exists()) return false;
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open " + path.toStdString());
    const QByteArray bytes = file.readAll();
    const Json j = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    if (!j.is_object()) return true;  // valid JSON of another shape: nothing to take
    std::unordered_map<std::string, std::size_t> at;
    if (auto list = j.find("records"); list != j.end() && list->is_array())
        for (const auto& item : *list)
            if (auto r = MatchRecord::tryDecode(item)) {
                if (auto it = at.find(r->id()); it != at.end()) out[it->second] = std::move(*r);  // the later one wins
                else {
                    at.emplace(r->id(), out.size());
                    out.push_back(std::move(*r));
                }
            }
    const auto hasTomb = [&](const std::string& id) {
        return std::any_of(tombstones.begin(), tombstones.end(), [&](const auto& t) { return t.first == id; });
    };
    if (auto deletedAt = j.find("deletedAt"); deletedAt != j.end() && deletedAt->is_object())
        for (auto it = deletedAt->begin(); it != deletedAt->end(); ++it) {
            if (!it->is_string()) continue;
            const auto when = DateTime::parseIso8601(it->get<std::string>());
            if (when && !hasTomb(it.key())) tombstones.emplace_back(it.key(), toUtc(*when));
        }
    if (auto ids = j.find("deletedIds"); ids != j.end() && ids->is_array())
        for (const auto& id : *ids) {
            const std::string text = id.is_string() ? id.get<std::string>() : id.dump();
            if (!hasTomb(text)) tombstones.emplace_back(text, DateTime{0, true});
        }
    if (auto o = j.find("ownerUid"); o != j.end() && o->is_string() && !o->get<std::string>().empty()) owner = o->get<std::string>();
    return true;
}

Future<void> MatchHistoryService::load() {
    try {
        std::vector<MatchRecord> read;
        std::vector<std::pair<std::string, DateTime>> tombs;
        std::optional<std::string> owner;
        const bool found = [&] {
            try {
                return readStore(filePath(), read, tombs, owner);
            } catch (...) {
                // Keep what was read before the failure.
                for (auto& r : read) store(std::move(r));
                for (auto& t : tombs) setTombstone(t.first, t.second);
                read.clear();
                tombs.clear();
                throw;
            }
        }();
        (void)found;
        for (auto& r : read) store(std::move(r));
        for (auto& t : tombs) setTombstone(t.first, t.second);
        if (owner) owner_ = owner;
    } catch (...) {
        Log::error("MatchHistory: load failed: " + describeError(std::current_exception()));
    }
    loaded_ = true;
    refresh();
    co_return;
}

Future<void> MatchHistoryService::persist() {
    try {
        const std::string text = compactJson(storeJson(store_, tombstones_, owner_));
        writeStringAtomic(filePath(), std::string_view(text), deps_.fileOps ? *deps_.fileOps : FileOps::standard());
    } catch (...) {
        Log::error("MatchHistory: persist failed: " + describeError(std::current_exception()));
    }
    co_return;
}

// ---- changes ----

Future<void> MatchHistoryService::addRecord(MatchRecord record) {
    const std::string id = record.id();
    removeTombstone(id);
    // A deletion of this id is no longer wanted (this also clears a stale pending upload,
    // which the push below sets again when it cannot send).
    cursor_.deleteResult(id, true);
    store(record);
    refresh();
    auto writing = persist();
    co_await lifetime_.guard(writing);
    pushInsert(record);
}

Future<void> MatchHistoryService::updateRecord(MatchRecord record) {
    if (tombstoneOf(record.id())) co_return;
    store(record);
    refresh();
    auto writing = persist();
    co_await lifetime_.guard(writing);
    pushInsert(record);
}

Future<void> MatchHistoryService::deleteRecord(std::string matchId) {
    removeRecord(matchId);
    setTombstone(matchId, nowUtc());
    refresh();
    auto writing = persist();
    co_await lifetime_.guard(writing);
    pushDelete(matchId);
}

Future<void> MatchHistoryService::clearLocalStore() {
    if (owner_ && (!store_.empty() || !tombstones_.empty())) {
        // Set aside, not deleted: unsent matches and deletions of this account go up at its
        // next sign-in, and never into another account.
        try {
            const std::string text = compactJson(storeJson(store_, tombstones_, owner_));
            writeStringAtomic(asidePath(*owner_), std::string_view(text), deps_.fileOps ? *deps_.fileOps : FileOps::standard());
        } catch (...) {
            Log::error("MatchHistory: persist failed: " + describeError(std::current_exception()));
        }
    }
    store_.clear();
    index_.clear();
    tombstones_.clear();
    cursor_.reset();
    owner_.reset();
    invites.assign({});
    refresh();
    auto writing = persist();
    co_await lifetime_.guard(writing);
}

void MatchHistoryService::mergeAside(const std::string& uid) {
    const QString path = asidePath(uid);
    std::vector<MatchRecord> read;
    std::vector<std::pair<std::string, DateTime>> tombs;
    std::optional<std::string> owner;
    try {
        if (!readStore(path, read, tombs, owner)) return;
    } catch (...) {
        Log::error("MatchHistory: load failed: " + describeError(std::current_exception()));
        return;  // the file stays for a later try
    }
    for (auto& [id, at] : tombs) {
        if (const DateTime* mine = tombstoneOf(id); !mine || mine->micros < at.micros) setTombstone(id, at);
        removeRecord(id);
    }
    for (auto& r : read) {
        if (tombstoneOf(r.id())) continue;
        const MatchRecord* mine = find(r.id());
        if (!mine || mine->updatedAt().micros < r.updatedAt().micros) store(std::move(r));
    }
    QFile::remove(path);
}

std::vector<std::string> MatchHistoryService::allTags() const {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    const auto take = [&](const std::vector<std::string>& tags) {
        for (const auto& t : tags)
            if (seen.insert(lowerCased(t)).second) out.push_back(t);
    };
    for (const auto& r : store_) take(r.game().tags);
    if (deps_.activeGameTags) take(deps_.activeGameTags());
    std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return lowerCased(a) < lowerCased(b); });
    return out;
}

void MatchHistoryService::addGame(const GameScoreState& game, const QDateTime& completedAt) {
    const DateTime at{completedAt.toMSecsSinceEpoch() * 1000, true};
    addRecord(MatchRecord::fromGame(game, at)).detach();
}

// ---- uploads ----

Future<bool> MatchHistoryService::online() {
    if (!deps_.isOnline) co_return true;
    auto asked = deps_.isOnline();
    auto bounded = boundedWait(*deps_.clock, asked, kOnlineLimit);
    const std::optional<bool> answer = co_await lifetime_.guard(bounded);
    co_return answer && *answer;
}

void MatchHistoryService::pushInsert(const MatchRecord& record) {
    [](MatchHistoryService* self, MatchRecord r) -> Future<void> {
        ++self->backgroundWork_;
        auto asking = self->online();
        const bool on = co_await self->lifetime_.guard(asking);
        --self->backgroundWork_;
        if (!on) {
            self->cursor_.upsertResult(r.id(), false);
            co_return;
        }
        auto sending = self->trackedInsert(std::move(r));
        co_await self->lifetime_.guard(sending);
    }(this, record).detach();
}

void MatchHistoryService::pushDelete(const std::string& id) {
    [](MatchHistoryService* self, std::string matchId) -> Future<void> {
        ++self->backgroundWork_;
        auto asking = self->online();
        const bool on = co_await self->lifetime_.guard(asking);
        --self->backgroundWork_;
        if (!on) {
            self->cursor_.deleteResult(matchId, false);
            co_return;
        }
        auto sending = self->trackedDelete(std::move(matchId));
        co_await self->lifetime_.guard(sending);
    }(this, id).detach();
}

Future<void> MatchHistoryService::trackedInsert(MatchRecord record) {
    const std::string id = record.id();
    ++backgroundWork_;
    auto sending = deps_.api->insert(std::move(record));
    const bool ok = co_await lifetime_.guard(sending);
    --backgroundWork_;
    cursor_.upsertResult(id, ok);
}

Future<void> MatchHistoryService::trackedDelete(std::string id) {
    ++backgroundWork_;
    auto sending = deps_.api->deleteRemote(id);
    const bool ok = co_await lifetime_.guard(sending);
    --backgroundWork_;
    cursor_.deleteResult(id, ok);
}

// ---- sync ----

Future<void> MatchHistoryService::sync() {
    if (running_) return *running_;
    Future<void> run = runSync();
    if (!run.isReady()) running_ = run;
    return run;
}

Future<void> MatchHistoryService::runSync() {
    try {
        auto asking = online();
        const bool on = co_await lifetime_.guard(asking);
        if (on && deps_.accountId) {
            auto who = deps_.accountId();
            const std::optional<std::string> uid = co_await lifetime_.guard(who);
            if (uid && !uid->empty()) {
                if (owner_ != *uid) {
                    if (owner_) {
                        Log::info("MatchHistory: signed-in account changed, clearing local store");
                        auto clearing = clearLocalStore();
                        co_await lifetime_.guard(clearing);
                    }
                    cursor_.reset();
                    owner_ = *uid;
                    // This account's matches set aside at its sign-out come back before the
                    // full fetch, whose rules send what the server lacks.
                    mergeAside(*uid);
                    refresh();
                    auto writing = persist();
                    co_await lifetime_.guard(writing);
                }
                auto invitesFetch = deps_.api->getInvites();
                auto fetch = deps_.api->getAll(cursor_.since());
                const std::optional<RemoteMatchHistory> answer = co_await lifetime_.guard(fetch);
                if (answer) {
                    auto merging = reconcile(*answer);
                    co_await lifetime_.guard(merging);
                }
                try {
                    const auto list = co_await lifetime_.guard(invitesFetch);
                    if (list) invites.assign(*list);
                } catch (const OwnerGone&) {
                    throw;
                } catch (...) {
                    Log::debug("MatchHistory: invites refresh failed: " + describeError(std::current_exception()));
                }
            }
        }
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        Log::warning("MatchHistory: sync failed: " + describeError(std::current_exception()));
    }
    running_.reset();
}

Future<void> MatchHistoryService::reconcile(RemoteMatchHistory answer) {
    const DateTime now = nowUtc();
    bool changed = false;
    const std::set<std::string> deleted(answer.deletedIds.begin(), answer.deletedIds.end());
    for (const auto& id : answer.deletedIds) {
        if (removeRecord(id)) changed = true;
        if (!tombstoneOf(id)) {
            setTombstone(id, now);
            changed = true;
        }
        // Neither an upload nor a deletion of it is wanted any more.
        cursor_.deleteResult(id, true);
    }
    std::unordered_map<std::string, const MatchRecord*> remote;
    for (const auto& r : answer.matches) {
        remote[r.id()] = &r;
        if (tombstoneOf(r.id())) continue;  // a local deletion always wins
        const MatchRecord* mine = find(r.id());
        if (!mine || r.updatedAt().micros > mine->updatedAt().micros) {
            store(r);
            changed = true;
        }
    }
    const std::vector<MatchRecord> local = store_;
    for (const auto& r : local) {
        if (deleted.count(r.id())) continue;
        auto it = remote.find(r.id());
        bool send = false;
        if (it != remote.end()) send = r.updatedAt().micros > it->second->updatedAt().micros;
        else send = !answer.delta || cursor_.pendingUpserts().count(r.id()) > 0;
        if (send) trackedInsert(r).detach();
    }
    const auto tombs = tombstones_;
    for (const auto& [id, at] : tombs) {
        if (deleted.count(id)) continue;
        if (answer.delta) {
            if (cursor_.pendingDeletes().count(id)) trackedDelete(id).detach();
            continue;
        }
        if (!remote.count(id) && now.micros - at.micros > kTombstoneMicros) {
            removeTombstone(id);
            cursor_.deleteResult(id, true);
            changed = true;
        } else {
            trackedDelete(id).detach();
        }
    }
    cursor_.recordResponse(answer.delta, answer.serverTime);
    if (changed) {
        refresh();
        auto writing = persist();
        co_await lifetime_.guard(writing);
    }
}

// ---- invitations ----

Future<bool> MatchHistoryService::acceptInvite(MatchInvite invite) {
    const std::optional<MatchRecord> decoded = invite.record();
    if (!decoded) {
        Log::warning("MatchHistory: acceptInvite kept pending, undecodable payload for " + invite.matchId);
        co_return false;
    }
    auto answering = deps_.api->respondInvite(invite.matchId, true);
    const InviteResponse response = co_await lifetime_.guard(answering);
    if (!response.ok) co_return false;
    // A match already kept here stays as the user made it (notes, tags, list, public flag);
    // only the server hears the answer.
    if (!find(invite.matchId)) {
        const MatchRecord& sent = response.record ? *response.record : *decoded;
        MatchRecord mine = MatchRecord::mirrorForRecipient(sent, invite.fromUserId.value_or(""), invite.fromUsername.value_or(""), nowUtc());
        auto adding = addRecord(std::move(mine));
        co_await lifetime_.guard(adding);
    }
    std::vector<MatchInvite> left = invites.value();
    std::erase_if(left, [&](const MatchInvite& i) { return i.matchId == invite.matchId; });
    invites.assign(std::move(left));
    co_return true;
}

Future<bool> MatchHistoryService::dismissInvite(MatchInvite invite) {
    auto answering = deps_.api->respondInvite(invite.matchId, false);
    const InviteResponse response = co_await lifetime_.guard(answering);
    if (!response.ok) co_return false;
    std::vector<MatchInvite> left = invites.value();
    std::erase_if(left, [&](const MatchInvite& i) { return i.matchId == invite.matchId; });
    invites.assign(std::move(left));
    co_return true;
}

}  // namespace tallyhorn
