/*
 * Keeps an account's remote forces in memory, together with the time up to which changes have been
 * seen, and converts all of it to and from JSON. Pages of changes go through apply, which merges
 * them and moves that time forward. adopt and drop empty the forces and reset the read state
 * together, so that one account's time is not used for another's forces. The list of forces is
 * changed through put, erase and clearing alone, which keeps each id in it once.
 */
#include "core/drumvale/force/force_mirror.h"

#include "core/util/date_time.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tallyhorn {

namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// The later of the newest time and a change's time: the first time seen counts whatever it
// holds; after that only a later time that parses replaces it.
void takeNewest(std::optional<std::string>& newest, const std::optional<std::string>& at) {
    if (!at) return;
    if (!newest) {
        newest = at;
        return;
    }
    const auto held = DateTime::parseIso8601(*newest);
    const auto seen = DateTime::parseIso8601(*at);
    // Times are compared once parsed, not as text. A tie keeps the one held, and so does a held
    // time that does not parse.
    if (held && seen && seen->micros > held->micros) newest = at;
}

// An absent text is written as null, which textAt reads back as absent because it is not a string.
Ordered orNull(const std::optional<std::string>& text) { return text ? Ordered(*text) : Ordered(nullptr); }

std::optional<std::string> textAt(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// The pointer leads into the vector, so a later put, erase or clearing can make it dangle.
const DruRemoteForce* DruForceMirror::find(const std::string& id) const {
    const auto it = std::find_if(forces_.begin(), forces_.end(), [&](const DruRemoteForce& f) { return f.id == id; });
    return it == forces_.end() ? nullptr : &*it;
}

void DruForceMirror::put(DruRemoteForce force) {
    const auto it = std::find_if(forces_.begin(), forces_.end(), [&](const DruRemoteForce& f) { return f.id == force.id; });
    if (it != forces_.end()) *it = std::move(force);
    else forces_.push_back(std::move(force));
}

void DruForceMirror::erase(const std::string& id) {
    std::erase_if(forces_, [&](const DruRemoteForce& f) { return f.id == id; });
}

bool DruForceMirror::adopt(const std::string& accountId) {
    // With no account held the comparison is false, so a first account also takes the path below
    // and returns true.
    if (account == accountId) return false;
    account = accountId;
    forces_.clear();
    // A time kept from the previous account could make the next read miss older changes of this
    // one.
    since.reset();
    haveAll = false;
    return true;
}

void DruForceMirror::drop() {
    account.reset();
    forces_.clear();
    since.reset();
    haveAll = false;
}

std::set<std::string> DruForceMirror::apply(const DruForcesPage& page, bool fullRead) {
    // Clearing first makes forces that the full page no longer lists disappear.
    if (fullRead) forces_.clear();
    // Starts from the time already held, even for a full read. If that is 10:00 and the page has a
    // force changed at 10:05 and a deletion at 10:03, the result is 10:05.
    std::optional<std::string> newest = since;
    for (const DruRemoteForce& force : page.forces) {
        put(force);
        takeNewest(newest, force.updatedAt);
    }
    std::set<std::string> deleted;
    // Deletions come after the forces, so an id present in both ends up deleted. Ids that were not
    // held are returned as well.
    for (const DruForceDeletion& deletion : page.deleted) {
        erase(deletion.id);
        deleted.insert(deletion.id);
        takeNewest(newest, deletion.deletedAt);
    }
    haveAll = true;
    // A page without any times still leaves a value here, the epoch, if none was held before.
    since = newest ? *newest : std::string(epoch);
    return deleted;
}

Ordered DruForceMirror::toJson() const {
    Ordered out = Ordered::object();
    out["schema"] = 1;
    out["account"] = orNull(account);
    out["since"] = orNull(since);
    out["haveAll"] = haveAll;
    Ordered forces = Ordered::array();
    for (const DruRemoteForce& force : forces_) forces.push_back(force.toJson());
    out["forces"] = std::move(forces);
    Ordered pending = Ordered::array();
    for (const DruPendingDelete& d : deletes) pending.push_back(Ordered{{"account", d.account}, {"id", d.id}, {"version", d.version}});
    out["deletes"] = std::move(pending);
    Ordered releases = Ordered::object();
    for (const auto& [id, owner] : released) releases[id] = owner;
    out["released"] = std::move(releases);
    return out;
}

void DruForceMirror::read(const Json& file) {
    if (!file.is_object()) return;
    const auto schema = file.find("schema");
    // The number must be stored as an integer; 1.0 is refused like any other schema.
    if (schema == file.end() || !schema->is_number_integer() || schema->get<std::int64_t>() != 1) return;
    // Deletions and releases are read before the forces, so a force that throws cannot lose them.
    // Deletions are appended to those already held, so reading twice would double them.
    if (const auto list = file.find("deletes"); list != file.end() && list->is_array()) {
        for (const Json& item : *list) {
            if (!item.is_object()) continue;
            const auto owner = textAt(item, "account");
            const auto id = textAt(item, "id");
            const auto version = item.find("version");
            // An entry lacking its account, id or integer version is skipped and the rest are
            // still read.
            if (!owner || !id || version == item.end() || !version->is_number_integer()) continue;
            deletes.push_back({*owner, *id, version->get<std::int64_t>()});
        }
    }
    if (const auto releases = file.find("released"); releases != file.end() && releases->is_object())
        for (const auto& [id, owner] : releases->items())
            if (owner.is_string()) released[id] = owner.get<std::string>();
    account = textAt(file, "account");
    since = textAt(file, "since");
    const auto all = file.find("haveAll");
    // Anything but a plain true counts as false.
    haveAll = all != file.end() && all->is_boolean() && all->get<bool>();
    // Going through put means that a repeated id keeps its first place with its last content.
    if (const auto list = file.find("forces"); list != file.end() && list->is_array())
        for (const Json& item : *list)
            if (auto force = DruRemoteForce::fromJson(item)) put(std::move(*force));
}

}  // namespace tallyhorn
