// The JSON form of game-data files: the same text is read as a game system and as a catalogue
// (the file name decides which in the program); each either reads or fails with a FormatError.

#include "core/gamedata/game_data_file.h"
#include "core/util/format_error.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const auto text = fuzz::asText(data, size);
    try {
        (void)GameDataFile::gameSystemFromText(text, /*json=*/true);
    } catch (const FormatError&) {
    }
    try {
        (void)GameDataFile::catalogueFromText(text, /*json=*/true);
    } catch (const FormatError&) {
    }
    return 0;
}
