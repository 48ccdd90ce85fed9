// The whole window of the shipped program (the services main registers, 10e data installed as
// the add-game-system dialog installs it): the time from a click's event to the window's next
// settled frame (nothing left to lay out or paint), for the clicks of building a list, on a list
// of about 2,000 points of real data. Each benchmark reports the median of its rounds.
//
// Through the real window: on an X server (QT_QPA_PLATFORM=xcb, a DISPLAY such as Xvfb's) with
// TALLYHORN_WINDOW_INPUT=x11 each click is a press and release of the server's pointer (XTest),
// timed from the press; TALLYHORN_WINDOW_LIST=<a list text> makes the list a player's, that text
// imported as the import dialog imports it. scripts/real-window-clicks runs both ways in turn.
// TALLYHORN_BENCH_TURN_STACKS=1 samples the stack of a long turn of the event loop (see LoopTurns).
#include "app/base/service_registry.h"
#include "app/lists/list_store.h"
#include "app/shell/app_controller.h"
#include "app/shell/game_data_service.h"
#include "app/util/idle_memory_hand_back.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_state.h"
#include "support/test_data.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/reference/catalogue_unit_detail_screen.h"
#include "ui/reference/reference_unit_detail_screen.h"
#include "ui/theme/app_colors.h"
#include "ui/base/split_pane_controller.h"
#include "ui/view/roster_panel.h"
#include "ui/view/view_roster_screen.h"
#include "ui/library/create/create_roster_screen.h"
#include "ui/library/home/army_list_tile.h"
#include "ui/library/home/home_screen.h"
#include "ui/list_editor/list_editor_screen.h"
#include "ui/support/shipped_program.h"
#include "ui/support/ui_test_support.h"
#include "ui/support/window_bench_list.h"
#include "ui/unit_editor/edit_selection_screen.h"
#include "ui/widgets/split_pane.h"
#include "app/base/service_registry.h"
#include "app/textimport/text_import_11e_service.h"
#include "event_timeline.h"
#include "loop_turns.h"
#include "x_pointer.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>

#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <benchmark/benchmark.h>

#include <unistd.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TALLYHORN_BENCH_CALLGRIND 1
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>
#include <utility>

namespace tallyhorn {
namespace {


constexpr auto kWindowWait = std::chrono::seconds(60);

// The saved 2,000-point Space Marines list, made once in a program of its own as a player makes
// one (see makeWindowBenchList): the list files that program left, which each world starts on.
struct MadeList {
    std::unique_ptr<QTemporaryDir> folder;  // army_lists, as that program wrote it
    std::string id;
    QString problem;
};
// Several game systems, as a player who plays more than one has them.
test::ShippedProgram::Options windowProgramOptions() {
    test::ShippedProgram::Options options;
    options.installed = {"wh40k-10e", "wh40k-11e", "gaslands"};
    return options;
}
// A player's list text imported as the import dialog imports it (its service, then the library).
std::shared_ptr<ArmyList> importedList(AppController& controller, const QString& path, QString& problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("cannot read the list text ") + path;
        return nullptr;
    }
    const std::string text = file.readAll().toStdString();
    auto& registry = ServiceRegistry::shared();
    TextImport11eService* importer = registry.find<TextImport11eService>();
    if (!importer)
        importer = &registry.put(std::make_shared<TextImport11eService>(
            TextImport11eService::Dependencies{.gate = &controller.gate(), .catalogues = nullptr, .dispositions = nullptr}));
    try {
        auto imported = importer->importText(text);
        test::waitFor(imported);
        ImportResult result = imported.result();
        result.list->name = "Window Bench";
        auto stored = controller.library().importArmyList(result.list);
        test::waitFor(stored);
        return stored.result();
    } catch (const std::exception& e) {
        problem = QStringLiteral("importing ") + path + QStringLiteral(" failed: ") + QString::fromUtf8(e.what());
        return nullptr;
    }
}

const MadeList& madeList() {
    static MadeList made = [] {
        MadeList out;
        auto maker = std::make_unique<test::ShippedProgram>(windowProgramOptions());
        if (!maker->started()) {
            out.problem = maker->failure();
            return out;
        }
        std::shared_ptr<ArmyList> list;
        if (const QString text = qEnvironmentVariable("TALLYHORN_WINDOW_LIST"); !text.isEmpty()) {
            list = importedList(maker->controller(), text, out.problem);
            if (!list) return out;
        } else {
            list = test::makeWindowBenchList(maker->controller(), "Window Bench");
        }
        if (!list) {
            out.problem = QStringLiteral("the Space Marines list could not be made");
            return out;
        }
        out.id = list->id;
        list.reset();
        NavigationService::goToAppHome();
        maker->settle({}, kWindowWait);
        out.folder = std::make_unique<QTemporaryDir>();
        namespace fs = std::filesystem;
        std::error_code failed;
        fs::copy((maker->dataDir() + QStringLiteral("/army_lists")).toStdString(), out.folder->path().toStdString(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, failed);
        if (failed) out.problem = QStringLiteral("the list's files could not be kept: ") + QString::fromStdString(failed.message());
        return out;
    }();
    return made;
}

// The shipped program started on the saved list, shown on its home screen: no list opened yet,
// no game data loaded for one.
// The frames the window paints (its repaint passes: one update request to a window's widget
// each) and the widgets painted in them, over the program's life: what a click costs the
// window's platform beside its own work.
struct FrameCount : QObject {
    long frames = 0;
    long paints = 0;
    FrameCount() { QCoreApplication::instance()->installEventFilter(this); }
    ~FrameCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (tracing) trace(watched, event);
        if (!watched->isWidgetType()) return false;
        if (event->type() == QEvent::UpdateRequest && static_cast<QWidget*>(watched)->isWindow()) ++frames;
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    // TALLYHORN_WINDOW_TRACE=1: each timed click's events by kind, and when each frame began
    // (ms after the click), on stderr: where a click's time goes between its event and its frame.
    const bool tracing = qEnvironmentVariableIntValue("TALLYHORN_WINDOW_TRACE") != 0;
    std::chrono::steady_clock::time_point traceFrom;
    std::map<int, int> traceKinds;
    const bool traceDetail = qEnvironmentVariableIntValue("TALLYHORN_WINDOW_TRACE") > 1;
    std::map<std::string, int> traceWhere;
    std::string traceLog;
    double traceLastAt = 0;
    std::string traceFrames;
    // The widgets polished more than once in the click, or restyled once polished (each such
    // polish matches every rule of the style sheet against the widget again).
    std::map<QObject*, std::pair<int, std::string>> tracePolished;
    void trace(QObject* watched, QEvent* event) {
        ++traceKinds[event->type()];
        // A style change on a widget already polished restyled it again.
        const bool restyled = event->type() == QEvent::StyleChange && watched->isWidgetType() &&
                              static_cast<QWidget*>(watched)->testAttribute(Qt::WA_WState_Polished);
        if (traceDetail && (event->type() == QEvent::Polish || restyled) && watched->isWidgetType()) {
            auto& [count, what] = tracePolished[watched];
            if (++count == 2) {
                for (QObject* up = watched; up; up = up->parent())
                    what += std::string(up == watched ? "" : " < ") + up->metaObject()->className() + ":" + up->objectName().toStdString();
            }
        }
        if (traceDetail) {
            const double at = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - traceFrom).count();
            if (!traceLog.empty() && at - traceLastAt > 0.25) traceLog += "   +" + std::to_string(at - traceLastAt).substr(0, 4) + " ms after the above\n";
            traceLastAt = at;
            traceLog += "  " + std::to_string(at).substr(0, 6) + " " + std::to_string(event->type()) + " " + watched->metaObject()->className() + ":" + watched->objectName().toStdString() + "\n";
        }
        if (traceDetail && watched->isWidgetType() &&
            (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange || event->type() == QEvent::Show || event->type() == QEvent::Paint || event->type() == QEvent::LayoutRequest)) {
            QString where = QStringLiteral("other");
            for (QObject* up = watched; up; up = up->parent())
                if (up->objectName() == QLatin1String("editSelectionScreen") || up->objectName() == QLatin1String("editRosterList") ||
                    up->objectName() == QLatin1String("paneEntryHeader") || up->objectName() == QLatin1String("paneChips")) {
                    where = up->objectName();
                    break;
                }
            ++traceWhere[(QString::number(event->type()) + QLatin1Char(' ') + where + QLatin1Char(' ') + QString::fromLatin1(watched->metaObject()->className()) + QLatin1Char(':') + watched->objectName()).toStdString()];
        }
        if (event->type() == QEvent::UpdateRequest && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            traceFrames += " " + std::to_string(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - traceFrom).count()).substr(0, 5);
    }
    void traceStart() {
        traceFrom = std::chrono::steady_clock::now();
        traceKinds.clear();
        traceFrames.clear();
        traceWhere.clear();
        traceLog.clear();
        tracePolished.clear();
        traceLastAt = 0;
    }
    void traceEnd(double ms) {
        if (!tracing) return;
        const auto n = [&](QEvent::Type t) { return traceKinds.count(t) ? traceKinds[t] : 0; };
        std::fprintf(stderr, "trace %.1f ms: frames at%s | polish %d style %d layout %d paint %d show %d hide %d move %d resize %d timer %d meta %d deferred-delete %d all %d\n", ms,
                     traceFrames.c_str(), n(QEvent::Polish), n(QEvent::StyleChange), n(QEvent::LayoutRequest), n(QEvent::Paint), n(QEvent::Show),
                     n(QEvent::Hide), n(QEvent::Move), n(QEvent::Resize), n(QEvent::Timer), n(QEvent::MetaCall), n(QEvent::DeferredDelete),
                     [&] { int all = 0; for (auto& [k, v] : traceKinds) all += v; return all; }());
        for (const auto& [what, count] : traceWhere) std::fprintf(stderr, "   %4d %s\n", count, what.c_str());
        int twice = 0;
        for (const auto& [widget, seen] : tracePolished)
            if (seen.first > 1) {
                ++twice;
                std::fprintf(stderr, "   polished %dx: %s\n", seen.first, seen.second.substr(0, 300).c_str());
            }
        std::fprintf(stderr, "   %d widgets polished more than once\n", twice);
        if (qEnvironmentVariableIntValue("TALLYHORN_WINDOW_TRACE") > 2) std::fprintf(stderr, "%s", traceLog.c_str());
    }
};

// TALLYHORN_PERF_CONTROL=<control fifo>:<ack fifo>: the timed clicks alone are profiled, by a
// `perf record -D -1 --control fifo:<control>,<ack>` started around the benchmark program;
// TALLYHORN_PERF_CONTROL=callgrind: by `valgrind --tool=callgrind --instr-atstart=no` (the
// instructions of the clicks, which the machine's load does not change). Under callgrind each
// click's work is dumped at every frame the wait takes as the last so far ("click N frame"), and
// what runs after its last frame while the window settles is dumped apart ("click N tail"), so
// the click's cost to its frame is the sum of its frame dumps. A set-up click that never reaches
// its wait is dumped as "skipped" when the next click begins.
class ProfilerGate {
public:
    static void enable() {
        ProfilerGate& gate = instance();
#if defined(TALLYHORN_BENCH_CALLGRIND)
        if (gate.callgrind_) {
            if (gate.on_) CALLGRIND_DUMP_STATS_AT("skipped");
            else CALLGRIND_START_INSTRUMENTATION;
            CALLGRIND_ZERO_STATS;
        }
#endif
        if (!gate.on_) gate.say("enable");
        gate.on_ = true;
        ++gate.click_;
    }
    // The wait took a frame as the click's last so far.
    static void frame() {
#if defined(TALLYHORN_BENCH_CALLGRIND)
        ProfilerGate& gate = instance();
        if (gate.callgrind_ && gate.on_) CALLGRIND_DUMP_STATS_AT(("click " + std::to_string(gate.click_) + " frame").c_str());
#endif
    }
    static void disable() {
        ProfilerGate& gate = instance();
#if defined(TALLYHORN_BENCH_CALLGRIND)
        if (gate.callgrind_ && gate.on_) {
            CALLGRIND_DUMP_STATS_AT(("click " + std::to_string(gate.click_) + " tail").c_str());
            CALLGRIND_STOP_INSTRUMENTATION;
        }
#endif
        if (gate.on_) gate.say("disable");
        gate.on_ = false;
    }

private:
    static ProfilerGate& instance() {
        static ProfilerGate gate;
        return gate;
    }
    ProfilerGate() {
        const QString fifos = qEnvironmentVariable("TALLYHORN_PERF_CONTROL");
        callgrind_ = fifos == QLatin1String("callgrind");
        if (fifos.isEmpty() || callgrind_) return;
        control_ = std::fopen(fifos.section(QLatin1Char(':'), 0, 0).toLocal8Bit().constData(), "w");
        ack_ = std::fopen(fifos.section(QLatin1Char(':'), 1, 1).toLocal8Bit().constData(), "r");
    }
    void say(const char* what) {
        if (!control_ || !ack_) return;
        std::fprintf(control_, "%s\n", what);
        std::fflush(control_);
        char answer[16];
        if (!std::fgets(answer, sizeof answer, ack_)) control_ = nullptr;
    }
    std::FILE* control_ = nullptr;
    std::FILE* ack_ = nullptr;
    bool callgrind_ = false;
    bool on_ = false;
    long click_ = 0;
};

struct WindowWorld {
    FrameCount frameCount;
    std::unique_ptr<test::ShippedProgram> program;
    std::string listId;
    std::string listName = "Window Bench";
    // A unit whose editor has an option to tick and a count to change, and a squad whose editor
    // has a count of its models.
    std::string editorUnitId;
    std::string squadId;
    QString problem;

    WindowWorld() {
        const MadeList& made = madeList();
        if (!made.problem.isEmpty()) {
            problem = made.problem;
            return;
        }
        listId = made.id;
        test::ShippedProgram::Options options = windowProgramOptions();
        options.beforeStart = [&made](test::ShippedProgram& p) {
            namespace fs = std::filesystem;
            fs::copy(made.folder->path().toStdString(), (p.dataDir() + QStringLiteral("/army_lists")).toStdString(),
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        };
        program = std::make_unique<test::ShippedProgram>(std::move(options));
        if (!program->started()) {
            problem = program->failure();
            return;
        }
        program->onFrame([] { ProfilerGate::frame(); });
        if (bench::windowInputThroughX()) {
            pointer = std::make_unique<bench::XPointer>();
            if (!pointer->usable()) {
                problem = QString::fromStdString(pointer->problem());
                return;
            }
        }
        // The screen's size, at its corner: no window manager places it on Xvfb.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) program->window()->setGeometry(0, 0, 1280, 720);
        // The lists read and the home screen's rebuilds after the first scan done, as a player
        // waits for the screen to stand still before reaching for a tile.
        if (!program->settle([&] { return program->controller().listStore().listsLoaded().value() && homeTile() != nullptr; }, kWindowWait)) {
            problem = QStringLiteral("the list's tile never showed");
            return;
        }
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            program->settle({}, kWindowWait);
        }
        if (!program->settle([&] { return homeTile() != nullptr; }, kWindowWait)) problem = QStringLiteral("the list's tile went");
    }

    ArmyListTile* homeTile() const {
        HomeScreen* home = program->visible<HomeScreen>();
        if (!home) return nullptr;
        for (ArmyListTile* tile : home->findChildren<ArmyListTile*>())
            if (tile->isVisible() && tile->list().id == listId) return tile;
        return nullptr;
    }
    ListEditorScreen* editor() const {
        auto* screen = program->visible<ListEditorScreen>();
        return screen && screen->loaded().isReady() ? screen : nullptr;
    }
    EditSelectionScreen* unitEditor() const { return program->visible<EditSelectionScreen>(); }
    ArmyList* openList() const { return program->controller().pipeline().rulesState().armyList(); }
    std::size_t unitCount() const {
        ArmyList* list = openList();
        return list && !list->forces().empty() ? list->forces().front()->selections.size() : 0;
    }

    // The milliseconds from the last click's event to the settled frame after `done` holds.
    // A menu's entry is chosen inside the menu's own loop: the frame it leads to may be painted
    // before this wait begins, and no other frame follows it on a window at rest. Set to the
    // paints seen before such a click, for the next wait.
    // The frames the entry's work paints inside that loop are not seen by the wait: the menu's
    // loop ending is the earliest the frame can have settled. A click of `click` sent to the
    // widget sets it too: that click is delivered whole before the wait, and a click whose work
    // and frame all fell inside its delivery settled no earlier than the delivery's end (the last
    // frame the wait saw is from before the click).
    long paintsBeforeMenu = -1;
    // The frame count when the last click began, and what each timed click cost (frames, paints).
    long framesAtClick = 0, paintsAtClick = 0;
    std::vector<long> clickFrames, clickPaints;
    void markClick() {
        framesAtClick = frameCount.frames;
        paintsAtClick = frameCount.paints;
        markedAt = std::chrono::steady_clock::now();
        bench::EventTimeline::start(markedAt);
        frameCount.traceStart();
        ProfilerGate::enable();
    }
    std::chrono::steady_clock::time_point markedAt;
    std::optional<std::chrono::steady_clock::time_point> menuLoopEnded;
    std::unique_ptr<bench::XPointer> pointer;
    std::chrono::steady_clock::time_point pressed;
    std::optional<double> timed(const std::function<bool()>& done) {
        const bool paintedAlready = paintsBeforeMenu >= 0 && program->paints() > paintsBeforeMenu;
        paintsBeforeMenu = -1;
        const auto ended = std::exchange(menuLoopEnded, std::nullopt);
        const bool settled = program->settle(done, kWindowWait, !paintedAlready);
        ProfilerGate::disable();
        if (!settled) return std::nullopt;
        clickFrames.push_back(frameCount.frames - framesAtClick);
        clickPaints.push_back(frameCount.paints - paintsAtClick);
        const auto frame = ended ? std::max(*ended, program->lastFrame()) : program->lastFrame();
        const auto from = pointer ? pressed : program->lastClick();
        const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
        if (bench::EventTimeline::wanted()) {
            bench::EventTimeline::finish(QStringLiteral("click %1 ms; pressed at +%2, frames %3, paints %4")
                                             .arg(ms(frame - from), 0, 'f', 2)
                                             .arg(ms(from - markedAt), 0, 'f', 2)
                                             .arg(clickFrames.back())
                                             .arg(clickPaints.back()),
                                         frame);
        }
        const double clickMs = ms(frame - from);
        frameCount.traceEnd(clickMs);
        return clickMs;
    }
    bool click(QWidget* w) {
        if (!w) return false;
        program->reveal(w);
        // The click's own frame (a box ticked, a button pressed) is painted while the click is
        // delivered; an edit that changes nothing else on screen paints no frame after it.
        program->settle({}, kWindowWait);
        if (!pointer) pointerToFirst(w);
        paintsBeforeMenu = program->paints();
        markClick();
        if (!pointer) {
            if (!program->click(w)) return false;
            menuLoopEnded = std::chrono::steady_clock::now();
            ProfilerGate::frame();
            return true;
        }
        // As a player clicks: the pointer comes to the target, the window answers its arrival,
        // then the button goes down and up.
        QPointer<QWidget> target(w);
        program->settle({}, kWindowWait);
        const std::optional<QPoint> at = target ? test::ShippedProgram::visiblePoint(w) : std::nullopt;
        if (!at) {
            std::fprintf(stderr, "click: %s\n", target ? "not visible" : "gone");
            return false;
        }
        pointer->moveTo(w->mapToGlobal(*at));
        program->settle({}, kWindowWait);
        frameCount.traceStart();
        pressed = pointer->click();
        return true;
    }
    // The pointer comes to the target and the window answers its arrival (a hover look) before
    // the button goes down, as through the X server: that frame is the pointer's, not the click's.
    void pointerToFirst(QWidget* w) {
        const std::optional<QPoint> at = test::ShippedProgram::visiblePoint(w);
        QWindow* handle = w->window()->windowHandle();
        if (!at || !handle) return;
        QTest::mouseMove(handle, w->mapTo(w->window(), *at));
        program->settle({}, kWindowWait);
    }
    // Finds the target on the settled frame, then clicks it (a rebuild may replace widgets).
    bool clickFound(const std::function<QWidget*()>& find) {
        program->settle({}, kWindowWait);
        return click(find());
    }

    bool toHome() {
        if (homeTile()) return true;
        NavigationService::goToAppHome();
        return program->settle([&] { return homeTile() != nullptr; }, kWindowWait);
    }
    bool toEditor() {
        if (editor() && !unitEditor()) return true;
        if (!toHome() || !clickFound([this] { return homeTile(); })) return false;
        return program->settle([&] { return editor() != nullptr; }, kWindowWait);
    }
    QWidget* unitRow(const std::string& unitId) const {
        ListEditorScreen* screen = editor();
        return screen ? screen->findChild<QWidget*>(QStringLiteral("selection_") + QString::fromStdString(unitId)) : nullptr;
    }
    QWidget* unitCardOf(const std::string& unitId) const {
        QWidget* row = unitRow(unitId);
        return row ? row->findChild<QWidget*>(QStringLiteral("unitCard")) : nullptr;
    }
    // What leaves the unit editor for the list: the pane's close or back, or the page's back.
    QWidget* editorBack() const {
        for (const char* name : {"paneClose", "paneBack", "editSelectionBack"})
            if (QWidget* w = program->visible<QWidget>(QString::fromLatin1(name))) return w;
        return nullptr;
    }
    bool closeUnitEditor() {
        if (!unitEditor()) return true;
        if (!clickFound([this] { return editorBack(); })) return false;
        return program->settle([this] { return unitEditor() == nullptr; }, kWindowWait);
    }
    bool toUnitEditor() {
        if (unitEditor()) return true;
        if (!toEditor() || !clickFound([this] { return unitCardOf(editorUnitId); })) return false;
        return program->settle([&] { return unitEditor() != nullptr; }, kWindowWait);
    }
    // The first enabled, unticked option box of the unit editor, and its tile's name.
    QCheckBox* optionToTick() const {
        EditSelectionScreen* screen = unitEditor();
        if (!screen) return nullptr;
        for (QCheckBox* box : screen->findChildren<QCheckBox*>(QStringLiteral("optionCheck")))
            if (box->isEnabled() && !box->isChecked() && box->isVisibleTo(screen)) return box;
        return nullptr;
    }
    // The "+" of the unit's models (a tile named like the unit, "Intercessor" in "Intercessor
    // Squad"), else of any count.
    QAbstractButton* countPlus(bool modelsOnly = false) const {
        EditSelectionScreen* screen = unitEditor();
        if (!screen) return nullptr;
        QAbstractButton* any = nullptr;
        const Selection* unit = nullptr;
        for (const auto& u : openList()->forces().front()->selections)
            if (u->id == editorUnitId) unit = u.get();
        for (QAbstractButton* plus : screen->findChildren<QAbstractButton*>(QStringLiteral("optionPlus"))) {
            if (!plus->isEnabled() || !plus->isVisibleTo(screen)) continue;
            if (!any) any = plus;
            for (QWidget* up = plus->parentWidget(); up && unit; up = up->parentWidget()) {
                const QString name = up->objectName().section(QLatin1Char(':'), 1);
                if (up->objectName().contains(QLatin1Char(':')) && !name.isEmpty() &&
                    QString::fromStdString(unit->name).startsWith(name.left(name.size() - 1)))
                    return plus;
            }
        }
        return modelsOnly ? nullptr : any;
    }
    // Finds a unit whose editor has both (untimed set-up).
    bool chooseEditorUnit() {
        if (!editorUnitId.empty()) return true;
        if (!toEditor()) return false;
        // Squads first: their editors change a model count.
        std::vector<std::string> ids;
        for (const auto& unit : openList()->forces().front()->selections)
            if (unit->name.find("Squad") != std::string::npos) ids.push_back(unit->id);
        for (const auto& unit : openList()->forces().front()->selections)
            if (unit->name.find("Squad") == std::string::npos) ids.push_back(unit->id);
        for (const std::string& id : ids) {
            editorUnitId = id;
            if (toUnitEditor() && optionToTick() && countPlus()) return true;
            closeUnitEditor();
        }
        editorUnitId.clear();
        return false;
    }
    bool chooseSquad() {
        if (!squadId.empty()) return true;
        if (!chooseEditorUnit()) return false;
        const std::string kept = editorUnitId;
        for (const auto& unit : openList()->forces().front()->selections) {
            if (unit->name.find("Squad") == std::string::npos) continue;
            closeUnitEditor();
            editorUnitId = unit->id;
            if (toUnitEditor() && countPlus(true)) {
                squadId = unit->id;
                break;
            }
        }
        closeUnitEditor();
        editorUnitId = kept;
        return !squadId.empty();
    }
    QWidget* addUnitsTab() const {
        ListEditorScreen* screen = editor();
        return screen ? screen->findChild<QWidget*>(QStringLiteral("paneTabChip:Add units")) : nullptr;
    }
    QWidget* addUnitButton() const {
        ListEditorScreen* screen = editor();
        if (!screen) return nullptr;
        for (QWidget* tile : screen->findChildren<QWidget*>())
            if (tile->objectName().startsWith(QStringLiteral("addUnitTile:")) && tile->isVisible())
                if (auto* button = tile->findChild<QWidget*>(QStringLiteral("addUnitButton")); button && button->isVisible()) return button;
        return nullptr;
    }
    bool openAddUnitsTab() {
        if (addUnitButton()) return true;
        if (!clickFound([this] { return addUnitsTab(); })) return false;
        return program->settle([&] { return addUnitButton() != nullptr; }, kWindowWait);
    }
    // Removes the list's last unit (untimed), through the editor's own action.
    void removeLastUnit() {
        ListEditorScreen* screen = editor();
        Force& force = *openList()->forces().front();
        screen->handleUnitAction("remove", force.selections.back()->id, screen->forceKeyOf(force));
        program->settle({}, kWindowWait);
    }
};

// The world the benchmarks share; `freshWindowWorld` starts the program again (one program at a
// time), for what must be timed on a program that has opened no list yet.
std::unique_ptr<WindowWorld>& windowWorldSlot() {
    static auto* slot = new std::unique_ptr<WindowWorld>();
    return *slot;
}
WindowWorld* freshWindowWorld() {
    std::unique_ptr<WindowWorld>& slot = windowWorldSlot();
    slot.reset();
    slot = std::make_unique<WindowWorld>();
    return slot.get();
}
WindowWorld* windowWorld() {
    std::unique_ptr<WindowWorld>& slot = windowWorldSlot();
    return slot ? slot.get() : freshWindowWorld();
}

bool windowUsable(benchmark::State& state, WindowWorld*& w) {
    w = windowWorld();
    if (!w->problem.isEmpty()) {
        state.SkipWithError(w->problem.toStdString().c_str());
        return false;
    }
    return true;
}

// The benchmark's time is the median of its ten rounds; the slowest and fastest are counters.
void reportRounds(benchmark::State& state, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    // The clicks whose frame came later than a frame of the screen's (60 Hz).
    state.counters["over_a_frame"] = static_cast<double>(std::count_if(times.begin(), times.end(), [](double t) { return t > 1000.0 / 60; }));
    const double median = (times[4] + times[5]) / 2;
    state.SetIterationTime(median / 1000.0);
    state.counters["median_ms"] = median;
    state.counters["max_ms"] = times.back();
    state.counters["min_ms"] = times.front();
}

// The median frames and widget paints of the timed clicks, from the click to its settled frame.
void reportFrames(benchmark::State& state, WindowWorld& w) {
    const auto median = [](std::vector<long> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return double(v[v.size() / 2]);
    };
    state.counters["frames"] = median(w.clickFrames);
    state.counters["paints"] = median(w.clickPaints);
}

// A turn of the event loop longer than this is a freeze: the window ignored clicks and painted
// nothing for a while.
constexpr double kFreezeMs = 100;
// A frame's share of the event loop.
constexpr double kFrameMs = 1000.0 / 60;

// Whether an untimed set-up stands on a player's road (a tab chosen, a pane shown: what a click
// would do) or only brings the program where the bench wants it (a list read by the bench).
enum class SetUp { benchOnly, onTheRoad };

// The longest turn of the event loop the window took in the untimed set-ups and in the timed
// clicks (each from its press to its settled frame, the wait for it to settle before included)
// as counters, and whether a set-up on the road froze the window (reported as the bench's error:
// a time that waits it out says nothing of what a player sees).
struct LongestTurns {
    double setUp = 0, clicks = 0;
    QString setUpWhat, clicksWhat, setUpStacks, clicksStacks;
    void noteSetUp() {
        if (bench::LoopTurns::longestMs() > setUp)
            setUp = bench::LoopTurns::longestMs(), setUpWhat = bench::LoopTurns::longestWhat(), setUpStacks = bench::LoopTurns::longestStacks();
    }
    void noteClick() {
        if (bench::LoopTurns::longestMs() > clicks)
            clicks = bench::LoopTurns::longestMs(), clicksWhat = bench::LoopTurns::longestWhat(), clicksStacks = bench::LoopTurns::longestStacks();
    }
    void report(benchmark::State& state, const char* bench) const {
        state.counters["setup_longest_turn_ms"] = setUp;
        state.counters["longest_turn_ms"] = clicks;
        if (setUp > kFrameMs) {
            std::fprintf(stderr, "%s: the untimed set-up held the event loop %.1f ms in one turn (%s)\n", bench, setUp,
                         setUpWhat.toUtf8().constData());
            if (!setUpStacks.isEmpty()) std::fprintf(stderr, "%s\n", setUpStacks.toUtf8().constData());
        }
        std::fprintf(stderr, "%s: the longest turn of the clicks' roads: %.1f ms (%s)\n", bench, clicks, clicksWhat.toUtf8().constData());
        if (!clicksStacks.isEmpty()) std::fprintf(stderr, "%s\n", clicksStacks.toUtf8().constData());
    }
    // A message when a set-up on the road held the loop longer than a freeze, else empty.
    std::string frozenSetUp(SetUp kind) const {
        if (kind != SetUp::onTheRoad || setUp <= kFreezeMs) return {};
        return "the set-up before the click froze the window for " + std::to_string(int(setUp)) + " ms in one turn (" +
               setUpWhat.toStdString() + ")";
    }
};

// Runs `rounds` timed clicks: `prepare` (untimed) brings the window to the click's starting
// point, `act` clicks and answers the condition of its settled frame, `undo` (untimed) puts the
// list back. The median of the rounds is the benchmark's time.
void windowClicks(benchmark::State& state, WindowWorld& w, const std::function<bool()>& prepare,
               const std::function<std::function<bool()>()>& act, const std::function<void()>& undo = {},
               std::vector<double>* rounds = nullptr, SetUp setUpKind = SetUp::benchOnly, const char* bench = "BM_WindowClick") {
    for (auto _ : state) {
        std::vector<double> times;
        LongestTurns turns;
        w.clickFrames.clear();
        w.clickPaints.clear();
        for (int round = 0; round < 10; ++round) {
            bench::LoopTurns::reset();
            if (!prepare()) {
                state.SkipWithError("the window did not reach the click's starting point");
                return;
            }
            turns.noteSetUp();
            if (const std::string frozen = turns.frozenSetUp(setUpKind); !frozen.empty()) {
                turns.report(state, bench);
                state.SkipWithError(frozen.c_str());
                return;
            }
            bench::LoopTurns::reset();
            // Through the X server the click waits for the pointer's arrival to settle: the
            // target is found on that frame, not on one a late rebuild replaces.
            if (w.pointer) w.program->settle({}, kWindowWait);
            const std::function<bool()> done = act();
            if (!done) {
                state.SkipWithError(("the click did not land: " + w.program->lastInputProblem().toStdString()).c_str());
                return;
            }
            const std::optional<double> ms = w.timed(done);
            if (!ms) {
                state.SkipWithError("no settled frame within a minute");
                return;
            }
            turns.noteClick();
            times.push_back(*ms);
            if (rounds) rounds->push_back(*ms);
            if (undo) undo();
        }
        reportRounds(state, times);
        reportFrames(state, w);
        turns.report(state, bench);
    }
}

// The first open of the list after the program started: each round starts the program again
// (untimed), so the open reads the game data and builds the list's index as a player's first
// open does, and no kept catalogue helps it. The longest turn of the event loop from the press to
// the settled frame is a counter (longest_turn_ms).
void BM_WindowClick_OpenList(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> times;
        LongestTurns turns;
        WindowWorld* w = nullptr;
        for (int round = 0; round < 10; ++round) {
            w = freshWindowWorld();
            if (!w->problem.isEmpty()) {
                state.SkipWithError(w->problem.toStdString().c_str());
                return;
            }
            bench::LoopTurns::reset();
            if (!w->clickFound([w] { return w->homeTile(); })) {
                state.SkipWithError(("the click did not land: " + w->program->lastInputProblem().toStdString()).c_str());
                return;
            }
            const std::optional<double> ms = w->timed([w] {
                return w->editor() != nullptr && w->unitCount() > 0 && w->unitRow(w->openList()->forces().front()->selections.front()->id);
            });
            if (!ms) {
                state.SkipWithError("no settled frame within a minute");
                return;
            }
            turns.noteClick();
            times.push_back(*ms);
        }
        reportRounds(state, times);
        turns.report(state, "BM_WindowClick_OpenList");
        if (w->openList()) state.counters["points"] = CostService::calculateTotalPoints(*w->openList(), CostNames::ofList(*w->openList()));
    }
}

// The Create Roster press for a Space Marines list on a program that has opened no list yet: from
// the press to the settled frame of the new list's editor. Each round starts the program again
// and chooses the catalogue on the create screen (untimed), so the press loads the catalogue and
// builds its index as a player's first list of a launch does. The longest turn of the event loop
// from the press to that frame is a counter (longest_turn_ms), that of the choices before it
// another (setup_longest_turn_ms).
void BM_WindowClick_CreateRoster(benchmark::State& state) {
    const QString catalogue = QStringLiteral("Imperium - Space Marines");
    for (auto _ : state) {
        std::vector<double> times;
        LongestTurns turns;
        for (int round = 0; round < 10; ++round) {
            WindowWorld* w = freshWindowWorld();
            if (!w->problem.isEmpty()) {
                state.SkipWithError(w->problem.toStdString().c_str());
                return;
            }
            const auto named = [w](const char* name) { return [w, name] { return w->program->visible<QWidget>(QString::fromLatin1(name)); }; };
            CreateRosterScreen* create = nullptr;
            QComboBox* catalogues = nullptr;
            bench::LoopTurns::reset();
            const char* stuck = nullptr;
            if (!w->clickFound(named("homeAddButton")) || !w->clickFound(named("createRosterOption"))) stuck = "the create screen's button";
            else if (!w->program->settle([&] { return (create = w->program->visible<CreateRosterScreen>()) != nullptr; }, kWindowWait))
                stuck = "the create screen";
            else if (auto* systems = create->findChild<QComboBox*>(QStringLiteral("gameSystemDropdown")); !systems) stuck = "the game systems";
            else if (const auto tenth = [systems] {
                         for (int i = 0; i < systems->count(); ++i)
                             if (systems->itemData(i).toString().startsWith(QLatin1String("wh40k-10e"))) return i;
                         return -1;
                     };
                     !w->program->settle([&] { return tenth() >= 0; }, kWindowWait) ||
                     (systems->currentIndex() != tenth() && !w->program->choose(systems, systems->itemText(tenth()))))
                stuck = "the game system";
            else if (!(catalogues = create->findChild<QComboBox*>(QStringLiteral("catalogueDropdown"))) ||
                     !w->program->settle([&] { return catalogues->findText(catalogue) >= 0; }, kWindowWait))
                stuck = "the catalogue among the choices";
            else if (!w->program->choose(catalogues, catalogue)) stuck = "the catalogue's choice";
            else if (!w->program->settle([&] { return create->chosenForceEntry().has_value(); }, kWindowWait)) stuck = "the force entry";
            if (stuck) {
                state.SkipWithError((std::string("the create screen did not get ready: ") + stuck + " " +
                                     w->program->lastInputProblem().toStdString()).c_str());
                return;
            }
            auto* field = create->findChild<QLineEdit*>(QStringLiteral("rosterNameField"));
            if (!field || !w->program->click(field)) {
                state.SkipWithError("the name field took no click");
                return;
            }
            w->program->type(QStringLiteral("Created"));
            w->program->settle({}, kWindowWait);
            // The choices before the press are on the player's road too: their longest turn is
            // the set-up's counter.
            turns.noteSetUp();
            if (const std::string frozen = turns.frozenSetUp(SetUp::onTheRoad); !frozen.empty()) {
                turns.report(state, "BM_WindowClick_CreateRoster");
                state.SkipWithError(frozen.c_str());
                return;
            }
            bench::LoopTurns::reset();
            if (!w->clickFound(named("createRosterButton"))) {
                state.SkipWithError(("the click did not land: " + w->program->lastInputProblem().toStdString()).c_str());
                return;
            }
            const std::optional<double> ms = w->timed([w] { return w->editor() != nullptr && w->openList() && w->openList()->name == "Created"; });
            if (!ms) {
                state.SkipWithError("no settled frame within a minute");
                return;
            }
            turns.noteClick();
            times.push_back(*ms);
        }
        reportRounds(state, times);
        turns.report(state, "BM_WindowClick_CreateRoster");
    }
}

// Clicks that add one unit to the list with the Add-units tab open (`click` clicks and says
// whether it landed), to the settled frame that shows the new unit's row; each round removes
// the unit again (untimed).
void windowUnitAddingClicks(benchmark::State& state, WindowWorld& w, const std::function<bool()>& click) {
    std::size_t before = 0;
    windowClicks(state, w, [&w] { return w.toEditor() && w.openAddUnitsTab(); },
                 [&w, &before, &click]() -> std::function<bool()> {
                     before = w.unitCount();
                     if (!click()) return {};
                     return [&w, &before] {
                         return w.unitCount() == before + 1 && w.unitRow(w.openList()->forces().front()->selections.back()->id);
                     };
                 },
                 [&w] { w.removeLastUnit(); });
}

void BM_WindowClick_AddUnit(benchmark::State& state) {
    WindowWorld* w = nullptr;
    if (!windowUsable(state, w)) return;
    windowUnitAddingClicks(state, *w, [w] { return w->clickFound([w] { return w->addUnitButton(); }); });
}

void BM_WindowClick_DuplicateUnitWithAddUnitsOpen(benchmark::State& state) {
    WindowWorld* w = nullptr;
    if (!windowUsable(state, w)) return;
    // The menu's entry is the timed click (the menu opened just before it).
    windowUnitAddingClicks(state, *w, [w] {
        const std::string id = w->openList()->forces().front()->selections.back()->id;
        QWidget* row = w->unitRow(id);
        auto* menuButton = row ? row->findChild<QWidget*>(QStringLiteral("unitMenu")) : nullptr;
        if (!menuButton) return false;
        w->program->reveal(menuButton);
        w->program->settle({}, kWindowWait);
        w->paintsBeforeMenu = w->program->paints();
        w->markClick();
        // A menu's own event loop holds the program until it closes: its entry is chosen by
        // events to the widget even when the clicks go through the X server.
        if (!w->program->clickAndChoose(menuButton, QStringLiteral("menu:duplicate"))) return false;
        if (w->pointer) w->pressed = w->program->lastClick();
        w->menuLoopEnded = std::chrono::steady_clock::now();
        ProfilerGate::frame();
        return true;
    });
}

void BM_WindowClick_OpenUnitEditor(benchmark::State& state) {
    WindowWorld* w = nullptr;
    if (!windowUsable(state, w)) return;
    if (!w->chooseEditorUnit()) {
        state.SkipWithError("no unit of the list has an option to tick and a count to change");
        return;
    }
    windowClicks(state, *w,
              [w] {
                  return w->closeUnitEditor() && w->toEditor();
              },
              [w]() -> std::function<bool()> {
                  if (!w->clickFound([w] { return w->unitCardOf(w->editorUnitId); })) return {};
                  return [w] { return w->unitEditor() != nullptr && w->optionToTick() != nullptr; };
              });
}

// Ten rounds, each on the program started again with the list open in its editor: `round` clicks
// and gives the press-to-frame time, or nothing once it has ended the bench with its error. The
// longest turn of the event loop over the rounds (from each round's reset of the turns) is a
// counter, longest_turn_ms: what a player's next click would wait for.
void launchRounds(benchmark::State& state, const char* name, const char* longestOf,
                  const std::function<std::optional<double>(WindowWorld&, int)>& round) {
    std::vector<double> times;
    double longest = 0;
    QString longestWhat;
    for (int r = 0; r < 10; ++r) {
        WindowWorld* w = freshWindowWorld();
        if (!w->problem.isEmpty()) {
            state.SkipWithError(w->problem.toStdString().c_str());
            return;
        }
        if (!w->toEditor()) {
            state.SkipWithError("the list did not open");
            return;
        }
        const std::optional<double> ms = round(*w, r);
        if (!ms) return;
        times.push_back(*ms);
        if (bench::LoopTurns::longestMs() > longest) longest = bench::LoopTurns::longestMs(), longestWhat = bench::LoopTurns::longestWhat();
    }
    reportRounds(state, times);
    state.counters["longest_turn_ms"] = longest;
    std::fprintf(stderr, "%s: the longest turn %s: %.1f ms (%s)\n", name, longestOf, longest, longestWhat.toUtf8().constData());
}

// The first unit editor of a launch: each round starts the program again, opens the list and
// lets the window stand idle a second (untimed), then clicks a unit's card: from the press to the
// settled frame of its editor. The median of ten first opens (the bench above times reopens).
void BM_WindowClick_FirstUnitEditorOfALaunch(benchmark::State& state) {
    for (auto _ : state) {
        launchRounds(state, "BM_WindowClick_FirstUnitEditorOfALaunch", "of the clicks", [&state](WindowWorld& world, int) -> std::optional<double> {
            WindowWorld* w = &world;
            for (int i = 0; i < 20; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                w->program->settle({}, kWindowWait);
            }
            // A squad where there is one, as the other unit editor benches choose.
            std::string unitId;
            for (const auto& unit : w->openList()->forces().front()->selections)
                if (unitId.empty() && (unit->type == "unit" || unit->type == "model") && unit->name.find("Squad") != std::string::npos) unitId = unit->id;
            for (const auto& unit : w->openList()->forces().front()->selections)
                if (unitId.empty() && (unit->type == "unit" || unit->type == "model")) unitId = unit->id;
            bench::LoopTurns::reset();
            if (!w->clickFound([w, unitId] { return w->unitCardOf(unitId); })) {
                state.SkipWithError(("the click did not land: " + w->program->lastInputProblem().toStdString()).c_str());
                return std::nullopt;
            }
            const std::optional<double> ms = w->timed([w] {
                EditSelectionScreen* editor = w->unitEditor();
                return editor && !editor->isLoading() && editor->body() && editor->body()->isVisible();
            });
            if (!ms) state.SkipWithError("no settled frame within a minute");
            return ms;
        });
    }
}

void BM_WindowClick_TickOption(benchmark::State& state) {
    WindowWorld* w = nullptr;
    if (!windowUsable(state, w)) return;
    if (!w->chooseEditorUnit()) {
        state.SkipWithError("no unit of the list has an option to tick and a count to change");
        return;
    }
    QString tile;
    windowClicks(state, *w, [w] { return w->toUnitEditor() && w->optionToTick(); },
              [w, &tile]() -> std::function<bool()> {
                  QCheckBox* box = w->optionToTick();
                  tile = box->parentWidget() ? box->parentWidget()->objectName() : QString();
                  for (QWidget* up = box->parentWidget(); up; up = up->parentWidget())
                      if (up->objectName().startsWith(QStringLiteral("selectionTile:")) || up->objectName().startsWith(QStringLiteral("entryTile:"))) {
                          tile = up->objectName();
                          break;
                      }
                  if (!w->click(box)) return {};
                  return [w, &tile] {
                      EditSelectionScreen* screen = w->unitEditor();
                      QWidget* t = screen ? screen->findChild<QWidget*>(tile) : nullptr;
                      auto* now = t ? t->findChild<QCheckBox*>(QStringLiteral("optionCheck")) : nullptr;
                      return now && now->isChecked();
                  };
              },
              [w, &tile] {
                  // Untick it again, the same way.
                  const auto box = [w, &tile]() -> QCheckBox* {
                      EditSelectionScreen* screen = w->unitEditor();
                      QWidget* t = screen ? screen->findChild<QWidget*>(tile) : nullptr;
                      return t ? t->findChild<QCheckBox*>(QStringLiteral("optionCheck")) : nullptr;
                  };
                  if (w->clickFound(box)) w->program->settle([&box] { return box() && !box()->isChecked(); }, kWindowWait);
              });
}

// The tile (selectionTile:/entryTile:) a control stands in.
QString windowTileOf(QWidget* control) {
    for (QWidget* up = control ? control->parentWidget() : nullptr; up; up = up->parentWidget())
        if (up->objectName().startsWith(QStringLiteral("selectionTile:")) || up->objectName().startsWith(QStringLiteral("entryTile:")))
            return up->objectName();
    return {};
}

void BM_WindowClick_ChangeModelCount(benchmark::State& state) {
    WindowWorld* w = nullptr;
    if (!windowUsable(state, w)) return;
    if (!w->chooseEditorUnit()) {
        state.SkipWithError("no unit of the list has an option to tick and a count to change");
        return;
    }
    const bool models = w->chooseSquad();
    const std::string kept = w->editorUnitId;
    if (models) {
        w->closeUnitEditor();
        w->editorUnitId = w->squadId;
    }
    QString tile;
    const auto countOf = [w, &tile]() -> QString {
        EditSelectionScreen* screen = w->unitEditor();
        QWidget* t = screen ? screen->findChild<QWidget*>(tile) : nullptr;
        auto* label = t ? t->findChild<QLabel*>(QStringLiteral("optionCount")) : nullptr;
        return label ? label->text() : QString();
    };
    windowClicks(state, *w, [w] { return w->toUnitEditor() && w->countPlus(); },
                 [w, &tile, countOf, models]() -> std::function<bool()> {
                     QAbstractButton* plus = w->countPlus(models);
                     tile = windowTileOf(plus);
                     const QString before = countOf();
                     if (!w->click(plus)) return {};
                     return [countOf, before] { return !countOf().isEmpty() && countOf() != before; };
                 },
                 [w, &tile, countOf] {
                     const QString raised = countOf();
                     w->clickFound([w, &tile]() -> QWidget* {
                         EditSelectionScreen* screen = w->unitEditor();
                         QWidget* t = screen ? screen->findChild<QWidget*>(tile) : nullptr;
                         return t ? t->findChild<QWidget*>(QStringLiteral("optionMinus")) : nullptr;
                     });
                     w->program->settle([countOf, raised] { return countOf() != raised; }, kWindowWait);
                 });
    state.SetLabel(tile.toStdString());
    w->closeUnitEditor();
    w->editorUnitId = kept;
}

void BM_WindowClick_BackToTheList(benchmark::State& state) {
    WindowWorld* w = nullptr;
    if (!windowUsable(state, w)) return;
    if (!w->chooseEditorUnit()) {
        state.SkipWithError("no unit of the list has an option to tick and a count to change");
        return;
    }
    windowClicks(state, *w, [w] { return w->toUnitEditor(); },
              [w]() -> std::function<bool()> {
                  if (!w->clickFound([w] { return w->editorBack(); })) return {};
                  return [w] { return w->unitEditor() == nullptr && w->editor() != nullptr && w->unitRow(w->editorUnitId); };
              });
}

// The list's view with its Datasheet tab in view; the first unit tile's toggle of each named unit.
bool windowToDatasheetView(WindowWorld& w) {
    if (!w.closeUnitEditor()) return false;
    ViewRosterScreen* screen = ViewRosterScreen::current();
    if (!screen || !screen->isVisible()) {
        NavigationService::goToAppHome();
        w.program->settle({}, kWindowWait);
        // The saved list, as its tile's view opens it (no list need be open in the editor).
        auto reading = w.program->controller().listStore().loadFullArmyList(w.listId);
        test::waitFor(reading);
        if (reading.hasError() || !reading.result()) return false;
        NavigationService::toNamed(QStringLiteral("/view-roster"), armyListArgument(reading.result()));
        if (!w.program->settle([&] { return (screen = ViewRosterScreen::current()) && screen->isVisible(); }, kWindowWait)) return false;
        test::waitFor(screen->loaded());
    }
    if (!screen->split()->visible()) screen->split()->setVisible(true);
    if (screen->split()->activeTab() != QLatin1String("datasheet")) screen->split()->setTab(QStringLiteral("datasheet"));
    return w.program->settle({}, kWindowWait);
}

QAbstractButton* windowTileToggle(const QString& unitName) {
    ViewRosterScreen* screen = ViewRosterScreen::current();
    if (!screen || !screen->mainPanel()) return nullptr;
    for (QWidget* tile : screen->mainPanel()->findChildren<QWidget*>(QStringLiteral("unitTile")))
        if (tile->isVisible() && tile->property("unitName").toString() == unitName)
            return tile->findChild<QAbstractButton*>(QStringLiteral("unitTileToggle"));
    return nullptr;
}

// The name of the unit the Datasheet tab shows, once its page has loaded.
QString windowDatasheetShown() {
    ViewRosterScreen* screen = ViewRosterScreen::current();
    if (!screen) return {};
    for (auto* page : screen->findChildren<CatalogueUnitDetailScreen*>())
        if (page->isVisible() && page->details()) return QString::fromStdString(page->unit().name);
    for (auto* page : screen->findChildren<ReferenceUnitDetailScreen*>())
        if (page->isVisible()) return QString::fromStdString(page->unit().name);
    return {};
}

// The names of the list's units, as its view's tiles show them, each once.
QStringList windowTileNames() {
    QStringList names;
    ViewRosterScreen* screen = ViewRosterScreen::current();
    if (!screen || !screen->mainPanel()) return names;
    for (QWidget* tile : screen->mainPanel()->findChildren<QWidget*>(QStringLiteral("unitTile"))) {
        const QString name = tile->property("unitName").toString();
        if (tile->isVisible() && !name.isEmpty() && !names.contains(name)) names << name;
    }
    return names;
}

// A unit tile opened or closed in the list's view while its Datasheet tab is in view: the tab
// follows it, from the press to the settled frame that shows the unit's datasheet. Each round
// goes to another unit of the list while there are any: a page shown before is kept and shown
// again at once, which only the rounds after the last new unit measure.
void BM_WindowClick_DatasheetFollowsTheTile(benchmark::State& state) {
    WindowWorld* w = nullptr;
    if (!windowUsable(state, w)) return;
    QStringList units;
    int round = 0;
    QString wanted;
    std::vector<double> rounds;
    windowClicks(state, *w, [w] { return windowToDatasheetView(*w); },
                 [w, &units, &round, &wanted]() -> std::function<bool()> {
                     if (units.isEmpty()) units = windowTileNames();
                     if (units.isEmpty()) return {};
                     wanted = units[round++ % units.size()];
                     if (!w->clickFound([&wanted] { return windowTileToggle(wanted); })) return {};
                     // A bodyguard's tile is named with its Leaders ("Wraiths + Technomancer") and
                     // shows the bodyguard's datasheet.
                     return [&wanted] {
                         const QString shown = windowDatasheetShown();
                         return !shown.isEmpty() && (shown == wanted || shown == wanted.section(QStringLiteral(" + "), 0, 0));
                     };
                 },
                 {}, &rounds, SetUp::onTheRoad, "BM_WindowClick_DatasheetFollowsTheTile");
    // The first round of each unit builds its page; the later ones show the one built before.
    const auto distinct = std::min(rounds.size(), static_cast<std::size_t>(units.size()));
    state.counters["units"] = static_cast<double>(units.size());
    if (distinct > 0) {
        std::vector<double> first(rounds.begin(), rounds.begin() + static_cast<std::ptrdiff_t>(distinct));
        std::sort(first.begin(), first.end());
        state.counters["first_view_median_ms"] = first.size() % 2 ? first[first.size() / 2] : (first[first.size() / 2 - 1] + first[first.size() / 2]) / 2;
        state.counters["first_view_max_ms"] = first.back();
        // Past the six pages the tab keeps, each new unit's page is the oldest kept one filled again.
        constexpr std::size_t kept = 6;
        if (distinct > kept + 1) {
            std::vector<double> filled(rounds.begin() + static_cast<std::ptrdiff_t>(kept + 1), rounds.begin() + static_cast<std::ptrdiff_t>(distinct));
            std::sort(filled.begin(), filled.end());
            state.counters["past_kept_median_ms"] = filled[filled.size() / 2];
            std::vector<double> made(rounds.begin(), rounds.begin() + static_cast<std::ptrdiff_t>(kept + 1));
            std::sort(made.begin(), made.end());
            state.counters["within_kept_median_ms"] = made[made.size() / 2];
        }
        std::vector<double> again(rounds.begin() + static_cast<std::ptrdiff_t>(distinct), rounds.end());
        std::sort(again.begin(), again.end());
        if (!again.empty()) state.counters["again_median_ms"] = again[again.size() / 2];
    }
    NavigationService::goToAppHome();
    w->program->settle({}, kWindowWait);
}

// A unit row tapped in the list editor while its Datasheet tab is in view: the tab follows it,
// from the press to the settled frame that shows the unit's datasheet. Each round goes to another
// unit of the list while there are any.
void BM_WindowClick_DatasheetFollowsTheRow(benchmark::State& state) {
    WindowWorld* w = nullptr;
    if (!windowUsable(state, w)) return;
    std::vector<std::pair<std::string, std::string>> units;  // id and name
    int round = 0;
    std::string wanted;
    const auto shown = [w] {
        ListEditorScreen* screen = w->editor();
        if (!screen) return std::string();
        for (auto* page : screen->findChildren<CatalogueUnitDetailScreen*>())
            if (page->isVisible() && page->details()) return page->unit().name;
        for (auto* page : screen->findChildren<ReferenceUnitDetailScreen*>())
            if (page->isVisible()) return page->unit().name;
        return std::string();
    };
    // The list opened first, on a road of its own (BM_WindowClick_OpenList): the set-ups below are
    // the tab's.
    if (!w->closeUnitEditor() || !w->toEditor()) {
        state.SkipWithError("the list did not open");
        return;
    }
    w->program->settle({}, kWindowWait);
    windowClicks(state, *w,
                 [w] {
                     if (!w->closeUnitEditor() || !w->toEditor()) return false;
                     SplitPaneController* split = w->editor()->split();
                     if (!split->visible()) split->setVisible(true);
                     if (split->activeTab() != QLatin1String("datasheet")) split->setTab(QStringLiteral("datasheet"));
                     return w->program->settle({}, kWindowWait);
                 },
                 [w, &units, &round, &wanted, shown]() -> std::function<bool()> {
                     if (units.empty())
                         for (const auto& u : w->openList()->forces().front()->selections)
                             if (u->type == "unit" || u->type == "model") units.emplace_back(u->id, u->name);
                     if (units.empty()) return {};
                     const auto& [id, name] = units[static_cast<std::size_t>(round++) % units.size()];
                     wanted = name;
                     if (!w->clickFound([w, id = id] { return w->unitCardOf(id); })) return {};
                     return [&wanted, shown] { return shown() == wanted; };
                 },
                 {}, nullptr, SetUp::onTheRoad, "BM_WindowClick_DatasheetFollowsTheRow");
    state.counters["units"] = static_cast<double>(units.size());
    NavigationService::goToAppHome();
    w->program->settle({}, kWindowWait);
}

// The Datasheet tab chosen with its chip in the list editor, the first time in a launch: from the
// press to the settled frame that shows the tab's first page; then the window stands idle while
// the tab makes its pages ahead, and a second more. Each round starts the program again and opens the
// list (untimed). The longest turn of the event loop from the press to the end of the idle second
// is a counter (longest_turn_ms): what a player's next click would wait for.
void BM_WindowClick_DatasheetTab(benchmark::State& state) {
    for (auto _ : state) {
        launchRounds(state, "BM_WindowClick_DatasheetTab", "from the press through the idle second after",
                     [&state](WindowWorld& world, int round) -> std::optional<double> {
            WindowWorld* w = &world;
            SplitPaneController* split = w->editor()->split();
            if (!split->visible()) split->setVisible(true);
            if (split->activeTab() == QLatin1String("datasheet")) split->setTab(QStringLiteral("unit"));
            for (int i = 0; i < 10; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                w->program->settle({}, kWindowWait);
            }
            const auto chip = [w]() -> QWidget* { return w->program->visible<QWidget>(QStringLiteral("paneTabChip:Datasheet")); };
            bench::LoopTurns::reset();
            if (!w->clickFound(chip)) {
                state.SkipWithError(("the click did not land: " + w->program->lastInputProblem().toStdString()).c_str());
                return std::nullopt;
            }
            const std::optional<double> ms = w->timed([w] {
                ListEditorScreen* screen = w->editor();
                auto* pane = screen ? screen->findChild<SplitPane*>() : nullptr;
                QWidget* page = pane ? pane->tabContent(QStringLiteral("datasheet")) : nullptr;
                return screen && screen->split()->activeTab() == QLatin1String("datasheet") && page && page->isVisible();
            });
            if (!ms) {
                state.SkipWithError("no settled frame within a minute");
                return std::nullopt;
            }
            // Until the tab holds the pages it keeps made ahead (six, or one a unit of a shorter
            // list), then a second more.
            std::size_t units = 0;
            for (const auto& unit : w->openList()->forces().front()->selections) units += unit->type == "unit" || unit->type == "model";
            const std::size_t kept = std::min<std::size_t>(units, 6);
            w->program->settle([w, kept] {
                std::size_t made = 0;
                if (ListEditorScreen* screen = w->editor())
                    for (auto* page : screen->findChildren<CatalogueUnitDetailScreen*>()) made += page->details() && !page->isVisible();
                return made >= kept;
            }, kWindowWait);
            for (int i = 0; i < 20; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                w->program->settle({}, kWindowWait);
            }
            std::fprintf(stderr, "BM_WindowClick_DatasheetTab round %d: %.1f ms to the first page, longest turn %.1f ms (%s)\n", round, *ms,
                         bench::LoopTurns::longestMs(), bench::LoopTurns::longestWhat().toUtf8().constData());
            if (const QString stacks = bench::LoopTurns::longestStacks(); !stacks.isEmpty())
                std::fprintf(stderr, "%s", stacks.toUtf8().constData());
            return ms;
        });
    }
}

// The scroll area that scrolls the shown datasheet page (the one whose bar has a range).
QScrollArea* windowDatasheetScroll() {
    ViewRosterScreen* screen = ViewRosterScreen::current();
    if (!screen) return nullptr;
    for (auto* page : screen->findChildren<CatalogueUnitDetailScreen*>())
        if (page->isVisible())
            for (auto* area : page->findChildren<QScrollArea*>())
                if (area->isVisible() && area->verticalScrollBar()->maximum() > 0) return area;
    return nullptr;
}

// A palette switch while the Captain's page is open in the Datasheet tab, from the switch to the
// settled frame: once as the page was opened, once scrolled to its end (every card of it made).
void BM_WindowThemeSwitch_DatasheetOpen(benchmark::State& state) {
    WindowWorld* w = nullptr;
    if (!windowUsable(state, w)) return;
    const QString before = AppColors::currentThemeName();
    const QString unit = QStringLiteral("Captain");
    const auto switchTimed = [w](const QString& theme) -> std::optional<double> {
        const auto start = std::chrono::steady_clock::now();
        AppColors::applyTheme(theme);
        if (!w->program->settle({}, kWindowWait)) return std::nullopt;
        return std::chrono::duration<double, std::milli>(w->program->lastFrame() - start).count();
    };
    // To Dark and back to Cream: the slower switch of the two, and both together.
    struct BothWays {
        double slower = 0;
        double sum = 0;
    };
    const auto switchBothWays = [&switchTimed]() -> std::optional<BothWays> {
        const auto there = switchTimed(QStringLiteral("standard_dark"));
        const auto back = switchTimed(QStringLiteral("cream"));
        if (!there || !back) return std::nullopt;
        return BothWays{std::max(*there, *back), *there + *back};
    };
    for (auto _ : state) {
        if (!windowToDatasheetView(*w) || !w->clickFound([&unit] { return windowTileToggle(unit); }) ||
            !w->program->settle([&unit] { return windowDatasheetShown() == unit; }, kWindowWait)) {
            state.SkipWithError("the Captain's datasheet did not show");
            return;
        }
        const auto top = switchBothWays();
        if (!top) {
            state.SkipWithError("no settled frame after a switch");
            return;
        }
        state.counters["top_ms"] = top->slower;
        // To the page's end, as its bar's end is reached (each reach makes the next cards).
        for (int i = 0; i < 200; ++i) {
            QScrollArea* area = windowDatasheetScroll();
            if (!area) break;
            QScrollBar* bar = area->verticalScrollBar();
            if (bar->value() == bar->maximum() && i > 0) break;
            bar->setValue(bar->maximum());
            w->program->settle({}, kWindowWait);
        }
        const auto scrolled = switchBothWays();
        if (!scrolled) {
            state.SkipWithError("no settled frame after a switch");
            return;
        }
        state.counters["scrolled_ms"] = scrolled->slower;
        state.SetIterationTime((top->sum + scrolled->sum) / 4 / 1000.0);
    }
    AppColors::applyTheme(before);
    NavigationService::goToAppHome();
    w->program->settle({}, kWindowWait);
}

// The resident megabytes of the whole program, and of those the pages of mapped files (the code
// and data of the program and its libraries, which no release of ours gives back).
struct Resident {
    double total = 0;
    double files = 0;
    // The C library's allocated megabytes: live objects, apart from freed memory not handed back.
    double heapInUse = 0;
};
Resident windowResident() {
    long pages = 0, resident = 0, shared = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld %ld", &pages, &resident, &shared) != 3) resident = shared = 0;
        std::fclose(f);
    }
    const double megabytes = double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    double inUse = 0;
#if defined(__GLIBC__)
    const struct mallinfo2 heap = mallinfo2();
    inUse = double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
#endif
    return {double(resident) * megabytes, double(shared) * megabytes, inUse};
}

// Resident memory of the whole program at its home screen before any list was opened, with the
// 2,000-point list open, and back at home after each of 30 opens and closes through the window
// (a tile's click in, the root's way home out). Each figure is read once the window has settled,
// the models let go on their own thread have had a moment to go and the freed memory has been
// handed back (which the window does once it has been idle a while); last, once a minute at home
// has let the kept catalogue go.
void BM_WindowMemory_OpenClose(benchmark::State& state) {
    // A program that has opened no list yet: "home" is the program before any list's data.
    WindowWorld* w = freshWindowWorld();
    if (!w->problem.isEmpty()) {
        state.SkipWithError(w->problem.toStdString().c_str());
        return;
    }
    const auto rest = [w] {
        w->program->settle({}, kWindowWait);
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            w->program->settle({}, kWindowWait);
        }
        // The freed pages go back once the window has been idle a while.
        for (int i = 0; i < 200 && IdleMemoryHandBack::installed() && IdleMemoryHandBack::installed()->busy(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            w->program->settle({}, kWindowWait);
        }
        return windowResident();
    };
    constexpr int cycles = 30;
    for (auto _ : state) {
        if (!w->toHome()) {
            state.SkipWithError("the window did not reach its home screen");
            return;
        }
        const Resident homeRead = rest();
        const double home = homeRead.total;
        state.counters["home_MB"] = home;
        state.counters["home_heap_MB"] = homeRead.heapInUse;
        // Home as it would stand had the start's freed memory been handed back too (nothing asks
        // for that at home): the stricter floor for what a closed list leaves.
        IdleMemoryHandBack::request();
        const double homeHandedBack = rest().total;
        state.counters["home_handed_back_MB"] = homeHandedBack;
        double closedFirst = 0;
        for (int i = 1; i <= cycles; ++i) {
            if (!w->toEditor() || !w->program->settle([w] { return w->unitCount() > 0 && w->unitRow(w->openList()->forces().front()->selections.front()->id); }, kWindowWait)) {
                state.SkipWithError("the list did not open");
                return;
            }
            const Resident open = rest();
            if (i == 1) {
                state.counters["open_first_MB"] = open.total;
                state.counters["open_files_MB"] = open.files;
                state.counters["open_heap_MB"] = open.heapInUse;
            }
            if (i == cycles) state.counters["open_last_MB"] = open.total;
            if (!w->toHome()) {
                state.SkipWithError("the window did not go back home");
                return;
            }
            const Resident closedRead = rest();
            const double closed = closedRead.total;
            if (i == 1) state.counters["closed_1_MB"] = closedFirst = closed;
            if (i == cycles) state.counters["closed_last_heap_MB"] = closedRead.heapInUse;
            if (i == cycles) {
                state.counters["closed_last_MB"] = closed;
                state.counters["closed_over_home_MB"] = closed - home;
                state.counters["growth_per_cycle_MB"] = (closed - closedFirst) / (cycles - 1);
            }
        }
        // A while at home lets the closed list's kept catalogue go, as a player who stays there.
        const auto letGo = std::chrono::steady_clock::now() + GameDataService::kKeptCatalogueIdle + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < letGo) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            w->program->settle({}, kWindowWait);
        }
        const Resident releasedRead = rest();
        const double released = releasedRead.total;
        state.counters["released_MB"] = released;
        // Live objects left by the closed list, whatever the allocator kept of freed memory.
        state.counters["released_heap_over_home_MB"] = releasedRead.heapInUse - homeRead.heapInUse;
        state.counters["released_over_home_MB"] = released - home;
        state.counters["released_over_handed_back_home_MB"] = released - homeHandedBack;
    }
}

BENCHMARK(BM_WindowClick_OpenList)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowClick_CreateRoster)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowClick_AddUnit)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowClick_DuplicateUnitWithAddUnitsOpen)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowClick_TickOption)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowClick_ChangeModelCount)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowClick_OpenUnitEditor)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowClick_FirstUnitEditorOfALaunch)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowClick_BackToTheList)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowMemory_OpenClose)->Iterations(1)->Unit(benchmark::kSecond);
// After the memory figures: the datasheets it opens keep their reference's models.
BENCHMARK(BM_WindowClick_DatasheetFollowsTheTile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowClick_DatasheetFollowsTheRow)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowClick_DatasheetTab)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowThemeSwitch_DatasheetOpen)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallyhorn
