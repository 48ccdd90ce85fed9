#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tallyhorn {

// One narrower type a service is also found under: an interface it implements or a part it owns,
// kept alive by the service.
struct ServiceFacet {
    std::type_index type;
    std::shared_ptr<void> service;

    template <class I, class T>
    static ServiceFacet of(const std::shared_ptr<T>& owner, I& part) {
        return {std::type_index(typeid(I)), std::shared_ptr<void>(owner, static_cast<void*>(&part))};
    }
};

// The process-wide registry of long-lived services, one per type. Services are created once at
// start-up and looked up by type; tests register their own and reset the registry afterwards.
// A service whose type has `serviceFacets(const std::shared_ptr<T>&)` (found by argument-dependent
// lookup) is registered under each facet it names as well, so that its users can ask for the
// narrow type they need; the facets go with the service when it is replaced or removed.
class ServiceRegistry {
public:
    static ServiceRegistry& shared();

    // Registers `service` under its type (and its facets), replacing an earlier one. A replaced
    // or removed service is destroyed after the lock is released: its destructor may look up
    // others.
    template <class T>
    T& put(std::shared_ptr<T> service) {
        std::vector<ServiceFacet> facets;
        if constexpr (requires { serviceFacets(service); }) facets = serviceFacets(service);
        std::vector<std::shared_ptr<void>> replaced;
        std::lock_guard guard(mutex_);
        T& ref = *service;
        const std::type_index type(typeid(T));
        dropFacetsOf(type, replaced);
        replaced.push_back(std::exchange(services_[type], std::move(service)));
        facetOwners_.erase(type);
        for (ServiceFacet& facet : facets) {
            replaced.push_back(std::exchange(services_[facet.type], std::move(facet.service)));
            facetOwners_.insert_or_assign(facet.type, type);
        }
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
        std::vector<std::shared_ptr<void>> removed;
        std::lock_guard guard(mutex_);
        const std::type_index type(typeid(T));
        auto it = services_.find(type);
        if (it == services_.end()) return false;
        dropFacetsOf(type, removed);
        removed.push_back(std::move(it->second));
        services_.erase(it);
        facetOwners_.erase(type);
        return true;
    }

    void reset() {
        std::unordered_map<std::type_index, std::shared_ptr<void>> dropped;
        std::lock_guard guard(mutex_);
        dropped.swap(services_);
        facetOwners_.clear();
    }

private:
    // Under the lock: takes out the facets registered with the service of `owner`.
    void dropFacetsOf(std::type_index owner, std::vector<std::shared_ptr<void>>& dropped) {
        for (auto it = facetOwners_.begin(); it != facetOwners_.end();) {
            if (it->second != owner) {
                ++it;
                continue;
            }
            if (auto found = services_.find(it->first); found != services_.end()) {
                dropped.push_back(std::move(found->second));
                services_.erase(found);
            }
            it = facetOwners_.erase(it);
        }
    }

    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
    // Facet type to the type of the service it was registered with.
    std::unordered_map<std::type_index, std::type_index> facetOwners_;
};

inline ServiceRegistry& ServiceRegistry::shared() {
    static ServiceRegistry registry;
    return registry;
}

}  // namespace tallyhorn
