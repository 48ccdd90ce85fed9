// A reference page's profile table draws each profile's values as one widget: the same pixels as
// the grid of label cells it replaces, in every palette, at every width and at large text, and a
// tap on a cell still names its characteristic.
#include "ui/support/screen_audit.h"
#include "ui/support/ui_test_support.h"

#include "ui/reference/catalogue_reference_widgets.h"
#include "ui/reference/reference_profile_table.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/generic_profile_list.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn::test {
namespace {

Profile profileOf(std::string name, std::string type, std::vector<std::pair<std::string, std::string>> values, bool modifyLast = false) {
    Profile p;
    p.name = name;
    p.id = name;
    p.typeName = std::move(type);
    for (auto& [n, v] : values) p.characteristics.emplace_back(n, "", v);
    if (modifyLast)
        for (auto& c : p.characteristics)
            if (c.name == "D") c.isModified = true;
    return p;
}

// A unit's stat line, a weapon with a blank and a changed value and its keywords, an ability.
std::vector<Profile> profiles() {
    return {profileOf("Captain", "Unit", {{"M", "6\""}, {"T", "4"}, {"SV", "3+"}, {"W", "5"}, {"LD", "6+"}, {"OC", "1"}}),
            profileOf("Master-crafted bolt rifle", "Ranged Weapons",
                      {{"Range", "24\""}, {"A", "2"}, {"BS", "2+"}, {"S", "4"}, {"AP", "-"}, {"D", "2"}, {"Keywords", "Assault, Heavy"}}, true),
            profileOf("Rites of Battle", "Abilities", {{"Description", "Once per battle round, one unit from your army..."}})};
}

class ReferenceProfileTableTest : public ShellFixture {
protected:
    // A page under the reference sheet, `width` wide, holding the table.
    QWidget* shown(QWidget* table, int width) {
        pages_.push_back(std::make_unique<QWidget>());
        QWidget* page = pages_.back().get();
        AppTheme::styleWith(page, catalogueReferenceStyle);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        table->setParent(page);
        layout->addWidget(table);
        layout->addStretch(1);
        page->resize(width, 600);
        page->show();
        processEvents();
        return table;
    }
    std::vector<std::unique_ptr<QWidget>> pages_;
};

TEST_F(ReferenceProfileTableTest, TheValuesDrawAsTheirLabelCellsDidInEveryPaletteAtEveryWidthAndAtLargeText) {
    struct Case {
        int width;
        double textScale;
    };
    const std::vector<Case> cases{{560, 1.0}, {300, 1.0}, {150, 1.0}, {560, 1.6}, {240, 1.6}};
    const QString before = AppColors::currentThemeName();
    for (const char* theme : AppColors::themeNames()) {
        AppColors::applyTheme(QString::fromLatin1(theme));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(theme) + " at " + std::to_string(c.width) + " px, text x" + std::to_string(c.textScale));
            TextStyle::setScale(c.textScale);
            processEvents();
            GenericProfileList::Options options;
            options.onKeyword = [](const std::string&) {};
            options.onTerm = [](const std::string&) {};
            QWidget* cells = shown(new GenericProfileList(profiles(), options), c.width);
            QWidget* drawn = shown(referenceProfileList(profiles(), std::nullopt, options.onKeyword, options.onTerm), c.width);
            ASSERT_EQ(drawn->size(), cells->size()) << "another height for the width";
            EXPECT_TRUE(drawn->findChildren<QWidget*>(QStringLiteral("profileCell")).isEmpty()) << "a widget per cell";
            // (The chips of the page shown last would draw its focus.)
            if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
            processEvents();
            const QImage expected = cells->grab().toImage();
            const QImage image = drawn->grab().toImage();
            ASSERT_EQ(image.size(), expected.size());
            int differing = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) differing += image.pixel(x, y) != expected.pixel(x, y);
            EXPECT_EQ(differing, 0) << "pixels drawn otherwise";
            pages_.clear();
        }
    }
    TextStyle::setScale(1.0);
    AppColors::applyTheme(before);
}

// A tap on a cell names its characteristic, as a tap on its label cell did; a press on one cell
// let go on another names none.
TEST_F(ReferenceProfileTableTest, ATapOnACellNamesItsCharacteristic) {
    std::vector<std::string> tapped;
    QWidget* table = shown(referenceProfileList(profiles(), std::nullopt, {}, [&](const std::string& term) { tapped.push_back(term); }), 560);
    const auto grids = table->findChildren<ReferenceValueGrid*>();
    ASSERT_EQ(grids.size(), 2);
    ReferenceValueGrid* weapon = grids[1];
    ASSERT_EQ(weapon->cells().size(), 6u);
    EXPECT_EQ(weapon->cells()[4].value, QStringLiteral("-")) << "a blank value";
    EXPECT_EQ(weapon->cells()[5].value, QStringLiteral("2*")) << "a changed value";
    const QPoint bs = weapon->cellRect(2).center();
    QTest::mouseClick(weapon, Qt::LeftButton, Qt::NoModifier, bs);
    EXPECT_EQ(tapped, std::vector<std::string>{"BS"});
    QTest::mousePress(weapon, Qt::LeftButton, Qt::NoModifier, bs);
    QTest::mouseRelease(weapon, Qt::LeftButton, Qt::NoModifier, weapon->cellRect(3).center());
    EXPECT_EQ(tapped, std::vector<std::string>{"BS"}) << "a press let go on another cell";
}

// The values are painted, not held by labels, so the contrast audit reads them from the drawing:
// on the page's own colours in every palette it finds nothing, and on a background of the
// values' own ink it names each value and each name.
TEST_F(ReferenceProfileTableTest, TheContrastAuditReadsTheTextsTheTableDraws) {
    const auto none = [](const std::string&) {};
    const auto onGrid = [](const std::vector<std::string>& findings) {
        std::vector<std::string> out;
        for (const auto& f : findings)
            if (f.find("ReferenceValueGrid") != std::string::npos) out.push_back(f);
        return out;
    };
    const QString before = AppColors::currentThemeName();
    for (const char* theme : AppColors::themeNames()) {
        SCOPED_TRACE(theme);
        AppColors::applyTheme(QString::fromLatin1(theme));
        processEvents();
        QWidget* page = shown(referenceProfileList(profiles(), std::nullopt, none, none), 560)->parentWidget();
        EXPECT_EQ(onGrid(lowContrast(page)), std::vector<std::string>{});

        auto holder = std::make_unique<QWidget>();
        QPalette ink = holder->palette();
        ink.setColor(QPalette::Window, AppColors::primaryText());
        holder->setPalette(ink);
        holder->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(holder.get());
        auto* grids = referenceProfileList(profiles(), std::nullopt, none, none, holder.get());
        layout->addWidget(grids);
        holder->resize(560, 600);
        holder->show();
        processEvents();
        std::size_t texts = 0;
        for (const auto* grid : grids->findChildren<ReferenceValueGrid*>()) texts += 2 * grid->cells().size();
        ASSERT_GT(texts, 0u);
        // Names are muted: against the values' ink most, if not all, stay unreadable too.
        EXPECT_GE(onGrid(lowContrast(holder.get())).size(), texts / 2) << "the audit does not read the painted values";
    }
    AppColors::applyTheme(before);
}

}  // namespace
}  // namespace tallyhorn::test
