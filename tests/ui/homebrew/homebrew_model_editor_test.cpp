// The homebrew model editor on a small pack: count fields, keywords, the wargear slot lines, the
// loadout editor and the upgrade dialog.
#include "homebrew_ui_support.h"

#include "ui/homebrew/homebrew_model_editor.h"

#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

using Names = std::vector<std::string>;

// The pack has two units so that a weapon can belong to the edited unit or to another one. Beast
// Boyz, the edited unit, owns Shoota and Choppa, and Nobz owns Power klaw. Tests change the screen
// and then read the results from the pack, or the other way round.
class HomebrewModelEditorTest : public HomebrewUiTest {
protected:
    void SetUp() override {
        HomebrewUiTest::SetUp();
        pack = newPack();
        HbUnit boyz;
        boyz.name = "Beast Boyz";
        // More than one model, so the count fields are shown unless a test lowers this.
        boyz.maxModels = 10;
        HbWeapon shoota;
        shoota.name = "Shoota";
        HbWeapon choppa;
        choppa.name = "Choppa";
        boyz.weapons = {shoota, choppa};
        HbModelType boy;
        boy.name = "Boy";
        boy.min = 9;
        boy.pts = 8;
        boyz.models = {boy};
        HbUnit nobz;
        nobz.name = "Nobz";
        HbWeapon klaw;
        klaw.name = "Power klaw";
        nobz.weapons = {klaw};
        // The units are copied into the pack here, so their weapons and models have to be filled
        // in before this line. Later changes go through unit() and model().
        pack->units = {boyz, nobz};
    }

    // unit() and model() refer to elements inside the pack, and open() hands their addresses to
    // the screen. Adding or removing units or models while a screen is open could leave it with
    // invalid pointers.
    HbUnit& unit() { return pack->units[0]; }
    HbModelType& model() { return unit().models[0]; }
    // Indexes into the pack: (0, 0) is Shoota, (0, 1) is Choppa and (1, 0) is Power klaw.
    const std::string& weaponId(std::size_t unitIndex, std::size_t weaponIndex) {
        return pack->units[unitIndex].weapons[weaponIndex].id;
    }

    // Without a context the screen knows no official weapons. A second call overwrites the screen
    // pointer but does not delete the old screen, so tests that open again delete it first.
    HomebrewModelEditorScreen* open(std::shared_ptr<const HomebrewCompileContext> context = nullptr, int width = 1280) {
        HomebrewRouteArgs args{pack, std::move(context), &unit(), &model()};
        screen = place(new HomebrewModelEditorScreen(args), width);
        return screen;
    }

    // Needs an open screen. A hidden control and a missing one both give false.
    bool shows(const QString& objectName) const {
        const QWidget* w = screen->findChild<QWidget*>(objectName);
        return w && w->isVisibleTo(screen);
    }

    // A reference to a weapon of the pack carries its id. One to an official weapon carries a name
    // in baseWeaponName instead.
    static HbWeaponRef packRef(const std::string& id) {
        HbWeaponRef ref;
        ref.weaponId = id;
        return ref;
    }

    std::shared_ptr<HomebrewPack> pack;
    HomebrewModelEditorScreen* screen = nullptr;
};

// Both 0 and 1 count as a single model. The fields disappear but the stored values must not be
// reset, so that raising the model count later brings the old numbers back. The 9 and the 8 come
// from SetUp().
TEST_F(HomebrewModelEditorTest, ASingleModelUnitShowsNoCountFieldsAndKeepsTheirValues) {
    for (std::int64_t maxModels : {0, 1}) {
        unit().maxModels = maxModels;
        model().max = 4;
        model().perModels = 5;
        model().isDefault = true;
        open();
        EXPECT_FALSE(shows("hbField:Min of this type")) << maxModels;
        EXPECT_FALSE(shows("hbField:Points per model of this type (0 = included in unit points)"));
        EXPECT_FALSE(shows("hbSwitch:Default model"));
        EXPECT_EQ(model().min, 9);
        EXPECT_EQ(model().max, 4);
        EXPECT_EQ(model().perModels, 5);
        EXPECT_TRUE(model().isDefault);
        EXPECT_EQ(model().pts, 8);
        // A new screen is built for the next count, and the old one must not stay in the host
        // beside it.
        delete screen;
    }
    unit().maxModels = 10;
    open();
    EXPECT_TRUE(shows("hbField:Min of this type"));
    EXPECT_TRUE(shows("hbSwitch:Default model"));
}

// The texts reach the model as soon as they are set, without a save step. Names and stats are
// trimmed, and the keyword list loses its blank pieces.
TEST_F(HomebrewModelEditorTest, FieldsStoreTheirTexts) {
    open();
    screen->findChild<HbField*>("hbField:Keywords only this model has (comma separated)")->setText(" Character , ,Mega Armour ,");
    screen->findChild<HbField*>("hbField:Model name")->setText("  Boss Nob ");
    screen->findChild<HbField*>("hbField:Sv")->setText(" 4+ ");
    screen->findChild<HbField*>("hbField:Max of this type (0 = no cap)")->setText("2x");
    EXPECT_EQ(model().keywords, (Names{"Character", "Mega Armour"}));
    EXPECT_EQ(model().name, "Boss Nob");
    // find() gives a pointer to the value, so it is checked for null before it is read on the next
    // line.
    ASSERT_NE(model().stats.find("Sv"), nullptr);
    EXPECT_EQ(*model().stats.find("Sv"), "4+");
    // "2x" is not a whole number and is stored as 0, which the field's label describes as no cap.
    EXPECT_EQ(model().max, 0);
    EXPECT_EQ(HomebrewModelEditorScreen::hint("InSv"), "5+ or blank");
    // A stat name without a hint gives an empty text rather than an error.
    EXPECT_EQ(HomebrewModelEditorScreen::hint("Foo"), "");
}

// The icon tells how the slot is chosen. A single option that must be taken shows a lock, a single
// optional one shows a checkbox, and several options show radio buttons with the first one marked.
TEST_F(HomebrewModelEditorTest, SlotIconsFollowTheOptionsAndTheOptionalSwitch) {
    HbWargearSlot slot;
    slot.name = "Weapon";
    HbWeaponOption only;
    only.weapons = {packRef(weaponId(0, 0))};
    slot.options = {only};
    model().wargear = {slot};
    open();
    // Reads the icon names from a property of the labels, which avoids comparing pictures.
    auto icons = [this] {
        QStringList names;
        for (QLabel* l : screen->findChildren<QLabel*>("hbOptionIcon"))
            if (l->isVisibleTo(screen)) names << l->property("hbIcon").toString();
        return names;
    };
    EXPECT_EQ(icons(), QStringList{"lock"});
    screen->findChild<HbSwitchRow*>("hbSwitch:Optional")->toggle();
    processEvents();
    EXPECT_TRUE(model().wargear[0].optional);
    EXPECT_EQ(icons(), QStringList{"checkbox-blank-outline"});
    // The slot is still optional here, so with three options the radio buttons win over the
    // checkbox. The options are added behind the screen's back, which is why it has to be redrawn
    // by hand.
    model().wargear[0].options.push_back(only);
    model().wargear[0].options.push_back(only);
    screen->redraw();
    processEvents();
    EXPECT_EQ(icons(), (QStringList{"radiobox-marked", "radiobox-blank", "radiobox-blank"}));
}

// The default option is simply the first one in the list. Making Third the default moves it to the
// front and shifts the others down, giving Third, First, Second; a swap would have given Third,
// Second, First.
TEST_F(HomebrewModelEditorTest, MakeDefaultMovesTheOptionToTheFront) {
    HbWargearSlot slot;
    for (const char* name : {"First", "Second", "Third"}) {
        HbWeaponOption option;
        option.upgradeName = name;
        slot.options.push_back(option);
    }
    model().wargear = {slot};
    open();
    auto buttons = screen->findChildren<QToolButton*>("hbButton:Make default");
    ASSERT_EQ(buttons.size(), 2);  // from the second option on
    // The first option has no button, so button 1 belongs to option 2, which is Third.
    buttons[1]->click();
    processEvents();
    const auto& options = model().wargear[0].options;
    EXPECT_EQ(options[0].upgradeName, "Third");
    EXPECT_EQ(options[1].upgradeName, "First");
    EXPECT_EQ(options[2].upgradeName, "Second");
}

// The wording depends on where the weapon is found: the edited unit gives the bare name, another
// unit adds "(pack)", an id that matches nothing reads "(deleted weapon)", and an empty reference
// gives an empty text.
TEST_F(HomebrewModelEditorTest, OptionLinesNameTheirWeaponsAndCosts) {
    open();
    HbWeaponRef official;
    official.baseWeaponName = "Slugga";
    const std::vector<std::pair<HbWeaponRef, QString>> names = {{packRef(weaponId(0, 0)), "Shoota"},
                                                                {packRef(weaponId(1, 0)), "Power klaw (pack)"},
                                                                {packRef("gone"), "(deleted weapon)"},
                                                                {official, "Slugga"},
                                                                {HbWeaponRef{}, ""}};
    for (const auto& [ref, expected] : names) EXPECT_EQ(screen->refName(ref), expected);

    HbWeaponOption loadout;
    loadout.pts = 5;
    loadout.maxPerUnit = 2;
    // An option counts as an upgrade only when it has an upgrade name, so this text must not show
    // up in the subtitle.
    loadout.upgradeText = "ignored without an upgrade name";
    EXPECT_EQ(screen->optionSubtitle(loadout), QString("+5 pts \u00B7 max 2 per unit"));
    HbWeaponOption upgrade;
    upgrade.upgradeName = "'Ard Case";
    upgrade.upgradeText = "Armour.";
    // An increment is shown with a plus sign and a set value as it stands, so these two become "+1
    // T" and "2+ Sv". Commas join the stat changes, and the middle dot separates them from the
    // text.
    upgrade.statMods = {HbStatMod{"T", "increment", "1"}, HbStatMod{"Sv", "set", "2+"}};
    EXPECT_EQ(screen->optionSubtitle(upgrade), QString("+1 T, 2+ Sv \u00B7 Armour."));
    // With no cost, limit, stat change or text there is no subtitle at all, not an empty one.
    EXPECT_FALSE(screen->optionSubtitle(HbWeaponOption{}).has_value());

    HbWargearSlot slot;
    HbWeaponOption pair;
    // One weapon from this unit and one from the other, so the line shows that each name keeps its
    // own wording when they are joined with a plus sign.
    pair.weapons = {packRef(weaponId(0, 1)), packRef(weaponId(1, 0))};
    slot.options = {pair};
    model().wargear = {slot};
    screen->redraw();
    processEvents();
    EXPECT_TRUE(shownLabels(screen).contains("Choppa + Power klaw (pack)"));
}

// Pack weapons keep their stored order, the edited unit first, and carry a suffix naming where
// they come from. Official weapons follow under their bare names, and only when there is a
// context.
TEST_F(HomebrewModelEditorTest, WeaponChoicesListThisUnitOtherUnitsThenOfficialWeapons) {
    open();
    HbWeaponChoices choices = screen->weaponChoices();
    QStringList labels;
    for (const auto& c : choices) labels << c.first;
    EXPECT_EQ(labels, (QStringList{"Shoota (this unit)", "Choppa (this unit)", "Power klaw (Nobz)"}));

    auto context = std::make_shared<HomebrewCompileContext>();
    // Added in the order Slugga, Big shoota, but the expected list has Big shoota first, so the
    // official names are sorted.
    context->weaponIds.set("Slugga", "w1");
    context->weaponIds.set("Big shoota", "w2");
    // The context is handed over when the screen is built, so a new screen is needed to see it.
    delete screen;
    open(context);
    choices = screen->weaponChoices();
    labels.clear();
    for (const auto& c : choices) labels << c.first;
    EXPECT_EQ(labels, (QStringList{"Shoota (this unit)", "Choppa (this unit)", "Power klaw (Nobz)", "Big shoota", "Slugga"}));
    HbWeaponRef official;
    official.baseWeaponName = "Slugga";
    // The way back from a reference to its label, needed to preselect weapons in the picker. A
    // reference that matches no choice gives an empty label.
    EXPECT_EQ(HomebrewModelEditorScreen::choiceLabelFor(official, choices), "Slugga");
    EXPECT_EQ(HomebrewModelEditorScreen::choiceLabelFor(packRef(weaponId(1, 0)), choices), "Power klaw (Nobz)");
    EXPECT_EQ(HomebrewModelEditorScreen::choiceLabelFor(packRef("gone"), choices), "");
}

// Editing a loadout takes two dialogs in a row: the weapon picker, then the cost and limit fields.
// The option starts with a deleted weapon, Shoota and 3 points.
TEST_F(HomebrewModelEditorTest, LoadoutEditorBuildsTheOptionAndKeepsPointsOnBadInput) {
    HbWargearSlot slot;
    HbWeaponOption existing;
    existing.weapons = {packRef("gone"), packRef(weaponId(0, 0))};
    existing.pts = 3;
    slot.options = {existing};
    model().wargear = {slot};
    open();
    // The arguments are the slot index and the option index; -1 in place of the option index asks
    // for a new one. The future is ready once the last dialog is closed.
    Future<void> editing = screen->editOption(0, 0);
    processEvents();
    auto* picker = shownDialog<HbNamePickerDialog>();
    ASSERT_NE(picker, nullptr);
    // The deleted weapon is not preselected, so confirming drops it.
    EXPECT_EQ(picker->selection(), (Names{"Shoota (this unit)"}));
    picker->setChecked("Power klaw (Nobz)", true);
    picker->press("Done");
    processEvents();
    auto* fields = shownDialog<HbFieldsDialog>();
    ASSERT_NE(fields, nullptr);
    // Unreadable points keep the old 3 instead of turning into 0, which would silently make the
    // option free. The limit " 2 " is trimmed and read as 2.
    fields->type("Extra points (0 = free)", "abc");
    fields->type("Max per unit (0 = no limit)", " 2 ");
    fields->press("Save");
    processEvents();
    ASSERT_TRUE(editing.isReady());
    const HbWeaponOption& option = model().wargear[0].options[0];
    ASSERT_EQ(option.weapons.size(), 2u);
    // Shoota was preselected and Power klaw was checked afterwards, and the weapons are stored in
    // that order.
    EXPECT_EQ(option.weapons[0].weaponId, weaponId(0, 0));
    EXPECT_EQ(option.weapons[1].weaponId, weaponId(1, 0));
    EXPECT_EQ(option.pts, 3);
    EXPECT_EQ(option.maxPerUnit, 2);

    // A new loadout is added even when its cost dialog is cancelled; a cancelled picker adds none.
    editing = screen->editOption(0, -1);
    processEvents();
    shownDialog<HbNamePickerDialog>()->press("Cancel");
    processEvents();
    EXPECT_EQ(model().wargear[0].options.size(), 1u);
    editing = screen->editOption(0, -1);
    processEvents();
    picker = shownDialog<HbNamePickerDialog>();
    picker->setChecked("Choppa (this unit)", true);
    picker->press("Done");
    processEvents();
    shownDialog<HbFieldsDialog>()->press("Cancel");
    processEvents();
    ASSERT_EQ(model().wargear[0].options.size(), 2u);
    EXPECT_EQ(model().wargear[0].options[1].weapons[0].weaponId, weaponId(0, 1));
    // With the cost dialog cancelled the new loadout keeps the default of 0 points.
    EXPECT_EQ(model().wargear[0].options[1].pts, 0);
}

// A new upgrade with a blank name is dropped on Save, since the name is what makes an option an
// upgrade.
TEST_F(HomebrewModelEditorTest, UpgradeDialogAddsOnlyNamedNewUpgrades) {
    model().wargear = {HbWargearSlot{}};
    open();
    Future<void> editing = screen->editUpgrade(0, -1);
    processEvents();
    auto* dialog = shownDialog<HbUpgradeDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "New upgrade");
    dialog->findChild<HbField*>("hbField:Name")->setText("  ");
    dialog->press("Save");
    processEvents();
    EXPECT_TRUE(model().wargear[0].options.empty());

    editing = screen->editUpgrade(0, -1);
    processEvents();
    dialog = shownDialog<HbUpgradeDialog>();
    dialog->findChild<HbField*>("hbField:Name")->setText("'Ard Case");
    // The added row starts out as an increment of T, so typing the value is enough: " 2 " is
    // stored as "2".
    dialog->findChild<QPushButton*>("hbAddStatChange")->click();
    processEvents();
    dialog->findChild<HbField*>("hbField:Value")->setText(" 2 ");
    dialog->press("Save");
    processEvents();
    ASSERT_EQ(model().wargear[0].options.size(), 1u);
    const HbWeaponOption& option = model().wargear[0].options[0];
    EXPECT_EQ(option.upgradeName, "'Ard Case");
    ASSERT_EQ(option.statMods.size(), 1u);
    EXPECT_EQ(option.statMods[0], (HbStatMod{"T", "increment", "2"}));

    // An existing upgrade whose name is cleared stays, with the empty name.
    editing = screen->editUpgrade(0, 0);
    processEvents();
    dialog = shownDialog<HbUpgradeDialog>();
    EXPECT_EQ(dialog->windowTitle(), "Edit upgrade");
    // Clearing the name is no way to delete an upgrade, so the number of options must still be 1
    // after Save.
    dialog->findChild<HbField*>("hbField:Name")->setText("");
    dialog->press("Save");
    processEvents();
    ASSERT_EQ(model().wargear[0].options.size(), 1u);
    EXPECT_EQ(model().wargear[0].options[0].upgradeName, "");
}

// A new slot starts with the name "Weapon" and is not optional. Its removal takes effect on the
// click, with no confirmation in between.
TEST_F(HomebrewModelEditorTest, SlotsAreAddedAndRemoved) {
    open();
    screen->findChild<HbSection*>("hbSection:Wargear slots")->add();
    processEvents();
    ASSERT_EQ(model().wargear.size(), 1u);
    EXPECT_EQ(model().wargear[0].name, "Weapon");
    EXPECT_FALSE(model().wargear[0].optional);
    screen->findChild<QToolButton*>("hbButton:Remove slot")->click();
    processEvents();
    EXPECT_TRUE(model().wargear.empty());
}

TEST_F(HomebrewModelEditorTest, Screenshots) {
    if (qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR").isEmpty()) GTEST_SKIP() << "no screenshot folder";
    HbWargearSlot slot;
    slot.name = "Ranged weapon";
    HbWeaponOption first;
    first.weapons = {packRef(weaponId(0, 0))};
    HbWeaponOption second;
    second.weapons = {packRef(weaponId(0, 1)), packRef(weaponId(1, 0))};
    second.pts = 5;
    second.maxPerUnit = 1;
    HbWeaponOption upgrade;
    upgrade.upgradeName = "'Ard Case";
    upgrade.upgradeText = "The bearer's unit has a 4+ invulnerable save against ranged attacks.";
    upgrade.statMods = {HbStatMod{"T", "increment", "1"}};
    // One option of each kind: a plain loadout, a pair of weapons with cost and limit, and an
    // upgrade with a stat change.
    slot.options = {first, second, upgrade};
    // The second slot has no options, so the picture also shows an empty slot.
    model().wargear = {slot, HbWargearSlot{}};
    for (int width : {1280, 800}) {
        open(nullptr, width);
        shootHomebrew(host.get(), QStringLiteral("homebrew_model_editor_%1").arg(width));
        // Option 2 is the upgrade, the third entry of the first slot.
        Future<void> editing = screen->editUpgrade(0, 2);
        processEvents();
        shootHomebrew(shownDialog<HbUpgradeDialog>(), QStringLiteral("homebrew_upgrade_dialog_%1").arg(width));
        closeDialogs();
        // The next width gets a screen of its own, so this one is removed from the host first.
        delete screen;
    }
}

}  // namespace
}  // namespace tallyhorn::test
