// The program's entry point: one running instance per user. A later start hands its link to the
// running one and ends; the first start runs the start-up sequence and the event loop.
#include "app/shell/single_instance.h"
#include "ui/shell/guarded_application.h"
#include "ui/shell/startup_sequence.h"

#include <QtGui/QIcon>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <exception>

using namespace tallyhorn;

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tallyhorn"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tallyhorn"));
    QApplication::setApplicationVersion(QStringLiteral(TALLYHORN_VERSION));
    // The id of the installed menu entry: the desktop matches the window to the entry by it.
    QGuiApplication::setDesktopFileName(QStringLiteral(TALLYHORN_APP_ID));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral(TALLYHORN_APP_ID), QIcon(QStringLiteral(":/icons/" TALLYHORN_APP_ID "-256.png"))));

    // One optional argument: a "tallyhorn://" link.
    QStringList links;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments[i].startsWith(QLatin1Char('-'))) links << arguments[i];

    const QString instanceName = SingleInstance::defaultServerName();
    if (SingleInstance::forwardToRunning(instanceName, links)) return 0;
    SingleInstance instance(instanceName);
    if (!instance.listen() && SingleInstance::forwardToRunning(instanceName, links)) return 0;

    StartupSequence::Options options;
    options.initialLinks = links;
    options.delivery = &instance;
    StartedProgram program = startProgram(std::move(options));
    Future<void> started = program.started;
    started.onFinished([started] {
        if (started.hasError()) {
            try {
                started.result();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "Start-up failed: %s\n", e.what());
            }
            QApplication::exit(1);
        }
    });
    return QApplication::exec();
}
