// The hobby collection as the running program has it: registered after its client, loaded at
// registration, emptied by the sign-out sequence, and the allocation cache cleared per turn.
#include "app/hobby/hobby_collection_setup.h"

#include "app/hobby/hobby_collection_api_service.h"
#include "app/hobby/hobby_collection_service.h"
#include "app/base/service_registry.h"
#include "app/shell/preference_sync_setup.h"
#include "app/sync/sync_test_support.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"
#include "core/hobby/hobby_test_fixtures.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

// The registry, the directory resolver, the allocation cache and the stage list are shared by the
// whole process, so what one test leaves in them would reach the next. Each test therefore starts
// from an empty registry and its own folder, and ends by clearing all four.
class HobbyCollectionSetupTest : public ::testing::Test {
protected:
    // The application-data directory moves to a temporary folder of this test, removed with it.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ServiceRegistry::shared().reset();
        AppDataDirectory::shared().reset();
        const QString path = dir.path();
        // The resolver captures its own copy of the path, so it doesn't depend on the fixture
        // object.
        AppDataDirectory::shared().setResolver([path] { return path; });
        folder = dir.filePath(QStringLiteral("hobby_collection"));
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    void TearDown() override {
        // Goes first, while the directory still resolves to the temporary folder, so nothing a
        // service does on its way out can reach the real one.
        ServiceRegistry::shared().reset();
        HobbyAllocationCache::shared().clear();
        HobbyAllocationCache::shared().scheduleClear = nullptr;
        HobbyStageList::shared().reset();
        AppDataDirectory::shared().reset();
        AppDataDirectory::shared().installPlatformResolver();
    }
    QTemporaryDir dir;
    QString folder;
};

TEST_F(HobbyCollectionSetupTest, RegistrationLoadsAndSignOutEmptiesTheCollection) {
    // The second entry has a reserved id and carries JSON inside its name, hence the escaped
    // quotes. It sets the stage order and doesn't count as a unit, so two stored entries give a
    // list of one.
    const std::string file =
        R"({"entries":[{"unitId":"sq","name":"Squad","stageCounts":{"built":2},"updatedAt":"2024-01-01T00:00:00.000Z"},)"
        R"({"unitId":"__hobby_stage_config__","name":"{\"o\":[\"based\"]}","stageCounts":{}}],"ownerUid":"u1"})";
    writeStringAtomic(folder + "/index.json", std::string_view(file));
    HobbyCollectionService& service = registerHobbyCollection();
    auto& registry = ServiceRegistry::shared();
    EXPECT_NE(registry.find<HobbyCollectionApiService>(), nullptr) << "the client comes with it";
    EXPECT_EQ(&registerHobbyCollection(), &service) << "a second start-up keeps the first";
    ASSERT_EQ(service.entryList.value().size(), 1u) << "loaded at registration";
    EXPECT_EQ(kHobbyStages().front().id, "based") << "its stage configuration applied";

    // The collection isn't named here: it is emptied only if a step among the registered ones does
    // it.
    test::waitFor(signOutAccount(registeredSignOutSteps()));
    EXPECT_TRUE(service.allEntries().empty());
    EXPECT_FALSE(service.owner().has_value());
    EXPECT_EQ(kHobbyStages(), builtInHobbyStages());
    QFile written(folder + "/index.json");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Compared byte for byte, so key order and spacing count, and the owner key must be gone.
    EXPECT_EQ(written.readAll(), QByteArray(R"({"entries":[],"deletedIds":[],"deletedAt":{}})"));
}

TEST_F(HobbyCollectionSetupTest, TheAllocationCacheEmptiesAtTheEndOfTheTurn) {
    HobbyCollectionService& service = registerHobbyCollection();
    auto list = test::hobbyList({});
    list->forces()[0]->selections.push_back(test::hobbyUnit("Tank", "tank"));
    const Selection& tank = *list->forces()[0]->selections[0];
    // Addresses are compared, since a recomputed result with equal content would also pass a
    // comparison by value.
    const auto* first = &hobbyModelGroupsFor(tank);
    EXPECT_EQ(&hobbyModelGroupsFor(tank), first) << "kept within the turn";
    const auto before = allocateForListCached(*list, service).size();
    EXPECT_EQ(before, 1u);
    // A new unit within the same turn is not seen by the cached allocation; after the turn it is.
    list->forces()[0]->selections.push_back(test::hobbyUnit("Tank 2", "tank"));
    EXPECT_EQ(allocateForListCached(*list, service).size(), 1u);
    // The clearing arrives through the event loop, so the count goes from 1 to 2 only after these
    // passes.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(allocateForListCached(*list, service).size(), 2u);
}

}  // namespace
}  // namespace tallyhorn
