#pragma once

#include <string>

namespace tallyhorn {

// A new pack-local identifier: 12 lower-case hexadecimal digits. Uniqueness rests on chance.
std::string hbNewId();

}  // namespace tallyhorn
