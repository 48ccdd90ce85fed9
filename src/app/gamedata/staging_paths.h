#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

namespace tallyhorn {

// Placing downloaded files inside a staging folder. Names come from archives, trees and listings
// on outside servers, so a name never decides where a file lands outside the folder.
class StagingPaths {
public:
    // The component with each reserved character (< > : " / \ | ? *) replaced by "_".
    static QString replaceReservedCharacters(const QString& component);

    // Whether a name is absolute by any platform's rules ("/x", "\x", "C:x").
    static bool isAbsoluteName(const QString& name);

    // The relative components of a name split at "/" and "\": empty and "." components are
    // dropped; nothing when the name is absolute or holds a ".." component.
    static std::optional<QStringList> safeComponents(const QString& name);

    // The path of the components (reserved characters replaced) under `root`, or nothing when a
    // component is empty, "." or "..", or the joined path would not lie under `root`.
    static std::optional<QString> joinUnder(const QString& root, const QStringList& components);

    // Writes bytes to a path, creating missing parent folders and replacing a file there.
    // Throws GameDataFileError on failure.
    static void writeFile(const QString& path, const QByteArray& bytes);

    // Puts a staged folder in place of the live one. The live folder is first renamed aside,
    // never deleted before the new data is in place; when moving the staged folder in fails, the
    // old folder is moved back. The old copy is deleted last. Throws GameDataFileError.
    // Any copy left aside by an earlier swap is first restored (no live folder) or dropped (a
    // live folder is there), so a swap cut short between its renames never loses the old data.
    // `betweenRenames` runs after the live folder went aside and before the staged one moves in
    // (tests cut the swap short there).
    static void swapIntoPlace(const QString& staging, const QString& live, const std::function<void()>& betweenRenames = {});

    // The folder a swap moves the live folder to while the staged one moves in.
    static QString asideOf(const QString& live);
    // Puts back the live folder from its aside copy when the live one is missing, else deletes
    // the stale aside copy; true when no aside copy is left.
    static bool restoreAside(const QString& live);

    // Deletes a folder with its contents; true when it is gone afterwards.
    static bool removeTree(const QString& path);
};

}  // namespace tallyhorn
