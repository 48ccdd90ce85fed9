/*
 * Converts a list of names to JSON text and back, also accepting plain text.
 */
#include "app/games/opponent_detachments.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {

std::vector<std::string> readOpponentDetachments(std::string_view stored) {
    const nlohmann::json parsed = nlohmann::json::parse(stored.begin(), stored.end(), nullptr, false);
    if (parsed.is_array()) {
        std::vector<std::string> out;
        bool allText = true;
        for (const auto& e : parsed) {
            if (!e.is_string()) {
                allText = false;
                break;
            }
            out.push_back(e.get<std::string>());
        }
        // One element that is not text rejects the whole array: ["A", 1] comes back as a single
        // name, the stored text itself.
        if (allText) return out;
    }
    if (stored.empty()) return {};
    // Plain text such as Alpha does not parse and becomes the only name.
    return {std::string(stored)};
}

std::string opponentDetachmentsText(const std::vector<std::string>& names) { return nlohmann::json(names).dump(); }

}  // namespace tallyhorn
