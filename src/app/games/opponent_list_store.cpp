#include "app/games/opponent_list_store.h"

#include <nlohmann/json.hpp>

#include "app/games/game_tracking_controller.h"
#include "app/settings/key_value_store.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

std::string joined(const std::vector<std::string>& names, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += separator;
        out += names[i];
    }
    return out;
}

void setOrRemove(KeyValueStore& kv, const char* key, const std::string& value) {
    if (value.empty())
        kv.remove(key);
    else
        kv.setString(key, value);
}

}  // namespace

OpponentListStore::OpponentListStore(KeyValueStore* store) : store_(store) {}

KeyValueStore& OpponentListStore::store() const { return store_ ? *store_ : KeyValueStore::to(); }

RxValueCell<int>& OpponentListStore::replacedExternally() {
    static RxValueCell<int> cell{0};
    return cell;
}

void OpponentListStore::reset() {
    list.reset();
    faction.clear();
    detachments.clear();
    disposition.clear();
    ownerUserId.clear();
    ownerUsername.clear();
}

std::vector<std::string> OpponentListStore::readDetachments(KeyValueStore& kv) const {
    const std::optional<std::string> stored = kv.getString(detachmentKey);
    if (!stored) return {};
    // The list form is a JSON array of names; older stores hold one name as plain text.
    const nlohmann::json parsed = nlohmann::json::parse(*stored, nullptr, false);
    if (parsed.is_array()) {
        std::vector<std::string> out;
        bool allText = true;
        for (const auto& e : parsed) {
            if (!e.is_string()) {
                allText = false;
                break;
            }
            out.push_back(e.get<std::string>());
        }
        if (allText) return out;
    }
    if (stored->empty()) return {};
    return {*stored};
}

Future<void> OpponentListStore::load() {
    try {
        KeyValueStore& kv = store();
        std::shared_ptr<const ArmyList> loaded;
        const std::optional<std::string> xml = kv.getString(listKey);
        if (xml && !xml->empty()) {
            loaded = std::make_shared<const ArmyList>(ArmyListParser::parseArmyList(*xml));
            Log::debug("Loaded opponent list: " + loaded->name);
        }
        reset();
        ownerUserId = kv.getString(ownerUidKey).value_or("");
        ownerUsername = kv.getString(ownerUsernameKey).value_or("");
        if (loaded) {
            disposition = loaded->disposition.value_or("");
            list = std::move(loaded);
        } else {
            faction = kv.getString(factionKey).value_or("");
            detachments = readDetachments(kv);
            disposition = kv.getString(dispositionKey).value_or("");
            if (!faction.empty() && !detachments.empty())
                Log::debug("Loaded opponent faction/detachment: " + faction + " / " + joined(detachments, ", "));
        }
    } catch (const std::exception& e) {
        Log::error(std::string("Error loading opponent list: ") + e.what());
        reset();
    }
    return Future<void>::ready();
}

Future<void> OpponentListStore::save(std::shared_ptr<const ArmyList> newList, const std::string& uid, const std::string& username) {
    if (!newList) return save(nullptr, std::string(), uid, username);
    const std::string xml = ArmyListParser::generateXml(*newList);
    return save(std::move(newList), xml, uid, username);
}

Future<void> OpponentListStore::save(std::shared_ptr<const ArmyList> newList, const std::string& xml, const std::string& uid,
                                     const std::string& username) {
    try {
        if (!newList) throw std::invalid_argument("no list given");
        KeyValueStore& kv = store();
        kv.setString(listKey, xml);
        kv.remove(factionKey);
        kv.remove(detachmentKey);
        kv.remove(dispositionKey);
        setOrRemove(kv, ownerUidKey, uid);
        setOrRemove(kv, ownerUsernameKey, username);
        list = std::move(newList);
        faction.clear();
        detachments.clear();
        ownerUserId = uid;
        ownerUsername = username;
        disposition = list->disposition.value_or("");
        Log::debug("Saved opponent list: " + list->name);
    } catch (const std::exception& e) {
        Log::error(std::string("Error saving opponent list: ") + e.what());
    }
    return Future<void>::ready();
}

Future<void> OpponentListStore::saveFactionDetachment(const std::string& newFaction, const std::vector<std::string>& newDetachments,
                                                      const std::string& newDisposition) {
    try {
        KeyValueStore& kv = store();
        kv.setString(factionKey, newFaction);
        kv.setString(detachmentKey, nlohmann::json(newDetachments).dump());
        setOrRemove(kv, dispositionKey, newDisposition);
        kv.remove(listKey);
        kv.remove(ownerUidKey);
        kv.remove(ownerUsernameKey);
        reset();
        faction = newFaction;
        detachments = newDetachments;
        disposition = newDisposition;
        Log::debug("Saved opponent faction/detachment: " + faction + " / " + joined(detachments, ", "));
    } catch (const std::exception& e) {
        Log::error(std::string("Error saving opponent faction/detachment: ") + e.what());
    }
    return Future<void>::ready();
}

Future<void> OpponentListStore::clearPersisted() {
    try {
        KeyValueStore& kv = store();
        for (const char* key : {listKey, factionKey, detachmentKey, dispositionKey, ownerUidKey, ownerUsernameKey}) kv.remove(key);
    } catch (...) {
        return Future<void>::failed(std::current_exception());
    }
    reset();
    Log::debug("Cleared opponent list");
    return Future<void>::ready();
}

std::string OpponentListStore::computeKey() const {
    if (list) return GameTrackingController::opponentKeyForList(list->id);
    return GameTrackingController::opponentKeyForFaction(faction, detachments, disposition);
}

std::string OpponentListStore::computeLabel() const {
    if (list && !list->name.empty()) return list->name;
    if (!faction.empty()) return faction;
    return "Opponent";
}

}  // namespace tallyhorn
