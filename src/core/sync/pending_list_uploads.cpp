/*
 * Holds at most one unanswered upload per list id: note stores or replaces it, resolve hands it
 * out and forgets it, and isOwnLostUpload compares what is left with the server's state. toJson
 * and loadJson carry the same entries to and from a stored record.
 */
#include "core/sync/pending_list_uploads.h"

#include "core/util/date_time.h"
#include "core/util/outside_numbers.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {

// Integer division truncates toward zero, so negative values add 999 first: -1 gives -1 and -1001
// gives -2, where plain division would give 0 and -1.
std::int64_t floorMillis(std::int64_t micros) {
    return micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
}

void PendingListUploads::note(const std::string& id, std::int64_t base, const std::optional<std::int64_t>& cma, std::string hash) {
    if (!cma) {
        entries_.erase(id);
        return;
    }
    entries_[id] = Entry{base, *cma, std::move(hash)};
}

std::optional<PendingListUploads::Entry> PendingListUploads::resolve(const std::string& id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    // Copied before the erase, which invalidates the iterator.
    Entry e = it->second;
    entries_.erase(it);
    return e;
}

bool PendingListUploads::isOwnLostUpload(const std::string& id, const std::optional<std::int64_t>& known,
                                         const std::optional<std::int64_t>& serverCma, std::int64_t server) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    // No known version counts as 0, the base a create is sent on. With base 4, server version 5
    // and times 1700123 and 1700999, both times floor to 1700 and the upload is recognised.
    const std::int64_t base = known.value_or(0);
    if (base != it->second.base) {
        entries_.erase(it);
        return false;
    }
    // A mismatch here leaves the entry in place; only a differing base removes it.
    return server == base + 1 && serverCma && floorMillis(*serverCma) == floorMillis(it->second.cma);
}

nlohmann::json PendingListUploads::toJson() const {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [id, e] : entries_) {
        out[id] = {{"base", e.base}, {"cma", DateTime{e.cma, true}.toIso8601()}};
        if (!e.hash.empty()) out[id]["hash"] = e.hash;
    }
    return out;
}

void PendingListUploads::loadJson(const nlohmann::json& json) {
    entries_.clear();
    if (!json.is_object()) return;
    for (const auto& [id, value] : json.items()) {
        if (!value.is_object()) continue;
        const auto base = value.find("base");
        const auto cma = value.find("cma");
        if (base == value.end() || !base->is_number() || cma == value.end() || !cma->is_string()) continue;
        const auto when = DateTime::parseIso8601(cma->get<std::string>());
        if (!when) continue;
        std::string hash;
        // A missing or non-text hash stays empty, the form toJson leaves out, and the entry is
        // still kept.
        if (const auto h = value.find("hash"); h != value.end() && h->is_string()) hash = h->get<std::string>();
        entries_[id] = Entry{outsideWholeNumber(*base), when->micros, std::move(hash)};
    }
}

}  // namespace tallyhorn
