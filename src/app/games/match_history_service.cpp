/*
 * Keeps the finished matches and the marks of deleted ones, publishes them and merges them with
 * the server's. A local change goes to the store first, then to the published list, the file and
 * the upload, so it holds even when nothing can be sent. A pull hands the fetched answer to
 * reconcile, where the later updatedAt wins and a deletion beats any copy. At sign-out the store
 * is set aside under its owner's id, and adopted merges it back for that account.
 */
#include "app/games/match_history_service.h"

#include "app/util/error_text.h"
#include "app/util/json.h"
#include "core/roster/lower_case.h"
#include "core/util/log.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QUrl>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_set>

namespace tallyhorn {

// Base classes are built before members, so SyncedCollection receives deps while it is still
// whole; only then is it moved into deps_.
MatchHistoryService::MatchHistoryService(Dependencies deps)
    : SyncedCollection({"MatchHistory", "the match history", "records", QStringLiteral("match_history")},
                       deps),
      deps_(std::move(deps)) {}

MatchHistoryService::~MatchHistoryService() = default;

QString MatchHistoryService::asidePath(const std::string& ownerId) const {
    // The id comes from the server: encoded so that it can only ever name a file in this folder.
    const QByteArray safe = QUrl::toPercentEncoding(QString::fromStdString(ownerId), QByteArray(), QByteArray("."));
    // The dot is encoded along with the slash: the id "../x" becomes "%2E%2E%2Fx.json".
    return links_.directory + "/" + QString::fromLatin1(safe) + QStringLiteral(".json");
}

void MatchHistoryService::start() {
    // The store is loaded before syncs are scheduled; reconciling against an empty store would
    // miss local matches to send.
    load();
    scheduleSyncs();
}

// ---- store ----

void MatchHistoryService::refresh() {
    // Must follow each change of the store, since records is a sorted copy and not a view. Matches
    // completed at the same moment keep the store's order.
    std::vector<MatchRecord> sorted = store_.values();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MatchRecord& a, const MatchRecord& b) { return a.completedAt().micros > b.completedAt().micros; });
    records.assign(std::move(sorted));
}

std::optional<MatchRecord> MatchHistoryService::readRecord(const Json& element) { return MatchRecord::tryDecode(element); }

void MatchHistoryService::load() {
    // Of two records with one id, the later one wins.
    loadStore([this](const Json& item) {
        // The returned flag tells the loader whether this element was taken.
        auto r = readRecord(item);
        if (r) store_.put(std::move(*r));
        return r.has_value();
    });
    refresh();
}

Json MatchHistoryService::recordsJson() const {
    Json list = Json::array();
    for (const auto& r : store_.values()) list.push_back(r.toJson());
    return list;
}

void MatchHistoryService::persist() { persistStore(recordsJson()); }

// ---- changes ----

Future<void> MatchHistoryService::addRecord(MatchRecord record) {
    const std::string id = record.id();
    // A mark left behind would make reconcile ignore the server's copy and, on a full answer, send
    // the deletion again.
    removeTombstone(id);
    // A deletion of this id is no longer wanted (this also clears a stale pending upload,
    // which the push below sets again when it cannot send).
    cursor_.deleteResult(id, true);
    store_.put(record);
    refresh();
    persist();
    pushInsert(record);
    // The upload is not awaited: a ready result means stored here, not received by the server.
    return Future<void>::ready();
}

Future<void> MatchHistoryService::updateRecord(MatchRecord record) {
    // An edit arriving after the deletion is dropped, or the match would return beside its mark;
    // only addRecord revives an id. The record keeps the updatedAt it brings, which reconcile
    // compares later.
    if (tombstoneOf(record.id())) return Future<void>::ready();
    store_.put(record);
    refresh();
    persist();
    pushInsert(record);
    return Future<void>::ready();
}

Future<void> MatchHistoryService::deleteRecord(std::string matchId) {
    store_.remove(matchId);
    // Set even when the store held no such match. The mark keeps later answers from bringing the
    // match back.
    setTombstone(matchId, nowUtc());
    refresh();
    persist();
    pushDelete(matchId);
    return Future<void>::ready();
}

Future<void> MatchHistoryService::clearLocalStore() {
    // Set aside, not deleted: unsent matches and deletions of this account go up at its next
    // sign-in, and never into another account.
    if (owner_ && (!store_.values().empty() || !tombstones_.empty())) writeStore(asidePath(*owner_), recordsJson());
    // The copy set aside is built from the store and named after owner_, so both are emptied only
    // after it is written.
    store_.clear();
    tombstones_.clear();
    cursor_.reset();
    owner_.reset();
    invites.assign({});
    refresh();
    // Saves the emptied store, so that the next start does not load the matches of the account
    // signed out.
    persist();
    return Future<void>::ready();
}

void MatchHistoryService::adopted(const std::string& uid) {
    // This account's matches set aside at its sign-out come back before the full fetch, whose
    // rules send what the server lacks.
    const QString path = asidePath(uid);
    // Read into separate containers first, because the file is merged with what is already here
    // and must not simply replace it.
    std::vector<MatchRecord> read;
    Tombstones tombs;
    std::optional<std::string> owner;
    const FileRead file = readStoreFile(
        path,
        [&](const Json& item) {
            auto r = readRecord(item);
            if (r) read.push_back(std::move(*r));
            return r.has_value();
        },
        tombs, owner);
    if (!file.found) return;
    for (auto& [id, at] : tombs) {
        // The later of two marks for one id stays. The match is removed below in either case.
        if (const DateTime* mine = tombstoneOf(id); !mine || mine->micros < at.micros) setTombstone(id, at);
        store_.remove(id);
    }
    for (auto& r : read) {
        // The marks are merged before the records so that this check sees the deletions of both
        // sides.
        if (tombstoneOf(r.id())) continue;
        const MatchRecord* mine = store_.find(r.id());
        // Only a strictly newer copy replaces the one here: 200 replaces 100, but 200 against 200
        // changes nothing.
        if (!mine || mine->updatedAt().micros < r.updatedAt().micros) store_.put(std::move(r));
    }
    refresh();
    // A damaged copy that could not be kept aside stays for a later try.
    if (!file.damaged || file.keptAside) QFile::remove(path);
}

std::vector<std::string> MatchHistoryService::allTags() const {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    const auto take = [&](const std::vector<std::string>& tags) {
        // The first spelling met is kept: "Aggro" followed by "aggro" gives only "Aggro". Stored
        // records are taken before the running game, so their spelling wins.
        for (const auto& t : tags)
            if (seen.insert(lowerCased(t)).second) out.push_back(t);
    };
    for (const auto& r : store_.values()) take(r.game().tags);
    if (deps_.activeGameTags) take(deps_.activeGameTags());
    std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return lowerCased(a) < lowerCased(b); });
    return out;
}

void MatchHistoryService::addGame(const GameScoreState& game, const QDateTime& completedAt) {
    // Milliseconds become microseconds: 1500 ms is stored as 1500000.
    const DateTime at{completedAt.toMSecsSinceEpoch() * 1000, true};
    // addRecord stores and saves before it returns, so letting go of its result loses nothing.
    addRecord(MatchRecord::fromGame(game, at)).detach();
}

// ---- uploads ----

void MatchHistoryService::pushInsert(const MatchRecord& record) {
    // The closure holds its own copy of the record, so later edits in the store do not alter this
    // upload.
    pushUpsert(record.id(), [api = deps_.api, record] { return api->insert(record); });
}

void MatchHistoryService::pushDelete(const std::string& id) {
    // The base must be named, as the method of the same name in this class hides it.
    SyncedCollection::pushDelete(id, [api = deps_.api, id] { return api->deleteRemote(id); });
}

Future<void> MatchHistoryService::trackedInsert(MatchRecord record) {
    // Copied beforehand: the record is moved within the call below, where the order of evaluating
    // the arguments is not fixed.
    std::string id = record.id();
    return trackedUpsert(std::move(id), [api = deps_.api, r = std::move(record)] { return api->insert(r); });
}

Future<void> MatchHistoryService::trackedDelete(std::string id) {
    return SyncedCollection::trackedDelete(id, [api = deps_.api, id] { return api->deleteRemote(id); });
}

// ---- sync ----

Future<void> MatchHistoryService::pull() {
    auto invitesFetch = deps_.api->getInvites();
    auto fetch = deps_.api->getAll(cursor_.since());
    const std::optional<RemoteMatchHistory> answer = co_await lifetime_.guard(fetch);
    // A failed fetch leaves the store as it is, and the invitations are still taken up.
    if (answer) {
        auto merging = reconcile(*answer);
        co_await lifetime_.guard(merging);
    }
    try {
        const auto list = co_await lifetime_.guard(invitesFetch);
        // Without an answer the last known invitations stay published.
        if (list) invites.assign(*list);
    } catch (...) {
        // The catch would also swallow the signal that this object is gone, so that is passed on
        // before anything else happens.
        rethrowIfOwnerGone();
        Log::debug("MatchHistory: invites refresh failed: " + describeError(std::current_exception()));
    }
}

// Merges in fixed steps: the server's deletions, its matches, then the uploads and deletions it
// still lacks. Each step relies on the marks and records left by the one before.
Future<void> MatchHistoryService::reconcile(RemoteMatchHistory answer) {
    const DateTime now = nowUtc();
    bool changed = false;
    const std::set<std::string> deleted(answer.deletedIds.begin(), answer.deletedIds.end());
    for (const auto& id : answer.deletedIds) {
        if (store_.remove(id)) changed = true;
        // An existing mark keeps its own time, from which its age is counted below.
        if (!tombstoneOf(id)) {
            setTombstone(id, now);
            changed = true;
        }
        // Neither an upload nor a deletion of it is wanted any more.
        cursor_.deleteResult(id, true);
    }
    // The pointers lead into answer.matches, which this coroutine owns by value.
    std::unordered_map<std::string, const MatchRecord*> remote;
    for (const auto& r : answer.matches) {
        // Noted even for a match deleted here, because the last loop must know that the server
        // still lists it.
        remote[r.id()] = &r;
        if (tombstoneOf(r.id())) continue;  // a local deletion always wins
        const MatchRecord* mine = store_.find(r.id());
        if (!mine || r.updatedAt().micros > mine->updatedAt().micros) {
            store_.put(r);
            changed = true;
        }
    }
    // Taken after the merge, so a match just received has the server's own time and is not sent
    // back. With 300 here and 200 there it is sent; with 100 here, the store already holds the
    // 200.
    const std::vector<MatchRecord> local = store_.values();
    for (const auto& r : local) {
        if (deleted.count(r.id())) continue;
        auto it = remote.find(r.id());
        // Absence means different things: a full answer lacks what the server does not have, so
        // the match is sent; a delta also omits what is unchanged, so only a pending upload is
        // sent.
        bool send = false;
        if (it != remote.end()) send = r.updatedAt().micros > it->second->updatedAt().micros;
        else send = !answer.delta || cursor_.pendingUpserts().count(r.id()) > 0;
        if (send) trackedInsert(r).detach();
    }
    // A copy, since removeTombstone changes the original during the loop.
    const auto tombs = tombstones_;
    for (const auto& [id, at] : tombs) {
        if (deleted.count(id)) continue;
        if (answer.delta) {
            if (cursor_.pendingDeletes().count(id)) trackedDelete(id).detach();
            continue;
        }
        // A mark is forgotten only when the server no longer lists the match and the mark is older
        // than the limit. Otherwise the deletion is sent again.
        if (!remote.count(id) && now.micros - at.micros > kTombstoneMicros) {
            removeTombstone(id);
            cursor_.deleteResult(id, true);
            changed = true;
        } else {
            trackedDelete(id).detach();
        }
    }
    cursor_.recordResponse(answer.delta, answer.serverTime);
    // An answer without news neither republishes the list nor rewrites the file.
    if (changed) {
        refresh();
        persist();
    }
    co_return;
}

// ---- invitations ----

Future<bool> MatchHistoryService::acceptInvite(MatchInvite invite) {
    // Decoded before the server hears anything: accepting first could settle the invitation there
    // with no match to store here.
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
    if (!store_.find(invite.matchId)) {
        // The server's copy is preferred; the sender's, decoded above, stands in when none came.
        const MatchRecord& sent = response.record ? *response.record : *decoded;
        MatchRecord mine = MatchRecord::mirrorForRecipient(sent, invite.fromUserId.value_or(""), invite.fromUsername.value_or(""), nowUtc());
        auto adding = addRecord(std::move(mine));
        co_await lifetime_.guard(adding);
    }
    // Read after the awaits, as a pull may have published a new list in the meantime.
    std::vector<MatchInvite> left = invites.value();
    std::erase_if(left, [&](const MatchInvite& i) { return i.matchId == invite.matchId; });
    invites.assign(std::move(left));
    co_return true;
}

Future<bool> MatchHistoryService::dismissInvite(MatchInvite invite) {
    // No decoding is needed here, so an invitation with an unreadable payload can still be
    // dismissed.
    auto answering = deps_.api->respondInvite(invite.matchId, false);
    const InviteResponse response = co_await lifetime_.guard(answering);
    if (!response.ok) co_return false;
    std::vector<MatchInvite> left = invites.value();
    std::erase_if(left, [&](const MatchInvite& i) { return i.matchId == invite.matchId; });
    invites.assign(std::move(left));
    co_return true;
}

}  // namespace tallyhorn
