#include "app/base/service_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>
#include <memory>
#include <vector>

namespace tallyhorn {
namespace {

struct RegistryNeighbour {};

// A service whose destructor looks up another one, as the controller does on its way out.
struct LooksUpOnDestruction {
    explicit LooksUpOnDestruction(bool* saw) : sawNeighbour(saw) {}
    bool* sawNeighbour;
    ~LooksUpOnDestruction() { *sawNeighbour = ServiceRegistry::shared().find<RegistryNeighbour>() != nullptr; }
};

// Runs the step on another thread, so that a deadlock fails the test instead of hanging it.
bool endsInTime(std::function<void()> step) {
    auto finished = std::make_shared<std::promise<void>>();
    auto done = finished->get_future();
    std::thread([step = std::move(step), finished] {
        step();
        finished->set_value();
    }).detach();
    return done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

TEST(ServiceRegistryTest, AServiceRemovedOrReplacedMayLookUpOthersAsItIsDestroyed) {
    auto& registry = ServiceRegistry::shared();
    registry.put(std::make_shared<RegistryNeighbour>());
    bool sawOnRemove = false;
    bool sawOnReplace = false;
    registry.put(std::make_shared<LooksUpOnDestruction>(&sawOnRemove));
    ASSERT_TRUE(endsInTime([&] { EXPECT_TRUE(registry.remove<LooksUpOnDestruction>()); }));
    EXPECT_TRUE(sawOnRemove);
    registry.put(std::make_shared<LooksUpOnDestruction>(&sawOnReplace));
    bool unused = false;
    ASSERT_TRUE(endsInTime([&] { registry.put(std::make_shared<LooksUpOnDestruction>(&unused)); }));
    EXPECT_TRUE(sawOnReplace);
    registry.remove<LooksUpOnDestruction>();
    registry.remove<RegistryNeighbour>();
    EXPECT_FALSE(registry.remove<RegistryNeighbour>());
}

// A service reached through an interface it implements and a part it owns.
struct Speaker {
    virtual int volume() const = 0;

protected:
    ~Speaker() = default;
};
struct Lamp {
    int brightness = 3;
};
struct Appliance : Speaker {
    explicit Appliance(int v) : level(v) {}
    int volume() const override { return level; }
    int level;
    Lamp lamp;
};
std::vector<ServiceFacet> serviceFacets(const std::shared_ptr<Appliance>& appliance) {
    return {ServiceFacet::of<Speaker>(appliance, *appliance), ServiceFacet::of<Lamp>(appliance, appliance->lamp)};
}

TEST(ServiceRegistryTest, FacetsComeAndGoWithTheirService) {
    auto& registry = ServiceRegistry::shared();
    auto first = std::make_shared<Appliance>(1);
    std::weak_ptr<Appliance> firstGone = first;
    registry.put(std::move(first));
    ASSERT_NE(registry.find<Speaker>(), nullptr);
    EXPECT_EQ(registry.find<Speaker>()->volume(), 1);
    EXPECT_EQ(registry.find<Lamp>(), &registry.find<Appliance>()->lamp);

    // A replaced service's facets are the new one's, and the old one is freed with them.
    registry.put(std::make_shared<Appliance>(2));
    EXPECT_TRUE(firstGone.expired()) << "a facet kept the replaced service alive";
    EXPECT_EQ(registry.find<Speaker>()->volume(), 2);

    // A facet type registered on its own stays when the service goes; the other facets go.
    auto ownLamp = std::make_shared<Lamp>();
    registry.put(ownLamp);
    EXPECT_TRUE(registry.remove<Appliance>());
    EXPECT_EQ(registry.find<Speaker>(), nullptr);
    EXPECT_EQ(registry.find<Lamp>(), ownLamp.get());

    registry.put(std::make_shared<Appliance>(3));
    registry.reset();
    EXPECT_EQ(registry.find<Speaker>(), nullptr);
    EXPECT_EQ(registry.find<Lamp>(), nullptr);
}

}  // namespace
}  // namespace tallyhorn
