// The homebrew detachment and enhancement editors: their fields, drop-downs, chips, grant and
// stratagem flows, name sections and the way from one editor to the other.
#include "homebrew_ui_support.h"

#include "ui/support/ui_async.h"
#include "ui/homebrew/homebrew_detachment_editor.h"
#include "ui/homebrew/homebrew_enhancement_editor.h"
#include "ui/homebrew/homebrew_screens.h"
#include "ui/homebrew/homebrew_stat_mods.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

using Names = std::vector<std::string>;

// Game data small enough to check by hand. "Orks" is both a category and a keyword name, so the
// merged keyword options must show it once, and "Goff" is known only as a keyword name.
std::shared_ptr<HomebrewCompileContext> orkContext() {
    auto context = std::make_shared<HomebrewCompileContext>();
    for (const char* name : {"Battleline", "Infantry", "Character", "Orks"}) context->categoryIds.set(name, std::string("c-") + name);
    context->keywordCategoryNames = {"Orks", "Goff"};
    context->rootUnitIds.set("Boyz", "u1");
    context->rootUnitIds.set("Warboss", "u2");
    context->rootUnitIds.set("Ghazghkull Thraka [Legends]", "u3");
    context->detachmentNames = {"Green Tide", "War Horde"};
    context->dispositions = {"Spearhead", "Vanguard", "Linebreaker"};
    return context;
}

// Opens the detachment editor on a pack held in memory. The screen gets a pointer to the pack's
// own detachment and writes each edit there, so the tests act on widgets and then read det();
// there is no separate save step for the page.
class HomebrewDetachmentEditorTest : public HomebrewUiTest {
protected:
    void SetUp() override {
        HomebrewUiTest::SetUp();
        pack = newPack();
        HbUnit meganobz;
        meganobz.name = "Meganobz";
        HbUnit blank;
        blank.name = "  ";
        // The second unit's name is only spaces, to show that such units are not offered as
        // choices.
        pack->units = {meganobz, blank};
        pack->keywords = {"Snakebites"};
        pack->detachments = {HbDetachment{}};
    }
    // Refers into the pack's vector, and an open screen holds the same address. Replacing or
    // growing pack->detachments while a screen is open would leave both dangling; changing the
    // detachment's fields is fine.
    HbDetachment& det() { return pack->detachments[0]; }

    // Fill det() before calling this when a test needs existing values shown. A second call only
    // overwrites the screen pointer, so tests that reopen delete the earlier screen first.
    HomebrewDetachmentEditorScreen* open(std::shared_ptr<const HomebrewCompileContext> context, int width = 1280) {
        HomebrewRouteArgs args{pack, std::move(context), nullptr, nullptr, &det()};
        screen = place(new HomebrewDetachmentEditorScreen(args), width);
        return screen;
    }
    QString title() const { return screen->findChild<QLabel*>("pageTitle")->text(); }

    std::shared_ptr<HomebrewPack> pack;
    HomebrewDetachmentEditorScreen* screen = nullptr;
};

TEST_F(HomebrewDetachmentEditorTest, ChoicesComeFromThePackAndTheGameData) {
    open(orkContext());
    EXPECT_EQ(title(), "New detachment");
    // Sorted by code unit: capitals before lower case; blank unit names are left out.
    EXPECT_EQ(screen->unitOptions(), (Names{"Boyz", "Ghazghkull Thraka [Legends]", "Meganobz", "Warboss"}));
    // Four categories, two keyword names and one pack keyword make seven names, of which "Orks"
    // occurs twice, leaving six.
    EXPECT_EQ(screen->keywordOptions(), (Names{"Battleline", "Character", "Goff", "Infantry", "Orks", "Snakebites"}));
    delete screen;
    open(nullptr);
    EXPECT_EQ(screen->unitOptions(), (Names{"Meganobz"}));
    // Without game data the common keywords take its place, and the pack's "Snakebites" is the one
    // extra.
    EXPECT_EQ(screen->keywordOptions().size(), hbCommonKeywords().size() + 1);
    // Without game data the replaced detachment and the dispositions are plain text fields.
    EXPECT_TRUE(screen->findChild<HbField*>("hbField:Replaces official detachment (name)"));
    // The text is split at the commas, each part trimmed and empty parts dropped, so the gap
    // between the two commas leaves no entry. The field writes to the detachment at once, without
    // waiting for events.
    screen->findChild<HbField*>("hbField:Force disposition(s), comma separated")->setText("Spearhead, , Vanguard ");
    EXPECT_EQ(det().dispositions, (Names{"Spearhead", "Vanguard"}));
}

TEST_F(HomebrewDetachmentEditorTest, DropDownsAndChipsStoreTheirChoices) {
    det().replacesName = "War Horde";
    det().detachmentPoints = 0;
    open(orkContext());
    auto* replaced = screen->findChild<HbDropdown*>("hbDropdown:Replaces official detachment (hidden while this pack is active)");
    ASSERT_NE(replaced, nullptr);
    // "None" stands before the official names, so "War Horde", second in the game data, has index
    // 2 here.
    EXPECT_EQ(replaced->labels(), (QStringList{"None", "Green Tide", "War Horde"}));
    EXPECT_EQ(replaced->currentIndex(), 2);
    replaced->pick(0);
    processEvents();
    EXPECT_EQ(det().replacesName, "");
    // Looked up again because a choice can rebuild the controls, after which the old pointer must
    // not be used.
    replaced = screen->findChild<HbDropdown*>("hbDropdown:Replaces official detachment (hidden while this pack is active)");
    // An empty stored name shows as no choice at all, not as index 0, although picking "None" is
    // what stores it.
    EXPECT_FALSE(replaced->currentIndex().has_value());

    // A stored cost of 0 shows no choice and stays until one is picked.
    auto* points = screen->findChild<HbDropdown*>("hbDropdown:Detachment Points cost");
    EXPECT_FALSE(points->currentIndex().has_value());
    EXPECT_EQ(det().detachmentPoints, 0);
    // Index and cost differ by one: the second choice stores 2 points.
    points->pick(1);
    processEvents();
    EXPECT_EQ(det().detachmentPoints, 2);

    screen->findChild<HbChipSelect*>()->toggle("Linebreaker");
    processEvents();
    screen->findChild<HbChipSelect*>()->toggle("Spearhead");
    processEvents();
    // The names are kept in the order they were toggled on, not in the order of the game data,
    // where "Spearhead" comes first.
    EXPECT_EQ(det().dispositions, (Names{"Linebreaker", "Spearhead"}));
    screen->findChild<HbChipSelect*>()->toggle("Linebreaker");
    processEvents();
    EXPECT_EQ(det().dispositions, (Names{"Spearhead"}));
}

TEST_F(HomebrewDetachmentEditorTest, StratagemDialogEditsACopy) {
    HbStratagem stratagem;
    stratagem.name = "Ere We Go";
    // Neither the cost 5 nor the category "oddity" is meant to survive by being shown: the
    // drop-downs stand at index 3 and index 0 for them, and a save that leaves both untouched must
    // still keep the stored values.
    stratagem.cpCost = 5;
    stratagem.category = "oddity";
    det().stratagems = {stratagem};
    open(orkContext());
    auto* row = screen->findChild<HbRow*>("hbRow");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->title(), "Ere We Go \u00B7 5 CP");

    // The future completes only when the dialog is answered, so the test keeps it and runs the
    // event loop to get the dialog shown.
    Future<void> editing = screen->editStratagem(0);
    processEvents();
    auto* dialog = shownDialog<HbStratagemDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Edit stratagem");
    EXPECT_EQ(dialog->findChild<HbDropdown*>("hbDropdown:CP cost")->currentIndex(), 3);
    EXPECT_EQ(dialog->findChild<HbDropdown*>("hbDropdown:Category")->currentIndex(), 0);
    dialog->findChild<HbField*>("hbField:Name")->setText("Renamed");
    dialog->press("Cancel");
    processEvents();
    // The whole stratagem is compared, so a rename that leaked from the cancelled dialog, or a
    // change to any other compared field, would fail here.
    EXPECT_EQ(det().stratagems[0], stratagem);

    editing = screen->editStratagem(0);
    processEvents();
    dialog = shownDialog<HbStratagemDialog>();
    // Text is trimmed on the way into the stratagem, so the outer spaces are gone after saving.
    dialog->findChild<HbField*>("hbField:Effect")->setText("  Advance and charge. ");
    dialog->press("Save");
    processEvents();
    ASSERT_EQ(det().stratagems.size(), 1u);
    EXPECT_EQ(det().stratagems[0].cpCost, 5);
    EXPECT_EQ(det().stratagems[0].category, "oddity");
    EXPECT_EQ(det().stratagems[0].effect, "Advance and charge.");
    // Saving replaces the contents but keeps the id, so the edited stratagem remains the same one.
    EXPECT_EQ(det().stratagems[0].id, stratagem.id);

    // A new stratagem without a name is dropped; with one it is appended.
    for (const QString& name : {QStringLiteral(" "), QStringLiteral("Orks Is Never Beaten")}) {
        // An index of -1 asks for a new stratagem. The first name is a single space, which counts
        // as no name, so after both rounds the list has grown from one to two.
        editing = screen->editStratagem(-1);
        processEvents();
        dialog = shownDialog<HbStratagemDialog>();
        EXPECT_EQ(dialog->windowTitle(), "New stratagem");
        dialog->findChild<HbField*>("hbField:Name")->setText(name);
        dialog->press("Save");
        processEvents();
    }
    ASSERT_EQ(det().stratagems.size(), 2u);
    EXPECT_EQ(det().stratagems[1].name, "Orks Is Never Beaten");
    // The cost was never touched, so this is the value a new stratagem starts with.
    EXPECT_EQ(det().stratagems[1].cpCost, 1);
}

TEST_F(HomebrewDetachmentEditorTest, KeywordGrantAsksForAUnitThenAKeyword) {
    open(orkContext());
    Future<void> adding = screen->addKeywordGrant();
    processEvents();
    auto* picker = shownDialog<HbNamePickerDialog>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->windowTitle(), "Unit");
    ASSERT_TRUE(picker->hasLegendsToggle());
    // Checking one name answers this picker at once, with no press of "Done"; the next dialog
    // shown is the one for the keyword.
    picker->setChecked("Meganobz", true);
    processEvents();
    picker = shownDialog<HbNamePickerDialog>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->windowTitle(), "Keyword to grant");
    // The keyword picker opens with a preselected name, which is not yet an answer: nothing is
    // granted until a name is checked.
    EXPECT_EQ(picker->selection(), (Names{"Battleline"}));
    // Battleline is already checked: unchecking and checking it again picks it.
    picker->setChecked("Battleline", false);
    picker->setChecked("Battleline", true);
    processEvents();
    // The future covers both questions, so it is ready only after the keyword has been picked as
    // well.
    ASSERT_TRUE(adding.isReady());
    ASSERT_EQ(det().keywordGrants.size(), 1u);
    EXPECT_EQ(det().keywordGrants[0], (HbKeywordGrant{"Meganobz", "Battleline"}));
    EXPECT_TRUE(shownLabels(screen).contains("Meganobz \u2192 Battleline"));

    // A cancelled unit picker adds nothing.
    adding = screen->addKeywordGrant();
    processEvents();
    // Cancelling the first question ends the whole flow, and no half-filled grant is stored.
    shownDialog<HbNamePickerDialog>()->press("Cancel");
    processEvents();
    EXPECT_EQ(det().keywordGrants.size(), 1u);
}

TEST_F(HomebrewDetachmentEditorTest, WeaponGrantTargetLines) {
    HbWeaponBuff everyone;
    HbWeaponBuff narrowed;
    narrowed.unitNames = {"Boyz", "Meganobz"};
    narrowed.unitKeywords = {"Infantry"};
    // Empty name and keyword lists mean no restriction, not that no unit matches.
    EXPECT_EQ(HbWeaponBuffSection::targetText(everyone), "Applies to: every unit in the army");
    // Names are listed before keywords and joined with "or": a unit qualifies by either list.
    EXPECT_EQ(HbWeaponBuffSection::targetText(narrowed), "Applies to Units: Boyz, Meganobz or Keywords: Infantry");

    // Set before the screen opens, so that the grant's row is there from the start.
    det().weaponBuffs = {everyone};
    open(orkContext());
    EXPECT_TRUE(screen->findChild<QLabel*>("hbTargetLine"));
    screen->findChild<QPushButton*>("hbButton:Keywords")->click();
    processEvents();
    auto* picker = shownDialog<HbNamePickerDialog>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->windowTitle(), "Unit keywords");
    picker->setChecked("Infantry", true);
    // Unlike the pickers of a keyword grant, this one takes several names and hands them over only
    // on "Done".
    picker->press("Done");
    processEvents();
    EXPECT_EQ(det().weaponBuffs[0].unitKeywords, (Names{"Infantry"}));
    auto* weapons = screen->findChild<HbDropdown*>("hbDropdown:Weapons");
    // The second entry of the drop-down stands for melee being false.
    weapons->pick(1);
    processEvents();
    EXPECT_FALSE(det().weaponBuffs[0].melee);
}

// Adds one blank enhancement to the detachment of the base fixture and opens the enhancement
// editor on it. The pack, the detachment and the enhancement passed to the screen are the objects
// the tests read, so edits are seen through enh() directly.
class HomebrewEnhancementEditorTest : public HomebrewDetachmentEditorTest {
protected:
    // The base SetUp has to run first, since det() is the first element of a vector that it fills.
    void SetUp() override {
        HomebrewDetachmentEditorTest::SetUp();
        det().enhancements = {HbEnhancement{}};
    }
    // Refers into the detachment's vector; assigning or growing that vector while the editor is
    // open would leave the screen with a stale address.
    HbEnhancement& enh() { return det().enhancements[0]; }
    HomebrewEnhancementEditorScreen* openEnh(std::shared_ptr<const HomebrewCompileContext> context, int width = 1280) {
        HomebrewRouteArgs args{pack, std::move(context), nullptr, nullptr, &det(), &enh()};
        enhScreen = place(new HomebrewEnhancementEditorScreen(args), width);
        return enhScreen;
    }
    HomebrewEnhancementEditorScreen* enhScreen = nullptr;
};

TEST_F(HomebrewEnhancementEditorTest, OnePerArmyHidesWithTheUpgradeSwitchButKeepsItsValue) {
    enh().isUpgrade = true;
    enh().onePerArmy = true;
    openEnh(orkContext());
    EXPECT_EQ(enhScreen->findChild<QLabel*>("pageTitle")->text(), "New enhancement");
    ASSERT_TRUE(enhScreen->findChild<HbSwitchRow*>("hbSwitch:One per army"));
    // Switching the upgrade off takes the dependent switch away but must not clear its value, so
    // that switching back restores the earlier choice.
    enhScreen->findChild<HbSwitchRow*>("hbSwitch:Unit upgrade")->toggle();
    processEvents();
    EXPECT_FALSE(enh().isUpgrade);
    EXPECT_TRUE(enh().onePerArmy);
    const QWidget* hidden = enhScreen->findChild<QWidget*>("hbSwitch:One per army");
    // Either way of hiding is accepted: the row may be gone or merely invisible. isVisibleTo asks
    // whether it would show if the editor did, so the result does not depend on the editor's own
    // window being shown.
    EXPECT_TRUE(!hidden || !hidden->isVisibleTo(enhScreen));
    enhScreen->findChild<HbSwitchRow*>("hbSwitch:Unit upgrade")->toggle();
    processEvents();
    auto* again = enhScreen->findChild<HbSwitchRow*>("hbSwitch:One per army");
    ASSERT_NE(again, nullptr);
    // The row reads the kept value when it comes back, so it is on without being toggled.
    EXPECT_TRUE(again->isOn());
}

TEST_F(HomebrewEnhancementEditorTest, NameSectionsRemoveTheFirstOccurrenceAndFollowThePicker) {
    enh().requiredKeywords = {"Infantry", "Orks", "Infantry"};
    enh().excludedKeywords = {"Character"};
    openEnh(orkContext());
    auto* section = enhScreen->findChild<HbSection*>("hbSection:Keyword restriction");
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->rows().size(), 3u);
    // Rows are removed by name, not by position. Removing the third row, the second "Infantry",
    // takes out the first one and leaves "Orks", "Infantry"; removal by position would have left
    // "Infantry", "Orks".
    static_cast<HbRow*>(section->rows()[2])->remove();
    processEvents();
    EXPECT_EQ(enh().requiredKeywords, (Names{"Orks", "Infantry"}));

    // Presses the add button of the section with that title and returns the picker it opens, or
    // null if none is shown.
    auto choose = [this](const QString& title) {
        enhScreen->findChild<HbSection*>("hbSection:" + title)->add();
        processEvents();
        return shownDialog<HbNamePickerDialog>();
    };
    HbNamePickerDialog* picker = choose("Excluded keywords");
    ASSERT_NE(picker, nullptr);
    picker->press("Cancel");
    processEvents();
    // Changes in a picker reach the enhancement only through "Done", so a cancelled one leaves the
    // stored names as they were.
    EXPECT_EQ(enh().excludedKeywords, (Names{"Character"}));
    picker = choose("Excluded keywords");
    // The keyword pickers offer pack and official unit names too.
    const Names offered = picker->visibleOptions();
    for (const char* name : {"Meganobz", "Boyz", "Snakebites", "Goff"})
        EXPECT_NE(std::find(offered.begin(), offered.end(), name), offered.end()) << name;
    // The picker holds the full current selection and its answer replaces the list, so unchecking
    // the only stored name and confirming empties it.
    ASSERT_TRUE(picker->setChecked("Character", false));
    picker->press("Done");
    processEvents();
    EXPECT_TRUE(enh().excludedKeywords.empty());

    picker = choose("Extra units the bearer can lead");
    ASSERT_NE(picker, nullptr);
    // The dialog's title is shorter than the section's, so the two have to be looked up by
    // different texts.
    EXPECT_EQ(picker->windowTitle(), "Extra units");
    EXPECT_TRUE(picker->hasLegendsToggle());
    picker->setChecked("Boyz", true);
    picker->press("Done");
    processEvents();
    EXPECT_EQ(enh().extraLeaderTargets, (Names{"Boyz"}));
}

TEST_F(HomebrewEnhancementEditorTest, StatChangesAndGrantsAreEditedInPlace) {
    openEnh(nullptr);
    enhScreen->findChild<HbSection*>("hbSection:Bearer stat changes")->add();
    processEvents();
    ASSERT_EQ(enh().statMods.size(), 1u);
    // A new row starts with the default values and is stored right away, before any of its
    // controls is touched.
    EXPECT_EQ(enh().statMods[0], HbStatMod{});
    enhScreen->findChild<HbDropdown*>("hbDropdown:Stat")->pick(2);
    processEvents();
    enhScreen->findChild<HbDropdown*>("hbDropdown:Change")->pick(2);
    processEvents();
    enhScreen->findChild<HbField*>("hbField:Value")->setText(" 2+ ");
    // The third entry of each drop-down gives "Sv" and "set", and the value loses its outer
    // spaces.
    EXPECT_EQ(enh().statMods[0], (HbStatMod{"Sv", "set", "2+"}));
    // A grant of an enhancement has no target line and no target pickers.
    enhScreen->findChild<HbSection*>("hbSection:Weapon keyword grants")->add();
    processEvents();
    ASSERT_EQ(enh().weaponBuffs.size(), 1u);
    // The detachment editor does show this line for its grants; here the bearer is the target, so
    // the row has none.
    EXPECT_FALSE(enhScreen->findChild<QLabel*>("hbTargetLine"));
    EXPECT_FALSE(enhScreen->findChild<QPushButton*>("hbButton:Units"));
    enhScreen->findChild<HbField*>("hbField:Keyword")->setText(" Lethal Hits ");
    EXPECT_EQ(enh().weaponBuffs[0].keyword, "Lethal Hits");
    // The search starts inside the stat row, so a remove button belonging to the weapon grant
    // cannot be pressed by mistake.
    enhScreen->findChild<QWidget*>("hbStatModRow")->findChild<QToolButton*>("hbButton:Remove")->click();
    processEvents();
    EXPECT_TRUE(enh().statMods.empty());
}

// The detachment editor opens the enhancement editor on its route and tidies up on return.
class HomebrewEditorRoadTest : public ShellFixture {
protected:
    // The screens must be registered before a test can open their routes by name. The pack starts
    // with one named enhancement, so the tests can tell an existing entry from one added later.
    void SetUp() override {
        ShellFixture::SetUp();
        registerHomebrewScreens();
        pack = std::make_shared<HomebrewPack>();
        pack->detachments = {HbDetachment{}};
        HbEnhancement kept;
        kept.name = "Kunnin' Plan";
        pack->detachments[0].enhancements = {kept};
    }
    // The shown page of that type.
    template <class T>
    T* top() {
        // Pages lower in the navigator may still exist as children of the window, so only a
        // visible one counts as the top. Returns null when there is none.
        for (T* page : window_->findChildren<T*>())
            if (page->isVisible()) return page;
        return nullptr;
    }
    // Goes back and waits until the editor that was left has handed over.
    void backTo(const Future<void>& opening) {
        NavigationService::back();
        // The wait is limited to three seconds, so a future that never completes ends in a failed
        // check and not in a hang. The events run afterwards let work queued by the return finish.
        QElapsedTimer clock;
        clock.start();
        while (!opening.isReady() && clock.elapsed() < 3000) processEvents(5);
        processEvents(20);
    }
    std::shared_ptr<HomebrewPack> pack;
};

TEST_F(HomebrewEditorRoadTest, AnUnnamedNewEnhancementIsDroppedOnReturn) {
    HomebrewRouteArgs args{pack, nullptr, nullptr, nullptr, &pack->detachments[0]};
    auto opened = NavigationService::toNamed("/homebrew-detachment", homebrewRouteArgument(args));
    ASSERT_TRUE(opened.has_value());
    processEvents(20);
    auto* editor = top<HomebrewDetachmentEditorScreen>();
    ASSERT_NE(editor, nullptr);
    // An index of -1 appends a blank enhancement at once and opens the editor on it, which is why
    // two are counted while that page is still open. Whether it stays is decided on the return.
    Future<void> first = editor->openEnhancement(-1);
    processEvents(20);
    auto* enhancement = top<HomebrewEnhancementEditorScreen>();
    ASSERT_NE(enhancement, nullptr);
    EXPECT_EQ(pack->detachments[0].enhancements.size(), 2u);
    // Points alone do not save the new enhancement: only the name is looked at on the return.
    enhancement->findChild<HbField*>("hbField:Points")->setText("20");
    backTo(first);
    ASSERT_TRUE(first.isReady());
    ASSERT_EQ(pack->detachments[0].enhancements.size(), 1u);
    EXPECT_EQ(pack->detachments[0].enhancements[0].name, "Kunnin' Plan");

    // A named one stays; an existing one whose name is cleared stays too.
    Future<void> second = editor->openEnhancement(-1);
    // The detachment editor stays alive beneath the page it opens, so its pointer serves for all
    // three visits.
    processEvents(20);
    top<HomebrewEnhancementEditorScreen>()->findChild<HbField*>("hbField:Name")->setText(" Da Biggest ");
    backTo(second);
    Future<void> third = editor->openEnhancement(0);
    processEvents(20);
    // Dropping applies to enhancements added by the same visit, so an existing one keeps its place
    // even with an empty name.
    top<HomebrewEnhancementEditorScreen>()->findChild<HbField*>("hbField:Name")->setText("");
    backTo(third);
    ASSERT_EQ(pack->detachments[0].enhancements.size(), 2u);
    EXPECT_EQ(pack->detachments[0].enhancements[0].name, "");
    // The name was typed with a space on either side and is stored trimmed.
    EXPECT_EQ(pack->detachments[0].enhancements[1].name, "Da Biggest");
    // The rows are rebuilt on the return; whether the page is shown again yet depends on the
    // navigator's timing on a busy machine, so the row is looked for among the editor's labels.
    const auto rowTexts = [&] {
        QStringList texts;
        for (const QLabel* label : editor->findChildren<QLabel*>()) texts << label->text();
        return texts;
    };
    // Each attempt collects the labels anew, as the rows it looks for may have been replaced since
    // the last one. The points were never set, hence "0 pts". On failure the message lists the
    // labels that were found.
    EXPECT_TRUE(waitUntil([&] { return rowTexts().contains("Da Biggest \u00B7 0 pts"); }, std::chrono::seconds(10)))
        << rowTexts().join("|").toStdString();
}

TEST_F(HomebrewDetachmentEditorTest, Screenshots) {
    // Runs only when an output folder is named in the environment; an ordinary test run skips it.
    if (qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR").isEmpty()) GTEST_SKIP() << "no screenshot folder";
    // A reference, so everything filled in below lands in the pack that the screens are opened on.
    HbDetachment& d = det();
    d.name = "Blitz Brigade";
    d.ruleName = "Speed Freeks";
    d.ruleText = "Vehicles from your army can Advance and still shoot.";
    d.dispositions = {"Spearhead"};
    HbWeaponBuff buff;
    buff.keyword = "Sustained Hits 1";
    buff.unitKeywords = {"Infantry"};
    d.weaponBuffs = {buff};
    d.keywordGrants = {HbKeywordGrant{"Meganobz", "Battleline"}};
    HbStratagem s;
    s.name = "Full Throttle";
    s.effect = "Until the end of the phase, add 2\" to the Move characteristic of your unit.";
    d.stratagems = {s};
    HbEnhancement e;
    e.name = "Squig-hide Tyres";
    e.pts = 15;
    e.description = "ORKS model only. The bearer's unit can Advance and charge.";
    e.requiredKeywords = {"Orks", "Vehicle"};
    e.statMods = {HbStatMod{"M", "increment", "2"}};
    d.enhancements = {e};
    // Each width gets freshly built screens, so the layout is made for that width from the start.
    for (int width : {1280, 800}) {
        open(orkContext(), width);
        shootHomebrew(host.get(), QStringLiteral("homebrew_detachment_editor_%1").arg(width));
        Future<void> editing = screen->editStratagem(0);
        processEvents();
        shootHomebrew(shownDialog<HbStratagemDialog>(), QStringLiteral("homebrew_stratagem_dialog_%1").arg(width));
        // The dialog belongs to a flow of the detachment screen, so it is closed before that
        // screen is deleted.
        closeDialogs();
        // The picture is taken of the whole host, so the first screen has to leave it before the
        // enhancement editor is placed there.
        delete screen;
        HomebrewRouteArgs args{pack, orkContext(), nullptr, nullptr, &d, &d.enhancements[0]};
        auto* enhancement = place(new HomebrewEnhancementEditorScreen(args), width);
        shootHomebrew(host.get(), QStringLiteral("homebrew_enhancement_editor_%1").arg(width));
        // Deleted for the same reason, before the next width places its own screen; the fixture's
        // enhScreen is not involved here.
        delete enhancement;
    }
}

}  // namespace
}  // namespace tallyhorn::test
