#pragma once

#include <stdexcept>
#include <string>

namespace tallyhorn {

// Raised by every reader of outside data (game data, rosters, imports) with a message that can
// be shown to the user as it stands.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& message) : std::runtime_error(message) {}
};

// Raised when a process-wide value is read before its owner installed it.
class StateError : public std::logic_error {
public:
    explicit StateError(const std::string& message) : std::logic_error(message) {}
};

}  // namespace tallyhorn
