// A catalogue or library file (.cat): any bytes either read or fail with a FormatError, and read
// slice by slice they give the same catalogue or nothing.

#include <optional>

#include "core/gamedata/catalogue_parser.h"
#include "core/gamedata/game_data_file.h"
#include "core/util/format_error.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const auto text = fuzz::asText(data, size);
    std::optional<Catalogue> whole;
    try {
        whole = GameDataFile::catalogueFromText(text, /*json=*/false);
    } catch (const FormatError&) {
    }
    // Read a slice at a time (as large files are), the file gives what its whole tree gives, or
    // nothing, and nothing whenever the whole file does not read.
    if (auto sliced = CatalogueParser::readSliceBySlice(text)) {
        if (!whole) fuzz::broken("a file that does not read was read slice by slice");
        if (!(*sliced == *whole)) fuzz::broken("read slice by slice, the file gives another catalogue");
    }
    return 0;
}
