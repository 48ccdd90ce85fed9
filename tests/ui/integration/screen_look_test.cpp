// The main screens as a player sees them, measured in the shown window: every text at least
// 4.5:1 and every icon 3:1 against what is drawn behind it, in each palette, after switching the
// palette with the screen open (stale colours of the old palette fail here); and at 160 % text,
// no text cut, no control run past its holder, no button lying under another.
// With TALLYHORN_SCREENSHOT_DIR set, each stop is saved as look_<screen>_<palette>.png.
#include "ui/support/program_window.h"
#include "ui/support/screen_audit.h"

#include "core/building/unit_builder.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/rules/rules_state.h"
#include "support/test_data.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/dice/mathhammer_screen.h"
#include "ui/list_editor/add_unit_sheet.h"
#include "ui/list_editor/list_editor_screen.h"
#include "ui/view/view_roster_screen.h"

#include <QtWidgets/QComboBox>

#include <functional>

namespace tallyhorn::test {
namespace {

class ScreenLookTest : public ProgramWindowFixture {
protected:
    struct Stop {
        const char* name;
        std::function<bool()> open;
    };

    bool buildList() {
        auto dir = gameDataDir("wh40k-10e");
        if (!dir) return false;
        installGameSystem(*dir);
        start();
        awaitValue(controller_->loadGameSystem(QStringLiteral("wh40k-10e_main")));
        awaitValue(controller_->loadCatalogue(QStringLiteral("wh40k-10e_main"), QStringLiteral("Imperium - Space Marines")));
        list_ = awaitValue(controller_->createRoster("Look test", "wh40k-10e", "Imperium - Space Marines",
                                                     controller_->rulesState().gameSystem()->forceEntries.front()));
        controller_->loadArmyList(list_);
        controller_->rulesState().populateSharedSelectionEntries();
        for (const auto& entry : controller_->rulesState().sharedData().selectionEntriesFromLinks)
            if ((entry.name == "Intercessor Squad" || entry.name == "Captain") && entry.type != "upgrade")
                addSelectionFromEntry(controller_->rulesState(), *list_->forces().front(), entry);
        awaitValue(controller_->openForEdit(list_));
        awaitValue(controller_->saveArmyList(list_));
        return true;
    }

    // A Gaslands team of two vehicles, for the generic builder's screens; false without its data.
    bool buildGaslandsList() {
        auto dir = gameDataDir("gaslands");
        if (!dir) return false;
        installGameSystem(*dir, QStringLiteral("gaslands_main"));
        awaitValue(controller_->loadGameSystem(QStringLiteral("gaslands_main")));
        awaitValue(controller_->loadCatalogue(QStringLiteral("gaslands_main"), QStringLiteral("Gaslands")));
        gaslands_ = awaitValue(controller_->createRoster("Gas test", "gaslands", "Gaslands",
                                                         controller_->rulesState().gameSystem()->forceEntries.front()));
        controller_->loadArmyList(gaslands_);
        controller_->rulesState().populateSharedSelectionEntries();
        for (const auto& entry : controller_->rulesState().sharedData().selectionEntriesFromLinks)
            if ((entry.name == "Car" || entry.name == "Buggy") && entry.type != "upgrade") addSelectionFromEntry(controller_->rulesState(), *gaslands_->forces().front(), entry);
        awaitValue(controller_->openForEdit(gaslands_));
        awaitValue(controller_->saveArmyList(gaslands_));
        return true;
    }
    bool view(const std::shared_ptr<ArmyList>& list) {
        home();
        NavigationService::toNamed(QStringLiteral("/view-roster"), armyListArgument(list));
        ViewRosterScreen* screen = nullptr;
        if (!waitUntil([&] { return (screen = ViewRosterScreen::current()) != nullptr; })) return false;
        awaitValue(screen->loaded());
        processEvents(100);
        return true;
    }

    bool home() {
        tabs()->setIndex(0);
        NavigationService::goToAppHome();
        processEvents(100);
        return waitUntil([this] { return shown(QStringLiteral("homeTitle")) != nullptr; }, std::chrono::seconds(10));
    }
    bool editor() {
        home();
        NavigationService::toNamed(QStringLiteral("/edit-roster"), ListEditorScreen::argumentsFor(list_));
        ListEditorScreen* screen = nullptr;
        if (!waitUntil([&] { return (screen = window_->findChild<ListEditorScreen*>()) != nullptr; })) return false;
        awaitValue(screen->loaded());
        processEvents(100);
        return true;
    }
    bool addUnits() {
        if (!editor()) return false;
        window_->findChild<ListEditorScreen*>()->openAddUnitBrowser();
        return waitUntil([this] {
            for (AddUnitSheet* sheet : window_->findChildren<AddUnitSheet*>())
                if (sheet->isVisible() && !sheet->shown().empty()) return true;
            return false;
        });
    }
    bool calculator() {
        home();
        NavigationService::toNamed(QStringLiteral("/view-roster"), armyListArgument(list_));
        ViewRosterScreen* view = nullptr;
        if (!waitUntil([&] { return (view = ViewRosterScreen::current()) != nullptr; })) return false;
        awaitValue(view->loaded());
        processEvents(100);
        QAbstractButton* calc = nullptr;
        for (auto* b : window_->findChildren<QAbstractButton*>(QStringLiteral("calculatorButton")))
            if (b->isVisible()) calc = b;
        if (!calc) return false;
        calc->click();
        MathHammerScreen* screen = nullptr;
        return waitUntil([&] { return (screen = window_->findChild<MathHammerScreen*>()) && screen->isVisible() && !screen->isLoading(); });
    }
    bool createRoster() {
        home();
        NavigationService::toNamed(QStringLiteral("/create-roster"));
        return waitUntil([this] {
            auto* box = shown<QComboBox>(QStringLiteral("catalogueDropdown"));
            return box && box->count() > 5;
        });
    }
    bool tab(int index) {
        home();
        tabs()->setIndex(index);
        processEvents(300);
        return true;
    }

    std::vector<Stop> stops() {
        return {
            {"home", [this] { return home(); }},
            {"list_editor", [this] { return editor(); }},
            {"add_units", [this] { return addUnits(); }},
            {"create_roster", [this] { return createRoster(); }},
            {"calculator", [this] { return calculator(); }},
            {"reference", [this] { return tab(1); }},
            {"play", [this] { return tab(2); }},
            {"settings", [this] { return tab(4); }},
        };
    }

    static void report(const char* what, const std::vector<std::string>& findings) {
        std::string all;
        for (std::size_t i = 0; i < findings.size() && i < 400; ++i) all += "\n  " + findings[i];
        EXPECT_TRUE(findings.empty()) << findings.size() << " " << what << ":" << all;
    }

    std::shared_ptr<ArmyList> list_;
    std::shared_ptr<ArmyList> gaslands_;
};

TEST_F(ScreenLookTest, EveryTextReadsInEveryPaletteAlsoAfterASwitchWithTheScreenOpen) {
    if (!buildList()) TALLYHORN_SKIP_WITHOUT_DATA() << "no wh40k-10e data";
    std::vector<std::string> findings;
    for (const Stop& stop : stops()) {
        AppColors::applyTheme(QStringLiteral("standard_dark"));
        processEvents(50);
        ASSERT_TRUE(stop.open()) << stop.name;
        // The screen stays open while the palettes change under it.
        for (const char* theme : AppColors::themeNames()) {
            AppColors::applyTheme(QString::fromLatin1(theme));
            processEvents(100);
            for (const std::string& f : lowContrast(window_.get())) findings.push_back(std::string(stop.name) + "/" + theme + ": " + f);
            saveShot(window_.get(), QStringLiteral("look_%1_%2").arg(stop.name, theme));
        }
    }
    report("texts or icons below their contrast", findings);
}

TEST_F(ScreenLookTest, NothingIsCutOrCoveredAtLargeText) {
    if (!buildList()) TALLYHORN_SKIP_WITHOUT_DATA() << "no wh40k-10e data";
    std::vector<Stop> all = stops();
    if (buildGaslandsList()) all.push_back({"gaslands_view", [this] { return view(gaslands_); }});
    setTextScale(1.6);
    std::vector<std::string> findings;
    for (const char* theme : {"standard_dark", "cream"}) {
        AppColors::applyTheme(QString::fromLatin1(theme));
        for (const Stop& stop : all) {
            ASSERT_TRUE(stop.open()) << stop.name;
            processEvents(100);
            for (const std::string& f : cutOrCovered(window_.get())) findings.push_back(std::string(stop.name) + "/" + theme + ": " + f);
            for (const std::string& f : shortPopups(window_.get())) findings.push_back(std::string(stop.name) + "/" + theme + ": " + f);
            saveShot(window_.get(), QStringLiteral("large_%1_%2").arg(stop.name, theme));
        }
    }
    report("texts cut or buttons covered at 160 %", findings);
}

}  // namespace
}  // namespace tallyhorn::test
