/*
 * Writes a CompactString's characters to a stream through its view.
 */
#include "core/util/compact_string.h"

#include <ostream>

namespace tallyhorn {

std::ostream& operator<<(std::ostream& out, const CompactString& text) { return out << text.view(); }

}  // namespace tallyhorn
