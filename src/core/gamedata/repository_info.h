#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/util/date_time.h"

namespace tallyhorn {

// Where an installed game-data repository came from and which commit is installed.
struct RepositoryInfo {
    std::string url;
    DateTime lastDownloaded;
    std::string lastCommitSha;
    std::string branch = "main";
    std::optional<std::string> commitEtag;

    // Throws FormatError when "url", "lastDownloaded" or "lastCommitSha" is missing or not text,
    // the date does not parse, or "branch"/"commitEtag" is present and not text.
    static RepositoryInfo fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const RepositoryInfo&) const = default;
};

}  // namespace tallyhorn
