#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tallyhorn {

enum class LogLevel { debug, info, warning, error };

// The core's view of the application log. The core writes through whatever sink the
// application installs (the logging service); without one, warnings and errors go to stderr.
// Debug lines are cheap to skip: callers test debugEnabled() before building long texts.
class Log {
public:
    using Sink = std::function<void(LogLevel, std::string_view)>;

    static void debug(std::string_view message) { write(LogLevel::debug, message); }
    static void info(std::string_view message) { write(LogLevel::info, message); }
    static void warning(std::string_view message) { write(LogLevel::warning, message); }
    static void error(std::string_view message) { write(LogLevel::error, message); }
    static void write(LogLevel level, std::string_view message);

    static bool enabled(LogLevel level);
    static bool debugEnabled() { return enabled(LogLevel::debug); }

    // Installs the sink and the lowest level it takes; an empty sink restores the default.
    static void setSink(Sink sink, LogLevel threshold = LogLevel::info);
};

// Installs a sink for the lifetime of the object and restores the previous one afterwards
// (tests capture lines this way).
class ScopedLogSink {
public:
    ScopedLogSink(Log::Sink sink, LogLevel threshold = LogLevel::debug);
    ~ScopedLogSink();
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
    Log::Sink previous_;
    LogLevel previousThreshold_;
};

}  // namespace tallyhorn
