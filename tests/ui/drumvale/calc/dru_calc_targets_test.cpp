// The calculator's target picker sheet and target editor dialog, driven through their widgets.

#include "ui/drumvale/calc/dru_calc_targets.h"

#include "app/util/future.h"
#include "ui/drumvale/calc/dru_calc_widgets.h"
#include "ui/drumvale/kit/dru_small_widgets.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/theme/app_theme.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// The faction and category exist only inside the JSON data, so the sheet has to read factionName
// from there for a faction search to match.
Unit druCalcTargetsUnit(std::string id, std::string name, std::string faction, std::string category = "Infantry") {
    Unit u;
    u.id = std::move(id);
    u.name = std::move(name);
    u.data = std::make_shared<nlohmann::ordered_json>(
        nlohmann::ordered_json{{"factionName", faction}, {"category", category}, {"points", 90}});
    return u;
}

std::vector<Unit> units() {
    return {druCalcTargetsUnit("a", "Pike Line", "Wilds"), druCalcTargetsUnit("b", "Old Knight", "Iron Court", "Elite"), druCalcTargetsUnit("c", "Rat Tide", "Wilds")};
}

TEST(DruCalcDefenderSheetTest, SearchesNamesAndFactionsAndReportsThePick) {
    test::resetUiState();
    std::optional<std::string> picked;
    // The callback writes to picked by reference, so picked is declared before the sheet and
    // outlives it.
    DruCalcDefenderSheet sheet(units(), "drumvale", nullptr, [&](const Unit& u) { picked = u.id; });
    sheet.resize(600, 700);
    sheet.show();
    const std::vector<std::pair<QString, QStringList>> cases{
        {"", {"Pike Line", "Old Knight", "Rat Tide"}},
        {"  wIL ", {"Pike Line", "Rat Tide"}},  // the faction, any case, spaces ignored
        {"knight", {"Old Knight"}},
        {"nobody", {}},
    };
    // One sheet takes every search in turn, so each text must replace the result of the one
    // before: three rows, then two, one and none. "  wIL " is cut to "wIL" and matches both units
    // of the Wilds, although neither has it in its name.
    for (const auto& [search, names] : cases) {
        sheet.searchField()->setText(search);
        test::processEvents(5);
        EXPECT_EQ(sheet.shownNames(), names) << search.toStdString();
    }
    // This reads the state left by the loop's last case, "nobody". A case added after it that
    // finds a unit would break these lines.
    auto* none = sheet.findChild<QLabel*>("dru-calc-target-none");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(), "No units found");

    // The list is still empty from the last search, so it has to be cleared before there is a row
    // for "b" to press.
    sheet.searchField()->setText("");
    test::processEvents(5);
    auto* row = sheet.findChild<DruRow*>("dru-calc-target-b");
    ASSERT_TRUE(row);
    // A tap is a press and a release at the same point. The last argument is the buttons still
    // held, hence none on the release.
    test::sendMouse(row, QEvent::MouseButtonPress, row->rect().center(), Qt::LeftButton, Qt::LeftButton);
    test::sendMouse(row, QEvent::MouseButtonRelease, row->rect().center(), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(picked, std::optional<std::string>("b"));

    // A sheet given no units explains itself with other words than a failed search, in the same
    // label. It is never shown here, so the text must be there from construction on.
    DruCalcDefenderSheet empty({}, "drumvale", nullptr, [](const Unit&) {});
    EXPECT_EQ(empty.findChild<QLabel*>("dru-calc-target-none")->text(), "No units to pick from. Type a target in instead.");
    test::resetUiState();
}

// A target as picking a unit leaves it: the id is the unit's id behind "unit:", while entryId
// holds it bare. "SWARM" is in capitals to test that the editor finds the keyword in any case.
DruCalcTarget pickedKnight() {
    DruCalcTarget t;
    t.id = "unit:b";
    t.name = "Old Knight";
    t.kind = DruCalcTargetKind::picked;
    // The fifth number is the armor; the editor test raises this 3 to 4.
    t.stats = DruStatLine{4, 0, 1, 5, 3, 7};
    t.keywords = {"SWARM", "Elite"};
    t.points = 90;
    t.entryId = "b";
    t.faction = "Iron Court";
    return t;
}

// saved() can be asked while the editor stays open, so one editor is checked after each change.
// The changes add up: the name first, then the armor, then the keyword.
TEST(DruCalcTargetEditorTest, FieldsBoundsAndWhatASaveKeeps) {
    test::resetUiState();
    {
        DruCalcTargetEditor editor(pickedKnight());
        // Only the name changes: still the picked unit, without its faction.
        editor.nameField()->setText("  Sir Ector ");
        DruCalcTarget saved = editor.saved();
        EXPECT_EQ(saved.id, "unit:b");
        EXPECT_EQ(saved.kind, DruCalcTargetKind::picked);
        EXPECT_EQ(saved.name, "Sir Ector");
        EXPECT_EQ(saved.entryId, std::optional<std::string>("b"));
        EXPECT_FALSE(saved.faction);
        // One stat stepped: a typed target with a fresh id.
        editor.findChild<DruCalcStepper*>("dru-calc-target-armor")->raiseButton()->click();
        // Armor goes from 3 to 4. With other stats than its unit the target no longer counts as
        // picked, so both its kind and its id change.
        saved = editor.saved();
        EXPECT_EQ(saved.stats.armor, 4);
        EXPECT_EQ(saved.kind, DruCalcTargetKind::custom);
        // rfind from position 0 can match only at the very start, which makes this a prefix check;
        // the rest of the id is left open.
        EXPECT_EQ(saved.id.rfind("custom:", 0), 0u);
        // Swarm off removes it in any case.
        editor.findChild<DruCalcCheckRow*>("dru-calc-target-swarm")->box()->click();
        EXPECT_EQ(editor.saved().keywords, std::vector<std::string>{"Elite"});
    }
    {
        DruCalcTargetEditor editor(std::nullopt);
        // Ten passes reach 1 from any starting health up to 11. The stepper is looked up again
        // each time, so the loop does not rely on a click leaving the same widget in place.
        for (int i = 0; i < 10; ++i) {
            auto* health = editor.findChild<DruCalcStepper*>("dru-calc-target-health");
            ASSERT_TRUE(health);
            if (health->lowerButton()->isEnabled()) health->lowerButton()->click();
            test::processEvents();
        }
        EXPECT_EQ(editor.edit().stats.health, 1);  // never below 1
        auto* points = editor.findChild<DruCalcStepper*>("dru-calc-target-points");
        // A new target starts with 0 points, which is already the lower bound.
        EXPECT_FALSE(points->lowerButton()->isEnabled());
        const DruCalcTarget saved = editor.saved();
        EXPECT_EQ(saved.name, "Custom target");
        EXPECT_FALSE(saved.points);  // 0 points are none
    }
    test::resetUiState();
}

TEST(DruCalcTargetEditorTest, TheDialogSavesOrCancels) {
    test::resetUiState();
    AppTheme::apply();
    QWidget context;
    context.resize(800, 900);
    context.show();
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    for (bool save : {true, false}) {
        // The call hands back a future while the dialog is still open, which lets the test fill in
        // the fields and press a button before it waits for the result.
        Future<std::optional<DruCalcTarget>> shown = showDruCalcTargetEditor(&context, std::nullopt, "drumvale");
        test::processEvents(20);
        // The future gives no access to the dialog, so it is found as the active modal window. The
        // cast gives null for any other kind of window.
        auto* dialog = qobject_cast<DruDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->findChild<QLineEdit*>("dru-calc-target-name")->setText("Wall");
        if (save && !folder.isEmpty() && QDir().mkpath(folder)) dialog->grab().save(folder + "/dru_calc_target_editor.png");
        dialog->findChild<DruButton*>(save ? "dru-calc-target-save" : "dru-calc-target-cancel")->click();
        test::waitFor(shown);
        const std::optional<DruCalcTarget> result = shown.result();
        // Cancel gives an empty optional. This has to be an ASSERT, because the lines below read
        // through the result.
        ASSERT_EQ(result.has_value(), save);
        if (save) {
            EXPECT_EQ(result->name, "Wall");
            // Nobody touched the stats, so this is the Martial value a new target starts with.
            EXPECT_EQ(result->stats.martial, 6);
        }
    }
    test::resetUiState();
}

}  // namespace
}  // namespace tallyhorn
