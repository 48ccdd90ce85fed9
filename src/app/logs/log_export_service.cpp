/*
 * Builds a plain-text debug report from the app version, the platform, the app's own logs and the
 * PowerShell update logs, writes it to a temporary directory and passes the path to the caller's
 * share function. The export first flushes the logger, then collects the log files, assembles the
 * report in memory and saves it in one write. Trouble with a single log becomes a line inside the
 * report, whereas a failure to find the directory or write the file fails the returned future. Log
 * text goes through the logger's redaction before it is copied.
 */
#include "app/logs/log_export_service.h"

#include "app/base/logging_service.h"
#include "app/util/atomic_file.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <stdexcept>

namespace tallyhorn {
namespace {

const QString kRule = QString(80, QLatin1Char('='));
const QString kDashes = QString(80, QLatin1Char('-'));

// Gives local time without a zone offset. Milliseconds are padded to three digits, so 7 ms reads
// ".007".
QString isoLocal(const QDateTime& time) { return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

void line(QString& report, const QString& text = {}) {
    report += text;
    report += QLatin1Char('\n');
}

// Splits at "\r\n", "\r" and "\n"; a final line break ends the last line rather than starting
// an empty one.
QStringList splitLines(const QString& text) {
    // "\r\n" must come first in the pattern, otherwise a Windows line break would match as two
    // breaks and add an empty line. The expression is static, so it is compiled once.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(breaks);
    // "a\nb\n" splits into "a", "b" and an empty string, which is dropped here. Only one is
    // removed, so a blank line at the end of "a\n\n" survives, and an empty text gives no lines.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

// Loads the whole file into memory and throws when it can't be opened. Callers catch that and put
// the message in the report. Line breaks arrive as stored, which is why splitLines accepts all
// three kinds.
QString readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    return QString::fromUtf8(file.readAll());
}

// Where the report goes: the given folder, else the platform's temporary directory. A TMPDIR
// naming a folder that does not exist yet leaves the platform's answer empty; the folder is
// then made, so the report never lands in the working directory.
QString reportDirectory(const LogExportDependencies& deps) {
    QString directory = deps.temporaryDirectory;
    if (directory.isEmpty()) directory = existingTemporaryDirectory();
    if (directory.isEmpty()) directory = QDir::cleanPath(qEnvironmentVariable("TMPDIR"));
    // Applies to a folder from any of the three sources. A relative one such as "tmp" is refused
    // because it would be resolved against the working directory.
    if (directory.isEmpty() || QDir::isRelativePath(directory))
        throw std::runtime_error("no temporary directory for the debug report");
    // mkpath also succeeds when the folder already exists, so this throws only when the folder
    // can't be made.
    if (!QDir().mkpath(directory)) throw std::runtime_error("cannot create the directory " + directory.toStdString());
    return directory;
}

// One row per update log, read by both the summary and the full copy, so a new row shows up in
// both. The texts are converted as Latin-1 and should stay within that range.
struct UpdateLog {
    const char* fileName;
    const char* summaryLabel;
    const char* heading;
};
constexpr UpdateLog kUpdateLogs[] = {
    {"update.log", "- update.log (PowerShell Update): ", "POWERSHELL UPDATE LOG (update.log):"},
    {"update_check.log", "- update_check.log (PowerShell Update Check): ", "POWERSHELL UPDATE CHECK LOG (update_check.log):"},
};

}  // namespace

// Divides by 1024 and keeps two decimals: 1536 bytes give "1.50", and a single byte gives "0.00".
QString LogExportService::kibText(qint64 bytes) { return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 2); }

void LogExportService::addUpdateLogSummary(QString& report, const QString& programFolder) {
    try {
        // Thrown only to reach the handler below, so an unknown folder is reported as an error and
        // not as "no logs found".
        if (programFolder.isEmpty()) throw std::runtime_error("the program folder is unknown");
        bool any = false;
        for (const UpdateLog& log : kUpdateLogs) {
            const QFileInfo info(QDir(programFolder).filePath(QString::fromLatin1(log.fileName)));
            if (!info.exists()) continue;
            any = true;
            line(report, QString::fromLatin1(log.summaryLabel) + kibText(info.size()) + QStringLiteral(" KB, Last modified: ") +
                             isoLocal(info.lastModified()));
        }
        if (!any) line(report, QStringLiteral("- No PowerShell update logs found"));
    } catch (const std::exception& e) {
        line(report, QStringLiteral("- Error checking PowerShell logs: ") + QString::fromUtf8(e.what()));
    }
}

void LogExportService::includeUpdateLogs(QString& report, const QString& programFolder) {
    try {
        if (programFolder.isEmpty()) throw std::runtime_error("the program folder is unknown");
        for (const UpdateLog& log : kUpdateLogs) {
            const QString path = QDir(programFolder).filePath(QString::fromLatin1(log.fileName));
            // A missing log is skipped without a line, since the summary has already listed the
            // ones that exist.
            if (!QFileInfo::exists(path)) continue;
            line(report);
            line(report, QString::fromLatin1(log.heading));
            line(report, kDashes);
            // The inner handler keeps one unreadable log from stopping the next. Its heading is
            // already written by then, so the error line appears under it.
            try {
                // An updater's log may quote download links; secrets in them are masked too.
                for (const QString& entry : splitLines(LoggingService::redact(readWhole(path)))) line(report, entry);
            } catch (const std::exception& e) {
                line(report, QStringLiteral("Error reading ") + QString::fromLatin1(log.fileName) + QStringLiteral(": ") +
                                 QString::fromUtf8(e.what()));
            }
        }
    } catch (const std::exception& e) {
        line(report, QStringLiteral("Error including PowerShell logs: ") + QString::fromUtf8(e.what()));
    }
}

// Never touches the disk for writing; it returns the text. The list must have the newest log
// first, because only the first one is copied in full. An empty program folder or clock in the
// dependencies falls back to the real one.
QString LogExportService::createDebugReport(const AppVersionInfo& info, const QStringList& logFiles, const Dependencies& deps) {
    const QString programFolder = deps.programFolder.isEmpty() ? PlatformInfo::programFolder() : deps.programFolder;
    const QDateTime now = deps.now ? deps.now() : QDateTime::currentDateTime();
    QString report;
    line(report, kRule);
    line(report, QStringLiteral("TALLYHORN DEBUG REPORT"));
    line(report, kRule);
    line(report);
    line(report, QStringLiteral("APP INFORMATION:"));
    line(report, QStringLiteral("- App Name: ") + info.appName);
    line(report, QStringLiteral("- Package Name: ") + info.packageName);
    line(report, QStringLiteral("- Version: ") + info.version);
    line(report, QStringLiteral("- Build Number: ") + info.buildNumber);
    line(report, QStringLiteral("- Report Generated: ") + isoLocal(now));
    line(report);
    line(report, QStringLiteral("PLATFORM INFORMATION:"));
    line(report, QStringLiteral("- Platform: ") + PlatformInfo::platformName());
    line(report, QStringLiteral("- OS Version: ") + PlatformInfo::osVersion());
    line(report, QStringLiteral("- Local Hostname: ") + PlatformInfo::hostName());
    line(report, QStringLiteral("- Number of Processors: ") + QString::number(PlatformInfo::processorCount()));
    line(report);
    line(report, QStringLiteral("LOG FILES SUMMARY:"));
    for (const QString& path : logFiles) {
        const QFileInfo file(path);
        line(report, QStringLiteral("- ") + file.fileName() + QStringLiteral(": ") + kibText(file.size()) +
                         QStringLiteral(" KB, Last modified: ") + isoLocal(file.lastModified()));
    }
    addUpdateLogSummary(report, programFolder);
    line(report);
    if (!logFiles.isEmpty()) {
        line(report, QStringLiteral("COMPLETE LOG ENTRIES (Most recent log file):"));
        line(report, kDashes);
        // Only the newest file is copied; older ones are listed above.
        try {
            // The text is read, redacted and split before the first line is added, so a failed
            // read leaves no partial log ahead of the error message. Redaction sees the whole
            // text, not single lines.
            for (const QString& entry : splitLines(LoggingService::redact(readWhole(logFiles.first())))) line(report, entry);
        } catch (const std::exception& e) {
            line(report, QStringLiteral("Error reading log entries: ") + QString::fromUtf8(e.what()));
            line(report, QStringLiteral("Log file path: ") + logFiles.first());
        }
        line(report);
    }
    includeUpdateLogs(report, programFolder);
    line(report, QStringLiteral("ERROR SUMMARY:"));
    line(report, QStringLiteral("(This section would contain a summary of errors if implemented)"));
    line(report);
    line(report, kRule);
    line(report, QStringLiteral("END OF DEBUG REPORT"));
    line(report, kRule);
    return report;
}

// The steps run synchronously, and the future returned is already ready or failed.
Future<void> LogExportService::exportLogsForDeveloper(LogExportTarget target, Dependencies deps) {
    try {
        LoggingService::info("Starting log export for developer");
        const AppVersionInfo info = AppVersionSource::read();
        // Lines still waiting for the writer belong in the report.
        LoggingService::flush();
        const QStringList files = deps.logFiles ? deps.logFiles() : LoggingService::exportLogFiles();
        // Having nothing to export is not a failure: the future is ready, no file is written and
        // share is not called.
        if (files.isEmpty()) {
            LoggingService::warning("No log files found to export");
            return Future<void>::ready();
        }
        const QString report = createDebugReport(info, files, deps);
        // The file name is fixed, so a later export to the same folder uses the same path.
        const QString path = QDir(reportDirectory(deps)).filePath(QString::fromLatin1(reportFileName));
        writeStringAtomic(path, report, deps.fileOps ? *deps.fileOps : FileOps::standard());
        // Asked only after the report is written, right before sharing. If the target is no longer
        // shown, the file stays on disk, nothing is shared and the future is still ready.
        if (target.isShown && !target.isShown()) return Future<void>::ready();
        if (target.share) target.share(path);
        LoggingService::info("Log export completed successfully");
        return Future<void>::ready();
    } catch (const std::exception& e) {
        LoggingService::error(std::string("Error exporting logs: ") + e.what());
        // current_exception must be taken inside the handler; it hands the caller the original
        // exception, not just its message.
        return Future<void>::failed(std::current_exception());
    }
}

// Reports a failure twice, in the log and through the future, so a caller can tell that the logs
// were not cleared.
Future<void> LogExportService::clearAllLogs() {
    try {
        LoggingService::clearLogs();
        return Future<void>::ready();
    } catch (const std::exception& e) {
        LoggingService::error(std::string("Error clearing logs: ") + e.what());
        return Future<void>::failed(std::current_exception());
    }
}

}  // namespace tallyhorn
