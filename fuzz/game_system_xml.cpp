// The game-system file (.gst): any bytes either read or fail with a FormatError.

#include "core/gamedata/game_data_file.h"
#include "core/util/format_error.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    try {
        (void)GameDataFile::gameSystemFromText(fuzz::asText(data, size), /*json=*/false);
    } catch (const FormatError&) {
    }
    return 0;
}
