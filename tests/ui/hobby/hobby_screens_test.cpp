// The hobby progress, stages and summary screens and the share dialog, over a real hobby
// collection (offline, in a temporary folder).
#include "ui/support/ui_test_support.h"

#include "app/hobby/hobby_collection_service.h"
#include "app/base/service_registry.h"
#include "core/hobby/hobby_test_fixtures.h"
#include "ui/hobby/hobby_export_dialog.h"
#include "ui/hobby/hobby_progress_screen.h"
#include "ui/hobby/hobby_stages_screen.h"
#include "ui/hobby/hobby_summary_screen.h"
#include "ui/hobby/hobby_status_picker.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_async.h"
#include "ui/widgets/message_dialog.h"
#include "core/roster/army_list.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace tallyhorn::test {
namespace {

// Drives the stages, progress and summary screens and the share dialog through their widgets, with
// a real collection service behind them. The tests write through the service or a screen, let the
// event loop run, then read back labels, child widgets or the service itself. The fixture
// registers an offline service in the shared registry before a screen is built, and it holds the
// open screen in a single slot, so showing another destroys the first. The stage pipeline and the
// allocation cache are process-wide, so teardown resets them after the widgets are gone.
HobbyCounts counts(std::initializer_list<std::pair<std::string, std::int64_t>> values) {
    HobbyCounts out;
    for (const auto& [k, v] : values) out.set(k, v);
    return out;
}

// Reads the pipeline in its current order, so comparing the result checks positions as well as
// membership.
std::vector<std::string> stageIds() {
    std::vector<std::string> out;
    for (const auto& s : kHobbyStages()) out.push_back(s.id);
    return out;
}

// Searches child widgets as well as windows and returns the first visible match. An empty name
// accepts any object name, so pass one when T is as general as QDialog.
template <class T>
T* shown(const QString& name = QString()) {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible() && (name.isEmpty() || w->objectName() == name)) return t;
    return nullptr;
}

// The title alone tells message boxes apart. The visibility check passes over boxes that are
// closed but not yet deleted, which matters where one test opens several with the same title.
MessageDialog* shownMessage(const QString& title) {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<MessageDialog*>(w); d && d->isVisible() && d->windowTitle() == title) return d;
    return nullptr;
}

class HobbyScreensTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        AppTheme::apply();
        HobbyCollectionService::Dependencies deps;
        // Both answers are futures that are already complete, so the service learns without
        // waiting that it is offline and has no account.
        deps.isOnline = [] { return Future<bool>::ready(false); };
        deps.accountId = [] { return Future<std::optional<std::string>>::ready(std::nullopt); };
        deps.directory = dir.filePath("hobby_collection");
        service = std::make_shared<HobbyCollectionService>(deps);
        service->start();
        // Screens are constructed without a service argument, so the registration has to come
        // before the first call to show().
        ServiceRegistry::shared().put(service);
    }
    void TearDown() override {
        // Some tests leave a dialog open. deleteLater() only queues the deletion, and
        // settleDeletes() below carries it out; if resetting the screen destroys a dialog first,
        // Qt drops its queued event.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w)) d->deleteLater();
        screen.reset();
        settleDeletes();
        // The registry is emptied only after the screen and the dialogs are gone, so no widget is
        // left running without its registered service.
        ServiceRegistry::shared().reset();
        HobbyAllocationCache::shared().clear();
        // Without this a custom or reordered pipeline would carry over into the next test, where
        // the built-in order is expected.
        HobbyStageList::shared().reset();
        ShellFixture::TearDown();
    }
    // Takes ownership of the widget. The new screen is constructed before the previous one is
    // destroyed, because the argument is evaluated first; pointers returned by earlier calls
    // dangle afterwards.
    template <class S>
    S* show(S* widget, int width = 900) {
        screen.reset(widget);
        screen->resize(width, 700);
        screen->show();
        processEvents(20);
        return widget;
    }
    // With TALLYHORN_SCREENSHOT_DIR set, saves a picture of the widget there.
    void shoot(QWidget* widget, const QString& name) {
        // With no folder named, or one that cannot be created, the helper does nothing and the
        // test goes on with its checks.
        const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
        if (folder.isEmpty() || !QDir().mkpath(folder)) return;
        processEvents(50);
        widget->grab().save(folder + "/" + name + ".png");
    }
    // Appends to the pipeline as it stands and saves the whole list. The ids start again at cst000
    // on each call, so a second call on the same pipeline would repeat them.
    void addCustomStages(int n) {
        auto stages = kHobbyStages();
        for (int i = 0; i < n; ++i) stages.push_back({"cst00" + std::to_string(i), "Custom " + std::to_string(i), 0x335577, true});
        service->saveStageConfig(stages);
    }

    // Declared first so that it is destroyed last, after the service that keeps its files in this
    // folder.
    QTemporaryDir dir;
    std::shared_ptr<HobbyCollectionService> service;
    std::unique_ptr<QWidget> screen;
};

// ---------------------------------------------------------------- stages

TEST_F(HobbyScreensTest, AddingACustomStageAppendsItAndTheLimitIsFive) {
    auto* stages = show(new HobbyStagesScreen);
    EXPECT_EQ(stages->addButton()->text(), "Add custom state");
    stages->addButton()->click();
    auto* dialog = shown<HobbyStageDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameField()->maxLength(), 24);
    // Three spaces count as no name, so save() must leave the dialog open and the pipeline
    // unchanged.
    dialog->nameField()->setText("   ");
    dialog->save();
    EXPECT_TRUE(dialog->isVisible()) << "a blank name does not close the dialog";
    // The surrounding spaces are cut off on saving, which is why the label is compared with plain
    // "Washed" below.
    dialog->nameField()->setText("  Washed  ");
    // The colour expected further down is this palette entry, so reordering the palette means
    // changing that value too.
    dialog->selectColour(HobbyStageDialog::palette()[3]);
    dialog->save();
    processEvents(20);
    // Five built-in stages plus the new one.
    ASSERT_EQ(kHobbyStages().size(), 6u);
    EXPECT_EQ(kHobbyStages().back().label, "Washed");
    EXPECT_EQ(kHobbyStages().back().color, 0x7A8B2Eu);
    EXPECT_TRUE(kHobbyStages().back().custom);
    EXPECT_EQ(stages->stageList()->count(), 6) << "the list follows the saved pipeline";

    // The limit counts custom stages only: Washed and these four make five, while the pipeline
    // holds ten. They are saved through the service, so the open screen has to notice a change it
    // did not make itself.
    addCustomStages(4);
    processEvents(20);
    EXPECT_FALSE(stages->addButton()->isEnabled());
    EXPECT_EQ(stages->addButton()->text(), "Custom state limit reached (5)");
    shoot(stages, "hobby_stages_full");
}

// A palette switch repaints the rows of the open screen at once, there and back.
TEST_F(HobbyScreensTest, TheOpenStagesScreenTakesANewPaletteAtOnce) {
    TemporaryDataDirectory data;  // the switch stores the palette's name there
    auto* stages = show(new HobbyStagesScreen);
    // Looks the row up on each call instead of keeping a pointer, so it still works if the list
    // rebuilds its rows. The sampled point, halfway across and three pixels down, has to show
    // plain card background, clear of text and border.
    const auto rowColour = [&] {
        QWidget* row = stages->stageList()->itemWidget(stages->stageList()->item(0));
        return row ? row->grab().toImage().pixelColor(row->width() / 2, 3) : QColor();
    };
    for (const char* theme : {"cream", "ocean", "standard_dark"}) {
        SCOPED_TRACE(theme);
        AppColors::applyTheme(QString::fromLatin1(theme));
        processEvents(20);
        // Both colours are compared as text with alpha, so a failure prints readable values and a
        // difference in transparency counts.
        EXPECT_EQ(rowColour().name(QColor::HexArgb), QColor::fromRgba(AppColors::paletteNamed(theme)[AppColors::cardBackgroundField]).name(QColor::HexArgb));
        if (std::string(theme) == "cream") shoot(stages, "hobby_stages_cream");
    }
    // The screen is destroyed here while the temporary data directory still exists; TearDown runs
    // only after that local is gone.
    screen.reset();
    processEvents(20);
}

TEST_F(HobbyScreensTest, BuiltInRowsAreLockedAndDragsMoveOnePlace) {
    auto* stages = show(new HobbyStagesScreen);
    QWidget* row = stages->stageList()->itemWidget(stages->stageList()->item(0));
    ASSERT_NE(row, nullptr);
    // A built-in stage shows a lock and has no edit button.
    EXPECT_NE(row->findChild<QLabel*>("hobbyStageRow.lock"), nullptr);
    EXPECT_EQ(row->findChild<QToolButton*>("hobbyStageRow.edit"), nullptr);
    // Down by one: the drop index counts the moved row's old place.
    stages->reorder(0, 2);
    // Index 2 is counted with the moved row still in place. Once row 0 is taken out the target
    // becomes 1, so unbuilt lands just after built.
    EXPECT_EQ(stageIds(), (std::vector<std::string>{"built", "unbuilt", "primed", "painted", "based"}));
    // Moving up needs no such correction: the rows before the target do not shift, so based lands
    // at 0.
    stages->reorder(4, 0);
    EXPECT_EQ(stageIds(), (std::vector<std::string>{"based", "built", "unbuilt", "primed", "painted"}));
}

TEST_F(HobbyScreensTest, RemovingACustomStageMovesItsModelsToANeighbour) {
    // The second insert counts the Sprues stage already added, so offset 3 falls between Built and
    // Primed.
    auto stages = builtInHobbyStages();
    stages.insert(stages.begin(), HobbyStage{"cfirst", "Sprues", 0x335577, true});
    stages.insert(stages.begin() + 3, HobbyStage{"cwip01", "WIP", 0x335577, true});  // Sprues, Purchased, Built, WIP, ...
    service->saveStageConfig(stages);
    // Keys join a model group and a stage with "::". The fifth argument holds the counts the edit
    // started from, empty here, and the service applies the difference. Two models in one stage
    // and one in the other cover both the plural and the singular message.
    service->applyInstanceEdit("X - Orks", "sys", "Boyz", counts({{"boy::cfirst", 2}, {"boy::cwip01", 1}}), {}, "boyz");
    // This local hides the fixture's screen member. Both point to the same widget, and the member
    // still owns it.
    auto* screen = show(new HobbyStagesScreen);
    // Models go to the stage before the removed one; the first stage has none before it, so its
    // models go to the one after.
    struct Case {
        const char* id;
        const char* label;
        const char* message;
        const char* receiver;
        std::int64_t moved;
    };
    const Case cases[] = {
        {"cwip01", "WIP", "1 model is tracked as \"WIP\". It will be moved to \"Built\".", "built", 1},
        {"cfirst", "Sprues", "2 models are tracked as \"Sprues\". They will be moved to \"Purchased\".", "unbuilt", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Old messages are cleared so that the title read at the end of the pass can only come
        // from this removal.
        clearSnackbars();
        screen->confirmDelete(*hobbyStageById(c.id));
        MessageDialog* dialog = shownMessage("Remove state");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->messageLabel()->text(), c.message);
        // Read just before the press, so the check measures what this removal adds and not the
        // total.
        const std::int64_t before = service->modelsInStage(c.receiver);
        dialog->press("Remove");
        // The removal may finish after press() returns. A negative index means the id has left the
        // pipeline.
        ASSERT_TRUE(waitUntil([&] { return hobbyStageIndex(c.id) < 0; }));
        EXPECT_EQ(service->modelsInStage(c.receiver), before + c.moved);
        EXPECT_EQ(snackbarTitle(), "State removed");
    }
    // A stage without models gets a plain question instead of a count and a receiver.
    addCustomStages(1);
    clearSnackbars();
    screen->confirmDelete(*hobbyStageById("cst000"));
    MessageDialog* empty = shownMessage("Remove state");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->messageLabel()->text(), "Remove \"Custom 0\" from your painting pipeline?");
    empty->press("Remove");
    ASSERT_TRUE(waitUntil([] { return hobbyStageIndex("cst000") < 0; }));
    EXPECT_TRUE(snackbarTitle().isEmpty()) << "nothing moved, nothing said";
}

// ---------------------------------------------------------------- progress

TEST_F(HobbyScreensTest, TheProgressScreenShowsACardPerTrackedFaction) {
    auto* empty = show(new HobbyProgressScreen);
    EXPECT_NE(empty->findChild<QWidget*>("hobbyProgress.empty"), nullptr);
    service->saveUnitNote("X - Orks", "sys", "Nobz", "only a note", "nobz");
    processEvents(20);
    EXPECT_NE(empty->findChild<QWidget*>("hobbyProgress.empty"), nullptr) << "notes alone make no card";

    // Painted and based both count as painted: 3 + 1 of 3 + 1 + 6 gives "4 / 10 painted".
    service->applyInstanceEdit("X - Orks", "sys", "Boyz", counts({{"boy::painted", 3}, {"boy::based", 1}, {"boy::built", 6}}), {}, "boyz");
    service->applyInstanceEdit("Imperium - Space Marines", "sys", "Intercessors", counts({{"int::built", 5}}), {}, "ints");
    processEvents(20);
    // The same screen has stayed open since the start of the test, so the cards must have appeared
    // through the service's changes alone.
    auto* progress = static_cast<HobbyProgressScreen*>(screen.get());
    ASSERT_EQ(progress->groups().size(), 2u);
    EXPECT_EQ(progress->findChild<QWidget*>("hobbyProgress.empty"), nullptr);
    // The card is named after the part behind the dash: "X - Orks" becomes "Orks".
    QWidget* orks = progress->findChild<QWidget*>("hobbyProgress.faction:Orks");
    ASSERT_NE(orks, nullptr);
    EXPECT_EQ(orks->findChild<QLabel*>("hobbyProgress.painted")->text(), "4 / 10 painted");
    QStringList notes;
    for (auto* l : orks->findChildren<QLabel*>("hobbyProgress.noteLabel")) notes << l->text();
    // The army row comes first and is listed although no army note was saved; Nobz follows with
    // the note stored above.
    EXPECT_EQ(notes, (QStringList{"Army notes", "Nobz"}));
    EXPECT_NE(orks->findChild<QPushButton*>("hobbyProgress.addNote"), nullptr) << "Boyz has no note yet";
    shoot(progress, "hobby_progress_900");
    progress->resize(1400, 800);
    processEvents(20);
    shoot(progress, "hobby_progress_1400");
}

TEST_F(HobbyScreensTest, ResettingAFactionClearsItsUnitsAndOptionallyItsNotes) {
    service->applyInstanceEdit("X - Orks", "sys", "Boyz", counts({{"boy::built", 1}}), {}, "boyz");
    // Army notes are stored under the short faction name, while unit edits pass the full "X -
    // Orks".
    service->saveArmyNote("Orks", "green");
    auto* progress = show(new HobbyProgressScreen);
    ASSERT_EQ(progress->groups().size(), 1u);
    clearSnackbars();
    progress->confirmResetFaction(progress->groups()[0]);
    MessageDialog* dialog = shownMessage("Reset Orks");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->messageLabel()->text(),
              "Clear the hobby progress of 1 model across 1 unit? Lists that use these units will show them as untracked.");
    auto* box = dialog->findChild<QCheckBox*>("hobbyProgress.alsoNotes");
    ASSERT_NE(box, nullptr) << "the faction has an army note";
    box->setChecked(true);
    dialog->press("Reset");
    // The groups become empty because Boyz was the faction's only tracked unit; the ticked box
    // removes the army note as well.
    ASSERT_TRUE(waitUntil([&] { return progress->groups().empty(); }));
    EXPECT_EQ(service->armyNoteFor("Orks"), "");
    EXPECT_EQ(snackbarText(), "Cleared 1 model in Orks.");

    // Tracks the unit again after the reset. The note was cleared in the first round, so the
    // checkbox must now be missing, and Cancel must leave the group in place.
    service->applyInstanceEdit("X - Orks", "sys", "Boyz", counts({{"boy::built", 2}}), {}, "boyz");
    processEvents(20);
    progress->confirmResetFaction(progress->groups()[0]);
    MessageDialog* plain = shownMessage("Reset Orks");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->findChild<QCheckBox*>("hobbyProgress.alsoNotes"), nullptr) << "no notes, no checkbox";
    plain->press("Cancel");
    processEvents(20);
    EXPECT_EQ(progress->groups().size(), 1u);
}

TEST_F(HobbyScreensTest, EditingAUnitAppliesOnlyThePickersChange) {
    service->applyInstanceEdit("X - Orks", "sys", "Boyz", counts({{"boy::built", 4}}), {}, "boyz");
    auto* progress = show(new HobbyProgressScreen);
    // The picker opens with four built models, and that is the state its later result is measured
    // against.
    progress->editUnit(progress->groups()[0].entries[0]);
    auto* picker = shown<HobbyStatusPickerDialog>();
    ASSERT_NE(picker, nullptr);
    // Meanwhile another device adds models at another stage; the edit keeps them.
    service->applyInstanceEdit("X - Orks", "sys", "Boyz", counts({{"boy::based", 1}}), {}, "boyz");
    // Looks for the object name first and falls back to the button's text.
    auto* apply = picker->findChild<QPushButton*>("hobbyPicker.apply");
    if (!apply)
        for (auto* b : picker->findChildren<QPushButton*>())
            if (b->text() == "Apply") apply = b;
    ASSERT_NE(apply, nullptr);
    apply->click();
    processEvents(20);
    // The picker returns the four built models it was opened with, so the difference is nothing.
    // Storing its counts as the final state would have dropped the based model added in the
    // meantime.
    EXPECT_EQ(service->entryFor("boyz")->stageCounts, counts({{"boy::built", 4}, {"boy::based", 1}}))
        << "an unchanged picker applies no difference";
}

TEST_F(HobbyScreensTest, TheShareDialogCopiesTheFactionTextAndShowsItsCard) {
    service->applyInstanceEdit("X - Orks", "sys", "Boyz", counts({{"boy::painted", 2}, {"boy::built", 2}}), {}, "boyz");
    auto* progress = show(new HobbyProgressScreen);
    progress->showExportDialog(progress->groups()[0]);
    // The object name is needed because any visible dialog would match the type.
    auto* dialog = shown<QDialog>("hobbyExport.dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("hobbyExport.title")->text(), "Orks");
    EXPECT_EQ(dialog->findChild<QLabel*>("hobbyExport.subtitle"), nullptr) << "a faction's card has no subtitle";
    QStringList headings;
    for (auto* l : dialog->findChildren<QLabel*>("hobbyExport.sectionHeading")) headings << l->text();
    // The latest stage comes first, and stages without models get no heading.
    EXPECT_EQ(headings, (QStringList{"Painted (2)", "Built (2)"}));
    // Emptied first so that text from an earlier copy cannot satisfy the check.
    QGuiApplication::clipboard()->clear();
    dialog->findChild<QToolButton*>("hobbyExport.text")->click();
    processEvents(20);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("Tallyhorn Hobby Progress\nOrks\n"));
    shoot(dialog, "hobby_export_dialog");
}

// ---------------------------------------------------------------- summary

TEST_F(HobbyScreensTest, TheSummaryScreenLoadsTheListAndFollowsTheCollection) {
    TemporaryDataDirectory data;
    GameDataServices services;
    std::shared_ptr<AppController> controller = registerController(services.dependencies());
    // Builds one unit holding a single entry of three Troopers. The collection is keyed by the
    // part after "::", so "cat::sq-1" matches the unit id "sq-1" and "link::trooper" the group
    // "trooper".
    std::shared_ptr<ArmyList> list = [] {
        std::vector<std::unique_ptr<Selection>> units;
        std::vector<std::unique_ptr<Selection>> models;
        models.push_back(hobbyModel("Trooper", "link::trooper", 3));
        units.push_back(hobbyUnit("Squad", "cat::sq-1", std::move(models)));
        return std::shared_ptr<ArmyList>(hobbyList(std::move(units)).release());
    }();
    // Matches the empty system name passed to the edits below.
    list->gameSystemId = "";
    // The screen is given only the list's id, so the list must be stored before the screen opens.
    waitFor(controller->saveArmyList(list));
    service->applyInstanceEdit("Faction", "", "Squad", counts({{"trooper::painted", 1}}), {}, "sq-1");

    auto* summary = show(new HobbySummaryScreen(QString::fromStdString(list->id), QStringLiteral("List")));
    ASSERT_TRUE(waitUntil([&] { return !summary->loading(); }));
    processEvents(20);
    ASSERT_FALSE(summary->failed());
    EXPECT_TRUE(summary->shareButton()->isVisible());
    EXPECT_EQ(summary->findChild<QLabel*>("hobbySummary.total")->text(), "3 models total");
    shoot(summary, "hobby_summary");
    // Starting from one painted model and ending at three adds two, so all three Troopers are
    // painted.
    service->applyInstanceEdit("Faction", "", "Squad", counts({{"trooper::painted", 3}}), counts({{"trooper::painted", 1}}), "sq-1");
    processEvents(20);
    // Recomputes the sections from the screen's list and the live service. With 3 of 3 painted
    // only one section is left, at 100 percent.
    const HobbyListAggregate aggregate = aggregateListHobbyBuckets(*summary->list(), *service, false);
    const auto sections = HobbySummaryScreen::sections(listHobbyExportContent(*summary->list(), aggregate), aggregate.totalModels);
    ASSERT_EQ(sections.size(), 1u) << "every model now painted";
    EXPECT_DOUBLE_EQ(*sections[0].percentage, 100.0);

    // Replaces the previous screen, so the summary pointer must not be used from here on. An empty
    // id names no list, and loading has to end in the error state.
    auto* missing = show(new HobbySummaryScreen(QString(), std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return !missing->loading(); }));
    processEvents(20);
    EXPECT_TRUE(missing->failed());
    EXPECT_NE(missing->findChild<QWidget*>("hobbySummary.error"), nullptr);
    EXPECT_FALSE(missing->shareButton()->isVisible());
    // The screen and the controller go before the local game data services and data directory are
    // destroyed at the end of this body.
    screen.reset();
    ServiceRegistry::shared().remove<AppController>();
}

}  // namespace
}  // namespace tallyhorn::test
