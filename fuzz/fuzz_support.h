#pragma once

// Small helpers shared by the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/util/log.h"

namespace tallyhorn::fuzz {

// The input as text, unchanged (bytes need not be UTF-8).
inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Readers log warnings about odd input; millions of them would only slow the run down.
inline void silenceLog() {
    static const bool silenced = (Log::setSink([](LogLevel, std::string_view) {}, LogLevel::error), true);
    (void)silenced;
}

// A property the reader promises was broken: stop so that the fuzzer keeps the input.
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

}  // namespace tallyhorn::fuzz
