// The public-profile lists on their own: read once from secure storage (the registered store when
// none is given), and what one instance saves is what the next one reads.
#include "app/social/public_list_ids.h"

#include "app/account/secure_storage_backend.h"
#include "app/account/secure_storage_service.h"
#include "app/base/service_registry.h"
#include "app/gamedata/game_data_test_support.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::awaitFuture;

TEST(PublicListIdsTest, ReadsTheRegisteredStoreOnceAndTheNextInstanceReadsWhatItSaved) {
    auto backend = std::make_shared<MemorySecureStorageBackend>();
    ServiceRegistry::shared().put(std::make_shared<SecureStorageService>(backend));
    struct Unregister {
        ~Unregister() { ServiceRegistry::shared().remove<SecureStorageService>(); }
    } unregister;

    PublicListIds first;
    awaitFuture(first.ensureLoaded());
    first.toggle("a");
    awaitFuture(first.addWithCaption("b", " Second "));
    awaitFuture(first.addWithCaption("a", "First"));
    EXPECT_EQ(first.ids.value(), (QStringList{"a", "b"})) << "a caption for a shown list does not add it again";
    EXPECT_EQ(awaitFuture(backend->read("public_profile_list_ids")), std::optional<std::string>(R"(["a","b"])"));

    // Written behind its back, the store is not read again: the shown lists stay the loaded ones.
    awaitFuture(backend->write("public_profile_list_ids", R"(["z"])"));
    awaitFuture(first.ensureLoaded());
    EXPECT_EQ(first.ids.value(), (QStringList{"a", "b"}));

    PublicListIds next;
    awaitFuture(next.ensureLoaded());
    EXPECT_EQ(next.ids.value(), QStringList{"z"});
    EXPECT_EQ(next.captions.value(), (std::map<QString, QString>{{"a", "First"}, {"b", "Second"}}));
}

}  // namespace
}  // namespace tallyhorn
