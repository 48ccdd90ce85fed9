#pragma once

#include "app/util/future.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace tallyhorn {

// Registers the program as the handler of "tallyhorn://" links for the current user, the Linux
// way: a desktop entry in the user's applications folder, then `xdg-mime default` for the
// scheme's type. It runs at every start but changes nothing while the entry there names a program
// that still exists: another build of the program, or the user's own choice, keeps the links.
class UrlSchemeRegistration {
public:
    // Runs a program with an argument list (never through a shell); the exit code. Fails when
    // the program cannot be started.
    using Runner = std::function<Future<int>(const QString& program, const QStringList& arguments)>;

    static constexpr const char* desktopFileName = "tallyhorn-url-handler.desktop";
    static constexpr const char* mimeType = "x-scheme-handler/tallyhorn";
    // The menu entry that `cmake --install` puts beside an installed program.
    static constexpr const char* installedDesktopFileName = "io.github.tallyhorn.Tallyhorn.desktop";

    explicit UrlSchemeRegistration(QString executablePath, Runner runner = processRunner(),
                                   QString applicationsDirectory = defaultApplicationsDirectory());

    // $XDG_DATA_HOME/applications, else ~/.local/share/applications.
    static QString defaultApplicationsDirectory();
    // Runs programs with QProcess.
    static Runner processRunner();

    // The desktop entry's text; empty when the path cannot be written in an Exec key.
    static QString desktopEntry(const QString& executablePath);
    // The executable path as one quoted argument of an Exec key, escaped as desktop entries
    // require; empty for paths that cannot be represented (line breaks).
    static QString quoteExecArgument(const QString& path);

    // The program the Exec key of a desktop entry's text starts, unquoted; empty when there is
    // no Exec key.
    static QString execProgramOf(const QString& entryText);

    // The installed menu entry of the executable (<prefix>/bin/x and
    // <prefix>/share/applications/<id>.desktop) when the desktop finds it there: in the
    // applications folder given, or in one of $XDG_DATA_DIRS. Empty otherwise.
    static QString installedEntryFor(const QString& executablePath, const QString& applicationsDirectory);

    // Sets the scheme's handler: an installed program's own menu entry, else the hidden entry,
    // written only when it is missing or names a program that no longer exists (so the build
    // started last does not take the links over). Failures are logged as warnings.
    Future<void> registerAsync();

private:
    QString executablePath_;
    Runner runner_;
    QString applicationsDirectory_;
};

}  // namespace tallyhorn
