#pragma once

#include <string>

namespace tallyhorn {

// The base address of the maker's API server, without a trailing "/": TALLYHORN_API_BASE when it
// is set and not empty (tests point it at a loopback stand-in), else the production server.
std::string makerApiBaseUrl();

}  // namespace tallyhorn
