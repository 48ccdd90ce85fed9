#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// The game systems of the installed folders. A folder holds one game-system file as a rule; a
// repository that keeps one game system per edition holds several ".gst" files, and each of them
// is a game system of its own, with the catalogues whose game-system id names it. The first of
// them by file name keeps the folder's name as its key, so that the lists and picks stored under
// that name keep their game system; every other one is keyed "<folder>_<its id>" (characters a
// folder name may not hold are written "-"). Keys of other folders are the folder names.
namespace GameSystemKeys {

// What the root element of a game-data file says of it (XML files; a JSON file reads as empty).
struct Header {
    std::string id;
    std::string name;
    std::string gameSystemId;  // a catalogue's game system
    bool library = false;      // a catalogue marked as a library
};
// Read from the start of the file only, and kept while the file is unchanged.
Header headerOf(const QString& path);

// A key of an installed game system, taken apart.
struct Resolved {
    QString folder;          // the system's folder name in the data folder
    QString gameSystemFile;  // its ".gst" file where the folder holds several; else empty
    std::string gameSystemId;
    bool firstOfFolder = true;   // the folder's first game system (the one keyed by the folder)
    bool severalInFolder = false;
    std::vector<std::string> folderSystemIds;  // the ids of all game systems of the folder
};
// Absent for a key that names no installed folder or no game system of one.
std::optional<Resolved> resolve(const QString& key);

// The folder of a key: the key itself unless it names a further game system of a folder.
QString folderOf(const QString& key);

// The keys of one installed folder, in file-name order.
QStringList keysOfFolder(const QString& folder);

// Whether the catalogue file belongs to the resolved game system: always where the folder holds
// one; else when its game-system id names it, and for the folder's first game system also when
// its id names none of the folder's (as such a file was offered before).
bool belongsTo(const Resolved& system, const QString& cataloguePath);

// Whether the key's folder file of that catalogue name is marked as a library.
bool isLibraryCatalogue(const QString& key, const QString& catalogueName);

// The name the key's game-system file gives the game, or empty when it is not installed.
QString gameSystemName(const QString& key);

}  // namespace GameSystemKeys
}  // namespace tallyhorn
