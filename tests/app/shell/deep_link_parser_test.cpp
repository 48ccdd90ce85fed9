/*
 * Checks how links are recognised and how their query values are read, up to the import text
 * itself. The helpers build a link the way a sender would: text is compressed with zlib, written
 * as URL-safe base64 and put into the d parameter. The parser must undo those steps in reverse,
 * and each step has its own error message, so the tests compare messages to tell which step
 * refused a link. Sizes are limited twice, once on the encoded value and once on the inflated
 * text, and both limits are tried at their last accepted and first refused size.
 */
#include "app/shell/deep_link_parser.h"

#include "core/util/format_error.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

namespace tallyhorn {
namespace {

// Gives a zlib stream at the highest compression level. compressBound sets the worst-case buffer
// size, and compress2 then overwrites size with the length really written, so the buffer must be
// cut to it or zero bytes would trail the stream.
QByteArray deflate(const QByteArray& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(size), '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
                        static_cast<uLong>(data.size()), 9),
              Z_OK);
    out.resize(static_cast<qsizetype>(size));
    return out;
}

// The URL-safe alphabet without padding has no plus, slash or equals sign, so the result can stand
// in a query without escaping.
QString payload(const QByteArray& text) {
    return QString::fromLatin1(deflate(text).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QUrl importLink(const QString& d, const QString& extra = {}) {
    return QUrl(QStringLiteral("tallyhorn://import?d=") + d + extra);
}

// Turns the outcome into text to compare. A link that is accepted gives "no error", which matches
// none of the expected messages; an exception of another type is not caught and fails the test.
std::string errorOf(const QUrl& uri) {
    try {
        DeepLinkParser::importTextFromUri(uri);
    } catch (const FormatError& e) {
        return e.what();
    }
    return "no error";
}

TEST(DeepLinkParserTest, RecognisesImportAndLiveLinksByHostOrFirstSegment) {
    struct Case {
        const char* link;
        bool import;
        bool live;
    };
    // Under the app's own scheme the word may be the host or the first path segment, but not the
    // second. Under https the host must be the site itself or its www form, in either letter case;
    // another subdomain or plain http is refused.
    const Case cases[] = {
        {"tallyhorn://import?d=x", true, false},
        {"tallyhorn://anything/import?d=x", true, false},
        {"tallyhorn://anything/other/import", false, false},
        {"tallyhorn://live?c=AB12", false, true},
        {"https://tallyhorn.app/import/extra?d=x", true, false},
        {"https://WWW.Tallyhorn.App/import?d=x", true, false},
        {"https://tallyhorn.app/live?c=AB12", false, true},
        {"https://evil.example/import?d=x", false, false},
        {"https://sub.tallyhorn.app/import?d=x", false, false},
        {"http://tallyhorn.app/import?d=x", false, false},
        {"file:///import", false, false},
    };
    for (const Case& c : cases) {
        const QUrl uri(QString::fromLatin1(c.link));
        EXPECT_EQ(DeepLinkParser::isImportUri(uri), c.import) << c.link;
        EXPECT_EQ(DeepLinkParser::liveCodeFromUri(uri).has_value(), c.live) << c.link;
    }
}

TEST(DeepLinkParserTest, JoinCodesAndListNamesAreTrimmedAndBounded) {
    // The escaped spaces decode to " AB12 " and are trimmed before the code is returned.
    EXPECT_EQ(DeepLinkParser::liveCodeFromUri(QUrl("tallyhorn://live?c=%20AB12%20")), QStringLiteral("AB12"));
    EXPECT_FALSE(DeepLinkParser::liveCodeFromUri(QUrl("tallyhorn://live?c=" + QString(33, 'A'))));
    EXPECT_TRUE(DeepLinkParser::liveCodeFromUri(QUrl("tallyhorn://live?c=" + QString(32, 'A'))));
    EXPECT_FALSE(DeepLinkParser::liveCodeFromUri(QUrl("tallyhorn://live?c=")));

    // QUrl keeps a plus sign as it is, so the space in "My List" comes from the parser's own
    // reading of the value.
    EXPECT_EQ(DeepLinkParser::listNameFromUri(QUrl("tallyhorn://import?listname=My+List")), QStringLiteral("My List"));
    EXPECT_EQ(DeepLinkParser::listNameFromUri(QUrl("tallyhorn://import?listname=Caf%C3%A9%20Army")), QStringLiteral("Café Army"));
    EXPECT_TRUE(DeepLinkParser::listNameFromUri(QUrl("tallyhorn://import?listname=" + QString(200, 'n'))));
    EXPECT_FALSE(DeepLinkParser::listNameFromUri(QUrl("tallyhorn://import?listname=" + QString(201, 'n'))));
    EXPECT_FALSE(DeepLinkParser::listNameFromUri(QUrl("tallyhorn://import?listname=%20%20")));
    // The source comes back with its spaces, unlike codes and list names; a caller that compares
    // it must allow for that.
    EXPECT_EQ(DeepLinkParser::sourceOf(QUrl("tallyhorn://import?src=%20site%20")), QStringLiteral(" site "));
    EXPECT_FALSE(DeepLinkParser::sourceOf(QUrl("tallyhorn://import?d=1")));
}

TEST(DeepLinkParserTest, DecodesAPayloadInEitherBase64Alphabet) {
    const QByteArray text = "++ Army Roster ++ \xC3\xA9\n?>>~~";
    EXPECT_EQ(DeepLinkParser::importTextFromUri(importLink(payload(text))), QString::fromUtf8(text));
    // The standard alphabet with its padding, percent-escaped as a link carries it.
    const QString standard = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(deflate(text).toBase64())));
    EXPECT_EQ(DeepLinkParser::importTextFromUri(importLink(standard)), QString::fromUtf8(text));
}

TEST(DeepLinkParserTest, ForceCodesWinOverPayloads) {
    const QString d = payload("list text");
    // The link also carries a valid d payload, so getting the code back shows that dru is looked
    // at first.
    EXPECT_EQ(DeepLinkParser::importTextFromUri(importLink(d, "&dru=%20DRU1.abc-_9%20")), QStringLiteral("DRU1.abc-_9"));
    // An unreadable code fails the whole link, although the payload beside it could have been
    // read.
    EXPECT_EQ(errorOf(importLink(d, "&dru=hello")), "Import link does not carry a readable force code.");
    EXPECT_EQ(errorOf(importLink(d, "&dru=DRU1234.abc")), "Import link does not carry a readable force code.");
}

TEST(DeepLinkParserTest, MalformedPayloadsGiveTheirMessages) {
    struct Case {
        QUrl link;
        const char* message;
    };
    // Valid base64 whose content is no zlib stream: its first byte, "p", is 0x70, and the low four
    // bits of a zlib header must be 8 for deflate, not 0.
    const QByteArray notZlib = QByteArray("plain text, not compressed").toBase64(QByteArray::Base64UrlEncoding);
    // Chopping 6 bytes takes the 4-byte checksum and the last 2 bytes of compressed data, so the
    // stream starts well but never reaches its end.
    QByteArray truncated = deflate(QByteArray(5000, 'x'));
    truncated.chop(6);
    // A lone "a" carries 6 bits, too few for one byte. The UTF-8 cases are a lead byte without its
    // continuation, a slash written in two bytes, and the surrogate U+D800, all of which a strict
    // decoder must refuse.
    const Case cases[] = {
        {QUrl("tallyhorn://import"), "Import link is missing its list payload."},
        {importLink(""), "Import link is missing its list payload."},
        {importLink("abc$def"), "Import link payload is not valid base64."},
        {importLink("a"), "Import link payload is not valid base64."},
        {importLink(QString::fromLatin1(notZlib)), "Import link payload could not be decompressed."},
        {importLink(QString::fromLatin1(truncated.toBase64(QByteArray::Base64UrlEncoding))), "Import link payload could not be decompressed."},
        {importLink(payload("bad \xC3\x28 byte")), "Import link payload is not valid UTF-8 text."},
        {importLink(payload("overlong \xC0\xAF")), "Import link payload is not valid UTF-8 text."},
        {importLink(payload("surrogate \xED\xA0\x80")), "Import link payload is not valid UTF-8 text."},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.link), c.message) << c.link.toString().toStdString();
}

TEST(DeepLinkParserTest, SizeLimitsHoldAtTheirBoundaries) {
    // The encoded value: 65,536 characters pass the size check (and then fail as base64), one
    // more is too large.
    EXPECT_EQ(errorOf(importLink(QString(65536, 'A'))), "Import link payload could not be decompressed.");
    // 65,537 is one more than a multiple of 4, so this value would also fail as base64; the size
    // message shows that the length is checked before decoding.
    EXPECT_EQ(errorOf(importLink(QString(65537, 'A'))), "Import link payload is too large.");
    // The inflated text: exactly 524,288 bytes are accepted, one more is refused.
    EXPECT_EQ(DeepLinkParser::importTextFromUri(importLink(payload(QByteArray(524288, 'a')))).size(), 524288);
    // A run of one letter compresses to far less than 65,536 characters, so this refusal can only
    // come from the limit on the inflated text.
    EXPECT_EQ(errorOf(importLink(payload(QByteArray(524289, 'a')))), "Import link payload is too large.");
}

TEST(DeepLinkParserTest, InflationStopsAsSoonAsTheLimitIsPassed) {
    // A small bomb: 64 MiB of zeros in a few kilobytes. Inflation must stop at the limit.
    const QByteArray bomb = deflate(QByteArray(64 << 20, '\0'));
    // 64 << 20 is 67,108,864 bytes, and deflate reaches about 1,032 to 1 at best, so roughly 65 KB
    // are expected. The check makes sure that the input really is small before the limit is tried.
    ASSERT_LT(bomb.size(), 100000);
    bool tooLarge = false;
    EXPECT_FALSE(DeepLinkParser::inflateLimited(bomb, 1000, tooLarge).has_value());
    EXPECT_TRUE(tooLarge);
    // The limit is inclusive: three bytes fit a limit of 3. The flag is still true from the call
    // before, so finding it false below shows that each call sets it afresh.
    const auto small = DeepLinkParser::inflateLimited(deflate("abc"), 3, tooLarge);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(*small, "abc");
    EXPECT_FALSE(tooLarge);
}

}  // namespace
}  // namespace tallyhorn
