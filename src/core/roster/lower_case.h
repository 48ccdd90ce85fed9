#pragma once

#include <string>
#include <string_view>

namespace tallyhorn {

// The text in lower case (Unicode simple case mapping); invalid UTF-8 bytes are kept as they are.
std::string lowerCased(std::string_view text);

}  // namespace tallyhorn
