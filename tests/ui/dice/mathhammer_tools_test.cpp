// The calculator's simulation view, weapon edits, reference targets and summary export, driven
// through the screen as a player drives them.
#include "ui/dice/mathhammer_screen.h"

#include "app/account/secure_storage_service.h"
#include "app/settings/preference_store.h"
#include "app/base/service_registry.h"
#include "core/dice/mathhammer_calculation.h"
#include "core/dice/mathhammer_summary.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/selection.h"
#include "ui/dice/mathhammer_results_section.h"
#include "ui/dice/custom_target_editor.h"
#include "ui/dice/monte_carlo_widget.h"
#include "ui/reference/reference_provider.h"
#include "app/reference/reference_data_provider.h"
#include "app/settings/key_value_store.h"
#include <QtWidgets/QListWidget>
#include "ui/base/split_pane_controller.h"
#include "ui/support/dialog_keys.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"
#include "ui/support/window_input.h"

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

// Opens a real MathHammerScreen over three made-up weapon profiles and checks what a player can
// observe. Tests act through widgets found by object name, or through the screen's own methods,
// and then read back calculation(), the widgets and the snackbars. Much of the screen's work
// finishes on the event loop, so processEvents, waitUntil or settled has to run between an action
// and its check. The service registry and the reference provider hook are shared by the whole
// process, so they are set before they are needed, and the hook is cleared after each test.
Profile mathhammerToolsWeapon(const std::string& name, const std::string& range, const std::string& a, const std::string& keywords = "-") {
    Profile p;
    p.name = name;
    // The order of the pairs matters: A lands at index 1, and the characteristic dialog test reads
    // characteristics[1] as A. The skill is named WS only when the range is exactly "Melee",
    // otherwise BS, which is why later lookups of the rifle's "BS" find a cell.
    for (auto [n, v] : std::vector<std::pair<std::string, std::string>>{
             {"Range", range}, {"A", a}, {range == "Melee" ? "WS" : "BS", "3+"}, {"S", "4"}, {"AP", "-1"}, {"D", "1"},
             {"Keywords", keywords}})
        p.characteristics.emplace_back(n, "", v);
    return p;
}

// Four datasheets of two factions, one of each a Legends unit; one fails to load.
class FakeReference : public ReferenceDataProvider {
public:
    static Unit unit(const std::string& id, const std::string& name, bool legends) {
        // The details hold nothing but the isLegends flag, the one fact besides the name that the
        // search list needs here.
        return {id, name, std::make_shared<const ReferenceJson>(ReferenceJson{{"isLegends", legends}})};
    }
    Future<std::vector<Unit>> getAllUnits() override {
        // The order is deliberately not the one the search shows: Old Guard comes first here and
        // last in the list, so an unsorted list would fail the test. The future is already
        // complete, but callers still wait for the screen to react to it.
        return Future<std::vector<Unit>>::ready(
            {unit("a", "Old Guard", true), unit("b", "Trooper Squad", false), unit("c", "Ork Boyz", false),
             unit("d", "Ork Legend", true), unit("x", "Broken", false)});
    }
    Future<std::vector<Unit>> getUnitsByFaction(std::string faction, bool) override {
        // The comparison is exact and case-sensitive. The datasheet test stores "Orks" as the
        // opponent's faction and so gets the two Ork units; another name gets a failed future, not
        // an empty list.
        if (faction != "Orks") return Future<std::vector<Unit>>::failed(std::make_exception_ptr(std::runtime_error("unknown")));
        return Future<std::vector<Unit>>::ready({unit("c", "Ork Boyz", false), unit("d", "Ork Legend", true)});
    }
    Future<UnitDetails> getUnitDetails(std::string id) override {
        // Unit "x" is listed by getAllUnits yet fails here, so a test can pick it from the list
        // and reach the failure at the second step, when its details are read.
        if (id == "x") return Future<UnitDetails>::failed(std::make_exception_ptr(std::runtime_error("bad details")));
        UnitDetails d;
        // The figures are strings, as on a datasheet, so the import has to parse them: "5" becomes
        // toughness 5 and "5+" becomes save 5. The composition gives the model count (min 10) and
        // the points (80).
        d.setOwned("miniatures", ReferenceJson::array({{{"name", "Boy"}, {"T", "5"}, {"W", "1"}, {"Sv", "5+"}}}));
        d.setOwned("unitComposition", ReferenceJson::array({{{"miniatures", {{{"name", "Boy"}, {"min", 10}}}}, {"points", 80}}}));
        d.setOwned("keywords", ReferenceJson::array({"Infantry", "Orks"}));
        return Future<UnitDetails>::ready(std::move(d));
    }
};

class MathhammerToolsTest : public ShellFixture {
protected:
    // GoogleTest builds a new fixture object for each test, so each one starts with a fresh
    // in-memory store and settings changed in one test do not reach the next.
    std::shared_ptr<PreferenceStore> prefs{PreferenceStore::memory()};
    // Two printed keywords, so that removing Heavy leaves "Assault" behind instead of an empty
    // list.
    Profile rifle = mathhammerToolsWeapon("Bolt rifle", "24\"", "2", "Assault, Heavy");
    // Given no count in open(), yet still expected among the ranged weapons that are simulated.
    Profile pistol = mathhammerToolsWeapon("Bolt pistol", "12\"", "1", "Pistol");
    // The only melee weapon, so excluding it leaves the melee side with nothing to simulate.
    Profile knife = mathhammerToolsWeapon("Close combat weapon", "Melee", "3");

    // The services have to be registered before open() builds a screen. Snackbars are cleared so
    // that a message left by an earlier test cannot satisfy a check in this one.
    void SetUp() override {
        ShellFixture::SetUp();
        ServiceRegistry::shared().put<PreferenceStore>(prefs);
        ServiceRegistry::shared().put<SecureStorageService>(std::make_shared<SecureStorageService>());
        clearSnackbars();
    }
    // An empty hook drops the lambda and the provider it captured, so the next test does not
    // inherit this one's reference data.
    void TearDown() override {
        setReferenceProviderHookForTests({});
        ShellFixture::TearDown();
    }

    // Returns a shown screen that the caller owns, after giving it up to five seconds to finish
    // loading. Counts are keyed by profileKey, five each for the rifle and the knife. The 90 in
    // the unit's arguments is the figure the summary test passes to generateTextSummary.
    std::unique_ptr<MathHammerScreen> open() {
        InsertionOrderedMap<int> counts;
        counts.set(profileKey(rifle), 5);
        counts.set(profileKey(knife), 5);
        auto screen = std::make_unique<MathHammerScreen>(
            mathhammerArguments({"u1", "Intercessor Squad", "e1", 1, 90}, {rifle, pistol, knife}, counts, {}));
        screen->resize(1400, 900);
        screen->show();
        waitUntil([&] { return !screen->isLoading(); }, std::chrono::seconds(5));
        // The split pane is hidden so that each test starts from the same layout. The controller
        // may be null, hence the check.
        if (screen->splitPaneController()) screen->splitPaneController()->setVisible(false);
        processEvents();
        return screen;
    }

    // Waits for a simulation to finish and returns the view that exists then, or null if there was
    // none to begin with. The screen is asked again on each pass and at the end because a change
    // may replace or close the view, so callers take the returned pointer anew after each change
    // instead of keeping an old one.
    static MonteCarloWidget* settled(MathHammerScreen& s) {
        MonteCarloWidget* view = s.monteCarloWidget();
        if (view) {
            EXPECT_TRUE(waitUntil([&] { return s.monteCarloWidget() && !s.monteCarloWidget()->isLoading(); }));
        }
        processEvents();
        return s.monteCarloWidget();
    }

    // Finds a cell by weapon and characteristic, or returns null. Hidden weapon blocks are
    // skipped, and the name is matched as a prefix so the label may carry more text after it.
    // "Bolt rifle" and "Bolt pistol" differ early enough not to be confused.
    static QWidget* characteristicCell(MathHammerScreen& s, const std::string& weaponName, const char* name) {
        for (QWidget* block : s.findChildren<QWidget*>("mathhammer.weapon")) {
            if (!block->isVisible()) continue;
            auto* label = block->findChild<QLabel*>("mathhammer.weaponName");
            if (!label || !label->text().startsWith(QString::fromStdString(weaponName))) continue;
            for (QWidget* cell : block->findChildren<QWidget*>("mathhammer.characteristic"))
                if (cell->property("characteristic") == QString::fromLatin1(name)) return cell;
        }
        return nullptr;
    }

    // Only visible widgets count, so a dialog that has been closed but not yet deleted reads as
    // gone. Tests rely on this when they expect null after Escape or a save.
    static QDialog* dialogNamed(const char* name) {
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == QLatin1String(name) && w->isVisible()) return qobject_cast<QDialog*>(w);
        return nullptr;
    }

    // Sends the press and the release separately. Qt reports the buttons held after the event, so
    // the release carries NoButton while the press carries the left one. A failed ASSERT leaves
    // only this helper, and the calling test goes on.
    static void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        sendMouse(w, QEvent::MouseButtonPress, w->rect().center(), Qt::LeftButton, Qt::LeftButton);
        sendMouse(w, QEvent::MouseButtonRelease, w->rect().center(), Qt::LeftButton, Qt::NoButton);
        processEvents();
    }
};

// Follows runsStarted through the steps: 1 after opening, 2 after the hit modifier changes, and
// still 2 after a resize and two pane toggles. The view is fetched through settled after each
// step, because the screen may have swapped it.
TEST_F(MathhammerToolsTest, TheSimulationViewRunsOncePerInputChangeAndFollowsTheWeapons) {
    auto s = open();
    auto* mc = s->resultsSection()->findChild<QToolButton*>("mathhammer.monteCarlo");
    ASSERT_NE(mc, nullptr);
    mc->click();
    processEvents();
    MonteCarloWidget* view = settled(*s);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(s->resultsSection()->isVisible());
    EXPECT_EQ(view->runsStarted(), 1);
    ASSERT_TRUE(view->results());
    // The screen starts on the ranged side, so the knife is absent and the two ranged weapons
    // appear in the order they were passed in.
    EXPECT_EQ(view->results()->weaponKeys, (std::vector<std::string>{profileKey(rifle), profileKey(pistol)}));

    s->changeSettings([](MathhammerSettings& m) { m.hitModifier = 1; });
    view = settled(*s);
    EXPECT_EQ(view->runsStarted(), 2);
    EXPECT_EQ(view->inputs().modifiers->at("hitModifier"), 1);
    // A redraw that changes no input (a resize, the pane toggled) starts nothing.
    s->resize(1300, 880);
    s->splitPaneController()->setVisible(true);
    processEvents(50);
    s->splitPaneController()->setVisible(false);
    processEvents(50);
    view = settled(*s);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->runsStarted(), 2);

    // Switching sides replaces the weapon list under the open view, which has to run again with
    // the knife alone.
    s->setRanged(false);
    view = settled(*s);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->results()->weaponKeys, std::vector<std::string>{profileKey(knife)});
    // Excluding the last melee weapon closes the view.
    QCheckBox* include = nullptr;
    // Checkboxes that are not visible are passed over, so with the melee side showing this settles
    // on the knife's.
    for (QCheckBox* b : s->findChildren<QCheckBox*>("mathhammer.include"))
        if (b->isVisible()) include = b;
    ASSERT_NE(include, nullptr);
    include->click();
    processEvents(50);
    EXPECT_EQ(s->monteCarloWidget(), nullptr);
    EXPECT_TRUE(s->resultsSection()->isVisible());
    // Asking for the view directly, with no weapon included, must be refused with a message and
    // not open an empty view.
    s->openMonteCarloDetail(s->resultsSection()->inputs().targets.front());
    processEvents();
    EXPECT_EQ(s->monteCarloWidget(), nullptr);
    EXPECT_EQ(snackbarText(), QStringLiteral("No weapons available for simulation"));
}

// The column that shows the results keeps its place when the view takes the results' place and
// when a change runs the view again, although the view is short while it loads.
TEST_F(MathhammerToolsTest, TheResultsColumnKeepsItsScrollPositionWhenTheViewOpensAndRefreshes) {
    auto s = open();
    // A small window makes the column taller than its viewport, without which there would be no
    // scroll position to keep.
    s->resize(700, 420);
    processEvents(50);
    auto* column = s->findChild<QScrollArea*>("mathhammer.inputs");
    ASSERT_NE(column, nullptr);
    QScrollBar* bar = column->verticalScrollBar();
    // Scrolled down to where the results begin, once the column is laid out whole (a slow build
    // may still be filling it).
    int offset = 0;
    // A scroll bar clamps setValue to its maximum. With an offset of 900 and a maximum of 600 the
    // bar would stop at 600 and the later comparisons with the offset would fail, so the test
    // waits until the maximum reaches the offset. mapTo measures in the column's content, so the
    // offset does not depend on the current scroll position.
    ASSERT_TRUE(waitUntil([&] {
        offset = s->resultsSection()->mapTo(column->widget(), QPoint(0, 0)).y();
        return offset > 0 && bar->maximum() >= offset;
    })) << "offset " << offset << ", maximum " << bar->maximum();
    bar->setValue(offset);
    s->openMonteCarloDetail(s->resultsSection()->inputs().targets.front());
    MonteCarloWidget* view = settled(*s);
    ASSERT_NE(view, nullptr);
    // The position is read only after the event loop has had time to finish the layout, since a
    // late layout pass could still move the bar.
    processEvents(50);
    EXPECT_EQ(bar->value(), offset);

    s->changeSettings([](MathhammerSettings& m) { m.woundModifier = 1; });
    view = settled(*s);
    processEvents(50);
    EXPECT_EQ(view->runsStarted(), 2);
    EXPECT_EQ(bar->value(), offset);

    // Scrolled to the top, the column stays there.
    bar->setValue(0);
    // Changes the input a third time from a different position. A refresh that put back the
    // earlier offset, and not the current one, would fail here.
    s->changeSettings([](MathhammerSettings& m) { m.woundModifier = 0; });
    settled(*s);
    processEvents(50);
    EXPECT_EQ(bar->value(), 0);
}

// Checks the simulation against the exact calculation for the same target, so that the two ways of
// working out damage cannot drift apart unnoticed.
TEST_F(MathhammerToolsTest, TheSimulationMeanAgreesWithTheExpectedDamage) {
    auto s = open();
    const nlohmann::json target = s->resultsSection()->inputs().targets.front();
    const auto [expected, kills] = s->calculation().totalsFor(target);
    s->openMonteCarloDetail(target);
    MonteCarloWidget* view = settled(*s);
    ASSERT_TRUE(view && view->results());
    const auto stats = view->results()->getStatisticsForStep("damage");
    const double n = static_cast<double>(view->results()->runCount);
    // The mean of n runs has a standard error of stdDev divided by the root of n, and four of
    // those are allowed. With a deviation of 2 over 10,000 runs the margin would be 4 * 2 / 100 =
    // 0.08. A correct simulation lands outside it only about once in sixteen thousand times, if
    // the mean is close to normally distributed. The tiny constant covers a deviation of zero,
    // where only rounding differs.
    EXPECT_NEAR(stats.at("mean"), expected, 4 * stats.at("stdDev") / std::sqrt(n) + 1e-9);
    view->findChild<QToolButton*>("monteCarlo.back")->click();
    processEvents(50);
    EXPECT_EQ(s->monteCarloWidget(), nullptr);
    EXPECT_TRUE(s->resultsSection()->isVisible());
}

// Takes one value through its states: rejected input, a stored edit, and an edit removed again.
// Edits live in calculation().modifiedCharacteristics under the profile key, "::" and the
// characteristic's name.
TEST_F(MathhammerToolsTest, TheCharacteristicDialogValidatesNormalisesAndRemovesEdits) {
    auto s = open();
    click(characteristicCell(*s, "Bolt rifle", "BS"));
    QDialog* dialog = dialogNamed("mathhammer.characteristicDialog");
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>("mathhammer.characteristicField");
    EXPECT_EQ(field->text(), QStringLiteral("3+"));
    struct Case {
        const char* input;
        const char* message;
    };
    // One case is out of range (1 is below 2) and the other is badly formed (a second plus). Both
    // must leave the dialog open, so the player can correct the text.
    const Case rejected[] = {{"1", "BS must be 2+, 3+, 4+, 5+, 6+ or just 2-6"}, {"4++", "BS must be 2+, 3+, 4+, 5+, 6+ or just 2-6"}};
    for (const Case& c : rejected) {
        field->setText(QString::fromLatin1(c.input));
        pressOn(field, Qt::Key_Return);
        EXPECT_EQ(snackbarTitle(), QStringLiteral("Invalid Input"));
        EXPECT_EQ(snackbarText(), QString::fromLatin1(c.message));
        EXPECT_TRUE(dialog->isVisible());
    }
    // A bare digit is accepted and stored in the printed form, so "2" becomes "2+" and the cell
    // shows it with an asterisk.
    field->setText(QStringLiteral("2"));
    pressOn(field, Qt::Key_Return);
    processEvents();
    EXPECT_EQ(dialogNamed("mathhammer.characteristicDialog"), nullptr);
    const std::string key = profileKey(rifle) + "::BS";
    EXPECT_EQ(s->calculation().modifiedCharacteristics.at(key), "2+");
    EXPECT_TRUE(characteristicCell(*s, "Bolt rifle", "BS")->findChild<QLabel*>()->text().contains("2+*"));

    // Saving the printed value removes the edit and its mark; Escape closes without a change.
    EXPECT_TRUE(s->saveCharacteristicEdit(rifle, "BS", QStringLiteral("3")));
    // "3" is normalised to "3+", which equals the printed value, so the entry is erased instead of
    // being stored as an edit that changes nothing. count is used because at() would throw for the
    // missing key.
    EXPECT_EQ(s->calculation().modifiedCharacteristics.count(key), 0u);
    processEvents();
    EXPECT_FALSE(characteristicCell(*s, "Bolt rifle", "BS")->findChild<QLabel*>()->text().contains("*"));
    click(characteristicCell(*s, "Bolt rifle", "Range"));
    dialog = dialogNamed("mathhammer.characteristicDialog");
    ASSERT_NE(dialog, nullptr);
    // The field drops the inch mark: the rifle's range is 24\" but the player edits a plain 24.
    EXPECT_EQ(dialog->findChild<QLineEdit*>("mathhammer.characteristicField")->text(), QStringLiteral("24"));
    pressOn(keyTarget(dialog), Qt::Key_Escape);
    EXPECT_EQ(dialogNamed("mathhammer.characteristicDialog"), nullptr);
    EXPECT_TRUE(s->calculation().modifiedCharacteristics.empty());

    // An open simulation is handed the edited copy.
    s->openMonteCarloDetail(s->resultsSection()->inputs().targets.front());
    // The first run is allowed to finish before the edit, so the count of 2 below means one run
    // for opening and one for the edit.
    settled(*s);
    EXPECT_TRUE(s->saveCharacteristicEdit(rifle, "A", QStringLiteral("D6")));
    MonteCarloWidget* view = settled(*s);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->runsStarted(), 2);
    // Index 1 is A, by the order in which mathhammerToolsWeapon adds the characteristics.
    EXPECT_EQ(view->inputs().weaponProfiles->front().characteristics[1].value, "D6");
    EXPECT_TRUE(view->inputs().weaponProfiles->front().characteristics[1].isModified);
}

// Each weapon value opens its editor from a click where the player sees it, and from the
// keyboard: the cell takes focus, Enter opens the editor and typing changes the value.
TEST_F(MathhammerToolsTest, WeaponValuesAreEditedWithTheMouseAndTheKeyboard) {
    auto s = open();
    // Clicks are delivered to the window and not to a widget, so a native window has to exist
    // first.
    ASSERT_NE(s->window()->windowHandle(), nullptr);
    // Scrolled into view, then clicked at the point of the window where it is drawn, as a mouse
    // would: the window finds the widget under that point.
    auto clickWhereShown = [&](QWidget* w) {
        // Walks the whole parent chain, because a widget inside nested scroll areas is in view
        // only when each of them has scrolled to it.
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(w);
        processEvents();
        const QPoint at = w->mapTo(s->window(), w->rect().center());
        // A point outside the window would hit nothing, so this fails here and not later as an
        // editor that did not open.
        ASSERT_TRUE(s->window()->rect().contains(at));
        clickInWindow(s->window(), at);
        processEvents();
    };
    const std::pair<const char*, const char*> values[] = {{"A", "2"}, {"BS", "3+"}, {"S", "4"}, {"AP", "-1"}, {"D", "1"}, {"Range", "24"}};
    for (const auto& [name, shown] : values) {
        QWidget* cell = characteristicCell(*s, "Bolt rifle", name);
        ASSERT_NE(cell, nullptr) << name;
        // The click goes to the label inside the cell, since that is what lies under the player's
        // pointer. The cell must react even though a child widget is hit first.
        auto* part = cell->findChild<QLabel*>();
        ASSERT_TRUE(part && part->isVisible()) << name;
        clickWhereShown(part);
        QDialog* dialog = dialogNamed("mathhammer.characteristicDialog");
        ASSERT_NE(dialog, nullptr) << name << ": a click on the value opens its editor";
        EXPECT_EQ(dialog->findChild<QLineEdit*>("mathhammer.characteristicField")->text(), QString::fromLatin1(shown)) << name;
        // Closing with Escape leaves each value unedited, and the dialog must be gone before the
        // next pass, or dialogNamed would find the old one.
        pressOn(keyTarget(dialog), Qt::Key_Escape);
        processEvents();
        ASSERT_EQ(dialogNamed("mathhammer.characteristicDialog"), nullptr) << name;
    }

    // Tab reaches the cell; Enter opens the editor; the typed value is saved with Enter.
    QWidget* strength = characteristicCell(*s, "Bolt rifle", "S");
    QWidget* before = characteristicCell(*s, "Bolt rifle", "BS");
    // QApplication::focusWidget returns null while none of the application's widgets has the
    // focus, so the window is activated before focus is set and checked.
    s->window()->activateWindow();
    before->setFocus(Qt::TabFocusReason);
    processEvents();
    ASSERT_EQ(QApplication::focusWidget(), before);
    typeKey(Qt::Key_Tab);
    processEvents();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_EQ(focused, strength) << "Tab moves from BS to S, not to "
                                 << (focused ? (focused->objectName() + " " + focused->property("characteristic").toString()).toStdString() : "none");
    typeKey(Qt::Key_Return);
    processEvents();
    QDialog* dialog = dialogNamed("mathhammer.characteristicDialog");
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>("mathhammer.characteristicField");
    ASSERT_EQ(QApplication::focusWidget(), field) << "the editor's field has the keyboard";
    // Ctrl+A selects the old value so that typing 6 replaces it. Without the selection the digit
    // would be added to the 4 already there.
    typeKey(Qt::Key_A, QString(), Qt::ControlModifier);
    typeKey(Qt::Key_6, QStringLiteral("6"));
    EXPECT_EQ(field->text(), QStringLiteral("6"));
    typeKey(Qt::Key_Return);
    processEvents();
    EXPECT_EQ(dialogNamed("mathhammer.characteristicDialog"), nullptr);
    // Strength is stored as the plain number, unlike BS, which gains a plus sign.
    EXPECT_EQ(s->calculation().modifiedCharacteristics.at(profileKey(rifle) + "::S"), "6");

    // A built-in target's row expands from a click on its figures.
    QLabel* figure = nullptr;
    for (QLabel* l : s->resultsSection()->entries().front()->findChildren<QLabel*>("mathhammer.cell"))
        if (l->property("column").toInt() == 6) figure = l;
    ASSERT_NE(figure, nullptr);
    clickWhereShown(figure);
    EXPECT_NE(s->resultsSection()->entries().front()->findChild<QWidget*>("mathhammer.breakdownTable"), nullptr);
}

// Covers both ways a keyword is added: Twin-Linked goes in straight from its chip, while Sustained
// Hits first opens a prompt for its details. Both end up in calculation().addedKeywords under the
// weapon's profile key.
TEST_F(MathhammerToolsTest, KeywordsAddedFromTheCatalogueAndThePrompt) {
    auto s = open();
    QToolButton* add = nullptr;
    for (QWidget* block : s->findChildren<QWidget*>("mathhammer.weapon"))
        if (block->isVisible() && block->findChild<QLabel*>("mathhammer.weaponName")->text().startsWith("Bolt rifle"))
            add = block->findChild<QToolButton*>("mathhammer.addKeyword");
    ASSERT_NE(add, nullptr);
    add->click();
    processEvents();
    QDialog* dialog = dialogNamed("mathhammer.keywordDialog");
    ASSERT_NE(dialog, nullptr);
    // Looks the dialog and the chip up afresh on each call, so no pointer is kept across an
    // addition that may rebuild the chips. Null means the keyword is not on offer.
    auto chip = [&](const char* name) -> QPushButton* {
        for (QPushButton* b : dialogNamed("mathhammer.keywordDialog")->findChildren<QPushButton*>("mathhammer.catalogueKeyword"))
            if (b->property("keyword") == QString::fromLatin1(name) && b->isVisible()) return b;
        return nullptr;
    };
    ASSERT_NE(chip("Twin-Linked"), nullptr);
    EXPECT_EQ(chip("Lance"), nullptr);   // melee only
    chip("Twin-Linked")->click();
    processEvents();
    const std::string key = profileKey(rifle);
    EXPECT_EQ(s->calculation().addedKeywords.at(key), std::vector<std::string>{"Twin-Linked"});
    // "twin linked" differs from the stored keyword in case and hyphen only, so it counts as a
    // duplicate: the call returns false and the list keeps its one entry.
    EXPECT_FALSE(s->addWeaponKeyword(rifle, "twin linked"));
    EXPECT_EQ(s->calculation().addedKeywords.at(key).size(), 1u);
    processEvents();
    int shownAdded = 0;
    for (QToolButton* b : dialogNamed("mathhammer.keywordDialog")->findChildren<QToolButton*>("mathhammer.dialogAddedKeyword"))
        if (b->isVisible()) ++shownAdded;
    EXPECT_EQ(shownAdded, 1);

    chip("Sustained Hits")->click();
    processEvents();
    QDialog* prompt = dialogNamed("mathhammer.keywordPrompt");
    ASSERT_NE(prompt, nullptr);
    auto* addButton = prompt->findChild<QPushButton*>("mathhammer.promptAdd");
    // The second mode limits the keyword to certain targets, so the add button stays disabled
    // until at least one tag is picked.
    prompt->findChild<QComboBox*>("mathhammer.promptMode")->setCurrentIndex(1);
    EXPECT_FALSE(addButton->isEnabled());
    // The two tags end up in upper case and joined by a slash after the value, which gives
    // "Sustained Hits 1: MONSTER/INFANTRY" with the prompt's value left untouched at 1.
    for (const char* tag : {"Monster", "Infantry"})
        for (QPushButton* b : prompt->findChildren<QPushButton*>("mathhammer.promptTag"))
            if (b->property("tag") == QString::fromLatin1(tag)) b->click();
    EXPECT_TRUE(addButton->isEnabled());
    addButton->click();
    processEvents();
    EXPECT_EQ(s->calculation().addedKeywords.at(key),
              (std::vector<std::string>{"Twin-Linked", "Sustained Hits 1: MONSTER/INFANTRY"}));
    // The row shows both with their mark; removing both removes the weapon's entry.
    QStringList rowChips;
    for (QToolButton* b : s->findChildren<QToolButton*>("mathhammer.addedKeyword"))
        if (b->isVisible()) rowChips << b->property("keyword").toString();
    EXPECT_EQ(rowChips, (QStringList{"Twin-Linked", "Sustained Hits 1: MONSTER/INFANTRY"}));
    // Removal takes the keyword's full stored text, condition included. Once the last one goes the
    // map entry goes too, so the check is for a missing key and not for an empty list.
    s->removeWeaponKeyword(rifle, "Twin-Linked");
    s->removeWeaponKeyword(rifle, "Sustained Hits 1: MONSTER/INFANTRY");
    EXPECT_EQ(s->calculation().addedKeywords.count(key), 0u);
    processEvents();
    pressOn(keyTarget(dialogNamed("mathhammer.keywordDialog")), Qt::Key_Escape);
    EXPECT_EQ(dialogNamed("mathhammer.keywordDialog"), nullptr);
}

// A rolled value is chosen in the prompt (the engine reads Sustained Hits D3 and D6 exactly); the
// dialog leaves out a keyword the weapon prints with nothing to choose; a printed keyword is
// taken off with its own chip's control, and the dialog offers it again.
TEST_F(MathhammerToolsTest, RolledValuesPrintedKeywordsAndTheirRemovalInTheKeywordRow) {
    auto s = open();
    const std::string key = profileKey(rifle);
    // Searched for again at each use, because edits to the keywords can rebuild the row and its
    // buttons.
    auto rifleBlock = [&]() -> QWidget* {
        for (QWidget* block : s->findChildren<QWidget*>("mathhammer.weapon"))
            if (block->isVisible() && block->findChild<QLabel*>("mathhammer.weaponName")->text().startsWith("Bolt rifle")) return block;
        return nullptr;
    };
    // The ASSERTs return from the lambda only, so a failure here is recorded but does not stop the
    // test by itself.
    auto openDialog = [&] {
        QWidget* block = rifleBlock();
        ASSERT_NE(block, nullptr);
        click(block->findChild<QToolButton*>("mathhammer.addKeyword"));
        ASSERT_NE(dialogNamed("mathhammer.keywordDialog"), nullptr);
    };
    auto chip = [&](const char* name) -> QPushButton* {
        for (QPushButton* b : dialogNamed("mathhammer.keywordDialog")->findChildren<QPushButton*>("mathhammer.catalogueKeyword"))
            if (b->property("keyword") == QString::fromLatin1(name) && b->isVisible()) return b;
        return nullptr;
    };
    openDialog();
    EXPECT_EQ(chip("Heavy"), nullptr) << "the rifle prints Heavy";
    ASSERT_NE(chip("Twin-Linked"), nullptr);

    // End moves to the last entry of the value list, and each Up goes back by one: no presses
    // gives D6 and one press gives D3. Counting from the end keeps the test independent of how
    // many fixed values come before them.
    const struct {
        int upFromLast;  // key presses up from the list's last entry
        const char* expected;
    } rolled[] = {{0, "Sustained Hits D6"}, {1, "Sustained Hits D3"}};
    for (const auto& c : rolled) {
        SCOPED_TRACE(c.expected);
        click(chip("Sustained Hits"));
        QDialog* prompt = dialogNamed("mathhammer.keywordPrompt");
        ASSERT_NE(prompt, nullptr);
        auto* value = prompt->findChild<QComboBox*>("mathhammer.promptValue");
        ASSERT_NE(value, nullptr);
        value->setFocus();
        pressOn(value, Qt::Key_End);
        for (int i = 0; i < c.upFromLast; ++i) pressOn(value, Qt::Key_Up);
        click(prompt->findChild<QPushButton*>("mathhammer.promptAdd"));
        ASSERT_FALSE(s->calculation().addedKeywords.at(key).empty());
        // The newest keyword is read from the back of the list, so the check holds whether or not
        // the one from the previous pass is still there.
        EXPECT_EQ(s->calculation().addedKeywords.at(key).back(), c.expected);
    }
    pressOn(keyTarget(dialogNamed("mathhammer.keywordDialog")), Qt::Key_Escape);

    // The printed Heavy, taken off with the mouse at its chip.
    QToolButton* heavy = nullptr;
    for (QToolButton* b : rifleBlock()->findChildren<QToolButton*>("mathhammer.printedKeyword"))
        if (b->property("keyword") == QStringLiteral("Heavy")) heavy = b;
    ASSERT_NE(heavy, nullptr) << "a printed chip has a remove control";
    click(heavy);
    processEvents();
    // Removing a printed keyword is stored as an edit of the Keywords characteristic: "Assault,
    // Heavy" without Heavy becomes "Assault". It shares the map with the other value edits and
    // does not touch addedKeywords.
    EXPECT_EQ(s->calculation().modifiedCharacteristics.at(key + "::Keywords"), "Assault");
    QStringList printed;
    for (QToolButton* b : rifleBlock()->findChildren<QToolButton*>("mathhammer.printedKeyword"))
        if (b->isVisible()) printed << b->property("keyword").toString();
    EXPECT_EQ(printed, QStringList{QStringLiteral("Assault")});
    openDialog();
    EXPECT_NE(chip("Heavy"), nullptr) << "taken off, it is offered again";
    pressOn(keyTarget(dialogNamed("mathhammer.keywordDialog")), Qt::Key_Escape);
}

TEST_F(MathhammerToolsTest, TheSummaryExportsCopyTheTextAndATwiceWideImage) {
    auto s = open();
    // Cover is switched on so that the summary's list of active modifiers has an entry to check.
    s->changeSettings([](MathhammerSettings& m) { m.cover = true; });
    QWidget* dialog = s->showExportSummaryDialog();
    ASSERT_NE(dialog, nullptr);
    processEvents();
    // Cleared so that text left on the clipboard by something else cannot pass for the export.
    QGuiApplication::clipboard()->clear();
    dialog->findChild<QToolButton*>("mathhammer.summaryText")->click();
    processEvents();
    const std::string text = QGuiApplication::clipboard()->text().toStdString();
    // The copied text must be exactly what the generator returns for the same calculation; the two
    // checks below pin down parts of its layout, so a fault shared by both sides would still show.
    EXPECT_EQ(text, generateTextSummary(s->calculation(), 90));
    EXPECT_NE(text.find("Active Modifiers\n\u2022 Cover\n"), std::string::npos);
    // The row is separated by tabs: name with the count of 5 from open(), then A 2, BS 3+, S 4, AP
    // -1 and D 1.
    EXPECT_NE(text.find("Bolt rifle (x5)\t2\t3+\t4\t-1\t1\n"), std::string::npos) << text;
    EXPECT_EQ(snackbarText(), QStringLiteral("Text copied to clipboard"));

    dialog->findChild<QToolButton*>("mathhammer.summaryImage")->click();
    processEvents();
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime && mime->hasFormat("image/png"));
    QWidget* card = dialog->findChild<QWidget*>("mathhammer.summaryCard");
    // The PNG is decoded and measured in pixels against the card's width on screen, so a card 400
    // wide has to give an image 800 wide.
    EXPECT_EQ(QImage::fromData(mime->data("image/png"), "PNG").width(), card->width() * 2);
    EXPECT_TRUE(dialog->isVisible());
}

// Covers two reasons why the search does not open: no units to search, which is reported, and a
// full list of targets, which is not.
TEST_F(MathhammerToolsTest, ReferenceTargetsNeedUnitsAndRoomForAnotherTarget) {
    auto empty = std::make_shared<ReferenceDataProvider>();
    // The lambda holds the provider by shared pointer, so it lives as long as the hook does.
    setReferenceProviderHookForTests([empty](const EditionReferenceSource&) { return empty; });
    auto s = open();
    // No reference units for the edition: the search does not open.
    s->addReferenceCustomTarget();
    EXPECT_TRUE(waitUntil([] { return snackbarTitle() == QStringLiteral("Reference unavailable"); }, std::chrono::seconds(10)));
    EXPECT_EQ(snackbarText(), QStringLiteral("Could not load reference units for this edition."));
    EXPECT_EQ(dialogNamed("mathhammer.referenceSearch"), nullptr);

    // The earlier message has to go first, or the check below for an empty title would be reading
    // that one.
    clearSnackbars();
    processEvents();
    // Ten targets fill the list. They are put straight into the calculation, because only their
    // number matters here. The next request must then add nothing, open nothing and stay silent.
    for (int i = 0; i < 10; ++i) s->calculation().customTargets.push_back({{"id", std::to_string(i)}, {"name", "T"}});
    s->addReferenceCustomTarget();
    processEvents(100);
    EXPECT_EQ(snackbarTitle(), QString());
    EXPECT_EQ(s->calculation().customTargets.size(), 10u);
}

TEST_F(MathhammerToolsTest, AReferenceDatasheetBecomesACustomTargetInTheEditor) {
    std::shared_ptr<KeyValueStore> kv = KeyValueStore::memory();
    // The opponent's faction is what puts the Ork units ahead of the others, so the store has to
    // be registered before the search opens.
    kv->setString("opponent_faction", "Orks");
    ServiceRegistry::shared().put<KeyValueStore>(kv);
    auto provider = std::make_shared<FakeReference>();
    setReferenceProviderHookForTests([provider](const EditionReferenceSource&) { return provider; });
    auto s = open();
    s->addReferenceCustomTarget();
    ASSERT_TRUE(waitUntil([&] { return dialogNamed("mathhammer.referenceSearch") != nullptr; }, std::chrono::seconds(5)));
    QDialog* search = dialogNamed("mathhammer.referenceSearch");
    auto* list = search->findChild<QListWidget*>("mathhammer.referenceList");
    // Reads the list as the player sees it, with "Legends" on a second line of the text. The
    // expected order shows that Legends status outranks faction: Ork Legend comes after Trooper
    // Squad and Broken although it belongs to the opponent, and faction then puts it before Old
    // Guard.
    auto rows = [&] {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    };
    // The opponent's units first, Legends last.
    EXPECT_EQ(rows(), (QStringList{"Ork Boyz", "Trooper Squad", "Broken", "Ork Legend\nLegends", "Old Guard\nLegends"}));
    auto* query = search->findChild<QLineEdit*>("mathhammer.referenceQuery");
    EXPECT_EQ(search->focusWidget(), query);
    // Surrounding spaces and letter case are ignored, so this acts as "ork" and leaves the two
    // units whose names contain it, in the same order as before.
    query->setText(QStringLiteral("  ORK "));
    EXPECT_EQ(rows(), (QStringList{"Ork Boyz", "Ork Legend\nLegends"}));
    // The arrow keys go to the query field but move the choice in the list. Down and then Up
    // return to the first row, so Return picks Ork Boyz.
    pressOn(query, Qt::Key_Down);
    pressOn(query, Qt::Key_Up);
    pressOn(query, Qt::Key_Return);
    // The details are loaded after the choice, so the editor appears some time later and has to be
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return s->editor() != nullptr; }, std::chrono::seconds(5)));
    ASSERT_EQ(s->calculation().customTargets.size(), 1u);
    const nlohmann::json& t = s->calculation().customTargets.front();
    EXPECT_EQ(t["name"], "Ork Boyz");
    EXPECT_EQ(t["number"], 10);
    EXPECT_EQ(t["toughness"], 5);
    EXPECT_EQ(t["save"], 5);
    EXPECT_EQ(t["points"], 80);
    EXPECT_EQ(t["keywords"], nlohmann::json({"Infantry", "Orks"}));
    // The editor must be open on the target just added, matched by id because names need not be
    // unique.
    EXPECT_EQ(s->editor()->targetId(), t["id"].get<std::string>());
    // Rejecting the editor closes it but keeps the imported target, which is why the count at the
    // end of the test is still 1.
    s->editor()->reject();
    processEvents();

    // Details that cannot be read add nothing.
    s->addReferenceCustomTarget();
    ASSERT_TRUE(waitUntil([&] { return dialogNamed("mathhammer.referenceSearch") != nullptr; }, std::chrono::seconds(5)));
    search = dialogNamed("mathhammer.referenceSearch");
    // This leaves only the unit whose details fail, so Return goes on to the second step and gets
    // an error there. The message names the unit, and the list of targets stays as it was.
    search->findChild<QLineEdit*>("mathhammer.referenceQuery")->setText(QStringLiteral("broken"));
    pressOn(search->findChild<QLineEdit*>("mathhammer.referenceQuery"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return snackbarTitle() == QStringLiteral("Import failed"); }, std::chrono::seconds(5)));
    EXPECT_EQ(snackbarText(), QStringLiteral("Could not read stats for Broken."));
    EXPECT_EQ(s->calculation().customTargets.size(), 1u);
}

}  // namespace
}  // namespace tallyhorn::test
