/*
 * Checks that makerApiBaseUrl() follows TALLYHORN_API_BASE as it stands at each call, takes an
 * empty value as unset and drops a trailing slash.
 */
#include "core/util/api_base.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tallyhorn {
namespace {

// Restores the variable that a test changes.
class ApiBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* v = std::getenv("TALLYHORN_API_BASE")) saved_ = v;
    }
    void TearDown() override {
        if (saved_)
            setenv("TALLYHORN_API_BASE", saved_->c_str(), 1);
        else
            unsetenv("TALLYHORN_API_BASE");
    }
    // Holds no value when the variable was unset before the test, which differs from holding an
    // empty text, so TearDown can put back either state. A copy is kept because setenv may
    // invalidate the pointer that getenv returned.
    std::optional<std::string> saved_;
};

TEST_F(ApiBaseTest, ComesFromTheEnvironmentWhenSet) {
    unsetenv("TALLYHORN_API_BASE");
    EXPECT_EQ(makerApiBaseUrl(), "https://api.tallyhorn.app");
    setenv("TALLYHORN_API_BASE", "", 1);
    EXPECT_EQ(makerApiBaseUrl(), "https://api.tallyhorn.app");
    setenv("TALLYHORN_API_BASE", "http://127.0.0.1:8123/", 1);
    EXPECT_EQ(makerApiBaseUrl(), "http://127.0.0.1:8123");
    setenv("TALLYHORN_API_BASE", "http://127.0.0.1:8123", 1);
    EXPECT_EQ(makerApiBaseUrl(), "http://127.0.0.1:8123");
}

}  // namespace
}  // namespace tallyhorn
