// The shipped program and the desktop's key store: whatever the store does (asks the user and
// waits, refuses, or works), the home screen comes at once; secrets wait in memory until the store
// answers, then move into it; a refused prompt is never put to the user again.
#include "ui/support/shipped_program.h"
#include "ui/support/ui_async.h"

#include "app/account/secure_storage_backend.h"
#include "app/account/secure_storage_service.h"
#include "app/base/service_registry.h"
#include "ui/library/home/home_screen.h"

#include <gtest/gtest.h>

#include <map>

namespace tallyhorn::test {
namespace {

// A desktop key store: it waits for the user (until `answer()`), refuses (a cancelled prompt)
// or works; every question to it counts.
class DesktopKeyStore : public SecureStorageBackend {
public:
    enum class Mood { waitsForTheUser, refuses, works };
    explicit DesktopKeyStore(Mood mood) : mood_(mood) {}

    Future<std::optional<std::string>> read(std::string key) override {
        ++questions;
        if (mood_ == Mood::refuses) return refused<std::optional<std::string>>();
        Promise<std::optional<std::string>> p;
        answers_.push_back([this, p, key]() mutable {
            const auto it = values_.find(key);
            p.setValue(it == values_.end() ? std::nullopt : std::optional(it->second));
        });
        if (mood_ == Mood::works) answerAll();
        return p.future();
    }
    Future<void> write(std::string key, std::string value) override {
        ++questions;
        if (mood_ == Mood::refuses) return refused<void>();
        Promise<void> p;
        answers_.push_back([this, p, key, value]() mutable {
            values_[key] = value;
            p.setValue();
        });
        if (mood_ == Mood::works) answerAll();
        return p.future();
    }
    Future<void> remove(std::string key) override {
        ++questions;
        if (mood_ == Mood::refuses) return refused<void>();
        Promise<void> p;
        answers_.push_back([this, p, key]() mutable {
            values_.erase(key);
            p.setValue();
        });
        if (mood_ == Mood::works) answerAll();
        return p.future();
    }
    bool isPersistent() const override { return true; }

    // The user answers the prompt: the store works from now on.
    void answer() {
        mood_ = Mood::works;
        answerAll();
    }
    std::optional<std::string> stored(const std::string& key) const {
        const auto it = values_.find(key);
        return it == values_.end() ? std::nullopt : std::optional(it->second);
    }
    int questions = 0;

private:
    template <class T>
    static Future<T> refused() {
        Promise<T> p;
        p.setError(std::make_exception_ptr(SecureStorageRefused("Secure storage error 4: the prompt was dismissed")));
        return p.future();
    }
    void answerAll() {
        auto answers = std::move(answers_);
        answers_.clear();
        for (auto& a : answers) a();
    }
    Mood mood_;
    std::vector<std::function<void()>> answers_;
    std::map<std::string, std::string> values_;
};

TEST(KeyStoreRoadTest, TheHomeScreenNeverWaitsForTheKeyStore) {
    for (const auto mood : {DesktopKeyStore::Mood::waitsForTheUser, DesktopKeyStore::Mood::refuses, DesktopKeyStore::Mood::works}) {
        SCOPED_TRACE(static_cast<int>(mood));
        auto store = std::make_shared<DesktopKeyStore>(mood);
        ShippedProgram::Options options;
        options.keyStore = store;
        ShippedProgram program(std::move(options));
        ASSERT_TRUE(program.started()) << program.failure().toStdString();
        EXPECT_NE(program.visible<HomeScreen>(), nullptr);
        auto* storage = ServiceRegistry::shared().find<SecureStorageService>();
        ASSERT_NE(storage, nullptr);
        // A secret saved now is kept, whatever the store does.
        awaitValue(storage->saveAuthToken("token-of-the-run"), std::chrono::seconds(10));
        EXPECT_EQ(awaitValue(storage->getAuthToken(), std::chrono::seconds(10)), std::optional<std::string>("token-of-the-run"));
        switch (mood) {
        case DesktopKeyStore::Mood::waitsForTheUser:
            EXPECT_TRUE(storage->isWaitingForStore());
            EXPECT_FALSE(store->stored("auth_token")) << "nothing reaches the store before it answers";
            store->answer();
            ASSERT_TRUE(waitUntil([&] { return !storage->isWaitingForStore(); }, std::chrono::seconds(10)));
            EXPECT_EQ(store->stored("auth_token"), std::optional<std::string>("token-of-the-run"));
            EXPECT_TRUE(storage->isPersistent());
            break;
        case DesktopKeyStore::Mood::refuses:
            // One question (the self-test's first), never a second prompt.
            EXPECT_TRUE(waitUntil([&] { return !storage->isWaitingForStore(); }, std::chrono::seconds(10)));
            awaitValue(storage->saveRefreshToken("refresh"), std::chrono::seconds(10));
            EXPECT_EQ(store->questions, 1);
            EXPECT_FALSE(storage->isPersistent());
            break;
        case DesktopKeyStore::Mood::works:
            ASSERT_TRUE(waitUntil([&] { return !storage->isWaitingForStore(); }, std::chrono::seconds(10)));
            EXPECT_EQ(store->stored("auth_token"), std::optional<std::string>("token-of-the-run"));
            EXPECT_FALSE(store->stored("_test_key")) << "the self-test leaves nothing behind";
            break;
        }
    }
}

}  // namespace
}  // namespace tallyhorn::test
