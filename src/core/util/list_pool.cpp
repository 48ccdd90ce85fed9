/*
 * Gets and frees the chunks behind the pool's blocks. When the current chunk lacks room,
 * allocate() calls refill(), which retires that chunk before installing the next. Whichever of
 * retire() and free() brings a chunk's count to zero gives it back.
 */
#include "core/util/list_pool.h"

#include <algorithm>
#include <new>

namespace tallyhorn {

namespace {
// The count a chunk starts at while its pool uses it (see Chunk).
constexpr std::size_t kOpen = static_cast<std::size_t>(-1) / 2;
constexpr std::size_t kHeadBytes = (sizeof(ListPool::Chunk) + ListPool::kAlign - 1) & ~(ListPool::kAlign - 1);
static_assert(ListPool::kLargestBlock <= ListPool::kChunkBytes - kHeadBytes);
static_assert(ListPool::kFirstChunkBytes <= ListPool::kChunkBytes);
static_assert(ListPool::kAlign <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "chunks come from the plain heap");
}  // namespace

constinit thread_local ListPool* ListPool::current_ = nullptr;
constinit std::atomic<std::size_t> ListPool::chunksHeld_{0};

void ListPool::refill(std::size_t bytes) {
    const std::size_t size = std::max(nextChunkBytes_, kHeadBytes + bytes);
    void* raw = ::operator new(size);
    // Comes after the allocation, so that if that throws the pool still has its current chunk
    // intact.
    retire();
    chunksHeld_.fetch_add(1, std::memory_order_relaxed);
    chunk_ = ::new (raw) Chunk{{kOpen}, size};
    next_ = static_cast<char*>(raw) + kHeadBytes;
    left_ = size - kHeadBytes;
    handedOut_ = 0;
    nextChunkBytes_ = std::min(kChunkBytes, 2 * size);
}

void ListPool::giveBack(Chunk* chunk) noexcept {
    // Read before the destructor ends the chunk's life, for the sized delete below.
    [[maybe_unused]] const std::size_t size = chunk->bytes;
    chunk->~Chunk();
    // Compilers without sized deallocation (clang before 19 by default) free it unsized.
#if defined(__cpp_sized_deallocation)
    ::operator delete(static_cast<void*>(chunk), size);
#else
    ::operator delete(static_cast<void*>(chunk));
#endif
    chunksHeld_.fetch_sub(1, std::memory_order_relaxed);
}

void ListPool::retire() noexcept {
    if (!chunk_) return;
    // With 5 blocks handed out and 2 freed, the count is kOpen - 2; taking off kOpen - 5 leaves
    // the 3 still in use.
    const std::size_t drop = kOpen - handedOut_;
    if (chunk_->live.fetch_sub(drop, std::memory_order_acq_rel) == drop) giveBack(chunk_);
    chunk_ = nullptr;
    next_ = nullptr;
    left_ = 0;
    handedOut_ = 0;
}

}  // namespace tallyhorn
