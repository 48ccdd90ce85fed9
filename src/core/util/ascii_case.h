#pragma once

#include <string>
#include <string_view>

namespace tallyhorn {

// Letter case of ASCII letters only: the data's keywords and ids are ASCII, and other letters
// are compared as written.

// The text with 'A' to 'Z' lowered.
std::string toLowerAscii(std::string_view text);
// Whether both texts are equal once 'A' to 'Z' are lowered on either side.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
// Whether the needle occurs in the text, ASCII case ignored on both sides; no allocation.
bool containsIgnoringAsciiCase(std::string_view text, std::string_view needle);

}  // namespace tallyhorn
