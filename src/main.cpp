// The program's entry point: the application object, the program's names and icon, then the
// program's life (one running instance per user, start-up, event loop, teardown in order).
#include "ui/shell/guarded_application.h"
#include "ui/shell/program_main.h"

#include <QtGui/QIcon>
#include <QtWidgets/QApplication>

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
    // Nothing of the program outlives this call: main returns with every service gone.
    return runProgram();
}
