/*
 * Turns remembered search hits into JSON and back, and puts a new hit at the front of their list.
 * Reading is lenient entry by entry, so one malformed entry costs only itself. The functions share
 * no state; each builds and returns a new value.
 */
#include "core/reference/reference_recent.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {

nlohmann::ordered_json RecentReferenceResult::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["name"] = name;
    out["type"] = std::string(referenceItemTypeName(type));
    if (faction) out["faction"] = *faction;
    return out;
}

std::optional<RecentReferenceResult> RecentReferenceResult::fromJson(const nlohmann::ordered_json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto name = value.find("name");
    const auto type = value.find("type");
    // The is_string test has to come before get_ref, which throws on a value of another type.
    if (name == value.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) return std::nullopt;
    if (type == value.end() || !type->is_string()) return std::nullopt;
    const auto kind = referenceItemTypeFromName(type->get_ref<const std::string&>());
    if (!kind) return std::nullopt;
    RecentReferenceResult out{name->get<std::string>(), *kind, std::nullopt};
    const auto faction = value.find("faction");
    if (faction != value.end() && faction->is_string()) out.faction = faction->get<std::string>();
    return out;
}

std::vector<RecentReferenceResult> pushedRecent(const std::vector<RecentReferenceResult>& list,
                                                const RecentReferenceResult& item) {
    // Seven old entries fit behind the new item. Pushing a new one onto a full list drops the
    // eighth, while pushing one already among the eight only moves it to the front. As out is a
    // separate list, item may refer into list itself.
    std::vector<RecentReferenceResult> out{item};
    for (const auto& old : list) {
        if (out.size() >= RecentReferenceResult::maxKept) break;
        if (!old.sameItem(item)) out.push_back(old);
    }
    return out;
}

std::vector<RecentReferenceResult> recentFromJson(const nlohmann::ordered_json& value) {
    std::vector<RecentReferenceResult> out;
    if (!value.is_array()) return out;
    // No cut to maxKept happens here; a longer stored list is shortened by the next pushedRecent.
    for (const auto& element : value)
        if (auto r = RecentReferenceResult::fromJson(element)) out.push_back(std::move(*r));
    return out;
}

nlohmann::ordered_json recentToJson(const std::vector<RecentReferenceResult>& list) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& r : list) out.push_back(r.toJson());
    return out;
}

}  // namespace tallyhorn
