#pragma once

#include "app/util/json.h"
#include "app/util/utc_time.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace tallyhorn {

// A named, ordered set of saved-list ids in the list library. A folder with `deletedAt` is a
// deletion marker that folder sync still has to tell the server about.
struct Folder {
    // The All Lists folder that list sync keeps; never written to the folder file.
    static constexpr const char* allFolderId = "all";

    QString id;
    QString name;
    std::optional<QStringList> armyListIds;  // may be missing in memory; reads as empty
    std::optional<UtcTime> createdAt;        // only for folders that came from the server or file
    std::optional<UtcTime> deletedAt;        // only on deletion markers

    bool isDeletionMarker() const { return deletedAt.has_value(); }
    QStringList listIds() const { return armyListIds.value_or(QStringList()); }

    // {"id", "name", "armyListIds", "createdAt"?, "deletedAt"?}; times in UTC.
    Json toJson() const;
    // Throws std::runtime_error when "id" or "name" is not a text or a list id is not a text.
    static Folder fromJson(const Json& json);

    // A folder of the user's: a fresh id, no list ids, no times.
    static Folder create(const QString& name);

    // Appends the id unless it is there already (creating the list when missing).
    void addArmyListId(const QString& listId);
    // Removes the first occurrence of the id.
    void removeArmyListId(const QString& listId);
    // Moves the id to `newIndex` of the list without it (clamped to the list).
    void reorderList(const QString& listId, int newIndex);
};

}  // namespace tallyhorn
