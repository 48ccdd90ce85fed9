// The homebrew form kit driven through its controls: the one/two-column form, the integer
// field, chips, the name picker, the fields dialog, the confirmation and the weapon dialog.
#include "homebrew_ui_support.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

#include "ui/widgets/message_dialog.h"

namespace tallyhorn::test {
namespace {

using Names = std::vector<std::string>;
using Picked = std::optional<Names>;

// The whole text has to be one number. Spaces around it are dropped and a sign or leading zeros
// are accepted, but "12a" gives 0 rather than its leading 12, and "1 2" is not joined into 12. A
// result of 0 can therefore mean a typed zero, an empty field or bad input.
TEST(HomebrewFormValues, IntegerFieldReadsTrimmedWholeNumbersElseZero) {
    const std::vector<std::pair<QString, std::int64_t>> cases = {
        {"", 0}, {" 12 ", 12}, {"12a", 0}, {"-3", -3}, {"abc", 0}, {"1 2", 0}, {"007", 7}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(hbParseIntField(text), expected) << text.toStdString();
}

// Both "[Legends]" and "[Crucible]" mark a name, at its start or its end. The square brackets and
// the capital letter are part of the match, so "(Legends)" and "[legends]" do not count.
TEST(HomebrewFormValues, LegendsTagIsCaseSensitiveAndMatchesAnywhere) {
    const std::vector<std::pair<QString, bool>> cases = {{"Ghazghkull [Legends]", true},
                                                         {"[Crucible] Warboss", true},
                                                         {"Warboss [legends]", false},
                                                         {"Warboss (Legends)", false},
                                                         {"Boyz", false}};
    for (const auto& [name, expected] : cases) EXPECT_EQ(hbIsLegendsName(name), expected) << name.toStdString();
}

// "Stale" stands for an entry that is selected but no longer offered. It must survive a toggle of
// some other entry, otherwise editing one chip would silently drop stored data.
TEST(HomebrewFormValues, ChipToggleAppendsRemovesAndKeepsUnknownEntries) {
    // Switching on an absent entry appends it at the end instead of sorting it in.
    EXPECT_EQ(hbToggledSelection({"Stale", "A"}, "B", true), (Names{"Stale", "A", "B"}));
    // Switching on an entry that is already there changes nothing, so no duplicate arises.
    EXPECT_EQ(hbToggledSelection({"Stale", "A"}, "A", true), (Names{"Stale", "A"}));
    EXPECT_EQ(hbToggledSelection({"Stale", "A", "B"}, "A", false), (Names{"Stale", "B"}));
    // The text splits into four pieces: " Character ", "", " Mega Armour" and "  ". Trimming
    // leaves two of them blank and those are dropped, while the space inside "Mega Armour" stays.
    EXPECT_EQ(hbSplitCommaList(" Character ,, Mega Armour,  "), (Names{"Character", "Mega Armour"}));
}

class HomebrewFormKitTest : public HomebrewUiTest {
protected:
    // Builds the same three fields in the same order with or without the break, so the marker is
    // the sole difference between the two forms. The break goes in after the two left fields.
    HbFormBody* form(bool withBreak, int width = 1280) {
        std::vector<QWidget*> items = {new HbField("Left", "", {}), new HbField("Left 2", "", {})};
        if (withBreak) items.push_back(new HbColumnBreak);
        items.push_back(new HbField("Right", "", {}));
        return place(hbFormLayout(host.get(), items), width);
    }
};

// Two columns need three things together: a width of at least 900, the wide setting and a break
// among the items. The first, third and fourth rows each take away one of them, and 899 against
// 900 pins the exact boundary.
TEST_F(HomebrewFormKitTest, FormSplitsAtTheBreakOnlyOnAWideLayout) {
    struct Case {
        int width;
        bool wideSetting;
        bool withBreak;
        bool twoColumns;
    };
    const std::vector<Case> cases = {{899, true, true, false},  {900, true, true, true},   {1280, false, true, false},
                                     {1280, true, false, false}, {1280, true, true, true}};
    for (const Case& c : cases) {
        // Names the failing row, since the expectations below are shared by the whole table.
        SCOPED_TRACE(testing::Message() << c.width << " wide, setting " << c.wideSetting << ", break " << c.withBreak);
        // The setting is changed through a static call and is not tied to one form, so each pass
        // sets its own value before it builds the form.
        WideLayoutPreference::setForTests(c.wideSetting);
        HbFormBody* body = form(c.withBreak, c.width);
        // If the host had not taken the requested width, the column checks below would test some
        // other width than the row says.
        ASSERT_EQ(host->width(), c.width);
        EXPECT_EQ(body->isTwoColumns(), c.twoColumns);
        // Each column scrolls on its own, so the number of scroll areas is the number of columns.
        EXPECT_EQ(body->scrollAreas().size(), c.twoColumns ? 2u : 1u);
        if (c.twoColumns) {
            // Items before the break stand on the left, after it on the right.
            const auto areas = body->scrollAreas();
            EXPECT_TRUE(areas[0]->widget()->findChild<HbField*>("hbField:Left"));
            EXPECT_TRUE(areas[1]->widget()->findChild<HbField*>("hbField:Right"));
            // findChild() searches the whole subtree, so this shows that the left field was not
            // also put somewhere inside the right column.
            EXPECT_FALSE(areas[1]->widget()->findChild<HbField*>("hbField:Left"));
        }
        // The next pass places its form in the same host. Deleting the widget also takes it out of
        // its Qt parent, so no earlier form is left beside the new one.
        delete body;
    }
}

// The column choice is not made once at construction: a form that started at the default width of
// 1280 has to rearrange itself when its host shrinks.
TEST_F(HomebrewFormKitTest, FormChangesColumnsWhenTheWindowNarrows) {
    HbFormBody* body = form(true);
    EXPECT_TRUE(body->isTwoColumns());
    // 800 is below the 900 needed for two columns. The events are processed before the check so
    // that the resize can reach the form.
    host->resize(800, 800);
    processEvents();
    EXPECT_FALSE(body->isTwoColumns());
    // The fields survive the rearrangement.
    EXPECT_TRUE(body->findChild<HbField*>("hbField:Right"));
    EXPECT_TRUE(body->findChild<HbField*>("hbField:Left"));
}

// The callback gets the parsed number and not the text. Building the field with 5 reports nothing,
// which is why the list holds just the three edits: "" gives 0, " 12 " gives 12 and "12a" gives 0.
TEST_F(HomebrewFormKitTest, IntFieldReportsEachEdit) {
    std::vector<std::int64_t> reported;
    auto* field = place(new HbIntField("Points", 5, [&](std::int64_t v) { reported.push_back(v); }));
    EXPECT_EQ(field->text(), "5");
    field->setText("");
    field->setText(" 12 ");
    field->setText("12a");
    EXPECT_EQ(reported, (std::vector<std::int64_t>{0, 12, 0}));
}

// The current value is looked up among the options. 2 is found at index 1, while 0 is not in the
// list and leaves the dropdown without a current index instead of falling back to the first
// option.
TEST_F(HomebrewFormKitTest, DropdownShowsOnlyAKnownValue) {
    std::optional<std::int64_t> picked;
    bool called = false;
    auto* known = place(hbDropdown<std::int64_t>("DP", 2, {1, 2, 3}, [](const std::int64_t& n) { return QString::number(n) + " DP"; },
                                                 [&](std::optional<std::int64_t> v) { picked = v, called = true; }));
    EXPECT_EQ(known->currentIndex(), 1);
    EXPECT_EQ(known->labels(), (QStringList{"1 DP", "2 DP", "3 DP"}));
    auto* unknown = place(hbDropdown<std::int64_t>("DP", 0, {1, 2, 3}, [](const std::int64_t& n) { return QString::number(n); }, {}));
    EXPECT_FALSE(unknown->currentIndex().has_value());
    // Showing the initial value must not count as a choice, or opening a form would already write
    // to its data.
    EXPECT_FALSE(called);
    known->pick(2);
    // pick() takes a zero-based index and not a value: index 2 is the third option, which is 3.
    EXPECT_EQ(picked, 3);
}

// The handlers decide what a row offers. A row with a tap handler carries the edit mark and one
// without it does not, and the subtitle label exists only when there is text for it.
TEST_F(HomebrewFormKitTest, RowAndSectionReportTapsRemovalsAndAdds) {
    int taps = 0, removals = 0, adds = 0;
    auto* row = new HbRow("Shoota", "", [&] { ++taps; }, [&] { ++removals; });
    // Both rows share the removal counter, but this one has an empty tap handler.
    auto* plain = new HbRow("Choppa", "A long text", {}, [&] { ++removals; });
    auto* section = place(new HbSection("Weapons", "Help", {row, plain}, [&] { ++adds; }));
    EXPECT_TRUE(row->findChild<QLabel*>("hbRowEditMark"));
    EXPECT_FALSE(plain->findChild<QLabel*>("hbRowEditMark"));
    EXPECT_FALSE(row->findChild<QLabel*>("hbRowSubtitle"));
    EXPECT_TRUE(plain->findChild<QLabel*>("hbRowSubtitle"));
    EXPECT_EQ(row->removeButton()->toolTip(), "Remove");
    row->tap();
    // With no handler this tap has to be harmless, so the tap count below stays at 1 from the
    // other row.
    plain->tap();
    plain->removeButton()->click();
    section->addButton()->click();
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(adds, 1);
    EXPECT_FALSE(section->findChild<QLabel*>("hbSectionEmpty"));
    // A section without rows and without an add handler still says that it is empty.
    auto* empty = place(new HbSection("Rules", "", {}, {}));
    ASSERT_TRUE(empty->findChild<QLabel*>("hbSectionEmpty"));
    EXPECT_EQ(empty->findChild<QLabel*>("hbSectionEmpty")->text(), "Nothing here yet.");
}

// The reported list is the complete new selection, not just the chip that changed. "Gone" is not
// among the offered chips and yet stays at the front of both reports.
TEST_F(HomebrewFormKitTest, ChipSelectReportsAppendedSelection) {
    Names reported;
    auto* chips = place(new HbChipSelect({"Alpha", "Beta", "Gamma"}, {"Gone", "Beta"}, [&](Names n) { reported = std::move(n); }));
    EXPECT_TRUE(chips->isMarked("Beta"));
    EXPECT_FALSE(chips->isMarked("Alpha"));
    ASSERT_TRUE(chips->toggle("Alpha"));
    EXPECT_EQ(reported, (Names{"Gone", "Beta", "Alpha"}));
    // The second toggle works on the result of the first one: "Alpha" is still in the report, so
    // the control keeps its own current selection and does not start again from the one it was
    // built with.
    chips->toggle("Beta");
    EXPECT_EQ(reported, (Names{"Gone", "Alpha"}));
}

// Tests open a picker with open(), drive it through the returned pointer, close it and then read
// the outcome through settled().
class HomebrewPickerTest : public HomebrewUiTest {
protected:
    HbNamePickerDialog* open(const Names& options, const Names& selected, bool multi, bool hideLegends) {
        answer = hbPickNames(host.get(), options, selected, "Units", multi, hideLegends);
        processEvents();
        return shownDialog<HbNamePickerDialog>();
    }
    // Processes events first so that the closed dialog can deliver its answer. An answer that is
    // not ready fails the test and yields an empty value, which looks the same as a cancelled
    // picker, so the expectation inside is what tells them apart.
    Picked settled() {
        processEvents();
        EXPECT_TRUE(answer.isReady());
        return answer.isReady() ? answer.result() : Picked{};
    }
    // Each open() replaces this, so the result of one picker has to be read before the next one is
    // opened.
    Future<Picked> answer;
};

// The four names cover a tagged name, a tagged name that is selected, a plain name and a
// lower-case tag. Only the first of the tagged ones may be hidden, because hiding a selected name
// would leave the user unable to see or uncheck it.
TEST_F(HomebrewPickerTest, LegendsNamesHideUntilAskedUnlessSelected) {
    const Names options = {"Boyz", "Ghazghkull [Legends]", "Zodgrod [Crucible]", "Nob [legends]"};
    HbNamePickerDialog* picker = open(options, {"Zodgrod [Crucible]"}, true, true);
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->hasLegendsToggle());
    // A lower-case tag is no Legends name; a selected Legends name stays.
    EXPECT_EQ(picker->visibleOptions(), (Names{"Boyz", "Zodgrod [Crucible]", "Nob [legends]"}));
    // The hidden name comes back in its original place, not at the end.
    picker->setShowLegends(true);
    EXPECT_EQ(picker->visibleOptions(), options);
    picker->reject();
    EXPECT_FALSE(settled().has_value());

    // With hiding switched off there is nothing to reveal, so the toggle is missing and the
    // Legends name is listed from the start.
    picker = open(options, {}, true, false);
    EXPECT_FALSE(picker->hasLegendsToggle());
    EXPECT_EQ(picker->visibleOptions(), options);
    picker->reject();
    settled();

    // Hiding is on here, but no option carries a tag, so the toggle would have no effect and is
    // left out.
    picker = open({"Boyz", "Nobz"}, {}, true, true);
    EXPECT_FALSE(picker->hasLegendsToggle());
}

// The search matches inside a name as well, which "Kombi-shoota" shows, and the matches keep the
// order of the options.
TEST_F(HomebrewPickerTest, SearchIgnoresCase) {
    HbNamePickerDialog* picker = open({"Big Shoota", "Kombi-shoota", "Choppa"}, {}, true, false);
    ASSERT_NE(picker, nullptr);
    for (const QString& search : {QStringLiteral("shoota"), QStringLiteral("SHOOTA"), QStringLiteral("ShOoTa")}) {
        picker->setSearchText(search);
        EXPECT_EQ(picker->visibleOptions(), (Names{"Big Shoota", "Kombi-shoota"})) << search.toStdString();
    }
    // An empty search lifts the filter. The three options are back although the earlier searches
    // had left out "Choppa".
    picker->setSearchText("");
    EXPECT_EQ(picker->visibleOptions().size(), 3u);
}

// The selection starts as C, A. Checking D and B makes it C, A, D, B, and unchecking A leaves C,
// D, B. The order of the options, which would give B, C, D, plays no part.
TEST_F(HomebrewPickerTest, MultipleChoiceReturnsInitialOrderThenCheckedOrder) {
    HbNamePickerDialog* picker = open({"A", "B", "C", "D"}, {"C", "A"}, true, false);
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->setChecked("D", true));
    ASSERT_TRUE(picker->setChecked("B", true));
    ASSERT_TRUE(picker->setChecked("A", false));
    ASSERT_TRUE(picker->press("Done"));
    EXPECT_EQ(settled(), (Names{"C", "D", "B"}));
    // Cancel gives nothing even after changes.
    picker = open({"A", "B"}, {"A"}, true, false);
    picker->setChecked("B", true);
    picker->press("Cancel");
    EXPECT_FALSE(settled().has_value());
}

// Checking a row is itself the answer here, so there is no Done button, only Cancel.
TEST_F(HomebrewPickerTest, SingleChoiceClosesOnTheFirstCheck) {
    HbNamePickerDialog* picker = open({"Battleline", "Infantry"}, {"Battleline"}, false, false);
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->findChild<QPushButton*>("dialogButton:Done"));
    EXPECT_TRUE(picker->findChild<QPushButton*>("dialogButton:Cancel"));
    // Unchecking the checked row empties the selection and keeps the dialog open.
    picker->setChecked("Battleline", false);
    processEvents();
    // An empty selection is not an answer, so the future must still be pending after the uncheck.
    EXPECT_FALSE(answer.isReady());
    EXPECT_TRUE(picker->selection().empty());
    picker->setChecked("Infantry", true);
    EXPECT_EQ(settled(), (Names{"Infantry"}));
    EXPECT_EQ(shownDialog<HbNamePickerDialog>(), nullptr);
}

// The answer holds label and text pairs in the order given, including fields that were not
// touched. Texts come back exactly as typed, so trimming and number parsing are left to the
// caller: "  7 " keeps its spaces.
TEST_F(HomebrewFormKitTest, FieldsDialogReturnsUntrimmedTextsOfEveryField) {
    const HbFieldTexts fields = {{"Extra points (0 = free)", "5"}, {"Max per unit (0 = no limit)", "0"}};
    Future<std::optional<HbFieldTexts>> answer = hbEditFieldsDialog(host.get(), fields, "Option cost and limit");
    processEvents();
    auto* dialog = shownDialog<HbFieldsDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->type("Extra points (0 = free)", "  7 "));
    dialog->press("Save");
    processEvents();
    ASSERT_TRUE(answer.isReady());
    const std::optional<HbFieldTexts> saved = answer.result();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, (HbFieldTexts{{"Extra points (0 = free)", "  7 "}, {"Max per unit (0 = no limit)", "0"}}));

    answer = hbEditFieldsDialog(host.get(), fields, "Option cost and limit");
    processEvents();
    shownDialog<HbFieldsDialog>()->reject();
    processEvents();
    // A closed dialog gives no value at all, which a caller can tell apart from saving unchanged
    // texts.
    EXPECT_FALSE(answer.result().has_value());
}

// The empty button name stands for closing the dialog without pressing a button. That has to count
// as a refusal, so that dismissing the question cannot remove anything.
TEST_F(HomebrewFormKitTest, ConfirmIsTrueOnlyForRemove) {
    for (const auto& [button, expected] : std::vector<std::pair<QString, bool>>{{"Remove", true}, {"Cancel", false}, {"", false}}) {
        Future<bool> answer = hbConfirm(host.get(), "Remove unit?", "Boyz will be removed.");
        processEvents();
        auto* dialog = shownDialog<MessageDialog>();
        ASSERT_NE(dialog, nullptr);
        // QDialog::reject() is what the Escape key triggers. It is called through the base class,
        // where it is public.
        if (button.isEmpty())
            static_cast<QDialog*>(dialog)->reject();
        else
            dialog->press(button);
        processEvents();
        ASSERT_TRUE(answer.isReady());
        EXPECT_EQ(answer.result(), expected) << button.toStdString();
    }
}

// The dialog edits the fixture's weapon through a pointer, so tests look for their results in that
// weapon and use the answer just for how the dialog ended. The weapon has to outlive the dialog.
class HomebrewWeaponDialogTest : public HomebrewUiTest {
protected:
    HbWeaponDialog* open(bool isNew) {
        answer = hbEditWeaponDialog(host.get(), &weapon, isNew);
        processEvents();
        return shownDialog<HbWeaponDialog>();
    }
    // Counts a control as absent when it does not exist and also when it is hidden. isVisibleTo()
    // asks about visibility relative to the dialog, so the result does not depend on the dialog
    // itself being on screen.
    static bool has(QWidget* dialog, const QString& name) {
        const QWidget* w = dialog->findChild<QWidget*>(name);
        return w && w->isVisibleTo(dialog);
    }
    // A default weapon already has one profile, which the tests rely on when they use profiles[0]
    // without adding one.
    HbWeapon weapon;
    Future<bool> answer;
};

// Naming, removing and choosing between profiles make sense only from the second profile on, so
// those three controls are hidden for a single one.
TEST_F(HomebrewWeaponDialogTest, ProfileControlsFollowTheProfileCount) {
    HbWeaponDialog* dialog = open(true);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "New weapon");
    EXPECT_FALSE(has(dialog, "hbField:Profile name (e.g. \"- strike\")"));
    EXPECT_FALSE(has(dialog, "hbButton:Remove profile"));
    EXPECT_FALSE(has(dialog, "hbSwitch:Pick one profile per attack (\u27A4)"));
    EXPECT_TRUE(has(dialog, "hbField:Range"));
    dialog->addProfile();
    processEvents();
    EXPECT_TRUE(has(dialog, "hbField:Profile name (e.g. \"- strike\")"));
    EXPECT_TRUE(has(dialog, "hbButton:Remove profile"));
    EXPECT_TRUE(has(dialog, "hbSwitch:Pick one profile per attack (\u27A4)"));
    ASSERT_EQ(weapon.profiles.size(), 2u);
    // After a ranged profile the added one equals a default profile.
    EXPECT_EQ(weapon.profiles[1], HbWeaponProfile{});
}

// A new profile takes the melee flag from the one before it. WS then stands in for BS, and the
// range field is gone for both profiles.
TEST_F(HomebrewWeaponDialogTest, AProfileAddedAfterAMeleeOneIsMelee) {
    // Set before open(), so the dialog is built with a melee profile from the beginning.
    weapon.profiles[0].melee = true;
    HbWeaponDialog* dialog = open(false);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Edit weapon");
    EXPECT_FALSE(has(dialog, "hbField:Range"));
    EXPECT_TRUE(has(dialog, "hbField:WS"));
    dialog->addProfile();
    processEvents();
    ASSERT_EQ(weapon.profiles.size(), 2u);
    EXPECT_TRUE(weapon.profiles[1].melee);
    EXPECT_FALSE(has(dialog, "hbField:Range"));
    EXPECT_FALSE(has(dialog, "hbField:BS"));
}

// The dialog writes into the weapon while the user types. A false answer therefore does not mean
// that the weapon is unchanged: the attacks and keywords typed before the failed save are still
// there.
TEST_F(HomebrewWeaponDialogTest, SavingABlankNameIsFalseAndKeepsTheTypedValues) {
    HbWeaponDialog* dialog = open(true);
    ASSERT_NE(dialog, nullptr);
    // A name made of spaces counts as blank.
    dialog->findChild<HbField*>("hbField:Name")->setText("   ");
    dialog->findChild<HbField*>("hbField:A")->setText("D6+1");
    dialog->findChild<HbField*>("hbField:Keywords")->setText("Blast");
    dialog->press("Save");
    processEvents();
    ASSERT_TRUE(answer.isReady());
    EXPECT_FALSE(answer.result());
    EXPECT_EQ(weapon.profiles[0].attacks, "D6+1");
    EXPECT_EQ(weapon.profiles[0].keywords, "Blast");

    // The same weapon is opened again, now with a real name, and the same button gives true.
    dialog = open(false);
    dialog->findChild<HbField*>("hbField:Name")->setText("Big shoota");
    dialog->press("Save");
    processEvents();
    EXPECT_TRUE(answer.result());
    EXPECT_EQ(weapon.name, "Big shoota");
}

// A weapon that arrives without profiles is given a default ranged one with a range of 24 inches.
// It stays even though the dialog is rejected, so code that reads the first profile afterwards
// finds one.
TEST_F(HomebrewWeaponDialogTest, AWeaponNeverLeavesWithoutAProfile) {
    weapon.profiles.clear();
    HbWeaponDialog* dialog = open(false);
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    processEvents();
    EXPECT_FALSE(answer.result());
    ASSERT_EQ(weapon.profiles.size(), 1u);
    EXPECT_FALSE(weapon.profiles[0].melee);
    EXPECT_EQ(weapon.profiles[0].range, "24\"");
}

// Removing the middle of three profiles moves the last from index 2 to index 1. Both the weapon
// and the fields on screen have to follow, or a text would appear under the wrong profile.
TEST_F(HomebrewWeaponDialogTest, RemovingAProfileKeepsTheOthersTexts) {
    weapon.profiles = {HbWeaponProfile{}, HbWeaponProfile{}, HbWeaponProfile{}};
    weapon.profiles[0].name = "- strike";
    weapon.profiles[2].name = "- sweep";
    HbWeaponDialog* dialog = open(false);
    ASSERT_NE(dialog, nullptr);
    // One button per profile, in profile order, so index 1 belongs to the unnamed middle one.
    auto removes = dialog->findChildren<QToolButton*>("hbButton:Remove profile");
    ASSERT_EQ(removes.size(), 3);
    removes[1]->click();
    processEvents();
    ASSERT_EQ(weapon.profiles.size(), 2u);
    EXPECT_EQ(weapon.profiles[0].name, "- strike");
    EXPECT_EQ(weapon.profiles[1].name, "- sweep");
    QStringList names;
    // Hidden name fields are passed over, so the list is what the user would see.
    for (HbField* f : dialog->findChildren<HbField*>("hbField:Profile name (e.g. \"- strike\")"))
        if (f->isVisibleTo(dialog)) names << f->text();
    EXPECT_EQ(names, (QStringList{"- strike", "- sweep"}));
}

TEST_F(HomebrewFormKitTest, Screenshots) {
    // The pictures are made on request; without the folder variable the test is skipped rather
    // than failed.
    if (qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR").isEmpty()) GTEST_SKIP() << "no screenshot folder";
    HbWeapon weapon;
    weapon.name = "Choppa";
    weapon.profiles = {HbWeaponProfile{}, HbWeaponProfile{}};
    weapon.profiles[0].name = "- strike";
    weapon.profiles[0].melee = true;
    weapon.profiles[1].name = "- sweep";
    // The two widths lie on either side of the 900 at which the form may use two columns.
    for (int width : {1280, 800}) {
        host->resize(width, 800);
        Future<bool> editing = hbEditWeaponDialog(host.get(), &weapon, false);
        processEvents();
        shootHomebrew(shownDialog<HbWeaponDialog>(), QStringLiteral("homebrew_weapon_dialog_%1").arg(width));
        // Closes the dialog before the next one opens, so that shownDialog() has just the new one
        // to find.
        closeDialogs();
        Future<Picked> picking = hbPickNames(host.get(), {"Boyz", "Ghazghkull Thraka [Legends]", "Nobz", "Meganobz", "Warboss"}, {"Nobz"},
                                             "Units", true, true);
        processEvents();
        shootHomebrew(shownDialog<HbNamePickerDialog>(), QStringLiteral("homebrew_name_picker_%1").arg(width));
        closeDialogs();
        Future<std::optional<HbFieldTexts>> asking =
            hbEditFieldsDialog(host.get(), {{"Extra points (0 = free)", "5"}, {"Max per unit (0 = no limit)", "2"}}, "Option cost and limit");
        processEvents();
        shootHomebrew(shownDialog<HbFieldsDialog>(), QStringLiteral("homebrew_fields_dialog_%1").arg(width));
        closeDialogs();
    }
}

}  // namespace
}  // namespace tallyhorn::test
