// A list's view or editor in the Horn tab and another list's view opened in the Profile tab: each
// keeps what belongs to its own list. Back in the Horn tab, the attack calculator of a unit there
// works in the edition of that unit's list, a datasheet is its list's edition's, a locked view
// stays locked against the tab's pop to its first page; and a list posted from the Profile tab is
// shared with its own edition's detachment reference.
#include "ui/road/road_steps.h"

#include "ui/base/navigation_service.h"
#include "app/reference/reference_source_resolver.h"
#include "core/reference/edition_reference_source.h"
#include "support/servers/mirror_stand_in.h"
#include "support/servers/reference_site_stand_in.h"
#include "support/test_data.h"
#include "ui/dice/mathhammer_screen.h"
#include "ui/reference/catalogue_unit_detail_screen.h"
#include "ui/reference/reference_detachment_detail_screen.h"
#include "ui/reference/reference_unit_detail_screen.h"
#include "app/view/roster_view_state.h"
#include "ui/view/view_roster_screen.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

const RoadAccount kBesideAccount{"beside-road@example.com", "beside-road-password", "beside-road-user", "besideroad"};

class ViewBesideViewRoadTest : public RoadSteps {
protected:
    // Starts the program with the games installed and the road's account; with `tenthReference`,
    // the 10th edition's reference site serves its data.
    void startWith(decltype(ShippedProgram::Options::installed) installed, bool tenthReference = false) {
        ShippedProgram::Options options;
        options.installed = std::move(installed);
        addAccount(options, kBesideAccount);
        if (tenthReference)
            options.beforeStart = [before = std::move(options.beforeStart)](ShippedProgram& program) {
                if (before) before(program);
                program.referenceSite().bundle = QByteArray::fromStdString(readFile(fixturesDir() / "reference" / "bundle.js"));
            };
        start(std::move(options));
    }
    // Signs the road's account in and waits for the 10th edition's reference to come.
    void signInForTheTenthsReference() {
        signIn(kBesideAccount);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(p().settle([] { return !ReferenceSourceResolver::remoteDataMissing(EditionReferenceSource::forSystemId("wh40k-10e")); },
                               kRoadWait))
            << "the 10th edition's reference never came";
    }
    // The view shown now, once it has its list.
    ViewRosterScreen* shownView() {
        auto* view = p().visible<ViewRosterScreen>();
        return view && view->loaded().isReady() ? view : nullptr;
    }
    // Opens the list in the Horn tab's editor from its home tile, then its view with the editor's
    // view button.
    void viewInHorn(const std::string& listId) {
        openTab(QStringLiteral("Horn"));
        ASSERT_FALSE(openFromHome(listId).empty());
        clickNamed(QStringLiteral("viewRosterButton"));
        ASSERT_TRUE(p().settle([&] { return shownView() && shownView()->playerList() && shownView()->playerList()->id == listId; }, kRoadWait))
            << ShippedProgram::describe().toStdString();
        ASSERT_TRUE(p().settle({}, kRoadWait));
    }
    // Posts the list on the Profile tab (its "Add public list" sheet) and opens its view from the
    // post's list box.
    void viewInProfile(const std::string& listId) {
        postFromProfile(listId);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(p().settle([&] { return shownView() && shownView()->playerList() && shownView()->playerList()->id == listId; }, kRoadWait))
            << ShippedProgram::describe().toStdString();
        ASSERT_TRUE(p().settle({}, kRoadWait));
    }
    // A 10th-edition Space Marines list (Captain, Intercessor Squad) and a Necrons list (Overlord,
    // Necron Warriors) of that game built, with the games installed, and the account signed in;
    // with `tenthReference`, the 10th edition's reference served and waited for.
    void startWithMarinesAndNecrons(bool tenthReference, const std::string& necronsGame = "wh40k-11e") {
        std::vector<std::string> installed{"wh40k-10e"};
        if (necronsGame != "wh40k-10e") installed.push_back(necronsGame);
        startWith(std::move(installed), tenthReference);
        if (HasFatalFailure()) return;
        builtMarines = p().buildList("Marines", QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                                    {"Captain", "Intercessor Squad"});
        builtNecrons = p().buildList("Necrons", QString::fromStdString(necronsGame), QStringLiteral("Necrons"), necronsGame,
                                    {"Overlord", "Necron Warriors"});
        ASSERT_NE(builtMarines, nullptr);
        ASSERT_NE(builtNecrons, nullptr);
        if (tenthReference) signInForTheTenthsReference();
        else signIn(kBesideAccount);
    }
    std::shared_ptr<ArmyList> builtMarines;
    std::shared_ptr<ArmyList> builtNecrons;
    // With the 10th edition's reference served and the account signed in: an 11th-edition Necrons
    // list open in the Horn tab's editor, and a 10th-edition Space Marines list of that name posted
    // and viewed on the Profile tab.
    void viewMarinesBesideEditedNecrons(const std::string& marinesName) {
        startWith({"wh40k-10e", "wh40k-11e"}, /*tenthReference=*/true);
        if (HasFatalFailure()) return;
        const auto edited = p().buildList("Edited Necrons", QStringLiteral("wh40k-11e"), QStringLiteral("Necrons"), "wh40k-11e",
                                          {"Overlord", "Necron Warriors"});
        const auto marines = p().buildList(marinesName, QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"),
                                           "wh40k-10e", {"Captain"});
        ASSERT_NE(edited, nullptr);
        ASSERT_NE(marines, nullptr);
        signInForTheTenthsReference();
        if (HasFatalFailure()) return;
        openTab(QStringLiteral("Horn"));
        ASSERT_FALSE(openFromHome(edited->id).empty());
        viewInProfile(marines->id);
    }
    // With the 10th edition's reference served and the account signed in: a 10th-edition Space
    // Marines list open in the Horn tab's editor, an 11th-edition Necrons list's view opened on
    // the Profile tab, and back in the Horn tab the editor shown again.
    void editMarinesBesideViewedNecrons() {
        startWithMarinesAndNecrons(/*tenthReference=*/true);
        if (HasFatalFailure()) return;
        openTab(QStringLiteral("Horn"));
        ASSERT_FALSE(openFromHome(builtMarines->id).empty());
        viewInProfile(builtNecrons->id);
        if (HasFatalFailure()) return;
        openTab(QStringLiteral("Horn"));
        ASSERT_TRUE(p().settle([&] { return editor() != nullptr; }, kRoadWait)) << ShippedProgram::describe().toStdString();
        ASSERT_TRUE(p().settle({}, kRoadWait));
    }
    // Back to the Horn tab, where the view of that list shows again.
    void backToHornView(const std::string& listId) {
        openTab(QStringLiteral("Horn"));
        ASSERT_TRUE(p().settle([&] { return shownView() && shownView()->playerList() && shownView()->playerList()->id == listId; }, kRoadWait))
            << ShippedProgram::describe().toStdString();
        ASSERT_TRUE(p().settle({}, kRoadWait));
    }
    // Clicks the calculator button of the unit's tile in the shown view, once no notice covers it
    // (as a player waits for one to pass).
    void openCalculator(const QString& unit) {
        ASSERT_TRUE(p().settle([] { return snackbarTitle().isEmpty(); }, kRoadWait)) << snackbarTitle().toStdString();
        QToolButton* open = nullptr;
        ASSERT_TRUE(p().settle([&] {
            for (QWidget* tile : p().visibleWidgets(QStringLiteral("unitTile"))) {
                auto* toggle = tile->findChild<QAbstractButton*>(QStringLiteral("unitTileToggle"));
                if (toggle && toggle->text().contains(unit)) open = tile->findChild<QToolButton*>(QStringLiteral("calculatorButton"));
            }
            return open != nullptr && open->isVisible();
        }, kRoadWait)) << ShippedProgram::describe().toStdString();
        p().reveal(open);
        ASSERT_TRUE(p().click(open)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return !targetStats(QStringLiteral("Elite Infantry")).isEmpty(); }, kRoadWait))
            << ShippedProgram::describe(p().visible<MathHammerScreen>()).toStdString();
    }
    // The stat lines ("T: 4", "W: 2", ...) of a built-in target's row in the shown calculator.
    QStringList targetStats(const QString& target) const {
        QStringList out;
        if (auto* calculator = program_->visible<MathHammerScreen>())
            for (QWidget* row : calculator->findChildren<QWidget*>(QStringLiteral("mathhammer.target")))
                if (auto* name = row->findChild<QLabel*>(QStringLiteral("mathhammer.targetName"));
                    row->isVisible() && name && name->text().startsWith(target))
                    for (QLabel* stat : row->findChildren<QLabel*>(QStringLiteral("mathhammer.stat"))) out << stat->text();
        return out;
    }
};

// The 10th and 11th editions' calculators differ in their built-in targets: Elite Infantry is T4
// in the one and T5 in the other.
TEST_F(ViewBesideViewRoadTest, TheCalculatorOfAUnitWorksInItsOwnListsEditionAfterAViewOfAnotherGameElsewhere) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    TALLYHORN_REQUIRE_GAME_DATA(eleventhDir, "wh40k-11e");
    startWithMarinesAndNecrons(/*tenthReference=*/false);
    if (HasFatalFailure()) return;

    viewInHorn(builtMarines->id);
    if (HasFatalFailure()) return;
    viewInProfile(builtNecrons->id);
    if (HasFatalFailure()) return;
    backToHornView(builtMarines->id);
    if (HasFatalFailure()) return;
    openCalculator(QStringLiteral("Intercessor Squad"));
    if (HasFatalFailure()) return;
    EXPECT_TRUE(targetStats(QStringLiteral("Elite Infantry")).contains(QStringLiteral("T: 4")))
        << targetStats(QStringLiteral("Elite Infantry")).join(QStringLiteral(", ")).toStdString()
        << ": the Marines' calculator works in the other list's edition";
}

// The calculator left open in the Horn tab while another game's list is viewed in the Profile
// tab, then its "Add from Reference" clicked: the units offered are of the calculator's own
// edition (the 10th's reference site), not of the game the other view made the active one.
TEST_F(ViewBesideViewRoadTest, AnOpenCalculatorsReferenceTargetsStayOfItsOwnEditionAfterAViewOfAnotherGameElsewhere) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    TALLYHORN_REQUIRE_GAME_DATA(eleventhDir, "wh40k-11e");
    startWithMarinesAndNecrons(/*tenthReference=*/true);
    if (HasFatalFailure()) return;

    viewInHorn(builtMarines->id);
    if (HasFatalFailure()) return;
    openCalculator(QStringLiteral("Intercessor Squad"));
    if (HasFatalFailure()) return;
    viewInProfile(builtNecrons->id);
    if (HasFatalFailure()) return;
    openTab(QStringLiteral("Horn"));
    ASSERT_TRUE(p().settle([&] { return p().visible<MathHammerScreen>() != nullptr; }, kRoadWait)) << ShippedProgram::describe().toStdString();
    ASSERT_TRUE(p().settle([] { return snackbarTitle().isEmpty(); }, kRoadWait)) << snackbarTitle().toStdString();
    clickNamed(QStringLiteral("mathhammer.addReferenceTarget"));
    auto* offered = waitFor<QListWidget>(QStringLiteral("mathhammer.referenceList"));
    ASSERT_NE(offered, nullptr) << snackbarTitle().toStdString() << ": " << snackbarText().toStdString();
    QStringList names;
    for (int i = 0; i < offered->count(); ++i) names << offered->item(i)->text();
    EXPECT_TRUE(names.contains(QStringLiteral("Intercessor Squad"))) << names.size() << " units offered";
    EXPECT_FALSE(names.contains(QStringLiteral("Overlord"))) << "the other edition's units are offered";
}

// A view locked in the Horn tab, another list's view opened in the Profile tab, and the Horn tab
// clicked twice (once to go back to it, once more to go to its first page): the locked view stays.
TEST_F(ViewBesideViewRoadTest, ALockedViewStaysWhenItsTabIsClickedAfterAViewInAnotherTab) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    startWithMarinesAndNecrons(/*tenthReference=*/false, "wh40k-10e");
    if (HasFatalFailure()) return;

    viewInHorn(builtMarines->id);
    if (HasFatalFailure()) return;
    clickNamed(QStringLiteral("lockButton"));
    ASSERT_TRUE(p().settle([&] { return shownView() && shownView()->isLocked(); }, kRoadWait));
    QPointer<ViewRosterScreen> locked = shownView();
    viewInProfile(builtNecrons->id);
    if (HasFatalFailure()) return;
    backToHornView(builtMarines->id);
    if (HasFatalFailure()) return;
    ASSERT_EQ(shownView(), locked.data());

    // The selected tab clicked again goes to its first page, unless a view is locked.
    clickNamed(p().visible<QWidget>(QStringLiteral("railTab:Horn")) ? QStringLiteral("railTab:Horn") : QStringLiteral("barTab:Horn"));
    EXPECT_TRUE(waitNotice(QStringLiteral("Screen Locked: Unlock to navigate back.")));
    ASSERT_TRUE(p().settle({}, kRoadWait));
    EXPECT_FALSE(locked.isNull()) << "the locked view was closed";
    EXPECT_EQ(shownView(), locked.data()) << ShippedProgram::describe().toStdString();
}

// A 10th-edition list in the Horn tab's editor, an 11th-edition list's view opened in the Profile
// tab, and back in the editor the datasheet of a unit from the editor's Datasheet tab: it is the
// 10th edition reference's datasheet, not a search in the other edition's.
TEST_F(ViewBesideViewRoadTest, TheEditorsDatasheetIsOfItsListsEditionAfterAViewOfAnotherGameElsewhere) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    TALLYHORN_REQUIRE_GAME_DATA(eleventhDir, "wh40k-11e");
    editMarinesBesideViewedNecrons();
    if (HasFatalFailure()) return;

    clickNamed(QStringLiteral("paneTabChip:Datasheet"));
    QWidget* captain = unitRow(unitNamed("Captain")->id);
    ASSERT_NE(captain, nullptr);
    p().reveal(captain);
    ASSERT_TRUE(p().click(captain)) << p().lastInputProblem().toStdString();
    // The 10th edition's own datasheet page, or the installed catalogues' page standing in.
    ReferenceUnitDetailScreen* page = nullptr;
    CatalogueUnitDetailScreen* standIn = nullptr;
    ASSERT_TRUE(p().settle([&] {
        for (QWidget* w : p().visibleWidgets()) {
            if (auto* shown = qobject_cast<ReferenceUnitDetailScreen*>(w); shown && shown->unit().name == "Captain") page = shown;
            if (auto* shown = qobject_cast<CatalogueUnitDetailScreen*>(w); shown && shown->details() && shown->unit().name == "Captain")
                standIn = shown;
        }
        return page || standIn;
    }, kRoadWait)) << ShippedProgram::describe().toStdString();
    ASSERT_NE(page, nullptr) << "the installed catalogues stood in: " << standIn->sourceNote().toStdString();
    saveShot(p().window(), QStringLiteral("editor_datasheet_beside_another_game"));
    EXPECT_EQ(page->unit().id, "ds-cap");
    // The page reads the datasheet's details in the same edition.
    EXPECT_TRUE(p().settle([&] { return !page->isLoading(); }, kRoadWait));
    ASSERT_TRUE(page->unitDetails().has_value()) << "the datasheet's details were read in the other edition's reference";
    const ReferenceJson& details = *page->unitDetails();
    EXPECT_EQ(details.contains("datasheet") && details["datasheet"].is_object() ? details["datasheet"].value("name", std::string()) : std::string(),
              "Captain")
        << details.dump().substr(0, 300);
}

// The same road, and in the unit editor of the editor's Captain a tap on a keyword chip: the
// datasheet page it opens (with the keyword to search) reads the 10th edition's datasheet.
TEST_F(ViewBesideViewRoadTest, AUnitEditorsKeywordOpensTheDatasheetOfItsListsEditionAfterAViewOfAnotherGameElsewhere) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    TALLYHORN_REQUIRE_GAME_DATA(eleventhDir, "wh40k-11e");
    editMarinesBesideViewedNecrons();
    if (HasFatalFailure()) return;

    ASSERT_NE(openUnit(unitNamed("Captain")->id), nullptr);
    QWidget* chip = waitFor(QStringLiteral("keywordChip:Infantry"));
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(p().settle([] { return snackbarTitle().isEmpty(); }, kRoadWait)) << snackbarTitle().toStdString();
    p().reveal(chip);
    ASSERT_TRUE(p().click(chip)) << p().lastInputProblem().toStdString();
    ReferenceUnitDetailScreen* page = nullptr;
    ASSERT_TRUE(p().settle([&] {
        for (QWidget* w : p().visibleWidgets())
            if (auto* shown = qobject_cast<ReferenceUnitDetailScreen*>(w); shown && !shown->isLoading()) page = shown;
        return page != nullptr;
    }, kRoadWait)) << "no datasheet page\n" << ShippedProgram::describe().toStdString();
    saveShot(p().window(), QStringLiteral("unit_editor_keyword_datasheet_beside_another_game"));
    EXPECT_EQ(page->unit().id, "ds-cap");
    ASSERT_TRUE(page->unitDetails().has_value());
    const ReferenceJson& details = *page->unitDetails();
    EXPECT_EQ(details.contains("datasheet") && details["datasheet"].is_object() ? details["datasheet"].value("name", std::string()) : std::string(),
              "Captain")
        << "the datasheet's details were read in the other edition's reference: " << details.dump().substr(0, 300);
}

// A 10th-edition list in the Horn tab's editor, an 11th-edition list's view opened in the Profile
// tab, and back in the editor the reference button of the list's detachment on the unit editor
// of its Detachment: the page is the 10th edition reference's detachment, with its rules and
// stratagems, not the other edition's of that name (or none).
TEST_F(ViewBesideViewRoadTest, TheUnitEditorsDetachmentReferenceIsOfItsListsEditionAfterAViewOfAnotherGameElsewhere) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    TALLYHORN_REQUIRE_GAME_DATA(eleventhDir, "wh40k-11e");
    editMarinesBesideViewedNecrons();
    if (HasFatalFailure()) return;

    const Selection* detachment = unitNamed("Detachment");
    ASSERT_NE(detachment, nullptr) << roadShape(*openList());
    ASSERT_FALSE(detachment->children().empty()) << roadShape(*openList());
    const QString chosen = QString::fromStdString(detachment->children().front()->name);
    ASSERT_NE(openUnit(detachment->id), nullptr);
    QToolButton* button = nullptr;
    ASSERT_TRUE(p().settle([&] {
        for (QWidget* tile : p().visibleWidgets())
            if (tile->objectName() == QStringLiteral("selectionTile:") + chosen || tile->objectName() == QStringLiteral("entryTile:") + chosen)
                if (auto* found = tile->findChild<QToolButton*>(QStringLiteral("detachmentReference")); found && found->isVisible()) button = found;
        return button != nullptr;
    }, kRoadWait)) << ShippedProgram::describe(p().visible<EditSelectionScreen>()).toStdString();
    ASSERT_TRUE(p().settle([] { return snackbarTitle().isEmpty(); }, kRoadWait)) << snackbarTitle().toStdString();
    p().reveal(button);
    ASSERT_TRUE(p().click(button)) << p().lastInputProblem().toStdString();

    ReferenceDetachmentDetailScreen* page = nullptr;
    QString notice;
    ASSERT_TRUE(p().settle([&] {
        if (!snackbarText().isEmpty()) notice = snackbarText();
        for (QWidget* w : p().visibleWidgets())
            if (auto* shown = qobject_cast<ReferenceDetachmentDetailScreen*>(w); shown && !shown->isLoading()) page = shown;
        return page != nullptr || !notice.isEmpty();
    }, kRoadWait)) << ShippedProgram::describe().toStdString();
    ASSERT_NE(page, nullptr) << notice.toStdString();
    saveShot(p().window(), QStringLiteral("editor_detachment_reference_beside_another_game"));
    EXPECT_EQ(page->arguments().detachmentName, chosen);
    EXPECT_FALSE(page->data().catalogueDerived) << "the page is of the other edition's catalogues";
    std::vector<std::string> rules, stratagems;
    for (const DetachmentRule& rule : page->data().rules) rules.push_back(rule.name);
    for (const Stratagem& s : page->data().stratagems) stratagems.push_back(s.name);
    EXPECT_NE(std::find(rules.begin(), rules.end(), "Combat Doctrines"), rules.end()) << rules.size() << " rules";
    EXPECT_NE(std::find(stratagems.begin(), stratagems.end(), "Armour of Contempt"), stratagems.end()) << stratagems.size() << " stratagems";
}

// A 10th-edition list posted on the Profile tab while an 11th-edition list is in the Horn tab's
// editor: the post's share carries its detachment's rules and stratagems from its own edition's
// reference, not from the edition the editor's list made the active one (whose reference, made
// from its catalogues, has none to give).
TEST_F(ViewBesideViewRoadTest, APostsShareCarriesTheDetachmentReferenceOfItsOwnListsEdition) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    TALLYHORN_REQUIRE_GAME_DATA(eleventhDir, "wh40k-11e");
    // Of the Gladius Task Force, the detachment a new Space Marines list starts with.
    viewMarinesBesideEditedNecrons("Posted Marines");
    if (HasFatalFailure()) return;
    std::optional<std::string> share;
    for (const auto& [id, stored] : p().mirror().shares())
        if (stored.payload.contains("Posted Marines")) share = stored.payload.toStdString();
    ASSERT_TRUE(share) << "the post made no share";
    const nlohmann::json record = nlohmann::json::parse(*share);
    const auto names = [&](const char* key) {
        std::vector<std::string> out;
        if (record.contains(key) && record[key].is_array())
            for (const auto& entry : record[key])
                if (entry.is_object() && entry.contains("name")) out.push_back(entry["name"].get<std::string>());
        return out;
    };
    EXPECT_EQ(names("stratagems"), (std::vector<std::string>{"Armour of Contempt", "Adaptive Strategy"})) << "the share's stratagems";
    const std::vector<std::string> rules = names("detachmentRules");
    EXPECT_NE(std::find(rules.begin(), rules.end(), "Combat Doctrines"), rules.end()) << "the share's detachment rules lack the Gladius's";
}

// A 10th-edition list's view opened in the Profile tab while an 11th-edition list is in the Horn
// tab's editor: the view offers its own edition's generic stratagems (the 10th's from its
// reference site), not those of the game the editor made the active one (none offline).
TEST_F(ViewBesideViewRoadTest, AViewShowsTheGenericStratagemsOfItsOwnListsEdition) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    TALLYHORN_REQUIRE_GAME_DATA(eleventhDir, "wh40k-11e");
    viewMarinesBesideEditedNecrons("Viewed Marines");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(p().settle([&] { return p().visible<QWidget>(QStringLiteral("genericStratagemsSection")) != nullptr; }, std::chrono::seconds(5)))
        << "the view offers no generic stratagems";
    std::vector<std::string> generic;
    for (const Stratagem& s : shownView()->viewState().player.reference.genericStratagems) generic.push_back(s.name);
    EXPECT_NE(std::find(generic.begin(), generic.end(), "Command Re-roll"), generic.end()) << generic.size() << " generic stratagems";
}

// A view open in the Profile tab while a view in the Horn tab opens and closes: the program still
// knows a list is shown, so that game data is not replaced under it (the data update waits) and
// the live game's list is the one still shown.
TEST_F(ViewBesideViewRoadTest, AViewInTheProfileTabStaysKnownAfterAViewInTheHornTabCloses) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    startWithMarinesAndNecrons(/*tenthReference=*/false, "wh40k-10e");
    if (HasFatalFailure()) return;

    viewInProfile(builtNecrons->id);
    if (HasFatalFailure()) return;
    QPointer<ViewRosterScreen> profileView = shownView();
    viewInHorn(builtMarines->id);
    if (HasFatalFailure()) return;
    // The Horn tab's view left with its back arrow, the editor with its own: the home screen.
    clickNamed(QStringLiteral("viewRosterBack"));
    ASSERT_TRUE(p().settle([&] { return editor() != nullptr; }, kRoadWait)) << ShippedProgram::describe().toStdString();
    clickNamed(QStringLiteral("editRosterBack"));
    ASSERT_TRUE(p().settle([&] { return p().visible<HomeScreen>() != nullptr; }, kRoadWait));
    ASSERT_TRUE(p().settle({}, kRoadWait));

    ASSERT_FALSE(profileView.isNull());
    EXPECT_TRUE(NavigationService::rosterViewShown()) << "the Profile tab's view is forgotten";
    EXPECT_FALSE(NavigationService::isSafeForDataApply()) << "game data would be replaced under the Profile tab's view";
    EXPECT_EQ(ViewRosterScreen::current(), profileView.data());
}

}  // namespace
}  // namespace tallyhorn::test
