/*
 * Turns parsed JSON answers into the structs of the list sync. The helpers at the top decide how
 * strict a field is: a required one throws when missing, an optional one gives nothing, and some
 * give nothing for a value of another type too. The fromJson() readers and the free functions are
 * built from these helpers, and the batch readers pass each usable item to a single-item reader.
 * Shape errors found here are thrown through badAnswer().
 */
#include "app/sync/list_sync_answers.h"

#include "core/util/outside_numbers.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {
namespace {

// Being [[noreturn]], it ends the caller's path, so a value can be dereferenced right after its
// check without a return in between.
[[noreturn]] void badAnswer(const std::string& what) { throw std::runtime_error("FormatException: " + what); }

// The pointer borrows from `object` and must not outlive it. A JSON null comes back as a pointer
// to a null value, not as nullptr, so callers test for both.
const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

void requireObject(const Json& json, const char* what) {
    if (!json.is_object()) badAnswer(std::string(what) + " is not an object");
}

// The fallback covers a missing or null value only: an empty text stays empty, and a number
// throws.
std::string textOr(const Json& object, const char* key, const char* fallback) {
    const Json* v = member(object, key);
    if (!v || v->is_null()) return fallback;
    if (!v->is_string()) badAnswer(std::string("\"") + key + "\" is not a text");
    return v->get<std::string>();
}

std::optional<std::string> optionalText(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) badAnswer(std::string("\"") + key + "\" is not a text");
    return v->get<std::string>();
}

std::string requiredText(const Json& object, const char* key) {
    auto t = optionalText(object, key);
    if (!t) badAnswer(std::string("\"") + key + "\" is missing");
    return *t;
}

UtcTime parseTime(const std::string& text, const char* key) {
    const auto t = UtcTime::parseIso8601(QString::fromStdString(text));
    if (!t) badAnswer(std::string("\"") + key + "\" is not a time: " + text);
    return *t;
}

UtcTime requiredTime(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v || v->is_null()) badAnswer(std::string("\"") + key + "\" is missing");
    if (!v->is_string()) badAnswer(std::string("\"") + key + "\" is not a text");
    return parseTime(v->get<std::string>(), key);
}

// Parsed only when the value is a text.
std::optional<UtcTime> timeIfText(const Json& object, const char* key) {
    // A null or a number gives nothing, but a text that is no time still throws and fails the
    // whole answer.
    const Json* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return parseTime(v->get<std::string>(), key);
}

// Taken when the value is a number (truncated), else nothing.
std::optional<std::int64_t> numberIf(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v || !v->is_number()) return std::nullopt;
    return outsideWholeNumber(*v);
}

// Keys read but not kept must still have their type.
void checkUnkept(const Json& object) {
    // The results are dropped; the calls are made for the exception they throw on a wrong type.
    for (const char* key : {"gameSystemId", "gameSystemName", "detachment"}) optionalText(object, key);
    // Missing and null pass, and so does 2000, while 2000.5 and "2000" throw.
    if (const Json* p = member(object, "points"); p && !p->is_null() && !p->is_number_integer())
        badAnswer("\"points\" is not an integer");
}

// Copies the elements, so the result does not depend on the answer staying alive.
std::vector<Json> objectsOf(const Json& array) {
    std::vector<Json> out;
    for (const auto& item : array) out.push_back(item);
    return out;
}

}  // namespace

// Searches in answer order and returns the first match. The pointer leads into `lists` and is
// invalid once that vector changes.
const SyncListMeta* SyncManifest::find(const std::string& id) const {
    for (const auto& [listId, meta] : lists)
        if (listId == id) return &meta;
    return nullptr;
}

// Each section may be missing, so {} reads as an empty manifest. A malformed list entry, deleted
// id or folder fails the whole manifest instead of giving a partial one.
SyncManifest SyncManifest::fromJson(const Json& json) {
    requireObject(json, "the manifest");
    SyncManifest m;
    if (const Json* lists = member(json, "lists"); lists && !lists->is_null()) {
        requireObject(*lists, "\"lists\"");
        for (const auto& [id, entry] : lists->items()) {
            requireObject(entry, "a manifest list");
            checkUnkept(entry);
            SyncListMeta meta{textOr(entry, "name", "Unnamed List"), requiredTime(entry, "updatedAt"),
                              timeIfText(entry, "clientModifiedAt")};
            m.lists.emplace_back(id, std::move(meta));
        }
    }
    if (const Json* deleted = member(json, "deletedListIds"); deleted && !deleted->is_null()) {
        if (!deleted->is_array()) badAnswer("\"deletedListIds\" is not a list");
        for (const auto& id : *deleted) {
            if (!id.is_string()) badAnswer("a deleted list id is not a text");
            m.deletedListIds.push_back(id.get<std::string>());
        }
    }
    if (const Json* folders = member(json, "folders"); folders && !folders->is_null()) {
        if (!folders->is_array()) badAnswer("\"folders\" is not a list");
        for (const auto& f : *folders) {
            requireObject(f, "a folder");
            m.folders.push_back(f);
        }
    }
    // Missing or null leaves the field empty, but any other value must be a valid time. This is
    // stricter than clientModifiedAt, where a number is passed over.
    if (const Json* t = member(json, "foldersUpdatedAt"); t && !t->is_null()) m.foldersUpdatedAt = requiredTime(json, "foldersUpdatedAt");
    m.foldersVersion = numberIf(json, "foldersVersion");
    // The map is set even when it is empty, because {} and a missing key mean different things
    // here. Entries that are not numbers are left out: {"a": 3, "b": "x"} gives only a = 3.
    if (const Json* versions = member(json, "listVersions"); versions && versions->is_object()) {
        std::map<std::string, std::int64_t> map;
        for (const auto& [id, v] : versions->items())
            if (v.is_number()) map[id] = outsideWholeNumber(v);
        m.listVersions = std::move(map);
    }
    return m;
}

// Only id and updatedAt must be there. A payloadUrl of the wrong type throws, while a listVersion
// of the wrong type just reads as nothing.
SyncedListDetail SyncedListDetail::fromJson(const Json& json) {
    requireObject(json, "the list detail");
    checkUnkept(json);
    SyncedListDetail d;
    d.id = requiredText(json, "id");
    d.name = textOr(json, "name", "Unnamed List");
    d.updatedAt = requiredTime(json, "updatedAt");
    d.clientModifiedAt = timeIfText(json, "clientModifiedAt");
    d.payloadUrl = optionalText(json, "payloadUrl");
    d.listVersion = numberIf(json, "listVersion");
    return d;
}

SyncUpsertResult SyncUpsertResult::fromJson(const Json& json) {
    requireObject(json, "an upload result");
    SyncUpsertResult r;
    r.id = requiredText(json, "id");
    r.updatedAt = requiredTime(json, "updatedAt");
    r.clientModifiedAt = timeIfText(json, "clientModifiedAt");
    r.r2Bytes = numberIf(json, "r2Bytes");
    r.listVersion = numberIf(json, "listVersion");
    return r;
}

// No field is required, so even {} is a valid conflict, with version 0 and no id.
ListUpsertConflict ListUpsertConflict::fromJson(const Json& json) {
    requireObject(json, "a conflict");
    ListUpsertConflict c;
    c.id = optionalText(json, "id");
    c.listVersion = numberIf(json, "listVersion").value_or(0);
    c.payloadUrl = optionalText(json, "payloadUrl");
    c.updatedAt = timeIfText(json, "updatedAt");
    c.clientModifiedAt = timeIfText(json, "clientModifiedAt");
    return c;
}

// The variant has three alternatives, so asDeleted() is not null once the other two are ruled out.
// A fourth alternative would need its own branch before this line.
std::optional<std::string> ListUpsertResult::id() const {
    if (auto s = asSuccess()) return s->id;
    if (auto c = asConflict()) return c->id;
    return asDeleted()->id;
}

std::vector<SyncUpsertResult> readListBatchResults(const Json& answer) {
    requireObject(answer, "the batch answer");
    std::vector<SyncUpsertResult> out;
    const Json* results = member(answer, "results");
    if (!results || results->is_null()) return out;
    if (!results->is_array()) badAnswer("\"results\" is not a list");
    for (const auto& item : *results) {
        if (!item.is_object()) continue;
        const Json* id = member(item, "id");
        const Json* at = member(item, "updatedAt");
        // Skipped here because fromJson() would throw and lose the whole batch. Of two items where
        // the first has no updatedAt, only the second comes back, so match results to uploads by
        // id, not by position.
        if (!id || id->is_null() || !at || at->is_null()) continue;
        out.push_back(SyncUpsertResult::fromJson(item));
    }
    return out;
}

std::vector<ListUpsertResult> readListOccBatchResults(const Json& answer) {
    requireObject(answer, "the batch answer");
    std::vector<ListUpsertResult> out;
    const Json* results = member(answer, "results");
    if (!results || results->is_null()) return out;
    if (!results->is_array()) badAnswer("\"results\" is not a list");
    for (const auto& item : *results) {
        if (!item.is_object()) continue;
        // Only a literal true counts; 1 or "true" falls through to the success branch. With both
        // flags set the conflict wins, because it is tested first.
        if (item.value("conflict", Json(false)) == true) {
            out.push_back(ListUpsertResult::conflict(ListUpsertConflict::fromJson(item)));
        } else if (item.value("deleted", Json(false)) == true) {
            // Conflicts and deletions are kept even without an id, unlike successes, so
            // ListUpsertResult::id() can be empty.
            out.push_back(ListUpsertResult::deleted(ListUpsertDeleted{optionalText(item, "id")}));
        } else {
            const Json* id = member(item, "id");
            const Json* at = member(item, "updatedAt");
            if (!id || id->is_null() || !at || at->is_null()) continue;
            out.push_back(ListUpsertResult::success(SyncUpsertResult::fromJson(item)));
        }
    }
    return out;
}

ListUpsertDeleted readListUpsertDeleted(const Json& answer) {
    requireObject(answer, "a deletion answer");
    return ListUpsertDeleted{optionalText(answer, "id")};
}

FolderSyncSuccess readFolderSyncSuccess(const Json& answer) {
    requireObject(answer, "the folder answer");
    FolderSyncSuccess s;
    s.foldersVersion = numberIf(answer, "foldersVersion");
    s.foldersUpdatedAt = requiredTime(answer, "foldersUpdatedAt");
    // An empty array gives an empty vector, which differs from nothing, the result when the key is
    // missing.
    if (const Json* f = member(answer, "folders"); f && f->is_array()) s.folders = objectsOf(*f);
    return s;
}

FolderSyncConflict readFolderSyncConflict(const Json& answer) {
    requireObject(answer, "the folder conflict");
    FolderSyncConflict c;
    c.foldersVersion = numberIf(answer, "foldersVersion").value_or(0);
    if (const Json* f = member(answer, "folders"); f && f->is_array()) c.folders = objectsOf(*f);
    // The time is not kept; the call only makes a text that is no time throw.
    timeIfText(answer, "foldersUpdatedAt");
    return c;
}

}  // namespace tallyhorn
