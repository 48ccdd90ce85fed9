#pragma once

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "core/gamedata/modifier.h"

namespace tallyhorn {
namespace xml { struct TapeNode; }

// The children a rule reads, in one pass over them: the text of its first description, and the
// items of every modifiers (and, when asked, modifierGroups) wrapper in document order.
void readRuleChildren(const pugi::xml_node& rule, std::string& description, SharedList<Modifier>::Builder& modifiers,
                      SharedList<ModifierGroup>::Builder* modifierGroups);
void readRuleChildren(const xml::TapeNode& rule, std::string& description, SharedList<Modifier>::Builder& modifiers,
                      SharedList<ModifierGroup>::Builder* modifierGroups);

}  // namespace tallyhorn
