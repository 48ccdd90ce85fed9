#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>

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

// The class name of a caught error without the namespace ("DruLinkException",
// "std::runtime_error"), for log lines that must not carry the error's text.
inline std::string errorTypeName(const std::exception_ptr& error) {
    if (!error) return "none";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        int status = 0;
        char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        std::string out = status == 0 && name ? std::string(name) : std::string(typeid(e).name());
        std::free(name);
        if (out.rfind("tallyhorn::", 0) == 0) out.erase(0, 11);
        return out;
    } catch (...) {
        return "unknown";
    }
}

}  // namespace tallyhorn
