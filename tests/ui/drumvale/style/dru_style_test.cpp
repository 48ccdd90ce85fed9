// The Drumvale look: which systems get it, its type scale and colours, readable accents and the
// page marker.

#include "ui/drumvale/style/dru_accent.h"
#include "ui/drumvale/style/dru_game_screen.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/theme/text_style.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace tallyhorn {
namespace {

// QColor keeps 16 bits per channel.
constexpr double channelTolerance = 1.0 / 65535.0 + 1e-9;

// Case is ignored and a branch may follow an underscore, as in "DRUMVALE_main". A hyphen does not
// start a branch, so "drumvale-x" is refused, and the name must stand at the start, which rules
// out "old-drumvale".
TEST(DruStyled, DrumvaleSystemsInAnyCaseAndBranch) {
    struct {
        const char* id;
        bool styled;
    } cases[] = {{"drumvale", true}, {"DrumVale", true},  {"drumvale_beta", true}, {"DRUMVALE_main", true},
                 {"", false},        {"wh40k-10e", false}, {"drumvale-x", false},   {"old-drumvale", false}};
    for (const auto& c : cases) EXPECT_EQ(druStyled(c.id), c.styled) << c.id;
}

// Pins the values other widgets derive their text from. Fields a style leaves unset are empty
// optionals or empty lists, and these are checked as well as the set ones, since an unset field
// lets the surrounding font show through.
TEST(DruTypeScale, StylesAndTheirDefaults) {
    const auto micro = DruType::micro();
    EXPECT_EQ(micro.size, 10.5);
    EXPECT_EQ(micro.weight, 400);
    EXPECT_EQ(micro.letterSpacing, 1.5);
    EXPECT_EQ(micro.color.rgba(), 0xFFA9C8D1u);
    EXPECT_FALSE(micro.lineHeight);
    EXPECT_EQ(micro.families, (QStringList{"monospace", "Menlo", "Consolas", "Roboto Mono", "Courier New"}));

    const auto body = DruType::body();
    EXPECT_EQ(body.color.rgb(), QColor(0xE6, 0xF4, 0xF7).rgb());
    // 0.92 has no exact 16-bit form: 0.92 * 65535 is about 60292.2 and is stored as 60292. The
    // comparison therefore allows one step of the channel.
    EXPECT_NEAR(body.color.alphaF(), 0.92, channelTolerance);
    EXPECT_EQ(body.lineHeight, 1.45);
    EXPECT_TRUE(body.families.isEmpty());  // inherits the ambient family
    EXPECT_FALSE(body.weight);
    EXPECT_EQ(DruType::body(Qt::red).color, QColor(Qt::red));

    const auto name = DruType::name(22);
    EXPECT_EQ(name.size, 22);
    EXPECT_EQ(name.weight, 600);
    EXPECT_EQ(name.lineHeight, 1.15);
    EXPECT_EQ(name.color.rgba(), 0xFFE6F4F7u);
    EXPECT_EQ(DruType::name(22, Qt::white, 800).weight, 800);

    const auto value = DruType::value(30);
    EXPECT_EQ(value.weight, 700);
    EXPECT_EQ(value.lineHeight, 1.1);
    EXPECT_EQ(value.families, name.families);
    // The display family may be empty, and then there is no family name to compare with. The check
    // above, that name and value share their families, holds in both cases.
    if (!DruType::displayFamily().isEmpty()) {
        EXPECT_EQ(name.families, QStringList{DruType::displayFamily()});
    }

    const auto lore = DruType::lore();
    EXPECT_TRUE(lore.italic);
    EXPECT_EQ(lore.size, 13.5);
    EXPECT_EQ(lore.color.rgba(), 0xFFA9C8D1u);

    EXPECT_EQ(DruType::caps("Timing · phase"), "TIMING · PHASE");
    // A section label derived from micro.
    const auto label = DruType::micro().withSize(11).withWeight(700).withLetterSpacing(2.6);
    // The with... calls replaced size, weight and spacing, while the colour still comes from
    // micro. A derived style keeps whatever it does not override.
    EXPECT_EQ(label.size, 11);
    EXPECT_EQ(label.weight, 700);
    EXPECT_EQ(label.letterSpacing, 2.6);
    EXPECT_EQ(label.color, micro.color);
}

// The text scale is state shared by the whole program. The test reads it first and puts it back,
// so tests that run later see the scale they expect.
TEST(DruTypeScale, FontsFollowTheTextScale) {
    const double before = TextStyle::scale();
    const QFont plain = DruType::value(20).font();
    // Multiplied by the scale found at the start instead of assuming 1, so the check holds
    // whatever scale was set before.
    EXPECT_NEAR(plain.pointSizeF(), 20 * before, 1e-6);
    EXPECT_EQ(plain.weight(), QFont::Bold);
    TextStyle::setScale(1.5);
    const QFont scaled = DruType::value(20).font();
    const QFont italic = DruType::lore().font();
    // Restored before the next checks, which then work with the old scale again. Both fonts above
    // were already made at 1.5, so the size of 20 must come out as 30.
    TextStyle::setScale(before);
    EXPECT_NEAR(scaled.pointSizeF(), 30, 1e-6);
    EXPECT_TRUE(italic.italic());

    QLabel label("Health");
    DruType::micro().applyTo(&label);
    EXPECT_EQ(label.palette().color(QPalette::WindowText).rgba(), 0xFFA9C8D1u);
    EXPECT_EQ(label.font().families().value(0), "monospace");
    // Letter spacing grows with the text scale just as the size does.
    EXPECT_NEAR(label.font().letterSpacing(), 1.5 * before, 1e-6);
}

TEST(DruColorsTest, HairlineAndAccent) {
    const QColor hairline = DruColors::hairline();
    // rgb() leaves the alpha out, so colour and transparency are checked apart, the second with a
    // tolerance.
    EXPECT_EQ(hairline.rgb(), QColor(0x5F, 0xD4, 0xE0).rgb());
    EXPECT_NEAR(hairline.alphaF(), 0.24, channelTolerance);
    EXPECT_NEAR(DruColors::hairline(0.05).alphaF(), 0.05, channelTolerance);
    EXPECT_EQ(DruColors::accent(std::nullopt).rgba(), 0xFF5FD4E0u);
    // A given accent keeps its own alpha, here 0x80, and is not forced to be opaque.
    EXPECT_EQ(DruColors::accent(0x80FF8800u).rgba(), 0x80FF8800u);
}

// Works out the expected colour on its own, as a share of step/20 of the way between two colours.
// Step 10 from black to white gives 0.5 in each channel. The floats go straight into setRgbF,
// because rounding to 8 bits would miss the 16-bit tolerance. Alpha is not blended: the result is
// opaque.
QColor stepToward(QRgb from, QRgb to, int step) {
    const QColor a = QColor::fromRgba(from);
    const QColor b = QColor::fromRgba(to);
    const double t = step / 20.0;
    QColor c;
    c.setRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t), static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
              static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
    return c;
}

// Compares channel by channel, because two colours reached by different arithmetic can differ in
// the last of their 16 bits, where == would fail.
void expectSameColor(const QColor& actual, const QColor& expected, const char* label) {
    EXPECT_NEAR(actual.redF(), expected.redF(), channelTolerance) << label;
    EXPECT_NEAR(actual.greenF(), expected.greenF(), channelTolerance) << label;
    EXPECT_NEAR(actual.blueF(), expected.blueF(), channelTolerance) << label;
    EXPECT_NEAR(actual.alphaF(), expected.alphaF(), channelTolerance) << label;
}

// The ratio is (lighter + 0.05) / (darker + 0.05) with the panel as the darker side. Pure red has
// a luminance of 0.2126, so 0.2626 / 0.05576 gives about 4.71. The panel against itself gives 1,
// the lowest ratio there is.
TEST(DruAccentTest, LuminanceAndContrastAgainstThePanel) {
    EXPECT_NEAR(DruAccent::luminance(QColor::fromRgba(DruPalette::panel)), 0.00576, 0.00005);
    EXPECT_EQ(DruAccent::luminance(Qt::black), 0.0);
    EXPECT_NEAR(DruAccent::luminance(Qt::white), 1.0, 1e-12);
    EXPECT_NEAR(DruAccent::contrast(QColor::fromRgba(DruPalette::line)), 10.7, 0.05);
    EXPECT_NEAR(DruAccent::contrast(QColor(0xFF, 0, 0)), 4.71, 0.01);
    EXPECT_NEAR(DruAccent::contrast(QColor::fromRgba(DruPalette::panel)), 1.0, 1e-12);
    // Alpha plays no part.
    EXPECT_EQ(DruAccent::contrast(QColor(255, 0, 0, 10)), DruAccent::contrast(QColor(255, 0, 0)));
}

TEST(DruAccentTest, UnreadableAccentsStepTowardWhite) {
    // The step is how many twentieths of the way to white the accent has to move. Pure red already
    // passes and stays as it is, while black needs 10 steps, which is a middle grey.
    struct {
        const char* label;
        QRgb color;
        int step;  // 0: unchanged
    } cases[] = {
        {"default accent", 0xFF5FD4E0, 0}, {"pure red", 0xFFFF0000, 0}, {"black", 0xFF000000, 10},
        {"dark red", 0xFF8B0000, 8},       {"blue", 0xFF0000FF, 9},     {"the panel itself", DruPalette::panel, 9},
    };
    for (const auto& c : cases) {
        const QColor readable = DruAccent::readableOn(QColor::fromRgba(c.color));
        // Step 0 expects the input colour itself, so an accent that is readable must come back
        // without a shift.
        expectSameColor(readable, c.step ? stepToward(c.color, 0xFFFFFFFF, c.step) : QColor::fromRgba(c.color), c.label);
        EXPECT_GE(DruAccent::contrast(readable), DruAccent::minimumContrast) << c.label;
    }
    const QColor grey = DruAccent::readableOn(Qt::black);
    EXPECT_NEAR(DruAccent::contrast(grey), 4.73, 0.01);

    // Alpha moves toward the opaque target too.
    const QColor seeThrough = DruAccent::readableOn(QColor(0, 0, 0, 0));
    // Contrast ignores alpha, so transparent black takes the same 10 of 20 steps as opaque black.
    // Its alpha goes from 0 halfway to 1, which is 0.5.
    EXPECT_NEAR(seeThrough.alphaF(), 0.5, channelTolerance);
}

TEST(DruAccentTest, AccentWithFallback) {
    const QColor failing(0x10, 0x10, 0x10);
    EXPECT_EQ(DruAccent::of(std::nullopt, failing), failing);  // unchanged even though unreadable
    // Once an accent is given the fallback plays no part, even if the accent has to be lightened.
    expectSameColor(DruAccent::of(0xFF000000u, failing), stepToward(0xFF000000, 0xFFFFFFFF, 10), "black accent");
    EXPECT_EQ(DruAccent::of(0x80FF0000u, failing).rgba(), 0x80FF0000u);  // readable: kept with its alpha
}

// The lookup climbs from the widget through its parents until it meets a marker. The marker itself
// counts as inside, its window and its siblings do not, and null is answered with false.
TEST(DruGameScreenTest, MarkerIsFoundAboveAnyDepth) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* page = new QWidget;
    auto* inner = new QWidget(page);
    auto* deep = new QLabel("deep", inner);
    auto* marker = new DruGameScreen(page);
    layout->addWidget(marker);
    auto* outside = new QLabel("outside");
    layout->addWidget(outside);

    EXPECT_EQ(marker->child(), page);
    // Wrapping the page moves it: the marker becomes its parent, and widgets made below the page
    // earlier come along.
    EXPECT_EQ(page->parentWidget(), marker);
    EXPECT_TRUE(DruGameScreen::isIn(deep));
    EXPECT_TRUE(DruGameScreen::isIn(page));
    EXPECT_TRUE(DruGameScreen::isIn(marker));
    EXPECT_FALSE(DruGameScreen::isIn(outside));
    EXPECT_FALSE(DruGameScreen::isIn(&window));
    EXPECT_FALSE(DruGameScreen::isIn(nullptr));

    // A dialog opened from inside the page belongs to it.
    QDialog dialog(deep);
    // The dialog is a window of its own, but its parent is a label in the page. The climb must
    // follow parents across the window border for the tip to count as inside.
    auto* tip = new QLabel("tip", &dialog);
    EXPECT_TRUE(DruGameScreen::isIn(tip));

    // A new page takes the old one's place under the marker.
    auto* other = new QWidget;
    // Replacing the child must also reparent the new page, because isIn() relies on the parent
    // chain.
    marker->setChild(other);
    EXPECT_EQ(marker->child(), other);
    EXPECT_TRUE(DruGameScreen::isIn(other));
}

}  // namespace
}  // namespace tallyhorn
