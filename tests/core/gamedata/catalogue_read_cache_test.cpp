// Catalogue texts read once for the loads that read them again.
#include "core/gamedata/catalogue_read_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace tallyhorn {
namespace {

const char* kLibrary = R"(<catalogue id="lib" name="Lib" revision="1" library="true"
    xmlns="http://www.battlescribe.net/schema/catalogueSchema"><rules><rule id="r" name="Rule"/></rules></catalogue>)";
const char* kChanged = R"(<catalogue id="lib" name="Lib Changed" revision="2" library="true"
    xmlns="http://www.battlescribe.net/schema/catalogueSchema"/>)";
const char* kBroken = R"(<catalogue id="broken"><unclosed></catalogue>)";

// Reads the texts as a load does, counting the texts it was given.
struct Reader {
    std::atomic<int> texts{0};
    std::vector<GameDataFile::CatalogueRead> operator()(const std::vector<GameDataFile::CatalogueText>& unseen) {
        texts += static_cast<int>(unseen.size());
        return GameDataFile::readCatalogueTexts(unseen, 1);
    }
};

std::vector<GameDataFile::CatalogueRead> readWith(CatalogueReadCache& cache, Reader& reader,
                                                  const std::vector<CatalogueReadCache::Text>& texts) {
    return cache.read(texts, [&](const auto& unseen) { return reader(unseen); });
}

TEST(CatalogueReadCacheTest, ATextIsReadOnceUntilItChanges) {
    struct Step {
        const char* what;
        std::vector<CatalogueReadCache::Text> texts;
        int readNow;  // texts handed to the reader by this step
        std::vector<std::string> names;  // the catalogue read of each (empty: its error)
    };
    const Step steps[] = {
        {"two files, first seen", {{"a/Lib.cat", kLibrary}, {"a/Broken.cat", kBroken}}, 2, {"Lib", ""}},
        {"the same files again: nothing read, the error kept", {{"a/Broken.cat", kBroken}, {"a/Lib.cat", kLibrary}}, 0, {"", "Lib"}},
        {"the file changed on disk", {{"a/Lib.cat", kChanged}}, 1, {"Lib Changed"}},
        {"the same text in another file", {{"b/Lib.cat", kLibrary}}, 1, {"Lib"}},
        {"the same text in the JSON form is another read", {{"a/Lib.cat", kLibrary, true}}, 1, {""}},
    };
    CatalogueReadCache cache;
    Reader reader;
    for (const Step& step : steps) {
        const int before = reader.texts;
        const auto reads = readWith(cache, reader, step.texts);
        EXPECT_EQ(reader.texts - before, step.readNow) << step.what;
        ASSERT_EQ(reads.size(), step.names.size()) << step.what;
        for (std::size_t i = 0; i < reads.size(); ++i) {
            if (step.names[i].empty()) {
                EXPECT_TRUE(reads[i].error) << step.what << " #" << i;
                EXPECT_FALSE(reads[i].catalogue) << step.what << " #" << i;
            } else {
                ASSERT_TRUE(reads[i].catalogue) << step.what << " #" << i;
                EXPECT_EQ(reads[i].catalogue->name, step.names[i]) << step.what;
            }
        }
    }
    EXPECT_EQ(cache.textsRead(), 5u);
    EXPECT_EQ(cache.textsReused(), 2u);
}

// Each caller gets a copy of its own: changing one changes no other's.
TEST(CatalogueReadCacheTest, CallersGetCopiesOfTheirOwn) {
    CatalogueReadCache cache;
    Reader reader;
    auto first = readWith(cache, reader, {{"Lib.cat", kLibrary}});
    first.front().catalogue->name = "Patched";
    const auto second = readWith(cache, reader, {{"Lib.cat", kLibrary}});
    EXPECT_EQ(second.front().catalogue->name, "Lib");
    EXPECT_EQ(second.front().catalogue->rules.size(), 1u);
}

// A read that failed as a whole (not a file's own error) is not kept: the next load tries again.
TEST(CatalogueReadCacheTest, AFailedReadIsNotKept) {
    CatalogueReadCache cache;
    EXPECT_THROW(cache.read({{"Lib.cat", kLibrary}}, [](const auto&) -> std::vector<GameDataFile::CatalogueRead> {
        throw std::bad_alloc();
    }),
                 std::bad_alloc);
    EXPECT_THROW(cache.read({{"Lib.cat", kLibrary}}, [](const auto&) { return std::vector<GameDataFile::CatalogueRead>{}; }),
                 std::logic_error);
    Reader reader;
    const auto reads = readWith(cache, reader, {{"Lib.cat", kLibrary}});
    EXPECT_EQ(reader.texts, 1);
    ASSERT_TRUE(reads.front().catalogue);
}

// Two loads on two threads that reach one text at once: the second waits for the first's read.
TEST(CatalogueReadCacheTest, ATextReachedByTwoThreadsAtOnceIsReadOnce) {
    CatalogueReadCache cache;
    std::atomic<int> reads{0};
    std::atomic<bool> secondAsked{false};
    auto slowReader = [&](const std::vector<GameDataFile::CatalogueText>& unseen) {
        ++reads;
        // Holds the read until the other thread has asked for the same text.
        for (int i = 0; i < 200 && !secondAsked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return GameDataFile::readCatalogueTexts(unseen, 1);
    };
    std::vector<GameDataFile::CatalogueRead> firstReads, secondReads;
    std::thread first([&] { firstReads = cache.read({{"Lib.cat", kLibrary}}, slowReader); });
    while (reads == 0) std::this_thread::yield();
    std::thread second([&] {
        secondAsked = true;
        secondReads = cache.read({{"Lib.cat", kLibrary}}, slowReader);
    });
    first.join();
    second.join();
    EXPECT_EQ(reads, 1);
    ASSERT_TRUE(firstReads.front().catalogue && secondReads.front().catalogue);
    EXPECT_EQ(secondReads.front().catalogue->name, "Lib");
}

}  // namespace
}  // namespace tallyhorn
