/*
 * Checks that stored account values survive failing, slow, refusing and prompting key stores. The
 * fake backends put a delay, an error or an open prompt in front of an in-memory store, and a fake
 * clock moves only when a test advances it, so retry pauses can be measured to the millisecond.
 * The fixture's service is used without its self-test except where a test calls init(); the tests
 * of prompts and of the fallback to memory build a service of their own. Log lines are captured,
 * both to count retries and errors and to show that secrets stay out of them. The last test covers
 * the order in which a coroutine lock serves its waiters.
 */
#include "app/account/secure_storage_service.h"
#include "app/util/async_lock.h"
#include "core/util/log.h"
#include "app/support/fake_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

// A store that fails its next `failures` calls, and whose reads and writes finish only on a later
// turn of the fake clock, so overlapping operations really overlap.
class FlakyBackend : public MemorySecureStorageBackend {
public:
    explicit FlakyBackend(test::FakeClock& clock) : clock_(clock) {}
    // Each failing call uses one up in step(), so a value of 2 makes two attempts fail and lets
    // the third through.
    int failures = 0;
    int calls = 0;
    bool persistent = true;

    Future<std::optional<std::string>> read(std::string key) override {
        // The step comes before the base class is touched, so a call that fails has read or
        // changed nothing and can be repeated.
        co_await step();
        co_return co_await MemorySecureStorageBackend::read(key);
    }
    Future<void> write(std::string key, std::string value) override {
        co_await step();
        co_await MemorySecureStorageBackend::write(key, value);
    }
    Future<void> remove(std::string key) override {
        co_await step();
        co_await MemorySecureStorageBackend::remove(key);
    }
    bool isPersistent() const override { return persistent; }

private:
    Future<void> step() {
        ++calls;
        // The delay comes before the failure check, so an error too arrives only on a later clock
        // turn. Calls started in the same turn are therefore all in flight together.
        co_await delay(clock_, 1ms);
        if (failures > 0) {
            --failures;
            throw std::runtime_error("store unavailable");
        }
    }
    test::FakeClock& clock_;
};

// Holds the captured log lines in the order written, each with its level.
struct Lines {
    std::vector<std::pair<LogLevel, std::string>> all;
    int count(LogLevel level, const std::string& start) const {
        int n = 0;
        // rfind with position 0 can match only at the start of the text, so this is a prefix test.
        // A line such as "Storage operation failed after 3 attempts: store unavailable" is found
        // by its first words alone.
        for (const auto& [l, text] : all) n += l == level && text.rfind(start, 0) == 0;
        return n;
    }
};

class SecureStorageServiceTest : public ::testing::Test {
protected:
    // The order of members matters: the backend and the service use the clock, and the sink writes
    // into lines. Members are destroyed in reverse, so the sink goes before the lines it fills and
    // the clock goes last.
    test::FakeClock clock;
    std::shared_ptr<FlakyBackend> backend = std::make_shared<FlakyBackend>(clock);
    SecureStorageService storage{backend, &clock};
    Lines lines;
    ScopedLogSink sink{[this](LogLevel level, std::string_view text) { lines.all.emplace_back(level, std::string(text)); }};

    template <class T>
    T finish(Future<T> future) {
        // At most 100 steps of 10 ms, which is 1 s of fake time. That covers one retry pause of
        // 0.5 s but not the 1.5 s of pauses before a third attempt, so tests that use up the
        // attempts run a longer loop of their own.
        for (int i = 0; i < 100 && !future.isReady(); ++i) clock.advance(10ms);
        EXPECT_TRUE(future.isReady());
        // result() rethrows an error the future holds, so an unexpected store failure ends the
        // test instead of passing unseen.
        return future.result();
    }
};

TEST_F(SecureStorageServiceTest, TwoFailuresThenSuccessPauseHalfASecondThenOne) {
    // Saved while no failures are set, so the two set next fall on the read alone.
    finish(storage.saveAuthToken("token-value"));
    backend->failures = 2;
    const UtcTime start = clock.now();
    // The first attempt starts inside this call and is already waiting on its 1 ms delay when the
    // call returns.
    auto token = storage.getAuthToken();
    clock.advance(1ms);  // first attempt fails
    clock.advance(499ms);
    EXPECT_FALSE(token.isReady());
    clock.advance(1ms);   // second attempt starts after 0.5 s
    clock.advance(1ms);   // and fails
    clock.advance(999ms);
    EXPECT_FALSE(token.isReady());
    clock.advance(1ms);  // third after 1.0 s more
    clock.advance(1ms);
    ASSERT_TRUE(token.isReady());
    EXPECT_EQ(token.result(), std::optional<std::string>("token-value"));
    // Three attempts of 1 ms each plus pauses of 500 ms and 1000 ms make 1503 ms. A pause of
    // another length, or one added after the success, would change the sum.
    EXPECT_EQ(clock.now().millis() - start.millis(), 1503);
    EXPECT_EQ(lines.count(LogLevel::debug, "Retrying storage operation (attempt 2/3)"), 1);
    EXPECT_EQ(lines.count(LogLevel::debug, "Retrying storage operation (attempt 3/3)"), 1);
    EXPECT_EQ(lines.count(LogLevel::error, ""), 0);
    // The token passes through the retried operation, but its value must not reach a log line at
    // any level.
    for (const auto& [level, text] : lines.all) EXPECT_EQ(text.find("token-value"), std::string::npos) << text;
}

TEST_F(SecureStorageServiceTest, ThreeFailuresGiveOneErrorLineAndTheStoresError) {
    // As many failures as there are attempts, so none is left to succeed and the last error has to
    // reach the caller.
    backend->failures = 3;
    auto token = storage.getAuthToken();
    // Up to 4 s of fake time, because the two pauses alone take 1.5 s, longer than finish() waits.
    for (int i = 0; i < 400 && !token.isReady(); ++i) clock.advance(10ms);
    ASSERT_TRUE(token.isReady());
    try {
        (void)token.result();
        FAIL() << "expected the store's error";
    } catch (const std::runtime_error& e) {
        // The caller gets the store's own message; the count of attempts appears only in the log
        // line.
        EXPECT_STREQ(e.what(), "store unavailable");
    }
    EXPECT_EQ(lines.count(LogLevel::error, "Storage operation failed after 3 attempts: store unavailable"), 1);
    EXPECT_EQ(lines.count(LogLevel::error, ""), 1);
}

TEST_F(SecureStorageServiceTest, OverlappingMutationsLoseNothing) {
    std::vector<Future<void>> pending;
    // All twenty are requested before the clock moves. Each one reads the whole record, changes it
    // and writes it back, so if they were not run one after another, several would start from the
    // same old record and the last write would drop the others' keys.
    for (int i = 0; i < 20; ++i)
        pending.push_back(storage.mutateSyncData([i](nlohmann::json& record) { record["key" + std::to_string(i)] = i; }));
    for (auto& f : pending) finish(std::move(f));
    const std::optional<nlohmann::json> record = finish(storage.getSyncData());
    ASSERT_TRUE(record);
    // The size shows that no key was lost, and the loop below that each kept its own value.
    EXPECT_EQ(record->size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ((*record)["key" + std::to_string(i)], i);
}

TEST_F(SecureStorageServiceTest, MutationRetriesOnAFreshCopy) {
    finish(storage.mutateSyncData([](nlohmann::json& r) { r["count"] = 1; }));
    backend->failures = 1;  // the read of the first attempt fails
    int calls = 0;
    // The failed read comes before the callback is reached, so the callback runs once, in the
    // second attempt, and takes the count from 1 to 2. The callback is not idempotent: applied
    // twice to the same copy it would give 3.
    finish(storage.mutateSyncData([&](nlohmann::json& r) {
        ++calls;
        r["count"] = r["count"].get<int>() + 1;
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ((*finish(storage.getSyncData()))["count"], 2);
}

TEST_F(SecureStorageServiceTest, UnreadableSyncRecordReadsAsEmptyAndIsReplaced) {
    for (const char* stored : {"not json", "[1,2]", "\"text\"", ""}) {
        SCOPED_TRACE(stored);
        // The qualified name calls the in-memory store directly, past step(), so the raw text is
        // planted with no delay and without using up a failure.
        finish(backend->MemorySecureStorageBackend::write("sync_data", stored));
        EXPECT_FALSE(finish(storage.getSyncData()).has_value());
        // A mutation on an unusable record starts from an empty object instead of failing, and its
        // write then replaces the bad text.
        finish(storage.mutateSyncData([](nlohmann::json& r) {
            EXPECT_TRUE(r.empty());
            r["a"] = 1;
        }));
        EXPECT_EQ(*finish(storage.getSyncData()), nlohmann::json::parse(R"({"a":1})"));
    }
    // A lower bound, because a bad value is read by the getter and again by the mutation before it
    // is replaced.
    EXPECT_GE(lines.count(LogLevel::warning, "Stored sync data is not a JSON object"), 4);
}

TEST_F(SecureStorageServiceTest, TolerantReadersAndTheirEdges) {
    // Plants raw text under a key, past both the service's encoding and the backend's delays, to
    // stand for records the service would not write itself.
    const auto put = [&](const char* key, const char* text) { finish(backend->MemorySecureStorageBackend::write(key, text)); };
    put("public_profile_list_ids", "{\"a\":1}");
    EXPECT_TRUE(finish(storage.getPublicProfileListIds()).empty());
    put("public_profile_list_ids", "nope");
    EXPECT_TRUE(finish(storage.getPublicProfileListIds()).empty());
    // Numbers in the list are kept as their text instead of being dropped, so 2.5 becomes "2.5".
    put("public_profile_list_ids", "[1, 2.5, \"x\"]");
    EXPECT_EQ(finish(storage.getPublicProfileListIds()), (std::vector<std::string>{"1", "2.5", "x"}));

    // A caption that is not a string does not cost its list the entry: null keeps the key l2, and
    // the number 3 becomes "3".
    put("public_profile_list_captions", R"({"l1":"Caption","l2":null,"l3":3})");
    EXPECT_EQ(finish(storage.getPublicProfileListCaptions()),
              (std::map<std::string, std::string>{{"l1", "Caption"}, {"l2", ""}, {"l3", "3"}}));

    // A numeric hash is turned into text, and an entry lacking both members still counts as an
    // entry.
    put("profile_share_cache", R"({"l1":{"shareId":"s","contentHash":7},"l2":{}})");
    auto cache = finish(storage.getProfileShareCache());
    EXPECT_EQ(cache["l1"], (SecureStorageService::ShareCacheEntry{"s", "7"}));
    EXPECT_EQ(cache["l2"], (SecureStorageService::ShareCacheEntry{"", ""}));
    // One entry that is not an object discards the whole cache: l1 is well formed here, yet it is
    // not returned either.
    put("profile_share_cache", R"({"l1":{"shareId":"s"},"l2":5})");
    EXPECT_TRUE(finish(storage.getProfileShareCache()).empty());

    // A lone object is accepted as a list of one target.
    put("custom_target_data", R"({"name":"one"})");
    EXPECT_EQ(finish(storage.getCustomTargetsData()).size(), 1u);
    for (const char* other : {"\"text\"", "5"}) {
        put("custom_target_data", other);
        EXPECT_TRUE(finish(storage.getCustomTargetsData()).empty());
    }
    // Text that does not parse is treated differently from valid JSON of the wrong kind: it is an
    // error that goes through all three attempts and reaches the caller. Hence the loop of up to 4
    // s in place of finish().
    put("custom_target_data", "not json");
    auto bad = storage.getCustomTargetsData();
    for (int i = 0; i < 400 && !bad.isReady(); ++i) clock.advance(10ms);
    EXPECT_TRUE(bad.hasError());
    EXPECT_EQ(lines.count(LogLevel::error, "Storage operation failed after 3 attempts"), 1);

    // Settings of the wrong kind read as an empty object, so callers can look up keys without
    // checking the type first.
    put("device_settings", "[1]");
    EXPECT_EQ(finish(storage.getAllDeviceSettings()), nlohmann::json::object());

    put("mathhammer_data", "");
    EXPECT_FALSE(finish(storage.loadMathhammerData()).has_value());
}

TEST_F(SecureStorageServiceTest, ClearAuthDataLeavesOtherKeys) {
    finish(storage.saveAuthToken("a"));
    finish(storage.saveRefreshToken("r"));
    finish(storage.saveUserEmail("e"));
    finish(storage.saveUserUsername("u"));
    // Sync data, dice data and the secret are stored next to the four sign-in values, so that a
    // clear which removed too much would show.
    finish(storage.mutateSyncData([](nlohmann::json& r) { r["x"] = 1; }));
    finish(storage.saveMathhammerData(nlohmann::json::object(), nlohmann::json::array(), nlohmann::json::object()));
    finish(storage.writeSecret("secret"));
    finish(storage.clearAuthData());
    EXPECT_FALSE(finish(storage.getAuthToken()));
    EXPECT_FALSE(finish(storage.getRefreshToken()));
    EXPECT_FALSE(finish(storage.getUserEmail()));
    EXPECT_FALSE(finish(storage.getUserUsername()));
    EXPECT_TRUE(finish(storage.getSyncData()));
    const auto dice = finish(storage.loadMathhammerData());
    ASSERT_TRUE(dice);
    // The three parts saved above come back as one object, to which the save has added an integer
    // timestamp.
    EXPECT_TRUE((*dice)["timestamp"].is_number_integer());
    EXPECT_TRUE(dice->contains("selection") && dice->contains("weaponProfiles") && dice->contains("profileCounts"));
    EXPECT_EQ(finish(storage.readSecret()), std::optional<std::string>("secret"));
    finish(storage.clearMathhammerData());
    EXPECT_FALSE(finish(storage.loadMathhammerData()));
}

// A store that answers each read with a new value.
class DriftingBackend : public MemorySecureStorageBackend {
public:
    Future<std::optional<std::string>> read(std::string) override {
        // Only reads are replaced; writes and removes still succeed in the base class. The
        // self-test therefore fails on the comparison and not on an error.
        return Future<std::optional<std::string>>::ready("v" + std::to_string(++reads));
    }
    bool isPersistent() const override { return true; }
    int reads = 0;
};

TEST_F(SecureStorageServiceTest, InitWithAStoreThatNeverAgreesFallsBackToMemory) {
    auto drifting = std::make_shared<DriftingBackend>();
    SecureStorageService service(drifting, &clock);
    auto init = service.init();
    ASSERT_TRUE(init.isReady());  // mismatches retry at once, without pauses
    // A failed self-test does not make init() fail; the service goes on in memory, so this must
    // not throw.
    init.result();
    EXPECT_EQ(lines.count(LogLevel::warning, "Secure storage test failed - value mismatch"), 3);
    EXPECT_EQ(lines.count(LogLevel::warning, "Secure storage initialization failed, but continuing"), 1);
    EXPECT_FALSE(service.isPersistent());
    finish(service.saveAuthToken("kept in memory"));
    EXPECT_EQ(finish(service.getAuthToken()), std::optional<std::string>("kept in memory"));
    EXPECT_EQ(drifting->reads, 3);  // nothing after init went to the broken store
}

TEST_F(SecureStorageServiceTest, InitPassesOnAWorkingStore) {
    auto init = storage.init();
    finish(std::move(init));
    EXPECT_TRUE(storage.isPersistent());
    EXPECT_EQ(lines.count(LogLevel::debug, "Secure storage test passed"), 1);
    // The self-test writes under a key of its own and must remove it again, or it would stay in
    // the user's store.
    EXPECT_FALSE(finish(backend->MemorySecureStorageBackend::read("_test_key")));
}

// A key store as a desktop's can be: answers that wait for the user (until `answer()`), a
// refusal (the prompt cancelled), or a failure after a long wait. It counts what it was asked.
class PromptingBackend : public MemorySecureStorageBackend {
public:
    // These decide what ask() does before an operation reaches the in-memory store: wait for
    // answer(), throw at once, throw after 25 s, or let it pass.
    enum class Reply { held, refuses, failsSlowly, works };
    PromptingBackend(test::FakeClock& clock, Reply reply) : clock_(clock), reply_(reply) {}

    Future<std::optional<std::string>> read(std::string key) override {
        co_await ask();
        co_return co_await MemorySecureStorageBackend::read(key);
    }
    Future<void> write(std::string key, std::string value) override {
        co_await ask();
        co_await MemorySecureStorageBackend::write(key, value);
    }
    Future<void> remove(std::string key) override {
        co_await ask();
        co_await MemorySecureStorageBackend::remove(key);
    }
    bool isPersistent() const override { return true; }
    Future<StoreReadiness> readiness() override { return Future<StoreReadiness>::ready(readinessAnswer); }
    // What the desktop says of the store before anything touches it.
    StoreReadiness readinessAnswer = StoreReadiness::open;
    // The user answers the prompt: held calls go on, and later ones are answered at once.
    void answer() {
        // Set before the held calls are released, so that a follow-up call made by resumed work is
        // not held in its turn.
        reply_ = Reply::works;
        for (auto& p : held_) p.setValue();
        held_.clear();
    }
    // Looks into the store itself without going through ask(), so it neither waits for the prompt
    // nor adds to calls.
    std::optional<std::string> stored(const std::string& key) { return MemorySecureStorageBackend::read(key).result(); }
    int calls = 0;

private:
    Future<void> ask() {
        // Counted before the outcome is known, so refused and held questions count too; tests use
        // this to prove how often the user could have been asked.
        ++calls;
        switch (reply_) {
        case Reply::held: {
            Promise<void> p;
            // Copies of a promise share one state, so setting the stored copy in answer()
            // completes the future awaited here.
            held_.push_back(p);
            co_await p.future();
            break;
        }
        case Reply::refuses:
            // A type of its own lets the service tell a refusal, which must not be repeated, from
            // an ordinary error that may be retried.
            throw SecureStorageRefused("Secure storage error 4: the prompt was dismissed");
        case Reply::failsSlowly:
            // The wait passes on the fake clock before an ordinary error, so only the time taken
            // can tell the service that a prompt may have been left open.
            co_await delay(clock_, std::chrono::seconds(25));
            throw std::runtime_error("Secure storage error 7: no reply");
        case Reply::works:
            break;
        }
    }
    test::FakeClock& clock_;
    Reply reply_;
    std::vector<Promise<void>> held_;
};

// Until the store answers, nothing waits on it: writes and deletes are kept in memory (reads of
// them answered from there), then moved into the store in their order.
TEST_F(SecureStorageServiceTest, ValuesWaitInMemoryUntilTheStoreAnswersThenMoveIntoIt) {
    auto prompting = std::make_shared<PromptingBackend>(clock, PromptingBackend::Reply::held);
    SecureStorageService service(prompting, &clock);
    auto init = service.init();
    // However far the clock moves, the self-test's first question stays held, so init() cannot
    // finish until answer() is called.
    clock.advance(10ms);
    EXPECT_FALSE(init.isReady());
    EXPECT_TRUE(service.isWaitingForStore());
    finish(service.saveAuthToken("first"));
    finish(service.saveAuthToken("kept while waiting"));
    // A write followed by a delete of the same key checks that the order is kept: moved in the
    // wrong order, the secret would end up in the store after all.
    finish(service.writeSecret("link secret"));
    finish(service.deleteSecret());
    EXPECT_EQ(finish(service.getAuthToken()), std::optional<std::string>("kept while waiting"));
    EXPECT_FALSE(finish(service.readSecret()));
    // A key the store alone knows is read once it answers.
    auto refresh = service.getRefreshToken();
    // Memory holds nothing for this key and cannot know whether the store does, so the read has to
    // wait instead of reporting that there is no value.
    clock.advance(100ms);
    EXPECT_FALSE(refresh.isReady());
    EXPECT_FALSE(prompting->stored("auth_token")) << "nothing reaches the store before it answers";

    prompting->answer();
    // init() completes only after the waiting values have moved, so the store can be checked
    // directly afterwards.
    finish(std::move(init));
    EXPECT_FALSE(service.isWaitingForStore());
    EXPECT_TRUE(service.isPersistent());
    EXPECT_FALSE(finish(std::move(refresh)));
    EXPECT_EQ(prompting->stored("auth_token"), std::optional<std::string>("kept while waiting"));
    EXPECT_FALSE(prompting->stored("dru_link"));
    // With the store open, a save goes straight into it and no longer waits in memory.
    finish(service.saveUserEmail("after@example.com"));
    EXPECT_EQ(prompting->stored("user_email"), std::optional<std::string>("after@example.com"));
    for (const auto& [level, text] : lines.all) {
        EXPECT_EQ(text.find("kept while waiting"), std::string::npos) << text;
        EXPECT_EQ(text.find("link secret"), std::string::npos) << text;
    }
}

// A refused prompt, or a failure after a long wait (a prompt left open), is not put to the user
// again: one self-test attempt, then memory for the run; quick failures are retried as before.
TEST_F(SecureStorageServiceTest, ARefusedOrLongUnansweredPromptIsNeverShownAgain) {
    for (const auto reply : {PromptingBackend::Reply::refuses, PromptingBackend::Reply::failsSlowly}) {
        SCOPED_TRACE(static_cast<int>(reply));
        auto prompting = std::make_shared<PromptingBackend>(clock, reply);
        SecureStorageService service(prompting, &clock);
        auto init = service.init();
        // Made before init() has been waited for, so the value must outlive the failed self-test
        // and still be readable from memory.
        finish(service.saveAuthToken("token"));
        // Steps of 1 s, up to 100 s, leave room for the 25 s the slow failure takes.
        for (int i = 0; i < 100 && !init.isReady(); ++i) clock.advance(1s);
        ASSERT_TRUE(init.isReady());
        init.result();
        // The self-test's first call is the only one; a retry, or moving the saved token into the
        // store, would raise the count.
        EXPECT_EQ(prompting->calls, 1) << "one question to the store";
        EXPECT_FALSE(service.isPersistent());
        EXPECT_EQ(finish(service.getAuthToken()), std::optional<std::string>("token"));
        finish(service.saveRefreshToken("refresh"));
        EXPECT_EQ(prompting->calls, 1);
    }
}

// A store that passed its self-test and refuses later is not asked again either: the operation
// completes in memory, and so do the following ones.
TEST_F(SecureStorageServiceTest, ARefusalOfAnOperationKeepsTheRunInMemory) {
    auto refusing = std::make_shared<PromptingBackend>(clock, PromptingBackend::Reply::refuses);
    SecureStorageService service(refusing, &clock);
    // Without init() the save itself is the first contact with the store. The refusal is absorbed:
    // the save completes in memory and the caller sees no error.
    finish(service.saveAuthToken("token"));
    EXPECT_EQ(refusing->calls, 1);
    EXPECT_FALSE(service.isPersistent());
    EXPECT_EQ(finish(service.getAuthToken()), std::optional<std::string>("token"));
    EXPECT_EQ(refusing->calls, 1);
    EXPECT_EQ(lines.count(LogLevel::error, ""), 0);
}

// A keyring that would ask first (locked, or not made yet) is not touched at start: reads find
// nothing, other writes wait in memory, and the sign-in, the user's own act, opens it.
TEST_F(SecureStorageServiceTest, AStoreThatWouldAskIsOpenedOnlyByASignIn) {
    // This store would answer if asked, so only the readiness reported beforehand keeps the
    // service from touching it; the call count further down shows that it did.
    auto prompting = std::make_shared<PromptingBackend>(clock, PromptingBackend::Reply::works);
    prompting->readinessAnswer = StoreReadiness::needsUser;
    SecureStorageService service(prompting, &clock);
    int notKept = 0;
    service.whenSignInNotKept([&] { ++notKept; });
    finish(service.init());
    EXPECT_TRUE(service.isWaitingForSignIn());
    // Nothing is being asked of the user yet, so an unknown key reads as absent at once instead of
    // waiting as it does during an open prompt.
    EXPECT_FALSE(finish(service.getAuthToken()));
    EXPECT_FALSE(finish(service.getSyncData()));
    finish(service.setPublicProfileListIds({"l1"}));
    EXPECT_EQ(finish(service.getPublicProfileListIds()), std::vector<std::string>{"l1"});
    EXPECT_EQ(prompting->calls, 0) << "no question to the store at start";

    // Saving the auth token is what counts as the sign-in. It opens the store, and the list ids
    // saved earlier move in along with the token.
    finish(service.saveAuthToken("signed-in"));
    EXPECT_FALSE(service.isWaitingForSignIn());
    EXPECT_TRUE(service.isPersistent());
    EXPECT_EQ(prompting->stored("auth_token"), std::optional<std::string>("signed-in"));
    EXPECT_TRUE(prompting->stored("public_profile_list_ids")) << "what waited moved in";
    EXPECT_EQ(notKept, 0);
}

// "Sign-in not kept" is said when a sign-in is made that cannot be kept, once, and never at a
// start without a sign-in: no store at all, a store that fails its self-test, or a refused unlock.
TEST_F(SecureStorageServiceTest, ASignInThatCannotBeKeptIsToldOnceAndOnlyThen) {
    struct Case {
        const char* name;
        StoreReadiness readiness;
        PromptingBackend::Reply reply;
    } cases[] = {
        {"no keyring service", StoreReadiness::unavailable, PromptingBackend::Reply::works},
        {"a store that fails", StoreReadiness::open, PromptingBackend::Reply::refuses},
        {"the unlock refused at the sign-in", StoreReadiness::needsUser, PromptingBackend::Reply::refuses},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto prompting = std::make_shared<PromptingBackend>(clock, c.reply);
        prompting->readinessAnswer = c.readiness;
        SecureStorageService service(prompting, &clock);
        int notKept = 0;
        service.whenSignInNotKept([&] { ++notKept; });
        auto init = service.init();
        for (int i = 0; i < 100 && !init.isReady(); ++i) clock.advance(1s);
        init.result();
        EXPECT_EQ(finish(service.getAuthToken()), std::nullopt);
        // Saving some other secret in memory gives no notice; only saving the sign-in does.
        finish(service.writeSecret("link"));
        EXPECT_EQ(notKept, 0) << "nothing to tell before a sign-in";
        // The sign-in, its refresh token and a later token renewal are three saves that cannot be
        // kept, but the listener hears of it once.
        finish(service.saveAuthToken("token"));
        finish(service.saveRefreshToken("refresh"));
        finish(service.saveAuthToken("refreshed later"));
        EXPECT_EQ(notKept, 1);
        EXPECT_FALSE(service.isPersistent());
        EXPECT_EQ(finish(service.getAuthToken()), std::optional<std::string>("refreshed later"));
        int late = 0;
        service.whenSignInNotKept([&] { ++late; });
        EXPECT_EQ(late, 1) << "a listener that comes later hears it at once";
    }
}

TEST(AsyncLockTest, WaitersGetTheLockInTheOrderTheyAsked) {
    AsyncLock lock;
    std::vector<int> order;
    std::vector<Future<void>> runs;
    // Each element is default-constructed with a state of its own; filling the vector with copies
    // of one promise would open all the gates together.
    std::vector<Promise<void>> gates(3);
    for (int i = 0; i < 3; ++i) {
        // The lambda takes parameters and captures nothing because it is a temporary, gone at the
        // end of this statement while the coroutine lives on. Parameters are kept in the
        // coroutine's frame; captures would dangle.
        runs.push_back([](AsyncLock& lock, std::vector<int>& order, Promise<void> gate, int i) -> Future<void> {
            co_await lock.acquire();
            // Releases the lock when the coroutine's scope ends, which is after its gate opens, so
            // each gate decides how long its run holds the lock.
            AsyncLock::Held held(lock);
            order.push_back(i);
            co_await gate.future();
        }(lock, order, gates[i], i));
    }
    // The first run takes the free lock within its own call and records itself; the other two are
    // queued.
    EXPECT_EQ(order, std::vector<int>{0});
    EXPECT_EQ(lock.waiting(), 2u);
    gates[0].setValue();
    // Setting a gate only makes the waiting coroutine due; it continues when the due resumptions
    // are run.
    runDueResumptions();
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    gates[2].setValue();  // the third cannot pass the second
    runDueResumptions();
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    // Run 1 ends and passes the lock to run 2, whose gate is already open, so both finish in this
    // one round and the lock is left free.
    gates[1].setValue();
    runDueResumptions();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(lock.isLocked());
    for (auto& r : runs) r.result();
}

}  // namespace
}  // namespace tallyhorn
