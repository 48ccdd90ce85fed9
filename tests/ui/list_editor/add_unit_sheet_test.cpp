// The add-unit sheet on its own: search, sort orders, the ceiling that follows the points
// remaining until the user types one, and blocked candidates.
#include "ui/support/ui_test_support.h"

#include "ui/list_editor/add_unit_sheet.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

// The category text is derived from the index, so index 2 gives "Cat2". Fields not set here keep
// the defaults of AddUnitCandidate.
AddUnitCandidate candidate(const std::string& id, const std::string& name, int categoryIndex, std::int64_t points) {
    AddUnitCandidate c;
    c.entry.id = id;
    c.entry.name = name;
    c.category = "Cat" + std::to_string(categoryIndex);
    c.categoryIndex = categoryIndex;
    c.points = points;
    return c;
}

// Copies the names out in display order, so a result can be compared whole and stays valid after
// the sheet filters again.
std::vector<std::string> names(const AddUnitSheet& sheet) {
    std::vector<std::string> out;
    for (const auto* c : sheet.shown()) out.push_back(c->entry.name);
    return out;
}

class AddUnitSheetTest : public ::testing::Test {
protected:
    void SetUp() override { resetUiState(); }
    void TearDown() override { resetUiState(); }

    // The callbacks capture the fixture, so the sheet must not outlive it; the tests hold it in a
    // local pointer for that reason. Without an argument, pointsRemaining is an empty function.
    std::unique_ptr<AddUnitSheet> make(std::function<std::optional<std::int64_t>()> remaining = {}) {
        AddUnitSheet::Callbacks callbacks;
        // Records the call without checking whether the unit is blocked, so a blocked add that got
        // through would show up in added. The ready future makes the add finish at once.
        callbacks.onAdd = [this](const AddUnitCandidate& c) {
            added.push_back(c.entry.name);
            return Future<void>::ready();
        };
        callbacks.pointsRemaining = std::move(remaining);
        callbacks.blockedReason = [](const AddUnitCandidate& c) -> std::optional<std::string> {
            if (c.entry.name == "Knight") return std::string("One per force");
            return std::nullopt;
        };
        // The data holds the edge cases: a lower-case first letter, which plain byte order would
        // put after "Zero", two units tied at 60 points, one at 0, and input that is in no tested
        // order.
        std::vector<AddUnitCandidate> all = {candidate("a", "Guardsmen", 2, 60), candidate("b", "custodian Guard", 0, 150),
                                             candidate("c", "Knight", 1, 400), candidate("d", "Zero", 1, 0),
                                             candidate("e", "Alpha", 2, 60)};
        return std::make_unique<AddUnitSheet>(std::move(all), std::move(callbacks), true);
    }
    // Names in the order of the onAdd calls, repeats kept.
    std::vector<std::string> added;
};

TEST_F(AddUnitSheetTest, SortsAndSearches) {
    auto sheet = make();
    struct Case {
        const char* key;
        std::vector<std::string> order;
    };
    // Ties fall back to the name, ascending in both points orders: Alpha comes before Guardsmen at
    // 60 points either way, so pointsDesc is not simply pointsAsc reversed.
    const Case cases[] = {
        {"name", {"Alpha", "custodian Guard", "Guardsmen", "Knight", "Zero"}},
        {"category", {"custodian Guard", "Knight", "Zero", "Alpha", "Guardsmen"}},
        {"pointsAsc", {"Zero", "Alpha", "Guardsmen", "custodian Guard", "Knight"}},
        {"pointsDesc", {"Knight", "custodian Guard", "Alpha", "Guardsmen", "Zero"}},
    };
    for (const auto& c : cases) {
        sheet->sortBox()->setCurrentIndex(sheet->sortBox()->findData(QString::fromLatin1(c.key)));
        EXPECT_EQ(names(*sheet), c.order) << c.key;
    }
    sheet->sortBox()->setCurrentIndex(0);
    // Matching ignores case and outer spaces. With its trailing space kept, "guard " would match
    // neither name.
    sheet->searchField()->setText("  guard ");
    EXPECT_EQ(names(*sheet), (std::vector<std::string>{"custodian Guard", "Guardsmen"}));
    sheet->searchField()->setText("nothing here");
    processEvents();
    EXPECT_TRUE(names(*sheet).empty());
    EXPECT_EQ(sheet->findChild<QLabel*>("addUnitCount")->text(), "0");
    EXPECT_NE(sheet->findChild<QLabel*>("addUnitNone"), nullptr);
}

TEST_F(AddUnitSheetTest, TheCeilingFollowsThePointsRemainingUntilTyped) {
    // Captured by reference below, so a new value reaches the sheet at the next refresh(). It is
    // declared before the sheet and therefore outlives it.
    std::optional<std::int64_t> remaining = 350;
    auto sheet = make([&] { return remaining; });
    EXPECT_EQ(sheet->maxPointsField()->text(), "350");
    // Nothing is filtered until the box is ticked; then points equal to the ceiling pass.
    EXPECT_EQ(names(*sheet).size(), 5u);
    sheet->maxPointsFilter()->setChecked(true);
    remaining = 150;
    sheet->refresh();
    // At a ceiling of 150 the 150-point custodian Guard stays and the 400-point Knight drops out.
    EXPECT_EQ(names(*sheet), (std::vector<std::string>{"Alpha", "custodian Guard", "Guardsmen", "Zero"}));
    struct Case {
        std::optional<std::int64_t> remaining;
        const char* shown;
    };
    // The remainder is clamped before it is shown: an overspent list at -100 gives 0, and 12000
    // gives 9999.
    for (const Case& c : {Case{-100, "0"}, Case{12000, "9999"}}) {
        remaining = c.remaining;
        sheet->refresh();
        EXPECT_EQ(sheet->maxPointsField()->text(), c.shown);
    }
    // A typed ceiling stays; the reset button puts the remainder back.
    sheet->maxPointsField()->setText("");
    sheet->maxPointsField()->setFocus();
    // Key events make QLineEdit report an edit by the user, which setText does not. The field was
    // emptied first so the digits form 500 instead of extending 9999.
    for (QChar ch : QStringLiteral("500")) {
        QKeyEvent press(QEvent::KeyPress, ch.unicode(), Qt::NoModifier, QString(ch));
        QApplication::sendEvent(sheet->maxPointsField(), &press);
    }
    remaining = 40;
    sheet->refresh();
    EXPECT_EQ(sheet->maxPointsField()->text(), "500");
    // isHidden() reads the button's own flag; isVisible() would be false here regardless, because
    // the sheet is never shown.
    EXPECT_FALSE(sheet->resetButton()->isHidden());
    sheet->resetButton()->click();
    EXPECT_EQ(sheet->maxPointsField()->text(), "40");
    EXPECT_TRUE(sheet->resetButton()->isHidden());
    EXPECT_EQ(AddUnitSheet::clampCeiling(std::nullopt), std::nullopt);
}

TEST_F(AddUnitSheetTest, ABlockedCandidateShowsItsReasonAndCannotBeAdded) {
    auto sheet = make();
    sheet->searchField()->setText("Knight");
    processEvents();
    QWidget* tile = sheet->findChild<QWidget*>("addUnitTile:Knight");
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->findChild<QLabel*>("addUnitSubtitle")->text().contains("One per force"));
    auto* add = tile->findChild<QToolButton*>("addUnitButton");
    EXPECT_FALSE(add->isEnabled());
    // Qt ignores click() on a disabled button, so onAdd must not run.
    add->click();
    processEvents();
    EXPECT_TRUE(added.empty());
    // An allowed one shows a check mark after its add, for about a second.
    sheet->searchField()->setText("Alpha");
    processEvents();
    sheet->findChild<QWidget*>("addUnitTile:Alpha")->findChild<QToolButton*>("addUnitButton")->click();
    processEvents(50);
    EXPECT_EQ(added, std::vector<std::string>{"Alpha"});
    EXPECT_EQ(sheet->findChild<QWidget*>("addUnitTile:Alpha")->findChild<QToolButton*>("addUnitButton")->text(), "\u2713");
    processEvents(1200);
    EXPECT_EQ(sheet->findChild<QWidget*>("addUnitTile:Alpha")->findChild<QToolButton*>("addUnitButton")->text(), "+");
}

// A quick burst of adds on one tile: the tick comes and goes on the same button (a tile made
// anew under the pointer loses a click pressed on the old one), and it stays a second after the
// latest add, not the first.
TEST_F(AddUnitSheetTest, ABurstOfAddsKeepsItsButtonAndTheTickLastsASecondAfterTheLatest) {
    auto sheet = make();
    sheet->resize(400, 600);
    sheet->show();
    sheet->searchField()->setText("Alpha");
    processEvents();
    // QPointer turns null if the button is destroyed, so the test can notice a rebuilt tile
    // without touching a dead object.
    const QPointer<QToolButton> button = sheet->findChild<QWidget*>("addUnitTile:Alpha")->findChild<QToolButton*>("addUnitButton");
    ASSERT_NE(button, nullptr);
    // Looks the button up afresh each time and compares it with the first one, so a replaced tile
    // fails even if its text is right.
    const auto shownMark = [&] {
        auto* now = sheet->findChild<QWidget*>("addUnitTile:Alpha")->findChild<QToolButton*>("addUnitButton");
        EXPECT_EQ(now, button.data()) << "the tile was made anew";
        return now ? now->text() : QString();
    };
    QElapsedTimer sinceLatest;
    QTest::mouseClick(button, Qt::LeftButton);
    sinceLatest.start();
    processEvents(50);
    EXPECT_EQ(shownMark(), "\u2713");
    processEvents(600);
    ASSERT_FALSE(button.isNull());
    QTest::mouseClick(button, Qt::LeftButton);
    sinceLatest.restart();
    // The second click comes about 650 ms after the first, so by now the first add is some 1250 ms
    // old and the latest about 600 ms.
    processEvents(600);
    // Past the first add's second; the latest's is still running unless this machine was slow.
    if (sinceLatest.elapsed() < 900) {
        EXPECT_EQ(shownMark(), "\u2713") << "the first add's second ended the latest's tick";
    }
    // Brings the latest add to about 1300 ms, past its own second.
    processEvents(700);
    EXPECT_EQ(shownMark(), "+");
    EXPECT_EQ(added, (std::vector<std::string>{"Alpha", "Alpha"}));
}

}  // namespace
}  // namespace tallyhorn::test
