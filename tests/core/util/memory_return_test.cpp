// The prompt hand-back scopes: the allocator hands empty pages back at once while any is open,
// from any thread, and gets back its own delay when the last one closes.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/util/memory_return.h"

#if __has_include(<mimalloc.h>)
#include <mimalloc.h>
mi_decl_export long mi_option_get(mi_option_t option) __attribute__((weak));
mi_decl_export void mi_option_set(mi_option_t option, long value) __attribute__((weak));
#define MEMORY_RETURN_TEST_HAS_MIMALLOC 1
#endif

namespace tallyhorn {
namespace {

#if defined(MEMORY_RETURN_TEST_HAS_MIMALLOC)
#if MI_MALLOC_VERSION >= 210
constexpr mi_option_t kTestedDelay = mi_option_purge_delay;
#else
constexpr mi_option_t kTestedDelay = mi_option_decommit_delay;
#endif

TEST(PromptMemoryReturn, OpenScopesSetTheDelayToNoughtAndTheLastToCloseGivesItsOwnBack) {
    if (!mi_option_get || !mi_option_set) GTEST_SKIP() << "the allocator is not linked";
    // A hand-back that an earlier test started on a pool thread may still hold a scope open.
    for (int i = 0; i < 5000 && mi_option_get(kTestedDelay) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const long before = mi_option_get(kTestedDelay);
    mi_option_set(kTestedDelay, 37);  // not the default: what is given back is what was there
    {
        auto outer = std::make_unique<PromptMemoryReturn>();
        EXPECT_EQ(mi_option_get(kTestedDelay), 0);
        {
            PromptMemoryReturn inner;
            EXPECT_EQ(mi_option_get(kTestedDelay), 0);
        }
        EXPECT_EQ(mi_option_get(kTestedDelay), 0) << "the outer one is still open";
        // Scopes opened and closed on other threads meanwhile, overlapping each other and
        // handing their memory back.
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([] {
                for (int i = 0; i < 200; ++i) {
                    PromptMemoryReturn scope;
                    if (i % 50 == 0) returnThisThreadsFreedMemory();
                }
            });
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(mi_option_get(kTestedDelay), 0);
        outer.reset();
    }
    EXPECT_EQ(mi_option_get(kTestedDelay), 37);
    returnThisThreadsFreedMemory();  // a scope of its own
    EXPECT_EQ(mi_option_get(kTestedDelay), 37);
    mi_option_set(kTestedDelay, before);
}
#endif

}  // namespace
}  // namespace tallyhorn
