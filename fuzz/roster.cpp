// Roster files: the list tiles' summary reader and the full reader. Any bytes either read or
// fail with a FormatError, and a list that was read saves to a file that reads back to the
// same file (a saved list must open again).

#include "core/roster/army_list_parser.h"
#include "core/util/format_error.h"
#include "fuzz_support.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const auto text = fuzz::asText(data, size);
    try {
        (void)ArmyListParser::parseMetadataOnly(text);
    } catch (const FormatError&) {
    }
    std::string saved;
    try {
        saved = ArmyListParser::generateXml(ArmyListParser::parseArmyList(text));
    } catch (const FormatError&) {
        return 0;
    }
    std::string again;
    try {
        again = ArmyListParser::generateXml(ArmyListParser::parseArmyList(saved));
    } catch (const FormatError&) {
        fuzz::broken("a saved roster does not read back");
    }
    if (again != saved) fuzz::broken("a saved roster reads back as a different list");
    return 0;
}
