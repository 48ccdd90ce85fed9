/*
 * Salvages what it can from a store file that may be cut short or partly wrong. The bytes are
 * parsed as a prefix, then records, dated deletions, undated deletions and the owner are taken in
 * that order. Single bad items are counted and skipped, while a parse error or a list of the wrong
 * type throws to the one catch, which ends the reading but leaves the caller what was already
 * taken.
 */
#include "app/sync/synced_collection_file.h"

#include "app/util/error_text.h"
#include "app/util/json_prefix.h"
#include "core/games/match_record.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {
namespace {

// The records stand one level below the file's object: an element cut short is never taken.
constexpr std::size_t kStoreKeptDepth = 1;

const Json* storeFileMember(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

SyncedCollectionFileRead readSyncedCollectionFile(std::string_view bytes, const std::string& recordsKey,
                                                  const std::function<bool(const Json&)>& take,
                                                  std::vector<std::pair<std::string, DateTime>>& tombstones,
                                                  std::optional<std::string>& owner) {
    SyncedCollectionFileRead read;
    // Sees the marks the caller passed in as well as those added here, so the first mark for an id
    // wins.
    const auto hasTomb = [&](const std::string& id) {
        for (const auto& t : tombstones)
            if (t.first == id) return true;
        return false;
    };
    try {
        std::string parseError;
        const Json j = readJsonPrefix(bytes, kStoreKeptDepth, parseError);
        if (!j.is_object()) {
            // Valid JSON of another shape holds nothing to take, but it is not ours to overwrite.
            if (!bytes.empty()) read.damaged = true;
            if (!parseError.empty()) throw std::runtime_error(parseError);
        } else {
            // What is read before a damaged part stays.
            if (const Json* list = storeFileMember(j, recordsKey.c_str())) {
                if (!list->is_array()) throw std::runtime_error("\"" + recordsKey + "\" is not a list");
                for (const auto& item : *list)
                    if (!take(item)) ++read.unreadable;
            }
            if (const Json* deletedAt = storeFileMember(j, "deletedAt")) {
                if (!deletedAt->is_object()) ++read.unreadable;
                else
                    for (auto it = deletedAt->begin(); it != deletedAt->end(); ++it) {
                        const auto when = it->is_string() ? DateTime::parseIso8601(it->get<std::string>()) : std::nullopt;
                        if (!when) ++read.unreadable;
                        else if (!hasTomb(it.key())) tombstones.emplace_back(it.key(), toUtc(*when));
                    }
            }
            if (const Json* ids = storeFileMember(j, "deletedIds")) {
                if (!ids->is_array()) throw std::runtime_error("\"deletedIds\" is not a list");
                for (const auto& id : *ids) {
                    if (!id.is_string() && !id.is_number()) {
                        ++read.unreadable;
                        continue;
                    }
                    // A numeric id becomes its digits, so 7 and "7" name the same record.
                    const std::string text = id.is_string() ? id.get<std::string>() : id.dump();
                    // Dated marks were read first, so an id in both places keeps its real time;
                    // only an id without a mark gets the zero time.
                    if (!hasTomb(text)) tombstones.emplace_back(text, DateTime{0, true});
                }
            }
            // A parse error waits until here so that records and deletions before the break are
            // taken first; owner then stays as the caller passed it.
            if (!parseError.empty()) throw std::runtime_error(parseError);
            if (auto o = j.find("ownerUid"); o != j.end() && o->is_string() && !o->get<std::string>().empty())
                owner = o->get<std::string>();
        }
    } catch (...) {
        read.fault = describeCurrentError();
        read.damaged = true;
    }
    // Two refused records out of ten give unreadable 2 and damaged true, with fault still empty.
    if (read.unreadable > 0) read.damaged = true;
    return read;
}

}  // namespace tallyhorn
