#pragma once

#include <string>

namespace tallyhorn {

// A new identifier for a list or a selection: the current time in milliseconds since the Unix
// epoch in lower-case base 36, then "-", two random base-36 digits, "-" and two more
// ("mbx3k9q2-a7-0z"). Ids made in the same millisecond differ only in their random parts.
std::string generateUniqueId();

}  // namespace tallyhorn
