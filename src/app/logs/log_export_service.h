#pragma once

#include "app/logs/platform_info.h"
#include "app/util/future.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace tallyhorn {

class FileOps;

// Where an export hands its report: whether the view that asked is still shown, and how the file
// reaches the user (the save dialog of the platform service).
struct LogExportTarget {
    std::function<bool()> isShown;                  // unset: shown
    std::function<void(const QString& file)> share;  // unset: the report is only written
};

// What the debug report reads beyond the log files; every member has a default.
struct LogExportDependencies {
    std::function<QStringList()> logFiles;  // newest first; else the logging service's
    QString temporaryDirectory;             // else the platform's, created when missing
    QString programFolder;                  // else the running executable's folder
    FileOps* fileOps = nullptr;             // else the standard file steps
    std::function<QDateTime()> now;         // else the local time
};

// The support actions on the log files: the debug report a user saves and sends to the
// developer, and the deletion of every log file. Operations only.
class LogExportService {
public:
    static constexpr const char* reportFileName = "tallyhorn_debug_report.txt";

    using Dependencies = LogExportDependencies;

    // Writes the debug report to the temporary directory (atomically: a failed write leaves an
    // earlier report whole) and, while the asking view is shown, hands it to `target.share`.
    // With no log files nothing is written. Fails with the error that stopped it (logged).
    static Future<void> exportLogsForDeveloper(LogExportTarget target, Dependencies deps = Dependencies());
    // The report's text for these log files (newest first). Failures to read a log are written
    // into the report.
    static QString createDebugReport(const AppVersionInfo& info, const QStringList& logFiles, const Dependencies& deps = Dependencies());
    // Deletes every log file; fails with the error that stopped it (logged).
    static Future<void> clearAllLogs();

    // One size as the report shows it: KiB with two decimals.
    static QString kibText(qint64 bytes);
    // The summary lines of the update logs an earlier updater left in the program folder.
    static void addUpdateLogSummary(QString& report, const QString& programFolder);
    // Those update logs in full.
    static void includeUpdateLogs(QString& report, const QString& programFolder);
};

}  // namespace tallyhorn
