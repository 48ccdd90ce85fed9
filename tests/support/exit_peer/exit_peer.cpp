// The program as main composes it (the same `runProgram`), with one addition: once started, it
// takes one command per line on stdin, so that a test can make an edit and end the program the
// ways a player's session ends. Its data lives in TALLYHORN_DATA_DIR. Answers are lines on stdout.
//
//   rename <id> <name> <end>   renames the saved list, and without waiting for its save ends the
//                              program: "return" (the event loop quits, main returns), "close"
//                              (the window is closed), "term" (a SIGTERM to itself), or "stay"
//                              (nothing: the test ends it)              -> "renaming <id>"
//   hold <id>                  a data update takes the gate and keeps it, and a save of the list
//                              waits behind it: a rename asked after waits for that save, as it
//                              does while an update swaps the data in  -> "holding <id>"
//   (at start)                                                          -> "ready"

#include "app/base/service_registry.h"
#include "app/gamedata/data_update_gate.h"
#include "app/lists/list_store.h"
#include "app/shell/app_controller.h"
#include "app/shell/list_library.h"
#include "support/peer_process.h"
#include "ui/shell/guarded_application.h"
#include "ui/shell/program_main.h"
#include "ui/shell/startup_sequence.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <csignal>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

using namespace tallyhorn;
using namespace tallyhorn::test;

namespace {

// The apply phase of the held update: it never ends while the program runs.
Promise<void> heldPhase;

void hold(AppController& controller, const std::string& id) {
    DataUpdateGate& gate = controller.gate();
    gate.runBackground<void>(
            [&gate](GateContext context) {
                return gate.applyPhase<void>(context, [] { return heldPhase.future(); });
            },
            [] { return true; })
        .detach();
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &gate, &controller, id] {
        if (!gate.isApplying()) return;
        poll->deleteLater();
        Future<std::shared_ptr<ArmyList>> reading = controller.listStore().loadFullArmyList(id);
        reading.onFinished([reading, &controller, id] {
            controller.listStore().saveArmyList(reading.result()).detach();
            say("holding " + id);
        });
    });
    poll->start(50);
}

void onCommand(const std::string& line, StartedProgram& program) {
    std::istringstream in(line);
    std::string command, id, name, end;
    in >> command >> id >> name >> end;
    auto* controller = ServiceRegistry::shared().find<AppController>();
    if (!controller) {
        say("no-controller");
        return;
    }
    if (command == "hold") {
        hold(*controller, id);
        return;
    }
    if (command != "rename") {
        say("unknown " + command);
        return;
    }
    controller->library().renameArmyList(id, name).detach();
    say("renaming " + id);
    if (end == "return") QApplication::quit();
    else if (end == "close") program.startup->window()->close();
    else if (end == "term") std::raise(SIGTERM);
}

}  // namespace

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tallyhorn"));
    std::unique_ptr<PeerCommandReader> reader;
    ProgramHooks hooks;
    hooks.started = [&reader, &app](StartedProgram& program) {
        // Once the saved lists are read, so that a rename finds its list.
        auto* controller = ServiceRegistry::shared().find<AppController>();
        std::function<void()> open = [&reader, &program] {
            reader = std::make_unique<PeerCommandReader>([&program](const std::string& line) { onCommand(line, program); });
            reader->open();
            say("ready");
        };
        if (!controller || controller->listStore().listsLoaded().value()) {
            open();
            return;
        }
        QObject::connect(&controller->listStore().listsLoaded(), &RxValueCellBase::changed, &app, [controller, open]() mutable {
            if (controller->listStore().listsLoaded().value() && open) std::exchange(open, nullptr)();
        });
    };
    const int status = runProgram(hooks);
    reader.reset();
    return status;
}
