#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>

namespace tallyhorn {

// A standard set or map that is one null pointer until something is put into it. Game data holds
// such containers in records of which nearly all keep them empty for good (a characteristic's
// tokens written by modifiers), and an empty standard tree is six words in every record that a
// load builds and frees. Copies are deep, as the container's own are; reading an empty one reads
// a shared empty container, so iterators from find() and end() compare as usual.
template <typename C>
class LazyContainer {
public:
    using container_type = C;
    using key_type = typename C::key_type;
    using value_type = typename C::value_type;
    using iterator = typename C::iterator;
    using const_iterator = typename C::const_iterator;
    using size_type = typename C::size_type;

    LazyContainer() = default;
    LazyContainer(C items) {
        if (!items.empty()) items_ = std::make_unique<C>(std::move(items));
    }
    LazyContainer(std::initializer_list<value_type> items) : LazyContainer(C(items)) {}
    LazyContainer(const LazyContainer& other) : items_(other.items_ ? std::make_unique<C>(*other.items_) : nullptr) {}
    LazyContainer(LazyContainer&&) noexcept = default;
    LazyContainer& operator=(const LazyContainer& other) {
        if (this != &other) items_ = other.items_ ? std::make_unique<C>(*other.items_) : nullptr;
        return *this;
    }
    LazyContainer& operator=(LazyContainer&&) noexcept = default;

    // The items as the standard container (a shared empty one while nothing was put in).
    const C& items() const { return items_ ? *items_ : none(); }
    operator const C&() const { return items(); }

    bool empty() const { return !items_ || items_->empty(); }
    size_type size() const { return items_ ? items_->size() : 0; }
    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }
    iterator begin() { return items_ ? items_->begin() : none().begin(); }
    iterator end() { return items_ ? items_->end() : none().end(); }

    size_type count(const key_type& key) const { return items_ ? items_->count(key) : 0; }
    const_iterator find(const key_type& key) const { return items().find(key); }
    iterator find(const key_type& key) { return items_ ? items_->find(key) : none().end(); }
    template <typename K>
    decltype(auto) at(const K& key) const { return items().at(key); }

    template <typename... Args>
    auto emplace(Args&&... args) { return own().emplace(std::forward<Args>(args)...); }
    template <typename V>
    auto insert(V&& value) { return own().insert(std::forward<V>(value)); }
    template <typename K>
    decltype(auto) operator[](K&& key) { return own()[std::forward<K>(key)]; }
    // `at` must be an iterator of this container's items.
    iterator erase(iterator at) { return items_->erase(at); }
    size_type erase(const key_type& key) { return items_ ? items_->erase(key) : 0; }
    void clear() { items_.reset(); }

    friend bool operator==(const LazyContainer& a, const LazyContainer& b) { return a.items() == b.items(); }
    friend bool operator==(const LazyContainer& a, const C& b) { return a.items() == b; }

private:
    C& own() {
        if (!items_) items_ = std::make_unique<C>();
        return *items_;
    }
    // Never destroyed, and never written: only its begin and end are handed out.
    static C& none() {
        static C* empty = new C();
        return *empty;
    }
    std::unique_ptr<C> items_;
};

}  // namespace tallyhorn
