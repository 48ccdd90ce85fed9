/*
 * Turns a calculator record into one line of JSON text and reads such text back, reporting what
 * went wrong instead of throwing. Encoding joins three parts, the selection, the weapon profiles
 * and the counts, and adds a timestamp that decoding does not read. Decoding checks from the
 * outside in: text present, a JSON object, the three parts there, then each field.
 * mathhammerRecordUsable adds the stricter test that the record has a profile and a selection id.
 */
#include "core/dice/mathhammer_record.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {

using nlohmann::ordered_json;

ordered_json recordSelectionJson(const MathhammerRecord& r) {
    return ordered_json{{"id", r.selectionId}, {"name", r.selectionName}, {"entryId", r.selectionEntryId},
                        {"number", r.selectionNumber}};
}

ordered_json recordProfilesJson(const std::vector<Profile>& profiles) {
    // Starts as an explicit array, because a default value would be null when there are no
    // profiles and decoding would then report invalidFormat.
    ordered_json list = ordered_json::array();
    for (const Profile& p : profiles) {
        ordered_json characteristics = ordered_json::array();
        for (const Characteristic& c : p.characteristics)
            characteristics.push_back({{"name", c.name}, {"typeId", c.typeId}, {"value", c.value}});
        list.push_back({{"name", p.name}, {"typeId", p.typeId}, {"typeName", p.typeName}, {"hidden", p.hidden},
                        {"id", p.id}, {"characteristics", std::move(characteristics)}});
    }
    return list;
}

ordered_json recordCountsJson(const InsertionOrderedMap<int>& counts) {
    // An explicit object for the same reason: no counts must be written as {} and not as null.
    ordered_json out = ordered_json::object();
    for (const auto& [key, n] : counts) out[key] = n;
    return out;
}

std::string encodeMathhammerRecord(const MathhammerRecord& r, long long timestampMs) {
    ordered_json record{{"selection", recordSelectionJson(r)},
                        {"weaponProfiles", recordProfilesJson(r.weaponProfiles)},
                        {"profileCounts", recordCountsJson(r.profileCounts)},
                        {"timestamp", timestampMs}};
    // Text that is not valid UTF-8 gets replacement characters; with the default handler, dump
    // would throw on it.
    return record.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

namespace {

// An absent or null field reads as empty text, but another kind of value throws, which
// decodeMathhammerRecord catches and reports as broken.
std::string text(const ordered_json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (!it->is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return it->get<std::string>();
}

}  // namespace

DecodedRecord decodeMathhammerRecord(const std::optional<std::string>& stored) {
    DecodedRecord out;
    if (!stored || stored->empty()) {
        out.problem = RecordProblem::missing;
        return out;
    }
    // With exceptions turned off, unreadable text gives a discarded value, which is tested next.
    const ordered_json data = ordered_json::parse(*stored, nullptr, false);
    if (data.is_discarded() || !data.is_object()) {
        out.problem = RecordProblem::broken;
        out.error = "the stored record is not a JSON object";
        return out;
    }
    const auto sel = data.find("selection");
    const auto profiles = data.find("weaponProfiles");
    const auto counts = data.find("profileCounts");
    // The tests against end() come first, since the null tests dereference the iterators. An
    // absent or null part is invalidFormat, while a part of the wrong kind counts as broken below.
    if (sel == data.end() || profiles == data.end() || counts == data.end() || sel->is_null() ||
        profiles->is_null() || counts->is_null()) {
        out.problem = RecordProblem::invalidFormat;
        return out;
    }
    try {
        if (!sel->is_object() || !profiles->is_array() || !counts->is_object())
            throw std::runtime_error("a stored field has the wrong kind");
        MathhammerRecord r;
        r.selectionId = text(*sel, "id");
        r.selectionName = text(*sel, "name");
        r.selectionEntryId = text(*sel, "entryId");
        // An absent or null number keeps the record's default; a text here makes get throw, and
        // the whole record is broken.
        if (const auto n = sel->find("number"); n != sel->end() && !n->is_null()) r.selectionNumber = n->get<long long>();
        for (const ordered_json& po : *profiles) {
            if (!po.is_object()) throw std::runtime_error("a stored profile is not an object");
            Profile p;
            p.name = text(po, "name");
            p.typeId = text(po, "typeId");
            p.typeName = text(po, "typeName");
            p.id = text(po, "id");
            if (const auto h = po.find("hidden"); h != po.end() && !h->is_null()) p.hidden = h->get<bool>();
            if (const auto cs = po.find("characteristics"); cs != po.end() && !cs->is_null()) {
                for (const ordered_json& co : *cs) {
                    if (!co.is_object()) throw std::runtime_error("a stored characteristic is not an object");
                    p.characteristics.emplace_back(text(co, "name"), text(co, "typeId"), text(co, "value"));
                }
            }
            r.weaponProfiles.push_back(std::move(p));
        }
        for (const auto& [key, value] : counts->items()) r.profileCounts.set(key, value.get<int>());
        // Set only after every field has been read, so a failure halfway leaves no partial record
        // behind.
        out.record = std::move(r);
    } catch (const std::exception& e) {
        out.problem = RecordProblem::broken;
        out.error = e.what();
    }
    return out;
}

// Missing, broken and incomplete texts all end as false, because decoding leaves the record empty
// for them.
bool mathhammerRecordUsable(const std::optional<std::string>& text) {
    return mathhammerRecordUsable(decodeMathhammerRecord(text));
}

bool mathhammerRecordUsable(const DecodedRecord& decoded) {
    // The record is tested first, as the later tests dereference it. A record with an empty
    // profile list decodes without a problem but is still not usable.
    return decoded.record && !decoded.record->weaponProfiles.empty() && !decoded.record->selectionId.empty();
}

}  // namespace tallyhorn
