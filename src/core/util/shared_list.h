#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace tallyhorn {

// An immutable list of game-data records that copies of its holder share. A null list stands
// for "absent", which some readers keep apart from "empty"; every accessor treats an absent
// list as empty, so callers only ask isAbsent() where the difference matters.
//
// A list is one block: its reference count, its size and its items inline. Game data holds tens
// of thousands of lists, and letting a model go is a large part of replacing it; one block per
// list halves the allocations of building it and the frees of dropping it. Copies and drops may
// happen on several threads at once (lists are read on workers and freed in the background).
template <typename T>
class SharedList {
    struct Head {
        std::atomic<std::size_t> refs;
        std::size_t size;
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

    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }
    const T& operator[](std::size_t i) const { return itemsOf(head_)[i]; }
    const T& front() const { return itemsOf(head_)[0]; }
    const T& back() const { return itemsOf(head_)[head_->size - 1]; }
    // The items, contiguous; null when the list is empty or absent.
    const T* data() const { return head_ && head_->size ? itemsOf(head_) : nullptr; }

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

    static T* itemsOf(Head* head) {
        return std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(head) + itemsOffset()));
    }

    template <typename It>
    static Head* build(It first, std::size_t n) {
        void* raw = overAligned() ? ::operator new(blockBytes(n), blockAlign()) : ::operator new(blockBytes(n));
        Head* head = ::new (raw) Head{1, n};
        try {
            // On a throw it destroys the items it made; the block is freed below.
            std::uninitialized_copy_n(first, n, itemsOf(head));
        } catch (...) {
            freeBlock(head, n);
            throw;
        }
        return head;
    }
    static void freeBlock(Head* head, std::size_t n) {
        head->~Head();
        if constexpr (overAligned())
            ::operator delete(static_cast<void*>(head), blockBytes(n), blockAlign());
        else
            ::operator delete(static_cast<void*>(head), blockBytes(n));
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
        if (head->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        const std::size_t n = head->size;
        std::destroy_n(itemsOf(head), n);
        freeBlock(head, n);
    }

    // Constant-initialised and never destroyed: a list held by a static object may outlive any
    // other static of this header.
    static Head* emptyHead() { return &emptyBlock_; }
    static inline constinit Head emptyBlock_{0, 0};

    Head* head_ = nullptr;
};

}  // namespace tallyhorn
