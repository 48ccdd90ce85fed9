#pragma once

#include "app/util/future.h"

#include <map>
#include <optional>
#include <string>

namespace tallyhorn {

// What the controller and the dice calculator need of secure storage: text values under keys. This base keeps them in
// memory for the life of the object; the real store (the system's credential service) derives
// from it.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    virtual Future<std::optional<std::string>> read(std::string key) {
        const auto it = values_.find(key);
        return Future<std::optional<std::string>>::ready(it == values_.end() ? std::nullopt : std::optional(it->second));
    }
    virtual Future<void> write(std::string key, std::string value) {
        values_[std::move(key)] = std::move(value);
        return Future<void>::ready();
    }
    virtual Future<void> remove(std::string key) {
        values_.erase(key);
        return Future<void>::ready();
    }

    // --- the dice calculator's record, kept while a calculator screen is open. Requests run in
    // the order they are made, so a save made before a screen's disposal precedes its delete.
    static constexpr const char* kMathhammerDataKey = "mathhammer_data";
    Future<std::optional<std::string>> loadMathhammerData() { return read(kMathhammerDataKey); }
    Future<void> saveMathhammerData(std::string recordJson) { return write(kMathhammerDataKey, std::move(recordJson)); }
    Future<void> clearMathhammerData() { return remove(kMathhammerDataKey); }

private:
    std::map<std::string, std::string> values_;
};

}  // namespace tallyhorn
