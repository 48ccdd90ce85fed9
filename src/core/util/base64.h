#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallyhorn {

// Standard base64 (the "+" and "/" alphabet, "=" padding, no line breaks).
std::string toBase64(std::string_view bytes);
// Strict decoding: nothing on a character outside the alphabet, misplaced padding or a length
// that is not a multiple of 4.
std::optional<std::string> fromBase64(std::string_view text);

}  // namespace tallyhorn
