#pragma once

// The real cloud client against its loopback stand-ins (the identity service, the document
// store and the maker's API server), on a fake clock with a secure store of the test's own.
// Tests of the client itself and of the services that reach the cloud through it build on it.
#include "app/account/auth_session_state.h"
#include "app/account/firebase_rest_service.h"
#include "app/account/secure_storage_service.h"
#include "app/support/fake_clock.h"
#include "app/util/future.h"
#include "support/servers/document_store_stand_in.h"
#include "support/servers/identity_stand_in.h"
#include "support/servers/mirror_stand_in.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QtGlobal>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tallyhorn::test {

// The waits of these tests (apart from the peer-process helpers' own pumpUntil).
namespace cloud {

// Runs the event loop until `done` holds or 10 seconds pass; whether it held.
inline bool pumpUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// The value of a future once it has finished (a test failure when it does not).
template <class T>
T wait(Future<T> future) {
    EXPECT_TRUE(pumpUntil([&] { return future.isReady(); })) << "the operation did not finish";
    return future.result();
}

// The message of a future that must fail.
template <class T>
std::string failureOf(Future<T> future) {
    EXPECT_TRUE(pumpUntil([&] { return future.isReady(); }));
    if (!future.hasError()) {
        ADD_FAILURE() << "expected a failure";
        return {};
    }
    try {
        std::rethrow_exception(future.error());
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace cloud

// The stand-ins with the environment pointing the client at them while the object lives.
class CloudClientStandIns {
public:
    CloudClientStandIns() {
        identity.installEnvironment();
        docstore.installEnvironment();
        api.installEnvironment();
    }
    ~CloudClientStandIns() {
        for (const char* name : {"TALLYHORN_IDENTITY_BASE", "TALLYHORN_TOKEN_BASE", "TALLYHORN_DOCSTORE_BASE", "TALLYHORN_API_BASE",
                                 "FIREBASE_API_KEY", "FIREBASE_PROJECT_ID"})
            qunsetenv(name);
    }
    CloudClientStandIns(const CloudClientStandIns&) = delete;
    CloudClientStandIns& operator=(const CloudClientStandIns&) = delete;

    // A started client over this fixture's store, session and clock.
    std::unique_ptr<FirebaseRestService> makeService() {
        auto made = std::make_unique<FirebaseRestService>(FirebaseRestService::Dependencies{&storage, &session, &clock, std::nullopt});
        cloud::wait(made->init());
        return made;
    }

    FakeClock clock;
    IdentityStandIn identity;
    DocumentStoreStandIn docstore{identity};
    MirrorStandIn api;
    SecureStorageService storage{nullptr, &clock};
    AuthSessionState session;
};

}  // namespace tallyhorn::test
