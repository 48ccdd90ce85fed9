// The overlay's colour texts: every form the pages accept, what falls back to white, and the
// "rgba(" text a picked colour is stored as.
#include <gtest/gtest.h>

#include "ui/settings/overlay_colors.h"

namespace tallyhorn {
namespace {

TEST(OverlayColors, ColourTextsReadAsThePagesReadThem) {
    struct Case {
        const char* text;
        QRgb expected;
    };
    const Case cases[] = {
        {"#00FF00", 0xFF00FF00},
        {"#8000FF00", 0x8000FF00},          // alpha first
        {"#FFF", 0xFFFFFFFF},               // three digits are not read: white
        {"##00FF00", 0xFF00FF00},           // every "#" goes
        {"#GG0000", 0xFFFFFFFF},            // not hexadecimal
        {"#0x1234", 0xFFFFFFFF},            // no prefix sneaks through the hexadecimal reader
        {"rgba(10, 20, 30, 0.5)", 0x800A141E},  // 127.5 rounds up to 128
        {"rgba(10,20,30,1)", 0xFF0A141E},
        {"rgba(0, 0, 0, 0.95)", 0xF2000000},
        {"rgba( 10, 20, 30, 0.5)", 0xFFFFFFFF},  // a blank only after a comma
        {"rgba(10, 20, 30, 1.2.3)", 0xFFFFFFFF}, // an opacity that is no number
        {"rgba(10, 20, 30)", 0xFFFFFFFF},
        {"rgb(300, 0, 0)", 0xFF2C0000},     // the low 8 bits: 300 is 44
        {"rgb(1, 2, 3)", 0xFF010203},
        {"blue", 0xFFFFFFFF},
        {"", 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OverlayColors::parseColor(QString::fromUtf8(c.text)).rgba(), c.expected);
    }
}

TEST(OverlayColors, PickedColoursAreWrittenInTheRgbaFormWithTwoDecimals) {
    struct Case {
        QRgb colour;
        const char* text;
    };
    const Case cases[] = {
        {0xFFFFFFFF, "rgba(255, 255, 255, 1.00)"},
        {0xF2000000, "rgba(0, 0, 0, 0.95)"},  // the default background comes back as it was stored
        {0x00123456, "rgba(18, 52, 86, 0.00)"},
        {0x80FF0000, "rgba(255, 0, 0, 0.50)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = OverlayColors::colorToRgbaString(QColor::fromRgba(c.colour));
        EXPECT_EQ(text, QString::fromUtf8(c.text));
        // What is written reads back as the same colour (to the alpha's two decimals).
        EXPECT_EQ(OverlayColors::parseColor(text).rgb(), QColor::fromRgba(c.colour).rgb());
    }
}

}  // namespace
}  // namespace tallyhorn
