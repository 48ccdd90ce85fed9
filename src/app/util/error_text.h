#pragma once

#include <exception>
#include <string>

namespace tallyhorn {

// The message of a caught error, for log lines ("... failed: " + describeError(...)).
inline std::string describeError(const std::exception_ptr& error) {
    if (!error) return "no error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

inline std::string describeCurrentError() { return describeError(std::current_exception()); }

}  // namespace tallyhorn
