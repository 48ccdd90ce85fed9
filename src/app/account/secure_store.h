#pragma once

#include "app/util/future.h"

#include <map>
#include <optional>
#include <string>

namespace tallyhorn {

// What the controller needs of secure storage: text values under keys. This base keeps them in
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

private:
    std::map<std::string, std::string> values_;
};

}  // namespace tallyhorn
