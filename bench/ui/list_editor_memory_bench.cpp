// Resident memory of opening and closing a list of about 2,000 points of real 10e data in the
// list editor, through the navigator as a user does: at the home screen, with the list open the
// first time, and back at the home screen after 1, 3 and all cycles. Closing the editor must
// give back what opening it took. The home figure is taken once the list built here is closed
// the way the editor closes it, so that it holds no catalogue either.
#include "app/base/service_registry.h"
#include "app/gamedata/catalogue_service.h"
#include "app/shell/app_controller.h"
#include "app/shell/list_library.h"
#include "core/rules/rules_state.h"
#include "app/shell/edit_session.h"
#include "core/roster/army_list.h"
#include "core/gamedata/game_system.h"
#include "core/rules/rules_host.h"
#include "app/util/app_data_directory.h"
#include "core/building/unit_builder.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/util/background_release.h"
#include "support/test_data.h"
#include "ui/list_editor/edit_roster_dialogs.h"
#include "ui/list_editor/list_editor_screen.h"
#include "ui/base/app_root.h"
#include "ui/base/navigation_service.h"
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_test_support.h"
#include "support/add_unit.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace tallyhorn {
namespace {

double residentMegabytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The list is built and saved, the catalogue is read, then everything but the saved file and the
// home screen is let go.
struct OpenCloseWorld {
    QTemporaryDir dir;
    test::GameDataServices services;
    std::shared_ptr<CatalogueService> catalogues = std::make_shared<CatalogueService>();
    std::shared_ptr<AppController> controller;
    std::unique_ptr<QWidget> window;
    std::shared_ptr<ArmyList> saved;  // the list as the home screen's row hands it to the editor
    double homeBeforeData = 0;

    explicit OpenCloseWorld(const std::filesystem::path& data) {
        test::resetUiState();
        const QString path = dir.path();
        AppDataDirectory::shared().reset();
        AppDataDirectory::shared().setResolver([path] { return path; });
        test::installGameSystem(data);
        auto deps = services.dependencies();
        deps.catalogueService = catalogues;
        controller = test::registerController(std::move(deps));
        registerListEditorScreens();
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(new AppRoot(window.get()));
        window->resize(1280, 800);
        window->show();
        test::processEvents(50);
        homeBeforeData = residentMegabytes();

        test::waitFor(controller->gameData().loadGameSystem("wh40k-10e_main"));
        test::waitFor(controller->gameData().loadCatalogue("wh40k-10e_main", "Imperium - Space Marines"));
        auto created = controller->library().createRoster("Bench", "wh40k-10e", "Imperium - Space Marines",
                                                controller->pipeline().rulesState().gameSystem()->forceEntries.front());
        test::waitFor(created);
        auto list = created.result();
        controller->pipeline().loadArmyList(list);
        controller->pipeline().rulesState().populateSharedSelectionEntries();
        std::vector<const SelectionEntry*> fill;
        for (const char* name : {"Captain", "Intercessor Squad", "Redemptor Dreadnought", "Predator Destructor", "Rhino",
                                 "Infernus Squad", "Eradicator Squad", "Terminator Squad", "Lieutenant"})
            for (const auto& e : controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks)
                if (e.name == name && e.type != "upgrade") {
                    fill.push_back(&e);
                    break;
                }
        Force& force = *list->forces().front();
        for (std::size_t i = 0; !fill.empty() && CostService::calculateTotalPoints(*list, CostNames::ofList(*list)) < 2000; ++i) {
            test::addUnit(*controller, force, *fill[i % fill.size()]);
            controller->pipeline().openForEdit(list, {.persist = false}).detach();
        }
        test::waitFor(controller->pipeline().openForEdit(list));
        auto header = std::make_shared<ArmyList>(*list);
        saved = header;
        controller->gameData().releaseEditedList(list);
        list.reset();
        settle();
    }

    // Lets the freed models and the deleted widgets go, as the event loop does between clicks.
    void settle() {
        test::processEvents(50);
        test::settleDeletes();
        catalogues->modelRelease().waitIdle();
        test::processEvents(20);
    }

    // Opens the editor on the saved list and waits until it shows it.
    bool open() {
        NavigationService::toNamed("/edit-roster", ListEditorScreen::argumentsFor(saved));
        test::processEvents();
        auto* screen = window->findChild<ListEditorScreen*>();
        if (!screen) return false;
        test::waitFor(screen->loaded());
        test::processEvents(20);
        return true;
    }

    // Leaves the editor by its back button's path and lets the page go.
    void close() {
        if (auto* screen = window->findChild<ListEditorScreen*>()) screen->goBack();
        test::waitFor(EditRosterDialogs::lastSave());
        settle();
    }
};

void BM_ListEditorOpenCloseMemory(benchmark::State& state) {
    const auto data = test::gameDataDir("wh40k-10e");
    if (!data) {
        state.SkipWithError("wh40k-10e game data not found; set TALLYHORN_TEST_DATA");
        return;
    }
    const int cycles = int(state.range(0));
    for (auto _ : state) {
        // Left standing: the screens' teardown is not what is measured.
        OpenCloseWorld& world = *new OpenCloseWorld(*data);
        state.counters["home_start_MB"] = world.homeBeforeData;
        state.counters["home_MB"] = residentMegabytes();
        for (int i = 1; i <= cycles; ++i) {
            if (!world.open()) {
                state.SkipWithError("the list editor did not open");
                return;
            }
            const double open = residentMegabytes();
            if (i == 1) state.counters["open_first_MB"] = open;
            if (i == cycles) state.counters["open_last_MB"] = open;
            world.close();
            const double closed = residentMegabytes();
            if (i == 1) state.counters["closed_1_MB"] = closed;
            if (i == 3) state.counters["closed_3_MB"] = closed;
            if (i == cycles) state.counters["closed_last_MB"] = closed;
        }
    }
}
BENCHMARK(BM_ListEditorOpenCloseMemory)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tallyhorn
