// The list payload of an import link: zlib data in base64, inflated under a bound and decoded as
// UTF-8. The input is the compressed payload; the target writes it into a link the way the
// sending sites do, so that the fuzzer mutates the bytes the inflater sees rather than their
// base64 spelling. Every payload either gives a text within the bound or a FormatError.

#include "app/shell/deep_link_parser.h"
#include "core/util/format_error.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // A small bound so that the fuzzer reaches the "too large" path with small inputs.
    bool tooLarge = false;
    constexpr qsizetype smallLimit = 4096;
    if (const auto out = DeepLinkParser::inflateLimited(bytes, smallLimit, tooLarge)) {
        if (out->size() > smallLimit || tooLarge) fuzz::broken("inflated output passed its bound");
    }

    const QString code = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    try {
        const QString text = DeepLinkParser::importTextFromUri(QUrl(QStringLiteral("tallyhorn://import?d=") + code));
        if (text.size() > DeepLinkParser::maxInflatedBytes) fuzz::broken("import text passed the inflation bound");
    } catch (const FormatError&) {
    }
    return 0;
}
