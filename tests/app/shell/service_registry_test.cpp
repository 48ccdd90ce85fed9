#include "app/base/service_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>
#include <memory>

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

}  // namespace
}  // namespace tallyhorn
