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

// Services that, as they go, note which of the others they can still find: the program's end
// tears them down newest first, each finding those it was built on and none of the newer ones.
template <int N>
struct Layer {
    explicit Layer(std::vector<std::string>* log) : log(log) {}
    std::vector<std::string>* log;
    ~Layer() {
        auto& registry = ServiceRegistry::shared();
        std::string seen = "layer" + std::to_string(N) + " sees";
        if (registry.find<Layer<1>>()) seen += " 1";
        if (registry.find<Layer<2>>()) seen += " 2";
        if (registry.find<Layer<3>>()) seen += " 3";
        log->push_back(seen);
        // A service reaching for a helper that registers itself on first use (as the store
        // recovery does) while the registry empties: the helper goes too.
        if (N == 2) registry.put(std::make_shared<RegistryNeighbour>());
    }
};

TEST(ServiceRegistryTest, ResetTearsDownNewestFirstAndEachFindsTheOlderOnes) {
    auto& registry = ServiceRegistry::shared();
    std::vector<std::string> log;
    registry.put(std::make_shared<Layer<1>>(&log));
    registry.put(std::make_shared<Layer<2>>(&log));
    registry.put(std::make_shared<Layer<3>>(&log));
    // Replaced, a service counts as registered when its replacement was.
    registry.put(std::make_shared<Layer<1>>(&log));
    ASSERT_EQ(log, std::vector<std::string>{"layer1 sees 1 2 3"});
    log.clear();
    ASSERT_TRUE(endsInTime([&] { registry.reset(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"layer1 sees 2 3", "layer3 sees 2", "layer2 sees"}));
    EXPECT_EQ(registry.find<RegistryNeighbour>(), nullptr) << "what registered during the teardown is gone too";
}

}  // namespace
}  // namespace tallyhorn
