// Homebrew pack files (".tallyhorn-pack.json") as a shared or hand-edited file brings them: any
// text either reads as a pack or is refused with a FormatError, and a pack that was read saves
// to a document that reads back to the same document (a saved pack must open again).

#include <nlohmann/json.hpp>

#include "core/homebrew/homebrew_pack.h"
#include "core/util/format_error.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const auto document = nlohmann::ordered_json::parse(fuzz::asText(data, size), nullptr, /*allow_exceptions=*/false);
    // The store refuses whatever is not a JSON object before reading a pack.
    if (!document.is_object()) return 0;
    std::string saved;
    try {
        saved = HomebrewPack::fromJson(document).toJson().dump();
    } catch (const FormatError&) {
        return 0;
    }
    std::string again;
    try {
        again = HomebrewPack::fromJson(nlohmann::ordered_json::parse(saved)).toJson().dump();
    } catch (const FormatError&) {
        fuzz::broken("a saved pack does not read back");
    }
    if (again != saved) fuzz::broken("a saved pack reads back as a different pack");
    return 0;
}
