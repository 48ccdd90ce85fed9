#pragma once

// Internal to src/core/reference: the text building shared by army rules, enhancements and
// the rule books, over "rule_container_component" rows and behaviour types.

#include "core/reference/reference_tables.h"

#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn::reference_components {

using RowList = std::vector<const ReferenceJson*>;

// The five component types that army rules and enhancements show.
bool isArmyRuleComponentType(const std::optional<std::string>& type);

// Rows with a numeric "displayOrder" first, ascending; the rest keep table order after them.
void sortNumberedFirst(RowList& rows);

// The whole-number part of "displayOrder" (0 when absent); throws when present but not a number.
std::int64_t strictDisplayOrder(const ReferenceJson& row);
// Stable ascending sort by strictDisplayOrder.
void sortByStrictOrder(RowList& rows);

// One army-rule component as light markup.
std::string armyComponentText(const ReferenceJson& component);
// The components' texts, empty ones dropped, joined with line feeds, runs of three or more
// line feeds made two, trailing ones removed.
std::string buildDescriptionFromComponents(const RowList& components);
// Joins ready texts the same way.
std::string joinComponentTexts(const std::vector<std::string>& texts);

// The labelled fields of a behaviour type ("**Effect:** ..."), or "" for none.
std::string behaviourTypeDescription(const ReferenceJson& tables, const std::optional<std::string>& behaviourTypeId);

}  // namespace tallyhorn::reference_components
