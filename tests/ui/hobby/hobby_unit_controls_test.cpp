// The list editor's hobby controls of a unit against a real hobby collection (offline, in a
// temporary folder): the chip's two colours and the picker's answer applied to the collection.
#include "ui/support/ui_test_support.h"

#include "app/hobby/hobby_collection_service.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/base/service_registry.h"
#include "core/hobby/hobby_test_fixtures.h"
#include "ui/hobby/hobby_status_picker.h"
#include "ui/hobby/hobby_unit_controls.h"
#include "ui/theme/app_theme.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace tallyhorn::test {
namespace {

// Keys are written as model group and stage joined by "::", so {"trooper::painted", 3} stands for
// three painted troopers.
HobbyCounts hobbyUnitControlsCounts(std::initializer_list<std::pair<std::string, std::int64_t>> values) {
    HobbyCounts out;
    for (const auto& [k, v] : values) out.set(k, v);
    return out;
}

// Forces the alpha byte to 0xFF; QColor::name() then gives the lower-case "#rrggbb" form, so
// 0x7E8590 becomes "#7e8590", the text compared with the chip's colour properties.
QString hex(std::uint32_t rgb) { return QColor(QRgb(0xFF000000u | rgb)).name(); }

// Sets up a list with two units, "A" and "B", that share one collection entry, "sq-1". The
// controls are never handed the service: they reach it through the registry, so the tests seed or
// inspect the collection through the service member and drive the controls with the list alone.
class HobbyUnitControlsTest : public ::testing::Test {
protected:
    HobbyUnitControlsTest() {
        resetUiState();
        AppTheme::apply();
        HobbyCollectionService::Dependencies deps;
        deps.isOnline = [] { return Future<bool>::ready(false); };  // pushes stay pending
        deps.accountId = [] { return Future<std::optional<std::string>>::ready(std::nullopt); };
        deps.directory = dir.filePath("hobby_collection");
        service = std::make_shared<HobbyCollectionService>(deps);
        service->start();
        ServiceRegistry::shared().put(service);
        // The list becomes shared because openStatus is given the shared pointer, while the chip
        // calls take a plain reference.
        list = std::shared_ptr<ArmyList>(hobbyList({}).release());
        list->gameSystemId = "";  // the 10th-edition profile, which tracks hobby progress
        // Both units carry the same entry id, five troopers and 100 points, so they compete for
        // the same owned models and each yields 100 / 5 = 20 points per model.
        for (const char* name : {"A", "B"})
            list->forces()[0]->selections.push_back(
                hobbyUnit(name, "cat::sq-1", [] {
                    // Built by push_back in a lambda because an initializer list copies its
                    // elements and unique_ptr cannot be copied.
                    std::vector<std::unique_ptr<Selection>> m;
                    m.push_back(hobbyModel("Trooper", "link::trooper", 5));
                    return m;
                }(), {}, "100"));
    }
    ~HobbyUnitControlsTest() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName().startsWith("hobby")) d->deleteLater();
        // deleteLater only queues a deletion, so this step comes before the registry is emptied.
        settleDeletes();
        // The registry, the allocation cache and the stage list are shared by the whole process;
        // what one test leaves in them would reach the next.
        ServiceRegistry::shared().reset();
        HobbyAllocationCache::shared().clear();
        HobbyStageList::shared().reset();
    }
    const Selection& unit(int i) const { return *list->forces()[0]->selections[static_cast<std::size_t>(i)]; }
    // Skips hidden pickers, since a closed dialog can remain a top-level widget until it is
    // deleted. Returns null when none is shown.
    HobbyStatusPickerDialog* shownPicker() const {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<HobbyStatusPickerDialog*>(w); p && p->isVisible()) return p;
        return nullptr;
    }

    // Declared first and so destroyed last: the fixture lets go of the service before the folder
    // is removed.
    QTemporaryDir dir;
    std::shared_ptr<HobbyCollectionService> service;
    std::shared_ptr<ArmyList> list;
};

TEST_F(HobbyUnitControlsTest, TheChipShowsTheMostAndLeastAdvancedStages) {
    const std::uint32_t grey = 0x7E8590, built = 0xA8761F, painted = 0x4585CC, based = 0x3B9149;
    struct Case {
        const char* what;
        HobbyCounts owned;
        QString firstLeft, firstRight, secondLeft, secondRight;
    };
    // Owned models go to the first unit before the second, the most advanced first; left is the
    // least advanced stage in the unit and right the most. With 2 based and 6 built, A takes 2
    // based and 3 built, while B gets the other 3 built and has 2 untracked, hence grey and built.
    // With 7 painted, A takes 5 and B has 2 painted and 3 grey.
    const Case cases[] = {
        {"nothing owned", {}, hex(grey), hex(grey), hex(grey), hex(grey)},
        {"all at one stage", hobbyUnitControlsCounts({{"trooper::painted", 10}}), hex(painted), hex(painted), hex(painted), hex(painted)},
        {"spread, the best first", hobbyUnitControlsCounts({{"trooper::based", 2}, {"trooper::built", 6}}), hex(built), hex(based), hex(grey), hex(built)},
        {"some untracked", hobbyUnitControlsCounts({{"trooper::painted", 7}}), hex(painted), hex(painted), hex(grey), hex(painted)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases use one service, so the entry of the case before has to go first.
        service->clearLocalStore().detach();
        // With nothing owned no edit is made, so that case covers a missing entry and not one with
        // empty counts.
        if (!c.owned.empty()) service->applyInstanceEdit("Faction", "sys", "Squad", c.owned, {}, "sq-1");
        QWidget host;
        std::unique_ptr<QWidget> first(HobbyUnitControls::chip(unit(0), *list, {}, &host));
        std::unique_ptr<QWidget> second(HobbyUnitControls::chip(unit(1), *list, {}, &host));
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->property("leftColour").toString(), c.firstLeft);
        EXPECT_EQ(first->property("rightColour").toString(), c.firstRight);
        EXPECT_EQ(second->property("leftColour").toString(), c.secondLeft);
        EXPECT_EQ(second->property("rightColour").toString(), c.secondRight);
        // The chips go before host: a widget deletes the children it still has, and a child
        // deleted earlier has already left its parent.
        first.reset();
        second.reset();
    }
}

TEST_F(HobbyUnitControlsTest, ChipsNeedTheSettingATrackingGameAndTheCollection) {
    EXPECT_FALSE(HobbyUnitControls::chipsShown(*list)) << "the setting is off by default";
    waitFor(PreferenceStore::to().set(Prefs::showHobbyStatus, true));
    EXPECT_TRUE(HobbyUnitControls::chipsShown(*list));
    list->gameSystemId = "drumvale";
    EXPECT_FALSE(HobbyUnitControls::chipsShown(*list));
    // Back to the tracked game, so that the null chip below is due to the unit's "Configuration"
    // category alone.
    list->gameSystemId = "";
    auto configuration = hobbyUnit("Detachment", "det", {}, {"Configuration"});
    QWidget host;
    EXPECT_EQ(HobbyUnitControls::chip(*configuration, *list, {}, &host), nullptr);
    // The setting is still on and the game still tracked, so only the absent service can turn the
    // answer to false.
    ServiceRegistry::shared().remove<HobbyCollectionService>();
    EXPECT_FALSE(HobbyUnitControls::chipsShown(*list));
}

TEST_F(HobbyUnitControlsTest, ThePickersAnswerReplacesOnlyThisUnitsShare) {
    service->applyInstanceEdit("Faction", "sys", "Squad", hobbyUnitControlsCounts({{"trooper::painted", 3}, {"trooper::built", 4}}), {}, "sq-1");
    int edits = 0;
    // The second unit holds the two built models the first one does not.
    HobbyUnitControls::openStatus(list, unit(1).id, [&] { ++edits; });
    processEvents();
    HobbyStatusPickerDialog* picker = shownPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->windowTitle(), "B");
    // Of 3 painted and 4 built, A takes 3 painted and 2 built, which leaves B these 2 built.
    EXPECT_EQ(picker->prunedCounts(), hobbyUnitControlsCounts({{"trooper::built", 2}}));
    picker->findChild<QWidget*>(QStringLiteral("hobbyStepper:trooper:based"))->findChild<QToolButton*>("plus")->click();
    processEvents();
    picker->findChild<QPushButton*>(QStringLiteral("button:Apply"))->click();
    processEvents();
    EXPECT_EQ(edits, 1);
    const HobbyCollectionEntry* entry = service->entryFor("sq-1");
    ASSERT_NE(entry, nullptr);
    // A's share of 3 painted and 2 built is kept and B's new share of 2 built and 1 based is
    // added: 3 painted, 4 built, 1 based.
    EXPECT_EQ(entry->stageCounts, hobbyUnitControlsCounts({{"trooper::painted", 3}, {"trooper::built", 4}, {"trooper::based", 1}}));
    EXPECT_EQ(entry->pointsPerModel, 20) << "100 points over 5 models";
    EXPECT_EQ(*entry->groupNames.find("trooper"), "Trooper");
    EXPECT_EQ(entry->faction, "Faction");

    // A cancelled picker changes nothing.
    const HobbyCounts before = entry->stageCounts;
    HobbyUnitControls::openStatus(list, unit(0).id, [&] { ++edits; });
    processEvents();
    ASSERT_NE(shownPicker(), nullptr);
    shownPicker()->findChild<QPushButton*>(QStringLiteral("button:Cancel"))->click();
    processEvents();
    EXPECT_EQ(edits, 1);
    // The entry is looked up afresh and compared with a copy of the counts, as a pointer into the
    // service would show the same data on both sides.
    EXPECT_EQ(service->entryFor("sq-1")->stageCounts, before);
}

TEST_F(HobbyUnitControlsTest, NotesFromThePickerGoToTheUnitsEntry) {
    HobbyUnitControls::openStatus(list, unit(0).id, {});
    processEvents();
    HobbyStatusPickerDialog* picker = shownPicker();
    ASSERT_NE(picker, nullptr);
    picker->editNotes();
    processEvents();
    QDialog* editor = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "hobbyNoteEditor" && w->isVisible()) editor = qobject_cast<QDialog*>(w);
    ASSERT_NE(editor, nullptr);
    editor->findChild<QPlainTextEdit*>(QStringLiteral("hobbyNoteField"))->setPlainText(QStringLiteral("Magnetised arms"));
    editor->findChild<QPushButton*>(QStringLiteral("button:Save"))->click();
    processEvents(20);
    ASSERT_NE(service->entryFor("sq-1"), nullptr);
    EXPECT_EQ(service->entryFor("sq-1")->notes, "Magnetised arms");
    // No entry was seeded here, so saving the note has to create one, named after the unit.
    EXPECT_EQ(service->entryFor("sq-1")->name, "A");
}

TEST_F(HobbyUnitControlsTest, FollowingAListBackfillsEstimatesAndReportsChanges) {
    service->applyInstanceEdit("Faction", "sys", "Squad", hobbyUnitControlsCounts({{"trooper::built", 1}}), {}, "sq-1");
    QObject context;
    int changes = 0;
    HobbyUnitControls::follow(&context, *list, [&] { ++changes; });
    EXPECT_EQ(service->entryFor("sq-1")->pointsPerModel, 20);
    // The backfill may itself report a change, so the count is taken after it and the note must
    // add exactly one.
    const int afterBackfill = changes;
    service->saveUnitNote("Faction", "sys", "Squad", "Layered", "sq-1");
    EXPECT_EQ(changes, afterBackfill + 1);
}

}  // namespace
}  // namespace tallyhorn::test
