#include "app/shell/url_scheme_registration.h"

#include "app/util/atomic_file.h"
#include "app/util/error_text.h"
#include "core/util/log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <fmt/format.h>

#include <stdexcept>

namespace tallyhorn {

UrlSchemeRegistration::UrlSchemeRegistration(QString executablePath, Runner runner, QString applicationsDirectory)
    : executablePath_(std::move(executablePath)), runner_(std::move(runner)), applicationsDirectory_(std::move(applicationsDirectory)) {}

QString UrlSchemeRegistration::defaultApplicationsDirectory() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // An empty variable counts as unset; otherwise the result would be "/applications" at the root
    // of the file system.
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/applications");
}

UrlSchemeRegistration::Runner UrlSchemeRegistration::processRunner() {
    return [](const QString& program, const QStringList& arguments) -> Future<int> {
        // The lambdas below hold copies of this promise, and the future returned at the end is
        // settled by whichever of them runs.
        Promise<int> promise;
        auto* process = new QProcess();
        process->setProgram(program);
        process->setArguments(arguments);
        process->setStandardInputFile(QProcess::nullDevice());
        // A crash also ends here and becomes -1, so callers see a non-zero code and not a failed
        // future. The process is freed with deleteLater because it is still emitting this signal.
        QObject::connect(process, &QProcess::finished, [process, promise](int code, QProcess::ExitStatus status) mutable {
            promise.setValue(status == QProcess::NormalExit ? code : -1);
            process->deleteLater();
        });
        QObject::connect(process, &QProcess::errorOccurred, [process, promise, program](QProcess::ProcessError error) mutable {
            // QProcess sends finished after the other errors that end a run, but not after
            // FailedToStart. Reacting to that one alone settles the promise once and frees the
            // process once.
            if (error != QProcess::FailedToStart) return;
            promise.setError(std::make_exception_ptr(std::runtime_error(program.toStdString() + " could not be started")));
            process->deleteLater();
        });
        // Started only after both handlers are connected, so that an early failure is not missed.
        process->start();
        return promise.future();
    };
}

QString UrlSchemeRegistration::quoteExecArgument(const QString& path) {
    if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'))) return {};
    // Inside a quoted argument, ", `, $ and \ take a backslash; then the string-value escape
    // doubles every backslash, and a literal % is written %%.
    QString quoted;
    // For a folder named a$b this loop gives a\$b, and the doubling below turns it into a\\$b in
    // the file.
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) quoted += QLatin1Char('\\');
        quoted += c;
    }
    // Must follow the loop, because the backslashes added there need doubling too. One backslash
    // in the path thus ends up as four.
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString UrlSchemeRegistration::desktopEntry(const QString& executablePath) {
    // The quoted path may itself contain a percent sign and a digit. The two-argument form of
    // arg() fills both places in one pass, so such text is not taken for a place marker, and %u
    // stays for the desktop to fill with the link.
    const QString exec = quoteExecArgument(executablePath);
    if (exec.isEmpty()) return {};
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Tallyhorn\n"
               "Comment=Opens tallyhorn:// links\n"
               "Exec=%1 %u\n"
               "Terminal=false\n"
               "NoDisplay=true\n"
               "MimeType=%2;\n")
        .arg(exec, QString::fromLatin1(mimeType));
}

QString UrlSchemeRegistration::installedEntryFor(const QString& executablePath, const QString& applicationsDirectory) {
    const QFileInfo program(executablePath);
    QDir prefix = program.absoluteDir();
    // Only a program directly inside a folder called bin qualifies: /usr/bin/x gives the prefix
    // /usr and the folder /usr/share/applications. A build folder normally stops here and gets the
    // hidden entry.
    if (prefix.dirName() != QLatin1String("bin") || !prefix.cdUp()) return {};
    const QString folder = QDir::cleanPath(prefix.absoluteFilePath(QStringLiteral("share/applications")));
    if (!QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(installedDesktopFileName))) return {};
    // The folders are compared as text, so each side goes through cleanPath first; a trailing or
    // doubled slash would otherwise hide a match.
    QStringList searched{QDir::cleanPath(applicationsDirectory)};
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    // Empty parts are skipped, since "/a::/b" would otherwise add "/applications" to the search.
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        searched << QDir::cleanPath(dir + QStringLiteral("/applications"));
    return searched.contains(folder) ? QString::fromLatin1(installedDesktopFileName) : QString();
}

QString UrlSchemeRegistration::execProgramOf(const QString& entryText) {
    for (const QString& line : entryText.split(QLatin1Char('\n'))) {
        // The first Exec line decides; later ones are not looked at.
        if (!line.startsWith(QLatin1String("Exec="))) continue;
        // The string-value escape first, then the quoting of one argument, then the field codes.
        QString value = line.mid(5).trimmed();
        // Undoes the outer escape before the inner one, the reverse of writing: a\\$b becomes a\$b
        // here and a$b in the loop below.
        value.replace(QLatin1String("\\\\"), QLatin1String("\\"));
        QString program;
        if (value.startsWith(QLatin1Char('"'))) {
            for (qsizetype i = 1; i < value.size(); ++i) {
                // The character after a backslash is taken as it is, so an escaped quote does not
                // end the program's name.
                if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
                    program += value[++i];
                    continue;
                }
                if (value[i] == QLatin1Char('"')) break;
                program += value[i];
            }
        } else {
            program = value.section(QLatin1Char(' '), 0, 0);
        }
        program.replace(QLatin1String("%%"), QLatin1String("%"));
        return program;
    }
    return {};
}

Future<void> UrlSchemeRegistration::registerAsync() {
    try {
        QString handler = installedEntryFor(executablePath_, applicationsDirectory_);
        if (handler.isEmpty()) {
            const QString entryPath = applicationsDirectory_ + QLatin1Char('/') + QLatin1String(desktopFileName);
            if (QFile existing(entryPath); existing.open(QIODevice::ReadOnly)) {
                const QString program = execProgramOf(QString::fromUtf8(existing.readAll()));
                if (!program.isEmpty() && QFileInfo(program).isExecutable()) {
                    Log::debug("tallyhorn:// links already open with " + program.toStdString());
                    // Leaves before xdg-mime runs, so a handler the user has since chosen for the
                    // scheme is not overridden.
                    co_return;
                }
            }
            const QString entry = desktopEntry(executablePath_);
            if (entry.isEmpty()) throw std::runtime_error("the executable path cannot be written in a desktop entry");
            writeStringAtomic(entryPath, entry);
            handler = QString::fromLatin1(desktopFileName);
        }
        QStringList arguments;
        arguments << QString::fromLatin1("default") << handler << QString::fromLatin1(mimeType);
        // xdg-mime gets the entry's file name, not its path. No member is used after the wait that
        // follows.
        Future<int> ran = runner_(QString::fromLatin1("xdg-mime"), arguments);
        const int code = co_await ran;
        if (code != 0) {
            Log::warning(fmt::format("tallyhorn:// protocol registration step failed (exit {})", code));
            co_return;
        }
        Log::debug("tallyhorn:// protocol handler registered");
    } catch (const std::exception& e) {
        Log::warning(std::string("tallyhorn:// protocol registration failed: ") + e.what());
    }
}

}  // namespace tallyhorn
