// The reference profile blocks: the Drumvale unit profiles with stat icons, the plain layout
// without them or when forced, its cells, facts, texts and chips, and keywords that search.

#include "ui/drumvale/reference/dru_ref_profiles.h"

#include "app/reference/reference_game_selection.h"
#include "app/shell/app_controller.h"
#include "ui/drumvale/kit/dru_profiles.h"
#include "ui/drumvale/kit/dru_tap_area.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/reference/reference_search_scope.h"

#include "../kit/dru_kit_fixture.h"

#include <QtGui/QFontMetricsF>
#include <QtWidgets/QLabel>

#include <cmath>

namespace tallyhorn::test {
namespace {

// Fixture that makes Drumvale the Reference tab's chosen game, which DruRefProfiles consults when
// it picks between unit profiles and the plain layout.
class DruRefProfilesTest : public DruKitTest {
protected:
    void SetUp() override {
        DruKitTest::SetUp();
        auto controller = registerController(QStringList{QString::fromStdString(druSystem)});
        ReferenceGameSelection::pick(QString::fromStdString(druSystem));
    }
    void TearDown() override {
        // The picked game is held statically and outlives the fixture, so it is cleared before the
        // next test can inherit it.
        ReferenceGameSelection::reset();
        DruKitTest::TearDown();
    }
};

// The second field is the same filler in each characteristic; the tests vary the name, the value
// and the modified flag, which shows as an asterisk after the value.
Characteristic stat(std::string name, std::string value, bool modified = false) { return Characteristic(std::move(name), "t", std::move(value), modified); }

Profile profile(std::string name, std::string typeName, std::vector<Characteristic> characteristics) {
    Profile p;
    p.name = std::move(name);
    p.typeName = std::move(typeName);
    p.characteristics = std::move(characteristics);
    return p;
}

// Texts come in the order findChildren meets the labels, so comparing the lists also checks the
// order on the page.
QStringList textsOf(QWidget* root, const char* name) {
    QStringList out;
    for (auto* l : root->findChildren<QLabel*>(name)) out << l->text();
    return out;
}

// The results match one column for each full 74 pixels, held between 1 and 12: 147 gives 1, 148
// gives 2, 50 is raised to 1, and 1000, with room for 13, is cut to 12.
TEST_F(DruRefProfilesTest, ColumnsOfTheStatCells) {
    struct {
        int width, columns;
    } cases[] = {{300, 4}, {50, 1}, {1000, 12}, {74, 1}, {147, 1}, {148, 2}, {5000, 12}};
    for (const auto& c : cases) EXPECT_EQ(DruPlainProfiles::columnsFor(c.width), c.columns) << c.width;
}

// A unit's five stats side by side at the widths a datasheet is shown in: each caption is drawn
// at its own size with room before the next ("DURABILITY" ran up against "ARMOR").
TEST_F(DruRefProfilesTest, StatCaptionsKeepTheirSizeAndStandApart) {
    const std::vector<Profile> profiles = {profile("Spearmen", "Unit", {stat("Martial", "3"), stat("Dodge", "4"), stat("Durability", "5"),
                                                                        stat("Armor", "2"), stat("Health", "6")})};
    for (const int width : {320, 380, 420, 600}) {
        SCOPED_TRACE("width " + std::to_string(width));
        auto* plain = new DruPlainProfiles(profiles, std::nullopt, {}, {}, druSystem);
        auto* window = host(new DruGamePage(plain), width);
        Q_UNUSED(window);
        std::vector<DruFittedLine*> captions;
        // The cast is unchecked, so the name druPlainCellName has to stay on DruFittedLine
        // widgets.
        for (auto* w : plain->findChildren<QWidget*>(QStringLiteral("druPlainCellName"))) captions.push_back(static_cast<DruFittedLine*>(w));
        ASSERT_EQ(captions.size(), 5u);
        for (std::size_t i = 0; i < captions.size(); ++i) {
            DruFittedLine* c = captions[i];
            // A fitted font as large as the widget's own font means the caption was not shrunk to
            // get into its cell.
            EXPECT_EQ(c->fittedFont().pixelSize(), c->font().pixelSize()) << c->text().toStdString() << " drawn smaller to fit its cell";
            if (i + 1 == captions.size()) continue;
            DruFittedLine* next = captions[i + 1];
            // The captions sit in different cells, so both corners are mapped to the block before
            // they are compared.
            const QPoint at = c->mapTo(plain, QPoint(0, 0)), nextAt = next->mapTo(plain, QPoint(0, 0));
            if (nextAt.y() != at.y()) continue;  // the next one starts a row of its own
            // The end is measured from the drawn text, not from the widget, whose box may be
            // wider. Rounding up keeps the gap honest: a caption at 0 with an advance of 61.2 ends
            // at 62, so its neighbour must start at 70 or later.
            const int end = at.x() + static_cast<int>(std::ceil(QFontMetricsF(c->fittedFont()).horizontalAdvance(c->text())));
            EXPECT_GE(nextAt.x() - end, 8) << c->text().toStdString() << " against " << next->text().toStdString();
        }
    }
}

TEST_F(DruRefProfilesTest, TheReferenceTabsSystemDecidesTheLayout) {
    EXPECT_EQ(DruRefProfiles::tabSystem(), druSystem);
    const std::vector<Profile> profiles = {profile("Spearmen", "Unit", {stat("Martial", "3"), stat("Armor", "2")})};
    // No art service: plain.
    DruRefProfiles before(profiles);
    EXPECT_FALSE(before.showsUnitProfiles());
    EXPECT_NE(before.findChild<DruPlainProfiles*>(), nullptr);
    auto& service = registerArt();
    // The art has to be there before the next widget is built, as its layout is checked straight
    // after construction.
    awaitValue(service.forSystem(druSystem));
    DruRefProfiles withArt(profiles, QString("Iron Court"), QString("Spearmen"));
    EXPECT_TRUE(withArt.showsUnitProfiles());
    // The last argument forces the plain layout although the art is now loaded.
    DruRefProfiles forced(profiles, QString("Iron Court"), QString("Spearmen"), std::nullopt, true);
    EXPECT_FALSE(forced.showsUnitProfiles());
    // An empty profile list must build without trouble and leave no stat icons behind.
    DruRefProfiles empty({});
    EXPECT_EQ(empty.findChild<QWidget*>("druStatIcons"), nullptr);
}

TEST_F(DruRefProfilesTest, PlainProfilesCellsFactsTextsAndChips) {
    // The two lengths stand on either side of the limit between a short value and a text: 14
    // characters still fit a cell, 15 become a passage of their own.
    const std::string fourteen = "12345678901234", fifteen = "123456789012345";
    const std::vector<Profile> profiles = {
        profile("Counter", "Ability", {stat("Timing", "Action"), stat("Essence", "2"), stat("Range", "-"), stat("Effect", "Strike back at once."),
                                       stat("Keywords", "Brave, , Loud")}),
        profile("Spearmen", "Unit", {stat("Martial", "3", true), stat("Aim", " - "), stat("Note", fourteen), stat("Keywords", "Infantry")}),
        profile("Echo", "Ability", {stat("Cost", "1"), stat("Echo", "Echo"), stat("Lore", fifteen)}),
        profile("A Name Of Twenty Chars", "Ability", {stat("Cost", "1"), stat("Name", "A Name Of Twenty Chars")}),
    };
    std::vector<QString> terms, keywords;
    // The second argument marks Spearmen as the profile the page is about. The two callbacks
    // record tapped facts and tapped keywords separately.
    auto* plain = new DruPlainProfiles(profiles, profiles[1], [&](const QString& t) { terms.push_back(t); }, [&](const QString& k) { keywords.push_back(k); },
                           druSystem);
    auto* window = host(new DruGamePage(plain), 600);
    Q_UNUSED(window);
    // The own profile shows no name; the others do, in the fixed order.
    EXPECT_EQ(textsOf(plain, "druPlainName"), (QStringList{"Counter", "Echo", "A Name Of Twenty Chars"}));
    // Cells: the unit's three and the repeated-name profile's two (its only text repeats its name).
    QStringList cellValues;
    // The text is read as a Qt property, so the test does not depend on the class that draws the
    // value.
    for (auto* w : plain->findChildren<QWidget*>("druPlainCellValue")) cellValues << w->property("text").toString();
    // Martial is modified and gets its asterisk, and " - " is trimmed. The last profile adds its
    // cost; its Name value is too long for a cell and is dropped as a repeat of the profile's
    // name, which leaves no text and so gives cells instead of facts.
    EXPECT_EQ(cellValues, (QStringList{"3*", "-", QString::fromStdString(fourteen), "1"}));
    // Facts of abilities with texts: not the blank one.
    EXPECT_EQ(textsOf(plain, "druPlainFact"), (QStringList{"ACTION", "2 ESSENCE", "COST 1", "ECHO ECHO"}));
    EXPECT_EQ(plain->findChildren<QWidget*>("druPlainText").size(), 2);  // the effect and the 15-character lore
    QStringList chips;
    for (auto* chip : plain->findChildren<DruChip*>()) chips << chip->label();
    // Infantry comes first although Spearmen is second in the input, so the unit is placed ahead
    // of the abilities. The empty piece in "Brave, , Loud" makes no chip.
    EXPECT_EQ(chips, (QStringList{"Infantry", "Brave", "Loud"}));

    auto* timing = plain->findChildren<QWidget*>("druPlainFacts").front()->findChildren<QLabel*>("druPlainFact").front();
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // The tap goes to the widget two levels above the label, and a release without a press is
    // enough. The term reported joins name and value in lower case, Timing and Action giving
    // "timing-action".
    QApplication::sendEvent(timing->parentWidget()->parentWidget(), &release);
    EXPECT_EQ(terms, (std::vector<QString>{"timing-action"}));
}

// The same two marks with no own profile given and without a window, as the values are set during
// construction.
TEST_F(DruRefProfilesTest, CellValuesShowModifiedAndBlankMarks) {
    const std::vector<Profile> profiles = {profile("Spearmen", "Unit", {stat("Martial", "3", true), stat("Aim", " - ")})};
    DruPlainProfiles plain(profiles, std::nullopt, {}, {}, druSystem);
    QStringList values;
    for (auto* w : plain.findChildren<QWidget*>("druPlainCellValue")) values << w->property("text").toString();
    EXPECT_EQ(values, (QStringList{"3*", "-"}));
}

TEST_F(DruRefProfilesTest, UndescribedKeywordsSearchTheReference) {
    std::vector<QString> searched;
    // Keywords are split at commas, so the two words stay together as one chip and one search.
    const std::vector<Profile> profiles = {profile("Spearmen", "Unit", {stat("Martial", "3"), stat("Keywords", "Nowhere Defined")})};
    auto* block = new DruRefProfiles(profiles);
    // The scope encloses the block and receives the search that a tapped keyword starts.
    auto* scope = new ReferenceSearchScope([&](const QString& q, const QString&) { searched.push_back(q); }, false, block);
    host(new DruGamePage(scope), 500);
    auto chips = block->findChildren<DruChip*>();
    ASSERT_EQ(chips.size(), 1);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chips.front(), &release);
    // The search need not have run when sendEvent returns, so the test waits for it before
    // comparing.
    ASSERT_TRUE(waitUntil([&] { return !searched.empty(); }));
    EXPECT_EQ(searched, (std::vector<QString>{"Nowhere Defined"}));
}

}  // namespace
}  // namespace tallyhorn::test
