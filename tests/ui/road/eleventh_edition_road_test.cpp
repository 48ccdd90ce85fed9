// An 11th-edition list built through the screens of the shipped program, by clicks and typing at
// the visible widgets: a detachment and its disposition chosen on the detachment's tile, units
// added from the Add-units tab, a Warlord, an enhancement and a wargear swap in the unit editor, a
// leader attached, the missing-disposition violation seen and cleared, saved and reopened; then
// each text layout exported from the share menu and imported back through the import dialog.
#include "ui/road/road_steps.h"

#include "ui/reference/catalogue_unit_detail_screen.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QRadioButton>

namespace tallyhorn::test {
namespace {

const QString kMissingDisposition = QStringLiteral("A disposition must be selected");

class EleventhEditionRoadTest : public RoadSteps {
protected:
    // The violations the list editor's status button shows in its dialog (none: no dialog).
    QStringList shownViolations() {
        QWidget* status = waitShown(QStringLiteral("constraintStatus"));
        if (!status) return {QStringLiteral("no status button")};
        if (!status->property("hasViolations").toBool()) return {};
        EXPECT_TRUE(p().click(status)) << p().lastInputProblem().toStdString();
        QWidget* dialog = waitShown(QStringLiteral("constraintViolationsDialog"));
        if (!dialog) return {QStringLiteral("no violations dialog")};
        QStringList lines;
        for (QLabel* line : dialog->findChildren<QLabel*>(QStringLiteral("violationLine"))) lines << line->text();
        pressButton(dialog, QStringLiteral("Close"));
        EXPECT_TRUE(p().settle([&] { return !p().visible<QWidget>(QStringLiteral("constraintViolationsDialog")); }, kRoadWait));
        return lines;
    }
    static bool mentions(const QStringList& lines, const QString& words) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(words); });
    }

    // The disposition lines the open unit editor shows under the chosen detachment's tile.
    std::vector<QRadioButton*> dispositionLines() {
        std::vector<QRadioButton*> out;
        if (auto* screen = p().visible<EditSelectionScreen>())
            for (auto* r : screen->findChildren<QRadioButton*>())
                if (r->isVisible() && r->objectName().startsWith(QStringLiteral("dispositionLine:"))) out.push_back(r);
        return out;
    }

    EditSelectionScreen* openDetachment() {
        const Selection* unit = unitNamed("Detachment");
        EXPECT_NE(unit, nullptr) << roadShape(*openList());
        return unit ? openUnit(unit->id) : nullptr;
    }
    // On the Detachment unit's editor: the detachment ticked beside the list's first one (over the
    // limit of detachment points, as the status button says), the first one cleared, a second
    // detachment ticked, and the disposition it grants picked with a click on its line under its
    // tile (each of the two grants one: the list has two to choose from).
    void chooseDetachments(const QString& detachment, const QString& second) {
        ASSERT_NE(openDetachment(), nullptr);
        const std::string first = openList()->forces().front()->selections.empty() ? "" : detachmentNames().front();
        tick(detachment);
        back();
        if (HasFatalFailure()) return;
        const QStringList over = shownViolations();
        EXPECT_TRUE(mentions(over, QStringLiteral("Detachment Points total"))) << over.join('\n').toStdString();

        ASSERT_NE(openDetachment(), nullptr);
        untick(QString::fromStdString(first));
        tick(second);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(p().settle([&] { return !dispositionLines().empty(); }, kRoadWait))
            << "the detachment tile offers no disposition\n"
            << ShippedProgram::describe(p().visible<EditSelectionScreen>()).toStdString();
        QRadioButton* offered = nullptr;
        for (QRadioButton* r : dispositionLines())
            if (!r->isChecked()) offered = r;
        ASSERT_NE(offered, nullptr) << "nothing to choose: " << [&] {
            std::string lines;
            for (QRadioButton* r : dispositionLines()) lines += r->objectName().toStdString() + (r->isChecked() ? " (chosen) " : " ");
            return lines;
        }() << " disposition " << openList()->disposition.value_or("none");
        const std::string chosen = offered->text().toStdString();
        p().reveal(offered);
        ASSERT_TRUE(p().click(offered)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return openList()->disposition == std::optional<std::string>(chosen); }, kRoadWait))
            << "the click did not choose " << chosen;
        back();
        if (HasFatalFailure()) return;
        const QStringList after = shownViolations();
        EXPECT_FALSE(mentions(after, QStringLiteral("Detachment Points total"))) << after.join('\n').toStdString();
        EXPECT_FALSE(mentions(after, kMissingDisposition)) << after.join('\n').toStdString();
        EXPECT_EQ(detachmentNames(), (std::vector<std::string>{detachment.toStdString(), second.toStdString()}));
    }
    std::vector<std::string> detachmentNames() const {
        std::vector<std::string> names;
        if (const Selection* unit = unitNamed("Detachment"))
            for (const auto& child : unit->children()) names.push_back(child->name);
        return names;
    }

    // A Hive Tyrant as Warlord with an enhancement and a stranglethorn cannon for its scything
    // talons, leading a unit of Tyrant Guard.
    void addTyrantLeadingGuard() {
        addUnit(QStringLiteral("Hive Tyrant"));
        addUnit(QStringLiteral("Tyrant Guard"));
        if (HasFatalFailure()) return;
        const Selection* tyrant = unitNamed("Hive Tyrant");
        const Selection* guard = unitNamed("Tyrant Guard");
        ASSERT_NE(tyrant, nullptr);
        ASSERT_NE(guard, nullptr);
        const std::string tyrantId = tyrant->id, guardId = guard->id;
        ASSERT_NE(openUnit(tyrantId), nullptr);
        tick(QStringLiteral("Warlord"));
        tick(QStringLiteral("Monstrous Nemesis"));
        tick(QStringLiteral("Stranglethorn cannon"), QStringLiteral("Monstrous Scything Talons"));
        back();
        if (HasFatalFailure()) return;
        unitMenu(tyrantId, QStringLiteral("attach"));
        clickNamed(QStringLiteral("attachCandidate:Tyrant Guard"));
        ASSERT_TRUE(p().settle([&] { return unitNamed("Hive Tyrant") && unitNamed("Hive Tyrant")->attached == guardId; }, kRoadWait));
    }

    // Imports a text through the home screen's import dialog: the text pasted into its field (as
    // the player pastes a copied export), the name typed. Answers what the program said: the
    // warnings shown, then the snackbar or the closing dialog's message; `imported` is set when
    // the list was stored and opened in the editor from the closing dialog's "Edit".
    QStringList importThroughDialog(const QString& text, const QString& name, bool* imported) {
        *imported = false;
        QStringList said;
        // The copy's snackbar lies over the add button until it goes, as the player sees.
        EXPECT_TRUE(p().settle([] { return snackbarTitle().isEmpty(); }, kRoadWait)) << snackbarTitle().toStdString();
        clickNamed(QStringLiteral("homeAddButton"));
        clickNamed(QStringLiteral("importListOption"));
        QWidget* dialog = waitShown(QStringLiteral("importListDialog"));
        if (!dialog) return said;
        clickNamed(QStringLiteral("importMode:text"));
        clickNamed(QStringLiteral("importListNameField"));
        p().type(name);
        clickNamed(QStringLiteral("importListTextField"));
        QGuiApplication::clipboard()->setText(text);
        p().key(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(dialog->findChild<QPlainTextEdit*>(QStringLiteral("importListTextField"))->toPlainText(), text);
        clearSnackbars();
        clickNamed(QStringLiteral("dialogButton:Import"));
        const auto messageDialog = [&]() -> QWidget* {
            for (QWidget* d : p().visibleWidgets(QStringLiteral("messageDialog"))) return d;
            return nullptr;
        };
        const auto titled = [&](QWidget* d) {
            auto* title = d ? d->findChild<QLabel*>(QStringLiteral("dialogTitle")) : nullptr;
            return title ? title->text() : QString();
        };
        QWidget* answer = nullptr;
        EXPECT_TRUE(p().settle([&] { return (answer = messageDialog()) != nullptr || !snackbarTitle().isEmpty(); }, kRoadWait))
            << ShippedProgram::describe().toStdString();
        if (!answer) {
            said << snackbarTitle() + QStringLiteral(": ") + snackbarText();
            return said;
        }
        if (titled(answer) == QStringLiteral("Imported with Warnings")) {
            said << answer->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text();
            pressButton(answer, QStringLiteral("OK"));
            EXPECT_TRUE(p().settle([&] { return (answer = messageDialog()) && titled(answer) != QStringLiteral("Imported with Warnings"); },
                                   kRoadWait));
        }
        if (!answer || titled(answer) != QStringLiteral("Import Complete")) {
            ADD_FAILURE() << "no Import Complete dialog\n" << ShippedProgram::describe().toStdString();
            return said;
        }
        said << answer->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text();
        pressButton(answer, QStringLiteral("Edit"));
        *imported = p().settle([&] { return editor() != nullptr && openList() && openList()->name == name.toStdString(); }, kRoadWait);
        EXPECT_TRUE(*imported) << "Edit did not open the imported list\n" << ShippedProgram::describe().toStdString();
        return said;
    }
};

TEST_F(EleventhEditionRoadTest, TyranidsThroughTheScreens) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    createList(QStringLiteral("Road Tyranids"), QStringLiteral("Tyranids"));
    if (HasFatalFailure()) return;
    // A new list has its first detachment and a disposition of it, but no Warlord: the status
    // button says so, until the Hive Tyrant is made Warlord.
    const QStringList before = shownViolations();
    EXPECT_TRUE(mentions(before, QStringLiteral("Warlord"))) << before.join('\n').toStdString();
    EXPECT_FALSE(mentions(before, kMissingDisposition)) << before.join('\n').toStdString();

    chooseDetachments(QStringLiteral("Crusher Stampede"), QStringLiteral("Warrior Bioform Onslaught"));
    if (HasFatalFailure()) return;
    addTyrantLeadingGuard();
    if (HasFatalFailure()) return;
    const QStringList after = shownViolations();
    EXPECT_TRUE(after.isEmpty()) << after.join('\n').toStdString();

    const std::string built = roadShape(*openList());
    for (const char* part : {"Monstrous Nemesis", "Warlord", "Stranglethorn cannon", "[leads]", "disposition: "})
        EXPECT_NE(built.find(part), std::string::npos) << part << " missing from\n" << built;
    const std::string listId = openList()->id;
    EXPECT_EQ(saveAndReopen(listId), built);
}


// The list's name in a shape, for comparing a list with its imported copy of another name.
std::string renamedShape(std::string shape, const std::string& from, const std::string& to) {
    if (shape.rfind(from, 0) == 0) shape.replace(0, from.size(), to);
    return shape;
}

// Each text layout of the share menu, exported by clicks and copied with the share dialog's
// button, then pasted into the import dialog: the layouts the import reads come back with the
// same units, wargear, points and disposition; the others are refused with the formats it
// reads, and the dialog keeps the text. Offline (no reference downloaded) the dispositions are
// checked against the game data: none is said not to be granted, and a lookup that fails names the
// missing reference data as its cause.
TEST_F(EleventhEditionRoadTest, EachTextLayoutExportsAndImportsBack) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    const std::string name = "Round Trip";
    createList(QString::fromStdString(name), QStringLiteral("Tyranids"));
    if (HasFatalFailure()) return;
    chooseDetachments(QStringLiteral("Crusher Stampede"), QStringLiteral("Warrior Bioform Onslaught"));
    if (HasFatalFailure()) return;
    addTyrantLeadingGuard();
    if (HasFatalFailure()) return;
    const std::string built = roadShape(*openList());
    const std::string listId = openList()->id;

    struct Layout {
        const char* name;
        bool imported;  // whether the import reads it
    };
    for (const Layout layout : {Layout{"Simple Text", false}, Layout{"Short Text", false}, Layout{"Detailed Text", true},
                                Layout{"WTC Text", true}}) {
        SCOPED_TRACE(layout.name);
        const QString text = exportText(QString::fromLatin1(layout.name));
        ASSERT_FALSE(text.isEmpty());
        for (const char* unit : {"Hive Tyrant", "Tyrant Guard"}) EXPECT_TRUE(text.contains(QString::fromLatin1(unit))) << text.toStdString();
        clickNamed(QStringLiteral("editRosterBack"));
        const std::string copy = std::string("Imported ") + layout.name;
        bool imported = false;
        const QStringList said = importThroughDialog(text, QString::fromStdString(copy), &imported);
        if (!layout.imported) {
            EXPECT_FALSE(imported);
            EXPECT_TRUE(mentions(said, QStringLiteral("Unsupported Format"))) << said.join('\n').toStdString();
            QWidget* dialog = waitShown(QStringLiteral("importListDialog"));
            ASSERT_NE(dialog, nullptr) << "the refused text's dialog closed";
            EXPECT_EQ(dialog->findChild<QPlainTextEdit*>(QStringLiteral("importListTextField"))->toPlainText(), text);
            clickNamed(QStringLiteral("dialogButton:Cancel"));
        } else {
            ASSERT_TRUE(imported) << said.join('\n').toStdString();
            EXPECT_FALSE(mentions(said, QStringLiteral("is not granted by the imported detachments"))) << said.join('\n').toStdString();
            for (const QString& line : said)
                if (line.contains(QStringLiteral("could not be checked"))) {
                    EXPECT_TRUE(line.contains(QStringLiteral("reference"))) << line.toStdString();
                }
            EXPECT_EQ(roadShape(*openList()), renamedShape(built, name, copy));
            clickNamed(QStringLiteral("editRosterBack"));
        }
        if (HasFatalFailure()) return;
        EXPECT_EQ(openFromHome(listId), built);
    }
}

// The WTC layout with its interactive link: the player agrees to publish the list once, the
// share dialog then shows the text with the list's web link, and the next WTC export asks no more.
TEST_F(EleventhEditionRoadTest, AWtcExportWithItsLinkAsksOnceAndShowsTheText) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    createList(QStringLiteral("Linked"), QStringLiteral("Tyranids"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Hive Tyrant"));
    if (HasFatalFailure()) return;
    const QString first = exportText(QStringLiteral("WTC Text"), true);
    EXPECT_TRUE(exportAsked_);
    EXPECT_TRUE(first.contains(QStringLiteral("Hive Tyrant"))) << first.toStdString();
    const QString second = exportText(QStringLiteral("WTC Text"));
    EXPECT_FALSE(exportAsked_) << "asked again";
    // Each export publishes a share of its own: the texts differ in their link only.
    const QRegularExpression link(QStringLiteral("Interactive List Link: http\\S+"));
    for (const QString& text : {first, second}) EXPECT_TRUE(text.contains(link)) << text.toStdString();
    EXPECT_EQ(QString(first).remove(link), QString(second).remove(link));
}

// The window closed while the list's view is open above its editor: the program ends without a
// crash (the editor, let go of first, told the view of its list being released while the
// window around the view was half destroyed, and the view redrew into it).
TEST_F(EleventhEditionRoadTest, ClosingTheWindowWithTheListsViewOpenEndsCleanly) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    createList(QStringLiteral("Viewed"), QStringLiteral("Tyranids"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Hive Tyrant"));
    if (HasFatalFailure()) return;
    clickNamed(QStringLiteral("viewRosterButton"));
    ASSERT_NE(waitShown(QStringLiteral("rosterPanelScroll")), nullptr);
    program_.reset();
}

// A keyword chip in the unit editor of an 11th-edition unit opens that unit's page, made from the
// installed catalogues, with the keyword beside it (the edition has no reference site of its own).
TEST_F(EleventhEditionRoadTest, AUnitEditorsKeywordOpensTheUnitsPage) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    if (HasFatalFailure()) return;
    const auto list = p().buildList("Keywords", QStringLiteral("wh40k-11e"), QStringLiteral("Necrons"), "wh40k-11e", {"Overlord"});
    ASSERT_NE(list, nullptr);
    openTab(QStringLiteral("Horn"));
    ASSERT_FALSE(openFromHome(list->id).empty());
    const Selection* overlord = unitNamed("Overlord");
    ASSERT_NE(overlord, nullptr) << roadShape(*openList());
    ASSERT_NE(openUnit(overlord->id), nullptr);
    QWidget* chip = waitFor(QStringLiteral("keywordChip:Infantry"));
    ASSERT_NE(chip, nullptr);
    p().reveal(chip);
    ASSERT_TRUE(p().click(chip)) << p().lastInputProblem().toStdString();
    CatalogueUnitDetailScreen* page = nullptr;
    ASSERT_TRUE(p().settle([&] { return (page = p().visible<CatalogueUnitDetailScreen>()) != nullptr; }, kRoadWait))
        << "the keyword opened no page\n" << ShippedProgram::describe().toStdString();
    saveShot(p().window(), QStringLiteral("eleventh_unit_editor_keyword_page"));
    EXPECT_EQ(page->unit().name, "Overlord");
}

}  // namespace
}  // namespace tallyhorn::test
