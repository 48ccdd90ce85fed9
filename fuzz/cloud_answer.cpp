// The cloud service's answers as the program reads them: an identity token (its JWT payload and
// the claims taken from it), a document store answer's typed fields, and the stored payload of a
// shared list. Each reader refuses with a FormatError or takes what it can; the typed fields the
// program writes back read again as as many fields.

#include <nlohmann/json.hpp>

#include "core/account/document_value.h"
#include "core/account/jwt_payload.h"
#include "core/account/shared_army_list.h"
#include "core/util/format_error.h"
#include "fuzz_support.h"

namespace {

void cloudTypedFields(const nlohmann::json& answer) {
    using namespace tallyhorn;
    // A document ({"fields": {...}}), the fields themselves, or one typed value.
    try {
        (void)decodeDocumentElement(answer).toText();
    } catch (const FormatError&) {
    }
    const nlohmann::json* fields = &answer;
    if (answer.is_object())
        if (const auto it = answer.find("fields"); it != answer.end()) fields = &*it;
    DocValue::Map decoded;
    try {
        decoded = decodeDocumentFields(*fields);
    } catch (const FormatError&) {
        return;  // the answer is refused
    }
    for (const auto& [name, value] : decoded) (void)value.toText();
    // What the program writes back (a profile, a stored list) must read again.
    const DocValue::Map again = decodeDocumentFields(encodeDocumentFields(decoded));
    if (again.size() != decoded.size()) fuzz::broken("written document fields read as other fields");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const std::string text(fuzz::asText(data, size));

    // The text as a token, and as the JSON of a token's payload.
    if (hasJwtShape(text)) {
        try {
            (void)jwtClaimsOf(readJwtPayload(text));
        } catch (const FormatError&) {
        }
    }
    try {
        (void)decodeBase64Url(text);
    } catch (const FormatError&) {
    }

    const auto answer = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (answer.is_discarded()) return 0;
    if (answer.is_object()) (void)jwtClaimsOf(answer);
    cloudTypedFields(answer);

    const auto payload = nlohmann::ordered_json::parse(text, nullptr, false);
    if (payload.is_object()) {
        const SharedArmyList list = parseSharePayload(payload, "share-1", std::string("owner"), std::nullopt);
        const std::string stored = sharedArmyListJson(list);
        if (nlohmann::ordered_json::parse(stored, nullptr, false).is_discarded())
            fuzz::broken("a shared list writes a text that is not JSON");
        try {
            (void)shareUploadBody(list);
        } catch (const nlohmann::json::exception&) {
        }
    }
    return 0;
}
