/*
 * Turns texts into QR images and reads them back with ZXing, so that a code is judged by what a
 * scanner gets from it. The PNG renderer is checked on its own first, for its text, its pixel
 * geometry and its failure. The widget is then polled until its PNG arrives or is dropped, as it
 * comes some time after the text is set.
 */
#include "ui/widgets/qr_code_image.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>

// Text results as UTF-8.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include "app/export/qr_png.h"
#include "ui/support/ui_async.h"

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

// Bytes that are no PNG leave a null image of size 0 by 0, which the size check in the first test
// catches.
QImage imageOf(const QByteArray& png) {
    QImage image;
    image.loadFromData(png, "PNG");
    return image;
}

// What a phone's scanner reads from the image.
std::string readBack(const QImage& image) {
    // The view only points into these pixels, so rgbx must outlive the read. Its format puts the
    // bytes in the order R, G, B, X on every platform, as the view's RGBX expects.
    const QImage rgbx = image.convertToFormat(QImage::Format_RGBX8888);
    const ZXing::ImageView view(rgbx.constBits(), rgbx.width(), rgbx.height(), ZXing::ImageFormat::RGBX,
                                static_cast<int>(rgbx.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    return result.isValid() ? result.text() : std::string();
}

TEST(QrPngTest, TheImageReadsBackAsItsTextAndIsTheSameEachTime) {
    // Links of 10, 40 and 300 bytes, a join link, one character and a long non-ASCII text.
    const QString texts[] = {QStringLiteral("https://a/"), QStringLiteral("https://tallyhorn.app/s/abcdefghij012345"),
                             QStringLiteral("https://tallyhorn.app/s/") + QString(276, QLatin1Char('k')),
                             QStringLiteral("https://tallyhorn.app/live?c=AB7K"), QStringLiteral("x"),
                             QStringLiteral("Ünïcode — list \u2713 ") + QString(300, QLatin1Char('z'))};
    ASSERT_EQ(texts[0].toUtf8().size(), 10);
    ASSERT_EQ(texts[1].toUtf8().size(), 40);
    // The prefix is 24 bytes long, and 24 + 276 = 300.
    ASSERT_EQ(texts[2].toUtf8().size(), 300);
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QByteArray png = QrPng::render(text);
        const QImage image = imageOf(png);
        ASSERT_EQ(image.size(), QSize(800, 800));
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(readBack(image), text.toStdString());
        EXPECT_EQ(QrPng::render(text), png);
    }
}

TEST(QrPngTest, AFortyCharacterLinkIsAVersionThreeSymbolWithAFourModuleMargin) {
    const QString link = QStringLiteral("https://tallyhorn.app/s/abcdefghij012345");  // 40 bytes
    // A symbol of version v is 17 + 4v modules wide: 17 + 12 = 29 for version 3.
    ASSERT_EQ(QrPng::moduleCount(link), 29);
    const QImage image = imageOf(QrPng::render(link));
    // Modules of 21.5 pixels start about 88.25 pixels in; the finder pattern's corner is dark.
    EXPECT_EQ(image.pixelColor(87, 87), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(89, 89), QColor(Qt::black));
    // The finder is 7 * 21.5 = 150.5 pixels tall and ends at 238.75: row 235 is inside it, row 241
    // below it.
    EXPECT_EQ(image.pixelColor(89, 235), QColor(Qt::black));  // still the 7-module finder
    EXPECT_EQ(image.pixelColor(89, 241), QColor(Qt::white));  // its separator
    // The right and bottom margins are as wide as the left and top ones.
    EXPECT_EQ(image.pixelColor(800 - 87, 87), QColor(Qt::white));
    // The symbol ends at 88.25 + 29 * 21.5 = 711.75, so column 710 is still dark and column 713 is
    // margin.
    EXPECT_EQ(image.pixelColor(800 - 90, 89), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
}

TEST(QrPngTest, ATextBeyondVersionFortyFails) {
    const QString tooLong(3000, QLatin1Char('a'));  // version 40-M holds 2331 bytes
    EXPECT_ANY_THROW(QrPng::render(tooLong));
    const Future<QByteArray> pending = renderQrPng(tooLong);
    // The failure is held in the future and comes out of result(), so the wait is for ready, not
    // for success.
    ASSERT_TRUE(test::waitUntil([&] { return pending.isReady(); }, 5s));
    EXPECT_ANY_THROW(pending.result());
}

TEST(QrCodeImageTest, ShowsTheCodeRendersEachTextOnceAndStaysBlankWhenItCannotFit) {
    QrCodeImage image(QStringLiteral("https://tallyhorn.app/live?c=AB7K"), 200);
    EXPECT_EQ(image.size(), QSize(200, 200));
    ASSERT_TRUE(test::waitUntil([&] { return !image.png().isEmpty(); }, 5s));
    EXPECT_EQ(readBack(imageOf(image.png())), "https://tallyhorn.app/live?c=AB7K");
    image.setText(QStringLiteral("https://tallyhorn.app/live?c=AB7K"));
    EXPECT_EQ(image.renderCount(), 1);
    image.setText(QString(3000, QLatin1Char('a')));
    // Counted at once in setText, even for a text that then fails to render.
    EXPECT_EQ(image.renderCount(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return image.png().isEmpty(); }, 5s));
    // A failed text must not block the next one.
    image.setText(QStringLiteral("next"));
    ASSERT_TRUE(test::waitUntil([&] { return !image.png().isEmpty(); }, 5s));
    EXPECT_EQ(readBack(imageOf(image.png())), "next");
}

}  // namespace
}  // namespace tallyhorn
