/*
 * Checks that the fonts held in the Qt resource tree under :/fonts are registered by
 * AppFonts::install, resolve by their family name, are stored uncompressed and come with a single
 * licence entry. The tests first look at which resources are present and skip themselves when the
 * ones they need are missing, so a build without fonts does not fail. The fixture saves the
 * application font and puts it back after each test, because install is expected to replace it for
 * the whole process.
 */
#include "ui/support/ui_test_support.h"

#include "ui/theme/app_fonts.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QResource>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtWidgets/QApplication>

namespace tallyhorn::test {
namespace {

bool bundled(const char* resource) { return QFile::exists(QStringLiteral(":/fonts/") + QLatin1String(resource)); }

class AppFontsTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = QApplication::font(); }
    void TearDown() override { QApplication::setFont(saved_); }
    QFont saved_;
};

TEST_F(AppFontsTest, BundledFamiliesRegisterAndBecomeUsable) {
    struct Case {
        const char* resource;
        const char* family;
    };
    const Case cases[] = {{"Roboto-Regular.ttf", "Roboto"}, {"ChakraPetch-400.woff", "Chakra Petch"}};
    AppFonts::install();
    // Counts the fonts that were present, so that a build with none reports a skip instead of
    // passing without having checked anything.
    int checked = 0;
    for (const Case& c : cases) {
        if (!bundled(c.resource)) continue;
        SCOPED_TRACE(c.family);
        ++checked;
        EXPECT_TRUE(AppFonts::bundledFamilies().contains(QLatin1String(c.family)));
        EXPECT_TRUE(QFontDatabase::families().contains(QLatin1String(c.family)));
        // The face must really resolve, not silently fall back to another family.
        EXPECT_EQ(QFontInfo(QFont(QLatin1String(c.family))).family(), QLatin1String(c.family));
    }
    if (checked == 0) GTEST_SKIP() << "no fonts are bundled in this build";
    if (bundled("Roboto-Regular.ttf")) {
        EXPECT_EQ(QApplication::font().family(), QStringLiteral("Roboto"));
    }
    if (bundled("ChakraPetch-400.woff")) {
        EXPECT_STREQ(AppFonts::headingFamily(), "Chakra Petch");
    }
}

// The font database reads a bundled font where the program is mapped only when the resource is
// stored as it is; a compressed one is unpacked into a heap copy of the whole file.
TEST_F(AppFontsTest, BundledFontsAreStoredUncompressedToBeReadInPlace) {
    const QDir fonts(QStringLiteral(":/fonts"));
    const QStringList files = fonts.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.woff")}, QDir::Files);
    if (files.isEmpty()) GTEST_SKIP() << "no fonts are bundled in this build";
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QResource resource(fonts.filePath(name));
        EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);
        EXPECT_NE(resource.data(), nullptr);
    }
}

TEST_F(AppFontsTest, ChakraPetchLicenceIsRegisteredOnceAndReadsTheOflText) {
    if (!bundled("ChakraPetch-OFL.txt")) GTEST_SKIP() << "Chakra Petch is not bundled in this build";
    AppFonts::install();
    // The second call is the point of the test: if install added a licence on every call, the size
    // below would be 2.
    AppFonts::install();
    ASSERT_EQ(AppFonts::licences().size(), 1u);
    const LicenceEntry& entry = AppFonts::licences().front();
    EXPECT_EQ(entry.package, QStringLiteral("Chakra Petch"));
    EXPECT_TRUE(entry.text().contains(QStringLiteral("SIL Open Font License")));
}

}  // namespace
}  // namespace tallyhorn::test
