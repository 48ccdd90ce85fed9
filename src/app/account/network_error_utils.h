#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace tallyhorn {

// An operation gave up after its time limit.
class TimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether an error came from the network, and a short plain cause for messages to the user.
// Both accept any error (or none) and never fail.
class NetworkErrorUtils {
public:
    static bool isNetworkError(const std::exception_ptr& error);
    // Nothing when the error is not a network error; else one of six cause texts.
    static std::optional<std::string> describe(const std::exception_ptr& error);
};

}  // namespace tallyhorn
