#pragma once

#include "core/reference/reference_unit.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>
#include <nlohmann/json.hpp>

namespace tallyhorn {

// Everything a unit's datasheet shows, as an insertion-ordered map from key to value. A value is
// either one JSON value or a list of rows. Rows and whole tables of the loaded data are held by
// shared pointers into that data, so a call copies no table; values built for the call are owned
// by their pointer. Readers treat everything as read-only.
class UnitDetails {
public:
    using Rows = std::vector<ReferenceRow>;
    using Value = std::variant<ReferenceRow, Rows>;

    bool empty() const { return entries_.empty(); }
    const std::vector<std::pair<std::string, Value>>& entries() const { return entries_; }
    std::vector<std::string> keys() const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    const Value* find(std::string_view key) const;
    // The key's single JSON value; null when absent or when it is a list of rows.
    const ReferenceJson* json(std::string_view key) const;
    // The key's list of rows; null when absent or a single value.
    const Rows* rows(std::string_view key) const;

    // Sets the key, in place when present.
    void set(std::string key, Value value);
    void setOwned(std::string key, ReferenceJson value) {
        set(std::move(key), std::make_shared<const ReferenceJson>(std::move(value)));
    }

    // A full copy as one JSON object, keys in order (for sharing and for tests).
    ReferenceJson toJson() const;

private:
    std::vector<std::pair<std::string, Value>> entries_;
};

}  // namespace tallyhorn
