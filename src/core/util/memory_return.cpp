#include "core/util/memory_return.h"
#include "core/util/parallel_tasks.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if __has_include(<mimalloc.h>)
#include <mimalloc.h>
// Declared weak: the programs link the replacement allocator, the sanitizer builds do not.
mi_decl_export void mi_collect(bool force) mi_attr_noexcept __attribute__((weak));
mi_decl_export void mi_option_set(mi_option_t option, long value) mi_attr_noexcept __attribute__((weak));
#define TALLYHORN_HAS_MIMALLOC_API 1
#endif

namespace tallyhorn {

void configureAllocator() {
#if defined(TALLYHORN_HAS_MIMALLOC_API)
    if (!mi_option_set) return;
    // Pages that fall empty go back to the system at once instead of after a short delay: the
    // delay is only checked again when the heap is next used, so after a list closes the freed
    // game data stayed resident while the program sat at the home screen.
#if MI_MALLOC_VERSION >= 210
    mi_option_set(mi_option_purge_delay, 0);
#else
    mi_option_set(mi_option_decommit_delay, 0);
#endif
#endif
}

void returnThisThreadsFreedMemory() {
#if defined(TALLYHORN_HAS_MIMALLOC_API)
    if (mi_collect) {
        mi_collect(true);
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
    if (mi_collect) runOnEachPoolThread([] { mi_collect(true); });
#endif
}

}  // namespace tallyhorn
