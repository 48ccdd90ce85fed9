#pragma once

#include <string>
#include <string_view>

namespace tallyhorn {

// The host of the maker's list share links.
inline constexpr std::string_view kListShareHost = "tallyhorn.app";

// The list id in a pasted text: the last path segment of a share link on `shareHost`, else the
// part after the last "/", else the trimmed text. Never fails.
std::string extractListIdFromUrl(std::string_view text, std::string_view shareHost = kListShareHost);

}  // namespace tallyhorn
