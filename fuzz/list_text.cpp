// The four list-text readers (the official app's export, the tournament format, and this
// program's detailed and WTC layouts) and the format choice over them. Any text is either read
// into a recipe or refused with a FormatError, and a format whose test accepts a text is one
// that the choice also tries.

#include "core/textimport/gw11e_text_parser.h"
#include "core/textimport/nr_text_parser.h"
#include "core/textimport/text_format_registry.h"
#include "core/textimport/th_text_parser.h"
#include "core/util/format_error.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const auto text = fuzz::asText(data, size);
    auto attempt = [&](bool (*sniff)(std::string_view), ImportRecipe (*parse)(std::string_view)) {
        (void)sniff(text);
        try {
            (void)parse(text);
        } catch (const FormatError&) {
        }
    };
    attempt(&Gw11eTextParser::sniff, &Gw11eTextParser::parse);
    attempt(&NrTextParser::sniff, &NrTextParser::parse);
    attempt(&ThTextParser::sniffDetailed, &ThTextParser::parseDetailed);
    attempt(&ThTextParser::sniffWtc, &ThTextParser::parseWtc);

    const auto parsed = parseTextFormat(text);
    if (parsed && !sniffTextFormat(text)) fuzz::broken("a text was read although no format accepts it");
    return 0;
}
