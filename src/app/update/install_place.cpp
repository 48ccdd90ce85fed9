/*
 * Sorts the running program's folder into one of three kinds and words the message for each. The
 * build-folder test comes before the write test, because a build folder is usually writable too
 * and would otherwise pass as replaceable.
 */
#include "app/update/install_place.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace tallyhorn {

QString InstallPlace::explanation() const {
    switch (kind) {
        case Kind::writablePrefix:
            return QStringLiteral("Tallyhorn replaces the program in %1, a folder you can write. Your lists and settings stay as they are.")
                .arg(folder);
        case Kind::systemFolder:
            return QStringLiteral("This copy runs from %1, a folder Tallyhorn cannot write, so it cannot update itself there. Update "
                                  "it the way it was installed, or install the new version in a folder of your own.")
                .arg(folder);
        case Kind::buildFolder:
            return QStringLiteral("This copy runs from the build folder %1, which the updater does not replace. Build the new "
                                  "version from its source instead.")
                .arg(folder);
    }
    return {};
}

InstallPlace InstallPlace::of(const QString& executablePath, const std::function<bool(const QString& folder)>& writable) {
    InstallPlace place;
    place.folder = QFileInfo(executablePath).absolutePath();
    // A CMake build folder holds its cache a few levels above the program.
    QDir up(place.folder);
    // Looks at the program's folder and up to three parents: for /w/build/src/app that is app,
    // src, build and /w. The search ends early when the root has no parent.
    for (int level = 0; level < 4; ++level) {
        if (QFileInfo::exists(up.filePath(QStringLiteral("CMakeCache.txt")))) {
            place.kind = Kind::buildFolder;
            return place;
        }
        if (!up.cdUp()) break;
    }
    // An empty callback counts as false here, so the file system answers unless the caller
    // supplied a function.
    const bool canWrite = writable ? writable(place.folder) : QFileInfo(place.folder).isWritable();
    place.kind = canWrite ? Kind::writablePrefix : Kind::systemFolder;
    return place;
}

}  // namespace tallyhorn
