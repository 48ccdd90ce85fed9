/*
 * Tables of names check two pure string helpers, each row naming itself when it fails.
 */
#include "core/util/name_utils.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

// Case and outer spaces are ignored and trailing bracketed notes, even empty or repeated, are
// allowed; nested brackets, a doubled inner space or further words make the name no marker.
TEST(NameUtilsTest, AttachmentMarkerNames) {
    struct Case {
        const char* name;
        bool marker;
    };
    const Case cases[] = {
        {"Leader", true},
        {"leader", true},
        {"SUPPORT", true},
        {"Attached Unit", true},
        {"  Leader  ", true},
        {"Leader (Captain)", true},
        {"Support (x) (y)", true},
        {"Leader ()", true},
        {"Leader (a (b))", false},
        {"Leadership", false},
        {"Leader of Men", false},
        {"(Leader)", false},
        {"Attached  Unit", false},
        {"", false},
        {")", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isAttachmentMarkerName(c.name), c.marker) << c.name;
}

// The separator is a hyphen with spaces around it, so "Chaos-Daemons" stays whole; of three parts
// the second is kept, and nothing after the separator gives an empty name.
TEST(NameUtilsTest, SimplifiedFaction) {
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"Imperium - Space Marines", "Space Marines"},
        {"Imperium - Adeptus Astartes - Space Wolves", "Adeptus Astartes"},
        {"Necrons", "Necrons"},
        {"Chaos-Daemons", "Chaos-Daemons"},
        {"Xenos - ", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(simplifiedFaction(c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace tallyhorn
