// The homebrew unit editor: roles and the warlord switch, text and tier fields, the row texts of
// model types and size options, the size option, ability, core ability, faction rule and
// conditional rule flows, and the way to the model editor and back.
#include "homebrew_ui_support.h"

#include "ui/homebrew/homebrew_model_editor.h"
#include "ui/homebrew/homebrew_screens.h"
#include "ui/homebrew/homebrew_unit_editor.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

using Names = std::vector<std::string>;

// Builds the small set of game data the tests run against. Ids are the name with a prefix, such as
// "c-Infantry" or "r-Scouts", and each test opens its screen with a fresh copy.
std::shared_ptr<HomebrewCompileContext> gameData() {
    auto context = std::make_shared<HomebrewCompileContext>();
    // "Orks" is a category but not a role, which lets the tests check that roles are filtered
    // while other categories on the unit survive. "Deadly Demise" and "Scouts" serve as rules that
    // take a parameter.
    for (const char* name : {"Character", "Infantry", "Battleline", "Orks"}) context->categoryIds.set(name, std::string("c-") + name);
    for (const char* name : {"Scouts", "Deadly Demise", "Waaagh!", "Deep Strike"}) context->ruleIds.set(name, std::string("r-") + name);
    // These root units are offered as leaders and leader targets next to the pack's own
    // characters.
    context->rootUnitIds.set("Boyz", "u1");
    context->rootUnitIds.set("Warboss", "u2");
    return context;
}

// Opens the editor on the first unit of a small pack. The screen edits that unit in place, so
// tests read results straight from the pack and need no save step. The host window owns the screen
// through its layout, and the raw pointer here only refers to it.
class HomebrewUnitEditorTest : public HomebrewUiTest {
protected:
    // The base runs first because it creates the host window that open() places the screen in.
    void SetUp() override {
        HomebrewUiTest::SetUp();
        pack = newPack();
        HbUnit grots;
        grots.name = "Gretchin";
        grots.categories = {"Infantry", "Orks"};
        // The size and points feed the first points tier, which is expected to start at 10 models
        // and cost 160.
        grots.maxModels = 10;
        grots.basePoints = 80;
        HbUnit zodgrod;
        zodgrod.name = "Zodgrod";
        zodgrod.categories = {"Character", "Infantry"};
        HbUnit blank;
        // A character whose name is only a space. It must not turn up among the leader candidates.
        blank.name = " ";
        blank.categories = {"Character"};
        // The pack stores copies, so later changes have to go through unit() and not through these
        // locals.
        pack->units = {grots, zodgrod, blank};
        HbRule rule;
        rule.name = "Grot Luck";
        pack->armyRules = {rule};
    }
    // The reference points into the vector and would dangle if units were added to the pack after
    // open(), since the screen holds the same address.
    HbUnit& unit() { return pack->units[0]; }

    // A null context stands for a pack without game data. A test that opens a second screen
    // deletes the first one beforehand, because both would otherwise share the host layout.
    HomebrewUnitEditorScreen* open(std::shared_ptr<const HomebrewCompileContext> context = nullptr, int width = 1280) {
        HomebrewRouteArgs args{pack, std::move(context), &unit()};
        screen = place(new HomebrewUnitEditorScreen(args), width);
        return screen;
    }
    // False both when the widget is missing and when it is hidden, so a negative check holds
    // whichever way the form leaves a field out.
    bool shows(const QString& objectName) const {
        const QWidget* w = screen->findChild<QWidget*>(objectName);
        return w && w->isVisibleTo(screen);
    }
    QString title() const { return screen->findChild<QLabel*>("pageTitle")->text(); }
    HbSection* section(const QString& name) const { return screen->findChild<HbSection*>("hbSection:" + name); }
    // The shown row of that title.
    HbRow* row(const QString& rowTitle) const {
        // Hidden rows are skipped and the title must match exactly. After an edit that changes a
        // title, look the row up again under its new text.
        for (HbRow* r : screen->findChildren<HbRow*>())
            if (r->title() == rowTitle && r->isVisibleTo(screen)) return r;
        return nullptr;
    }
    // Events run first so that a dialog requested by a tap or by the previous dialog is up before
    // the search. The result is null when none is showing.
    HbNamePickerDialog* picker() {
        processEvents();
        return shownDialog<HbNamePickerDialog>();
    }
    HbFieldsDialog* fields() {
        processEvents();
        return shownDialog<HbFieldsDialog>();
    }

    std::shared_ptr<HomebrewPack> pack;
    HomebrewUnitEditorScreen* screen = nullptr;
};

TEST_F(HomebrewUnitEditorTest, RolesFollowTheGameDataAndTheWarlordSwitchFollowsTheCharacterRole) {
    // Without game data the full built-in list of roles is offered.
    EXPECT_EQ(HomebrewUnitEditorScreen::roleOptions(nullptr).size(), 22u);
    // The result follows neither the order of insertion nor the alphabet, so the roles keep an
    // order of their own. "Orks" is left out.
    EXPECT_EQ(HomebrewUnitEditorScreen::roleOptions(gameData().get()), (Names{"Character", "Battleline", "Infantry"}));
    // The flag is set although the unit is no character yet, which shows that the switch depends
    // on the role and not on the stored value.
    unit().mustBeWarlord = true;
    open(gameData());
    EXPECT_FALSE(shows("hbSwitch:Must be your Warlord"));
    // The chip field is looked up on each use, so no pointer is kept across a toggle that changes
    // the form.
    auto chips = [this] { return screen->findChild<HbChipSelect*>("hbChipSelect"); };
    ASSERT_TRUE(chips()->toggle("Character"));
    processEvents();
    EXPECT_TRUE(shows("hbSwitch:Must be your Warlord"));
    // The faction category is no role but stays.
    EXPECT_EQ(unit().categories, (Names{"Infantry", "Orks", "Character"}));
    ASSERT_TRUE(chips()->toggle("Character"));
    ASSERT_TRUE(chips()->toggle("Infantry"));
    processEvents();
    EXPECT_FALSE(shows("hbSwitch:Must be your Warlord"));
    // Dropping both roles leaves the category that has no chip.
    EXPECT_EQ(unit().categories, (Names{"Orks"}));
    // Hiding the switch does not clear the flag, so it is back as it was if the role is picked
    // again.
    EXPECT_TRUE(unit().mustBeWarlord);
}

TEST_F(HomebrewUnitEditorTest, TextFieldsStoreTrimmedListsAndTheTitleFollowsTheName) {
    // An empty name makes the title fall back to "New unit".
    unit().name.clear();
    unit().replacesEntryId = "u1";
    unit().replacesName = "Gretchin";
    open();
    EXPECT_EQ(title(), "New unit");
    EXPECT_TRUE(shows("hbReplacesNote"));
    EXPECT_TRUE(screen->findChild<QLabel*>("hbReplacesNote")->text().startsWith("Replaces the official \"Gretchin\" for lists"));
    struct Case {
        QString field;
        QString typed;
        Names expected;
        Names HbUnit::*target;
    };
    // Text is split at commas, each piece is trimmed and empty pieces are dropped: " Mob ,, Beast
    // Snagga ," gives four pieces, of which two remain. The last case reuses the field of the
    // first, so it also proves that a list already filled can be emptied. Keep that order.
    const std::vector<Case> cases = {
        {"Extra keywords (comma separated)", " Mob ,, Beast Snagga ,", {"Mob", "Beast Snagga"}, &HbUnit::keywords},
        {"Hidden when the army has any of these keywords (comma separated)", "Black Templars, ", {"Black Templars"}, &HbUnit::hiddenWhenKeywords},
        {"Extra keywords (comma separated)", " , ", {}, &HbUnit::keywords},
    };
    for (const Case& c : cases) {
        screen->findChild<HbField*>("hbField:" + c.field)->setText(c.typed);
        EXPECT_EQ(unit().*c.target, c.expected) << c.typed.toStdString();
    }
    screen->findChild<HbField*>("hbField:Unit name")->setText("  Grots ");
    // Unlike the unit name, the transport text is stored exactly as typed, spaces included.
    screen->findChild<HbField*>("hbField:Transport capacity (leave empty if not a transport)")->setText(" 10 Gretchin ");
    // Text that is no number is stored as 0, which for this field means unlimited.
    screen->findChild<HbField*>("hbField:Max per army (0 = unlimited)")->setText("x");
    EXPECT_EQ(unit().name, "Grots");
    EXPECT_EQ(unit().transportCapacity, " 10 Gretchin ");
    EXPECT_EQ(unit().maxPerArmy, 0);
    // The typed name is already stored, and the redraw brings it into the title.
    screen->redraw();
    processEvents();
    EXPECT_EQ(title(), "Grots");
    // The replaced name still reads "Gretchin" here, so it is the entry id that decides whether
    // the note shows.
    unit().replacesEntryId = std::string();
    screen->redraw();
    processEvents();
    EXPECT_FALSE(shows("hbReplacesNote"));
}

TEST_F(HomebrewUnitEditorTest, PointsTiersStartAtTheMaxSizeAndDoubleThePoints) {
    open();
    section("Points tiers")->add();
    processEvents();
    ASSERT_EQ(unit().pointsTiers.size(), 1u);
    // The new tier starts at the unit's max of 10 models and costs twice the 80 base points, so
    // 160.
    EXPECT_EQ(unit().pointsTiers[0], (HbPointsTier{10, 160}));
    // The typed maximum reaches the unit at once, so the next tier starts at 20 instead of 10.
    screen->findChild<HbField*>("hbField:Max models")->setText("20");
    section("Points tiers")->add();
    processEvents();
    ASSERT_EQ(unit().pointsTiers.size(), 2u);
    EXPECT_EQ(unit().pointsTiers[1].minModels, 20);
    // Fields of the same name come in tier order, so index 1 belongs to the second tier.
    screen->findChildren<HbField*>("hbField:Points")[1]->setText("300");
    EXPECT_EQ(unit().pointsTiers[1].pts, 300);
    // Removing the first tier moves the second to index 0 with its edited 300 points intact.
    screen->findChildren<QWidget*>("hbTierRow")[0]->findChild<QToolButton*>("hbButton:Remove tier")->click();
    processEvents();
    ASSERT_EQ(unit().pointsTiers.size(), 1u);
    EXPECT_EQ(unit().pointsTiers[0], (HbPointsTier{20, 300}));
}

TEST_F(HomebrewUnitEditorTest, ModelAndSizeOptionRowTexts) {
    // Builds a model type from the values its row text depends on. The wargear slots stay empty
    // because the text shows just their number.
    auto model = [](std::vector<std::pair<std::string, std::string>> stats, std::int64_t min, std::int64_t max, bool isDefault,
                    std::int64_t pts, Names keywords, std::size_t slotCount) {
        HbModelType m;
        for (auto& [key, value] : stats) m.stats.set(key, value);
        m.min = min;
        m.max = max;
        m.isDefault = isDefault;
        m.pts = pts;
        m.keywords = std::move(keywords);
        m.wargear.resize(slotCount);
        return m;
    };
    // Stats appear in a fixed order whatever the order they were set in: "InSv" is set before "M"
    // but printed after it. A range of 0 and 0 is left out, 1 and 0 reads "1-any" because a max of
    // 0 is open, and 0 and 2 reads "0-2". Without stats the text begins with the separator.
    const std::vector<std::pair<HbModelType, QString>> models = {
        {model({{"T", "4"}, {"Sv", "3+"}, {"W", "2"}}, 0, 0, false, 0, {}, 2), "T4 Sv3+ W2 \u00B7 2 wargear slot(s)"},
        {model({}, 0, 0, false, 0, {}, 0), " \u00B7 0 wargear slot(s)"},
        {model({{"InSv", "5+"}, {"M", "6\""}}, 1, 0, false, 0, {}, 1), "M6\" InSv5+ \u00B7 1-any \u00B7 1 wargear slot(s)"},
        {model({}, 0, 2, true, 5, {"Mob", "Grot"}, 1), " \u00B7 0-2 \u00B7 default \u00B7 5 pts each \u00B7 Mob, Grot \u00B7 1 wargear slot(s)"},
    };
    for (const auto& [m, expected] : models) EXPECT_EQ(HomebrewUnitEditorScreen::modelSummary(m), expected);

    HbSizeOption option;
    // In a size count a max of 0 beside a higher min means a fixed number. The totals are
    // therefore 10 + 0 and 10 + 1, giving "10-11 models", while the Gretchin line reads plain
    // "10".
    option.counts = {HbSizeCount{"Gretchin", 10, 0, 0}, HbSizeCount{"Runtherd", 0, 1, 5}};
    EXPECT_EQ(HomebrewUnitEditorScreen::sizeOptionTitle(option), "10-11 models");
    EXPECT_EQ(HomebrewUnitEditorScreen::sizeOptionSubtitle(option), "10 Gretchin, 0-1 Runtherd (5 pts each)");
    // A name takes the place of the counted title. Equal min and max shrink to one number in the
    // subtitle, and the option's own points follow at the end.
    option.name = "Mob";
    option.pts = 15;
    option.counts = {HbSizeCount{"Gretchin", 20, 20, 0}};
    EXPECT_EQ(HomebrewUnitEditorScreen::sizeOptionTitle(option), "Mob");
    EXPECT_EQ(HomebrewUnitEditorScreen::sizeOptionSubtitle(option), "20 Gretchin \u00B7 +15 pts");
}

TEST_F(HomebrewUnitEditorTest, SizeOptionsDropZeroCountsAndAllZeroNewOptions) {
    HbModelType grot;
    grot.name = "Gretchin";
    HbModelType herd;
    herd.name = "Runtherd";
    unit().models = {grot, herd};
    open();
    // A new option left at zero adds nothing.
    Future<void> editing = screen->editSizeOption(-1);
    auto* dialog = [] {
        processEvents();
        return shownDialog<HbSizeOptionDialog>();
    }();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "New size option");
    // There is one count row for each of the unit's two model types.
    EXPECT_EQ(dialog->findChildren<QWidget*>("hbSizeCountRow").size(), 2u);
    dialog->press("Save");
    processEvents();
    ASSERT_TRUE(editing.isReady());
    EXPECT_TRUE(unit().sizeOptions.empty());

    // A new one with a count keeps only its counted lines.
    editing = screen->editSizeOption(-1);
    processEvents();
    dialog = shownDialog<HbSizeOptionDialog>();
    dialog->findChildren<QWidget*>("hbSizeCountRow")[0]->findChild<HbField*>("hbField:Min")->setText("10");
    dialog->press("Save");
    processEvents();
    ASSERT_EQ(unit().sizeOptions.size(), 1u);
    EXPECT_EQ(unit().sizeOptions[0].counts, (std::vector<HbSizeCount>{HbSizeCount{"Gretchin", 10, 0, 0}}));
    // The title always shows both ends when the option has no name, even if they are equal: a min
    // of 10 with a max of 0 counts as 10 on either side.
    EXPECT_TRUE(row("10-10 models"));

    // Opening an existing one adds the missing model line; Cancel keeps it and what was typed.
    editing = screen->editSizeOption(0);
    processEvents();
    dialog = shownDialog<HbSizeOptionDialog>();
    EXPECT_EQ(dialog->windowTitle(), "Edit size option");
    // An existing option is edited in place as one types, whereas a new one joins the unit only on
    // Save.
    dialog->findChild<HbField*>("hbField:Option name")->setText("Big mob");
    dialog->press("Cancel");
    processEvents();
    ASSERT_EQ(unit().sizeOptions[0].counts.size(), 2u);
    // The added line follows the stored one, with all its counts at zero.
    EXPECT_EQ(unit().sizeOptions[0].counts[1], (HbSizeCount{"Runtherd", 0, 0, 0}));
    EXPECT_EQ(unit().sizeOptions[0].name, "Big mob");
    // Saving it removes the zero line again.
    editing = screen->editSizeOption(0);
    processEvents();
    shownDialog<HbSizeOptionDialog>()->press("Save");
    processEvents();
    // Two lines went in, and the one for Runtherd still had no count, so one is left.
    EXPECT_EQ(unit().sizeOptions[0].counts.size(), 1u);
}

TEST_F(HomebrewUnitEditorTest, AbilitiesAreAddedOnlyWithANameAndEditedByTheirRow) {
    open();
    // The expected number is the total after each round. The blank name comes first and adds
    // nothing, so the total goes 0, then 1.
    for (const auto& [name, expectedCount] : std::vector<std::pair<QString, std::size_t>>{{"   ", 0}, {" Grot Shield ", 1}}) {
        Future<void> adding = screen->editAbility(-1);
        HbFieldsDialog* dialog = fields();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "New ability");
        dialog->type("Name", name);
        dialog->type("Text", " Hides behind the boss. ");
        dialog->press("Save");
        processEvents();
        EXPECT_EQ(unit().abilities.size(), expectedCount);
    }
    EXPECT_EQ(unit().abilities[0].name, "Grot Shield");
    // The name is trimmed but the text keeps its outer spaces.
    EXPECT_EQ(unit().abilities[0].description, " Hides behind the boss. ");
    // Copied before the edits, to prove later that saving changes the ability in place and does
    // not replace it with a new one.
    const std::string id = unit().abilities[0].id;
    row("Grot Shield")->tap();
    HbFieldsDialog* dialog = fields();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Edit ability");
    dialog->type("Name", "Grot Wall");
    // The typed name stays in the dialog until Save, so Cancel leaves the stored ability alone.
    // Size options behave differently here.
    dialog->press("Cancel");
    processEvents();
    EXPECT_EQ(unit().abilities[0].name, "Grot Shield");
    row("Grot Shield")->tap();
    dialog = fields();
    dialog->type("Name", "Grot Wall");
    dialog->press("Save");
    processEvents();
    ASSERT_EQ(unit().abilities.size(), 1u);
    EXPECT_EQ(unit().abilities[0].name, "Grot Wall");
    EXPECT_EQ(unit().abilities[0].id, id);
    row("Grot Wall")->remove();
    processEvents();
    EXPECT_TRUE(unit().abilities.empty());
}

TEST_F(HomebrewUnitEditorTest, NewWeaponsAreAddedOnlyWhenSaved) {
    open();
    // The weapon joins the unit on Save alone, so a cancelled dialog leaves no empty entry behind.
    Future<void> adding = screen->editWeapon(-1);
    processEvents();
    shownDialog<HbWeaponDialog>()->press("Cancel");
    processEvents();
    EXPECT_TRUE(unit().weapons.empty());
    adding = screen->editWeapon(-1);
    processEvents();
    HbWeaponDialog* dialog = shownDialog<HbWeaponDialog>();
    dialog->findChild<HbField*>("hbField:Name")->setText("Grot blasta");
    dialog->press("Save");
    processEvents();
    ASSERT_EQ(unit().weapons.size(), 1u);
    EXPECT_EQ(unit().weapons[0].name, "Grot blasta");
    EXPECT_TRUE(row("Grot blasta"));
}

TEST_F(HomebrewUnitEditorTest, CoreAbilitiesKeepTheirParameterWhileTheirRuleStaysPicked) {
    unit().coreAbilities = {"Deadly Demise D3"};
    open(gameData());
    // A known rule name followed by a space is cut off from its parameter. "Deadly DemiseD3" has
    // no space and so matches no rule, and the whole text is returned.
    EXPECT_EQ(screen->coreBaseName("Deadly Demise D3"), "Deadly Demise");
    EXPECT_EQ(screen->coreBaseName("Deadly DemiseD3"), "Deadly DemiseD3");
    EXPECT_EQ(screen->coreBaseName("Scouts"), "Scouts");
    row("Core abilities")->tap();
    HbNamePickerDialog* dialog = picker();
    ASSERT_NE(dialog, nullptr);
    // The picker lists bare rule names, so the stored text with its D3 is ticked under its base
    // name.
    EXPECT_EQ(dialog->selection(), (Names{"Deadly Demise"}));
    dialog->setChecked("Scouts", true);
    dialog->press("Done");
    processEvents();
    // An entry whose rule stays ticked keeps its full text and place. A newly ticked rule is
    // appended without a parameter.
    EXPECT_EQ(unit().coreAbilities, (Names{"Deadly Demise D3", "Scouts"}));

    row("Scouts")->tap();
    HbFieldsDialog* edit = fields();
    ASSERT_NE(edit, nullptr);
    edit->type("Rule name and parameter", "  Scouts 9\" ");
    edit->press("Save");
    processEvents();
    // The outer spaces are gone, and the changed text still belongs to the rule "Scouts".
    EXPECT_EQ(unit().coreAbilities.back(), "Scouts 9\"");
    // A blank text changes nothing.
    row("Scouts 9\"")->tap();
    edit = fields();
    edit->type("Rule name and parameter", "  ");
    edit->press("Save");
    processEvents();
    EXPECT_EQ(unit().coreAbilities.back(), "Scouts 9\"");

    row("Core abilities")->tap();
    dialog = picker();
    // Unticking the base name removes "Deadly Demise D3" with its parameter, while "Scouts 9\""
    // survives although its text differs from the option's.
    dialog->setChecked("Deadly Demise", false);
    dialog->press("Done");
    processEvents();
    EXPECT_EQ(unit().coreAbilities, (Names{"Scouts 9\""}));
}

TEST_F(HomebrewUnitEditorTest, FactionRulesStorePackRulesByIdAndGameRulesByName) {
    open(gameData());
    // Pack rules are stored by id and shown with the suffix "(pack)". Game rules are stored under
    // the name that is shown.
    const std::string id = pack->armyRules[0].id;
    EXPECT_EQ(screen->ruleLabel(id), "Grot Luck (pack)");
    EXPECT_EQ(screen->ruleFromLabel("Grot Luck (pack)"), id);
    EXPECT_EQ(screen->ruleFromLabel("Waaagh!"), "Waaagh!");
    // A label with the suffix but no matching pack rule comes back unchanged.
    EXPECT_EQ(screen->ruleFromLabel("Other (pack)"), "Other (pack)");
    row("Faction rules")->tap();
    HbNamePickerDialog* dialog = picker();
    ASSERT_NE(dialog, nullptr);
    // Pack rules come first, followed by the game's rules in alphabetical order.
    EXPECT_EQ(dialog->visibleOptions(), (Names{"Grot Luck (pack)", "Deadly Demise", "Deep Strike", "Scouts", "Waaagh!"}));
    dialog->setChecked("Grot Luck (pack)", true);
    dialog->setChecked("Waaagh!", true);
    dialog->press("Done");
    processEvents();
    EXPECT_EQ(unit().factionRules, (Names{id, "Waaagh!"}));
    // The row turns the stored id back into its label, so no id reaches the user.
    EXPECT_EQ(row("Faction rules")->subtitle(), "Grot Luck (pack), Waaagh!");
    // Without game data only the pack's rules are offered.
    delete screen;
    // A null context takes away the game rules but not the pack's own.
    open(nullptr);
    row("Faction rules")->tap();
    EXPECT_EQ(picker()->visibleOptions(), (Names{"Grot Luck (pack)"}));
}

TEST_F(HomebrewUnitEditorTest, ConditionalRulesAndLeaderTargets) {
    open(gameData());
    // The game's root units and the pack's named characters are merged and sorted. Gretchin is no
    // character yet, and the unit with the blank name is left out.
    EXPECT_EQ(screen->leaderCandidates(), (Names{"Boyz", "Warboss", "Zodgrod"}));
    EXPECT_EQ(screen->ledByCandidates(), (Names{"Boyz", "Warboss", "Zodgrod"}));
    // With the role added, the edited unit is itself offered as a leader. The category is taken
    // off again below so that the rest of the test runs on a plain unit.
    unit().categories.push_back("Character");
    EXPECT_EQ(screen->ledByCandidates(), (Names{"Boyz", "Gretchin", "Warboss", "Zodgrod"}));
    unit().categories.pop_back();

    // Cancelling the parameter dialog still uses the picked rule.
    Future<void> adding = screen->addConditionalRule();
    HbNamePickerDialog* dialog = picker();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Rule");
    // This picker takes a single choice, so ticking an option closes it without Done.
    dialog->setChecked("Scouts", true);
    HbFieldsDialog* parameter = fields();
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(parameter->windowTitle(), "Rule and parameter");
    parameter->press("Cancel");
    dialog = picker();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "While led by");
    dialog->setChecked("Zodgrod", true);
    processEvents();
    ASSERT_TRUE(adding.isReady());
    ASSERT_EQ(unit().conditionalRules.size(), 1u);
    // The cancelled parameter leaves the bare rule name in use.
    EXPECT_EQ(unit().conditionalRules[0], (HbConditionalRule{"Scouts", "Zodgrod"}));
    EXPECT_TRUE(row("Scouts \u00B7 while led by Zodgrod"));

    // A typed parameter is used; a cancelled leader adds nothing.
    adding = screen->addConditionalRule();
    picker()->setChecked("Scouts", true);
    parameter = fields();
    parameter->type("Rule", " Scouts 9\" ");
    parameter->press("Save");
    // This is the leader picker, opened after the parameter was saved. Cancelling it discards the
    // rule typed before, so the count stays at one.
    picker()->press("Cancel");
    processEvents();
    EXPECT_EQ(unit().conditionalRules.size(), 1u);
    row("Scouts \u00B7 while led by Zodgrod")->remove();
    processEvents();
    EXPECT_TRUE(unit().conditionalRules.empty());

    row("Can lead")->tap();
    dialog = picker();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Units this character can lead");
    dialog->setChecked("Boyz", true);
    // Several units can be chosen here, so the picker waits for Done.
    dialog->press("Done");
    processEvents();
    EXPECT_EQ(unit().leaderTargets, (Names{"Boyz"}));
    EXPECT_EQ(row("Can lead")->subtitle(), "Boyz");
}

// The unit editor opens the model editor on its route and tidies up on return.
class HomebrewUnitRoadTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The routes must be known before a test navigates to one.
        registerHomebrewScreens();
        pack = std::make_shared<HomebrewPack>();
        HbUnit grots;
        grots.name = "Gretchin";
        grots.maxModels = 10;
        pack->units = {grots};
    }
    template <class T>
    T* top() {
        // Pages further down the stack still exist, so the visible one has to be picked.
        for (T* page : window_->findChildren<T*>())
            if (page->isVisible()) return page;
        return nullptr;
    }
    // Goes back and waits until the opening call has finished its tidying up, for at most three
    // seconds. A timeout is not reported here, so the caller checks the future or the unit's
    // models.
    void backTo(const Future<void>& opening) {
        NavigationService::back();
        QElapsedTimer clock;
        clock.start();
        while (!opening.isReady() && clock.elapsed() < 3000) processEvents(5);
        // Gives the returned page time to redraw before its rows are read.
        processEvents(20);
    }
    HbUnit& unit() { return pack->units[0]; }
    std::shared_ptr<HomebrewPack> pack;
};

TEST_F(HomebrewUnitRoadTest, NewModelTypesAreKeptOrDroppedAndTheDefaultStaysUnique) {
    HomebrewRouteArgs args{pack, nullptr, &unit()};
    auto opened = NavigationService::toNamed("/homebrew-unit", homebrewRouteArgument(args));
    ASSERT_TRUE(opened.has_value());
    processEvents(20);
    // This pointer is used throughout the test, as the unit editor stays alive beneath the model
    // editor.
    auto* editor = top<HomebrewUnitEditorScreen>();
    ASSERT_NE(editor, nullptr);

    // The first model type takes the unit's name and is the default; clearing its name keeps it.
    Future<void> first = editor->openModel(-1);
    processEvents(20);
    auto* model = top<HomebrewModelEditorScreen>();
    ASSERT_NE(model, nullptr);
    // The model type is in the unit while its editor is still open. Whether it stays is decided on
    // return.
    ASSERT_EQ(unit().models.size(), 1u);
    EXPECT_EQ(unit().models[0].name, "Gretchin");
    EXPECT_TRUE(unit().models[0].isDefault);
    model->findChild<HbField*>("hbField:Model name")->setText("");
    backTo(first);
    ASSERT_TRUE(first.isReady());
    ASSERT_EQ(unit().models.size(), 1u);

    // A second one left unnamed is dropped; a named one that becomes the default takes the flag.
    Future<void> second = editor->openModel(-1);
    processEvents(20);
    EXPECT_EQ(unit().models.size(), 2u);
    EXPECT_FALSE(unit().models[1].isDefault);
    // Nothing was typed, so the return removes the new model type and leaves the first one.
    backTo(second);
    ASSERT_EQ(unit().models.size(), 1u);
    Future<void> third = editor->openModel(-1);
    processEvents(20);
    model = top<HomebrewModelEditorScreen>();
    model->findChild<HbField*>("hbField:Model name")->setText("Runtherd");
    model->findChild<HbSwitchRow*>("hbSwitch:Default model")->toggle();
    processEvents(20);
    backTo(third);
    ASSERT_EQ(unit().models.size(), 2u);
    // The first model type loses its flag because a later one claimed it, which keeps a single
    // default.
    EXPECT_FALSE(unit().models[0].isDefault);
    EXPECT_TRUE(unit().models[1].isDefault);
    // Stays false if the row is missing as well as if its text lacks the word, so one check covers
    // both.
    bool listed = false;
    for (HbRow* r : editor->findChildren<HbRow*>())
        if (r->isVisible() && r->title() == "Runtherd") listed = r->subtitle().contains("default");
    EXPECT_TRUE(listed);
}

TEST_F(HomebrewUnitEditorTest, Screenshots) {
    // Pictures are made on request only, and without a folder the test is skipped instead of
    // failing.
    if (qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR").isEmpty()) GTEST_SKIP() << "no screenshot folder";
    HbUnit& u = unit();
    // The character role brings the fields that depend on it into the picture. The values below
    // fill the lists so that their rows can be seen.
    u.categories = {"Character", "Infantry", "Orks"};
    u.keywords = {"Gretchin", "Grot"};
    u.pointsTiers = {HbPointsTier{11, 160}};
    HbWeapon blasta;
    blasta.name = "Grot blasta";
    u.weapons = {blasta};
    HbModelType grot;
    grot.name = "Gretchin";
    grot.stats.set("M", "6\"");
    grot.stats.set("T", "2");
    grot.stats.set("Sv", "7+");
    grot.isDefault = true;
    grot.min = 10;
    grot.wargear.resize(1);
    HbModelType herd;
    herd.name = "Runtherd";
    herd.max = 1;
    u.models = {grot, herd};
    HbSizeOption option;
    option.counts = {HbSizeCount{"Gretchin", 10, 0, 0}, HbSizeCount{"Runtherd", 0, 1, 0}};
    u.sizeOptions = {option};
    HbAbility ability;
    ability.name = "Grot Shield";
    ability.description = "While a Runtherd leads this unit, it has the Feel No Pain 6+ ability.";
    u.abilities = {ability};
    u.coreAbilities = {"Scouts 6\""};
    u.factionRules = {pack->armyRules[0].id};
    u.conditionalRules = {HbConditionalRule{"Scouts 9\"", "Zodgrod"}};
    u.leaderTargets = {"Boyz"};
    u.replacesEntryId = "u1";
    u.replacesName = "Gretchin";
    for (int width : {1280, 800}) {
        open(gameData(), width);
        shootHomebrew(host.get(), QStringLiteral("homebrew_unit_editor_%1").arg(width));
        // The first picture shows the top of the form. Scrolling each area to its end brings the
        // lower sections into the second.
        for (QScrollArea* area : screen->form()->scrollAreas()) area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        shootHomebrew(host.get(), QStringLiteral("homebrew_unit_editor_end_%1").arg(width));
        Future<void> editing = screen->editSizeOption(0);
        processEvents();
        shootHomebrew(shownDialog<HbSizeOptionDialog>(), QStringLiteral("homebrew_size_option_dialog_%1").arg(width));
        // The dialog is closed before the screen is deleted, so the pending edit ends while its
        // screen still exists.
        closeDialogs();
        // Frees the host layout for the next width.
        delete screen;
    }
}

}  // namespace
}  // namespace tallyhorn::test
