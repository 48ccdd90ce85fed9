/*
 * Recognises the app's import and live links and extracts their contents, treating the link as
 * untrusted input with a length limit on what it returns or unpacks. An import link carries either
 * a force code, returned as it stands, or a payload that passes through base64 decoding, zlib
 * inflation and strict UTF-8 decoding in that order. Import failures throw FormatError with a
 * message for each cause, whereas the smaller lookups answer nullopt. Extraction does not check
 * where a link points, so callers test isImportUri first; liveCodeFromUri makes its own check.
 */
#include "app/shell/deep_link_parser.h"

#include "core/drumvale/force/force_code.h"
#include "core/util/format_error.h"

#include <QtCore/QStringDecoder>

#include <zlib.h>

namespace tallyhorn {
namespace {

constexpr const char* kDefaultWebDomain = "tallyhorn.app";

QStringList pathSegments(const QUrl& uri) {
    return uri.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Both base64 alphabets, percent-escapes, blanks that were plus signs, and missing padding.
std::optional<QByteArray> decodeBase64Url(QString value) {
    // Query values arrive already decoded once, so this pass matters only for links that were
    // escaped twice. A percent sign is in neither base64 alphabet, so no valid payload is altered.
    value = QUrl::fromPercentEncoding(value.toUtf8());
    QByteArray data;
    data.reserve(value.size());
    for (QChar c : value) {
        const char16_t u = c.unicode();
        // The query reader turns a plus sign into a blank, so "ab+c" arrives as "ab c" and becomes
        // "ab-c" in the URL alphabet.
        if (u == '+' || u == ' ') data.append('-');
        else if (u == '/') data.append('_');
        else if (u == '=') continue;
        else if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_')
            data.append(static_cast<char>(u));
        else return std::nullopt;
    }
    // Each character carries 6 bits, so a single one left over cannot make a byte: 5 characters
    // are refused, while 6 are padded with two equals signs to 8.
    if (data.size() % 4 == 1) return std::nullopt;
    while (data.size() % 4 != 0) data.append('=');
    auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

}  // namespace

QString DeepLinkParser::webDomain() {
    // Lower case because the host is lowered before the comparison; a value of blanks only counts
    // as unset.
    const QString configured = qEnvironmentVariable("TALLYHORN_WEB_DOMAIN").trimmed().toLower();
    return configured.isEmpty() ? QString::fromLatin1(kDefaultWebDomain) : configured;
}

std::optional<QString> DeepLinkParser::queryValue(const QUrl& uri, const QString& key) {
    const QString query = uri.query(QUrl::FullyEncoded);
    if (query.isEmpty()) return std::nullopt;
    // The split happens on the still encoded text, so an escaped ampersand stays inside its value:
    // "c=a%26b&c=x" gives "a&b" for c, the first match winning. A key without an equals sign gives
    // an empty string, not nullopt.
    for (const QString& pair : query.split(QLatin1Char('&'))) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        QString name = eq < 0 ? pair : pair.left(eq);
        QString value = eq < 0 ? QString() : pair.mid(eq + 1);
        name.replace(QLatin1Char('+'), QLatin1Char(' '));
        if (QUrl::fromPercentEncoding(name.toUtf8()) != key) continue;
        // Plus signs become blanks before unescaping; the other way round, an escaped plus (%2B)
        // would be lost as a blank too.
        value.replace(QLatin1Char('+'), QLatin1Char(' '));
        return QUrl::fromPercentEncoding(value.toUtf8());
    }
    return std::nullopt;
}

bool DeepLinkParser::addresses(const QUrl& uri, const QString& action) {
    const QString scheme = uri.scheme().toLower();
    if (scheme == QLatin1String("tallyhorn")) {
        if (uri.host() == action) return true;
        const QStringList segments = pathSegments(uri);
        return !segments.isEmpty() && segments.first() == action;
    }
    if (scheme == QLatin1String("https")) {
        const QString host = uri.host().toLower();
        const QString domain = webDomain();
        if (host != domain && host != QStringLiteral("www.") + domain) return false;
        const QStringList segments = pathSegments(uri);
        return !segments.isEmpty() && segments.first() == action;
    }
    return false;
}

bool DeepLinkParser::isImportUri(const QUrl& uri) { return addresses(uri, QStringLiteral("import")); }

std::optional<QString> DeepLinkParser::liveCodeFromUri(const QUrl& uri) {
    if (!addresses(uri, QStringLiteral("live"))) return std::nullopt;
    const QString code = queryValue(uri, QStringLiteral("c")).value_or(QString()).trimmed();
    // An overlong code is refused rather than cut, since a shortened code would be a different
    // one.
    if (code.isEmpty() || code.size() > maxJoinCodeLength) return std::nullopt;
    return code;
}

std::optional<QString> DeepLinkParser::listNameFromUri(const QUrl& uri) {
    const QString name = queryValue(uri, QStringLiteral("listname")).value_or(QString()).trimmed();
    if (name.isEmpty() || name.size() > maxListNameLength) return std::nullopt;
    return name;
}

std::optional<QString> DeepLinkParser::sourceOf(const QUrl& uri) { return queryValue(uri, QStringLiteral("src")); }

bool DeepLinkParser::looksLikeDruForceCode(const QString& text) {
    // The force-code reader's own pattern, so a link accepts exactly the codes the import reads.
    return tallyhorn::looksLikeDruForceCode(text.toStdString());
}

// Inflates in chunks of 16384 bytes, so memory stays near the limit whatever the input expands to.
// With a limit of 20000, a full first chunk is kept, and a second of 5000 would make 21384, so it
// is dropped and tooLarge is set. Output of exactly the limit passes. A nullopt with tooLarge
// false means bad or incomplete data.
std::optional<QByteArray> DeepLinkParser::inflateLimited(const QByteArray& compressed, qsizetype limit, bool& tooLarge) {
    tooLarge = false;
    z_stream stream{};
    // This form expects a zlib header, so raw deflate or gzip data fails at the first inflate
    // call.
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    QByteArray out;
    char chunk[16384];
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;  // corrupt, or input ended early
        const qsizetype produced = static_cast<qsizetype>(sizeof chunk - stream.avail_out);
        // Stop the moment the output passes the limit, however much more the stream would give.
        if (out.size() + produced > limit) {
            tooLarge = true;
            inflateEnd(&stream);
            return std::nullopt;
        }
        out.append(chunk, produced);
        if (status == Z_OK && produced == 0 && stream.avail_in == 0) break;  // truncated stream
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

QString DeepLinkParser::importTextFromUri(const QUrl& uri) {
    const QString dru = queryValue(uri, QStringLiteral("dru")).value_or(QString()).trimmed();
    if (!dru.isEmpty()) {
        // A force code that is present but unreadable ends the import; the list payload is not
        // tried as a fallback.
        if (dru.size() <= maxForceCodeLength && looksLikeDruForceCode(dru)) return dru;
        throw FormatError("Import link does not carry a readable force code.");
    }
    // Not trimmed, unlike the force code: a blank at either end stands for a plus sign and is part
    // of the data.
    const QString d = queryValue(uri, QStringLiteral("d")).value_or(QString());
    if (d.isEmpty()) throw FormatError("Import link is missing its list payload.");
    // Checked on the encoded text, before any decoding work is spent on it.
    if (d.size() > maxPayloadLength) throw FormatError("Import link payload is too large.");
    const std::optional<QByteArray> bytes = decodeBase64Url(d);
    if (!bytes) throw FormatError("Import link payload is not valid base64.");
    bool tooLarge = false;
    const std::optional<QByteArray> inflated = inflateLimited(*bytes, maxInflatedBytes, tooLarge);
    if (tooLarge) throw FormatError("Import link payload is too large.");
    if (!inflated) throw FormatError("Import link payload could not be decompressed.");
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // decode() only returns a deferred conversion; assigning it to a QString runs it, so
    // hasError() is meaningful only after this line.
    QString text = decoder.decode(*inflated);
    if (decoder.hasError()) throw FormatError("Import link payload is not valid UTF-8 text.");
    return text;
}

}  // namespace tallyhorn
