// Attachment chains and groups of top-level selections.

#include <gtest/gtest.h>

#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/structure/attachment_utils.h"

namespace tallyhorn {
namespace {

Selection& unit(Force& f, const std::string& id, const std::string& name, const char* attached = nullptr) {
    auto s = std::make_unique<Selection>(id, name, "E" + id, 1);
    if (attached) s->attached = attached;
    return f.addSelection(std::move(s));
}

TEST(StructureAttachments, ChainsAreFlattenedWithinTheForce) {
    ArmyList list("l", "L", "generic");
    Force& f = list.addForce(std::make_shared<Force>("f", "F", "c", "C", "1"));
    auto& a = unit(f, "a", "A", "b");
    auto& b = unit(f, "b", "B", "c");
    unit(f, "c", "C");
    auto& x = unit(f, "x", "X", "y");  // a two-step cycle stays
    auto& y = unit(f, "y", "Y", "x");
    auto& m = unit(f, "m", "M", "missing");
    EXPECT_TRUE(AttachmentUtils::flattenAttachmentChains(list));
    EXPECT_EQ(*a.attached, "c");
    EXPECT_EQ(*b.attached, "c");
    EXPECT_EQ(*x.attached, "y");
    EXPECT_EQ(*y.attached, "x");
    EXPECT_EQ(*m.attached, "missing");
    EXPECT_FALSE(AttachmentUtils::flattenAttachmentChains(list));
}

TEST(StructureAttachments, GroupsListLeadersByNameThenTheBodyguard) {
    ArmyList list("l", "L", "generic");
    Force& f = list.addForce(std::make_shared<Force>("f", "F", "c", "C", "1"));
    unit(f, "g", "Guard");
    unit(f, "lb", "B", "g");
    unit(f, "la", "A", "g");
    unit(f, "o", "Other", "missing");
    unit(f, "h", "Hidden");
    unit(f, "lh", "Z", "h");
    auto keep = [](const Selection& s) { return s.name != "Hidden"; };
    auto groups = AttachmentUtils::computeAttachmentGroups(list, keep);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(AttachmentUtils::attachedUnitsCombinedName(groups[0]), "A + B + Guard");
}

}  // namespace
}  // namespace tallyhorn
