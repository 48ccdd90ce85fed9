/*
 * Converts the record of an installed repository to and from JSON. Reading goes through two
 * helpers, one for required and one for optional text, and stops with a FormatError at the first
 * bad field, so no half-filled record is returned.
 */
#include "core/gamedata/repository_info.h"

#include <nlohmann/json.hpp>

#include "core/util/format_error.h"

namespace tallyhorn {
namespace {

// Returns a reference into the JSON, valid only while that value lives unchanged. An empty string
// passes.
const std::string& requiredText(const nlohmann::ordered_json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        throw FormatError(std::string("Repository record: \"") + key + "\" is missing or not text");
    return it->get_ref<const std::string&>();
}

std::optional<std::string> optionalText(const nlohmann::ordered_json& json, const char* key) {
    auto it = json.find(key);
    // A null counts as absent.
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw FormatError(std::string("Repository record: \"") + key + "\" is not text");
    return it->get<std::string>();
}

}  // namespace

RepositoryInfo RepositoryInfo::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw FormatError("Repository record is not a JSON object");
    RepositoryInfo info;
    info.url = requiredText(json, "url");
    const auto& when = requiredText(json, "lastDownloaded");
    auto parsed = DateTime::parseIso8601(when);
    if (!parsed) throw FormatError("Repository record: \"lastDownloaded\" is not a date: " + when);
    info.lastDownloaded = *parsed;
    info.lastCommitSha = requiredText(json, "lastCommitSha");
    // A missing or null branch becomes "main"; an empty string is kept.
    info.branch = optionalText(json, "branch").value_or("main");
    info.commitEtag = optionalText(json, "commitEtag");
    return info;
}

nlohmann::ordered_json RepositoryInfo::toJson() const {
    nlohmann::ordered_json j;
    j["url"] = url;
    j["lastDownloaded"] = lastDownloaded.toIso8601();
    j["lastCommitSha"] = lastCommitSha;
    j["branch"] = branch;
    // Without an etag the key is left out, which optionalText reads back as none.
    if (commitEtag) j["commitEtag"] = *commitEtag;
    return j;
}

}  // namespace tallyhorn
