/*
 * Converts folders to and from JSON and edits the ordered ids they hold. Required members that are
 * missing or of the wrong type throw, whereas a time that is missing or not a text is simply
 * absent. Ids are written through listIds, so a folder without a list comes back from a round trip
 * with an empty one.
 */
#include "app/lists/folder.h"

#include "core/roster/unique_id.h"
#include "core/util/log.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {
namespace {

std::optional<UtcTime> readTime(const Json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    const auto& text = it->get_ref<const std::string&>();
    // An empty text means no time and does not reach the parser.
    if (text.empty()) return std::nullopt;
    return UtcTime::parseIso8601(QString::fromStdString(text));
}

QString requiredText(const Json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        throw std::runtime_error(std::string("folder member \"") + key + "\" is not a text");
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

Json Folder::toJson() const {
    Json json = Json::object();
    json["id"] = id.toStdString();
    json["name"] = name.toStdString();
    Json ids = Json::array();
    for (const auto& listId : listIds()) ids.push_back(listId.toStdString());
    json["armyListIds"] = std::move(ids);
    if (createdAt) json["createdAt"] = createdAt->toIso8601().toStdString();
    if (deletedAt) json["deletedAt"] = deletedAt->toIso8601().toStdString();
    return json;
}

Folder Folder::fromJson(const Json& json) {
    if (!json.is_object()) throw std::runtime_error("a folder is not an object");
    Folder folder;
    folder.id = requiredText(json, "id");
    folder.name = requiredText(json, "name");
    QStringList ids;
    // Missing and null both give an empty list. Anything else must be an array of texts, and one
    // bad id rejects the whole folder instead of being skipped.
    if (auto it = json.find("armyListIds"); it != json.end() && !it->is_null()) {
        if (!it->is_array()) throw std::runtime_error("folder member \"armyListIds\" is not a list");
        for (const auto& item : *it) {
            if (!item.is_string()) throw std::runtime_error("a list id of a folder is not a text");
            ids << QString::fromStdString(item.get<std::string>());
        }
    }
    folder.armyListIds = ids;
    folder.createdAt = readTime(json, "createdAt");
    folder.deletedAt = readTime(json, "deletedAt");
    return folder;
}

Folder Folder::create(const QString& name) {
    Folder folder;
    folder.id = QString::fromStdString(generateUniqueId());
    folder.name = name;
    folder.armyListIds = QStringList();
    return folder;
}

void Folder::addArmyListId(const QString& listId) {
    if (!armyListIds) armyListIds = QStringList();
    if (!armyListIds->contains(listId)) armyListIds->append(listId);
}

void Folder::removeArmyListId(const QString& listId) {
    if (!armyListIds) return;
    if (Log::debugEnabled()) Log::debug("Before removal: " + armyListIds->join(", ").toStdString());
    armyListIds->removeOne(listId);
    if (Log::debugEnabled()) Log::debug("After removal: " + armyListIds->join(", ").toStdString());
}

void Folder::reorderList(const QString& listId, int newIndex) {
    // An unknown id is ignored, so reordering cannot add a list to the folder.
    if (!armyListIds || !armyListIds->contains(listId)) return;
    armyListIds->removeOne(listId);
    // The index counts positions after the removal: in [a, b, c], moving a to 2 gives [b, c, a].
    // An index of 9 is clamped to 2 and -1 to 0.
    armyListIds->insert(std::clamp<qsizetype>(newIndex, 0, armyListIds->size()), listId);
}

}  // namespace tallyhorn
