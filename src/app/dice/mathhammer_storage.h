#pragma once

#include "app/util/clock.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/dice/mathhammer_settings.h"

#include <QtCore/QMetaObject>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

class PreferenceStore;

// The calculator's modifier settings in "mathhammer.modifiers": read once at start-up, written
// 500 ms after the last change. A save still waiting when the owner goes away is written then,
// not dropped, so a change made just before closing the calculator is kept.
class MathhammerModifierStore {
public:
    static constexpr std::chrono::milliseconds kSaveDelay{500};

    MathhammerModifierStore(PreferenceStore& store, Clock& clock);
    ~MathhammerModifierStore();
    MathhammerModifierStore(const MathhammerModifierStore&) = delete;
    MathhammerModifierStore& operator=(const MathhammerModifierStore&) = delete;

    // Every setting from the store; older keys are understood, wrong kinds take defaults.
    MathhammerSettings load() const;
    // (Re)starts the delay; when it runs out the settings that `current` then gives are stored.
    void scheduleSave(std::function<MathhammerSettings()> current);
    // Writes a waiting save at once; nothing when none waits.
    void flush();
    bool savePending() const { return timer_.has_value(); }
    // Stores the empty map that stands for every default.
    Future<void> clear();

private:
    void save();

    PreferenceStore& store_;
    Clock& clock_;
    std::optional<Clock::TimerId> timer_;
    std::function<MathhammerSettings()> current_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

// Custom targets ("mathhammer.target/"), their order and the hidden built-in names, and the
// debounce of remote changes to any of them.
class MathhammerTargetStore {
public:
    using Member = std::pair<std::string, nlohmann::json>;
    using Reader = std::function<std::vector<Member>()>;   // throws when the store cannot be read
    static constexpr std::chrono::milliseconds kRemoteDelay{200};

    // `reader` defaults to the store's live members of the collection.
    MathhammerTargetStore(PreferenceStore& store, Clock& clock, Reader reader = {});
    ~MathhammerTargetStore();
    MathhammerTargetStore(const MathhammerTargetStore&) = delete;
    MathhammerTargetStore& operator=(const MathhammerTargetStore&) = delete;

    // The stored targets in position order. Migrated ones are stored back. A failure gives an
    // empty list and leaves the stored members alone; saves then remove none until a load
    // succeeds.
    std::vector<nlohmann::json> loadCustomTargets();
    bool lastLoadFailed() const { return loadFailed_; }
    // Stores `targets` (ids given where missing, in `targets` too).
    Future<void> saveCustomTargets(std::vector<nlohmann::json>& targets);

    std::optional<std::vector<std::string>> loadTargetOrder() const;   // none when empty
    Future<void> saveTargetOrder(const std::optional<std::vector<std::string>>& order);
    std::vector<std::string> loadHiddenTargets() const;
    Future<void> saveHiddenTargets(const std::vector<std::string>& hidden);

    // A new id for a target added by hand.
    std::string newTargetId();

    // Calls `reload` once, 200 ms after the last remote change of target data.
    void watchRemoteChanges(std::function<void()> reload);

private:
    std::string newTargetId(int position);
    void onRemoteChange(const std::string& key);

    PreferenceStore& store_;
    Clock& clock_;
    Reader reader_;
    bool loadFailed_ = false;
    std::mt19937 random_{std::random_device{}()};
    std::function<void()> reload_;
    std::optional<Clock::TimerId> remoteTimer_;
    QMetaObject::Connection connection_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
