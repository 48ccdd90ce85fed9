/*
 * Reads loosely typed reference rows without failing: a wrong shape or a missing name falls back
 * to one of two shared static values, so the lookups can hand out references. table and value do
 * the finding; text and flag build on value.
 */
#include "core/reference/reference_tables.h"

#include <nlohmann/json.hpp>

namespace tallyhorn::reference_rows {

namespace {
const ReferenceJson& emptyArray() {
    static const ReferenceJson empty = ReferenceJson::array();
    return empty;
}
const ReferenceJson& nullValue() {
    static const ReferenceJson none;
    return none;
}
}  // namespace

const ReferenceJson& table(const ReferenceJson& tables, std::string_view name) {
    if (!tables.is_object()) return emptyArray();
    auto it = tables.find(std::string(name));
    return (it != tables.end() && it->is_array()) ? *it : emptyArray();
}

const ReferenceJson& value(const ReferenceJson& row, std::string_view column) {
    if (!row.is_object()) return nullValue();
    auto it = row.find(std::string(column));
    return it == row.end() ? nullValue() : *it;
}

std::optional<std::string> text(const ReferenceJson& row, std::string_view column) {
    const ReferenceJson& v = value(row, column);
    if (v.is_null()) return std::nullopt;
    if (v.is_string()) return v.get_ref<const std::string&>();
    // A number or other non-text value is given in its JSON form, so a stored 12 reads as "12".
    return v.dump();
}

bool flag(const ReferenceJson& row, std::string_view column) {
    const ReferenceJson& v = value(row, column);
    return v.is_boolean() && v.get<bool>();
}

}  // namespace tallyhorn::reference_rows
