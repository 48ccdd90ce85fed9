// Every app test runs with a QCoreApplication (Qt timers need one) and with the application-data
// directory moved to a temporary folder of its own. What one test's stores kept aside is not told
// to the next test's controller.
#include "app/base/service_registry.h"
#include "app/base/store_recovery.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace {

class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dataDir_ = std::make_unique<QTemporaryDir>();
        qputenv("TALLYHORN_DATA_DIR", dataDir_->path().toUtf8());
        if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }
    void TearDown() override {
        // As the program's event loop does when it ends: what waits to be deleted goes before the
        // application (a network manager left to a cancelled timer kept its thread running past
        // the application, and the exit crashed now and then).
        for (int i = 0; i < 2; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app_.reset();
        dataDir_.reset();
    }

private:
    int argc_ = 1;
    char name_[10] = "app_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
    std::unique_ptr<QTemporaryDir> dataDir_;
};

class ForgetKeptAside : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { tallyhorn::ServiceRegistry::shared().remove<tallyhorn::StoreRecovery>(); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);
[[maybe_unused]] const bool forgetKeptAside =
    (::testing::UnitTest::GetInstance()->listeners().Append(new ForgetKeptAside), true);

}  // namespace
