#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// Collects many names into one summarising debug line.
struct LogSummary {
    std::string label;
    std::vector<std::string> names;
    int count = 0;

    void add(std::string name);
    // The text after "<label>: ".
    std::string text() const;
    void log() const;
};

// The program's one logging facade: masks secrets, appends the lines in batches to
// "logs/tallyhorn.log" in the application-data directory and rotates that file by size, keeping
// three older copies. It also receives every line of the core's Log. All state is process-wide;
// no operation throws. Debug lines are below the threshold and never published.
class LoggingService {
public:
    static constexpr const char* loggerName = "Tallyhorn";
    static constexpr const char* logFileName = "tallyhorn.log";
    static constexpr std::int64_t maxFileSize = 5 * 1024 * 1024;
    static constexpr int keptCopies = 3;

    // Once per process: installs the core log sink, sets up the file (creating the "logs"
    // directory), rotates an oversized file and starts writing. A set-up that fails leaves file
    // logging off and says so on the console.
    static void initialize();
    static bool isInitialized();
    // Whether lines currently reach the file.
    static bool isFileLoggingOn();

    static void debug(const std::function<std::string()>& message);
    static void info(std::string_view message);
    static void warning(std::string_view message);
    static void error(std::string_view message, std::optional<std::string> errorText = std::nullopt,
                      std::optional<std::string> stackTrace = std::nullopt);

    // Masks secret query parameters, tokens in JSON members and Authorization header values.
    static std::string redact(std::string_view text);
    static QString redact(const QString& text);

    static LogSummary summary(std::string label) { return LogSummary{std::move(label), {}, 0}; }

    // The ".log" files of the log directory, newest first; empty when there is none.
    static QStringList exportLogFiles();
    static void clearLogs();

    // Writes the pending lines now (the writer otherwise runs on the next turn of the event loop).
    static void flush();
    // The directory of the log files: "logs" in the application-data directory.
    static QString logDirectory();
    // Forgets all state and uninstalls the core log sink (tests only).
    static void resetForTesting();
};

}  // namespace tallyhorn
