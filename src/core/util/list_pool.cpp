#include "core/util/list_pool.h"

#include <algorithm>
#include <new>

namespace tallyhorn {

// At the start of each chunk. While a pool hands out its blocks the count stands at kOpen less
// the blocks freed so far, so that it cannot reach zero; at retire the pool takes off kOpen less
// the blocks it handed out, and the chunk goes when the count reaches zero, on whichever side.
struct ListPool::Chunk {
    std::atomic<std::size_t> live;
    std::size_t bytes;  // the whole chunk, its head included
};

namespace {
constexpr std::size_t kOpen = static_cast<std::size_t>(-1) / 2;
constexpr std::size_t kHeadBytes = (sizeof(ListPool::Chunk) + ListPool::kAlign - 1) & ~(ListPool::kAlign - 1);
static_assert(ListPool::kLargestBlock <= ListPool::kChunkBytes - kHeadBytes);
static_assert(ListPool::kFirstChunkBytes <= ListPool::kChunkBytes);
}  // namespace

constinit thread_local ListPool* ListPool::current_ = nullptr;
constinit std::atomic<std::size_t> ListPool::chunksHeld_{0};

void ListPool::refill(std::size_t bytes) {
    const std::size_t size = std::max(nextChunkBytes_, kHeadBytes + bytes);
    void* raw = ::operator new(size, std::align_val_t(kAlign));
    retire();
    chunksHeld_.fetch_add(1, std::memory_order_relaxed);
    chunk_ = ::new (raw) Chunk{{kOpen}, size};
    next_ = static_cast<char*>(raw) + kHeadBytes;
    left_ = size - kHeadBytes;
    handedOut_ = 0;
    nextChunkBytes_ = std::min(kChunkBytes, 2 * size);
}

namespace {
void freeChunk(ListPool::Chunk* chunk, std::atomic<std::size_t>& held) noexcept {
    const std::size_t size = chunk->bytes;
    chunk->~Chunk();
    ::operator delete(static_cast<void*>(chunk), size, std::align_val_t(ListPool::kAlign));
    held.fetch_sub(1, std::memory_order_relaxed);
}
}  // namespace

void ListPool::retire() noexcept {
    if (!chunk_) return;
    const std::size_t drop = kOpen - handedOut_;
    if (chunk_->live.fetch_sub(drop, std::memory_order_acq_rel) == drop) freeChunk(chunk_, chunksHeld_);
    chunk_ = nullptr;
    next_ = nullptr;
    left_ = 0;
    handedOut_ = 0;
}

void ListPool::free(Chunk* chunk) noexcept {
    if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1) freeChunk(chunk, chunksHeld_);
}

}  // namespace tallyhorn
