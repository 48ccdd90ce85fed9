/*
 * Drives the calculator screen through its real widgets and compares what it displays with the
 * screen's own calculation object, with the preference store and with the secure record storage.
 * The fixture puts one set of stores in the service registry for a test, so a screen that is
 * closed and opened again finds what the earlier one wrote. A test typically builds arguments,
 * opens a screen, waits for loading to end, clicks or types, lets events run and then reads cells,
 * settings or stored values. Expected figures are taken from the calculation, so these tests check
 * that the display follows it and not whether the mathematics is right.
 */
#include "ui/dice/mathhammer_screen.h"

#include "app/account/secure_storage_service.h"
#include "app/dice/mathhammer_record_storage.h"
#include "app/settings/preference_store.h"
#include "app/base/service_registry.h"
#include "core/dice/dice_format.h"
#include "core/dice/mathhammer_calculation.h"
#include "core/dice/mathhammer_display.h"
#include "core/dice/mathhammer_record.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include <gtest/gtest.h>

#include "ui/dice/custom_target_editor.h"
#include "ui/dice/mathhammer_modifier_panel.h"
#include "ui/dice/mathhammer_results_section.h"
#include "ui/base/split_pane_controller.h"
#include "ui/widgets/split_pane.h"
#include "ui/support/dialog_keys.h"
#include "ui/widgets/message_dialog.h"
#include "ui/base/navigator.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

// The range decides the kind of weapon: "Melee" gives the type "Melee Weapons" and a WS value,
// while any other text, such as 24", gives "Ranged Weapons" and BS. Skill 3+, AP -1 and damage 1
// are the same for both, so two weapons built here differ in strength only by the attacks and
// strength passed in.
Profile weapon(const std::string& name, const std::string& range, const std::string& a, const std::string& s) {
    Profile p;
    p.name = name;
    p.typeName = range == "Melee" ? "Melee Weapons" : "Ranged Weapons";
    for (auto [n, v] : std::vector<std::pair<std::string, std::string>>{
             {"Range", range}, {"A", a}, {range == "Melee" ? "WS" : "BS", "3+"}, {"S", s}, {"AP", "-1"}, {"D", "1"},
             {"Keywords", "-"}})
        p.characteristics.emplace_back(n, "", v);
    return p;
}

// Builds a further attacker that costs 40 points and carries the same count for each of its
// profiles. The fixed cost is what the picker shows as "40 pts" and what raises a 90 point unit to
// 130 once this one is added.
MathhammerAttacker unit(const std::string& id, std::vector<Profile> profiles, int count) {
    Selection s;
    s.id = id;
    s.name = "Unit " + id;
    s.costs = std::vector<Cost>{Cost{"pts", "pts", "40"}};
    InsertionOrderedMap<int> counts;
    // The keys must be taken here, before the return statement moves the profiles away.
    for (const Profile& p : profiles) counts.set(profileKey(p), count);
    return MathhammerAttacker(std::move(counts), s, std::move(profiles), CostNames{});
}

// GoogleTest creates a new fixture object for each test, so the in-memory preferences start empty
// each time. Within one test they outlive the screens, which is what lets a second screen read
// settings saved by the first.
class MathhammerScreenTest : public ShellFixture {
protected:
    std::shared_ptr<PreferenceStore> prefs{PreferenceStore::memory()};
    std::shared_ptr<SecureStorageService> secure = std::make_shared<SecureStorageService>();
    Profile rifle = weapon("Bolt rifle", "24\"", "2", "4");
    Profile knife = weapon("Close combat weapon", "Melee", "3", "4");

    // The base set-up runs first, then the two stores are registered. This has to happen before a
    // screen is created, because the tests later read the very objects the screen is expected to
    // write to.
    void SetUp() override {
        ShellFixture::SetUp();
        ServiceRegistry::shared().put<PreferenceStore>(prefs);
        ServiceRegistry::shared().put<SecureStorageService>(secure);
    }

    // Five rifles and five knives for a 90 point unit. Passing false leaves the candidates
    // callback empty, and the screen then has no "Add unit" button. The callback captures the
    // fixture, so it may only run while the fixture is alive.
    QVariant arguments(bool withCandidates = true) {
        InsertionOrderedMap<int> counts;
        counts.set(profileKey(rifle), 5);
        counts.set(profileKey(knife), 5);
        MathhammerCandidatesArgument candidates;
        if (withCandidates)
            candidates = [this] {
                std::vector<MathhammerAttacker> out;
                // Offers five units, u2 to u6, with two rifles apiece. That is one more than the
                // screen accepts beside the first attacker, so the limit can be told apart from a
                // list that has run out.
                for (int i = 2; i <= 6; ++i) out.push_back(unit("u" + std::to_string(i), {rifle}, 2));
                return out;
            };
        return mathhammerArguments({"u1", "Intercessor Squad", "e1", 1, 90}, {rifle, knife}, counts, candidates);
    }

    // A wide window with the results pane hidden shows the results as a table at the end of
    // the column.
    std::unique_ptr<MathHammerScreen> open(const QVariant& args, bool table = true) {
        // The wait gives up after five seconds without failing the test, so a caller that depends
        // on a loaded screen asserts isLoading() itself. Passing false for the table leaves the
        // results pane as the screen sets it up.
        auto screen = std::make_unique<MathHammerScreen>(args);
        screen->resize(1400, 900);
        screen->show();
        waitUntil([&] { return !screen->isLoading(); }, std::chrono::seconds(5));
        // The controller can be null, so it is checked before the pane is hidden.
        if (table && screen->splitPaneController()) screen->splitPaneController()->setVisible(false);
        processEvents();
        return screen;
    }

    // The pointers are not owned. Tests ask for the list again after a change instead of keeping
    // it, since entries may be replaced when the results are rebuilt.
    static std::vector<MathhammerTargetEntry*> rows(MathHammerScreen& s) { return s.resultsSection()->entries(); }

    // The text of a cell of the wide target table (the name of a custom target sits on its chip).
    static QString cell(MathHammerScreen& s, int row, int col) {
        // The columns read by the tests are 1 for the name, 6 for the average damage and 7 for the
        // average kills. A missing row or cell yields a marker text instead of a crash, so a
        // failed comparison prints what was absent.
        const auto entries = rows(s);
        if (row < 0 || row >= static_cast<int>(entries.size())) return QStringLiteral("<no row %1>").arg(row);
        // The isValid() test matters because an unset property converts to 0, and a label without
        // the property would otherwise pass for column 0.
        for (QLabel* l : entries[static_cast<std::size_t>(row)]->findChildren<QLabel*>())
            if (l->property("column").isValid() && l->property("column").toInt() == col) return l->text();
        return QStringLiteral("<no cell>");
    }

    // "Add unit", then the first row of the picker sheet.
    static void addFirstCandidate(MathHammerScreen& s) {
        // The picker row is looked up from the window, not from the screen, because the sheet need
        // not be a child of the screen.
        s.findChild<QPushButton*>("mathhammer.addUnit")->click();
        processEvents();
        QPushButton* row = s.window()->findChild<QPushButton*>("mathhammer.candidate");
        // A fatal assertion in a helper leaves only the helper: the calling test carries on, and
        // its next expectation reports the unit that was not added.
        ASSERT_NE(row, nullptr) << "the picker shows no candidate";
        row->click();
        processEvents();
    }

    // Searches the whole application, so it also finds dialogs and sheets outside the screen.
    // Hidden widgets are passed over, which lets a null result mean "closed" even if the object
    // has not been deleted yet.
    template <class W>
    static W* shown(const char* name) {
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == QLatin1String(name) && w->isVisible())
                if (auto* cast = qobject_cast<W*>(w)) return cast;
        return nullptr;
    }
};

// Goes through the weapon type switch and the growth of the attacker set, checking after the main
// steps that the table still equals the totals of the calculation.
TEST_F(MathhammerScreenTest, ResultsFollowTheEngineTheWeaponTypeAndTheAttackers) {
    auto screen = open(arguments());
    ASSERT_FALSE(screen->isLoading());
    ASSERT_EQ(rows(*screen).size(), 6u);
    MathhammerCalculation& calc = screen->calculation();
    // The targets are fetched anew on each call, so the comparison uses the current state. Row and
    // target share an index, which holds here because none is hidden.
    auto expectTotals = [&] {
        const auto targets = calc.targetDefinitions();
        for (int row = 0; row < 6; ++row) {
            const auto [damage, kills] = calc.totalsFor(targets[static_cast<std::size_t>(row)]);
            EXPECT_EQ(cell(*screen, row, 6).toStdString(), formatFixed(damage, 2));
            EXPECT_EQ(cell(*screen, row, 7).toStdString(), formatFixed(kills, 2));
        }
    };
    expectTotals();
    const QString rangedDamage = cell(*screen, 0, 6);
    screen->findChild<QPushButton*>("mathhammer.melee")->click();
    // Five rifles make 5 × 2 = 10 attacks and five knives 5 × 3 = 15, with the same skill,
    // strength, AP and damage, so the shown average has to change.
    EXPECT_NE(cell(*screen, 0, 6), rangedDamage);
    EXPECT_EQ(calc.breakdownsFor(calc.targetDefinitions()[0]).front().name, "Close combat weapon");
    expectTotals();

    screen->findChild<QPushButton*>("mathhammer.ranged")->click();
    addFirstCandidate(*screen);
    // The added unit carries the same rifle profile and so the same key. Its two rifles join the
    // existing entry, 5 + 2 = 7, instead of making a new one.
    EXPECT_EQ(*calc.profileCounts.find(profileKey(rifle)), 7);
    expectTotals();
    // Three more after the one above make 1 + 1 + 3 = 5 attackers. One of the five candidates is
    // still free at that point, so the button goes away because of the limit on attackers.
    for (int i = 0; i < 3; ++i) addFirstCandidate(*screen);
    EXPECT_EQ(calc.attackers.units().size(), 5u);
    EXPECT_EQ(screen->findChild<QPushButton*>("mathhammer.addUnit"), nullptr);

    // The record follows the attacker set and is gone with the screen.
    const auto record = awaitValue(MathhammerRecordStorage::load(secure));
    // The assertion guards the dereference below. The stored name is the first unit's name plus
    // the number of the others, here four.
    ASSERT_TRUE(record.record);
    EXPECT_EQ(record.record->selectionName, "Intercessor Squad + 4 more");
    // Destroying the screen has to remove the record. The load then reports it as missing, which
    // is a different outcome from an unreadable one.
    screen.reset();
    EXPECT_EQ(awaitValue(MathhammerRecordStorage::load(secure)).problem, RecordProblem::missing);
}

// An attack beyond the exact calculation shows its figures as estimates, and the note says so.
TEST_F(MathhammerScreenTest, AFigureBeyondTheExactCalculationIsMarkedAsAnEstimate) {
    const Profile swarm = weapon("Swarm", "24\"", "10", "4");
    InsertionOrderedMap<int> counts;
    // 2000 weapons with 10 attacks each make 20,000 attacks, enough to push the calculation from
    // exact figures to estimates.
    counts.set(profileKey(swarm), 2000);
    auto screen = open(mathhammerArguments({"u1", "Swarm", "e1", 1, 0}, {swarm}, counts));
    ASSERT_FALSE(screen->isLoading());
    const auto [damage, kills] = screen->calculation().totalsFor(screen->calculation().targetDefinitions()[0]);
    // Only the prefix differs from an exact figure: the number keeps its two decimals and still
    // comes from totalsFor().
    EXPECT_EQ(cell(*screen, 0, 6).toStdString(), "≈ " + formatFixed(damage, 2));
    EXPECT_EQ(cell(*screen, 0, 7).toStdString(), "≈ " + formatFixed(kills, 2));
    auto* note = screen->findChild<QLabel*>("mathhammer.killsNote");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().contains(QStringLiteral("≈ an estimate"))) << note->text().toStdString();

    // An ordinary attack shows plain figures.
    screen = open(arguments());
    // The assignment above builds and loads the new screen before it destroys the old one, so both
    // exist for a while. The lookups go through the new screen and cannot pick up the old one's
    // labels.
    EXPECT_FALSE(cell(*screen, 0, 6).contains(QStringLiteral("≈")));
    EXPECT_FALSE(screen->findChild<QLabel*>("mathhammer.killsNote")->text().contains(QStringLiteral("≈")));
}

// Checks that a change is not lost when the screen goes away before the event loop has run again.
TEST_F(MathhammerScreenTest, ClosingRightAfterAChangeStillStoresIt) {
    auto screen = open(arguments(false));
    EXPECT_EQ(screen->findChild<QPushButton*>("mathhammer.addUnit"), nullptr);
    screen->changeSettings([](MathhammerSettings& s) { s.hitModifier = 1; });
    // No events are processed between the change and this line. A save that relied on the screen
    // still being there at the next turn of the loop would fail here.
    screen.reset();
    processEvents();
    EXPECT_EQ(prefs->get(Prefs::mathhammerModifiers)["mathhammer_hitModifier"], 1);

    screen = open(arguments(false));
    EXPECT_EQ(screen->calculation().settings.hitModifier, 1);
    screen->findChild<QPushButton*>("mathhammer.reset")->click();
    processEvents();
    // A reset stores an empty object, not a set of defaults written out, so an untouched setting
    // leaves no key behind.
    EXPECT_EQ(prefs->get(Prefs::mathhammerModifiers), Json::object());
}

// Follows one custom target from creation to deletion and checks, along the way, both the
// calculation and the stored preferences.
TEST_F(MathhammerScreenTest, CustomTargetsAddValidateHideReorderAndDelete) {
    auto screen = open(arguments(false));
    screen->findChild<QPushButton*>("mathhammer.addCustomTarget")->click();
    processEvents();
    auto& calc = screen->calculation();
    ASSERT_EQ(calc.customTargets.size(), 1u);
    // The six built-in targets take rows 0 to 5, so the first custom one appears on row 6.
    EXPECT_EQ(cell(*screen, 6, 1), "Custom Target 1");
    const std::string id = calc.customTargets[0]["id"];
    // The number "0" is outside the accepted range. The whole save is refused, so the valid new
    // name is not taken over either.
    EXPECT_FALSE(screen->saveCustomTarget(id, "Boyz", "0", "5", "1", ""));
    EXPECT_EQ(calc.customTargets[0]["name"], "Custom Target 1");
    // The name is trimmed before it is stored, and the empty toughness is accepted and becomes 1.
    // An empty field is thus treated differently from a zero typed into the number field.
    EXPECT_TRUE(screen->saveCustomTarget(id, "  Boyz  ", "10", "", "1", ""));
    EXPECT_EQ(calc.customTargets[0]["name"], "Boyz");
    EXPECT_EQ(calc.customTargets[0]["toughness"], 1);
    processEvents();
    EXPECT_EQ(prefs->entriesOf(Prefs::mathhammerTargets).size(), 1u);

    // Adding a target can leave its editor open, so it is dismissed before the table is used.
    if (screen->editor()) screen->editor()->reject();
    processEvents();
    screen->toggleHide("Light Infantry", std::nullopt);
    // One of seven rows is hidden, which leaves six. A built-in target is remembered by its name
    // in its own preference, and "unhide" brings the row back.
    EXPECT_EQ(rows(*screen).size(), 6u);
    EXPECT_EQ(prefs->get(Prefs::mathhammerHiddenDefaultTargets), QStringList{"Light Infantry"});
    screen->findChild<QPushButton*>("mathhammer.unhide")->click();
    processEvents();
    EXPECT_EQ(rows(*screen).size(), 7u);

    const QString second = cell(*screen, 1, 1);
    // The second argument is a slot between rows, not a final index. With seven rows, slot 7 lies
    // behind the last one, so the moved row ends up at index 6 and the former second row becomes
    // the first.
    screen->reorderTargets(0, 7);
    EXPECT_EQ(cell(*screen, 0, 1), second);
    EXPECT_EQ(cell(*screen, 6, 1), "Light Infantry");
    // Order has no influence on the figures, so a move must not throw away results already worked
    // out.
    EXPECT_TRUE(calc.cached("Light Infantry"));

    screen->deleteCustomTarget(id);
    processEvents();
    EXPECT_TRUE(calc.customTargets.empty());
    EXPECT_TRUE(prefs->entriesOf(Prefs::mathhammerTargets).empty());
    // In the order list a custom target goes by "custom_" plus its id. Deleting it has to clean up
    // that list too, not just the entry itself.
    EXPECT_FALSE(prefs->get(Prefs::mathhammerTargetOrder).contains(QString::fromStdString("custom_" + id)));
}

TEST_F(MathhammerScreenTest, WithoutArgumentsTheScreenRestoresTheRecordOrStaysLoading) {
    {
        // The inner scope destroys this screen before the record is saved below. Closing a screen
        // can clear the record, so the two must not overlap.
        auto none = std::make_unique<MathHammerScreen>(QVariant());
        processEvents(50);
        EXPECT_TRUE(none->isLoading());
    }
    MathhammerRecord record;
    // Only an id, a name and one weapon are set, and no count. The restored weapon is then counted
    // once, as the last expectation checks.
    record.selectionId = "u9";
    record.selectionName = "Restored";
    record.weaponProfiles = {rifle};
    awaitValue(MathhammerRecordStorage::save(secure, record));
    auto screen = open(QVariant());
    ASSERT_FALSE(screen->isLoading());
    EXPECT_EQ(screen->calculation().attackers.title(), "Restored");
    EXPECT_EQ(screen->calculation().breakdownsFor(screen->calculation().targetDefinitions()[0]).front().count, 1);
}


TEST_F(MathhammerScreenTest, TheUnitPickerListsTheFreeCandidatesWithTheirPoints) {
    // The callback below refers to this vector, so it is declared before the screen and therefore
    // destroyed after it.
    std::vector<MathhammerAttacker> offered{unit("u2", {rifle}, 2)};
    InsertionOrderedMap<int> counts;
    counts.set(profileKey(rifle), 5);
    auto screen = open(mathhammerArguments({"u1", "Intercessor Squad", "e1", 1, 90}, {rifle, knife}, counts,
                                           [&] { return offered; }));
    EXPECT_EQ(screen->findChild<QLabel*>("mathhammer.points")->text(), "90 pts");
    // A single attacker gets no chip; "Add unit" stands alone.
    EXPECT_EQ(screen->findChild<QWidget*>("mathhammer.attacker"), nullptr);
    screen->findChild<QPushButton*>("mathhammer.addUnit")->click();
    processEvents();
    QWidget* sheet = shown<QWidget>("mathhammer.unitPicker");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChildren<QPushButton*>("mathhammer.candidate").size(), 1);
    EXPECT_EQ(sheet->findChild<QLabel*>("mathhammer.candidatePoints")->text(), "40 pts");
    // The key goes to the widget that has the focus, as it would for a user. Without a focused
    // widget the sheet itself receives it.
    pressOn(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
    processEvents();
    EXPECT_EQ(screen->calculation().attackers.units().size(), 1u) << "a dismissed sheet changes nothing";

    addFirstCandidate(*screen);
    EXPECT_EQ(screen->calculation().attackers.units().size(), 2u);
    EXPECT_EQ(screen->findChild<QLabel*>("mathhammer.title")->text(), "Intercessor Squad + 1 more");
    // The points of the attackers are summed: 90 from the arguments plus 40 from the added unit.
    EXPECT_EQ(screen->findChild<QLabel*>("mathhammer.points")->text(), "130 pts");
    // Chips exist only from the second attacker on, and then the original unit gets one as well,
    // hence two.
    EXPECT_EQ(screen->findChildren<QWidget*>("mathhammer.attacker").size(), 2);

    // Every candidate chosen: the sheet says so.
    screen->findChild<QPushButton*>("mathhammer.addUnit")->click();
    processEvents();
    QLabel* none = shown<QLabel>("mathhammer.noCandidates");
    ASSERT_NE(none, nullptr);
    // The callback still offers u2, but it is already an attacker. The picker leaves out units in
    // use and shows this text when nothing remains.
    EXPECT_EQ(none->text(), "No other units with weapons in this list.");
    pressOn(none, Qt::Key_Escape);

    // Removing the second attacker brings back the single-unit bar.
    auto removes = screen->findChildren<QToolButton*>("mathhammer.removeAttacker");
    ASSERT_EQ(removes.size(), 2);
    // Both attackers have a remove button, and the last one belongs to the unit added later.
    removes.back()->click();
    processEvents();
    EXPECT_EQ(screen->calculation().attackers.units().size(), 1u);
    EXPECT_EQ(screen->findChild<QWidget*>("mathhammer.attacker"), nullptr);
    // Removing a unit takes back just its own share of the merged entry: 7 - 2 leaves the original
    // 5.
    EXPECT_EQ(*screen->calculation().profileCounts.find(profileKey(rifle)), 5);
}

// Opened on a tab, as a unit tile opens it: the attacker bar is there from the start, and the
// page's back arrow leaves the calculator.
TEST_F(MathhammerScreenTest, OnATabTheAttackerBarShowsAndTheBackArrowLeaves) {
    Navigator* nav = tab(1);
    ASSERT_EQ(nav->depth(), 1);
    // Leaving the page destroys the screen, so the test holds it in a QPointer, which turns null
    // at that moment. A plain pointer would dangle at the end of the test.
    QPointer<MathHammerScreen> screen = new MathHammerScreen(arguments());
    (void)nav->push(screen, RouteSettings{QStringLiteral("/mathhammer"), {}});
    waitUntil([&] { return screen && !screen->isLoading(); }, std::chrono::seconds(5));
    processEvents(20);
    ASSERT_TRUE(screen);
    // The search is for visible widgets on purpose: a bar that exists but was never shown would
    // satisfy findChild().
    EXPECT_TRUE(shown<QPushButton>("mathhammer.addUnit")) << "the attacker bar before any toggle";
    addFirstCandidate(*screen);
    EXPECT_TRUE(shown<QPushButton>("mathhammer.addUnit")) << "the attacker bar after adding a unit";
    EXPECT_EQ(screen->findChildren<QWidget*>("mathhammer.attacker").size(), 2);
    for (QWidget* chip : screen->findChildren<QWidget*>("mathhammer.attacker")) EXPECT_TRUE(chip->isVisible());
    saveShot(window_.get(), QStringLiteral("mathhammer_on_tab"));

    QToolButton* back = shown<QToolButton>("pageBack");
    // Other pages may have a back arrow of the same name. The ancestor check makes sure that the
    // one found belongs to this screen.
    ASSERT_TRUE(back && screen->isAncestorOf(back));
    back->click();
    processEvents(20);
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_FALSE(screen) << "the calculator is gone";
}

// Keyword chips and attacker chips are readable on the chip colour in every palette.
TEST_F(MathhammerScreenTest, ChipTextIsReadableInEveryPalette) {
    // Works on a copy, so the fixture's rifle keeps its "-" keyword. The key is taken after the
    // edit, which keeps the counts in line with the profile passed to the screen.
    Profile sharp = rifle;
    for (auto& c : sharp.characteristics)
        if (c.name == "Keywords") c.value = "Assault, Heavy";
    InsertionOrderedMap<int> counts;
    counts.set(profileKey(sharp), 5);
    // Eight hex digits are the form with alpha, which QColor reads as #AARRGGBB. The first group
    // is the background and the second the text colour.
    const QRegularExpression colours(QStringLiteral("background: (#[0-9a-fA-F]{8}); color: (#[0-9a-fA-F]{8})"));
    for (const char* theme : AppColors::themeNames()) {
        SCOPED_TRACE(theme);
        // The palette is applied before the screen is created, so the chips are styled with it
        // from the start.
        AppColors::applyTheme(QString::fromLatin1(theme));
        auto screen = open(mathhammerArguments({"u1", "Intercessor Squad", "e1", 1, 90}, {sharp}, counts, {}));
        // The printed keywords are buttons (a click takes the keyword off).
        const auto chips = screen->findChildren<QToolButton*>("mathhammer.printedKeyword");
        ASSERT_FALSE(chips.empty());
        for (QToolButton* chip : chips) {
            const auto m = colours.match(chip->styleSheet());
            // Without a match both captures would be empty and the contrast meaningless, so a
            // changed style sheet format stops the test here.
            ASSERT_TRUE(m.hasMatch()) << chip->styleSheet().toStdString();
            EXPECT_GE(AppTheme::contrast(QColor(m.captured(2)), QColor(m.captured(1))), 4.5) << chip->text().toStdString();
        }
    }
}

TEST_F(MathhammerScreenTest, ResultsLiveInTheResultsPaneWhenWideAndAtTheColumnEndOtherwise) {
    // The pane is left visible this time, since its placement is the subject.
    auto screen = open(arguments(false), false);
    processEvents(20);
    ASSERT_TRUE(screen->resultsSideBySide());
    // This pointer is used again after the toggle and the resize. The test relies on the pane
    // being hidden and shown rather than rebuilt, with the results section moving between it and
    // the column.
    QWidget* pane = screen->findChild<QWidget*>("mathhammer.resultsPane");
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isAncestorOf(screen->resultsSection()));
    EXPECT_EQ(rows(*screen).size(), 6u);

    // The toggle hides the pane: the results come back to the end of the input column.
    auto* toggle = screen->findChild<SplitPaneToggleButton*>();
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    processEvents(20);
    EXPECT_FALSE(screen->resultsSideBySide());
    QWidget* column = screen->findChild<QWidget*>("mathhammer.column");
    EXPECT_TRUE(column->isAncestorOf(screen->resultsSection()));
    // Placement and layout are separate: at 1400 pixels the results are still a table although
    // they now stand in the column. Only the narrow window below turns them into cards.
    EXPECT_TRUE(screen->resultsSection()->isWide());
    toggle->click();
    processEvents(20);
    EXPECT_TRUE(pane->isAncestorOf(screen->resultsSection()));

    // Narrow: one column of cards.
    screen->resize(700, 900);
    processEvents(50);
    EXPECT_FALSE(screen->resultsSideBySide());
    EXPECT_TRUE(column->isAncestorOf(screen->resultsSection()));
    EXPECT_FALSE(screen->resultsSection()->isWide());
    auto& calc = screen->calculation();
    const auto [damage, kills] = calc.totalsFor(calc.targetDefinitions()[0]);
    // Cards have no numbered columns, so the figures are found by label name and carry a caption,
    // while the value itself is formatted as in the table.
    EXPECT_EQ(rows(*screen)[0]->findChild<QLabel*>("mathhammer.avgDamage")->text().toStdString(), "Avg Dmg: " + formatFixed(damage, 2));
    EXPECT_EQ(rows(*screen)[0]->findChild<QLabel*>("mathhammer.avgKills")->text().toStdString(), "Avg Kills: " + formatFixed(kills, 2));
}

TEST_F(MathhammerScreenTest, HelpDialogShowsItsTextAndEnterClosesIt) {
    auto screen = open(arguments(false));
    screen->findChild<QToolButton*>("mathhammer.help")->click();
    processEvents();
    auto* dialog = shown<QDialog>("mathhammer.helpDialog");
    ASSERT_NE(dialog, nullptr);
    const QString text = dialog->findChild<QLabel*>("mathhammer.helpText")->text();
    EXPECT_TRUE(text.startsWith("This screen helps you quickly and conveniently estimate average damage"));
    // Three blank lines separate four paragraphs.
    EXPECT_EQ(text.count("\n\n"), 3);
    EXPECT_TRUE(text.endsWith("the probability of achieving specific outcomes at each attack step."));
    pressOn(keyTarget(dialog), Qt::Key_Return);
    processEvents();
    EXPECT_EQ(shown<QDialog>("mathhammer.helpDialog"), nullptr);
}

TEST_F(MathhammerScreenTest, SteppersTakeTheArrowKeysAndTheResultsFollowEachChange) {
    auto screen = open(arguments(false));
    auto& calc = screen->calculation();
    auto* panel = screen->findChild<MathhammerModifierPanel*>();
    ASSERT_NE(panel, nullptr);
    // Controls are looked up by the name of the setting. The cast gives null if the control is
    // missing or of another kind.
    auto* hit = qobject_cast<ModifierStepper*>(panel->control("hitModifier"));
    ASSERT_NE(hit, nullptr);
    // Strong focus means that both Tab and a click reach the stepper, without which the arrow keys
    // would have no target.
    EXPECT_EQ(hit->focusPolicy(), Qt::StrongFocus);
    const QString before = cell(*screen, 0, 6);
    hit->setFocus();
    pressOn(hit, Qt::Key_Up);
    EXPECT_EQ(calc.settings.hitModifier, 1);
    EXPECT_EQ(hit->text(), "+1 to Hit");
    EXPECT_NE(cell(*screen, 0, 6), before);
    EXPECT_EQ(cell(*screen, 0, 6).toStdString(), formatFixed(calc.totalsFor(calc.targetDefinitions()[0]).first, 2));
    // The value is already 1, so the first press makes it 2 and the other two must have no effect.
    for (int i = 0; i < 3; ++i) pressOn(hit, Qt::Key_Up);
    EXPECT_EQ(calc.settings.hitModifier, 2) << "the arrows stop at the range";
    // Compares the pointer itself. If the panel replaced its steppers on each change, the focus
    // would be lost after one key press.
    EXPECT_EQ(panel->control("hitModifier"), hit) << "the stepper is kept, and with it the focus";
    pressOn(hit, Qt::Key_Space);
    EXPECT_EQ(calc.settings.hitModifier, 0);
    // With the modifier back at zero the summary label still exists but is hidden, so visibility
    // is tested here and not presence.
    EXPECT_EQ(screen->findChild<QLabel*>("mathhammer.activeModifiers")->isVisible(), false);

    // A row that appears with its condition, and a critical stepper's inverted arrows.
    pressOn(panel->control("woundModifier"), Qt::Key_Down);
    // The condition row is there only while the wound modifier is set. The key press above took it
    // to -1 and so created the row.
    ASSERT_NE(panel->control("woundModifierCondition"), nullptr);
    pressOn(panel->control("woundModifierCondition"), Qt::Key_Up);
    EXPECT_EQ(calc.settings.woundModifierCondition, "s_le_t");
    EXPECT_EQ(screen->findChild<QLabel*>("mathhammer.activeModifiers")->text(), "Wound: -1, Wound if S ≤ T");
    auto* crit = qobject_cast<ModifierStepper*>(panel->control("criticalHitOn"));
    pressOn(crit, Qt::Key_Up);
    // Up improves the attacker's chances, so for a critical threshold it lowers the number needed.
    // A 5 or more comes up on two of six faces, against one for a 6.
    EXPECT_EQ(calc.settings.criticalHitOn, 5);
    EXPECT_EQ(crit->look(), StepperLook::raised);

    // Toggles: ranged ones make way for "Charged" in melee, and keep their flags.
    auto* cover = qobject_cast<QPushButton*>(panel->control("cover"));
    ASSERT_NE(cover, nullptr);
    cover->click();
    processEvents();
    EXPECT_TRUE(calc.settings.cover);
    screen->findChild<QPushButton*>("mathhammer.melee")->click();
    processEvents();
    // control() gives null for a row that the current weapon type does not offer. The setting
    // behind it stays true, so it is not lost by a visit to melee.
    EXPECT_EQ(panel->control("cover"), nullptr);
    EXPECT_NE(panel->control("charged"), nullptr);
    EXPECT_TRUE(calc.settings.cover);
}

TEST_F(MathhammerScreenTest, TheWithinRangeDialogSetsClearsAndCancels) {
    auto screen = open(arguments(false));
    auto& calc = screen->calculation();
    // The dialog is looked up again after each click, because the earlier one has been closed.
    auto openDialog = [&]() -> QDialog* {
        screen->findChild<QPushButton*>("mathhammer.withinRange")->click();
        processEvents();
        return shown<QDialog>("mathhammer.withinRangeDialog");
    };
    QDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>("mathhammer.withinRangeField");
    // An unset range is stored as 0 but shown as an empty field. In the same way the button reads
    // "Within Range" instead of naming a distance of zero.
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(field->maxLength(), 2);
    field->setText("7");
    pressOn(keyTarget(dialog), Qt::Key_Return);
    EXPECT_EQ(calc.settings.withinRange, 7);
    EXPECT_EQ(screen->findChild<QPushButton*>("mathhammer.withinRange")->text(), "Within 7\"");

    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("mathhammer.withinRangeField")->text(), "7");
    dialog->findChild<QLineEdit*>("mathhammer.withinRangeField")->setText("12");
    pressOn(keyTarget(dialog), Qt::Key_Escape);
    // The field held "12" when Escape was pressed. The setting stays 7 because the text is taken
    // over only on acceptance.
    EXPECT_EQ(calc.settings.withinRange, 7) << "Escape cancels";

    dialog = openDialog();
    dialog->findChild<QPushButton*>("mathhammer.withinRangeClear")->click();
    processEvents();
    EXPECT_EQ(calc.settings.withinRange, 0);
    EXPECT_EQ(screen->findChild<QPushButton*>("mathhammer.withinRange")->text(), "Within Range");
}

TEST_F(MathhammerScreenTest, TheWeaponTableChoosesVariantsAndExcludesWeapons) {
    // Two profiles whose names share the part before " - " are variants of one weapon. The arrow
    // and the suffix tell them apart, and the table shows them as a single group with a choice.
    Profile standard = weapon("➤ Plasma gun - standard", "24\"", "1", "7");
    Profile supercharge = weapon("➤ Plasma gun - supercharge", "24\"", "1", "8");
    Profile split = weapon("Storm bolter", "24\"", "2 ■ 4", "4");
    InsertionOrderedMap<int> counts;
    // Only the first variant has a count. The group is still shown as x3, and the choice of
    // variant below decides which profile is calculated.
    counts.set(profileKey(standard), 3);
    auto screen = open(mathhammerArguments({"u1", "Squad", "e1", 1, 0}, {standard, supercharge, split, knife}, counts));
    auto& calc = screen->calculation();
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& b : calc.breakdownsFor(calc.targetDefinitions()[0])) out.push_back(b.name);
        return out;
    };
    auto* weapons = screen->findChild<QWidget*>("mathhammer.weapons");
    auto* group = weapons->findChild<QWidget*>("mathhammer.weaponGroup");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->findChild<QLabel*>("mathhammer.weaponName")->text(), "Plasma gun (x3)");
    auto radios = group->findChildren<QRadioButton*>("mathhammer.variant");
    ASSERT_EQ(radios.size(), 2);
    EXPECT_EQ(radios[0]->text(), "standard");
    EXPECT_TRUE(radios[0]->isChecked());
    // One variant at a time takes part, the first by default. The knife is absent because the
    // ranged view is active.
    EXPECT_EQ(names(), (std::vector<std::string>{"➤ Plasma gun - standard", "Storm bolter"}));
    radios[1]->click();
    processEvents();
    EXPECT_EQ(names(), (std::vector<std::string>{"➤ Plasma gun - supercharge", "Storm bolter"}));
    EXPECT_EQ(cell(*screen, 0, 6).toStdString(), formatFixed(calc.totalsFor(calc.targetDefinitions()[0]).first, 2));

    // A value with "■" shows one part per piece.
    QStringList parts;
    // Plain values have a single label, so asking for two labels picks out the split attacks value
    // "2 ■ 4". The separator stays with the second part.
    for (QWidget* cellWidget : weapons->findChildren<QWidget*>("mathhammer.characteristic"))
        if (cellWidget->property("characteristic").toString() == "A" && cellWidget->findChildren<QLabel*>().size() == 2)
            for (QLabel* l : cellWidget->findChildren<QLabel*>()) parts << l->text();
    EXPECT_EQ(parts, (QStringList{"2", "■ 4"}));

    // Clearing the group's box excludes both variants.
    weapons = screen->findChild<QWidget*>("mathhammer.weapons");
    // The table is fetched again above, as the earlier pointers may be out of date after the
    // variant was changed.
    auto* box = weapons->findChild<QWidget*>("mathhammer.weaponGroup")->findChild<QCheckBox*>("mathhammer.include");
    EXPECT_EQ(box->toolTip(), "Included, tap to exclude");
    box->click();
    processEvents();
    EXPECT_EQ(names(), std::vector<std::string>{"Storm bolter"});
    // Both keys are excluded even though only the supercharge variant was chosen, so the exclusion
    // does not hang on the selected radio button.
    EXPECT_EQ(calc.excludedProfileKeys.count(profileKey(standard)), 1u);
    EXPECT_EQ(calc.excludedProfileKeys.count(profileKey(supercharge)), 1u);

    // The melee view lists the knife; a unit without melee weapons says so.
    screen = open(mathhammerArguments({"u1", "Squad", "e1", 1, 0}, {standard}, counts));
    screen->findChild<QPushButton*>("mathhammer.melee")->click();
    processEvents();
    auto* none = screen->findChild<QLabel*>("mathhammer.noWeaponsOfType");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), "No melee weapons found");
    // An expanded row must cope with an empty breakdown: it shows a message in place of the table.
    rows(*screen)[0]->findChild<QToolButton*>("mathhammer.expand")->click();
    processEvents();
    auto* empty = rows(*screen)[0]->findChild<QLabel*>("mathhammer.noWeapons");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "No weapons available for calculation");
}

TEST_F(MathhammerScreenTest, TheEditorValidatesSavesOnEnterCancelsOnEscapeAndClosesWhenItsTargetGoes) {
    auto screen = open(arguments(false));
    auto& calc = screen->calculation();
    screen->findChild<QPushButton*>("mathhammer.addCustomTarget")->click();
    processEvents(20);
    CustomTargetEditor* editor = screen->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowTitle(), "Edit Custom Target 1");
    EXPECT_EQ(editor->field("name")->text(), "Custom Target 1");
    EXPECT_EQ(editor->field("points")->text(), "");
    const std::string id = calc.customTargets[0]["id"];

    editor->field("number")->setText("0");
    // Enter goes to the widget that would receive keys in the editor, so this takes the same path
    // as typing.
    pressOn(keyTarget(editor), Qt::Key_Return);
    EXPECT_EQ(snackbarTitle(), "Invalid Input");
    EXPECT_EQ(snackbarText(), "Please enter valid values (1-99 for numbers, non-empty name)");
    // A refused save keeps the editor open, so the input can be corrected, and leaves the stored
    // number at 1.
    EXPECT_TRUE(screen->editor());
    EXPECT_EQ(calc.customTargets[0]["number"], 1);

    editor->field("number")->setText("10");
    editor->field("name")->setText("  Boyz ");
    editor->field("toughness")->setText("");
    pressOn(keyTarget(editor), Qt::Key_Return);
    processEvents();
    EXPECT_FALSE(screen->editor());
    EXPECT_EQ(calc.customTargets[0]["name"], "Boyz");
    EXPECT_EQ(calc.customTargets[0]["number"], 10);
    // The emptied toughness field becomes 1, the same rule that saveCustomTarget() shows when it
    // is called directly.
    EXPECT_EQ(calc.customTargets[0]["toughness"], 1);
    EXPECT_EQ(cell(*screen, 6, 1), "Boyz");

    // A tap on the custom row opens its editor; a choice writes at once and stays after Escape.
    screen->resultsSection()->tap(6);
    processEvents();
    editor = screen->editor();
    ASSERT_NE(editor, nullptr);
    auto* damage = editor->findChild<QComboBox*>("mathhammer.choice.damageModifier");
    damage->setCurrentIndex(2);
    // Qt emits activated() only for a choice made by the user, not for setCurrentIndex(), so the
    // signal is sent by hand. Index 2 stands for a modifier of -2.
    emit damage->activated(2);
    EXPECT_EQ(calc.customTargets[0]["damageModifier"], -2);
    pressOn(keyTarget(editor), Qt::Key_Escape);
    processEvents();
    EXPECT_FALSE(screen->editor());
    // Choices are written at once, unlike the text fields, so Escape has nothing to take back
    // here. The stored entry below agrees.
    EXPECT_EQ(calc.customTargets[0]["damageModifier"], -2);
    EXPECT_EQ(prefs->entriesOf(Prefs::mathhammerTargets).front().second["damageModifier"], -2);

    // The target removed elsewhere: the reload closes its open editor.
    editor = screen->showEditCustomTargetDialog(0);
    ASSERT_NE(editor, nullptr);
    awaitValue(prefs->removeEntry(Prefs::mathhammerTargets, id));
    // Removing the entry alone does not reproduce a change from elsewhere. This signal, with the
    // target's id after the slash, is what makes the screen reload.
    emit prefs->remoteChanged(QString::fromStdString("mathhammer.target/" + id));
    // The reload finishes at a later turn of the event loop, so the test waits for the editor to
    // go instead of checking at once.
    waitUntil([&] { return !screen->editor(); }, std::chrono::seconds(2));
    EXPECT_FALSE(screen->editor());
    EXPECT_TRUE(calc.customTargets.empty());
    EXPECT_EQ(rows(*screen).size(), 6u);
}

TEST_F(MathhammerScreenTest, DeletingACustomTargetAsksFirst) {
    auto screen = open(arguments(false));
    screen->addCustomTarget();
    processEvents(20);
    if (screen->editor()) screen->editor()->reject();
    processEvents();
    auto* del = rows(*screen)[6]->findChild<QToolButton*>("mathhammer.deleteTarget");
    ASSERT_NE(del, nullptr);
    // Built-in targets can be hidden but not deleted, so their rows have no such button.
    EXPECT_EQ(rows(*screen)[0]->findChild<QToolButton*>("mathhammer.deleteTarget"), nullptr);
    del->click();
    processEvents();
    // The message box is found by its type and visibility, since no object name is used for it
    // here.
    auto openMessage = []() -> MessageDialog* {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* m = qobject_cast<MessageDialog*>(w); m && m->isVisible()) return m;
        return nullptr;
    };
    MessageDialog* dialog = openMessage();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Delete Custom Target");
    EXPECT_EQ(dialog->messageLabel()->text(), "Are you sure you want to delete \"Custom Target 1\"? This cannot be undone.");
    dialog->press("Cancel");
    processEvents();
    EXPECT_EQ(screen->calculation().customTargets.size(), 1u);
    // The button is looked up again instead of reusing the first pointer, in case the row was
    // rebuilt after the cancelled question.
    rows(*screen)[6]->findChild<QToolButton*>("mathhammer.deleteTarget")->click();
    processEvents();
    dialog = openMessage();
    ASSERT_NE(dialog, nullptr);
    dialog->press("Delete");
    processEvents(20);
    EXPECT_TRUE(screen->calculation().customTargets.empty());
    EXPECT_EQ(rows(*screen).size(), 6u);
}

TEST_F(MathhammerScreenTest, TargetsDragAfterAShortHoldAndATapExpandsTheBreakdown) {
    auto screen = open(arguments(false));
    auto& calc = screen->calculation();
    MathhammerResultsSection* section = screen->resultsSection();
    // These are copies of the texts, so they stay valid when the rows are moved later.
    const QString first = cell(*screen, 0, 1), second = cell(*screen, 1, 1);
    calc.breakdownsFor(calc.targetDefinitions()[0]);

    // A press released before the hold is a tap: a built-in target expands.
    MathhammerTargetEntry* entry = rows(*screen)[0];
    sendMouse(entry, QEvent::MouseButtonPress, QPoint(20, 8), Qt::LeftButton, Qt::LeftButton);
    sendMouse(entry, QEvent::MouseButtonRelease, QPoint(20, 8), Qt::LeftButton, Qt::NoButton);
    processEvents();
    // The row is fetched again because the tap may have rebuilt the entries.
    auto* table = rows(*screen)[0]->findChild<QWidget*>("mathhammer.breakdownTable");
    ASSERT_NE(table, nullptr);
    const auto breakdowns = calc.breakdownsFor(calc.targetDefinitions()[0]);
    const auto rowsShown = table->findChildren<QWidget*>("mathhammer.breakdownRow");
    ASSERT_EQ(rowsShown.size(), static_cast<qsizetype>(breakdowns.size()));
    QStringList texts;
    for (QLabel* l : rowsShown[0]->findChildren<QLabel*>()) texts << l->text();
    QStringList expected;
    for (const std::string& t : breakdownCellTexts(breakdowns[0], false)) expected << QString::fromStdString(t);
    EXPECT_EQ(texts, expected);
    // Expansion is tracked by the target's order id and not by its row, so it can follow the
    // target through a reorder.
    EXPECT_TRUE(section->isExpanded(QString::fromStdString(calc.targetDefinitions()[0]["_orderId"].get<std::string>())));

    // Held, then dragged below the last entry: the first goes to the end.
    entry = rows(*screen)[0];
    sendMouse(entry, QEvent::MouseButtonPress, QPoint(20, 8), Qt::LeftButton, Qt::LeftButton);
    // Waits 100 ms beyond the hold time so that a slow timer does not turn the drag into a tap.
    processEvents(MathhammerTargetEntry::kHoldMs + 100);
    ASSERT_TRUE(entry->isDragging());
    const QPoint below = rows(*screen).back()->geometry().bottomLeft() + QPoint(20, 4);
    // The geometry of an entry is in its parent's coordinates, while a mouse event needs those of
    // the entry that was pressed. The point lies 4 pixels below the last row.
    const QPoint local = entry->mapFrom(entry->parentWidget(), below);
    sendMouse(entry, QEvent::MouseMove, local, Qt::NoButton, Qt::LeftButton);
    // Six rows have seven slots, 0 to 6, and 6 is the one behind the last row. Once the dragged
    // row has left its place it lands at index 5.
    EXPECT_EQ(section->dropSlot(entry->mapTo(section, local)), 6);
    sendMouse(entry, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
    processEvents();
    EXPECT_EQ(cell(*screen, 0, 1), second);
    EXPECT_EQ(cell(*screen, 5, 1), first);
    EXPECT_TRUE(calc.cached(first.toStdString())) << "a reorder keeps the cached results";

    // Ctrl+Down moves the focused entry one place.
    rows(*screen)[0]->setFocus();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::ControlModifier);
    // sendEvent() delivers at once and takes no ownership, which is why an event on the stack can
    // be used here.
    QApplication::sendEvent(rows(*screen)[0], &down);
    processEvents();
    EXPECT_EQ(cell(*screen, 1, 1), second);
}

}  // namespace
}  // namespace tallyhorn::test
