// A keyword chip draws itself in the palette of the moment, without a sheet of its own (a list
// view shows hundreds, and each sheet made its chip a style of its own): the same size and the
// same fill, border and ink as the sheet drew, in every palette and after a switch.
#include "ui/support/ui_test_support.h"

#include "ui/reference/keyword_chip.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/text_style.h"

#include <QtGui/QImage>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

class KeywordChipLookTest : public ShellFixture {};

// How the chip was drawn before: a tool button under its own sheet.
QToolButton* sheetChip(const QString& text, QWidget* parent) {
    auto* chip = new QToolButton(parent);
    chip->setText(text);
    TextStyle::apply(chip, 12);
    const QColor fill = AppColors::chipBackground();
    chip->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border: 1px solid %3; border-radius: 10px; padding: 2px 8px; }")
                            .arg(fill.name(), (fill.lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white)).name(),
                                 AppColors::cardBorder().name()));
    return chip;
}

// The pixels nearer the ink than the fill: how much text is drawn.
int inkPixels(const QImage& image, const QColor& ink, const QColor& fill) {
    auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (distance(c, ink) < distance(c, fill)) ++n;
        }
    return n;
}

TEST_F(KeywordChipLookTest, AChipDrawsAsItsSheetDidInEveryPalette) {
    QWidget page;
    auto* row = new QHBoxLayout(&page);
    auto* chip = new KeywordChip(QStringLiteral("Adeptus Astartes"), {}, [] {}, &page);
    row->addWidget(chip, 0, Qt::AlignLeft);
    row->addStretch(1);
    page.resize(500, 80);
    page.show();
    processEvents();
    EXPECT_TRUE(chip->styleSheet().isEmpty()) << "a sheet of its own";
    for (const char* theme : AppColors::themeNames()) {
        SCOPED_TRACE(theme);
        AppColors::applyTheme(QString::fromLatin1(theme));
        processEvents();
        QToolButton* before = sheetChip(chip->text(), &page);
        row->insertWidget(1, before, 0, Qt::AlignLeft);
        before->show();
        processEvents();
        EXPECT_EQ(chip->sizeHint(), before->sizeHint());
        ASSERT_EQ(chip->size(), before->size());
        const QImage drawn = chip->grab().toImage();
        const QImage expected = before->grab().toImage();
        const QPoint inside(4, drawn.height() / 2);
        EXPECT_EQ(drawn.pixelColor(inside).rgb(), AppColors::chipBackground().rgb());
        EXPECT_EQ(drawn.pixelColor(inside).rgb(), expected.pixelColor(inside).rgb());
        const QColor ink = AppColors::chipBackground().lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white);
        // The text is drawn in the same ink, about as much of it (the glyphs may sit a fraction of a
        // pixel apart).
        const int inkNow = inkPixels(drawn, ink, AppColors::chipBackground());
        const int inkBefore = inkPixels(expected, ink, AppColors::chipBackground());
        EXPECT_GT(inkBefore, 100);
        EXPECT_NEAR(inkNow, inkBefore, inkBefore / 3);
        // What reads the chip's colours reads the ones it is drawn in.
        EXPECT_EQ(chip->palette().color(chip->foregroundRole()).rgb(), ink.rgb());
        EXPECT_EQ(chip->palette().color(QPalette::ButtonText).rgb(), ink.rgb());
        delete before;
    }
}

}  // namespace
}  // namespace tallyhorn::test
