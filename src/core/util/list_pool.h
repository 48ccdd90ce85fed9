#pragma once

#include <atomic>
#include <cstddef>

namespace tallyhorn {

// Room for the list blocks of one load, handed out in order from large chunks. A catalogue's
// reader builds some twenty thousand small lists; from the general heap each was an allocation
// scattered among blocks of its size class, and letting the model go visited them all over
// again in that scattered order. From a pool they lie in reading order, one after the next, and
// cost a pointer bump each.
//
// A block outlives the pool that made it: each is freed on its own, from any thread, and a chunk
// goes back to the heap once the pool has moved on from it and every block in it is freed. So a
// list kept after its model, as any list may be, keeps its chunk with it and nothing else.
// Chunks start small and grow, so that a small file's lists do not hold a large chunk's room.
//
// A pool belongs to one thread. The lists built there while a Scope is open come from it.
class ListPool {
public:
    // At the start of each chunk. While a pool hands out its blocks the count stands at a great
    // number less the blocks freed so far, so that it cannot reach zero; when the pool leaves the
    // chunk it takes off that number less the blocks it handed out, and the chunk goes when the
    // count reaches zero, on whichever side.
    struct Chunk {
        std::atomic<std::size_t> live;
        std::size_t bytes;  // the whole chunk, its head included
    };

    ListPool() noexcept = default;
    ListPool(const ListPool&) = delete;
    ListPool& operator=(const ListPool&) = delete;
    ~ListPool() { retire(); }

    // A block of `bytes` aligned to kAlign and the chunk it lies in, or null when it is too
    // large for a chunk, for the heap to take instead.
    void* allocate(std::size_t bytes, Chunk*& chunk) {
        bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
        if (bytes > kLargestBlock) return nullptr;
        if (bytes > left_) refill(bytes);
        void* block = next_;
        next_ += bytes;
        left_ -= bytes;
        ++handedOut_;
        chunk = chunk_;
        return block;
    }

    // Frees a block from a pool: its chunk goes once it holds no block and no pool uses it.
    static void free(Chunk* chunk) noexcept {
        if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1) giveBack(chunk);
    }

    // The pool of this thread's open scope, null when none is open.
    static ListPool* current() noexcept { return current_; }

    // The chunks of every pool not yet given back to the heap: what pooled lists hold.
    static std::size_t chunksHeld() noexcept { return chunksHeld_.load(std::memory_order_relaxed); }

    // Makes the lists built on this thread until it closes come from a pool (below).
    class Scope;

    // The alignment of every block: a pointer's, as every game-data record's is. Items aligned
    // further take their blocks from the heap. Steps of 16 bytes left half the blocks 8 bytes
    // longer than their lists.
    static constexpr std::size_t kAlign = alignof(void*);
    static constexpr std::size_t kFirstChunkBytes = 16 * 1024;
    static constexpr std::size_t kChunkBytes = 128 * 1024;
    static constexpr std::size_t kLargestBlock = kChunkBytes / 8;

private:
    // A chunk with room for at least `bytes`, the one before it left to its blocks.
    void refill(std::size_t bytes);
    // Leaves the current chunk to the blocks in it.
    void retire() noexcept;
    static void giveBack(Chunk* chunk) noexcept;

    Chunk* chunk_ = nullptr;
    char* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t handedOut_ = 0;  // blocks of the current chunk, counted here and added at retire
    std::size_t nextChunkBytes_ = kFirstChunkBytes;

    static constinit thread_local ListPool* current_;
    static constinit std::atomic<std::size_t> chunksHeld_;
};

// Makes the lists built on this thread until it closes come from a pool: the open scope's
// when there is one, so that a reader called inside another uses the outer one, or else a
// pool of its own.
class ListPool::Scope {
public:
    Scope() noexcept : outer_(current_) {
        if (!outer_) current_ = &own_;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() { current_ = outer_; }

private:
    ListPool* outer_;
    ListPool own_;
};

}  // namespace tallyhorn
