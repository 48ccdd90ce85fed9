#include "core/util/memory_return.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Declared weak: the programs link the replacement allocator, the core's tests may not.
extern "C" void mi_collect(bool force) __attribute__((weak));

namespace tallyhorn {

void returnFreedMemory() {
    if (mi_collect) {
        mi_collect(true);
        return;
    }
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace tallyhorn
