// Deep links of the "tallyhorn://" scheme and of the maker's web domain, as the single-instance
// socket and the command line hand them over, and pasted share links: every question the program
// asks of a link either answers or, for the import text, fails with a FormatError.

#include "app/shell/deep_link_parser.h"
#include "core/roster/list_links.h"
#include "core/util/format_error.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const auto raw = fuzz::asText(data, size);
    (void)extractListIdFromUrl(raw);

    const QString text = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
    (void)DeepLinkParser::looksLikeDruForceCode(text);
    const QUrl uri(text);
    (void)DeepLinkParser::isImportUri(uri);
    (void)DeepLinkParser::liveCodeFromUri(uri);
    (void)DeepLinkParser::listNameFromUri(uri);
    (void)DeepLinkParser::sourceOf(uri);
    try {
        (void)DeepLinkParser::importTextFromUri(uri);
    } catch (const FormatError&) {
    }
    return 0;
}
