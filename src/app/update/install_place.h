#pragma once

#include <QtCore/QString>

#include <functional>

namespace tallyhorn {

// Where the running program lives, as the self-updater on Linux sees it: a folder the user can
// write (an install prefix such as ~/.local, which it updates in place), a folder it cannot
// write (a system prefix such as /usr, kept up to date by whoever installed it), or a build
// folder of the source (whose program is rebuilt, never replaced by a package).
struct InstallPlace {
    enum class Kind { writablePrefix, systemFolder, buildFolder };
    Kind kind = Kind::writablePrefix;
    QString folder;  // the program's folder

    bool replaceable() const { return kind == Kind::writablePrefix; }
    // The sentence the update offer shows about it.
    QString explanation() const;

    // `writable` answers whether a folder takes new files (the file system's answer by default;
    // tests answer themselves, since root may write anywhere).
    static InstallPlace of(const QString& executablePath, const std::function<bool(const QString& folder)>& writable = {});
};

}  // namespace tallyhorn
