/*
 * Turns log calls into redacted, timestamped lines and appends them in batches to a file rotated
 * by size. A message passes through redact, then publish, which adds the finished line to a shared
 * buffer and schedules one flush for however many lines gather before it runs. The shared state is
 * a single process-wide object guarded by its mutex, and the helpers that take it by reference
 * expect the caller to hold that lock. Lines are buffered only while a log file is set, so
 * initialize has to succeed first, and a failed write ends the buffering.
 */
#include "app/base/logging_service.h"

#include "app/util/app_data_directory.h"
#include "core/util/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace tallyhorn {
namespace {

// The numbers exist to be compared with the threshold: fine (500) is below info (800) and is
// dropped, while info itself is not below it and passes.
enum class Level { fine = 500, info = 800, warning = 900, severe = 1000 };
constexpr Level threshold = Level::info;

const char* levelName(Level level) {
    switch (level) {
        case Level::fine: return "FINE";
        case Level::info: return "INFO";
        case Level::warning: return "WARNING";
        case Level::severe: return "SEVERE";
    }
    return "INFO";
}

// The mutex is recursive because the lock is held while code outside this class runs, such as the
// directory lookup during set-up; a line logged from there on the same thread would re-enter the
// lock instead of deadlocking.
struct State {
    std::recursive_mutex mutex;
    bool initialized = false;
    std::optional<QString> logFile;  // absent: file logging off
    std::string pending;
    bool flushScheduled = false;
    bool rotateCheckDue = false;
    bool rotationPending = false;  // a rotation waits out its 100 ms
    std::uint64_t sequence = 0;
};

State& state() {
    static State s;
    return s;
}

void console(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// Qt's format stops at milliseconds, so the remaining microseconds are appended as three
// zero-padded digits. With 123 ms and 45 µs the text ends in ".123045"; when the remainder is 0 it
// ends in ".123".
QString localTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    QString text = local.toString("yyyy-MM-ddTHH:mm:ss.zzz");
    const int extra = static_cast<int>(micros % 1000);
    if (extra != 0) text += QString("%1").arg(extra, 3, 10, QChar('0'));
    return text;
}

QString rotatedName(const QString& dir, int n) { return dir + QString("/tallyhorn_%1.log").arg(n); }

// Drops the oldest copy, shifts the others up by one and starts an empty current file.
void rotateLogs(State& s) {
    // Callers may arrive after a failed write has switched file logging off.
    if (!s.logFile) return;
    const QString current = *s.logFile;
    const QString dir = QFileInfo(current).absolutePath();
    if (QFile::exists(rotatedName(dir, LoggingService::keptCopies))) QFile::remove(rotatedName(dir, LoggingService::keptCopies));
    // Goes from the highest number down because QFile::rename does not overwrite an existing file.
    // With three copies, number 3 is removed, 2 becomes 3, 1 becomes 2, and the current file then
    // takes the free number 1.
    for (int n = LoggingService::keptCopies - 1; n >= 1; --n)
        if (QFile::exists(rotatedName(dir, n))) QFile::rename(rotatedName(dir, n), rotatedName(dir, n + 1));
    QFile::rename(current, rotatedName(dir, 1));
    QFile fresh(current);
    if (fresh.open(QIODevice::WriteOnly)) fresh.close();
}

// The limit itself is still allowed: a file of exactly 5242880 bytes stays, one byte more makes it
// due. A missing file counts as not oversized.
bool oversized(const State& s) {
    if (!s.logFile) return false;
    const QFileInfo info(*s.logFile);
    return info.exists() && info.size() > LoggingService::maxFileSize;
}

// At set-up the rotation is waited for (nothing is written yet); the 100 ms pause lets other
// writers of the old file finish first.
void rotateIfNeededAtSetUp(State& s) {
    if (!oversized(s)) return;
    QThread::msleep(100);
    rotateLogs(s);
}

// While logging, the rotation runs 100 ms after the check on the event loop; the lines logged
// meanwhile still go to the old file.
void rotateIfNeeded(State& s) {
    // A rotation already waiting covers this request too; a second timer would be redundant.
    if (s.rotationPending || !oversized(s)) return;
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop to fire the timer, so the rotation
    // happens at once and the batch being flushed goes to the fresh file.
    if (!app) {
        rotateLogs(s);
        return;
    }
    s.rotationPending = true;
    QTimer::singleShot(100, app, [] {
        State& st = state();
        std::lock_guard guard(st.mutex);
        // resetForTesting clears this flag, which turns a timer still under way into a no-op.
        if (!st.rotationPending) return;
        st.rotationPending = false;
        // The size is measured again because the file may have been cleared or replaced during the
        // wait.
        if (oversized(st)) rotateLogs(st);
    });
}

// Needs the lock held. Clearing the flag first lets the next published line schedule a new flush,
// even when this one returns early.
void flushLocked(State& s) {
    s.flushScheduled = false;
    if (s.pending.empty()) return;
    if (!s.logFile) {
        s.pending.clear();
        return;
    }
    // The size check belongs to the flush rather than to publish, so callers do not pay for the
    // file lookup when an event loop is running.
    if (s.rotateCheckDue) {
        s.rotateCheckDue = false;
        rotateIfNeeded(s);
    }
    const std::string batch = std::move(s.pending);
    // A moved-from string has an unspecified value, so it is emptied explicitly before new lines
    // are added.
    s.pending.clear();
    QFile file(*s.logFile);
    // A short write counts as a failure, just like a file that cannot be opened.
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Append) &&
                    file.write(batch.data(), static_cast<qint64>(batch.size())) == static_cast<qint64>(batch.size());
    if (!ok) {
        // A failed append turns file logging off for good; later lines are not retried.
        console("Logging write failed, file logging off: " + file.errorString().toStdString());
        s.logFile.reset();
    }
}

void scheduleFlush(State& s) {
    // One queued flush writes everything pending when it runs, so a burst of lines costs a single
    // file open.
    if (s.flushScheduled) return;
    s.flushScheduled = true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        flushLocked(s);
        return;
    }
    // The writer runs on the application's event loop, so callers never wait for the disk.
    QMetaObject::invokeMethod(app, [] {
        std::lock_guard guard(state().mutex);
        flushLocked(state());
    }, Qt::QueuedConnection);
}

// Expects text that is already redacted; nothing is masked from here on. The error and stack texts
// follow on lines of their own within the same entry, so one entry can span several lines of the
// file.
void publish(Level level, const std::string& message, const std::optional<std::string>& errorText,
             const std::optional<std::string>& stackTrace) {
    if (static_cast<int>(level) < static_cast<int>(threshold)) return;
    State& s = state();
    std::lock_guard guard(s.mutex);
    // Counted even when no file is set, so the size checks follow the number of published messages
    // and not the number of lines written.
    const std::uint64_t sequence = s.sequence++;
    if (!s.logFile) return;
    std::string line = localTimestamp().toStdString();
    line += " [";
    line += levelName(level);
    line += "] ";
    line += LoggingService::loggerName;
    line += ": ";
    line += message;
    if (errorText) line += "\nError: " + *errorText;
    if (stackTrace) line += "\nStackTrace: " + *stackTrace;
    line += "\n";
    s.pending += line;
    // Marks a size check for every hundredth number: 200 sets the flag, 201 to 299 leave it alone.
    // The flag stays set until a flush handles it.
    if (sequence % 100 == 0) s.rotateCheckDue = true;
    scheduleFlush(s);
}

// Forwards the core's lines through the public methods, so they are redacted like the program's
// own.
void coreSink(LogLevel level, std::string_view message) {
    switch (level) {
        case LogLevel::debug: break;
        case LogLevel::info: LoggingService::info(message); break;
        case LogLevel::warning: LoggingService::warning(message); break;
        case LogLevel::error: LoggingService::error(message); break;
    }
}

// Returns whether the file can be used. Failures are reported on the console because the log file
// is not available to record them.
bool setupFileLogging(State& s) {
    try {
        const QString dir = LoggingService::logDirectory();
        if (!QDir().mkpath(dir)) throw std::runtime_error("cannot create directory " + dir.toStdString());
        const QString path = dir + "/" + LoggingService::logFileName;
        if (!QFile::exists(path)) {
            bool created = false;
            QString failure;
            for (int attempt = 1; attempt <= 3 && !created; ++attempt) {
                QFile file(path);
                created = file.open(QIODevice::WriteOnly | QIODevice::Append);
                if (!created) {
                    failure = file.errorString();
                    // Waits 100 ms after the first failure and 200 ms after the second; the third
                    // ends the loop, so there is nothing left to wait for.
                    if (attempt < 3) QThread::msleep(attempt * 100);
                }
            }
            if (!created) {
                console("Failed to create log file after 3 attempts: " + failure.toStdString());
                return false;
            }
        }
        // Has to be set before the rotation, which finds the file through this member and does
        // nothing without it.
        s.logFile = path;
        rotateIfNeededAtSetUp(s);
        return true;
    } catch (const std::exception& e) {
        console(std::string("Failed to initialize file logging: ") + e.what());
        s.logFile.reset();
        return false;
    }
}

// Patterns of secrets: query parameters, JSON members that hold tokens or keys, and the value of
// an Authorization header (with or without its scheme word).
const QRegularExpression& queryPattern() {
    static const QRegularExpression re(
        R"re(([?&](?:key|api_?key|access_token|refresh_token|id_?token|token)=)[^&\s#'")\]]+)re",
        QRegularExpression::CaseInsensitiveOption);
    return re;
}
// Accepts backslash escapes inside the value, so an escaped quote does not end the match early and
// leave the rest of the secret in the line.
const QRegularExpression& jsonPattern() {
    static const QRegularExpression re(
        R"re(("(?:key|api_?key|access_?token|refresh_?token|id_?token|token|custom_?token|password|secret|client_?secret)"\s*:\s*")(?:[^"\\]|\\.)*")re",
        QRegularExpression::CaseInsensitiveOption);
    return re;
}
// Captures the header name, separator and scheme word together, so the output still shows which
// kind of credential was sent.
const QRegularExpression& authorizationPattern() {
    static const QRegularExpression re(
        R"re(((?:Authorization|X-Goog-Api-Key|X-Api-Key)"?\s*[:=]\s*"?(?:(?:Bearer|Basic|token|Token)\s+)?)[^\s"',;]+)re",
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

}  // namespace

void LogSummary::add(std::string name) {
    names.push_back(std::move(name));
    ++count;
}

// Lists up to five names in full. Two names give "a, b (2 items)"; seven give the first five
// followed by "... (7 total)"; with no names only the count is shown.
std::string LogSummary::text() const {
    auto join = [](auto begin, auto end) {
        std::string out;
        for (auto it = begin; it != end; ++it) {
            if (!out.empty()) out += ", ";
            out += *it;
        }
        return out;
    };
    if (names.empty()) return std::to_string(count) + " items";
    if (names.size() > 5) return join(names.begin(), names.begin() + 5) + "... (" + std::to_string(count) + " total)";
    return join(names.begin(), names.end()) + " (" + std::to_string(count) + " items)";
}

void LogSummary::log() const {
    LoggingService::debug([this] { return label + ": " + text(); });
}

void LoggingService::initialize() {
    State& s = state();
    {
        std::lock_guard guard(s.mutex);
        if (s.initialized) return;
        // Set before the work begins, so a second call returns at once, also from another thread.
        // It stays set when the set-up fails, so later calls do not try again.
        s.initialized = true;
    }
    Log::setSink(coreSink, LogLevel::info);
    info("Logging initialized with debug=false, release=true");
    bool on = false;
    {
        std::lock_guard guard(s.mutex);
        // Lines logged before the file is set up do not reach it.
        s.pending.clear();
        on = setupFileLogging(s);
    }
    // Logged after the lock is released and only on success, which makes it the confirmation that
    // lines now reach the file.
    if (on) info("File logging initialized at: " + (logDirectory() + "/" + logFileName).toStdString());
}

bool LoggingService::isInitialized() {
    std::lock_guard guard(state().mutex);
    return state().initialized;
}

bool LoggingService::isFileLoggingOn() {
    std::lock_guard guard(state().mutex);
    return state().logFile.has_value();
}

void LoggingService::debug(const std::function<std::string()>& message) {
    // Built only when the level is enabled, which it never is at the INFO threshold.
    if (static_cast<int>(Level::fine) < static_cast<int>(threshold)) return;
    publish(Level::fine, redact(message()), std::nullopt, std::nullopt);
}

void LoggingService::info(std::string_view message) { publish(Level::info, redact(message), std::nullopt, std::nullopt); }

void LoggingService::warning(std::string_view message) {
    publish(Level::warning, redact(message), std::nullopt, std::nullopt);
}

void LoggingService::error(std::string_view message, std::optional<std::string> errorText,
                           std::optional<std::string> stackTrace) {
    // The three texts are masked one by one, since publish joins them as they are.
    if (errorText) errorText = redact(*errorText);
    // Stack texts may quote request URLs or headers too.
    if (stackTrace) stackTrace = redact(*stackTrace);
    publish(Level::severe, redact(message), errorText, stackTrace);
}

std::string LoggingService::redact(std::string_view text) {
    // Each pattern needs an equals sign or a colon to match, so other text skips the conversion to
    // QString and back.
    if (text.find('=') == std::string_view::npos && text.find(':') == std::string_view::npos) return std::string(text);
    return redact(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))).toStdString();
}

QString LoggingService::redact(const QString& text) {
    if (!text.contains('=') && !text.contains(':')) return text;
    QString out = text;
    // For example, "?key=abc&x=1" becomes "?key=<redacted>&x=1".
    if (out.contains('=')) out.replace(queryPattern(), "\\1<redacted>");
    // The pattern consumes the closing quote, so the replacement puts it back and the JSON stays
    // well formed.
    if (out.contains('"')) out.replace(jsonPattern(), "\\1<redacted>\"");
    // A cheap substring test spares most lines the regular expression. "Authorization: Bearer abc"
    // becomes "Authorization: Bearer <redacted>".
    if (out.contains("uthorization", Qt::CaseInsensitive) || out.contains("api-key", Qt::CaseInsensitive))
        out.replace(authorizationPattern(), "\\1<redacted>");
    return out;
}

// The rotated copies end in ".log" as well, so they are listed together with the current file.
QStringList LoggingService::exportLogFiles() {
    try {
        const QDir dir(logDirectory());
        if (!dir.exists()) return {};
        QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
        files.erase(std::remove_if(files.begin(), files.end(), [](const QFileInfo& f) { return !f.fileName().endsWith(".log"); }),
                    files.end());
        std::stable_sort(files.begin(), files.end(),
                         [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
        QStringList paths;
        for (const auto& f : files) paths << f.absoluteFilePath();
        return paths;
    } catch (const std::exception& e) {
        error("Error exporting log files: " + std::string(e.what()));
        return {};
    }
}

void LoggingService::clearLogs() {
    try {
        for (const QString& path : exportLogFiles())
            if (!QFile::remove(path) && QFile::exists(path)) throw std::runtime_error("cannot delete " + path.toStdString());
        // With file logging on, this line is itself written by the next flush, which creates the
        // current file again.
        info("All log files cleared");
    } catch (const std::exception& e) {
        error("Error clearing log files: " + std::string(e.what()));
    }
}

// A flush still queued on the event loop does no harm afterwards: it finds the buffer empty and
// returns.
void LoggingService::flush() {
    std::lock_guard guard(state().mutex);
    flushLocked(state());
}

QString LoggingService::logDirectory() { return AppDataDirectory::shared().filePath("logs"); }

void LoggingService::resetForTesting() {
    Log::setSink({});
    State& s = state();
    std::lock_guard guard(s.mutex);
    s.initialized = false;
    s.logFile.reset();
    s.pending.clear();
    s.rotateCheckDue = false;
    s.rotationPending = false;
    s.flushScheduled = false;
    s.sequence = 0;
}

}  // namespace tallyhorn
