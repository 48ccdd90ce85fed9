/*
 * Sends log lines to one process-wide sink, or to stderr while none is set. The sink and its
 * threshold share a mutex, so both change together. ScopedLogSink saves the pair and puts it back
 * when destroyed, so nested ones must end in reverse order.
 */
#include "core/util/log.h"

#include <cstdio>
#include <mutex>

namespace tallyhorn {
namespace {

struct LogState {
    std::mutex mutex;
    Log::Sink sink;
    LogLevel threshold = LogLevel::info;
};

LogState& state() {
    // Never destroyed: a write at an exit past main logs after the statics made later are gone.
    static LogState* s = new LogState;
    return *s;
}

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "FINE";
    case LogLevel::info: return "INFO";
    case LogLevel::warning: return "WARNING";
    case LogLevel::error: return "SEVERE";
    }
    return "INFO";
}

}  // namespace

bool Log::enabled(LogLevel level) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // With no sink the stored threshold is ignored, here and in write(), so the two agree on what
    // gets through.
    if (!s.sink) return level >= LogLevel::warning;
    return level >= s.threshold;
}

void Log::write(LogLevel level, std::string_view message) {
    auto& s = state();
    Sink sink;
    {
        std::lock_guard lock(s.mutex);
        if (!s.sink) {
            if (level >= LogLevel::warning)
                std::fprintf(stderr, "[%s] Tallyhorn: %.*s\n", levelName(level),
                             static_cast<int>(message.size()), message.data());
            return;
        }
        if (level < s.threshold) return;
        // Copied so that the call runs outside the lock: a sink may then log or set another sink
        // without deadlock, but one just replaced can still receive a line.
        sink = s.sink;
    }
    sink(level, message);
}

void Log::setSink(Sink sink, LogLevel threshold) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
    s.threshold = threshold;
}

ScopedLogSink::ScopedLogSink(Log::Sink sink, LogLevel threshold) {
    auto& s = state();
    {
        // Released before setSink(), which locks the same non-recursive mutex.
        std::lock_guard lock(s.mutex);
        previous_ = s.sink;
        previousThreshold_ = s.threshold;
    }
    Log::setSink(std::move(sink), threshold);
}

ScopedLogSink::~ScopedLogSink() { Log::setSink(std::move(previous_), previousThreshold_); }

}  // namespace tallyhorn
