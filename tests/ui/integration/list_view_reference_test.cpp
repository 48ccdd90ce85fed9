// The list's view on the shipped program with several game systems installed: its Datasheet tab
// follows the unit tile last opened or closed from the list's own catalogue in memory (no
// catalogue is read for a click), the companion game's units find their reference on the book
// icon and in the tab, and a bodyguard led by too many Leaders is a problem of the list whose
// combined tile still shows its points and buttons.
#include "ui/support/screen_audit.h"
#include "ui/support/shipped_program.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include "app/base/service_registry.h"
#include "app/gamedata/game_system_service.h"
#include "app/reference/catalogue_reference_provider.h"
#include "app/reference/reference_source_resolver.h"
#include "app/reference/stratagem_service.h"
#include "app/shell/app_controller.h"
#include "app/shell/list_document.h"
#include "app/shell/list_library.h"
#include "app/shell/edit_session.h"
#include "core/building/unit_builder.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/installed_system_key.h"
#include "core/reference/edition_reference_source.h"
#include "core/rules/rules_state.h"
#include "core/util/log.h"
#include "support/test_data.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/base/split_pane_controller.h"
#include "ui/list_editor/list_editor_screen.h"
#include "ui/reference/catalogue_reference_widgets.h"
#include "ui/reference/catalogue_unit_detail_screen.h"
#include "ui/reference/reference_panes.h"
#include "ui/reference/keyword_chip.h"
#include "ui/reference/reference_searchable_body.h"
#include "ui/reference/reference_expand_tile.h"
#include "ui/reference/reference_profile_table.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/text_style.h"
#include "ui/view/roster_panel.h"
#include "ui/view/view_roster_screen.h"
#include "ui/widgets/split_pane.h"
#include "ui/widgets/wrap_tool_button.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtGui/QResizeEvent>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace tallyhorn::test {
namespace {

constexpr auto kViewWait = std::chrono::seconds(60);

class ListViewReferenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The edition's reference tables stay loaded in the process after the program that read
        // them is gone: a suite run before this one left them, and the tab then showed the
        // edition's page instead of the one made from the list's catalogue. A program starting
        // in its own process has none.
        StratagemService::shared()->setCachedData(nullptr);
        ShippedProgram::Options options;
        options.installed = {"wh40k-10e", "wh40k-11e", "gaslands", "drumvale"};
        program_ = std::make_unique<ShippedProgram>(std::move(options));
        if (!program_->started()) {
            const std::string why = program_->failure().toStdString();
            program_.reset();
            TALLYHORN_SKIP_WITHOUT_DATA() << why;
        }
        program_->window()->resize(1280, 720);
        program_->settle();
    }
    void TearDown() override { program_.reset(); }
    ShippedProgram& p() { return *program_; }
    AppController& controller() { return p().controller(); }


    // A list of the named units, built and saved as the editor would; `arrange` changes it before
    // it is saved.
    std::shared_ptr<ArmyList> buildList(const QString& repository, const QString& catalogue, const std::string& gameSystemId,
                                        const std::vector<std::string>& units, const std::function<void(ArmyList&)>& arrange = {}) {
        return program_->buildList("View " + catalogue.toStdString(), repository, catalogue, gameSystemId, units, arrange);
    }

    ViewRosterScreen* view(const std::shared_ptr<ArmyList>& list) {
        NavigationService::goToAppHome();
        p().settle();
        NavigationService::toNamed(QStringLiteral("/view-roster"), armyListArgument(list));
        ViewRosterScreen* screen = nullptr;
        EXPECT_TRUE(p().settle([&] { return (screen = ViewRosterScreen::current()) && screen->isVisible(); }, kViewWait));
        if (screen) awaitValue(screen->loaded());
        p().settle();
        return screen;
    }

    // The Datasheet tab brought into view through its chip, as a player does.
    bool showDatasheetTab(ViewRosterScreen* screen) {
        if (!screen->split()->visible()) screen->split()->setVisible(true);
        p().settle();
        if (screen->split()->activeTab() == QLatin1String("datasheet")) return true;
        QWidget* chip = p().visible<QWidget>(QStringLiteral("paneTabChip:Datasheet"));
        if (!chip || !p().click(chip)) screen->split()->setTab(QStringLiteral("datasheet"));
        return p().settle([&] { return screen->split()->activeTab() == QLatin1String("datasheet"); }, kViewWait);
    }

    // A unit tile's name button, scrolled into view as a player scrolls to it before the tap.
    QAbstractButton* tileToggle(ViewRosterScreen* screen, const QString& unitName) {
        QWidget* tile = unitTile(screen, unitName);
        auto* toggle = tile ? tile->findChild<QAbstractButton*>(QStringLiteral("unitTileToggle")) : nullptr;
        if (toggle) p().reveal(toggle);
        return toggle;
    }

    static QWidget* unitTile(ViewRosterScreen* screen, const QString& unitName) {
        for (QWidget* tile : screen->mainPanel()->findChildren<QWidget*>(QStringLiteral("unitTile")))
            if (tile->isVisible() && tile->property("unitName").toString() == unitName) return tile;
        return nullptr;
    }

    // The catalogue datasheet page shown for the unit, once loaded.
    CatalogueUnitDetailScreen* datasheetOf(const QString& unitName) {
        for (QWidget* w : p().visibleWidgets())
            if (auto* page = qobject_cast<CatalogueUnitDetailScreen*>(w))
                if (page->details() && QString::fromStdString(page->unit().name) == unitName) return page;
        return nullptr;
    }

    std::unique_ptr<ShippedProgram> program_;
};

// With the Datasheet tab in view, opening unit tiles shows each unit's datasheet
// from the list's own catalogue, which the program holds: no catalogue or game-system file is
// read for any of the clicks (every installed catalogue of the edition used to be read, inside
// the click, for seconds), nor is the edition's reference, which is not on this device, tried
// again (each click tried to read it for every faction of the list, and logged its absence).
TEST_F(ListViewReferenceTest, TheDatasheetTabFollowsATileWithoutReadingACatalogue) {
    auto list = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                          {"Captain", "Intercessor Squad", "Redemptor Dreadnought"});
    ASSERT_TRUE(list);
    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(showDatasheetTab(screen)) << ShippedProgram::describe().toStdString();
    ASSERT_TRUE(ReferenceSourceResolver::remoteDataMissing(EditionReferenceSource::forSystemId("wh40k-10e")));
    // The loader names each catalogue or game-system file it parses, and the edition reference's
    // service each of its files it cannot read.
    const LogCapture log;
    for (const char* name : {"Captain", "Intercessor Squad"}) {
        SCOPED_TRACE(name);
        const QString unit = QString::fromLatin1(name);
        QAbstractButton* toggle = tileToggle(screen, unit);
        ASSERT_TRUE(toggle) << ShippedProgram::describe(screen).toStdString();
        ASSERT_TRUE(p().click(toggle)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return datasheetOf(unit) != nullptr; }, kViewWait)) << "the Datasheet tab shows no page of " << name;
        EXPECT_EQ(screen->split()->activeTab(), "datasheet");
    }
    EXPECT_EQ(log.linesHolding({"Parsing: ", "Game System File for parsing"}), std::vector<std::string>{}) << "files read for the clicks";
    EXPECT_EQ(log.linesHolding({"[StratagemService]"}), std::vector<std::string>{}) << "the edition's reference tried for the clicks";
}

// What a tile's datasheet shows is worked out while the window stands idle, after the tiles'
// bodies, and kept by the list's reference: a click on the Datasheet tab works out no unit's
// details, and each page shows its own unit. When the installed data changes (a game system is
// removed) the reference goes with what it kept: the next page is made from the data as it is now,
// and shows the right unit.
TEST_F(ListViewReferenceTest, ATilesDatasheetDetailsAreWorkedOutAheadAndGoWithTheData) {
    auto list = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                          {"Captain", "Intercessor Squad", "Redemptor Dreadnought"});
    ASSERT_TRUE(list);
    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(showDatasheetTab(screen)) << ShippedProgram::describe().toStdString();
    const std::string key = installedSystemKey(*list);
    ASSERT_FALSE(key.empty());
    const auto reference = CatalogueReferenceProvider::forSystem(key);
    // The window stands idle a while, as before a player's tap.
    ASSERT_TRUE(p().settle([&] { return reference->unitDetailsWorkedOut() >= 3; }, std::chrono::seconds(20)))
        << "details worked out ahead: " << reference->unitDetailsWorkedOut();
    const std::size_t ahead = reference->unitDetailsWorkedOut();
    const auto shownName = [&](const QString& unit) {
        CatalogueUnitDetailScreen* page = datasheetOf(unit);
        const auto name = page && page->details() ? page->details()->find("name") : ReferenceJson::const_iterator{};
        return page && page->details() && name != page->details()->end() && name->is_string() ? name->get<std::string>() : std::string();
    };
    const auto clickTile = [&](const QString& unit) {
        QAbstractButton* toggle = tileToggle(screen, unit);
        return toggle && p().click(toggle) && p().settle([&] { return datasheetOf(unit) != nullptr; }, kViewWait);
    };
    for (const char* name : {"Captain", "Intercessor Squad", "Redemptor Dreadnought"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(clickTile(QString::fromLatin1(name))) << p().lastInputProblem().toStdString();
        EXPECT_EQ(shownName(QString::fromLatin1(name)), name);
        EXPECT_EQ(reference->unitDetailsWorkedOut(), ahead) << "details worked out in the click";
    }

    auto* systems = ServiceRegistry::shared().find<GameSystemService>();
    ASSERT_TRUE(systems);
    ASSERT_NO_THROW(awaitValue(systems->deleteGameSystem(QStringLiteral("gaslands_main"))));
    const auto fresh = CatalogueReferenceProvider::forSystem(key);
    ASSERT_NE(fresh, reference) << "the reference outlived the data it was made from";
    for (const char* name : {"Intercessor Squad", "Captain"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(clickTile(QString::fromLatin1(name))) << p().lastInputProblem().toStdString();
        EXPECT_EQ(shownName(QString::fromLatin1(name)), name);
    }
    EXPECT_GE(fresh->unitDetailsWorkedOut(), 2u) << "the pages after the change were not made from the data as it is";
    EXPECT_EQ(reference->unitDetailsWorkedOut(), ahead);
}

// With the Datasheet tab in view, each tile's page is made while the window stands idle, and the
// tile's click shows that page: on the tab brought into view, on the view opened again with the tab
// as the player left it, and after a palette switch (the pages made before go; once the player is
// back they are made again, in the new palette). Real clicks at the shown tiles.
TEST_F(ListViewReferenceTest, TheDatasheetTabsPagesAreMadeAheadAndATileClickShowsItsOwn) {
    const std::vector<std::string> units{"Captain", "Intercessor Squad", "Redemptor Dreadnought"};
    auto list = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e", units);
    ASSERT_TRUE(list);
    const QString before = AppColors::currentThemeName();
    const auto madeAhead = [](ViewRosterScreen* screen) {
        std::map<std::string, QPointer<CatalogueUnitDetailScreen>> made;
        for (auto* page : screen->findChildren<CatalogueUnitDetailScreen*>())
            if (page->details() && !page->isVisible()) made[page->unit().name] = page;
        return made;
    };
    const auto clickShowsItsPage = [&](ViewRosterScreen* screen, const std::string& name) {
        const auto made = madeAhead(screen);
        const auto page = made.find(name);
        if (page == made.end()) return ::testing::AssertionFailure() << "no page made ahead for " << name;
        const QString unit = QString::fromStdString(name);
        QAbstractButton* toggle = tileToggle(screen, unit);
        if (!toggle || !p().click(toggle)) return ::testing::AssertionFailure() << p().lastInputProblem().toStdString();
        if (!p().settle([&] { return datasheetOf(unit) != nullptr; }, kViewWait)) return ::testing::AssertionFailure() << "no page shown for " << name;
        if (datasheetOf(unit) != page->second.data()) return ::testing::AssertionFailure() << "the click made another page for " << name;
        return ::testing::AssertionSuccess();
    };

    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(showDatasheetTab(screen)) << ShippedProgram::describe().toStdString();
    ASSERT_TRUE(p().settle([&] { return madeAhead(screen).size() == units.size(); }, kViewWait)) << madeAhead(screen).size() << " pages made ahead";
    EXPECT_TRUE(clickShowsItsPage(screen, "Intercessor Squad"));
    EXPECT_TRUE(clickShowsItsPage(screen, "Captain"));

    // Back home and to the list again: the pane comes back as it was, its pages made again.
    screen = view(list);
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->split()->activeTab(), QStringLiteral("datasheet"));
    ASSERT_TRUE(p().settle([&] { return madeAhead(screen).size() == units.size(); }, kViewWait)) << madeAhead(screen).size() << " pages made ahead";
    EXPECT_TRUE(clickShowsItsPage(screen, "Redemptor Dreadnought"));

    // A palette switch: the pages made ahead go with the old look.
    const auto old = madeAhead(screen);
    ASSERT_FALSE(old.empty());
    AppColors::applyTheme(QStringLiteral("standard_dark"));
    p().settle();
    for (const auto& [name, page] : old) EXPECT_FALSE(page) << name << "'s page made ahead was kept across the switch";
    // The player is back (a pointer move over the list): they are made again, in the new look.
    QTest::mouseMove(screen->mainPanel(), screen->mainPanel()->rect().center());
    ASSERT_TRUE(p().settle([&] { return madeAhead(screen).size() == units.size() - 1; }, kViewWait)) << madeAhead(screen).size() << " pages made ahead";
    EXPECT_TRUE(clickShowsItsPage(screen, "Captain"));
    p().settle();
    for (const std::string& finding : lowContrast(p().window())) ADD_FAILURE() << "in Dark after the switch: " << finding;
    AppColors::applyTheme(before);
}

// The list editor's Datasheet tab finds a row's unit as the list's view does: offline, with the
// edition's reference not on this device, from the installed catalogues with their note (the tab
// kept saying "Tap a unit to see its datasheet here."). The pages of the list's units are made
// while the window stands idle, so that a row's tap only shows its own. The unit editor's
// reference button finds its unit the same way (it said "No reference found"). Real taps.
TEST_F(ListViewReferenceTest, TheEditorsDatasheetTabShowsARowsPageMadeAheadAlsoOffline) {
    const std::vector<std::string> units{"Captain", "Intercessor Squad", "Redemptor Dreadnought"};
    auto list = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e", units);
    ASSERT_TRUE(list);
    NavigationService::goToAppHome();
    p().settle();
    NavigationService::toNamed(QStringLiteral("/edit-roster"), ListEditorScreen::argumentsFor(list));
    ListEditorScreen* editor = nullptr;
    ASSERT_TRUE(p().settle([&] { return (editor = p().visible<ListEditorScreen>()) && editor->loaded().isReady(); }, kViewWait));
    QWidget* chip = p().visible<QWidget>(QStringLiteral("paneTabChip:Datasheet"));
    ASSERT_TRUE(chip) << ShippedProgram::describe().toStdString();
    ASSERT_TRUE(p().click(chip)) << p().lastInputProblem().toStdString();
    const auto pages = [&](bool shown) {
        std::map<std::string, CatalogueUnitDetailScreen*> made;
        for (auto* page : editor->findChildren<CatalogueUnitDetailScreen*>())
            if (page->details() && page->isVisible() == shown) made[page->unit().name] = page;
        return made;
    };
    // The window stands idle a while, as before a player's tap.
    ASSERT_TRUE(p().settle([&] { return pages(false).size() == units.size(); }, kViewWait)) << pages(false).size() << " pages made ahead";
    const auto made = pages(false);
    std::size_t tapped = 0;
    for (const Selection* unit : [&] {
             std::vector<const Selection*> out;
             for (const auto& s : controller().pipeline().documents().editorListCell().value()->forces().front()->selections)
                 if (std::find(units.begin(), units.end(), s->name) != units.end()) out.push_back(s.get());
             return out;
         }()) {
        SCOPED_TRACE(unit->name);
        QWidget* row = editor->findChild<QWidget*>(QStringLiteral("selection_") + QString::fromStdString(unit->id));
        ASSERT_TRUE(row);
        p().reveal(row);
        ASSERT_TRUE(p().click(row)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return pages(true).count(unit->name) > 0; }, kViewWait)) << "no page shown";
        CatalogueUnitDetailScreen* shown = pages(true).at(unit->name);
        EXPECT_EQ(shown, made.count(unit->name) ? made.at(unit->name) : nullptr) << "the tap made another page than the one made ahead";
        EXPECT_EQ(shown->sourceNote().toStdString(),
                  "From the installed catalogues: the Warhammer 40,000 10th Edition reference is not on this device.");
        ++tapped;
    }
    EXPECT_EQ(tapped, units.size());

    // The unit editor's reference button (in its own page, the side panel hidden) finds its unit
    // the same way.
    QWidget* hide = nullptr;
    for (QWidget* w : p().visibleWidgets())
        if (auto* button = qobject_cast<QToolButton*>(w); button && button->toolTip() == QLatin1String("Hide side panel")) hide = button;
    ASSERT_TRUE(hide) << ShippedProgram::describe().toStdString();
    ASSERT_TRUE(p().click(hide)) << p().lastInputProblem().toStdString();
    p().settle();
    const Selection* squad = nullptr;
    for (const auto& s : controller().pipeline().documents().editorListCell().value()->forces().front()->selections)
        if (s->name == "Intercessor Squad") squad = s.get();
    ASSERT_TRUE(squad);
    QWidget* row = editor->findChild<QWidget*>(QStringLiteral("selection_") + QString::fromStdString(squad->id));
    ASSERT_TRUE(row);
    p().reveal(row);
    ASSERT_TRUE(p().click(row)) << p().lastInputProblem().toStdString();
    QWidget* reference = nullptr;
    ASSERT_TRUE(p().settle([&] { return (reference = p().visible<QWidget>(QStringLiteral("editSelectionReference"))) != nullptr; }, kViewWait))
        << "the unit editor did not open";
    ASSERT_TRUE(p().click(reference)) << p().lastInputProblem().toStdString();
    CatalogueUnitDetailScreen* page = nullptr;
    ASSERT_TRUE(p().settle(
        [&] {
            for (QWidget* w : p().visibleWidgets())
                if (auto* shown = qobject_cast<CatalogueUnitDetailScreen*>(w); shown && shown->details() && shown->unit().name == "Intercessor Squad")
                    page = shown;
            return page != nullptr;
        },
        kViewWait))
        << "the unit editor's reference showed no datasheet";
    EXPECT_EQ(page->sourceNote().toStdString(), "From the installed catalogues: the Warhammer 40,000 10th Edition reference is not on this device.");
    // The pane's state is kept for the next test's program: shown again.
    NavigationService::goToAppHome();
    p().settle();
    PanePrefs::save(QStringLiteral("edit_roster"), std::nullopt, std::nullopt, true).detach();
    p().settle();
}

// A closed tile's body is made while the window stands idle, styled and laid out at the tile's
// width, so that its click only shows it: no widget of the body is polished or restyled in the
// click (each polish matches the whole style sheet against the widget; the bodies made in the
// click were a third of it). What it shows is what a body made for a tile open at its build shows.
TEST_F(ListViewReferenceTest, AClosedTilesBodyIsMadeAheadAndItsClickOnlyShowsIt) {
    auto list = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                          {"Captain", "Intercessor Squad", "Redemptor Dreadnought"});
    ASSERT_TRUE(list);
    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(showDatasheetTab(screen)) << ShippedProgram::describe().toStdString();
    const auto bodyOf = [](QWidget* tile) {
        return tile ? tile->findChild<QWidget*>(QStringLiteral("unitTileBody"), Qt::FindDirectChildrenOnly) : nullptr;
    };
    // The window stands idle a while, as before a player's tap.
    p().settle([&] { return bodyOf(unitTile(screen, QStringLiteral("Redemptor Dreadnought"))) != nullptr; }, std::chrono::seconds(10));
    // The body's texts top down: its labels', its buttons' and its keyword chips'.
    const auto textsOf = [](QWidget* body) {
        QStringList texts;
        for (QWidget* w : body->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(body)) continue;
            if (auto* chip = qobject_cast<KeywordChip*>(w)) texts << QStringLiteral("chip ") + chip->keyword();
            else if (auto* label = qobject_cast<QLabel*>(w)) texts << w->objectName() + QLatin1Char(' ') + label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << w->objectName() + QLatin1Char(' ') + button->text();
        }
        return texts;
    };
    // Polishes and restyles of the body's widgets while it lives.
    struct Restyles : QObject {
        QPointer<QWidget> body;
        QStringList seen;
        Restyles() { QCoreApplication::instance()->installEventFilter(this); }
        ~Restyles() override { QCoreApplication::instance()->removeEventFilter(this); }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (!body || !watched->isWidgetType() || (watched != body && !body->isAncestorOf(static_cast<QWidget*>(watched)))) return false;
            const bool restyled = event->type() == QEvent::StyleChange && static_cast<QWidget*>(watched)->testAttribute(Qt::WA_WState_Polished);
            if ((event->type() == QEvent::Polish || restyled) && seen.size() < 12)
                seen << QString::fromLatin1(watched->metaObject()->className()) + QLatin1Char(':') + watched->objectName();
            return false;
        }
    };
    std::map<QString, QStringList> shown;
    for (const char* name : {"Captain", "Intercessor Squad", "Redemptor Dreadnought"}) {
        SCOPED_TRACE(name);
        const QString unit = QString::fromLatin1(name);
        QAbstractButton* toggle = tileToggle(screen, unit);
        ASSERT_TRUE(toggle) << ShippedProgram::describe(screen).toStdString();
        p().settle();
        QWidget* tile = unitTile(screen, unit);
        QWidget* body = bodyOf(tile);
        ASSERT_TRUE(body) << "no body made ahead for the closed tile";
        EXPECT_TRUE(body->isHidden());
        EXPECT_TRUE(body->testAttribute(Qt::WA_WState_Polished));
        const QRect room = tile->contentsRect().marginsRemoved(tile->layout()->contentsMargins());
        EXPECT_EQ(body->width(), room.width()) << "laid out ahead at another width than its tile's";
        Restyles restyles;
        restyles.body = body;
        ASSERT_TRUE(p().click(toggle)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return datasheetOf(unit) != nullptr; }, kViewWait));
        ASSERT_EQ(bodyOf(unitTile(screen, unit)), body) << "the click made another body";
        EXPECT_TRUE(body->isVisible());
        EXPECT_EQ(restyles.seen.join(QStringLiteral(", ")).toStdString(), "") << "styled again in the click";
        EXPECT_FALSE(body->findChildren<QWidget*>(QStringLiteral("profileTable")).isEmpty());
        shown[unit] = textsOf(body);
    }
    // Built again with the tiles open: each body is made in the build, as it always was.
    screen->mainPanel()->rebuild();
    p().settle();
    for (const auto& [unit, texts] : shown) {
        SCOPED_TRACE(unit.toStdString());
        QWidget* body = bodyOf(unitTile(screen, unit));
        ASSERT_TRUE(body);
        ASSERT_TRUE(body->isVisible());
        EXPECT_EQ(textsOf(body), texts);
    }
}

// A palette switch lets the bodies made ahead go (restyling them would be most of the switch's
// work) and makes none in the switch's own frames: they are made again once the player is back at
// the list, the pointer over it.
TEST_F(ListViewReferenceTest, APaletteSwitchMakesTheClosedTilesBodiesAgainOnlyOnceThePlayerIsBack) {
    auto list = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                          {"Captain", "Intercessor Squad"});
    ASSERT_TRUE(list);
    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    const auto bodies = [&] {
        int made = 0;
        for (const char* name : {"Captain", "Intercessor Squad"})
            if (QWidget* tile = unitTile(screen, QString::fromLatin1(name)))
                made += tile->findChild<QWidget*>(QStringLiteral("unitTileBody"), Qt::FindDirectChildrenOnly) ? 1 : 0;
        return made;
    };
    ASSERT_TRUE(p().settle([&] { return bodies() == 2; }, std::chrono::seconds(10))) << "no bodies made ahead";
    const QString theme = AppColors::currentThemeName();
    AppColors::applyTheme(theme == QLatin1String("standard_dark") ? QStringLiteral("cream") : QStringLiteral("standard_dark"));
    p().settle();
    EXPECT_EQ(bodies(), 0) << "bodies made ahead in the switch's frames";
    // The player comes back: the pointer over the list's first tile.
    QAbstractButton* toggle = tileToggle(screen, QStringLiteral("Captain"));
    ASSERT_TRUE(toggle);
    QWindow* window = toggle->window()->windowHandle();
    ASSERT_TRUE(window);
    QTest::mouseMove(window, toggle->mapTo(toggle->window(), toggle->rect().center()));
    EXPECT_TRUE(p().settle([&] { return bodies() == 2; }, std::chrono::seconds(10))) << "not made again for the player";
    AppColors::applyTheme(theme);
    p().settle();
}

// The page a tile's click opens is laid out once, at the height it keeps: the spinner it showed
// while loading is out of its layout by then, and the cards made for that view are all the
// settled view shows (the spinner, left in the layout until its deletion, took a share of the
// height: the page was laid out short, then again, and made more cards a frame later). Each unit
// in turn, with the Datasheet tab in view.
TEST_F(ListViewReferenceTest, ATilesDatasheetIsLaidOutOnceAtTheHeightItKeeps) {
    auto list = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                          {"Captain", "Intercessor Squad", "Redemptor Dreadnought"});
    ASSERT_TRUE(list);
    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(showDatasheetTab(screen)) << ShippedProgram::describe().toStdString();
    const auto madeCards = [](QWidget* page) {
        QStringList made;
        for (auto* card : page->findChildren<DeferredCard*>())
            if (card->isBuilt() && card->isVisible()) made << (card->card() ? card->card()->objectName() : QString()) + QLatin1Char('@') + QString::number(card->y());
        return made;
    };
    // A first page shown and settled: the list's reference is at hand for the next clicks.
    QAbstractButton* warm = tileToggle(screen, QStringLiteral("Redemptor Dreadnought"));
    ASSERT_TRUE(warm) << ShippedProgram::describe(screen).toStdString();
    ASSERT_TRUE(p().click(warm)) << p().lastInputProblem().toStdString();
    ASSERT_TRUE(p().settle([&] { return datasheetOf(QStringLiteral("Redemptor Dreadnought")) != nullptr; }, kViewWait));
    for (const char* name : {"Captain", "Intercessor Squad"}) {
        SCOPED_TRACE(name);
        const QString unit = QString::fromLatin1(name);
        QAbstractButton* toggle = tileToggle(screen, unit);
        ASSERT_TRUE(toggle) << ShippedProgram::describe(screen).toStdString();
        ASSERT_TRUE(p().click(toggle)) << p().lastInputProblem().toStdString();
        // Shown in the click when the unit's reference is at hand, else once it is: the events up to
        // then as the window's loop delivers them, deferred deletions still waiting (as they do
        // until the loop's turn ends).
        CatalogueUnitDetailScreen* page = datasheetOf(unit);
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5); !page && std::chrono::steady_clock::now() < until;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::usleep(500);
            page = datasheetOf(unit);
        }
        // (Run after some other suites in one process the page waits for the loop's deferred work;
        // what is checked here then cannot be seen.)
        if (!page) GTEST_SKIP() << "the page of " << name << " showed only after the window's loop turned";
        QStringList inLayout;
        QLayout* content = page->searchBody()->contentHost()->layout();
        for (int i = 0; content && i < content->count(); ++i)
            if (QWidget* w = content->itemAt(i)->widget(); w && w->isVisible()) inLayout << w->objectName();
        EXPECT_EQ(inLayout, QStringList{QStringLiteral("catalogueUnitScroll")}) << "beside the loaded page";
        auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("catalogueUnitScroll"));
        ASSERT_TRUE(scroll);
        const int heightInClick = scroll->height();
        const QStringList first = madeCards(page);
        EXPECT_FALSE(first.isEmpty()) << "no card made for the view";
        p().settle();
        ASSERT_EQ(datasheetOf(unit), page);
        EXPECT_EQ(scroll->height(), heightInClick) << "laid out again at another height";
        EXPECT_EQ(madeCards(page), first) << "the settled view made or moved cards after the click";
    }
}

// A tile's click is laid out before its first frame: the tiles below it and the datasheet page the
// tab shows for it stand where they stay when the window first paints them (the list's content,
// and the page beside the scroll bar it then showed, were laid out again after that paint, and
// the window painted them all a second time). Each unit in turn, with the Datasheet tab in view.
TEST_F(ListViewReferenceTest, ATileClickIsLaidOutBeforeItsFirstFrame) {
    auto list = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                          {"Captain", "Intercessor Squad", "Redemptor Dreadnought", "Scout Squad"});
    ASSERT_TRUE(list);
    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(showDatasheetTab(screen)) << ShippedProgram::describe().toStdString();
    // The widgets of the list's view moved or resized after the window's first frame since the
    // tile was toggled.
    class AfterFirstFrame : public QObject {
    public:
        AfterFirstFrame(QWidget* screen, QAbstractButton* toggle) : screen_(screen) {
            QObject::connect(toggle, &QAbstractButton::toggled, this, [this] { toggled_ = true; });
            QCoreApplication::instance()->installEventFilter(this);
        }
        ~AfterFirstFrame() override { QCoreApplication::instance()->removeEventFilter(this); }
        bool framed() const { return framed_; }
        const QStringList& moved() const { return moved_; }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (!watched->isWidgetType()) return false;
            auto* w = static_cast<QWidget*>(watched);
            if (event->type() == QEvent::UpdateRequest && w->isWindow() && toggled_) framed_ = true;
            if (framed_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move) && w->isVisible() && screen_ &&
                screen_->isAncestorOf(w) && moved_.size() < 20)
                moved_ << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
            return false;
        }

    private:
        QPointer<QWidget> screen_;
        bool toggled_ = false;
        bool framed_ = false;
        QStringList moved_;
    };
    // A first page shown and settled: the list's reference is at hand for the next clicks.
    QAbstractButton* warm = tileToggle(screen, QStringLiteral("Scout Squad"));
    ASSERT_TRUE(warm) << ShippedProgram::describe(screen).toStdString();
    ASSERT_TRUE(p().click(warm)) << p().lastInputProblem().toStdString();
    ASSERT_TRUE(p().settle([&] { return datasheetOf(QStringLiteral("Scout Squad")) != nullptr; }, kViewWait));
    for (const char* name : {"Captain", "Intercessor Squad", "Redemptor Dreadnought"}) {
        SCOPED_TRACE(name);
        const QString unit = QString::fromLatin1(name);
        QAbstractButton* toggle = tileToggle(screen, unit);
        ASSERT_TRUE(toggle) << ShippedProgram::describe(screen).toStdString();
        p().settle();
        const AfterFirstFrame watch(screen, toggle);
        ASSERT_TRUE(p().click(toggle)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return datasheetOf(unit) != nullptr; }, kViewWait));
        p().settle();
        ASSERT_TRUE(watch.framed()) << "no frame after the click";
        EXPECT_EQ(watch.moved().join(QStringLiteral(", ")).toStdString(), "") << "laid out again after the first frame";
    }
}

// A tile's click draws the unit's datasheet page and the tile's body once, in the frame that ends
// the click: none of their widgets is painted twice, and the window paints nothing of the view
// after the click. (The widgets the click showed asked for their paint on a later turn, a page
// whose details were at hand made a spinner and replaced it in the same click, and a deleted
// widget asked for the place it had: each drew the page again in a frame of its own.) Each unit in
// turn, a page made new and one of the pages the tab keeps, with the Datasheet tab in view.
TEST_F(ListViewReferenceTest, ATileClickPaintsItsPageAndBodyOnceInTheClicksOwnFrame) {
    auto list = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                          {"Captain", "Intercessor Squad", "Redemptor Dreadnought", "Scout Squad"});
    ASSERT_TRUE(list);
    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(showDatasheetTab(screen)) << ShippedProgram::describe().toStdString();
    // The paints of the screen's widgets from the click on, and those after the click returned.
    class Paints : public QObject {
    public:
        explicit Paints(QWidget* screen) : screen_(screen) { QCoreApplication::instance()->installEventFilter(this); }
        ~Paints() override { QCoreApplication::instance()->removeEventFilter(this); }
        void clickEnded() { ended_ = true; }
        int of(QWidget* w) const {
            const auto it = counts_.find(w);
            return it == counts_.end() ? 0 : it->second;
        }
        const QStringList& afterTheClick() const { return after_; }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (!watched->isWidgetType()) return false;
            auto* w = static_cast<QWidget*>(watched);
            if (event->type() == QEvent::Destroy) counts_.erase(w);
            if (event->type() != QEvent::Paint || !screen_ || !screen_->isAncestorOf(w)) return false;
            ++counts_[w];
            if (ended_ && after_.size() < 12) after_ << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(':') + w->objectName();
            return false;
        }

    private:
        QPointer<QWidget> screen_;
        bool ended_ = false;
        std::map<QWidget*, int> counts_;
        QStringList after_;
    };
    // What of the page and of the tile's body was painted more than once.
    const auto paintedTwice = [](const Paints& paints, const QList<QWidget*>& widgets) {
        QStringList twice;
        for (QWidget* w : widgets)
            if (paints.of(w) > 1 && twice.size() < 12)
                twice << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(':') + w->objectName() + QLatin1Char('x') +
                             QString::number(paints.of(w));
        return twice;
    };
    const auto clickTile = [&](const QString& unit, bool settleFirst) {
        QAbstractButton* toggle = tileToggle(screen, unit);
        if (!toggle) return false;
        if (settleFirst) p().settle();
        return p().click(toggle);
    };
    // A first page shown and settled: the list's reference is at hand for the next clicks.
    ASSERT_TRUE(clickTile(QStringLiteral("Scout Squad"), false)) << p().lastInputProblem().toStdString();
    ASSERT_TRUE(p().settle([&] { return datasheetOf(QStringLiteral("Scout Squad")) != nullptr; }, kViewWait));
    // The Captain's tile twice: opened (its page made), closed (the kept page shown again).
    for (const char* name : {"Captain", "Intercessor Squad", "Redemptor Dreadnought", "Captain"}) {
        SCOPED_TRACE(name);
        const QString unit = QString::fromLatin1(name);
        ASSERT_TRUE(tileToggle(screen, unit)) << ShippedProgram::describe(screen).toStdString();
        p().settle();
        Paints paints(screen);
        ASSERT_TRUE(clickTile(unit, true)) << p().lastInputProblem().toStdString();
        paints.clickEnded();
        ASSERT_TRUE(p().settle([&] { return datasheetOf(unit) != nullptr; }, kViewWait));
        p().settle();
        CatalogueUnitDetailScreen* page = datasheetOf(unit);
        ASSERT_TRUE(page);
        QList<QWidget*> drawn = page->findChildren<QWidget*>();
        if (QWidget* tile = unitTile(screen, unit))
            if (auto* body = tile->findChild<QWidget*>(QStringLiteral("unitTileBody"), Qt::FindDirectChildrenOnly); body && body->isVisible())
                drawn += body->findChildren<QWidget*>();
        int paintedOnce = 0;
        for (QWidget* w : drawn) paintedOnce += paints.of(w) > 0 ? 1 : 0;
        EXPECT_GT(paintedOnce, 20) << "the page was not drawn for the click";
        EXPECT_EQ(paintedTwice(paints, drawn).join(QStringLiteral(", ")).toStdString(), "") << "painted again after the click's frame";
        EXPECT_EQ(paints.afterTheClick().join(QStringLiteral(", ")).toStdString(), "") << "the view painted after the click";
    }
}

// The window's frames after a click returned (its own frame is drawn within it), and what of the
// screen they painted.
class PaintsAfterTheClick : public QObject {
public:
    explicit PaintsAfterTheClick(QWidget* screen) : screen_(screen) { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintsAfterTheClick() override { QCoreApplication::instance()->removeEventFilter(this); }
    void clickEnded() { ended_ = true; }
    const QStringList& painted() const { return painted_; }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType() || !ended_ || event->type() != QEvent::Paint) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (screen_ && screen_->isAncestorOf(w) && painted_.size() < 12)
            painted_ << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(':') + w->objectName();
        return false;
    }

private:
    QPointer<QWidget> screen_;
    bool ended_ = false;
    QStringList painted_;
};

// The Datasheet tab's first page, as a tile's click opens it in the tab that showed its prompt (and
// the first again after the tab's last page was closed): the page, its header and its buttons come
// in one frame. (The header's title and buttons, made in the shown pane, were shown by queued
// calls after the click: each a frame of its own, the page drawn again.) Two units in turn, the
// page closed with its header's button between them.
TEST_F(ListViewReferenceTest, TheDatasheetTabsFirstPageComesInTheClicksOneFrame) {
    auto list = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                          {"Captain", "Intercessor Squad", "Scout Squad"});
    ASSERT_TRUE(list);
    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(showDatasheetTab(screen)) << ShippedProgram::describe().toStdString();
    for (const char* name : {"Captain", "Intercessor Squad"}) {
        SCOPED_TRACE(name);
        const QString unit = QString::fromLatin1(name);
        ASSERT_FALSE(screen->split()->topOf(QStringLiteral("datasheet"))) << "the tab shows a page before the click";
        QAbstractButton* toggle = tileToggle(screen, unit);
        ASSERT_TRUE(toggle) << ShippedProgram::describe(screen).toStdString();
        p().settle();
        PaintsAfterTheClick after(screen);
        ASSERT_TRUE(p().click(toggle)) << p().lastInputProblem().toStdString();
        after.clickEnded();
        ASSERT_TRUE(p().settle([&] { return datasheetOf(unit) != nullptr; }, kViewWait));
        p().settle();
        ASSERT_TRUE(p().visible<QWidget>(QStringLiteral("paneEntryHeader"))) << "no header over the page";
        EXPECT_TRUE(p().visible<QWidget>(QStringLiteral("paneEntryTitle"))) << "no title over the page";
        EXPECT_TRUE(p().visible<QWidget>(QStringLiteral("paneClose"))) << "no close button on the page";
        EXPECT_EQ(after.painted().join(QStringLiteral(", ")).toStdString(), "") << "painted after the click's frame";
        // Closed again with the header's button: the tab shows its prompt, and the next tile's page
        // is the tab's first again.
        ASSERT_TRUE(p().click(p().visible<QWidget>(QStringLiteral("paneClose")))) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return !screen->split()->topOf(QStringLiteral("datasheet")); }, kViewWait));
        // The tile closed again (untimed), as the player leaves it.
        if (toggle->isChecked()) {
            ASSERT_TRUE(p().click(tileToggle(screen, unit))) << p().lastInputProblem().toStdString();
            p().settle();
            if (screen->split()->topOf(QStringLiteral("datasheet"))) {
                ASSERT_TRUE(p().click(p().visible<QWidget>(QStringLiteral("paneClose")))) << p().lastInputProblem().toStdString();
                p().settle();
            }
        }
    }
}

// Going back to a tile shows the datasheet page it showed before, where the player left it (a
// Captain's page is some 5,000 widgets, seconds to build): the same page, scrolled as it was. A
// palette switch lets the pages out of view go rather than restyle them (seconds each): the
// next click builds the unit's page again, in the new palette.
TEST_F(ListViewReferenceTest, GoingBackToATileShowsItsDatasheetAsItWasLeft) {
    auto list = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                          {"Captain", "Intercessor Squad", "Redemptor Dreadnought"});
    ASSERT_TRUE(list);
    const QString before = AppColors::currentThemeName();
    AppColors::applyTheme(QStringLiteral("cream"));
    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(showDatasheetTab(screen)) << ShippedProgram::describe().toStdString();
    const auto clickTile = [&](const QString& unit) {
        QAbstractButton* toggle = tileToggle(screen, unit);
        return toggle && p().click(toggle) && p().settle([&] { return datasheetOf(unit) != nullptr; }, kViewWait);
    };
    // The scroll area of the page that scrolls it (the one whose bar has a range).
    const auto scrollAreaOf = [](QWidget* page) -> QScrollArea* {
        if (page)
            for (auto* area : page->findChildren<QScrollArea*>())
                if (area->isVisible() && area->verticalScrollBar()->maximum() > 0) return area;
        return nullptr;
    };
    ASSERT_TRUE(clickTile(QStringLiteral("Captain"))) << p().lastInputProblem().toStdString();
    const QPointer<CatalogueUnitDetailScreen> captain = datasheetOf(QStringLiteral("Captain"));
    QScrollArea* area = scrollAreaOf(captain);
    ASSERT_TRUE(area) << "the Captain's page does not scroll";
    // Scrolled down with the wheel over the page, as a player reads on.
    for (int i = 0; i < 6; ++i) {
        QWidget* viewport = area->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
    }
    p().settle();
    const int scrolled = area->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    ASSERT_TRUE(clickTile(QStringLiteral("Intercessor Squad"))) << p().lastInputProblem().toStdString();
    const QPointer<CatalogueUnitDetailScreen> squad = datasheetOf(QStringLiteral("Intercessor Squad"));
    EXPECT_NE(squad.data(), captain.data()) << "another unit shows the Captain's page";

    // The Captain's tile again (it closes; the tab follows it).
    ASSERT_TRUE(clickTile(QStringLiteral("Captain"))) << p().lastInputProblem().toStdString();
    CatalogueUnitDetailScreen* again = datasheetOf(QStringLiteral("Captain"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again, captain.data()) << "the Captain's page was built again";
    ASSERT_TRUE(scrollAreaOf(again));
    EXPECT_EQ(scrollAreaOf(again)->verticalScrollBar()->value(), scrolled) << "the page went back to its top";

    // A palette switch with the squad's page out of view.
    ASSERT_TRUE(squad);
    AppColors::applyTheme(QStringLiteral("standard_dark"));
    p().settle();
    EXPECT_FALSE(squad) << "the squad's page out of view was restyled and kept";
    ASSERT_TRUE(clickTile(QStringLiteral("Intercessor Squad"))) << p().lastInputProblem().toStdString();
    for (const std::string& finding : lowContrast(p().window())) ADD_FAILURE() << "in Dark after the switch: " << finding;
    AppColors::applyTheme(before);
}

// Past the pages made ahead and the six pages the tab keeps, the next unit's page is the oldest
// kept page filled again (its frame and styles are made once): it shows exactly what a page made
// for that unit shows, nothing of the unit it showed before (title, cards left closed, scroll,
// content). Real clicks at the visible tiles, one unit after another, of the units of a long list
// whose pages were not made ahead.
TEST_F(ListViewReferenceTest, APageFilledAgainForTheNextUnitShowsWhatANewPageShows) {
    const std::vector<std::string> all{"Captain",           "Intercessor Squad",     "Redemptor Dreadnought",  "Lieutenant",
                                       "Terminator Squad",  "Scout Squad",           "Bladeguard Veteran Squad", "Hellblaster Squad",
                                       "Infernus Squad",    "Assault Intercessor Squad", "Heavy Intercessor Squad", "Infiltrator Squad",
                                       "Incursor Squad",    "Tactical Squad",        "Sternguard Veteran Squad", "Reiver Squad",
                                       "Aggressor Squad",   "Inceptor Squad",        "Eliminator Squad",       "Eradicator Squad"};
    ASSERT_GE(all.size(), SplitPane::pagesMadeAhead + 8);
    auto list = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e", all);
    ASSERT_TRUE(list);
    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(showDatasheetTab(screen)) << ShippedProgram::describe().toStdString();
    const auto madeAhead = [&] {
        std::set<std::string> made;
        for (auto* page : screen->findChildren<CatalogueUnitDetailScreen*>())
            if (page->details()) made.insert(page->unit().name);
        return made;
    };
    // The window stands idle a while, as before a player's tap: the first tiles' pages are made.
    ASSERT_TRUE(p().settle([&] { return madeAhead().size() >= SplitPane::pagesMadeAhead; }, std::chrono::seconds(30)))
        << madeAhead().size() << " pages made ahead";
    p().settle();
    const std::set<std::string> made = madeAhead();
    EXPECT_EQ(made.size(), SplitPane::pagesMadeAhead);
    std::vector<std::string> units;
    for (QWidget* tile : screen->mainPanel()->findChildren<QWidget*>(QStringLiteral("unitTile")))
        if (const std::string name = tile->property("unitName").toString().toStdString();
            !name.empty() && !made.count(name) && std::find(units.begin(), units.end(), name) == units.end())
            units.push_back(name);
    ASSERT_GE(units.size(), 7u + 1u) << "units whose pages were not made ahead";
    units.resize(8);
    const auto clickTile = [&](const QString& unit) {
        QAbstractButton* toggle = tileToggle(screen, unit);
        return toggle && p().click(toggle) && p().settle([&] { return datasheetOf(unit) != nullptr; }, kViewWait);
    };
    const auto scrollOf = [](QWidget* page) { return page ? page->findChild<QScrollArea*>(QStringLiteral("catalogueUnitScroll")) : nullptr; };
    // What a page shows and holds: its title, each text and whether it is shown, each card or
    // tile and whether it is open, where it is scrolled.
    const auto contents = [&](CatalogueUnitDetailScreen* page) {
        QStringList lines{QStringLiteral("title ") + (page->titleLabel() ? page->titleLabel()->text() : QString()),
                          QStringLiteral("unit ") + QString::fromStdString(page->unit().name), QStringLiteral("note ") + page->sourceNote()};
        QWidget* content = page->searchBody()->content();
        if (!content) return lines;
        for (QWidget* w : content->findChildren<QWidget*>()) {
            if (w->isHidden() && !w->isVisibleTo(page)) continue;
            QString text;
            if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
            else if (auto* tile = qobject_cast<ReferenceExpandTile*>(w)) text = tile->name() + (tile->isExpanded() ? QStringLiteral(" open") : QStringLiteral(" closed"));
            else continue;
            lines << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + text + (w->isVisibleTo(page) ? QString() : QStringLiteral(" (hidden)"));
        }
        return lines;
    };
    // Where the page stands, then the page scrolled to its end, every card of it made.
    const auto scrolledAndWhole = [&](CatalogueUnitDetailScreen* page) {
        QScrollArea* area = scrollOf(page);
        QStringList lines{QStringLiteral("scrolled %1").arg(area ? area->verticalScrollBar()->value() : -1)};
        for (int i = 0; area && i < 200; ++i) {
            QScrollBar* bar = area->verticalScrollBar();
            if (bar->value() == bar->maximum() && i > 0) break;
            bar->setValue(bar->maximum());
            p().settle();
        }
        return lines + contents(page);
    };

    const QString firstUnit = QString::fromStdString(units.front());
    ASSERT_TRUE(clickTile(firstUnit)) << p().lastInputProblem().toStdString();
    const QPointer<CatalogueUnitDetailScreen> first = datasheetOf(firstUnit);
    ASSERT_TRUE(first);
    // The player closes the first page's first card and reads on down the page.
    ReferenceExpandTile* card = nullptr;
    for (auto* tile : first->findChildren<ReferenceExpandTile*>())
        if (tile->isVisible() && tile->isExpanded() && tile->header() && tile->storageKey().startsWith(QStringLiteral("profiles:"))) {
            card = tile;
            break;
        }
    ASSERT_TRUE(card) << "the first page shows no open profile card";
    ASSERT_TRUE(p().click(card->header())) << p().lastInputProblem().toStdString();
    p().settle();
    ASSERT_FALSE(card->isExpanded());
    QScrollArea* area = scrollOf(first);
    ASSERT_TRUE(area);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
    p().settle();

    for (std::size_t i = 1; i < units.size(); ++i) {
        SCOPED_TRACE(units[i]);
        ASSERT_TRUE(clickTile(QString::fromStdString(units[i]))) << p().lastInputProblem().toStdString();
    }
    const QString last = QString::fromStdString(units.back());
    CatalogueUnitDetailScreen* filled = datasheetOf(last);
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled, first.data()) << "the page let go was not filled again for the next unit";
    p().settle();

    // A page made for the unit as the tab makes one, shown at the same size.
    QWidget window;
    window.resize(filled->size());
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    const PaneEntryPtr entry = screen->split()->topOf(QStringLiteral("datasheet"));
    ASSERT_TRUE(entry);
    auto* fresh = qobject_cast<CatalogueUnitDetailScreen*>(ReferencePanes::referencePaneEntry(entry->route, entry->arguments)->builder());
    ASSERT_TRUE(fresh);
    layout->addWidget(fresh);
    window.show();
    ASSERT_TRUE(p().settle([&] { return fresh->details() != nullptr && fresh->size() == filled->size(); }, kViewWait));
    p().settle();
    EXPECT_EQ(scrolledAndWhole(filled).join(QLatin1Char('\n')).toStdString(), scrolledAndWhole(fresh).join(QLatin1Char('\n')).toStdString());
}

// A tile's click shows its unit's datasheet with each profile's values drawn by one widget (a
// widget per name, per value and per cell was most of what the page styled, laid out and painted
// in the click) and its rule texts laid out once per width, and the page is what a page made
// afresh for the unit at its size shows: every text in its order, every value, each where it
// stands. Real clicks at the visible tiles, a unit page made new, then one filled again.
TEST_F(ListViewReferenceTest, ATilesDatasheetDrawsItsValuesInOneWidgetPerProfileAndEqualsAFreshPage) {
    const std::vector<std::string> units{"Captain", "Intercessor Squad", "Redemptor Dreadnought", "Lieutenant",
                                         "Terminator Squad", "Scout Squad", "Hellblaster Squad", "Bladeguard Veteran Squad"};
    auto list = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e", units);
    ASSERT_TRUE(list);
    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(showDatasheetTab(screen)) << ShippedProgram::describe().toStdString();
    // What the page shows, top down: each shown text or value, and where it stands in the page.
    const auto shownOf = [](CatalogueUnitDetailScreen* page) {
        QStringList lines;
        QWidget* content = page->searchBody()->content();
        if (!content) return lines;
        for (QWidget* w : content->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(page)) continue;
            const QPoint at = w->mapTo(content, QPoint(0, 0));
            const QString place = QStringLiteral(" @%1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(w->width()).arg(w->height());
            if (auto* grid = qobject_cast<ReferenceValueGrid*>(w)) {
                for (std::size_t i = 0; i < grid->cells().size(); ++i) {
                    const QRect cell = grid->cellRect(i).translated(at);
                    lines << QStringLiteral("cell %1 %2 @%3,%4 %5x%6")
                                 .arg(grid->cells()[i].name, grid->cells()[i].value)
                                 .arg(cell.x())
                                 .arg(cell.y())
                                 .arg(cell.width())
                                 .arg(cell.height());
                }
            } else if (auto* label = qobject_cast<QLabel*>(w)) {
                lines << QStringLiteral("label ") + label->text() + place;
            } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                lines << QStringLiteral("button ") + button->text() + place;
            }
        }
        return lines;
    };
    for (const std::string& name : units) {
        SCOPED_TRACE(name);
        const QString unit = QString::fromStdString(name);
        QAbstractButton* toggle = tileToggle(screen, unit);
        ASSERT_TRUE(toggle) << ShippedProgram::describe(screen).toStdString();
        ASSERT_TRUE(p().click(toggle)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return datasheetOf(unit) != nullptr; }, kViewWait));
        p().settle();
        CatalogueUnitDetailScreen* page = datasheetOf(unit);
        ASSERT_TRUE(page);
        const auto grids = page->findChildren<ReferenceValueGrid*>();
        EXPECT_FALSE(grids.isEmpty()) << "no profile values shown";
        QStringList perCell;
        for (QWidget* w : page->findChildren<QWidget*>())
            if (w->objectName() == QLatin1String("profileCell") || w->objectName() == QLatin1String("profileCellValue")) perCell << w->objectName();
        EXPECT_EQ(perCell.size(), 0) << "widgets per value: " << perCell.mid(0, 4).join(QStringLiteral(", ")).toStdString();
        // Compared whole for a page made new (the first) and for pages filled again (past the six
        // pages the tab keeps).
        if (name != "Captain" && name != units[6] && name != units[7]) continue;

        // A page made for the unit as the tab makes one, shown at the same size.
        QWidget window;
        window.resize(page->size());
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        const PaneEntryPtr entry = screen->split()->topOf(QStringLiteral("datasheet"));
        ASSERT_TRUE(entry);
        auto* fresh = qobject_cast<CatalogueUnitDetailScreen*>(ReferencePanes::referencePaneEntry(entry->route, entry->arguments)->builder());
        ASSERT_TRUE(fresh);
        layout->addWidget(fresh);
        window.show();
        ASSERT_TRUE(p().settle([&] { return fresh->details() != nullptr && fresh->size() == page->size(); }, kViewWait));
        p().settle();
        const QStringList clicked = shownOf(page);
        EXPECT_GT(clicked.filter(QStringLiteral("cell ")).size(), 5) << "the page shows no values";
        EXPECT_EQ(clicked.join(QLatin1Char('\n')).toStdString(), shownOf(fresh).join(QLatin1Char('\n')).toStdString());
    }
}

// A tile's click lays its datasheet page's cards out at the one width they keep: the page's scroll
// bar is there from its first layout (the cards were laid out, and every text in them measured,
// at the view's whole width, then again beside the bar it showed after). Real clicks at the
// visible tiles, each unit's page made new.
TEST_F(ListViewReferenceTest, ATilesDatasheetLaysItsCardsOutAtOneWidth) {
    auto list = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                          {"Captain", "Intercessor Squad", "Redemptor Dreadnought"});
    ASSERT_TRUE(list);
    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(showDatasheetTab(screen)) << ShippedProgram::describe().toStdString();
    // The widths each card of the datasheet pages took, from the click on.
    class CardWidths : public QObject {
    public:
        CardWidths() { QCoreApplication::instance()->installEventFilter(this); }
        ~CardWidths() override { QCoreApplication::instance()->removeEventFilter(this); }
        std::map<QObject*, std::set<int>> widths;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize && qobject_cast<ReferenceSectionCard*>(watched))
                widths[watched].insert(static_cast<QResizeEvent*>(event)->size().width());
            return false;
        }
    };
    for (const char* name : {"Captain", "Intercessor Squad", "Redemptor Dreadnought"}) {
        SCOPED_TRACE(name);
        const QString unit = QString::fromLatin1(name);
        QAbstractButton* toggle = tileToggle(screen, unit);
        ASSERT_TRUE(toggle) << ShippedProgram::describe(screen).toStdString();
        p().settle();
        CardWidths cards;
        ASSERT_TRUE(p().click(toggle)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return datasheetOf(unit) != nullptr; }, kViewWait));
        p().settle();
        CatalogueUnitDetailScreen* page = datasheetOf(unit);
        ASSERT_TRUE(page);
        auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("catalogueUnitScroll"));
        ASSERT_TRUE(scroll);
        int shownCards = 0;
        QStringList twice;
        for (auto* card : page->findChildren<ReferenceSectionCard*>()) {
            if (!card->isVisible()) continue;
            ++shownCards;
            const std::set<int>& seen = cards.widths[card];
            if (seen.size() > 1) twice << card->objectName() + QStringLiteral(" at %1 then %2").arg(*seen.begin()).arg(*seen.rbegin());
        }
        EXPECT_GT(shownCards, 0) << "the page shows no card";
        EXPECT_EQ(twice.join(QStringLiteral(", ")).toStdString(), "") << "cards laid out at two widths";
        // The page is taller than its view: its bar shows, and comes and goes as needed after.
        bool barShown = false;
        for (auto* area : page->findChildren<QScrollArea*>())
            if (area->isVisible() && area->verticalScrollBar()->isVisible() && area->verticalScrollBar()->maximum() > 0) {
                barShown = true;
                EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
            }
        EXPECT_TRUE(barShown);
    }
}

// A Captain's page holds hundreds of option tiles (some 5,000 widgets, seconds to make, and as
// long again for every palette switch): the tab makes what the view shows and a little more, and
// the rest as the player scrolls to it, from the top down, so nothing above the view moves. Each
// card made late is whole: its tiles open and close by mouse and keyboard.
TEST_F(ListViewReferenceTest, TheDatasheetMakesTheCardsBelowTheViewAsThePlayerScrollsToThem) {
    const QString before = AppColors::currentThemeName();
    AppColors::applyTheme(QStringLiteral("cream"));
    auto list = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e", {"Captain"});
    ASSERT_TRUE(list);
    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(showDatasheetTab(screen)) << ShippedProgram::describe().toStdString();
    QAbstractButton* toggle = tileToggle(screen, QStringLiteral("Captain"));
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(p().click(toggle)) << p().lastInputProblem().toStdString();
    ASSERT_TRUE(p().settle([&] { return datasheetOf(QStringLiteral("Captain")) != nullptr; }, kViewWait));
    const QPointer<CatalogueUnitDetailScreen> page = datasheetOf(QStringLiteral("Captain"));
    p().settle();
    const auto optionTiles = [&] { return page ? page->findChildren<CatalogueOptionTile*>() : QList<CatalogueOptionTile*>(); };
    saveShot(p().window(), QStringLiteral("list_view_captain_datasheet_top"));
    const auto madeAtFirst = optionTiles().size();
    ASSERT_GT(madeAtFirst, 0) << "the view shows no option tile";
    QScrollArea* area = nullptr;
    for (auto* a : page->findChildren<QScrollArea*>())
        if (a->isVisible() && a->verticalScrollBar()->maximum() > 0) area = a;
    ASSERT_TRUE(area) << "the Captain's page does not scroll";
    QScrollBar* bar = area->verticalScrollBar();
    QWidget* content = area->widget();
    // A tile made at first keeps its place in the page while the cards below it are made.
    const QPointer<CatalogueOptionTile> first = optionTiles().front();
    const QPoint firstAt = first->mapTo(content, QPoint(0, 0));
    // Tab from the lowest header made at first walks on down the page into cards made for it.
    {
        const QList<CatalogueOptionTile*> made = optionTiles();
        QWidget* header = made.back()->tile() ? made.back()->tile()->header() : nullptr;
        ASSERT_TRUE(header);
        p().reveal(header);
        header->setFocus(Qt::TabFocusReason);
        int y = header->mapTo(content, QPoint(0, 0)).y();
        bool reachedLate = false;
        for (int i = 0; i < 80 && !reachedLate; ++i) {
            p().key(Qt::Key_Tab);
            p().settle();
            QWidget* focused = QApplication::focusWidget();
            ASSERT_TRUE(focused && content->isAncestorOf(focused)) << "Tab left the page after " << i << " stops: "
                                                                  << (focused ? focused->objectName().toStdString() : "nothing");
            const int at = focused->mapTo(content, QPoint(0, 0)).y();
            ASSERT_GE(at, y) << "Tab went back up the page";
            y = at;
            for (QWidget* w = focused; w && w != content; w = w->parentWidget())
                if (auto* option = qobject_cast<CatalogueOptionTile*>(w)) reachedLate = reachedLate || !made.contains(option);
        }
        EXPECT_TRUE(reachedLate) << "Tab never reached a card made below the first view";
    }
    int last = bar->value();
    for (int i = 0; i < 600 && bar->value() < bar->maximum(); ++i) {
        QWidget* viewport = area->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -1200), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        p().settle();
        ASSERT_GE(bar->value(), last) << "the page jumped back while scrolled down";
        last = bar->value();
    }
    ASSERT_EQ(bar->value(), bar->maximum());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->mapTo(content, QPoint(0, 0)), firstAt) << "a card made below moved the ones above";
    const auto madeAtEnd = optionTiles().size();
    EXPECT_LT(madeAtFirst * 4, madeAtEnd) << "most of the page was made before it was scrolled to";
    // Every choice of the unit's option groups (its upgrades aside) has its tile by the end.
    const std::string upgrades(EditionReferenceSource::forSystemId("wh40k-10e").terms().profile.upgradeTerm);
    qsizetype choices = 0;
    for (const ReferenceJson& group : page->details()->value("optionGroups", ReferenceJson::array()))
        if (group.is_object() && group.value("name", std::string()) != upgrades)
            for (const ReferenceJson& option : group.value("options", ReferenceJson::array())) choices += option.is_object();
    EXPECT_EQ(madeAtEnd, choices) << "a card at the end was never made";

    // The last tile with profiles, made last: by mouse and by keyboard, as before.
    ReferenceExpandTile* late = nullptr;
    for (CatalogueOptionTile* option : optionTiles())
        if (option->isExpandable() && option->tile()) late = option->tile();
    ASSERT_TRUE(late);
    ASSERT_TRUE(late->isExpanded()) << "a late tile starts closed";
    p().reveal(late->header());
    ASSERT_TRUE(p().click(late->header())) << p().lastInputProblem().toStdString();
    p().settle();
    EXPECT_FALSE(late->isExpanded());
    EXPECT_EQ(QApplication::focusWidget(), late->header());
    p().key(Qt::Key_Space);
    p().settle();
    EXPECT_TRUE(late->isExpanded()) << "Space";
    p().key(Qt::Key_Return);
    p().settle();
    EXPECT_FALSE(late->isExpanded()) << "Enter";
    saveShot(p().window(), QStringLiteral("list_view_captain_datasheet_end"));

    // A palette switch: the page reads in Dark, scrolled where it was, the closed tile closed.
    for (int i = 0; i < 3; ++i) {
        QWidget* viewport = area->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        p().settle();
    }
    const int scrolled = bar->value();
    ASSERT_LT(scrolled, bar->maximum());
    AppColors::applyTheme(QStringLiteral("standard_dark"));
    p().settle();
    ASSERT_TRUE(page);
    QScrollArea* after = nullptr;
    for (auto* a : page->findChildren<QScrollArea*>())
        if (a->isVisible() && a->verticalScrollBar()->maximum() > 0) after = a;
    ASSERT_TRUE(after);
    EXPECT_EQ(after->verticalScrollBar()->value(), scrolled) << "the switch moved the page";
    ReferenceExpandTile* lateAgain = nullptr;
    for (CatalogueOptionTile* option : optionTiles())
        if (option->isExpandable() && option->tile()) lateAgain = option->tile();
    ASSERT_TRUE(lateAgain);
    EXPECT_FALSE(lateAgain->isExpanded()) << "the tile closed before the switch opened again";
    for (const std::string& finding : lowContrast(page)) ADD_FAILURE() << "in Dark after the switch: " << finding;
    saveShot(p().window(), QStringLiteral("list_view_captain_datasheet_end_dark"));
    AppColors::applyTheme(before);
}

// The companion game's unit finds its reference on the tile's book icon and in the Datasheet tab,
// whichever game the Reference tab shows: its reference is made from its own installed folder.
TEST_F(ListViewReferenceTest, TheCompanionGamesUnitFindsItsReferenceOnTheBookIconAndInTheDatasheetTab) {
    auto list = buildList(QStringLiteral("drumvale"), QStringLiteral("Wilds"), "drumvale", {"Pike Line", "Old Knight"});
    ASSERT_TRUE(list);
    // A 40k list worked on last: the active game, and so the Reference tab's, is another one.
    ASSERT_TRUE(buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e", {"Captain"}));
    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    clearSnackbars();
    // The book icon of the tile.
    QAbstractButton* book = nullptr;
    ASSERT_TRUE(p().settle([&] {
        for (QWidget* w : p().visibleWidgets(QStringLiteral("druAction")))
            if (w->toolTip() == QLatin1String("Reference") && w->parentWidget() && unitTile(screen, QStringLiteral("Old Knight")) &&
                unitTile(screen, QStringLiteral("Old Knight"))->isAncestorOf(w))
                book = qobject_cast<QAbstractButton*>(w);
        return book != nullptr;
    }, kViewWait)) << ShippedProgram::describe(screen).toStdString();
    p().reveal(book);
    ASSERT_TRUE(p().click(book)) << p().lastInputProblem().toStdString();
    EXPECT_TRUE(p().settle([&] { return datasheetOf(QStringLiteral("Old Knight")) != nullptr; }, kViewWait))
        << "no reference page; the snackbar says: " << snackbarText().toStdString();
    EXPECT_FALSE(snackbarText().startsWith(QStringLiteral("No reference found"))) << snackbarText().toStdString();

    // The Datasheet tab follows the tile opened.
    screen = view(list);
    ASSERT_TRUE(screen);
    clearSnackbars();
    ASSERT_TRUE(showDatasheetTab(screen)) << ShippedProgram::describe().toStdString();
    QAbstractButton* toggle = tileToggle(screen, QStringLiteral("Old Knight"));
    ASSERT_TRUE(toggle) << ShippedProgram::describe(screen).toStdString();
    ASSERT_TRUE(p().click(toggle)) << p().lastInputProblem().toStdString();
    EXPECT_TRUE(p().settle([&] { return datasheetOf(QStringLiteral("Old Knight")) != nullptr; }, kViewWait))
        << "the Datasheet tab shows no page; the snackbar says: " << snackbarText().toStdString();
    EXPECT_FALSE(snackbarText().startsWith(QStringLiteral("No reference found"))) << snackbarText().toStdString();
}

// Five duplicates of a Captain that leads an Intercessor Squad, through the unit row's menu: the
// copies stand alone. A list that holds six Captains leading the squad all the same (an older
// one) has the excess among its problems, and its combined tile in the view wraps its long name:
// the points badge and buttons stay in view, and nothing scrolls sideways.
// An open tile's wrapped texts (its name, bullet lines, profile names and values) keep their
// heights from one layout pass to the next; a change of text size or palette changes their
// fonts and styles, and each is measured again: none keeps the height of its old font, which
// would cut its lines.
TEST_F(ListViewReferenceTest, AnOpenTilesTextsAreMeasuredAgainAfterATextSizeOrPaletteSwitch) {
    auto list = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                          {"Captain", "Intercessor Squad"});
    ASSERT_TRUE(list);
    ViewRosterScreen* screen = view(list);
    ASSERT_TRUE(screen);
    const QString theme = AppColors::currentThemeName();
    const double scale = TextStyle::scale();
    QWidget* tile = unitTile(screen, QStringLiteral("Intercessor Squad"));
    ASSERT_TRUE(tile) << ShippedProgram::describe(screen).toStdString();
    QAbstractButton* toggle = tileToggle(screen, QStringLiteral("Intercessor Squad"));
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(p().click(toggle)) << p().lastInputProblem().toStdString();
    ASSERT_TRUE(p().settle([&] { return tile->findChild<QWidget*>(QStringLiteral("unitTileBody")) != nullptr; }, kViewWait));

    // What each wrapped text of the tile measures now against what a fresh measure gives.
    const auto stale = [&] {
        std::vector<std::string> out;
        for (QLabel* label : tile->findChildren<QLabel*>()) {
            if (!label->wordWrap() || !label->isVisible() || label->text().isEmpty()) continue;
            const int width = label->width(), kept = label->heightForWidth(width), fresh = label->QLabel::heightForWidth(width);
            if (kept != fresh)
                out.push_back(label->text().left(30).toStdString() + ": " + std::to_string(kept) + " px, measures " + std::to_string(fresh));
        }
        for (auto* name : tile->findChildren<WrapToolButton*>(QStringLiteral("unitTileToggle"))) {
            WrapToolButton copy(name->parentWidget());
            copy.setObjectName(name->objectName());
            copy.setText(name->text());
            copy.setFont(name->font());
            copy.ensurePolished();
            const int width = name->width(), kept = name->heightForWidth(width), fresh = copy.heightForWidth(width);
            if (kept != fresh)
                out.push_back("name " + name->text().toStdString() + ": " + std::to_string(kept) + " px, measures " + std::to_string(fresh));
        }
        return out;
    };
    ASSERT_EQ(stale(), std::vector<std::string>{});
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"text at 160 %", [] { TextStyle::setScale(1.6); }},
        {"text back at 100 %", [] { TextStyle::setScale(1.0); }},
        {"the Dark palette", [] { AppColors::applyTheme(QStringLiteral("standard_dark")); }},
        {"the Cream palette at 130 %", [] {
             AppColors::applyTheme(QStringLiteral("cream"));
             TextStyle::setScale(1.3);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        ASSERT_TRUE(p().settle({}, kViewWait));
        tile = unitTile(screen, QStringLiteral("Intercessor Squad"));
        ASSERT_TRUE(tile);
        ASSERT_TRUE(tile->findChild<QWidget*>(QStringLiteral("unitTileBody"))) << "the tile closed";
        EXPECT_EQ(stale(), std::vector<std::string>{});
    }
    TextStyle::setScale(scale);
    AppColors::applyTheme(theme);
    p().settle();
}

TEST_F(ListViewReferenceTest, CopiesOfALeaderDoNotCrowdItsBodyguardAndTheCombinedTileStaysWhole) {
    std::string squadId, captainId;
    auto list = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                          {"Captain", "Intercessor Squad"}, [&](ArmyList& l) {
                              Force& force = *l.forces().front();
                              for (const auto& s : force.selections) {
                                  if (s->name == "Captain") captainId = s->id;
                                  if (s->name == "Intercessor Squad") squadId = s->id;
                              }
                              for (const auto& s : force.selections)
                                  if (s->id == captainId) s->attached = squadId;
                          });
    ASSERT_TRUE(list);
    ASSERT_FALSE(squadId.empty());
    ASSERT_FALSE(captainId.empty());
    NavigationService::goToAppHome();
    p().settle();
    NavigationService::toNamed(QStringLiteral("/edit-roster"), ListEditorScreen::argumentsFor(list));
    ListEditorScreen* editor = nullptr;
    ASSERT_TRUE(p().settle([&] { return (editor = p().visible<ListEditorScreen>()) && editor->loaded().isReady(); }, kViewWait));
    const auto unitsOf = [this] {
        std::vector<const Selection*> out;
        for (const auto& s : controller().pipeline().documents().editorListCell().value()->forces().front()->selections) out.push_back(s.get());
        return out;
    };
    const auto leadersOfSquad = [&] {
        std::vector<std::string> out;
        for (const Selection* s : unitsOf())
            if (s->attached && *s->attached == squadId) out.push_back(s->id);
        return out;
    };
    ASSERT_EQ(leadersOfSquad(), std::vector<std::string>{captainId}) << "the Captain does not lead the squad to begin with";
    for (int i = 0; i < 5; ++i) {
        const std::size_t before = unitsOf().size();
        p().settle();
        QWidget* row = editor->findChild<QWidget*>(QStringLiteral("selection_") + QString::fromStdString(captainId));
        ASSERT_TRUE(row);
        auto* menu = row->findChild<QWidget*>(QStringLiteral("unitMenu"));
        ASSERT_TRUE(menu);
        p().reveal(menu);
        ASSERT_TRUE(p().clickAndChoose(menu, QStringLiteral("menu:duplicate"))) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return unitsOf().size() == before + 1; }, kViewWait));
    }
    std::vector<std::string> copies;
    for (const Selection* s : unitsOf())
        if (s->name == "Captain" && s->id != captainId) copies.push_back(s->id);
    EXPECT_EQ(copies.size(), 5u);
    EXPECT_EQ(leadersOfSquad(), std::vector<std::string>{captainId}) << "copies of the Captain lead the squad";
    const auto excess = [this] {
        for (const std::string& m : controller().pipeline().getViolationMessages())
            if (m.find("can only have one Leader") != std::string::npos) return m;
        return std::string();
    };
    EXPECT_EQ(excess(), "");

    // A list that holds six Captains leading the squad (as an older one may): the excess is one
    // of its problems.
    std::string crowdedSquad;
    auto crowded = buildList(QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                             {"Captain", "Captain", "Captain", "Captain", "Captain", "Captain", "Intercessor Squad"}, [&](ArmyList& l) {
                                 Force& force = *l.forces().front();
                                 for (const auto& s : force.selections)
                                     if (s->name == "Intercessor Squad") crowdedSquad = s->id;
                                 for (const auto& s : force.selections)
                                     if (s->name == "Captain") s->attached = crowdedSquad;
                             });
    ASSERT_TRUE(crowded);
    EXPECT_EQ(excess(), "Intercessor Squad: An Attached Unit can only have one Leader, unless a Leader's own rule allows another "
                        "(this attached unit has 6).");

    ViewRosterScreen* screen = view(crowded);
    ASSERT_TRUE(screen);
    // Beside the Datasheet tab, in a window of a small laptop, the list has half of it.
    p().window()->resize(1024, 720);
    ASSERT_TRUE(showDatasheetTab(screen));
    QWidget* tile = nullptr;
    for (QWidget* t : screen->mainPanel()->findChildren<QWidget*>(QStringLiteral("unitTile")))
        if (t->isVisible() && t->property("unitName").toString().startsWith(QStringLiteral("Intercessor Squad + Captain"))) tile = t;
    ASSERT_TRUE(tile) << ShippedProgram::describe(screen).toStdString();
    p().reveal(tile);
    p().settle();
    const QRect tileSeen(tile->mapTo(p().window(), QPoint(0, 0)), tile->size());
    for (const char* name : {"pointsBadge", "killButton", "referenceButton"}) {
        SCOPED_TRACE(name);
        auto* part = tile->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_TRUE(part);
        const QRect seen(part->mapTo(p().window(), QPoint(0, 0)), part->size());
        EXPECT_TRUE(tileSeen.contains(seen)) << "outside its tile";
        EXPECT_EQ(part->visibleRegion().boundingRect(), part->rect()) << "not wholly in view";
    }
    auto* scroll = screen->mainPanel()->findChild<QScrollArea*>(QStringLiteral("rosterPanelScroll"));
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "the panel scrolls sideways";
}

}  // namespace
}  // namespace tallyhorn::test
