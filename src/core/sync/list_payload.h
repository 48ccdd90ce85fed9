#pragma once

#include <string>
#include <string_view>

// The text tests that guard both directions of list sync: a corrupt local file is never
// uploaded, and an empty, truncated or nameless server copy never overwrites a local list.
namespace tallyhorn {

// Not blank, holds "<roster" and "</roster>", and the opening roster tag has a non-blank name.
bool isUsableRosterPayload(std::string_view xml);
// The opening roster tag has no name attribute, or a blank one.
bool rosterXmlLacksName(std::string_view xml);
// The roster tag's name (may be empty), else the first non-empty name attribute, else "Unknown List".
std::string extractListNameFromXml(std::string_view xml);
// The first non-empty gameSystemId attribute, else an empty text.
std::string extractGameSystemFromXml(std::string_view xml);

}  // namespace tallyhorn
