#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace tallyhorn {

// The process-wide registry of long-lived services, one per type. Services are created once at
// start-up and looked up by type; tests register their own and reset the registry afterwards.
class ServiceRegistry {
public:
    static ServiceRegistry& shared();

    // Registers `service` under its type, replacing an earlier one. A replaced or removed
    // service is destroyed after the lock is released: its destructor may look up others.
    template <class T>
    T& put(std::shared_ptr<T> service) {
        std::shared_ptr<void> replaced;
        std::lock_guard guard(mutex_);
        T& ref = *service;
        replaced = std::exchange(services_[std::type_index(typeid(T))], std::move(service));
        return ref;
    }

    // The registered service of a type, or null.
    template <class T>
    T* find() const {
        std::lock_guard guard(mutex_);
        auto it = services_.find(std::type_index(typeid(T)));
        return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    template <class T>
    bool remove() {
        std::shared_ptr<void> removed;
        std::lock_guard guard(mutex_);
        auto it = services_.find(std::type_index(typeid(T)));
        if (it == services_.end()) return false;
        removed = std::move(it->second);
        services_.erase(it);
        return true;
    }

    void reset() {
        std::unordered_map<std::type_index, std::shared_ptr<void>> dropped;
        std::lock_guard guard(mutex_);
        dropped.swap(services_);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
};

inline ServiceRegistry& ServiceRegistry::shared() {
    static ServiceRegistry registry;
    return registry;
}

}  // namespace tallyhorn
