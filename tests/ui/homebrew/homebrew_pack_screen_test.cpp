// The pack screen against a temporary data directory holding one small installed game system:
// every change is saved through the store, and the sections follow the pack.
#include "homebrew_ui_support.h"

#include "app/gamedata/game_data_test_support.h"
#include "app/homebrew/homebrew_pack_store.h"
#include "core/homebrew/compile/compiler_fixture.h"
#include "ui/homebrew/homebrew_pack_screen.h"
#include "ui/homebrew/homebrew_screens.h"
#include "ui/homebrew/homebrew_unit_editor.h"
#include "ui/base/navigation_service.h"
#include "ui/support/ui_async.h"
#include "ui/widgets/message_dialog.h"

#include <nlohmann/json.hpp>

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>

namespace tallyhorn::test {
namespace {

using Names = std::vector<std::string>;

// QFile does not create directories, so the parent path is made first. ASSERT_TRUE returns from a
// void function only: a file that cannot be opened is recorded as a failure, but the calling test
// runs on.
void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// The base catalogue of the compiler tests with two army rules of its own and a second unit.
HbJson baseWithRules() {
    // The second unit needs two entries with the same id: its definition among the shared
    // selection entries, and an entry link whose targetId "off-sarge" points at it. "Oath of
    // Moment" is placed before "Dash" so that a sorted list of rule names cannot simply be the
    // order of the file.
    HbJson base = fixtureBaseCatalogue();
    base["catalogue"]["rules"] = HbJson::parse(R"([{"id": "r-oath", "name": "Oath of Moment", "description": "Re-roll hits."},
                                                   {"id": "r-dash", "name": "Dash", "description": "Move fast."}])");
    base["catalogue"]["sharedSelectionEntries"].push_back(HbJson::parse(
        R"({"id": "off-sarge", "name": "Sergeant", "type": "unit", "categoryLinks": [{"name": "Faction: Test", "targetId": "cat-fac"}]})"));
    base["catalogue"]["entryLinks"].push_back(HbJson::parse(R"({"id": "l2", "type": "selectionEntry", "targetId": "off-sarge"})"));
    return base;
}

// Fixture for one pack screen over data files of its own. The tests share a rhythm: start an
// operation on the screen, which returns a Future, answer the dialogs it shows with the static
// helpers, wait for the Future, then look at the pack. Waiting before the dialogs are answered
// would run into the time limit, because the operation itself waits for them.
class HomebrewPackScreenTest : public ShellFixture {
protected:
    // The data files are written before any screen is opened, and the cached compile contexts are
    // dropped so that none from an earlier test's directory is used. The pack exists only in
    // memory here; nothing is saved, which is why savedRevision() starts at 0 in the tests.
    void SetUp() override {
        ShellFixture::SetUp();
        HomebrewCompileContext::invalidateCache();
        registerHomebrewScreens();
        const QString root = data_.filePath("BSData/sys_main/");
        writeFile(root + "System.json", QByteArray::fromStdString(fixtureGameSystem().dump()));
        writeFile(root + "Base.json", QByteArray::fromStdString(baseWithRules().dump()));
        writeFile(root + "Lib.json", R"({"catalogue": {"id": "lib-1", "name": "Lib"}})");
        pack = std::make_shared<HomebrewPack>(fixturePack());
    }
    // Rejects dialogs that a test left open, for example after a failed assertion, and gives the
    // event loop a turn so that the operations waiting on them can finish while the window still
    // exists. The cache is dropped last, after the shell has been taken down.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        processEvents(20);
        ShellFixture::TearDown();
        HomebrewCompileContext::invalidateCache();
    }

    // Opens the pack on its route and waits until its context has loaded.
    HomebrewPackScreen* open() {
        // The route argument carries the shared pointer, so the screen edits the very object the
        // tests read through `pack`. Returns null when no pack screen became visible, which
        // callers assert on. The wait for loaded() also covers a failed load: the test with the
        // missing catalogue comes through here and then reads loadError().
        HomebrewRouteArgs args;
        args.pack = pack;
        NavigationService::toNamed("/homebrew-pack", homebrewRouteArgument(args));
        processEvents(20);
        HomebrewPackScreen* screen = nullptr;
        for (auto* s : window_->findChildren<HomebrewPackScreen*>())
            if (s->isVisible()) screen = s;
        if (!screen) return nullptr;
        awaitValueVoid(screen->loaded());
        processEvents(20);
        return screen;
    }
    static void awaitValueVoid(const Future<void>& future) {
        // A timeout after 20 seconds is recorded without ending the test. Only readiness is
        // checked; what the operation did is left to the expectations that follow the call.
        EXPECT_TRUE(waitUntil([&] { return future.isReady(); }, std::chrono::seconds(20)));
    }
    // The revision written in "pack.json" (0 when none was written).
    std::int64_t savedRevision() {
        // Reads the file instead of the pack in memory, so a test can tell that a change reached
        // the disk. The typed default `std::int64_t{0}` also sets the type value() returns; a
        // plain 0 would make it an int. A file without the key gives 0 as well.
        QFile file(HomebrewPackStore::packDir(*pack) + "/pack.json");
        if (!file.open(QIODevice::ReadOnly)) return 0;
        return nlohmann::json::parse(file.readAll().toStdString()).value("revision", std::int64_t{0});
    }
    // Answers the fields dialog now shown (typing the texts) with Save, or cancels it.
    static bool answerFields(const std::vector<std::pair<QString, QString>>& typed, bool save = true) {
        // Returns false when no fields dialog is shown or when a label is not accepted; in the
        // second case the dialog stays open until TearDown() rejects it. Fields that are not
        // listed keep what the dialog put in them, so an empty list with `save` false is a plain
        // cancel.
        processEvents(10);
        auto* dialog = shownDialog<HbFieldsDialog>();
        if (!dialog) return false;
        for (const auto& [label, text] : typed)
            if (!dialog->type(label, text)) return false;
        // reject() returns nothing, so the comma expression supplies the true that the conditional
        // needs.
        return save ? dialog->press("Save") : (dialog->reject(), true);
    }
    static bool answerPicker(const Names& names) {
        processEvents(10);
        auto* dialog = shownDialog<HbNamePickerDialog>();
        if (!dialog) return false;
        // A single choice closes on its first tick.
        QPointer<HbNamePickerDialog> open(dialog);
        for (const std::string& n : names)
            if (!dialog->setChecked(n, true)) return false;
        return !open || !open->isVisible() || dialog->press("Done");
    }
    static bool answerChoice(const QString& label) {
        processEvents(10);
        auto* dialog = shownDialog<HbChoiceDialog>();
        return dialog && dialog->choose(label);
    }
    static bool confirm(bool yes) {
        processEvents(10);
        auto* dialog = shownDialog<MessageDialog>();
        if (!dialog) return false;
        // Looks for the button by object name first and by its visible text second. The restore
        // question is answered through this helper too, so "Remove" has to be found on that dialog
        // as well as on the removal question.
        auto* button = dialog->findChild<QPushButton*>(yes ? "dialogButton:Remove" : "dialogButton:Cancel");
        if (!button) {
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == (yes ? "Remove" : "Cancel")) button = b;
        }
        if (!button) return false;
        button->click();
        return true;
    }
    // The section shown now (a redraw leaves the old one hidden until it is deleted).
    static HbSection* section(QWidget* screen, const QString& title) {
        // The returned section is good only until the next redraw. The tests therefore ask for it
        // again after each operation instead of keeping the pointer.
        processEvents(10);
        for (HbSection* s : screen->findChildren<HbSection*>("hbSection:" + title))
            if (s->isVisible()) return s;
        return nullptr;
    }
    static QStringList rowTitles(HbSection* s) {
        QStringList titles;
        // A missing section gives an empty list, and rows that are not HbRow widgets are skipped.
        // Callers can pass the result of section() straight in and get a failed comparison instead
        // of a null access.
        if (!s) return titles;
        for (QWidget* w : s->rows())
            if (auto* row = qobject_cast<HbRow*>(w)) titles << row->title();
        return titles;
    }

    ScopedDataDirectory data_;
    std::shared_ptr<HomebrewPack> pack;
};

TEST_F(HomebrewPackScreenTest, APackWhoseBaseCatalogueIsMissingCannotBeEdited) {
    // The only catalogues on disk are "Base" and "Lib", so this name cannot be found and the load
    // ends with an error.
    pack->baseCatalogueName = "Missing";
    HomebrewPackScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->loadError().has_value());
    auto* line = screen->findChild<QLabel*>("hbPackLoadError");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->text().startsWith("This pack cannot be edited on this device: ")) << line->text().toStdString();
    // The text must be longer than its fixed beginning, which means a reason follows it. The
    // wording of the reason is left open.
    EXPECT_GT(line->text().size(), QString("This pack cannot be edited on this device: ").size());
    EXPECT_TRUE(screen->findChildren<HbSection*>().isEmpty());
    EXPECT_EQ(savedRevision(), 0);
}

TEST_F(HomebrewPackScreenTest, TheHeaderAndSectionsFollowThePack) {
    // These three values are set before the screen opens because each one shows in the header:
    // revision 4 with local edits gives "revision 4 (edited locally)", and the marking of entry
    // names adds the sentence with "[HB]" looked for at the end.
    pack->localEdits = true;
    pack->markEntryNames = true;
    pack->revision = 4;
    HomebrewPackScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->isLoaded());
    EXPECT_EQ(screen->findChild<QLabel*>("hbPackTitle")->text(), "Base - Raiders [Homebrew]");
    EXPECT_EQ(screen->findChild<QLabel*>("hbPackMeta")->text(), "Game system Sys · revision 4 (edited locally) · by Ann");
    QStringList titles;
    for (HbSection* s : screen->findChildren<HbSection*>())
        if (s->isVisible()) titles << s->title();
    EXPECT_EQ(titles, QStringList({"Army rules", "Detachments", "Units", "Keywords", "Exclusive keywords"}));
    // The sections with action buttons never look empty; the other two do.
    const QStringList labels = shownLabels(screen);
    EXPECT_EQ(labels.count("Nothing here yet."), 2);
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QString& l) { return l.contains("entry names carry \"[HB]\" too."); }));
}

TEST_F(HomebrewPackScreenTest, ArmyRulesAreAddedOnlyWithANameAndEverySaveRaisesTheRevision) {
    HomebrewPackScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    // An index of -1 asks for a new rule, while 0 and up edit the rule at that place. A name of
    // blanks counts as no name: the dialog closes, but no rule is added and no file is written.
    Future<void> blank = screen->editRule(-1);
    ASSERT_TRUE(answerFields({{"Name", "   "}, {"Rule text", "Anything"}}));
    awaitValueVoid(blank);
    EXPECT_TRUE(pack->armyRules.empty());
    EXPECT_EQ(savedRevision(), 0);

    Future<void> added = screen->editRule(-1);
    ASSERT_TRUE(answerFields({{"Name", "  Waaagh!  "}, {"Rule text", "   "}}));
    awaitValueVoid(added);
    ASSERT_EQ(pack->armyRules.size(), 1u);
    // The name is trimmed but the rule text is kept exactly as typed, blanks included. The
    // revision goes from the fixture's 1 to 2, so the refused attempt before it did not raise it.
    EXPECT_EQ(pack->armyRules[0].name, "Waaagh!");
    EXPECT_EQ(pack->armyRules[0].description, "   ");
    EXPECT_EQ(pack->revision, 2);
    EXPECT_EQ(savedRevision(), 2);
    EXPECT_EQ(rowTitles(section(screen, "Army rules")).value(0), "Waaagh!");

    // Removing asks first; cancelling keeps the rule.
    Future<void> kept = screen->editRule(0);
    // Opens the rule just added in its fields dialog and cancels there. The revision staying at 2
    // shows that a cancelled edit does not save.
    ASSERT_TRUE(answerFields({}, false));
    awaitValueVoid(kept);
    EXPECT_EQ(pack->revision, 2);
}

TEST_F(HomebrewPackScreenTest, AnOfficialRuleHasAtMostOneChangeAndACancelKeepsTheEarlierOne) {
    HomebrewPackScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    // Each official name must be offered once, and in order. The picker works with these names,
    // and a change is stored per rule name, so picking "Dash" three times below never leaves more
    // than one change.
    const Names rules = screen->officialRuleNames();
    EXPECT_TRUE(std::is_sorted(rules.begin(), rules.end()));
    EXPECT_EQ(std::count(rules.begin(), rules.end(), "Dash"), 1);
    EXPECT_EQ(std::count(rules.begin(), rules.end(), "Oath of Moment"), 1);

    Future<void> first = screen->addRuleChange();
    ASSERT_TRUE(answerPicker({"Dash"}));
    ASSERT_TRUE(answerChoice("Rewrite the rule text"));
    processEvents(10);
    auto* dialog = shownDialog<HbFieldsDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Dash");
    ASSERT_TRUE(answerFields({{"Rule text", "Move very fast."}}));
    awaitValueVoid(first);
    ASSERT_EQ(pack->armyRuleChanges.size(), 1u);
    EXPECT_EQ(pack->armyRuleChanges[0].description, "Move very fast.");

    // A rewrite cancelled at its text leaves the first change.
    Future<void> cancelled = screen->addRuleChange();
    ASSERT_TRUE(answerPicker({"Dash"}));
    ASSERT_TRUE(answerChoice("Rewrite the rule text"));
    // The rule and the kind of change are already chosen when this cancel comes. The earlier
    // change may therefore be dropped only once the new text is confirmed; dropping it at the
    // choice would lose "Move very fast." here.
    ASSERT_TRUE(answerFields({}, false));
    awaitValueVoid(cancelled);
    ASSERT_EQ(pack->armyRuleChanges.size(), 1u);
    EXPECT_EQ(pack->armyRuleChanges[0].description, "Move very fast.");

    // A removal replaces it, shows as stripped and cannot be opened.
    Future<void> removal = screen->addRuleChange();
    ASSERT_TRUE(answerPicker({"Dash"}));
    ASSERT_TRUE(answerChoice("Remove it from every unit"));
    awaitValueVoid(removal);
    ASSERT_EQ(pack->armyRuleChanges.size(), 1u);
    EXPECT_EQ(pack->armyRuleChanges[0].action, "remove");
    // A removal records the official text from the catalogue, "Move fast.", and not the rewritten
    // text of the change it replaces.
    EXPECT_EQ(pack->armyRuleChanges[0].description, "Move fast.");
    HbRow* row = nullptr;
    ASSERT_NE(section(screen, "Army rules"), nullptr);
    for (QWidget* w : section(screen, "Army rules")->rows())
        if (auto* r = qobject_cast<HbRow*>(w); r && r->title() == "Removed: Dash") row = r;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->subtitle(), "stripped from every unit");
    row->tap();
    processEvents(10);
    EXPECT_EQ(shownDialog<HbFieldsDialog>(), nullptr);
    row->remove();
    ASSERT_TRUE(confirm(true));
    // remove() hands back no Future to wait for, so the test polls the pack until the confirmed
    // removal has gone through.
    EXPECT_TRUE(waitUntil([&] { return pack->armyRuleChanges.empty(); }));
}

TEST_F(HomebrewPackScreenTest, ExclusiveGroupsAndKeywordsKeepOnlyWhatCounts) {
    HomebrewPackScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    struct Case {
        QString typed;
        std::vector<Names> groups;
        bool refused;
    };
    // The cases run in order on one pack, so each expected value includes the groups added before
    // it. "Ultramarines, ,Blood Angels," splits into two names and two blanks; the blanks are
    // dropped and two names are enough. "Dark Angels" leaves one name and " , ," none, and both
    // are refused. "A, A" passes because the names are counted without comparing them.
    const std::vector<Case> cases = {
        {"Ultramarines, ,Blood Angels,", {{"Ultramarines", "Blood Angels"}}, false},
        {"Dark Angels", {{"Ultramarines", "Blood Angels"}}, true},
        {" , ,", {{"Ultramarines", "Blood Angels"}}, true},
        {"A, A", {{"Ultramarines", "Blood Angels"}, {"A", "A"}}, false},  // duplicates stay
    };
    for (const Case& c : cases) {
        // Without this the "Not saved" message of a refused case could still be showing when the
        // next, accepted case is checked.
        clearSnackbars();
        Future<void> editing = screen->editExclusiveGroup(-1);
        ASSERT_TRUE(answerFields({{"Keywords, comma separated", c.typed}}));
        awaitValueVoid(editing);
        EXPECT_EQ(pack->exclusiveKeywordGroups, c.groups) << c.typed.toStdString();
        EXPECT_EQ(snackbarTitle() == "Not saved", c.refused) << c.typed.toStdString();
    }
    // Editing a group refills it in place.
    Future<void> edit = screen->editExclusiveGroup(0);
    ASSERT_TRUE(answerFields({{"Keywords, comma separated", "X, Y, Z"}}));
    awaitValueVoid(edit);
    EXPECT_EQ(pack->exclusiveKeywordGroups[0], (Names{"X", "Y", "Z"}));

    // Keywords are trimmed and then compared with their case, so "orks" is added beside "Orks"
    // while a second "Orks" is not. Blanks add nothing. As above, the expected list is the state
    // after all entries so far.
    const std::vector<std::pair<QString, Names>> keywords = {
        {"  Orks ", {"Orks"}}, {"orks", {"Orks", "orks"}}, {"Orks", {"Orks", "orks"}}, {"   ", {"Orks", "orks"}}};
    for (const auto& [typed, expected] : keywords) {
        Future<void> adding = screen->addKeyword();
        ASSERT_TRUE(answerFields({{"Keyword", typed}}));
        awaitValueVoid(adding);
        EXPECT_EQ(pack->keywords, expected) << typed.toStdString();
    }
    EXPECT_EQ(rowTitles(section(screen, "Keywords")), QStringList({"Orks", "orks"}));
}

TEST_F(HomebrewPackScreenTest, OfficialUnitsAreReplacedOnceOrCopiedAsVariants) {
    HomebrewPackScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    auto run = [&](const QString& answer) {
        // The size before the call tells whether a unit was added. Only then is an editor open
        // that has to be left; after a refusal, back() would leave the pack screen itself. Going
        // back must also come before the wait, because replaceUnit() finishes only when the editor
        // has closed.
        const std::size_t before = pack->units.size();
        Future<void> replacing = screen->replaceUnit();
        EXPECT_TRUE(answerPicker({"Guardsman"}));
        EXPECT_TRUE(answerChoice(answer));
        processEvents(20);
        // The unit editor opens on the new unit; going back saves the pack.
        if (pack->units.size() > before) {
            EXPECT_TRUE(waitUntil([&] {
                for (auto* e : window_->findChildren<HomebrewUnitEditorScreen*>())
                    if (e->isVisible()) return true;
                return false;
            }));
            NavigationService::back();
        }
        awaitValueVoid(replacing);
    };
    run("Replace it (the official unit is hidden for this pack)");
    ASSERT_EQ(pack->units.size(), 1u);
    EXPECT_EQ(pack->units[0].name, "Guardsman");
    EXPECT_EQ(pack->units[0].replacesEntryId, std::optional<std::string>("off-guard"));
    clearSnackbars();
    run("Replace it (the official unit is hidden for this pack)");
    EXPECT_EQ(pack->units.size(), 1u);
    EXPECT_EQ(snackbarTitle(), "Already replaced");
    EXPECT_EQ(snackbarText(), "\"Guardsman\" is already replaced by this pack.");
    run("Copy as a new variant (keep the official unit too)");
    run("Copy as a new variant (keep the official unit too)");
    // Index 0 holds the replacement and 1 and 2 the variants. Variants may share a name and carry
    // no link to the official unit, which is why a second copy is accepted where a second
    // replacement is refused.
    ASSERT_EQ(pack->units.size(), 3u);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(pack->units[i].name, "Guardsman (variant)");
        EXPECT_FALSE(pack->units[i].replacesEntryId.has_value());
        EXPECT_EQ(pack->units[i].replacesName, "");
    }
    EXPECT_TRUE(rowTitles(section(screen, "Units")).contains("Guardsman"));
    EXPECT_EQ(savedRevision(), pack->revision);
    // Three units were added, each with one save: 1 + 3 = 4. The refused replacement did not save.
    EXPECT_EQ(pack->revision, 4);
}

TEST_F(HomebrewPackScreenTest, HidingOfficialItemsAndAnAbandonedNewDetachment) {
    HomebrewPackScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    // The fixture's faction has no detachments of its own.
    Future<void> none = screen->removeOfficialDetachments();
    awaitValueVoid(none);
    EXPECT_EQ(snackbarTitle(), "No official detachments");

    Future<void> hide = screen->removeOfficialUnits();
    ASSERT_TRUE(answerPicker({"Sergeant"}));
    awaitValueVoid(hide);
    EXPECT_EQ(pack->removedUnits, (Names{"Sergeant"}));
    EXPECT_TRUE(rowTitles(section(screen, "Units")).contains("Removed: Sergeant"));
    // An empty choice shows every official unit again.
    Future<void> unhide = screen->removeOfficialUnits();
    processEvents(10);
    auto* picker = shownDialog<HbNamePickerDialog>();
    ASSERT_NE(picker, nullptr);
    picker->setChecked("Sergeant", false);
    // "Done" with nothing ticked is a real answer, the empty set, and not a cancel.
    picker->press("Done");
    awaitValueVoid(unhide);
    EXPECT_TRUE(pack->removedUnits.empty());

    // A new detachment left without a name is gone after its editor closes; it cost two saves.
    const std::int64_t before = pack->revision;
    Future<void> opening = screen->openDetachment(-1);
    processEvents(20);
    // The new detachment is in the pack while its editor is open, so it has to be counted before
    // going back. Leaving the editor without a name is what takes it out again.
    EXPECT_EQ(pack->detachments.size(), 1u);
    EXPECT_TRUE(pack->detachments[0].dispositions.empty());
    NavigationService::back();
    awaitValueVoid(opening);
    EXPECT_TRUE(pack->detachments.empty());
    EXPECT_EQ(pack->revision, before + 2);
    EXPECT_EQ(savedRevision(), before + 2);
}

TEST_F(HomebrewPackScreenTest, SettingsKeepANameThatIsBlankAndTwoRestoresComeBack) {
    HomebrewPackScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    // The question comes even when there is no backup; only after the confirmation does the
    // operation find that this pack was never saved.
    Future<void> restoringNothing = screen->restoreBackup();
    ASSERT_TRUE(confirm(true));
    awaitValueVoid(restoringNothing);
    EXPECT_EQ(snackbarTitle(), "Nothing to restore");

    Future<void> settings = screen->editHeader();
    processEvents(10);
    auto* dialog = shownDialog<HbPackSettingsDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<HbField*>("hbField:Name")->setText("   ");
    dialog->findChild<HbField*>("hbField:Author")->setText("  Bea ");
    dialog->findChild<QCheckBox*>("hbMarkEntryNames")->setChecked(true);
    processEvents(10);
    shownDialog<HbPackSettingsDialog>()->press("Save");
    awaitValueVoid(settings);
    // A blank name is ignored while the other settings of the same dialog are still taken, the
    // author trimmed to "Bea". All of it is one save, so the revision moves from 1 to 2.
    EXPECT_EQ(pack->name, "Raiders");
    EXPECT_EQ(pack->author, "Bea");
    EXPECT_TRUE(pack->markEntryNames);
    EXPECT_EQ(pack->revision, 2);

    // A second save puts revision 2 into the backup behind revision 3, which gives the restore
    // below something to bring back.
    Future<void> second = screen->addKeyword();
    ASSERT_TRUE(answerFields({{"Keyword", "Speedy"}}));
    awaitValueVoid(second);
    EXPECT_EQ(pack->revision, 3);

    clearSnackbars();
    Future<void> back = screen->restoreBackup();
    ASSERT_TRUE(confirm(true));
    awaitValueVoid(back);
    EXPECT_EQ(snackbarTitle(), "Restored");
    EXPECT_TRUE(pack->keywords.empty());
    // Restoring takes the revision of the backup and does not raise it. "Bea" stays because the
    // author was set in revision 2; only the keyword of revision 3 goes. The state that was
    // replaced becomes the new backup, so the second restore brings revision 3 back.
    EXPECT_EQ(pack->revision, 2);
    EXPECT_EQ(pack->author, "Bea");
    Future<void> forth = screen->restoreBackup();
    ASSERT_TRUE(confirm(true));
    awaitValueVoid(forth);
    EXPECT_EQ(pack->keywords, (Names{"Speedy"}));
    EXPECT_EQ(pack->revision, 3);
    EXPECT_TRUE(rowTitles(section(screen, "Keywords")).contains("Speedy"));
}

TEST_F(HomebrewPackScreenTest, Screenshots) {
    HbRule rule;
    rule.name = "Waaagh!";
    rule.description = "Once per battle, every unit advances and charges in the same turn.";
    // The pack is filled in memory so that the pictures show rows in the sections. The detachments
    // are left empty.
    pack->armyRules = {rule};
    HbArmyRuleChange change;
    change.name = "Dash";
    change.action = "remove";
    pack->armyRuleChanges = {change};
    pack->keywords = {"Speedy"};
    pack->exclusiveKeywordGroups = {{"Goffs", "Evil Sunz"}};
    pack->removedUnits = {"Sergeant"};
    pack->description = "Extra units for fast armies.";
    HbUnit unit;
    unit.name = "Warbikers";
    unit.categories = {"Mounted"};
    unit.minModels = 3;
    unit.maxModels = 6;
    unit.basePoints = 70;
    pack->units = {unit};
    // Each round opens the pack anew at its own width. The settings dialog has to be rejected
    // before the wait, since editHeader() finishes only when it closes, and going back leaves the
    // route free for the next round.
    for (int width : {1280, 800}) {
        resizeWindow(width, 900);
        HomebrewPackScreen* screen = open();
        ASSERT_NE(screen, nullptr);
        shootHomebrew(window_.get(), QString("homebrew_pack_%1").arg(width));
        Future<void> settings = screen->editHeader();
        processEvents(20);
        if (auto* dialog = shownDialog<HbPackSettingsDialog>()) shootHomebrew(dialog, QString("homebrew_pack_settings_%1").arg(width));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        awaitValueVoid(settings);
        NavigationService::back();
        processEvents(20);
    }
}

}  // namespace
}  // namespace tallyhorn::test
