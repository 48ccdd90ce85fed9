#pragma once

// Shared helpers of the reference query tests: tables from inline JSON and the log lines a
// query wrote.

#include "core/reference/reference_tables.h"
#include "core/util/log.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {

inline ReferenceTablesPtr tablesOf(std::string_view json) {
    return std::make_shared<const ReferenceTables>(ReferenceTables::parse(json));
}

// Collects the log lines written while it lives, from `threshold` up.
struct CapturedReferenceLog {
    explicit CapturedReferenceLog(LogLevel threshold = LogLevel::debug)
        : sink([this](LogLevel level, std::string_view text) { lines.emplace_back(level, std::string(text)); }, threshold) {}

    int count(LogLevel level, std::string_view part) const {
        int n = 0;
        for (const auto& [l, t] : lines) n += (l == level && t.find(part) != std::string::npos);
        return n;
    }

    std::vector<std::pair<LogLevel, std::string>> lines;
    ScopedLogSink sink;
};

}  // namespace tallyhorn::test
