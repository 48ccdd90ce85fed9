#pragma once

#include "core/reference/reference_tables.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyhorn {

// The 11th-edition dump as the maker's API server publishes it ("metadata", "data" with rows that
// carry their texts under "localisations") turned into the flat tables the reference queries read.

// The flat table map of a published dump: "data_version" (when the dump names one), then every
// table of "data" with each object row flattened.
ReferenceJson flattenDumpToReferenceData(const ReferenceJson& dump);
// One row without "localisations", its English fields laid over it.
ReferenceJson flattenReferenceRow(const ReferenceJson& row);

// The map written to the cache file: "manifest_version" first (null without an etag), then the
// flat map's entries. A dump that has no "data" is taken as already flat.
ReferenceJson withManifestVersion(const ReferenceJson& dumpOrFlat, const std::optional<std::string>& etag);

// The server's answer naming the current dump.
struct DumpPointer {
    std::optional<std::string> etag;  // quotes and backslashes removed; absent when empty
    std::optional<std::string> url;   // absent when empty
};
// Reads the pointer body; none when it is not a JSON object.
std::optional<DumpPointer> parseDumpPointer(std::string_view body);

// The "manifest_version" text near the start of a cache file (its first bytes), or none.
std::optional<std::string> manifestVersionIn(std::string_view head);

// The three answers the 11th-edition data gives differently from the 10th edition's.
// Detachment name to points: the base costs, replaced by the faction's own costs when
// `factionKeywordId` names one.
std::vector<std::pair<std::string, std::int64_t>> dumpDetachmentPoints(const ReferenceJson& tables,
                                                                      const std::optional<std::string>& factionKeywordId);
// Detachment name to the force dispositions it allows, each once, in link order.
std::vector<std::pair<std::string, std::vector<std::string>>> dumpDetachmentDispositionLabels(const ReferenceJson& tables);
// The "stratagem" rows of no detachment, in table order.
std::vector<const ReferenceJson*> dumpGenericStratagemRows(const ReferenceJson& tables);

}  // namespace tallyhorn
