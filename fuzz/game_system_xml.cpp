// The game-system file (.gst): any bytes either read or fail with a FormatError, and read slice
// by slice they give the same game system or nothing.

#include <optional>

#include "core/gamedata/game_data_file.h"
#include "core/gamedata/game_system_parser.h"
#include "core/util/format_error.h"
#include "fuzz_support.h"

namespace {
// Game systems hold no comparison of their own; these are the fields the readers fill.
bool same(const tallyhorn::GameSystem& a, const tallyhorn::GameSystem& b) {
    return a.id == b.id && a.name == b.name && a.type == b.type && a.costTypes == b.costTypes &&
           a.categoryEntries == b.categoryEntries && a.sharedSelectionEntries == b.sharedSelectionEntries &&
           a.sharedSelectionEntryGroups == b.sharedSelectionEntryGroups && a.forceEntries == b.forceEntries &&
           a.sharedRules == b.sharedRules && a.sharedProfiles == b.sharedProfiles && a.entryLinks == b.entryLinks &&
           a.selectionEntries == b.selectionEntries;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const auto text = fuzz::asText(data, size);
    std::optional<GameSystem> whole;
    try {
        whole = GameDataFile::gameSystemFromText(text, /*json=*/false);
    } catch (const FormatError&) {
    }
    if (auto sliced = GameSystemParser::readSliceBySlice(text)) {
        if (!whole) fuzz::broken("a file that does not read was read slice by slice");
        if (!same(*sliced, *whole)) fuzz::broken("read slice by slice, the game system gives another");
    }
    return 0;
}
