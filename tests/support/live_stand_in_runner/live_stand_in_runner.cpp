// The live-game stand-in and the identity stand-in as a program of their own, for trying two
// program windows against each other by hand. It prints the environment the windows need and
// serves until it is stopped. Accounts: alice@example.test and bob@example.test, password
// "password1".
#include <QtCore/QCoreApplication>
#include <QtCore/QTextStream>

#include <csignal>

#include "support/servers/identity_stand_in.h"
#include "support/servers/live_game_stand_in.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    tallyhorn::test::LiveGameStandIn live;
    tallyhorn::test::IdentityStandIn identity;
    identity.addAccount("alice@example.test", "password1", "alice");
    identity.addAccount("bob@example.test", "password1", "bob");
    identity.installEnvironment();
    QTextStream out(stdout);
    out << "export TALLYHORN_API_BASE=" << live.baseUrl() << '\n';
    for (const char* name : {"TALLYHORN_IDENTITY_BASE", "TALLYHORN_TOKEN_BASE", "FIREBASE_API_KEY", "FIREBASE_PROJECT_ID"})
        out << "export " << name << '=' << qgetenv(name) << '\n';
    out.flush();
    return app.exec();
}
