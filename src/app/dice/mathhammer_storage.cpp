/*
 * Keeps the calculator's modifier settings and custom targets in the preference store. Modifier
 * changes pass through a timer that each new change restarts, and the settings are fetched by
 * callback only when the write happens. Targets are converted between the app's and the core's
 * JSON types on the way in and out, and the outcome of the last load decides whether a save may
 * replace the whole collection. Remote changes to target data restart a second timer, which ends
 * in one reload callback.
 */
#include "app/dice/mathhammer_storage.h"

#include "app/settings/preference_store.h"
#include "core/dice/mathhammer_targets.h"
#include "core/util/log.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {

namespace {

// The app's stored values keep key order; the core's target records do not need it.
nlohmann::json toCore(const Json& value) { return nlohmann::json::parse(value.dump()); }
Json toApp(const nlohmann::json& value) { return Json::parse(value.dump()); }

}  // namespace

MathhammerModifierStore::MathhammerModifierStore(PreferenceStore& store, Clock& clock) : store_(store), clock_(clock) {}

// A waiting save calls the callback given to scheduleSave() here, so whatever that callback
// captures must outlive this object.
MathhammerModifierStore::~MathhammerModifierStore() { flush(); }

MathhammerSettings MathhammerModifierStore::load() const {
    try {
        const MathhammerSettings settings = decodeMathhammerSettings(store_.get(Prefs::mathhammerModifiers));
        Log::debug("Loaded modifier settings from storage (batch operation)");
        return settings;
    } catch (const std::exception& e) {
        Log::debug(std::string("Error loading modifier settings: ") + e.what());
        return {};
    }
}

// Changes at 0 and 300 ms give one write at 800 ms, holding the settings as they are then.
void MathhammerModifierStore::scheduleSave(std::function<MathhammerSettings()> current) {
    Log::debug("Scheduling modifier settings save");
    current_ = std::move(current);
    if (timer_) clock_.cancel(*timer_);
    timer_ = clock_.schedule(kSaveDelay, [this] {
        timer_.reset();
        Log::debug("Modifier settings save timer fired");
        save();
    });
}

void MathhammerModifierStore::flush() {
    if (!timer_) return;
    clock_.cancel(*timer_);
    timer_.reset();
    save();
}

void MathhammerModifierStore::save() {
    if (!current_) return;
    try {
        // The write is not tied to lifetime_: flush() also comes here from the destructor, and a
        // guarded write would be given up with the object.
        store_.set(Prefs::mathhammerModifiers, encodeMathhammerSettings(current_())).detach();
        Log::debug("Saved modifier settings to storage");
    } catch (const std::exception& e) {
        Log::debug(std::string("Error saving modifier settings: ") + e.what());
    }
}

Future<void> MathhammerModifierStore::clear() {
    try {
        co_await lifetime_.guard(store_.set(Prefs::mathhammerModifiers, Json::object()));
        Log::debug("Cleared modifier settings from storage");
    } catch (const std::exception& e) {
        Log::debug(std::string("Error clearing modifier settings: ") + e.what());
    }
}

MathhammerTargetStore::MathhammerTargetStore(PreferenceStore& store, Clock& clock, Reader reader)
    : store_(store), clock_(clock), reader_(std::move(reader)) {
    if (!reader_) {
        reader_ = [this] {
            std::vector<Member> members;
            for (auto& [id, value] : store_.entriesOf(Prefs::mathhammerTargets)) members.emplace_back(id, toCore(value));
            return members;
        };
    }
}

// The connection and the timer both call back into this object, so both must end before its
// members do.
MathhammerTargetStore::~MathhammerTargetStore() {
    QObject::disconnect(connection_);
    if (remoteTimer_) clock_.cancel(*remoteTimer_);
}

std::string MathhammerTargetStore::newTargetId() {
    return makeCustomTargetId(clock_.now().millis(), std::uniform_int_distribution<int>(0, 9998)(random_));
}

std::string MathhammerTargetStore::newTargetId(int position) {
    return makeCustomTargetId(clock_.now().millis(), std::uniform_int_distribution<int>(0, 9998)(random_), position);
}

std::vector<nlohmann::json> MathhammerTargetStore::loadCustomTargets() {
    try {
        // The qualifier is needed: inside the class the plain name finds this member function, not
        // the core's.
        LoadedCustomTargets loaded = tallyhorn::loadCustomTargets(reader_(), [this](int i) { return newTargetId(i); });
        // Cleared before the save below, so that migrated targets replace the stored collection
        // instead of being added to it.
        loadFailed_ = false;
        Log::debug("Loaded " + std::to_string(loaded.targets.size()) + " custom targets from storage");
        if (loaded.migrated && !loaded.targets.empty()) {
            Log::debug("Migrated custom targets with stable IDs");
            saveCustomTargets(loaded.targets).detach();
        }
        return std::move(loaded.targets);
    } catch (const std::exception& e) {
        Log::debug(std::string("Error loading custom targets data: ") + e.what());
        loadFailed_ = true;
        return {};
    }
}

Future<void> MathhammerTargetStore::saveCustomTargets(std::vector<nlohmann::json>& targets) {
    std::vector<std::pair<std::string, Json>> members;
    try {
        // Everything is converted before the first write, so a target that fails to convert leaves
        // the store untouched. The caller's list is not used after the first co_await.
        for (auto& [id, value] : customTargetMembers(targets, [this](int i) { return newTargetId(i); }))
            members.emplace_back(id, toApp(value));
    } catch (const std::exception& e) {
        Log::debug(std::string("Error saving custom targets data: ") + e.what());
        co_return;
    }
    const std::size_t count = members.size();
    try {
        // With a and b stored but unread, saving x here leaves a, b and x; replacing would leave x
        // alone.
        if (loadFailed_) {
            // The stored members were never read: replacing the collection would delete them.
            for (auto& [id, value] : members) co_await lifetime_.guard(store_.setEntry(Prefs::mathhammerTargets, id, value));
        } else {
            co_await lifetime_.guard(store_.replaceEntries(Prefs::mathhammerTargets, members));
        }
        Log::debug("Saved " + std::to_string(count) + " custom targets");
    } catch (const std::exception& e) {
        Log::debug(std::string("Error saving custom targets data: ") + e.what());
    }
}

std::optional<std::vector<std::string>> MathhammerTargetStore::loadTargetOrder() const {
    std::vector<std::string> order;
    for (const QString& id : store_.get(Prefs::mathhammerTargetOrder)) order.push_back(id.toStdString());
    // An order saved as an empty list therefore reads back as none.
    if (order.empty()) return std::nullopt;
    return order;
}

Future<void> MathhammerTargetStore::saveTargetOrder(const std::optional<std::vector<std::string>>& order) {
    // No order leaves the stored one as it is, whereas an empty list overwrites it.
    if (!order) return Future<void>::ready();
    QStringList list;
    for (const std::string& id : *order) list.push_back(QString::fromStdString(id));
    return store_.set(Prefs::mathhammerTargetOrder, list);
}

std::vector<std::string> MathhammerTargetStore::loadHiddenTargets() const {
    std::vector<std::string> hidden;
    for (const QString& name : store_.get(Prefs::mathhammerHiddenDefaultTargets)) hidden.push_back(name.toStdString());
    return hidden;
}

Future<void> MathhammerTargetStore::saveHiddenTargets(const std::vector<std::string>& hidden) {
    QStringList list;
    for (const std::string& name : hidden) list.push_back(QString::fromStdString(name));
    return store_.set(Prefs::mathhammerHiddenDefaultTargets, list);
}

void MathhammerTargetStore::watchRemoteChanges(std::function<void()> reload) {
    reload_ = std::move(reload);
    // A second call replaces the earlier watcher instead of adding another.
    QObject::disconnect(connection_);
    connection_ = QObject::connect(&store_, &PreferenceStore::remoteChanged,
                                   [this](const QString& key) { onRemoteChange(key.toStdString()); });
}

void MathhammerTargetStore::onRemoteChange(const std::string& key) {
    // rfind from position 0 is a starts-with test. With the prefix "mathhammer.target/", the key
    // "mathhammer.targetOrder" lacks the slash and needs its own comparison.
    const bool targetData = key.rfind(Prefs::mathhammerTargets.prefix, 0) == 0 ||
                            key == "mathhammer.targetOrder" || key == "mathhammer.hiddenDefaultTargets";
    if (!targetData) return;
    // Changes at 0, 50 and 120 ms give one reload at 320 ms.
    if (remoteTimer_) clock_.cancel(*remoteTimer_);
    remoteTimer_ = clock_.schedule(kRemoteDelay, [this] {
        // Reset before the callback: if reload_ leads to another remote change, the timer set for
        // it is not wiped afterwards.
        remoteTimer_.reset();
        if (reload_) reload_();
    });
}

}  // namespace tallyhorn
