#include "core/util/memory_return.h"
#include "core/util/parallel_tasks.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if __has_include(<mimalloc.h>)
#include <mimalloc.h>
// Declared weak: the programs link the replacement allocator, the sanitizer builds do not.
mi_decl_export void mi_collect(bool force) mi_attr_noexcept __attribute__((weak));
mi_decl_export long mi_option_get(mi_option_t option) __attribute__((weak));
mi_decl_export void mi_option_set(mi_option_t option, long value) __attribute__((weak));
#define TALLYHORN_HAS_MIMALLOC_API 1
#endif

namespace tallyhorn {
namespace {

#if defined(TALLYHORN_HAS_MIMALLOC_API)
#if MI_MALLOC_VERSION >= 210
constexpr mi_option_t kHandBackDelay = mi_option_purge_delay;
#else
constexpr mi_option_t kHandBackDelay = mi_option_decommit_delay;
#endif

// The allocator hands a page that falls empty back to the system only after a delay, and looks
// at it again only when its heap is next used: after a list closes, the pages its freed game
// data leaves empty stayed resident while the program sat idle. A delay of nought while a
// thread hands its freed memory back makes them go at once; it stays nought only that long,
// since reading game data with it made the read half again as slow.
class PromptHandBack {
public:
    PromptHandBack() {
        std::lock_guard<std::mutex> lock(mutex());
        if (active()++ == 0) {
            kept() = mi_option_get(kHandBackDelay);
            mi_option_set(kHandBackDelay, 0);
        }
    }
    ~PromptHandBack() {
        std::lock_guard<std::mutex> lock(mutex());
        if (--active() == 0) mi_option_set(kHandBackDelay, kept());
    }
    PromptHandBack(const PromptHandBack&) = delete;
    PromptHandBack& operator=(const PromptHandBack&) = delete;

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static int& active() {
        static int n = 0;
        return n;
    }
    static long& kept() {
        static long delay = 0;
        return delay;
    }
};

bool haveMimalloc() { return mi_collect && mi_option_get && mi_option_set; }

void collectThisThread() {
    PromptHandBack prompt;
    mi_collect(true);
}
#endif

}  // namespace

void returnThisThreadsFreedMemory() {
#if defined(TALLYHORN_HAS_MIMALLOC_API)
    if (haveMimalloc()) {
        collectThisThread();
        return;
    }
#endif
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void returnFreedMemory() {
    returnThisThreadsFreedMemory();
#if defined(TALLYHORN_HAS_MIMALLOC_API)
    // Each thread has a heap of its own there; the C library's trim above covers every thread.
    if (haveMimalloc()) runOnEachPoolThread([] { collectThisThread(); });
#endif
}

}  // namespace tallyhorn
