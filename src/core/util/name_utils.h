#pragma once

#include <string>
#include <string_view>

namespace tallyhorn {

// Whether a rule name marks an attachment rather than a real rule: after trailing parenthesised
// parts (and the white space around them) are stripped repeatedly and the rest trimmed, the name
// is "leader", "support" or "attached unit", ignoring ASCII case.
bool isAttachmentMarkerName(std::string_view name);

// The faction part of a catalogue name: for "A - B - C" the second " - "-separated part ("B");
// a name without " - " comes back unchanged.
std::string simplifiedFaction(std::string_view catalogueName);

}  // namespace tallyhorn
