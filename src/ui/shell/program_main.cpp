#include "ui/shell/program_main.h"

#include "app/base/service_registry.h"
#include "app/lists/list_store.h"
#include "app/lists/list_lifecycle.h"
#include "app/shell/shutdown_guard.h"
#include "app/shell/single_instance.h"
#include "ui/shell/startup_sequence.h"

#include <QtWidgets/QApplication>

#include <cstdio>
#include <exception>

namespace tallyhorn {

int runProgram(const ProgramHooks& hooks) {
    // One optional argument: a "tallyhorn://" link.
    QStringList links;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments[i].startsWith(QLatin1Char('-'))) links << arguments[i];

    const QString instanceName = SingleInstance::defaultServerName();
    if (SingleInstance::forwardToRunning(instanceName, links)) return 0;
    SingleInstance instance(instanceName);
    if (!instance.listen() && SingleInstance::forwardToRunning(instanceName, links)) return 0;

    // A quit signal ends the event loop like a closed window; an exit past main (the display
    // gone) still writes the saves handed in.
    ShutdownGuard guard([] {
        if (auto* lists = ServiceRegistry::shared().find<ListLifecycle>()) lists->listStore().writeOutHandedIn();
    });

    StartupSequence::Options options;
    options.initialLinks = links;
    options.delivery = &instance;
    StartedProgram program = startProgram(std::move(options));
    Future<void> started = program.started;
    started.onFinished([started, &program, &hooks] {
        if (started.hasError()) {
            try {
                started.result();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "Start-up failed: %s\n", e.what());
            }
            QApplication::exit(1);
            return;
        }
        if (hooks.started) hooks.started(program);
    });
    const int status = QApplication::exec();
    // The window, then every service, newest first, while the application object still exists.
    program.startup.reset();
    return status;
}

}  // namespace tallyhorn
