#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace tallyhorn {

// An immutable list of game-data records that copies of its holder share. A null list stands
// for "absent", which some readers keep apart from "empty"; every accessor treats an absent
// list as empty, so callers only ask isAbsent() where the difference matters.
template <typename T>
class SharedList {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;

    SharedList() = default;
    // Empty lists share one instance: game data holds many, and they are never changed.
    // A list is never changed once shared, so it keeps no room to grow: a list built by appends
    // would otherwise hold up to as much again for as long as the game data is loaded.
    SharedList(std::vector<T> items)
        : items_(items.empty() ? sharedEmpty() : std::make_shared<const std::vector<T>>(shrunk(std::move(items)))) {}
    SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}

    // A present list with no items.
    static SharedList empty_list() { return SharedList(std::vector<T>{}); }
    // An absent list.
    static SharedList absent() { return SharedList(); }

    bool isAbsent() const { return !items_; }
    bool isPresent() const { return static_cast<bool>(items_); }
    bool empty() const { return !items_ || items_->empty(); }
    std::size_t size() const { return items_ ? items_->size() : 0; }

    const_iterator begin() const { return items_ ? items_->begin() : emptyVector().begin(); }
    const_iterator end() const { return items_ ? items_->end() : emptyVector().end(); }
    const T& operator[](std::size_t i) const { return (*items_)[i]; }
    const T& front() const { return items_->front(); }
    const T& back() const { return items_->back(); }

    // The items as a vector; empty when absent.
    const std::vector<T>& items() const { return items_ ? *items_ : emptyVector(); }
    std::vector<T> toVector() const { return items(); }
    // Whether two lists are the same object (the engine's caches key on identity).
    const void* identity() const { return items_.get(); }

    friend bool operator==(const SharedList& a, const SharedList& b) {
        if (a.items_ == b.items_) return true;
        if (!a.items_ || !b.items_) return false;
        return *a.items_ == *b.items_;
    }

private:
    static std::vector<T> shrunk(std::vector<T> items) {
        if (items.capacity() > items.size()) items.shrink_to_fit();
        return items;
    }
    // The shared empty list owns nothing (an aliasing pointer without a control block), so
    // copying or dropping it touches no reference count: game data builds and frees a great many
    // of them, and a count they all shared would be one cache line written by every thread.
    static std::shared_ptr<const std::vector<T>> sharedEmpty() {
        return std::shared_ptr<const std::vector<T>>(std::shared_ptr<void>(), &emptyVector());
    }
    // Never destroyed: a list held by a static object may outlive any static of this header.
    static const std::vector<T>& emptyVector() {
        static const std::vector<T>* none = new std::vector<T>();
        return *none;
    }
    std::shared_ptr<const std::vector<T>> items_;
};

}  // namespace tallyhorn
