#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/util/list_pool.h"

namespace tallyhorn {

// An immutable list of game-data records that copies of its holder share. A null list stands
// for "absent", which some readers keep apart from "empty"; every accessor treats an absent
// list as empty, so callers only ask isAbsent() where the difference matters.
//
// A list is one block: its reference count, its size and its items inline. Game data holds tens
// of thousands of lists, and letting a model go is a large part of replacing it; one block per
// list halves the allocations of building it and the frees of dropping it. Copies and drops may
// happen on several threads at once (lists are read on workers and freed in the background).
// While a ListPool scope is open on the thread, blocks come from its pool (see list_pool.h).
template <typename T>
class SharedList {
    // 16 bytes: a count and a size of 32 bits are far beyond any list, and leave room for the
    // pool chunk the block lies in (null for a block from the heap).
    struct Head {
        std::atomic<std::uint32_t> refs;
        std::uint32_t size;
        ListPool::Chunk* chunk;
    };

public:
    using value_type = T;
    using const_iterator = const T*;

    SharedList() = default;
    // Empty lists share one block: game data holds many, and they are never changed.
    SharedList(std::vector<T> items)
        : head_(items.empty() ? emptyHead() : build(std::make_move_iterator(items.begin()), items.size())) {}
    SharedList(std::initializer_list<T> items)
        : head_(items.size() == 0 ? emptyHead() : build(items.begin(), items.size())) {}

    // Items gathered in the block the list will own, so that the list takes them as they lie:
    // a reader that counts a wrapper's items reserves exactly that room and reads each into its
    // slot, with no buffer besides and no move of the items. A vector's appends, in short.
    class Builder {
    public:
        Builder() = default;
        Builder(Builder&& o) noexcept : head_(std::exchange(o.head_, nullptr)), capacity_(std::exchange(o.capacity_, 0)) {}
        Builder& operator=(Builder&& o) noexcept {
            if (this != &o) {
                if (head_) discard();
                head_ = std::exchange(o.head_, nullptr);
                capacity_ = std::exchange(o.capacity_, 0);
            }
            return *this;
        }
        // The test first: a reader's builders are nearly all left empty, and the call to free a
        // block costs more than the test when made for each of them.
        ~Builder() {
            if (head_) discard();
        }

        bool empty() const { return size() == 0; }
        std::size_t size() const { return head_ ? head_->size : 0; }
        std::size_t capacity() const { return capacity_; }
        T* begin() { return head_ ? itemsOf(head_) : nullptr; }
        T* end() { return begin() + size(); }
        const T* begin() const { return head_ ? itemsOf(head_) : nullptr; }
        const T* end() const { return begin() + size(); }
        T& operator[](std::size_t i) { return itemsOf(head_)[i]; }
        const T& operator[](std::size_t i) const { return itemsOf(head_)[i]; }
        T& back() { return itemsOf(head_)[head_->size - 1]; }

        // Room for `n` items in all, exactly: the list keeps the block as it is.
        void reserve(std::size_t n) {
            if (n > capacity_) regrow(n);
        }
        template <typename... Args>
        T& emplace_back(Args&&... args) {
            if (size() == capacity_) regrow(capacity_ ? 2 * capacity_ : 4);
            T* slot = itemsOf(head_) + head_->size;
            ::new (static_cast<void*>(slot)) T(std::forward<Args>(args)...);
            ++head_->size;
            return *slot;
        }
        void push_back(const T& item) { emplace_back(item); }
        void push_back(T&& item) { emplace_back(std::move(item)); }

    private:
        friend class SharedList;
        // The block, holding exactly its items (moved once more only when appends left room).
        Head* take() {
            if (empty()) {
                discard();
                return emptyHead();
            }
            if (capacity_ != head_->size) regrow(head_->size);
            capacity_ = 0;
            return std::exchange(head_, nullptr);
        }
        void regrow(std::size_t n) {
            Head* grown = allocate(n);
            if (head_) {
                try {
                    if constexpr (std::is_nothrow_move_constructible_v<T>)
                        std::uninitialized_copy_n(std::make_move_iterator(itemsOf(head_)), head_->size, itemsOf(grown));
                    else
                        std::uninitialized_copy_n(itemsOf(head_), head_->size, itemsOf(grown));
                } catch (...) {
                    freeBlock(grown, n);
                    throw;
                }
                grown->size = head_->size;
                discard();
            }
            head_ = grown;
            capacity_ = n;
        }
        void discard() {
            if (!head_) return;
            std::destroy_n(itemsOf(head_), head_->size);
            freeBlock(head_, capacity_);
            head_ = nullptr;
            capacity_ = 0;
        }
        Head* head_ = nullptr;
        std::size_t capacity_ = 0;
    };
    SharedList(Builder&& items) : head_(items.take()) {}

    SharedList(const SharedList& other) noexcept : head_(other.head_) { retain(head_); }
    SharedList(SharedList&& other) noexcept : head_(other.head_) { other.head_ = nullptr; }
    SharedList& operator=(const SharedList& other) noexcept {
        retain(other.head_);
        release(head_);
        head_ = other.head_;
        return *this;
    }
    SharedList& operator=(SharedList&& other) noexcept {
        if (this != &other) {
            release(head_);
            head_ = other.head_;
            other.head_ = nullptr;
        }
        return *this;
    }
    ~SharedList() { release(head_); }

    // A present list with no items.
    static SharedList empty_list() { return SharedList(std::vector<T>{}); }
    // An absent list.
    static SharedList absent() { return SharedList(); }

    bool isAbsent() const { return !head_; }
    bool isPresent() const { return head_ != nullptr; }
    bool empty() const { return size() == 0; }
    std::size_t size() const { return head_ ? head_->size : 0; }
    // The slots the list's block holds: exactly its items, as a list never grows after it is
    // built, and whatever room the vector it came from had is left behind with that vector.
    std::size_t capacity() const { return size(); }

    // One test each: the engine's walks call these in their inner loops.
    const_iterator begin() const { return head_ ? itemsOf(head_) : nullptr; }
    const_iterator end() const { return head_ ? itemsOf(head_) + head_->size : nullptr; }
    const T& operator[](std::size_t i) const { return itemsOf(head_)[i]; }
    const T& front() const { return itemsOf(head_)[0]; }
    const T& back() const { return itemsOf(head_)[head_->size - 1]; }
    // The items, contiguous; null when the list is absent.
    const T* data() const { return begin(); }

    // The items as a view; empty when absent. The view lives as long as some copy of the list.
    std::span<const T> items() const { return std::span<const T>(data(), size()); }
    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }
    // Whether two lists are the same object (the engine's caches key on identity).
    const void* identity() const { return head_; }

    friend bool operator==(const SharedList& a, const SharedList& b) {
        if (a.head_ == b.head_) return true;
        if (!a.head_ || !b.head_) return false;
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // Computed where they are used, not as class constants: a record may hold a list of its own
    // type, which is incomplete where the list is declared.
    static constexpr std::size_t itemsOffset() {
        return (sizeof(Head) + alignof(T) - 1) / alignof(T) * alignof(T);
    }
    static constexpr std::size_t blockBytes(std::size_t n) { return itemsOffset() + n * sizeof(T); }
    static constexpr bool overAligned() {
        return alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__ || alignof(Head) > __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    }
    static constexpr std::align_val_t blockAlign() {
        return std::align_val_t(alignof(T) > alignof(Head) ? alignof(T) : alignof(Head));
    }

    // The first slot after the head; for the shared empty block, a place inside its padding
    // that begin() and end() both name.
    static T* itemsOf(Head* head) {
        static_assert(itemsOffset() <= sizeof(EmptyBlock), "an item type aligned past the empty block's padding");
        return reinterpret_cast<T*>(reinterpret_cast<char*>(head) + itemsOffset());
    }

    // A block for `n` items holding none yet, counted once; from the thread's pool while one is
    // open and the block fits a chunk.
    static Head* allocate(std::size_t n) {
        if constexpr (!overAligned() && alignof(T) <= ListPool::kAlign) {
            if (ListPool* pool = ListPool::current()) {
                ListPool::Chunk* chunk = nullptr;
                if (void* raw = pool->allocate(blockBytes(n), chunk)) return ::new (raw) Head{1, 0, chunk};
            }
        }
        void* raw = overAligned() ? ::operator new(blockBytes(n), blockAlign()) : ::operator new(blockBytes(n));
        return ::new (raw) Head{1, 0, nullptr};
    }
    template <typename It>
    static Head* build(It first, std::size_t n) {
        Head* head = allocate(n);
        try {
            // On a throw it destroys the items it made; the block is freed below.
            std::uninitialized_copy_n(first, n, itemsOf(head));
        } catch (...) {
            freeBlock(head, n);
            throw;
        }
        head->size = static_cast<std::uint32_t>(n);
        return head;
    }
    // `n`: the slots the block was made for. Compilers without sized deallocation (clang before
    // 19 by default) free it unsized.
    static void freeBlock(Head* head, [[maybe_unused]] std::size_t n) {
        ListPool::Chunk* chunk = head->chunk;
        head->~Head();
        if (chunk) {
            ListPool::free(chunk);
            return;
        }
#if defined(__cpp_sized_deallocation)
        if constexpr (overAligned())
            ::operator delete(static_cast<void*>(head), blockBytes(n), blockAlign());
        else
            ::operator delete(static_cast<void*>(head), blockBytes(n));
#else
        if constexpr (overAligned())
            ::operator delete(static_cast<void*>(head), blockAlign());
        else
            ::operator delete(static_cast<void*>(head));
#endif
    }

    // The shared empty block is never counted, so copying or dropping an empty list writes
    // nothing: game data builds and frees a great many of them, and a count they all shared would
    // be one cache line written by every thread.
    static void retain(Head* head) {
        if (head && head != emptyHead()) head->refs.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(Head* head) {
        if (!head || head == emptyHead()) return;
        // The last holder sees every other holder's reads of the items before it destroys them.
        // A sole holder, as nearly every list of a model being let go is, needs no locked count
        // down: no other holder is left that could take a copy meanwhile.
        if (head->refs.load(std::memory_order_acquire) != 1 &&
            head->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        const std::size_t n = head->size;
        std::destroy_n(itemsOf(head), n);
        freeBlock(head, n);
    }

    // Constant-initialised and never destroyed: a list held by a static object may outlive any
    // other static of this header.
    // Padded so that its first slot lies inside it for items aligned up to 64 bytes.
    struct alignas(64) EmptyBlock {
        Head head;
        unsigned char padding[64];
    };
    static Head* emptyHead() { return &emptyBlock_.head; }
    static inline constinit EmptyBlock emptyBlock_{{0, 0, nullptr}, {}};

    Head* head_ = nullptr;
};

}  // namespace tallyhorn
