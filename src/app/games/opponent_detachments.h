#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// The stored opponent's detachment names. The list form is a JSON array of names; older stores
// hold one name as plain text, and any other text is taken as that one name (empty: none).
std::vector<std::string> readOpponentDetachments(std::string_view stored);
// The list form.
std::string opponentDetachmentsText(const std::vector<std::string>& names);

}  // namespace tallyhorn
