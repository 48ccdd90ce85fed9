#include "core/util/memory_return.h"
#include "core/util/parallel_tasks.h"

#include <atomic>
#include <cstdlib>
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

std::mutex& promptMutex() {
    static std::mutex m;
    return m;
}
int promptWindows = 0;     // under promptMutex
long allocatorsDelay = 0;  // the delay put back when the last window closes

bool haveMimalloc() { return mi_collect && mi_option_get && mi_option_set; }

void collectThisThread() {
    PromptMemoryReturn prompt;
    mi_collect(true);
}
#endif

std::atomic<void (*)()> handBackScheduler{nullptr};

// The C library's trim, or the program's request for one when it hands memory back only once idle.
void trimOrAskForTrim() {
#if defined(__GLIBC__)
    if (void (*schedule)() = handBackScheduler.load(std::memory_order_acquire))
        schedule();
    else
        malloc_trim(0);
#endif
}

}  // namespace

PromptMemoryReturn::PromptMemoryReturn() {
#if defined(TALLYHORN_HAS_MIMALLOC_API)
    if (!haveMimalloc()) return;
    std::lock_guard<std::mutex> lock(promptMutex());
    if (promptWindows++ == 0) {
        allocatorsDelay = mi_option_get(kHandBackDelay);
        mi_option_set(kHandBackDelay, 0);
    }
#endif
}

PromptMemoryReturn::~PromptMemoryReturn() {
#if defined(TALLYHORN_HAS_MIMALLOC_API)
    if (!haveMimalloc()) return;
    std::lock_guard<std::mutex> lock(promptMutex());
    if (--promptWindows == 0) mi_option_set(kHandBackDelay, allocatorsDelay);
#endif
}

void returnThisThreadsFreedMemory() {
#if defined(TALLYHORN_HAS_MIMALLOC_API)
    if (haveMimalloc()) {
        collectThisThread();
        return;
    }
#endif
    trimOrAskForTrim();
}

void setHandBackScheduler(void (*schedule)()) { handBackScheduler.store(schedule, std::memory_order_release); }

void handBackFreedMemoryNow() {
#if defined(TALLYHORN_HAS_MIMALLOC_API)
    if (haveMimalloc()) return returnFreedMemory();
#endif
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void setUpAllocator() {
#if defined(__GLIBC__)
    if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, 4);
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
