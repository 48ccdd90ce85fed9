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
// The program empties it in order (`reset`) before main returns; the registry itself is never
// destroyed, so that nothing left in it runs at static destruction, after the toolkit is gone.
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
        std::erase(order_, type);
        order_.push_back(type);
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
        std::erase(order_, type);
        return true;
    }

    // Removes every service, the newest first, each destroyed on its own outside the lock: a
    // service going may still find those registered before it (the ones it was built on), and
    // finds none of those already gone. A service registered while this runs goes too.
    void reset() {
        for (;;) {
            std::vector<std::shared_ptr<void>> dropped;
            {
                std::lock_guard guard(mutex_);
                if (services_.empty()) {
                    order_.clear();
                    facetOwners_.clear();
                    return;
                }
                if (order_.empty()) {
                    // Facets whose owner is gone already (cannot happen through put): all at once.
                    for (auto& [type, service] : services_) dropped.push_back(std::move(service));
                    services_.clear();
                    facetOwners_.clear();
                } else {
                    const std::type_index newest = order_.back();
                    order_.pop_back();
                    dropFacetsOf(newest, dropped);
                    if (auto it = services_.find(newest); it != services_.end()) {
                        dropped.push_back(std::move(it->second));
                        services_.erase(it);
                    }
                }
            }
            dropped.clear();  // destroyed here, with the lock released
        }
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
    // The types registered through `put`, oldest first.
    std::vector<std::type_index> order_;
};

inline ServiceRegistry& ServiceRegistry::shared() {
    // Never destroyed: a path out of the process that skips main's teardown (the toolkit's own
    // exit when the display goes) must not run services' destructors after the toolkit's statics.
    static ServiceRegistry* registry = new ServiceRegistry;
    return *registry;
}

}  // namespace tallyhorn
