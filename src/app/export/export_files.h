#pragma once

#include "app/util/future.h"
#include "core/export/roster_file_writer.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

namespace tallyhorn {

class ArmyList;
class ListStore;

// The file steps of the exports: safe names, a private temporary folder for the files handed
// to the save dialog, the zipped roster file and the reading of a list's saved file.
class ExportFiles {
public:
    // The list name with every blank and each of \ / : * ? " < > | replaced by "_".
    static QString safeBaseName(const QString& listName);
    // A folder of this process only (mode 0700) in the system's temporary folder, created on
    // first use and removed with what it holds when the process ends. Export files never sit
    // under a guessable name in the shared temporary folder.
    static QString privateTemporaryDirectory();
    // Writes the bytes into the private folder under the name and returns the path; throws
    // std::runtime_error when the file cannot be written (nothing half-written stays).
    static QString writeTemporaryFile(const QString& fileName, const QByteArray& bytes);
    // Removes a file written by writeTemporaryFile; a missing file is no failure.
    static void removeTemporaryFile(const QString& path);

    // A zip archive holding exactly one entry, its name stored in UTF-8; throws on failure.
    static QByteArray zipSingleEntry(const QString& entryName, const QByteArray& content);

    // The roster file that other builders read (RosterFileWriter) of the export copy of the
    // list's saved file, read once every pending save of the list has finished (so the file is
    // what the screen shows). `prepare` makes the export copy (it fits the per-model upgrades to
    // the catalogue the list is open with); without one the saved list goes as it is. Fails with
    // "Roster file not found" when the list was never saved.
    using Preparer = std::function<ArmyList(const ArmyList&)>;
    static Future<std::string> savedExportXml(ListStore& store, std::string listId, Preparer prepare = {},
                                              RosterFileWriter::GameSystemFile gameSystem = {});
    // The text of the list's saved file, read once every pending save of it has finished;
    // fails with "Roster file not found" when the list was never saved.
    static Future<std::string> savedRosterText(ListStore& store, std::string listId);
    // The ".rosz" bytes of that XML: one ".ros" entry named after the list.
    static QByteArray roszBytes(const QString& listName, const std::string& xml);
};

}  // namespace tallyhorn
