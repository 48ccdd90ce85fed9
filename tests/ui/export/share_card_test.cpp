// The share-card helpers: card width, flex weights, capture, the clipboard and the stat table.
#include "ui/support/ui_test_support.h"

#include "core/util/log.h"
#include "ui/widgets/share_card.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtWidgets/QLabel>

namespace tallyhorn::test {
namespace {

class ShareCardTest : public ShellFixture {};

TEST_F(ShareCardTest, WidthAndFlexWeights) {
    // The results fit a margin of 24 taken from the given width and a ceiling of 400: 300 gives
    // 276, 424 gives exactly 400, and 425 would give 401 but stops at 400. Without a width the
    // ceiling is the answer.
    EXPECT_EQ(share_card::shareCardWidth(300), 276);
    EXPECT_EQ(share_card::shareCardWidth(425), 400);
    EXPECT_EQ(share_card::shareCardWidth(424), 400);
    EXPECT_EQ(share_card::shareCardWidth(std::nullopt), 400);
    // The weights are tenths as whole numbers, with a half rounded up: 1.25 becomes 12.5 and then
    // 13.
    EXPECT_EQ(share_card::flexFor(1.0), 10);
    EXPECT_EQ(share_card::flexFor(0.5), 5);
    EXPECT_EQ(share_card::flexFor(1.25), 13);
}

TEST_F(ShareCardTest, CaptureAtTwiceTheSizeAndTheClipboard) {
    std::vector<std::string> lines;
    // The sink's lambda holds `lines` by reference, so the vector is declared first and outlives
    // the sink.
    ScopedLogSink sink([&](LogLevel, std::string_view line) { lines.emplace_back(line); }, LogLevel::debug);
    EXPECT_EQ(share_card::captureBoundaryPng(nullptr), std::nullopt);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "captureBoundaryPng: boundary context is null"), lines.end());

    QWidget card;
    card.resize(120, 40);
    auto* logo = share_card::buildTallyhornLogo(&card);
    EXPECT_EQ(logo->text(), "TALLYHORN");
    const auto png = share_card::captureBoundaryPng(&card);
    ASSERT_TRUE(png);
    const QImage image = QImage::fromData(*png, "PNG");
    EXPECT_EQ(image.size(), QSize(240, 80));

    ASSERT_TRUE(share_card::shareOrCopyImage(*png));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("image/png"), *png);
    ASSERT_TRUE(share_card::shareOrCopyText("abc"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "abc");
    EXPECT_FALSE(share_card::shareOrCopyImage({}));  // nothing to copy: "Share Failed"
}

TEST_F(ShareCardTest, StatTableShadesEverySecondRowAndShowsNotes) {
    std::unique_ptr<QWidget> table(share_card::buildStatBlockTable(
        {1.0, 0.5, 1.25}, Qt::red, {"Name", "A", "B"},
        {{{"one", "1", "2"}, ""}, {{"two", "3", "4"}, "a note"}, {{"three", "5", "6"}, ""}}));
    // The heading is not counted as a row, so three data rows give three widgets. Shading starts
    // at the second one, index 1.
    const auto rows = table->findChildren<QWidget*>(QStringLiteral("statBlockRow"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(rows[0]->property("shaded").toBool());
    EXPECT_TRUE(rows[1]->property("shaded").toBool());
    EXPECT_FALSE(rows[2]->property("shaded").toBool());
    // A note label exists only for a row whose note is not empty, so three rows give one label,
    // and it sits inside its own row.
    const auto notes = table->findChildren<QLabel*>(QStringLiteral("statBlockNote"));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0]->text(), "a note");
    EXPECT_EQ(notes[0]->parentWidget(), rows[1]);
}

}  // namespace
}  // namespace tallyhorn::test
