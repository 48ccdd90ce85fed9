// The interface tests run with the program's application object on the offscreen platform and with the
// application-data directory moved to a temporary folder.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include "ui/shell/guarded_application.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dataDir;
    qputenv("TALLYHORN_DATA_DIR", dataDir.path().toUtf8());
    qputenv("XDG_DATA_HOME", (dataDir.path() + "/xdg").toUtf8());
    tallyhorn::GuardedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // As the program's event loop does when it ends: what waits to be deleted goes before the
    // application does.
    for (int i = 0; i < 2; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
