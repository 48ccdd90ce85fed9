/*
 * Turns the text of a preference file into an owner and a list of entries. A missing or empty
 * owner counts as none, and an entry that is not an object is skipped without ending the read.
 */
#include "app/settings/preference_file.h"

#include "app/util/json_prefix.h"

#include <stdexcept>

namespace tallyhorn {

PreferenceFile readPreferenceFile(const std::string& text) {
    PreferenceFile out;
    // Level 1 is "entries": an entry open at the damage is dropped whole, never half taken.
    const Json root = readJsonPrefix(text, 1, out.damage);
    // Damage alone does not throw; only a root that is no object does, with the damage as the
    // reason if there is one.
    if (!root.is_object()) throw std::runtime_error(out.damage.empty() ? "not an object" : out.damage);
    const auto owner = root.find("ownerUid");
    if (owner != root.end() && owner->is_string() && !owner->get_ref<const std::string&>().empty())
        out.ownerUid = QString::fromStdString(owner->get<std::string>());
    const auto members = root.find("entries");
    if (members == root.end() || !members->is_object()) return out;
    for (const auto& [key, object] : members->items()) {
        if (!object.is_object()) continue;
        PrefEntry entry;
        if (auto v = object.find("value"); v != object.end()) entry.value = *v;
        if (auto stamp = object.find("updatedAt"); stamp != object.end() && stamp->is_string())
            entry.updatedAt = UtcTime::parseIso8601(QString::fromStdString(stamp->get<std::string>()));
        // Only a JSON true sets the flag; 1 or a text leaves it false.
        if (auto deleted = object.find("deleted"); deleted != object.end()) entry.deleted = *deleted == Json(true);
        if (auto dirty = object.find("dirty"); dirty != object.end()) entry.dirty = *dirty == Json(true);
        out.entries.emplace_back(key, std::move(entry));
    }
    return out;
}

}  // namespace tallyhorn
