#pragma once

#include "core/reference/reference_unit.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tallyhorn {

// The loaded reference tables: one JSON object of tables (arrays of row objects) plus
// "data_version". Loaded once and then only read; its identity tells the derived caches that
// the data changed.
using ReferenceTables = ReferenceJson;
using ReferenceTablesPtr = std::shared_ptr<const ReferenceTables>;

// Loose reading of rows, as every query reads them.
namespace reference_rows {

// The named table, or an empty array when it is missing or not a list.
const ReferenceJson& table(const ReferenceJson& tables, std::string_view name);
// The row's value in its text form; none when the row is not an object, the column is missing
// or holds null.
std::optional<std::string> text(const ReferenceJson& row, std::string_view column);
// The row's value as stored (null when missing).
const ReferenceJson& value(const ReferenceJson& row, std::string_view column);
// Set only when the column holds the boolean true.
bool flag(const ReferenceJson& row, std::string_view column);
// A row that shares ownership of its tables.
inline ReferenceRow share(const ReferenceTablesPtr& tables, const ReferenceJson& row) {
    return ReferenceRow(tables, &row);
}

}  // namespace reference_rows

}  // namespace tallyhorn
