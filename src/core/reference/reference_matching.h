#pragma once

#include "core/reference/reference_unit.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// How a roster's unit names (the catalogues' names) are matched to reference datasheets.
namespace reference_matching {

// Lower case, apostrophes dropped, runs of "-", "_", "." and blanks made one blank, trimmed,
// British spellings made American ("armour" -> "armor", ...).
std::string normalizeName(std::string_view name);
// Whether the name carries the tag "[Legends]" (any case).
bool wantsLegends(std::string_view name);
// The name without its "[Legends]" tags (and the blanks before them).
std::string withoutLegendsTag(std::string_view name);
// The unit name without the faction name at its start or end (compared in lower case); a
// faction at neither end leaves the name as it was.
std::string stripFactionFromUnitName(std::string_view unitName, std::string_view factionName);
// The factions a catalogue name stands for: "Imperium - Space Marines" gives "Space Marines",
// then "Imperium"; "Library" gives none.
std::vector<std::string> extractCatalogFactions(std::string_view catalogueName);
// The factions of the linked libraries' names, a trailing "library" dropped from each part.
std::vector<std::string> libraryFactions(const std::vector<std::string>& libraryNames);
// The match target of a roster name within a faction.
std::string matchTarget(std::string_view rosterName, std::string_view faction);

// The faction's datasheet whose stripped, normalised name equals the target; one whose Legends
// flag agrees with the wish wins.
std::optional<Unit> exactMatch(const std::vector<Unit>& units, std::string_view rosterName, std::string_view faction);
// The datasheet whose name contains the target or is contained in it, closest in length first.
std::optional<Unit> partialMatch(const std::vector<Unit>& units, std::string_view rosterName, std::string_view faction);

}  // namespace reference_matching

}  // namespace tallyhorn
