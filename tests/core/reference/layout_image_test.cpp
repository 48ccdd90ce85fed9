/*
 * Checks the path from layout image names in JSON to a decision on what to download. Manifest
 * entries become LayoutImage values, a listing supplies names, addresses and a version, and
 * planLayoutUpdate weighs that listing against the stored version, a pending state and the files
 * on disk. The pending state is written and read back as JSON, so that an unfinished update can go
 * on for the same version.
 */
#include "core/reference/layout_image.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

TEST(LayoutImage, ManifestEntriesAndDispositionTokens) {
    const auto plain = LayoutImage::fromManifestEntry(nlohmann::json{{"baseImage", "x_layout_b.png"}});
    ASSERT_TRUE(plain);
    // With no other fields the id falls back to the base name, the measurement name is derived
    // from it and the letter is upper-cased. The extra parentheses keep the macro from splitting
    // the braces at their commas.
    EXPECT_EQ(*plain, (LayoutImage{"x_layout_b.png", "x_layout_b.png", "x_layout_b-measurements.png", "B", "x"}));
    for (const char* bad : {"x_layout_d.png", "x_layout_a.PNG", "", "../x_layout_a.png", "a/b_layout_a.png", "a\\b_layout_a.png"})
        EXPECT_FALSE(LayoutImage::fromManifestEntry(nlohmann::json{{"baseImage", bad}})) << bad;
    // A measurement name with a path rejects the whole entry, although the base name is good.
    EXPECT_FALSE(LayoutImage::fromManifestEntry(nlohmann::json{{"baseImage", "p_layout_a.png"}, {"measurementImage", "../x.png"}}));
    const auto withId = LayoutImage::fromManifestEntry(
        nlohmann::json{{"baseImage", "strike_hold_advance_layout_c.png"}, {"id", ""}, {"measurementImage", "m.png"}});
    ASSERT_TRUE(withId);
    // An id that is present but empty is kept; the fallback is for a missing one.
    EXPECT_EQ(withId->id, "");
    EXPECT_EQ(withId->measurementImage, "m.png");
    EXPECT_TRUE(withId->matchesDispositions("Hold & Advance!", "Strike"));
    EXPECT_TRUE(withId->matchesDispositions("Strike", "Hold & Advance!"));
    EXPECT_EQ(LayoutImage::dispositionToken("Hold & Advance!"), "hold_advance");
    EXPECT_FALSE(withId->matchesDispositions("!!!", "Strike"));
    const auto reversed = LayoutImage::fromBaseImage("hold_advance_strike_layout_a.png");
    EXPECT_TRUE(reversed->matchesDispositions("Hold & Advance!", "Strike"));

    // Four entries go in and one comes out: a bad entry is dropped alone, whereas text that is not
    // JSON throws to the caller.
    const auto layouts = parseLayoutManifest(R"({"layouts":[{"baseImage":"a_b_layout_a.png"},3,{"baseImage":"../x.png"},{"nope":1}]})");
    ASSERT_EQ(layouts.size(), 1u);
    EXPECT_TRUE(parseLayoutManifest(R"({"layouts":{}})").empty());
    EXPECT_THROW(parseLayoutManifest("{broken"), nlohmann::json::parse_error);
}

TEST(LayoutImage, ListingKeepsPlainNamesOnly) {
    const auto listing = parseLayoutListing(R"({"version":3,"manifestUrl":"http://h/m.json","images":[
        {"name":"a.png","url":"http://h/a"},{"name":"../x.png","url":"http://h/x"},{"name":"a/b.png","url":"u"},
        {"name":"a\\b.png","url":"u"},{"name":"","url":"u"},{"name":"c.png"},"x"]})");
    ASSERT_TRUE(listing);
    // A numeric version is turned into text.
    EXPECT_EQ(listing->version, "3");
    ASSERT_EQ(listing->images.size(), 1u);
    EXPECT_EQ(listing->images[0].name, "a.png");
    EXPECT_FALSE(parseLayoutListing(R"({"images":[]})")->version);
    EXPECT_FALSE(parseLayoutListing("[]"));
}

TEST(LayoutImage, UpdatePlans) {
    LayoutListing listing{{{"a.png", "u/a"}, {"b.png", "u/b"}, {"c.png", "u/c"}}, std::string("m"), std::string("v2")};
    // The set is captured by value because the parameter is gone by the time the predicate is
    // called.
    const auto onDisk = [](std::set<std::string> present) {
        return [present](const std::string& n) { return present.count(n) > 0; };
    };
    auto names = [](const LayoutUpdatePlan& p) {
        std::vector<std::string> out;
        for (const auto& f : p.toFetch) out.push_back(f.name);
        return out;
    };
    using V = std::vector<std::string>;
    const auto unchanged = planLayoutUpdate(listing, std::string("v2"), std::nullopt, true, onDisk({"a.png", "b.png", "c.png"}));
    EXPECT_TRUE(unchanged.nothingToDo());
    const auto deleted = planLayoutUpdate(listing, std::string("v2"), std::nullopt, true, onDisk({"a.png", "c.png"}));
    EXPECT_EQ(names(deleted), V{"b.png"});
    EXPECT_FALSE(deleted.fetchManifest);
    // The pending state is for v1 and the listing is at v2, so it is ignored and files already on
    // disk are fetched again.
    const auto fresh = planLayoutUpdate(listing, std::string("v1"), LayoutPendingState{"v1", {"a.png"}}, true,
                                        onDisk({"a.png", "b.png", "c.png"}));
    EXPECT_TRUE(fresh.fullRefresh);
    EXPECT_TRUE(fresh.fetchManifest);
    EXPECT_EQ(names(fresh), (V{"a.png", "b.png", "c.png"}));
    // The pending version matches, so work resumes: c.png is still marked as remaining and is
    // fetched although a file exists, a.png is missing, and b.png is done.
    const auto resumed = planLayoutUpdate(listing, std::string("v1"), LayoutPendingState{"v2", {"c.png"}}, true,
                                          onDisk({"b.png", "c.png"}));
    EXPECT_TRUE(resumed.resumed);
    EXPECT_FALSE(resumed.fetchManifest);
    EXPECT_EQ(names(resumed), (V{"a.png", "c.png"}));

    EXPECT_EQ(parseLayoutPendingState(layoutPendingStateJson("v2", {"x.png"}))->remaining, std::set<std::string>{"x.png"});
    for (const char* bad : {"", "[]", R"({"version":"","remaining":[]})", R"({"version":"v","remaining":"x"})"})
        EXPECT_FALSE(parseLayoutPendingState(bad)) << bad;
}

}  // namespace
}  // namespace tallyhorn
