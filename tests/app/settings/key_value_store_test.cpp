/*
 * Checks the key-value store at three levels: the encoding of keys into file names, the behaviour
 * shared by the memory and directory kinds, and what only files can show, such as values outliving
 * a store or a write failing halfway. A parameterised fixture runs one set of expectations on both
 * kinds. The registry test works on process-wide singletons and therefore resets them before and
 * after.
 */
#include "app/settings/key_value_store.h"

#include "app/base/service_registry.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <filesystem>
#include <stdexcept>

namespace tallyhorn {
namespace {

// The mapping has to be exact in both directions. Decoding accepts just the spelling that encoding
// produces, so lower-case %2e and a bare dot as in a.b.txt are refused; otherwise two files could
// stand for one key.
TEST(KeyValueStoreFileNames, KeysAreEncodedSoThatNoKeyNamesAnotherPath) {
    struct Case {
        std::string key;
        const char* fileName;
    };
    // Letters, digits, underscore and hyphen stay as they are, and other bytes become a percent
    // sign with two upper-case hex digits: a dot is byte 2E, so ../escape starts with %2E%2E%2F.
    // The percent sign is encoded too, which keeps decoding unambiguous. The explicit length 5
    // keeps the zero byte inside its key.
    const Case cases[] = {
        {"locked_view_roster_list_id", "locked_view_roster_list_id.txt"},
        {"used_weapons_player1_ab-12", "used_weapons_player1_ab-12.txt"},
        {"../escape", "%2E%2E%2Fescape.txt"},
        {"a/b\\c", "a%2Fb%5Cc.txt"},
        {".", "%2E.txt"},
        {"caf\xC3\xA9", "caf%C3%A9.txt"},
        {"100%", "100%25.txt"},
        {std::string("nul\0x", 5), "nul%00x.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(KeyValueStore::fileNameOf(c.key), QString::fromLatin1(c.fileName));
        EXPECT_EQ(KeyValueStore::keyOfFileName(QString::fromLatin1(c.fileName)), c.key);
    }
    // An empty key would leave nothing but the extension, so it is refused outright.
    EXPECT_THROW(KeyValueStore::fileNameOf(""), std::invalid_argument);
    // Temporaries of the atomic write and foreign files are not keys.
    for (const char* name : {"key.txt.tmp", "key", ".txt", "a%2.txt", "a%zz.txt", "a.b.txt", "%2e.txt"})
        EXPECT_FALSE(KeyValueStore::keyOfFileName(QString::fromLatin1(name)).has_value()) << name;
}

class KeyValueStoreKinds : public ::testing::TestWithParam<bool> {
protected:
    // The kv subdirectory does not exist yet, so the directory store has to cope with that itself.
    std::unique_ptr<KeyValueStore> make() {
        return GetParam() ? KeyValueStore::inDirectory(dir_.path() + "/kv") : KeyValueStore::memory();
    }
    QTemporaryDir dir_;
};

TEST_P(KeyValueStoreKinds, StoresReadsListsAndRemovesTexts) {
    auto store = make();
    EXPECT_FALSE(store->getString("opponent_faction").has_value());
    EXPECT_TRUE(store->keys().empty());

    store->setString("opponent_faction", "Orks");
    store->setString("last_loaded_list_id", "list-1");
    store->setString("empty", "");
    store->setString("opponent_list_xml", "<roster name=\"caf\xC3\xA9\">\n</roster>");
    EXPECT_EQ(store->getString("opponent_faction"), "Orks");
    EXPECT_EQ(store->getString("empty"), "");  // an empty text is a value, not a missing key
    EXPECT_EQ(store->getString("opponent_list_xml"), "<roster name=\"caf\xC3\xA9\">\n</roster>");
    // The keys come back sorted, not in the order they were stored: opponent_faction was first in
    // and is third here.
    EXPECT_EQ(store->keys(), (std::vector<std::string>{"empty", "last_loaded_list_id", "opponent_faction",
                                                       "opponent_list_xml"}));

    store->setString("opponent_faction", "Necrons");
    EXPECT_EQ(store->getString("opponent_faction"), "Necrons");
    store->remove("opponent_faction");
    // Removing a key that was never stored does nothing and must not throw.
    store->remove("never_stored");
    EXPECT_FALSE(store->contains("opponent_faction"));
    EXPECT_TRUE(store->contains("last_loaded_list_id"));
    EXPECT_THROW(store->setString("", "x"), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndDirectory, KeyValueStoreKinds, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Directory" : "Memory"; });

TEST(KeyValueStoreDirectory, ValuesOutliveTheStoreAndStayInsideTheDirectory) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/kv";
    // The store is a temporary that is gone after this statement, and the final read uses a new
    // one, so the value must have come from disk.
    KeyValueStore::inDirectory(path)->setString("../../outside", "x");
    EXPECT_FALSE(QFile::exists(dir.path() + "/outside.txt"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/../outside.txt"));
    EXPECT_EQ(QDir(path).entryList(QDir::Files), QStringList{"%2E%2E%2F%2E%2E%2Foutside.txt"});
    EXPECT_EQ(KeyValueStore::inDirectory(path)->getString("../../outside"), "x");
}

TEST(KeyValueStoreDirectory, AFailedWriteKeepsTheOldValue) {
    // Only the rename is replaced. The other file operations work as usual, so the failure strikes
    // when the new text is to take the old file's place.
    class FailingRename : public FileOps {
    public:
        void rename(const QString&, const QString& to) override {
            throw std::filesystem::filesystem_error("rename", to.toStdString(),
                                                    std::make_error_code(std::errc::no_space_on_device));
        }
    };
    QTemporaryDir dir;
    const QString path = dir.path() + "/kv";
    KeyValueStore::inDirectory(path)->setString("k", "old");
    // The store is given a plain pointer to these operations, so they are declared first and
    // outlive it.
    FailingRename failing;
    auto store = KeyValueStore::inDirectory(path, &failing);
    EXPECT_THROW(store->setString("k", "new"), std::filesystem::filesystem_error);
    EXPECT_EQ(store->getString("k"), "old");
    EXPECT_EQ(store->keys(), std::vector<std::string>{"k"});  // no temporary left over as a key
}

TEST(KeyValueStoreRegistry, ToRegistersTheStoreOfTheDataDirectory) {
    QTemporaryDir dir;
    ServiceRegistry::shared().reset();
    AppDataDirectory::shared().reset();
    // The resolver refers to the local directory, so it must not stay installed once the test
    // ends; the resets at the bottom take care of that.
    AppDataDirectory::shared().setResolver([&] { return dir.path(); });
    KeyValueStore::to().setString("marker", "1");
    // The first call of to() put the store into the registry, and later calls must return that
    // same object.
    EXPECT_EQ(&KeyValueStore::to(), ServiceRegistry::shared().find<KeyValueStore>());
    EXPECT_TRUE(QFile::exists(dir.path() + "/key_value/marker.txt"));
    ServiceRegistry::shared().reset();
    AppDataDirectory::shared().reset();
}

}  // namespace
}  // namespace tallyhorn
